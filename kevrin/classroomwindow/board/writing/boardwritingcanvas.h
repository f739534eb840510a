#pragma once

#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

#include <QImage>
#include <QMetaType>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <memory>

namespace VX {

// The live surface of the local mouse stroke. Pointer positions are smoothed with
// midpoint curves and painted at once into an image at device resolution; the finished
// stroke leaves as one path in the writing layer's units (pathReady).
class BoardWritingCanvas : public BoardLayerObject, public IBoardMouseEventHandler {
    Q_OBJECT
public:
    // Lives on the indicator layer of the writing layer's scene, hidden until shown.
    explicit BoardWritingCanvas(BoardLayer* writingLayer);
    ~BoardWritingCanvas() override;

    // 1 on ordinary screens, 2 on high-density ones (3 and more too).
    static int displayFactor();

    void setCanvasPosition(const QPointF& position);
    void setCanvasSize(const QSizeF& size);
    QSizeF canvasSize() const { return m_size; }
    void setPenColor(const QColor& color);
    // The tool bar's width: width x 10 canvas units wide, in device pixels.
    void setPenWidth(double width);
    QPen pen() const { return m_pen; }
    const QImage* image() const { return m_image.get(); }

    void showCanvas();
    // Hands over the stroke so far (pathReady) and clears the surface.
    void finishStroke();
    void finishAndHide();
    QPainterPath* layerPath() { return &m_layerPath; }

    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;

signals:
    void pathReady(QPainterPath path);

private:
    QPointF toLayer(const QPointF& scenePoint) const;

    QPen m_pen;
    QSizeF m_size;
    QPointF m_position;
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QPainter> m_painter;
    QPainterPath m_devicePath;
    QPainterPath m_layerPath;
    BoardLayer* const m_writingLayer;
};

} // namespace VX

Q_DECLARE_METATYPE(QPainterPath)
