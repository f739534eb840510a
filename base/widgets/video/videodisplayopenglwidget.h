#pragma once

#include "videodisplaywidget.h"

namespace VX {

class VideoDisplayOpenGLWidgetImpl;

// Draws frames with OpenGL through a child kept at the widget's full size.
class VideoDisplayOpenGLWidget : public VideoDisplayWidget {
    Q_OBJECT
public:
    explicit VideoDisplayOpenGLWidget(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color) override;
    void setFrame(const uint8_t* const planes[3], const int strides[3], int width,
                  int height) override;
    void clearFrame() override;
    void refreshFrame() override;

    VideoDisplayOpenGLWidgetImpl* impl() const { return m_impl; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoDisplayOpenGLWidgetImpl* m_impl = nullptr;
};

} // namespace VX
