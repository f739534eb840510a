#pragma once

#include <QPixmap>

#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideosurface.h"

namespace VX {

// Turns the first video frame into a rounded 512 x 288 thumbnail file in the user's temp folder.
// finished comes on the capture's thread once the file is written; a frame whose thumbnail cannot
// be saved is followed by the next one.
class BoardPlayerCapture : public BoardVideoSurface {
    Q_OBJECT
public:
    static constexpr int ThumbnailWidth = 512;
    static constexpr int ThumbnailHeight = 288;
    static constexpr int CornerRadius = 10;

    explicit BoardPlayerCapture(QObject* parent = nullptr);

    // The thumbnail of one picture: filled to 512 x 288 keeping its aspect, the middle part cut out,
    // corners rounded off to transparency.
    static QImage makeThumbnail(const QImage& picture);
    // "VideoSnapshot_<local time>.png" in the folder; a name already taken gets a counter.
    static QString snapshotPath(const QString& folder);

    QPixmap thumbnail() const { return m_thumbnail; }
    // The folder the file goes to; the user's temp folder unless set.
    void setFolder(const QString& folder) { m_folder = folder; }

signals:
    void finished(QString file);

private:
    void receiveFrame(const QImage& frame);

    QPixmap m_thumbnail;
    QString m_folder;
};

} // namespace VX
