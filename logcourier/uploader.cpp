/*
 * Works through the queued upload records on a timer and hands ready files to the upload library,
 * whose progress reports decide whether a record is deleted or its file tried again. The reports
 * arrive on a library thread and are queued to the object's own thread, so the sets of running,
 * waiting and abandoned files need no lock. Passes and upload results end in a check on the client
 * process. Once that process is gone, waiting files are abandoned, the remaining ready ones get a
 * single try, and the quit signal is emitted once nothing runs or the grace period is over.
 */
#include "logcourier/uploader.h"

#include "base/constants.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "sdk/skyhaul/skyhaul.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>

namespace VX {

namespace {

std::atomic<Uploader*> g_uploader{nullptr};

// Runs on a thread of the upload library.
void onProgress(const char* path, int ratio, void* context)
{
    Q_UNUSED(context);
    Uploader* uploader = g_uploader.load();
    if (uploader && path)
        emit uploader->uploadProgressChanged(QString::fromUtf8(path), ratio);
}

bool endsWithNoCase(const QString& text, const char* tail)
{
    return text.endsWith(QLatin1String(tail), Qt::CaseInsensitive);
}

} // namespace

Uploader::Uploader()
{
    g_uploader.store(this);
    // Being queued, a report is handled only after the current pass returns, so an accepted path
    // is already in m_uploading when its failure arrives.
    connect(this, &Uploader::uploadProgressChanged, this, &Uploader::OnUploadProgress, Qt::QueuedConnection);
}

Uploader::~Uploader()
{
    if (m_timer && m_timer->isActive())
        m_timer->stop();
    // No callback runs once this has returned.
    destroy_upload_sdk();
    g_uploader.store(nullptr);
    m_store.Close();
}

void Uploader::setClient(const ClientSession& client)
{
    m_client = client;
    m_clientSet = true;
}

void Uploader::setRetryDelays(int firstMs, int maxMs)
{
    m_firstRetryMs = firstMs;
    m_maxRetryMs = maxMs;
}

bool Uploader::Init()
{
    const QString dataDir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log_uploader");
    QDir().mkpath(dataDir);
    const QString configDir = QCoreApplication::applicationDirPath();
    const QString env = ServerUrlTable::GetInstance()->GetUploadEnvName();
    const bool ready = init_upload_sdk(dataDir.toStdString(), configDir.toStdString(), nullptr,
                                       env.toUtf8().constData());
    VXLOG_INFO("data_dir", dataDir);
    VXLOG_INFO("config_dir", configDir);
    VXLOG_INFO("init_upload_sdk result", ready);
    if (!ready)
        return false;
    // A client set beforehand is kept even when it is invalid; the first pass then treats it as
    // gone.
    if (!m_clientSet)
        setClient(ClientSession::current(ClientProcessName));
    const qint64 clientPid = m_client.pid();
    VXLOG_INFO("serving the client", clientPid);
    register_progress(&onProgress, nullptr);
    if (!m_store.Init())
        return false;
    const QFileInfo database(LogUploadRecord::DatabasePath());
    // Resolved once for the prefix test in isLogFile. A folder that does not exist gives an empty
    // path, and isLogFile then refuses every file.
    m_logFolder = database.absoluteDir().canonicalPath();
    m_timer = new QTimer(this);
    m_timer->setInterval(m_passIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &Uploader::OnUploadFileTimer);
    m_timer->start();
    // This first pass can already emit readyToQuit, so the receiver must be connected before Init
    // and must not rely on the event loop running yet.
    OnUploadFileTimer();
    return true;
}

std::map<std::string, std::string> Uploader::UploadHeaders(const LogUploadRecord::UploadRecord& record,
                                                           const QDate& today)
{
    const QString orderId = record.v1.isEmpty()
        ? record.userPhoneNum + today.toString(QStringLiteral("yyyyMMdd"))
        : record.v1;
    const auto utf8 = [](const QString& text) { return text.toUtf8().toStdString(); };
    return {
        {"X-Key-Biz", "kevrIn"},
        {"X-Key-Order-Id", utf8(orderId)},
        {"X-File-Type", utf8(record.logType)},
        {"X-Vorda-Create-Time", utf8(record.createTime)},
        {"X-Vorda-Platform", utf8(record.platform)},
        {"X-Vorda-Key", utf8(record.key)},
        {"X-Vorda-V1", utf8(record.v1)},
        {"X-Vorda-V2", utf8(record.v2)},
        {"X-Vorda-Uid", utf8(record.uid)},
        {"X-Vorda-User-Name", utf8(record.userName)},
        {"X-Key-Telephone", utf8(record.userPhoneNum)},
        {"X-Vorda-Os", utf8(record.system)},
        {"X-Vorda-App", utf8(record.version)},
        {"X-Vorda-Model", utf8(record.model)},
        {"Forward-Service-Name", "default"},
        {"X-Key-Filekey", utf8(record.fileName)},
    };
}

bool Uploader::isLogFile(const QString& path) const
{
    const QFileInfo info(path);
    if (m_logFolder.isEmpty() || info.isSymLink() || !info.isFile())
        return false;
    // Both sides are canonical, so ".." and linked folders are resolved first. The added slash
    // keeps a folder /a/log from matching /a/log2/x.txt.
    return info.canonicalFilePath().startsWith(m_logFolder + QLatin1Char('/'));
}

void Uploader::OnUploadFileTimer()
{
    QVector<LogUploadRecord::UploadRecord> records;
    if (m_store.GetRecord(records)) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const LogUploadRecord::UploadRecord& record : qAsConst(records)) {
            if (record.flag != LogUploadRecord::FlagReady || m_uploading.contains(record.filePath)
                || m_givenUp.contains(record.filePath))
                continue;
            const auto retry = m_retries.constFind(record.filePath);
            if (retry != m_retries.constEnd() && retry->notBefore > now)
                continue;
            // No progress report is awaited for a file the library already holds, so completion is
            // run here; deleting its record does not disturb the loop, which walks a local list.
            if (uploadRecord(record) == AlreadyUploaded)
                OnUploadProgress(record.filePath, UPLOAD_PROGRESS_DONE);
        }
    }
    checkMainProgram();
}

