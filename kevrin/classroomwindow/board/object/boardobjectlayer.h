#pragma once

#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

namespace VX {

// The scaled layer of texts, pictures, shapes and stickers. After every left release in
// the select tool it has each selected object publish its state, which is how moved and
// resized objects reach the room.
class BoardObjectLayer : public BoardLayer, public IBoardMouseEventHandler {
    Q_OBJECT
public:
    explicit BoardObjectLayer(QGraphicsScene* scene);

    void mouseMove(QGraphicsSceneMouseEvent*) override {}
    void mousePress(QGraphicsSceneMouseEvent*) override {}
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;
    // Objects are not strokes: nothing to erase here.
    bool removeItem(qint64, bool) override { return true; }
};

} // namespace VX
