/*
 * Drives an Uploader inside the test process against a scripted HTTP server and checks what it
 * sends, keeps, deletes and logs. A typical test writes files into the log folder, queues rows for
 * them, builds an uploader with short delays, attaches a spy to readyToQuit and only then calls
 * Init(). Afterwards it compares three things: the requests the server recorded, the rows left in
 * the store and the files left on disk. The server and the log folder are shared by the tests, so
 * init() resets both before each run. Whether a client process holds the client key decides if the
 * uploader retries and stays, or finishes and asks to end.
 */
#include "testpaths.h"
#include "logcourier/uploader.h"

#include "base/logfront.h"

#include "httpserver.h"
#include "installationfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/appchannel.h"
#include "base/constants.h"

#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QStandardPaths>

#include <memory>

using VX::ClientSession;
using VX::LogUploadRecord;
using VX::Uploader;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;
using Headers = std::map<std::string, std::string>;

// Lets a header map travel through QVariant as a test data column. The alias matters here: written
// out, the comma in std::map<std::string, std::string> would split the macro's argument.
Q_DECLARE_METATYPE(Headers)

namespace {

// Serves both as the size logFile() writes by default and as the size the scripted fetch_meta
// reply reports, so the two agree for an ordinary upload.
const int kFileSize = 100;

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Builds a complete row without touching the disk, so the path need not exist. The fixed values
// reappear in headers_data() and in the list of forbidden words in
// logsNameFilesNotHeadersOrToken(); change them together. The file name is the last part of the
// path.
LogUploadRecord::UploadRecord recordFor(const QString& path, int flag = LogUploadRecord::FlagReady)
{
    LogUploadRecord::UploadRecord record;
    record.logType = QStringLiteral("4");
    record.createTime = QStringLiteral("1714960000");
    record.platform = QStringLiteral("PC");
    record.key = QStringLiteral("Classroom");
    record.v1 = QStringLiteral("order-7");
    record.v2 = QStringLiteral("pd");
    record.uid = QStringLiteral("4000000001");
    record.userName = QStringLiteral("Ms Quill");
    record.userPhoneNum = QStringLiteral("13912345678");
    record.system = QStringLiteral("Debian GNU/Linux 12");
    record.version = QStringLiteral("1.5.0.11");
    record.model = QStringLiteral("x86_64");
    record.filePath = path;
    record.fileName = QFileInfo(path).fileName();
    record.flag = flag;
    return record;
}

// A client stand-in in a process of its own: it holds the client's key until "app_exit".
class ClientStandIn {
public:
    // Covers a test that a failed check leaves early: the helper still ends and gives up the key,
    // which the next test may need to be free.
    ~ClientStandIn() { stop(); }
    // Returns true only once the helper has printed "ready", so a test that continues can count on
    // the key being held. No output within 10 seconds counts as failure.
    bool start()
    {
        m_process.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-owner"), VX::ClientProcessName});
        return m_process.waitForReadyRead(10000) && m_process.readAllStandardOutput().contains("ready");
    }
    qint64 pid() const { return m_process.processId(); }
    // Asks the helper to leave and waits up to 10 seconds. False means it had to be killed; true
    // also covers a helper that was never started or has already ended, so the destructor may call
    // this again after a test did.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        VX::AppChannel::SendAppMsg(VX::ClientProcessName, VX::AppExitMessage);
        if (m_process.waitForFinished(10000))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

private:
    QProcess m_process;
};

} // namespace

