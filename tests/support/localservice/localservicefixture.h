#pragma once

// One fixture for every multi-client test: it starts the local service
// process on loopback (free ports), signs users in through its HTTP API,
// enters room-library clients into its rooms, in this process or in
// processes of their own, and starts signed-in processes of the client
// program itself.

#include "sdk/orvix/networkroomtransport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace VX::Test {

class KeyringSession;

struct SignedIn {
    quint32 uid = 0;
    QString token;
};

class LocalServiceProcess {
public:
    ~LocalServiceProcess();

    // Starts the service and waits for its ready line; extra arguments go to the service.
    bool start(const QStringList& arguments = QStringList());
    void stop();
    QString httpAuthority() const { return m_http; }
    QString pushAuthority() const { return m_push; }
    QString roomAuthority() const { return m_room; }
    // What the service printed to stdout before its ready line (accounts, demo code).
    QString banner() const { return m_banner; }
    QString demoCode() const;
    // Everything it logged so far.
    QByteArray log();
    // Waits until `line` stands in the log at least `count` times.
    bool waitForLog(const QByteArray& line, int count = 1, int timeoutMs = 10000);
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    // The exit code once it ended by itself (after a failed start); -1 while it runs.
    int exitCode();

    // A POST of a JSON body with optional sign-in headers; the parsed answer.
    QJsonObject post(const QString& path, const QJsonObject& body, const SignedIn* user = nullptr,
                     int* httpStatus = nullptr) const;
    SignedIn signIn(const QString& phone, const QString& password) const;
    // The connection string of the room-connect answer; empty when refused.
    QString roomConnection(const SignedIn& user, quint32 roomId) const;

    // The demo data the service reads by default (the committed file).
    static QJsonObject demoData();
    // The account of that data with the phone, as the file holds it.
    static QJsonObject demoAccount(const QString& phone);

private:
    std::unique_ptr<QProcess> m_process;
    QString m_http;
    QString m_push;
    QString m_room;
    QString m_banner;
    QByteArray m_log;
};

// A room-library member in this process: a network transport and what it received.
class RoomClient : public OrvixSdk::IRoomSink {
public:
    explicit RoomClient(const OrvixSdk::NetworkRoomTransport::Options& options = {});
    ~RoomClient() override;

    OrvixSdk::NetworkRoomTransport& transport() { return m_transport; }
    int enter(quint32 uid, quint32 roomId, const QString& connection);
    // Waits for the connect notice; its result, or -1 when none came in time.
    int waitConnected(int timeoutMs = 10000);
    // Waits until `pred` holds for the events received so far.
    bool waitFor(const std::function<bool(const QList<OrvixSdk::RoomEvent>&)>& pred, int timeoutMs = 10000);
    // Waits until `count` of the events received so far match.
    bool waitForEvent(const std::function<bool(const OrvixSdk::RoomEvent&)>& match, int count = 1,
                      int timeoutMs = 10000);
    bool waitForCount(OrvixSdk::RoomEventKind kind, int count, int timeoutMs = 10000);
    QList<OrvixSdk::RoomEvent> received() const;
    QList<OrvixSdk::RoomEvent> received(OrvixSdk::RoomEventKind kind) const;
    void clear();

    void deliver(const OrvixSdk::RoomEvent& event) override;

private:
    OrvixSdk::NetworkRoomTransport m_transport;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<OrvixSdk::RoomEvent> m_received;
};

// A member in a process of its own (vx_roomclient).
class RoomClientProcess {
public:
    ~RoomClientProcess();
    // Enters and sends `inkPerSecond` kept ink records (0: none); true once it entered.
    bool start(quint32 uid, quint32 roomId, const QString& connection, int inkPerSecond = 0);
    void kill();
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// The client program `classroom`, signed in against the service from a login
// remembered in a private home: its settings file names the account with the
// password's digest, as older versions kept it; the client moves that into
// the desktop keyring at start and signs in automatically. Every instance has
// a home, data, config and runtime folder of its own, so several run side by
// side; they share one keyring session.
class ClientProcess {
public:
    ~ClientProcess();
    // True once the service saw the account sign in.
    bool start(LocalServiceProcess& service, const KeyringSession& keyring, const QString& phone,
               const QString& password, const QStringList& extraArguments = QStringList());
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // The client's own log files, joined.
    QByteArray log() const;

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace VX::Test
