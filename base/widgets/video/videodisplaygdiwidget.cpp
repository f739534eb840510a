#include "videodisplaygdiwidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <vector>

namespace VX {

namespace {

void makeOpaque(uint8_t* argb, size_t pixels)
{
    auto* words = reinterpret_cast<uint32_t*>(argb);
    for (size_t i = 0; i < pixels; ++i)
        words[i] |= 0xff000000u;
}

QPainterPath roundedOutline(const QRectF& rect, int radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
    return path;
}

QImage cornerCoverage(int radius)
{
    const int side = 2 * radius + 2;
    QImage coverage(side, side, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(roundedOutline(QRectF(0, 0, side, side), radius), Qt::white);
    return coverage;
}

// Weighs the radius x radius block at (x0, y0) of the premultiplied picture by the coverage
// of the same block of the outline at (cx, cy), onto the opaque backdrop when one is given.
void cutCorner(uint8_t* argb, int stride, int x0, int y0, const QImage& coverage, int cx, int cy,
               int radius, const QColor& backdrop)
{
    const uint32_t under[3] = {uint32_t(backdrop.red()), uint32_t(backdrop.green()), uint32_t(backdrop.blue())};
    const bool opaque = backdrop.isValid();
    for (int y = 0; y < radius; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(argb + size_t(y0 + y) * size_t(stride)) + x0;
        const auto* cover = reinterpret_cast<const QRgb*>(coverage.constScanLine(cy + y)) + cx;
        for (int x = 0; x < radius; ++x) {
            const uint32_t a = qAlpha(cover[x]);
            if (a == 255)
                continue;
            const uint32_t p = row[x];
            if (opaque) {
                const auto mix = [a](uint32_t c, uint32_t u) { return (c * a + u * (255 - a) + 127) / 255; };
                row[x] = 0xff000000u | (mix((p >> 16) & 0xff, under[0]) << 16)
                    | (mix((p >> 8) & 0xff, under[1]) << 8) | mix(p & 0xff, under[2]);
                continue;
            }
            const auto weigh = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (weigh((p >> 16) & 0xff) << 16) | (weigh((p >> 8) & 0xff) << 8)
                | weigh(p & 0xff);
        }
    }
}

} // namespace

// Pictures come at their own moments, and each lone repaint costs a whole pass over the window
// and its flush: the widgets with a new picture are repainted together at the next display
// frame, as a display's refresh would take them. One for the GUI thread; the delivering
// threads only queue their widgets.
class VideoDisplayGDIWidget::RepaintClock : public QObject {
public:
    // GUI thread.
    static RepaintClock* instance()
    {
        if (!current())
            current() = new RepaintClock(QCoreApplication::instance());
        return current();
    }

    // Any thread: the widget is repainted at the next display frame.
    void add(VideoDisplayGDIWidget* widget)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_due.push_back(widget);
        if (!m_armed) {
            m_armed = true;
            // The call carries nothing of the delivering thread's: the GUI thread finds its clock
            // itself, and what was handed over it reads under m_mutex.
            QMetaObject::invokeMethod(
                this,
                [] {
                    if (RepaintClock* clock = current())
                        clock->arm();
                },
                Qt::QueuedConnection);
        }
    }

    void remove(VideoDisplayGDIWidget* widget)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_due.erase(std::remove(m_due.begin(), m_due.end(), widget), m_due.end());
    }

private:
    static QPointer<RepaintClock>& current()
    {
        static QPointer<RepaintClock> clock;
        return clock;
    }

    explicit RepaintClock(QObject* parent)
        : QObject(parent)
    {
        m_since.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &RepaintClock::tick);
    }

    // Until the next display frame.
    void arm()
    {
        const qint64 interval = qMax(1, VideoDisplayGDIWidget::repaintIntervalMs());
        const qint64 now = m_since.elapsed();
        m_timer.start(int((now / interval + 1) * interval - now));
    }

    void tick()
    {
        std::vector<VideoDisplayGDIWidget*> due;
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            due.swap(m_due);
            // While pictures keep coming the clock stays armed, so that their threads need not
            // wake this one; a frame without any disarms it.
            m_armed = !due.empty();
        }
        if (due.empty())
            return;
        arm();
        for (VideoDisplayGDIWidget* widget : due)
            widget->update();
    }

    std::mutex m_mutex;
    std::vector<VideoDisplayGDIWidget*> m_due;
    bool m_armed = false;
    QElapsedTimer m_since;
    QTimer m_timer;
};

