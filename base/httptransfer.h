#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;

namespace VX {

// Downloads one URL into a folder under the URL's own file name, streaming to disk.
// Ends with exactly one of sig_downloadSucc or sig_downloadFailed; after a failure the
// partial file is gone. https peers are verified; plain http goes to loopback hosts only,
// and a redirect is held to the same rule and never leaves https.
class CHttpTransfer : public QObject {
    Q_OBJECT

public:
    // Code of sig_downloadFailed when the local file cannot be opened or written.
    static constexpr int FileErrorCode = -1;

    // manager may be null: the first download then makes one of its own.
    explicit CHttpTransfer(QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~CHttpTransfer() override;

    // saveDir ends with a separator. False when the URL is not acceptable, names no usable
    // file, or a download already ran on this object.
    bool httpDownload(const QString& url, const QString& saveDir);
    void abort();

    // https, or plain http to a loopback host.
    static bool IsAcceptableUrl(const QUrl& url);

    // The URL's last path segment, decoded, as one file name: separators and control
    // characters become "_". Empty when nothing usable is left ("", ".", "..").
    static QString localFileName(const QUrl& url);

signals:
    void sig_downloadSucc(QString filePath);
    void sig_downloadFailed(int code, QString errMsg);
    void sig_downloadPro(int percent);
    // Bytes received so far, whenever more arrived (also when the length is unknown).
    void sig_downloadBytes(qint64 received);

private slots:
    void httpReadyRead();
    void httpReplayError(QNetworkReply::NetworkError err);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void httpReadFinish();
    void httpRedirected(const QUrl& url);

private:
    bool openFile();
    void fail(int code, const QString& message);
    void discardFile();

    QNetworkAccessManager* m_manager = nullptr;
    // Guarded: a manager of the creator's may free its replies first.
    QPointer<QNetworkReply> m_reply;
    QFile* m_pFile = nullptr;
    QString m_filePath;
    QByteArray m_buffer;
    qint64 m_written = 0;
    qint64 m_received = 0;
    QUrl m_currentUrl;
    bool m_ownsManager = false;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace VX
