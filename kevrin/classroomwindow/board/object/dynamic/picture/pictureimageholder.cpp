/*
 * Keeps a picture's path, header size and turn at all times, but its pixels only between
 * ensureLoaded and releaseImage. The image pointer carries the state: null means out of view, an
 * empty image means in view without pixels. Small files are decoded here, while large ones arrive
 * through setDecoded.
 */
#include "kevrin/classroomwindow/board/object/dynamic/picture/pictureimageholder.h"

#include "base/imagecap.h"
#include "base/logfront.h"

namespace VX {

bool PictureImageHolder::setPath(const QString& path)
{
    m_path = path;
    if (m_path.isEmpty() || !readHeader())
        return false;
    // The header alone is enough here: out of view nothing is loaded, and a large picture waits
    // for setDecoded.
    if (!m_image || isLarge())
        return true;
    return load();
}

bool PictureImageHolder::readHeader()
{
    for (const QByteArray& format : {QByteArray(), QByteArray("jpg"), QByteArray("png")}) {
        const QSize shown = readImageShownSize(m_path, format);
        if (shown.isValid() && !shown.isEmpty()) {
            m_declaredSize = shown;
            m_format = format;
            return true;
        }
    }
    m_declaredSize = QSize();
    VXLOG_WARNING("[Board] picture file unreadable", m_path);
    return false;
}

bool PictureImageHolder::load()
{
    QImage image = readImageWithinCap(m_path, m_format, nullptr);
    if (image.isNull()) {
        VXLOG_WARNING("[Board] picture file unreadable", m_path);
        return false;
    }
    *m_image = image;
    return true;
}

bool PictureImageHolder::isLarge() const
{
    // Widened first, as the product of two int sides can overflow; 2000 x 2000 is exactly the
    // limit and not yet large.
    return qint64(m_declaredSize.width()) * m_declaredSize.height() > LargePixels;
}

void PictureImageHolder::ensureLoaded()
{
    if (m_image)
        return;
    m_image = std::make_unique<QImage>();
    if (m_path.isEmpty() || !m_declaredSize.isValid() || isLarge())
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

void PictureImageHolder::turnTo(const QTransform& matrix)
{
    // Undoes the old turn and applies the new: from 90 to 270 degrees the pixels turn by 180.
    if (m_image && !m_image->isNull())
        *m_image = m_image->transformed(m_matrix.inverted() * matrix, Qt::SmoothTransformation);
    m_matrix = matrix;
}

void PictureImageHolder::setDecoded(const QImage& image)
{
    if (!m_image || image.isNull())
        return;
    *m_image = m_matrix.isIdentity() ? image : image.transformed(m_matrix, Qt::SmoothTransformation);
}

void PictureImageHolder::releaseImage() { m_image.reset(); }

QSize PictureImageHolder::imageSize() const
{
    if (!m_declaredSize.isValid())
        return QSize();
    // At a quarter turn 4000 x 3000 is reported as 3000 x 4000.
    return m_matrix.mapRect(QRect(QPoint(0, 0), m_declaredSize)).size();
}

} // namespace VX
