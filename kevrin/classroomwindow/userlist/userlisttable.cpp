/*
 * Lets a table of members react to the mouse only while it is operable. A click has to pass the
 * guard timer, the operable flag and the model's IsItemClickable before the model acts on it.
 * Mouse moves set the cursor and are handed to the delegate, whose mouseLeaveIndex signal leads
 * back to a repaint of the cells concerned. Leaving the table or its viewport clears the hovered
 * cell.
 */
#include "kevrin/classroomwindow/userlist/userlisttable.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/userlist/userlistitemdelegate.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace VX {

UserListTable::UserListTable(QWidget* parent) : QTableView(parent), m_delegate(new UserListItemDelegate(this))
{
    setObjectName(QStringLiteral("UserListViewTable"));
    // The view takes no ownership of a delegate; this one is freed as a child of the table.
    setItemDelegate(m_delegate);
    timer_clicking_.setSingleShot(true);
    timer_clicking_.setInterval(500);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(42);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setPalette(QPalette(QColor(QStringLiteral("#F9F9F9"))));
    connect(this, &QTableView::clicked, this, &UserListTable::OnItemClicked);
    connect(m_delegate, &UserListItemDelegate::mouseLeaveIndex, this, &UserListTable::onMouseLeaveIndex);
}

void UserListTable::setOperable(bool operable)
{
    m_operable = operable;
    // Tracking delivers moves without a pressed button. Moves over cells arrive at the viewport,
    // so it needs the setting as well.
    setMouseTracking(operable);
    viewport()->setMouseTracking(operable);
}

void UserListTable::setItemModel(UserListItemModel* model)
{
    m_model = model;
    // The model comes first, as the name section must exist before it can get a resize mode of its
    // own.
    setModel(model);
    m_delegate->setItemModel(model);
    // The general mode overwrites that of every section, so the exception for the name column has
    // to follow it.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(UserListItemModel::ColumnName, QHeaderView::ResizeToContents);
}

void UserListTable::OnItemClicked(QModelIndex index)
{
    VXLOG_INFO(QStringLiteral("timer_clicking_.isActive()=%1")
                   .arg(timer_clicking_.isActive() ? QStringLiteral("true") : QStringLiteral("false")));
    if (timer_clicking_.isActive() || !m_operable || !m_model || !m_model->IsItemClickable(index))
        return;
    // Started only for an accepted click, so a click on a dead cell does not block the next one.
    // After an accepted click at 0 ms, one at 300 ms is dropped and one at 600 ms goes through.
    timer_clicking_.start();
    m_model->OnItemClicked(index);
}

void UserListTable::onMouseLeaveIndex(QModelIndex index, QModelIndex old)
{
    if (index.isValid())
        update(index);
    if (old.isValid())
        update(old);
}

void UserListTable::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_operable)
        return;
    const QModelIndex index = indexAt(event->pos());
    QWidget* surface = viewport();
    if (index.isValid()) {
        const Qt::CursorShape shape =
            (m_model && m_model->IsItemClickable(index)) ? Qt::PointingHandCursor : Qt::ArrowCursor;
        if (surface->cursor().shape() != shape)
            surface->setCursor(shape);
        // The delegate tracks the hovered cell from the mouse moves it is shown.
        QStyleOptionViewItem option = viewOptions();
        // The view's general options describe no particular cell, so the delegate is given this
        // cell's rectangle.
        option.rect = visualRect(index);
        m_delegate->editorEvent(event, model(), option, index);
    } else {
        if (surface->cursor().shape() != Qt::ArrowCursor)
            surface->setCursor(Qt::ArrowCursor);
        m_delegate->clearHoveredIndex();
    }
    QTableView::mouseMoveEvent(event);
}

void UserListTable::forgetHover()
{
    // Read before clearing, because the cell still has to be repainted and clearHoveredIndex sends
    // no signal.
    const QModelIndex hovered = m_delegate->hoveredIndex();
    if (hovered.isValid()) {
        m_delegate->clearHoveredIndex();
        update(hovered);
    }
}

void UserListTable::leaveEvent(QEvent* event)
{
    forgetHover();
    QTableView::leaveEvent(event);
}

bool UserListTable::viewportEvent(QEvent* event)
{
    // The pointer leaves the cells when it leaves the viewport, onto the header too.
    if (event->type() == QEvent::Leave)
        forgetHover();
    return QTableView::viewportEvent(event);
}

} // namespace VX
