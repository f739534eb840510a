/*
 * Runs downloads through the queue of GlobalDownloadManager and relays each task's progress and
 * end. A request by URL goes through startFrom, which remembers its source; when a task ends, a
 * slot drops the records first and then emits. Since helpers can share a task, m_stopAsked tells a
 * stop of this helper from a foreign one. A foreign stop leads back to startFrom by way of
 * m_pending and a queued startPending.
 */
#include "kevrin/http/downloadhelper.h"

#include "base/logfront.h"
#include "kevrin/http/globaldownloadmanager.h"

#include <QFile>
#include <QMetaObject>

namespace VX {

DownloadHelper::DownloadHelper(QObject* parent) : QObject(parent) {}

DownloadHelper::~DownloadHelper()
{
    // Only asks for the stop: Qt drops this object's connections and queued calls on destruction,
    // so later ends are not relayed.
    cancel();
    m_tasks.clear();
}

void DownloadHelper::DownloadFile(const QString& url, const QString& savePath)
{
    const QString& file_save_path = savePath;
    VXLOG_INFO("DownloadFile", url, file_save_path, m_coverExisted);
    if (!m_coverExisted && QFile::exists(savePath)) {
        emit signal_downloadFileSucceed(savePath);
        return;
    }
    // A download again of the same path still waiting is this one now.
    m_pending.remove(savePath);
    // An earlier cancel must not swallow this request; a startPending still queued then finds
    // neither entry and does nothing.
    m_pendingCancelled.remove(savePath);
    startFrom(Source{url, savePath, 0});
}

void DownloadHelper::startFrom(const Source& source)
{
    const QString savePath = source.path;
    const QSharedPointer<DownloadTask> task =
        GlobalDownloadManager::instance()->download(source.url, savePath, m_byteLimit);
    if (!task) {
        // Refused by the queue; still one end signal, from the event loop.
        QMetaObject::invokeMethod(this, [this, savePath] {
            emit signal_downloadFileNetError(savePath, DownloadTask::FileErrorCode, QStringLiteral("task file error"));
        }, Qt::QueuedConnection);
        return;
    }
    // Asked for again before the stop this helper asked for came: wanted after all.
    m_stopAsked.remove(task.data());
    m_sources.insert(task.data(), source);
    // A task already followed is connected already; connecting again would deliver each of its
    // signals twice.
    if (m_tasks.contains(task))
        return;
    connectTask(task);
    m_tasks.append(task);
}

// Records no source for the task, so after a foreign stop there is nothing to restart from and it
// fails with StoppedCode.
void DownloadHelper::DownloadFile(QSharedPointer<DownloadTask> task)
{
    if (!task)
        return;
    if (!m_coverExisted && QFile::exists(task->getDownloadFilePath())) {
        emit signal_downloadFileSucceed(task->getDownloadFilePath());
        return;
    }
    connectTask(task);
    GlobalDownloadManager::instance()->download(task);
    m_tasks.append(task);
}

void DownloadHelper::connectTask(const QSharedPointer<DownloadTask>& task)
{
    connect(task.data(), &DownloadTask::finished, this, &DownloadHelper::slotDownloadSucceed);
    connect(task.data(), &DownloadTask::progressChanged, this, &DownloadHelper::signal_downloadFileProgress);
    connect(task.data(), &DownloadTask::taskNetError, this, &DownloadHelper::slotDownloadFileNetError);
    connect(task.data(), &DownloadTask::stopped, this, &DownloadHelper::slotDownloadFileStopped);
}

void DownloadHelper::cancel()
{
    VXLOG_TRACE_FUNC();
    for (const auto& task : qAsConst(m_tasks)) {
        m_stopAsked.insert(task.data());
        task->stop();
    }
    // No task runs for these paths to report an end; the queued startPending emits the stopped
    // signal from this mark.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        m_pendingCancelled.insert(it.key());
    m_pending.clear();
}

void DownloadHelper::setCoverExisted(bool bCover)
{
    VXLOG_INFO("setCoverExisted", m_coverExisted, bCover);
    m_coverExisted = bCover;
}

// Call it directly from an end slot, where sender() is the task. Dropping the list entry does not
// destroy the task in mid-signal, because it holds a reference to itself while emitting.
void DownloadHelper::removeSender()
{
    QObject* task = sender();
    m_sources.remove(static_cast<const DownloadTask*>(task));
    m_stopAsked.remove(static_cast<const DownloadTask*>(task));
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).data() == task) {
            m_tasks.removeAt(i);
            return;
        }
    }
}

void DownloadHelper::slotDownloadSucceed(QString filePath)
{
    removeSender();
    VXLOG_INFO("slotDownloadSucceed: ", filePath);
    emit signal_downloadFileSucceed(filePath);
}

void DownloadHelper::slotDownloadFileNetError(QString filePath, int code, QString msg)
{
    removeSender();
    VXLOG_WARNING("slotDownloadFileNetError", filePath, code, msg);
    emit signal_downloadFileNetError(filePath, code, msg);
}

void DownloadHelper::slotDownloadFileStopped(QString filePath)
{
    // Read before removeSender(), which erases both records.
    const auto* task = static_cast<const DownloadTask*>(sender());
    const bool asked = m_stopAsked.contains(task);
    const Source source = m_sources.value(task);
    const bool fromUrl = m_sources.contains(task);
    removeSender();
    if (asked) {
        VXLOG_WARNING("slotDownloadFileStopped", filePath);
        emit signal_downloadFileStopped(filePath);
        return;
    }
    // Another helper of the same path stopped the shared task; this one still wants the file.
    const QString path = fromUrl ? source.path : filePath;
    // A first run has restarts 0: foreign stops at 0, 1 and 2 start again with 1, 2 and 3, and the
    // one at 3 fails, after four runs.
    if (!fromUrl || source.restarts >= kMaxRestarts) {
        VXLOG_WARNING("download stopped by another", path);
        emit signal_downloadFileNetError(path, DownloadTask::StoppedCode, QStringLiteral("task stopped"));
        return;
    }
    VXLOG_INFO("download stopped by another, again", path, source.restarts + 1);
    m_pending.insert(path, Source{source.url, path, source.restarts + 1});
    // From the loop: the queue forgets the stopped task first.
    QMetaObject::invokeMethod(this, [this, path] { startPending(path); }, Qt::QueuedConnection);
}

// take() empties the entry before the start, so a second queued call for the same path starts
// nothing.
void DownloadHelper::startPending(const QString& path)
{
    if (m_pendingCancelled.remove(path)) {
        emit signal_downloadFileStopped(path);
        return;
    }
    // Gone when a new request for the path came meanwhile.
    if (m_pending.contains(path))
        startFrom(m_pending.take(path));
}

} // namespace VX
