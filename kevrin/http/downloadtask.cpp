#include "kevrin/http/downloadtask.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/requestconstants.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace VX {

namespace {

std::atomic<int> g_defaultInactivityInterval{10000};

QString encodedUrl(const QString& url)
{
    return QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

} // namespace

DownloadTask::DownloadTask(const QString& localPath, const QString& url, QObject* parent)
    : QObject(parent), m_url(url), m_localPath(localPath)
{
    m_tmpFile = new QFile(localPath + DownloadTempSuffix, this);
    m_activeTimer = new QTimer(this);
    m_activeTimer->setInterval(g_defaultInactivityInterval.load());
    connect(m_activeTimer, &QTimer::timeout, this, &DownloadTask::slotActiveTimeout);
}

DownloadTask::~DownloadTask()
{
    m_activeTimer->stop();
    m_tmpFile->close();
    // Deleting a reply whose transfer still runs makes the worker drop that transfer.
    if (!m_replyAbandoned)
        delete m_reply.data();
}

void DownloadTask::setInactivityInterval(int ms)
{
    m_activeTimer->setInterval(ms);
}

int DownloadTask::inactivityInterval() const
{
    return m_activeTimer->interval();
}

void DownloadTask::setDefaultInactivityInterval(int ms)
{
    g_defaultInactivityInterval.store(ms);
}

int DownloadTask::defaultInactivityInterval()
{
    return g_defaultInactivityInterval.load();
}

QString DownloadTask::getDownloadFilePath() const
{
    return m_localPath;
}

QString DownloadTask::tempPath() const
{
    return m_localPath + DownloadTempSuffix;
}

QString DownloadTask::getUrl() const
{
    return m_reply ? m_reply->request().url() : encodedUrl(m_url);
}

bool DownloadTask::prepare()
{
    // The old file at the local path stays until the new one is complete.
    if (QFile::exists(tempPath()))
        QFile::remove(tempPath());
    m_activeTimer->start();
    return m_tmpFile->open(QIODevice::ReadWrite | QIODevice::Truncate);
}

void DownloadTask::start()
{
    if (m_reply || m_ended)
        return;
    if (!prepare()) {
        const QString path = tempPath();
        const QString reason = m_tmpFile->errorString();
        VXLOG_CRITICAL("download temporary file cannot be opened", path, reason);
        // Reported from the event loop, so callers connect first.
        QMetaObject::invokeMethod(this, [this] { netError(FileErrorCode, QStringLiteral("task file error")); },
                                  Qt::QueuedConnection);
        return;
    }
    HttpRequest request;
    request.setUrl(encodedUrl(m_url));
    // The service serves a member's uploaded files only to who may see them; the sign-in goes
    // to the service's own hosts and nowhere else.
    if (ServerUrlTable::GetInstance()->IsServiceHost(QUrl(request.url())))
        request.addUserHeaders();
    GlobalNetworkManager* manager = GlobalNetworkManager::instance();
    auto* reply = static_cast<HttpProgressReply*>(manager->createReply(request, HttpMethodGetWithProgress));
    m_reply = reply;
    // The worker emits progress as soon as the reply is queued: connect first.
    connect(reply, &HttpReply::finished, this, &DownloadTask::slotFinished);
    connect(reply, &HttpProgressReply::progressChanged, this, &DownloadTask::slotProgressChanged);
    connect(reply, &HttpReply::progressStopped, this, &DownloadTask::slotProgressStopped);
    // The HTTP thread writes the body into the temporary file itself, so no chunk is copied
    // to this thread; should the file not be handed over, the chunks come here.
    if (reply->setBodyFile(m_tmpFile->handle()))
        reply->setBodyLimit(m_byteLimit);
    else
        connect(reply, &HttpReply::modify, this, &DownloadTask::slotWriteLocalFile);
    manager->queue(reply);
}

void DownloadTask::stop()
{
    if (m_reply)
        m_reply->setStopped(true);
}

bool DownloadTask::overLimit(qint64 bytes)
{
    if (m_byteLimit <= 0 || bytes <= m_byteLimit)
        return false;
    if (!m_tooLarge) {
        m_tooLarge = true;
        const QString path = m_localPath;
        VXLOG_WARNING("download stopped, larger than its limit", path, bytes, m_byteLimit);
        stop();
    }
    return true;
}

bool DownloadTask::endForLocalReason()
{
    // What the HTTP thread found writing the body file.
    if (m_reply && m_reply->bodyLimitExceeded() && !m_tooLarge) {
        m_tooLarge = true;
        const QString path = m_localPath;
        VXLOG_WARNING("download stopped, larger than its limit", path, m_byteLimit);
    }
    if (m_reply && m_reply->bodyFileError() != 0 && !m_writeFailed) {
        m_writeFailed = true;
        const QString path = tempPath();
        const QString reason = QString::fromLocal8Bit(std::strerror(m_reply->bodyFileError()));
        VXLOG_CRITICAL("download temporary file cannot be written", path, reason);
    }
    if (m_tooLarge) {
        netError(TooLargeCode, QStringLiteral("task too large"));
        return true;
    }
    if (m_writeFailed) {
        netError(FileErrorCode, QStringLiteral("task file error"));
        return true;
    }
    return false;
}

void DownloadTask::slotWriteLocalFile(QByteArray data)
{
    if (m_ended || m_writeFailed || m_tooLarge)
        return;
    if (overLimit(m_written + data.size()))
        return;
    m_written += data.size();
    if (m_tmpFile->isOpen() && m_tmpFile->write(data) == data.size())
        return;
    m_writeFailed = true;
    const QString path = tempPath();
    const QString reason = m_tmpFile->errorString();
    VXLOG_CRITICAL("download temporary file cannot be written", path, reason);
    stop();
}

void DownloadTask::slotProgressChanged()
{
    if (m_ended || !m_reply)
        return;
    const qint64 received = m_reply->receivedBytes();
    // A report without new bytes comes about once a second from a stalled transfer too:
    // only arriving bytes keep the task alive.
    if (received != m_lastReceived) {
        m_lastReceived = received;
        m_activeTimer->start();
    }
    // A body announced beyond the limit is not fetched at all.
    if (overLimit(m_reply->totalBytes()))
        return;
    emit progressChanged(m_localPath, received, m_reply->totalBytes());
}

void DownloadTask::slotProgressStopped()
{
    if (m_ended || endForLocalReason())
        return;
    m_ended = true;
    const QSharedPointer<DownloadTask> self = holdSelf();
    closeAndRemoveTemp();
    m_activeTimer->stop();
    emit stopped(m_localPath);
}

void DownloadTask::slotFinished()
{
    if (m_ended || !m_reply || endForLocalReason())
        return;
    if (m_reply->hasError()) {
        const int status = m_reply->httpError();
        netError(status > 200 ? status : m_reply->curlError(), QStringLiteral("task net error"));
        return;
    }
    m_activeTimer->stop();
    const bool flushed = m_tmpFile->flush();
    m_tmpFile->close();
    // rename(2) replaces the old file in one step.
    if (!flushed || std::rename(QFile::encodeName(tempPath()).constData(), QFile::encodeName(m_localPath).constData()) != 0) {
        const QString path = m_localPath;
        VXLOG_CRITICAL("downloaded file cannot be moved into place", path);
        netError(FileErrorCode, QStringLiteral("task file error"));
        return;
    }
    m_ended = true;
    const QSharedPointer<DownloadTask> self = holdSelf();
    notifyFinished();
}

void DownloadTask::notifyFinished()
{
    emit finished(getDownloadFilePath());
}

void DownloadTask::slotActiveTimeout()
{
    if (m_ended)
        return;
    VXLOG_CRITICAL(QStringLiteral("download task inactive!  url :%1 local path :%2").arg(m_url, m_localPath));
    int code = 0;
    if (m_reply) {
        const int status = m_reply->httpError();
        code = status > 200 ? status : m_reply->curlError();
    }
    abandonReply();
    netError(code, QStringLiteral("task net error"));
}

void DownloadTask::abandonReply()
{
    m_replyAbandoned = true;
    HttpProgressReply* reply = m_reply.data();
    m_reply = nullptr;
    if (!reply)
        return;
    // It may not report to this task again; it frees itself once the worker is done with it.
    disconnect(reply, nullptr, this, nullptr);
    reply->setStopped(true);
    connect(reply, &HttpReply::finished, reply, &QObject::deleteLater);
    connect(reply, &HttpReply::progressStopped, reply, &QObject::deleteLater);
}

void DownloadTask::netError(int code, const QString& message)
{
    if (m_ended)
        return;
    m_ended = true;
    const QSharedPointer<DownloadTask> self = holdSelf();
    closeAndRemoveTemp();
    m_activeTimer->stop();
    emit taskNetError(m_localPath, code, message);
}

void DownloadTask::closeAndRemoveTemp()
{
    m_tmpFile->close();
    if (QFile::exists(tempPath()))
        QFile::remove(tempPath());
}

QSharedPointer<DownloadTask> DownloadTask::holdSelf()
{
    QSharedPointer<DownloadTask> self = sharedFromThis();
    if (self && QCoreApplication::instance()) {
        // The last reference may go while the end signal runs; let it go from the event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {}, Qt::QueuedConnection);
    }
    return self;
}

} // namespace VX
