/*
 * Loads eight edge and corner images from the resources and stretches them into a frame just
 * inside a widget's border. An image's position in the list alone decides where it is drawn, so
 * loading and drawing must keep the same order.
 */
#include "base/widgets/shadowpainter.h"

#include <QPainter>
#include <QSize>

namespace VX {

QVector<QImage> ShadowPainter::loadImages()
{
    static const char* const names[] = {"shadow_left",       "shadow_right",
                                        "shadow_top",        "shadow_bottom",
                                        "shadow_left_top",   "shadow_right_top",
                                        "shadow_right_bottom", "shadow_left_bottom"};
    QVector<QImage> images;
    for (const char* name : names)
        images.append(QImage(QStringLiteral(":/Image/Common/%1.png").arg(QLatin1String(name))));
    return images;
}

const QVector<QImage>& ShadowPainter::sharedImages()
{
    static const QVector<QImage> images = loadImages();
    return images;
}

void ShadowPainter::drawBorder(QPainter& painter, const QVector<QImage>& images, int s,
                               const QSize& size)
{
    if (images.size() != 8)
        return;
    const int w = size.width();
    const int h = size.height();
    // Four edges, then the corners clockwise from the top left. With s = 5 and a size of 100 x 60,
    // the left edge becomes 5 x 50 at (0, 5) and the last-but-one image 5 x 5 at (95, 55).
    const struct {
        QSize target;
        QPoint at;
    } places[] = {
        {{s, h - 2 * s}, {0, s}},     {{s, h - 2 * s}, {w - s, s}},
        {{w - 2 * s, s}, {s, 0}},     {{w - 2 * s, s}, {s, h - s}},
        {{s, s}, {0, 0}},             {{s, s}, {w - s, 0}},
        {{s, s}, {w - s, h - s}},     {{s, s}, {0, h - s}},
    };
    for (int i = 0; i < 8; ++i) {
        const QImage& image = images.at(i);
        // An edge with no length left, as in a widget no wider than 2 * s, is skipped on its own;
        // the others are still drawn.
        if (image.isNull() || places[i].target.isEmpty())
            continue;
        painter.drawImage(places[i].at, image.scaled(places[i].target, Qt::IgnoreAspectRatio,
                                                     Qt::FastTransformation));
    }
}

} // namespace VX
