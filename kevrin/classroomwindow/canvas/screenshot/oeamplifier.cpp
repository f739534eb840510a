/*
 * Paints a magnifier that follows the pointer: an enlarged cut of the desktop picture with a
 * cross, then the region's size and the pointer's colour. The two slots only store the new size or
 * position and ask for a repaint; paintEvent derives the rest from that state. Pointer coordinates
 * are logical ones of the parent overlay and are multiplied by the screen's pixel ratio before the
 * shared pictures are read.
 */
#include "kevrin/classroomwindow/canvas/screenshot/oeamplifier.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescale.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kSourceWidth = 30;
constexpr int kSourceHeight = 22;
constexpr int kRight = 4;
constexpr int kBelow = 26;
constexpr int kTextLeft = 6;
constexpr qreal kLinePoints = 10;
constexpr qreal kSmallestPoints = 6;

} // namespace

OEAmplifier::OEAmplifier(QSharedPointer<QPixmap> desktop, QSharedPointer<QImage> pixels, QWidget* parent)
    : QWidget(parent), m_desktop(std::move(desktop)), m_pixels(std::move(pixels))
{
    const float scale = oeScreenshotScale();
    // At scale 1 the widget is 130 high and the picture 90, which leaves 40 for the two text
    // lines.
    const int side = int(130 * scale);
    setFixedSize(side, side);
    m_imageHeight = int(90 * scale);
    // Mouse input passes to the widgets beneath, so the magnifier does not interrupt a drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OEAmplifier::onSizeChange(int w, int h)
{
    m_regionSize = QSize(w, h);
    update();
}

void OEAmplifier::onPostionChange(int x, int y)
{
    m_pointer = QPoint(x, y);
    raise();
    const QWidget* overlay = parentWidget();
    int left = x + kRight;
    int top = y + kBelow;
    // Flips to the other side of the pointer at the overlay's edge: with an overlay 1920 wide, a
    // width of 130 and x = 1800, left would be 1804 and end at 1934, so it becomes 1666.
    if (overlay && left + width() > overlay->width())
        left = x - kRight - width();
    if (overlay && top + height() > overlay->height())
        top = y - kBelow - height();
    move(left, top);
    update();
}

QRect OEAmplifier::sourceRect() const
{
    return QRect(m_pointer - QPoint(kSourceWidth / 2, kSourceHeight / 2), QSize(kSourceWidth, kSourceHeight));
}

bool OEAmplifier::showsImage() const
{
    const QRect source = sourceRect();
    const QRect bounds = parentWidget() ? parentWidget()->rect() : QRect();
    // The pointer must be at least 16 from the left and 12 from the top, and the whole source must
    // lie in the parent. Without a parent the bounds are null and contain nothing, so no picture
    // is shown.
    return m_pointer.x() >= kSourceWidth / 2 + 1 && m_pointer.y() >= kSourceHeight / 2 + 1 && bounds.contains(source);
}

QString OEAmplifier::sizeLine() const
{
    return QStringLiteral("%1%2%3")
        .arg(m_regionSize.width())
        .arg(VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MULTIPLY")))
        .arg(m_regionSize.height());
}

QString OEAmplifier::colourLine() const
{
    // Black stays the answer when there is no image or the pointer falls outside it.
    QColor colour(Qt::black);
    if (m_pixels) {
        const qreal ratio = oeScreenshotPixelRatio();
        const QPoint at(int(m_pointer.x() * ratio), int(m_pointer.y() * ratio));
        if (m_pixels->rect().contains(at))
            colour = m_pixels->pixelColor(at);
    }
    return QStringLiteral("RGB:(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QFont OEAmplifier::lineFont() const
{
    QFont lines = font();
    lines.setPointSizeF(kLinePoints);
    // The widest colour line, so the text keeps its size while the pointer moves.
    const QString widest = QStringLiteral("RGB:(255,255,255)");
    const int room = width() - 2 * kTextLeft;
    for (;;) {
        const QFontMetrics metrics(lines);
        // The size is tested first, so the loop ends after at most eight steps of half a point
        // from 10 to 6, even if the text is still too wide.
        if (lines.pointSizeF() <= kSmallestPoints
            || qMax(metrics.horizontalAdvance(widest), metrics.horizontalAdvance(sizeLine())) <= room)
            return lines;
        lines.setPointSizeF(lines.pointSizeF() - 0.5);
    }
}

void OEAmplifier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 160));
    const int side = width();
    if (m_desktop && showsImage()) {
        const qreal ratio = oeScreenshotPixelRatio();
        const QRect source = sourceRect();
        // At ratio 2 the 30x22 source covers 60x44 device pixels.
        const QRect device(int(source.x() * ratio), int(source.y() * ratio), int(source.width() * ratio),
                           int(source.height() * ratio));
        // Plain pixel copies: the point is to see single pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawPixmap(QRect(0, 0, side, m_imageHeight), *m_desktop, device);
    }
    QPen cross(QColor(0, 180, 255, 180), 4);
    painter.setPen(cross);
    // The cross meets at the middle of the picture, where the pointer's own pixel lands: it lies
    // 15 of 30 across and 11 of 22 down the source.
    painter.drawLine(side / 2, 0, side / 2, m_imageHeight - 4);
    painter.drawLine(0, m_imageHeight / 2, side, m_imageHeight / 2);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(2, 2, side - 4, m_imageHeight - 4);
    painter.setPen(QPen(Qt::black, 1));
    // A one-pixel outline reaches one pixel past its rectangle's size, so without the reduction
    // the right and bottom edges would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    painter.setFont(lineFont());
    painter.setPen(Qt::white);
    painter.drawText(kTextLeft, m_imageHeight + 14, sizeLine());
    painter.drawText(kTextLeft, m_imageHeight + 27, colourLine());
}
