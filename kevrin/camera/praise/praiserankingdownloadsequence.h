#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

namespace VX {

class DownloadTask;

// Downloads files one after another into the user's temp folder, each named by the MD5 of
// its URL and the URL's suffix; reports every file that arrived, in queue order. A failed
// or stopped download is logged and the queue goes on.
class PraiseRankingDownloadSequence : public QObject {
    Q_OBJECT
public:
    explicit PraiseRankingDownloadSequence(QObject* parent = nullptr);

    void addDownloadUrls(const QList<QString>& urls);
    bool isIdle() const { return !m_currentTask && m_urls.isEmpty(); }

    // Where a URL's file goes in the folder: the URL's MD5 in hex, then its file name's
    // suffix when that is 1-8 letters or digits.
    static QString localFileName(const QString& url);

signals:
    void taskFinished(QString filePath);

public slots:
    void onTaskFinsihed(QString filePath);

private:
    void startNext();
    void onTaskFailed(const QString& why);

    QStringList m_urls;
    DownloadTask* m_task = nullptr;
    QSharedPointer<DownloadTask> m_currentTask;
    bool m_walking = false;
};

} // namespace VX
