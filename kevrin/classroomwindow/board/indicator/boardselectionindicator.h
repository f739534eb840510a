#pragma once

#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

#include <QHash>
#include <QPointer>

#include <memory>

class QGraphicsRectItem;

namespace VX {

// The rubber band of one drag. Mode 1 selects what it covers; mode 2 (the eraser) dims
// what the member may remove while it is under the band and removes it on release.
class BoardSelectionIndicator : public BoardLayerObject, public IBoardMouseEventHandler {
    Q_OBJECT
public:
    enum Mode {
        Selecting = 1,
        Removing = 2,
    };
    static constexpr qreal MinimumSide = 5;

    BoardSelectionIndicator(int mode, BoardLayer* layer);
    ~BoardSelectionIndicator() override;

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;

    int mode() const { return m_mode; }
    QGraphicsRectItem* bandItem() const { return m_rect; }
    // What mode 2 has marked and still exists; empty in mode 1.
    QList<BoardLayerObject*> markedObjects() const;

private:
    void updateBand(QGraphicsSceneMouseEvent* event);

    const int m_mode;
    QGraphicsRectItem* m_rect = nullptr;
    // Guarded: a marked item may be removed by someone else during the drag.
    using MarkedSet = QHash<BoardLayerObject*, QPointer<BoardLayerObject>>;
    std::unique_ptr<MarkedSet> m_marked;
};

} // namespace VX
