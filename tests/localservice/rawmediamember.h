/*
 * Two test clients that speak the same Janus JSON over different transports, all on the caller's
 * thread. The first wraps each request in a room frame on a TCP connection. Its replies come back
 * through the frame decoder, are matched by transaction, and are set aside for a later wait when
 * they answer something else. The second sends bare JSON packets over a local socket and drops
 * whatever does not match. Either must be connected, then have a session and a handle, before
 * plugin messages make sense. Failures show as false, 0 or an empty object.
 */
#pragma once

// A hostile member as the tests play it: a raw room connection (hello with
// its ticket, then plain frames) that sends media signalling as it likes and
// reads every answer and event the service sends it; and a plain client of
// the Janus socket the service owns, for the tests to look at what the
// server really holds. Header-only.

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roomsocket.h"
#include "tests/support/testtime.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QThread>

#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace VX::Test {

// No thread reads in the background: `seen` and `messages` grow only while waitFor, or a call
// built on it, is running.
class RawMediaMember {
public:
    ~RawMediaMember() { close(); }

    // Connects with the room-connect answer's string; `hello` false leaves out the hello.
    bool connect(const QString& connection, quint32 roomId, quint32 uid, bool hello = true)
    {
        OrvixSdk::RoomEndpoint endpoint;
        if (!OrvixSdk::parseRoomConnectionString(connection.toStdString(), &endpoint))
            return false;
        OrvixSdk::ConnectOutcome outcome;
        m_fd = OrvixSdk::connectTcp(endpoint.host, endpoint.port, 5000, &outcome);
        if (m_fd < 0)
            return false;
        // With no hello the TCP connection alone counts as success, and whatever the test sends
        // next is the first thing the service reads.
        if (!hello)
            return true;
        OrvixSdk::HelloRequest request;
        request.roomId = roomId;
        request.uid = uid;
        request.ticket = endpoint.ticket;
        if (!sendAll(OrvixSdk::encodeHello(request)))
            return false;
        // The first frame back has to be the hello's answer; a frame of another kind fails the
        // connect.
        OrvixSdk::RoomFrame frame;
        if (!nextFrame(&frame, VX::Test::scaledTimeout(10000)) || frame.kind != OrvixSdk::RoomFrameKind::HelloAnswer)
            return false;
        OrvixSdk::HelloAnswer answer;
        return OrvixSdk::decodeHelloAnswer(frame, &answer) && answer.result == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Back to -1 so that a second close, or the destructor after it, does nothing. `m_closed`
        // stays as it was, since it records only an end seen while reading.
        m_fd = -1;
    }

    bool sendFrame(OrvixSdk::RoomFrameKind kind, const QByteArray& payload)
    {
        // The header is a big-endian 32-bit length, which counts the kind byte but not itself,
        // then the kind. A payload of 300 bytes gives 301, sent as 00 00 01 2D.
        std::string frame(5, '\0');
        const uint32_t length = uint32_t(payload.size() + 1);
        frame[0] = char(length >> 24);
        frame[1] = char(length >> 16);
        frame[2] = char(length >> 8);
        frame[3] = char(length);
        frame[4] = char(kind);
        frame.append(payload.constData(), size_t(payload.size()));
        return sendAll(frame);
    }
    bool signal(const QJsonObject& request)
    {
        return sendFrame(OrvixSdk::RoomFrameKind::MediaSignal, QJsonDocument(request).toJson(QJsonDocument::Compact));
    }
    bool kick(quint32 uid)
    {
        OrvixSdk::RoomRequest request;
        request.kind = OrvixSdk::RoomFrameKind::UserControl;
        // Drawn from the same counter as the transactions of call(), so the numbers of either have
        // gaps. The request's answer is not waited for: true means only that the bytes were sent.
        request.seq = ++m_seq;
        request.op = OrvixSdk::USER_CONTROL_SET_STATE;
        request.uid = uid;
        request.mask = OrvixSdk::USER_STATE_KICK;
        return sendAll(OrvixSdk::encodeRequest(request));
    }

