#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QOffscreenSurface;

namespace VX {

class VideoDisplayOpenGLRenderer;

// Draws the picture with OpenGL on a thread of its own, into an offscreen framebuffer the size
// of the widget, and paints what it read back. The window around it stays raster-composed and
// the GUI thread runs no OpenGL: a software rasteriser costs it nothing. The three planes are
// uploaded as textures; conversion and corner rounding run in the shader.
class VideoDisplayOpenGLWidgetImpl : public QWidget {
    Q_OBJECT
public:
    explicit VideoDisplayOpenGLWidgetImpl(QWidget* parent = nullptr);
    ~VideoDisplayOpenGLWidgetImpl() override;

    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;
    // Copies the planes (any thread); the caller has validated them.
    void setFrame(const uint8_t* const planes[3], const int strides[3], int width, int height);
    void clearFrame();
    // Has the latest frame drawn if it is not yet.
    void refresh();

    QSize frameSize() const;
    int yRowLength() const;
    int uvRowLength() const;
    int planeAllocations() const;
    // Times the textures' storage was specified (a new picture size or a new context).
    int textureAllocations() const;
    const uint8_t* plane(int index) const;
    // True once the drawing thread has its OpenGL context.
    bool isValid() const;
    // Waits until what was set so far is drawn and gives that picture (premultiplied alpha,
    // the widget's device pixels); a null image without an OpenGL context.
    QImage grabFramebuffer();

signals:
    // A drawn picture was painted into the window.
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class VideoDisplayOpenGLRenderer;

    // With m_frameMutex held.
    void freePlanes();
    // These three with m_mutex held. changed() counts a change and asks for a drawing while the
    // widget is shown; updateTarget() takes the picture's size in device pixels (GUI thread).
    void changed();
    void scheduleDrawing();
    void updateTarget();
    // The drawing thread.
    void runDrawing();

    // The latest frame, under m_frameMutex: only its copies wait for it, never the GUI thread
    // for a paint or a resize.
    std::unique_ptr<uint8_t[]> m_planes[3];
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_yRowLength = 0;
    int m_uRowLength = 0;
    int m_vRowLength = 0;
    int m_planeAllocations = 0;
    quint64 m_frameGeneration = 0;
    // Standard mutexes, so the thread sanitizer sees the frames handed between threads.
    mutable std::mutex m_frameMutex;

    // What to draw and what was drawn, shared with the drawing thread under m_mutex.
    QColor m_backgroundColor{0xff000000u};
    QSize m_targetSize;
    qreal m_devicePixelRatio = 1.0;
    bool m_shown = false;
    bool m_drawingQueued = false;
    bool m_contextValid = false;
    bool m_stopping = false;
    // Counts every change to draw; which count the drawing under way and the last drawing took.
    quint64 m_generation = 0;
    quint64 m_takenGeneration = 0;
    quint64 m_drawnGeneration = 0;
    quint64 m_draws = 0;
    QImage m_picture;
    int m_textureAllocations = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_drawn;
    // Wakes the drawing thread: a drawing asked for, or the end.
    std::condition_variable m_wake;

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<VideoDisplayOpenGLRenderer> m_renderer;
    std::thread m_thread;
};

} // namespace VX
