// The demo room service and the network manager refuse a server that offers
// nothing newer than TLS 1.1, and still reach the certificate check of a TLS
// 1.2 one. The process runs under a permissive OpenSSL configuration, so the
// refusal is the clients' own.

#include "testenvironment.h"
#include "tlstestserver.h"

#include "kevrin/http/demoroomservice.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"

#include <QtTest>

#include <memory>

using VX::Test::TlsTestServer;

// Points two HTTP clients at a local TLS server and checks which curl code each of them reports.
// Both tests take their rows from one shared table, so the two clients are held to the same
// outcomes. The server is prepared once, started by each row with its own options and stopped
// after it, while the network manager's thread runs from the first test to the last. Every row
// ends in a failed transfer, so it is the code that tells a refused protocol from a refused
// certificate.
class TstTlsMinimum : public QObject {
    Q_OBJECT

private:
    TlsTestServer m_server;

    static void cases()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<int>("curlCode");
        QTest::newRow("TLS 1.1 only") << TlsTestServer::tls11Only() << TlsTestServer::kCurlHandshakeFailed;
        QTest::newRow("TLS 1.2") << TlsTestServer::tls12() << TlsTestServer::kCurlCertificateRefused;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.prepare());
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase() { VX::GlobalNetworkManager::instance()->exitThread(); }

    // Runs after each row, also a failed one, so the next start does not meet a server still
    // running.
    void cleanup() { m_server.stop(); }

    void demoRoomService_data() { cases(); }

    void demoRoomService()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(int, curlCode);
        QVERIFY(m_server.start(serverOptions));
        VX::DemoRoomService service(m_server.url().toStdString());
        std::string connection;
        std::string message;
        QVERIFY(!service.connectRoom(1, 2, "{}", connection, message));
        // The code is read out of the message, so a change of its wording fails this test too.
        QCOMPARE(QString::fromStdString(message),
                 QStringLiteral("DEMO: do http post failed, curl code: %1").arg(curlCode));
    }

    void networkManager_data() { cases(); }

    void networkManager()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(int, curlCode);
        QVERIFY(m_server.start(serverOptions));
        VX::HttpRequest request;
        request.setUrl(m_server.url(QStringLiteral("/user/auth/login")));
        request.setBody("{}");
        std::unique_ptr<VX::HttpReply> reply(VX::GlobalNetworkManager::instance()->post(request));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(15000)));
        QVERIFY(reply->hasError());
        QCOMPARE(reply->curlError(), curlCode);
        // No HTTP status exists, because the transfer ended before a request could be answered.
        QCOMPARE(reply->httpError(), 0);
    }
};

VX_TEST_CORE_MAIN(TstTlsMinimum)
#include "tst_tlsminimum.moc"
