#pragma once

#include "kevrin/classroomwindow/board/core/iboarduploadnotifier.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/pictureimageholder.h"

#include <QFutureWatcher>
#include <QImage>
#include <QSizeF>
#include <QTransform>

namespace VX {

class BoardPictureLoader;

// An image on the board, from a member's file or an http(s) address. A member's file is
// shown at once and announced once its upload has an address; other members download the
// address into the courseware cache. Resized at its corners, turned in quarter turns from
// its tool bar. Its pixels are held only while it is in view; a large picture's are decoded off
// the GUI thread at the size it is shown, a placeholder standing in until they come.
class BoardPictureObject : public BoardStandardObject, public IBoardUploadNotifier {
    Q_OBJECT
public:
    explicit BoardPictureObject(BoardLayer* layer);
    ~BoardPictureObject() override;

    // A member adds a picture by address: announced at once.
    void setAddressSource(const QString& url);
    // A member adds their own file; it is announced after its upload.
    void setLocalSource(const QString& path);
    // The address of a received record; a picture that has a source keeps it.
    void loadAddress(const QString& url);
    void uploadSucceeded(const QString& url) override;
    int uploadId() const override { return m_uploadId; }
    void setUploadId(int id) override { m_uploadId = id; }
    // A received record's position (layer units), size (scene units) and turn.
    void setGeometry(const QPointF& position, const QSizeF& sceneSize, int rotation);

    bool hasAddress() const { return !m_address.isEmpty(); }
    QString pictureUrl() const { return m_address; }
    QString localPath() const { return m_localPath; }
    // In scene units; (0, 0) until the picture has a size.
    QSizeF pictureSceneSize() const;
    QSizeF displaySize() const { return m_displaySize; }
    int rotation() const { return m_rotation; }
    bool hasImage() const { return !m_holder.isNull(); }
    // A large picture's pixels are being decoded.
    bool isDecoding() const { return m_decoding.isRunning(); }
    const PictureImageHolder& imageHolder() const { return m_holder; }
    BoardPictureLoader* loader() const { return m_loader; }

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    void leaveViewport() override;
    void enterViewport() override;
    BoardBoundingBox* createBoundingBox() override;

    // The rotate button: a quarter turn about the centre.
    void rotate();
    // Shown whole in the visible part of the view, centred.
    void fitToView();

public slots:
    void onLoadedPictureOk();
    void onLoadedPictureError();
    void onLoadedPictureProgress(int progress);
    void onBoundingBoxResized();
    void onBoundingBoxResizing();

private:
    // http(s) addresses only; anything else is refused with a log line.
    bool acceptAddress(const QString& url, const char* from) const;
    void makeLoader(const QString& source, bool download);
    bool loadImageFile();
    bool applyRotation();
    // The size the picture takes on the screen, in device pixels, before its turn.
    QSize shownPixelSize() const;
    // Starts decoding a large picture in view that has no pixels, or too few for its size now.
    void decodeLargePicture();
    void onLargePictureDecoded();

    int m_uploadId = -1;
    QString m_address;
    QString m_localPath;
    QSizeF m_displaySize;
    int m_rotation = 0;
    // Made from a room record: shown as the record says, never fitted, selected or sent.
    bool m_fromRecord = false;
    QTransform m_matrix;
    PictureImageHolder m_holder;
    BoardPictureLoader* m_loader = nullptr;
    QFutureWatcher<QImage> m_decoding;
    // The file and size of the decode under way: a result for an older one is dropped.
    QString m_decodingPath;
    QSize m_decodingBound;
};

} // namespace VX
