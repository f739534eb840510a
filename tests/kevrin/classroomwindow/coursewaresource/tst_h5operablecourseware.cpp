// The operable web courseware: the page's commands (string and object forms) laying the
// paged board over the page and taking it away, the page address per role, the state record,
// the overlay per identity and muting in the background; then once on the real engine with
// the demo page of the local service sending its own commands.

#include "boardstatereset.h"
#include "httpserver.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "sourcetestsupport.h"
#include "webenginetestmain.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/classroomwindow/coursewaresource/h5operablecourseware.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <memory>

using VX::H5OperableCourseware;

namespace {

// Feeds page commands to the courseware view, directly through its slots in most tests and from
// the demo page's script in the last one, and checks the board, the signals, the log and the
// records sent to the room. enter replaces the room and drops the view, and makeView then builds a
// view for the present identity, so they are called in that order. init starts a test as a teacher
// in a live class with a class window; tests for other roles, for a replay or without a window
// change that before makeView.
constexpr uint kLocal = 100;
constexpr uint kPeer = 200;
// Comes back as a short in shouldClose and is also what the key of the state record is made from.
constexpr quint16 kId = 23;
const QString kToken = QStringLiteral("tk-51e0d7");
// Has to match the logged text, since the tests count this line to tell a refused jump from a
// command that is just ignored.
const QString kWrongJump = QStringLiteral("H5OperableCourseware::processJumpToBoard wrong jump cmd");

using VX::Test::sourceFile;
using VX::Test::webChannelScript;

} // namespace

class TstH5OperableCourseware : public QObject {
    Q_OBJECT

private:
    VX::Test::HttpServer m_server;
    std::unique_ptr<ModelTest::Classroom> m_room;
    std::unique_ptr<SourceTest::ClassroomStandIn> m_window;
    std::unique_ptr<H5OperableCourseware> m_view;

    // Already has a query, so the items added per role must be joined with "&".
    QString pageUrl() const { return m_server.url(QStringLiteral("/courseware/webcw.html?lesson=fractions")); }

    // The view is dropped before its room is replaced. The second user joins so that
    // stateRecordOnlyWhenOperable can read what other members receive.
    bool enter(uint identity)
    {
        m_view.reset();
        m_room = std::make_unique<ModelTest::Classroom>();
        return m_room->enter(kLocal, identity) && m_room->join(kPeer, OrvixSdk::IDENTITY_STUDENT);
    }

    // Sets both operable flags together, and an empty address means the demo page. It does not
    // load the page, so tests that only send commands need no network.
    void makeView(bool operable = true, const QString& url = QString())
    {
        VX::CoursewareInfo info;
        info.id = kId;
        info.zorder = 4;
        info.type = VX::CoursewareHtml;
        info.operable = operable;
        info.pen_operable = operable;
        info.file_name = QStringLiteral("Fractions practice");
        info.original_file_url = url.isEmpty() ? pageUrl() : url;
        m_view = std::make_unique<H5OperableCourseware>(VX::ClassModeLive, info, nullptr);
        m_view->setCanvasSize(QSize(1280, 720));
    }

