#pragma once

#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

#include <QPixmap>

namespace VX {

class BoardLayer;

// Another member's laser pointer; the scene shows, moves and hides it as records arrive.
class BoardMouseIndicator : public BoardLayerObject {
    Q_OBJECT
public:
    explicit BoardMouseIndicator(BoardLayer* layer);

    // Empty while hidden, as the pen indicators'.
    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    QPixmap pixmap() const { return m_pixmap; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    QPixmap m_pixmap;
};

} // namespace VX
