/*
 * Ties the table view, breadcrumb, tool bar and upload list of the cloud-drive page together. The
 * table holds the current folder: its signals update the breadcrumb and the buttons, while
 * breadcrumb clicks, refresh and search text go back into it. Creating and deleting send requests
 * through HTTP helpers and list the folder again once the service has answered. Picked and dropped
 * files both end in uploadFiles, which hands them to the upload widget, and each finished task
 * lists the folder again.
 */
#include "kevrin/filesystem/filesystemwidget.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/custominputdlg.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/filesystem/filesystemoptionwidget.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemtracewidget.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/filesystem/upload/filesystemuploadwidget.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/settings/globalconfig.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
// CJK ideographs, ASCII letters and digits.
const QString kDirNamePattern = QStringLiteral("^[\u4E00-\u9FA5A-Za-z0-9]+$");

} // namespace

FileSystemWidget::FileSystemWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FileSystemWidget"));
    m_http = new FileSystemHttpHelper(this);
    m_option = new FileSystemOptionWidget(this);
    m_trace = new FileSystemTraceWidget(this);
    m_table = new FileSystemTableView(this);
    m_table->setMsgWidgetGeometry(QRect(345, 138, 200, 200));
    m_table->setNameElideWidth(400);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_option);
    auto* traceRow = new QHBoxLayout;
    traceRow->setContentsMargins(0, 0, 0, 0);
    traceRow->addWidget(m_trace, 1);
    layout->addLayout(traceRow);
    layout->addWidget(m_table);
    setAcceptDrops(true);

    connect(m_table, &FileSystemTableView::currentDirChanged, this, &FileSystemWidget::slotCurrentDirChanged);
    // A reset replaces the rows, so the count is read anew and deleting stays off until a
    // selection is reported.
    connect(m_table, &FileSystemTableView::signalModelReset, this, [this] {
        m_trace->setFileCount(m_table->rowCount());
        m_option->setDeleteEnabled(false);
    });
    connect(m_table, &FileSystemTableView::selectedCountChanged, this, &FileSystemWidget::slotSelectedCountChanged);
    connect(m_table, &FileSystemTableView::deleteKeyPressed, this, &FileSystemWidget::slotDeleteSelectedFiles);
    connect(m_table, &FileSystemTableView::deleteRowClicked, this, &FileSystemWidget::slotDeleteRow);
    connect(m_trace, &FileSystemTraceWidget::pathChanged, m_table, &FileSystemTableView::openPath);
    connect(m_option->refreshButton(), &QPushButton::clicked, m_table, &FileSystemTableView::refresh);
    connect(m_option->uploadButton(), &QPushButton::clicked, this, &FileSystemWidget::slotUpload);
    connect(m_option->newDirButton(), &QPushButton::clicked, this, &FileSystemWidget::slotCreateNewBtnClicked);
    connect(m_option->deleteButton(), &QPushButton::clicked, this, &FileSystemWidget::slotDeleteSelectedFiles);
    connect(m_option->searchBox(), &CustomEditBox::signal_textEdited, this, &FileSystemWidget::slotFilterChanged);
    // Reads the member at the time of the click, because the upload widget is created only further
    // down.
    connect(m_option->uploadListButton(), &QPushButton::clicked, this, [this] { m_uploadWidget->show(); });
    connect(m_http, &FileSystemHttpHelper::createDirReply, this, [this](QSharedPointer<FSCreateDirResponse> resp) {
        if (!resp)
            return;
        // An answer can still be a refusal: only code 0 means the folder was made and is worth
        // listing.
        if (resp->code != 0) {
            handleResponseError(resp->code, this, resp->msg);
            return;
        }
        m_table->refresh();
    });
    connect(m_http, &FileSystemHttpHelper::createDirNetError, this,
            [this] { ToastWidget::showToast(this, uiText("IDS_NET_ERROR"), kToastMs); });
    // Connected to the model's one instance, not to m_uploadWidget, so a task finished in that
    // model refreshes this page whichever widget queued it.
    connect(FileSystemUploadTableModel::instance(), &FileSystemUploadTableModel::oneTaskFinished, this,
            &FileSystemWidget::slotUploadFinished);
    if (FileSystemTableModel* model = m_table->tableModel())
        connect(model, &FileSystemTableModel::filterChanged, this, &FileSystemWidget::onModelFilterChanged);

    m_uploadWidget = new FileSystemUploadWidget(this);
    m_uploadWidget->hide();

    // The signals connected above report later changes only, so the folder and filter the model
    // already has are read once here.
    m_trace->setPath(m_table->currentPath());
    if (FileSystemTableModel* model = m_table->tableModel()) {
        m_option->searchBox()->setText(model->filterText());
        if (model->currentPublic || !model->filterText().isEmpty())
            m_option->disableAdding();
    }
}

