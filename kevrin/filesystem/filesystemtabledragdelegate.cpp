/*
 * Lets a file row be dragged onto a folder row and asks the server to move the file there.
 * createDragWidget makes the picture, updateDragWidget fills it from the pressed row, and
 * enterIndex switches its icon as the pointer passes over rows. dropOnIndex checks both rows and
 * sends the request through m_http. The outcome comes back later as dragDone or dragFailed. The
 * row lookups go through the view's FileSystemTableModel, so with another model no entry is found
 * and nothing is moved.
 */
#include "kevrin/filesystem/filesystemtabledragdelegate.h"

#include "base/logfront.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/responseerror.h"

#include <QAbstractItemView>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace VX {

namespace {

constexpr int kIconSize = 22;
const QString kForbidIcon = QStringLiteral(":/Image/Content/Filesystem/icon_forbid.png");

// Null without a view, and also when the view's model is of another class, because qobject_cast
// then yields null.
FileSystemTableModel* tableModel(const QAbstractItemView* view)
{
    return view ? qobject_cast<FileSystemTableModel*>(view->model()) : nullptr;
}

// The entry still belongs to the model, which deletes it when a new listing comes in, so it is
// looked up afresh at each use and not kept.
FileItem* entryOf(const QAbstractItemView* view, const QModelIndex& index)
{
    FileSystemTableModel* model = tableModel(view);
    return model && index.isValid() ? model->itemAt(index.row()) : nullptr;
}

} // namespace

FileSystemTableDragDelegate::FileSystemDragDisplayWidget::FileSystemDragDisplayWidget(QWidget* parent)
    : QFrame(parent)
{
    // The picture follows the pointer, so mouse events have to pass through it to what lies
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon = new QLabel(this);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("TableDragDisplayName"));
    // A file name may look like markup: "<b>a</b>.pdf" has to be shown letter for letter, not in
    // bold.
    m_name->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    auto* opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0.5);
    setGraphicsEffect(opacity);
}

FileSystemTableDragDelegate::FileSystemTableDragDelegate(QAbstractItemView* view)
    : TableDragDelegate(view)
{
    m_http = new FileSystemHttpHelper(this);
    connect(m_http, &FileSystemHttpHelper::moveFileReply, this, &FileSystemTableDragDelegate::onMoveFileReply);
    connect(m_http, &FileSystemHttpHelper::moveFileNetError, this, &TableDragDelegate::dragFailed);
}

// The cast holds because createDragWidget puts this very type into m_dragWidget; before that the
// result is null, which callers test for.
FileSystemTableDragDelegate::FileSystemDragDisplayWidget* FileSystemTableDragDelegate::displayWidget() const
{
    return static_cast<FileSystemDragDisplayWidget*>(m_dragWidget.data());
}

void FileSystemTableDragDelegate::createDragWidget()
{
    auto* widget = new FileSystemDragDisplayWidget(m_view);
    widget->hide();
    m_dragWidget = widget;
}

void FileSystemTableDragDelegate::showIcon(const QModelIndex& index)
{
    const QIcon icon = index.data(FileSystemTableModel::IconRole).value<QIcon>();
    QLabel* label = displayWidget()->iconLabel();
    label->setPixmap(icon.pixmap(dragIconSize(), QIcon::Normal, QIcon::Off));
    label->setFixedSize(dragIconSize());
}

void FileSystemTableDragDelegate::updateDragWidget()
{
    if (!displayWidget() || !m_pressedIndex.isValid())
        return;
    showIcon(m_pressedIndex);
    QLabel* name = displayWidget()->nameLabel();
    name->setText(m_pressedIndex.data(FileSystemTableModel::NameRole).toString());
    // The label takes its new text's size first, as the frame's size is then worked out from it.
    name->adjustSize();
    displayWidget()->adjustSize();
}

void FileSystemTableDragDelegate::enterIndex(const QModelIndex& index)
{
    if (!displayWidget())
        return;
    if (index.data(FileSystemTableModel::DropTargetRole).toBool() && m_pressedIndex.isValid()) {
        showIcon(m_pressedIndex);
        return;
    }
    // Reached for files, public folders and an invalid index alike, since DropTargetRole reads as
    // false for each of them.
    QLabel* label = displayWidget()->iconLabel();
    label->setPixmap(QPixmap(kForbidIcon).scaled(dragIconSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    label->setFixedSize(dragIconSize());
}

bool FileSystemTableDragDelegate::exceedsDragDistance(const QPoint& pos)
{
    // Folders are pressed like any row but never dragged.
    if (const FileItem* item = entryOf(m_view, m_pressedIndex))
        return !item->isDir() && TableDragDelegate::exceedsDragDistance(pos);
    return TableDragDelegate::exceedsDragDistance(pos);
}

QSize FileSystemTableDragDelegate::dragIconSize()
{
    return QSize(kIconSize, kIconSize);
}

void FileSystemTableDragDelegate::dropOnIndex(const QModelIndex& target)
{
    // A release that never showed the picture (5 px or less, or a folder) moves nothing.
    if (!m_dragWidget || m_dragWidget->isHidden())
        return;
    const FileItem* folder = entryOf(m_view, target);
    const FileItem* file = entryOf(m_view, m_pressedIndex);
    if (!folder || !file || !folder->isDir() || file->isDir() || folder->isPublic() || file->isPublic())
        return;
    VXLOG_INFO("move file", file->path, folder->path);
    // The new path is the folder's path and the name joined as they are, with no separator added:
    // "/docs/" and "a.pdf" give "/docs/a.pdf".
    m_http->moveFile(file->path, folder->path + file->name);
}

bool FileSystemTableDragDelegate::canDrag(const QModelIndex& index)
{
    if (!tableModel(m_view))
        return false;
    return !index.data(FileSystemTableModel::PublicRole).toBool();
}

void FileSystemTableDragDelegate::onMoveFileReply(QSharedPointer<FSMoveFileResponse> resp)
{
    // A refusal is said (or signs out) before the folder is listed again.
    if (resp && resp->code != 0)
        handleResponseError(resp->code, m_view, resp->msg);
    // Sent after a refusal and a null answer too; only a network error takes the dragFailed way.
    emit dragDone();
}

} // namespace VX
