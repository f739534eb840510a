// The demo room service refuses a server that offers nothing newer than TLS 1.1,
// and still reaches the certificate check of a TLS 1.2 one. The process runs
// under a permissive OpenSSL configuration, so the refusal is the client's own.

#include "testenvironment.h"

#include "kevrin/http/demoroomservice.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class TstTlsMinimum : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile conf(path("openssl.cnf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = defaults\n"
                   "[defaults]\nMinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n");
        conf.close();
        // Before the first TLS use in this process.
        qputenv("OPENSSL_CONF", path("openssl.cnf").toLocal8Bit());
        QProcess req;
        req.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-keyout"), path("key.pem"),
                   QStringLiteral("-out"), path("cert.pem")});
        QVERIFY(req.waitForFinished(30000));
        QCOMPARE(req.exitCode(), 0);
    }

    void oldProtocolsAreRefused_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<int>("curlCode");
        QTest::newRow("TLS 1.1 only") << QStringList{QStringLiteral("-tls1_1"), QStringLiteral("-cipher"),
                                                     QStringLiteral("DEFAULT:@SECLEVEL=0")}
                                      << 35;
        QTest::newRow("TLS 1.2") << QStringList{QStringLiteral("-tls1_2")} << 60;
    }

    void oldProtocolsAreRefused()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(int, curlCode);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPENSSL_CONF"), path("openssl.cnf"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral("openssl"),
                     QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), path("cert.pem"),
                                 QStringLiteral("-key"), path("key.pem"), QStringLiteral("-www")}
                         + serverOptions);
        QVERIFY(server.waitForStarted(10000));
        const auto listening = [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        };
        QTRY_VERIFY_WITH_TIMEOUT(listening() || server.state() != QProcess::Running, 10000);
        QCOMPARE(server.state(), QProcess::Running);

        VX::DemoRoomService service("https://127.0.0.1:" + std::to_string(port));
        std::string connection;
        std::string message;
        QVERIFY(!service.connectRoom(1, 2, "{}", connection, message));
        QCOMPARE(QString::fromStdString(message),
                 QStringLiteral("DEMO: do http post failed, curl code: %1").arg(curlCode));
        server.kill();
        server.waitForFinished(5000);
    }
};

VX_TEST_CORE_MAIN(TstTlsMinimum)
#include "tst_tlsminimum.moc"
