/*
 * Frames a target with a rectangle a margin outside its objectRect() and resizes it by corner and
 * side handles. Syncing copies the rectangle from the target; dragging goes the other way,
 * changing the frame and both positions, after which the target can read innerRect(). Corner drags
 * keep the stored aspect ratio, and side drags replace it.
 */
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"

#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

#include <QCursor>

#include <cmath>

namespace VX {

BoardRectangularBoundingBox::BoardRectangularBoundingBox(int handleCount, BoardStandardObject* target)
    : BoardBoundingBox(handleCount, target)
{
    // The stroke is centred on the inner rectangle, so it reaches one margin outwards to the frame
    // and one inwards.
    m_stroker.setWidth(2 * Margin);
    m_stroker.setCapStyle(Qt::SquareCap);
    m_stroker.setJoinStyle(Qt::MiterJoin);
    if (target) {
        setFlag(ItemClipsToShape);
        setFlag(ItemClipsChildrenToShape);
    }
    takeFrameFromTarget();
}

double BoardRectangularBoundingBox::ratioOf(const QSizeF& size)
{
    const double ratio = size.width() / size.height();
    // Checked after the division, which for doubles yields infinity or NaN rather than a trap; an
    // empty or degenerate size counts as square.
    if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(ratio))
        return 1.0;
    return ratio;
}

void BoardRectangularBoundingBox::takeFrameFromTarget()
{
    const QRectF rect = target() ? target()->objectRect() : QRectF();
    m_frame = rect.adjusted(-Margin, -Margin, Margin, Margin);
    m_aspectRatio = ratioOf(rect.size());
}

void BoardRectangularBoundingBox::syncPosition()
{
    prepareGeometryChange();
    takeFrameFromTarget();
    BoardBoundingBox::syncPosition();
}

QRectF BoardRectangularBoundingBox::innerRect() const { return m_frame.adjusted(Margin, Margin, -Margin, -Margin); }

QPainterPath BoardRectangularBoundingBox::outlinePath() const
{
    QPainterPath path;
    path.addRect(innerRect());
    return path;
}

QPainterPath BoardRectangularBoundingBox::shape() const { return m_stroker.createStroke(outlinePath()); }

void BoardRectangularBoundingBox::layoutHandles(QVector<QRectF>& handles)
{
    const QRectF frame = m_frame;
    // Corner handles lie inside the frame, so three of them step back by their own size. The order
    // is top-left, top-right, bottom-left, bottom-right, and the cursors and dragHandle() rely on
    // it.
    const QPointF corners[] = {frame.topLeft(), frame.topRight() - QPointF(HandleSize, 0),
                               frame.bottomLeft() - QPointF(0, HandleSize),
                               frame.bottomRight() - QPointF(HandleSize, HandleSize)};
    for (int i = 0; i < qMin(4, handles.size()); ++i)
        handles[i].moveTopLeft(corners[i]);
    if (handles.size() != 8)
        return;
    const QRectF inner = innerRect();
    // Handles 4 to 7 are top, left, right and bottom, centred on the inner rectangle's sides.
    const QPointF middles[] = {QPointF(inner.center().x(), inner.top()), QPointF(inner.left(), inner.center().y()),
                               QPointF(inner.right(), inner.center().y()), QPointF(inner.center().x(), inner.bottom())};
    for (int i = 0; i < 4; ++i)
        handles[4 + i].moveCenter(middles[i]);
}

void BoardRectangularBoundingBox::setHandleCursor(int handle)
{
    switch (handle) {
    case 0:
    case 3: setCursor(Qt::SizeFDiagCursor); break;
    case 1:
    case 2: setCursor(Qt::SizeBDiagCursor); break;
    case 5:
    case 6: setCursor(Qt::SizeHorCursor); break;
    case 4:
    case 7: setCursor(Qt::SizeVerCursor); break;
    default: break;
    }
}

void BoardRectangularBoundingBox::dragHandle(int handle, const QPointF& p)
{
    QRectF r = innerRect();
    const double m = m_minimumSize;
    if (handle >= 0 && handle <= 3) {
        // The opposite corner stays; the size follows the pointer within the ratio.
        const bool left = handle == 0 || handle == 2;
        const bool top = handle == 0 || handle == 1;
        const QPointF anchor(left ? r.right() : r.left(), top ? r.bottom() : r.top());
        // Raising both wishes to the minimum also stops the rectangle from turning over when the
        // pointer passes the anchor.
        const double wantedWidth = qMax(m, left ? anchor.x() - p.x() : p.x() - anchor.x());
        const double wantedHeight = qMax(m, top ? anchor.y() - p.y() : p.y() - anchor.y());
        const double a = m_aspectRatio;
        QSizeF size(wantedHeight * a, wantedHeight);
        // Takes the smallest size of the right ratio that covers both wishes. With a ratio of 2
        // and wishes of 300 by 120, 300 / 120 = 2.5 is more than 2, so the width decides and the
        // size is 300 by 150; wishes of 200 by 120 give 240 by 120.
        if (a < wantedWidth / wantedHeight)
            size = QSizeF(wantedWidth, wantedWidth / a);
        r = QRectF(QPointF(left ? anchor.x() - size.width() : anchor.x(), top ? anchor.y() - size.height() : anchor.y()),
                   size);
    } else {
        switch (handle) {
        // A side stops at the minimum distance from the one opposite, which does not move.
        case 4: r.setTop(qMin(p.y(), r.bottom() - m)); break;
        case 5: r.setLeft(qMin(p.x(), r.right() - m)); break;
        case 6: r.setRight(qMax(r.left() + m, p.x())); break;
        case 7: r.setBottom(qMax(r.top() + m, p.y())); break;
        default: return;
        }
        m_aspectRatio = ratioOf(r.size());
    }
    if (BoardStandardObject* object = target()) {
        // The new top-left is still in the old coordinates, so it is the distance to move.
        // Dragging the left side of a 200 wide rectangle from 0 to -20 moves the object 20 to the
        // left and makes it 220 wide.
        object->setPos(object->pos() + r.topLeft());
        setPos(object->pos());
    }
    // The origin now lies at the rectangle's top-left, so the frame starts again from (0, 0);
    // keeping the old offset would count the move twice.
    m_frame = QRectF(QPointF(0, 0), r.size()).adjusted(-Margin, -Margin, Margin, Margin);
}

} // namespace VX
