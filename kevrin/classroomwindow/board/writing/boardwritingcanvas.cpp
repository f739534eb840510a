/*
 * Draws the stroke in progress under the mouse and hands its path over when it ends. A press
 * starts two parallel paths: one in scene coordinates times the display factor, used for painting
 * into an off-screen image, and one in writing-layer coordinates, which is the result. Each move
 * that counts adds the same curve to both and repaints only that piece; release emits the layer
 * path and clears everything. Ink shows only after setCanvasSize has created the image and its
 * painter.
 */
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QtMath>

namespace VX {

namespace {

// 0 means not computed yet. Once set, the factor stays for the life of the process, so image size,
// pen width and coordinates agree on it.
int g_displayFactor = 0;

int computeDisplayFactor()
{
    // The ratio is truncated: 1.5 gives 1 and 2.75 gives 2. From 3 upwards the factor is held at
    // 2, which limits the image's memory.
    const int ratio = int(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    return ratio < 3 ? qMax(1, ratio) : 2;
}

BoardLayer* indicatorLayerOf(BoardLayer* writingLayer)
{
    BoardScene* scene = writingLayer ? writingLayer->boardScene() : nullptr;
    return scene ? scene->indicatorLayer() : nullptr;
}

} // namespace

int BoardWritingCanvas::displayFactor()
{
    if (g_displayFactor == 0)
        g_displayFactor = computeDisplayFactor();
    return g_displayFactor;
}

BoardWritingCanvas::BoardWritingCanvas(BoardLayer* writingLayer)
    : BoardLayerObject(false, indicatorLayerOf(writingLayer)),
      m_pen(QBrush(), 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), m_writingLayer(writingLayer)
{
    // Registration lets a path travel through a queued signal connection.
    qRegisterMetaType<QPainterPath>("QPainterPath");
    displayFactor();
    hide();
}

BoardWritingCanvas::~BoardWritingCanvas()
{
    // The painter goes before the image it paints on.
    m_painter.reset();
}

QPointF BoardWritingCanvas::toLayer(const QPointF& scenePoint) const
{
    return m_writingLayer ? m_writingLayer->mapFromScene(scenePoint) : scenePoint;
}

void BoardWritingCanvas::setCanvasPosition(const QPointF& position)
{
    m_position = position;
    setPos(position);
}

void BoardWritingCanvas::setCanvasSize(const QSizeF& size)
{
    if (!size.isValid())
        return;
    // An unchanged size keeps the present image, including ink already on it.
    if (m_size.isValid() && qFuzzyCompare(size.width(), m_size.width())
        && qFuzzyCompare(size.height(), m_size.height()))
        return;
    prepareGeometryChange();
    m_size = size;
    // The painter must end before the assignment below destroys the image it paints on.
    m_painter.reset();
    const int factor = displayFactor();
    const QSize pixels = size.toSize();
    m_image = std::make_unique<QImage>(pixels.width() * factor, pixels.height() * factor,
                                       QImage::Format_ARGB32_Premultiplied);
    m_image->fill(Qt::transparent);
    // A size that rounds to 0 pixels gives a null image. m_painter then stays null, and moves
    // still extend the paths without drawing.
    if (m_image->isNull())
        return;
    m_painter = std::make_unique<QPainter>(m_image.get());
    m_painter->setPen(m_pen);
    m_painter->setRenderHint(QPainter::Antialiasing);
}

void BoardWritingCanvas::setPenColor(const QColor& color)
{
    m_pen.setColor(color);
    if (m_painter)
        m_painter->setPen(m_pen);
}

void BoardWritingCanvas::setPenWidth(double width)
{
    // The pen paints in image pixels, so the converted width is multiplied by the display factor
    // as well.
    m_pen.setWidthF(displayFactor() * logicalToPixelX(width * 10.0));
    // The painter holds its own copy of the pen and needs the changed one set again.
    if (m_painter)
        m_painter->setPen(m_pen);
}

void BoardWritingCanvas::showCanvas() { show(); }

void BoardWritingCanvas::finishStroke()
{
    // A press without a move still leaves its start point: that is a stroke too.
    if (m_layerPath.elementCount() > 0)
        emit pathReady(m_layerPath);
    // Cleared only after the signal has carried the path out. A finishAndHide following a release
    // then finds no elements and does not deliver the stroke twice.
    m_layerPath = QPainterPath();
    m_devicePath = QPainterPath();
    if (m_image)
        m_image->fill(Qt::transparent);
    update();
}

void BoardWritingCanvas::finishAndHide()
{
    finishStroke();
    hide();
}

void BoardWritingCanvas::mousePress(QGraphicsSceneMouseEvent* event)
{
    const QPointF scenePos = event->scenePos();
    // Constructing a path from a point gives it one move-to element, which is what finishStroke
    // counts for a press without a move.
    m_devicePath = QPainterPath(scenePos * displayFactor());
    m_layerPath = QPainterPath(toLayer(scenePos));
}

void BoardWritingCanvas::mouseMove(QGraphicsSceneMouseEvent* event)
{
    // The canvas keeps its box while drawing: only the new piece is repainted below.
    const int factor = displayFactor();
    const QPointF current = event->scenePos() * factor;
    const QPointF last = event->lastScenePos() * factor;
    // Nothing to draw until the pointer reaches another device pixel.
    if (current.toPoint() == last.toPoint())
        return;
    const QPointF layerCurrent = toLayer(event->scenePos());
    const QPointF layerLast = toLayer(event->lastScenePos());

    // Starts where the previous piece ended, so the pieces join. From (0, 0) with last (10, 0) and
    // current (20, 0), the curve ends at (15, 0).
    QPainterPath piece(m_devicePath.currentPosition());
    piece.quadTo(last, (last + current) / 2);
    m_devicePath.quadTo(last, (last + current) / 2);
    m_layerPath.quadTo(layerLast, (layerLast + layerCurrent) / 2);

    // Image pixel (0, 0) lies at m_position in the scene. With position (100, 50) and factor 2,
    // scene point (110, 60) is (220, 120) on the device path and (20, 20) in the image.
    const QPainterPath inImage = piece.translated(-m_position * factor);
    if (m_painter)
        m_painter->drawPath(inImage);
    // The piece's box grown by the pen, so the whole width of the new ink is repainted.
    const qreal grow = m_pen.widthF() / 2 + 1;
    const QRectF dirty = inImage.boundingRect().adjusted(-grow, -grow, grow, grow);
    // update expects item coordinates, so the image pixels are divided by the factor again.
    update(QRectF(dirty.topLeft() / factor, dirty.size() / factor));
}

void BoardWritingCanvas::mouseRelease(QGraphicsSceneMouseEvent*) { finishStroke(); }

QRectF BoardWritingCanvas::objectRect() const
{
    return m_size.isValid() ? QRectF(QPointF(0, 0), m_size) : QRectF();
}

void BoardWritingCanvas::paintObject(QPainter* painter)
{
    if (!m_image)
        return;
    const QRectF target = m_size.isValid() ? QRectF(QPointF(0, 0), m_size) : QRectF();
    // Scales the image back to item size: at factor 2, a 300 by 200 canvas shows an image of 600
    // by 400 pixels.
    painter->drawImage(target, *m_image, QRectF(m_image->rect()));
}

} // namespace VX
