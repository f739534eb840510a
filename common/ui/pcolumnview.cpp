/*
 * Keeps the view's width, its scroll bar and the model's selection flags in step with the current
 * index. currentChanged drives this: it works out how many columns are needed, calls updateWidth
 * if that number changed, moves the selected flag, then either lets QColumnView handle the change
 * or only announces changed data. m_level and m_columnWidth are the shared state, and createColumn
 * gives new columns the current width.
 */
#include "pcolumnview.h"

#include "base/logfront.h"
#include "pcolumnmodel.h"

#include <QMouseEvent>
#include <QScrollBar>

PColumnView::PColumnView(QWidget* parent)
    : QColumnView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void PColumnView::setColumnWidth(int width)
{
    if (width <= 0 || width == m_columnWidth)
        return;
    m_columnWidth = width;
    // Columns made before the change keep their fixed width otherwise.
    const QList<QAbstractItemView*> columns = findChildren<QAbstractItemView*>();
    for (QAbstractItemView* column : columns) {
        column->setMinimumWidth(width);
        column->setMaximumWidth(width);
    }
    updateWidth();
}

void PColumnView::selectIndex(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QPoint at(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    mousePressEvent(&press);
}

QSize PColumnView::sizeHint() const
{
    const QSize size = QColumnView::sizeHint();
    VXLOG_INFO("", size);
    return size;
}

void PColumnView::keyPressEvent(QKeyEvent* event)
{
    // The event is not passed on, so arrow keys do not move the current index.
    Q_UNUSED(event);
}

void PColumnView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemModel* m = model();
    if (!m)
        return;

    const QString currentText = current.data(Qt::DisplayRole).toString();
    const QString previousText = previous.data(Qt::DisplayRole).toString();
    const bool hasC = current.data(PColumnModel::HasChildrenRole).toBool();
    // The root row has depth 1 and its child depth 2. A node with children needs one more column
    // to show them, so such a child gives level 3.
    int depth = 1;
    for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
        ++depth;
    const int level = depth + (hasC ? 1 : 0);

    QStringList widths;
    const QList<int> columnWidthList = columnWidths();
    for (int w : columnWidthList)
        widths.append(QString::number(w));
    VXLOG_INFO(QStringLiteral("columnWidths()=c%1(%2)").arg(columnWidthList.size()).arg(widths.join(',')));
    VXLOG_INFO("", currentText, previousText, hasC, level);

    const bool levelChanged = level != m_level;
    if (levelChanged) {
        // Stored first, because updateWidth reads it.
        m_level = level;
        updateWidth();
    }

    // Clearing comes before setting, so the flag also ends up true when both indexes are the same.
    m->setData(previous, false, Qt::EditRole);
    m->setData(current, true, Qt::EditRole);

    setHorizontalScrollBarPolicy(m_level <= 3 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);

    if (hasC) {
        QColumnView::currentChanged(current, previous);
        if (levelChanged)
            emit sigColumnChanged(m_level);
    } else {
        // A childless node skips the base handling, and setData emits nothing, so this signal is
        // what makes the views redraw the new colours.
        emit m->dataChanged(current, previous.isValid() ? previous : current);
    }
}

void PColumnView::updateWidth()
{
    // At most three columns are visible. With m_level 5 and a width of 120, the view becomes 360
    // wide and limit is (5 - 3) * 120 = 240, the width of the columns out of sight. Up to level 3,
    // limit is 0.
    const int level = qMin(m_level, 3);
    QList<int> widths;
    for (int i = 0; i < level; ++i)
        widths.append(m_columnWidth);
    setColumnWidths(widths);

    const int limit = (m_level - level) * m_columnWidth;
    const int maxWidth = level * m_columnWidth;
    QScrollBar* bar = horizontalScrollBar();
    const int min = bar->minimum();
    const int max = bar->maximum();
    const int value = bar->value();
    VXLOG_INFO("", level, maxWidth, min, max, value);

    setMinimumWidth(maxWidth);
    setMaximumWidth(maxWidth);
    adjustSize();
    // Only lowers the scroll range, never extends it.
    if (limit < bar->maximum())
        bar->setMaximum(limit);
}

QAbstractItemView* PColumnView::createColumn(const QModelIndex& rootIndex)
{
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
    // Equal minimum and maximum pin the column to the shared width.
    column->setMinimumWidth(m_columnWidth);
    column->setMaximumWidth(m_columnWidth);
    column->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->setStyleSheet(QStringLiteral("QWidget{border-right: 1px solid #666666;padding-top:10px;}"));
    return column;
}
