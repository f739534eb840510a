#pragma once

#include "kevrin/filesystem/notifier/filestatusinfo.h"

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

namespace VX {

class CoursewareBaseWidget;
class FileSystemHttpHelper;
class FileSystemNotifier;
struct FSGetFileResponse;

// Finds out when the service has converted the file of one courseware, through the cloud
// drive's file record and its push notices, and hands back the converted file's URLs or
// the failure. A file of the public folder, whose notices go to nobody here, is asked for
// again while it is converting or the request failed in transit; any other answer ends it.
class CoursewareFileStatusListener : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultPollInterval = 3000;

    // The view is the parent; its record's drive path names the file.
    explicit CoursewareFileStatusListener(CoursewareBaseWidget* view);

    // The teacher: the file's record first, then notices or polling.
    void attemptFetchFileStatus();
    // Polling for a public-folder file unless the check is skipped; notices otherwise.
    void start(bool skipPublicCheck);
    void listenForNotices();
    void pollOnce();

    void setPollInterval(int ms) { m_pollTimer.setInterval(ms); }
    int pollInterval() const { return m_pollTimer.interval(); }
    bool isPolling() const { return m_pollTimer.isActive(); }

    // A drive path below "/" + the public folder's name.
    static bool isPublicFile(const QString& netPath);
    // The conversion state a file record reports.
    static FileStatusInfo statusOf(const FSGetFileResponse& reply);

signals:
    void fileTransSucceed(VX::FileStatusInfo info);
    void fileTransFailed();

public slots:
    void onFileStatusUpdated(VX::FileStatusInfo info);

private slots:
    void onAttemptFetchFileStatusFinished(QSharedPointer<VX::FSGetFileResponse> reply);
    void onPollFetchPublicFileStatusSucceed(QSharedPointer<VX::FSGetFileResponse> reply);
    void onPollFetchPublicFileStatusNetError(int code, QString msg);

private:
    QString netPath() const;

    FileSystemHttpHelper* m_attemptHelper = nullptr;
    FileSystemNotifier* m_notifier = nullptr;
    CoursewareBaseWidget* m_view = nullptr;
    FileSystemHttpHelper* m_pollHelper = nullptr;
    QTimer m_pollTimer;
};

} // namespace VX
