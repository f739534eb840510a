#pragma once

#include "kevrin/classroomwindow/board/core/boardobject.h"

namespace VX {

// An invisible item spanning the scene that holds one kind of board content. A scaled
// layer maps a logical page 1920 units wide onto the scene, so every member sees the same
// board at any window size; an unscaled one maps one to one.
class BoardLayer : public BoardObject {
    Q_OBJECT
public:
    static constexpr double LogicalWidth = 1920.0;

    BoardLayer(bool scaled, QGraphicsScene* scene);
    ~BoardLayer() override;

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;

    // Renews the scales from the scene's size and the view's page layout.
    virtual void fitToScene();
    virtual void suspend();
    virtual void resume();
    virtual void setOperable(bool operable);
    virtual void setPenOperable(bool operable);
    // Removes the item with this id; the base has nothing to remove and says true.
    virtual bool removeItem(qint64 id, bool silent);

    bool isScaled() const { return m_scaled; }
    double horizontalScale() const { return m_horizontalScale; }
    double verticalScale() const { return m_verticalScale; }

    QPointF mapToScene(const QPointF& point) const;
    QRectF mapRectToScene(const QRectF& rect) const;
    QSizeF mapSizeToScene(const QSizeF& size) const;
    QPointF mapFromScene(const QPointF& point) const;
    QRectF mapRectFromScene(const QRectF& rect) const;
    QSizeF mapSizeFromScene(const QSizeF& size) const;

private:
    const bool m_scaled;
    double m_horizontalScale = 1.0;
    double m_verticalScale = 1.0;
};

} // namespace VX
