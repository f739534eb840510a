#pragma once

class QGraphicsSceneMouseEvent;

namespace VX {

// Whatever currently takes the board's mouse: the writing layer, a shape or text being
// made, a selection band, a layer.
class IBoardMouseEventHandler {
public:
    virtual ~IBoardMouseEventHandler() = default;
    virtual void mouseMove(QGraphicsSceneMouseEvent* event) = 0;
    virtual void mousePress(QGraphicsSceneMouseEvent* event) = 0;
    virtual void mouseRelease(QGraphicsSceneMouseEvent* event) = 0;
};

} // namespace VX
