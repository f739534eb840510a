#pragma once

// The service's connection to its Janus server: the server's Unix-socket
// transport (SOCK_SEQPACKET, one JSON message per packet, events pushed on
// the same socket). Lives on one thread and never blocks it: every call has
// its own time-out and answers through its callback on that thread. The
// server's sessions are kept alive through it (JanusKeepAlive).

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace LocalService {

class JanusLink : public QObject {
    Q_OBJECT
public:
    // What a call waits for: the first answer ("success", "error" or "ack"); the event that
    // follows the "ack" of an asynchronous plugin request; or both, each handed over.
    enum class Wait { Answer, Event, AckThenEvent };
    // `answer` is empty with `error` set when the call failed (time-out, lost server, an
    // "error" answer of the core). Called once, or twice with AckThenEvent: the ack, then the
    // event or the failure.
    using Done = std::function<void(const QJsonObject& answer, const QString& error)>;

    explicit JanusLink(QObject* parent = nullptr);
    ~JanusLink() override;

    bool open(const QString& socketPath, QString* error);
    // Fails every call still waiting.
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Sends `request` under a transaction of this link's own.
    void call(QJsonObject request, Wait wait, int timeoutMs, Done done);
    // The same, but a request the socket takes nothing of now (the server reads slower than it
    // is written to) is not sent and not failed: Full, and `done` is not called.
    enum class Sent { Yes, Full, Failed };
    Sent callWhenRoom(QJsonObject request, Wait wait, int timeoutMs, Done done);
    // The same, but a request the socket takes nothing of now waits for room, behind the others
    // waiting, and goes out once the server has read some of what it was sent: a full socket
    // fails nothing. Its time-out runs from when it went out. Fails at once only when
    // kMaxWaitingForRoom wait already.
    void callInTurn(QJsonObject request, Wait wait, int timeoutMs, Done done);
    int waitingForRoom() const { return int(m_waitingForRoom.size()); }
    static constexpr int kMaxWaitingForRoom = 4096;

    // One blocking question on a socket of its own ({"janus":"info"}), for the server's start.
    static bool info(const QString& socketPath, int timeoutMs, QJsonObject* out, QString* error);

    // The largest message taken from the server.
    static constexpr int kMaxMessageBytes = 1 << 20;
    // The largest request the server reads whole (its socket transport reads 8 KiB at most).
    static constexpr int kMaxRequestBytes = 8191;

signals:
    // A message that answers no waiting call: the server's events.
    void message(const QJsonObject& message);
    // The server closed the socket.
    void lost();

private:
    struct Pending {
        Wait wait = Wait::Answer;
        bool acked = false;
        Done done;
        std::unique_ptr<QTimer> timer;
    };
    struct Held {
        QJsonObject request;
        Wait wait = Wait::Answer;
        int timeoutMs = 0;
        Done done;
    };
    Sent send(QJsonObject& request, Wait wait, int timeoutMs, Done& done, QString* error);
    // Sends what waits for room, in turn, while the socket takes it.
    void sendHeld();
    void readAll();
    void dispatch(const QJsonObject& message);
    void finish(const QString& transaction, const QJsonObject& answer, const QString& error);

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Enabled while requests wait for room.
    std::unique_ptr<QSocketNotifier> m_writable;
    std::deque<Held> m_waitingForRoom;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
    quint64 m_nextTransaction = 1;
};

// The core's failure in an answer ("janus": "error"), empty when it has none.
QString janusCoreError(const QJsonObject& answer);

} // namespace LocalService
