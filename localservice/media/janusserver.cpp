#include "localservice/media/janusserver.h"

#include "localservice/media/janusapi.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LocalService {

namespace {

// The server ends with the service even when the service is killed.
class ChildProcess : public QProcess {
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

constexpr int kStopWaitMs = 3000;
constexpr int kPollMs = 50;

QString randomKey()
{
    QByteArray raw(24, '\0');
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// A string inside a libconfig file.
QString quoted(const QString& text)
{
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

QString tailOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (file.size() > 2000)
        file.seek(file.size() - 2000);
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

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
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &JanusServer::restartNow);
}

JanusServer::~JanusServer() { stop(); }

JanusEndpoint JanusServer::endpoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endpoint;
}

qint64 JanusServer::pid() const { return m_process ? m_process->processId() : 0; }

QString JanusServer::logFile() const { return m_dir ? m_dir->filePath(QStringLiteral("janus.log")) : QString(); }

bool JanusServer::start(const JanusSettings& settings, QString* error)
{
    stop();
    m_stopping = false;
    m_nextRestartDelayMs = 0;
    m_settings = settings;
    const QString program = QFileInfo(settings.program).isAbsolute() ? settings.program
                                                                     : QStandardPaths::findExecutable(settings.program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        *error = QStringLiteral("no Janus program \"%1\"").arg(settings.program);
        return false;
    }
    m_settings.program = program;
    const QDir lib(settings.libraryFolder);
    for (const QString& piece :
        {QStringLiteral("plugins/libjanus_videoroom.so"), QStringLiteral("transports/libjanus_http.so")}) {
        if (!QFileInfo::exists(lib.filePath(piece))) {
            *error = QStringLiteral("no %1 in %2").arg(piece, settings.libraryFolder);
            return false;
        }
    }
    if (!pickMediaInterface(settings.wantedInterface, &m_interface, error))
        return false;
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/localservice-janus-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no folder for the media server's configuration");
        m_dir.reset();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endpoint.adminKey = randomKey();
    }
    // A port free a moment ago may be taken before the server binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port == 0) {
            *error = QStringLiteral("no free loopback port");
            break;
        }
        if (writeConfiguration(port, error) && launch(port, error))
            return true;
        kill();
    }
    m_dir.reset();
    return false;
}

bool JanusServer::writeConfiguration(quint16 port, QString* error)
{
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
        {QStringLiteral("transports/libjanus_http.so"), lib.filePath(QStringLiteral("transports/libjanus_http.so"))}};
    for (const auto& link : links) {
        const QString path = dir.filePath(link.first);
        if (!QFileInfo(path).isSymLink() && !QFile::link(link.second, path)) {
            *error = QStringLiteral("cannot link %1").arg(path);
            return false;
        }
    }
    const JanusEndpoint endpoint = this->endpoint();
    const QString root = dir.path();
    const QString core
        = QStringLiteral("general: {\n"
                         "  configs_folder = %1\n"
                         "  plugins_folder = %2\n"
                         "  transports_folder = %3\n"
                         "  events_folder = %4\n"
                         "  loggers_folder = %4\n"
                         "  log_to_stdout = false\n"
                         "  log_to_file = %5\n"
                         "  debug_level = 4\n"
                         "  debug_timestamps = true\n"
                         "  debug_colors = false\n"
                         "  server_name = \"classroom-media\"\n"
                         "  interface = %6\n"
                         "  session_timeout = 60\n"
                         "  protected_folders = [ \"/bin\", \"/boot\", \"/dev\", \"/etc\", \"/lib\", \"/proc\", "
                         "\"/sbin\", \"/sys\", \"/usr\", \"/var\" ]\n"
                         "}\n"
                         "certificates: {\n}\n"
                         "media: {\n  ipv6 = false\n  no_media_timer = 1\n}\n"
                         // No STUN or TURN: candidates come from this one interface only.
                         "nat: {\n  nice_debug = false\n  ice_enforce_list = %7\n  ignore_mdns = true\n}\n"
                         "plugins: {\n}\ntransports: {\n}\nloggers: {\n}\nevents: {\n  broadcast = false\n}\n")
              .arg(quoted(root), quoted(root + QStringLiteral("/plugins")),
                  quoted(root + QStringLiteral("/transports")), quoted(root + QStringLiteral("/none")),
                  quoted(logFile()), quoted(m_interface.address), quoted(m_interface.name));
    // Rooms are made only with the admin key, which only this service knows.
    const QString videoRoom
        = QStringLiteral("general: {\n  admin_key = %1\n  lock_rtp_forward = true\n}\n").arg(quoted(endpoint.adminKey));
    const QString http = QStringLiteral("general: {\n  json = \"plain\"\n  base_path = \"/janus\"\n  http = true\n"
                                        "  port = %1\n  ip = \"127.0.0.1\"\n  https = false\n}\n"
                                        "admin: {\n  admin_http = false\n  admin_https = false\n}\ncors: {\n}\n")
                             .arg(port);
    return writeFile(dir.filePath(QStringLiteral("janus.jcfg")), core, error)
        && writeFile(dir.filePath(QStringLiteral("janus.plugin.videoroom.jcfg")), videoRoom, error)
        && writeFile(dir.filePath(QStringLiteral("janus.transport.http.jcfg")), http, error);
}

