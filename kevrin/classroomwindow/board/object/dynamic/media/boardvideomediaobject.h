#pragma once

#include "kevrin/classroomwindow/board/core/iboarduploadnotifier.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediaobject.h"

#include <QPointer>

namespace VX {

class BoardVideoMediaWidget;
class DownloadHelper;

// A video on the board: its snapshot with a play button. While it plays it hides behind the player
// object that shows it. The member who placed it gets a snapshot from its first frame, uploads it
// and hands every member its URL ("icon"); the others download it into the courseware folder.
class BoardVideoMediaObject : public BoardAVMediaObject, public IBoardUploadNotifier {
    Q_OBJECT
public:
    explicit BoardVideoMediaObject(BoardLayer* layer);

    // An http(s) URL, or a snapshot file our own capture wrote in the temp folder; anything else
    // is refused with a log line.
    void setIcon(const QString& icon);
    QString getIcon() const { return m_iconUrl; }
    QString snapshotPath() const { return m_snapshotPath; }
    BoardVideoMediaWidget* videoWidget() const;

    int uploadId() const override { return m_uploadId; }
    void setUploadId(int id) override { m_uploadId = id; }
    void uploadSucceeded(const QString& url) override;

    // Where the icon of a URL is cached in the user's courseware folder; empty when it cannot be.
    static QString iconCachePath(const QString& url);
    // A file our capture wrote: a regular "VideoSnapshot_*.png" right in the user's temp folder.
    static bool isOwnSnapshotFile(const QString& path);

signals:
    void snapshotted(QString icon);

protected:
    bool keepsPlayingAtEnd() const override { return true; }

private:
    void showIconFile(const QString& path);

    int m_uploadId = -1;
    QString m_snapshotPath;
    QString m_iconUrl;
    QPointer<DownloadHelper> m_download;
};

} // namespace VX
