#pragma once

#include <QObject>

#include <functional>

namespace VX {

// The client closes once it has started the updater; files are replaced and the client is
// started again only after it has gone. Polls the client's single-instance key until it is
// free or the time is up, then calls done(gone) once. Owned by context: nothing is called
// after context is destroyed.
class ClientExitWait : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 10000;
    static constexpr int PollIntervalMs = 100;

    static void start(QObject* context, int timeoutMs, std::function<void(bool gone)> done);

private:
    ClientExitWait(QObject* context, int timeoutMs, std::function<void(bool gone)> done);
    void poll();

    std::function<void(bool gone)> m_done;
    qint64 m_deadline = 0;
};

} // namespace VX