bool JanusServer::launch(quint16 port, QString* error)
{
    m_process = std::make_unique<ChildProcess>();
    const QDir dir(m_dir->path());
    m_process->setProgram(m_settings.program);
    // Without --configs-folder Janus reads the plugins' files from /etc/janus.
    m_process->setArguments({QStringLiteral("--config=") + dir.filePath(QStringLiteral("janus.jcfg")),
        QStringLiteral("--configs-folder=") + dir.path(), QStringLiteral("--disable-stdout")});
    m_process->setStandardOutputFile(dir.filePath(QStringLiteral("janus.out")), QIODevice::Append);
    m_process->setStandardErrorFile(dir.filePath(QStringLiteral("janus.out")), QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        *error = QStringLiteral("Janus did not start: %1").arg(m_process->errorString());
        return false;
    }
    if (!waitUntilAnswering(port, error))
        return false;
    connect(m_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &JanusServer::onFinished);
    m_running.start();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoint.running = true;
    m_endpoint.port = port;
    m_endpoint.apiUrl = QStringLiteral("http://127.0.0.1:%1/janus").arg(port);
    ++m_endpoint.generation;
    return true;
}

bool JanusServer::waitUntilAnswering(quint16 port, QString* error)
{
    const JanusApi api(port, 1000);
    QDeadlineTimer deadline(m_settings.readyTimeoutMs);
    QString last;
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            *error = QStringLiteral("Janus ended at start (exit %1): %2")
                         .arg(m_process->exitCode())
                         .arg(tailOf(logFile()).right(600));
            return false;
        }
        QJsonObject info;
        if (api.info(&info, &last)) {
            if (info.value(QLatin1String("plugins")).toObject().contains(QLatin1String("janus.plugin.videoroom")))
                return true;
            *error = QStringLiteral("Janus answers without its VideoRoom plugin");
            return false;
        }
        QThread::msleep(kPollMs);
        m_process->waitForFinished(0);
    }
    *error = QStringLiteral("Janus did not answer on port %1 within %2 ms (%3)")
                 .arg(port)
                 .arg(m_settings.readyTimeoutMs)
                 .arg(last);
    return false;
}

void JanusServer::onFinished()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endpoint.running = false;
    }
    if (m_stopping)
        return;
    if (m_running.isValid() && m_running.elapsed() >= stableRunMs)
        m_nextRestartDelayMs = 0;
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
    const quint16 port = endpoint().port;
    m_process.reset();
    // The same port, so the address members were given stays good.
    QString error;
    if (launch(port, &error)) {
        emit logLine(QStringLiteral("media server back on port %1").arg(port));
        emit restarted();
        return;
    }
    kill();
    const int delay = m_nextRestartDelayMs > 0 ? m_nextRestartDelayMs : restartDelayMs;
    m_nextRestartDelayMs = std::min(delay * 2, maxRestartDelayMs);
    emit logLine(QStringLiteral("media server did not come back (%1); next try in %2 ms").arg(error).arg(delay));
    m_restartTimer.start(delay);
}

void JanusServer::kill()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopWaitMs);
        }
    }
    m_process.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoint.running = false;
}

void JanusServer::stop()
{
    m_stopping = true;
    m_restartTimer.stop();
    kill();
    m_dir.reset();
}

} // namespace LocalService
