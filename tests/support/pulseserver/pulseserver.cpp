/*
 * Launches a pulseaudio child with fork and exec, then drives it by two routes: control requests
 * go through the pactl program, audio goes through the simple API. start() polls answers() until
 * the server responds, then passes the first sink to keepRunning(), which pairs a silent
 * TonePlayer with one trial read from the sink's monitor. addNullSink() takes that same path for
 * later sinks, while loadNullSink() loads the module and nothing more. m_pid carries the state: it
 * is positive from the fork until the child has been waited for, and both start() and stop()
 * decide by it.
 */
#include "pulseserver.h"

#include "toneplayer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <pulse/simple.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VX::Test {

namespace {

// Polls because waitpid has no timeout of its own. A negative result, such as no such child, also
// counts as gone, and a success reaps the child.
bool waitForExit(pid_t pid, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (true) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || done < 0)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

} // namespace

PulseServer::PulseServer()
    : m_dir(QDir::tempPath() + QStringLiteral("/vx-pulse-XXXXXX"))
{
}

PulseServer::~PulseServer()
{
    stop();
}

QString PulseServer::serverAddress() const
{
    return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native");
}

bool PulseServer::start()
{
    if (m_pid > 0)
        return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || !m_dir.isValid()) {
        m_error = QStringLiteral("pulseaudio not found");
        return false;
    }
    const QString root = m_dir.path();
    QDir().mkpath(root + QStringLiteral("/runtime"));
    QDir().mkpath(root + QStringLiteral("/state"));

    // Everything is laid out before fork: the child only calls exec.
    std::vector<std::string> args = {
        program.toStdString(),
        "--daemonize=no",
        "-n",
        "--use-pid-file=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--system=no",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=stderr",
        "--log-level=error",
        "--load=module-null-sink sink_name=nullsink",
        ("--load=module-native-protocol-unix auth-anonymous=1 socket=" + root.toStdString()
         + "/native"),
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and the runtime and state paths all lead into the temporary folder, so the user's own
    // PulseAudio settings and running server stay out of play.
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    // No session bus and no X display: nothing gets launched on the server's behalf.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    std::vector<std::string> env;
    for (const QString& entry : environment.toStringList())
        env.push_back(entry.toStdString());
    // These pointers reach into the strings of args and env, so neither vector may change before
    // execve, which also needs the closing null in both lists.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        m_error = QStringLiteral("fork failed");
        return false;
    }
    if (pid == 0) {
        // The death signal survives execve and fires when the thread that forked ends, not just
        // the process, so call start() from a thread that outlives the server.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the wait loop below sees the child end.
        _exit(127);
    }
    m_pid = pid;
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());

    // The deadline is looked at between attempts, and one attempt may itself take pactl's 10
    // seconds, so the whole wait can approach 20.
    QDeadlineTimer deadline(10000);
    while (!answers()) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // waitpid has just reaped the child, so its number may be reused; clearing it keeps
            // stop() from signalling a stranger.
            m_pid = -1;
            m_error = QStringLiteral("pulseaudio ended at start");
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("pulseaudio did not answer");
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    if (!keepRunning(QStringLiteral("nullsink"))) {
        stop();
        return false;
    }
    return true;
}

// The silence has to play before the monitor is tested, since it is what makes the blocks steady.
// On failure the local pointer destroys the player and joins its thread; on success m_silence
// keeps it until stop().
bool PulseServer::keepRunning(const QString& sink)
{
    // This server's own address: another server of the test may own PULSE_SERVER by now.
    auto silence = std::make_unique<TonePlayer>(sink, serverAddress());
    if (!silence->start(1000, 0) || !waitForSteadyMonitor(sink)) {
        m_error = QStringLiteral("pulseaudio does not play into ") + sink;
        return false;
    }
    m_silence.push_back(std::move(silence));
    return true;
}

bool PulseServer::waitForSteadyMonitor(const QString& sink) const
{
    // The sink's first block after start is long; once a block has come out
    // of its monitor, the short ones follow.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attributes;
    // Filling with 0xFF sets each field to (uint32_t)-1, which leaves the choice to the server.
    // Only fragsize is then fixed: 480 frames * 2 channels * 4 bytes = 3840 bytes, or 10 ms at
    // 48000 Hz.
    std::memset(&attributes, 0xFF, sizeof attributes);
    attributes.fragsize = 480 * 2 * sizeof(float);
    int error = 0;
    const QByteArray monitor = (sink + QStringLiteral(".monitor")).toUtf8();
    const QByteArray server = serverAddress().toUtf8();
    pa_simple* record = pa_simple_new(server.constData(), "vx-pulse-ready", PA_STREAM_RECORD,
                                      monitor.constData(), "ready", &spec, nullptr, &attributes,
                                      &error);
    if (!record)
        return false;
    std::vector<float> block(480 * 2);
    // Blocks until the full 3840 bytes have arrived; no timeout applies here.
    const bool read = pa_simple_read(record, block.data(), block.size() * sizeof(float), &error) == 0;
    pa_simple_free(record);
    return read;
}

void PulseServer::stop()
{
    if (m_pid <= 0)
        return;
    // The players go first, so their threads finish writing and are joined while the server still
    // takes their data.
    m_silence.clear();
    kill(m_pid, SIGTERM);
    if (!waitForExit(m_pid, 5000)) {
        kill(m_pid, SIGKILL);
        waitForExit(m_pid, 5000);
    }
    m_pid = -1;
}

bool PulseServer::pactl(const QStringList& arguments, QString* output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    // Also false when pactl could not be started. After a timeout the process is killed and waited
    // for, so QProcess is not destroyed while it runs, and output stays untouched.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PulseServer::answers() const
{
    return pactl({QStringLiteral("info")});
}

bool PulseServer::addNullSink(const QString& name)
{
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=") + name})
        && keepRunning(name);
}

QString PulseServer::loadNullSink(const QString& name)
{
    // On success pactl prints the new module's index and a newline; trimmed, it can be handed to
    // unload-module.
    QString out;
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name},
              &out))
        return QString();
    return out.trimmed();
}

bool PulseServer::setDefaultSource(const QString& name)
{
    return pactl({QStringLiteral("set-default-source"), name});
}

} // namespace VX::Test
