#pragma once

// Paths of built programs, of the build folder's own files and of the source tree reach the
// tests relative to the build folder (cmake/VxTest.cmake: vx_test_path), never as absolute
// paths: a clone at another path then compiles the same test sources, and the compiler cache
// serves them. The build folder is found from the running program: the nearest folder above it
// that holds CMakeCache.txt.
//
//   VX::Test::built(VX_CLASSCLIENT_PROGRAM)          the program's absolute path
//   VX::Test::built(VX_TEST_OUTPUT_DIR "/shot.png")  a path under a folder given that way

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace VX::Test {

inline QString buildFolder()
{
    static const QString folder = [] {
        QByteArray exe(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), size_t(exe.size() - 1));
        QDir dir(n > 0 ? QFileInfo(QString::fromLocal8Bit(exe.left(int(n)))).absolutePath() : QDir::currentPath());
        do {
            if (dir.exists(QStringLiteral("CMakeCache.txt")))
                return dir.absolutePath();
        } while (dir.cdUp());
        qFatal("no build folder (CMakeCache.txt) above the running program");
        return QString();
    }();
    return folder;
}

inline QString built(const char* relative)
{
    return QDir::cleanPath(buildFolder() + QLatin1Char('/') + QString::fromUtf8(relative));
}

} // namespace VX::Test
