/*
 * Carries JSON requests to the media server over a local packet socket and pairs answers with
 * callers by transaction. A request goes through send(), which files it in m_pending with a timer;
 * readAll() takes packets in and dispatch() completes the matching entry or passes the message on
 * as a signal. Requests made in turn wait in m_waitingForRoom while the socket is full, and the
 * write notifier drains them. Callbacks may call back into the link, so entries are taken out of
 * the containers before their final callback runs. The static info() uses a short-lived socket of
 * its own instead.
 */
#include "localservice/media/januslink.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace LocalService {

namespace {

int connectTo(const QString& socketPath, QString* error)
{
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address {};
    // Equality is refused too, because the terminating zero needs a byte: with a sun_path of 108
    // bytes the longest path is 107. The zeroed address supplies that byte.
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("socket path too long: %1").arg(socketPath);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // SOCK_SEQPACKET keeps message boundaries, so one packet is one JSON document and no framing
    // is needed.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QStringLiteral("no socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    // A local connect completes at once or fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        *error = QStringLiteral("cannot reach %1: %2").arg(socketPath, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    return fd;
}

// `full` separates a socket with no room, where the same message can be tried again, from a real
// failure. It is left untouched when the message is too large, so callers start it as false.
bool sendMessage(int fd, const QJsonObject& message, QString* error, bool* full = nullptr)
{
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The server's socket transport drops a longer message unread: it would only time out.
    if (bytes.size() > JanusLink::kMaxRequestBytes) {
        *error = QStringLiteral("too large for the media server (%1 bytes)").arg(bytes.size());
        return false;
    }
    // Without MSG_NOSIGNAL, writing to a socket the server has closed would raise SIGPIPE and by
    // default end the process.
    const ssize_t n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == ssize_t(bytes.size()))
        return true;
    const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (full)
        *full = wouldBlock;
    *error = wouldBlock
        ? QStringLiteral("the media server takes nothing in")
        : QStringLiteral("cannot write to the media server: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// One packet; 0 when none is waiting, -1 when the socket is closed or broken.
int receiveMessage(int fd, QByteArray* buffer, QJsonObject* out)
{
    buffer->resize(JanusLink::kMaxMessageBytes);
    // With MSG_TRUNC recv returns the packet's real length even when it exceeds the buffer, which
    // is how an oversized packet is noticed below.
    const ssize_t n = ::recv(fd, buffer->data(), size_t(buffer->size()), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    if (n == 0)
        return -1;
    *out = QJsonObject();
    if (n > buffer->size())
        return 1; // too large: read past
    // Parsed in place without copying the bytes; the result has to be taken before the buffer is
    // used for the next packet.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(buffer->constData(), int(n)));
    if (doc.isObject())
        *out = doc.object();
    // A packet that is no JSON object also counts as received, with `out` empty, so the reader
    // goes on to the next one.
    return 1;
}

} // namespace

QString janusCoreError(const QJsonObject& answer)
{
    if (answer.value(QLatin1String("janus")).toString() != QLatin1String("error"))
        return QString();
    const QJsonObject error = answer.value(QLatin1String("error")).toObject();
    return QStringLiteral("janus error %1: %2")
        .arg(error.value(QLatin1String("code")).toInt())
        .arg(error.value(QLatin1String("reason")).toString());
}

JanusLink::JanusLink(QObject* parent)
    : QObject(parent)
{
}

JanusLink::~JanusLink() { close(); }

bool JanusLink::open(const QString& socketPath, QString* error)
{
    // Calls still waiting on an earlier connection fail here, before the new one is tried.
    close();
    m_fd = connectTo(socketPath, error);
    if (m_fd < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &JanusLink::readAll);
    m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    // A socket with room is writable nearly all the time, so this notifier would fire without
    // pause; it is on only while requests are held.
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &JanusLink::sendHeld);
    return true;
}

void JanusLink::close()
{
    // The notifiers go before the descriptor is closed, so they never watch a number the system
    // may hand out again.
    m_notifier.reset();
    m_writable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    // Cleared before the callbacks run: one that sends a new request is then told that the server
    // is not connected.
    m_fd = -1;
    // A copy of the keys, since finish() removes entries and the callbacks may change m_pending as
    // well.
    const QStringList waiting = m_pending.keys();
    for (const QString& transaction : waiting)
        finish(transaction, QJsonObject(), QStringLiteral("the media server is gone"));
    // Swapped out first, so a callback that makes another request does not alter the list being
    // walked.
    std::deque<Held> held;
    held.swap(m_waitingForRoom);
    for (Held& request : held)
        request.done(QJsonObject(), QStringLiteral("the media server is gone"));
}

// A full socket counts as failure here. Neither this nor callWhenRoom() looks at the held
// requests, so both can overtake them.
void JanusLink::call(QJsonObject request, Wait wait, int timeoutMs, Done done)
{
    QString error;
    if (send(request, wait, timeoutMs, done, &error) != Sent::Yes)
        done(QJsonObject(), error);
}

JanusLink::Sent JanusLink::callWhenRoom(QJsonObject request, Wait wait, int timeoutMs, Done done)
{
    QString error;
    const Sent sent = send(request, wait, timeoutMs, done, &error);
    // On Full the callback is not called: the caller learns it from the return value and has to
    // try again itself.
    if (sent == Sent::Failed)
        done(QJsonObject(), error);
    return sent;
}

void JanusLink::callInTurn(QJsonObject request, Wait wait, int timeoutMs, Done done)
{
    // While older requests wait, a new one queues behind them even if the socket has room by now;
    // sending it directly would break the order.
    if (!m_waitingForRoom.empty()) {
        if (m_waitingForRoom.size() >= size_t(kMaxWaitingForRoom))
            return done(QJsonObject(), QStringLiteral("too many requests wait for the media server"));
        m_waitingForRoom.push_back({std::move(request), wait, timeoutMs, std::move(done)});
        return;
    }
    QString error;
    const Sent sent = send(request, wait, timeoutMs, done, &error);
    if (sent == Sent::Failed)
        return done(QJsonObject(), error);
    if (sent == Sent::Full) {
        // send() moves `done` away only on success, so after Full it is still here to be kept with
        // the request. The timeout starts when the request is really sent, so time spent held does
        // not count against it.
        m_waitingForRoom.push_back({std::move(request), wait, timeoutMs, std::move(done)});
        if (m_writable)
            m_writable->setEnabled(true);
    }
}

void JanusLink::sendHeld()
{
    while (!m_waitingForRoom.empty()) {
        Held& front = m_waitingForRoom.front();
        QString error;
        const Sent sent = send(front.request, front.wait, front.timeoutMs, front.done, &error);
        if (sent == Sent::Full)
            return; // woken again when the server has read more
        // Taken off the queue before its callback runs, because that callback may queue more
        // requests or close the link.
        Held gone = std::move(front);
        m_waitingForRoom.pop_front();
        if (sent == Sent::Failed)
            gone.done(QJsonObject(), error);
    }
    if (m_writable)
        m_writable->setEnabled(false);
}

JanusLink::Sent JanusLink::send(QJsonObject& request, Wait wait, int timeoutMs, Done& done, QString* error)
{
    // Each attempt takes a new number, and a held request has its former transaction overwritten
    // when it is tried again.
    const QString transaction = QStringLiteral("s%1").arg(m_nextTransaction++);
    request.insert(QStringLiteral("transaction"), transaction);
    *error = QStringLiteral("the media server is not connected");
    bool full = false;
    if (m_fd < 0 || !sendMessage(m_fd, request, error, &full))
        return full ? Sent::Full : Sent::Failed;
    // Filed only after the packet has left, so a failed or full send leaves no entry or timer
    // behind. The answer cannot be missed, as it is read in a later turn of readAll().
    auto pending = std::make_shared<Pending>();
    pending->wait = wait;
    pending->done = std::move(done);
    pending->timer = std::make_unique<QTimer>();
    pending->timer->setSingleShot(true);
    connect(pending->timer.get(), &QTimer::timeout, this, [this, transaction] {
        const auto it = m_pending.find(transaction);
        if (it == m_pending.end())
            return;
        // This reference keeps the entry and its callback alive once the map has let go of them.
        const std::shared_ptr<Pending> gone = it.value();
        m_pending.erase(it);
        // Also after an ack: the event that never came fails the call.
        gone->done(QJsonObject(), QStringLiteral("the media server did not answer in time"));
    });
    pending->timer->start(timeoutMs);
    m_pending.insert(transaction, pending);
    return Sent::Yes;
}

void JanusLink::finish(const QString& transaction, const QJsonObject& answer, const QString& error)
{
    const auto it = m_pending.find(transaction);
    // Already answered, timed out or closed: the final callback runs once at most.
    if (it == m_pending.end())
        return;
    const std::shared_ptr<Pending> pending = it.value();
    m_pending.erase(it);
    pending->timer->stop();
    pending->done(answer, error);
}

void JanusLink::readAll()
{
    QByteArray buffer;
    // A bounded turn, so a flood from the server cannot hold this thread.
    for (int turn = 0; turn < 256 && m_fd >= 0; ++turn) {
        QJsonObject message;
        const int got = receiveMessage(m_fd, &buffer, &message);
        if (got == 0)
            return;
        if (got < 0) {
            // Waiting calls get their failure first, then lost() is emitted.
            close();
            emit lost();
            return;
        }
        if (!message.isEmpty())
            dispatch(message);
    }
}

void JanusLink::dispatch(const QJsonObject& message)
{
    const QString kind = message.value(QLatin1String("janus")).toString();
    const QString transaction = message.value(QLatin1String("transaction")).toString();
    const auto it = transaction.isEmpty() ? m_pending.end() : m_pending.find(transaction);
    // Messages without a transaction, and answers to calls that have already ended, go out as a
    // signal.
    if (it == m_pending.end()) {
        emit this->message(message);
        return;
    }
    const std::shared_ptr<Pending> pending = it.value();
    const QString error = janusCoreError(message);
    // With Wait::Answer an ack is the answer itself, as for a keepalive, and falls through to
    // finish(). Otherwise the entry stays pending with its timer running; AckThenEvent gets its
    // first callback here and its second with the event.
    if (kind == QLatin1String("ack") && pending->wait != Wait::Answer) {
        if (pending->wait == Wait::AckThenEvent && !pending->acked) {
            pending->acked = true;
            pending->done(message, QString());
        }
        pending->acked = true;
        return;
    }
    // A call that waits for a plain answer is not completed by an event, even one bearing its
    // transaction: the event is passed on and the call keeps waiting.
    if (kind == QLatin1String("event") && pending->wait == Wait::Answer) {
        emit this->message(message);
        return;
    }
    if (kind == QLatin1String("event") && pending->wait == Wait::AckThenEvent && !pending->acked) {
        // The server may send the event before its ack: the caller still gets the ack first,
        // and the late one answers nothing.
        pending->acked = true;
        pending->done({{QStringLiteral("janus"), QStringLiteral("ack")}, {QStringLiteral("transaction"), transaction},
                          {QStringLiteral("session_id"), message.value(QLatin1String("session_id"))}},
            QString());
        // The ack callback may have closed the link, which has then already ended this call with
        // an error.
        if (!m_pending.contains(transaction))
            return;
    }
    // A core error reaches the callback as an empty answer with the text.
    finish(transaction, error.isEmpty() ? message : QJsonObject(), error);
}

bool JanusLink::info(const QString& socketPath, int timeoutMs, QJsonObject* out, QString* error)
{
    const int fd = connectTo(socketPath, error);
    if (fd < 0)
        return false;
    bool ok = sendMessage(fd, {{QStringLiteral("janus"), QStringLiteral("info")},
                                  {QStringLiteral("transaction"), QStringLiteral("info")}},
        error);
    // One deadline for the whole loop: with 3000 ms allowed and an unrelated packet after 1000,
    // the next poll waits at most 2000.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray buffer;
    while (ok) {
        pollfd p {fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (rc <= 0) {
            *error = QStringLiteral("no answer from the media server");
            ok = false;
            break;
        }
        QJsonObject message;
        // Other messages, and wake-ups that bring no packet, lead back to the poll.
        const int got = receiveMessage(fd, &buffer, &message);
        if (got < 0) {
            *error = QStringLiteral("the media server closed the socket");
            ok = false;
        } else if (got > 0 && message.value(QLatin1String("janus")).toString() == QLatin1String("server_info")) {
            *out = message;
            break;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace LocalService
