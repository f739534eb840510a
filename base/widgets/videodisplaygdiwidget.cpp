/*
 * Turns planar YUV frames into 32-bit pixels and paints them with rounded corners through
 * QPainter. setFrame() converts into the frame buffer and, where the render size differs, scales
 * into a second buffer; paintEvent() draws whichever of the two has the render size. One mutex
 * guards the buffers, their sizes and the widget size that resizeEvent() records. A resize
 * rescales nothing: the new size takes effect with the next setFrame(), and until then the old
 * picture is stretched to fit.
 */
#include "videodisplaygdiwidget.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

namespace VX {

namespace {

// Sets the top byte of each 32-bit pixel, which is its alpha, and leaves the colour bytes alone.
// The cast needs storage aligned for uint32_t, which an array from new uint8_t[] has.
void makeOpaque(uint8_t* argb, size_t pixels)
{
    auto* words = reinterpret_cast<uint32_t*>(argb);
    for (size_t i = 0; i < pixels; ++i)
        words[i] |= 0xff000000u;
}

} // namespace

VideoDisplayGDIWidget::VideoDisplayGDIWidget(QWidget* parent)
    : VideoDisplayWidget(parent)
    , m_widgetSize(0, 0)
{
}

VideoDisplayGDIWidget::~VideoDisplayGDIWidget() = default;

void VideoDisplayGDIWidget::setBackgroundColor(const QColor& color)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_backgroundColor = color;
}

QColor VideoDisplayGDIWidget::backgroundColor() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_backgroundColor;
}

QSize VideoDisplayGDIWidget::frameSize() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return QSize(m_frameWidth, m_frameHeight);
}

QSize VideoDisplayGDIWidget::scaledSize() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return QSize(m_scaledWidth, m_scaledHeight);
}

int VideoDisplayGDIWidget::frameAllocations() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_frameAllocations;
}

int VideoDisplayGDIWidget::scaledAllocations() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_scaledAllocations;
}

int VideoDisplayGDIWidget::scaleCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_scaleCount;
}

void VideoDisplayGDIWidget::setFrame(const uint8_t* const planes[3], const int strides[3],
                                     int width, int height)
{
    // A frame that fails the check changes nothing, so the previous picture stays.
    if (!isValidFrame(planes, strides, width, height))
        return;

    std::lock_guard<std::mutex> locker(m_mutex);
    if (width != m_frameWidth || height != m_frameHeight) {
        // The old buffer is freed before the new one is requested, so two pictures are not held at
        // once.
        m_frameBuffer.reset();
        m_frameBuffer.reset(new uint8_t[size_t(width) * size_t(height) * 4]);
        m_frameWidth = width;
        m_frameHeight = height;
        ++m_frameAllocations;
    }
    libyuv::I420ToARGB(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                       m_frameBuffer.get(), width * 4, width, height);

    // The hint wins only when the widget is smaller than it in both directions. With a hint of
    // 640x360, a 320x180 widget renders at 640x360, but a 320x400 one keeps its own size because
    // its height is not below 360.
    QSize renderSize = m_widgetSize;
    const QSize hint = m_renderSizeHint;
    if (hint.isValid() && m_widgetSize.width() < hint.width()
        && m_widgetSize.height() < hint.height())
        renderSize = hint;
    renderSize = renderSize.expandedTo(QSize(0, 0));

    // An empty render size leaves no scaled buffer at all. The sizes are still stored, so the next
    // frame does not come back here, and paintEvent() finds nothing to draw.
    if (renderSize.width() != m_scaledWidth || renderSize.height() != m_scaledHeight) {
        m_scaledWidth = renderSize.width();
        m_scaledHeight = renderSize.height();
        m_scaledBuffer.reset();
        if (!renderSize.isEmpty()) {
            m_scaledBuffer.reset(
                new uint8_t[size_t(m_scaledWidth) * size_t(m_scaledHeight) * 4]);
            ++m_scaledAllocations;
        }
    }

    // When the sizes match, scaling is skipped, and paintEvent() makes the same comparison to take
    // the frame buffer directly.
    if ((width != m_scaledWidth || height != m_scaledHeight) && m_scaledBuffer) {
        libyuv::ARGBScale(m_frameBuffer.get(), width * 4, width, height, m_scaledBuffer.get(),
                          m_scaledWidth * 4, m_scaledWidth, m_scaledHeight, libyuv::kFilterBox);
        // The box filter rounds the opaque alpha down to 253 or so: what lay under the picture
        // would show through it.
        makeOpaque(m_scaledBuffer.get(), size_t(m_scaledWidth) * size_t(m_scaledHeight));
        ++m_scaleCount;
    }

    // The mutex is still held here and is not recursive: nothing reached from this call may use a
    // method of this class that locks it.
    VideoDisplayWidget::setFrame(planes, strides, width, height);
}

void VideoDisplayGDIWidget::clearFrame()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_frameBuffer.reset();
        m_scaledBuffer.reset();
        // Zero sizes go with the freed buffers: the next valid frame differs from them and so
        // allocates again.
        m_frameWidth = m_frameHeight = 0;
        m_scaledWidth = m_scaledHeight = 0;
    }
    update();
}

void VideoDisplayGDIWidget::refreshFrame()
{
    update();
}

void VideoDisplayGDIWidget::resizeEvent(QResizeEvent* event)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_widgetSize = event->size();
    }
    VideoDisplayWidget::resizeEvent(event);
}

void VideoDisplayGDIWidget::paintEvent(QPaintEvent* event)
{
    // Held for the whole paint, because the QImage below wraps the buffer without copying it and
    // setFrame() could otherwise free or overwrite it midway.
    std::lock_guard<std::mutex> locker(m_mutex);
    {
        QPainter painter(this);
        if (m_frameBuffer) {
            const bool useFrame = m_frameWidth == m_scaledWidth && m_frameHeight == m_scaledHeight;
            uint8_t* bits = useFrame ? m_frameBuffer.get() : m_scaledBuffer.get();
            const int w = useFrame ? m_frameWidth : m_scaledWidth;
            const int h = useFrame ? m_frameHeight : m_scaledHeight;
            if (bits && w > 0 && h > 0) {
                const QImage image(bits, w, h, w * 4, QImage::Format_RGB32);
                painter.setPen(Qt::transparent);
                painter.setBrush(QBrush(m_backgroundColor, Qt::SolidPattern));
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                QPainterPath clip;
                clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius,
                                    Qt::AbsoluteSize);
                painter.setClipPath(clip, Qt::ReplaceClip);
                // Drawing into rect() also scales, which matters when the hint made the picture
                // larger than the widget or a resize came after the last frame.
                painter.drawImage(rect(), image);
            }
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QBrush(m_backgroundColor, Qt::SolidPattern));
            painter.drawRect(rect());
        }
    }
    // The painter's block has ended by now: a widget takes only one active painter at a time, so
    // the base class could not open its own before.
    VideoDisplayWidget::paintEvent(event);
}

} // namespace VX
