/*
 * Runs each upload as a chain of asynchronous steps and shows the list as a table. A task is
 * hashed on the thread pool, registered with the service, and then either finished at once,
 * failed, or handed to the uploader, whose reports move its progress. Between steps a task can be
 * removed or re-armed, so hash and registration answers carry a ticket that must match the one in
 * m_waiting. Tasks are owned by m_tasks and matched by net path when added and by local path in
 * progress reports.
 */
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/settings/userconfig.h"

#include <QColor>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VX {

namespace {

constexpr int kNameElideWidth = 155;
// A file that keeps changing while it is hashed is given up after this many readings.
constexpr int kDigestRounds = 3;
// Reply code that becomes a server error on the task; it is also the value passed to
// setServerError().
constexpr int kRejectedNameCode = 35;

} // namespace

namespace {
FileSystemUploadTableModel* g_sharedModel = nullptr;
} // namespace

FileSystemUploadTableModel* FileSystemUploadTableModel::instance()
{
    if (!g_sharedModel) {
        g_sharedModel = new FileSystemUploadTableModel;
        // This may find no uploader yet; startUpload() calls it again before a file is handed
        // over.
        g_sharedModel->createConnections();
    }
    return g_sharedModel;
}

void FileSystemUploadTableModel::resetInstance()
{
    if (g_sharedModel)
        g_sharedModel->reset();
}

FileSystemUploadTableModel::FileSystemUploadTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_digest(&FileSystemUploadTableModel::digestFile)
{
    // The static initialiser registers the types once per process. Queued signals need their
    // argument types registered to carry them.
    static const bool registered = [] {
        qRegisterMetaType<const UploadFileInfoItem*>();
        qRegisterMetaType<QSharedPointer<FSUploadFileResponse>>();
        return true;
    }();
    Q_UNUSED(registered);
}

FileSystemUploadTableModel::~FileSystemUploadTableModel() { qDeleteAll(m_tasks); }

QModelIndex FileSystemUploadTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_tasks.size() || column < 0 || column >= ColumnCount)
        return QModelIndex();
    // The task's address is stored as the internal pointer, but data() looks the task up by row,
    // so an index that outlived its task does not lead to freed memory there.
    return createIndex(row, column, m_tasks.at(row));
}

int FileSystemUploadTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_tasks.size(); }

int FileSystemUploadTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileSystemUploadTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_tasks.size())
        return QVariant();
    const UploadFileInfoItem& task = *m_tasks.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == ColumnName) {
            // Elided in the middle, so that the start of the name and its extension stay visible.
            return QFontMetrics(QFont(QString(), 12))
                .elidedText(QFileInfo(task.localPath()).fileName(), Qt::ElideMiddle, kNameElideWidth);
        }
        if (column == ColumnPercent)
            return task.progressText();
        // An error text takes the place of the size as soon as the task has any error type.
        if (column == ColumnSize)
            return task.errorType() != UploadErrorNone ? task.errMsg() : sizeText(task);
        return QVariant();
    case Qt::ForegroundRole:
        if (column == ColumnSize && !task.isValid())
            return QColor(255, 79, 79);
        return QVariant();
    case Qt::UserRole:
        if (column == ColumnProgressBar)
            return task.progress;
        if (column == ColumnAction)
            return task.finished;
        return QVariant();
    case Qt::UserRole + 1:
        // A network error is the one failure that offers a retry and it outranks the finished
        // flag; a task with another error keeps the delete button.
        if (task.errorType() == UploadErrorNetwork)
            return int(ActionRetry);
        return int(task.finished ? ActionComplete : ActionDelete);
    default:
        return QVariant();
    }
}

QString FileSystemUploadTableModel::sizeText(const UploadFileInfoItem& task)
{
    if (task.progress <= 0)
        return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_WAIT_UPLOAD"));
    if (task.progress > 100)
        return QString();
    // Splits the formatted total into number and unit. With 12.5MB at 40 percent, amount is
    // "12.5", unit is "MB", and 12.5 * 40 * 0.01 gives "5.0/12.5MB". The pattern needs a decimal
    // point in the total.
    static const QRegularExpression number(QStringLiteral("\\d+\\.\\d+"));
    const QString total = formatFileSize(task.size, FileTypeOther);
    const QRegularExpressionMatch match = number.match(total);
    QString amount;
    QString unit;
    if (match.hasMatch()) {
        amount = match.captured(0);
        unit = total.mid(match.capturedEnd(0));
    }
    const QString sent = QString::asprintf("%.1f", amount.toDouble() * task.progress * 0.01);
    return sent + QLatin1Char('/') + amount + unit;
}

