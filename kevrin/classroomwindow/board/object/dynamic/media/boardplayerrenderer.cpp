/*
 * Shows video frames inside the player object, with black wherever the picture does not fill the
 * item. A frame goes from the surface's frameReady signal to the item's setImage, which keeps it
 * and asks for a repaint; paint then fits it into the size resizeRenderer last set.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerrenderer.h"

#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideosurface.h"

#include <QGraphicsObject>
#include <QPainter>
#include <QtMath>

namespace VX {

BoardPlayerVideoItem::BoardPlayerVideoItem(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{
    // Mouse presses pass through to the player object beneath.
    setAcceptedMouseButtons(Qt::NoButton);
}

void BoardPlayerVideoItem::setSize(const QSizeF& size)
{
    if (size == m_size)
        return;
    // Must come before m_size changes, since the scene indexes items by boundingRect().
    prepareGeometryChange();
    m_size = size;
}

void BoardPlayerVideoItem::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QRectF BoardPlayerVideoItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

void BoardPlayerVideoItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF rect = boundingRect();
    painter->fillRect(rect, Qt::black);
    if (m_image.isNull() || rect.isEmpty())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // A 640 x 480 frame in a 1632 x 918 item becomes 1224 x 918, drawn 204 from the left.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.x() + (rect.width() - fitted.width()) / 2,
                        rect.y() + (rect.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter->drawImage(target, m_image);
}

BoardPlayerRenderer::BoardPlayerRenderer(QGraphicsObject* playerObject)
    : QObject(playerObject)
    , m_surface(new BoardVideoSurface(this))
    , m_item(new BoardPlayerVideoItem(playerObject))
{
    connect(m_surface, &BoardVideoSurface::frameReady, this, [this](const QImage& image) { m_item->setImage(image); });
}

BoardPlayerRenderer::~BoardPlayerRenderer() = default;

// Takes effect at the next resizeRenderer.
void BoardPlayerRenderer::setAspectSize(const QSize& size)
{
    m_aspectSize = size;
}

void BoardPlayerRenderer::resizeRenderer(const QSizeF& size)
{
    QSizeF target = size;
    // An aspect of 1280 x 720 within 1000 x 1000 gives 1000 x 562.5, rounded to 563.
    if (m_aspectSize.isValid() && !m_aspectSize.isEmpty())
        target = QSizeF(m_aspectSize).scaled(size, Qt::KeepAspectRatio);
    m_item->setSize(QSizeF(qRound(target.width()), qRound(target.height())));
}

void BoardPlayerRenderer::setZValue(qreal z)
{
    m_item->setZValue(z);
}

} // namespace VX
