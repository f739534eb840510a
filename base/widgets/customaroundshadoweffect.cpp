#include "base/widgets/customaroundshadoweffect.h"

#include <QImage>
#include <QPainter>
#include <QVector>

#include <algorithm>

namespace VX {

CustomAroundShadowEffect::CustomAroundShadowEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

void CustomAroundShadowEffect::setDistance(double distance)
{
    m_distance = distance;
    updateBoundingRect();
}

void CustomAroundShadowEffect::setBlurRadius(double radius)
{
    m_blurRadius = radius;
    updateBoundingRect();
}

void CustomAroundShadowEffect::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QRectF CustomAroundShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const double grow = m_distance + m_blurRadius;
    return rect.united(rect.adjusted(-grow, -grow, grow, grow));
}

namespace {

// One box pass along every row (or every column) of alpha values, from src into dst.
void boxPass(const QVector<int>& src, QVector<int>& dst, int w, int h, int r, bool rows)
{
    const int len = rows ? w : h;
    const int lines = rows ? h : w;
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) { return rows ? line * w + i : i * w + line; };
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? src[at(i)] : 0;
        for (int i = 0; i < len; ++i) {
            dst[at(i)] = sum / window;
            const int out = i - r;
            const int in = i + r + 1;
            if (out >= 0)
                sum -= src[at(out)];
            if (in < len)
                sum += src[at(in)];
        }
    }
}

} // namespace

void CustomAroundShadowEffect::blurAlpha(QImage& image, int radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    QVector<int> a(w * h);
    QVector<int> b(w * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[y * w + x] = qAlpha(line[x]);
    }
    // Three box passes in each direction come close to a Gaussian of the same reach.
    const int r = std::max(1, radius / 3);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(a, b, w, h, r, true);
        boxPass(b, a, w, h, r, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = std::clamp(a[y * w + x], 0, 255);
            line[x] = qRgba(alpha, alpha, alpha, alpha);
        }
    }
}

void CustomAroundShadowEffect::draw(QPainter* painter)
{
    const double d = m_distance;
    const double b = m_blurRadius;
    if (d + b <= 0) {
        drawSource(painter);
        return;
    }

    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset,
                                        QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;

    const QTransform saved = painter->worldTransform();
    painter->setWorldTransform(QTransform());

    const QSize size(int(source.width() + 2 * d), int(source.height() + 2 * d));
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(QPointF(m_offsetX - d, m_offsetY - d),
                     source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    blurAlpha(shadow, int(b));
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), m_color);
    }

    painter->drawImage(offset, shadow);
    painter->drawPixmap(offset, source);
    painter->setWorldTransform(saved);
}

void CustomAroundShadowEffect::setOffset(int x, int y)
{
    m_offsetX = x;
    m_offsetY = y;
    update();
}

} // namespace VX
