/*
 * Tests the request for a text-message code: the exact body posted, the signal chosen for each
 * kind of reply, and the two parsers behind it. A local server plays the scripted reply,
 * fetchMsgCode sends one POST, and the outcome arrives as one of four signals: succeeded,
 * rejected, wait or network error. The expected wait texts are Chinese, so the locale table must
 * be loaded before the tests run. Log output goes to a shared capture, which only the signature
 * test clears and reads.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QSignalSpy>
#include <QtTest>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;

namespace {

const QByteArray kPath = "/user/auth/msg_code";

} // namespace

class TstVerifyHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(startApiServer(m_server));
        VX::setLogSink(LogCapture::sink);
    }

    void cleanupTestCase()
    {
        // The sink is removed before the server stops, so lines logged during shutdown are not
        // captured.
        VX::setLogSink(nullptr);
        stopApiServer(m_server);
    }

    // Request counts start from zero for each data row, which the checks for exactly one request
    // depend on.
    void init() { m_server.clearRequests(); }

    void requestBody_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("bizType");
        QTest::addColumn<QByteArray>("body");
        // verify_code values: upper-case MD5 of "<phone>#<first four>#1.5.0.11#10", worked out apart.
        QTest::newRow("before a code login")
            << "13800138000" << int(VX::MsgCodeForLogin)
            << QByteArray("{\"biz_type\":\"0\",\"ctype\":\"10\",\"phone\":\"13800138000\",\"ver\":\"1.5.0.11\","
                          "\"verify_code\":\"C707854ABD1F3875AA093342E2CBF08C\"}");
        // This phone has three digits, so it covers the case where there are no four leading
        // characters to take.
        QTest::newRow("before a reset, short phone")
            << "138" << int(VX::MsgCodeForResetPassword)
            << QByteArray("{\"biz_type\":\"1\",\"ctype\":\"10\",\"phone\":\"138\",\"ver\":\"1.5.0.11\","
                          "\"verify_code\":\"BEFB345008B72DEB11ABB8B3228CFAD7\"}");
    }

    void requestBody()
    {
        QFETCH(QString, phone);
        QFETCH(int, bizType);
        QFETCH(QByteArray, body);
        m_server.setReply(kPath, HttpScript::text(200, "{\"code\":0}"));
        VX::VerifyHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::VerifyHttpHelper::fetchMsgCodeSucceed);
        helper.fetchMsgCode(phone, bizType);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, kPath);
        // Compares the bytes, not the parsed object, so a change in key order, spacing or quoting
        // also fails.
        QCOMPARE(requests[0].body, body);
        QVERIFY(requests[0].headerValues("Content-Type").contains("application/json"));
    }

    // The outcome column names the expected signal and detail holds its argument: the message for
    // wait and rejected, the error number for net.
    void replies_data()
    {
        const QString wait = QString::fromUtf8("验证码请求过于频繁请在%1秒后重新获取");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("detail");
        QTest::newRow("sent") << 200 << QByteArray("{\"code\":0,\"msg\":\"ok\"}") << "succeed" << "";
        // Code 43 has its own signal with a locally built text. Without cd_secs it names 60
        // seconds, with 35 it names 35, and -4 is raised to 0. The server's own msg is not used.
        QTest::newRow("wait, default seconds") << 200 << QByteArray("{\"code\":43}") << "wait" << wait.arg(60);
        QTest::newRow("wait, given seconds, own message ignored")
            << 200 << QByteArray("{\"code\":43,\"msg\":\"slow down\",\"cd_secs\":35}") << "wait" << wait.arg(35);
        QTest::newRow("wait, negative seconds") << 200 << QByteArray("{\"code\":43,\"cd_secs\":-4}") << "wait"
                                                << wait.arg(0);
        QTest::newRow("refused with message") << 200 << QByteArray("{\"code\":12,\"msg\":\"bad phone\"}") << "rejected"
                                              << "bad phone";
        // Code 3 is handled here like any other refusal.
        QTest::newRow("sign-out code") << 200 << QByteArray("{\"code\":3,\"msg\":\"token\"}") << "rejected"
                                       << "token";
        // A body that cannot be parsed is a rejection without a message, not a network error,
        // since status 200 did arrive.
        QTest::newRow("not json") << 200 << QByteArray("<html/>") << "rejected" << "";
        // A code sent as the text "0" is still read as the number 0 and counts as success.
        QTest::newRow("code as text") << 200 << QByteArray("{\"code\":\"0\"}") << "succeed" << "";
        // The status outweighs the body: with 404 even code 0 is not a success.
        QTest::newRow("404") << 404 << QByteArray("{\"code\":0}") << "net" << "0";
        QTest::newRow("500") << 500 << QByteArray() << "net" << "0";
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, detail);

        m_server.setReply(kPath, HttpScript::text(status, body));
        VX::VerifyHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::VerifyHttpHelper::fetchMsgCodeSucceed);
        QSignalSpy rejected(&helper, &VX::VerifyHttpHelper::fetchMsgCodeRejected);
        QSignalSpy wait(&helper, &VX::VerifyHttpHelper::fetchMsgCodeWaitAmonment);
        QSignalSpy net(&helper, &VX::VerifyHttpHelper::fetchMsgCodeNetError);
        helper.fetchMsgCode(QStringLiteral("13800138000"), VX::MsgCodeForLogin);
        // Adding up all four counters ends the wait on whichever signal comes, so a wrong outcome
        // is reported by the checks below and not as a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(succeed.count() + rejected.count() + wait.count() + net.count(), 1, 5000);

        if (outcome == QLatin1String("succeed")) {
            QCOMPARE(succeed.count(), 1);
        } else if (outcome == QLatin1String("wait")) {
            QCOMPARE(wait.count(), 1);
            QCOMPARE(wait.at(0).at(0).toString(), detail);
        } else if (outcome == QLatin1String("rejected")) {
            QCOMPARE(rejected.count(), 1);
            QCOMPARE(rejected.at(0).at(0).toString(), detail);
        } else {
            QCOMPARE(net.count(), 1);
            // For an HTTP error status the transport itself worked, so the signal carries number 0
            // and the text "No error".
            QCOMPARE(net.at(0).at(0).toInt(), detail.toInt());
            QCOMPARE(net.at(0).at(1).toString(), QStringLiteral("No error"));
        }
        // Nothing is sent again.
        QVERIFY(!m_server.waitForRequests(2, 200));
    }

    void transportFailure()
    {
        HttpScript script;
        // The redirect leads to a closed port, so the failure happens while connecting and no
        // final reply exists.
        script.redirectTo = QStringLiteral("http://127.0.0.1:%1/gone").arg(HttpServer::closedPort()).toLatin1();
        m_server.setReply(kPath, script);
        VX::VerifyHttpHelper helper;
        QSignalSpy net(&helper, &VX::VerifyHttpHelper::fetchMsgCodeNetError);
        helper.fetchMsgCode(QStringLiteral("13800138000"), VX::MsgCodeForLogin);
        QVERIFY(net.wait(VX::Test::scaledTimeout(5000)));
        // Here the transport did fail, so the number is not 0 as it is for a 404, and some error
        // text comes with it.
        QCOMPARE(net.at(0).at(0).toInt(), 7);
        QVERIFY(!net.at(0).at(1).toString().isEmpty());
    }

    void parsers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("seconds");
        QTest::newRow("all") << QByteArray("{\"code\":43,\"msg\":\"m\",\"cd_secs\":12}") << 43 << "m" << 12;
        // A missing cd_secs gives the default of 60, while one of the wrong type, such as "9",
        // gives 0. For an array there is no object to read, so the code is -1 and the seconds stay
        // at 60.
        QTest::newRow("no seconds") << QByteArray("{\"code\":43}") << 43 << "" << 60;
        QTest::newRow("seconds as text") << QByteArray("{\"code\":43,\"cd_secs\":\"9\"}") << 43 << "" << 0;
        QTest::newRow("array") << QByteArray("[1]") << -1 << "" << 60;
    }

    void parsers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(int, seconds);
        VX::CommonResponse response;
        // The code comes back both as the return value and inside the response, and the two must
        // agree.
        QCOMPARE(VX::parseMsgCodeResponse(body, response), code);
        QCOMPARE(response.code, code);
        QCOMPARE(response.msg, msg);
        QCOMPARE(VX::parseMsgCodeWaitSeconds(body), seconds);
    }

    void signatureStaysOutOfTheLog()
    {
        // Earlier tests send through the same sink, so their lines are dropped before this
        // request.
        LogCapture::clear();
        m_server.setReply(kPath, HttpScript::text(200, "{\"code\":0}"));
        VX::VerifyHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::VerifyHttpHelper::fetchMsgCodeSucceed);
        // Uses the phone and kind of the first requestBody row, so the signature to search for is
        // already known.
        helper.fetchMsgCode(QStringLiteral("13800138000"), VX::MsgCodeForLogin);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        const QString log = LogCapture::text();
        // Shows that the request was logged at all; otherwise the search for the signature would
        // pass on an empty log.
        QVERIFY(log.contains(QStringLiteral("Fetch Msg Code Response")));
        QVERIFY(!log.contains(QStringLiteral("C707854ABD1F3875AA093342E2CBF08C")));
    }
};

VX_TEST_CORE_MAIN(TstVerifyHttpHelper)
#include "tst_verifyhttphelper.moc"
