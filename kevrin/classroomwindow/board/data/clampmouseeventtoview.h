#pragma once

class QGraphicsSceneMouseEvent;

namespace VX {

// Keeps a dragged position inside the visible part of the view, 10 pixels in from every
// edge; without a view both positions become (0, 0). Returns the event.
QGraphicsSceneMouseEvent* clampMouseEventToView(QGraphicsSceneMouseEvent* event);

} // namespace VX
