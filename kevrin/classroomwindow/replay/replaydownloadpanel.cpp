/*
 * Stacks an icon, a tip, a progress bar and a percentage label in a centred column. The caller
 * drives it through setProgress and setTip; the panel itself does no downloading.
 */
#include "kevrin/classroomwindow/replay/replaydownloadpanel.h"

#include "base/locale.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace VX {

ReplayDownloadPanel::ReplayDownloadPanel(QWidget* parent) : QFrame(parent)
{
    // The object names are what the skin's rules select on, spelling included.
    setObjectName(QStringLiteral("ReplayDwonloadPanel"));
    setAttribute(Qt::WA_StyledBackground);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ReplayDwonloadPanelIcon"));
    icon->setFixedSize(296, 113);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ReplayDwonloadPanelProgressBar"));
    m_progressBar->setFixedHeight(8);
    m_progressBar->setFixedWidth(600);
    // The percentage has its own label below, so the bar's text is off.
    m_progressBar->setTextVisible(false);
    // A new QProgressBar starts below its minimum; 0 makes it agree with the label's first text.
    m_progressBar->setValue(0);

    m_tipLabel = new QLabel(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_REPLAY_LOADING")), this);
    m_tipLabel->setObjectName(QStringLiteral("ReplayDwonloadPanelLoadingTip"));
    m_progressLabel = new QLabel(QStringLiteral("0%"), this);
    m_progressLabel->setObjectName(QStringLiteral("ReplayDwonloadPanelProgressLabel"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_tipLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(m_progressBar, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(m_progressLabel, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// setProgress(40) moves the bar to 40 and shows "40%". QProgressBar ignores a value outside its
// range, so setProgress(120) leaves the bar where it was while the label reads "120%".
void ReplayDownloadPanel::setProgress(int percent)
{
    m_progressBar->setValue(percent);
    m_progressLabel->setText(QStringLiteral("%1%").arg(percent));
}

void ReplayDownloadPanel::setTip(const QString& tip) { m_tipLabel->setText(tip); }

} // namespace VX
