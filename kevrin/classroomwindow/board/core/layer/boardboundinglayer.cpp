/*
 * Adds to a scaled layer a single selection band, which the scene class builds and the layer
 * replaces on request.
 */
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

namespace VX {

BoardBoundingLayer::BoardBoundingLayer(QGraphicsScene* scene) : BoardLayer(true, scene) {}

BoardLayerObject* BoardBoundingLayer::createSelectionIndicator(int kind)
{
    // The pointer empties itself if the band was deleted elsewhere.
    if (m_selectionIndicator)
        m_selectionIndicator->deleteLater();
    m_selectionIndicator = BoardScene::makeSelectionIndicator(kind, this);
    return m_selectionIndicator.data();
}

} // namespace VX
