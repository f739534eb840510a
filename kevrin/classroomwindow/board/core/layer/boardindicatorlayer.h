#pragma once

#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

namespace VX {

// The layer of pointer, pen and writing indicators and of the writing canvas; unscaled.
class BoardIndicatorLayer : public BoardLayer {
    Q_OBJECT
public:
    explicit BoardIndicatorLayer(QGraphicsScene* scene);
};

} // namespace VX
