/*
 * Drives the process-wide network manager against a scripted local server and checks both ends:
 * what a reply reports to its user and what the server recorded. A typical case sets a script for
 * a path, posts a request and runs the event loop until the reply's signals arrive. The HTTP
 * thread starts once before the first case and stops after the last, so the cases share it, the
 * network state it reports and the server. The user and the recorded requests are cleared after
 * each case, which lets every case index its requests from zero.
 */
#include "logcapture.h"
#include "objecttracker.h"
#include "testenvironment.h"

#include "httpserver.h"

#include "base/logfront.h"
#include "base/systeminfo.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httphelperbase.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httpthread.h"
#include "kevrin/settings/userconfig.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>
#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;
using VX::Test::objectsMadeBy;
using VX::Test::RecordedRequest;

namespace {

// Records what the base hands to a helper.
class RecordingHelper : public VX::HttpHelperBase {
public:
    using VX::HttpHelperBase::HttpHelperBase;

    // The fields are copied while the helper is being called, because the reply is released
    // afterwards and must not be read later.
    struct Call {
        QString kind;
        int status = 0;
        int curl = 0;
        QByteArray body;
        QString routing;
    };
    QList<Call> calls;
    // A QPointer turns null when its reply is deleted, which is how the cases see that the reply
    // was released.
    QList<QPointer<VX::HttpReply>> seen;

protected:
    void processReply(VX::HttpReply* reply) override { note(QStringLiteral("reply"), reply); }
    void processNetError(VX::HttpReply* reply) override { note(QStringLiteral("error"), reply); }

private:
    // Both overrides end up here, so calls holds one entry per notification in order of arrival,
    // and a second notification for the same reply shows as a second entry.
    void note(const QString& kind, VX::HttpReply* reply)
    {
        calls.append({kind, reply->httpError(), reply->curlError(), reply->resp(), reply->request().routing()});
        seen.append(reply);
    }
};

// Counts a reply's chunks on the test's thread. modify is emitted on the network thread, where
// a QSignalSpy would record it, unguarded, while the test reads it.
class ChunkCount : public QObject {
public:
    explicit ChunkCount(VX::HttpReply* reply)
    {
        // The queued connection runs the lambda on the thread this object lives in, so m_chunks
        // needs no lock. With this object as context, notices still pending when it is destroyed
        // are dropped.
        connect(reply, &VX::HttpReply::modify, this, [this] { ++m_chunks; }, Qt::QueuedConnection);
    }

    // True once a chunk came after this count was made.
    bool waitForFirst(int timeoutMs)
    {
        // qWaitFor processes events while it waits; a plain sleep would never let the queued
        // lambda run.
        return QTest::qWaitFor([this] { return m_chunks > 0; }, VX::Test::scaledTimeout(timeoutMs));
    }

private:
    int m_chunks = 0;
};

// Two entries give {"items":[{"id":0,"name":"entry"},{"id":1,"name":"entry"}]}. The running id
// makes every entry differ, so lost, repeated or swapped parts show in a comparison.
QByteArray largeJson(int entries)
{
    QByteArray body = "{\"items\":[";
    for (int i = 0; i < entries; ++i)
        body += (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(i) + ",\"name\":\"entry\"}";
    return body + "]}";
}

// Header lines we set ourselves; those libcurl adds on its own are left out.
QList<QByteArray> ownLines(const RecordedRequest& request)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : request.headerLines) {
        // Only the name is lower-cased for the lookup; the line itself is kept as received, so
        // case, order and duplicates still count in the comparison. A line of ours under one of
        // these four names would be left out as well.
        const QByteArray name = line.left(line.indexOf(':')).toLower();
        if (name == "host" || name == "accept" || name == "content-length" || name == "expect")
            continue;
        lines << line;
    }
    return lines;
}

} // namespace

