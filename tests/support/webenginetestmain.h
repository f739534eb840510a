#pragma once

#include "testenvironment.h"

#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace VX::Test {

// A file of the source tree, as the pages served in tests are.
inline QByteArray sourceFile(const QString& relative)
{
    QFile file(qEnvironmentVariable("VX_SOURCE_DIR") + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt's own qwebchannel.js, served beside the test pages.
inline QByteArray webChannelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Web pages destroyed after the event loop has ended can hang or break the engine's own
// shutdown: a test program lets the loop run this long after its last test.
constexpr int kWebEngineSettleMs = 300;

} // namespace VX::Test

// Runs a Qt Test object that uses the web engine: the GL contexts are shared and the package
// scheme is known before the application object exists, as in the program. Offscreen the
// engine needs the software scene graph.
#define VX_WEBENGINE_TEST_MAIN(TestObject)                                     \
    int main(int argc, char** argv)                                            \
    {                                                                          \
        VX::Test::TestEnvironment vxTestEnvironment;                           \
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen")                         \
            qputenv("QT_QUICK_BACKEND", "software");                           \
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");                \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);            \
        VX::PackageSchemeHandler::registerScheme();                            \
        QApplication app(argc, argv);                                          \
        app.setApplicationName(QStringLiteral("classroom"));                   \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        int result = 0;                                                        \
        {                                                                      \
            TestObject tc;                                                     \
            result = QTest::qExec(&tc, argc, argv);                            \
        }                                                                      \
        /* Pages the tests left finish their teardown on a running loop. */    \
        QTest::qWait(VX::Test::kWebEngineSettleMs);                            \
        return result;                                                         \
    }
