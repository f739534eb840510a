/*
 * Watches the mouse events of a view's viewport and turns them into a drag: a left press remembers
 * the index and prepares the floating widget, movement shows and moves it, and release hands the
 * target to the subclass. The pressed index, the press position and the widget carry the state
 * from one event to the next. Events are only observed, so the view still handles them itself.
 */
#include "base/widgets/tabledragdelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>

#include <cstdlib>

namespace VX {

TableDragDelegate::TableDragDelegate(QAbstractItemView* view)
    : QObject(view)
    , m_view(view)
    , m_viewport(view ? view->viewport() : nullptr)
{
    if (view)
        connect(view, &QAbstractItemView::entered, this, &TableDragDelegate::procMouseEntered);
}

void TableDragDelegate::procMouseEntered(QModelIndex index)
{
    if (m_dragWidget)
        enterIndex(index);
}

bool TableDragDelegate::exceedsDragDistance(const QPoint& pos)
{
    // Five pixels on both axes still count as a click; six on either one start the drag.
    return std::abs(pos.x() - m_pressX) > 5 || std::abs(pos.y() - m_pressY) > 5;
}

bool TableDragDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_viewport || watched != m_viewport)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            break;
        const QModelIndex index = m_view->indexAt(e->pos());
        if (!canDrag(index))
            break;
        m_pressedIndex = index;
        if (m_pressedIndex.isValid()) {
            if (!m_dragWidget)
                createDragWidget();
            updateDragWidget();
        }
        m_pressX = e->pos().x();
        m_pressY = e->pos().y();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Compares the whole set of held buttons, so the widget stops following while a second
        // button is down.
        if (e->buttons() != Qt::LeftButton || !m_pressedIndex.isValid() || !m_dragWidget)
            break;
        if (m_dragWidget->isHidden() && exceedsDragDistance(e->pos()))
            m_dragWidget->show();
        // Follow the pointer in whatever widget the subclass chose to hold the display.
        QPoint at = e->pos();
        // move() takes screen coordinates for a window but the parent's coordinates for a child.
        if (m_dragWidget->isWindow())
            at = e->globalPos();
        else if (QWidget* holder = m_dragWidget->parentWidget())
            at = holder->mapFromGlobal(m_view->viewport()->mapToGlobal(at));
        m_dragWidget->move(at);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            break;
        const QModelIndex target = m_view->indexAt(e->pos());
        if (target.isValid() && m_pressedIndex.isValid() && target != m_pressedIndex)
            dropOnIndex(target);
        if (m_dragWidget)
            m_dragWidget->hide();
        // Cleared only after dropOnIndex, which can still read the source row from it.
        m_pressedIndex = QPersistentModelIndex();
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace VX
