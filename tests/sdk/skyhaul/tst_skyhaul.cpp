/*
 * Drives the upload functions against a scripted local HTTP server and checks both sides: the
 * progress values reported to the caller and the requests that reach the server. An upload asks
 * for a token, asks whether the store already holds the file, sends the body if it does not, and
 * finally compares the stored size and MD5. Reports can arrive on the engine's thread, so they go
 * into one locked list that the tests poll. The SDK is started before each test and destroyed
 * after it, because only one instance can run at a time.
 */
#include "sdk/skyhaul/skyhaul.h"
#include "sdk/skyhaul/uploadengine.h"

#include "httpserver.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <utility>
#include <vector>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::RecordedRequest;

namespace {

// The engine reports on its own thread; the standard library's lock lets ThreadSanitizer see
// the hand-over.
struct Reports {
    // Guards events. It is not held while a test calls into the SDK, since the callback may run
    // inside that very call and take the lock itself.
    std::mutex mutex;
    // Path and value in the order of arrival, for all files together. valuesFor() picks out one
    // file.
    std::vector<std::pair<QString, int>> events;
};

// Built on first use. The language guarantees that this happens once, even if the engine's thread
// and the test get here together.
Reports& reports()
{
    static Reports instance;
    return instance;
}

void recordProgress(const char* path, int progress, void* context)
{
    // The context is whatever was given to register_progress(): a counter for most tests, null for
    // those that do not count calls.
    auto* counter = static_cast<QAtomicInt*>(context);
    if (counter)
        counter->ref();
    std::lock_guard<std::mutex> locker(reports().mutex);
    reports().events.emplace_back(QString::fromUtf8(path), progress);
}

// Paths to upload next: the one after a cancel, then the one after a finished upload.
std::string g_afterCancel;
// Both are set before the first upload starts. Afterwards a cancel report touches only the first
// and a finished upload only the second, so in callbackMayStartUploads() the two threads never use
// the same string.
std::string g_afterDone;

// Starts further uploads from inside the callback, as an upload list would.
void chainUploads(const char* path, int progress, void* context)
{
    // Recorded before the chained upload is started, so this file's end stands in the list ahead
    // of anything the next file reports.
    recordProgress(path, progress, context);
    std::map<std::string, std::string> none;
    if (progress == UPLOAD_PROGRESS_CANCELLED && !g_afterCancel.empty()) {
        // The string is emptied before upload_file() is called, so each chain runs once: when the
        // next file ends in turn, the callback finds nothing left to start. The call re-enters the
        // SDK from its own callback, which works only if the SDK holds no lock there that
        // upload_file() needs.
        const std::string next = std::exchange(g_afterCancel, std::string());
        upload_file(next.c_str(), none);
    } else if (progress == UPLOAD_PROGRESS_DONE && !g_afterDone.empty()) {
        const std::string next = std::exchange(g_afterDone, std::string());
        upload_file(next.c_str(), none);
    }
}

// Copies the values out under the lock, so a test can inspect them while reports still come in. A
// path that has no reports gives an empty list.
QList<int> valuesFor(const QString& path)
{
    std::lock_guard<std::mutex> locker(reports().mutex);
    QList<int> values;
    for (const auto& event : reports().events) {
        if (event.first == path)
            values << event.second;
    }
    return values;
}

// An upload is over at 100 or at any negative value, which covers both failure and cancellation.
// Values from 0 to 99 mean it is still running.
bool ended(const QString& path)
{
    const QList<int> values = valuesFor(path);
    return !values.isEmpty() && (values.last() == 100 || values.last() < 0);
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

class TestSkyhaul : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    QTemporaryDir m_files;
    // Counts calls over the whole run and is never set back, so tests compare it with an earlier
    // reading and not with a fixed number.
    QAtomicInt m_callbackCount;

    // Random content gives each file its own MD5 and makes a body that was cut or mixed up show in
    // a byte comparison. Returns an empty path if the file cannot be opened.
    QString makeFile(const QString& name, int size)
    {
        const QString path = m_files.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char(QRandomGenerator::global()->bounded(256));
        // The data is flushed when the QFile is closed on return, so the file is complete before
        // its path is used.
        file.write(data);
        return path;
    }

    // The digest comes back in lower-case hex. metaWithOtherMd5Fails() relies on that when it
    // sends the upper-case form.
    static QString md5Of(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }

    // Scripts the four endpoints so that an upload of this size and MD5 succeeds. Tests that want
    // a failure call this first and then replace a single reply, so nothing else can be the cause.
    void scriptGoodServer(qint64 size, const QString& md5, bool exists = false)
    {
        m_server.setReply("/filesys/ask_auth",
                          HttpScript::text(200, json({{"code", 0}, {"token", "tok-9f1"}})));
        m_server.setReply("/filesys/try_upload", HttpScript::text(200, json({{"code", 0}, {"exists", exists}})));
        m_server.setReply("/upload", HttpScript::text(200, json({{"code", 0}})));
        // The size travels as a JSON number, and a double holds whole numbers exactly up to 2^53.
        m_server.setReply("/filesys/fetch_meta",
                          HttpScript::text(200, json({{"code", 0}, {"size", double(size)}, {"md5", md5}})));
    }

    // The headers a caller passes in. The X-Upload ones are missing because the engine adds them
    // itself, and refusals() shows that a caller may not set the token. Names outside ASCII are
    // sent as UTF-8.
    static std::map<std::string, std::string> headersFor(const QString& md5, qint64 size)
    {
        return {
            {"X-Key-Biz", "Kevrin"},
            {"X-Key-Uid", "4000000001"},
            {"X-Key-Filekey", "_docs_课件.pdf"},
            {"X-Vorda-Md5", md5.toStdString()},
            {"X-Vorda-Filepath", "/docs/课件.pdf"},
            {"X-Vorda-Filesize", std::to_string(size)},
        };
    }

    QList<QByteArray> requestedPaths() const
    {
        QList<QByteArray> paths;
        for (const RecordedRequest& request : m_server.requests())
            paths << request.path;
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(m_server.start());
        // Set once before the first init() runs, so each start of the SDK in this process finds
        // the local server and no outside host is contacted.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
    }

    // The old reports are dropped while no engine is running, because cleanup() has already
    // destroyed the previous one. The inner block releases the lock before the SDK is started.
    void init()
    {
        m_server.clearRequests();
        {
            std::lock_guard<std::mutex> locker(reports().mutex);
            reports().events.clear();
        }
        TrackInfo track{"1.5.0.11", 4000000001u, "13800000000"};
        QVERIFY(init_upload_sdk(m_files.path().toStdString(), QCoreApplication::applicationDirPath().toStdString(),
                                &track, "rd"));
        // The context points into the test object, which outlives the engine, so it stays valid
        // for each call.
        register_progress(&recordProgress, &m_callbackCount);
    }

    // Some tests have already destroyed the SDK themselves, so a second destroy must do nothing.
    void cleanup() { destroy_upload_sdk(); }

    void uploadCarriesHeadersBodyAndProgress()
    {
        // Four megabytes, so that sending takes several steps and at least one value between 0 and
        // 100 is reported.
        const int size = 4 * 1024 * 1024;
        const QString path = makeFile(QStringLiteral("lesson.bin"), size);
        const QString md5 = md5Of(path);
        scriptGoodServer(size, md5);
        auto headers = headersFor(md5, size);

        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 20000);

        const QList<int> values = valuesFor(path);
        QCOMPARE(values.first(), 0);
        QCOMPARE(values.last(), 100);
        bool intermediate = false;
        // Values must rise strictly, so a repeated one fails too: 0, 40, 100 passes but 0, 40, 40,
        // 100 does not. Only the last value may be 100, since the metadata check still follows the
        // body.
        for (int i = 1; i < values.size(); ++i) {
            QVERIFY2(values.at(i) > values.at(i - 1), "progress must rise");
            if (i < values.size() - 1) {
                QVERIFY(values.at(i) < 100);
                intermediate = true;
            }
        }
        QVERIFY2(intermediate, "no progress while the body was sent");

        const QList<RecordedRequest> requests = m_server.requests();
        // Checked before the bodies are looked at, because the indexes used below depend on this
        // order: 0 is the token request and 2 is the body.
        QCOMPARE(requestedPaths(), (QList<QByteArray>{"/filesys/ask_auth", "/filesys/try_upload", "/upload",
                                                     "/filesys/fetch_meta"}));
        for (int i = 0; i < requests.size(); ++i) {
            const RecordedRequest& request = requests.at(i);
            QCOMPARE(request.method, QByteArray("POST"));
            // Comparing with a list of one value also shows that the header was sent once and not
            // repeated.
            QCOMPARE(request.headerValues("X-Key-Biz"), QList<QByteArray>{"Kevrin"});
            QCOMPARE(request.headerValues("X-Key-Filekey"), QList<QByteArray>{QStringLiteral("_docs_课件.pdf").toUtf8()});
            QCOMPARE(request.headerValues("X-Vorda-Filepath"),
                     QList<QByteArray>{QStringLiteral("/docs/课件.pdf").toUtf8()});
            QCOMPARE(request.headerValues("X-Vorda-Filesize"), QList<QByteArray>{QByteArray::number(size)});
            QCOMPARE(request.headerValues("X-Upload-Env"), QList<QByteArray>{"rd"});
            QCOMPARE(request.headerValues("X-Upload-Version"), QList<QByteArray>{"1.5.0.11"});
            // The token is handed out by ask_auth and only then sent.
            QCOMPARE(request.headerValues("X-Upload-Token"),
                     i == 0 ? QList<QByteArray>{} : QList<QByteArray>{"tok-9f1"});
        }

        const QJsonObject auth = QJsonDocument::fromJson(requests.at(0).body).object();
        // The uid is above the signed 32-bit maximum, so a narrowing on the way into the JSON
        // would turn it into another number.
        QCOMPARE(auth.value("uid").toDouble(), 4000000001.0);
        QCOMPARE(auth.value("account").toString(), QStringLiteral("13800000000"));
        QCOMPARE(auth.value("env").toString(), QStringLiteral("rd"));
        QCOMPARE(auth.value("file_key").toString(), QStringLiteral("_docs_课件.pdf"));
        QCOMPARE(auth.value("size").toDouble(), double(size));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(requests.at(2).body.size(), size);
        QVERIFY(requests.at(2).body == file.readAll());
        QCOMPARE(requests.at(2).headerValues("Content-Type"), QList<QByteArray>{"application/octet-stream"});
    }

