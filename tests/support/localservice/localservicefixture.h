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
#include <QPair>
#include "childprocess.h"

#include <QProcess>
#include <QProcessEnvironment>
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
    // Without "--data-folder" among them it keeps its data in an empty folder of its own,
    // made anew at each start.
    bool start(const QStringList& arguments = QStringList());
    void stop();
    QString httpAuthority() const { return m_http; }
    QString pushAuthority() const { return m_push; }
    QString roomAuthority() const { return m_room; }
    // host:port of the supervision peek service.
    QString peekAuthority() const { return m_peek; }
    // What the service printed to stdout before its ready line (accounts, demo code).
    QString banner() const { return m_banner; }
    QString demoCode() const;
    // The new login codes the service printed for `phone` since its start, oldest first.
    QStringList newCodesFor(const QString& phone);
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
    // A POST of raw bytes with the header lines given; the parsed answer.
    QJsonObject postBytes(const QString& path, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers, int* httpStatus = nullptr) const;
    // A GET of a path as written, percent-encoding kept; the body.
    QByteArray get(const QByteArray& encodedPath, int* httpStatus = nullptr) const;
    // The same with the user's sign-in headers.
    QByteArray get(const QByteArray& encodedPath, const SignedIn& user, int* httpStatus = nullptr) const;
    SignedIn signIn(const QString& phone, const QString& password) const;
    // The connection string of the room-connect answer; empty when refused.
    QString roomConnection(const SignedIn& user, quint32 roomId) const;

    // The demo data the service reads by default (the committed file).
    static QJsonObject demoData();
    // The account of that data with the phone, as the file holds it.
    static QJsonObject demoAccount(const QString& phone);

private:
    std::unique_ptr<ChildProcess> m_process;
    QString m_http;
    QString m_push;
    QString m_room;
    QString m_peek;
    QString m_banner;
    QString m_console; // what it printed after its ready line
    QByteArray m_log;
    // The data folder of a start that named none.
    std::unique_ptr<QTemporaryDir> m_dataFolder;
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
    ChildProcess m_process;
};

// A home of its own for client programs (the client, and the updater and log
// uploader it starts): data, settings, cache, runtime and temporary folders, a
// login remembered as the settings file of an older version held it (the
// account with the password's digest; the client moves that into the desktop
// keyring at start and signs in automatically), and the environment that
// points a program at these folders, the keyring and the service. Programs of
// one home share its single-instance keys; another home's do not meet them.
class ClientHome {
public:
    // Made with the remembered login of `phone`.
    bool create(const QString& phone, const QString& password);
    QString path() const { return m_dir.path(); }
    QString runtimeFolder() const;
    // Where the client keeps its data ("Tovrel" below the data folder).
    QString dataFolder() const;
    QProcessEnvironment environment(const LocalServiceProcess& service, const KeyringSession& keyring) const;
    // The program holding a single-instance key in this home.
    bool isRunning(const QString& key) const;
    bool sendMessage(const QString& key, const QString& message) const;

private:
    QTemporaryDir m_dir;
};

// The client program `classroom`, signed in against the service from a login
// remembered in a home of its own, in local mode (no update check). Several run
// side by side; they share one keyring session.
class ClientProcess {
public:
    ~ClientProcess();
    // True once the service saw the account sign in.
    bool start(LocalServiceProcess& service, const KeyringSession& keyring, const QString& phone,
               const QString& password, const QStringList& extraArguments = QStringList());
    // Ends the client and the log uploader it started.
    void stop();
    // Asks the client to quit over its single-instance channel ("app_exit", as the updater
    // does; the program then ends as when its last window closes) and waits for it. Its exit
    // code, or -1 when it did not end by itself within the wait or ended by a signal.
    int quit(int timeoutMs = 20000);
    // Waits for the client to end by itself (its last window closed). Its exit code, or -1 when
    // it did not end within the wait or ended by a signal.
    int waitForExit(int timeoutMs = 20000);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // The client's own log files, joined.
    QByteArray log() const;

    // Set before start: a step that readies the home (its path given) once it is made and
    // before the program starts; false fails the start.
    std::function<bool(const QString& home)> prepareHome;
    // Set before start: where the program's error output goes (by default nowhere).
    QString errorOutputFile;
    // What it wrote there so far.
    QByteArray errorOutput() const;

private:
    std::unique_ptr<ClientHome> m_home;
    ChildProcess m_process;
};

// A demo account's password and uid as the demo data holds them, by phone.
QString passwordOf(const QString& phone);
quint32 uidOf(const QString& phone);
// What a client sends for a password (its MD5, in hex).
QString digestOf(const QString& password);

} // namespace VX::Test
