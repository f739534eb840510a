/*
 * Declares a QML view that offers gifts, loads their pictures in the background and reports the
 * selected item's id.
 */
#pragma once

#include "kevrin/common/qml/qmlwidget.h"
#include "kevrin/http/scorerecords.h"

#include <QMap>

namespace VX {

class DownloadHelper;

// The gift carousel on "Score/ScoreChooseGiftView.qml".
class ScoreChooseGiftQmlView : public QmlWidget {
    Q_OBJECT
public:
    ScoreChooseGiftQmlView(const GetAvailableGiftListResponse& list, QWidget* parent = nullptr);

    qint64 selectedItemId() const;
    int pendingDownloads() const { return m_pending.size(); }

signals:
    void selectedItemChanged(QString itemId);

public slots:
    void onDownloadImgFinished(QString filePath);

private:
    void showPicture(qint64 itemId, const QString& path);

    DownloadHelper* m_download = nullptr;
    // Maps a local target path, with forward slashes, to an item id; the entry goes when its file
    // arrives.
    QMap<QString, qint64> m_pending;
};

} // namespace VX
