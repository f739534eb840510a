/*
 * Builds the bottom strip of a course card in two forms. The base form shows the courseware's name
 * with an icon or a dot, and lets only the host's account use the buttons. The history form hides
 * those widgets and lays out a report and a replay button in the same two layouts. In both,
 * fillContent() turns a course record into widget state; the history form also stores a reason
 * text for each unavailable button, and the click handlers show it or act on what was stored.
 */
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"

#include "base/widgets/toastwidget.h"
#include "kevrin/common/canvas/coursewareinfo.h"
#include "base/widgets/roundcornermark.h"
#include "base/logfront.h"
#include "kevrin/mainwindow/schedule/courseinfobox/cardlog.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/settings/userconfig.h"
#include "base/uitext.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace VX {

namespace {

constexpr int kNameWidth = 166;
constexpr int kUnavailableToastMs = 1000;

// An empty name stands for a type without an icon, and setMateIcon() then brings back the dot.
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
    // Hidden widgets take no room but the spacings stay, so the courseware button starts 14 + 2 =
    // 16 pixels in with nothing before it, 14 + 4 + 2 = 20 after the dot and 14 + 18 + 2 = 34
    // after an icon.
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
    // Only the account whose name equals the host's phone may edit. Without a user configuration
    // the card is read-only.
    const bool readOnly = !user || user->GetAccount() != info->info.host_phone;
    setMate(info->info.mate_info.net_path, readOnly);
}

void CourseInfoBoxBottom::setMate(const QString& netPath, bool readOnly)
{
    // Works on the text after the last slash: x/y/lesson.pdf gives lesson.pdf here and the suffix
    // pdf for the icon below. Cutting in the middle keeps the suffix in view when the name is
    // wider than kNameWidth.
    const QString name = fontMetrics().elidedText(QFileInfo(netPath).fileName(), Qt::ElideMiddle, kNameWidth);
    m_cwBtn->setEnabled(!readOnly);
    m_midBtn->setEnabled(!readOnly);
    if (!readOnly)
        m_midBtn->show();
    m_cwBtn->setText(!netPath.isEmpty() ? name : uiText(readOnly ? "IDS_NO_CW" : "IDS_ADD_CW"));
    // The dot invites the host to add a courseware.
    m_dot->setVisible(!readOnly && netPath.isEmpty());
    // Has to follow the dot's visibility above, because a type with an icon hides the dot again.
    setMateIcon(coursewareTypeFromSuffix(QFileInfo(netPath).suffix()));
}

