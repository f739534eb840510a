/*
 * Runs VX::LoginHttpHelper against a scripted test server and checks both ends of an exchange: the
 * bytes that were sent, and the signal, login-manager record and log text that result. A typical
 * test scripts a reply for one path, attaches QSignalSpy objects, calls the helper and waits in
 * the event loop for the signal before it reads the recorded requests. The server, the
 * PLoginManager singleton and the captured log are shared by the whole run, so their recorded
 * state is cleared before a test function or data row starts. A few tests call the digest and XOR
 * functions directly, with no network.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/logfront.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/ploginmanager.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;

namespace {

// The digest in kVerifyCode13800138000 is taken over this number, so the two constants have to
// change together.
const QString kPhone = QStringLiteral("13800138000");
// MD5 of "123456", worked out independently of the code under test.
const QString kDigest123456 = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");
// Upper-case MD5 of "13800138000#1380#1.5.0.11#10".
const QString kVerifyCode13800138000 = QStringLiteral("C707854ABD1F3875AA093342E2CBF08C");

// The server does receive and answer the first request, so it shows up in the request count. The
// failure comes when the client follows the redirect to a port where nobody listens.
HttpScript failingScript()
{
    // The redirect target refuses the connection: a transport failure.
    HttpScript script;
    // closedPort() is asked anew for each script, so the port number is not fixed in the test.
    script.redirectTo = QStringLiteral("http://127.0.0.1:%1/gone").arg(HttpServer::closedPort()).toLatin1();
    return script;
}

// Builds a successful login reply. The uid is pasted in without quotes, so a caller can pass any
// JSON value, such as 7, -5, 7.5 or a quoted "42". The phone and nick land inside quotes unescaped
// and must not contain a quote or backslash themselves.
QByteArray fullReply(const QByteArray& phone, const QByteArray& uid, const QByteArray& nick)
{
    // The phone also goes into the token and the avatar address, so two users built here differ in
    // those fields as well: 13900000001 gets tok-13900000001.
    return "{\"code\":0,\"msg\":\"ok\",\"uid\":" + uid + ",\"phoneno\":\"" + phone
        + "\",\"token\":\"tok-" + phone + "\",\"photo_url\":\"https://cdn.example.com/" + phone
        + ".png\",\"nick_name\":\"" + nick + "\",\"biz_role\":2,\"biz_type\":3,\"monitor\":1}";
}

} // namespace

// Qt Test runs the private slots as tests. A slot named X_data fills the table for X, which then
// runs once per row; the helpers above the slots section are not run as tests.
class TstLoginHttpHelper : public QObject {
    Q_OBJECT

private:
    // One server serves the whole run. A reply is set per path, so a test that sends something
    // scripts its own path first.
    HttpServer m_server;

    // Blocks without running the event loop until every connection was answered and closed.
    bool waitUntilServerIdle(int timeoutMs) const
    {
        // QElapsedTimer needs no event loop, unlike a QTimer, which would not fire while this
        // thread is blocked here.
        QElapsedTimer timer;
        timer.start();
        while (m_server.openConnections() > 0) {
            // Gives up with false after the timeout, so a stuck connection fails the calling
            // QVERIFY instead of hanging the run.
            if (timer.elapsed() > timeoutMs)
                return false;
            // A plain sleep is needed here. QTest::qWait would process events, and the helper
            // could then handle the failure and resend before the caller has changed the script.
            QThread::msleep(2);
        }
        return true;
    }

    // Returns an empty array when nothing was received. Parsed as JSON that gives an empty object,
    // so the caller's comparisons fail without an out-of-range access.
    QByteArray lastBody() const
    {
        const auto requests = m_server.requests();
        return requests.isEmpty() ? QByteArray() : requests.last().body;
    }

private slots:
    // Runs once before the first test. If the server does not start, QVERIFY fails here and Qt
    // Test skips the tests that depend on it.
    void initTestCase()
    {
        QVERIFY(startApiServer(m_server));
        VX::setLogSink(LogCapture::sink);
    }

    void cleanupTestCase()
    {
        // Detaches the capture before the server is stopped, so that log lines written during
        // shutdown no longer go to it.
        VX::setLogSink(nullptr);
        stopApiServer(m_server);
    }

    // Qt Test calls this before each test function and again before each data row. Without it,
    // request counts would add up across rows, and a user signed in by one row would still be in
    // the singleton for the next.
    void init()
    {
        m_server.clearRequests();
        PLoginManager::getInstance()->clear();
        LogCapture::clear();
    }

    void passwordDigest_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("digest");
        QTest::newRow("digits") << "123456" << kDigest123456;
        QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
        // The Latin-1 bytes are digested, not the UTF-8 ones (that would be 12841e4b...).
        QTest::newRow("latin-1 letters") << QString::fromUtf8("pässwörd") << "2ca67a2dbf3a2f52ef5126a2ae8f8a2f";
    }

    void passwordDigest()
    {
        QFETCH(QString, password);
        QFETCH(QString, digest);
        // The free function and the LoginData constructor are held to the same result. With false
        // as the last argument the constructor takes plain text and digests it; with true it takes
        // a finished digest, which must not be hashed a second time.
        QCOMPARE(VX::passwordDigest(password), digest);
        QCOMPARE(VX::LoginData(kPhone, password, false).password, digest);
        // A digest goes through unchanged.
        QCOMPARE(VX::LoginData(kPhone, digest, true).password, digest);
    }

    void makeVerifyCode_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        // The 1380 in the digested text matches the first four digits of the phone.
        QTest::newRow("eleven digits") << kPhone << kVerifyCode13800138000;
        // A phone shorter than four digits has no four-digit prefix, so the whole number stands in
        // both places: 138#138, then the version and client type.
        QTest::newRow("three digits, whole phone twice") << "138" << "BEFB345008B72DEB11ABB8B3228CFAD7";
        // The boundary case, where the phone is exactly as long as the prefix.
        QTest::newRow("four digits") << "4000" << "6B6BB4A85164898B6F819818C9CD7138";
    }

    void makeVerifyCode()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QCOMPARE(VX::makeVerifyCode(phone), code);
    }

    void xorWithKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("result");
        // An empty key yields an empty result rather than the data unchanged. There is no key byte
        // to pick, so this case needs its own handling.
        QTest::newRow("empty key") << QByteArray() << QByteArray("abc") << QByteArray();
        QTest::newRow("empty data") << QByteArray("k") << QByteArray() << QByteArray();
        // 'A' is 0x41, so 0x41 ^ 0x01 gives '@' (0x40) and 0x41 ^ 0x02 gives 'C' (0x43). Five
        // bytes against a two-byte key make the key start over twice and stop in the middle.
        QTest::newRow("key repeats") << QByteArray("\x01\x02", 2) << QByteArray("AAAAA")
                                     << QByteArray("@C@C@");
        // The result is as long as the data, not the key: two of the four key bytes are used. 0x61
        // ^ 0x20 is 0x41, which turns 'a' into 'A'.
        QTest::newRow("key longer") << QByteArray("\x20\x20\x20\x20", 4) << QByteArray("ab") << QByteArray("AB");
    }

    void xorWithKey()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, result);
        QCOMPARE(VX::xorWithKey(key, data), result);
        // XOR with the same key undoes itself, so a second pass must restore the data. Empty
        // results are left out because the empty-key row drops "abc" and nothing could bring it
        // back.
        if (!result.isEmpty())
            QCOMPARE(VX::xorWithKey(key, result), data);
    }

    // Pins the version and client type that also appear literally in the expected request bodies
    // and in the text behind the verify-code digests. Changing either value means working those
    // expectations out again.
    void constants()
    {
        QCOMPARE(VX::clientType(), 10);
        const VX::LoginVerifyData data(kPhone, QStringLiteral("4321"));
        QCOMPARE(data.version, QStringLiteral("1.5.0.11"));
        QCOMPARE(data.terminal, 10);
        QVERIFY(data.password.isEmpty());
    }

    // Checks the password login on the wire. The body is compared byte for byte, so key order
    // counts as well as content, and ctype has to be the string "10" although the client type is
    // an int in the code.
    void passwordLoginRequest()
    {
        m_server.setReply("/user/auth/login", HttpScript::text(200, fullReply("13800138000", "7", "Ann")));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        // The reply is delivered through the event loop, which runs inside wait(). The spy has to
        // exist before the call, or the signal would not be recorded.
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));

        const auto requests = m_server.requests();
        // The count is checked before requests[0] is used; a failed QCOMPARE returns from the
        // test, so the index is valid below.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/user/auth/login"));
        QCOMPARE(requests[0].body, QByteArray("{\"ctype\":\"10\",\"phone\":\"13800138000\",\"pwd\":\""
                                              + kDigest123456.toLatin1() + "\",\"ver\":\"1.5.0.11\"}"));
        QVERIFY(requests[0].headerValues("Content-Type").contains("application/json"));
        QVERIFY(requests[0].headerValues("Connection").contains("close"));
    }

    void codeLoginRequest()
    {
        // Code 9 is a refusal, which is enough here: a refused login still arrives through the
        // response signal, and this test is about the request.
        m_server.setReply("/user/auth/code_login", HttpScript::text(200, "{\"code\":9}"));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_verifyCodeLoginResponse);
        helper.LoginWithVerifyCode(VX::LoginVerifyData(kPhone, QStringLiteral("864209")));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/user/auth/code_login"));
        // The body carries two different codes. "code" is what the user entered, while
        // "verify_code" is the digest derived from the phone and does not depend on 864209.
        QCOMPARE(requests[0].body, QByteArray("{\"code\":\"864209\",\"ctype\":\"10\",\"phone\":\"13800138000\","
                                              "\"ver\":\"1.5.0.11\",\"verify_code\":\""
                                              + kVerifyCode13800138000.toLatin1() + "\"}"));
        QVERIFY(requests[0].headerValues("Content-Type").contains("application/json"));
    }

    void resetPasswordRequest()
    {
        m_server.setReply("/user/auth/reset_password", HttpScript::text(200, "{\"code\":0,\"msg\":\"\"}"));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signalResetPwdResponse);
        // resetPassword takes a finished digest and sends it as it is, unlike Login, whose
        // LoginData can do the hashing. This body also names the number "phoneno", where the two
        // logins use "phone".
        helper.resetPassword(kPhone, QStringLiteral("5521"), kDigest123456);
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/user/auth/reset_password"));
        QCOMPARE(requests[0].body, QByteArray("{\"code\":\"5521\",\"password\":\"" + kDigest123456.toLatin1()
                                              + "\",\"phoneno\":\"13800138000\"}"));
        QCOMPARE(response.at(0).at(0).value<VX::CommonResponse>().code, 0);
    }

    void requestValuesAreEscaped()
    {
        // A quote in a field stays inside its JSON string.
        m_server.setReply("/user/auth/login", HttpScript::text(200, "{\"code\":11}"));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        // Pasted in raw, this phone would end its own string after the 1 and add a second "pwd"
        // member with the value x.
        helper.Login(VX::LoginData(QStringLiteral("1\",\"pwd\":\"x"), kDigest123456, true));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));
        const QJsonObject sent = QJsonDocument::fromJson(lastBody()).object();
        QCOMPARE(sent.size(), 4);
        // The size check alone might miss an injected member, since a duplicate "pwd" can merge
        // into the existing key. Reading the whole phone back shows that the quotes were escaped;
        // otherwise it would come back as just 1.
        QCOMPARE(sent.value(QStringLiteral("phone")).toString(), QStringLiteral("1\",\"pwd\":\"x"));
        QCOMPARE(sent.value(QStringLiteral("pwd")).toString(), kDigest123456);
    }

    void loginReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<quint32>("uid");
        QTest::addColumn<QString>("phoneno");
        QTest::addColumn<QString>("nick");

        QTest::newRow("success") << fullReply("13800138000", "7", "Ann") << 0 << "ok" << 7u << kPhone << "Ann";
        // One more than a signed 32-bit int can hold. The uid must survive as unsigned, without
        // turning negative or being cut to the int range.
        QTest::newRow("uid 2^31") << fullReply("13800138000", "2147483648", "Ann") << 0 << "ok" << 2147483648u
                                  << kPhone << "Ann";
        QTest::newRow("uid 2^32-1") << fullReply("13800138000", "4294967295", "Ann") << 0 << "ok" << 4294967295u
                                    << kPhone << "Ann";
        // One past the largest quint32. An out-of-range uid becomes 0 while the other fields of
        // the same reply are still taken over.
        QTest::newRow("uid 2^32") << fullReply("13800138000", "4294967296", "Ann") << 0 << "ok" << 0u << kPhone
                                  << "Ann";
        // A negative uid also becomes 0. A plain conversion to quint32 would have wrapped -5 to
        // 4294967291, which looks like a real user.
        QTest::newRow("uid negative") << fullReply("13800138000", "-5", "Ann") << 0 << "ok" << 0u << kPhone << "Ann";
        QTest::newRow("uid as text") << fullReply("13800138000", "\"42\"", "Ann") << 0 << "ok" << 0u << kPhone
                                     << "Ann";
        // A fraction is not rounded or cut to 7; a uid that is not a whole number counts as
        // absent.
        QTest::newRow("uid fraction") << fullReply("13800138000", "7.5", "Ann") << 0 << "ok" << 0u << kPhone << "Ann";
        QTest::newRow("refused") << QByteArray("{\"code\":11,\"msg\":\"wrong password\"}") << 11 << "wrong password"
                                 << 0u << "" << "";
        // These codes are passed on like other refusals: the caller gets the normal response
        // signal with the code in it.
        QTest::newRow("sign-out code 2") << QByteArray("{\"code\":2}") << 2 << "" << 0u << "" << "";
        QTest::newRow("sign-out code 3") << QByteArray("{\"code\":3}") << 3 << "" << 0u << "" << "";
        QTest::newRow("sign-out code 4") << QByteArray("{\"code\":4}") << 4 << "" << 0u << "" << "";
        QTest::newRow("sign-out code 7") << QByteArray("{\"code\":7}") << 7 << "" << 0u << "" << "";
        QTest::newRow("sign-out code 56") << QByteArray("{\"code\":56}") << 56 << "" << 0u << "" << "";
        // A field of the wrong JSON type is not converted. The text "5" reads as code 0 and the
        // number 7 as an empty msg.
        QTest::newRow("code as text") << QByteArray("{\"code\":\"5\",\"msg\":7}") << 0 << "" << 0u << "" << "";
        QTest::newRow("code fraction") << QByteArray("{\"code\":2.5}") << 0 << "" << 0u << "" << "";
        // A body that is not a JSON object gives -1, which keeps it apart from an object whose
        // code is 0. An array is valid JSON but falls into this group too.
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << -1 << "" << 0u << "" << "";
        QTest::newRow("array") << QByteArray("[]") << -1 << "" << 0u << "" << "";
        QTest::newRow("empty body") << QByteArray() << -1 << "" << 0u << "" << "";
    }

    void loginReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(quint32, uid);
        QFETCH(QString, phoneno);
        QFETCH(QString, nick);

        m_server.setReply("/user/auth/login", HttpScript::text(200, body));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        QSignalSpy netError(&helper, &VX::LoginHttpHelper::signal_loginNetworkError);
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));
        // With status 200 the network error signal stays silent even for an unreadable body; such
        // a reply is reported through the response signal with code -1.
        QCOMPARE(netError.count(), 0);
        QCOMPARE(response.count(), 1);

        const auto reply = response.at(0).at(0).value<VX::LoginResponse>();
        QCOMPARE(reply.code, code);
        QCOMPARE(reply.msg, msg);
        QCOMPARE(reply.uid, uid);
        QCOMPARE(reply.phoneno, phoneno);
        QCOMPARE(reply.nick_name, nick);
        // The login manager already holds the reply when the signal comes.
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, uid);
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().nick_name, nick);
    }

    void httpStatusFailsAfterOneSilentResend_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500 with a body") << 500;
    }

    void httpStatusFailsAfterOneSilentResend()
    {
        QFETCH(int, status);
        // Both rows send a complete success body, so a helper that parsed it in spite of the
        // status would sign user 7 in and fail the uid check below.
        m_server.setReply("/user/auth/login", HttpScript::text(status, fullReply("13800138000", "7", "Ann")));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        QSignalSpy netError(&helper, &VX::LoginHttpHelper::signal_loginNetworkError);
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        QVERIFY(netError.wait(VX::Test::scaledTimeout(5000)));
        // One Login call makes two requests: the first failure is swallowed and the request is
        // sent again, and the second failure raises the signal.
        QVERIFY(m_server.waitForRequests(2, 2000));
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(netError.count(), 1);
        // The signal carries curl's result, not the HTTP status. The transfer itself worked, so
        // the code is 0 with the text "No error" for 404 and 500 alike.
        QCOMPARE(netError.at(0).at(0).toInt(), 0);
        QCOMPARE(netError.at(0).at(1).toString(), QStringLiteral("No error"));
        QCOMPARE(response.count(), 0);
        // The body of a failed reply is not read.
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, 0u);

        // From now on this helper reports at once.
        m_server.clearRequests();
        // The silent resend is granted once per helper object, not once per call, so this second
        // Login fails after a single request.
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        QVERIFY(netError.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(netError.count(), 2);
        // A resend must not happen, so the test gives it 300 ms to show up and expects the wait to
        // time out. The next two lines then confirm that the one request did arrive.
        QVERIFY(!m_server.waitForRequests(2, 300));
        QVERIFY(m_server.waitForRequests(1, 2000));
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Makes the first attempt fail and the resend succeed. The caller should see one normal
    // response and no error, as if nothing had gone wrong.
    void transportFailureIsResentSilently()
    {
        m_server.setReply("/user/auth/login", failingScript());
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        QSignalSpy netError(&helper, &VX::LoginHttpHelper::signal_loginNetworkError);
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        // The failure is only handled once the event loop runs, so the resend meets this script;
        // the first answer must be out before it is changed.
        QVERIFY(m_server.waitForRequests(1, 5000));
        // waitForRequests returns once the request is recorded, when the redirect may still be on
        // its way out. Swapping the script at that moment could give the first attempt the good
        // reply, and no resend would take place.
        QVERIFY(waitUntilServerIdle(5000));
        m_server.setReply("/user/auth/login", HttpScript::text(200, fullReply("13800138000", "9", "Bo")));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(netError.count(), 0);
        QVERIFY(m_server.waitForRequests(2, 2000));
        QCOMPARE(m_server.requestCount(), 2);
        const auto requests = m_server.requests();
        // The resend must repeat the original body exactly, since the caller is never told that a
        // second request was made.
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(response.at(0).at(0).value<VX::LoginResponse>().uid, 9u);

        // The one resend is spent: a later transport failure is reported with curl's code.
        m_server.setReply("/user/auth/login", failingScript());
        // The success in between does not give the helper a new resend, so this failure reaches
        // the caller directly.
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        QVERIFY(netError.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(netError.at(0).at(0).toInt(), 7); // could not connect
        QCOMPARE(response.count(), 1);
    }

    void loginManagerHoldsOnlyTheNewUser()
    {
        // Fills the manager directly from a raw reply body, as if this user had signed in earlier.
        // The avatar check that follows proves there is an old value to lose.
        PLoginManager::getInstance()->updateLoginInfo(fullReply("13900000001", "11", "Old"));
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().photo_url,
                 QStringLiteral("https://cdn.example.com/13900000001.png"));

        // The next user's reply has no avatar: the old one must not show.
        m_server.setReply("/user/auth/login",
                          HttpScript::text(200, "{\"code\":0,\"uid\":12,\"phoneno\":\"13900000002\",\"token\":\"t2\","
                                                "\"nick_name\":\"New\",\"biz_role\":0,\"biz_type\":0,\"monitor\":0}"));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        helper.Login(VX::LoginData(QStringLiteral("13900000002"), QStringLiteral("pw"), false));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));
        const auto& info = PLoginManager::getInstance()->getLoginInfo();
        QCOMPARE(info.uid, 12u);
        QCOMPARE(info.nick_name, QStringLiteral("New"));
        // A reply replaces the record as a whole. Merging field by field would leave the picture
        // of user 11 on user 12, because the new reply has no photo_url.
        QVERIFY(info.photo_url.isEmpty());

        // A refused login changes nothing of the signed-in record.
        m_server.setReply("/user/auth/login", HttpScript::text(200, "{\"code\":11,\"msg\":\"no\"}"));
        helper.Login(VX::LoginData(QStringLiteral("13900000003"), QStringLiteral("pw"), false));
        // wait() needs a new emission, so the response recorded for the first login does not
        // satisfy it.
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, 12u);
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().nick_name, QStringLiteral("New"));
    }

    void codeLoginReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<quint32>("managerUid");
        // The + binds tighter than <<, so the three pieces are joined into one body before it
        // enters the row. The uid 3000000000 lies above the signed 32-bit range.
        QTest::newRow("success") << QByteArray("{\"code\":0,\"uid\":3000000000,\"phoneno\":\"13800138000\",\"token\":"
                                               "\"tk\",\"nick_name\":\"Cy\",\"pwd\":\"")
                + kDigest123456.toLatin1() + "\"}"
                                 << 0 << kDigest123456 << 3000000000u;
        // In the failing rows 5 is the uid of the record seeded by the test, which must still be
        // there afterwards.
        QTest::newRow("refused") << QByteArray("{\"code\":17,\"msg\":\"bad code\"}") << 17 << "" << 5u;
        QTest::newRow("sign-out code") << QByteArray("{\"code\":3}") << 3 << "" << 5u;
        QTest::newRow("not json") << QByteArray("oops") << -1 << "" << 5u;
    }

    void codeLoginReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, pwd);
        QFETCH(quint32, managerUid);

        // Seeds a signed-in user with an avatar, so that both outcomes can be seen: replaced on
        // success, untouched otherwise.
        PLoginManager::getInstance()->updateLoginInfo("{\"uid\":5,\"photo_url\":\"old.png\"}");
        m_server.setReply("/user/auth/code_login", HttpScript::text(200, body));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_verifyCodeLoginResponse);
        helper.LoginWithVerifyCode(VX::LoginVerifyData(kPhone, QStringLiteral("1234")));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));
        const auto reply = response.at(0).at(0).value<VX::VerifyCodeLoginResponse>();
        QCOMPARE(reply.code, code);
        QCOMPARE(reply.pwd, pwd);
        // A code login signs in like a password login: the manager shows that user only.
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, managerUid);
        // The success body has no photo_url, so old.png must vanish with code 0. For 17, 3 and -1
        // the seeded record stays, and old.png with it.
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().photo_url.isEmpty(), code == 0);
    }

    void codeLoginFailuresAreNotResent_data()
    {
        QTest::addColumn<bool>("transport");
        QTest::newRow("404") << false;
        QTest::newRow("transport") << true;
    }

    // Unlike a password login, a code login is sent once even on a fresh helper, and its first
    // failure is reported. This holds for an HTTP error and for a failed connection.
    void codeLoginFailuresAreNotResent()
    {
        QFETCH(bool, transport);
        m_server.setReply("/user/auth/code_login", transport ? failingScript() : HttpScript::text(404, "{}"));
        VX::LoginHttpHelper helper;
        QSignalSpy netError(&helper, &VX::LoginHttpHelper::signal_verifyCodeLoginNetError);
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signal_verifyCodeLoginResponse);
        helper.LoginWithVerifyCode(VX::LoginVerifyData(kPhone, QStringLiteral("1234")));
        QVERIFY(netError.wait(VX::Test::scaledTimeout(5000)));
        // 7 is curl's code for a failed connection; an HTTP error is a finished transfer and gives
        // 0.
        QCOMPARE(netError.at(0).at(0).toInt(), transport ? 7 : 0);
        QCOMPARE(response.count(), 0);
        QVERIFY(!m_server.waitForRequests(2, 300));
    }

    void resetPasswordReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("netError");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::newRow("done") << 200 << QByteArray("{\"code\":0}") << false << 0 << "";
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":25,\"msg\":\"code expired\"}") << false << 25
                                 << "code expired";
        QTest::newRow("not json") << 200 << QByteArray("x") << false << -1 << "";
        // The status decides before the body does: a 404 is a network error even though its body
        // says code 0. In this row the code column holds curl's result, not the code of a reply.
        QTest::newRow("404") << 404 << QByteArray("{\"code\":0}") << true << 0 << "";
    }

    void resetPasswordReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, netError);
        QFETCH(int, code);
        QFETCH(QString, msg);

        m_server.setReply("/user/auth/reset_password", HttpScript::text(status, body));
        VX::LoginHttpHelper helper;
        QSignalSpy response(&helper, &VX::LoginHttpHelper::signalResetPwdResponse);
        QSignalSpy failure(&helper, &VX::LoginHttpHelper::signalResetPwdNetworkError);
        helper.resetPassword(kPhone, QStringLiteral("5521"), kDigest123456);
        // Bound by reference so that wait() runs on the spy that is really attached. The other spy
        // is then checked to be empty, since one call must not raise both signals.
        QSignalSpy& expected = netError ? failure : response;
        QVERIFY(expected.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE((netError ? response : failure).count(), 0);
        if (netError) {
            QCOMPARE(failure.at(0).at(0).toInt(), code);
        } else {
            const auto reply = response.at(0).at(0).value<VX::CommonResponse>();
            QCOMPARE(reply.code, code);
            QCOMPARE(reply.msg, msg);
        }
        QVERIFY(m_server.waitForRequests(1, 2000));
        // A fresh helper sends a reset once, also in the 404 row, where Login would have tried
        // again.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Runs all three kinds of exchange and then searches the captured log for values that were
    // sent or received. The values are distinct, so a hit points to the field that leaked.
    void secretsStayOutOfTheLog()
    {
        const QByteArray token = "tok-secret-777";
        // Differs from the digest sent with the password login, so a leak from the reply can be
        // told from a leak of the request.
        const QByteArray replyDigest = "0123456789abcdef0123456789abcdef";
        m_server.setReply("/user/auth/login",
                          HttpScript::text(200, "{\"code\":0,\"uid\":1,\"phoneno\":\"13800138000\",\"token\":\"" + token
                                                    + "\"}"));
        m_server.setReply("/user/auth/code_login",
                          HttpScript::text(200, "{\"code\":0,\"uid\":1,\"phoneno\":\"13800138000\",\"token\":\"" + token
                                                    + "\",\"pwd\":\"" + replyDigest + "\"}"));
        m_server.setReply("/user/auth/reset_password", HttpScript::text(200, "{\"code\":0}"));

        VX::LoginHttpHelper helper;
        QSignalSpy login(&helper, &VX::LoginHttpHelper::signal_loginResponse);
        QSignalSpy codeLogin(&helper, &VX::LoginHttpHelper::signal_verifyCodeLoginResponse);
        QSignalSpy reset(&helper, &VX::LoginHttpHelper::signalResetPwdResponse);
        helper.Login(VX::LoginData(kPhone, QStringLiteral("123456"), false));
        QVERIFY(login.wait(VX::Test::scaledTimeout(5000)));
        helper.LoginWithVerifyCode(VX::LoginVerifyData(kPhone, QStringLiteral("864209")));
        QVERIFY(codeLogin.wait(VX::Test::scaledTimeout(5000)));
        const QString newDigest = VX::passwordDigest(QStringLiteral("n3w-pass"));
        helper.resetPassword(kPhone, QStringLiteral("553311"), newDigest);
        QVERIFY(reset.wait(VX::Test::scaledTimeout(5000)));

        // Read after the third response, so the text covers the requests and replies of all three
        // calls.
        const QString log = LogCapture::text();
        // Proves that the capture works before absence is tested: an empty log would pass the loop
        // below without showing anything. The phone number is expected in the log and is not
        // treated as a secret.
        QVERIFY(log.contains(QStringLiteral("Login response")));
        QVERIFY(log.contains(kPhone));
        // Covers both directions: the token and digest from the replies, and the digests, entered
        // codes and derived verify code from the requests.
        for (const QString& secret : {QString::fromLatin1(token), QString::fromLatin1(replyDigest), kDigest123456,
                                      QStringLiteral("864209"), kVerifyCode13800138000, QStringLiteral("553311"),
                                      newDigest}) {
            // Prints the value that was found, so the failure message names the field at fault.
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        }
    }
};

// Supplies the program's entry point for this class. The moc include after it is needed because a
// Q_OBJECT class defined in a .cpp file has no header through which its meta-object code would be
// built.
VX_TEST_CORE_MAIN(TstLoginHttpHelper)
#include "tst_loginhttphelper.moc"
