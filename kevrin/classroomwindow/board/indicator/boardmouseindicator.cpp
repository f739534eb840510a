/*
 * Draws another member's pointer picture at the item's own origin, and leaves position and
 * visibility to the caller.
 */
#include "kevrin/classroomwindow/board/indicator/boardmouseindicator.h"

#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"

#include <QPainter>

namespace VX {

BoardMouseIndicator::BoardMouseIndicator(BoardLayer* layer)
    : BoardLayerObject(false, layer), m_pixmap(BoardPenImageCache::instance().pixmap(BoardPenImageCache::Pointer))
{
}

QRectF BoardMouseIndicator::objectRect() const
{
    if (!isVisible())
        return QRectF();
    return QRectF(m_pixmap.rect()).marginsAdded(QMarginsF(50, 50, 50, 50));
}

void BoardMouseIndicator::paintObject(QPainter* painter) { painter->drawPixmap(0, 0, m_pixmap); }


QVariant BoardMouseIndicator::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // objectRect() depends on visibility, and the scene has to hear of a new rectangle before it
    // takes effect; this notice comes while the old state still holds.
    if (change == ItemVisibleChange)
        prepareGeometryChange();
    return BoardLayerObject::itemChange(change, value);
}

} // namespace VX
