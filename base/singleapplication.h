#pragma once

#include <QHash>
#include <QObject>
#include <QSharedMemory>
#include <QString>

namespace VX {

class UnixStream;
class UnixStreamServer;

// Keeps one running program per key, user and runtime folder. The first process owns a
// one-byte segment and a user-only local server, both named by the runtime folder; a later
// process finds the server answering, sends it a message and ends. A segment or socket left
// by a killed process is taken over.
class SingleApplication : public QObject {
    Q_OBJECT

public:
    static SingleApplication* createInstance(const QString& key);
    static SingleApplication* instance();
    static void destroyInstance();

    bool isRunning() const { return m_running; }
    bool sendMessage(const QString& message);

    // The per-user name of the segment and the server for a key.
    static QString userScopedName(const QString& key);
    // The full path of the server socket for a key, in the given runtime folder (a session's
    // of its own) or, when that is empty, in this process's.
    static QString serverName(const QString& key, const QString& runtimeFolder = QString());
    // True when a server for the key accepts a connection within the wait.
    static bool serverAnswers(const QString& key, int waitMs, const QString& runtimeFolder = QString());

signals:
    void messageAvailable(QString message);

private:
    void receiveMessage(UnixStream* socket);
    explicit SingleApplication(const QString& key);
    ~SingleApplication() override;
    bool takeOwnership();
    void readSocket(UnixStream* socket);
    void finishSocket(UnixStream* socket);

    QString m_key;
    QSharedMemory m_sharedMemory;
    bool m_running = false;
    UnixStreamServer* m_localServer = nullptr;
    QHash<UnixStream*, QByteArray> m_incoming;
};

} // namespace VX
