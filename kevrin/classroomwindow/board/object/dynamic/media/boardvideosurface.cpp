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
    if (!m_accepting.load())
        return true;
    const QImage image = imageFromFrame(frame);
    if (image.isNull())
        return true;
    ++m_presented;
    // Queued with this surface as context: dropped if the surface goes first.
    QMetaObject::invokeMethod(
        this,
        [this, image] {
            if (m_accepting.load())
                emit frameReady(image);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace VX
