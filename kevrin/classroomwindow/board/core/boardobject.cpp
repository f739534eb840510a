/*
 * Gives board items a common base over Qt's graphics objects: geometry and painting are handed to
 * the subclass, while board, view and scene size are looked up through the item's scene. Without a
 * scene these lookups give null, zero or empty results. Scene changes arrive in itemChange, which
 * turns them into the enter and leave hooks.
 */
#include "kevrin/classroomwindow/board/core/boardobject.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"

namespace VX {

BoardObject::BoardObject(QGraphicsItem* parent) : QGraphicsObject(parent) {}

BoardObject::~BoardObject() = default;

void BoardObject::onEnterScene(QGraphicsScene*) {}

void BoardObject::onLeaveScene(QGraphicsScene*) {}

QRectF BoardObject::boundingRect() const { return objectRect(); }

void BoardObject::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) { paintObject(painter); }

BoardScene* BoardObject::boardScene() const { return qobject_cast<BoardScene*>(scene()); }

// The view is found as the scene's parent, so a scene parented to something else yields null.
BoardView* BoardObject::boardView() const
{
    QGraphicsScene* itemScene = scene();
    return itemScene ? qobject_cast<BoardView*>(itemScene->parent()) : nullptr;
}

QRectF BoardObject::sceneRect() const
{
    // A scene without a rect of its own (a layer board before its pages) measures its items,
    // and a layer measures the scene: asked again while measuring, it counts as empty.
    thread_local bool measuring = false;
    if (!scene() || measuring)
        return QRectF();
    measuring = true;
    const QRectF rect = scene()->sceneRect();
    measuring = false;
    return rect;
}

qreal BoardObject::sceneWidth() const { return scene() ? scene()->width() : 0; }

qreal BoardObject::sceneHeight() const { return scene() ? scene()->height() : 0; }

QSizeF BoardObject::sceneSize() const { return scene() ? scene()->sceneRect().size() : QSizeF(); }

void BoardObject::destroy()
{
    // Deletion waits for the event loop, so the item is still alive while the scene lets go of it
    // and directly connected slots run.
    deleteLater();
    if (QGraphicsScene* itemScene = scene())
        itemScene->removeItem(this);
    emit destroyed();
}

QVariant BoardObject::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Qt sends this before the switch, so scene() is still the old one; a move straight between
    // two scenes calls neither hook.
    if (change == ItemSceneChange) {
        auto* next = value.value<QGraphicsScene*>();
        if (scene() && !next)
            onLeaveScene(scene());
        else if (!scene() && next)
            onEnterScene(next);
    }
    return QGraphicsObject::itemChange(change, value);
}

} // namespace VX
