#include "kevrin/classroomwindow/board/object/dynamic/picture/pictureimageholder.h"

#include "base/imagecap.h"
#include "base/logfront.h"

namespace VX {

bool PictureImageHolder::setPath(const QString& path)
{
    m_path = path;
    if (!m_image || m_path.isEmpty())
        return false;
    return load();
}

bool PictureImageHolder::loadFile()
{
    if (!m_image || m_path.isEmpty())
        return false;
    return load();
}

bool PictureImageHolder::load()
{
    for (const QByteArray& format : {QByteArray(), QByteArray("jpg"), QByteArray("png")}) {
        QSize declared;
        QImage image = readImageWithinCap(m_path, format, &declared);
        if (!image.isNull()) {
            *m_image = image;
            m_declaredSize = declared;
            return true;
        }
    }
    VXLOG_WARNING("[Board] picture file unreadable", m_path);
    return false;
}

void PictureImageHolder::ensureLoaded()
{
    if (m_image)
        return;
    m_image = std::make_unique<QImage>();
    if (m_path.isEmpty())
        return;
    if (load() && !m_matrix.isIdentity())
        *m_image = m_image->transformed(m_matrix, Qt::SmoothTransformation);
}

void PictureImageHolder::setMatrix(const QTransform& matrix)
{
    m_matrix = matrix;
    if (m_image && !m_image->isNull())
        *m_image = m_image->transformed(m_matrix, Qt::SmoothTransformation);
}

void PictureImageHolder::releaseImage() { m_image.reset(); }

QSize PictureImageHolder::imageSize() const
{
    if (isNull())
        return QSize();
    return m_matrix.mapRect(QRect(QPoint(0, 0), m_declaredSize)).size();
}

} // namespace VX
