#pragma once

#include <QColor>
#include <QFrame>
#include <QSize>

#include <cstdint>

namespace VX {

// Shows I420 frames delivered on any one thread; the repaint happens on the GUI thread.
class VideoDisplayWidget : public QFrame {
    Q_OBJECT
public:
    explicit VideoDisplayWidget(QWidget* parent = nullptr);

    virtual void setBackgroundColor(const QColor& color) = 0;
    // planes: Y, U, V; strides: their row lengths in bytes. The planes are read during the call only.
    virtual void setFrame(const uint8_t* const planes[3], const int strides[3], int width, int height);
    virtual void clearFrame() = 0;
    virtual void refreshFrame() = 0;
    virtual void setRenderSizeHint(const QSize& size);

    QSize renderSizeHint() const;

    // Largest frame edge accepted; larger or malformed frames are refused.
    static constexpr int kMaxFrameEdge = 8192;
    static bool isValidFrame(const uint8_t* const planes[3], const int strides[3], int width,
                             int height);

signals:
    void displayFrame();

protected:
    QSize m_renderSizeHint;
};

} // namespace VX
