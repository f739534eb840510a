/*
 * Checks incoming frames and moves the refresh to the widget's own thread: setFrame() emits
 * displayFrame(), and a queued connection calls the subclass's refreshFrame() later. A subclass
 * stores the frame before calling the base setFrame().
 */
#include "videodisplaywidget.h"

#include "base/logfront.h"

namespace VX {

VideoDisplayWidget::VideoDisplayWidget(QWidget* parent)
    : QFrame(parent)
{
    // Queued, because setFrame() may run on another thread; the virtual refreshFrame() resolves to
    // the subclass's version when the event is handled.
    connect(this, &VideoDisplayWidget::displayFrame, this, &VideoDisplayWidget::refreshFrame,
            Qt::QueuedConnection);
}

void VideoDisplayWidget::setFrame(const uint8_t* const planes[3], const int strides[3], int width,
                                  int height)
{
    Q_UNUSED(planes);
    Q_UNUSED(strides);
    Q_UNUSED(width);
    Q_UNUSED(height);
    emit displayFrame();
}

void VideoDisplayWidget::setRenderSizeHint(const QSize& size)
{
    m_renderSizeHint = size;
}

QSize VideoDisplayWidget::renderSizeHint() const
{
    return m_renderSizeHint;
}

bool VideoDisplayWidget::isValidFrame(const uint8_t* const planes[3], const int strides[3],
                                      int width, int height)
{
    if (!planes || !strides || width <= 0 || height <= 0 || width > kMaxFrameEdge
        || height > kMaxFrameEdge) {
        VXLOG_WARNING("refused video frame", width, height);
        return false;
    }
    // Rounded up for odd widths: a frame 5 wide needs chroma strides of at least 3. Negative
    // strides fail these tests too.
    const int chromaWidth = (width + 1) / 2;
    if (!planes[0] || !planes[1] || !planes[2] || strides[0] < width || strides[1] < chromaWidth
        || strides[2] < chromaWidth) {
        const int strideY = strides[0];
        const int strideU = strides[1];
        const int strideV = strides[2];
        VXLOG_WARNING("refused video frame planes", width, strideY, strideU, strideV);
        return false;
    }
    return true;
}

} // namespace VX
