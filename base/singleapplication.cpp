#include "base/singleapplication.h"
#include "base/appchannel.h"

#include "base/constants.h"
#include "base/logfront.h"
#include "base/unixstream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace VX {

namespace {
SingleApplication* g_instance = nullptr;
const int kWaitMs = 1000;
// A message is a short command; anything longer is cut off and refused.
const int kMaxMessageBytes = 4096;
// How long a start waits for a racing first process to bring its server up.
const int kTakeOverWaitMs = 1000;
} // namespace

QString SingleApplication::userScopedName(const QString& key)
{
    return key + QLatin1Char('_') + QString::number(uint(getuid()));
}

QString SingleApplication::serverName(const QString& key, const QString& runtimeFolder)
{
    QString folder = runtimeFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + userScopedName(key);
}

bool SingleApplication::serverAnswers(const QString& key, int waitMs, const QString& runtimeFolder)
{
    QString error;
    const int fd = UnixSocket::connectTo(serverName(key, runtimeFolder), waitMs, &error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

SingleApplication* SingleApplication::createInstance(const QString& key)
{
    if (!g_instance)
        g_instance = new SingleApplication(key);
    return g_instance;
}

SingleApplication* SingleApplication::instance() { return g_instance; }

void SingleApplication::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

SingleApplication::SingleApplication(const QString& key) : m_key(key)
{
    // The segment is named by the server's path, so one runtime folder decides both: a program
    // in a session of its own neither sees another session's segment nor its server, whatever
    // temporary folder the two share.
    m_sharedMemory.setKey(serverName(key));
    if (serverAnswers(key, kWaitMs)) {
        m_running = true;
        return;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (takeOwnership())
            return;
        // Someone holds the segment: a live start that is not listening yet, or a crashed run.
        if (serverAnswers(key, 50)) {
            m_running = true;
            return;
        }
        if (waited.elapsed() > kTakeOverWaitMs)
            break;
        QThread::msleep(20);
    }
    VXLOG_CRITICAL("Unable to create single instance.", m_sharedMemory.errorString());
}

bool SingleApplication::takeOwnership()
{
    if (!m_sharedMemory.create(1, QSharedMemory::ReadWrite)) {
        if (m_sharedMemory.error() != QSharedMemory::AlreadyExists)
            return false;
        // Attaching and detaching removes a segment that nobody else is attached to.
        if (m_sharedMemory.attach(QSharedMemory::ReadWrite))
            m_sharedMemory.detach();
        if (!m_sharedMemory.create(1, QSharedMemory::ReadWrite))
            return false;
    }
    m_running = false;
    const QString name = serverName(m_key);
    m_localServer = new UnixStreamServer(this);
    connect(m_localServer, &UnixStreamServer::newConnection, this, &SingleApplication::receiveMessage);
    QString error;
    if (!m_localServer->listen(name, &error))
        VXLOG_CRITICAL("single instance server not listening", name, error);
    return true;
}

SingleApplication::~SingleApplication()
{
    if (m_sharedMemory.isAttached())
        m_sharedMemory.detach();
    if (m_localServer) {
        m_localServer->close();
        delete m_localServer;
        m_localServer = nullptr;
    }
}

void SingleApplication::receiveMessage(UnixStream* socket)
{
    socket->setParent(this);
    m_incoming.insert(socket, QByteArray());
    connect(socket, &UnixStream::readyRead, this, [this, socket] { readSocket(socket); });
    connect(socket, &UnixStream::disconnected, this, [this, socket] { finishSocket(socket); });
    // A peer that does not finish within the wait gets what it sent so far taken as its message.
    QTimer::singleShot(kWaitMs, socket, [this, socket] {
        if (m_incoming.contains(socket) && m_incoming.value(socket).isEmpty())
            VXLOG_INFO("no message from local peer within the wait");
        finishSocket(socket);
    });
}

void SingleApplication::finishSocket(UnixStream* socket)
{
    if (!m_incoming.contains(socket))
        return;
    readSocket(socket);
    if (!m_incoming.contains(socket))
        return;
    const QByteArray bytes = m_incoming.take(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    const int end = bytes.indexOf('\0');
    const QString message = QString::fromUtf8(end >= 0 ? bytes.left(end) : bytes);
    if (message.isEmpty())
        return;
    emit messageAvailable(message);
    if (message == AppExitMessage)
        QCoreApplication::exit(0);
}

void SingleApplication::readSocket(UnixStream* socket)
{
    auto it = m_incoming.find(socket);
    if (it == m_incoming.end())
        return;
    it->append(socket->readAll());
    if (it->size() > kMaxMessageBytes) {
        VXLOG_CRITICAL("local message too long, refused", it->size());
        m_incoming.erase(it);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool SingleApplication::sendMessage(const QString& message)
{
    if (!m_running)
        return false;
    return AppChannel::SendAppMsg(m_key, message);
}

} // namespace VX
