#pragma once

// The media server of the service: one Janus process (VideoRoom plugin, HTTP
// transport on a free loopback port) with a private configuration folder, its
// own log file and ICE restricted to one network interface. It runs as the
// service's child, is restarted when it ends by itself, and stops with the
// service. Lives on the thread that made it; endpoint() may be read from any.

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <mutex>

namespace LocalService {

struct JanusSettings {
    QString program = QStringLiteral("janus");
    // Holds plugins/libjanus_videoroom.so and transports/libjanus_http.so.
    QString libraryFolder;
    // The interface ICE may use (see pickMediaInterface; empty: the first fit).
    QString wantedInterface;
    int readyTimeoutMs = 10000;
};

// The interface picked and its IPv4 address (the one written into the SDP).
struct MediaInterface {
    QString name;
    QString address;
};

// Where the server answers; `generation` counts its starts, so rooms made in an
// earlier run are known to be gone.
struct JanusEndpoint {
    bool running = false;
    quint16 port = 0;
    QString apiUrl; // http://127.0.0.1:PORT/janus
    QString adminKey;
    int generation = 0;
};

class JanusServer : public QObject {
    Q_OBJECT
public:
    explicit JanusServer(QObject* parent = nullptr);
    ~JanusServer() override;

    // Writes the configuration, starts the server and waits until its API answers with the
    // VideoRoom plugin loaded. False with the reason (and nothing left running) otherwise.
    bool start(const JanusSettings& settings, QString* error);
    // SIGTERM, then SIGKILL when it does not end in time; no restart after this.
    void stop();

    JanusEndpoint endpoint() const;
    MediaInterface mediaInterface() const { return m_interface; }
    qint64 pid() const;
    QString configFolder() const { return m_dir ? m_dir->path() : QString(); }
    QString logFile() const;

    // A server that ended by itself is started again after this delay, doubling up to the
    // last; tests shorten it.
    int restartDelayMs = 1000;
    int maxRestartDelayMs = 30000;
    // Only a server that ran this long starts the doubling afresh when it ends; one that
    // ends again soon after a restart waits longer each time.
    int stableRunMs = 30000;

signals:
    void logLine(const QString& line);
    // After a start that followed an unexpected end.
    void restarted();

private:
    bool writeConfiguration(quint16 port, QString* error);
    bool launch(quint16 port, QString* error);
    bool waitUntilAnswering(quint16 port, QString* error);
    void onFinished();
    void restartNow();
    void kill();

    JanusSettings m_settings;
    MediaInterface m_interface;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QTimer m_restartTimer;
    QElapsedTimer m_running; // since the current server answered
    int m_nextRestartDelayMs = 0;
    bool m_stopping = false;

    mutable std::mutex m_mutex;
    JanusEndpoint m_endpoint;
};

// A free TCP port on 127.0.0.1 at the time of asking; 0 when none could be had.
quint16 freeLoopbackPort();

// The interface media may use: `wanted` by name, or with an empty name the first one that
// is up, not loopback, with an IPv4 address. Janus never offers loopback candidates, so a
// loopback interface is refused. False with the reason when there is none.
bool pickMediaInterface(const QString& wanted, MediaInterface* out, QString* why);

} // namespace LocalService
