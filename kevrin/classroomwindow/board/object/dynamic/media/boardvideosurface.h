#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QMutex>
#include <QVideoFrame>

#include <atomic>
#include <utility>

namespace VX {

// A video surface that hands the frames it is given to its own thread as images.
// present only keeps the frame and returns: Qt's video sink fails the pipeline when present
// is still running once the sink stops waiting for it (300 ms), as it did on a busy machine when
// the pixels were copied there. The kept frame is turned into an image by a queued call on the
// surface's thread; a frame given before that call runs replaces the kept one.
class BoardVideoSurface : public QAbstractVideoSurface {
    Q_OBJECT
public:
    explicit BoardVideoSurface(QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    bool present(const QVideoFrame& frame) override;

    // Frames given to present so far.
    int framesPresented() const { return m_presented.load(); }
    // Drop frames from now on (and the queued ones); the capture wants only one.
    void setAccepting(bool accepting) { m_accepting.store(accepting); }

    static QImage imageFromFrame(const QVideoFrame& frame);

signals:
    void frameReady(const QImage& image);

private:
    void deliverKeptFrame();

    QMutex m_keptMutex;
    QVideoFrame m_kept;
    std::atomic<int> m_presented{0};
    std::atomic<bool> m_accepting{true};
};

} // namespace VX
