#pragma once

#include "kevrin/filesystem/upload/uploadfileinfoitem.h"
#include "kevrin/http/filesystem/filesystemrecords.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace VX {

class FileSystemHttpHelper;
class FileSystemUploader;

// The client's one list of cloud-drive uploads, and the engine that takes each task from a
// local file to a finished file on the drive: the file is hashed on the thread pool, the
// service is asked to register it, and when it expects the bytes the upload library sends
// them. New tasks go to the front (row 0). GUI thread only; the library's progress reports
// arrive here by queued signals.
class FileSystemUploadTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        ColumnMargin = 0,
        ColumnName = 1,
        ColumnProgressBar = 2,
        ColumnPercent = 3,
        ColumnSize = 4,
        ColumnAction = 5,
        ColumnCount = 6,
    };
    // Value of Qt::UserRole + 1: the row's button.
    enum ActionState {
        ActionComplete = 0,
        ActionDelete = 1,
        ActionRetry = 2,
    };

    // What the thread pool learns of a local file: its MD5 and how many bytes it had, or -1
    // bytes when it could not be read as a regular file.
    struct FileDigest {
        QString md5;
        qint64 bytes = -1;
    };
    using DigestFunction = std::function<FileDigest(const QString& localPath)>;

    // The shared list; made on first use and kept until the process ends.
    static FileSystemUploadTableModel* instance();
    // reset() of the shared list when it was made; nothing is made for it.
    static void resetInstance();

    explicit FileSystemUploadTableModel(QObject* parent = nullptr);
    ~FileSystemUploadTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Follows the upload library's progress; logs a critical line when there is no uploader.
    void createConnections();
    // folder ends with "/": the net path is folder followed by the file's name.
    void addTask(const QString& folder, const QString& localPath);
    // Re-checks a finished or failed task and registers it again.
    void retryTask(int row);
    void remove(int row);
    // At sign-out: every transfer is cancelled and every task forgotten, answers still on their
    // way included, so nothing of one account is sent or shown under the next.
    void reset();
    bool isAllTaskFinished() const;
    UploadFileInfoItem* findTaskByNetPath(const QString& netPath) const;
    UploadFileInfoItem* taskAt(int row) const;

    void setTaskProgress(UploadFileInfoItem* task, int percent);
    // Hashes the file of a valid task, then registers it with the service.
    void requestUpload(UploadFileInfoItem* task);
    // Hands a registered task to the upload library; a start that fails asks for a retry.
    void startUpload(UploadFileInfoItem* item);

    // "5.0/12.5MB" while sending, the waiting text before.
    static QString sizeText(const UploadFileInfoItem& task);
    // Lower-case hex MD5 of a regular file, read without blocking on anything else.
    static FileDigest digestFile(const QString& localPath);
    // Tests slow the hashing down or make it fail.
    void setDigestFunction(DigestFunction digest);

signals:
    void allTaskFinished();
    void oneTaskFinished(const VX::UploadFileInfoItem* item);
    // Every removed task, valid or not, so that whoever shows it can let it go.
    void oneTaskRemoved(QString fileNetPath);
    void sigItemListChanged(int num);

public slots:
    void updateProgressByLocalPath(QString filePath, int ratio);
    void onUploadFileReply(QSharedPointer<VX::FSUploadFileResponse> resp);
    void onUploadFileNetError(QString netPath);

private:
    // A new ticket for the step (hash or registration) a task waits for now.
    quint64 waitFor(UploadFileInfoItem* task);
    // The task, when it is still in the list and still waits for that ticket's step.
    UploadFileInfoItem* stillWaiting(UploadFileInfoItem* task, quint64 ticket);
    void startDigest(UploadFileInfoItem* task, int round);
    void onDigest(UploadFileInfoItem* task, quint64 ticket, int round, const FileDigest& digest);
    void sendRegistration(UploadFileInfoItem* task);
    void failTask(UploadFileInfoItem* task, int errorType);
    void emitAllRowsChanged();

    QList<UploadFileInfoItem*> m_tasks;
    // The step each task waits for; a task removed or re-armed meanwhile drops the answer.
    QHash<UploadFileInfoItem*, quint64> m_waiting;
    quint64 m_nextTicket = 0;
    struct Registration {
        UploadFileInfoItem* task = nullptr;
        quint64 ticket = 0;
    };
    // Each registration under way, by the helper that sent it.
    QHash<FileSystemHttpHelper*, Registration> m_registrations;
    QPointer<FileSystemUploader> m_connectedUploader;
    DigestFunction m_digest;
};

} // namespace VX

Q_DECLARE_METATYPE(const VX::UploadFileInfoItem*)