int Uploader::uploadRecord(const LogUploadRecord::UploadRecord& record)
{
    const QString path = record.filePath;
    // exists() follows links and is false for a dangling one; the second test sends that to the
    // log folder check below instead of treating it as gone.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        VXLOG_INFO("file gone, record dropped", path);
        m_store.DeleteRecord(path);
        m_retries.remove(path);
        return 0;
    }
    if (!isLogFile(path)) {
        VXLOG_CRITICAL("not a file of the log folder, record dropped", path);
        m_store.DeleteRecord(path);
        m_retries.remove(path);
        return 0;
    }
    std::map<std::string, std::string> headers = UploadHeaders(record, QDate::currentDate());
    VXLOG_INFO(QStringLiteral("X-Key-Filekey:") + record.fileName);
    const int result = upload_file(path.toUtf8().constData(), headers);
    if (result == UPLOAD_OK) {
        m_uploading.insert(path);
    } else if (result != AlreadyUploaded) {
        VXLOG_WARNING("upload not accepted", path, result);
        scheduleRetry(path);
    }
    return result;
}

void Uploader::scheduleRetry(const QString& path)
{
    if (m_clientGone) {
        // Kept in the store for the uploader of the next start.
        m_givenUp.insert(path);
        m_retries.remove(path);
        VXLOG_INFO("upload left for the next start", path);
        return;
    }
    // A new entry starts with delay 0. With the defaults the pauses run 5, 10, 20, 40, 80, 160 and
    // then 300 s, as 320 is capped.
    Retry& retry = m_retries[path];
    retry.delayMs = retry.delayMs == 0 ? m_firstRetryMs : qMin(retry.delayMs * 2, m_maxRetryMs);
    retry.notBefore = QDateTime::currentMSecsSinceEpoch() + retry.delayMs;
    VXLOG_INFO("upload tried again later", path, retry.delayMs);
}

void Uploader::OnUploadProgress(QString file_path, int ratio)
{
    if (ratio < 0) {
        // Only a running upload can fail; a repeated report would otherwise double the pause
        // again.
        if (!m_uploading.remove(file_path))
            return;
        VXLOG_WARNING("upload failed", file_path, ratio);
        scheduleRetry(file_path);
        checkMainProgram();
        return;
    }
    if (ratio != UPLOAD_PROGRESS_DONE)
        return;
    // No test for membership here: a file the library already held was never inserted.
    m_uploading.remove(file_path);
    m_retries.remove(file_path);
    m_store.DeleteRecord(file_path);
    VXLOG_INFO("upload done", file_path);
    // The client's crash files and its copies made for an upload go; its logs stay.
    if ((endsWithNoCase(file_path, "crash") || endsWithNoCase(file_path, "_u.txt")) && isLogFile(file_path)) {
        if (!QFile::remove(file_path))
            VXLOG_WARNING("uploaded file not removed", file_path);
    }
    checkMainProgram();
}

void Uploader::checkMainProgram()
{
    if (m_quitAsked)
        return;
    if (!m_clientGone) {
        if (m_client.isValid() && m_client.isAlive())
            return;
        // Set before anything else so that an upload failing from here on is given up by
        // scheduleRetry.
        m_clientGone = true;
        VXLOG_INFO("the client is gone: one last try of each file, no retries");
        // The log the client was writing when it ended goes too.
        m_store.MarkPendingReady();
        // Files that failed while the client ran are not tried again.
        for (auto it = m_retries.constBegin(); it != m_retries.constEnd(); ++it)
            m_givenUp.insert(it.key());
        // A retry already under way may be among these; m_uploading still holds it, so quitting
        // waits for it within the grace period.
        m_retries.clear();
        QTimer::singleShot(m_goneGraceMs, this, [this] {
            if (m_quitAsked)
                return;
            VXLOG_INFO("uploads still under way at the end of the grace period are left for the next start",
                       m_uploading.size());
            m_quitAsked = true;
            emit readyToQuit();
        });
        // The records just made ready get their try now rather than a pass later.
        if (!nothingLeftToTry()) {
            // Queued rather than called, because this method may itself be running inside a pass.
            // The queued pass ends with this check again, which then decides about quitting.
            QTimer::singleShot(0, this, &Uploader::OnUploadFileTimer);
            return;
        }
    }
    if (m_uploading.isEmpty() && nothingLeftToTry()) {
        m_quitAsked = true;
        emit readyToQuit();
    }
}

bool Uploader::nothingLeftToTry()
{
    QVector<LogUploadRecord::UploadRecord> records;
    // A false answer from the store counts as nothing left, so it cannot keep the uploader from
    // ending.
    if (!m_store.GetRecord(records))
        return true;
    for (const LogUploadRecord::UploadRecord& record : qAsConst(records)) {
        // The record of a running upload is still ready and counts as left until it is done or
        // given up.
        if (record.flag == LogUploadRecord::FlagReady && !m_givenUp.contains(record.filePath))
            return false;
    }
    return true;
}

} // namespace VX
