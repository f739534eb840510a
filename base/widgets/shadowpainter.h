#pragma once

#include <QImage>
#include <QVector>

class QPainter;
class QSize;

namespace VX {

// The eight images of the 5-pixel card shadow and how they frame a widget.
class ShadowPainter {
public:
    // Order: left, right, top, bottom, left-top, right-top, right-bottom, left-bottom.
    static QVector<QImage> loadImages();
    // Loaded on first use and kept for the rest of the process.
    static const QVector<QImage>& sharedImages();
    // Draws the images around a white card of the given size and shadow width.
    static void drawBorder(QPainter& painter, const QVector<QImage>& images, int shadow,
                           const QSize& size);
};

} // namespace VX
