// The service's link to Janus against a fake server on a Unix SEQPACKET socket of the
// test's own: what a caller of an asynchronous plugin request gets, whatever order the
// server sends its ack and its event in.

#include "localservice/media/januslink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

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
};

namespace {

// A listening SEQPACKET socket at `path`; -1 when it cannot be made.
int listenAt(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    if (fd < 0 || size_t(bytes.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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
        server = dir.isValid() ? listenAt(path) : -1;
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

QTEST_GUILESS_MAIN(TestJanusLink)

#include "tst_januslink.moc"
