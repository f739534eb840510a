#include "logcapture.h"
#include "testenvironment.h"

#include "fakepushpeer.h"
#include "clientfixture.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/mainwindow/tokenkeeper/tokenkeeper.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "kevrin/websocket/listener/websocketlistener.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <memory>

namespace VX {
// A forward declaration is enough: the signal below carries only a pointer, and the test passes
// nullptr.
class ClassroomWindow;
}

using namespace VX;
using VX::Test::FakePushPeer;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::allToastTexts;
using VX::Test::MainWindowStandIn;

// Stands in for the classroom-window notifier.
class NotifierStandIn : public QObject {
    Q_OBJECT
signals:
    // Expected to send presence 3, even with a null window and the live-class callback returning
    // false.
    void currentClassroomWindowChanged(const VX::ClassroomWindow* window);
    // Expected to send presence 2 while registered, and nothing once the notifier is unregistered.
    void classroomWindowClosed();
    // Also expected to send presence 2.
    void classroomCourseOver();
    // Must leave the presence count unchanged.
    void classroomWindowClosedByForceLogout();
};

using VX::Test::LogCapture;

namespace {

// Above 2147483647, so it fits quint32 but not a signed 32-bit integer.
constexpr quint32 kUid = 4000000005u;

// Differs from the other tokens used below, so a search in the log or in a frame tells which one
// was used.
const QString kToken = QStringLiteral("tok-first");

} // namespace

class TstGlobalWebSocketManager : public QObject {
    Q_OBJECT

private:
    // Declared before m_manager, so it is destroyed after it. Its connection count runs on across
    // tests, which is why tests read connections() instead.
    FakePushPeer m_peer;
    VX::Test::LocalService m_service;
    // Bound to an object inside m_service, so m_service has to be declared first.
    HttpServer& m_http = m_service.server();
    std::unique_ptr<GlobalWebSocketManager> m_manager;
    // Registered as the response error window by init(). It must be unregistered before it is
    // freed.
    std::unique_ptr<MainWindowStandIn> m_main;
    // Read by the callback that presenceFollowsTheClassWindow() registers, so changing it changes
    // the answer at the next call.
    bool m_liveClass = false;
    // Peer connection count when the current test began. With 5 here and 7 at the peer,
    // connections() gives 2.
    int m_baseConnections = 0;

    // Connections the peer accepted during this test.
    int connections() const { return m_peer.connectionCount() - m_baseConnections; }

    // Builds the manager for the peer's current port with short intervals. m_manager keeps
    // ownership, so the returned pointer is valid until cleanup(). A second call in one test would
    // construct the new manager before destroying the old one.
    GlobalWebSocketManager* makeManager()
    {
        m_manager = std::make_unique<GlobalWebSocketManager>(QStringLiteral("127.0.0.1:%1").arg(m_peer.port()));
        m_manager->setConnectRetryIntervalMs(100);
        m_manager->setReconnectIntervalMs(100);
        // The first pause and the upper limit for retries after a fatal error.
        // errorThreeIsShownAndRetried() expects exactly these two values back.
        m_manager->setFatalRetryIntervalsMs(100, 400);
        return m_manager.get();
    }

    // Keeps the order of receivedOf(), since callers take first() or last() to pick a message.
    QList<QByteArray> bodiesOf(quint16 msgid) const
    {
        QList<QByteArray> bodies;
        for (const auto& frame : m_peer.receivedOf(msgid))
            bodies << frame.body;
        return bodies;
    }

    // Callers compare the whole list, which checks the order of messages and also that no other
    // application message was sent.
    QList<quint16> applicationIds() const
    {
        QList<quint16> ids;
        for (const auto& frame : m_peer.applicationFrames())
            ids << frame.msgid;
        return ids;
    }

private slots:
    // A failed check here makes Qt Test skip all the test functions.
    void initTestCase()
    {
        QVERIFY(m_peer.listen());
        QVERIFY(m_service.start());
    }

    void cleanupTestCase() { m_service.stop(); }

