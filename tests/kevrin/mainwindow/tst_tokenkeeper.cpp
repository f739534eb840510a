/*
 * Runs TokenKeeper against a local scripted HTTP server and checks when it asks for a token, what
 * it sends and which answers it may store. The server and the push channel live for the whole run,
 * while init() signs in a new user and builds a main window before a test and cleanup() removes
 * them. A test scripts a reply, triggers a round through slotTimeout() or the timer, waits for the
 * answer, and reads the outcome from UserConfig, the recorded requests or the window. Absolute
 * request counts work because init() clears the server's record.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/mainwindow/tokenkeeper/tokenkeeper.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::allToastTexts;
using VX::Test::MainWindowStandIn;

namespace {

// Larger than 2147483647, so a uid handled as a signed 32-bit number would show up as negative in
// the request body.
constexpr quint32 kUid = 4000000007u;
const QByteArray kPath = "/user/auth/keepalive";

} // namespace

class TstTokenKeeper : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Bound to a part of m_service, so it must stay declared after it: members are initialised in
    // declaration order.
    HttpServer& m_server = m_service.server();
    std::unique_ptr<MainWindowStandIn> m_main;
    // Stands in for the push channel; never connected (nobody listens on its port).
    std::unique_ptr<GlobalWebSocketManager> m_push;

    void answer(const QByteArray& body) { m_server.setReply(kPath, HttpScript::text(200, body)); }

    // Runs one keep-alive round and waits until its answer was handled.
    void oneRound(TokenKeeper& keeper)
    {
        const int before = m_server.requestCount();
        keeper.slotTimeout();
        // The slot must send before it returns; otherwise the wait below would end at once, before
        // an answer came. A failed check leaves this helper, but not the test that called it.
        QVERIFY(keeper.isRequestPending());
        QTRY_VERIFY(!keeper.isRequestPending());
        QCOMPARE(m_server.requestCount(), before + 1);
    }

    // Starts a round whose answer ("tok-late") trickles in; true once the request arrived.
    bool startSlowRound(TokenKeeper& keeper)
    {
        HttpScript slow = HttpScript::text(200, "{\"code\":0,\"token\":\"tok-late\"}");
        // The body has 29 bytes, so pieces of 4 make 8 pieces; 300 ms apart they take over two
        // seconds, enough to change the user while the answer is under way.
        slow.slowIntervalMs = 300;
        slow.chunkSize = 4;
        m_server.setReply(kPath, slow);
        keeper.slotTimeout();
        // Counts from the clearing in init(), so this is meaningful for the first round of a test.
        return m_server.waitForRequests(1, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_push = std::make_unique<GlobalWebSocketManager>(
            QStringLiteral("127.0.0.1:%1").arg(HttpServer::closedPort()));
        QCOMPARE(GlobalWebSocketManager::instance(), m_push.get());
    }

    void cleanupTestCase()
    {
        m_push.reset();
        m_service.stop();
    }

    void init()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
        UserConfig::GetInstance()->SetUid(kUid);
        UserConfig::GetInstance()->SetToken(QStringLiteral("tok-old"));
        m_main = std::make_unique<MainWindowStandIn>();
        registerResponseErrorWindow(m_main.get());
        m_server.clearRequests();
        // Success without a token, so rounds in tests that script nothing else leave tok-old in
        // place.
        answer("{\"code\":0}");
    }

    void cleanup()
    {
        // The window was registered by raw pointer, so it is withdrawn before the window is
        // destroyed.
        unregisterResponseErrorWindow(m_main.get());
        m_main.reset();
        UserConfig::DestroyInstance();
    }

    void intervals()
    {
        TokenKeeper keeper;
        // The normal rhythm is five minutes (300000 ms); report 1 switches to two seconds and
        // report 0 switches back.
        QCOMPARE(keeper.interval(), 300000);
        QVERIFY(!keeper.isActive());
        keeper.start();
        QVERIFY(keeper.isActive());
        keeper.slotNetWorkStateChanged(1);
        QCOMPARE(keeper.interval(), 2000);
        QVERIFY(keeper.isActive());
        keeper.slotNetWorkStateChanged(0);
        QCOMPARE(keeper.interval(), 300000);
        keeper.stop();
        QVERIFY(!keeper.isActive());
        // A state report restarts the timer.
        keeper.slotNetWorkStateChanged(1);
        QVERIFY(keeper.isActive());
        QCOMPARE(keeper.interval(), 2000);
    }

    void networkReportsFollowTheManager()
    {
        TokenKeeper keeper;
        // The test connects nothing and never calls start(): the keeper must have subscribed by
        // itself, and the report alone starts its timer.
        emit GlobalNetworkManager::instance()->netWorkStateChanged(1);
        QCOMPARE(keeper.interval(), 2000);
        QVERIFY(keeper.isActive());
        emit GlobalNetworkManager::instance()->netWorkStateChanged(0);
        QCOMPARE(keeper.interval(), 300000);
    }

    void requestsGoOutAtTheInterval()
    {
        TokenKeeper keeper;
        // Normal interval first, then the one after a failure, in milliseconds; short enough for
        // three rounds to pass quickly.
        keeper.setIntervals(150, 40);
        keeper.start();
        QTRY_VERIFY(m_server.requestCount() >= 3);
        const auto requests = m_server.requests();
        for (const auto& request : requests) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, kPath);
            // The exact text of QJsonDocument's indented form, with the uid as an unsigned number.
            QCOMPARE(request.body, QByteArray("{\n    \"uid\": 4000000007\n}\n"));
            QCOMPARE(request.headerValues("vx-token").value(0), QByteArray("tok-old"));
        }
        // After a reported failure the rhythm shortens.
        keeper.slotNetWorkStateChanged(1);
        QCOMPARE(keeper.interval(), 40);
        keeper.slotNetWorkStateChanged(0);
        QCOMPARE(keeper.interval(), 150);
    }

    void nothingWithoutUser()
    {
        TokenKeeper keeper;
        UserConfig::DestroyInstance();
        keeper.slotTimeout();
        keeper.slotNetWorkStateChanged(1);
        // Without a user a report must neither start the timer nor change the interval, unlike in
        // intervals().
        QVERIFY(!keeper.isActive());
        QCOMPARE(keeper.interval(), 300000);
        QVERIFY(!keeper.isRequestPending());
        // Leaves time for a wrongly sent request to reach the server before the count is read.
        QTest::qWait(100);
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
    }

    void tokenIsStored()
    {
        answer("{\"code\":0,\"token\":\"tok-new\"}");
        TokenKeeper keeper;
        oneRound(keeper);
        QCOMPARE(UserConfig::GetInstance()->GetToken(), QStringLiteral("tok-new"));
        // Later requests carry it.
        oneRound(keeper);
        QCOMPARE(m_server.requests().last().headerValues("vx-token").value(0), QByteArray("tok-new"));
    }

    void badTokenIsRefused_data()
    {
        // Some rows lack a usable string token; others carry a good one, but without a code or not
        // inside a JSON object. In both cases tok-old has to stay.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no token") << QByteArray("{\"code\":0}");
        QTest::newRow("empty token") << QByteArray("{\"code\":0,\"token\":\"\"}");
        QTest::newRow("number token") << QByteArray("{\"code\":0,\"token\":5}");
        QTest::newRow("null token") << QByteArray("{\"code\":0,\"token\":null}");
        QTest::newRow("object token") << QByteArray("{\"code\":0,\"token\":{}}");
        QTest::newRow("no code") << QByteArray("{\"token\":\"tok-x\"}");
        QTest::newRow("not json") << QByteArray("tok-x");
        QTest::newRow("array") << QByteArray("[{\"code\":0,\"token\":\"tok-x\"}]");
    }

    void badTokenIsRefused()
    {
        QFETCH(QByteArray, body);
        answer(body);
        TokenKeeper keeper;
        oneRound(keeper);
        QCOMPARE(UserConfig::GetInstance()->GetToken(), QStringLiteral("tok-old"));
        QVERIFY(m_main->logouts.isEmpty());
    }

    void failedTransferKeepsTheToken()
    {
        // The body alone would pass as a success with a new token, so the HTTP status has to be
        // taken into account as well.
        m_server.setReply(kPath, HttpScript::text(500, "{\"code\":0,\"token\":\"tok-x\"}"));
        TokenKeeper keeper;
        oneRound(keeper);
        QCOMPARE(UserConfig::GetInstance()->GetToken(), QStringLiteral("tok-old"));
    }

    void errorCodesReachTheCommonReaction()
    {
        answer("{\"code\":4,\"msg\":\"expired\"}");
        TokenKeeper keeper;
        oneRound(keeper);
        // Code 4 signs the user out with the localised text, not with the server's "expired". The
        // logout must be recorded by the time the request stops being pending, hence no further
        // wait.
        QCOMPARE(m_main->logouts, QStringList({Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_LOGIN_TOKEN_EXPIRED"))}));

        answer("{\"code\":43,\"msg\":\"server text\"}");
        oneRound(keeper);
        // An empty message: the code's own text is shown, not the server's.
        QTRY_VERIFY(allToastTexts(m_main.get()).contains(
            Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SERVER_SEND_SHORT_MSG_WAIT_MOMENT"))));
        QCOMPARE(UserConfig::GetInstance()->GetToken(), QStringLiteral("tok-old"));
    }

    void noOverlappingRequests()
    {
        HttpScript slow = HttpScript::text(200, "{\"code\":0,\"token\":\"tok-slow\"}");
        // Holds the answer back from the start, so that the request stays pending throughout the
        // test.
        slow.stallAfter = 0;
        m_server.setReply(kPath, slow);
        TokenKeeper keeper;
        keeper.setIntervals(20, 20);
        keeper.start();
        QTRY_COMPARE(m_server.requestCount(), 1);
        // About ten 20 ms ticks fit in here, and none may send a second request while the first is
        // open.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(keeper.isRequestPending());
        keeper.stop();
    }

    void answerAfterSignOutIsIgnored()
    {
        TokenKeeper keeper;
        QVERIFY(startSlowRound(keeper));
        UserConfig::DestroyInstance();
        // The answer is slow by design, so the wait gets more than the default five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!keeper.isRequestPending(), 15000);
        QVERIFY(!UserConfig::GetInstance());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
        // The same phone number comes back with an empty token, so tok-late was neither applied
        // nor kept for later.
        QCOMPARE(UserConfig::GetInstance()->GetToken(), QString());
    }
    void answerForAFormerUserIsIgnored()
    {
        TokenKeeper keeper;
        QVERIFY(startSlowRound(keeper));
        UserConfig::DestroyInstance();
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000000")));
        // A config exists again when tok-late arrives, so its mere presence proves nothing: the
        // round was started for uid 4000000007, and 4000000008 must keep its own token.
        UserConfig::GetInstance()->SetUid(kUid + 1);
        UserConfig::GetInstance()->SetToken(QStringLiteral("tok-other"));
        QTRY_VERIFY_WITH_TIMEOUT(!keeper.isRequestPending(), 15000);
        QCOMPARE(UserConfig::GetInstance()->GetToken(), QStringLiteral("tok-other"));
    }
};

// The moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file.
VX_TEST_MAIN(TstTokenKeeper)
#include "tst_tokenkeeper.moc"
