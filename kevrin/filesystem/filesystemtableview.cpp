/*
 * Shows one folder of the table model, turning mouse, keyboard and header input into model calls
 * and model signals into what appears around the rows. A folder request goes to the model; its
 * beginCdDir brings up the loading animation, and either pathChanged, passed on as
 * currentDirChanged, or netError takes it down and decides about the message. The hover row and
 * the name width are kept in the model, so views on the same model share them. The header's
 * check-all box is brought back in line with the rows on each dataChanged.
 */
#include "kevrin/filesystem/filesystemtableview.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/common/convertingpanel.h"
#include "kevrin/common/commonloadingview.h"
#include "kevrin/filesystem/filesystemtabledelegate.h"
#include "kevrin/filesystem/filesystemtabledragdelegate.h"
#include "kevrin/filesystem/filesystemtableheaderview.h"
#include "kevrin/filesystem/filesystemtablemsgwidget.h"
#include "kevrin/filesystem/filesystemtooltip.h"
#include "kevrin/filesystem/globalfilesystemmodel.h"
#include "kevrin/http/netstatuslistener.h"

#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace VX {

namespace {

constexpr int kRowHeight = 42;
constexpr int kNarrowColumn = 20;
constexpr int kLoadingSize = 80;
constexpr int kLoadingHideDelayMs = 200;
constexpr int kToastMs = 3000;
constexpr int kSlideDeckKind = 4;
constexpr int kPageCodeBase = 1000;

struct ColumnLayout {
    int width;
    QHeaderView::ResizeMode mode;
};

// Entries follow the Column enum from CheckColumn to TimeColumn. DeleteColumn has none, because it
// stretches over whatever width is left.
const ColumnLayout kColumns[] = {
    {56, QHeaderView::Fixed},  {400, QHeaderView::Fixed}, {80, QHeaderView::Fixed},
    {kNarrowColumn, QHeaderView::Interactive}, {100, QHeaderView::Fixed}, {150, QHeaderView::Fixed},
};

} // namespace

// A code above 1000 carries the page number: 1012 gives page 12. Exactly 1000 is not a page code
// and falls through to the choice by suffix.
QString conversionFailureHeadline(int resultCode, const QString& fileName)
{
    if (resultCode > kPageCodeBase)
        return uiText("IDS_FS_TOOL_TIP_LINE1").arg(resultCode - kPageCodeBase);
    if (coursewareTypeFromSuffix(QFileInfo(fileName).suffix()) == kSlideDeckKind)
        return uiText("IDS_FS_TOOL_TIP_LINE1_V2");
    return uiText("IDS_FS_TOOL_TIP_LINE1_V3");
}

