#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace VX {

// Stream sockets in the file system (AF_UNIX) on the system calls and QtCore's socket notifier,
// for the single-instance channel: a program that needs no network before its first window then
// starts without QtNetwork and the Kerberos libraries it brings. Speaks what QLocalSocket speaks
// on Linux (a plain byte stream), so either end may be a Qt local socket.
namespace UnixSocket {

// A connected socket descriptor (blocking, close-on-exec; close it with ::close), or -1 with
// *error set. Waits at most waitMs for a server whose queue is full.
int connectTo(const QString& path, int waitMs, QString* error);
// Writes all of bytes within waitMs; false with *error set otherwise.
bool writeAll(int fd, const QByteArray& bytes, int waitMs, QString* error);

} // namespace UnixSocket

// One accepted connection, read as data arrives.
class UnixStream : public QObject {
    Q_OBJECT

public:
    // Takes the descriptor over.
    explicit UnixStream(int fd, QObject* parent = nullptr);
    ~UnixStream() override;

    // What arrived since the last call (readyRead says when there is more).
    QByteArray readAll();
    // Closes the connection at once; no signal follows.
    void abort();
    bool isOpen() const { return m_fd >= 0; }

signals:
    void readyRead();
    // The peer closed its end or the connection failed.
    void disconnected();

private:
    void readAvailable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
};

// Listens on a path; every accepted connection comes out through newConnection.
class UnixStreamServer : public QObject {
    Q_OBJECT

public:
    explicit UnixStreamServer(QObject* parent = nullptr);
    ~UnixStreamServer() override;

    // Replaces a file left at the path, binds the socket readable and writable by this user only
    // and listens. False with *error set when it cannot.
    bool listen(const QString& path, QString* error);
    // Stops listening and removes the socket file.
    void close();

signals:
    // A new connection, a child of the server until the receiver takes it.
    void newConnection(VX::UnixStream* stream);

private:
    void acceptPending();

    int m_fd = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace VX
