#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>

class QGraphicsObject;

namespace VX {

class BoardVideoSurface;

// The item inside the player object that shows the newest video frame, scaled into its rectangle.
class BoardPlayerVideoItem : public QGraphicsItem {
public:
    explicit BoardPlayerVideoItem(QGraphicsItem* parent);

    void setSize(const QSizeF& size);
    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF m_size;
    QImage m_image;
};

// The video output of the player object: a surface for the engine and the item that shows its
// frames. The last frame stays shown after the media ends, until a new one arrives.
class BoardPlayerRenderer : public QObject {
    Q_OBJECT
public:
    explicit BoardPlayerRenderer(QGraphicsObject* playerObject);
    ~BoardPlayerRenderer() override;

    void setAspectSize(const QSize& size);
    QSize aspectSize() const { return m_aspectSize; }
    // Keeps the aspect size inside the given size, anchored top-left.
    void resizeRenderer(const QSizeF& size);
    void setZValue(qreal z);

    BoardVideoSurface* surface() const { return m_surface; }
    BoardPlayerVideoItem* graphicsItem() const { return m_item; }

private:
    QSize m_aspectSize;
    BoardVideoSurface* m_surface = nullptr;
    BoardPlayerVideoItem* m_item = nullptr;
};

} // namespace VX
