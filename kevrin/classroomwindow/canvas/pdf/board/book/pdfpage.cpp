/*
 * Turns rendered pixels into the pixmap that a page is drawn from, and gives that pixmap up again
 * when the page leaves the view. A page without a picture has width 0, so comparing its width with
 * the book's page width shows that it still has to be rendered.
 */
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"

#include "base/logfront.h"

#include <QImage>

#include <cstdlib>

namespace VX {

void PDFPage::generate(const Plugin::PDFPageImage& image)
{
    // Dropped first, so that a failed render leaves the page empty and not with its old picture.
    m_image = QPixmap();
    if (!image.data)
        return;
    QImage pixels(image.data, image.width, image.height, image.bytesPerLine, QImage::Format_RGB888, std::free,
                  image.data);
    if (pixels.isNull()) {
        // The image refused the buffer, so nothing else will free it.
        std::free(image.data);
    } else {
        m_image = QPixmap::fromImage(std::move(pixels));
    }
    if (m_image.isNull())
        VXLOG_CRITICAL(QStringLiteral("m_image.isNull()=%1").arg(true));
    else
        VXLOG_INFO(QStringLiteral("m_page=%1,m_image.width()=%2,m_image.height()=%3")
                       .arg(m_index)
                       .arg(m_image.width())
                       .arg(m_image.height()));
}

void PDFPage::adopt(QImage image)
{
    m_image = image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
}

QImage PDFPage::takeImage()
{
    QImage image = m_image.toImage();
    m_image = QPixmap();
    return image;
}

void PDFPage::release()
{
    if (!m_image.isNull())
        m_image = QPixmap();
}

} // namespace VX
