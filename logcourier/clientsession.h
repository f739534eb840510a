#pragma once

#include <QByteArray>
#include <QString>

namespace VX {

// The client program an uploader serves: the process that held the client's single-instance
// key when the uploader started, known by its process id and its start time, so that a later
// client (which may even get the same id) is never taken for it.
class ClientSession {
public:
    ClientSession() = default;

    // The process that holds the key now, from the credentials of its local server; an
    // invalid session when nothing answers. runtimeFolder: this process's when empty.
    static ClientSession current(const QString& key, const QString& runtimeFolder = QString());
    // A given process (tests).
    static ClientSession ofProcess(qint64 pid);

    bool isValid() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }
    // True while that very process runs.
    bool isAlive() const;

private:
    static QByteArray startTimeOf(qint64 pid);

    qint64 m_pid = 0;
    QByteArray m_startTime;
};

} // namespace VX
