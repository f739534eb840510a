#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPoint>

namespace VX {

// Casts a blurred translucent shadow of its widget on every side.
class CustomAroundShadowEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(double _blurRadius READ blurRadius WRITE setBlurRadius)
    Q_PROPERTY(double _distance READ distance WRITE setDistance)
public:
    explicit CustomAroundShadowEffect(QObject* parent = nullptr);

    double distance() const { return m_distance; }
    void setDistance(double distance);
    double blurRadius() const { return m_blurRadius; }
    void setBlurRadius(double radius);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QRectF boundingRectFor(const QRectF& rect) const override;

    // Blurs the alpha channel of a premultiplied image in place (three box passes).
    static void blurAlpha(QImage& image, int radius);

    QPoint offset() const { return QPoint(m_offsetX, m_offsetY); }
    void setOffset(int x, int y);

protected:
    void draw(QPainter* painter) override;

private:
    double m_distance = 4.0;
    double m_blurRadius = 10.0;
    QColor m_color{0, 0, 0, 80};
    int m_offsetX = 0;
    int m_offsetY = 0;
};

} // namespace VX
