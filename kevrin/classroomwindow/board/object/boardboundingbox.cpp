/*
 * Draws the frame around a board object and turns mouse drags on its handles into changes of that
 * object. Subclasses supply the geometry and the effect of a drag; this base keeps the hover,
 * selection and active handle state that decides what is visible. A press on a handle of a
 * selected box starts a drag, each move passes the point to dragHandle and lays the handles out
 * again, and the release ends it and emits resized.
 */
#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"
#include "kevrin/classroomwindow/board/data/clampmouseeventtoview.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace VX {

namespace {

constexpr qreal kShownZValue = 10000;
// Added on every side: a 10 by 10 handle at (0, 0) is hit from -5 to 15 on both axes.
constexpr qreal kHitMargin = 5;

QColor frameColor() { return QColor(0x2A, 0x35, 0x54); }

// Gives null without a target or a scene, and the box then starts without a parent.
QGraphicsItem* boundingLayerOf(BoardStandardObject* target)
{
    BoardScene* scene = target ? target->boardScene() : nullptr;
    return scene ? scene->boundingLayer() : nullptr;
}

} // namespace

BoardBoundingBox::BoardBoundingBox(int handleCount, BoardStandardObject* target)
    : BoardObject(boundingLayerOf(target)), m_target(target)
{
    hide();
    setAcceptedMouseButtons(Qt::LeftButton);
    // The box takes no hover events of its own; its target passes them on through hoverEnter,
    // hoverMove and hoverLeave.
    setAcceptHoverEvents(false);
    // layoutHandles is pure virtual and can't be called from this constructor, so all handles wait
    // at the origin until refreshHandles or syncPosition runs. A negative count gives none.
    m_handles = QVector<QRectF>(qMax(0, handleCount), QRectF(0, 0, HandleSize, HandleSize));
    if (target)
        setPos(target->pos());
}

BoardBoundingBox::~BoardBoundingBox() = default;

QRectF BoardBoundingBox::objectRect() const { return frameRect(); }

void BoardBoundingBox::paintObject(QPainter* painter)
{
    QPen pen(frameColor(), 0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its width on screen at any zoom.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // An empty outline means the plain frame rectangle is drawn instead.
    const QPainterPath outline = outlinePath();
    if (outline.isEmpty())
        painter->drawRect(frameRect());
    else
        painter->drawPath(outline);
    if (!handlesShown())
        return;
    QPen solid(frameColor(), 0, Qt::SolidLine);
    solid.setCosmetic(true);
    painter->setPen(solid);
    painter->setBrush(Qt::white);
    for (const QRectF& handle : qAsConst(m_handles))
        painter->drawRect(handle);
}

void BoardBoundingBox::refreshHandles() { layoutHandles(m_handles); }

void BoardBoundingBox::syncPosition()
{
    if (m_target)
        setPos(m_target->pos());
    layoutHandles(m_handles);
}

void BoardBoundingBox::setSelected(bool selected)
{
    m_selected = selected;
    updateVisibility();
}

void BoardBoundingBox::setHovered(bool hovered)
{
    m_hovered = hovered;
    updateVisibility();
}

void BoardBoundingBox::updateVisibility()
{
    update();
    const bool shown = m_hovered || m_selected;
    setVisible(shown);
    if (shown)
        setZValue(kShownZValue);
}

// Handles stay up throughout a drag, whatever happens to focus. Otherwise the box or its target
// needs focus and exactly one item may be selected, so a group selection shows frames without
// handles.
bool BoardBoundingBox::handlesShown() const
{
    if (m_activeHandle != -1)
        return true;
    const bool focused = hasFocus() || (m_target && m_target->hasFocus());
    return focused && scene() && scene()->selectedItems().size() == 1;
}

int BoardBoundingBox::hitHandle(const QPointF& point, bool onlyWhenShown) const
{
    if (onlyWhenShown && !handlesShown())
        return -1;
    // Where grown handles overlap, the lowest index wins.
    for (int i = 0; i < m_handles.size(); ++i) {
        if (m_handles.at(i).adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin).contains(point))
            return i;
    }
    return -1;
}

void BoardBoundingBox::trackHover(const QPointF& scenePos)
{
    if (QGraphicsItem* parent = parentItem())
        setHovered(parent->contains(parent->mapFromScene(scenePos)));
}

void BoardBoundingBox::hoverEnter(QGraphicsSceneHoverEvent* event) { trackHover(event->scenePos()); }

void BoardBoundingBox::hoverMove(QGraphicsSceneHoverEvent* event)
{
    trackHover(event->scenePos());
    // The event comes from the target, so its scene position is mapped into box coordinates before
    // the test.
    const int handle = hitHandle(mapFromScene(event->scenePos()), true);
    if (handle == -1)
        setCursor(Qt::ArrowCursor);
    else
        setHandleCursor(handle);
    update();
}

void BoardBoundingBox::hoverLeave(QGraphicsSceneHoverEvent*) { setHovered(false); }

void BoardBoundingBox::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    BoardObject::hoverEnterEvent(event);
    hoverEnter(event);
}

void BoardBoundingBox::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    BoardObject::hoverMoveEvent(event);
    hoverMove(event);
}

void BoardBoundingBox::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    hoverLeave(event);
    BoardObject::hoverLeaveEvent(event);
}

void BoardBoundingBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Handles are tested even when not shown. Accepting the press makes the box the mouse grabber,
    // so the moves and the release of the drag arrive here.
    if (m_selected) {
        m_activeHandle = hitHandle(event->pos(), false);
        if (m_activeHandle != -1) {
            event->accept();
            return;
        }
    }
    BoardObject::mousePressEvent(event);
}

void BoardBoundingBox::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_activeHandle == -1 || !m_target) {
        BoardObject::mouseMoveEvent(event);
        return;
    }
    // Must come before the drag changes the frame, because the scene still indexes the old bounds.
    // The clamp precedes dragHandle so that the scene position read there is the limited one.
    prepareGeometryChange();
    clampMouseEventToView(event);
    dragHandle(m_activeHandle, m_target->mapSceneToItem(event->scenePos()));
    layoutHandles(m_handles);
    emit resizing();
}

void BoardBoundingBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_activeHandle == -1) {
        BoardObject::mouseReleaseEvent(event);
        return;
    }
    // Reset before resized is emitted, so listeners see the drag as over. Focus goes back to the
    // target, which lets handlesShown stay true for a single selection.
    m_activeHandle = -1;
    if (m_target)
        m_target->setFocus(Qt::OtherFocusReason);
    emit resized();
}

} // namespace VX
