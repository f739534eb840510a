#pragma once

#include "videodisplaywidget.h"

#include <mutex>

#include <memory>

namespace VX {

// Converts each frame to ARGB on the delivering thread and scales it to the render size there,
// so that painting only blits.
class VideoDisplayGDIWidget : public VideoDisplayWidget {
    Q_OBJECT
public:
    explicit VideoDisplayGDIWidget(QWidget* parent = nullptr);
    ~VideoDisplayGDIWidget() override;

    void setBackgroundColor(const QColor& color) override;
    void setFrame(const uint8_t* const planes[3], const int strides[3], int width,
                  int height) override;
    void clearFrame() override;
    void refreshFrame() override;

    QColor backgroundColor() const;
    QSize frameSize() const;
    QSize scaledSize() const;
    // How often the frame and the scaled buffer were (re)allocated, and how often scaling ran.
    int frameAllocations() const;
    int scaledAllocations() const;
    int scaleCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A standard lock, which thread checkers see (Qt is not built for them).
    mutable std::mutex m_mutex;
    QColor m_backgroundColor{0xff000000u};
    std::unique_ptr<uint8_t[]> m_frameBuffer;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::unique_ptr<uint8_t[]> m_scaledBuffer;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    // The widget's size as of its last resize event (none before it is first shown); the
    // video thread reads this copy instead of the widget.
    QSize m_widgetSize;
    const int m_cornerRadius = 6;
    int m_frameAllocations = 0;
    int m_scaledAllocations = 0;
    int m_scaleCount = 0;
};

} // namespace VX
