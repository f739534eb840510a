// The web view and page of embedded pages on the real engine: no context menu, the loading
// animation, the console in the log, the viewport fixed after a load, the signal of an ended
// render process; and the package scheme, which hands out files of its folder only.

#include "logcapture.h"
#include "webenginetestmain.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebenginepage.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/common/commonloadingview.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using VX::CustomWebEngineView;
using VX::PackageSchemeHandler;

namespace {

// The QVERIFY in here returns from this helper only: a file that cannot be opened marks the test
// as failed, but the calling test function runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the whole chain of parents, so callers need not make the package folder or its media
    // folder first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs a script and waits for its result.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    // The result comes back asynchronously from the render process, so the callback only stores it
    // and the wait below keeps the event loop turning.
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // A timeout gives an invalid QVariant, which reads as an empty string or 0, so a QTRY_COMPARE
    // around this call simply asks again.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QVariant();
    return result;
}

} // namespace

class TstCustomWebEngineView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CustomWebEngineView> m_view;

    bool load(const QUrl& url)
    {
        // The spy is in place before the load starts, so the signal cannot be missed. The result
        // is true only if the signal came in time and its argument reports success.
        QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
        m_view->load(url);
        return finished.wait(VX::Test::scaledTimeout(20000)) && finished.last().at(0).toBool();
    }

    bool loadHtml(const QByteArray& html)
    {
        QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
        // The markup is handed over directly, and the address only serves as its base. The invalid
        // top-level domain is reserved and never resolves.
        m_view->setHtml(QString::fromUtf8(html), QUrl(QStringLiteral("https://deck.invalid/")));
        return finished.wait(VX::Test::scaledTimeout(20000)) && finished.last().at(0).toBool();
    }

