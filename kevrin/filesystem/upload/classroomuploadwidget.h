#pragma once

#include "kevrin/filesystem/upload/filesystemuploadwidget.h"
#include "kevrin/http/filesystem/filesystemrecords.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSharedPointer>

class QTimer;

namespace VX {

class FileSystemHttpHelper;
class UploadFileInfoItem;

// The upload list of the class canvas. Files dropped on the canvas, screenshots and board
// snapshots go to the cloud drive through it; for the uploads it started itself it asks the
// service until each file is ready and then hands the file's record to the canvas.
class ClassRoomUploadWidget : public FileSystemUploadWidget {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kMaxPolls = 5;

    explicit ClassRoomUploadWidget(QWidget* parent = nullptr);

    void addUploadTask(QString folder, QString localPath) override;
    // Makes the folder first; files asked for meanwhile wait for the same folder.
    void uploadToDir(const QString& folder, const QStringList& localPaths);
    void uploadPendingToRoot();

    // Nothing started here is still uploading or being asked after.
    bool isIdle() const;
    // Tests shorten the time between two polls.
    void setPollInterval(int ms);

    QList<QPair<QString, QString>> pendingFolderFiles() const { return m_pendingFolderFiles; }
    QSet<QString> pendingNetPaths() const { return m_pendingNetPaths; }
    QMap<QString, int> pollTries() const { return m_pollTries; }
    QTimer* pollTimer() const { return m_pollTimer; }
    FileSystemHttpHelper* httpHelper() const { return m_httpHelper; }

signals:
    void dragFileUploadDone(VX::FSFileResponse resp);

public slots:
    void slotOneFinished(const VX::UploadFileInfoItem* item);
    void slotDropFileInfo(QSharedPointer<VX::FSGetFileResponse> fileResp);
    void slotTimeout();
    void slotAllTaskFinished();
    void slotTaskRemoved(QString netPath);
    void slotCreateDirReply(QSharedPointer<VX::FSCreateDirResponse> resp);

private:
    void stopAndClose();
    void uploadPendingTo(bool intoFolder);

    QList<QPair<QString, QString>> m_pendingFolderFiles;
    QSet<QString> m_pendingNetPaths;
    QMap<QString, int> m_pollTries;
    FileSystemHttpHelper* m_httpHelper = nullptr;
    QTimer* m_pollTimer = nullptr;
};

} // namespace VX

Q_DECLARE_METATYPE(VX::FSFileResponse)