    void fileTheStoreHoldsIsNotSentAgain()
    {
        const QString path = makeFile(QStringLiteral("known.bin"), 1000);
        const QString md5 = md5Of(path);
        scriptGoodServer(1000, md5, true);
        auto headers = headersFor(md5, 1000);
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 10000);
        // With no body to send there is nothing between the start and the end.
        QCOMPARE(valuesFor(path), (QList<int>{0, 100}));
        // The metadata is still asked for, so even a file that the store claims to hold is checked
        // before success is reported.
        QCOMPARE(requestedPaths(),
                 (QList<QByteArray>{"/filesys/ask_auth", "/filesys/try_upload", "/filesys/fetch_meta"}));
    }

    // Size 0 is the edge case for computing a percentage. The upload must still go through all
    // four requests and end at 100.
    void emptyFileUploads()
    {
        const QString path = makeFile(QStringLiteral("empty.bin"), 0);
        const QString md5 = md5Of(path);
        scriptGoodServer(0, md5);
        auto headers = headersFor(md5, 0);
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 10000);
        QCOMPARE(valuesFor(path).last(), 100);
        QCOMPARE(requestedPaths().size(), 4);
    }

    void serverErrorFailsUpload_data()
    {
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // How many requests reach the server before the upload gives up. It equals the position of
        // the failing endpoint, counting from 1.
        QTest::addColumn<int>("requestsMade");

        // The body would be accepted on its own, so only the HTTP status can cause the failure.
        // The next row turns this round, with status 200 and a code other than 0.
        QTest::newRow("auth refused by status") << QByteArray("/filesys/ask_auth") << 500 << QByteArray("{\"code\":0,\"token\":\"t\"}") << 1;
        QTest::newRow("auth refused by code") << QByteArray("/filesys/ask_auth") << 200 << QByteArray("{\"code\":7,\"token\":\"t\"}") << 1;
        QTest::newRow("auth refused with a reason") << QByteArray("/filesys/ask_auth") << 200 << QByteArray("{\"code\":25,\"msg\":\"上传名额已用完\"}") << 1;
        QTest::newRow("auth without token") << QByteArray("/filesys/ask_auth") << 200 << QByteArray("{\"code\":0}") << 1;
        // The doubled backslashes leave JSON escapes in the body, which decode to a real line
        // break. The token is later sent as a header value, where a line break would start a new
        // header, so it has to be refused before the next request.
        QTest::newRow("auth token with line break") << QByteArray("/filesys/ask_auth") << 200 << QByteArray("{\"code\":0,\"token\":\"a\\r\\nX-Evil: 1\"}") << 1;
        QTest::newRow("auth answer not json") << QByteArray("/filesys/ask_auth") << 200 << QByteArray("<html>") << 1;
        // 70000 blanks are refused for their length. The engine must stop at its limit and not
        // collect an answer of any size.
        QTest::newRow("auth answer too large") << QByteArray("/filesys/ask_auth") << 200 << QByteArray(70000, ' ') << 1;
        QTest::newRow("try refused") << QByteArray("/filesys/try_upload") << 404 << QByteArray("{}") << 2;
        QTest::newRow("upload refused") << QByteArray("/upload") << 503 << QByteArray("{\"code\":0}") << 3;
        QTest::newRow("upload code") << QByteArray("/upload") << 200 << QByteArray("{\"code\":2}") << 3;
        QTest::newRow("upload refused with a reason") << QByteArray("/upload") << 200 << QByteArray("{\"code\":25,\"msg\":\"无法保存文件\"}") << 3;
        QTest::newRow("reason with another status") << QByteArray("/upload") << 507 << QByteArray("{\"code\":25,\"msg\":\" 无法\\n保存 \"}") << 3;
        // A status that is not 200 fails the upload even if the code in the body says 0.
        QTest::newRow("code 0 with a text") << QByteArray("/upload") << 503 << QByteArray("{\"code\":0,\"msg\":\"ok\"}") << 3;
        // The store reports 1 byte for a file of 5000, so all four requests succeed as such and
        // the comparison at the end fails.
        QTest::newRow("meta size differs") << QByteArray("/filesys/fetch_meta") << 200 << QByteArray("{\"code\":0,\"size\":1,\"md5\":\"\"}") << 4;
        QTest::newRow("meta not stored") << QByteArray("/filesys/fetch_meta") << 200 << QByteArray("{\"code\":26,\"msg\":\"文件未保存\"}") << 4;
    }

    void serverErrorFailsUpload()
    {
        QFETCH(QByteArray, endpoint);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requestsMade);

        const QString path = makeFile(QStringLiteral("broken.bin"), 5000);
        const QString md5 = md5Of(path);
        scriptGoodServer(5000, md5);
        // Overrides one of the replies scripted just above, so the order of the two calls matters.
        m_server.setReply(endpoint, HttpScript::text(status, body));
        auto headers = headersFor(md5, 5000);
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 10000);
        QCOMPARE(valuesFor(path).last(), int(UPLOAD_PROGRESS_FAILED));
        // The body may have been sent completely before the failure, yet 100 must not have been
        // reported for it.
        QCOMPARE(valuesFor(path).count(100), 0);
        // An exact count also shows that a failed request is neither repeated nor followed by the
        // next step.
        QCOMPARE(requestedPaths().size(), requestsMade);
    }

    void metaWithOtherMd5Fails()
    {
        const QString path = makeFile(QStringLiteral("md5.bin"), 300);
        scriptGoodServer(300, QStringLiteral("00000000000000000000000000000000"));
        // The size matches here, so only the MD5 can make this upload fail.
        auto headers = headersFor(md5Of(path).toUpper(), 300);
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 10000);
        QCOMPARE(valuesFor(path).last(), int(UPLOAD_PROGRESS_FAILED));

        // The same check passes when only the case differs.
        const QString again = makeFile(QStringLiteral("md5b.bin"), 300);
        scriptGoodServer(300, md5Of(again));
        auto upper = headersFor(md5Of(again).toUpper(), 300);
        QCOMPARE(upload_file(again.toUtf8().constData(), upper), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(again), 10000);
        QCOMPARE(valuesFor(again).last(), 100);
    }

    void unreachableServerFails()
    {
        destroy_upload_sdk();
        // A second table is not possible, so the engine is driven with a closed port directly.
        const std::string closed = "http://127.0.0.1:" + std::to_string(HttpServer::closedPort()) + "/x";
        // The list and its mutex are declared outside the block that holds the engine. The
        // callback captures them by reference, and the engine is gone at the end of the block,
        // before either of them.
        std::vector<std::pair<std::string, int>> seen;
        std::mutex mutex;
        {
            skyhaul::UploadEngine engine({closed, closed, closed, closed}, TrackInfo{"v", 1, "a"}, "pd",
                                         [&](const std::string& path, int value) {
                                             std::lock_guard<std::mutex> locker(mutex);
                                             seen.emplace_back(path, value);
                                         });
            const QString path = makeFile(QStringLiteral("closed.bin"), 10);
            QCOMPARE(engine.enqueue(path.toStdString(), {}), 0);
            // Two reports are expected, and the failure must be the second. The lambda takes the
            // lock on each poll, because the list may grow meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         std::lock_guard<std::mutex> locker(mutex);
                                         return seen.size() == 2;
                                     }()),
                                     10000);
            QCOMPARE(seen.at(1).second, int(UPLOAD_PROGRESS_FAILED));
        }
        QCOMPARE(m_server.requestCount(), 0);
    }

    void cancelRunningUpload()
    {
        const QString path = makeFile(QStringLiteral("slow.bin"), 100);
        scriptGoodServer(100, md5Of(path));
        // JSON allows leading blanks, so the answer is valid but slow: 400 blanks at one byte each
        // 20 ms take at least 8 seconds. The 3 seconds allowed below can therefore only be met by
        // aborting the transfer.
        HttpScript slow = HttpScript::text(200, QByteArray(400, ' ') + json({{"code", 0}, {"token", "t"}}));
        slow.chunkSize = 1;
        slow.slowIntervalMs = 20;
        m_server.setReply("/filesys/ask_auth", slow);
        auto headers = headersFor(md5Of(path), 100);
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        // Once the server has seen the request the upload is surely running and no longer waiting,
        // so the later cancel hits a live transfer.
        QVERIFY(m_server.waitForRequests(1, 5000));

        // A second upload waits behind the first; cancelled there, it never starts.
        const QString queued = makeFile(QStringLiteral("queued.bin"), 100);
        auto queuedHeaders = headersFor(md5Of(queued), 100);
        QCOMPARE(upload_file(queued.toUtf8().constData(), queuedHeaders), 0);
        QCOMPARE(cancel_upload(queued.toUtf8().constData()), 1);
        // Checked without polling: a waiting upload is reported as cancelled before
        // cancel_upload() returns, and there is no 0 before it because the upload never started.
        QCOMPARE(valuesFor(queued), QList<int>{int(UPLOAD_PROGRESS_CANCELLED)});

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(cancel_upload(path.toUtf8().constData()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 3000);
        QVERIFY2(clock.elapsed() < 3000, "the running transfer was not aborted");
        QCOMPARE(valuesFor(path), (QList<int>{0, int(UPLOAD_PROGRESS_CANCELLED)}));
        // The upload has ended and is forgotten, so a second cancel finds nothing and returns 0.
        QCOMPARE(cancel_upload(path.toUtf8().constData()), 0);
        // One request in all: the cancelled upload did not go on, and the queued one did not start
        // once the engine was free.
        QCOMPARE(requestedPaths(), QList<QByteArray>{"/filesys/ask_auth"});
        QCOMPARE(valuesFor(queued), QList<int>{int(UPLOAD_PROGRESS_CANCELLED)});
    }

    void callbackMayStartUploads()
    {
        register_progress(&chainUploads, nullptr);
        const QString running = makeFile(QStringLiteral("first.bin"), 10);
        const QString queued = makeFile(QStringLiteral("waiting.bin"), 10);
        const QString afterCancel = makeFile(QStringLiteral("aftercancel.bin"), 10);
        const QString afterDone = makeFile(QStringLiteral("afterdone.bin"), 10);
        // All four files are 10 bytes long, so one script serves them all.
        scriptGoodServer(10, QString());
        // The answer takes at least 20 * 20 = 400 ms, which keeps the first upload running while
        // the second is queued and cancelled behind it.
        HttpScript slow = HttpScript::text(200, QByteArray(20, ' ') + json({{"code", 0}, {"token", "t"}}));
        slow.chunkSize = 1;
        slow.slowIntervalMs = 20;
        m_server.setReply("/filesys/ask_auth", slow);
        // Has to be set before the uploads start, because the callback reads it.
        g_afterCancel = afterCancel.toStdString();
        g_afterDone = afterDone.toStdString();

        std::map<std::string, std::string> none;
        QCOMPARE(upload_file(running.toUtf8().constData(), none), 0);
        QCOMPARE(upload_file(queued.toUtf8().constData(), none), 0);
        // Reported on this thread; the callback queues the next file from inside it.
        QCOMPARE(cancel_upload(queued.toUtf8().constData()), 1);
        QCOMPARE(valuesFor(queued), QList<int>{int(UPLOAD_PROGRESS_CANCELLED)});
        // The worker's report of the first file starts the last one the same way.
        QTRY_VERIFY_WITH_TIMEOUT(ended(afterDone), 20000);
        // The last file was queued only when the first one finished, after the file queued by the
        // cancel. Its end therefore comes last, and the other two can be checked without waiting
        // again.
        QCOMPARE(valuesFor(running).last(), 100);
        QCOMPARE(valuesFor(afterCancel).last(), 100);
        QCOMPARE(valuesFor(afterDone).last(), 100);
    }

    void cancelUnknownPath()
    {
        QCOMPARE(cancel_upload("/no/such/upload"), 0);
        QCOMPARE(cancel_upload(nullptr), 0);
    }

    void destroyAbortsAndStaysSilent()
    {
        const QString path = makeFile(QStringLiteral("stall.bin"), 100);
        HttpScript stall = HttpScript::text(200, json({{"code", 0}, {"token", "t"}}));
        // The server takes the request and holds back its answer, so the upload can end only by
        // being aborted.
        stall.stallAfter = 0;
        m_server.setReply("/filesys/ask_auth", stall);
        auto headers = headersFor(QString(), 100);
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
        QVERIFY(m_server.waitForRequests(1, 5000));
        // Polled, because the request may reach the server before the test sees the report of 0.
        // Once it is seen, no further report is due while the server stalls.
        QTRY_COMPARE(valuesFor(path), QList<int>{0});

        QElapsedTimer clock;
        clock.start();
        destroy_upload_sdk();
        QVERIFY2(clock.elapsed() < 3000, "destroy did not abort the transfer");
        // Read after destroy has returned. From then on no callback may run, and the aborted
        // upload gets no final value, not even a cancelled one.
        const int calls = m_callbackCount.loadAcquire();
        QCOMPARE(valuesFor(path), QList<int>{0});
        // Nothing runs any more: a new upload is refused until the next start.
        QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(UPLOAD_ERR_NOT_READY));
        QCOMPARE(m_callbackCount.loadAcquire(), calls);
    }

    // Bad input is refused by the return value alone, before anything is queued, which is why the
    // server must not have seen a request.
    void refusals()
    {
        const QString path = makeFile(QStringLiteral("plain.bin"), 10);
        std::map<std::string, std::string> none;
        QCOMPARE(upload_file(nullptr, none), int(UPLOAD_ERR_BAD_ARGUMENT));
        QCOMPARE(upload_file("", none), int(UPLOAD_ERR_BAD_ARGUMENT));
        QCOMPARE(upload_file((m_files.path() + "/missing.bin").toUtf8().constData(), none), int(UPLOAD_ERR_FILE));
        // A directory exists but is no file to upload, so it gets the same answer as a missing
        // path.
        QCOMPARE(upload_file(m_files.path().toUtf8().constData(), none), int(UPLOAD_ERR_FILE));

        // A line break in a value would add a header of its own to the request. A blank in a name,
        // tried next, would make the header line malformed.
        std::map<std::string, std::string> injected{{"X-Key-Uid", "1\r\nX-Other: 2"}};
        QCOMPARE(upload_file(path.toUtf8().constData(), injected), int(UPLOAD_ERR_BAD_ARGUMENT));
        std::map<std::string, std::string> badName{{"X Key", "1"}};
        QCOMPARE(upload_file(path.toUtf8().constData(), badName), int(UPLOAD_ERR_BAD_ARGUMENT));
        // Written in lower case, since header names do not depend on case and the check for
        // reserved ones must not either.
        std::map<std::string, std::string> reserved{{"x-upload-token", "forged"}};
        QCOMPARE(upload_file(path.toUtf8().constData(), reserved), int(UPLOAD_ERR_BAD_ARGUMENT));
        QCOMPARE(m_server.requestCount(), 0);

        // A path already waiting or running is refused once more.
        HttpScript stall = HttpScript::text(200, "{}");
        // Holds the first upload open, so its path is still in use when the same path is offered
        // again. The stalled upload is ended by the destroy in cleanup().
        stall.stallAfter = 0;
        m_server.setReply("/filesys/ask_auth", stall);
        QCOMPARE(upload_file(path.toUtf8().constData(), none), 0);
        QCOMPARE(upload_file(path.toUtf8().constData(), none), int(UPLOAD_ERR_BUSY));
    }

    void initRefusals()
    {
        TrackInfo track{"1.5.0.11", 1, "a"};
        // Already started by init().
        QVERIFY(!init_upload_sdk(m_files.path().toStdString(), "", &track, "rd"));
        destroy_upload_sdk();
        // With the SDK stopped, each of these calls has one bad argument: no environment, an
        // unknown one, and an empty directory.
        QVERIFY(!init_upload_sdk(m_files.path().toStdString(), "", &track, nullptr));
        QVERIFY(!init_upload_sdk(m_files.path().toStdString(), "", &track, "qa"));
        QVERIFY(!init_upload_sdk("", "", &track, "pd"));
        // The refused starts must leave nothing behind that blocks a proper one.
        QVERIFY(init_upload_sdk(m_files.path().toStdString(), "", &track, "pd"));
    }

    // The log uploader passes no tracking record: its uploads still run, with an empty one.
    void nullTrackUploadsWithEmptyRecord()
    {
        destroy_upload_sdk();
        QVERIFY(init_upload_sdk(m_files.path().toStdString(), "", nullptr, "pd"));
        // Registered again because this is a new start of the SDK. The context is null, so the
        // calls are recorded but not counted.
        register_progress(&recordProgress, nullptr);
        const QString path = makeFile(QStringLiteral("log_u.txt"), 1000);
        scriptGoodServer(1000, md5Of(path));
        std::map<std::string, std::string> none;
        QCOMPARE(upload_file(path.toUtf8().constData(), none), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(path), 10000);
        QCOMPARE(valuesFor(path).last(), 100);
        const QList<RecordedRequest> requests = m_server.requests();
        // Guards the access to the first request below, which would be out of range on an empty
        // list.
        QVERIFY(!requests.isEmpty());
        const QJsonObject auth = QJsonDocument::fromJson(requests.at(0).body).object();
        QCOMPARE(auth.value("uid").toDouble(), 0.0);
        QCOMPARE(auth.value("account").toString(), QString());
        QCOMPARE(auth.value("version").toString(), QString());
        QCOMPARE(auth.value("env").toString(), QStringLiteral("pd"));
    }

    // Plain http is accepted only where the traffic stays on this machine, written as an IPv4
    // address, a name or a bracketed IPv6 address. Anything else needs https, and an address in a
    // private network counts as remote.
    void endpoints_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://files.example.com/upload" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/upload" << true;
        QTest::newRow("http loopback name") << "http://localhost/upload" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:81/upload" << true;
        QTest::newRow("http remote") << "http://files.example.com/upload" << false;
        QTest::newRow("http private net") << "http://10.0.0.1/upload" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/upload" << false;
        // The scheme alone is not enough: three slashes leave the host empty, and that is refused
        // too.
        QTest::newRow("no host") << "https:///upload" << false;
        QTest::newRow("empty") << "" << false;
    }

    void endpoints()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        // Calls the check directly with no upload involved, so none of the hosts in the rows is
        // contacted.
        QCOMPARE(skyhaul::isAcceptableEndpoint(url.toStdString()), accepted);
    }
};

VX_TEST_CORE_MAIN(TestSkyhaul)
#include "tst_skyhaul.moc"
