#pragma once

#include <QImage>
#include <QString>
#include <QTransform>

#include <memory>

namespace VX {

// The pixels of one picture, held only while the picture is in view: the file they come
// from, the turn applied to them and, while loaded, the decoded and turned image.
class PictureImageHolder {
public:
    // Stores the path; loads it only into an image that exists (the picture is in view).
    bool setPath(const QString& path);
    bool loadFile();
    // Makes and loads the image, turned by the matrix, when there is none.
    void ensureLoaded();
    // Turns the pixels now when loaded, else when they are loaded.
    void setMatrix(const QTransform& matrix);
    void releaseImage();

    QString path() const { return m_path; }
    QTransform matrix() const { return m_matrix; }
    bool isNull() const { return !m_image || m_image->isNull(); }
    const QImage* image() const { return m_image.get(); }
    // The picture's own size as its file declares it, turned like the pixels; the decoded
    // image may be smaller (the decoding cap).
    QSize imageSize() const;
    QRect imageRect() const { return QRect(QPoint(0, 0), imageSize()); }
    int imageWidth() const { return imageSize().width(); }
    int imageHeight() const { return imageSize().height(); }

private:
    // The file as the format it seems to be, then as JPEG, then as PNG.
    bool load();

    QString m_path;
    QTransform m_matrix;
    std::unique_ptr<QImage> m_image;
    QSize m_declaredSize;
};

} // namespace VX