FileSystemUploadTableModel::FileDigest FileSystemUploadTableModel::digestFile(const QString& localPath)
{
    FileDigest digest;
    // Non-blocking, so that a FIFO put in the file's place cannot hold the thread.
    const int fd = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return digest;
    struct stat info {};
    // Checked on the open descriptor rather than on the path, so the file that is checked is the
    // file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return digest;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // Counted apart from digest.bytes, which stays -1 until the whole file has been read, so an
    // early return reports a failure and not a partial hash.
    qint64 bytes = 0;
    // A file that grows past the limit meanwhile needs no more reading to be refused.
    while (bytes <= UploadFileInfoItem::kSizeLimit) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        // A signal interrupted the read before any data came; this is no error, so the read is
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return digest;
        }
        if (got == 0)
            break;
        hash.addData(buffer.constData(), int(got));
        bytes += got;
    }
    ::close(fd);
    // An empty file gets here as well, with 0 bytes and the MD5 of no data, which is distinct from
    // the -1 of a failure.
    digest.md5 = QString::fromLatin1(hash.result().toHex());
    digest.bytes = bytes;
    return digest;
}

void FileSystemUploadTableModel::setDigestFunction(DigestFunction digest)
{
    // An empty function restores the real hashing, so m_digest can be called without a check.
    m_digest = digest ? std::move(digest) : DigestFunction(&FileSystemUploadTableModel::digestFile);
}

void FileSystemUploadTableModel::createConnections()
{
    FileSystemUploader* uploader = FileSystemUploader::instance();
    // Connecting the same uploader twice would deliver each report twice. After an account change
    // the pointer is null or differs, and the new object is connected.
    if (uploader && uploader == m_connectedUploader)
        return;
    const bool connected = uploader
        && connect(uploader, SIGNAL(signal_fileUploadProgress(QString, int)), this,
                   SLOT(updateProgressByLocalPath(QString, int)));
    if (!connected) {
        qCritical("FileSystemHttpHelper::uploadFileReply connect filesystem uploader signal failed!");
        return;
    }
    m_connectedUploader = uploader;
}

void FileSystemUploadTableModel::emitAllRowsChanged()
{
    // An empty list has no valid corner indexes to report. With three tasks the range runs from
    // (0, 0) to (2, 5).
    if (!m_tasks.isEmpty())
        emit dataChanged(index(0, 0), index(m_tasks.size() - 1, ColumnCount - 1));
}

UploadFileInfoItem* FileSystemUploadTableModel::findTaskByNetPath(const QString& netPath) const
{
    for (UploadFileInfoItem* task : m_tasks) {
        if (task->netPath() == netPath)
            return task;
    }
    return nullptr;
}

UploadFileInfoItem* FileSystemUploadTableModel::taskAt(int row) const
{
    return row >= 0 && row < m_tasks.size() ? m_tasks.at(row) : nullptr;
}

// An empty list counts as finished, so removing the last row also emits allTaskFinished. A task
// with an error counts as unfinished.
bool FileSystemUploadTableModel::isAllTaskFinished() const
{
    for (const UploadFileInfoItem* task : m_tasks) {
        if (!task->isValid() || !task->finished)
            return false;
    }
    return true;
}

void FileSystemUploadTableModel::addTask(const QString& folder, const QString& localPath)
{
    // The net path is the task's identity in the list: folder "/docs/" and local file
    // "/home/a.txt" give "/docs/a.txt".
    const QString netPath = folder + QFileInfo(localPath).fileName();
    beginResetModel();
    // Three cases: an unknown path gets a new task, a finished or failed one is re-armed in its
    // row, and one still under way is left alone.
    UploadFileInfoItem* existing = findTaskByNetPath(netPath);
    bool added = false;
    if (!existing) {
        if (UploadFileInfoItem* task = UploadFileInfoItem::create(folder, localPath)) {
            m_tasks.prepend(task);
            // Only starts the hash; its answer comes through the event loop, after the model reset
            // has been closed.
            requestUpload(task);
            added = true;
        }
    } else if (existing->finished || !existing->isValid()) {
        existing->reset(localPath);
        requestUpload(existing);
    }
    endResetModel();
    if (added)
        emit sigItemListChanged(m_tasks.size());
}