    void init()
    {
        // The instance has to exist before the uid and token can be stored in it.
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
        UserConfig::GetInstance()->SetUid(kUid);
        UserConfig::GetInstance()->SetToken(kToken);
        m_main = std::make_unique<MainWindowStandIn>();
        registerResponseErrorWindow(m_main.get());
        m_peer.setHelloMode(FakePushPeer::HelloAccept);
        // A test may end with the listener closed, so it is closed and opened again to give each
        // test the same start.
        m_peer.stopListening();
        QVERIFY(m_peer.listen());
        // Taken last, so connections of earlier tests are left out of connections().
        m_baseConnections = m_peer.connectionCount();
        m_liveClass = false;
    }

    void cleanup()
    {
        // The order matters: the manager goes first, while the config and main window still exist.
        // Then the peer must see the connection end before its records are cleared, or a late
        // frame could count for the next test.
        m_manager.reset();
        QTRY_VERIFY(!m_peer.isConnected());
        m_peer.clearReceived();
        // Unregister while the pointer is still valid; the window is freed on the next line.
        unregisterResponseErrorWindow(m_main.get());
        m_main.reset();
        UserConfig::DestroyInstance();
    }

    void signsInOnConnect()
    {
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        QCOMPARE(bodiesOf(WS_MSG_LOGIN).first(), WebSocketMsg::loginBody(kToken, kUid));
        // No class open: no presence message.
        QTest::qWait(100);
        QCOMPARE(applicationIds(), QList<quint16>({WS_MSG_LOGIN}));
        // A second start while running changes nothing.
        manager->connectServer();
        QTest::qWait(100);
        QCOMPARE(connections(), 1);
    }

    // Puts three different tokens through the channel, by login, by a pushed message and by
    // updateToken(), and checks that none of them shows in the captured log.
    void tokensStayOutOfTheLog()
    {
        LogCapture::clear();
        setLogSink(LogCapture::sink);
        QSignalSpy files(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::fileSysNotify);
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        m_peer.sendFrame(118, 1, 0, QByteArray("{\"token\":\"push-secret\",\"file\":{\"filepath\":\"/a\"}}"));
        // Waiting for the dispatcher's signal makes sure the pushed message has been handled
        // before the log is read.
        QTRY_COMPARE(files.count(), 1);
        manager->updateToken(QStringLiteral("tok-next"));
        manager->logout();
        // Lets the logout work finish while the sink is still installed, so its log lines are
        // checked too.
        QTRY_VERIFY(manager->isControlIdle());
        setLogSink(nullptr);
        const QString log = LogCapture::text();
        // Shows that the pushed body really was logged. Without this, the checks for absent tokens
        // would also pass on an empty log.
        QVERIFY(log.contains(QStringLiteral("filepath")));
        QVERIFY(!log.contains(kToken));
        QVERIFY(!log.contains(QStringLiteral("push-secret")));
        QVERIFY(!log.contains(QStringLiteral("tok-next")));
    }

    void blockingCallsRunOffTheGuiThread()
    {
        FakePushPeer closed;
        QVERIFY(closed.listen());
        // Listening once yields a port number; after closing, a connect to it has no listener and
        // fails.
        const quint16 port = closed.port();
        closed.stopListening();
        GlobalWebSocketManager manager(QStringLiteral("127.0.0.1:%1").arg(port));
        manager.setConnectRetryIntervalMs(50);
        // A failed connect reports on the thread that called the library.
        std::atomic<QThread*> caller{nullptr};
        // The direct connection runs the lambda on the emitting thread, which is what is being
        // measured. A queued one would run on the receiver's thread and hide the caller. The
        // pointer is atomic because one thread writes it and another reads it.
        connect(manager.listener(), &WebSocketListener::disconnected, manager.listener(),
                [&caller]() { caller = QThread::currentThread(); }, Qt::DirectConnection);
        manager.connectServer();
        QTRY_VERIFY(caller.load() != nullptr);
        QVERIFY(caller.load() != QThread::currentThread());
        manager.logout();
    }

    // Needs no connection: the test emits the listener's signal itself, on its own thread.
    void listenerSignalsAreQueued()
    {
        GlobalWebSocketManager* manager = makeManager();
        QSignalSpy files(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::fileSysNotify);
        emit manager->listener()->messageReceived(118, QStringLiteral("{\"file\":{}}"));
        // A direct connection would already have counted 1 here. The count rises only when
        // QTRY_COMPARE runs the event loop.
        QCOMPARE(files.count(), 0);
        QTRY_COMPARE(files.count(), 1);
        QCOMPARE(files.first().at(1).toString(), QStringLiteral("{\"file\":{}}"));
    }

