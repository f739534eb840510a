#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sys/types.h>

namespace VX::Test {

class TonePlayer;

// A private PulseAudio server for one test process: a null sink "nullsink" is
// the default sink, so its monitor is the default source. The server runs in
// the foreground as this process's child (it dies with it) and listens on a
// socket in a temporary folder; start() points this process's PULSE_SERVER at it.
// Several may run side by side (one per client process): each keeps talking to its
// own socket whatever PULSE_SERVER says later.
// A silent stream plays into each sink all the time, as on a desktop: an idle
// null sink would otherwise hand its monitor data in two-second lumps.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits until it answers; false when it does not.
    bool start();
    // Ends the server (SIGTERM, then SIGKILL) and waits for it.
    void stop();
    bool isRunning() const { return m_pid > 0; }
    QString serverAddress() const;

    // pactl against this server; true on exit code 0.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;
    // Another null sink, kept playing like the first.
    bool addNullSink(const QString& name);
    // A null sink loaded as it is (so it can be unloaded); its module id, empty on failure.
    QString loadNullSink(const QString& name);
    bool setDefaultSource(const QString& name);
    QString lastError() const { return m_error; }

private:
    bool answers() const;
    // Plays silence into the sink and waits until its monitor hands out short blocks.
    bool keepRunning(const QString& sink);
    bool waitForSteadyMonitor(const QString& sink) const;

    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    std::vector<std::unique_ptr<TonePlayer>> m_silence;
    QString m_error;
};

} // namespace VX::Test
