/*
 * Shows a picture clipped to a rounded shape, prepared at twice the label's size for sharpness. A
 * path leads to a cache lookup or a scaling task, whose result returns to the GUI thread, and both
 * ways end in drawPixmap. Two kinds of pixmap share the cache: the scaled source under the task's
 * key, and the clipped picture under a key that adds size, radii and border.
 */
#include "base/widgets/roundimglabel.h"

#include "base/imagescalingtask.h"
#include "base/widgets/scaledsize.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QThreadPool>

#include <cmath>

namespace VX {

namespace {

// The source key goes last because it may itself contain separators. The fields before it are
// plain numbers, so different looks can't produce the same key.
QString clippedKey(const QString& sourceKey, const QSize& size, int radiusX, int radiusY, const QColor& border,
                   int borderWidth)
{
    const QLatin1Char sep(':');
    return QStringLiteral("rounded:") + QString::number(size.width()) + QLatin1Char('x')
           + QString::number(size.height()) + sep + QString::number(radiusX) + sep + QString::number(radiusY) + sep
           + QString::number(border.rgba()) + sep + QString::number(borderWidth) + sep + sourceKey;
}

} // namespace

RoundImgLabel::RoundImgLabel(QWidget* parent)
    : ClickableLabel(parent)
{
    setObjectName(QStringLiteral("RoundImgLabel"));
}

// Stores the radii without redrawing, so they show from the next picture drawn.
void RoundImgLabel::setRadius(int x, int y)
{
    m_radiusX = x;
    m_radiusY = y;
}

void RoundImgLabel::setBorder(const QColor& color, int width)
{
    m_borderColor = color;
    m_borderWidth = width;
    QPixmap cached;
    // Redraws from the scaled source if that is still cached. Otherwise the new border appears
    // with the next draw.
    if (!m_cacheKey.isEmpty() && QPixmapCache::find(m_cacheKey, &cached))
        drawPixmap(cached, m_cacheKey, false);
}

QSize RoundImgLabel::scaledSize(const QSize& size, qreal factor)
{
    return VX::scaledSize(size, factor);
}

void RoundImgLabel::setImage(const QString& path)
{
    if (path.isEmpty())
        return;
    // A 40x30 label asks for an 80x60 source.
    const QSize target = scaledSize(size(), 2.0);
    m_cacheKey = ImageScalingTask::cacheKey(path, target);
    QPixmap cached;
    if (QPixmapCache::find(m_cacheKey, &cached)) {
        drawPixmap(cached, m_cacheKey, false);
        return;
    }
    auto* task = new ImageScalingTask(path, target);
    // Connected before the start so that a quick task can't finish unheard. The queued connection
    // runs the slot in the label's thread, where QPixmap may be used.
    connect(task, &ImageScalingTask::taskFinished, this, &RoundImgLabel::onScalingTaskFinished,
            Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(task);
}

// Returns a connected task that has not been started; running it is up to the caller. The label's
// current key stays as it was.
ImageScalingTask* RoundImgLabel::startScalingTask(const QString& path)
{
    auto* task = new ImageScalingTask(path, scaledSize(size(), 2.0));
    connect(task, &ImageScalingTask::taskFinished, this, &RoundImgLabel::onScalingTaskFinished,
            Qt::QueuedConnection);
    return task;
}

void RoundImgLabel::onScalingTaskFinished(const QImage& image, const QString& key)
{
    const QPixmap pixmap = QPixmap::fromImage(image);
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached))
        QPixmapCache::insert(key, pixmap);
    drawPixmap(pixmap, key, true);
}

void RoundImgLabel::drawPixmap(const QPixmap& source, const QString& sourceKey, bool fresh)
{
    const int w2 = width() * 2;
    const int h2 = height() * 2;
    if (w2 <= 0 || h2 <= 0)
        return;
    const QString key = clippedKey(sourceKey, size(), m_radiusX, m_radiusY, m_borderColor, m_borderWidth);
    QPixmap shared;
    // A fresh source skips the lookup, because a clipped picture under the same key may come from
    // older image data. The insert below then replaces it.
    if (!fresh && QPixmapCache::find(key, &shared)) {
        setScaledContents(true);
        setPixmap(shared);
        return;
    }
    QPixmap target(w2, h2);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QPainterPath clip;
        // The initial radii of -1 therefore give an ellipse.
        const bool ellipse = m_radiusX <= 0 || m_radiusY <= 0;
        if (ellipse)
            clip.addEllipse(0, 0, w2, h2);
        else
            clip.addRoundedRect(0, 0, w2, h2, 2 * m_radiusX, 2 * m_radiusY, Qt::AbsoluteSize);
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.drawPixmap(target.rect(), source);
        if (m_borderWidth > 0) {
            painter.setBrush(Qt::NoBrush);
            // The pen is centred on the outline and the clip removes its outer half. On a rounded
            // rectangle a width of 4 leaves about 2 canvas pixels, which is 1 pixel on the label.
            painter.setPen(QPen(m_borderColor, m_borderWidth, Qt::SolidLine, Qt::SquareCap,
                                Qt::BevelJoin));
            painter.drawRoundedRect(QRect(0, 0, w2, h2), 2 * m_radiusX, 2 * m_radiusY,
                                    Qt::AbsoluteSize);
        }
    }
    QPixmapCache::insert(key, target);
    // Shrinks the doubled picture back to the label's size.
    setScaledContents(true);
    setPixmap(target);
}

// Uses the size of rect and ignores its position. The radius of 6 applies to the doubled canvas,
// so it looks like 3 at the size of rect, and transparent parts of the source turn white.
QPixmap RoundImgLabel::makeRoundedPixmap(const QPixmap& source, const QRect& rect)
{
    QPixmap target(rect.size() * 2);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(target.rect(), 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(target.rect(), Qt::white);
    painter.drawPixmap(target.rect(), source);
    painter.end();
    return target;
}

} // namespace VX
