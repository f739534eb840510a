#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideosurface.h"

#include <QMetaObject>

namespace VX {

BoardVideoSurface::BoardVideoSurface(QObject* parent)
    : QAbstractVideoSurface(parent)
{
}

QList<QVideoFrame::PixelFormat> BoardVideoSurface::supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const
{
    if (type != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied};
}

QImage BoardVideoSurface::imageFromFrame(const QVideoFrame& frame)
{
    // image() maps the frame itself; copy() detaches from the frame's buffer.
    QImage image = frame.image();
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool BoardVideoSurface::present(const QVideoFrame& frame)
{
    // An empty frame is a flush (a seek or stop): what is shown stays.
    if (!frame.isValid() || !m_accepting.load())
        return true;
    QMutexLocker lock(&m_keptMutex);
    ++m_presented;
    const bool deliveryQueued = m_kept.isValid();
    m_kept = frame;
    if (!deliveryQueued) {
        // Queued with this surface as context: dropped if the surface goes first.
        QMetaObject::invokeMethod(this, [this] { deliverKeptFrame(); }, Qt::QueuedConnection);
    }
    return true;
}

void BoardVideoSurface::deliverKeptFrame()
{
    QVideoFrame frame;
    {
        QMutexLocker lock(&m_keptMutex);
        std::swap(frame, m_kept);
    }
    if (!frame.isValid() || !m_accepting.load())
        return;
    const QImage image = imageFromFrame(frame);
    if (!image.isNull())
        emit frameReady(image);
}

} // namespace VX
