#pragma once

#include "videodisplaywidget.h"

#include <QImage>
#include <QPixmap>

#include <atomic>
#include <memory>
#include <mutex>

namespace VX {

// Brings each frame to ARGB at the render size on the delivering thread, with the rounded
// corners already cut out, so that painting only blits. A widget with a new picture is
// repainted at the next display frame, together with the others: a paint shows the latest
// picture.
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

    // Drawn over the picture (or the background) at the top left, on the GUI thread. What lies
    // over the picture is drawn here rather than by widgets of its own, which would be
    // repainted with every picture. A null pixmap draws nothing.
    void setOverlay(const QPixmap& overlay);
    QPixmap overlay() const { return m_overlay; }

    // What lies under the rounded corners, where it is one opaque colour: the picture is cut
    // onto it and the widget is opaque, so Qt paints nothing under it with each picture. An
    // invalid colour (the default) leaves the corners transparent.
    void setCornerBackdrop(const QColor& color);
    QColor cornerBackdrop() const;
    // While an ancestor is drawn through a translucent effect the widget must not claim to be
    // opaque: Qt would leave unpainted what the effect lets show through.
    void setSeeThrough(bool seeThrough);

    QColor backgroundColor() const;
    QSize frameSize() const;
    QSize scaledSize() const;
    // How often the render-size buffer was (re)allocated, and how often scaling ran.
    int scaledAllocations() const;
    int scaleCount() const;

    // The display frame: the longest a new picture waits to be painted.
    static int& repaintIntervalMs();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class RepaintClock;

    // Opaque on a corner backdrop, unless an ancestor's effect lets what is under it show.
    void updateOpaque();

    // A standard lock, which thread checkers see (Qt is not built for them).
    mutable std::mutex m_mutex;
    // A repaint was asked for and has not yet painted.
    std::atomic<bool> m_repaintPending{false};
    QColor m_backgroundColor{0xff000000u};
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    // The picture at the render size (ARGB), then the scaled planes of a larger frame or the
    // ARGB of a smaller one.
    std::unique_ptr<uint8_t[]> m_scaledBuffer;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    // The picture has its corners cut (premultiplied): it is as large as the widget and painted
    // as it is.
    bool m_cornersCut = false;
    // Opaque: the corners of m_scaledBuffer are cut onto m_cutBackdrop, not to transparent.
    QColor m_cornerBackdrop;
    // GUI thread only.
    bool m_seeThrough = false;
    QColor m_cutBackdrop;
    // The widget's size as of its last resize event (none before it is first shown); the
    // video thread reads this copy instead of the widget.
    QSize m_widgetSize;
    const int m_cornerRadius = 6;
    // What the antialiased rounded outline covers of a (2 radius + 2) square: its corners are
    // those of any larger one.
    const QImage m_cornerCoverage;
    // GUI thread only.
    QPixmap m_overlay;
    int m_scaledAllocations = 0;
    int m_scaleCount = 0;
    RepaintClock* const m_clock;
};

} // namespace VX