FileSystemTableView::FileSystemTableView(QWidget* parent)
    : QTableView(parent)
{
    // The listener gets refresh() as its callback; slotNetError is what reports a failure to it.
    m_netListener = new NetStatusListener([this] { refresh(); }, this);
    m_dragDelegate = new FileSystemTableDragDelegate(this);
    // The model has to come before the header: sections exist only once a model supplies columns,
    // and the widths and resize modes below address them by number. At this point the header,
    // delegate and loading view are still null, so setModel may only connect to them, not use
    // them.
    setModel(GlobalFileSystemModel::instance());
    setObjectName(QStringLiteral("FileSystemTableView"));

    m_delegate = new FileSystemTableDelegate(this);
    setItemDelegate(m_delegate);
    m_header = new FileSystemTableHeaderView(this);
    setHorizontalHeader(m_header);

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The style's minimum would widen the 20 px columns.
    m_header->setMinimumSectionSize(kNarrowColumn);
    for (int column = 0; column < int(sizeof(kColumns) / sizeof(kColumns[0])); ++column) {
        m_header->resizeSection(column, kColumns[column].width);
        m_header->setSectionResizeMode(column, kColumns[column].mode);
    }
    m_header->setSectionResizeMode(DeleteColumn, QHeaderView::Stretch);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->hide();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // A window of its own, so the view deletes it.
    m_toolTip = new FileSystemToolTip;
    m_toolTip->hide();

    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Without tracking, moves arrive only while a button is held, and neither the hover row nor
    // entered() would follow the pointer.
    setMouseTracking(true);
    setWordWrap(false);

    connect(this, &QAbstractItemView::entered, this, &FileSystemTableView::slotShowToolTip);
    connect(this, &QAbstractItemView::doubleClicked, this, &FileSystemTableView::slotDoubleClickItem);
    // The model's pathChanged is connected to this signal in setModel, so the view's own slot and
    // outside listeners are driven by the same emission.
    connect(this, &FileSystemTableView::currentDirChanged, this, &FileSystemTableView::slotCurrentDirChanged);
    // clicked() comes from the user, not from setChecked(). Were this toggled(), correcting the
    // box in slotDataChanged would check or uncheck all the rows.
    connect(m_header->checkAllBox(), &QCheckBox::clicked, this,
            [this](bool checked) { slotCheckAll(checked ? Qt::Checked : Qt::Unchecked); });
    // Scrolling moves rows under a resting pointer without a mouse move, so the hover row is
    // worked out again from the cursor position.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateHover(viewport()->mapFromGlobal(QCursor::pos())); });
    connect(m_delegate, &FileSystemTableDelegate::deleteRowClicked, this, &FileSystemTableView::deleteRowClicked);
    connect(m_delegate, &FileSystemTableDelegate::rowClicked, this, &FileSystemTableView::rowClicked);
    connect(m_delegate, &FileSystemTableDelegate::publicFileClicked, this,
            &FileSystemTableView::onPublicFileCheckBoxClicked);
    connect(m_dragDelegate, &TableDragDelegate::dragDone, this, &FileSystemTableView::refresh);
    connect(m_dragDelegate, &TableDragDelegate::dragFailed, this,
            [this] { ToastWidget::showToast(viewport(), uiText("IDS_MOVE_FILE_NET_ERROR"), kToastMs); });
    // Mouse events of the table arrive at the viewport, so the drag delegate has to filter there
    // and not on the view.
    viewport()->installEventFilter(m_dragDelegate);

    m_loadingView = new CommonLoadingView(QStringLiteral(":/Lottie/web_loading.json"), LottieView::AutoPlay, this);
    m_loadingView->setFixedSize(kLoadingSize, kLoadingSize);
    m_loadingView->move(width() / 2 - kLoadingSize / 2, height() / 2 - kLoadingSize / 2);
    m_loadingView->hide();
}

FileSystemTableView::~FileSystemTableView()
{
    delete m_toolTip;
}

// A model of another type becomes null in the cast, which is why the other methods test m_model
// before using it. The former model is disconnected first, since it may be the shared one and go
// on sending signals after the switch.
void FileSystemTableView::setModel(QAbstractItemModel* model)
{
    auto* tableModel = qobject_cast<FileSystemTableModel*>(model);
    if (!tableModel)
        VXLOG_WARNING("file table takes netdisk models only");
    if (m_model)
        m_model->disconnect(this);
    // Fetched before the base call, because afterwards selectionModel() already returns the new
    // one.
    QItemSelectionModel* oldSelection = selectionModel();
    m_model = tableModel;
    QTableView::setModel(tableModel);
    // The view made the old one and has a new one now.
    if (oldSelection && oldSelection != selectionModel())
        delete oldSelection;
    if (!m_model)
        return;

    // Connected after the base call, so the view's own reset handling runs first, then the sort.
    // signalModelReset goes out last, and its listeners find the rows sorted.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_model->sortItems();
        emit signalModelReset();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, &FileSystemTableView::slotDataChanged);
    connect(m_model, &FileSystemTableModel::pathChanged, this, &FileSystemTableView::currentDirChanged);
    connect(m_model, &FileSystemTableModel::netError, this, &FileSystemTableView::slotNetError);
    // The animation is a child of the view, not of the viewport, so it is centred with the
    // viewport's geometry in view coordinates. A 600 by 400 viewport at (0, 30) has its centre at
    // (299, 229), which puts the 80 px square at (259, 189).
    connect(m_model, &FileSystemTableModel::beginCdDir, this, [this] {
        if (!m_loadingView)
            return;
        const QRect area = viewport()->geometry();
        m_loadingView->move(area.center().x() - kLoadingSize / 2, area.center().y() - kLoadingSize / 2);
        m_loadingView->raise();
        m_loadingView->show();
    });
    // Both signals can share one slot, because showMessage(false) looks at the row count and hides
    // the message when there are rows.
    connect(m_model, &FileSystemTableModel::filterResultEmpty, this, &FileSystemTableView::slotShowEmptyMsg);
    connect(m_model, &FileSystemTableModel::filterChanged, this, &FileSystemTableView::slotShowEmptyMsg);
}

