/*
 * Runs downloads of CHttpTransfer against a scripted HttpServer and checks the signals, the error
 * codes and what is left on disk. Most tests take the same path: a HttpScript is registered for a
 * path, an Outcome is attached, httpDownload() starts the transfer, and waitForEnd() runs the
 * event loop until an end signal has come. The spies have to be attached before the loop runs, or
 * early signals would go uncounted. One server serves the whole run, so a test that stops it or
 * changes its default reply has to put that back, while the temporary folder is new for each test
 * and data row.
 */
#include "base/httptransfer.h"
#include "httpserver.h"
#include "testenvironment.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using VX::CHttpTransfer;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// Builds the body expected for a script with generatedSize by asking the server's own byte
// function for each position, so lost, repeated or shifted bytes show up in a comparison. The size
// has to fit an int, as the casts show.
QByteArray generated(qint64 size)
{
    // The bytes are left unset here because the loop below writes every one of them.
    QByteArray data(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = HttpServer::generatedByte(i);
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that can't be opened apart from an empty one; both would otherwise
    // compare as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString& dir)
{
    // Hidden entries are listed too, so a leftover file with a leading dot would be noticed. A
    // folder that doesn't exist gives an empty list, just like an empty folder.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Signals of one transfer, recorded in order.
struct Outcome {
    explicit Outcome(CHttpTransfer* transfer)
        : succeeded(transfer, &CHttpTransfer::sig_downloadSucc),
          failed(transfer, &CHttpTransfer::sig_downloadFailed),
          progress(transfer, &CHttpTransfer::sig_downloadPro)
    {
    }
    // True only if exactly one end signal came: a timeout gives false, and so does a success
    // followed by a failure, which makes the sum 2.
    bool waitForEnd(int ms = 10000)
    {
        // The condition is checked before the first wait as well, so an end that was signalled
        // before this call still counts.
        if (!QTest::qWaitFor([this] { return succeeded.count() + failed.count() > 0; }, ms))
            return false;
        // Anything that would still follow the end arrives within this.
        QTest::qWait(150);
        return succeeded.count() + failed.count() == 1;
    }
    QSignalSpy succeeded;
    QSignalSpy failed;
    QSignalSpy progress;
};

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. As the class has Q_OBJECT in a .cpp file, the .moc include at the end is
// needed for its meta-object.
class TestHttpTransfer : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Held by pointer so that init() can make a new folder for every test and cleanup() can remove
    // it with its contents.
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_saveDir;

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        // The trailing slash is needed, since the tests append file names directly. The folder
        // itself isn't made here: downloads are expected to create it, and refusedDownloads()
        // checks that a refused one doesn't.
        m_saveDir = m_temp->path() + QStringLiteral("/save/");
        // Tests compare requestCount() with absolute numbers, so requests of earlier tests must
        // not count.
        m_server.clearRequests();
    }

    void cleanup() { m_temp.reset(); }

    void bodyIsStreamedToTheFile()
    {
        HttpScript script;
        script.generatedSize = 300000;
        m_server.setReply("/files/package.zip", script);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/package.zip")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.succeeded.count(), 1);
        QCOMPARE(outcome.succeeded.at(0).at(0).toString(), m_saveDir + QStringLiteral("package.zip"));
        QCOMPARE(readAll(m_saveDir + QStringLiteral("package.zip")), generated(300000));
        QVERIFY(!outcome.progress.isEmpty());
        // The percent is truncated, so 100 is reached only when all bytes have been received.
        QCOMPARE(outcome.progress.last().at(0).toInt(), 100);
        for (const auto& report : qAsConst(outcome.progress))
            QVERIFY(report.at(0).toInt() >= 0 && report.at(0).toInt() <= 100);
    }

    void givenManagerIsUsedAndKept()
    {
        m_server.setReply("/files/a.txt", HttpScript::text(200, "hello"));
        // Declared outside the block so that it outlives the transfer and can be tried again
        // afterwards.
        QNetworkAccessManager manager;
        {
            CHttpTransfer transfer(&manager);
            Outcome outcome(&transfer);
            QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/a.txt")), m_saveDir));
            QVERIFY(outcome.waitForEnd());
            QCOMPARE(outcome.succeeded.count(), 1);
            // A transfer that was given a manager must not have made a second one as its child.
            QVERIFY(!transfer.findChild<QNetworkAccessManager*>());
        }
        // Still usable after the transfer went.
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(m_server.url(QStringLiteral("/files/a.txt")))));
        // The reply finishes from the event loop, so a spy attached right after get() can't miss
        // the signal.
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(reply->readAll(), QByteArray("hello"));
        delete reply;
    }

    void redirectIsFollowed()
    {
        m_server.setReply("/new/other.bin", HttpScript::text(200, "moved body"));
        HttpScript redirect;
        // The target is an absolute address on the same server, so both requests are counted
        // there.
        redirect.redirectTo = m_server.url(QStringLiteral("/new/other.bin")).toUtf8();
        m_server.setReply("/old/report.bin", redirect);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/old/report.bin")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.succeeded.count(), 1);
        // Named after the URL that was asked for.
        QCOMPARE(readAll(m_saveDir + QStringLiteral("report.bin")), QByteArray("moved body"));
        QCOMPARE(entriesOf(m_saveDir), QStringList{QStringLiteral("report.bin")});
        // One request for the old address and one for the new; a larger number would mean that
        // something was fetched twice.
        QCOMPARE(m_server.requestCount(), 2);
    }

    void bodyWithoutLengthHasNoPercent()
    {
        HttpScript script;
        script.generatedSize = 50000;
        // A chunked reply carries no Content-Length, so the total stays unknown while the body is
        // arriving.
        script.chunked = true;
        script.chunkSize = 4000;
        script.slowIntervalMs = 15;
        m_server.setReply("/files/stream.bin", script);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        // Besides keeping the message out of the log, this makes the test fail if the message
        // never comes. It has to be set up before the download can log it.
        QTest::ignoreMessage(QtCriticalMsg, "downloadProgress bytesTotal == 0.");
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/stream.bin")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.succeeded.count(), 1);
        // The framework knows the size only once the body is complete.
        QVERIFY(outcome.progress.count() <= 1);
        // The one report that is allowed comes with the complete body, so it can only be 100.
        if (!outcome.progress.isEmpty())
            QCOMPARE(outcome.progress.at(0).at(0).toInt(), 100);
        QCOMPARE(readAll(m_saveDir + QStringLiteral("stream.bin")), generated(50000));
    }

    // Bytes are reported as they come, also when no percent can be.
    void bytesAreReportedWithoutLength()
    {
        HttpScript script;
        script.generatedSize = 20000;
        script.chunked = true;
        script.chunkSize = 4000;
        script.slowIntervalMs = 30;
        m_server.setReply("/files/stream.bin", script);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QSignalSpy bytes(&transfer, &CHttpTransfer::sig_downloadBytes);
        QTest::ignoreMessage(QtCriticalMsg, "downloadProgress bytesTotal == 0.");
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/stream.bin")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        // 20000 bytes at 4000 a chunk make five pieces. Asking for three reports leaves room for
        // pieces that arrive together.
        QVERIFY(bytes.count() >= 3);
        qint64 last = 0;
        for (const auto& report : qAsConst(bytes)) {
            // Starting from 0, the strict comparison demands a positive first report and rules out
            // repeated or falling counts.
            QVERIFY(report.at(0).toLongLong() > last);
            last = report.at(0).toLongLong();
        }
        QCOMPARE(last, qint64(20000));
    }

    void abortEndsWithAFailure()
    {
        HttpScript script;
        script.generatedSize = 10000;
        // The reply stops after 100 of 10000 bytes, so the transfer can't finish on its own before
        // abort() is called.
        script.stallAfter = 100;
        m_server.setReply("/files/stall.bin", script);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QSignalSpy bytes(&transfer, &CHttpTransfer::sig_downloadBytes);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/stall.bin")), m_saveDir));
        // Waiting for the first bytes makes sure that abort() meets a transfer whose body has
        // begun, not one still connecting.
        QVERIFY(bytes.wait(VX::Test::scaledTimeout(5000)));
        transfer.abort();
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.failed.count(), 1);
        QCOMPARE(outcome.failed.at(0).at(0).toInt(), int(QNetworkReply::OperationCanceledError));
        // Nothing may stay behind in the folder, neither the file nor a temporary one. The check
        // also holds if the folder was never made.
        QCOMPARE(entriesOf(m_saveDir), QStringList{});
    }

    // A redirect is held to the same rule as the address asked for.
    void redirectToRemotePlainHttpFails()
    {
        HttpScript redirect;
        redirect.redirectTo = "http://update.classroom.example.com/files/a.zip";
        m_server.setReply("/old/a.zip", redirect);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/old/a.zip")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.failed.count(), 1);
        // This code tells a refused redirect from a failed lookup of the host, which Qt would
        // report as HostNotFoundError.
        QCOMPARE(outcome.failed.at(0).at(0).toInt(), int(QNetworkReply::InsecureRedirectError));
        QCOMPARE(m_server.requestCount(), 1);
    }

    void acceptableAddresses_data()
    {
        // The rows spell out the rule: https needs a host, and plain http is accepted only for the
        // loopback addresses and localhost.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://update.classroom.example.com/a.zip" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/a.zip" << true;
        QTest::newRow("http loopback name") << "http://localhost/a.zip" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:81/a.zip" << true;
        QTest::newRow("http remote") << "http://update.classroom.example.com/a.zip" << false;
        // A private address is still another machine on the network, so it gets no exception from
        // the rule for plain http.
        QTest::newRow("http private network") << "http://192.168.1.2/a.zip" << false;
        QTest::newRow("no host") << "https:///a.zip" << false;
    }

    void acceptableAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(CHttpTransfer::IsAcceptableUrl(QUrl(url)), accepted);
    }

    void notFoundFailsWithoutFile()
    {
        // The error reply has a body of its own, which must not end up on disk under the requested
        // name.
        m_server.setReply("/files/gone.zip", HttpScript::text(404, "no such file here"));
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/gone.zip")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.failed.count(), 1);
        QCOMPARE(outcome.failed.at(0).at(0).toInt(), int(QNetworkReply::ContentNotFoundError));
        QVERIFY(!QFile::exists(m_saveDir + QStringLiteral("gone.zip")));
    }

    void emptyBodyGivesEmptyFile()
    {
        // With no body there may be no data to trigger a write, yet the file still has to be
        // created or emptied before success is reported.
        m_server.setReply("/files/empty.txt", HttpScript::text(200, QByteArray()));
        // An old file of that name is replaced.
        QVERIFY(QDir().mkpath(m_saveDir));
        QFile old(m_saveDir + QStringLiteral("empty.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/empty.txt")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.succeeded.count(), 1);
        QVERIFY(QFile::exists(m_saveDir + QStringLiteral("empty.txt")));
        // Size 0 shows that the 11 old bytes were cut off and not just left in place.
        QCOMPARE(QFileInfo(m_saveDir + QStringLiteral("empty.txt")).size(), qint64(0));
    }

    void unwritableFolderFailsOnce_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Sent in pieces of 1000, this body arrives in up to 20 parts, each a chance to fail
        // again; still only one failure may be signalled. The empty body checks that the error is
        // found without any data to write.
        QTest::newRow("with body") << QByteArray(20000, 'x');
        QTest::newRow("empty body") << QByteArray();
    }

    void unwritableFolderFailsOnce()
    {
        QFETCH(QByteArray, body);
        HttpScript script = HttpScript::text(200, body);
        script.chunked = true;
        script.chunkSize = 1000;
        m_server.setReply("/files/big.bin", script);
        // A folder below a plain file can be neither made nor written, not even by root.
        const QString blocker = m_temp->path() + QStringLiteral("/blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        // The call itself returns true: a file that can't be opened is reported later through the
        // signal, not through the return value.
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/big.bin")), blocker + QStringLiteral("/sub/")));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.failed.count(), 1);
        QCOMPARE(outcome.succeeded.count(), 0);
        // File errors carry the transfer's own code instead of a QNetworkReply one, with the
        // reason as text in the second argument.
        QCOMPARE(outcome.failed.at(0).at(0).toInt(), CHttpTransfer::FileErrorCode);
        QVERIFY(outcome.failed.at(0).at(1).toString().startsWith(QStringLiteral("m_pFile->open() err : ")));
    }

    void brokenTransferLeavesNoPartialFile()
    {
        HttpScript script;
        script.generatedSize = 200000;
        script.stallAfter = 60000;
        m_server.setReply("/files/cut.bin", script);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/cut.bin")), m_saveDir));
        const QString path = m_saveDir + QStringLiteral("cut.bin");
        // Waits until part of the body is on disk; without that, the missing file checked below
        // would prove nothing. Each poll makes a new QFileInfo, because an existing object keeps
        // its cached size.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 10000);
        // Stopping the server cuts the connection after at most 60000 of 200000 bytes, which the
        // transfer must see as a failure and not as the end of the body.
        m_server.stop();
        QVERIFY(outcome.waitForEnd());
        // Started again ahead of the remaining checks, because a failed check leaves the function
        // and later tests need the server.
        QVERIFY(m_server.start());
        QCOMPARE(outcome.failed.count(), 1);
        // Which network error a cut connection gives is left open; only 0, which is NoError, is
        // ruled out.
        QVERIFY(outcome.failed.at(0).at(0).toInt() != 0);
        QVERIFY(!QFile::exists(path));
    }

    void destroyedTransferLeavesNoPartialFile()
    {
        HttpScript script;
        script.generatedSize = 200000;
        script.stallAfter = 60000;
        m_server.setReply("/files/left.bin", script);
        const QString path = m_saveDir + QStringLiteral("left.bin");
        {
            // Leaving the block destroys the transfer in the middle of the body. No end signal is
            // expected, so there is no Outcome here.
            CHttpTransfer transfer(nullptr);
            QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/left.bin")), m_saveDir));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 10000);
        }
        QVERIFY(!QFile::exists(path));
    }

    void managerGoneBeforeTheTransfer()
    {
        HttpScript script;
        script.generatedSize = 200000;
        script.stallAfter = 60000;
        m_server.setReply("/files/orphan.bin", script);
        const QString path = m_saveDir + QStringLiteral("orphan.bin");
        // Both objects are held by pointer so that the manager can go first. Plain locals would be
        // destroyed in reverse order, the transfer before its manager.
        auto manager = std::make_unique<QNetworkAccessManager>();
        auto transfer = std::make_unique<CHttpTransfer>(manager.get());
        QVERIFY(transfer->httpDownload(m_server.url(QStringLiteral("/files/orphan.bin")), m_saveDir));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 10000);
        manager.reset();  // frees the reply the transfer still knows
        // The destructor has to remove the partial file without touching the reply, which was
        // freed along with the manager.
        transfer.reset();
        QVERIFY(!QFile::exists(path));
    }

    void localNameIsOneSafeComponent_data()
    {
        // The rows show the order of steps: the last path component is picked while still encoded,
        // then decoded, and then each slash, backslash or control character becomes an underscore.
        // So "a%2F..%2Fevil.txt" is one component, decodes to "a/../evil.txt" and ends as
        // "a_.._evil.txt".
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/dir/setup.exe" << "setup.exe";
        QTest::newRow("encoded blank and letters") << "/dir/my%20file%E6%96%87.zip"
                                                   << QString::fromUtf8("my file文.zip");
        QTest::newRow("encoded climb") << "/dir/a%2F..%2Fevil.txt" << "a_.._evil.txt";
        QTest::newRow("encoded climb to root") << "/dir/%2F..%2F..%2Fetc%2Fpasswd" << "_.._.._etc_passwd";
        QTest::newRow("encoded backslash") << "/dir/..%5Cevil" << ".._evil";
        QTest::newRow("encoded control") << "/dir/a%0Ab%00c" << "a_b_c";
        // Decoded, this is "..", which names the parent folder. The result is an empty name, and
        // httpDownload() refuses such an address, as refusedDownloads() checks.
        QTest::newRow("encoded parent only") << "/dir/%2E%2E" << "";
        QTest::newRow("folder") << "/dir/" << "";
    }

    void localNameIsOneSafeComponent()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        // StrictMode keeps QUrl from repairing the percent codes, so the name is derived from the
        // path as written.
        const QUrl url(m_server.url(path), QUrl::StrictMode);
        QCOMPARE(CHttpTransfer::localFileName(url), name);
    }

    void encodedClimbStaysInTheFolder()
    {
        m_server.setReply("/dir/a%2F..%2F..%2Fevil.txt", HttpScript::text(200, "payload"));
        // The default reply has the same body, so the download succeeds even if the request path
        // doesn't match the registered spelling. It is set back to 404 below, as other tests share
        // the server.
        m_server.setDefaultReply(HttpScript::text(200, "payload"));
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/dir/a%2F..%2F..%2Fevil.txt")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        m_server.setDefaultReply(HttpScript::text(404, "not found"));
        QCOMPARE(outcome.succeeded.count(), 1);
        QCOMPARE(outcome.succeeded.at(0).at(0).toString(), m_saveDir + QStringLiteral("a_.._.._evil.txt"));
        QCOMPARE(entriesOf(m_saveDir), QStringList{QStringLiteral("a_.._.._evil.txt")});
        // The folder above must hold nothing but "save"; a name that climbed out would show up
        // here.
        QCOMPARE(entriesOf(m_temp->path()), QStringList{QStringLiteral("save")});
    }

    void refusedDownloads_data()
    {
        // These addresses fail before any request is made: they have no usable file name, a scheme
        // other than http and https, or plain http to a remote host.
        QTest::addColumn<QString>("url");
        QTest::newRow("no file name") << "http://127.0.0.1:1/dir/";
        QTest::newRow("parent as name") << "http://127.0.0.1:1/dir/%2E%2E";
        QTest::newRow("local file") << "file:///etc/passwd";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/a.zip";
        QTest::newRow("plain http to a remote host") << "http://update.classroom.example.com/a.zip";
        QTest::newRow("not a url") << "";
    }

    void refusedDownloads()
    {
        QFETCH(QString, url);
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(!transfer.httpDownload(url, m_saveDir));
        // Gives a wrongly queued signal time to arrive. A refusal is told by the return value
        // alone.
        QTest::qWait(100);
        QCOMPARE(outcome.succeeded.count() + outcome.failed.count(), 0);
        // The address must be checked before the folder is made, or a refused download would leave
        // an empty folder behind.
        QVERIFY(!QDir(m_saveDir).exists());
    }

    void oneDownloadPerTransfer()
    {
        m_server.setReply("/files/a.txt", HttpScript::text(200, "a"));
        CHttpTransfer transfer(nullptr);
        Outcome outcome(&transfer);
        QVERIFY(transfer.httpDownload(m_server.url(QStringLiteral("/files/a.txt")), m_saveDir));
        // The second call comes while the first download is still pending. It must return false
        // and leave the first one undisturbed, which then ends with a single success.
        QVERIFY(!transfer.httpDownload(m_server.url(QStringLiteral("/files/a.txt")), m_saveDir));
        QVERIFY(outcome.waitForEnd());
        QCOMPARE(outcome.succeeded.count(), 1);
    }

    void percentOfProgress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");  // -1: nothing reported
        QTest::newRow("half") << qint64(1000) << qint64(2000) << 50;
        // 1 * 100 / 3 is 33.3 and is cut to 33, not rounded.
        QTest::newRow("truncated") << qint64(1) << qint64(3) << 33;
        QTest::newRow("whole") << qint64(2000) << qint64(2000) << 100;
        // 3 GiB is 3221225472 bytes, more than a 32-bit int can hold, so the percent has to be
        // worked out in 64 bits.
        QTest::newRow("beyond 2 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024 << 75;
        // QNetworkReply passes -1 as the total when the length isn't known.
        QTest::newRow("unknown length") << qint64(500) << qint64(-1) << -1;
        // A total of 0 must be caught before the division.
        QTest::newRow("zero length") << qint64(0) << qint64(0) << -1;
    }

    void percentOfProgress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        CHttpTransfer transfer(nullptr);
        QSignalSpy progress(&transfer, &CHttpTransfer::sig_downloadPro);
        // The slot is called by name through the meta-object, so it needn't be public. Its name
        // and both qint64 parameters have to stay as they are, or invokeMethod() finds no match
        // and returns false.
        QVERIFY(QMetaObject::invokeMethod(&transfer, "downloadProgress", Q_ARG(qint64, received), Q_ARG(qint64, total)));
        if (percent < 0) {
            QCOMPARE(progress.count(), 0);
        } else {
            QCOMPARE(progress.count(), 1);
            QCOMPARE(progress.at(0).at(0).toInt(), percent);
        }
    }
};

VX_TEST_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"
