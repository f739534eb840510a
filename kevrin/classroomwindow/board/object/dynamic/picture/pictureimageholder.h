#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTransform>

#include <memory>

namespace VX {

// The pixels of one picture, held only while the picture is in view: the file they come
// from, the turn applied to them and, while loaded, the decoded and turned image. The file's
// header is read at once; a large picture's pixels are decoded elsewhere (off the GUI thread)
// and handed in.
class PictureImageHolder {
public:
    // Pictures showing more pixels than this are not decoded on the calling thread.
    static constexpr qint64 LargePixels = 4LL * 1000 * 1000;

    // Stores the path and reads its header; a small picture is loaded only into an image that
    // exists (the picture is in view). False for a file that is not a picture.
    bool setPath(const QString& path);
    // Makes the image when there is none, and loads a small picture into it, turned.
    void ensureLoaded();
    // Turns the pixels now when loaded, else when they are loaded.
    void setMatrix(const QTransform& matrix);
    // Turns pixels already turned by the present matrix on to a new one (quarter turns lose
    // nothing).
    void turnTo(const QTransform& matrix);
    void releaseImage();

    // Whether the file is too large to decode on the GUI thread.
    bool isLarge() const;
    // In view with no pixels yet.
    bool wantsPixels() const { return m_image && m_image->isNull() && m_declaredSize.isValid(); }
    // The format the header was read as (empty: the file's own).
    QByteArray format() const { return m_format; }
    // Pixels decoded elsewhere, not yet turned: kept (turned) only while in view.
    void setDecoded(const QImage& image);

    QString path() const { return m_path; }
    QTransform matrix() const { return m_matrix; }
    bool isNull() const { return !m_image || m_image->isNull(); }
    const QImage* image() const { return m_image.get(); }
    // The picture's own size as its file declares it (its EXIF orientation applied), turned
    // like the pixels; the decoded image may be smaller (the decoding cap, the size shown).
    // Known from the header, before any pixels.
    QSize imageSize() const;
    QRect imageRect() const { return QRect(QPoint(0, 0), imageSize()); }
    int imageWidth() const { return imageSize().width(); }
    int imageHeight() const { return imageSize().height(); }

private:
    // The header as the format it seems to be, then as JPEG, then as PNG.
    bool readHeader();
    bool load();

    QString m_path;
    QByteArray m_format;
    QTransform m_matrix;
    std::unique_ptr<QImage> m_image;
    QSize m_declaredSize;
};

} // namespace VX