void FileSystemUploadTableModel::retryTask(int row)
{
    UploadFileInfoItem* task = taskAt(row);
    // A task still on its way is not started twice.
    if (!task || (task->isValid() && !task->finished))
        return;
    // Checks the local file again. If it is no longer acceptable, requestUpload() does nothing and
    // the row shows the new error.
    task->reset(task->localPath());
    requestUpload(task);
    emitAllRowsChanged();
}

void FileSystemUploadTableModel::remove(int row)
{
    UploadFileInfoItem* task = taskAt(row);
    if (!task)
        return;
    // A cancel also fails when the library does not have the file yet, as during hashing. So at
    // progress 0 the row goes anyway, while at 40 a failed cancel keeps it.
    if (task->isValid()) {
        FileSystemUploader* uploader = FileSystemUploader::instance();
        const bool cancelled = uploader && uploader->cancel(task->localPath());
        // Only a transfer under way that the library would not stop keeps its row.
        if (!cancelled && task->progress > 0 && task->progress < 100) {
            qCritical().noquote() << "cancel upload failed :" << task->localPath();
            return;
        }
    }
    // Copied because the signal goes out after the task has been deleted.
    const QString netPath = task->netPath();
    beginResetModel();
    m_tasks.removeAt(row);
    // Without its entry here, a hash or registration answer still on its way is dropped by
    // stillWaiting().
    m_waiting.remove(task);
    delete task;
    endResetModel();
    emit oneTaskRemoved(netPath);
    emit sigItemListChanged(m_tasks.size());
    if (isAllTaskFinished())
        emit allTaskFinished();
}

void FileSystemUploadTableModel::reset()
{
    // Uses the uploader already connected instead of instance(), which could start the library
    // again just to cancel.
    if (FileSystemUploader* uploader = m_connectedUploader.data()) {
        for (const UploadFileInfoItem* task : qAsConst(m_tasks)) {
            if (task->isValid() && !task->finished)
                uploader->cancel(task->localPath());
        }
    }
    // The registrations' helpers go with their answers.
    for (auto it = m_registrations.cbegin(); it != m_registrations.cend(); ++it) {
        // Disconnected first, since deleteLater() leaves the helper alive until the event loop
        // runs and an answer could still be emitted.
        it.key()->disconnect(this);
        it.key()->deleteLater();
    }
    m_registrations.clear();
    // Hashes still running find their tickets gone.
    m_waiting.clear();
    const bool hadTasks = !m_tasks.isEmpty();
    beginResetModel();
    // The list is emptied before the signals, so a slot that looks at the model finds no tasks.
    // Each task is deleted after its own signal.
    const QList<UploadFileInfoItem*> tasks = m_tasks;
    m_tasks.clear();
    endResetModel();
    for (UploadFileInfoItem* task : tasks) {
        emit oneTaskRemoved(task->netPath());
        delete task;
    }
    if (hadTasks)
        emit sigItemListChanged(0);
}

void FileSystemUploadTableModel::setTaskProgress(UploadFileInfoItem* task, int percent)
{
    // A repeated percentage stops here, so a second report of 100 does not announce the finish
    // twice.
    if (!task || task->progress == percent)
        return;
    task->progress = percent;
    if (percent == 100) {
        // Set before the signals, because isAllTaskFinished() and the slots read it. A file the
        // service already holds comes here straight from 0 to 100.
        task->finished = true;
        emit oneTaskFinished(task);
        if (isAllTaskFinished())
            emit allTaskFinished();
    }
    emitAllRowsChanged();
}

void FileSystemUploadTableModel::failTask(UploadFileInfoItem* task, int errorType)
{
    task->setErrorType(errorType);
    emitAllRowsChanged();
}

