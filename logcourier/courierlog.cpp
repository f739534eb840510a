/*
 * Sends log lines, Qt messages and whatever is printed to standard output or error to one file.
 * Opening first moves an oversized log aside, then redirects the standard streams, and only then
 * installs the sink and the Qt handler. Both of these end in one writer that masks, bounds and
 * formats the text, and a mutex guards the descriptor they share.
 */
#include "logcourier/courierlog.h"

#include "base/log.h"
#include "base/logfront.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace VX {

namespace {

QMutex g_lock;
int g_fd = -1;

void writeLine(int level, const QString& text)
{
    // Masking comes before the cut, since a phone number split at the limit could go unrecognised.
    const QByteArray line =
        Log::FormatLine(level, boundLogText(maskPhoneNumbers(text), Log::MaxTextChars), QDateTime::currentDateTime())
            .toUtf8();
    QMutexLocker locker(&g_lock);
    if (g_fd < 0)
        return;
    const char* data = line.constData();
    qint64 left = line.size();
    // write() may take only part of the line, so the rest is sent again while the lock keeps other
    // lines out; an error drops the remainder.
    while (left > 0) {
        const ssize_t written = ::write(g_fd, data, size_t(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

void sink(int level, const char* utf8Line)
{
    if (!utf8Line || level <= LOG_LEVEL_DEBUG)
        return;
    writeLine(level >= LOG_LEVEL_CRITICAL ? LogError : level, QString::fromUtf8(utf8Line));
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    switch (type) {
    case QtInfoMsg: writeLine(LogInfo, message); break;
    case QtWarningMsg: writeLine(LogWarning, message); break;
    case QtCriticalMsg:
    case QtFatalMsg: writeLine(LogError, message); break;
    default: break;
    }
}

} // namespace

QString CourierLog::filePath(const QString& folder) { return folder + QStringLiteral("/logcourier.txt"); }

bool CourierLog::open(const QString& folder, qint64 maxBytes)
{
    QDir().mkpath(folder);
    const QString path = filePath(folder);
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxBytes) {
        const QString old = folder + QStringLiteral("/logcourier.old.txt");
        // QFile::rename does not overwrite, so the earlier old file must go first.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    // Whatever the libraries print goes there too, or nowhere: never to the client's terminal.
    const int target = fd >= 0 ? fd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target >= 0) {
        ::dup2(target, STDOUT_FILENO);
        ::dup2(target, STDERR_FILENO);
    }
    if (fd < 0) {
        if (target >= 0)
            ::close(target);
        return false;
    }
    {
        QMutexLocker locker(&g_lock);
        g_fd = fd;
    }
    setLogSink(&sink);
    qInstallMessageHandler(&messageHandler);
    return true;
}

void CourierLog::close()
{
    // Both sources are detached before the descriptor is closed; a line still on its way then
    // finds -1 and is dropped.
    qInstallMessageHandler(nullptr);
    if (logSink() == &sink)
        setLogSink(nullptr);
    QMutexLocker locker(&g_lock);
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

} // namespace VX