void FileSystemWidget::useInClassLayout()
{
    m_option->useInClassLayout();
}

void FileSystemWidget::addTitle()
{
    // The label is not in the layout, so it is placed by hand and raised above the widgets made
    // before it.
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("FileSystemTitle"));
    title->setFixedSize(112, 28);
    title->move(20, 10);
    title->raise();
}

void FileSystemWidget::setColumnWidths(QList<int> widths)
{
    // A short list leaves the remaining columns as they are and extra entries are ignored: three
    // widths set columns 0 to 2, eight set 0 to 5.
    for (int column = 0; column < widths.size() && column < 6; ++column)
        m_table->horizontalHeader()->resizeSection(column, widths.at(column));
}

// Follows the table into another folder. Whether adding is allowed depends here on the folder
// alone, as the search text is cleared with the move.
void FileSystemWidget::slotCurrentDirChanged(QString curdir, bool bPublic)
{
    m_trace->setPath(curdir);
    if (bPublic)
        m_option->disableAdding();
    else
        m_option->enableAdding();
    m_option->clearSearch();
}

// The breadcrumb's count has two meanings: the selected entries while there are some, otherwise
// all rows. Going from 3 selected to 0 brings back the row count and turns deleting off.
void FileSystemWidget::slotSelectedCountChanged(int count)
{
    if (count <= 0) {
        m_trace->setFileCount(m_table->rowCount());
        m_option->setDeleteEnabled(false);
    } else {
        m_trace->setSelectedCount(count);
        m_option->setDeleteEnabled(true);
    }
}

void FileSystemWidget::slotFilterChanged(QString filter)
{
    m_table->setFilter(filter);
    // Adding returns only when both reasons against it are gone: emptying the filter inside a
    // shared folder leaves it off.
    if (!filter.isEmpty() || m_table->isPublic())
        m_option->disableAdding();
    else
        m_option->enableAdding();
}

// Runs when the model's filter changes, so that a filter set through another view of the same
// model shows in this search box too.
void FileSystemWidget::onModelFilterChanged(QString filter)
{
    m_option->searchBox()->setText(filter);
}

