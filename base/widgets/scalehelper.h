#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace VX {

class ScalableWidget;

// Resize arithmetic of a scalable widget: remembers the grabbed handle, anchors the opposite
// corner and fits a rectangle of the widget's aspect ratio to the pointer.
class ScaleHelper : public QObject {
    Q_OBJECT
public:
    enum Kind {
        None = 0,
        TopLeft = 1,
        TopRight = 2,
        BottomRight = 3,
        BottomLeft = 4,
        TopOrRight = 5,
        LeftOrBottom = 6,
    };

    explicit ScaleHelper(ScalableWidget* owner);

    // pos in widget coordinates; sets the kind of the first handle that holds it.
    bool hitTest(const QPoint& pos);
    QPoint anchorPoint() const;
    QRect rectFromAnchor(const QSize& size) const;
    // pointer in parent coordinates
    QRect proposeRect(const QPoint& pointer) const;
    QRect snapToMinimum() const;
    QRect fitInto(const QRect& rect, const QRect& bounds) const;

    void reset() { m_kind = None; }
    int kind() const { return m_kind; }
    bool isActive() const { return m_kind != None; }

    QRect proposeTopLeft(const QPoint& pointer) const { return proposeFor(TopLeft, pointer); }
    QRect proposeTopRight(const QPoint& pointer) const { return proposeFor(TopRight, pointer); }
    QRect proposeBottomRight(const QPoint& pointer) const { return proposeFor(BottomRight, pointer); }
    QRect proposeBottomLeft(const QPoint& pointer) const { return proposeFor(BottomLeft, pointer); }
    QRect proposeTopOrRight(const QPoint& pointer) const { return proposeFor(TopOrRight, pointer); }
    QRect proposeLeftOrBottom(const QPoint& pointer) const { return proposeFor(LeftOrBottom, pointer); }

    // Pure forms of the arithmetic, for a given kind, current geometry and minimum size.
    static QPoint anchorFor(int kind, const QRect& geometry);
    static QRect rectFromAnchorFor(int kind, const QRect& geometry, const QSize& size);
    static QRect proposeRectFor(int kind, const QRect& geometry, const QSize& minimum,
                                const QPoint& pointer);
    static QRect fitIntoFor(int kind, const QRect& geometry, const QSize& minimum,
                            const QRect& rect, const QRect& bounds);

private:
    QRect proposeFor(int kind, const QPoint& pointer) const;

    int m_kind = None;
    ScalableWidget* m_owner = nullptr;
};

} // namespace VX
