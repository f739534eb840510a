/*
 * Flows items into rows of uneven height, with one routine, doLayout(), both measuring and
 * placing. Height queries run it with testOnly set and setGeometry() runs it for real, so the two
 * agree as long as they get the same rectangle. Gaps come from the set spacing, then from the
 * parent's style or layout, then from the item's own style.
 */
#include "base/widgets/flowlayout.h"

#include <QWidget>

namespace VX {

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. The layout owns its
    // items, but deleting a widget's item leaves the widget to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setHorizontalSpacing(int spacing)
{
    // Negative values are ignored, so the -1 that asks for the default gap can only come from the
    // constructor.
    if (spacing >= 0)
        m_hSpace = spacing;
}

void FlowLayout::setVerticalSpacing(int spacing)
{
    if (spacing >= 0)
        m_vSpace = spacing;
}

int FlowLayout::horizontalSpacing() const
{
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return (index >= 0 && index < m_items.size()) ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return (index >= 0 && index < m_items.size()) ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int) const
{
    // The answer is for the parent's current width: the flow only knows that one.
    const QWidget* parent = parentWidget();
    if (!parent)
        return -1;
    const QRect rect = parent->testAttribute(Qt::WA_LayoutOnEntireRect) ? parent->rect()
                                                                       : parent->contentsRect();
    return doLayout(rect, true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The least size is that of the largest extents among the items, as they can wrap: 80x20 and
    // 50x30 give 80x30 before margins.
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    return size;
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject* parent = this->parent();
    if (!parent)
        return -1;
    if (parent->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(parent);
        return widget->style()->pixelMetric(pm, nullptr, widget);
    }
    return static_cast<QLayout*>(parent)->spacing();
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem* item : m_items) {
        const QWidget* w = item->widget();
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && w)
            spaceX = w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                               Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && w)
            spaceY = w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                               Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // right() is the last pixel inside, so a 100 px row starting at 0 ends at 99. With 45 px
        // items and a gap of 10, the second starts at 55 and would reach 100, so it wraps. The
        // lineHeight test keeps an item that is too wide by itself from wrapping away from an
        // empty row.
        if (nextX - spaceX > effective.right() && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // y started below the top margin, so adding the bottom one gives the full height: margins of 5
    // and one 20 px row give 5 + 20 + 5 = 30.
    return y + lineHeight - rect.y() + bottom;
}

} // namespace VX
