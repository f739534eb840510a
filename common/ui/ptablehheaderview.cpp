/*
 * Paints a filter icon next to the header text and follows the mouse over the sections. The
 * model's header roles supply the flags and the icon paths. Mouse moves and leaving the header set
 * m_hoverSection, from which iconPath picks the picture that paintSection draws, so each change of
 * it is followed by a repaint of the sections concerned.
 */
#include "ptablehheaderview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

PTableHHeaderView::PTableHHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

// Returns false without a model, which lets callers use model() after a true result.
// FilterableRole and FilteredRole have the same numbers as the header roles of
// PSortFilterProxyModel and must stay equal to them.
bool PTableHHeaderView::isFilterable(int section) const
{
    const QAbstractItemModel* m = model();
    return m && m->headerData(section, Qt::Horizontal, FilterableRole).toBool();
}

bool PTableHHeaderView::event(QEvent* e)
{
    return QHeaderView::event(e);
}

void PTableHHeaderView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_pressSection = logicalIndexAt(e->pos());
    else
        m_pressSection = -1;
    QHeaderView::mousePressEvent(e);
}

void PTableHHeaderView::mouseReleaseEvent(QMouseEvent* e)
{
    // The pressed section is copied and reset before the signal, so a slot that asks for
    // pressedSection() gets -1.
    const int pressed = m_pressSection;
    m_pressSection = -1;
    if (e->button() == Qt::LeftButton) {
        const int section = logicalIndexAt(e->pos());
        // A clickable header already emits the signal from the base handling.
        if (section >= 0 && section == pressed && !sectionsClickable())
            emit sectionClicked(section);
    }
    QHeaderView::mouseReleaseEvent(e);
}

void PTableHHeaderView::mouseMoveEvent(QMouseEvent* e)
{
    const int section = logicalIndexAt(e->pos());
    if (section != m_hoverSection) {
        // Only filterable sections are stored as hovered; over others the value falls back to -1.
        // It changes before the repaints, so both the old and the new section draw with the right
        // icon.
        if (isFilterable(section)) {
            const int old = m_hoverSection;
            m_hoverSection = section;
            if (old >= 0)
                updateSection(old);
            updateSection(section);
        } else if (m_hoverSection >= 0) {
            const int old = m_hoverSection;
            m_hoverSection = -1;
            updateSection(old);
        }
        viewport()->setCursor(m_hoverSection >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QHeaderView::mouseMoveEvent(e);
}

void PTableHHeaderView::leaveEvent(QEvent* e)
{
    const int old = m_hoverSection;
    m_hoverSection = -1;
    if (old >= 0)
        updateSection(old);
    viewport()->setCursor(Qt::ArrowCursor);
    QHeaderView::leaveEvent(e);
}

// Needs a model; iconRect and paintSection check isFilterable first. The filtered state picks the
// icon pair, hovering the picture within it.
QString PTableHHeaderView::iconPath(int logicalIndex) const
{
    const bool filtered = model()->headerData(logicalIndex, Qt::Horizontal, FilteredRole).toBool();
    const bool hovered = logicalIndex == m_hoverSection;
    int role = IconRole;
    if (filtered)
        role = hovered ? FilteredIconHoverRole : FilteredIconRole;
    else if (hovered)
        role = IconHoverRole;
    return model()->headerData(logicalIndex, Qt::Horizontal, role).toString();
}

QRect PTableHHeaderView::iconRect(const QRect& sectionRect, int logicalIndex) const
{
    if (!isFilterable(logicalIndex))
        return QRect();
    const QPixmap pixmap(iconPath(logicalIndex));
    if (pixmap.isNull())
        return QRect();
    const int textLength =
        model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString().length();
    const QSize size = pixmap.size();
    // Reckons 12 pixels per character whatever the font: a text of 4 characters puts the icon's
    // left edge (48 + 6) / 2 = 27 pixels right of the centre.
    const int x = sectionRect.center().x() + (textLength * 12 + 6) / 2;
    const int y = sectionRect.top() + (sectionRect.height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}

void PTableHHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    if (!model() || !isFilterable(logicalIndex))
        return;
    const QPixmap pixmap(iconPath(logicalIndex));
    if (pixmap.isNull())
        return;
    const QVariant font = model()->headerData(logicalIndex, Qt::Horizontal, Qt::FontRole);
    if (font.canConvert<QFont>())
        painter->setFont(font.value<QFont>());
    const QRect target = iconRect(rect, logicalIndex);
    style()->drawItemPixmap(painter, target, Qt::AlignCenter, pixmap);
}
