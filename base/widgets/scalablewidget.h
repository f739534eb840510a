/*
 * Combines moving with scaling, where the helper holds the grabbed handle and the widget holds the
 * limits and the geometry at press. Subclasses supply canScale(), and the other steps of a scale
 * are virtual so that they can adapt them.
 */
#pragma once

#include "moveablewidget.h"

#include <QSize>

namespace VX {

class ScaleHelper;

// A moveable widget that also resizes from its corners and edges, keeping its aspect ratio.
class ScalableWidget : public MoveableWidget {
    Q_OBJECT
public:
    ScalableWidget(const QSize& minimumScaleSize, QWidget* parent = nullptr);

    virtual void updateCornerCursor(QMouseEvent* event);
    virtual bool isScaling() const;
    virtual bool canScale() const = 0;
    virtual bool hitScaleHandle(QMouseEvent* event);
    virtual void finishScale(QMouseEvent* event);

    // Also sets the aspect ratio, since the proposed sizes are scaled from this one.
    void setMinimumScaleSize(const QSize& size) { m_minimumScaleSize = size; }
    QSize minimumScaleSize() const { return m_minimumScaleSize; }
    ScaleHelper* scaleHelper() const { return m_scaleHelper; }

    void scaleTo(const QPoint& parentPos);
    QRect constrainScaleRect(const QRect& rect) const;
    QRect fitScaleRectIntoParent(const QRect& rect) const;
    void raiseMaximumSize(const QSize& size);
    QSize scaledMinimumSize(const QSize& size, Qt::AspectRatioMode mode) const;

    QRect topLeftHandleRect() const;
    QRect topRightHandleRect() const;
    QRect bottomRightHandleRect() const;
    QRect bottomLeftHandleRect() const;
    bool inHorizontalBand(const QPoint& pos) const;
    bool inVerticalBand(const QPoint& pos) const;

signals:
    // Emitted by finishScale if the geometry differs from the one at press, not for each step of
    // the drag.
    void geometryChanged();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // A QObject child of this widget, deleted along with it.
    ScaleHelper* m_scaleHelper = nullptr;
    QSize m_minimumScaleSize;
    QRect m_pressGeometry;
};

} // namespace VX
