/*
 * Builds a board layer whose coordinates equal those of the scene.
 */
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"

namespace VX {

BoardIndicatorLayer::BoardIndicatorLayer(QGraphicsScene* scene) : BoardLayer(false, scene) {}

} // namespace VX
