#pragma once

// Small volumes for tests of what a program does when a folder has no room left: a mount
// namespace of the test's own, where a tmpfs of a few hundred KiB is laid over a folder (and
// anything the test starts afterwards sees it too). The mounts are nobody else's and go with
// the test.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStorageInfo>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace VX::Test {

// Enters a mount namespace of the process's own with private mounts. Call it from main before
// any thread exists. Empty when done, else why not (the tests that need it skip).
inline QString enterMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: ") + QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// Why the test has no mount namespace of its own; empty once main entered one.
inline QString& noMountsReason()
{
    static QString reason = QStringLiteral("main entered no mount namespace");
    return reason;
}

enum class VolumeStart {
    Empty,       // nothing on it
    Kept,        // what the folder held (its files, however deep)
    KeptAndFull, // that, then filled until not one more byte fits
};

// A tmpfs of `size` ("512k") over `folder`, starting as `start` says.
inline bool mountSmallVolume(const QString& folder, const QByteArray& size, VolumeStart start)
{
    QMap<QString, QByteArray> kept;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (start != VolumeStart::Empty && files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        kept.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, ("size=" + size).constData()) != 0)
        return false;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    if (start != VolumeStart::KeptAndFull)
        return true;
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    // The last partial block, byte by byte.
    while (filler.write("f", 1) == 1) { }
    filler.close();
    return QStorageInfo(folder).bytesAvailable() == 0;
}

// Takes the volume away again; the folder shows what it held before.
inline void unmountSmallVolume(const QString& folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace VX::Test

// Skips the test function when there is no mount namespace to lay a small volume in.
#define VX_SKIP_WITHOUT_MOUNTS()                                                                   \
    do {                                                                                           \
        const QString vxNoMounts = VX::Test::noMountsReason();                                     \
        if (!vxNoMounts.isEmpty())                                                                 \
            QSKIP(qPrintable(QStringLiteral("no mount namespace here (%1)").arg(vxNoMounts)));     \
    } while (false)

// Runs a Qt Test object in a mount namespace of its own, entered before any thread so that the
// programs the test starts later share its mounts, and in a private environment (the test
// includes testenvironment.h).
#define VX_MOUNT_TEST_MAIN(Application, TestObject)                     \
    int main(int argc, char** argv)                                     \
    {                                                                   \
        VX::Test::noMountsReason() = VX::Test::enterMountNamespace();   \
        VX::Test::TestEnvironment vxTestEnvironment;                    \
        Application app(argc, argv);                                    \
        app.setApplicationName(QStringLiteral("classroom"));            \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        TestObject tc;                                                  \
        return QTest::qExec(&tc, argc, argv);                           \
    }