// The dot and the icon share one place in the row, and m_iconInLayout records which of them holds
// it. replaceWidget() needs the widget that is there now, so the flag must change with each swap.
void CourseInfoBoxBottom::setMateIcon(int coursewareType)
{
    const QString objectName = iconObjectName(coursewareType);
    if (objectName.isEmpty()) {
        if (m_iconLabel) {
            if (m_iconInLayout) {
                m_hLayout->replaceWidget(m_iconLabel, m_dot);
                m_iconInLayout = false;
            }
            // Out of the layout the label would stay painted at its last position, so it is hidden
            // as well.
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
        // A style sheet rule that selects by object name is not applied again when the name
        // changes; unpolish and polish make the style look the rules up anew.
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

// The base constructor has already built its row. Its widgets are only hidden and remain children
// of this frame, while layoutButtons() replaces the contents of the layouts. The fillContent() of
// this class does not call the base one, which would show some of them again.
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
    m_reportBtn->setObjectName(QStringLiteral("CourseInfoHistoryReportBtn"));
    m_reportBtn->setCursor(Qt::PointingHandCursor);
    m_splitter = new QLabel(this);
    m_splitter->setObjectName(QStringLiteral("CourseInfoHistoryHSplitterLabel"));
    m_splitter->setFixedSize(1, 28);
    m_replayBtn = new QPushButton(uiText("IDS_COURSE_REPLAY"), this);
    m_replayBtn->setObjectName(QStringLiteral("CourseInfoHistoryReplayBtn"));
    m_replayBtn->setCursor(Qt::PointingHandCursor);

    connect(m_reportBtn, &QPushButton::clicked, this, &CourseInfoHistoryBoxBottom::slotShowCourseReport);
    connect(m_replayBtn, &QPushButton::clicked, this, &CourseInfoHistoryBoxBottom::onReplayClicked);
    layoutButtons();
}

namespace {

const QString kGrey = QStringLiteral("color: #BBBBBB");

// One factory for all cards, empty until set; while it is empty, slotShowCourseReport() creates a
// web view itself.
CourseInfoHistoryBoxBottom::ReportViewFactory& reportViewFactory()
{
    static CourseInfoHistoryBoxBottom::ReportViewFactory factory;
    return factory;
}

// Text without a scheme parses as a bare path with no host, so it is refused even if it looks like
// an address.
bool isWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

void CourseInfoHistoryBoxBottom::setReportViewFactory(ReportViewFactory factory)
{
    reportViewFactory() = std::move(factory);
}

// The reason texts double as state: a non-empty one makes the click handler show it and stop. Both
// are cleared before they are decided again, or a reason from an earlier fill would keep blocking
// a button that has become ready.
void CourseInfoHistoryBoxBottom::fillContent(QSharedPointer<const CourseInfoObject> info)
{
    if (!info)
        return;
    const CourseInfo& course = info->info;
    m_reportBtn->setIconSize(QSize(16, 16));
    m_replayBtn->setIconSize(QSize(16, 16));

    // Every fill states both buttons anew: a replay or report that became ready opens.
    m_reportUrl.clear();
    m_noReportReason.clear();
    if (isWebAddress(course.course_report_url)) {
        m_reportUrl = course.course_report_url;
        m_reportBtn->setIcon(QIcon(QStringLiteral(":/Image/Content/schedule/icon_myhistory_coursereport_nor.png")));
        m_reportBtn->setStyleSheet(QString());
    } else {
        m_reportBtn->setIcon(QIcon());
        m_reportBtn->setStyleSheet(kGrey);
        if (course.course_report_status == 1)
            m_noReportReason = uiText("IDS_NO_REPORT_REASON_TEACHER");
        else if (course.course_report_status == 2)
            m_noReportReason = uiText("IDS_NO_REPORT_REASON_STUDENT");
        else
            m_noReportReason = uiText("IDS_NO_REPORT");
    }

    m_noReplayReason.clear();
    m_replayBtn->setText(uiText("IDS_COURSE_REPLAY"));
    m_replayBtn->setToolTip(QString());
    // Three cases: isrecord 1 with an address can be replayed, isrecord 1 with an empty address is
    // still being generated, and any other value has no replay, even if an address is present.
    if (course.isrecord == 1 && !course.recordurl.isEmpty()) {
        m_replayBtn->setIcon(QIcon(QStringLiteral(":/Image/Content/schedule/icon_myhistory_review_nor.png")));
        m_replayBtn->setStyleSheet(QStringLiteral("color: #03B5AD"));
    } else if (course.isrecord == 1) {
        m_replayBtn->setText(uiText("IDS_GENERATING"));
        m_replayBtn->setStyleSheet(kGrey);
        m_replayBtn->setIcon(QIcon(QStringLiteral(":/Image/Content/schedule/icon_myhistory_review_disabled.png")));
        m_noReplayReason = uiText("IDS_REPLAY_IS_GENERATING");
    } else {
        m_replayBtn->setIcon(QIcon());
        m_replayBtn->setStyleSheet(kGrey);
        // A class whose replay was lost says why, on the greyed button and when it is pressed.
        m_noReplayReason = course.record_fail_msg.isEmpty() ? uiText("IDS_NO_REPLAY") : course.record_fail_msg;
        if (!course.record_fail_msg.isEmpty()) {
            // The grey is the button's own: its tool tip keeps the tip's text colour.
            m_replayBtn->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(kGrey));
            m_replayBtn->setToolTip(course.record_fail_msg);
        }
    }

    const PLoginManager::LoginInfo& user = PLoginManager::getInstance()->getLoginInfo();
    // The two lines use different kinds because only the last line per kind and course is
    // remembered. Under one kind they would replace each other and both be written on every fill.
    logCardLine("bottom", course.course_id,
                QStringLiteral("course_name=%1,course_id=%2").arg(course.course_name, course.course_id));
    logCardLine("bottom users", course.course_id,
                QStringLiteral("assist_uid=%1,host_uid=%2,uid=%3").arg(course.assist_uid).arg(course.host_uid).arg(user.uid));
    const bool teaches = user.uid == course.host_uid || user.uid == course.assist_uid;
    // The title is put together now, not on the click, so a changed nick name shows in it only
    // after the next fill. Host and assistant get the teaching title, everyone else the study
    // title.
    m_reportTitle = user.nick_name + uiText("IDS_DE") + uiText(teaches ? "IDS_TEACH_REPORT" : "IDS_STUDY_REPORT");
    layoutButtons();
}

// Runs in the constructor and again on each filled course, so it first empties both layouts.
// Deleting a layout item leaves its widget alone, which is why the buttons and the splitter label
// can be added again, while the small splitter column is made new each time.
void CourseInfoHistoryBoxBottom::layoutButtons()
{
    while (QLayoutItem* item = m_hLayout->takeAt(0))
        delete item;
    // The row itself is one of the outer layout's items: taken out, not deleted.
    while (QLayoutItem* item = m_vLayout->takeAt(0)) {
        // m_hLayout is kept in a member and added again below, so deleting it here would leave
        // that pointer dangling.
        if (item->layout() != m_hLayout)
            delete item;
    }
    auto* splitter = new QVBoxLayout;
    splitter->addSpacing(6);
    splitter->addWidget(m_splitter);
    splitter->addStretch(0);

    m_hLayout->setContentsMargins(0, 0, 0, 0);
    m_hLayout->setSpacing(0);
    m_hLayout->addSpacing(13);
    m_hLayout->addWidget(m_reportBtn);
    m_hLayout->addLayout(splitter);
    m_hLayout->addWidget(m_replayBtn);
    m_hLayout->addSpacing(16);

    m_vLayout->setContentsMargins(0, 0, 0, 0);
    m_vLayout->addStretch(1);
    m_vLayout->addLayout(m_hLayout);
    m_vLayout->addSpacing(16);
}

// Climbs at most three parents and stops early at the top. With a single parent the result is that
// parent, and without one it is this strip itself.
QWidget* CourseInfoHistoryBoxBottom::toastParent()
{
    QWidget* target = this;
    for (int level = 0; level < 3 && target->parentWidget(); ++level)
        target = target->parentWidget();
    return target;
}

void CourseInfoHistoryBoxBottom::slotShowCourseReport()
{
    // Before the first fill both the reason and the address are empty; the second test covers
    // that, and the toast falls back to the general text.
    if (!m_noReportReason.isEmpty() || m_reportUrl.isEmpty()) {
        ToastWidget::showToast(toastParent(), m_noReportReason.isEmpty() ? uiText("IDS_NO_REPORT") : m_noReportReason,
                               kUnavailableToastMs);
        return;
    }
    const QUrl url(m_reportUrl, QUrl::TolerantMode);
    // A factory may also return null, and the built-in web view is then used as if none were set.
    QWidget* view = reportViewFactory() ? reportViewFactory()(url) : nullptr;
    if (!view) {
        auto* web = new QWebEngineView;
        web->load(url);
        web->reload();
        view = web;
    }
    // A window of its own, but owned by the card's window: it goes when that window goes and
    // never keeps the program running after it.
    view->setParent(window(), Qt::Window);
    view->setAttribute(Qt::WA_QuitOnClose, false);
    // Each click makes a new window, so a closed one must free itself instead of staying with its
    // parent.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(m_reportTitle);
    view->setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    view->resize(400, 768);
    // setParent() leaves a widget hidden, so it has to be shown explicitly, after its title and
    // size are set.
    view->show();
}

// Only decides whether a replay is available; starting it is left to whoever is connected to the
// signal.
void CourseInfoHistoryBoxBottom::onReplayClicked()
{
    if (!m_noReplayReason.isEmpty()) {
        ToastWidget::showToast(toastParent(), m_noReplayReason, kUnavailableToastMs);
        return;
    }
    emit sigStartBtnClicked();
}

} // namespace VX
