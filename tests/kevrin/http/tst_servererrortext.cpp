/*
 * Checks the texts looked up for server and room error codes, and how a NetStatusListener reacts
 * when requests fail and later succeed again. The text tests are table driven and send nothing;
 * they only need the locale loaded in initTestCase. The listener tests make real POST requests
 * through the global network manager, to a loopback server for success and to a closed port for
 * failure, so a loss and a recovery can be produced on demand. Server and network thread are
 * shared: both start before the first test and stop after the last.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "base/locale.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/netstatuslistener.h"
#include "kevrin/http/servererrortext.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

class TestServerErrorText : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    // Posts once and runs an event loop until finished is emitted or the scaled 5000 ms are over.
    // True means only that the request ended, not that it succeeded: a refused connection or a 401
    // also gives true.
    bool run(const QString& url)
    {
        VX::HttpRequest request;
        request.setUrl(url);
        std::unique_ptr<VX::HttpReply> reply(VX::GlobalNetworkManager::instance()->post(request));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        return finished.wait(VX::Test::scaledTimeout(5000));
    }
    bool succeed() { return run(m_server.url(QStringLiteral("/ok"))); }
    // Nothing listens on the port, so the request ends with a connection error. The result is
    // still true once it has finished, which is why callers wrap it in QVERIFY.
    bool fail() { return run(QStringLiteral("http://127.0.0.1:%1/").arg(HttpServer::closedPort())); }

private slots:
    void initTestCase()
    {
        // Loaded before any row runs, as the expected texts are the Chinese ones.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(m_server.start());
        m_server.setReply("/ok", HttpScript::text(200, "{}"));
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    void serverErrorText_data()
    {
        const QString unknown = QString::fromUtf8("未知错误");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // The server's message is shown for 59 only if it isn't empty. The same message with 58 is
        // dropped, leaving the unknown text with ":58" appended.
        QTest::newRow("59 with message") << 59 << "server says" << "server says";
        QTest::newRow("58 with message") << 58 << "server says" << unknown + ":58";
        QTest::newRow("59 without message") << 59 << "" << unknown + ":59";
        QTest::newRow("99 without message") << 99 << "" << unknown + ":99";
        // A code with its own text keeps it even when the server sends a message.
        QTest::newRow("4 ignores message") << 4 << "server says" << QString::fromUtf8("验证信息过期，请重新登录");
        QTest::newRow("2") << 2 << "" << QString::fromUtf8("内部错误，请重新登录");
        QTest::newRow("3") << 3 << "" << QString::fromUtf8("验证失败，请重新登录");
        QTest::newRow("7 as 3") << 7 << "" << QString::fromUtf8("验证失败，请重新登录");
        QTest::newRow("1") << 1 << "" << QString::fromUtf8("账号缺失或者信息验证失败，请重新登录");
        QTest::newRow("36") << 36 << "" << QString::fromUtf8("课程编号未找到，请确认课程编号是否正确");
        // 37 and 38 sit between the listed 36 and 39, so these rows catch a lookup that treats the
        // codes as a range.
        QTest::newRow("37 not listed") << 37 << "" << unknown + ":37";
        QTest::newRow("38 not listed") << 38 << "" << unknown + ":38";
        QTest::newRow("39") << 39 << "" << QString::fromUtf8("用户还在课堂中，请退出课堂再登录");
        QTest::newRow("43") << 43 << "" << QString::fromUtf8("验证码请求过于频繁");
        QTest::newRow("54") << 54 << "" << QString::fromUtf8("修改姓名过于频繁");
        QTest::newRow("55 not listed") << 55 << "" << unknown + ":55";
        QTest::newRow("0") << 0 << "" << unknown + ":0";
        // The sign is kept in the fallback, giving ":-3", and the message "x" is ignored.
        QTest::newRow("negative") << -3 << "x" << unknown + ":-3";
    }

    void serverErrorText()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(VX::serverErrorText(code, message), text);
    }

    void roomErrorText_data()
    {
        const QString unknown = QString::fromUtf8("未知错误");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1") << -1 << QString::fromUtf8("验证信息过期，请重新登录");
        QTest::newRow("-2") << -2 << QString::fromUtf8("课程还没开始");
        QTest::newRow("-3 as -2") << -3 << QString::fromUtf8("课程还没开始");
        // A gap inside the listed codes: -4 must not borrow the text of -3 or -5.
        QTest::newRow("-4 not listed") << -4 << unknown + ":-4";
        QTest::newRow("-5") << -5 << QString::fromUtf8("课程加载失败，请重试");
        QTest::newRow("-6") << -6 << QString::fromUtf8("课堂人数已满");
        QTest::newRow("-7") << -7 << QString::fromUtf8("获取课堂身份失败，请稍后再试");
        QTest::newRow("-10") << -10 << QString::fromUtf8("请于开课前10分钟之内进入课堂");
        // Differs from -10 only in the minutes, 30 instead of 10, so the two are easily swapped.
        QTest::newRow("-11") << -11 << QString::fromUtf8("请于开课前30分钟之内进入课堂");
        QTest::newRow("0") << 0 << unknown + ":0";
    }

    void roomErrorText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(VX::roomErrorText(code), text);
    }

    void listenerFiresOnceAfterBeingArmed()
    {
        int calls = 0;
        VX::NetStatusListener armed([&] { ++calls; });
        int neverCalls = 0;
        VX::NetStatusListener neverArmed([&] { ++neverCalls; });
        // Armed without a callback, so the recovery further down also proves that a null callback
        // is tolerated.
        VX::NetStatusListener empty(nullptr);
        empty.setNetErrorOccurred();

        QVERIFY(succeed());
        armed.setNetErrorOccurred();
        armed.setNetErrorOccurred();  // twice still fires once
        // Failures alone fire nothing, however many follow each other; the first success after
        // them does.
        QVERIFY(fail());
        QVERIFY(fail());
        QCOMPARE(calls, 0);
        QVERIFY(succeed());
        QCOMPARE(calls, 1);
        // A second loss and recovery without arming again must leave the count at 1.
        QVERIFY(fail());
        QVERIFY(succeed());
        QCOMPARE(calls, 1);  // disarmed after firing
        QCOMPARE(neverCalls, 0);
    }

    void listenerArmedWhileFineWaitsForTheNextRecovery()
    {
        int calls = 0;
        VX::NetStatusListener listener([&] { ++calls; });
        QVERIFY(succeed());
        listener.setNetErrorOccurred();
        // A success that follows a success is no recovery, so the listener stays armed until a
        // failure has come in between.
        QVERIFY(succeed());
        QCOMPARE(calls, 0);  // no state change, nothing fires
        QVERIFY(fail());
        QVERIFY(succeed());
        QCOMPARE(calls, 1);
    }

    void listenerRelaysUnauthorised()
    {
        m_server.setReply("/denied", HttpScript::text(401, "{}"));
        VX::NetStatusListener listener(nullptr);
        QSignalSpy fatal(&listener, &VX::NetStatusListener::httpFatalErrorOccurred);
        QVERIFY(run(m_server.url(QStringLiteral("/denied"))));
        // Retries because the relayed signal may arrive after the reply's own finished signal has
        // ended run().
        QTRY_COMPARE(fatal.count(), 1);
    }
};

VX_TEST_CORE_MAIN(TestServerErrorText)
#include "tst_servererrortext.moc"
