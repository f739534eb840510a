#pragma once

#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

#include <QPointer>

namespace VX {

class BoardLayerObject;

// The layer of selection frames and of the selection band; scaled like the object layer.
class BoardBoundingLayer : public BoardLayer {
    Q_OBJECT
public:
    explicit BoardBoundingLayer(QGraphicsScene* scene);

    // A new selection band of kind 1 (selecting) or 2 (marking for removal) on this layer;
    // the previous one, when still there, goes. Null while the band has no class.
    BoardLayerObject* createSelectionIndicator(int kind);

private:
    QPointer<BoardLayerObject> m_selectionIndicator;
};

} // namespace VX
