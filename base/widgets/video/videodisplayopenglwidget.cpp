/*
 * Hands each call on to a child widget that does the drawing, lets only validated frames reach it,
 * and resizes it along with this widget.
 */
#include "videodisplayopenglwidget.h"

#include "videodisplayopenglwidgetimpl.h"

#include <QResizeEvent>

namespace VX {

VideoDisplayOpenGLWidget::VideoDisplayOpenGLWidget(QWidget* parent)
    : VideoDisplayWidget(parent)
    , m_impl(new VideoDisplayOpenGLWidgetImpl(this))
{
    m_impl->resize(size());
}

void VideoDisplayOpenGLWidget::setBackgroundColor(const QColor& color)
{
    m_impl->setBackgroundColor(color);
}

void VideoDisplayOpenGLWidget::setFrame(const uint8_t* const planes[3], const int strides[3],
                                        int width, int height)
{
    if (!isValidFrame(planes, strides, width, height))
        return;
    m_impl->setFrame(planes, strides, width, height);
    // The child must hold the frame by now: the base emits displayFrame(), whose queued
    // refreshFrame() asks the child to draw whatever is still undrawn.
    VideoDisplayWidget::setFrame(planes, strides, width, height);
}

void VideoDisplayOpenGLWidget::clearFrame()
{
    m_impl->clearFrame();
}

void VideoDisplayOpenGLWidget::refreshFrame()
{
    m_impl->refresh();
}

void VideoDisplayOpenGLWidget::resizeEvent(QResizeEvent* event)
{
    m_impl->resize(event->size());
    VideoDisplayWidget::resizeEvent(event);
}

} // namespace VX
