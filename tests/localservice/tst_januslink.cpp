// The service's link to Janus against a fake server on a Unix SEQPACKET socket of the
// test's own: what a caller of an asynchronous plugin request gets, whatever order the
// server sends its ack and its event in; and the keepalives of many sessions to a server
// that reads slowly.

#include "localservice/media/januskeepalive.h"
#include "localservice/media/januslink.h"
#include "seqpacketlisten.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using LocalService::JanusLink;

class TestJanusLink : public QObject {
    Q_OBJECT

private slots:
    void ackComesBeforeTheEvent_data();
    void ackComesBeforeTheEvent();
    void noEventAfterTheAck_data();
    void noEventAfterTheAck();
    void aRequestTooLargeFailsAtOnce();
    void keepalivesReachEverySessionUnderLoad();
};

namespace {

bool sendJson(int fd, const QJsonObject& message)
{
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QJsonObject receiveJson(int fd)
{
    QByteArray buffer(1 << 16, '\0');
    const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
    return n > 0 ? QJsonDocument::fromJson(buffer.left(int(n))).object() : QJsonObject();
}


// A server's socket in a folder of its own, a link opened to it and the server's end of the
// connection; closes the link, then both ends.
struct LinkedServer {
    QTemporaryDir dir;
    int server = -1;
    int peer = -1;
    JanusLink link;

    bool open(QString* error)
    {
        const QString path = dir.filePath(QStringLiteral("janus.sock"));
        server = dir.isValid() ? listenSeqPacketAt(path) : -1;
        if (server < 0 || !link.open(path, error))
            return false;
        peer = ::accept(server, nullptr, nullptr);
        return peer >= 0;
    }
    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
    ~LinkedServer()
    {
        link.close();
        closePeer();
        if (server >= 0)
            ::close(server);
    }
};

} // namespace

void TestJanusLink::ackComesBeforeTheEvent_data()
{
    QTest::addColumn<bool>("eventFirst");
    QTest::newRow("ack, then event") << false;
    QTest::newRow("event, then ack") << true;
}

// The caller gets the ack first, under its transaction, then the event, and nothing more; a
// late ack is no event of the server's.
void TestJanusLink::ackComesBeforeTheEvent()
{
    QFETCH(bool, eventFirst);
    LinkedServer linked;
    QString error;
    QVERIFY2(linked.open(&error), qPrintable(error));
    JanusLink& link = linked.link;
    const int peer = linked.peer;
    QSignalSpy others(&link, &JanusLink::message);

    QStringList got;
    link.call({{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), 7}},
        JanusLink::Wait::AckThenEvent, 5000, [&got](const QJsonObject& answer, const QString& error) {
            got.append(error.isEmpty() ? answer.value(QLatin1String("janus")).toString() : error);
        });
    const QJsonObject request = receiveJson(peer);
    const QString transaction = request.value(QLatin1String("transaction")).toString();
    QVERIFY(!transaction.isEmpty());
    const QJsonObject ack {{QStringLiteral("janus"), QStringLiteral("ack")}, {QStringLiteral("session_id"), 7},
        {QStringLiteral("transaction"), transaction}};
    const QJsonObject event {{QStringLiteral("janus"), QStringLiteral("event")}, {QStringLiteral("session_id"), 7},
        {QStringLiteral("sender"), 9}, {QStringLiteral("transaction"), transaction},
        {QStringLiteral("plugindata"), QJsonObject {{QStringLiteral("data"), QJsonObject {{QStringLiteral("videoroom"), QStringLiteral("joined")}}}}}};
    QVERIFY(sendJson(peer, eventFirst ? event : ack));
    QVERIFY(sendJson(peer, eventFirst ? ack : event));
    QTRY_COMPARE(got, (QStringList {QStringLiteral("ack"), QStringLiteral("event")}));
    QTest::qWait(200);
    QCOMPARE(got.size(), 2);
    for (const QList<QVariant>& message : others)
        QVERIFY(message.value(0).toJsonObject().value(QLatin1String("janus")).toString() != QLatin1String("event"));
}

void TestJanusLink::noEventAfterTheAck_data()
{
    QTest::addColumn<bool>("serverGoes"); // else its event never comes in time
    QTest::newRow("time-out") << false;
    QTest::newRow("server gone") << true;
}