int& VideoDisplayGDIWidget::repaintIntervalMs()
{
    static int ms = 16;
    return ms;
}

VideoDisplayGDIWidget::VideoDisplayGDIWidget(QWidget* parent)
    : VideoDisplayWidget(parent)
    , m_widgetSize(0, 0)
    , m_cornerCoverage(cornerCoverage(m_cornerRadius))
    , m_clock(RepaintClock::instance())
{
    // Repainted by the clock rather than once per frame.
    disconnect(this, &VideoDisplayWidget::displayFrame, this, &VideoDisplayWidget::refreshFrame);
}

VideoDisplayGDIWidget::~VideoDisplayGDIWidget()
{
    m_clock->remove(this);
}

void VideoDisplayGDIWidget::setBackgroundColor(const QColor& color)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_backgroundColor = color;
}

void VideoDisplayGDIWidget::setOverlay(const QPixmap& overlay)
{
    if (overlay.isNull() && m_overlay.isNull())
        return;
    m_overlay = overlay;
    update();
}

void VideoDisplayGDIWidget::setCornerBackdrop(const QColor& color)
{
    const QColor backdrop = color.isValid() && color.alpha() == 255 ? color : QColor();
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (backdrop == m_cornerBackdrop)
            return;
        m_cornerBackdrop = backdrop;
    }
    updateOpaque();
    update();
}

void VideoDisplayGDIWidget::setSeeThrough(bool seeThrough)
{
    m_seeThrough = seeThrough;
    updateOpaque();
}

void VideoDisplayGDIWidget::updateOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent, cornerBackdrop().isValid() && !m_seeThrough);
}

QColor VideoDisplayGDIWidget::cornerBackdrop() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_cornerBackdrop;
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
    if (!isValidFrame(planes, strides, width, height))
        return;

    std::lock_guard<std::mutex> locker(m_mutex);
    m_frameWidth = width;
    m_frameHeight = height;

    QSize renderSize = m_widgetSize;
    const QSize hint = m_renderSizeHint;
    if (hint.isValid() && m_widgetSize.width() < hint.width()
        && m_widgetSize.height() < hint.height())
        renderSize = hint;
    renderSize = renderSize.expandedTo(QSize(0, 0));

    const int w = renderSize.width();
    const int h = renderSize.height();
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    if (w != m_scaledWidth || h != m_scaledHeight) {
        m_scaledWidth = w;
        m_scaledHeight = h;
        m_scaledBuffer.reset();
        if (!renderSize.isEmpty()) {
            // The picture, then room for the scaled planes or for a frame no larger than it.
            const size_t pixels = size_t(w) * size_t(h);
            m_scaledBuffer.reset(
                new uint8_t[pixels * 4 + std::max(pixels * 4, pixels + size_t(cw) * size_t(ch) * 2)]);
            ++m_scaledAllocations;
        }
    }
    if (m_scaledBuffer) {
        uint8_t* argb = m_scaledBuffer.get();
        if (width == w && height == h) {
            libyuv::I420ToARGB(planes[0], strides[0], planes[1], strides[1], planes[2],
                               strides[2], argb, w * 4, w, h);
        } else if (size_t(width) * size_t(height) <= size_t(w) * size_t(h)) {
            // Enlarged: converting the smaller frame first is cheaper.
            uint8_t* frame = argb + size_t(w) * size_t(h) * 4;
            libyuv::I420ToARGB(planes[0], strides[0], planes[1], strides[1], planes[2],
                               strides[2], frame, width * 4, width, height);
            libyuv::ARGBScale(frame, width * 4, width, height, argb, w * 4, w, h,
                              libyuv::kFilterBox);
            // The filter rounds the opaque alpha down to 253 or so: what lay under the picture
            // would show through it.
            makeOpaque(argb, size_t(w) * size_t(h));
            ++m_scaleCount;
        } else {
            // Reduced: scaling the planes first reads a fraction of the frame and converts only
            // what is shown; the conversion writes opaque alpha.
            uint8_t* y = argb + size_t(w) * size_t(h) * 4;
            uint8_t* u = y + size_t(w) * size_t(h);
            uint8_t* v = u + size_t(cw) * size_t(ch);
            libyuv::I420Scale(planes[0], strides[0], planes[1], strides[1], planes[2],
                              strides[2], width, height, y, w, u, cw, v, cw, w, h,
                              libyuv::kFilterBilinear);
            libyuv::I420ToARGB(y, w, u, cw, v, cw, argb, w * 4, w, h);
            ++m_scaleCount;
        }

        // A picture as large as the widget is painted as it is, so its corners are cut here,
        // once, rather than through a clipping path on every paint.
        const int r = m_cornerRadius;
        const int side = m_cornerCoverage.width();
        m_cornersCut = renderSize == m_widgetSize && w >= side && h >= side;
        m_cutBackdrop = m_cornerBackdrop;
        if (m_cornersCut) {
            const QColor& under = m_cutBackdrop;
            cutCorner(argb, w * 4, 0, 0, m_cornerCoverage, 0, 0, r, under);
            cutCorner(argb, w * 4, w - r, 0, m_cornerCoverage, side - r, 0, r, under);
            cutCorner(argb, w * 4, 0, h - r, m_cornerCoverage, 0, side - r, r, under);
            cutCorner(argb, w * 4, w - r, h - r, m_cornerCoverage, side - r, side - r, r, under);
        }
    }

    VideoDisplayWidget::setFrame(planes, strides, width, height);
    if (!m_repaintPending.exchange(true))
        m_clock->add(this);
}