void FileSystemUploadTableModel::requestUpload(UploadFileInfoItem* task)
{
    if (task && task->isValid())
        startDigest(task, 0);
}

quint64 FileSystemUploadTableModel::waitFor(UploadFileInfoItem* task)
{
    const quint64 ticket = ++m_nextTicket;
    // Replaces an older ticket of the same task. If a hash waits with ticket 4 and the task is
    // re-armed with 5, the answer for 4 no longer matches.
    m_waiting.insert(task, ticket);
    return ticket;
}

UploadFileInfoItem* FileSystemUploadTableModel::stillWaiting(UploadFileInfoItem* task, quint64 ticket)
{
    // The pointer may belong to a deleted task, so it is only compared, not followed, until all
    // checks pass. A missing entry yields 0, which no ticket equals because they start at 1. The
    // ticket also tells apart a new task allocated at the same address.
    if (!task || m_waiting.value(task) != ticket || !m_tasks.contains(task))
        return nullptr;
    // Using up the ticket means that one step is answered at most once.
    m_waiting.remove(task);
    return task;
}

void FileSystemUploadTableModel::startDigest(UploadFileInfoItem* task, int round)
{
    const quint64 ticket = waitFor(task);
    auto* watcher = new QFutureWatcher<FileDigest>(this);
    // Connected before setFuture(), so that a hash that finishes quickly is not missed.
    connect(watcher, &QFutureWatcher<FileDigest>::finished, this, [this, watcher, task, ticket, round] {
        const FileDigest digest = watcher->result();
        watcher->deleteLater();
        onDigest(task, ticket, round, digest);
    });
    // The pool thread works on copies of the function and path, so the task or even the model may
    // be gone while it runs.
    const DigestFunction digest = m_digest;
    const QString localPath = task->localPath();
    watcher->setFuture(QtConcurrent::run([digest, localPath] { return digest(localPath); }));
}

void FileSystemUploadTableModel::onDigest(UploadFileInfoItem* task, quint64 ticket, int round, const FileDigest& digest)
{
    // Removed, or re-armed for another hash, while this one ran.
    if (!stillWaiting(task, ticket))
        return;
    if (digest.bytes < 0) {
        VXLOG_WARNING("upload file unreadable", task->localPath());
        failTask(task, UploadErrorReadFile);
        return;
    }
    // If 1000 bytes were checked but 1200 hashed, the MD5 does not belong to the recorded size,
    // and the two must agree when the file is registered.
    if (digest.bytes != task->size) {
        // Changed since the check: check the file as it is now and read it again.
        const qint64 hashedBytes = digest.bytes;
        VXLOG_INFO("upload file changed while hashed", task->localPath(), hashedBytes);
        task->reset(task->localPath());
        if (!task->isValid()) {
            emitAllRowsChanged();
            return;
        }
        // Rounds count from 0: mismatches in rounds 0 and 1 start another hash, and one in round 2
        // fails the task because 2 + 1 reaches 3.
        if (round + 1 >= kDigestRounds) {
            failTask(task, UploadErrorReadFile);
            return;
        }
        startDigest(task, round + 1);
        return;
    }
    task->md5 = digest.md5;
    sendRegistration(task);
}

void FileSystemUploadTableModel::sendRegistration(UploadFileInfoItem* task)
{
    // Used only to split the text, not to look at a disk: "/docs/a.txt" gives the directory
    // "/docs" and the name "a.txt".
    const QFileInfo netFile(task->netPath());
    FSUploadFileRequest request;
    request.upload_dir = netFile.path();
    request.filename = netFile.fileName();
    request.md5 = task->md5;
    request.file_size = quint32(task->size);

    // One helper per registration, released once its answer is handled.
    auto* helper = new FileSystemHttpHelper(this);
    const Registration registration{task, waitFor(task)};
    // Entered before the request is sent, so that an answer finds its registration.
    m_registrations.insert(helper, registration);
    connect(helper, &FileSystemHttpHelper::uploadFileReply, this, &FileSystemUploadTableModel::onUploadFileReply);
    connect(helper, &FileSystemHttpHelper::uploadFileNetError, this, [this, helper, registration] {
        // The entry goes before the helper is deleted, or reset() would later touch a dead
        // pointer. The error is passed on only if the task still waits for this registration.
        m_registrations.remove(helper);
        helper->deleteLater();
        if (UploadFileInfoItem* current = stillWaiting(registration.task, registration.ticket))
            onUploadFileNetError(current->netPath());
    });
    helper->uploadFile(request);
}

