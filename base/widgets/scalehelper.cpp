/*
 * Turns a pointer position into a rectangle that keeps the aspect ratio while the corner opposite
 * the grabbed handle stays put. hitTest stores the handle kind, and the instance methods pass it
 * with the owner's present geometry and minimum size to static functions that hold no state.
 * Because results keep the anchor corner, it can be derived anew from the geometry at each move of
 * a drag.
 */
#include "scalehelper.h"

#include "scalablewidget.h"

namespace VX {

ScaleHelper::ScaleHelper(ScalableWidget* owner)
    : QObject(owner)
    , m_owner(owner)
{
}

bool ScaleHelper::hitTest(const QPoint& p)
{
    const int w = m_owner->width();
    const int h = m_owner->height();
    const QRect topLeft(0, 0, 10, 10);
    const QRect topRight(w - 10, 0, 10, 10);
    const QRect bottomRight(w - 10, h - 10, 10, 10);
    const QRect bottomLeft(0, h - 10, 10, 10);
    int kind = None;
    // Corners are tested before edges, whose strips overlap them. In a 200x100 widget, (195, 95)
    // is BottomRight, (100, 5) is TopOrRight and (100, 95) is LeftOrBottom.
    if (bottomRight.contains(p))
        kind = BottomRight;
    else if (bottomLeft.contains(p))
        kind = BottomLeft;
    else if (topLeft.contains(p))
        kind = TopLeft;
    else if (topRight.contains(p))
        kind = TopRight;
    else if (p.y() < 10 || p.x() > w - 10)
        kind = TopOrRight;
    else if (p.x() < 10 || p.y() > h - 10)
        kind = LeftOrBottom;
    // A miss leaves the earlier kind in place, so ending a grab takes reset().
    if (kind == None)
        return false;
    m_kind = kind;
    return true;
}

// An edge kind shares the anchor of a corner kind: TopOrRight holds the bottom left corner and
// LeftOrBottom the top right one.
QPoint ScaleHelper::anchorFor(int kind, const QRect& g)
{
    switch (kind) {
    case TopLeft:
        return g.bottomRight();
    case TopRight:
    case TopOrRight:
        return g.bottomLeft();
    case BottomRight:
        return g.topLeft();
    case BottomLeft:
    case LeftOrBottom:
        return g.topRight();
    default:
        return QPoint(0, 0);
    }
}

QRect ScaleHelper::rectFromAnchorFor(int kind, const QRect& geometry, const QSize& size)
{
    const QPoint a = anchorFor(kind, geometry);
    const int w = size.width();
    const int h = size.height();
    switch (kind) {
    case BottomRight:
        // Here the size counts pixels. In the other cases it is the distance from the anchor to
        // the opposite corner, because QRect includes both of its corner points.
        return QRect(a, size);
    case TopLeft:
        return QRect(QPoint(a.x() - w, a.y() - h), a);
    case TopRight:
    case TopOrRight:
        return QRect(QPoint(a.x(), a.y() - h), QPoint(a.x() + w, a.y()));
    case BottomLeft:
    case LeftOrBottom:
        return QRect(QPoint(a.x() - w, a.y()), QPoint(a.x(), a.y() + h));
    default:
        return geometry;
    }
}

QRect ScaleHelper::proposeRectFor(int kind, const QRect& geometry, const QSize& minimum,
                                  const QPoint& p)
{
    const QPoint a = anchorFor(kind, geometry);
    QSize target;
    switch (kind) {
    case TopLeft:
        target = QSize(a.x() - p.x(), a.y() - p.y());
        break;
    case TopRight:
    case TopOrRight:
        target = QSize(p.x() - a.x(), a.y() - p.y());
        break;
    case BottomRight:
        // The added 1 turns a distance into a pixel count, to match how rectFromAnchorFor builds
        // this kind.
        target = QSize(p.x() - a.x() + 1, p.y() - a.y() + 1);
        break;
    case BottomLeft:
    case LeftOrBottom:
        target = QSize(a.x() - p.x(), p.y() - a.y());
        break;
    default:
        return geometry;
    }
    // A negative side means the pointer has crossed the anchor, and the geometry then stays as it
    // is.
    if (kind != BottomRight && (target.width() < 0 || target.height() < 0))
        return geometry;
    // Expanding covers the pointer on both axes. From a geometry of (100, 100, 160, 90) with a
    // 160x90 minimum, BottomRight at (419, 250) gives a 320x151 target and a 320x180 result.
    return rectFromAnchorFor(kind, geometry, minimum.scaled(target, Qt::KeepAspectRatioByExpanding));
}

// Finds the largest size of the right ratio between the anchor and the bounds; rect is returned
// just for a kind without a handle. For TopLeft, an anchor of (259, 189), bounds starting at (0,
// 0) and a 160x90 minimum, the space is 259x189 and the size 259x145.
QRect ScaleHelper::fitIntoFor(int kind, const QRect& geometry, const QSize& minimum,
                              const QRect& rect, const QRect& b)
{
    const QPoint a = anchorFor(kind, geometry);
    QSize space;
    switch (kind) {
    case TopLeft:
        space = QSize(a.x() - b.left(), a.y() - b.top());
        break;
    case TopRight:
    case TopOrRight:
        space = QSize(b.right() - a.x(), a.y() - b.top());
        break;
    case BottomRight:
        space = QSize(b.right() - a.x(), b.bottom() - a.y());
        break;
    case BottomLeft:
    case LeftOrBottom:
        space = QSize(a.x() - b.left(), b.bottom() - a.y());
        break;
    default:
        return rect;
    }
    return rectFromAnchorFor(kind, geometry, minimum.scaled(space, Qt::KeepAspectRatio));
}

QPoint ScaleHelper::anchorPoint() const
{
    return anchorFor(m_kind, m_owner->geometry());
}

QRect ScaleHelper::rectFromAnchor(const QSize& size) const
{
    return rectFromAnchorFor(m_kind, m_owner->geometry(), size);
}

QRect ScaleHelper::proposeRect(const QPoint& pointer) const
{
    return proposeFor(m_kind, pointer);
}

QRect ScaleHelper::proposeFor(int kind, const QPoint& pointer) const
{
    return proposeRectFor(kind, m_owner->geometry(), m_owner->minimumScaleSize(), pointer);
}

QRect ScaleHelper::snapToMinimum() const
{
    return rectFromAnchor(m_owner->minimumScaleSize());
}

QRect ScaleHelper::fitInto(const QRect& rect, const QRect& bounds) const
{
    return fitIntoFor(m_kind, m_owner->geometry(), m_owner->minimumScaleSize(), rect, bounds);
}

} // namespace VX
