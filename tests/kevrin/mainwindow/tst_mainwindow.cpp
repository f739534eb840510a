/*
 * Drives the real main window against a test HTTP server and a fake push peer: opening, logout,
 * re-login, course entry, page switching, badges and adapting to the screen. Most tests start with
 * openSignedIn(), which puts a user in place, opens the window and waits until both the push
 * sign-in and the keep-alive request have arrived. init() sets the default replies and clears the
 * records that the tests count. cleanup() deletes the window and waits for the push connection to
 * end, so the next test starts its counts afresh. Much of the state, such as the user, the course
 * holders and the configuration, is shared by the whole process, so several tests also check or
 * restore what a window leaves behind.
 */
#include "testenvironment.h"

#include "mainwindowfixture.h"

#include "logcapture.h"
#include "logintestsupport.h"
#include "schedule/coursetestsupport.h"

#include "base/appchannel.h"
#include "base/logfront.h"
#include "base/singleapplication.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "base/widgets/custommsgbox.h"
#include "orvixdriver.h"
#include "kevrin/common/commonloadingview.h"
#include "kevrin/common/diskspacemanager.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/filesystem/filesystemtransstatemsgbox.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/mainwindow/about/aboutdlg.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/mainwindow/navmenuwidget.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navwidget.h"
#include "base/widgets/roundcornermark.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/coursematewidget.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"
#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"
#include "kevrin/mainwindow/tokenkeeper/tokenkeeper.h"
#include "kevrin/plogin/reloginhttphelper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using VX::MainWindow;
using VX::Test::FakePushPeer;
using VX::Test::HttpScript;
using VX::Test::toastTexts;
using VX::Test::topLevels;
using VX::Test::visibleTopLevels;
namespace NavType = VX::NavType;

using VX::Test::text;

namespace {

const QString kPhone = QStringLiteral("13800138000");
const QString kPassword = QStringLiteral("abc12345");
// Larger than a signed 32-bit int can hold, so a uid squeezed through an int would show in the
// push bodies and the login record.
constexpr quint32 kUid = 4000000001u;
const QByteArray kLoginPath = "/user/auth/login";
const QByteArray kKeepAlivePath = "/user/auth/keepalive";
const QByteArray kCourseListPath = "/course/user_courses";
// The sender and the receiver in appShow() must use the same key, or the messages would not
// arrive.
const QString kAppKey = QStringLiteral("tst_mainwindow");

// The host is another uid than the signed-in user. enterRoom() expects these very values in its
// log line, so a change here needs one there.
VX::CourseInfo course(const QString& id = QStringLiteral("c7"))
{
    VX::CourseInfo c;
    c.course_id = id;
    c.room_id = 70;
    c.host_uid = 4000000002u;
    return c;
}

} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT

