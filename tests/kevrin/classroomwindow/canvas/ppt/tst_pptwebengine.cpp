// The deck view on the real web engine with the demo pages of the local service: the
// converted deck over a loopback server, the package through the courseware cache and the
// package scheme. The pages keep the calls they got; the room is our in-process room.

#include "boardstatereset.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "webenginetestmain.h"
#include "zipbuilder.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "httpserver.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineswitcher.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "kevrin/classroomwindow/canvas/toolbar/loadfailpanel.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QWebEngineView>

#include <csignal>
#include <memory>
#include <sys/types.h>

using VX::PPTWebEngineView;

namespace {

// The same uid is given to UserConfig and enters the room as the teacher, so the view under test
// acts as this member.
constexpr uint kLocal = 100;
// The peer joins as a student and only listens: what its side of the room receives is the measure
// of what the view published.
constexpr uint kPeer = 200;
constexpr quint16 kDeck = 41;

using VX::Test::sourceFile;
using VX::Test::webChannelScript;

} // namespace

// The server, the model and the network thread live for the whole run, while the room and the view
// are made anew for each test. A test opens a page with openDeck or makeView, acts through the
// view, then asks the page itself with evaluate and the peer with publishedCount. Page and room
// answer later than the call that moved them, which is why results are mostly polled.
class TstPPTWebEngine : public QObject {
    Q_OBJECT

private:
    VX::Test::HttpServer m_server;
    std::unique_ptr<ModelTest::Classroom> m_room;
    std::unique_ptr<PPTWebEngineView> m_view;

