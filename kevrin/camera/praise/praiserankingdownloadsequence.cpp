/*
 * Works through a queue of URLs one download at a time and announces the path of each file that is
 * ready. Adding URLs starts a walk of the queue, which stops once a download is running. The end
 * of that download, good or bad, clears the current task and starts the walk again. A URL whose
 * file is already in the temp folder is announced without a download.
 */
#include "kevrin/camera/praise/praiserankingdownloadsequence.h"

#include "base/logfront.h"
#include "kevrin/http/downloadtask.h"
#include "kevrin/http/globaldownloadmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace VX {

PraiseRankingDownloadSequence::PraiseRankingDownloadSequence(QObject* parent) : QObject(parent) {}

QString PraiseRankingDownloadSequence::localFileName(const QString& url)
{
    // The hash covers the whole URL, query included, so two addresses that differ in their query
    // alone get separate files.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    // QUrl::path() leaves out the query, so a URL ending in photo.png?v=2 gives "png", not
    // "png?v=2".
    const QString suffix = QFileInfo(QUrl(url).path()).suffix();
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // With "jpeg" the name is the digest plus ".jpeg"; a suffix such as "jpg!small" does not match
    // and leaves the bare digest.
    return safe.match(suffix).hasMatch() ? digest + QLatin1Char('.') + suffix : digest;
}

void PraiseRankingDownloadSequence::addDownloadUrls(const QList<QString>& urls)
{
    VXLOG_INFO("", QStringList(urls));
    m_urls.append(urls);
    // While a download runs, the new URLs just wait; the end of that task calls startNext.
    if (!m_currentTask)
        startNext();
}

void PraiseRankingDownloadSequence::startNext()
{
    // One loop walks the queue: files already there are reported in it, never by starting
    // over from a report (thousands of cached files would nest as deep), and an addition
    // made from a report joins this walk.
    if (m_walking)
        return;
    m_walking = true;
    const QPointer<PraiseRankingDownloadSequence> self(this);
    while (!m_urls.isEmpty() && !m_currentTask) {
        const QString url = m_urls.takeFirst();
        const QString scheme = QUrl(url).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            VXLOG_WARNING("not an http or https address, skipped", url);
            continue;
        }
        UserConfig* user = UserConfig::GetInstance();
        if (!user) {
            // Nobody signed in: the queue waits for the next addition.
            VXLOG_WARNING("no user signed in, dropped", url);
            break;
        }
        const QString path = QDir::toNativeSeparators(user->GetTempDir() + QLatin1Char('/') + localFileName(url));
        if (QFileInfo::exists(path)) {
            emit taskFinished(path);
            // A receiver may have deleted the sequence.
            if (!self)
                return;
            continue;
        }
        QSharedPointer<DownloadTask> task = GlobalDownloadManager::instance()->download(url, path);
        if (!task) {
            VXLOG_WARNING("download not started", url);
            continue;
        }
        // Setting this also ends the loop, and the shared pointer holds the task until one of the
        // end handlers resets it.
        m_currentTask = task;
        m_task = task.data();
        connect(m_task, &DownloadTask::finished, this, &PraiseRankingDownloadSequence::onTaskFinsihed);
        connect(m_task, &DownloadTask::taskNetError, this,
                [this](QString, int code, QString) { onTaskFailed(QStringLiteral("error %1").arg(code)); });
        connect(m_task, &DownloadTask::stopped, this, [this](QString) { onTaskFailed(QStringLiteral("stopped")); });
    }
    m_walking = false;
}

void PraiseRankingDownloadSequence::onTaskFinsihed(QString filePath)
{
    // Disconnected first, so a late signal from this task can't clear the one that follows it.
    if (m_task)
        disconnect(m_task, nullptr, this, nullptr);
    m_task = nullptr;
    // Reset before the signal, so a receiver that adds URLs can start the next download at once;
    // the startNext below then finds a current task and starts nothing more.
    m_currentTask.reset();
    emit taskFinished(filePath);
    startNext();
}

void PraiseRankingDownloadSequence::onTaskFailed(const QString& why)
{
    // Read before m_task is cleared, because the log line needs it.
    const QString url = m_task ? m_task->getUrl() : QString();
    VXLOG_WARNING("download failed, going on", url, why);
    if (m_task)
        disconnect(m_task, nullptr, this, nullptr);
    m_task = nullptr;
    m_currentTask.reset();
    startNext();
}

} // namespace VX
