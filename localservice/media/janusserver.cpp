/*
 * Runs a Janus media server as a child process: it picks a network interface, writes a private
 * configuration folder, launches the program, and launches it again when it ends by itself.
 * start() blocks until the server answers on its Unix socket or its tries are used up, while a
 * restart goes through timers (onFinished, restartNow, launchLater, pollReady) so the thread stays
 * free between short polls. Folder, key and socket path are made once per start() and reused by
 * each restart. The endpoint is the state guarded by the mutex; process, timers and log are used
 * without it, so they belong to the object's own thread. stop() comes first in start() and in the
 * destructor.
 */
#include "localservice/media/janusserver.h"

#include "localservice/media/januslink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LocalService {

namespace {

// The server ends with the service even when the service is killed.
class ChildProcess : public QProcess {
protected:
    // Runs in the child between fork and exec, so the settings carry over into Janus. Linux ties
    // the death signal to the thread that forked, not to the whole process: the thread that
    // launches the server has to live as long as the server should.
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A signal to the service's process group (a terminal's Ctrl-C) is the service's to
        // handle: it stops the server itself, in order.
        ::setpgid(0, 0);
        // Its socket, log and recordings are the service's alone.
        ::umask(077);
    }
};

// kill() can wait this long twice, once after SIGTERM and once after SIGKILL, so a graceful stop
// may hold the thread for up to 6000 ms.
constexpr int kStopWaitMs = 3000;
// Serves as the pause between two looks at a starting server and, in pollReady(), also as the
// time-out of the question itself.
constexpr int kPollMs = 50;
// Launches per round, both in start() and after each restart delay. If one start in five fails
// independently, eight failures in a row come to about 0.2^8, or 3 in a million.
constexpr int kStartTries = 8;
// A server killed after a failed start is gone within this.
constexpr int kKillWaitMs = 500;

// Gives 48 hex digits from 24 random bytes of the system's generator. Hex needs no escaping in the
// configuration file.
QString randomKey()
{
    QByteArray raw(24, '\0');
    // The upper bound is exclusive, so each byte ranges over 0 to 255.
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// A string inside a libconfig file.
QString quoted(const QString& text)
{
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the string. For example a"b becomes
    // "a\"b".
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool writeFile(const QString& path, const QString& text, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

// With no name wanted, unsuitable interfaces are skipped and the first usable one wins. With a
// name wanted, the first thing that rules it out ends the search with that reason, and no other
// interface is taken instead. `out` is written only on success.
bool pickMediaInterface(const QString& wanted, MediaInterface* out, QString* why)
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& candidate : all) {
        if (!wanted.isEmpty() && candidate.name() != wanted)
            continue;
        const QNetworkInterface::InterfaceFlags flags = candidate.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) {
            if (!wanted.isEmpty()) {
                *why = QStringLiteral("%1 is a loopback interface, and Janus offers no ICE candidates on loopback")
                           .arg(wanted);
                return false;
            }
            continue;
        }
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) {
            if (!wanted.isEmpty()) {
                *why = QStringLiteral("interface %1 is down").arg(wanted);
                return false;
            }
            continue;
        }
        // The first IPv4 address listed is taken, even when the interface has several.
        for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                out->name = candidate.name();
                out->address = entry.ip().toString();
                return true;
            }
        }
        if (!wanted.isEmpty()) {
            *why = QStringLiteral("interface %1 has no IPv4 address").arg(wanted);
            return false;
        }
    }
    *why = wanted.isEmpty() ? QStringLiteral("only loopback here, and Janus offers no ICE candidates on loopback")
                            : QStringLiteral("no interface %1").arg(wanted);
    return false;
}

JanusServer::JanusServer(QObject* parent)
    : QObject(parent)
{
    // The restart timer fires once per delay. The ready poll repeats, so pollReady() has to stop
    // it on each path that ends the wait.
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &JanusServer::restartNow);
    connect(&m_readyPoll, &QTimer::timeout, this, &JanusServer::pollReady);
}

JanusServer::~JanusServer() { stop(); }

// Returns a copy made under the lock, so path, key, running flag and generation belong together
// even when another thread asks.
JanusEndpoint JanusServer::endpoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endpoint;
}

qint64 JanusServer::pid() const { return m_process ? m_process->processId() : 0; }

// An empty path means no logging; appendLog() and rotateLog() both do nothing then.
QString JanusServer::logFile() const
{
    return m_settings.logFolder.isEmpty() ? QString() : QDir(m_settings.logFolder).filePath(QStringLiteral("janus.log"));
}

