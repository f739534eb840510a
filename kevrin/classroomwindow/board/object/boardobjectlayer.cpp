/*
 * On a mouse release, goes through the scene's selected items and emits modified() on those that
 * are standard objects.
 */
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"

#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

#include <QGraphicsScene>

namespace VX {

BoardObjectLayer::BoardObjectLayer(QGraphicsScene* scene) : BoardLayer(true, scene) {}

void BoardObjectLayer::mouseRelease(QGraphicsSceneMouseEvent*)
{
    if (!scene())
        return;
    for (QGraphicsItem* item : scene()->selectedItems()) {
        // Null for an item that is no QGraphicsObject; qobject_cast passes the null on, so such
        // items are skipped.
        QGraphicsObject* object = item->toGraphicsObject();
        if (auto* standard = qobject_cast<BoardStandardObject*>(object))
            emit standard->modified();
    }
}

} // namespace VX
