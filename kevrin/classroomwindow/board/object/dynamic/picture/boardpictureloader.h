#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace VX {

class DownloadHelper;

// Fetches one picture's address into the signed-in user's courseware cache, under the one
// cache name of every downloaded file, or keeps the path of a member's own file.
class BoardPictureLoader : public QObject {
    Q_OBJECT
public:
    // A download stops beyond this.
    static constexpr qint64 MaxDownloadBytes = 64LL * 1024 * 1024;

    // An http(s) address is downloaded; anything else is a local file path.
    BoardPictureLoader(const QString& source, QObject* parent);

    QUrl url() const { return m_url; }
    QString localPath() const { return m_localPath; }
    // Empty without an address, without a signed-in user, or for an address whose file
    // name cannot be a cache name.
    QString cachePath() const;
    bool isCached() const;
    // A download that cannot start reports loadedError.
    bool startDownload();
    // Caches the member's own file under the uploaded address, so it is never downloaded.
    // A half copy never counts: the copy is made aside and moved into place.
    bool storeLocalCopy(const QString& url);

signals:
    void loadedOk();
    void loadedError();
    void loadedProgress(int progress);

private slots:
    void onDownloadOk(QString file);
    void onDownloadError(QString file, int code, QString message);
    void onDownloadProgress(QString file, qint64 sentBytes, qint64 totalBytes);

private:
    QUrl m_url;
    QString m_localPath;
    DownloadHelper* m_downloader = nullptr;
};

} // namespace VX
