/*
 * Runs a private D-Bus daemon and an unlocked gnome-keyring-daemon as child processes, with the
 * bus socket, its configuration and the keyring's home in one temporary folder. The order is
 * fixed: the bus must print its address before the keyring can be pointed at it, and a start
 * succeeds only once the bus confirms that the secrets name has an owner. A start that fails
 * halfway leaves what already runs to stop(), which the destructor calls.
 */
#include "keyringsession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace VX::Test {

namespace {

// Bounded at about 10 s: 5 s to end on request, then a kill and 5 s more.
void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

KeyringSession::~KeyringSession()
{
    stop();
}

bool KeyringSession::available()
{
    // dbus-send is needed too, as start() asks the bus through it.
    for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return false;
    }
    return true;
}

bool KeyringSession::start()
{
    if (!available() || !m_dir.isValid())
        return false;
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // No service folders: nothing is started on demand.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:path=");
    config.write(QFile::encodeName(socket));
    config.write("</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                 "<allow own=\"*\"/></policy></busconfig>\n");
    config.close();

    // The address is read from standard output, so the daemon's messages on standard error must
    // not mix with it.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    // Without --nofork the daemon would detach from this QProcess and stop() could not reach it.
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
        return false;
    m_address = QString::fromLocal8Bit(m_bus.readLine().trimmed());
    // Also catches an empty line.
    if (!m_address.startsWith(QLatin1String("unix:")))
        return false;

    // The keyring keeps its files in a home of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    m_keyring.setProcessEnvironment(environment);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
    if (!m_keyring.waitForStarted(5000))
        return false;
    // The password goes out now: nothing spins an event loop here.
    m_keyring.write("test-keyring-password");
    m_keyring.waitForBytesWritten(5000);
    // With --unlock the daemon reads the password up to the end of input, so it waits until this
    // channel closes.
    m_keyring.closeWriteChannel();

    // Until the keyring owns its name every call fails at once.
    QDeadlineTimer deadline(15000);
    // A keyring that dies ends the loop early instead of using up the 15 s.
    while (!deadline.hasExpired() && m_keyring.state() == QProcess::Running) {
        QProcess ask;
        ask.setProcessEnvironment(environment);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void KeyringSession::stop()
{
    // The keyring goes first, as it is a client of the bus.
    stopProcess(m_keyring);
    stopProcess(m_bus);
}

void KeyringSession::useInThisProcess() const
{
    // Call it after a successful start(), before which the address is empty, and before this
    // process opens its session bus connection, which reads the variable only then.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

} // namespace VX::Test