    void messagesReachTheDispatcher()
    {
        GlobalWebSocketManager* manager = makeManager();
        QSignalSpy files(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::fileSysNotify);
        QSignalSpy logouts(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify);
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        // The dispatcher's signal carries the message id as its first argument and the body as
        // text, unchanged, as its second.
        m_peer.sendReliable(119, 2, QByteArray("{\"filepath\":\"/d/a.pdf\",\"trans_status\":2}"));
        QTRY_COMPARE(files.count(), 1);
        QCOMPARE(files.first().at(0).toInt(), 119);
        QCOMPARE(files.first().at(1).toString(), QStringLiteral("{\"filepath\":\"/d/a.pdf\",\"trans_status\":2}"));
        // Message 150 has to raise the forced logout even with an empty body.
        m_peer.sendFrame(150, 1, 0, QByteArray());
        QTRY_COMPARE(logouts.count(), 1);
    }

    void presenceFollowsTheClassWindow()
    {
        NotifierStandIn notifier;
        m_liveClass = true;
        // The callback captures this and reads m_liveClass when it is called, not when it is
        // registered.
        GlobalWebSocketManager::registerClassroomNotifier(&notifier, [this]() { return m_liveClass; });
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 1);
        // Presence must come after the login message, not before it.
        QCOMPARE(applicationIds(), QList<quint16>({WS_MSG_LOGIN, WS_MSG_USER_STATUS}));
        QCOMPARE(bodiesOf(WS_MSG_USER_STATUS).last(), WebSocketMsg::userStatusBody(3));
        QCOMPARE(manager->listener()->userStatus(), 3);