    // The next media answer or event that `match` takes, within `timeoutMs`; others are kept
    // in `seen`. Empty when none came (or the connection closed: see closed()).
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 20000)
    {
        // Messages set aside by earlier waits come first, oldest first, so an event that overtook
        // an answer is still found. A match is removed and so handed out once.
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (match(*it)) {
                const QJsonObject found = *it;
                m_pending.erase(it);
                return found;
            }
        }
        // One deadline covers the whole wait, so a stream of unrelated frames cannot prolong it.
        QDeadlineTimer deadline(VX::Test::scaledTimeout(timeoutMs));
        OrvixSdk::RoomFrame frame;
        while (nextFrame(&frame, int(deadline.remainingTime()))) {
            if (frame.kind == OrvixSdk::RoomFrameKind::Event) {
                OrvixSdk::RoomEvent event;
                if (OrvixSdk::decodeEvent(frame, &event) && event.kind == OrvixSdk::RoomEventKind::CtrlMessage)
                    messages.push_back(QString::fromStdString(event.bytes));
                continue;
            }
            if (frame.kind != OrvixSdk::RoomFrameKind::MediaSignalEvent)
                continue;
            const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(frame.payload)).object();
            // `seen` keeps every media message read here, matched or not, while `m_pending` holds
            // just those no wait has taken yet.
            seen.push_back(message);
            if (match(message))
                return message;
            m_pending.push_back(message);
        }
        return QJsonObject();
    }
    // The answer to `transaction` (an "ack" of a message is passed over when `skipAck`).
    QJsonObject answerTo(const QString& transaction, bool skipAck = false, int timeoutMs = 20000)
    {
        return waitFor(
            [&](const QJsonObject& m) {
                // An ack passed over here stays in `m_pending`, where a later wait with a looser
                // match can still meet it.
                return m.value(QLatin1String("transaction")).toString() == transaction
                    && !(skipAck && m.value(QLatin1String("janus")).toString() == QLatin1String("ack"));
            },
            timeoutMs);
    }
    // Sends `request` under a fresh transaction and returns its answer.
    QJsonObject call(QJsonObject request, bool skipAck = false, int timeoutMs = 20000)
    {
        const QString transaction = QStringLiteral("t%1").arg(++m_seq);
        // Replaces any transaction the caller put in `request`.
        request.insert(QStringLiteral("transaction"), transaction);
        if (!signal(request))
            return QJsonObject();
        return answerTo(transaction, skipAck, timeoutMs);
    }
    // A session (0 when refused), a handle in it, a VideoRoom message's event.
    double create() { return call({{QStringLiteral("janus"), QStringLiteral("create")}}).value("data").toObject().value("id").toDouble(); }
    double attach(double session)
    {
        // A refusal has no "data", and the chain of lookups then ends in 0. Ids travel as doubles
        // because JSON numbers do; a double is exact for whole numbers up to 2^53.
        return call({{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("session_id"), session},
                        {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}})
            .value("data")
            .toObject()
            .value("id")
            .toDouble();
    }
    // A fresh session with one handle; false when either was refused.
    bool openHandle(double* session, double* handle)
    {
        *session = create();
        *handle = *session > 0 ? attach(*session) : 0;
        return *session > 0 && *handle > 0;
    }
    QJsonObject message(double session, double handle, const QJsonObject& body, const QJsonObject& jsep = {})
    {
        QJsonObject request {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), session},
            {QStringLiteral("handle_id"), handle}, {QStringLiteral("body"), body}};
        if (!jsep.isEmpty())
            request.insert(QStringLiteral("jsep"), jsep);
        // Janus may first acknowledge a plugin message and then send the result as an event under
        // the same transaction, so the ack is skipped to reach the result.
        return call(request, true);
    }

    // True once the service closed the connection.
    bool closed(int timeoutMs)
    {
        OrvixSdk::RoomFrame frame;
        QDeadlineTimer deadline(VX::Test::scaledTimeout(timeoutMs));
        // Frames read while waiting for the end are discarded, not added to `seen` or `m_pending`,
        // so look for expected messages before calling this.
        while (!m_closed && !deadline.hasExpired())
            nextFrame(&frame, int(deadline.remainingTime()));
        return m_closed;
    }

    std::vector<QJsonObject> seen;
    std::vector<QString> messages; // the service's messages to this member