// Blocks through checks, configuration and up to kStartTries launches. On failure the folder is
// removed again, so no configuration or key is left on disk.
bool JanusServer::start(const JanusSettings& settings, QString* error)
{
    stop();
    // stop() has just set this flag; left set, onFinished() and pollReady() would never bring a
    // server back.
    m_stopping = false;
    m_nextRestartDelayMs = 0;
    m_settings = settings;
    // An absolute path is used as it stands; anything else is looked up in PATH.
    const QString program = QFileInfo(settings.program).isAbsolute() ? settings.program
                                                                     : QStandardPaths::findExecutable(settings.program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        *error = QStringLiteral("no Janus program \"%1\"").arg(settings.program);
        return false;
    }
    // The resolved path is kept so that restarts run the same program without a new lookup.
    m_settings.program = program;
    // Checked here because a symbolic link to a missing library can be made without an error, and
    // the failure would show only once Janus runs.
    const QDir lib(settings.libraryFolder);
    for (const QString& piece :
        {QStringLiteral("plugins/libjanus_videoroom.so"), QStringLiteral("transports/libjanus_pfunix.so")}) {
        if (!QFileInfo::exists(lib.filePath(piece))) {
            *error = QStringLiteral("no %1 in %2").arg(piece, settings.libraryFolder);
            return false;
        }
    }
    if (!pickMediaInterface(settings.wantedInterface, &m_interface, error))
        return false;
    // Made 0700: the socket inside is reached by this service only.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/localservice-janus-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no folder for the media server's configuration");
        m_dir.reset();
        return false;
    }
    // Has to come before writeConfiguration(), which puts the admin key into a file in this
    // folder.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!m_settings.logFolder.isEmpty()) {
        if (!QDir().mkpath(m_settings.logFolder)) {
            *error = QStringLiteral("cannot make the log folder %1").arg(m_settings.logFolder);
            m_dir.reset();
            return false;
        }
        // What an earlier run logged is kept as the previous piece.
        rotateLog();
    }
    {
        // Set before the configuration is written, since writeConfiguration() reads both values
        // back through endpoint().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endpoint.adminKey = randomKey();
        m_endpoint.socketPath = m_dir->filePath(QStringLiteral("janus.sock"));
    }
    if (!writeConfiguration(error)) {
        m_dir.reset();
        return false;
    }
    if (launchWithTries(error))
        return true;
    m_dir.reset();
    return false;
}

// Each failed try is cleared away by kill() before the next. `error` ends up with the last try's
// reason, and may hold an earlier one even when true is returned, so callers go by the result.
bool JanusServer::launchWithTries(QString* error)
{
    // Janus 1.1.2 now and then (about one start in five here) finds no API transport up when it
    // checks and ends at once ("No Janus API transport is available"): a few tries.
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        if (launch(error))
            return true;
        kill();
    }
    return false;
}