        m_liveClass = false;
        emit notifier.classroomWindowClosed();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 2);
        QCOMPARE(bodiesOf(WS_MSG_USER_STATUS).last(), WebSocketMsg::userStatusBody(2));
        QCOMPARE(manager->listener()->userStatus(), 2);

        // m_liveClass is still false, yet 3 is expected: for this signal the status follows the
        // event, not the callback.
        emit notifier.currentClassroomWindowChanged(nullptr);
        QTRY_COMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 3);
        QCOMPARE(bodiesOf(WS_MSG_USER_STATUS).last(), WebSocketMsg::userStatusBody(3));

        emit notifier.classroomCourseOver();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 4);
        QCOMPARE(bodiesOf(WS_MSG_USER_STATUS).last(), WebSocketMsg::userStatusBody(2));

        // The forced-logout close is not a presence change.
        emit notifier.classroomWindowClosedByForceLogout();
        QTest::qWait(100);
        QCOMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 4);
        // The notifier is a local object, so it is unregistered before it goes out of scope. The
        // emit that follows must leave the count at 4.
        GlobalWebSocketManager::unregisterClassroomNotifier(&notifier);
        emit notifier.classroomWindowClosed();
        QTest::qWait(50);
        QCOMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 4);
    }

    void serverUnreachableAtStart()
    {
        // The manager's address is built after this, and the login below arrives only if the peer
        // listens on that same port() again.
        m_peer.stopListening();
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        // With a connect retry interval of 100 ms, this leaves room for several failed attempts.
        QTest::qWait(350);
        QCOMPARE(connections(), 0);
        QVERIFY(m_peer.listen());
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        // Longer than the retry interval, so a retry loop still running after success would show
        // up as a second login or connection.
        QTest::qWait(300);
        QCOMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        QCOMPARE(connections(), 1);
    }

    // Covers the library's own reconnect, as opposed to the manager's reconnect timer tested in
    // errorOneReconnects().
    void droppedConnectionReconnectsWithToken()
    {
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        // Told by the library's thread: recorded on this one.
        QObject context;
        QList<uint> reconnected;
        connect(manager->listener(), &WebSocketListener::reconnected, &context,
                [&reconnected](uint code) { reconnected << code; }, Qt::QueuedConnection);
        m_peer.dropAbort();
        // The library comes back by itself, with the token in its reconnect frame.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.countOf(FakePushPeer::Reconnect) >= 1, 10000);
        QVERIFY(m_peer.receivedOf(FakePushPeer::Reconnect).first().body.contains(kToken.toLatin1()));
        QTRY_VERIFY(m_peer.isConnected());
        // The channel takes messages again once the peer has answered the reconnect frame.
        QTRY_VERIFY(reconnected.contains(1u));
        manager->sendUserStatusChanged(WS_USER_STATUS_LEAVE_ROOM);
        QTRY_COMPARE(m_peer.countOf(WS_MSG_USER_STATUS), 1);
        // Still 1: the reconnect frame carries the token, so no second login message is expected.
        QCOMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
    }

    void errorOneReconnects()
    {
        // Hellos go unanswered until the library gives up; meanwhile the server goes away.
        m_peer.setHelloMode(FakePushPeer::HelloIgnore);
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(connections(), 1);
        // Closed only after the first connection was accepted, so later attempts fail and the
        // manager has to fall back to its own timer.
        m_peer.stopListening();
        // The generous limit is for the library's wait for a hello answer, which the shortened
        // intervals do not control.
        QTRY_VERIFY_WITH_TIMEOUT(manager->isReconnectTimerActive(), 30000);
        QCOMPARE(m_peer.countOf(WS_MSG_LOGIN), 0);
        m_peer.setHelloMode(FakePushPeer::HelloAccept);
        QVERIFY(m_peer.listen());
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        // The first connection is the one whose hello went unanswered, the second the one that
        // signs in. With a base of 5 the login must arrive on connection 7.
        QCOMPARE(m_peer.receivedOf(WS_MSG_LOGIN).first().connection, m_baseConnections + 2);
        QTRY_VERIFY(!manager->isReconnectTimerActive());
    }

    void errorTwoForcesLogout()
    {
        QSignalSpy logouts(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify);
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        m_peer.sendCloseNotice();
        QTRY_COMPARE(logouts.count(), 1);
        // Twice the 100 ms intervals, so a repeated notification would have time to arrive.
        QTest::qWait(200);
        QCOMPARE(logouts.count(), 1);
    }

    void errorThreeIsShownAndRetried()
    {
        m_peer.setHelloMode(FakePushPeer::HelloRefuse);
        GlobalWebSocketManager* manager = makeManager();
        QSignalSpy fatal(manager, &GlobalWebSocketManager::websocketFatalError);
        manager->connectServer();
        QTRY_COMPARE(fatal.count(), 1);
        const QString detail = fatal.first().at(0).toString();
        QVERIFY(!detail.isEmpty());
        // The text passed with the signal must also be the text shown to the user.
        QTRY_VERIFY(allToastTexts(m_main.get()).contains(detail));
        // With a token stored, a refused hello must not sign the user out;
        // errorThreeWithoutTokenSignsOut() covers the opposite case.
        QVERIFY(m_main->logouts.isEmpty());
        // Retried with growing pauses.
        QTRY_VERIFY(fatal.count() >= 3);
        // After three errors the pause has grown from 100 to its limit of 400. A successful login
        // puts it back to 100, as checked below.
        QCOMPARE(manager->nextFatalRetryMs(), 400);
        m_peer.setHelloMode(FakePushPeer::HelloAccept);
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.countOf(WS_MSG_LOGIN) == 1, 5000);
        QCOMPARE(manager->nextFatalRetryMs(), 100);
    }

    void errorThreeWithoutTokenSignsOut()
    {
        // Set before the manager is made, so the refused hello meets an empty token.
        UserConfig::GetInstance()->SetToken(QString());
        m_peer.setHelloMode(FakePushPeer::HelloRefuse);
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_main->logouts.size(), 1);
        QCOMPARE(m_main->logouts.first(), Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_LOGIN_TOKEN_INVALID")));
        // Four times the first fatal retry pause of 100 ms. The connection count staying at 1
        // shows that nothing was retried.
        QTest::qWait(400);
        QCOMPARE(connections(), 1);
    }

    void logoutSignsOffAndCloses()
    {
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        manager->logout();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGOUT), 1);
        QCOMPARE(bodiesOf(WS_MSG_LOGOUT).first(), WebSocketMsg::logoutBody(kUid));
        // The peer must have the logout message before the connection ends, which is why the
        // message is awaited first.
        QTRY_VERIFY(!m_peer.isConnected());
        QTRY_VERIFY(manager->isControlIdle());
        QVERIFY(manager->listener()->isDisconnected());
        // A new sign-in starts the channel again.
        manager->connectServer();
        // The count is 2 because received frames are cleared only in cleanup(), not by a logout.
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 2);
    }

    void logoutWithServerDownStopsTrying()
    {
        m_peer.stopListening();
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTest::qWait(300);
        manager->logout();
        // Removed right after logout(), so the rest of the shutdown has to finish without a user
        // config.
        UserConfig::DestroyInstance();
        QTRY_VERIFY(manager->isControlIdle());
        QVERIFY(m_peer.listen());
        // Five times the retry interval with the peer reachable again; one leftover attempt would
        // make connections() nonzero.
        QTest::qWait(500);
        QCOMPARE(connections(), 0);
        QVERIFY(!manager->isReconnectTimerActive());
        // Recreated because cleanup() destroys the instance at the end of each test.
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
    }

    void logoutStopsTheReconnectTimer()
    {
        m_peer.setHelloMode(FakePushPeer::HelloRefuse);
        GlobalWebSocketManager* manager = makeManager();
        // Equal start and limit keep the pause at 50 ms, so the retry comes soon after the
        // listener is closed.
        manager->setFatalRetryIntervalsMs(50, 50);
        QSignalSpy fatal(manager, &GlobalWebSocketManager::websocketFatalError);
        manager->connectServer();
        QTRY_COMPARE(fatal.count(), 1);
        m_peer.stopListening();
        // The retry fails to connect and falls back to the reconnect timer.
        QTRY_VERIFY(manager->isReconnectTimerActive());
        manager->logout();
        // Checked without waiting: the timer has to be stopped by the time logout() returns.
        QVERIFY(!manager->isReconnectTimerActive());
        QTRY_VERIFY(manager->isControlIdle());
        // The refused connections already count, so the test compares with this number instead of
        // 0.
        const int before = connections();
        m_peer.setHelloMode(FakePushPeer::HelloAccept);
        QVERIFY(m_peer.listen());
        QTest::qWait(400);
        QCOMPARE(connections(), before);
        QCOMPARE(m_peer.countOf(WS_MSG_LOGIN), 0);
    }

    void emptyTokenHandsTheStoredOne()
    {
        GlobalWebSocketManager* manager = makeManager();
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        UserConfig::GetInstance()->SetToken(QStringLiteral("tok-stored"));
        // An empty argument stands for the token in UserConfig, so the new one must be stored
        // before this call.
        manager->updateToken(QString());
        m_peer.dropAbort();
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.countOf(FakePushPeer::Reconnect) >= 1, 10000);
        // The reconnect frame has to end with tok-stored; the token used at login would fail here.
        QVERIFY(m_peer.receivedOf(FakePushPeer::Reconnect).first().body.endsWith("tok-stored"));
    }

    // Follows a renewed token from the HTTP keep-alive reply into UserConfig and on to the
    // reconnect frame.
    void tokenFromTheKeepAliveReachesTheChannel()
    {
        m_http.setReply("/user/auth/keepalive", HttpScript::text(200, "{\"code\":0,\"token\":\"tok-renewed\"}"));
        GlobalWebSocketManager* manager = makeManager();
        // The keeper below is handed no manager, so the test first checks that instance() leads to
        // the one just made.
        QCOMPARE(GlobalWebSocketManager::instance(), manager);
        manager->connectServer();
        QTRY_COMPARE(m_peer.countOf(WS_MSG_LOGIN), 1);
        TokenKeeper keeper;
        keeper.setIntervals(50, 50);
        keeper.start();
        // The stored token shows that the reply was processed. Only then is the keeper stopped and
        // the connection dropped.
        QTRY_COMPARE(UserConfig::GetInstance()->GetToken(), QStringLiteral("tok-renewed"));
        keeper.stop();
        m_peer.dropAbort();
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.countOf(FakePushPeer::Reconnect) >= 1, 10000);
        QVERIFY(m_peer.receivedOf(FakePushPeer::Reconnect).first().body.endsWith("tok-renewed"));
    }
};

VX_TEST_MAIN(TstGlobalWebSocketManager)
#include "tst_globalwebsocketmanager.moc"
