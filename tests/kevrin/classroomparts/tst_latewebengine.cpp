// The client loads the web engine with its class parts, after its application object exists,
// and registers the package scheme only then. Here a module does the same: before it is loaded
// no web engine library is mapped, and afterwards package pages show, once and again, with the
// scheme's rights (a secure origin, which an unregistered scheme does not get). The test runs
// without QTWEBENGINE_DISABLE_SANDBOX, as a user's start does: as root (as here) the module
// must start the engine without its sandbox instead of ending the process.

#include "testpaths.h"
#include "testenvironment.h"

#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QtTest>

#include <unistd.h>

namespace {

using ShowPackagePage = void (*)(const QString&, QString*);

bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5WebEngineCore.so");
}

} // namespace

class TstLateWebEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!webEngineMapped());
        m_module.setFileName(VX::Test::built(VX_LATEWEBENGINE_MODULE));
        m_module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        QVERIFY2(m_module.load(), qPrintable(m_module.errorString()));
        m_show = reinterpret_cast<ShowPackagePage>(m_module.resolve("vxShowPackagePage"));
        QVERIFY(m_show);
        QVERIFY(webEngineMapped());
    }

    void packagePageShows_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("text");
        QTest::newRow("first page") << QByteArray("<p>Lesson one</p>") << "Lesson one";
        QTest::newRow("second package") << QByteArray("<p>第二课 two</p>") << "第二课 two";
    }

    void packagePageShows()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, text);
        QTemporaryDir folder;
        QFile index(folder.filePath(QStringLiteral("index.html")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<html><head><meta charset=\"utf-8\"></head><body>" + page
                    + "<p id=\"origin\"></p><script>document.getElementById('origin').textContent ="
                      " window.isSecureContext ? 'secure' : 'not secure';</script></body></html>");
        index.close();
        QString shown;
        m_show(folder.path(), &shown);
        QCOMPARE(shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts), (QStringList{text, QStringLiteral("secure")}));
    }

    // After the pages: the module prepares the engine before its first page.
    void sandboxIsOffForRootOnly()
    {
        QCOMPARE(qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX"),
                 geteuid() == 0 ? QStringLiteral("1") : QString());
    }

private:
    QLibrary m_module;
    ShowPackagePage m_show = nullptr;
};

int main(int argc, char** argv)
{
    // What the test set-up gives every test is not what a user's start has.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    VX::Test::TestEnvironment environment;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // As in the client: shared GL contexts are asked for before the application object, the
    // engine itself comes later.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    TstLateWebEngine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_latewebengine.moc"
