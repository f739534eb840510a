/*
 * Builds a centred block with the file name, a progress bar and a status row, and turns byte
 * counts and status codes into its texts. setProgress keeps the last percent, so setStatus(0) can
 * write the downloading text again without new numbers. A failure shows the retry button, whose
 * click goes out as signal_retryClicked; the view starts no download itself.
 */
#include "kevrin/classroomwindow/canvas/toolbar/downloadstatusview.h"

#include "base/locale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

DownloadStatusView::DownloadStatusView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("DownloadStatusView"));
    m_fileNameLabel = new QLabel(this);
    m_fileNameLabel->setObjectName(QStringLiteral("DownloadViewFileNameLabel"));
    // A name with markup in it is shown as it stands; QLabel would otherwise guess and render it
    // as rich text.
    m_fileNameLabel->setTextFormat(Qt::PlainText);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("DownloadViewStatusLabel"));
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("DownloadViewFileSizeLabel"));
    m_retryButton = new QPushButton(text("IDS_RETRY"), this);
    m_retryButton->setObjectName(QStringLiteral("DownloadViewRetryBtn"));
    m_retryButton->setFlat(true);
    m_retryButton->setCursor(Qt::PointingHandCursor);
    m_retryButton->hide();
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ReplayDwonloadPanelProgressBar"));
    m_progressBar->setFixedSize(600, 8);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_statusLabel);
    row->addWidget(m_retryButton);
    row->addStretch();
    row->addWidget(m_sizeLabel);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_fileNameLabel);
    box->addWidget(m_progressBar);
    box->addLayout(row);

    // Stretches on both sides keep the block in the middle, and the bar's fixed 600 pixels set its
    // least width.
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch();
    centre->addLayout(box);
    centre->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addLayout(centre);
    outer->addStretch();

    connect(m_retryButton, &QPushButton::clicked, this, &DownloadStatusView::OnClickRetry);
}

void DownloadStatusView::setFileName(const QString& name) { m_fileNameLabel->setText(name); }

QString DownloadStatusView::progressText() const
{
    return text("IDS_DOWNLOADING") + QStringLiteral(": ") + QString::number(m_percent) + QLatin1Char('%');
}

QString DownloadStatusView::sizeText(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * 1024;
    if (bytes < kKiB)
        return QString::number(bytes) + text("IDS_BYTE");
    // Up to three significant digits, without trailing zeros: 2560 / 1024 gives "2.5KB".
    if (bytes < kMiB)
        return QString::number(double(bytes) / kKiB, 'g', 3) + QStringLiteral("KB");
    return QString::number(double(bytes) / kMiB, 'g', 3) + QStringLiteral("MB");
}

void DownloadStatusView::setProgress(qint64 bytes_sent, qint64 bytes_total)
{
    // Multiplying first keeps the integer division from losing the fraction: 512 of 2048 is 51200
    // / 2048 = 25, while 512 / 2048 would be 0. A total of 0 or less counts as 0 %.
    m_percent = bytes_total > 0 ? int(bytes_sent * 100 / bytes_total) : 0;
    m_progressBar->setValue(qBound(0, m_percent, 100));
    m_statusLabel->setText(progressText());
    // The size label is written when the total changes; a total of 0 leaves the last size in
    // place.
    if (bytes_total == 0 || bytes_total == m_totalSize)
        return;
    m_totalSize = bytes_total;
    m_sizeLabel->setText(text("IDS_SIZE") + QStringLiteral(": ") + sizeText(bytes_total));
}

void DownloadStatusView::setStatus(int status)
{
    switch (status) {
    case 0:
        m_statusLabel->setText(progressText());
        // Hides the button left over from a failed try.
        m_retryButton->hide();
        break;
    case 1:
        m_statusLabel->setText(text("IDS_DOWNLOAD_SUCCEED"));
        m_retryButton->hide();
        break;
    default:
        m_statusLabel->setText(text("IDS_DOWNLOAD_FAILED"));
        m_retryButton->show();
        break;
    }
}

void DownloadStatusView::OnClickRetry() { emit signal_retryClicked(); }

} // namespace VX
