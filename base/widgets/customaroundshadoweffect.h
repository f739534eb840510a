#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace VX {

// Casts a blurred translucent shadow of its widget on every side.
class CustomAroundShadowEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(double _blurRadius READ blurRadius WRITE setBlurRadius)
    Q_PROPERTY(double _distance READ distance WRITE setDistance)
public:
    explicit CustomAroundShadowEffect(QObject* parent = nullptr);
    ~CustomAroundShadowEffect() override;

    double distance() const { return m_distance; }
    void setDistance(double distance);
    double blurRadius() const { return m_blurRadius; }
    void setBlurRadius(double radius);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QRectF boundingRectFor(const QRectF& rect) const override;

    // Blurs the alpha channel of a premultiplied image in place (three box passes).
    static void blurAlpha(QImage& image, int radius);
    // Shadows blurred so far by all effects (a cached one is not counted again).
    static quint64 shadowsMade();

    QPoint offset() const { return QPoint(m_offsetX, m_offsetY); }
    void setOffset(int x, int y);

    // Keeps the picture of the widget the effect is set on between paints, so that a repaint
    // of an unchanged widget (a scroll) draws it instead of rendering it again. Any event to
    // the widget or to a widget inside it, a paint aside, drops the picture; a change made
    // without one (a text or picture set by a call) is announced with invalidateSource().
    void setCachedSource(QWidget* widget);
    void invalidateSource();

protected:
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The coloured, blurred shadow of a source picture, before any caching.
    QImage makeShadow(const QPixmap& source) const;
    // Draws the shadow of a source picture whose alpha channel hashes to shapeHash, then the picture.
    void drawWithShadow(QPainter* painter, const QPoint& at, const QPixmap& source, quint64 shapeHash);
    void watch(QObject* object);
    // Kept pictures of all effects together stay within a bound; the least recently drawn go.
    void keepPicture(const QPixmap& picture);
    void dropPicture();

    double m_distance = 4.0;
    double m_blurRadius = 10.0;
    QColor m_color{0, 0, 0, 80};
    int m_offsetX = 0;
    int m_offsetY = 0;
    QPointer<QWidget> m_cachedSource;
    QPixmap m_picture;
    quint64 m_pictureAlphaHash = 0;
    bool m_rendering = false;
};

} // namespace VX
