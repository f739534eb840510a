/*
 * Looks up pen pictures in a shared cache by colour code and turns visibility changes into
 * geometry changes.
 */
#include "kevrin/classroomwindow/board/indicator/boardindicator.h"

#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"

namespace VX {

BoardIndicator::BoardIndicator(BoardLayer* layer) : BoardLayerObject(false, layer) {}

BoardIndicator::~BoardIndicator() = default;

QPixmap BoardIndicator::penPixmapOf(int colorCode)
{
    if (colorCode < 1 || colorCode > 8)
        return QPixmap();
    // Code 3, for example, asks the cache for picture 12.
    return BoardPenImageCache::instance().pixmap(PenImageBase + colorCode);
}


QVariant BoardIndicator::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // This notice comes before visibility flips, so the scene can still drop the old rectangle.
    if (change == ItemVisibleChange)
        prepareGeometryChange();
    return BoardLayerObject::itemChange(change, value);
}

} // namespace VX