void FileSystemTableView::cdDir(const QString& path, bool isPublic)
{
    if (!m_model)
        return;
    if (path.isEmpty())
        m_model->cdDir(QStringLiteral("/"), false);
    else
        m_model->cdDir(path, isPublic);
}

// The public flag of the current folder is carried over, since a breadcrumb leads to a parent
// within the same tree; only the root drops it.
void FileSystemTableView::openPath(const QString& path)
{
    if (!m_model)
        return;
    m_model->setFilterText(QString());
    cdDir(path, path == QLatin1String("/") ? false : m_model->currentPublic);
}

// Asks again for the folder of the last good listing, so after a failed change of folder it
// returns to the one before. With no folder yet the path is empty and cdDir turns it into "/".
void FileSystemTableView::refresh()
{
    if (!m_model)
        return;
    cdDir(m_model->currentPath, m_model->currentPublic);
    m_header->checkAllBox()->setChecked(false);
}

void FileSystemTableView::setFilter(const QString& text)
{
    if (!m_model)
        return;
    // Checks go first, so a selection made under the old filter is not carried over to the rows of
    // the new one.
    m_model->setAllChecked(false);
    m_model->setFilterText(text);
}

FileItem* FileSystemTableView::itemAt(int row) const
{
    return m_model ? m_model->itemAt(row) : nullptr;
}

QVector<FileItem*> FileSystemTableView::checkedItems() const
{
    QVector<FileItem*> items;
    if (m_model)
        m_model->checkedItems(items);
    return items;
}

int FileSystemTableView::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

bool FileSystemTableView::isPublic() const
{
    return m_model && m_model->currentPublic;
}

QString FileSystemTableView::currentPath() const
{
    return m_model ? m_model->currentPath : QString();
}

void FileSystemTableView::updateItem(const FileItem& item)
{
    if (m_model)
        m_model->updateItem(item);
}

// Works one way only: false changes nothing and does not bring the check boxes back. The check
// column stays, narrowed from 56 to 20 px.
void FileSystemTableView::setSingleSelectMode(bool single)
{
    if (!single)
        return;
    m_delegate->setShowCheckBoxes(false);
    m_header->checkAllHolder()->hide();
    m_header->resizeSection(CheckColumn, kNarrowColumn);
}

// Zero and negative widths are ignored, which leaves the model's present value, 230 at the start.
void FileSystemTableView::setNameElideWidth(int width)
{
    if (width > 0 && m_model)
        m_model->setNameElideWidth(width);
}

FileSystemTableMsgWidget* FileSystemTableView::ensureMsgWidget()
{
    if (!m_msgWidget) {
        m_msgWidget = new FileSystemTableMsgWidget(this);
        // A child that was never hidden explicitly would appear together with the view when that
        // is first shown.
        m_msgWidget->hide();
    }
    return m_msgWidget;
}

