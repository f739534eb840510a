/*
 * Follows uploads from queueing until the service has processed them. A file starts in
 * m_pendingNetPaths, moves to m_pollTries when its upload finishes, and is then asked after on
 * each timer tick until it is processed, removed or out of tries. Files meant for a folder wait in
 * m_pendingFolderFiles until the request to create it is answered. The widget closes itself only
 * when the first two sets are empty.
 */
#include "kevrin/filesystem/upload/classroomuploadwidget.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/responseerror.h"

#include <QFileInfo>
#include <QTimer>

namespace VX {

namespace {

// The upload_status that ends the polling of a file.
constexpr int kProcessed = 2;
// The service's answer for a folder name it will not make again: the folder is there already.
constexpr int kFolderExists = 23;
constexpr int kHandlingToastMs = 1500;

} // namespace

ClassRoomUploadWidget::ClassRoomUploadWidget(QWidget* parent)
    : FileSystemUploadWidget(parent)
{
    qRegisterMetaType<VX::FSFileResponse>();
    m_httpHelper = new FileSystemHttpHelper(this);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);

    FileSystemUploadTableModel* model = uploadModel();
    connect(m_httpHelper, &FileSystemHttpHelper::fetchFileReply, this, &ClassRoomUploadWidget::slotDropFileInfo);
    connect(model, &FileSystemUploadTableModel::oneTaskFinished, this, &ClassRoomUploadWidget::slotOneFinished);
    // Closing when everything is done waits here for the polls as well.
    disconnect(model, &FileSystemUploadTableModel::allTaskFinished, this, &FileSystemUploadWidget::slotAllTaskFinished);
    connect(model, &FileSystemUploadTableModel::allTaskFinished, this, &ClassRoomUploadWidget::slotAllTaskFinished);
    connect(model, &FileSystemUploadTableModel::oneTaskRemoved, this, &ClassRoomUploadWidget::slotTaskRemoved);
    connect(m_pollTimer, &QTimer::timeout, this, &ClassRoomUploadWidget::slotTimeout);
    connect(m_httpHelper, &FileSystemHttpHelper::createDirReply, this, &ClassRoomUploadWidget::slotCreateDirReply);
    connect(m_httpHelper, &FileSystemHttpHelper::createDirNetError, this, &ClassRoomUploadWidget::uploadPendingToRoot);
}

void ClassRoomUploadWidget::setPollInterval(int ms)
{
    m_pollTimer->setInterval(ms);
}

bool ClassRoomUploadWidget::isIdle() const
{
    return m_pendingNetPaths.isEmpty() && m_pollTries.isEmpty();
}

void ClassRoomUploadWidget::addUploadTask(QString folder, QString localPath)
{
    FileSystemUploadWidget::addUploadTask(folder, localPath);
    // Must match the path the upload list uses, as later signals are looked up by it; the folder
    // therefore has to end with a slash.
    const QString netPath = folder + QFileInfo(localPath).fileName();
    // Only what the list really holds is waited for: a refused file never finishes.
    if (uploadModel()->findTaskByNetPath(netPath))
        m_pendingNetPaths.insert(netPath);
    else
        VXLOG_INFO("upload not taken by the list", localPath);
}

void ClassRoomUploadWidget::uploadToDir(const QString& folder, const QStringList& localPaths)
{
    if (localPaths.isEmpty())
        return;
    // A request is already on its way while files are waiting, and its answer releases the whole
    // list, so no second one is sent.
    if (m_pendingFolderFiles.isEmpty())
        m_httpHelper->createDir(folder);
    for (const QString& path : localPaths)
        m_pendingFolderFiles.append(qMakePair(folder, path));
}

void ClassRoomUploadWidget::uploadPendingTo(bool intoFolder)
{
    // The list is copied and emptied before uploading starts, so files added from then on begin a
    // new round with their own request.
    const QList<QPair<QString, QString>> waiting = m_pendingFolderFiles;
    m_pendingFolderFiles.clear();
    for (const auto& pair : waiting)
        addUploadTask(intoFolder ? pair.first : QStringLiteral("/"), pair.second);
}

void ClassRoomUploadWidget::uploadPendingToRoot()
{
    uploadPendingTo(false);
}

void ClassRoomUploadWidget::slotCreateDirReply(QSharedPointer<FSCreateDirResponse> resp)
{
    const int code = resp ? resp->code : -1;
    if (code != 0 && code != kFolderExists)
        VXLOG_INFO("folder not made, uploading to the root", code);
    // A folder that exists already is as good as a new one; with any other code, or no record, the
    // files go to the root.
    uploadPendingTo(code == 0 || code == kFolderExists);
}

void ClassRoomUploadWidget::slotOneFinished(const UploadFileInfoItem* item)
{
    // Only uploads started through this widget are moved on to polling; remove() tells whether the
    // path was one of them.
    if (item && m_pendingNetPaths.remove(item->netPath()))
        m_pollTries.insert(item->netPath(), 0);
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void ClassRoomUploadWidget::stopAndClose()
{
    m_pollTimer->stop();
    close();
}

void ClassRoomUploadWidget::slotTimeout()
{
    // A file still uploading keeps the timer running even though there is nothing to ask for yet.
    if (isIdle()) {
        stopAndClose();
        return;
    }
    // A copy of the keys, because entries are removed inside the loop.
    const QStringList netPaths = m_pollTries.keys();
    for (const QString& netPath : netPaths) {
        int& tries = m_pollTries[netPath];
        // With a limit of 5, ticks one to five each send a request and the sixth gives the file
        // up.
        if (tries < kMaxPolls) {
            ++tries;
            m_httpHelper->fetchFile(netPath);
            continue;
        }
        VXLOG_INFO("upload not processed in time, given up", netPath);
        m_pollTries.remove(netPath);
        if (isIdle()) {
            stopAndClose();
            return;
        }
    }
}

void ClassRoomUploadWidget::slotDropFileInfo(QSharedPointer<FSGetFileResponse> fileResp)
{
    if (!fileResp)
        return;
    if (fileResp->code != 0) {
        showResponseErrorCode(fileResp->code, parentWidget());
        return;
    }
    if (fileResp->file.upload_status == kProcessed) {
        // Only hidden, since other files may still be polled; the timer closes the widget once it
        // is idle.
        hide();
        // Several requests for one file can be answered. Only the first processed answer still
        // finds the entry, so the file is handed over once.
        if (m_pollTries.remove(fileResp->file.filepath) > 0)
            emit dragFileUploadDone(fileResp->file);
        return;
    }
    ToastWidget::showToast(this, uiText("IDS_HANDLING_TIP"), kHandlingToastMs);
}

// A removed task can be in either stage, so both are cleared; otherwise isIdle would keep waiting
// for it.
void ClassRoomUploadWidget::slotTaskRemoved(QString netPath)
{
    m_pendingNetPaths.remove(netPath);
    m_pollTries.remove(netPath);
}

void ClassRoomUploadWidget::slotAllTaskFinished()
{
    // If polls are still open the widget stays, and slotTimeout closes it later.
    if (isIdle())
        stopAndClose();
}

} // namespace VX