    // Turns the asynchronous runJavaScript into a blocking call by spinning the event loop until
    // the callback has run. With no web view, or with no answer in ten seconds, it returns an
    // invalid QVariant. That reads as an empty string or 0, so a polling comparison just tries
    // again while a page is being reloaded.
    QVariant evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        if (!m_view->webView())
            return result;
        m_view->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            return QVariant();
        return result;
    }

    QStringList pageCalls() { return evaluate(QStringLiteral("calls")).toStringList(); }

    // Counts all operations on the deck's state key that the peer has received since it joined,
    // whatever they carry. The number only grows within a test, so callers compare it with a count
    // taken earlier.
    int publishedCount()
    {
        ModelTest::settle();
        int n = 0;
        for (const OrvixSdk::RoomEvent& e : m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp))
            n += e.b == VX::KVKeyPlan::coursewareStateKey(kDeck) ? 1 : 0;
        return n;
    }

    // Builds the view for either kind of courseware: an empty zip address gives the converted
    // deck, a filled one the package. The converted address is set in both cases, so a package
    // test must check which page was really loaded.
    void makeView(const QString& original, const QString& zip)
    {
        VX::CoursewareInfo info;
        info.id = kDeck;
        info.zorder = 5;
        info.type = VX::CoursewarePpt;
        info.operable = true;
        info.pen_operable = true;
        // Takes what follows the last slash: an address ending in "/files/fractions.pptx" gives
        // "fractions.pptx", and the net path becomes "/demo/fractions.pptx".
        info.file_name = original.section(QLatin1Char('/'), -1);
        info.net_path = QStringLiteral("/demo/") + info.file_name;
        info.original_file_url = original;
        info.converted_file_url = m_server.url(QStringLiteral("/deck.html"));
        info.zip_file_url = zip;
        m_view = std::make_unique<PPTWebEngineView>(VX::ClassModeLive, info, nullptr);
        // Both settle timers are shortened before the view comes to the foreground, so that the
        // first load already runs with the short wait.
        m_view->switcher()->settleTimer()->setInterval(10);
        m_view->recoveryHelper()->settleTimer()->setInterval(10);
        m_view->setCanvasSize(QSize(1280, 720));
        m_view->show();
        // The window has to be exposed before the view is brought to the foreground, and only
        // after that step does the test rely on a web view being there.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->OnBringToForeground();
        QVERIFY(m_view->webView());
    }

    // The converted deck, ready, with its click counts in.
    void openDeck()
    {
        makeView(m_server.url(QStringLiteral("/files/fractions.pptx")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isPageReady(), 20000);
        // The counts come back from the page one by one after it is ready, hence the polling:
        // slide 1 has two clicks, slide 2 one and slide 3 none. The tests below rely on these
        // numbers.
        QTRY_COMPARE(m_view->clickCounts(), (QVector<int>{2, 1, 0}));
        QTRY_COMPARE(m_view->currentPosition().slide, 1);
    }

    // Ends the real process behind the page. The pid is 0 while there is none, and kill with pid 0
    // would signal the test's own process group, so the check must come before the call.
    bool killRenderProcess()
    {
        const qint64 pid = m_view->webView()->renderProcessPid();
        return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
    }

private slots:
    void initTestCase()
    {
        // The sink is installed before anything else starts, because the package test later counts
        // a line in the captured log.
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("deck-engine-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(m_server.start());
        const QByteArray deck = sourceFile(QStringLiteral("localservice/courseware/deck.html"));
        const QByteArray game = sourceFile(QStringLiteral("localservice/courseware/package/index.html"));
        const QByteArray channel = webChannelScript();
        // An empty source would be served as an empty page and show up only as a time-out much
        // later, so the run stops here instead.
        QVERIFY(!deck.isEmpty() && !game.isEmpty() && !channel.isEmpty());
        auto html = [](const QByteArray& body) {
            VX::Test::HttpScript script = VX::Test::HttpScript::text(200, body);
            script.headers << "Content-Type: text/html; charset=utf-8";
            return script;
        };
        m_server.setReply("/deck.html", html(deck));
        VX::Test::HttpScript js = VX::Test::HttpScript::text(200, channel);
        js.headers << "Content-Type: application/javascript";
        m_server.setReply("/qwebchannel.js", js);
        // The package as the service hands it out: the page with the channel script beside it.
        QTemporaryDir dir;
        // The archive is needed only until its bytes are in the reply. The temporary directory is
        // deleted with everything in it when this function returns.
        const QString zipPath = dir.filePath(QStringLiteral("game.zip"));
        QVERIFY(VX::Test::writeZip(zipPath, {VX::Test::ZipItem::file("index.html", game),
                                             VX::Test::ZipItem::file("qwebchannel.js", channel)}));
        QFile zip(zipPath);
        QVERIFY(zip.open(QIODevice::ReadOnly));
        VX::Test::HttpScript package = VX::Test::HttpScript::text(200, zip.readAll());
        package.headers << "Content-Type: application/zip";
        m_server.setReply("/files/game.zip", package);
    }

    void cleanupTestCase()
    {
        // Shuts down in the reverse order of the start. The log sink is removed last, so lines
        // written while the threads stop are still captured.
        m_server.stop();
        VX::GlobalNetworkManager::instance()->exitThread();
        ModelTest::stopModel();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        // The board gets the same 1280 by 720 that makeView gives the canvas.
        CanvasTest::resetBoardState(1280, 720, 5);
        m_room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(m_room->enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(m_room->join(kPeer, OrvixSdk::IDENTITY_STUDENT));
    }

    void cleanup()
    {
        // The view goes before the room it publishes to, and the global canvas size is set back so
        // that the next test does not inherit it.
        m_view.reset();
        m_room.reset();
        VX::setCanvasPixelSize(0, 0);
    }

    void deckInformationAndJump()
    {
        openDeck();
        QCOMPARE(pageCalls(), (QStringList{"ClickCount(1)", "ClickCount(2)", "ClickCount(3)"}));
        // Switching in again changes nothing.
        VX::CustomWebEngineView* first = m_view->webView();
        m_view->switcher()->switchIn();
        // The same pointer shows that the web view was not built again, and the unchanged number
        // of calls that the page was not asked for its click counts a second time.
        QCOMPARE(m_view->webView(), first);
        QCOMPARE(pageCalls().size(), 3);

        // Opening the deck may already have published something, so the jump is measured against
        // this count.
        const int before = publishedCount();
        m_view->OnPageChanged(3);
        QTRY_COMPARE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("slide 3 step 0"));
        QTRY_COMPARE(m_view->currentPosition().slide, 3);
        // The step comes first and the slide second: GotoStep(0,3,1) goes to step 0 of slide 3.
        QCOMPARE(pageCalls().last(), QStringLiteral("GotoStep(0,3,1)"));
        QTRY_COMPARE(publishedCount(), before + 1);
        QCOMPARE(m_view->lastSent().slide, 3);

        // A received position goes to the page and is not published again.
        auto received = std::make_shared<VX::PPTSyncCommand>();
        received->cw_id = kDeck;
        received->slide = 1;
        received->step = 2;
        m_view->HandleSyncCmd(received);
        QTRY_COMPARE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("slide 1 step 2"));
        // That something does not happen cannot be polled for, so a wrong publication gets 100 ms
        // to turn up before the count is compared.
        QTest::qWait(100);
        QCOMPARE(publishedCount(), before + 1);
    }

    // A killed render process reloads and the page returns where it was, unpublished; the
    // fourth end within the minute leaves the load-fail panel.
    void renderProcessKilled()
    {
        openDeck();
        m_view->OnPageChanged(2);
        QTRY_COMPARE(m_view->currentPosition().slide, 2);
        // The jump to slide 2 has to be sent before the count below is taken. Otherwise its own
        // publication could arrive later and look like one made by a reload.
        QTRY_COMPARE(m_view->lastSent().slide, 2);
        const int published = publishedCount();
        // Each round uses up one of the allowed reloads, so the kill after the loop is the first
        // one beyond the limit.
        for (int round = 1; round <= VX::PPTWebEngineRecoveryHelper::kMaxReloads; ++round) {
            // The old pid is kept because the view may still report it just after the kill. Only a
            // pid that is neither 0 nor this one proves that a new process runs.
            const qint64 pid = m_view->webView()->renderProcessPid();
            QVERIFY(killRenderProcess());
            QTRY_VERIFY_WITH_TIMEOUT(m_view->webView()->renderProcessPid() > 0
                                         && m_view->webView()->renderProcessPid() != pid,
                                     20000);
            QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.title")).toString(),
                                      QStringLiteral("slide 2 step 0"), 20000);
            QTRY_VERIFY(!m_view->recoveryHelper()->isRecovering());
            // The page's variables ended with its process, so a GotoStep found in the list now was
            // made after this reload.
            QVERIFY(pageCalls().contains(QStringLiteral("GotoStep(0,2,1)")));
            QVERIFY(!m_view->loadFailPanel() || m_view->loadFailPanel()->isHidden());
        }
        QCOMPARE(publishedCount(), published);
        QVERIFY(killRenderProcess());
        QTRY_VERIFY_WITH_TIMEOUT(m_view->loadFailPanel() && m_view->loadFailPanel()->isVisible(), 20000);
        // Leaves time for an unwanted reload to start. A pid that is still 0 afterwards shows that
        // the view has given up.
        QTest::qWait(300);
        QCOMPARE(m_view->webView()->renderProcessPid(), 0);
    }

    void inputLayerDrivesTheDeck()
    {
        openDeck();
        // Slide 1 has two clicks, so the right key stays on the slide and goes from step 0 to step
        // 1, and the left key takes it back.
        QTest::keyClick(m_view->inputLayer(), Qt::Key_Right);
        QTRY_COMPARE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("slide 1 step 1"));
        QCOMPARE(pageCalls().last(), QStringLiteral("Next"));
        QTest::keyClick(m_view->inputLayer(), Qt::Key_Left);
        QTRY_COMPARE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("slide 1 step 0"));
        QCOMPARE(pageCalls().last(), QStringLiteral("Prev"));
        // The page's own trigger goes to the room.
        evaluate(QStringLiteral("fireTrigger(7)"));
        QTRY_VERIFY(!m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::CtrlMessage).isEmpty());
    }

    void package()
    {
        // The same address serves as source file and as package. The page then comes from the
        // archive through the package scheme, not from the converted address.
        makeView(m_server.url(QStringLiteral("/files/game.zip")), m_server.url(QStringLiteral("/files/game.zip")));
        QVERIFY(m_view->isZipPackage());
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isPageReady(), 30000);
        QCOMPARE(m_view->webView()->url().scheme(), QStringLiteral("vxpkg"));
        // The page fills in its probes as their requests end, so both have to be in before either
        // result is read.
        QTRY_COMPARE(evaluate(QStringLiteral("Object.keys(probes).length")).toInt(), 2);
        QCOMPARE(evaluate(QStringLiteral("probes.outside")).toString(), QStringLiteral("failed"));
        QCOMPARE(evaluate(QStringLiteral("probes.file")).toString(), QStringLiteral("failed"));
        QVERIFY(VX::Test::LogCapture::count(QStringLiteral("package request refused")) > 0);

        // A click on the page goes to the room's record for every member.
        m_room->driver().member(kPeer)->clear();
        // The peer's list was emptied just before, so the record read below can only come from
        // this click or from something after it.
        evaluate(QStringLiteral("document.getElementById('third').click()"));
        QTRY_VERIFY(!m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp).isEmpty());
        const OrvixSdk::RoomEvent record = m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp).last();
        // The event carries the key in b and the JSON text in bytes, with the click itself under
        // "data".
        QCOMPARE(record.b, VX::KVKeyPlan::kSlideTriggerKey);
        const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(record.bytes))
                                     .object()
                                     .value(QStringLiteral("data"))
                                     .toObject();
        QCOMPARE(data.value(QStringLiteral("xpath")).toString(), QStringLiteral("//*[@id=\"third\"]"));
        QCOMPARE(data.value(QStringLiteral("cw_id")).toInt(), int(kDeck));

        // Another member's click comes back through activeClick, quotes and all.
        VX::PPTH5TriggerSyncCommand click;
        click.cw_id = kDeck;
        click.slide = 2;
        click.xpath = QStringLiteral("//*[@id=\"fifth\"]");
        m_view->handleH5TriggerCommand(click);
        QTRY_VERIFY(evaluate(QStringLiteral("document.getElementById('fifth').className")).toString() == "clicked");
        // The quotes inside the path must reach the page escaped. Unescaped, the first one would
        // end the script's string early and activeClick would not run.
        QCOMPARE(pageCalls().last(), QStringLiteral("activeClick(2,\"//*[@id=\\\"fifth\\\"]\")"));

        // A right click in the page opens no menu; on a package it asks for the slide before.
        QWidget* input = m_view->webView()->focusProxy();
        QVERIFY(input);
        // QWebEngineView takes its mouse input through a child widget, its focus proxy. A click
        // sent to the view itself would not reach the page.
        QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
        QTest::qWait(200);
        // An open context menu is a window of its own, so it is found among the top-level widgets
        // rather than below the view.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!(qobject_cast<QMenu*>(w) && w->isVisible()), "a context menu opened");
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it, as the next line does.
VX_WEBENGINE_TEST_MAIN(TstPPTWebEngine)
#include "tst_pptwebengine.moc"