private:
    bool sendAll(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // connection the service has closed into an error return instead of a SIGPIPE that
            // would end the test process.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    pollfd p {m_fd, POLLOUT, 0};
                    ::poll(&p, 1, 1000);
                    continue;
                }
                return false;
            }
            sent += size_t(n);
        }
        return true;
    }
    bool nextFrame(OrvixSdk::RoomFrame* frame, int timeoutMs)
    {
        // Negative values are raised to 0 here and for poll below, because both would take them as
        // waiting forever.
        QDeadlineTimer deadline(std::max(0, timeoutMs));
        // The decoder is asked before the socket: one recv can bring several frames, and those
        // left over are returned even with a timeout of 0. A partial frame goes round again for
        // more bytes.
        while (!m_decoder.next(frame)) {
            if (m_fd < 0 || m_closed || m_decoder.failed())
                return false;
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime()))) <= 0)
                return false;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                // Reached on an orderly end (0) and on any error but EAGAIN or EINTR.
                m_closed = true;
                return false;
            }
            m_decoder.feed(buffer, size_t(n));
        }
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    quint32 m_seq = 0;
    OrvixSdk::RoomFrameDecoder m_decoder {OrvixSdk::RoomFrameDirection::ToMember};
    std::vector<QJsonObject> m_pending;
};

// The service's Janus over its socket, as only this machine's same user can reach it: what
// the server holds (participants of a room).
class JanusSocketClient {
public:
    // A constructor cannot return failure: `m_fd` stays -1, each call then gives an empty object,
    // and open() returns false.
    explicit JanusSocketClient(const QString& path)
    {
        const QByteArray bytes = path.toLocal8Bit();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // A path as long as the field is refused too, which leaves a zero byte at the end: with
        // the 108 bytes Linux has, 107 is the longest that fits.
        if (size_t(bytes.size()) >= sizeof(address.sun_path))
            return;
        memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        // SOCK_SEQPACKET keeps message boundaries, so one send is one JSON document and one recv
        // yields one, with no length header.
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~JanusSocketClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Has to succeed before request() or participants(), which use the session and handle stored
    // here.
    bool open()
    {
        m_session = call({{QStringLiteral("janus"), QStringLiteral("create")}}).value("data").toObject().value("id").toDouble();
        if (m_session <= 0)
            return false;
        m_handle = call({{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("session_id"), m_session},
                            {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}})
                       .value("data")
                       .toObject()
                       .value("id")
                       .toDouble();
        return m_handle > 0;
    }
    // A synchronous VideoRoom request: the plugin's answer.
    QJsonObject request(const QJsonObject& body)
    {
        return call({{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), m_session},
                        {QStringLiteral("handle_id"), m_handle}, {QStringLiteral("body"), body}})
            .value("plugindata")
            .toObject()
            .value("data")
            .toObject();
    }
    // The participants of a room, by id: their display names (empty without the room).
    QMap<quint64, QString> participants(double room)
    {
        QMap<quint64, QString> out;
        const QJsonObject data
            = request({{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), room}});
        // An empty map also results from a failed or timed-out request, so by itself it does not
        // prove that the room is empty.
        for (const QJsonValue& value : data.value(QLatin1String("participants")).toArray())
            out.insert(quint64(value.toObject().value("id").toDouble()), value.toObject().value("display").toString());
        return out;
    }

private:
    QJsonObject call(QJsonObject request)
    {
        const QString transaction = QStringLiteral("x%1").arg(++m_seq);
        request.insert(QStringLiteral("transaction"), transaction);
        const QByteArray bytes = QJsonDocument(request).toJson(QJsonDocument::Compact);
        if (m_fd < 0 || ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
            return QJsonObject();
        QDeadlineTimer deadline(VX::Test::scaledTimeout(15000));
        // A packet longer than the buffer would lose its tail and no longer parse, so the 1 MiB
        // bounds the largest answer that can be read.
        QByteArray buffer(1 << 20, '\0');
        while (!deadline.hasExpired()) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
            if (n <= 0)
                break;
            const QJsonObject answer = QJsonDocument::fromJson(buffer.left(int(n))).object();
            // Acks, events and late answers to earlier calls are dropped here, not kept for later.
            if (answer.value(QLatin1String("transaction")).toString() == transaction
                && answer.value(QLatin1String("janus")).toString() != QLatin1String("ack"))
                return answer;
        }
        return QJsonObject();
    }

    int m_fd = -1;
    double m_session = 0;
    double m_handle = 0;
    quint32 m_seq = 0;
};

} // namespace VX::Test
