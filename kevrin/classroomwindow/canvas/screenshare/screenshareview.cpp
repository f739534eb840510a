/*
 * Shows I420 frames in a display that fills this frame, with a caption over its top-left corner.
 * renderFrame may run on another thread, so it leaves the frame's size in atomics and passes the
 * pixels on, while moving and resizing wait for a queued call of fitToRect on the GUI thread. That
 * call happens only when the frame size changes; a new fitting rectangle alone takes effect at the
 * next fitToRect.
 */
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"

#include "base/locale.h"
#include "base/widgets/video/videodisplayopenglwidget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace VX {

ScreenShareView::ScreenShareView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ScreenShareView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_display = new VideoDisplayOpenGLWidget(this);
    layout->addWidget(m_display);
    m_tip = new QLabel(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SHARING_SCREEN")), this);
    m_tip->setObjectName(QStringLiteral("ScreenShareViewTipLabel"));
    m_tip->setAlignment(Qt::AlignCenter);
    // As wide as the words need in the tip's own font, at least the usual 88.
    m_tip->ensurePolished();
    m_tip->setFixedSize(qMax(88, m_tip->fontMetrics().horizontalAdvance(m_tip->text()) + 20), 28);
    m_tip->move(3, 3);
    m_tip->raise();
    // Frames arrive on the video thread: the placement follows on the GUI thread.
    connect(this, &ScreenShareView::signal_adjustPos, this, &ScreenShareView::fitToRect, Qt::QueuedConnection);
}

QSize ScreenShareView::fittedSize(const QSize& frame, const QSize& area)
{
    const int w = frame.width(), h = frame.height();
    const int rw = area.width(), rh = area.height();
    if (w <= 0 || h <= 0)
        return QSize();
    // Both sides are too long, so the tighter ratio decides: 1920x1080 in 960x600 gives 0.5
    // against 0.56, hence 960x540. The products are 64-bit so large sides cannot overflow int.
    if (rw < w && rh < h) {
        if (double(rw) / w > double(rh) / h)
            return QSize(int(qint64(rh) * w / h), rh);
        return QSize(rw, int(qint64(rw) * h / w));
    }
    if (rw < w)
        return QSize(rw, int(qint64(rw) * h / w));
    if (rh < h)
        return QSize(int(qint64(rh) * w / h), rh);
    return frame;
}

void ScreenShareView::fitToRect()
{
    const QSize frame = frameSize();
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    // The parent's area is stored on first use, so a later resize of the parent is not followed
    // until setFitRect is called.
    if (m_fitRect.isEmpty() && parentWidget())
        m_fitRect = parentWidget()->rect();
    const QSize size = fittedSize(frame, m_fitRect.size());
    resize(size);
    move(m_fitRect.x() + (m_fitRect.width() - size.width()) / 2,
         m_fitRect.y() + (m_fitRect.height() - size.height()) / 2);
}

void ScreenShareView::renderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride, int u_stride,
                                  int v_stride, int width, int height)
{
    const uint8_t* const planes[3] = {y, u, v};
    const int strides[3] = {y_stride, u_stride, v_stride};
    if (!VideoDisplayWidget::isValidFrame(planes, strides, width, height))
        return;
    if (width != m_frameWidth.load() || height != m_frameHeight.load()) {
        m_frameWidth.store(width);
        m_frameHeight.store(height);
        // Emitted after both stores, so the queued fitToRect finds the width and height together.
        // Frames of unchanged size skip it.
        emit signal_adjustPos();
    }
    m_display->setFrame(planes, strides, width, height);
}

void ScreenShareView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_tip->move(3, 3);
    m_tip->raise();
}

} // namespace VX