void FileSystemWidget::slotCreateNewBtnClicked()
{
    auto* dialog = new CustomInputDlg(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTitle(uiText("IDS_CREATE_NEW_DIR"));
    // The pattern needs at least one character and admits no slash, dot or space, so the name
    // stays a single path segment: "notes2" matches, "my notes" does not. The validator belongs to
    // the dialog and goes with it.
    dialog->setValidator(new QRegularExpressionValidator(QRegularExpression(kDirNamePattern), dialog));
    connect(dialog, &CustomInputDlg::ok, this, &FileSystemWidget::slotCreateNew);
    dialog->show();
}

void FileSystemWidget::slotCreateNew(QString newDirName)
{
    const QString current = m_table->currentPath();
    if (current.isEmpty() || newDirName.isEmpty())
        return;
    // Plain joining relies on the current path ending with a slash: "/docs/" and "notes" give
    // "/docs/notes". The outcome arrives in the createDirReply and createDirNetError handlers set
    // up in the constructor.
    m_http->createDir(current + newDirName);
}

void FileSystemWidget::slotDeleteRow(int row)
{
    const FileItem* item = m_table->itemAt(row);
    if (!item)
        return;
    confirmDelete({DeleteTarget{item->path, item->isDir()}});
}

void FileSystemWidget::slotDeleteSelectedFiles()
{
    QVector<DeleteTarget> targets;
    const QVector<FileItem*> checked = m_table->checkedItems();
    for (const FileItem* item : checked)
        targets.append(DeleteTarget{item->path, item->isDir()});
    // With nothing checked, for instance when the delete key is pressed without a selection, no
    // question is asked.
    if (!targets.isEmpty())
        confirmDelete(targets);
}

void FileSystemWidget::confirmDelete(const QVector<DeleteTarget>& targets)
{
    // The answer may come after this page is destroyed. The guarded pointer then reads null and
    // nothing is deleted; the targets are captured by value for the same reason.
    QPointer<FileSystemWidget> page(this);
    CustomMsgBox::showAsync(window(), uiText("IDS_TIP"), uiText("IDS_DELETE_FILE_CONFIRM_TIP"),
                            [page, targets] {
                                if (page)
                                    page->deleteTargets(targets);
                            },
                            nullptr);
}

// Sends one request per target without waiting in between, collects the answers in one shared
// record, and shows at most one message for the whole batch.
void FileSystemWidget::deleteTargets(const QVector<DeleteTarget>& targets)
{
    if (targets.isEmpty())
        return;
    // One helper per batch, so batches never share a count; the folder is listed once all are in.
    auto* batch = new FileSystemHttpHelper(this);
    // Set before the first request goes out, because deleteTaskFinished depends on this count.
    batch->deleteTaskCount = targets.size();
    // "refused" means the service answered with an error or without a record; "failed" means a
    // request met a network error.
    struct Outcome {
        bool refused = false;
        int code = 0;
        QString msg;
        bool failed = false;
    };
    // Shared by all the handlers below, which keep it alive after this method has returned.
    auto outcome = QSharedPointer<Outcome>::create();
    auto answered = [outcome](const FSCommonResponse* resp) {
        if (resp && resp->code == 0)
            return;
        // Only the first refusal is kept: answers 0, 7 and 9 report code 7. A missing record
        // counts as code -1.
        if (!outcome->refused) {
            outcome->refused = true;
            outcome->code = resp ? resp->code : -1;
            outcome->msg = resp ? resp->msg : QString();
        }
    };
    connect(batch, &FileSystemHttpHelper::delDirReply, this,
            [answered](QSharedPointer<FSDelDirResponse> resp) { answered(resp.data()); });
    connect(batch, &FileSystemHttpHelper::delFileReply, this,
            [answered](QSharedPointer<FSDelFileResponse> resp) { answered(resp.data()); });
    connect(batch, &FileSystemHttpHelper::delDirNetError, this, [outcome] { outcome->failed = true; });
    connect(batch, &FileSystemHttpHelper::delFileNetError, this, [outcome] { outcome->failed = true; });
    // A refusal outranks a network error since it carries a code and a message. The folder is
    // listed again in every case, because some of the entries may be gone even when others failed.
    connect(batch, &FileSystemHttpHelper::deleteTaskFinished, this, [this, batch, outcome] {
        if (outcome->refused)
            handleResponseError(outcome->code, this, outcome->msg);
        else if (outcome->failed)
            ToastWidget::showToast(this, uiText("IDS_NET_ERROR"), kToastMs);
        m_table->refresh();
        // The batch is the sender of the signal being handled, so it may only be deleted once
        // control is back in the event loop.
        batch->deleteLater();
    });
    // Starts only after all handlers are connected, so no answer can be missed.
    for (const DeleteTarget& target : targets) {
        if (target.isDir)
            batch->delDir(target.path);
        else
            batch->delFile(target.path);
    }
}

void FileSystemWidget::slotUpload()
{
    QString folder = GlobalConfig::GetInstance()->GetUploadOpenDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A folder that is not there (no Documents folder, a remembered one since removed) would
    // open the dialog one level up with its name typed in as a file: the nearest folder that
    // is there instead, the home folder at the least.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, which ends the climb with an empty string. If
        // "/data/old/pics" and "/data/old" are gone, the loop stops at "/data".
        folder = parent == folder ? QString() : parent;
    }
    if (folder.isEmpty())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(this, uiText("IDS_CHOOSE_FILE"), folder);
    // Window modality together with show() returns at once instead of blocking here; the choice
    // arrives later through filesSelected.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The directory is read at the moment of choosing, so it is where the user ended up, not where
    // the dialog opened.
    connect(dialog, &QFileDialog::filesSelected, this, [this, dialog](const QStringList& files) {
        onFilesSelected(files, dialog->directory().absolutePath());
    });
    dialog->show();
}

// The folder is remembered even when uploadFiles turns the files down, and slotUpload starts from
// it next time.
void FileSystemWidget::onFilesSelected(const QStringList& files, const QString& folder)
{
    uploadFiles(files);
    if (!folder.isEmpty())
        GlobalConfig::GetInstance()->SetUploadOpenDir(folder);
}

void FileSystemWidget::uploadFiles(const QStringList& files)
{
    // The target is the folder shown when the files arrive, which may differ from the one shown
    // when the dialog was opened.
    const QString current = m_table->currentPath();
    if (files.isEmpty() || current.isEmpty())
        return;
    // The same rule as the upload button: nothing goes into a shared folder or while filtering.
    if (!m_option->uploadButton()->isEnabled()) {
        VXLOG_INFO("adding is off here, upload refused", current);
        return;
    }
    m_uploadWidget->addUploadTasks(current, files);
    m_uploadWidget->show();
}

void FileSystemWidget::slotUploadFinished()
{
    // Lists the shown folder whichever folder the finished file went to.
    m_table->refresh();
}

void FileSystemWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers no drop unless the drag was accepted on entry. Only the format is checked here;
    // dropEvent sorts out the single addresses.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void FileSystemWidget::dropEvent(QDropEvent* event)
{
    QStringList files;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // Local files only: other addresses are no files to upload.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    }
    // A drop holding only web addresses ends here unaccepted; a mixed one goes on with its local
    // files.
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    uploadFiles(files);
}

} // namespace VX
