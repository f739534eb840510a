/*
 * Builds a centred column of an icon, two tips and a reload button. The panel does no loading
 * itself: a click only comes out as signal_reload, and the receiver decides what follows.
 */
#include "kevrin/classroomwindow/replay/replaydownloadfailpanel.h"

#include "base/locale.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

ReplayDownloadFailPanel::ReplayDownloadFailPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ReplayDownloadFailPanel"));
    setAttribute(Qt::WA_StyledBackground);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ReplayDownloadFailPanelIcon"));
    // No picture is set here, so the fixed size is what keeps the icon's space.
    icon->setFixedSize(96, 96);
    auto* tip1 = new QLabel(text("IDS_LOADING_FAILED"), this);
    tip1->setObjectName(QStringLiteral("ReplayDownloadFailPanelTip1"));
    auto* tip2 = new QLabel(text("IDS_CHECK_NETWORK_TIP"), this);
    tip2->setObjectName(QStringLiteral("ReplayDownloadFailPanelTip2"));
    m_reloadButton = new QPushButton(text("IDS_RELOAD"), this);
    m_reloadButton->setObjectName(QStringLiteral("CommonBtn1"));
    m_reloadButton->setFixedSize(98, 36);
    m_reloadButton->setCursor(Qt::PointingHandCursor);
    // Signal to signal, so no slot is needed; the click's checked argument is dropped.
    connect(m_reloadButton, &QPushButton::clicked, this, &ReplayDownloadFailPanel::signal_reload);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the one at the end share the spare height equally, which keeps the column
    // in the middle.
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(tip1, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(tip2, 0, Qt::AlignHCenter);
    layout->addSpacing(52);
    layout->addWidget(m_reloadButton, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace VX