bool JanusServer::writeConfiguration(QString* error)
{
    // "none" stays empty: the event and logger folders both point to it, so Janus finds nothing to
    // load there.
    const QDir dir(m_dir->path());
    // Janus loads every library in its folders: private folders with just the two it needs.
    for (const QString& sub : {QStringLiteral("plugins"), QStringLiteral("transports"), QStringLiteral("none")}) {
        if (!dir.mkpath(sub)) {
            *error = QStringLiteral("cannot make %1").arg(dir.filePath(sub));
            return false;
        }
    }
    const QDir lib(m_settings.libraryFolder);
    const QPair<QString, QString> links[] = {{QStringLiteral("plugins/libjanus_videoroom.so"),
                                                 lib.filePath(QStringLiteral("plugins/libjanus_videoroom.so"))},
        {QStringLiteral("transports/libjanus_pfunix.so"),
            lib.filePath(QStringLiteral("transports/libjanus_pfunix.so"))}};
    for (const auto& link : links) {
        const QString path = dir.filePath(link.first);
        // An existing link is left alone, because QFile::link() fails when the name is taken.
        if (!QFileInfo(path).isSymLink() && !QFile::link(link.second, path)) {
            *error = QStringLiteral("cannot link %1").arg(path);
            return false;
        }
    }
    const JanusEndpoint endpoint = this->endpoint();
    const QString root = dir.path();
    // All six values go in through one arg() call, which replaces them in a single pass; a path
    // that itself contains "%1" is therefore not filled in again. "interface" takes the address
    // (%5), while "ice_enforce_list" takes the interface's name (%6).
    const QString core
        = QStringLiteral("general: {\n"
                         "  configs_folder = %1\n"
                         "  plugins_folder = %2\n"
                         "  transports_folder = %3\n"
                         "  events_folder = %4\n"
                         "  loggers_folder = %4\n"
                         // Its lines come to the service, which keeps them bounded.
                         "  log_to_stdout = true\n"
                         "  debug_level = 3\n"
                         "  debug_timestamps = true\n"
                         "  debug_colors = false\n"
                         "  server_name = \"classroom-media\"\n"
                         "  interface = %5\n"
                         // The service keeps the sessions it holds alive; one it lost hold of
                         // ends by itself.
                         "  session_timeout = 60\n"
                         "  protected_folders = [ \"/bin\", \"/boot\", \"/dev\", \"/etc\", \"/lib\", \"/proc\", "
                         "\"/sbin\", \"/sys\", \"/usr\", \"/var\" ]\n"
                         "}\n"
                         "certificates: {\n}\n"
                         "media: {\n  ipv6 = false\n  no_media_timer = 1\n}\n"
                         // No STUN or TURN: candidates come from this one interface only.
                         "nat: {\n  nice_debug = false\n  ice_enforce_list = %6\n  ignore_mdns = true\n}\n"
                         "plugins: {\n}\ntransports: {\n}\nloggers: {\n}\nevents: {\n  broadcast = false\n}\n")
              .arg(quoted(root), quoted(root + QStringLiteral("/plugins")),
                  quoted(root + QStringLiteral("/transports")), quoted(root + QStringLiteral("/none")),
                  quoted(m_interface.address), quoted(m_interface.name));
    // Rooms are made only with the admin key, which only this service knows.
    const QString videoRoom
        = QStringLiteral("general: {\n  admin_key = %1\n  lock_rtp_forward = true\n}\n").arg(quoted(endpoint.adminKey));
    // The socket type has to match the one JanusLink connects with, where one packet carries one
    // JSON message.
    const QString pfunix = QStringLiteral("general: {\n  enabled = true\n  events = false\n  json = \"compact\"\n"
                                          "  path = %1\n  type = \"SOCK_SEQPACKET\"\n}\n"
                                          "admin: {\n  admin_enabled = false\n}\n")
                               .arg(quoted(endpoint.socketPath));
    // Janus finds the plugin's and the transport's settings by these file names in its
    // configuration folder. Writing stops at the first failure, whose reason is in `error`.
    return writeFile(dir.filePath(QStringLiteral("janus.jcfg")), core, error)
        && writeFile(dir.filePath(QStringLiteral("janus.plugin.videoroom.jcfg")), videoRoom, error)
        && writeFile(dir.filePath(QStringLiteral("janus.transport.pfunix.jcfg")), pfunix, error);
}

// The blocking launch used by start(). On failure m_process stays set, and the caller clears it
// away with kill().
bool JanusServer::launch(QString* error)
{
    const QDir dir(m_dir->path());
    const QString socketPath = endpoint().socketPath;
    // A server that was killed leaves its socket behind.
    QFile::remove(socketPath);
    m_process = std::make_unique<ChildProcess>();
    m_process->setProgram(m_settings.program);
    // Without --configs-folder Janus reads the plugins' files from /etc/janus.
    m_process->setArguments({QStringLiteral("--config=") + dir.filePath(QStringLiteral("janus.jcfg")),
        QStringLiteral("--configs-folder=") + dir.path()});
    // Error output joins standard output, so takeLog() sees both in one stream.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &JanusServer::takeLog);
    m_process->start();
    // Tells only that the program was executed; whether the server is usable is settled by
    // waitUntilAnswering().
    if (!m_process->waitForStarted(5000)) {
        *error = QStringLiteral("Janus did not start: %1").arg(m_process->errorString());
        return false;
    }
    m_startOutput.clear();
    // An invalid clock marks a server that has not answered yet; takeLog() goes by it to collect
    // the start output.
    m_running.invalidate();
    if (!waitUntilAnswering(error))
        return false;
    // Connected only once the server has answered, so a failed start is left to the tries and does
    // not set off the restart timer as well.
    connect(m_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &JanusServer::onFinished);
    m_running.start();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoint.running = true;
    // Goes up with each server that came up and is not reset by stop(), so a changed number means
    // a different process behind the same endpoint.
    ++m_endpoint.generation;
    return true;
}