void FileSystemTableView::setMsgWidgetGeometry(const QRect& rect)
{
    ensureMsgWidget()->setGeometry(rect);
}

// An error is shown even over existing rows; without one the row count alone decides.
void FileSystemTableView::showMessage(bool error)
{
    FileSystemTableMsgWidget* message = ensureMsgWidget();
    if (error) {
        message->setErrorIcon(true);
        message->setMessage(uiText("IDS_FS_LOAD_FAILED"));
        message->show();
        return;
    }
    if (rowCount() > 0) {
        message->hide();
        return;
    }
    message->setErrorIcon(false);
    message->setMessage(uiText("IDS_EMPTY_FOLDER"));
    message->show();
}

void FileSystemTableView::uncheckAllBox()
{
    m_header->checkAllBox()->setChecked(false);
}

// The early return matters: this runs on every mouse move, and a change of row repaints the whole
// viewport.
void FileSystemTableView::setHoverRow(int row)
{
    if (!m_model || m_model->hoverRow == row)
        return;
    m_model->hoverRow = row;
    viewport()->update();
}

// Takes viewport coordinates, the same as indexAt and the delegate's deleteRect. In the delete
// column the hand cursor and the hint belong to the button's rectangle, not to the whole cell.
void FileSystemTableView::updateHover(const QPoint& pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        setHoverRow(-1);
        return;
    }
    setHoverRow(index.row());
    if (index.column() != StatusColumn && index.column() != StatusIconColumn && m_toolTip->isVisible())
        m_toolTip->hide();
    if (index.column() == DeleteColumn) {
        if (m_delegate->deleteRect(index).contains(pos)) {
            setCursor(Qt::PointingHandCursor);
            QToolTip::showText(QCursor::pos(), uiText("IDS_DELETE"), this);
        } else {
            QToolTip::hideText();
            setCursor(Qt::ArrowCursor);
        }
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void FileSystemTableView::mouseMoveEvent(QMouseEvent* event)
{
    // Runs before the base class, which emits entered() while handling this event and so calls
    // slotShowToolTip.
    updateHover(event->pos());
    QTableView::mouseMoveEvent(event);
    emit mouseMove(event->pos());
}

void FileSystemTableView::leaveEvent(QEvent* event)
{
    // The row is remembered before it is cleared, so that just its cells need repainting.
    const int row = m_model ? m_model->hoverRow : -1;
    if (m_model)
        m_model->hoverRow = -1;
    if (row >= 0 && m_model) {
        for (int column = 0; column < m_model->columnCount(); ++column)
            update(m_model->index(row, column));
    }
    if (m_toolTip->isVisible())
        m_toolTip->hide();
    QTableView::leaveEvent(event);
}

void FileSystemTableView::mousePressEvent(QMouseEvent* event)
{
    // The right button changes nothing.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void FileSystemTableView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QModelIndexList cells = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        // Rows are selected whole, so one selected row yields seven cells. The count alone would
        // also accept seven cells spread over several rows, hence the second test.
        if (m_model && cells.size() == m_model->columnCount()) {
            const int row = cells.first().row();
            const bool oneRow = std::all_of(cells.cbegin(), cells.cend(),
                                            [row](const QModelIndex& cell) { return cell.row() == row; });
            const FileItem* item = oneRow ? itemAt(row) : nullptr;
            if (item && item->isDir())
                cdDir(item->path, item->isPublic());
        }
        // Accepted even when no folder was opened, so the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    }
    case Qt::Key_Delete:
        emit deleteKeyPressed();
        event->accept();
        return;
    default:
        QTableView::keyPressEvent(event);
    }
}