// An asynchronous request acknowledged whose event never comes is failed all the same, once:
// the caller learns it and lets go of what it reserved for it.
void TestJanusLink::noEventAfterTheAck()
{
    QFETCH(bool, serverGoes);
    LinkedServer linked;
    QString error;
    QVERIFY2(linked.open(&error), qPrintable(error));
    JanusLink& link = linked.link;
    const int peer = linked.peer;
    QStringList got;
    link.call({{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), 7}},
        JanusLink::Wait::AckThenEvent, 300, [&got](const QJsonObject& answer, const QString& error) {
            got.append(error.isEmpty() ? answer.value(QLatin1String("janus")).toString() : QStringLiteral("failed"));
        });
    const QString transaction = receiveJson(peer).value(QLatin1String("transaction")).toString();
    QVERIFY(sendJson(peer, {{QStringLiteral("janus"), QStringLiteral("ack")}, {QStringLiteral("session_id"), 7},
                               {QStringLiteral("transaction"), transaction}}));
    QTRY_COMPARE(got, QStringList {QStringLiteral("ack")});
    if (serverGoes)
        linked.closePeer();
    QTRY_COMPARE(got, (QStringList {QStringLiteral("ack"), QStringLiteral("failed")}));
    QTest::qWait(500);
    QCOMPARE(got.size(), 2);
}

// A request longer than the server's transport reads whole fails at once, and nothing of it
// reaches the server; one just within goes out.
void TestJanusLink::aRequestTooLargeFailsAtOnce()
{
    LinkedServer linked;
    QString error;
    QVERIFY2(linked.open(&error), qPrintable(error));
    JanusLink& link = linked.link;
    const int peer = linked.peer;
    const QJsonObject empty {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("pad"), QString()},
        {QStringLiteral("transaction"), QStringLiteral("s1")}};
    const int overhead = QJsonDocument(empty).toJson(QJsonDocument::Compact).size();
    QStringList got;
    const auto call = [&](int size) {
        link.call({{QStringLiteral("janus"), QStringLiteral("message")},
                      {QStringLiteral("pad"), QString(size - overhead, QLatin1Char('x'))}},
            JanusLink::Wait::Answer, 5000,
            [&got](const QJsonObject&, const QString& error) { got.append(error.isEmpty() ? QStringLiteral("answered") : error); });
    };
    call(JanusLink::kMaxRequestBytes + 1);
    QCOMPARE(got.size(), 1);
    QVERIFY2(got.front().startsWith(QLatin1String("too large")), qPrintable(got.front()));
    call(JanusLink::kMaxRequestBytes);
    const QJsonObject request = receiveJson(peer);
    QCOMPARE(QJsonDocument(request).toJson(QJsonDocument::Compact).size(), JanusLink::kMaxRequestBytes);
    QVERIFY(sendJson(peer, {{QStringLiteral("janus"), QStringLiteral("success")}, {QStringLiteral("transaction"), request.value("transaction")}}));
    QTRY_COMPARE(got.size(), 2);
    QCOMPARE(got.back(), QStringLiteral("answered"));
}

