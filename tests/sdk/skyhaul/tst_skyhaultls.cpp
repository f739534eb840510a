// The upload library refuses a file store that offers nothing newer than TLS
// 1.1, and still reaches the certificate check of a TLS 1.2 one. The process
// runs under a permissive OpenSSL configuration, so the refusal is its own.

#include "sdk/skyhaul/skyhaul.h"
#include "sdk/skyhaul/uploadengine.h"

#include "testenvironment.h"
#include "tlstestserver.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using VX::Test::TlsTestServer;

// Uploads one small file to a test server and tells the two rows apart by curl's result code,
// since the upload is expected to fail in both. initTestCase prepares the server once, each row
// starts it with its own options, and cleanup stops it after every row, also when a check has
// failed. The progress callback and the waiting test share a list of nonzero values under a mutex.
class TstSkyhaulTls : public QObject {
    Q_OBJECT

private:
    TlsTestServer m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.prepare());
    }

    void cleanup() { m_server.stop(); }

    void floorIsTls12_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<int>("curlCode");
        QTest::newRow("TLS 1.1 only") << TlsTestServer::tls11Only() << TlsTestServer::kCurlHandshakeFailed;
        QTest::newRow("TLS 1.2") << TlsTestServer::tls12() << TlsTestServer::kCurlCertificateRefused;
    }

    void floorIsTls12()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(int, curlCode);
        QVERIFY(m_server.start(serverOptions));
        const QString path = m_dir.filePath(QStringLiteral("file.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("some bytes");
        // Closing writes out the buffered bytes before the engine is given the path.
        file.close();

        // The list and the mutex are declared before the engine so that they outlive it: its
        // callback holds both by reference.
        std::vector<int> ends;
        QMutex mutex;
        const std::string url = m_server.url(QStringLiteral("/filesys/ask_auth")).toStdString();
        skyhaul::UploadEngine engine({url, url, url, url}, TrackInfo{"v", 1, "a"}, "pd",
                                     [&](const std::string&, int value) {
                                         QMutexLocker locker(&mutex);
                                         if (value != 0)
                                             ends.push_back(value);
                                     });
        QCOMPARE(engine.enqueue(path.toStdString(), {}), int(UPLOAD_OK));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QMutexLocker locker(&mutex);
                                     return !ends.empty();
                                 }()),
                                 15000);
        QCOMPARE(ends.front(), int(UPLOAD_PROGRESS_FAILED));
        // The progress value is the same in both rows; only this code separates a failed handshake
        // from a refused certificate.
        QCOMPARE(engine.lastTransferCode(), curlCode);
    }
};

VX_TEST_CORE_MAIN(TstSkyhaulTls)
#include "tst_skyhaultls.moc"