// The check column is left out, as quick clicks on a check box must not open the folder. The
// filter and the check-all box are cleared only after the model took the request; otherwise both
// stay.
void FileSystemTableView::slotDoubleClickItem(QModelIndex index)
{
    if (!m_model || !index.isValid() || index.column() == CheckColumn)
        return;
    const FileItem* item = itemAt(index.row());
    if (item && item->isDir() && m_model->openItem(index)) {
        uncheckAllBox();
        m_model->setFilterText(QString());
    }
}

// Runs when the pointer enters a cell. The name column uses Qt's own tool tip, the two status
// columns use m_toolTip; cells with nothing for Qt's tool tip reach the end, where one left from
// the previous cell is hidden.
void FileSystemTableView::slotShowToolTip(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int column = index.column();
    if (column == NameColumn) {
        const QString hint = index.data(Qt::ToolTipRole).toString();
        const bool elided = index.data(FileSystemTableModel::NameElidedRole).toBool();
        if (elided || !hint.isEmpty()) {
            // Names are the users' own text: never taken for markup.
            QString text = elided ? index.data(FileSystemTableModel::NameRole).toString() : QString();
            if (!hint.isEmpty())
                text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + hint;
            QToolTip::showText(QCursor::pos(), Qt::convertFromPlainText(text), this);
            return;
        }
    } else if (column == StatusColumn || column == StatusIconColumn) {
        if (index.data(FileSystemTableModel::TransStatusRole).toUInt() != 3) {
            if (m_toolTip->isVisible())
                m_toolTip->hide();
        } else {
            const QRect cell = visualRect(index);
            // Shifted right by the cell's width and up by 2 * 42 + 8 = 92 px for a row of the
            // default height.
            const QPoint at = mapToGlobal(cell.topLeft()) + QPoint(cell.width(), -(2 * cell.height() + 8));
            m_toolTip->setText(conversionFailureHeadline(index.data(FileSystemTableModel::TransResultCodeRole).toInt(),
                                                         index.data(FileSystemTableModel::NameRole).toString())
                               + QStringLiteral("\n\n") + conversionFailureTooltip());
            m_toolTip->move(at);
            m_toolTip->show();
        }
    }
    QToolTip::hideText();
}

void FileSystemTableView::slotCheckAll(int state)
{
    if (m_model)
        m_model->setAllChecked(state != Qt::Unchecked);
}

void FileSystemTableView::slotDataChanged()
{
    if (!m_model)
        return;
    const int count = m_model->checkedCount();
    QCheckBox* box = m_header->checkAllBox();
    // With nothing to check (an empty or shared folder) the box stays as it is.
    const int checkable = m_model->checkableCount();
    // With three checkable rows, three checked ones tick the box. With two checked, or nothing
    // checkable, a ticked box is cleared.
    if (checkable > 0 && count == checkable) {
        if (!box->isChecked())
            box->setChecked(true);
    } else if (box->isChecked()) {
        box->setChecked(false);
    }
    emit selectedCountChanged(count);
}

void FileSystemTableView::onPublicFileCheckBoxClicked()
{
    ToastWidget::showToast(this, uiText("IDS_PUBLIC_FILE_CANNOT_OPERATE"), kToastMs);
}

void FileSystemTableView::slotShowEmptyMsg()
{
    showMessage(false);
}

void FileSystemTableView::slotHideEmptyMsg(QString text)
{
    Q_UNUSED(text);
    ensureMsgWidget()->hide();
}

// The animation goes at once here, without the delay used after a successful change of folder.
void FileSystemTableView::slotNetError()
{
    showMessage(true);
    m_loadingView->hide();
    m_netListener->setNetErrorOccurred();
}

void FileSystemTableView::slotCurrentDirChanged()
{
    uncheckAllBox();
    scrollToTop();
    showMessage(false);
    // The delay keeps a quick answer from making the animation flash. With the loading view as
    // context, the timer's call is dropped if that widget is destroyed first.
    QTimer::singleShot(kLoadingHideDelayMs, m_loadingView, [view = m_loadingView] { view->hide(); });
}

} // namespace VX
