#pragma once

#include "sdk/leafpress/leafpress.h"

#include <QImage>
#include <QPixmap>
#include <QRect>

namespace VX {

// One page of a PDF book: its index and, while it is near the view, its rendered picture.
class PDFPage {
public:
    explicit PDFPage(int index) : m_index(index) {}
    virtual ~PDFPage() = default;

    // Takes the page's pixels; their buffer is freed once, when the intermediate image goes.
    void generate(const Plugin::PDFPageImage& image);
    // Takes a picture rendered elsewhere.
    void adopt(QImage image);
    void release();
    // Gives the picture away; the page holds none after.
    QImage takeImage();

    int index() const { return m_index; }
    bool hasImage() const { return !m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    QRect rect() const { return m_image.rect(); }
    const QPixmap& image() const { return m_image; }

private:
    int m_index = 0;
    QPixmap m_image;
};

} // namespace VX