// Ends in one of three ways: the server answers, the process ends, or the deadline passes. The
// deadline is checked between questions, and one question may take 1000 ms, so the wait can run
// over by about that much.
bool JanusServer::waitUntilAnswering(QString* error)
{
    const QString socketPath = endpoint().socketPath;
    QDeadlineTimer deadline(m_settings.readyTimeoutMs);
    QString last;
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            // The last output is read here directly, so that the reason in `error` includes what
            // Janus said just before it ended.
            const QByteArray said = m_process->readAllStandardOutput();
            appendLog(said);
            m_startOutput += said;
            *error = QStringLiteral("Janus ended at start (exit %1): %2")
                         .arg(m_process->exitCode())
                         .arg(QString::fromUtf8(m_startOutput).trimmed().right(600));
            return false;
        }
        QJsonObject info;
        if (QFileInfo::exists(socketPath) && JanusLink::info(socketPath, 1000, &info, &last)) {
            // An answer without the plugin fails this launch at once, since waiting longer would
            // not load it.
            if (info.value(QLatin1String("plugins")).toObject().contains(QLatin1String("janus.plugin.videoroom")))
                return true;
            *error = QStringLiteral("Janus answers without its VideoRoom plugin");
            return false;
        }
        QThread::msleep(kPollMs);
        // The event loop does not run during this wait; the call lets QProcess notice that the
        // child has ended, which the state check above depends on.
        m_process->waitForFinished(0);
    }
    *error = QStringLiteral("Janus did not answer on %1 within %2 ms (%3)")
                 .arg(socketPath)
                 .arg(m_settings.readyTimeoutMs)
                 .arg(last);
    return false;
}

void JanusServer::takeLog()
{
    if (!m_process)
        return;
    // The size is tested before adding, so this can grow to 4095 + 4096 = 8191 bytes at most from
    // here.
    const QByteArray lines = m_process->readAllStandardOutput();
    // What it says before it answers is kept for the reason of a failed start.
    if (!m_running.isValid() && m_startOutput.size() < 4096)
        m_startOutput += lines.left(4096);
    appendLog(lines);
}

void JanusServer::appendLog(const QByteArray& lines)
{
    if (lines.isEmpty() || m_settings.logFolder.isEmpty())
        return;
    // Opened on first use and again after a rotation or kill(). If opening fails, these lines are
    // dropped and the next output tries again.
    if (!m_log) {
        m_log = std::make_unique<QFile>(logFile());
        if (!m_log->open(QIODevice::WriteOnly | QIODevice::Append)) {
            m_log.reset();
            return;
        }
    }
    m_log->write(lines);
    m_log->flush();
    // Checked after writing, so a piece can exceed the limit by one batch of output.
    if (m_log->size() >= maxLogBytes)
        rotateLog();
}

// Moves each piece up by one, oldest first, because QFile::rename() does not overwrite. With
// keptLogs at 3, .3 is removed, .2 becomes .3, .1 becomes .2 and the current file becomes .1.
void JanusServer::rotateLog()
{
    m_log.reset();
    const QString current = logFile();
    // A missing or empty log is not rotated, which would push out an older piece for nothing.
    if (current.isEmpty() || QFileInfo(current).size() == 0)
        return;
    QFile::remove(QStringLiteral("%1.%2").arg(current).arg(keptLogs));
    for (int piece = keptLogs - 1; piece >= 1; --piece)
        QFile::rename(QStringLiteral("%1.%2").arg(current).arg(piece), QStringLiteral("%1.%2").arg(current).arg(piece + 1));
    QFile::rename(current, current + QStringLiteral(".1"));
}

// Runs inside a signal of m_process, so the object is not deleted here; restartNow() does that
// later from the timer.
void JanusServer::onFinished()
{
    takeLog();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endpoint.running = false;
    }
    if (m_stopping)
        return;
    // A server that ran long enough starts the delays afresh; one that keeps ending soon waits
    // longer each time.
    if (m_running.isValid() && m_running.elapsed() >= stableRunMs)
        m_nextRestartDelayMs = 0;
    // Zero stands for no delay used yet. With a first delay of 1000 and a maximum of 8000, the
    // waits would be 1000, 2000, 4000, 8000 and then 8000 again.
    const int delay = m_nextRestartDelayMs > 0 ? m_nextRestartDelayMs : restartDelayMs;
    m_nextRestartDelayMs = std::min(delay * 2, maxRestartDelayMs);
    emit logLine(QStringLiteral("media server ended by itself (exit %1); starting it again in %2 ms")
                     .arg(m_process ? m_process->exitCode() : -1)
                     .arg(delay));
    m_restartTimer.start(delay);
}

void JanusServer::restartNow()
{
    if (m_stopping || !m_dir)
        return;
    takeLog();
    m_process.reset();
    m_restartTries = 0;
    // The same socket, so the service's own grant stays good. Nothing here waits: the thread
    // serves the members meanwhile.
    launchLater();
}

