/*
 * Carries bytes between local processes over AF_UNIX sockets, with a blocking client side and an
 * event-driven server side. connectTo and writeAll wait in the kernel under a send timeout. On the
 * server, a notifier wakes acceptPending, which wraps each client in a UnixStream; that stream's
 * own notifier wakes readAvailable, which fills m_buffer for readAll to take. In both classes m_fd
 * is -1 while closed, and the loops recheck it because a slot may close the object in the middle
 * of a signal.
 */
#include "base/unixstream.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace VX {

namespace {

// Pending connections the server queues before it accepts them.
constexpr int kBacklog = 16;
constexpr int kReadChunk = 4096;
// Reads per wake-up: a peer that keeps writing cannot hold the event loop.
constexpr int kReadsPerWake = 16;

QString systemError(const char* what, int code)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// False when the path does not fit a socket address.
bool fillAddress(const QString& path, sockaddr_un* address, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // The limit counts encoded bytes, not characters, and keeps one for the terminating zero: with
    // a 108-byte sun_path, 107 bytes still fit.
    if (encoded.isEmpty() || encoded.size() >= int(sizeof(address->sun_path))) {
        *error = QStringLiteral("socket path empty or too long: ") + path;
        return false;
    }
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Stops watching the descriptor and closes it; false when it was closed already.
bool closeWatched(int* fd, QSocketNotifier** notifier)
{
    if (*fd < 0)
        return false;
    // The notifier goes first: it must not watch a closed descriptor, whose number the system may
    // hand out again.
    delete *notifier;
    *notifier = nullptr;
    ::close(*fd);
    *fd = -1;
    return true;
}

// 1500 ms becomes 1 s and 500000 us. Zero would mean no timeout to the kernel, so callers pass at
// least 1.
void setTimeout(int fd, int option, int ms)
{
    timeval timeout{};
    timeout.tv_sec = ms / 1000;
    timeout.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof(timeout));
}

} // namespace

int UnixSocket::connectTo(const QString& path, int waitMs, QString* error)
{
    sockaddr_un address;
    if (!fillAddress(path, &address, error))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = systemError("socket", errno);
        return -1;
    }
    // A blocking connect to a server whose queue is full waits up to the send timeout.
    setTimeout(fd, SO_SNDTIMEO, std::max(1, waitMs));
    int result;
    do {
        // A signal can interrupt the wait; the same connect is then tried again.
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *error = systemError("connect", errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool UnixSocket::writeAll(int fd, const QByteArray& bytes, int waitMs, QString* error)
{
    setTimeout(fd, SO_SNDTIMEO, std::max(1, waitMs));
    qsizetype written = 0;
    while (written < bytes.size()) {
        // No SIGPIPE when the peer is gone: the error says so instead.
        const ssize_t n = ::send(fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError("send", errno);
            return false;
        }
        // send may take just a part of the data; the next round goes on behind it.
        written += n;
    }
    return true;
}

UnixStream::UnixStream(int fd, QObject* parent) : QObject(parent), m_fd(fd)
{
    // readAvailable reads until nothing is left, so a blocking descriptor would stall the event
    // loop there. The flags already set are kept.
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixStream::readAvailable);
}

UnixStream::~UnixStream() { abort(); }

QByteArray UnixStream::readAll()
{
    // The swap hands the buffer over and leaves an empty one for the next data.
    QByteArray bytes;
    bytes.swap(m_buffer);
    return bytes;
}

void UnixStream::abort()
{
    closeWatched(&m_fd, &m_notifier);
}

void UnixStream::readAvailable()
{
    bool ended = false;
    const int before = m_buffer.size();
    char chunk[kReadChunk];
    // Up to 16 reads of 4096 bytes, 64 KiB per wake-up. What is left keeps the descriptor
    // readable, so the notifier fires again.
    for (int reads = 0; m_fd >= 0 && reads < kReadsPerWake; ++reads) {
        const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
        if (n > 0) {
            m_buffer.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream, or an error other than "nothing more for now".
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // A readyRead slot may delete this stream or abort it. The guard is tested before any member
    // is touched, and the m_fd test keeps disconnected from following an abort. readyRead comes
    // first so that the last bytes are announced before the end.
    const QPointer<UnixStream> alive(this);
    if (m_buffer.size() > before)
        emit readyRead();
    if (alive && ended && m_fd >= 0) {
        abort();
        emit disconnected();
    }
}

UnixStreamServer::UnixStreamServer(QObject* parent) : QObject(parent) {}

UnixStreamServer::~UnixStreamServer() { close(); }

bool UnixStreamServer::listen(const QString& path, QString* error)
{
    // Lets the same object listen again; the former socket and its file are gone even if the new
    // attempt fails.
    close();
    sockaddr_un address;
    if (!fillAddress(path, &address, error))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = systemError("socket", errno);
        return false;
    }
    ::unlink(address.sun_path);
    // Nobody can connect before listen(), so the mode is set while the socket is still closed.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, kBacklog) != 0) {
        *error = systemError("listen", errno);
        ::close(fd);
        ::unlink(address.sun_path);
        return false;
    }
    // Set after every step has succeeded, so a failed listen leaves the object closed.
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixStreamServer::acceptPending);
    return true;
}

void UnixStreamServer::close()
{
    // Without an open socket the path is left alone, since the file there may belong to another
    // server.
    if (!closeWatched(&m_fd, &m_notifier))
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

void UnixStreamServer::acceptPending()
{
    while (m_fd >= 0) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            // Normally the queue is empty; other errors end this round as well.
            return;
        }
        emit newConnection(new UnixStream(client, this));
    }
}

} // namespace VX
