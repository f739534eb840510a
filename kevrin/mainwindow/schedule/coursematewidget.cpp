/*
 * Lets the user click one file in the cloud-drive table and reports it by a signal, together with
 * the course id set beforehand. A click on a folder opens it in place; a click on a file runs
 * through a chain of checks, and a refusal shows a toast and leaves the dialog open. The id has to
 * be set before each showing, because closing empties it. The one dialog is reached through static
 * methods.
 */
#include "kevrin/mainwindow/schedule/coursematewidget.h"

#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemwidget.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kToastMs = 3000;

// A QPointer turns null by itself when the dialog is deleted elsewhere, for instance along with a
// parent. instance() then gives null rather than a dangling pointer, and createInstance can make a
// new dialog.
QPointer<CourseMateWidget>& picker()
{
    static QPointer<CourseMateWidget> instance;
    return instance;
}

// Why an entry cannot be the main courseware; null when it can.
const char* refusalOf(const FileItem& item)
{
    // The first match wins, so the order decides which reason the user reads: a picture still
    // being uploaded is refused for the upload, not for being a picture.
    if (item.isMediaUnplayable())
        return "IDS_CONVERTING_OPEN_TIP";
    if (!item.isUploaded())
        return "IDS_COURSE_MATE_UPLOADING_ERROR";
    if (item.transStatus == 3)
        return "IDS_COURSE_MATE_TRANS_FAILED_ERROR";
    if (item.transStatus == 4)
        return "IDS_TRANS_SERVICE_NOT_READY";
    if (item.type == FileTypePicture)
        return "IDS_ADD_MAIN_CW_IMAGE_TIP";
    if (!item.isCoursewareType())
        return "IDS_COURSE_MATE_NOT_CW_TYPE";
    return nullptr;
}

} // namespace

void CourseMateWidget::createInstance(QWidget* mainWindow)
{
    if (!picker())
        picker() = new CourseMateWidget(mainWindow);
}

void CourseMateWidget::destroyInstance()
{
    // Deleting null does nothing, so a call without a dialog is harmless.
    delete picker().data();
    picker() = nullptr;
}

CourseMateWidget* CourseMateWidget::instance()
{
    return picker().data();
}

CourseMateWidget::CourseMateWidget(QWidget* parent)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CourseMateWidget"));
    setFixedSize(730, 550);
    addTitleButtons(CloseButton);
    // The picker covers nothing while it is open.
    setMaskEnabled(false);

    m_titleBar = new CommonTitleBar(this);
    m_titleBar->setTitle(uiText("IDS_CHOICE_MAIN_MATE"));
    m_fileSystem = new FileSystemWidget(this);
    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_fileSystem);

    m_table = m_fileSystem->tableView();
    m_table->setSingleSelectMode(true);
    QHeaderView* header = m_table->horizontalHeader();
    header->resizeSection(FileSystemTableView::NameColumn, 300);
    header->setSectionResizeMode(FileSystemTableView::NameColumn, QHeaderView::Fixed);
    header->resizeSection(FileSystemTableView::StatusColumn, 80);
    header->resizeSection(FileSystemTableView::TimeColumn, 130);
    // Size takes the width that the other columns leave.
    header->setSectionResizeMode(FileSystemTableView::SizeColumn, QHeaderView::Stretch);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->setMsgWidgetGeometry(QRect(250, 100, 200, 200));

    connect(m_table, &FileSystemTableView::rowClicked, this, &CourseMateWidget::slotFileSelected);
    connect(m_table, &FileSystemTableView::mouseMove, this, &CourseMateWidget::slotMouseMove);
    hide();
}

void CourseMateWidget::setOwnerId(const QString& ownerId)
{
    m_ownerId = ownerId;
}

void CourseMateWidget::refreshFiles()
{
    m_table->refresh();
}

void CourseMateWidget::showEvent(QShowEvent* event)
{
    m_table->setNameElideWidth(230);
    MaskLayerDlg::showEvent(event);
}

void CourseMateWidget::closeEvent(QCloseEvent* event)
{
    // A choice made after reopening without setOwnerId would go out with an empty id.
    m_ownerId.clear();
    MaskLayerDlg::closeEvent(event);
}

void CourseMateWidget::slotFileSelected(QModelIndex index)
{
    if (!index.isValid())
        return;
    const FileItem* item = m_table->itemAt(index.row());
    if (!item)
        return;
    if (item->isDir()) {
        // Opening a folder is no choice: no signal is sent and the dialog stays open.
        m_table->cdDir(item->path, item->isPublic());
        return;
    }
    if (const char* refusal = refusalOf(*item)) {
        ToastWidget::showToast(this, uiText(refusal), kToastMs);
        return;
    }
    // Copied first: whoever takes the choice may list the folder again.
    const QString ownerId = m_ownerId;
    const QString path = item->path;
    const bool isPublic = item->isPublic();
    // Sent before close(), so a directly connected receiver that asks ownerId() still finds the
    // course.
    emit signal_fileSelected(ownerId, path, isPublic);
    close();
}

void CourseMateWidget::slotMouseMove(QPoint p)
{
    auto* table = qobject_cast<FileSystemTableView*>(sender());
    if (!table)
        return;
    // Outside the rows indexAt gives an invalid index, whose column is -1, so the arrow shows
    // there too.
    table->setCursor(table->indexAt(p).column() == FileSystemTableView::NameColumn ? Qt::PointingHandCursor
                                                                                 : Qt::ArrowCursor);
}

} // namespace VX
