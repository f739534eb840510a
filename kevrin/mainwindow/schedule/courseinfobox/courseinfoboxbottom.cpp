#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"

#include "base/widgets/toastwidget.h"
#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/mainwindow/schedule/courseinfobox/roundcornermark.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/mainwindow/uitext.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kNameWidth = 166;
constexpr int kUnavailableToastMs = 1000;

QString iconObjectName(int coursewareType)
{
    switch (coursewareType) {
    case CoursewarePdf:
        return QStringLiteral("CourseInfoBoxPDFIcon");
    case CoursewareWord:
        return QStringLiteral("CourseInfoBoxWordIcon");
    case CoursewarePpt:
        return QStringLiteral("CourseInfoBoxPPTIcon");
    case CoursewareAudio:
        return QStringLiteral("CourseInfoBoxAudioIcon");
    case CoursewareVideo:
        return QStringLiteral("CourseInfoBoxVideoIcon");
    default:
        return QString();
    }
}

} // namespace

CourseInfoBoxBottom::CourseInfoBoxBottom(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBox_btm"));
    setFixedSize(270, 40);

    m_cwBtn = new QPushButton(this);
    m_cwBtn->setObjectName(QStringLiteral("CourseInfoBox_btm_cwBtn"));
    m_cwBtn->setFlat(true);
    m_cwBtn->setCursor(Qt::PointingHandCursor);
    m_midBtn = new QPushButton(this);
    m_midBtn->setObjectName(QStringLiteral("CourseInfoBox_btm_mid"));
    m_dot = new RoundCornerMark(-1, -1, this);
    m_dot->setFixedSize(4, 4);
    m_dot->setColor(QColor(QStringLiteral("#03B5AD")));

    m_hLayout = new QHBoxLayout;
    m_hLayout->setContentsMargins(0, 0, 0, 0);
    m_hLayout->setSpacing(0);
    m_hLayout->addSpacing(14);
    m_hLayout->addWidget(m_dot);
    m_hLayout->addSpacing(2);
    m_hLayout->addWidget(m_cwBtn);
    m_hLayout->addSpacing(6);
    m_hLayout->addWidget(m_midBtn, 0, Qt::AlignVCenter);
    m_hLayout->addStretch(1);

    m_vLayout = new QVBoxLayout(this);
    m_vLayout->setContentsMargins(0, 0, 0, 0);
    m_vLayout->addStretch(1);
    m_vLayout->addLayout(m_hLayout);
    m_vLayout->addStretch(1);
}

void CourseInfoBoxBottom::fillContent(QSharedPointer<const CourseInfoObject> info)
{
    if (!info)
        return;
    const UserConfig* user = UserConfig::GetInstance();
    const bool readOnly = !user || user->GetAccount() != info->info.host_phone;
    setMate(info->info.mate_info.net_path, readOnly);
}

void CourseInfoBoxBottom::setMate(const QString& netPath, bool readOnly)
{
    const QString name = fontMetrics().elidedText(QFileInfo(netPath).fileName(), Qt::ElideMiddle, kNameWidth);
    m_cwBtn->setEnabled(!readOnly);
    m_midBtn->setEnabled(!readOnly);
    if (!readOnly)
        m_midBtn->show();
    m_cwBtn->setText(!netPath.isEmpty() ? name : uiText(readOnly ? "IDS_NO_CW" : "IDS_ADD_CW"));
    // The dot invites the host to add a courseware.
    m_dot->setVisible(!readOnly && netPath.isEmpty());
    setMateIcon(coursewareTypeFromSuffix(QFileInfo(netPath).suffix()));
}

void CourseInfoBoxBottom::setMateIcon(int coursewareType)
{
    const QString objectName = iconObjectName(coursewareType);
    if (objectName.isEmpty()) {
        if (m_iconLabel) {
            if (m_iconInLayout) {
                m_hLayout->replaceWidget(m_iconLabel, m_dot);
                m_iconInLayout = false;
            }
            m_iconLabel->hide();
        }
        return;
    }
    if (!m_iconLabel) {
        m_iconLabel = new QLabel(this);
        m_iconLabel->setFixedSize(18, 18);
    }
    if (m_iconLabel->objectName() != objectName) {
        m_iconLabel->setObjectName(objectName);
        m_iconLabel->style()->unpolish(m_iconLabel);
        m_iconLabel->style()->polish(m_iconLabel);
    }
    if (!m_iconInLayout) {
        m_hLayout->replaceWidget(m_dot, m_iconLabel);
        m_iconInLayout = true;
    }
    m_dot->hide();
    m_iconLabel->show();
}

CourseInfoHistoryBoxBottom::CourseInfoHistoryBoxBottom(QWidget* parent)
    : CourseInfoBoxBottom(parent)
{
    setObjectName(QStringLiteral("CourseInfoHistoryBoxBottom"));
    m_midBtn->hide();
    m_cwBtn->hide();
    if (m_iconLabel)
        m_iconLabel->hide();
    m_dot->hide();

    m_reportBtn = new QPushButton(uiText("IDS_COURSE_REPORT"), this);
    m_reportBtn->setFixedSize(92, 38);
    m_reportBtn->setIconSize(QSize(18, 18));
    m_reportBtn->setObjectName(QStringLiteral("CourseInfoHistoryReportBtn"));
    m_reportBtn->setCursor(Qt::PointingHandCursor);
    m_splitter = new QLabel(this);
    m_splitter->setObjectName(QStringLiteral("CourseInfoHistoryHSplitterLabel"));
    m_splitter->setFixedSize(1, 28);
    m_replayBtn = new QPushButton(uiText("IDS_COURSE_REPLAY"), this);
    m_replayBtn->setFixedSize(92, 38);
    m_replayBtn->setIconSize(QSize(18, 18));
    m_replayBtn->setObjectName(QStringLiteral("CourseInfoHistoryReplayBtn"));
    m_replayBtn->setCursor(Qt::PointingHandCursor);

    connect(m_reportBtn, &QPushButton::clicked, this, &CourseInfoHistoryBoxBottom::slotShowCourseReport);
    connect(m_replayBtn, &QPushButton::clicked, this, &CourseInfoHistoryBoxBottom::onReplayClicked);

    // The report and the replay take the courseware row's place.
    m_vLayout->removeItem(m_hLayout);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(m_reportBtn);
    row->addWidget(m_splitter, 0, Qt::AlignVCenter);
    row->addWidget(m_replayBtn);
    row->addStretch(1);
    m_vLayout->insertLayout(1, row);
}

void CourseInfoHistoryBoxBottom::slotShowCourseReport()
{
    // The history list gives the report address and title with the course; until then there
    // is nothing to open.
}

void CourseInfoHistoryBoxBottom::onReplayClicked()
{
    if (!m_noReplayReason.isEmpty()) {
        ToastWidget::showToast(this, m_noReplayReason, kUnavailableToastMs);
        return;
    }
    emit sigStartBtnClicked();
}

} // namespace VX
