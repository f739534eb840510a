/*
 * Draws a frame around a target item and turns drags on its eight handles into new frame sizes. A
 * press picks the active handle, each move goes to resizeTo, and the release ends the drag and
 * takes the frame's proportions for the next one. The active handle is what tells a drag from
 * ordinary mouse input, so the mouse handlers depend on its being set by the press and cleared by
 * the release. Handles are laid out again from the frame rectangle after each resize step.
 */
#include "kevrin/classroomwindow/board/control/boardcontrolbox.h"

#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <limits>

namespace VX {

namespace {

constexpr int kHandleCount = 8;

Qt::CursorShape cursorOf(int handle)
{
    switch (handle) {
    case BoardControlBox::Top:
    case BoardControlBox::Bottom: return Qt::SizeVerCursor;
    case BoardControlBox::Left:
    case BoardControlBox::Right: return Qt::SizeHorCursor;
    case BoardControlBox::TopLeft:
    case BoardControlBox::BottomRight: return Qt::SizeFDiagCursor;
    case BoardControlBox::TopRight:
    case BoardControlBox::BottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

QRectF centredOn(const QPointF& centre)
{
    const qreal half = BoardControlBox::HandleSide / 2;
    return QRectF(centre.x() - half, centre.y() - half, BoardControlBox::HandleSide, BoardControlBox::HandleSide);
}

} // namespace

// A target that is no BoardLayerObject still gets a frame but leaves m_target null, which turns
// hover tracking and resizing off. A target of 100 by 50 units gives a frame of 110 by 60 and a
// ratio of 2; a height of 0 gives the ratio 0, which resizeTo tests for before dividing.
BoardControlBox::BoardControlBox(QGraphicsItem* target)
    : BoardObject(target), m_target(dynamic_cast<BoardLayerObject*>(target))
{
    if (target) {
        const QRectF bounds = target->boundingRect();
        m_rect = bounds.adjusted(-Margin, -Margin, Margin, Margin);
        m_aspectRatio = bounds.height() != 0 ? bounds.width() / bounds.height() : 0.0;
    }
    createHandles();
    updateHandles();
    setAcceptHoverEvents(true);
}

BoardControlBox::~BoardControlBox() { m_handles.clear(); }

QRectF BoardControlBox::innerRect() const { return m_rect.adjusted(Margin, Margin, -Margin, -Margin); }

void BoardControlBox::createHandles()
{
    for (int i = 0; i < kHandleCount; ++i)
        m_handles.append(QRectF(0, 0, HandleSide, HandleSide));
}

void BoardControlBox::updateHandles()
{
    if (m_handles.size() < kHandleCount)
        return;
    const QRectF inner = innerRect();
    const QPointF centre = inner.center();
    m_handles[Top] = centredOn(QPointF(centre.x(), inner.top()));
    m_handles[Left] = centredOn(QPointF(inner.left(), centre.y()));
    m_handles[Right] = centredOn(QPointF(inner.right(), centre.y()));
    m_handles[Bottom] = centredOn(QPointF(centre.x(), inner.bottom()));
    const QSizeF side(HandleSide, HandleSide);
    // Corner squares lie flush with the outer frame; as HandleSide is twice Margin, their centres
    // fall on the inner rectangle's corners.
    m_handles[TopLeft] = QRectF(m_rect.topLeft(), side);
    m_handles[TopRight] = QRectF(QPointF(m_rect.right() - HandleSide, m_rect.top()), side);
    m_handles[BottomLeft] = QRectF(QPointF(m_rect.left(), m_rect.bottom() - HandleSide), side);
    m_handles[BottomRight] = QRectF(QPointF(m_rect.right() - HandleSide, m_rect.bottom() - HandleSide), side);
}

int BoardControlBox::handleAt(const QPointF& point) const
{
    // Edges have lower indexes than corners, so where squares overlap on a small frame the edge
    // handle wins.
    for (int i = 0; i < m_handles.size(); ++i) {
        if (m_handles.at(i).contains(point))
            return i;
    }
    return NoHandle;
}

bool BoardControlBox::hitTest(const QPointF& point) const
{
    // During a drag any point counts as a hit, so the pointer may run ahead of the frame.
    return contains(point) || m_activeHandle != NoHandle;
}

bool BoardControlBox::showsHandles() const
{
    return hasFocus() && scene() && scene()->selectedItems().size() == 1;
}

void BoardControlBox::updateCursor(const QPointF& point) { setCursor(cursorOf(handleAt(point))); }

void BoardControlBox::setSolid(bool solid)
{
    m_solid = solid;
    update();
}

void BoardControlBox::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

bool BoardControlBox::canTrack() const { return m_target && m_target->layer() && boardView(); }

void BoardControlBox::resizeTo(const QPointF& scenePoint)
{
    if (!canTrack() || m_activeHandle == NoHandle)
        return;
    const QRectF limits = m_target->mapRectFromScene(QRectF(boardView()->rect()));
    const qreal maxWidth = int(limits.width());
    const qreal maxHeight = int(limits.height());

    // Must precede the change of m_rect, which is also the bounding rectangle Qt works with.
    prepareGeometryChange();
    // From scene to layer units, then relative to the target's position, as m_rect is.
    const QPointF p = m_target->mapPointFromScene(scenePoint) - m_target->pos();
    QRectF r = m_rect;
    const qreal left = r.left();
    const qreal top = r.top();
    const qreal right = r.left() + r.width();
    const qreal bottom = r.top() + r.height();
    // Each setter moves one side and holds the opposite one still. With the bottom at 200 and a
    // maximum of 1080, a pointer at y 180 gives top 150, the minimum side of 50, and one at -1000
    // gives -880.
    auto setTop = [&] { r.setTop(p.y() < bottom - maxHeight ? bottom - maxHeight : qMin(p.y(), bottom - MinimumSide)); };
    auto setLeft = [&] { r.setLeft(p.x() < right - maxWidth ? right - maxWidth : qMin(p.x(), right - MinimumSide)); };
    auto setRight = [&] { r.setRight(p.x() < left + MinimumSide ? left + MinimumSide : qMin(p.x(), left + maxWidth)); };
    auto setBottom = [&] { r.setBottom(p.y() < top + MinimumSide ? top + MinimumSide : qMin(p.y(), top + maxHeight)); };

    switch (m_activeHandle) {
    case Top: setTop(); break;
    case Left: setLeft(); break;
    case Right: setRight(); break;
    case Bottom: setBottom(); break;
    case TopLeft: setTop(); setLeft(); break;
    case TopRight: setTop(); setRight(); break;
    case BottomLeft: setLeft(); setBottom(); break;
    case BottomRight: {
        // Keeps the proportions, with neither a minimum nor a maximum.
        const QPointF origin = innerRect().topLeft();
        const QPointF d = p - origin;
        // NaN fails both comparisons below, so a pointer right on the origin leaves v at zero.
        double k = std::numeric_limits<double>::quiet_NaN();
        if (d.y() != 0)
            k = d.x() / d.y();
        else if (d.x() != 0)
            k = d.x() > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        QPointF v = d;
        // The larger demand wins: with ratio 2, an offset of (100, 100) becomes (200, 100), and
        // (300, 100) becomes (300, 150).
        if (m_aspectRatio > k)
            v = QPointF(m_aspectRatio * d.y(), d.y());
        else if (k > m_aspectRatio && m_aspectRatio != 0)
            v = QPointF(d.x(), d.x() / m_aspectRatio);
        r.setBottomRight(origin + v);
        break;
    }
    default: break;
    }

    // The target takes over the offset and the frame restarts at (0, 0); an offset left in m_rect
    // would shift the target again at the next step.
    m_target->setPos(m_target->pos() + r.topLeft());
    m_rect = QRectF(0, 0, r.width(), r.height());
    updateHandles();
    update();
    emit resizing();
}

void BoardControlBox::paintObject(QPainter* painter)
{
    if (!m_hovered && !m_highlighted)
        return;
    QPen frame(QColor(m_highlighted ? QStringLiteral("#1AA5FF") : QStringLiteral("#8CD2FF")), 0,
               m_solid ? Qt::SolidLine : Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(innerRect());
    if (showsHandles() && !m_solid) {
        const QColor handle(QStringLiteral("#2e3d4b"));
        painter->setPen(handle);
        painter->setBrush(handle);
        painter->drawRects(m_handles);
    }
}

void BoardControlBox::hoverEnterEvent(QGraphicsSceneHoverEvent* event) { BoardObject::hoverEnterEvent(event); }

void BoardControlBox::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (canTrack()) {
        updateCursor(event->pos());
        m_hovered = m_target->contains(mapToItem(m_target, event->pos()));
        update();
    }
    BoardObject::hoverMoveEvent(event);
}

void BoardControlBox::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = false;
    BoardObject::hoverLeaveEvent(event);
}

void BoardControlBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // With a handle hit the base is skipped: its default may ignore the press, and Qt would then
    // not send this item the moves.
    m_activeHandle = canTrack() ? handleAt(event->pos()) : NoHandle;
    if (m_activeHandle == NoHandle)
        BoardObject::mousePressEvent(event);
}

void BoardControlBox::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_activeHandle == NoHandle)
        BoardObject::mouseMoveEvent(event);
    else
        resizeTo(event->scenePos());
}

void BoardControlBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Sent while the active handle is still set and the aspect ratio still holds its old value, so
    // directly connected slots see both.
    if (m_activeHandle != NoHandle)
        emit resized();
    const QRectF inner = innerRect();
    // An edge drag changes the proportions; the next corner drag works from these.
    m_aspectRatio = inner.height() != 0 ? inner.width() / inner.height() : 0.0;
    m_activeHandle = NoHandle;
    BoardObject::mouseReleaseEvent(event);
}

} // namespace VX