void FileSystemUploadTableModel::onUploadFileReply(QSharedPointer<FSUploadFileResponse> resp)
{
    auto* helper = qobject_cast<FileSystemHttpHelper*>(sender());
    // In a direct call sender() is null, and take() then returns a Registration with no task,
    // which selects the lookup by path below.
    const Registration registration = m_registrations.take(helper);
    if (helper)
        helper->deleteLater();
    if (!resp)
        return;
    VXLOG_INFO("", resp->code, resp->file_path);

    // The task this registration was sent for, while it still waits for it: a task removed or
    // re-armed meanwhile is not started by an old answer. An answer handed in directly is
    // matched by its path.
    UploadFileInfoItem* task = registration.task ? stillWaiting(registration.task, registration.ticket)
                                                 : findTaskByNetPath(resp->file_path);
    if (!task) {
        VXLOG_CRITICAL("FileSystemHttpHelper::uploadFileReply, upload item not found", resp->file_path);
        return;
    }
    // Code 0 means that no bytes need sending. Code 35 marks the task with a server error, -1 and
    // the logout codes fail it with a retry, and all other codes start the transfer.
    if (resp->code == 0) {
        setTaskProgress(task, 100);
        VXLOG_INFO("FileSystemHttpHelper::uploadFileReply, upload item already in server");
    } else if (resp->code == kRejectedNameCode) {
        task->setServerError(kRejectedNameCode);
        VXLOG_INFO("FileSystemHttpHelper::uploadFileReply, item rejected");
        emitAllRowsChanged();
    } else if (resp->code == -1 || isLogoutErrorCode(resp->code)) {
        // Unreadable, or the sign-in is gone: nothing may be sent, the user retries later.
        VXLOG_WARNING("FileSystemHttpHelper::uploadFileReply, registration refused", resp->code);
        // The row is failed before the logout is handled, and the task is not touched afterwards.
        failTask(task, UploadErrorNetwork);
        if (isLogoutErrorCode(resp->code))
            handleResponseError(resp->code, nullptr, resp->msg);
    } else {
        startUpload(task);
        VXLOG_INFO("FileSystemHttpHelper::uploadFileReply, start upload item");
    }
}

void FileSystemUploadTableModel::onUploadFileNetError(QString netPath)
{
    if (UploadFileInfoItem* task = findTaskByNetPath(netPath))
        failTask(task, UploadErrorNetwork);
}

void FileSystemUploadTableModel::startUpload(UploadFileInfoItem* item)
{
    if (!item)
        return;
    if (!item->isValid()) {
        VXLOG_INFO("start upload failed for invaild item :", item->errMsg());
        return;
    }
    UserConfig* user = UserConfig::GetInstance();
    // Without a user config the uploader is not even asked for. A non-null uploader therefore
    // implies a non-null user in the condition below.
    FileSystemUploader* uploader = user ? FileSystemUploader::instance() : nullptr;
    if (uploader)
        createConnections();
    if (!uploader || !uploader->uploadFile(std::to_string(user->GetUid()), item)) {
        VXLOG_INFO("uploadFile failed item netPath:", item->netPath(), item->localPath());
        failTask(item, UploadErrorNetwork);
    }
}

void FileSystemUploadTableModel::updateProgressByLocalPath(QString filePath, int ratio)
{
    // -2: a cancelled transfer, whose task is already gone or re-armed.
    if (filePath.isEmpty() || (ratio < 0 && ratio != -1))
        return;
    // Finished and failed tasks are passed over, so a late report cannot change them. A ratio of
    // -1 fails the task; other values become its percentage.
    for (UploadFileInfoItem* task : qAsConst(m_tasks)) {
        if (task->isValid() && !task->finished && task->localPath() == filePath) {
            if (ratio == -1)
                failTask(task, UploadErrorNetwork);
            else
                setTaskProgress(task, ratio);
            // Leaves the loop at once, as slots run by the update may have changed m_tasks.
            return;
        }
    }
}

} // namespace VX
