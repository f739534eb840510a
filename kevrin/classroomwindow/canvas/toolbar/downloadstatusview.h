#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace VX {

// Covers a courseware view while its file is fetched: file name, progress, size and, after
// a failure, a retry button.
class DownloadStatusView : public QFrame {
    Q_OBJECT
public:
    explicit DownloadStatusView(QWidget* parent = nullptr);

    void setFileName(const QString& name);
    void setProgress(qint64 bytes_sent, qint64 bytes_total);
    // 0 downloading, 1 succeeded, anything else failed.
    void setStatus(int status);

    // "5MB", "1.5KB", "1000<byte>": what the size label shows after its title.
    static QString sizeText(qint64 bytes);

signals:
    void signal_retryClicked();

private slots:
    void OnClickRetry();

private:
    QString progressText() const;

    QLabel* m_fileNameLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QPushButton* m_retryButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    qint64 m_totalSize = 0;
    int m_percent = 0;
};

} // namespace VX
