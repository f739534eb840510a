#pragma once

#include <QFrame>
#include <QRect>

#include <atomic>
#include <cstdint>

class QLabel;

namespace VX {

class VideoDisplayWidget;

// A member's shared screen on the canvas: frames come on the room library's video thread.
class ScreenShareView : public QFrame {
    Q_OBJECT
public:
    explicit ScreenShareView(QWidget* parent);

    void setFitRect(const QRect& rect) { m_fitRect = rect; }
    QRect fitRect() const { return m_fitRect; }
    // Places the view in the fitting rectangle, shrunk to fit, never enlarged; nothing before
    // the first frame.
    void fitToRect();
    // One I420 frame (video thread). Malformed frames are dropped before their size is kept.
    void renderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride, int u_stride,
                     int v_stride, int width, int height);

    QSize frameSize() const { return QSize(m_frameWidth.load(), m_frameHeight.load()); }
    VideoDisplayWidget* display() const { return m_display; }
    QLabel* tipLabel() const { return m_tip; }
    // The size of a width x height frame in `area`, as fitToRect gives it.
    static QSize fittedSize(const QSize& frame, const QSize& area);

signals:
    void signal_adjustPos();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoDisplayWidget* m_display = nullptr;
    QLabel* m_tip = nullptr;
    QRect m_fitRect;
    std::atomic<int> m_frameWidth{0};
    std::atomic<int> m_frameHeight{0};
};

} // namespace VX