// The launch that does not wait: it starts the process and leaves the rest to pollReady().
// `finished` is not connected yet, so an early end is found by the poll.
void JanusServer::launchLater()
{
    // pollReady() takes the file's existence as a sign of the new server, so the old socket has to
    // go first.
    QFile::remove(endpoint().socketPath);
    const QDir dir(m_dir->path());
    m_process = std::make_unique<ChildProcess>();
    m_process->setProgram(m_settings.program);
    m_process->setArguments({QStringLiteral("--config=") + dir.filePath(QStringLiteral("janus.jcfg")),
        QStringLiteral("--configs-folder=") + dir.path()});
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &JanusServer::takeLog);
    m_startOutput.clear();
    m_running.invalidate();
    m_process->start();
    // Each try gets the full time again.
    m_readyBy = QDeadlineTimer(m_settings.readyTimeoutMs);
    m_readyPoll.start(kPollMs);
}

// One look per tick, with three outcomes: the server is back, it gets more time, or the try has
// failed and is cleared away below.
void JanusServer::pollReady()
{
    if (!m_process || m_stopping) {
        m_readyPoll.stop();
        return;
    }
    QString error;
    const QString socketPath = endpoint().socketPath;
    if (m_process->state() == QProcess::NotRunning) {
        takeLog();
        error = QStringLiteral("Janus ended at start (exit %1): %2")
                    .arg(m_process->exitCode())
                    .arg(QString::fromUtf8(m_startOutput).trimmed().right(600));
    } else {
        QJsonObject info;
        // A short question: a server that is up answers at once.
        if (QFileInfo::exists(socketPath) && JanusLink::info(socketPath, kPollMs, &info, &error)) {
            m_readyPoll.stop();
            if (!info.value(QLatin1String("plugins")).toObject().contains(QLatin1String("janus.plugin.videoroom"))) {
                error = QStringLiteral("Janus answers without its VideoRoom plugin");
            } else {
                connect(m_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                    &JanusServer::onFinished);
                // onFinished() measures the run from here. Coming back does not reset the restart
                // delay; only a long enough run or a new start() does.
                m_running.start();
                {
                    // The lock is released before the signals go out, since a directly connected
                    // slot that calls endpoint() would otherwise lock the same mutex twice.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_endpoint.running = true;
                    ++m_endpoint.generation;
                }
                emit logLine(QStringLiteral("media server back on %1").arg(socketPath));
                emit restarted();
                return;
            }
        } else if (!m_readyBy.hasExpired()) {
            // The poll keeps running, and the next tick asks again.
            return;
        } else {
            error = QStringLiteral("Janus did not answer on %1 within %2 ms (%3)")
                        .arg(socketPath)
                        .arg(m_settings.readyTimeoutMs)
                        .arg(error);
        }
    }
    m_readyPoll.stop();
    // A failed start is put down at once.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kKillWaitMs);
    }
    // With the signals disconnected, the remaining output has to be fetched by hand before the
    // process object goes.
    takeLog();
    m_process.reset();
    // Counted up before comparing: the eighth failure makes 8 < 8 false, so a round is eight
    // launches and then a delay.
    if (++m_restartTries < kStartTries) {
        launchLater();
        return;
    }
    // Shares its growing delay with onFinished(), so failed rounds and early ends add up.
    const int delay = m_nextRestartDelayMs > 0 ? m_nextRestartDelayMs : restartDelayMs;
    m_nextRestartDelayMs = std::min(delay * 2, maxRestartDelayMs);
    emit logLine(QStringLiteral("media server did not come back (%1); next try in %2 ms").arg(error).arg(delay));
    m_restartTimer.start(delay);
}

void JanusServer::kill(Ending ending)
{
    if (!m_process)
        return;
    // Comes first, so that an intended end does not reach onFinished() and start the server again.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        if (ending == Ending::Graceful)
            m_process->terminate();
        // AtOnce goes straight to SIGKILL; Graceful gets there only when SIGTERM has not worked in
        // time.
        if (ending == Ending::AtOnce || !m_process->waitForFinished(kStopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopWaitMs);
        }
    }
    takeLog();
    m_process.reset();
    m_log.reset();
    // Only the running flag changes; path, key and generation stay as they were.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoint.running = false;
}

void JanusServer::stop(Ending ending)
{
    // Flag and timers come before kill(), so nothing schedules a new launch. The folder goes last,
    // because the server uses its socket and files until it has ended.
    m_stopping = true;
    m_restartTimer.stop();
    m_readyPoll.stop();
    kill(ending);
    m_dir.reset();
}

} // namespace LocalService