// Keepalives for 400 sessions to a server that reads its socket slower than they could be
// written, its socket's queue full when they begin: every session gets one within the
// server's time-out after the first round begins (four rounds here, as 60 s to the service's
// 15 s), what the socket took nothing of is sent when it takes requests again, and a session
// the server refuses is reported, as is one whose keepalive could not go out in its round.
void TestJanusLink::keepalivesReachEverySessionUnderLoad()
{
    constexpr int kSessions = 400;
    constexpr quint64 kRefused = 13;
    constexpr int kRoundMs = 2000;
    LinkedServer linked;
    QString error;
    QVERIFY2(linked.open(&error), qPrintable(error));
    JanusLink& link = linked.link;
    const int peer = linked.peer;
    // The queue filled first: requests the server reads only after a while.
    int filled = 0;
    bool full = false;
    while (!full && filled < 1000) {
        link.call({{QStringLiteral("janus"), QStringLiteral("info")}}, JanusLink::Wait::Answer, 60000,
            [&full](const QJsonObject&, const QString& error) { full = full || error.contains(QLatin1String("takes nothing in")); });
        filled += full ? 0 : 1;
    }
    QVERIFY(full && filled > 0);
    qInfo("the socket took %d requests before it was full", filled);

    // The server: busy for a second, then reading a request every 8 ms, answering keepalives.
    // Its times are taken at that pace (8 ms a read, and the time it found nothing to read),
    // so a server thread that a loaded machine lets run late is not taken for late keepalives.
    constexpr int kReadMs = 8;
    std::mutex mutex;
    QHash<quint64, qint64> firstAt; // by session, ms after the start at the server's pace
    std::atomic<bool> done {false};
    QElapsedTimer clock;
    clock.start();
    std::thread server([&] {
        qint64 nextRead = 1000;
        qint64 paced = 1000;
        while (!done.load()) {
            const qint64 early = nextRead - clock.elapsed();
            if (early > 0) {
                QThread::msleep(ulong(std::min<qint64>(early, 50)));
                continue;
            }
            pollfd p {peer, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                // Nothing to read: the pace starts again from now.
                nextRead = clock.elapsed();
                paced = std::max(paced, nextRead);
                continue;
            }
            nextRead += kReadMs;
            paced += kReadMs;
            const QJsonObject request = receiveJson(peer);
            if (request.value(QLatin1String("janus")).toString() == QLatin1String("keepalive")) {
                const quint64 session = quint64(request.value(QLatin1String("session_id")).toDouble());
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!firstAt.contains(session))
                        firstAt.insert(session, paced);
                }
                QJsonObject answer {{QStringLiteral("janus"), QStringLiteral("ack")},
                    {QStringLiteral("session_id"), double(session)}, {QStringLiteral("transaction"), request.value("transaction")}};
                if (session == kRefused)
                    answer = {{QStringLiteral("janus"), QStringLiteral("error")}, {QStringLiteral("session_id"), double(session)},
                        {QStringLiteral("transaction"), request.value("transaction")},
                        {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), 458}, {QStringLiteral("reason"), QStringLiteral("No such session")}}}};
                sendJson(peer, answer);
            }
        }
    });
    const auto stopServer = qScopeGuard([&] {
        done.store(true);
        server.join();
    });

    LocalService::JanusKeepAlive keepAlive(link);
    // A keepalive is answered once the server has read all that waits before it in the socket,
    // however long a loaded machine takes for that: here only a keepalive that could not go out
    // in its round is late.
    keepAlive.answerTimeoutMs = 60000;
    QSignalSpy failed(&keepAlive, &LocalService::JanusKeepAlive::failed);
    QList<quint64> sessions;
    for (quint64 session = 1; session <= kSessions; ++session)
        sessions.append(session);
    keepAlive.start(kRoundMs, [&sessions] { return sessions; }, [](quint64) { return true; });
    const auto seen = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return firstAt.size();
    };
    // Waited for as long as a loaded machine takes; judged below at the server's pace.
    QTRY_VERIFY2_WITH_TIMEOUT(seen() == kSessions, qPrintable(QStringLiteral("%1 of %2 sessions kept alive").arg(seen()).arg(kSessions)),
        kRoundMs * 15);
    qint64 last = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const qint64 at : firstAt)
            last = std::max(last, at);
    }
    qInfo("every session's keepalive read by %lld ms; %llu sends put off while the socket was full", last,
        keepAlive.counts().waitedForRoom);
    QVERIFY2(last <= kRoundMs * 5, qPrintable(QString::number(last)));
    // The socket was full at times, and what it did not take went out later.
    QVERIFY(keepAlive.counts().waitedForRoom > 0);
    QTRY_VERIFY_WITH_TIMEOUT(keepAlive.counts().answered >= quint64(kSessions - 1), kRoundMs * 5);
    // The refused session is reported; others only where their keepalive went out later than
    // in their round (and it reached the server all the same).
    const auto refused = [&failed] {
        return std::count_if(failed.begin(), failed.end(),
            [](const QList<QVariant>& failure) { return failure.value(0).toULongLong() == kRefused; });
    };
    QTRY_VERIFY(refused() > 0);
    for (const QList<QVariant>& failure : failed)
        QVERIFY2(failure.value(0).toULongLong() == kRefused || failure.value(1).toString().contains(QLatin1String("in a whole round")),
            qPrintable(failure.value(1).toString()));
    qInfo("%lld of %lld reports for sessions sent their keepalive late", qint64(failed.size() - refused()), qint64(failed.size()));
    QCOMPARE(keepAlive.counts().failed, quint64(failed.size()));
}

QTEST_GUILESS_MAIN(TestJanusLink)

#include "tst_januslink.moc"