class TestUploader : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // The folder that holds the store's database as well as the log files, so removing it clears
    // rows and files at once.
    QString m_logDir;

    QString logFile(const QString& name, int size = kFileSize)
    {
        const QString path = m_logDir + QLatin1Char('/') + name;
        VX::Test::writeFile(path, QByteArray(size, 'l'));
        return path;
    }

    // Rows go in before the uploader opens the store (one connection per process).
    void addRows(const QList<LogUploadRecord::UploadRecord>& rows)
    {
        LogUploadRecord store;
        // A failed check in here returns from this helper only. The calling test is marked as
        // failed but runs on.
        QVERIFY(store.Init());
        for (const auto& row : rows)
            QVERIFY(store.AddRecord(row));
        store.Close();
    }

    QStringList storedPaths(Uploader&)
    {
        // Read with a connection of the test's own while the uploader holds its one.
        QStringList paths;
        {
            // A connection name of its own keeps this reader apart from the connection the
            // uploader has open in the same process.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_reader"));
            db.setDatabaseName(LogUploadRecord::DatabasePath());
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("select filePath from LogUploadRecord_v2"));
                while (query.next())
                    paths << query.value(0).toString();
            }
            db.close();
        }
        // Stands outside the inner block because Qt wants every QSqlDatabase and QSqlQuery object
        // of a connection destroyed before the connection is removed. The name is then free for
        // the next call.
        QSqlDatabase::removeDatabase(QStringLiteral("tst_reader"));
        return paths;
    }

    // Builds and configures, but leaves Init() to the test, which can first set a client or grace
    // period and attach its spy, so that no early signal is missed. With passes 100 ms apart, a
    // wait of 600 ms spans about six of them.
    std::unique_ptr<Uploader> startUploader(int firstRetryMs = 200, int maxRetryMs = 800)
    {
        auto uploader = std::make_unique<Uploader>();
        uploader->setPassIntervalMs(100);
        uploader->setRetryDelays(firstRetryMs, maxRetryMs);
        return uploader;
    }

    // Scripts the four steps of a successful upload. init() calls it before each test, and
    // failedUploadWaitsBeforeTheNextTry() calls it again to let a failing service recover.
    void scriptGoodServer()
    {
        m_server.setReply("/filesys/ask_auth", HttpScript::text(200, json({{"code", 0}, {"token", "tok-secret-9"}})));
        m_server.setReply("/filesys/try_upload", HttpScript::text(200, json({{"code", 0}, {"exists", false}})));
        m_server.setReply("/upload", HttpScript::text(200, json({{"code", 0}})));
        m_server.setReply("/filesys/fetch_meta", HttpScript::text(200, json({{"code", 0}, {"size", kFileSize}})));
    }

    // Counts tries, not finished uploads: each ask_auth request that names the file adds one, even
    // if it was answered with an error. A request without the header yields an empty value and
    // does not match. Only the file name is compared, so names must differ within a test.
    int uploadsOf(const QString& path) const
    {
        int count = 0;
        for (const auto& request : m_server.requests()) {
            if (request.path == "/filesys/ask_auth"
                && request.headerValues("X-Key-Filekey").value(0) == QFileInfo(path).fileName().toUtf8())
                ++count;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Headers>();
        QVERIFY(m_server.start());
        // Comes after start(), so the authority is that of the listening server, and before any
        // test creates an uploader.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        m_logDir = QFileInfo(LogUploadRecord::DatabasePath()).absolutePath();
        QVERIFY(QDir().mkpath(m_logDir));
    }

    // Qt Test runs this before every test function and again for every data row. Removing the
    // folder drops the database along with the files, and scripting the server again undoes
    // replies a previous test replaced, such as a slow "/upload". Paths without a script get 404.
    void init()
    {
        QDir(m_logDir).removeRecursively();
        QVERIFY(QDir().mkpath(m_logDir));
        m_server.clearRequests();
        m_server.setDefaultReply(HttpScript::text(404, "not found"));
        scriptGoodServer();
    }

    void headers_data()
    {
        QTest::addColumn<QString>("orderId");
        QTest::addColumn<Headers>("expected");
        // The 14 headers that do not depend on the order id. Each case adds two more, which gives
        // the 16 that headers() expects.
        const Headers common{
            {"X-Key-Biz", "kevrIn"},
            {"X-File-Type", "4"},
            {"X-Vorda-Create-Time", "1714960000"},
            {"X-Vorda-Platform", "PC"},
            {"X-Vorda-Key", "Classroom"},
            {"X-Vorda-V2", "pd"},
            {"X-Vorda-Uid", "4000000001"},
            {"X-Vorda-User-Name", "Ms Quill"},
            {"X-Key-Telephone", "13912345678"},
            {"X-Vorda-Os", "Debian GNU/Linux 12"},
            {"X-Vorda-App", "1.5.0.11"},
            {"X-Vorda-Model", "x86_64"},
            {"Forward-Service-Name", "default"},
            {"X-Key-Filekey", "Classroom_2024_05_06_u.txt"},
        };
        Headers withOrder = common;
        withOrder["X-Key-Order-Id"] = "order-7";
        withOrder["X-Vorda-V1"] = "order-7";
        Headers withoutOrder = common;
        // Without an order id, the phone number and the day are joined: 13912345678 followed by
        // 20240506. The V1 header stays empty and does not take over the derived id.
        withoutOrder["X-Key-Order-Id"] = "1391234567820240506";
        withoutOrder["X-Vorda-V1"] = "";
        QTest::newRow("order id given") << "order-7" << withOrder;
        QTest::newRow("order id from phone and date") << "" << withoutOrder;
    }

    void headers()
    {
        QFETCH(QString, orderId);
        QFETCH(Headers, expected);
        LogUploadRecord::UploadRecord record = recordFor(QStringLiteral("/x/Classroom_2024_05_06_u.txt"));
        record.v1 = orderId;
        // The day is passed in, so the derived order id does not change with the date on which the
        // test runs.
        const Headers headers = Uploader::UploadHeaders(record, QDate(2024, 5, 6));
        QCOMPARE(headers.size(), size_t(16));
        QCOMPARE(headers, expected);
    }

    void missingFileDropsItsRecord()
    {
        // The row names a file that was never created. No client runs either, so the uploader asks
        // to end once the row is dropped, without one request to the server.
        addRows({recordFor(m_logDir + QStringLiteral("/gone_u.txt"))});
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        QTRY_VERIFY(!quit.isEmpty());
        QCOMPARE(storedPaths(*uploader), QStringList{});
        QCOMPARE(m_server.requestCount(), 0);
    }

    // A name ending in "_u.txt" or ".crash", in any mix of capitals, marks a file that goes after
    // its upload. Other logs and dumps stay on disk, though their rows are removed just the same.
    void finishedUploadDeletes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("copy for upload") << "Classroom_1_u.txt" << true;
        QTest::newRow("copy for upload, capitals") << "CLASSROOM_1_U.TXT" << true;
        QTest::newRow("crash file") << "Classroom_1.crash" << true;
        QTest::newRow("crash file, mixed case") << "Classroom_1.Crash" << true;
        QTest::newRow("log file") << "Classroom_1.txt" << false;
        QTest::newRow("dump") << "Classroom_1.dmp" << false;
    }

    void finishedUploadDeletes()
    {
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        const QString path = logFile(name);
        addRows({recordFor(path)});
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 10000);
        QCOMPARE(uploadsOf(path), 1);
        QCOMPARE(storedPaths(*uploader), QStringList{});
        QCOMPARE(QFileInfo::exists(path), !deleted);
    }

    // Passes come every 100 ms while one upload takes far longer: it is sent once.
    void slowUploadIsSentOnce()
    {
        HttpScript slow = HttpScript::text(200, json({{"code", 0}}));
        // Blanks after the object leave the JSON valid while stretching the reply: 10 + 200 bytes
        // in pieces of 20 make 11 pieces, at 100 ms each a little over a second, or about ten
        // passes.
        slow.body = json({{"code", 0}}) + QByteArray(200, ' ');
        slow.chunkSize = 20;
        slow.slowIntervalMs = 100;
        m_server.setReply("/upload", slow);
        const QString path = logFile(QStringLiteral("slow_u.txt"));
        addRows({recordFor(path)});
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 15000);
        QCOMPARE(uploadsOf(path), 1);
        QVERIFY(!QFileInfo::exists(path));
    }

    void failedUploadWaitsBeforeTheNextTry_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("triedAgain");
        QTest::newRow("long pause: not yet") << 60000 << false;
        QTest::newRow("short pause: tried again") << 300 << true;
    }

    void failedUploadWaitsBeforeTheNextTry()
    {
        QFETCH(int, pauseMs);
        QFETCH(bool, triedAgain);
        m_server.setReply("/filesys/ask_auth", HttpScript::text(500, "busy"));
        const QString path = logFile(QStringLiteral("retry_u.txt"));
        addRows({recordFor(path)});
        // The second delay is the upper limit: 60000 and 120000 ms in the long case, 300 and 600
        // ms in the short one.
        auto uploader = startUploader(pauseMs, pauseMs * 2);
        // Files are tried again only while the client runs: here this process plays it.
        uploader->setClient(ClientSession::ofProcess(QCoreApplication::applicationPid()));
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        LogCapture::clear();
        VX::setLogSink(&LogCapture::sink);
        QVERIFY(uploader->Init());
        QTRY_COMPARE(uploadsOf(path), 1);
        // The request is counted as soon as it arrives. Waiting for the log line as well makes
        // sure the failure has been handled before the service is made to recover.
        QTRY_VERIFY(LogCapture::count(QStringLiteral("upload failed")) == 1);
        scriptGoodServer();
        if (!triedAgain) {
            // Ten passes later the failed file still waits out its pause.
            QTest::qWait(1000);
            QCOMPARE(uploadsOf(path), 1);
            QCOMPARE(storedPaths(*uploader), QStringList{path});
            QVERIFY(quit.isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path), 10000);
            // One failed try and one that succeeded after the service recovered.
            QCOMPARE(uploadsOf(path), 2);
            QCOMPARE(storedPaths(*uploader), QStringList{});
            // Its client still runs.
            QVERIFY(quit.isEmpty());
        }
        // The sink is global to the process, so it is taken out again before other tests log.
        VX::setLogSink(nullptr);
    }

    void clientRunningKeepsItAlive()
    {
        ClientStandIn client;
        QVERIFY(client.start());
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        // No client was set by hand: Init() itself found the process that holds the key.
        QCOMPARE(uploader->client().pid(), client.pid());
        QTest::qWait(600);
        QVERIFY(quit.isEmpty());
        QVERIFY(client.stop());
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 5000);
    }

    // A later client holding the key is another client: an uploader never serves it (its
    // addresses came from the earlier one).
    void laterClientIsNotServed()
    {
        // The earlier client must hold the key during Init(), since that is when the uploader
        // settles on the client it serves. It has to be stopped before the later one starts,
        // because the key has one owner at a time.
        ClientStandIn earlier;
        QVERIFY(earlier.start());
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        QVERIFY(earlier.stop());
        ClientStandIn later;
        QVERIFY(later.start());
        QVERIFY(VX::AppChannel::IsRunning(VX::ClientProcessName));
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 5000);
        // True although the key is held again, as checked above: what counts is the particular
        // client, not whether some client runs.
        QVERIFY(uploader->clientGone());
    }

    // Once the client is gone nothing is tried again: each file not tried yet gets one try,
    // then the uploader asks to end, and what failed stays in the store for the next start.
    void goneClientEndsRetries_data()
    {
        QTest::addColumn<bool>("clientAtStart");
        QTest::newRow("client ends while a file waits for its retry") << true;
        QTest::newRow("no client at start") << false;
    }

    void goneClientEndsRetries()
    {
        QFETCH(bool, clientAtStart);
        m_server.setReply("/filesys/ask_auth", HttpScript::text(500, "busy"));
        const QString ready = logFile(QStringLiteral("ready_u.txt"));
        const QString pending = logFile(QStringLiteral("Classroom_4.txt"));
        addRows({recordFor(ready), recordFor(pending, LogUploadRecord::FlagPending)});
        ClientStandIn client;
        if (clientAtStart)
            QVERIFY(client.start());
        // Retries would come every 100 ms.
        auto uploader = startUploader(100, 100);
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        // With no holder of the key at Init(), the uploader has no valid client and treats the
        // client as gone from the start.
        QCOMPARE(uploader->client().isValid(), clientAtStart);
        if (clientAtStart) {
            // At least two tries prove that retries happen while the client runs. The pending file
            // is not touched during that time.
            QTRY_VERIFY(uploadsOf(ready) >= 2);
            QCOMPARE(uploadsOf(pending), 0);
            QVERIFY(client.stop());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 5000);
        // How many retries fit in before the client ended depends on timing, so the number is
        // noted here and only compared with itself later.
        const int readyTries = uploadsOf(ready);
        // The pending log of the ended client had its one try.
        QCOMPARE(uploadsOf(pending), 1);
        // Long enough for about five more passes and retries; neither file may be tried again, and
        // the signal must not be repeated.
        QTest::qWait(500);
        QCOMPARE(uploadsOf(ready), readyTries);
        QCOMPARE(uploadsOf(pending), 1);
        QCOMPARE(quit.size(), 1);
        QStringList stored = storedPaths(*uploader);
        // The query names no order, so the paths are sorted first. The capital C puts
        // Classroom_4.txt before ready_u.txt.
        stored.sort();
        QCOMPARE(stored, (QStringList{pending, ready}));
        QVERIFY(QFileInfo::exists(ready) && QFileInfo::exists(pending));
        // Destroyed before the store is opened below, as the process may have only one such
        // connection.
        uploader.reset();
        // Both wait as ready records for the next start.
        LogUploadRecord store;
        QVERIFY(store.Init());
        QVector<LogUploadRecord::UploadRecord> rows;
        QVERIFY(store.GetRecord(rows));
        store.Close();
        QCOMPARE(rows.size(), 2);
        for (const auto& row : qAsConst(rows))
            QCOMPARE(row.flag, int(LogUploadRecord::FlagReady));
    }

    // An upload that hangs does not keep the uploader beyond its grace period.
    void graceEndsAHangingUpload()
    {
        HttpScript slow = HttpScript::text(200, json({{"code", 0}}));
        // 10 + 400 bytes in pieces of 10 make 41 pieces, at 200 ms each about 8 seconds. That is
        // well past both the 300 ms grace and the 4-second limit checked below, so an early end
        // can only come from the grace period.
        slow.body = json({{"code", 0}}) + QByteArray(400, ' ');
        slow.chunkSize = 10;
        slow.slowIntervalMs = 200;
        m_server.setReply("/upload", slow);
        const QString path = logFile(QStringLiteral("hanging_u.txt"));
        addRows({recordFor(path)});
        auto uploader = startUploader();
        uploader->setGoneGraceMs(300);
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QElapsedTimer took;
        took.start();
        QVERIFY(uploader->Init());
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 5000);
        QVERIFY(took.elapsed() < 4000);
        // The upload was cut off before its result, so the row stays for a later start.
        QCOMPARE(storedPaths(*uploader), QStringList{path});
    }

    // The log the client was writing when it ended is still sent before the end.
    void pendingRecordIsSentOnceTheClientIsGone()
    {
        const QString path = logFile(QStringLiteral("Classroom_2.txt"));
        addRows({recordFor(path, LogUploadRecord::FlagPending)});
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        // Init() alone sends nothing for a pending row; its upload comes later, from the event
        // loop that the next line runs.
        QCOMPARE(uploadsOf(path), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 10000);
        QCOMPARE(uploadsOf(path), 1);
        QCOMPARE(storedPaths(*uploader), QStringList{});
        // An ordinary log without the "_u" ending, so it outlives its upload.
        QVERIFY(QFileInfo::exists(path));
    }

    void onlyFilesOfTheLogFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("outside the folder") << "outside";
        QTest::newRow("link to outside") << "link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("climbing path") << "climb";
    }

    void onlyFilesOfTheLogFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir elsewhere;
        // The name has the "_u.txt" ending of files that are deleted after an upload, so the last
        // check of the test also shows that a refused row does not cost the outside file.
        const QString outside = elsewhere.filePath(QStringLiteral("secret_u.txt"));
        QVERIFY(VX::Test::writeFile(outside, QByteArray(kFileSize, 's')));
        QString path;
        if (kind == QLatin1String("outside")) {
            path = outside;
        } else if (kind == QLatin1String("link")) {
            // The link itself lies in the log folder and only its target is outside, so comparing
            // the path's text would not be enough to refuse it.
            path = m_logDir + QStringLiteral("/link_u.txt");
            QVERIFY(QFile::link(outside, path));
        } else if (kind == QLatin1String("folder")) {
            path = m_logDir + QStringLiteral("/dir_u.txt");
            QVERIFY(QDir().mkpath(path));
        } else {
            path = m_logDir + QStringLiteral("/../") + QDir(m_logDir).relativeFilePath(outside);
        }
        addRows({recordFor(path)});
        auto uploader = startUploader();
        QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
        QVERIFY(uploader->Init());
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 5000);
        // Not even the first step, ask_auth, may happen for a refused row. The row is dropped all
        // the same, so it cannot come up again on every pass.
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(storedPaths(*uploader), QStringList{});
        QCOMPARE(VX::Test::readFile(outside), QByteArray(kFileSize, 's'));
    }

    void logsNameFilesNotHeadersOrToken()
    {
        const QString path = logFile(QStringLiteral("Classroom_3_u.txt"));
        addRows({recordFor(path)});
        LogCapture::clear();
        VX::setLogSink(&LogCapture::sink);
        {
            // The inner block destroys the uploader while the sink is still in place, so lines
            // logged during its destruction are captured too.
            auto uploader = startUploader();
            QSignalSpy quit(uploader.get(), &Uploader::readyToQuit);
            QVERIFY(uploader->Init());
            QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 10000);
        }
        VX::setLogSink(nullptr);
        const QString text = LogCapture::text();
        QVERIFY(text.contains(QStringLiteral("X-Key-Filekey:Classroom_3_u.txt")));
        QVERIFY(text.contains(QStringLiteral("upload done")));
        // The token comes from scriptGoodServer() and the other values from recordFor(). If one
        // changes there but not here, this check still passes but no longer proves anything about
        // that value.
        for (const char* secret : {"tok-secret-9", "13912345678", "Ms Quill", "order-7", "4000000001"})
            QVERIFY2(!text.contains(QLatin1String(secret)), secret);
    }
};

VX_TEST_CORE_MAIN(TestUploader)
#include "tst_uploader.moc"