private slots:
    void initTestCase() { VX::setLogSink(VX::Test::LogCapture::sink); }

    void cleanupTestCase() { VX::setLogSink(nullptr); }

    // Qt Test runs this before each test function and each data row, so no page, process or
    // loading animation carries over from one to the next.
    void init()
    {
        m_view = std::make_unique<CustomWebEngineView>();
        m_view->resize(400, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup() { m_view.reset(); }

    void rightClickOpensNoMenu()
    {
        QVERIFY(loadHtml("<html><body>deck</body></html>"));
        // Waiting for this signal proves that the click reached the view. Without it, finding no
        // menu could just mean that the click went nowhere.
        QSignalSpy asked(m_view.get(), &CustomWebEngineView::signal_contexMenuEvent);
        // The click goes where the engine takes input; the engine asks the view for its menu.
        QWidget* input = m_view->focusProxy();
        QVERIFY(input);
        QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(asked.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(asked.count(), 1);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!(qobject_cast<QMenu*>(w) && w->isVisible()), "a context menu opened");
    }

    void loadingAnimation()
    {
        // The progress slot is called by hand below, so no real load interferes. The delay is
        // short for the test, yet leaves the animation visible right after 100 is reported.
        m_view->setLoadingHideDelayMs(30);
        // The animation is made on the first progress report, not with the view.
        QVERIFY(!m_view->loadingView());
        m_view->onLoadProgressChanged(50);
        VX::CommonLoadingView* loading = m_view->loadingView();
        QVERIFY(loading);
        QVERIFY(loading->isVisible());
        QCOMPARE(loading->size(), QSize(80, 80));
        // In the 400 x 300 view both centres are (199, 149), which puts the 80 x 80 animation at
        // (160, 110).
        QCOMPARE(loading->geometry().center(), QRect(QPoint(), m_view->size()).center());
        m_view->onLoadProgressChanged(100);
        QVERIFY(loading->isVisible()); // not at once
        QTRY_VERIFY(loading->isHidden());
        // The next load shows the same animation again.
        m_view->onLoadProgressChanged(10);
        QCOMPARE(m_view->loadingView(), loading);
        QVERIFY(loading->isVisible());
        // A progress of 0 ends the animation just as 100 does.
        m_view->onLoadProgressChanged(0);
        QTRY_VERIFY(loading->isHidden());
    }

    void viewportAndConsole()
    {
        // The counts below are exact, so lines logged by earlier tests have to go first.
        VX::Test::LogCapture::clear();
        QVERIFY(loadHtml("<html><head></head><body><script>console.warn('careful');"
                         "console.error('broken');console.log('plain');</script></body></html>"));
        // Retried because the tag may appear only after the load has finished. The script gives an
        // empty string while it is missing instead of throwing on null.
        QTRY_COMPARE(evaluate(m_view->page(), "document.querySelector('meta[name=viewport]') ? "
                                              "document.querySelector('meta[name=viewport]').content : ''")
                         .toString(),
                     QStringLiteral("width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no"));
        // The plain message is the script's last, so it is the one waited for; the counts after it
        // are taken at once.
        QTRY_VERIFY(VX::Test::LogCapture::count(QStringLiteral("message=plain")) == 1);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("previous=[JS CONSOLE MESSAGE][WARNING][LINE 1]")), 1);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("previous=[JS CONSOLE MESSAGE][ERROR][LINE 1]")), 1);
        // One warning and one error make two, so the plain message must not have written such a
        // line.
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("previous=")), 2);
        QVERIFY(!VX::Test::LogCapture::linesWith(QStringLiteral("message=careful")).isEmpty());
    }

    void renderProcessEnd()
    {
        QVERIFY(loadHtml("<html><body>deck</body></html>"));
        const qint64 pid = m_view->renderProcessPid();
        // This must hold before the kill below: a pid of 0 would send SIGKILL to the test's own
        // process group.
        QVERIFY(pid > 0);
        QSignalSpy ended(m_view.get(), &CustomWebEngineView::signal_webProcessTerminated);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(ended.wait(VX::Test::scaledTimeout(10000)));
        // A reload brings a new render process.
        QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
        m_view->reload();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(20000)));
        // Both conditions are needed, since 0, meaning no render process, also differs from the
        // old pid.
        QTRY_VERIFY(m_view->renderProcessPid() > 0 && m_view->renderProcessPid() != pid);
    }

    void packagePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("served");
        QTest::newRow("index") << "/index.html" << true;
        QTest::newRow("nested") << "/media/clip.txt" << true;
        QTest::newRow("dot dot") << "/../secret.txt" << false;
        // This path would end at a file inside the package, yet it is expected to be refused: dot
        // dot is not accepted even where it stays in the folder.
        QTest::newRow("dot dot inside") << "/media/../index.html" << false;
        QTest::newRow("encoded dot dot") << "/%2E%2E/secret.txt" << false;
        QTest::newRow("absolute") << "//etc/passwd" << false;
        QTest::newRow("backslash") << "/..\\secret.txt" << false;
        // The path itself looks harmless; only following the symbolic link shows that it ends at
        // the secret beside the package.
        QTest::newRow("link out") << "/leak.txt" << false;
        QTest::newRow("folder") << "/media" << false;
        QTest::newRow("missing") << "/nothing.html" << false;
    }

    void packagePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, served);
        QTemporaryDir root;
        // The package is a subfolder, so that secret.txt can lie next to it within the same
        // temporary folder.
        const QString package = root.filePath(QStringLiteral("pkg"));
        writeFile(package + "/index.html", "<html></html>");
        writeFile(package + "/media/clip.txt", "clip");
        writeFile(root.filePath("secret.txt"), "secret");
        QVERIFY(QFile::link(root.filePath("secret.txt"), package + "/leak.txt"));
        PackageSchemeHandler* handler = PackageSchemeHandler::instance();
        const QUrl index = handler->indexUrl(package);
        QCOMPARE(index.scheme(), QStringLiteral("vxpkg"));
        QCOMPARE(index.path(), QStringLiteral("/index.html"));
        QUrl url = index;
        // Tolerant mode reads %2E as an encoded dot. The default mode would take the percent sign
        // literally, and the encoded row would test something else.
        url.setPath(path, QUrl::TolerantMode);
        const QString file = handler->filePathFor(url);
        QCOMPARE(!file.isEmpty(), served);
        // The canonical path is compared because the temporary folder may itself be reached
        // through a link. The closing slash keeps a sibling such as pkg2 from matching.
        if (served)
            QVERIFY(file.startsWith(QFileInfo(package).canonicalFilePath() + '/'));
        // Another host knows nothing.
        url.setHost(QStringLiteral("0000000000000000"));
        QVERIFY(handler->filePathFor(url).isEmpty());
    }

    // The page of a package loads its own files and nothing beside the package, neither by a
    // path leaving the folder nor as a file: address.
    void packageInTheEngine()
    {
        QTemporaryDir root;
        const QString package = root.filePath(QStringLiteral("pkg"));
        writeFile(root.filePath("secret.txt"), "secret");
        writeFile(package + "/data.txt", "inside");
        // Each probe files its outcome under its name, whether the request loads, fails or throws
        // on opening, so the number of keys tells when all are done.
        writeFile(package + "/index.html",
                  "<html><body><script>var results = {};"
                  "function probe(name, url) { var x = new XMLHttpRequest();"
                  " x.onload = function() { results[name] = x.status == 200 ? x.responseText : 'status ' + x.status; };"
                  " x.onerror = function() { results[name] = 'failed'; };"
                  " try { x.open('GET', url); x.send(); } catch (e) { results[name] = 'failed'; } }"
                  "probe('inside', 'data.txt'); probe('up', '../secret.txt');"
                  "probe('file', 'file://" + root.filePath("secret.txt").toUtf8() + "');"
                  "</script></body></html>");
        QVERIFY(load(PackageSchemeHandler::instance()->indexUrl(package)));
        // The load can finish before the requests do, so the three entries are awaited before any
        // is read.
        QTRY_COMPARE(evaluate(m_view->page(), "Object.keys(results).length").toInt(), 3);
        QCOMPARE(evaluate(m_view->page(), "results.inside").toString(), QStringLiteral("inside"));
        // Only the content is ruled out, not a certain outcome: resolving the address drops the
        // leading dot dot, so the request may simply ask for a file the package lacks.
        QVERIFY(evaluate(m_view->page(), "results.up").toString() != QLatin1String("secret"));
        QCOMPARE(evaluate(m_view->page(), "results.file").toString(), QStringLiteral("failed"));
    }
};

VX_WEBENGINE_TEST_MAIN(TstCustomWebEngineView)
#include "tst_customwebengineview.moc"
