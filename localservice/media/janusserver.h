#pragma once

// The media server of the service: one Janus process (VideoRoom plugin, and
// only the Unix-socket transport, its socket in a folder of the service's own
// that nobody else may open) with a private configuration folder and ICE
// restricted to one network interface. What it logs goes, through the
// service, into a bounded file kept beside the service's logs and rotated. It
// runs as the service's child, is restarted when it ends by itself, and stops
// with the service. Lives on the thread that made it; endpoint() may be read
// from any.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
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
    // Holds plugins/libjanus_videoroom.so and transports/libjanus_pfunix.so.
    QString libraryFolder;
    // Where janus.log and its older pieces are kept; empty: not kept.
    QString logFolder;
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
    QString socketPath;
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
    // SIGTERM, then SIGKILL when it does not end in time; no restart after this. A server
    // that stopped answering gets no grace: it is killed at once.
    enum class Ending { Graceful, AtOnce };
    void stop(Ending ending = Ending::Graceful);

    JanusEndpoint endpoint() const;
    MediaInterface mediaInterface() const { return m_interface; }
    qint64 pid() const;
    QString configFolder() const { return m_dir ? m_dir->path() : QString(); }
    // The server's log now; empty without a log folder.
    QString logFile() const;
    // A log piece is rotated past this size; this many older pieces are kept.
    qint64 maxLogBytes = 4 << 20;
    int keptLogs = 2;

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
    bool writeConfiguration(QString* error);
    bool launch(QString* error);
    bool launchWithTries(QString* error);
    bool waitUntilAnswering(QString* error);
    void takeLog();
    void appendLog(const QByteArray& lines);
    void rotateLog();
    void onFinished();
    // A start after an unexpected end, without waiting: the process is started and asked
    // now and then whether it answers, a few times over.
    void restartNow();
    void launchLater();
    void pollReady();
    void kill(Ending ending = Ending::Graceful);

    JanusSettings m_settings;
    MediaInterface m_interface;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QFile> m_log;
    QByteArray m_startOutput;
    QTimer m_restartTimer;
    QTimer m_readyPoll;
    QDeadlineTimer m_readyBy;
    int m_restartTries = 0;
    QElapsedTimer m_running; // since the current server answered
    int m_nextRestartDelayMs = 0;
    bool m_stopping = false;

    mutable std::mutex m_mutex;
    JanusEndpoint m_endpoint;
};

// The interface media may use: `wanted` by name, or with an empty name the first one that
// is up, not loopback, with an IPv4 address. Janus never offers loopback candidates, so a
// loopback interface is refused. False with the reason when there is none.
bool pickMediaInterface(const QString& wanted, MediaInterface* out, QString* why);

} // namespace LocalService