private:
    VX::Test::MainWindowFixture m_fixture;
    VX::Test::StoredLoginFixture m_stored;
    // Turns null by itself when the window is deleted, and the tests wait for that as the sign
    // that the window is gone.
    QPointer<MainWindow> m_window;

    VX::Test::HttpServer& server() { return m_fixture.server(); }
    FakePushPeer& peer() { return m_fixture.peer; }

    // Gives null if the sign-in fails or the window does not come up in time. The user has to
    // exist before the window opens, as the push sign-in and the course request carry its data.
    MainWindow* openSignedIn(const QString& nick = QStringLiteral("Ann"))
    {
        if (!VX::Test::signInUser(kUid, kPhone, nick))
            return nullptr;
        // The logout tests look at what is left of this record: the account stays, the password
        // goes. A plain close keeps both.
        VX::rememberLogin(kPhone, kPassword);
        m_window = m_fixture.open();
        m_window->show();
        // Up and running: the push channel signed in, the server time asked for.
        if (!QTest::qWaitFor([this] { return peer().countOf(VX::WS_MSG_LOGIN) == 1; }, 5000)
            || !QTest::qWaitFor([this] { return !VX::Test::requestsTo(server(), kKeepAlivePath).isEmpty(); }, 5000))
            return nullptr;
        return m_window;
    }

    // openSignedIn() sets the user up without a request to this path, so in the tests built on it
    // each counted request is a re-login.
    int loginRequests() { return VX::Test::requestsTo(server(), kLoginPath).size(); }

    // A 401 answer to some request of the client.
    void answer401()
    {
        VX::HttpRequest request;
        request.setUrl(server().url(QStringLiteral("/private")));
        VX::HttpReply* reply = VX::GlobalNetworkManager::instance()->get(request);
        // The spy is attached before the event loop runs again, so the end of the request cannot
        // slip past it.
        QSignalSpy done(reply, &VX::HttpReply::finished);
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        reply->deleteLater();
    }

    // Null stands for none as well as for more than one, so a caller's check also fails on a
    // second login window.
    VX::LoginWindow* loginWindow()
    {
        const auto windows = visibleTopLevels<VX::LoginWindow>();
        return windows.size() == 1 ? windows.first() : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The tests close the last window again and again; with Qt's default that would ask the
        // application to quit in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        VX::setLogSink(&VX::Test::LogCapture::sink);
        QVERIFY(m_fixture.start());
        // A login window opens the main window through this factory. Storing the result in
        // m_window lets signInLogoutSignIn() and cleanup() reach a window they did not open
        // themselves.
        VX::MainWindowHost::setFactory([this]() -> QWidget* { return m_window = m_fixture.open(); });
    }

    void cleanupTestCase()
    {
        // The factory holds a pointer to this test object, so it is removed before the object
        // goes.
        VX::MainWindowHost::setFactory(nullptr);
        m_fixture.stop();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        server().clearRequests();
        server().setReply(kLoginPath, HttpScript::text(200, VX::Test::loginReplyBody(kUid, kPhone, "Ann")));
        server().setReply(kKeepAlivePath, HttpScript::text(200, "{\"code\":0}"));
        // The address that answer401() asks for; it refuses in each test, whoever is signed in.
        server().setReply("/private", HttpScript::text(401, "{}"));
        m_stored.begin(QStringLiteral("mainwindow"));
        // openSignedIn() waits for exactly one sign-in frame, which a frame left from the test
        // before would spoil.
        peer().clearReceived();
        VX::Test::LogCapture::clear();
    }

    void cleanup()
    {
        // Harmless when the window has already gone, since the pointer is null by then.
        delete m_window.data();
        VX::SingleApplication::destroyInstance();
        m_stored.end();
        // Waits for the old connection to end, so that its last frames do not fall into the next
        // test's records.
        QTRY_VERIFY(!peer().isConnected());
        // adaptToScreen() changes these process-wide settings, and windows of later tests would
        // take their size from them.
        VX::setManualDpiScaling(false);
        VX::setMainWindowScreen({});
    }

    void construction()
    {
        MainWindow* window = openSignedIn();
        QCOMPARE(MainWindow::instance(), window);
        // The bar stands left of the pages, both inside the window.
        const auto placeOf = [window](QWidget* part) { return QRect(part->mapTo(window, QPoint(0, 0)), part->size()); };
        // mapTo() gives the position inside the window however deeply the part is nested, so both
        // rectangles can be compared directly.
        const QRect nav = placeOf(window->navWidget());
        const QRect content = placeOf(window->contentWidget());
        // QRect::right() is the last column inside the rectangle, so parts that touch pass this
        // and parts that overlap by one pixel do not.
        QVERIFY(nav.right() < content.left());
        QVERIFY(window->rect().contains(nav));
        QVERIFY(window->rect().contains(content));
        QVERIFY(m_fixture.launcher->nameCheck);
        // The keep-alive timer must already run once the window is up, at its normal pace.
        QVERIFY(window->tokenKeeper()->isActive());
        QCOMPARE(window->tokenKeeper()->interval(), VX::TokenKeeper::kNormalIntervalMs);
        // The push channel signs in with the user's token; the server time is asked for.
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGIN), 1);
        QCOMPARE(peer().receivedOf(VX::WS_MSG_LOGIN).first().body, VX::WebSocketMsg::loginBody("tk", kUid));
        QTRY_VERIFY(!VX::Test::requestsTo(server(), kKeepAlivePath).isEmpty());
        // The log was emptied in init(), so a count of 1 means that opening the window writes each
        // of these lines exactly once.
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("Global Renderer: ")), 1);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("QtQuick Renderer::QQuickWindow::sceneGraphBackend()=")), 1);
        // The titles carry the environment's name outside production.
        QCOMPARE(window->contentWidget()->titleBar()->titleLabel()->text(),
                 VX::ContentWidget::titleText(QString()));
    }

    // Every way out ends the same: the login window with the reason, everything of the user
    // gone, the push channel signed out.
    void logout_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message"); // on the login window; empty: no toast
        // A logout the user asked for needs no reason, hence the empty message and no toast.
        QTest::newRow("menu") << "menu" << QString();
        QTest::newRow("forced by push") << "push150" << text("IDS_FORCE_LOGOUT_CLASSROOM");
        QTest::newRow("401, re-login refused") << "401refused" << text("IDS_LOGIN_TOKEN_EXPIRED");
        QTest::newRow("401, re-login unreachable") << "401unreachable" << text("IDS_LOGIN_TOKEN_EXPIRED");
        // The digits after "code" become the code in the keep-alive reply, and the toast must show
        // the server text that belongs to it.
        QTest::newRow("reply code ends the login") << "code3" << VX::serverErrorText(3, QString());
        QTest::newRow("reply code 56") << "code56" << VX::serverErrorText(56, QString());
    }

    // Triggers one way out per row and then runs the same checks for all of them, so a path that
    // forgets part of the clean-up fails here.
    void logout()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        MainWindow* window = openSignedIn();
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGIN), 1);
        // The spy keeps its records after the window is deleted, so they can still be read below.
        QSignalSpy logouts(window, &MainWindow::sigLogout);
        // Tells later whether the timer object went with the window; a keeper that lived on could
        // renew a login that has ended.
        QPointer<VX::TokenKeeper> keeper = window->tokenKeeper();

        if (how == QLatin1String("menu")) {
            QTest::mouseClick(window->navWidget()->button(NavType::Menu), Qt::LeftButton);
            window->navWidget()->menuWidget()->quitButton()->click();
        } else if (how == QLatin1String("push150")) {
            peer().sendFrame(150, 1, 0, QByteArray());
        } else if (how.startsWith(QLatin1String("401"))) {
            // The 401 makes the client sign in again, and this reply decides how that goes: code 5
            // is a refusal, 503 a server out of order. Both end in the same message.
            server().setReply(kLoginPath, how == QLatin1String("401refused")
                                              ? HttpScript::text(200, "{\"code\":5,\"msg\":\"bad\"}")
                                              : HttpScript::text(503, "down"));
            answer401();
        } else {
            // mid(4) cuts off "code", so "code56" becomes the body {"code":56}.
            server().setReply(kKeepAlivePath, HttpScript::text(200, "{\"code\":" + how.mid(4).toLatin1() + "}"));
            // Fires the timer's slot by hand instead of waiting out the normal interval.
            window->tokenKeeper()->slotTimeout();
        }

        QTRY_VERIFY(m_window.isNull());
        // Exactly one signal: a logout announced twice could open two login windows.
        QCOMPARE(logouts.count(), 1);
        QCOMPARE(logouts.first().first().toString(), message);
        QVERIFY(keeper.isNull());
        QCOMPARE(MainWindow::instance(), nullptr);
        VX::LoginWindow* login = loginWindow();
        QVERIFY(login);
        QCOMPARE(toastTexts(login), message.isEmpty() ? QStringList() : QStringList{message});
        // The phone number is filled in again after a logout, although the password is forgotten.
        QCOMPARE(login->passwordPage()->phoneField()->text(), kPhone);
        // The user's record is gone: settings, sign-in record, remembered password.
        QVERIFY(!VX::UserConfig::GetInstance());
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, 0u);
        QVERIFY(PLoginManager::getInstance()->getLoginInfo().token.isEmpty());
        QCOMPARE(VX::loadStoredLogin().account, kPhone);
        QVERIFY(VX::loadStoredLogin().password.isEmpty());
        // The sign-out frame has to arrive before the connection ends. Its body names the uid, so
        // it must be built from the user who is leaving.
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGOUT), 1);
        QCOMPARE(peer().receivedOf(VX::WS_MSG_LOGOUT).first().body, VX::WebSocketMsg::logoutBody(kUid));
        QTRY_VERIFY(!peer().isConnected());
    }

    // Closing the window is not a logout: the user is signed out of the push channel and dropped
    // from memory, but no login window appears and the stored password survives.
    void closingWithoutLogoutEndsTheSignIn()
    {
        MainWindow* window = openSignedIn();
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGIN), 1);
        window->close();
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(topLevels<VX::LoginWindow>().isEmpty());
        QVERIFY(!VX::UserConfig::GetInstance());
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGOUT), 1);
        // The remembered login stays for the next start.
        QVERIFY(!VX::loadStoredLogin().password.isEmpty());
    }

    // The course holders outlive the window: after A signs out, B sees none of A's courses,
    // not even from an answer to A that comes late.
    void theNextUserNeverSeesTheCourses()
    {
        using VX::Test::courseJson;
        using VX::Test::listBody;
        const QByteArray historyPath = "/course/history_meta";
        const qint64 start = 1700000000;
        // One past course in all, on a single page of up to 10.
        const QJsonObject counts{{"total", 1}, {"pages", 1}, {"page_size", 10}};
        server().setReply(kCourseListPath, HttpScript::text(200, listBody({courseJson("a-1", start, "A1", kUid)})));
        // The past course starts 86400 seconds, one day, before the upcoming one.
        server().setReply(historyPath, HttpScript::text(200, listBody({courseJson("a-past", start - 86400, "AP", kUid)}, 0, counts)));
        MainWindow* window = openSignedIn();
        QVERIFY(window);
        // Both holders are shared objects, so these pointers stay usable after A's window has gone
        // and show what B would find.
        VX::CourseDataHolder* upcoming = VX::CourseDataHolder::getInstance();
        VX::CoursePagedDataHolder* past = VX::CoursePagedDataHolder::getInstance();
        QTRY_COMPARE(upcoming->courseMap().size(), 1);
        QTRY_COMPARE(past->courseMap().size(), 1);
        // A refresh for A is on its way when A leaves, and A searched the past courses.
        HttpScript late = HttpScript::text(200, listBody({courseJson("a-late", start, "A2", kUid)}));
        late.holdTag = "late";
        server().setReply(kCourseListPath, late);
        upcoming->refresh();
        // A's request must be waiting at the server before the window closes; otherwise no late
        // answer would exist to be tested.
        QTRY_COMPARE(server().heldCount("late"), 1);
        // Leaves a search text in the shared filter, which must be gone for B as well.
        VX::CoursePagedDataFilter::getInstance()->search(QStringLiteral("A"));
        window->close();
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(upcoming->courseMap().isEmpty());
        QVERIFY(past->courseMap().isEmpty());
        QVERIFY(VX::CoursePagedDataFilter::getInstance()->searchText().isEmpty());
        QVERIFY(VX::CoursePagedDataFilter::getInstance()->courseMap().isEmpty());
        // The result 1 confirms that the answer was still held back until now.
        QCOMPARE(server().release("late"), 1);
        // Gives the late answer time to arrive; without the wait the map would look empty whether
        // or not the answer is ignored.
        QTest::qWait(100);
        QVERIFY(upcoming->courseMap().isEmpty());

        const quint32 second = 4000000077u;
        server().setReply(kCourseListPath, HttpScript::text(200, listBody({courseJson("b-1", start, "B1", second)})));
        server().setReply(historyPath, HttpScript::text(200, listBody({}, 0, {{"total", 0}, {"pages", 0}, {"page_size", 10}})));
        // B is set up by hand because openSignedIn() knows just the first user.
        QVERIFY(VX::Test::signInUser(second, QStringLiteral("13900139000"), QStringLiteral("Bo")));
        m_window = m_fixture.open();
        m_window->show();
        auto* schedule = qobject_cast<VX::ScheduleViewV2*>(m_window->contentWidget()->page(NavType::Schedule));
        QVERIFY(schedule);
        auto* list = qobject_cast<VX::CourseListFutureWidget*>(schedule->listPage());
        QVERIFY(list);
        // One day in the tree means that B's list has arrived and holds nothing from another day;
        // the next lines check that its course is B's.
        QTRY_VERIFY(list->mainTree() && list->mainTree()->dayCount() == 1);
        QCOMPARE(upcoming->courseMap().size(), 1);
        QCOMPARE(upcoming->courseMap().first().first()->info.course_id, QStringLiteral("b-1"));
        QVERIFY(past->courseMap().isEmpty());
    }

    // A forced logout pushed during a class, in the program's order with the real class
    // window: the main window stays while the class is open and renews nothing meanwhile; the
    // class window asks its user, closes, and the main window goes with it.
    void forcedLogoutInClassEndsWithTheClassWindow()
    {
        MainWindow* window = openSignedIn();
        QVERIFY(window);
        QVERIFY(VX::ZoneFrameWrapper::getInstance()->Init());
        // The driver is created for room 70, the room_id that course() puts into the course.
        auto room = std::make_unique<VX::Test::OrvixDriver>(70);
        room->setIdentity(kUid, OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(VX::ClassroomWindow::EnterRoom(course(), QString(), false));
        // Takes turns between waiting for the driver and handling queued events, since work on one
        // side may give the other something to do. Four rounds are run, with no test for whether
        // more is needed.
        const auto settle = [] {
            for (int i = 0; i < 4; ++i) {
                VX::Test::OrvixDriver::waitIdle();
                QCoreApplication::processEvents();
            }
        };
        settle();
        QPointer<VX::ClassroomWindow> classroom = VX::ClassroomWindow::currentWindow();
        QVERIFY(classroom);

        // The user's close and the forced logout are both refused while the class is open.
        window->close();
        QVERIFY(window->isVisible());
        QCOMPARE(toastTexts(window), QStringList{text("IDS_LEAVE_CLASS_TIP")});
        // A refused close must leave the login alone, with the keeper still running.
        QVERIFY(!window->isLogout());
        QPointer<VX::TokenKeeper> keeper = window->tokenKeeper();
        QVERIFY(keeper->isActive());
        peer().sendFrame(150, 1, 0, QByteArray());
        // The login counts as ended from here on although the window is still open. The two are
        // separate while a class runs.
        QTRY_VERIFY(window->isLogout());
        QVERIFY(window->isVisible());
        // Told again: the new toast takes the place of the first rather than being drawn over it.
        QCOMPARE(VX::Test::allToastTexts(window).count(text("IDS_LEAVE_CLASS_TIP")), 2);
        QCOMPARE(toastTexts(window), QStringList{text("IDS_LEAVE_CLASS_TIP")});
        QVERIFY(topLevels<VX::LoginWindow>().isEmpty());
        QVERIFY(VX::UserConfig::GetInstance());
        // The login is over: no keep-alive (a network report would restart a stopped one), and
        // a 401 during the class signs nobody in again.
        QVERIFY(keeper.isNull());
        answer401();
        // Leaves time for a re-login that should not happen; the count below would otherwise be
        // read too early.
        QTest::qWait(100);
        QCOMPARE(loginRequests(), 0);

        // The class window tells its user; its OK closes it, and the main window goes too.
        const auto forcedBox = [&]() -> VX::CustomMsgBox* {
            // Found by its text, because the class window may have other message boxes among its
            // children.
            for (VX::CustomMsgBox* box : classroom->findChildren<VX::CustomMsgBox*>()) {
                if (box->contentLabel()->text() == text("IDS_FORCE_LOGOUT_CLASSROOM"))
                    return box;
            }
            return nullptr;
        };
        QTRY_VERIFY(forcedBox());
        QTest::mouseClick(forcedBox()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(classroom.isNull());
        // No second push is needed: the logout put off during the class is completed once the
        // class window has gone.
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(loginWindow());
        QCOMPARE(toastTexts(loginWindow()), QStringList{text("IDS_FORCE_LOGOUT_CLASSROOM")});
        QVERIFY(!VX::UserConfig::GetInstance());
        QCOMPARE(loginRequests(), 0);
        // Taken down step by step: the room is left and its pending work finished while the driver
        // still exists, and only then do the driver, the user manager and the frame go.
        VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
        settle();
        room.reset();
        PUserManager::getInstance()->uninitialize();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
    }

    // The results the launcher can give. Just the pending one makes the main window speak; for the
    // others it must stay silent.
    void enterRoom_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("started") << 0 << QStringList();
        QTest::newRow("already open") << 1 << QStringList();
        QTest::newRow("pending") << 2 << QStringList{text("IDS_CLASSROOM_LAUNCHING")};
        QTest::newRow("name refused") << 3 << QStringList();
        QTest::newRow("nobody signed in") << 4 << QStringList();
    }

    void enterRoom()
    {
        QFETCH(int, result);
        QFETCH(QStringList, toasts);
        MainWindow* window = openSignedIn();
        // Set before the call, since the launcher's answer decides which toast appears.
        m_fixture.launcher->nextResult = result;
        window->EnterRoom(course());
        QCOMPARE(m_fixture.launcher->launches.size(), 1);
        QCOMPARE(m_fixture.launcher->launches.first().course_id, QStringLiteral("c7"));
        QCOMPARE(toastTexts(window), toasts);
        // The log line is compared word for word, spelling included, so a change to the logged
        // text must be made here too.
        QCOMPARE(VX::Test::LogCapture::count(
                     QStringLiteral("res=%1,couse_info.room_id=70,couse_info.host_uid=4000000002,couse_info.course_id=c7")
                         .arg(result)),
                 1);
    }

    void enterRoomDuringAClass()
    {
        MainWindow* window = openSignedIn();
        // Its mere existence counts as an open class; it is not even shown here.
        VX::Test::ClassroomStandIn classroom;
        window->EnterRoom(course());
        // The window refuses before it asks the launcher, so nothing may have been recorded there.
        QVERIFY(m_fixture.launcher->launches.isEmpty());
        QCOMPARE(toastTexts(window), QStringList{text("IDS_PLEASE_LEAVE_CLASS")});
        // A replay goes to the launcher whatever is open.
        window->EnterRoomReplay(course(QStringLiteral("r1")));
        QCOMPARE(m_fixture.launcher->replays.size(), 1);
        QCOMPARE(m_fixture.launcher->replays.first().course_id, QStringLiteral("r1"));
    }

    // The first two refusals bring their own text, which is shown unchanged. The third brings
    // none, and the window supplies it.
    void launcherRefusalsAreShown_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("toast");
        QTest::newRow("room refused") << "room" << "full";
        QTest::newRow("replay refused") << "replay" << "no replay";
        QTest::newRow("course not fetched") << "fetch" << text("IDS_FETCH_COURSE_INFO_NET_ERROR");
    }

    void launcherRefusalsAreShown()
    {
        QFETCH(QString, signal);
        QFETCH(QString, toast);
        MainWindow* window = openSignedIn();
        VX::Test::LauncherStandIn* launcher = m_fixture.launcher;
        if (signal == QLatin1String("room"))
            emit launcher->enterRoomRejected(toast);
        else if (signal == QLatin1String("replay"))
            emit launcher->enterReplayRejected(toast);
        else
            emit launcher->fetchCourseInfoNetError();
        QCOMPARE(toastTexts(window), QStringList{toast});
    }

    // Types 0 to 3 have a page. The menu has a button but no page, and 99 and -1 lie outside the
    // range; for those three the current page must stay.
    void navTo_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("changes");
        QTest::newRow("schedule") << 0 << true;
        QTest::newRow("history") << 1 << true;
        QTest::newRow("cloud drive") << 2 << true;
        QTest::newRow("device test") << 3 << true;
        QTest::newRow("menu") << 4 << false;
        QTest::newRow("unknown") << 99 << false;
        QTest::newRow("negative") << -1 << false;
    }

    void navTo()
    {
        QFETCH(int, type);
        QFETCH(bool, changes);
        MainWindow* window = openSignedIn();
        VX::ContentWidget* content = window->contentWidget();
        // Start on the history page, so a switch to the schedule shows too.
        window->navTo(NavType::History);
        // Makes sure the starting page is right, as "did not change" below would otherwise mean
        // nothing.
        QCOMPARE(content->currentPage(), content->page(NavType::History));
        window->navTo(type);
        QCOMPARE(content->currentPage(), changes ? content->page(type) : content->page(NavType::History));
    }

    void barDrivesThePages()
    {
        MainWindow* window = openSignedIn();
        VX::ContentWidget* content = window->contentWidget();
        QCOMPARE(content->currentPage(), content->page(NavType::Schedule));
        QTest::mouseClick(window->navWidget()->button(NavType::Dev), Qt::LeftButton);
        QCOMPARE(content->currentPage(), content->page(NavType::Dev));
        // The count badge leads back to the schedule.
        window->navWidget()->onCourseCornerNeedReset(3);
        QTest::mouseClick(window->navWidget()->courseMark(), Qt::LeftButton);
        QCOMPARE(content->currentPage(), content->page(NavType::Schedule));
        // The device page's flag reaches the dot.
        VX::GlobalConfig::GetInstance()->SetDeviceDetectedFlag(7);
        emit content->deviceDetectedFlagChanged();
        QVERIFY(!window->navWidget()->deviceDetectMark()->isVisible());
        // The configuration outlives this window, so the flag is put back for the tests that
        // follow.
        VX::GlobalConfig::GetInstance()->SetDeviceDetectedFlag(0);
    }

    // The window loads the user's upcoming courses; the badge counts the user's own without a
    // main courseware and follows the course notices; a re-login loads the courses again.
    void badgeCountsTheCourseData()
    {
        using VX::Test::courseJson;
        const qint64 start = 1700000000;
        const quint32 other = 4000000002u;
        // Gives a badge of 2: own-a and own-b count, own-set already has a main courseware, and
        // the last one belongs to somebody else.
        server().setReply(kCourseListPath,
                          HttpScript::text(200, VX::Test::listBody({courseJson("own-a", start, "A", kUid),
                                                                    courseJson("own-b", start + 3600, "B", kUid),
                                                                    courseJson("own-set", start, "C", kUid, "/a.pdf"),
                                                                    courseJson("other", start, "D", other)})));
        MainWindow* window = openSignedIn();
        QVERIFY(window);
        const auto lists = VX::Test::requestsTo(server(), kCourseListPath);
        // Opening the window asks for the list exactly once; the re-login further down must add
        // exactly one more request.
        QCOMPARE(lists.size(), 1);
        QVERIFY(lists.first().body.contains(kPhone.toUtf8()));
        VX::NavWidget* nav = window->navWidget();
        QTRY_VERIFY(nav->courseMark() && nav->courseMark()->isVisible());
        QCOMPARE(nav->courseMark()->text(), QStringLiteral("2"));

        // Pushed: one more course of the user without a main courseware, one of someone else.
        const auto notice = [](const QJsonObject& course) {
            return VX::Test::jsonText(QJsonObject{{"course", course}}).toUtf8();
        };
        // This course takes the badge from 2 to 3, while the one in the next frame belongs to
        // another host and must not count.
        peer().sendFrame(111, 1, 0, notice(courseJson("own-new", start + 7200, "E", kUid)));
        peer().sendFrame(111, 1, 0, notice(courseJson("other-new", start + 7200, "F", other)));
        QTRY_COMPARE(nav->courseMark()->text(), QStringLiteral("3"));
        // The 3 may appear before the second frame is handled, so the badge is read again after a
        // pause.
        QTest::qWait(50);
        QCOMPARE(nav->courseMark()->text(), QStringLiteral("3"));

        // After a re-login the list comes again: now none of the user's own lacks one.
        server().setReply(kCourseListPath,
                          HttpScript::text(200, VX::Test::listBody({courseJson("own-set", start, "C", kUid, "/a.pdf"),
                                                                    courseJson("other", start, "D", other)})));
        QSignalSpy renewed(window, &MainWindow::reloginSucceed);
        answer401();
        QTRY_COMPARE(renewed.count(), 1);
        QTRY_COMPARE(VX::Test::requestsTo(server(), kCourseListPath).size(), 2);
        // At zero the badge is hidden instead of showing a 0.
        QTRY_VERIFY(!nav->courseMark()->isVisible());
        // The new list has two courses with the same start, and they share one entry of the map,
        // so its size is 1 and not 2.
        QCOMPARE(VX::CourseDataHolder::getInstance()->courseMap().size(), 1);
    }

    // The cloud drive's parts the window owns: its page with the title, the one courseware
    // picker, and a failure box per pushed failed conversion.
    void cloudDriveParts()
    {
        MainWindow* window = openSignedIn();
        QVERIFY(window);
        auto* page = qobject_cast<VX::FileSystemWidget*>(window->contentWidget()->page(VX::NavType::ICloud));
        QVERIFY(page);
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("FileSystemTitle")));
        QTRY_VERIFY(!VX::Test::requestsTo(server(), "/netdisk/cd_pc").isEmpty());
        // Tracks the picker, so the end of the test can tell that it was deleted along with the
        // window.
        QPointer<VX::CourseMateWidget> picker = VX::CourseMateWidget::instance();
        QVERIFY(picker);
        QCOMPARE(picker->parentWidget(), window);
        QVERIFY(picker->isHidden());

        // Just the path and the conversion status vary. The result code 1005 is expected to appear
        // as 5 in the reason of the box.
        const auto status = [](const char* path, int transStatus) {
            return VX::Test::jsonText(QJsonObject{{"filepath", QString::fromUtf8(path)}, {"trans_status", transStatus},
                                                  {"upload_status", 2}, {"trans_result_code", 1005},
                                                  {"trans_result_msg", ""}})
                .toUtf8();
        };
        // Of these four frames two may open a box: status 2 is no failure, and the failed one
        // under 118 instead of 119 is not reported here.
        peer().sendFrame(119, 1, 0, status("/课件/a.pptx", 2));
        peer().sendFrame(119, 1, 0, status("/课件/<b>b.pptx", 3));
        peer().sendFrame(118, 1, 0, status("/课件/c.pptx", 3));
        peer().sendFrame(119, 1, 0, status("/elsewhere/d.pdf", 3));
        QTRY_COMPARE(window->findChildren<VX::FileSystemTransStateMsgBox*>().size(), 2);
        // The pause lets a surplus third box appear, which the loop below would then add to the
        // headlines.
        QTest::qWait(50);
        QStringList headlines;
        for (const VX::FileSystemTransStateMsgBox* box : window->findChildren<VX::FileSystemTransStateMsgBox*>()) {
            QVERIFY(box->isVisible());
            headlines << box->headlineLabel()->text();
            QCOMPARE(box->reasonLabel()->text(), text("IDS_FS_TOOL_TIP_LINE1").arg(5));
        }
        // The order of the boxes does not matter, so the headlines are sorted before the
        // comparison.
        headlines.sort();
        // The folder is dropped and the name is put in quotes. The <b> in it must arrive as plain
        // characters and not be lost as markup.
        QCOMPARE(headlines, (QStringList{text("IDS_FILE_TRANS_FAILED").arg("\"<b>b.pptx\" "),
                                         text("IDS_FILE_TRANS_FAILED").arg("\"d.pdf\" ")}));

        // The window owns the picker, so deleting it must delete the picker and clear the shared
        // instance too. cleanup() then finds a null m_window.
        delete window;
        QVERIFY(picker.isNull());
        QCOMPARE(VX::CourseMateWidget::instance(), nullptr);
    }

    void appShow_data()
    {
        QTest::addColumn<bool>("inClass");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("main window minimized") << false << true;
        QTest::newRow("main window behind") << false << false;
        QTest::newRow("class window minimized") << true << true;
    }

    void appShow()
    {
        QFETCH(bool, inClass);
        QFETCH(bool, minimized);
        VX::SingleApplication* single = VX::SingleApplication::createInstance(kAppKey);
        // No other instance holds this key, so the messages sent below come back to this process.
        QVERIFY(!single->isRunning());
        MainWindow* window = openSignedIn();
        std::unique_ptr<VX::Test::ClassroomStandIn> classroom;
        if (inClass) {
            classroom = std::make_unique<VX::Test::ClassroomStandIn>();
            classroom->show();
        }
        // The two pointers have different types, so one is cast to the common base to give the
        // conditional a single type.
        QWidget* target = inClass ? static_cast<QWidget*>(classroom.get()) : window;
        if (minimized) {
            target->showMinimized();
            // A window system may apply the minimised state later, so it is awaited; otherwise the
            // final check could pass before the window was ever minimised.
            QTRY_VERIFY(target->isMinimized());
        }
        if (inClass)
            window->showMinimized();
        // A message with another text goes first and must not disturb the handling of "app_show"
        // after it.
        QVERIFY(VX::AppChannel::SendAppMsg(kAppKey, QStringLiteral("other")));
        QVERIFY(VX::AppChannel::SendAppMsg(kAppKey, QStringLiteral("app_show")));
        QTRY_VERIFY(!target->isMinimized());
        QVERIFY(target->isVisible());
        // With a class open the main window is left as it was.
        if (inClass)
            QVERIFY(window->isMinimized());
    }

    // The number stands for the login requests as well as the successful renewals, so a request
    // that fails would show up as a difference.
    void reloginAfter401_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("requests");
        QTest::newRow("one 401") << "one" << 1;
        QTest::newRow("two while the first runs") << "overlap" << 1;
        // One attempt per login, however long after the first.
        QTest::newRow("another after the renewal") << "again" << 1;
        QTest::newRow("during a class") << "class" << 0;
    }

    // Each scenario sends one or two 401 answers and then checks that the number of login requests
    // neither falls short nor grows.
    void reloginAfter401()
    {
        QFETCH(QString, scenario);
        QFETCH(int, requests);
        MainWindow* window = openSignedIn();
        QSignalSpy renewed(window, &MainWindow::reloginSucceed);
        std::unique_ptr<VX::Test::ClassroomStandIn> classroom;
        if (scenario == QLatin1String("class"))
            classroom = std::make_unique<VX::Test::ClassroomStandIn>();
        if (scenario == QLatin1String("overlap"))
            server().setReply(kLoginPath, [] {
                // Sends the reply in pieces of 16 bytes every 300 ms, so the first re-login is
                // still running when the second 401 comes in.
                HttpScript slow = HttpScript::text(200, VX::Test::loginReplyBody(kUid, kPhone, "Ann"));
                slow.slowIntervalMs = 300;
                slow.chunkSize = 16;
                return slow;
            }());

        answer401();
        if (scenario == QLatin1String("overlap")) {
            // Without this wait the second 401 might come before the first re-login has begun, and
            // the overlap would not be tested.
            QTRY_VERIFY(window->reloginHelper()->isRelogging());
            answer401();
        } else if (scenario != QLatin1String("one")) {
            // The first renewal must be over before the next 401, or this would be the overlap
            // case again. During a class no renewal comes, so there is nothing to wait for.
            if (scenario != QLatin1String("class"))
                QTRY_COMPARE(renewed.count(), 1);
            answer401();
        }
        QTRY_COMPARE(loginRequests(), requests);
        QTRY_COMPARE(renewed.count(), requests);
        // A surplus request would come a little later, so the count is taken a second time.
        QTest::qWait(50);
        QCOMPARE(loginRequests(), requests);
        // A renewal keeps the user signed in with the window open.
        QVERIFY(m_window);
        QVERIFY(!window->isLogout());
        QVERIFY(VX::UserConfig::GetInstance());
    }

    void signInLogoutSignIn()
    {
        VX::Test::signOutUser();
        const quint32 secondUid = 4000000077u;
        const QString secondPhone = QStringLiteral("13900139000");
        auto* first = new VX::LoginWindow;
        first->show();
        // Just the phone field is emptied first: after a logout it holds the earlier account, and
        // new keys would be added to that number.
        auto signIn = [](VX::LoginWindow* login, const QString& phone) {
            login->passwordTab()->click();
            VX::LoginBodyWidget* page = login->passwordPage();
            page->phoneField()->edit()->clear();
            QTest::keyClicks(page->phoneField()->edit(), phone);
            QTest::keyClicks(page->secondField()->edit(), kPassword);
            QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        };
        signIn(first, kPhone);
        QTRY_VERIFY(m_window);
        // Keeps its own pointer to the first window, because m_window is overwritten when the
        // second one opens.
        QPointer<MainWindow> firstWindow = m_window;
        QPointer<VX::TokenKeeper> firstKeeper = firstWindow->tokenKeeper();
        QCOMPARE(VX::UserConfig::GetInstance()->GetUid(), kUid);
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGIN), 1);

        QTest::mouseClick(firstWindow->navWidget()->button(NavType::Menu), Qt::LeftButton);
        firstWindow->navWidget()->menuWidget()->quitButton()->click();
        QTRY_VERIFY(firstWindow.isNull());
        QVERIFY(firstKeeper.isNull());
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGOUT), 1);
        VX::LoginWindow* second = loginWindow();
        QVERIFY(second);

        // The reply brings another token, tk2, so the push sign-in below shows whether the new
        // user's token is used or one left from the first user.
        server().setReply(kLoginPath, HttpScript::text(200, VX::Test::loginReplyBody(secondUid, secondPhone, "Bo",
                                                                                     QString(), "tk2")));
        signIn(second, secondPhone);
        QTRY_VERIFY(m_window);
        QCOMPARE(MainWindow::instance(), m_window.data());
        QCOMPARE(VX::UserConfig::GetInstance()->GetUid(), secondUid);
        QCOMPARE(VX::UserConfig::GetInstance()->GetAccount(), secondPhone);
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, secondUid);
        QVERIFY(m_window->tokenKeeper()->isActive());
        QCOMPARE(m_window->navWidget()->nameLabel()->text(), QStringLiteral("Bo"));
        // A fresh push sign-in with the new user's token.
        QTRY_COMPARE(peer().countOf(VX::WS_MSG_LOGIN), 2);
        QCOMPARE(peer().receivedOf(VX::WS_MSG_LOGIN).last().body, VX::WebSocketMsg::loginBody("tk2", secondUid));
    }

    void cacheClearingFeedback()
    {
        MainWindow* window = openSignedIn();
        // The loading view is not made with the window; it appears with the first clearing.
        QVERIFY(!window->loadingView());
        VX::DiskSpaceManager* disk = VX::DiskSpaceManager::instance();
        QSignalSpy finished(disk, &VX::DiskSpaceManager::clearAllCacheFinished);
        // The manager's signals are sent by hand, so the window's reaction is tested without a
        // cache being cleared.
        emit disk->clearAllCacheStart();
        VX::CommonLoadingView* loading = window->loadingView();
        QVERIFY(loading && loading->isVisible());
        QCOMPARE(loading->size(), QSize(80, 80));
        // Centred in the window: the view is 80 by 80, so its corner lies 40 to the left of and
        // above the middle.
        QCOMPARE(loading->pos(), QPoint(window->width() / 2 - 40, window->height() / 2 - 40));
        QCOMPARE(loading->fileName(), QStringLiteral(":/Lottie/web_loading.json"));
        QVERIFY(loading->animationWidth() > 0);
        emit disk->clearAllCacheFinished();
        QCOMPARE(toastTexts(window), QStringList{text("IDS_CLEAR_CACHE_FINISHED")});
        // The toast comes at once but the view stays a little longer, so even a very quick
        // clearing can be seen.
        QVERIFY(loading->isVisible());
        QTRY_VERIFY(!loading->isVisible());
        // A second clearing reuses the view.
        emit disk->clearAllCacheStart();
        QCOMPARE(window->loadingView(), loading);
        QVERIFY(loading->isVisible());
    }

    void aboutOpensAfterTheClick()
    {
        MainWindow* window = openSignedIn();
        QTest::mouseClick(window->navWidget()->button(NavType::Menu), Qt::LeftButton);
        window->navWidget()->menuWidget()->aboutButton()->click();
        // The dialog must not exist yet when click() returns; it is opened later from the event
        // loop, after the click has been handled.
        QVERIFY(!window->aboutDlg());
        QTRY_VERIFY(window->aboutDlg() && window->aboutDlg()->isVisible());
        VX::AboutDlg* about = window->aboutDlg();
        QCOMPARE(about->parentWidget(), window);
        about->close();
        // Sent directly, as the way through the menu has been covered above. The closed dialog
        // must come back as the same object.
        emit window->navWidget()->menuAboutBtnClicked();
        QTRY_VERIFY(about->isVisible());
        QCOMPARE(window->aboutDlg(), about);
    }

    void adaptToScreen_data()
    {
        QTest::addColumn<bool>("systemScaling");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<bool>("manual");
        QTest::newRow("small screen, system scaling on") << true << QSize(1000, 600) << true;
        // With system scaling already off, a small screen changes nothing and the window keeps its
        // normal 1060 by 680.
        QTest::newRow("small screen, system scaling off") << false << QSize(1000, 600) << false;
        QTest::newRow("screen fits") << true << QSize(1920, 1040) << false;
    }

    void adaptToScreen()
    {
        QFETCH(bool, systemScaling);
        QFETCH(QSize, available);
        QFETCH(bool, manual);
        VX::GlobalConfig* config = VX::GlobalConfig::GetInstance();
        config->SetHighDpiScaling(systemScaling);
        // Replaces the screen queries with a factor of 1.0 and the row's size. The size is
        // captured by value, since the function is kept beyond this statement.
        VX::setMainWindowScreen({[] { return 1.0f; }, [available] { return available; }});
        // Called before the window is opened, because the size it works out is the one the new
        // window takes.
        MainWindow::adaptToScreen();
        QCOMPARE(VX::scaledMainWindowSize(), manual ? available : QSize(1060, 680));
        // Switched off for later starts only when scaling by hand.
        QCOMPARE(config->GetHighDpiScaling(), systemScaling && !manual);
        MainWindow* window = openSignedIn();
        QCOMPARE(window->size(), manual ? available : QSize(1060, 680));
        // The bar is 10 pixels shorter than the window: 600 - 10 = 590 on the small screen, 680 -
        // 10 = 670 otherwise.
        QCOMPARE(window->navWidget()->height(), (manual ? available.height() : 680) - 10);
        // The setting lives in the shared configuration, so it is switched off again for the tests
        // that come after.
        config->SetHighDpiScaling(false);
    }
};

VX_TEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