void VideoDisplayGDIWidget::clearFrame()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_scaledBuffer.reset();
        m_frameWidth = m_frameHeight = 0;
        m_scaledWidth = m_scaledHeight = 0;
        m_cornersCut = false;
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
    // Cleared before the picture is read: a frame that comes in meanwhile asks again. A widget
    // out of sight is not painted and so is not queued again for each frame; once it comes
    // into view it paints the latest one.
    m_repaintPending.store(false);
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        QPainter painter(this);
        const bool opaque = m_cornerBackdrop.isValid();
        // Cut onto the backdrop the picture is opaque; cut to transparent it shows what lies
        // under its corners.
        const bool cutOpaque = m_cutBackdrop.isValid();
        if (m_frameWidth == 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QBrush(m_backgroundColor, Qt::SolidPattern));
            painter.drawRect(rect());
        } else if (!m_scaledBuffer) {
            if (opaque)
                painter.fillRect(rect(), m_cornerBackdrop);
        } else {
            const QImage image(m_scaledBuffer.get(), m_scaledWidth, m_scaledHeight,
                               m_scaledWidth * 4,
                               m_cornersCut && !cutOpaque ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
            const bool asCut = m_cornersCut && image.size() == size();
            if (asCut && m_cutBackdrop == m_cornerBackdrop) {
                painter.drawImage(0, 0, image);
            } else if (asCut && !cutOpaque) {
                // Cut to transparent before the backdrop came.
                painter.fillRect(rect(), m_cornerBackdrop);
                painter.drawImage(0, 0, image);
            } else {
                // Cut for another backdrop than now, or not as large as the widget.
                if (opaque)
                    painter.fillRect(rect(), m_cornerBackdrop);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.setClipPath(roundedOutline(QRectF(rect()), m_cornerRadius),
                                    Qt::ReplaceClip);
                painter.drawImage(rect(), image);
                painter.setClipping(false);
            }
        }
        if (!m_overlay.isNull())
            painter.drawPixmap(0, 0, m_overlay);
    }
    // Without a frame shape QFrame draws nothing, at the cost of a style pass per picture.
    if (frameShape() != QFrame::NoFrame)
        VideoDisplayWidget::paintEvent(event);
}

} // namespace VX