class TestNetworkManager : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Points to the shared instance, which this class does not own; set in initTestCase before any
    // case uses it.
    VX::GlobalNetworkManager* m_manager = nullptr;

    QString url(const QString& path) const { return m_server.url(path); }

    // The caller has to delete the reply or hand it to something that does. The default headers
    // are taken when setDefaultHeaders is called, so a user must be set up before this.
    VX::HttpReply* post(const QString& path, const QByteArray& body = "{}")
    {
        VX::HttpRequest request;
        request.setUrl(url(path));
        request.setDefaultHeaders();
        request.setBody(body);
        return m_manager->post(request);
    }

    // Uses the progress variant, whose reply keeps only the latest chunk instead of the whole
    // body, and leaves the default headers out. The caller owns the result.
    VX::HttpProgressReply* download(const QString& path)
    {
        VX::HttpRequest request;
        request.setUrl(url(path));
        return m_manager->getWithProgress(request);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_manager = VX::GlobalNetworkManager::instance();
        m_manager->startThread();
    }

    void cleanupTestCase()
    {
        VX::UserConfig::DestroyInstance();
        // The HTTP thread ends before the server does, so no transfer is left running against a
        // server that is going away.
        m_manager->exitThread();
        m_server.stop();
    }

    void cleanup()
    {
        // Runs after every data row too, also when a check failed and left the case early, so a
        // user created by one row cannot add header lines to the next.
        VX::UserConfig::DestroyInstance();
        m_server.clearRequests();
    }

    void headerLinesOnTheWire_data()
    {
        QTest::addColumn<int>("user");  // 0 nobody, 1 empty token, 2 token
        QTest::addColumn<bool>("defaults");
        // Three kinds of user, each with and without default headers, make six rows.
        for (int user = 0; user < 3; ++user) {
            const char* names[] = {"no user", "empty token", "token"};
            QTest::addRow("%s, default headers", names[user]) << user << true;
            QTest::addRow("%s, no default headers", names[user]) << user << false;
        }
    }

    void headerLinesOnTheWire()
    {
        QFETCH(int, user);
        QFETCH(bool, defaults);
        const QByteArray uid = "vx-uid:4000000001";
        const QByteArray token = "vx-token:tok-123";
        if (user > 0) {
            QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000000")));
            // The user has to exist before setDefaultHeaders and post, since both add the user's
            // lines. The id is above the signed 32-bit range, so a signed conversion on the way
            // would show up as a negative number.
            VX::UserConfig::GetInstance()->SetUid(4000000001u);
            VX::UserConfig::GetInstance()->SetToken(user == 2 ? QStringLiteral("tok-123") : QString());
        }
        m_server.setReply("/headers", HttpScript::text(200, "{}"));
        VX::HttpRequest request;
        request.setUrl(url(QStringLiteral("/headers")));
        if (defaults)
            request.setDefaultHeaders();
        request.setBody("{}");
        QPointer<VX::HttpReply> reply = m_manager->post(request);
        // The spy is attached only after the post, here and in other cases: they count on finished
        // not being delivered before the event loop runs.
        QSignalSpy finished(reply.data(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));

        // The exact sequence, duplicates included. With a token and default headers it has 14
        // lines: Connection, uid, token and Content-Type from the request, then the ten that the
        // manager adds, where uid, token, Content-Type and Connection come a second time. With no
        // user and no defaults nine remain.
        QList<QByteArray> expected{"Connection:close"};
        auto userLines = [&] {
            if (user > 0)
                expected << uid;
            // An empty token leaves the token line out altogether, while the uid line stays.
            if (user == 2)
                expected << token;
        };
        if (defaults) {
            userLines();
            expected << "Content-Type:application/json";
        }
        expected << "vx-version:1.5.0.11" << "vx-appid:2";
        userLines();
        // The brand goes out as its raw bytes, the model after a conversion to Latin-1. The
        // network type is asked for again here, so the row expects the same answer as at the time
        // of the post.
        expected << "vx-brand:" + QByteArray::fromStdString(VX::SystemInfo::GetBrand())
                 << "vx-model:" + QString::fromStdString(VX::SystemInfo::GetModel()).toLatin1()
                 << "vx-type:1"
                 << (VX::SystemInfo::GetWifiInfo() ? QByteArray("vx-nettype:5") : QByteArray("vx-nettype:6"))
                 << "Content-Type:application/json"
                 << "Connection:close";

        QCOMPARE(reply->request().header(), expected);
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].body, QByteArray("{}"));
        // Checked on the wire as well: the list in the reply's request says only what was handed
        // over, this one what the server got.
        QCOMPARE(ownLines(requests[0]), expected);
        delete reply.data();
    }

    void getSendsTheSameLinesAsPost()
    {
        m_server.setReply("/same", HttpScript::text(200, "{}"));
        VX::HttpRequest request;
        request.setUrl(url(QStringLiteral("/same")));
        request.setDefaultHeaders();
        std::unique_ptr<VX::HttpReply> get(m_manager->get(request));
        std::unique_ptr<VX::HttpReply> progress(m_manager->getWithProgress(request));
        QSignalSpy first(get.get(), &VX::HttpReply::finished);
        QSignalSpy second(progress.get(), &VX::HttpReply::finished);
        // The two transfers may finish in either order, so one condition waits for both.
        QTRY_VERIFY_WITH_TIMEOUT(first.count() == 1 && second.count() == 1, 5000);
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(ownLines(requests[0]), get->request().header());
        // Both recorded requests are compared with the same list, so it does not matter which of
        // the two arrived first.
        QCOMPARE(ownLines(requests[1]), get->request().header());
    }

    void refusedHeaderNeverReachesTheWire()
    {
        m_server.setReply("/refused", HttpScript::text(200, "{}"));
        VX::HttpRequest request;
        request.setUrl(url(QStringLiteral("/refused")));
        // Accepted as it stands, this text would be sent as two header lines. addHeader reports
        // the refusal by returning false and the request stays usable, as the next line shows.
        QVERIFY(!request.addHeader(QStringLiteral("X-Note:a\r\nInjected:1")));
        QVERIFY(request.addHeader(QStringLiteral("X-Note:fine")));
        std::unique_ptr<VX::HttpReply> reply(m_manager->get(request));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        // value(0) gives an empty record if nothing arrived, so the comparison below fails instead
        // of an index running out of range.
        const RecordedRequest recorded = m_server.requests().value(0);
        QCOMPARE(recorded.headerValues("X-Note"), QList<QByteArray>{"fine"});
        QVERIFY(recorded.headerValues("Injected").isEmpty());
    }

    void statusReachesTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasError");
        QTest::newRow("200") << 200 << false;
        QTest::newRow("404") << 404 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("401") << 401 << true;
    }

    void statusReachesTheCaller()
    {
        QFETCH(int, status);
        QFETCH(bool, hasError);
        const QByteArray body = "{\"code\":" + QByteArray::number(status) + "}";
        m_server.setReply("/status", HttpScript::text(status, body));
        QSignalSpy fatal(m_manager, &VX::GlobalNetworkManager::httpFatalErrorOccurred);
        std::unique_ptr<VX::HttpReply> reply(post(QStringLiteral("/status")));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QSignalSpy netError(reply.get(), &VX::HttpReply::netError);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        // An error status is not a transport failure. For 404 libcurl reports 0, httpError is 404,
        // hasError is true, the body is kept, and netError stays silent.
        QCOMPARE(reply->curlError(), 0);
        QCOMPARE(reply->httpError(), status);
        QCOMPARE(reply->hasError(), hasError);
        QCOMPARE(reply->resp(), body);
        QVERIFY(reply->headerText().startsWith("HTTP/1.1 " + QByteArray::number(status)));
        QCOMPARE(netError.count(), 0);
        // The fatal report comes from the worker's own queued notice.
        QTest::qWait(50);
        // Of the four statuses only 401 raises the signal; 404 and 500 are left to the reply's
        // user.
        QCOMPARE(fatal.count(), status == 401 ? 1 : 0);
    }

    void fatalErrorOncePerTransfer()
    {
        m_server.setReply("/unauthorised", HttpScript::text(401, "{}"));
        QSignalSpy fatal(m_manager, &VX::GlobalNetworkManager::httpFatalErrorOccurred);
        std::unique_ptr<VX::HttpReply> first(post(QStringLiteral("/unauthorised")));
        std::unique_ptr<VX::HttpReply> second(post(QStringLiteral("/unauthorised")));
        QTRY_COMPARE_WITH_TIMEOUT(fatal.count(), 2, 5000);
        // Gives a surplus report time to arrive; without the wait a third one would go unnoticed.
        QTest::qWait(100);
        QCOMPARE(fatal.count(), 2);
    }

    void redirectIsFollowed()
    {
        HttpScript moved;
        // The target is a full URL on the same server, so both steps show up in one list of
        // requests.
        moved.redirectTo = url(QStringLiteral("/new")).toLatin1();
        m_server.setReply("/old", moved);
        m_server.setReply("/new", HttpScript::text(200, "{\"where\":\"new\"}"));
        VX::HttpRequest request;
        request.setUrl(url(QStringLiteral("/old")));
        std::unique_ptr<VX::HttpReply> reply(m_manager->get(request));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(reply->httpError(), 200);
        QCOMPARE(reply->resp(), QByteArray("{\"where\":\"new\"}"));
        // The header text gathers the lines of every answer on the way: one status line from the
        // redirect and one from the final answer. Code that looks up a header there has to expect
        // both blocks.
        QCOMPARE(reply->headerText().count("HTTP/1.1 "), 2);
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].path, QByteArray("/new"));
    }

    void transportFailureGivesNetErrorThenFinished()
    {
        VX::HttpRequest request;
        // Nobody listens on this port, so the connection is refused and the transfer fails without
        // an answer.
        request.setUrl(QStringLiteral("http://127.0.0.1:%1/nobody").arg(HttpServer::closedPort()));
        request.setBody("{}");
        std::unique_ptr<VX::HttpReply> reply(m_manager->post(request));
        QStringList order;
        connect(reply.get(), &VX::HttpReply::netError, this, [&] { order << QStringLiteral("netError"); });
        connect(reply.get(), &VX::HttpReply::finished, this, [&] { order << QStringLiteral("finished"); });
        // progressStopped is recorded only so that it would show in the list if it came; a failed
        // transfer must not look like a stopped one.
        connect(reply.get(), &VX::HttpReply::progressStopped, this, [&] { order << QStringLiteral("stopped"); });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
        QCOMPARE(order, (QStringList{QStringLiteral("netError"), QStringLiteral("finished")}));
        QCOMPARE(reply->curlError(), 7);  // could not connect
        // No status line ever arrived, so the status stays 0.
        QCOMPARE(reply->httpError(), 0);
        QVERIFY(reply->hasError());
        QVERIFY(!reply->curlErrorString().isEmpty());
    }

    void networkStateIsEdgeTriggered()
    {
        m_server.setReply("/ok", HttpScript::text(200, "{}"));
        const QString failing = QStringLiteral("http://127.0.0.1:%1/x").arg(HttpServer::closedPort());
        // True means that the transfer ended, whether it worked or failed; the reply is deleted on
        // return. The outcome is read from the state signal instead.
        auto run = [&](const QString& target) {
            VX::HttpRequest request;
            request.setUrl(target);
            std::unique_ptr<VX::HttpReply> reply(m_manager->post(request));
            QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
            return finished.wait(VX::Test::scaledTimeout(5000));
        };
        // The case before this one ends with a failed transfer, so the state is brought to working
        // first and the spy attached after that. Otherwise the counts would depend on which cases
        // ran earlier.
        QVERIFY(run(url(QStringLiteral("/ok"))));  // start from a working network
        QSignalSpy state(m_manager, &VX::GlobalNetworkManager::netWorkStateChanged);
        QVERIFY(run(failing));
        QVERIFY(run(failing));
        QVERIFY(run(url(QStringLiteral("/ok"))));
        QVERIFY(run(url(QStringLiteral("/ok"))));
        // Four transfers, failed, failed, good, good, give two signals: 1 at the first failure and
        // 0 at the first success. The repeats change nothing and are not reported.
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.at(0).at(0).toInt(), 1);
        QCOMPARE(state.at(1).at(0).toInt(), 0);

        // A 500 answer still means the network works.
        m_server.setReply("/broken", HttpScript::text(500, "{}"));
        QVERIFY(run(failing));
        QVERIFY(run(url(QStringLiteral("/broken"))));
        // The failure gives the third signal and the 500 answer the fourth, with 0 for a working
        // network.
        QCOMPARE(state.count(), 4);
        QCOMPARE(state.at(3).at(0).toInt(), 0);
    }

    void chunksAndProgressArriveBeforeTheEnd()
    {
        HttpScript slow;
        // Ten pieces of 4000 bytes, 20 ms apart. The two halves differ, so chunks joined in the
        // wrong order would not compare equal.
        slow.body = QByteArray(20000, 'x') + QByteArray(20000, 'y');
        slow.chunked = true;
        slow.chunkSize = 4000;
        slow.slowIntervalMs = 20;
        m_server.setReply("/slow", slow);
        std::unique_ptr<VX::HttpProgressReply> reply(download(QStringLiteral("/slow")));
        QStringList events;
        QByteArray received;
        qint64 lastReceived = 0;
        // modify comes from the HTTP thread, and the context object makes Qt queue the call to
        // this thread. That is why the lambda may use the local variables without a lock.
        connect(reply.get(), &VX::HttpReply::modify, this, [&](const QByteArray& chunk) {
            events << QStringLiteral("chunk");
            received += chunk;
        });
        connect(reply.get(), &VX::HttpProgressReply::progressChanged, this, [&] {
            events << QStringLiteral("progress");
            lastReceived = reply->receivedBytes();
        });
        connect(reply.get(), &VX::HttpReply::finished, this, [&] { events << QStringLiteral("end"); });
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("end")), 10000);
        // Lets stray events arrive after the end; only then does the check that "end" came last
        // mean something.
        QTest::qWait(50);
        QCOMPARE(events.last(), QStringLiteral("end"));
        QCOMPARE(events.count(QStringLiteral("end")), 1);
        // Pieces may be merged on their way, so fewer than the ten sent are accepted.
        QVERIFY(events.count(QStringLiteral("chunk")) >= 5);
        QVERIFY(events.count(QStringLiteral("progress")) >= 2);
        QCOMPARE(received, slow.body);
        QCOMPARE(lastReceived, qint64(slow.body.size()));
        // A progress reply keeps only the latest chunk.
        QVERIFY(reply->resp().size() <= 4000);
        QVERIFY(!reply->hasError());
    }

    void stopGivesProgressStoppedOnly()
    {
        HttpScript slow;
        // 100 pieces at 20 ms take about two seconds, which leaves time to stop the transfer in
        // the middle.
        slow.body = QByteArray(100000, 'z');
        slow.chunkSize = 1000;
        slow.slowIntervalMs = 20;
        m_server.setReply("/stoppable", slow);
        std::unique_ptr<VX::HttpProgressReply> reply(download(QStringLiteral("/stoppable")));
        QSignalSpy stopped(reply.get(), &VX::HttpReply::progressStopped);
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QSignalSpy netError(reply.get(), &VX::HttpReply::netError);
        ChunkCount chunk(reply.get());
        // Stopping only after the first chunk makes sure that the answer has begun, so the status
        // below is already 200.
        QVERIFY(chunk.waitForFirst(5000));
        reply->setStopped(true);
        // The flag reads back at once, but the transfer ends later, when the HTTP thread has
        // noticed it; progressStopped marks that moment.
        QVERIFY(reply->isStopped());
        QVERIFY(stopped.wait(VX::Test::scaledTimeout(5000)));
        // Time for a finished or netError that must not follow the stop.
        QTest::qWait(100);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(netError.count(), 0);
        // 42 is libcurl's code for a transfer aborted by a callback. A requested stop leaves this
        // code behind but does not count as an error, so a user has to look at isStopped or the
        // signal, not at hasError.
        QCOMPARE(reply->curlError(), 42);
        QCOMPARE(reply->httpError(), 200);
        QVERIFY(!reply->hasError());
    }

    // A progress reply given a file: the HTTP thread writes the body there and hands no chunk
    // to this thread; progress comes at a bounded rate, and once more with the final counts
    // before the end. A body the file cannot take (a failed write, a body beyond the limit,
    // announced or received) ends the transfer as stopped, says why, and leaves the network
    // state alone.
    void bodyFile_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("readOnly");
        // 0 means no limit. The body has 60000 bytes, so the row with exactly that limit shows
        // that the bound itself is still allowed.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("end");
        QTest::newRow("written") << false << false << qint64(0) << "finished";
        QTest::newRow("written, no length announced") << true << false << qint64(0) << "finished";
        QTest::newRow("within the limit") << false << false << qint64(60000) << "finished";
        QTest::newRow("write fails") << false << true << qint64(0) << "write failed";
        // With an announced length the excess is known from the header; the chunked row below has
        // no length and can only be caught while the bytes come in.
        QTest::newRow("announced beyond the limit") << false << false << qint64(30000) << "too large";
        QTest::newRow("received beyond the limit") << true << false << qint64(30000) << "too large";
    }

    void bodyFile()
    {
        QFETCH(bool, chunked);
        QFETCH(bool, readOnly);
        QFETCH(qint64, limit);
        QFETCH(QString, end);
        HttpScript paced;
        // 60 pieces of 1000 bytes, 10 ms apart, so the transfer lasts long enough for several
        // progress reports.
        paced.body = QByteArray(30000, 'p') + QByteArray(30000, 'q');
        paced.chunked = chunked;
        paced.chunkSize = 1000;
        paced.slowIntervalMs = 10;
        m_server.setReply("/tofile", paced);
        QTemporaryFile file;
        QVERIFY(file.open());
        // A second handle on the same file, opened only for reading: writing through it fails, and
        // the file can still be inspected afterwards.
        QFile readOnlyFile(file.fileName());
        QVERIFY(readOnlyFile.open(QIODevice::ReadOnly));

        VX::HttpRequest request;
        request.setUrl(url(QStringLiteral("/tofile")));
        // createReply only builds the reply. File, limit and connections must all be in place
        // before queue() hands it to the HTTP thread. The cast holds because the progress method
        // is asked for here.
        std::unique_ptr<VX::HttpProgressReply> reply(
            static_cast<VX::HttpProgressReply*>(m_manager->createReply(request, VX::HttpMethodGetWithProgress)));
        QVERIFY(reply->setBodyFile(readOnly ? readOnlyFile.handle() : file.handle()));
        reply->setBodyLimit(limit);
        // Ours to close: the reply holds a descriptor of its own.
        readOnlyFile.close();
        int chunks = 0;
        QList<qint64> reports;
        connect(reply.get(), &VX::HttpReply::modify, this, [&chunks] { ++chunks; }, Qt::QueuedConnection);
        // Queued, so receivedBytes is read on this thread when the notice is handled, which may be
        // a little later than the report was made.
        connect(reply.get(), &VX::HttpProgressReply::progressChanged, this,
                [&reports, &reply] { reports << reply->receivedBytes(); }, Qt::QueuedConnection);
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QSignalSpy stopped(reply.get(), &VX::HttpReply::progressStopped);
        QSignalSpy netError(reply.get(), &VX::HttpReply::netError);
        QSignalSpy state(m_manager, &VX::GlobalNetworkManager::netWorkStateChanged);
        QElapsedTimer clock;
        clock.start();
        m_manager->queue(reply.get());
        // Either ending is accepted here, so a row with the wrong one fails at the checks below
        // instead of running into the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count() + stopped.count(), 1, 10000);
        const qint64 took = clock.elapsed();
        QTest::qWait(50);
        QCOMPARE(finished.count() + stopped.count(), 1);
        QCOMPARE(netError.count(), 0);
        // Holds for the stopped rows as well: a full disk or a body that is too large says nothing
        // about the network.
        QCOMPARE(state.count(), 0);
        QCOMPARE(chunks, 0);
        QVERIFY(reply->resp().isEmpty());
        // A fresh handle reads from the start of the file, wherever the writing one stands.
        QFile result(file.fileName());
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QByteArray written = result.readAll();
        if (end == QLatin1String("finished")) {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(written, paced.body);
            QVERIFY(!reply->hasError());
            QCOMPARE(reply->bodyFileError(), 0);
            QVERIFY(!reply->bodyLimitExceeded());
            // Reported while the body came (over about 600 ms), at most once an interval, and
            // with the final count last.
            const qint64 most = took / VX::HttpProgressReply::bodyFileProgressIntervalMs + 3;
            // At least one report while the body came and one at the end. The upper bound grows
            // with the measured time, so a slow machine does not break the check.
            QVERIFY2(reports.size() >= 2 && reports.size() <= most,
                     qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports.size()).arg(took)));
            QCOMPARE(reports.last(), qint64(paced.body.size()));
            QCOMPARE(reply->receivedBytes(), qint64(paced.body.size()));
            return;
        }
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(reply->curlError(), 42);
        QVERIFY(!reply->hasError());
        if (end == QLatin1String("write failed")) {
            // The system's error for writing to a descriptor that is not open for writing. It is
            // kept apart from the limit flag, so a user can tell the two reasons for a stop.
            QCOMPARE(reply->bodyFileError(), EBADF);
            QVERIFY(written.isEmpty());
        } else {
            QVERIFY(reply->bodyLimitExceeded());
            QCOMPARE(reply->bodyFileError(), 0);
            // What was written must stay within the limit and be an unchanged beginning of the
            // body. An empty file satisfies this too.
            QVERIFY2(written.size() <= limit, qPrintable(QString::number(written.size())));
            QCOMPARE(written, paced.body.left(written.size()));
        }
    }

    void stalledApiCallIsAbandoned()
    {
        HttpScript stall;
        stall.body = QByteArray(5000, 's');
        stall.stallAfter = 10;
        m_server.setReply("/stall", stall);
        // The server goes silent after a few bytes, so one second of low speed is enough to give
        // up. The setting belongs to the shared manager and has to be in place before the post.
        m_manager->setLowSpeedTimeSeconds(1);
        std::unique_ptr<VX::HttpReply> reply(post(QStringLiteral("/stall")));
        QSignalSpy netError(reply.get(), &VX::HttpReply::netError);
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        // Put back before the checks below, because a failed check leaves the function and later
        // cases would run with the short time.
        m_manager->setLowSpeedTimeSeconds(30);
        QCOMPARE(netError.count(), 1);
        QCOMPARE(reply->curlError(), 28);  // operation timed out
        QVERIFY(reply->hasError());
    }

    void deletingARunningReplyDropsItsTransfer()
    {
        HttpScript slow;
        // About two seconds of data, so the reply is deleted while its transfer is still running.
        slow.body = QByteArray(200000, 'd');
        slow.chunkSize = 1000;
        slow.slowIntervalMs = 10;
        m_server.setReply("/dropped", slow);
        VX::HttpReply* reply = post(QStringLiteral("/dropped"));
        // The count is tied to the reply only by a connection, which Qt removes when the reply is
        // deleted, so it may outlive the reply.
        ChunkCount chunk(reply);
        QVERIFY(chunk.waitForFirst(5000));
        delete reply;
        // The worker gives the transfer up, so the server sees the connection close.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 5000);
        m_server.setReply("/after", HttpScript::text(200, "{}"));
        // A transfer after the dropped one shows that the HTTP thread still works and did not stay
        // tied to the deleted reply.
        std::unique_ptr<VX::HttpReply> next(post(QStringLiteral("/after")));
        QSignalSpy finished(next.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(!next->hasError());
    }

    // The worker keeps the handles of finished transfers for the next ones: nothing of one
    // request, its method, body, progress report or stop, may show in the next.
    void nothingCarriesOverToTheNextTransfer()
    {
        m_server.setReply("/first", HttpScript::text(200, "{\"n\":1}"));
        m_server.setReply("/second", HttpScript::text(200, "{\"n\":2}"));
        m_server.setReply("/fourth", HttpScript::text(200, "{\"n\":4}"));
        HttpScript slow;
        slow.body = QByteArray(100000, 'p');
        slow.chunkSize = 1000;
        slow.slowIntervalMs = 20;
        m_server.setReply("/third", slow);

        // The order of the four matters, as each follows one that could leave something behind: a
        // POST with a body, a plain GET, a progress GET that is stopped, and a POST again. Each
        // one ends before the next begins, so its handle is free for reuse.
        std::unique_ptr<VX::HttpReply> first(post(QStringLiteral("/first"), "{\"body\":\"of the first\"}"));
        QSignalSpy firstDone(first.get(), &VX::HttpReply::finished);
        QVERIFY(firstDone.wait(VX::Test::scaledTimeout(5000)));

        VX::HttpRequest plainGet;
        plainGet.setUrl(url(QStringLiteral("/second")));
        std::unique_ptr<VX::HttpReply> second(m_manager->get(plainGet));
        QSignalSpy secondDone(second.get(), &VX::HttpReply::finished);
        QVERIFY(secondDone.wait(VX::Test::scaledTimeout(5000)));

        std::unique_ptr<VX::HttpProgressReply> third(download(QStringLiteral("/third")));
        ChunkCount thirdChunk(third.get());
        QSignalSpy thirdStopped(third.get(), &VX::HttpReply::progressStopped);
        QVERIFY(thirdChunk.waitForFirst(5000));
        // Leaves behind an aborted transfer; if its stop or progress report stuck to the handle,
        // the fourth transfer would end early too.
        third->setStopped(true);
        QVERIFY(thirdStopped.wait(VX::Test::scaledTimeout(5000)));

        std::unique_ptr<VX::HttpReply> fourth(post(QStringLiteral("/fourth"), "{}"));
        QSignalSpy fourthDone(fourth.get(), &VX::HttpReply::finished);
        QSignalSpy fourthStopped(fourth.get(), &VX::HttpReply::progressStopped);
        QVERIFY(fourthDone.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(fourthStopped.count(), 0);
        QCOMPARE(fourth->curlError(), 0);
        QCOMPARE(fourth->resp(), QByteArray("{\"n\":4}"));

        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].body, QByteArray("{\"body\":\"of the first\"}"));
        QCOMPARE(requests[1].method, QByteArray("GET"));
        QVERIFY(requests[1].body.isEmpty());
        // A body size left over from the first POST would show here as a length on a GET.
        QVERIFY(requests[1].headerValues("Content-Length").isEmpty());
        QCOMPARE(ownLines(requests[1]), second->request().header());
        QCOMPARE(requests[2].method, QByteArray("GET"));
        QCOMPARE(requests[3].method, QByteArray("POST"));
        QCOMPARE(requests[3].body, QByteArray("{}"));
        QCOMPARE(second->resp(), QByteArray("{\"n\":2}"));
        // One status line only: header text of the first transfer must not be carried into this
        // one.
        QCOMPARE(second->headerText().count("HTTP/1.1 "), 1);
    }

    // The certificate check holds on every transfer, also on a handle that served others before.
    void selfSignedPeerIsRefused()
    {
        // A plain transfer goes first, so the handle it used can serve the refused ones below.
        m_server.setReply("/before", HttpScript::text(200, "{}"));
        std::unique_ptr<VX::HttpReply> before(post(QStringLiteral("/before")));
        QSignalSpy beforeDone(before.get(), &VX::HttpReply::finished);
        QVERIFY(beforeDone.wait(VX::Test::scaledTimeout(5000)));

        QByteArray certificate;
        QByteArray key;
        QVERIFY(HttpServer::makeSelfSignedCertificate(&certificate, &key));
        HttpServer tls;
        QVERIFY(tls.startTls(certificate, key));
        tls.setReply("/secret", HttpScript::text(200, "{\"never\":\"read\"}"));
        // The second round follows a refused transfer and has to be refused just the same.
        for (int i = 0; i < 2; ++i) {
            VX::HttpRequest request;
            request.setUrl(tls.url(QStringLiteral("/secret")));
            std::unique_ptr<VX::HttpReply> reply(m_manager->get(request));
            QSignalSpy netError(reply.get(), &VX::HttpReply::netError);
            QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
            QVERIFY(finished.wait(VX::Test::scaledTimeout(10000)));
            QCOMPARE(netError.count(), 1);
            // 60: the peer's certificate failed verification.
            QCOMPARE(reply->curlError(), 60);
            QVERIFY(reply->resp().isEmpty());
        }
        // The certificate is refused during the TLS handshake, before any HTTP data is sent, so
        // the server has no request to record.
        QVERIFY(tls.requests().isEmpty());
    }

    void concurrentTransfersDoNotWaitForEachOther()
    {
        HttpScript slow;
        slow.body = QByteArray(40000, 'q');
        slow.chunkSize = 1000;
        slow.slowIntervalMs = 25;  // about a second
        m_server.setReply("/long", slow);
        m_server.setReply("/short", HttpScript::text(200, "{\"fast\":true}"));
        std::unique_ptr<VX::HttpProgressReply> longOne(download(QStringLiteral("/long")));
        QSignalSpy longFinished(longOne.get(), &VX::HttpReply::finished);
        ChunkCount firstChunk(longOne.get());
        // The long transfer has to be under way before the short one is posted; otherwise the
        // short one might simply have been first.
        QVERIFY(firstChunk.waitForFirst(5000));
        std::unique_ptr<VX::HttpReply> shortOne(post(QStringLiteral("/short")));
        QSignalSpy shortFinished(shortOne.get(), &VX::HttpReply::finished);
        QVERIFY(shortFinished.wait(VX::Test::scaledTimeout(5000)));
        // The short reply came while the long one was still running. If transfers ran one after
        // the other, the long one would have finished by now.
        QCOMPARE(longFinished.count(), 0);
        QVERIFY(longFinished.wait(VX::Test::scaledTimeout(10000)));
    }

    void helperRouting_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("gzip");
        // Sent as written here, since the rows differ in case and in the blank after the colon,
        // and all of these spellings have to be recognised.
        QTest::addColumn<QByteArray>("encodingHeader");
        QTest::addColumn<QString>("expectedKind");
        QTest::addColumn<bool>("inflated");
        QTest::newRow("200 plain") << 200 << false << QByteArray() << "reply" << false;
        QTest::newRow("200 gzip") << 200 << true << QByteArray("Content-Encoding: gzip") << "reply" << true;
        QTest::newRow("200 gzip lower case") << 200 << true << QByteArray("content-encoding: gzip") << "reply" << true;
        QTest::newRow("200 gzip upper case") << 200 << true << QByteArray("CONTENT-ENCODING: GZIP") << "reply" << true;
        QTest::newRow("200 gzip without blank") << 200 << true << QByteArray("Content-Encoding:gzip") << "reply" << true;
        QTest::newRow("404") << 404 << false << QByteArray() << "error" << false;
        QTest::newRow("500") << 500 << false << QByteArray() << "error" << false;
        // Bodies are inflated only on the way to processReply; processNetError gets the bytes as
        // they came.
        QTest::newRow("500 gzip stays as sent") << 500 << true << QByteArray("Content-Encoding: gzip") << "error" << false;
    }

    void helperRouting()
    {
        QFETCH(int, status);
        QFETCH(bool, gzip);
        QFETCH(QByteArray, encodingHeader);
        QFETCH(QString, expectedKind);
        QFETCH(bool, inflated);
        const QByteArray body = largeJson(800);  // several inflate steps
        HttpScript script = HttpScript::text(status, body);
        script.gzip = gzip;
        script.encodingHeader = encodingHeader;
        // The helper sees the last part of the path as the routing, so /api/routed_key gives
        // "routed_key".
        m_server.setReply("/api/routed_key", script);

        RecordingHelper helper;
        VX::GlobalNetworkManager::postJsonRequest(url(QStringLiteral("/api/routed_key")), "{\"a\":1}", &helper);
        QTRY_COMPARE_WITH_TIMEOUT(helper.calls.size(), 1, 5000);
        // A second notification for the same reply would arrive in this time.
        QTest::qWait(50);
        QCOMPARE(helper.calls.size(), 1);
        QCOMPARE(helper.calls[0].kind, expectedKind);
        QCOMPARE(helper.calls[0].status, status);
        QCOMPARE(helper.calls[0].routing, QStringLiteral("routed_key"));
        // The remaining case is the compressed 500 answer: the helper must get exactly the
        // compressed bytes, which relies on gzipCompress giving the same output for the same
        // input.
        if (inflated || !gzip)
            QCOMPARE(helper.calls[0].body, body);
        else
            QCOMPARE(helper.calls[0].body, VX::Test::HttpServer::gzipCompress(body));
        QTRY_VERIFY(helper.seen[0].isNull());  // released
    }

    void helperHearsOfTransportFailureOnce()
    {
        RecordingHelper helper;
        VX::GlobalNetworkManager::getUrlRequest(
            QStringLiteral("http://127.0.0.1:%1/user/info").arg(HttpServer::closedPort()), &helper);
        QTRY_COMPARE_WITH_TIMEOUT(helper.calls.size(), 1, 5000);
        QTRY_VERIFY(helper.seen[0].isNull());
        // A transport failure emits netError and then finished. The helper must hear of it once,
        // so the finished that follows must not lead to a second call; the count is read after the
        // release, when nothing more can come from this reply.
        QCOMPARE(helper.calls.size(), 1);
        QCOMPARE(helper.calls[0].kind, QStringLiteral("error"));
        QCOMPARE(helper.calls[0].curl, 7);
    }

    void secretsStayOutOfTheLog()
    {
        m_server.setReply("/user/auth/login", HttpScript::text(200, "{\"code\":0,\"token\":\"reply-t0ken\"}"));
        m_server.setReply("/user/upload_photo", HttpScript::text(200, "{}"));
        // Sink and level are process-wide, so both are saved here and put back once the transfers
        // are done.
        const VX::LogSink previous = VX::logSink();
        const int previousLevel = VX::logMinLevel();
        // Lowered so that debug lines reach the capture too; a secret in one of them would
        // otherwise go unnoticed.
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::setLogSink(LogCapture::sink);
        RecordingHelper helper;
        VX::GlobalNetworkManager::postJsonRequest(url(QStringLiteral("/user/auth/login")),
                                                  "{\"phoneno\":\"13800000000\",\"pwd\":\"s3cret-pass\"}", &helper);
        QTRY_COMPARE_WITH_TIMEOUT(helper.calls.size(), 1, 5000);
        VX::HttpRequest upload;
        upload.setUrl(url(QStringLiteral("/user/upload_photo")));
        // The explicit length keeps the bytes from the first zero onwards, and the log line below
        // must name all 12.
        upload.setBody(QByteArray("\x89PNG\r\n\x1a\n\x00\x01\x02\x03", 12));
        std::unique_ptr<VX::HttpReply> reply(m_manager->post(upload));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        VX::setLogSink(previous);
        VX::setLogMinLevel(previousLevel);

        const QStringList lines = LogCapture::lines();
        // The checks for missing text would also pass on an empty log. These three flags show that
        // request, reply and upload were in fact logged.
        bool sawRequest = false;
        bool sawReply = false;
        bool sawUpload = false;
        for (const QString& line : lines) {
            QVERIFY2(!line.contains("s3cret-pass"), qPrintable(line));
            QVERIFY2(!line.contains("reply-t0ken"), qPrintable(line));
            QVERIFY2(!line.contains("PNG"), qPrintable(line));
            // Masking covers the value only: the phone number and the key "pwd" stay readable.
            sawRequest = sawRequest || (line.contains("13800000000") && line.contains("pwd"));
            sawReply = sawReply || line.contains("HTTP RESPONSE (login)");
            sawUpload = sawUpload || line.contains("<binary, 12 bytes>");
        }
        QVERIFY(sawRequest);
        QVERIFY(sawReply);
        QVERIFY(sawUpload);
    }

    void plainReplyChunksAreNotRepeated()
    {
        // 2000 entries make about 53000 bytes, sent in seven pieces of up to 8000, well above the
        // two chunks required below.
        HttpScript slow = HttpScript::text(200, largeJson(2000));
        slow.chunkSize = 8000;
        slow.slowIntervalMs = 5;
        m_server.setReply("/chunks", slow);
        std::unique_ptr<VX::HttpReply> reply(post(QStringLiteral("/chunks")));
        QByteArray joined;
        int chunks = 0;
        connect(reply.get(), &VX::HttpReply::modify, this, [&](const QByteArray& chunk) {
            joined += chunk;
            ++chunks;
        });
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(10000)));
        QVERIFY(chunks > 2);
        QCOMPARE(joined, slow.body);
        // A plain reply collects the whole body in resp, while modify hands out each part once.
        // Had modify passed the collected body each time, the joined text would be longer than the
        // original.
        QCOMPARE(reply->resp(), slow.body);
    }

    void slotsTakeTheReplyFromTheSender()
    {
        m_server.setReply("/course/monitor/rtclass", HttpScript::text(200, "{\"code\":0}"));
        RecordingHelper helper;
        VX::HttpRequest request;
        request.setUrl(url(QStringLiteral("/course/monitor/rtclass")));
        // Held by a QPointer and not a unique_ptr, because the helper's slots release the reply
        // and a second owner would delete it again.
        QPointer<VX::HttpReply> reply = m_manager->post(request);
        // The slots take no argument and find the reply as the sender of the signal, so they have
        // to be connected directly to the reply.
        connect(reply.data(), &VX::HttpReply::finished, &helper, &VX::HttpHelperBase::onReply);
        connect(reply.data(), &VX::HttpReply::netError, &helper, &VX::HttpHelperBase::onNetError);
        QTRY_COMPARE_WITH_TIMEOUT(helper.calls.size(), 1, 5000);
        QCOMPARE(helper.calls[0].kind, QStringLiteral("reply"));
        QCOMPARE(helper.calls[0].routing, QStringLiteral("rtclass"));
        QTRY_VERIFY(reply.isNull());
        helper.onReply();  // no reply as sender: nothing happens
        helper.onNetError();
        QCOMPARE(helper.calls.size(), 1);
    }

    void replyOfAGoneHelperIsReleased()
    {
        HttpScript slow = HttpScript::text(200, QByteArray(3000, 'g'));
        slow.chunkSize = 1000;
        slow.slowIntervalMs = 50;
        m_server.setReply("/gone", slow);
        auto* helper = new RecordingHelper;
        // postJsonRequest does not hand its reply back, so the reply is picked out of the objects
        // created during the call.
        const QList<QObject*> made = objectsMadeBy([&] {
            VX::GlobalNetworkManager::postJsonRequest(url(QStringLiteral("/gone")), "{}", helper);
        });
        QPointer<VX::HttpReply> reply;
        for (QObject* object : made) {
            if (auto* candidate = qobject_cast<VX::HttpReply*>(object))
                reply = candidate;
        }
        QVERIFY(reply);
        // The answer takes about 150 ms to send, so the helper is gone before the reply ends. The
        // reply then has to be released without it, or it would leak.
        delete helper;
        QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), 5000);
    }

};

VX_TEST_CORE_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
