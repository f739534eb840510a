#pragma once

#include <QAbstractVideoSurface>
#include <QImage>

#include <atomic>

namespace VX {

// A video surface that hands each presented frame, copied, to the GUI thread as an image.
// The media library may call present on any thread: the copy is made there and crosses by a
// queued call, so frameReady always comes on the surface's own thread.
class BoardVideoSurface : public QAbstractVideoSurface {
    Q_OBJECT
public:
    explicit BoardVideoSurface(QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    bool present(const QVideoFrame& frame) override;

    // Frames handed over so far.
    int framesPresented() const { return m_presented.load(); }
    // Drop frames from now on (and the queued ones); the capture wants only one.
    void setAccepting(bool accepting) { m_accepting.store(accepting); }

    static QImage imageFromFrame(const QVideoFrame& frame);

signals:
    void frameReady(const QImage& image);

private:
    std::atomic<int> m_presented{0};
    std::atomic<bool> m_accepting{true};
};

} // namespace VX
