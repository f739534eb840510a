#include "kevrin/filesystem/upload/filesystemuploadtableview.h"

#include "kevrin/filesystem/upload/filesystemuploadtabledelegate.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace VX {

FileSystemUploadTableView::FileSystemUploadTableView(QWidget* parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("FileSystemUploadTableView"));
    m_model = FileSystemUploadTableModel::instance();
    setModel(m_model);
    m_delegate = new FileSystemUploadTableDelegate(this);
    setItemDelegate(m_delegate);

    const int widths[] = {30, 180, 160, 80, 194, 64};
    // The style's minimum would widen the 30 px margin column.
    horizontalHeader()->setMinimumSectionSize(widths[0]);
    for (int column = 0; column < FileSystemUploadTableModel::ColumnCount; ++column) {
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        horizontalHeader()->resizeSection(column, widths[column]);
    }
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(50);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Queued: the list resets on a removal, which must not happen inside the press it answers.
    connect(m_delegate, &FileSystemUploadTableDelegate::signalDeleteBtnClicked, m_model,
            &FileSystemUploadTableModel::remove, Qt::QueuedConnection);
    connect(m_delegate, &FileSystemUploadTableDelegate::signalRetryBtnClicked, m_model,
            &FileSystemUploadTableModel::retryTask, Qt::QueuedConnection);
    // Every add and remove resets the list: back to the top each time.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { verticalScrollBar()->setValue(0); });
}

} // namespace VX