    // runJavaScript answers through a callback, so this runs the event loop until the value is
    // there. An invalid QVariant comes back after ten seconds, and also when the script has no
    // result, so the send calls below ignore it.
    QVariant evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        m_view->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            return QVariant();
        return result;
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // The server has to run first, because the override below and the page addresses are taken
        // from it.
        QVERIFY(m_server.start());
        // The table's hosts are this server: the page gets the token.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("web-courseware-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        VX::UserConfig::GetInstance()->SetToken(kToken);
        QVERIFY(ModelTest::startModel());
        VX::GlobalNetworkManager::instance()->startThread();
        const QByteArray page = sourceFile(QStringLiteral("localservice/courseware/webcw.html"));
        const QByteArray channel = webChannelScript();
        // Stops here when a source file cannot be read. Otherwise an empty page would be served
        // and the last test would fail only after its long wait.
        QVERIFY(!page.isEmpty() && !channel.isEmpty());
        VX::Test::HttpScript html = VX::Test::HttpScript::text(200, page);
        html.headers << "Content-Type: text/html; charset=utf-8";
        m_server.setReply("/courseware/webcw.html", html);
        VX::Test::HttpScript js = VX::Test::HttpScript::text(200, channel);
        js.headers << "Content-Type: application/javascript";
        m_server.setReply("/courseware/qwebchannel.js", js);
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_window.reset();
        m_room.reset();
        m_server.stop();
        VX::GlobalNetworkManager::instance()->exitThread();
        ModelTest::stopModel();
        VX::UserConfig::DestroyInstance();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        CanvasTest::resetBoardState(1280, 720, 5);
        // pageUrlPerRole switches this to replay and the manager outlives the test, so it is set
        // back to live for each one.
        PCourseManager::getInstance()->setCurrentCourseEnterType(true);
        m_window = std::make_unique<SourceTest::ClassroomStandIn>(QStringLiteral("c-77"));
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        VX::Test::LogCapture::clear();
    }

    void cleanup()
    {
        // The view goes before the room and the window it works with.
        m_view.reset();
        m_room.reset();
        m_window.reset();
        // The canvas size is global and not part of the view, so it is reset by hand for the next
        // test.
        VX::setCanvasPixelSize(0, 0);
    }

    // Fixes the limits of a jump: totals from 1 to 500 are taken, with current counted from 0, so
    // 499 of 500 is the last page. Both must be whole numbers, not text. Only a bad jump writes
    // the wrong-jump line; other unusable input is dropped without it.
    void commands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asObject");
        QTest::addColumn<int>("pages");    // board pages after it; -1: the board stays hidden
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("refused"); // the wrong-jump line
        QTest::addColumn<bool>("closes");

        const QString jump5 = QStringLiteral("{\"command\":\"jump\",\"total\":5,\"current\":0}");
        QTest::newRow("string jump") << "qlm_cw_cmd://" + jump5 << false << 5 << 0 << false << false;
        QTest::newRow("object jump") << jump5 << true << 5 << 0 << false << false;
        // The text form is accepted with the prefix once, twice or not at all, so all leading
        // copies have to be stripped before the JSON is read.
        QTest::newRow("prefix twice") << "qlm_cw_cmd://qlm_cw_cmd://" + jump5 << false << 5 << 0 << false << false;
        QTest::newRow("no prefix") << jump5 << false << 5 << 0 << false << false;
        QTest::newRow("last allowed page")
            << "qlm_cw_cmd://{\"command\":\"jump\",\"total\":500,\"current\":499}" << false << 500 << 499 << false
            << false;
        // JSON numbers are doubles, so 1.5 arrives intact. It must be refused and not cut to page
        // 1.
        QTest::newRow("current 1.5") << "{\"command\":\"jump\",\"total\":3,\"current\":1.5}" << true << -1 << 0
                                     << true << false;
        QTest::newRow("total 0") << "qlm_cw_cmd://{\"command\":\"jump\",\"total\":0,\"current\":0}" << false << -1
                                 << 0 << true << false;
        QTest::newRow("total 501") << "{\"command\":\"jump\",\"total\":501,\"current\":0}" << true << -1 << 0 << true
                                   << false;
        QTest::newRow("total as text") << "{\"command\":\"jump\",\"total\":\"3\",\"current\":0}" << true << -1 << 0
                                       << true << false;
        QTest::newRow("no current") << "{\"command\":\"jump\",\"total\":3}" << true << -1 << 0 << true << false;
        QTest::newRow("negative current") << "{\"command\":\"jump\",\"total\":3,\"current\":-1}" << true << -1 << 0
                                          << true << false;
        QTest::newRow("close") << "qlm_cw_cmd://{\"command\":\"close\"}" << false << -1 << 0 << false << true;
        QTest::newRow("unknown command") << "qlm_cw_cmd://{\"command\":\"open\"}" << false << -1 << 0 << false
                                         << false;
        QTest::newRow("not JSON") << "qlm_cw_cmd://jump" << false << -1 << 0 << false << false;
        // The command inside is valid, but only an object at the top level counts, so nothing
        // closes.
        QTest::newRow("array") << "[{\"command\":\"close\"}]" << false << -1 << 0 << false << false;
        QTest::newRow("command not text") << "{\"command\":1}" << true << -1 << 0 << false << false;
    }

    void commands()
    {
        QFETCH(QString, text);
        QFETCH(bool, asObject);
        QFETCH(int, pages);
        QFETCH(int, current);
        QFETCH(bool, refused);
        QFETCH(bool, closes);
        makeView();
        // Starts with the board down, as after a page load. Without this the board's state could
        // not show whether the command changed it.
        m_view->setBoardViewHidden();
        QSignalSpy faded(m_view.get(), &H5OperableCourseware::changeToolBarFaded);
        QSignalSpy closing(m_view.get(), &H5OperableCourseware::shouldClose);
        if (asObject)
            m_view->onCommandReceived(QJsonDocument::fromJson(text.toUtf8()).object());
        else
            m_view->onCommandReceivedString(text);

        VX::LayerBoardView* board = m_view->layerBoard();
        // The view itself is never shown here, so the board's own hidden flag is compared and not
        // isVisible.
        QCOMPARE(board->isHidden(), pages < 0);
        QCOMPARE(m_view->isBoardShown(), pages >= 0);
        QCOMPARE(m_view->isPlaying(), pages < 0);
        if (pages >= 0) {
            QCOMPARE(board->pageCount(), pages);
            QCOMPARE(board->currentPage(), current);
            QCOMPARE(faded.size(), 1);
            QCOMPARE(faded.first().first().toBool(), false);
        } else {
            QCOMPARE(faded.size(), 0);
            // A refused jump must not leave pages behind on the hidden board either.
            QCOMPARE(board->pageCount(), 0);
        }
        QCOMPARE(VX::Test::LogCapture::count(kWrongJump), refused ? 1 : 0);
        QCOMPARE(closing.size(), closes ? 1 : 0);
        if (closes)
            QCOMPARE(closing.first().first().value<short>(), short(kId));
    }

    // The first jump makes 3 pages. The second asks for 5 with current 2, and only its position is
    // used, so the board stays at 3 pages and moves to the third.
    void jumpKeepsFirstPageCountAndEndjumpFades()
    {
        makeView();
        m_view->setBoardViewHidden();
        QSignalSpy faded(m_view.get(), &H5OperableCourseware::changeToolBarFaded);
        m_view->onCommandReceivedString(QStringLiteral("qlm_cw_cmd://{\"command\":\"jump\",\"total\":3,\"current\":0}"));
        m_view->onCommandReceivedString(QStringLiteral("qlm_cw_cmd://{\"command\":\"jump\",\"total\":5,\"current\":2}"));
        QCOMPARE(m_view->layerBoard()->pageCount(), 3);
        QCOMPARE(m_view->layerBoard()->currentPage(), 2);
        m_view->onCommandReceived(QJsonObject{{"command", "endjump"}});
        QVERIFY(m_view->layerBoard()->isHidden());
        QVERIFY(m_view->isPlaying());
        // Again, with no board shown: the bar is faded all the same.
        m_view->onCommandReceived(QJsonObject{{"command", "endjump"}});
        // Two jumps gave false and two endjumps gave true, in that order, so the entries at 2 and
        // 3 belong to the endjumps.
        QCOMPARE(faded.size(), 4);
        QCOMPARE(faded.at(2).first().toBool(), true);
        QCOMPARE(faded.at(3).first().toBool(), true);

        // A page load while the board is shown hides it without a signal.
        m_view->onCommandReceived(QJsonObject{{"command", "jump"}, {"total", 3}, {"current", 1}});
        QVERIFY(!m_view->isPlaying());
        faded.clear();
        // The argument says that the load failed. The board has to go down all the same, as the
        // page it lay over is gone.
        emit m_view->webView()->loadFinished(false);
        QVERIFY(m_view->layerBoard()->isHidden());
        QVERIFY(m_view->isPlaying());
        QCOMPARE(faded.size(), 0);
    }

    void jumpIgnored_data()
    {
        QTest::addColumn<int>("mode"); // -1: no class window
        QTest::newRow("replay") << 1;
        QTest::newRow("no class window") << -1;
    }

    void jumpIgnored()
    {
        QFETCH(int, mode);
        // The window is swapped before the view is built. A null pointer stands for no class
        // window, and the row "replay" passes mode 1.
        m_window.reset(mode < 0 ? nullptr : new SourceTest::ClassroomStandIn(QStringLiteral("c-77"), mode));
        makeView();
        m_view->setBoardViewHidden();
        QSignalSpy faded(m_view.get(), &H5OperableCourseware::changeToolBarFaded);
        m_view->onCommandReceived(QJsonObject{{"command", "jump"}, {"total", 3}, {"current", 0}});
        QVERIFY(m_view->layerBoard()->isHidden());
        QCOMPARE(m_view->layerBoard()->pageCount(), 0);
        QCOMPARE(faded.size(), 0);
        // The jump itself was valid, so being ignored here must not be logged as a wrong one.
        QCOMPARE(VX::Test::LogCapture::count(kWrongJump), 0);
    }

    // The order of the items is part of the check, as whole query strings are compared: the page's
    // own first, then playback, uid, token and role. Role is 0 for a student and 2 for an
    // assistant, and the teacher's address gets nothing added.
    void pageUrlPerRole_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<QString>("query");
        const QString lesson = QStringLiteral("lesson=fractions");
        const QString member = QStringLiteral("uid=100&token=") + kToken;
        QTest::newRow("teacher unchanged") << uint(OrvixSdk::IDENTITY_TEACHER) << false << lesson;
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << false << lesson + "&" + member + "&role=0";
        QTest::newRow("assistant") << uint(OrvixSdk::IDENTITY_ASSISTANT) << false << lesson + "&" + member + "&role=2";
        QTest::newRow("student in a replay")
            << uint(OrvixSdk::IDENTITY_STUDENT) << true << lesson + "&playback=true&" + member + "&role=0";
    }

    void pageUrlPerRole()
    {
        QFETCH(uint, identity);
        QFETCH(bool, replay);
        QFETCH(QString, query);
        QVERIFY(enter(identity));
        PCourseManager::getInstance()->setCurrentCourseEnterType(!replay);
        makeView();
        // Cleared after the view is built, so the count below covers this one load.
        VX::Test::LogCapture::clear();
        m_view->loadCourseware();
        QCOMPARE(m_view->loadedUrl().query(), query);
        // loadedUrl is set at once, while the engine reports its address later.
        QTRY_COMPARE(m_view->webView()->url().query(), query);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("web view load url")), 1);
        QVERIFY(!VX::Test::LogCapture::text().contains(kToken));
    }

    // Done as a student, for whom a web address would get the uid and token. A file address must
    // be refused before anything reaches the engine, leaving both addresses empty.
    void pageUrlNotWebRefused()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        makeView(true, QStringLiteral("file:///etc/passwd"));
        m_view->loadCourseware();
        QVERIFY(m_view->loadedUrl().isEmpty());
        QVERIFY(m_view->webView()->url().isEmpty());
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("web courseware url refused")), 1);
    }

    void stateRecordOnlyWhenOperable_data()
    {
        QTest::addColumn<bool>("operable");
        QTest::newRow("operable") << true;
        QTest::newRow("not operable") << false;
    }

    void stateRecordOnlyWhenOperable()
    {
        QFETCH(bool, operable);
        makeView(operable);
        const quint32 key = VX::KVKeyPlan::coursewareStateKey(kId);
        // Takes out what was recorded so far, so that the count below comes from Sync alone.
        m_room->takeKeyRecords(kPeer, key);
        m_view->Sync();
        const QList<QJsonObject> records = m_room->takeKeyRecords(kPeer, key);
        QCOMPARE(records.size(), operable ? 1 : 0);
        if (!operable)
            return;
        const QJsonObject detail = records.first().value(QStringLiteral("detail")).toObject();
        QCOMPARE(records.first().value(QStringLiteral("cw_zorder")).toInt(), 4);
        QCOMPARE(records.first().value(QStringLiteral("cw_cmd_type")).toInt(), 6);
        // The default of -1 tells a missing item from a real 0. All three values are 0 because no
        // jump has given the board pages yet.
        QCOMPARE(detail.value(QStringLiteral("total_page")).toInt(-1), 0);
        QCOMPARE(detail.value(QStringLiteral("curr_page")).toInt(-1), 0);
        QCOMPARE(detail.value(QStringLiteral("flag")).toInt(-1), 0);
    }

    // The overlay covers the page for those who may only watch. Someone not in the room has no
    // identity and is treated in the same way.
    void overlayPerIdentity_data()
    {
        QTest::addColumn<int>("identity"); // -1: not in the room
        QTest::addColumn<bool>("covered");
        QTest::newRow("teacher") << int(OrvixSdk::IDENTITY_TEACHER) << false;
        QTest::newRow("student") << int(OrvixSdk::IDENTITY_STUDENT) << false;
        QTest::newRow("assistant") << int(OrvixSdk::IDENTITY_ASSISTANT) << true;
        QTest::newRow("observer") << int(OrvixSdk::IDENTITY_OBSERVER) << true;
        QTest::newRow("not in the room") << -1 << true;
    }

    void overlayPerIdentity()
    {
        QFETCH(int, identity);
        QFETCH(bool, covered);
        // Only the room goes; the window stays, so the missing user is the single difference.
        if (identity < 0)
            m_room.reset();
        else
            QVERIFY(enter(uint(identity)));
        makeView();
        QCOMPARE(!m_view->overlay()->isHidden(), covered);
    }

    void mutedInBackground()
    {
        makeView();
        m_view->OnBringToBackground();
        QVERIFY(m_view->webView()->page()->isAudioMuted());
        m_view->OnBringToForeground();
        QVERIFY(!m_view->webView()->page()->isAudioMuted());
    }

    // The page is replaced by an empty one, which also ends its scripts and sound. The engine does
    // this later, hence the polling.
    void closeContextEmptiesPage()
    {
        makeView();
        m_view->CloseContext();
        QTRY_COMPARE(m_view->webView()->url(), QUrl(QStringLiteral("about:blank")));
    }

    // The demo page on the engine: what it was loaded with, and its own commands.
    void realPageSendsCommands()
    {
        // A teacher's address gets no items added, so only another role can show that uid, token
        // and role reach the page.
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // In the canvas's order: loaded at once, hidden, then shown.
        makeView();
        m_view->loadCourseware();
        m_view->hide();
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE_WITH_TIMEOUT(m_view->webView()->title(), QStringLiteral("ready"), 20000);
        // The page was loaded: the board is down.
        QTRY_VERIFY(m_view->layerBoard()->isHidden());
        // Reads the address from the page's own variable, which shows what the script received and
        // not just what the view asked for.
        const QUrlQuery seen(QUrl(evaluate(QStringLiteral("loadedUrl")).toString()));
        QCOMPARE(seen.queryItemValue(QStringLiteral("uid")), QStringLiteral("100"));
        QCOMPARE(seen.queryItemValue(QStringLiteral("token")), kToken);
        QCOMPARE(seen.queryItemValue(QStringLiteral("role")), QStringLiteral("0"));

        QSignalSpy faded(m_view.get(), &H5OperableCourseware::changeToolBarFaded);
        QSignalSpy closing(m_view.get(), &H5OperableCourseware::shouldClose);
        // evaluate returns when the script has run, but the command travels back to the view
        // separately, so its effect is polled.
        evaluate(QStringLiteral("sendJump(3, 1)"));
        QTRY_VERIFY(m_view->isBoardShown());
        QVERIFY(!m_view->layerBoard()->isHidden());
        QCOMPARE(m_view->layerBoard()->pageCount(), 3);
        QCOMPARE(m_view->layerBoard()->currentPage(), 1);
        evaluate(QStringLiteral("sendEndJump()"));
        QTRY_VERIFY(!m_view->isBoardShown());
        // One signal for the jump and one for the endjump. The spy was made after the load, and
        // the load sends none anyway.
        QCOMPARE(faded.size(), 2);
        evaluate(QStringLiteral("sendClose()"));
        QTRY_COMPARE(closing.size(), 1);
        // Searched at the end, so it covers the load and the commands the page sent.
        QVERIFY(!VX::Test::LogCapture::text().contains(kToken));
    }
};

// The moc output of the class above is included after it, because the class is defined in this
// source file.
VX_WEBENGINE_TEST_MAIN(TstH5OperableCourseware)
#include "tst_h5operablecourseware.moc"
