/*
 * Builds a schedule page, upcoming or past, around one list widget, and routes its title bar to
 * that list: a typed code, a refresh, a trial class. Trial requests go out through m_courseApi,
 * and their two reply slots switch the trial entry back on. ScheduleViewManager holds both pages
 * and decides when they reload. The page in front is refreshed at once, while the other is only
 * marked dirty and reloads when setCurrentView() brings it forward.
 */
#include "kevrin/mainwindow/schedule/view/scheduleview.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/schedule/schedulehost.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"
#include "kevrin/mainwindow/schedule/view/courselisthistorywidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleeditbox.h"
#include "kevrin/model/course/iclassroomlauncher.h"
#include "kevrin/platform/session/appstatuslistener.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kRefreshDelayMs = 200;

QPushButton* titleButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// For 6 digits this gives ^[ \t]*[0-9]{6}[ \t]*$. Blanks around the code are allowed, so a pasted
// one fits; onInviteCodeEntered() removes them.
QString codePattern(int digits)
{
    return QStringLiteral("^[ \t]*[0-9]{%1}[ \t]*$").arg(digits);
}

// Course numbers are the service's course ids, which are not digits only (the local service's
// are words joined by "-"): letters, digits, "-" and "_", as many as a course id holds.
QString courseNumberPattern()
{
    return QStringLiteral("^[ \t]*[0-9A-Za-z_-]{1,%1}[ \t]*$").arg(ScheduleViewV2::kMaxCourseNumberLength);
}

} // namespace

// Any mode other than Upcoming makes a past page. The trial button exists only on the upcoming
// page, and the supervision button only if the user's monitor setting is not 0 as well, so code
// that uses either has to test the pointer.
ScheduleViewV2::ScheduleViewV2(int mode, QWidget* parent)
    : QFrame(parent)
    , m_mode(mode == Upcoming ? Upcoming : Past)
{
    setObjectName(QStringLiteral("ScheduleView"));
    m_editBox = new ScheduleEditBox(this);
    m_editBox->setFixedSize(240, 34);
    m_refreshBtn = titleButton(QStringLiteral("RefreshBtn"), this);
    if (m_mode == Upcoming)
        m_listPage = new CourseListFutureWidget(this);
    else
        m_listPage = new CourseListHistoryWidget(this);
    m_courseApi = new CourseHttpHelper(this);
    m_refreshTimer = new QTimer(this);
    // The timer repeats; onRefreshTimeout() stops it after the first shot.
    m_refreshTimer->setInterval(kRefreshDelayMs);
    m_appStatus = AppStatusListener::create(this);

    auto* titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("ScheduleViewTitleBar"));
    titleBar->setFixedHeight(50);
    m_titleLayout = new QHBoxLayout(titleBar);
    m_titleLayout->setContentsMargins(0, 0, 0, 10);
    m_titleLayout->setSpacing(0);
    // Beside the page's title picture (placed at 20, 112 wide).
    m_zoneNote = new QLabel(uiText("IDS_COURSE_TIME_ZONE_NOTE"), titleBar);
    m_zoneNote->setObjectName(QStringLiteral("ScheduleView_zoneNote"));
    // The picture ends at 20 + 112 = 132, so 144 leaves a gap of 12 pixels.
    m_titleLayout->addSpacing(144);
    m_titleLayout->addWidget(m_zoneNote, 0, Qt::AlignVCenter);
    updateZoneNote();
    m_titleLayout->addStretch();
    if (m_mode == Upcoming) {
        m_triesBtn = titleButton(QStringLiteral("ScheduleView_tries"), titleBar);
        m_triesBtn->setToolTip(uiText("IDS_ENTER_TRIES"));
        m_triesBtn->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        UserConfig* user = UserConfig::GetInstance();
        if (user && user->GetMonitor() != 0) {
            m_supervisionBtn = titleButton(QStringLiteral("ScheduleView_supervision"), titleBar);
            m_supervisionBtn->setToolTip(uiText("IDS_COURSE_SUPERVISION"));
            m_supervisionBtn->setAttribute(Qt::WA_LayoutUsesWidgetRect);
            m_titleLayout->addWidget(m_supervisionBtn);
        }
        m_titleLayout->addSpacing(14);
        m_titleLayout->addWidget(m_triesBtn);
        m_titleLayout->addSpacing(14);
        m_editBox->setPlaceholderText(uiText("IDS_PLEASE_ENTER_INVITE_CODE_V2"));
        // Both modes hand their text to the same slot; the pattern set here decides whether the
        // box takes an invite code or a course number.
        m_editBox->setRegExp(codePattern(CourseListBaseWidget::kInviteCodeLength));
    } else {
        m_titleLayout->addSpacing(dpiScaled(450));
        m_editBox->setPlaceholderText(uiText("IDS_INPUT_COURSE_ID_TIP"));
        m_editBox->setRegExp(courseNumberPattern());
    }
    m_titleLayout->addWidget(m_editBox);
    m_titleLayout->addSpacing(14);
    m_titleLayout->addWidget(m_refreshBtn);
    m_titleLayout->addSpacing(20);

    auto* title = new QLabel(this);
    title->setObjectName(m_mode == Upcoming ? QStringLiteral("ScheduleViewFutureTitle")
                                            : QStringLiteral("ScheduleViewHistoryTitle"));
    title->setFixedSize(112, 28);
    title->move(20, 10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(m_listPage);
    // The title is not in a layout and overlaps the title bar, so it has to be on top to be seen.
    title->raise();

    // The filter shows the button's tooltip as soon as the pointer enters, without the usual
    // delay.
    m_refreshBtn->installEventFilter(this);
    connect(m_refreshBtn, &QPushButton::clicked, this, &ScheduleViewV2::onRefreshBtnClicked);
    connect(m_refreshTimer, &QTimer::timeout, this, &ScheduleViewV2::onRefreshTimeout);
    connect(m_editBox, &CustomEditBox::enterKeyPressed, this, &ScheduleViewV2::onInviteCodeEntered);
    connect(m_editBox, &ScheduleEditBox::ok, this, &ScheduleViewV2::onInviteCodeEntered);
    if (m_triesBtn)
        connect(m_triesBtn, &QPushButton::clicked, this, &ScheduleViewV2::onTriesBtnClicked);
    if (m_supervisionBtn)
        connect(m_supervisionBtn, &QPushButton::clicked, this, &ScheduleViewV2::onSupervisionBtnClicked);
    connect(m_courseApi, &CourseHttpHelper::createTrialReply, this, &ScheduleViewV2::onCreateTrialDone);
    connect(m_courseApi, &CourseHttpHelper::createTrialNetError, this, &ScheduleViewV2::onCreateTrialNetError);
    connect(m_appStatus, &AppStatusListener::systemResume, this, &ScheduleViewV2::refresh);
    connect(m_listPage, &CourseListBaseWidget::codeAccepted, m_editBox, [this] { m_editBox->clear(); });
    // The list can open and close the trial entry too; going through setTrialEnabled() keeps the
    // button and the list in the same state.
    connect(m_listPage, &CourseListBaseWidget::openTrialEntrance, this, [this] { setTrialEnabled(true); });
    connect(m_listPage, &CourseListBaseWidget::closeTrialEntrance, this, [this] { setTrialEnabled(false); });
}

void ScheduleViewV2::updateZoneNote()
{
    // Course times are shown in the service's zone: said where the machine keeps another.
    const QDateTime now = QDateTime::currentDateTime();
    const int shown = TimeCalibrator::instance()->fromTimeT(now.toSecsSinceEpoch()).offsetFromUtc();
    // Offsets are compared, not zone names: with 28800 seconds for the service and 3600 for the
    // machine the note shows, while another zone that is also at 28800 hides it.
    m_zoneNote->setVisible(shown != now.offsetFromUtc());
}

void ScheduleViewV2::showEvent(QShowEvent* event)
{
    // Checked at each show, since the machine's zone or its daylight saving may have changed since
    // the last one.
    updateZoneNote();
    QFrame::showEvent(event);
}

void ScheduleViewV2::refresh()
{
    m_listPage->reload();
    // With the flag cleared, setCurrentView() does not load the same page a second time.
    m_dirty = false;
}

void ScheduleViewV2::locateCurrentCourse()
{
    m_listPage->locateCurrentCourse();
}

void ScheduleViewV2::setTrialEnabled(bool enabled)
{
    // A past page has no such button, but its list is still told.
    if (m_triesBtn)
        m_triesBtn->setEnabled(enabled);
    m_listPage->setTryEnabled(enabled);
}

void ScheduleViewV2::toast(const QString& text)
{
    ToastWidget::showToast(this, text, 3000);
}

bool ScheduleViewV2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_refreshBtn) {
        if (event->type() == QEvent::Enter)
            QToolTip::showText(QCursor::pos(), uiText("IDS_REFRESH_TOOLTIP"), m_refreshBtn);
        else if (event->type() == QEvent::Leave)
            QToolTip::hideText();
    }
    // The event is passed on, so the button keeps its own hover behaviour.
    return QFrame::eventFilter(watched, event);
}

void ScheduleViewV2::onRefreshBtnClicked()
{
    // Starting a running timer restarts it, so several quick clicks lead to one reload, 200 ms
    // after the last.
    m_refreshTimer->start();
}

void ScheduleViewV2::onRefreshTimeout()
{
    // Without the stop the page would reload every 200 ms.
    m_refreshTimer->stop();
    refresh();
}

void ScheduleViewV2::onInviteCodeEntered()
{
    // Checked before the code is read, so the text stays in the box for another try after the
    // class.
    if (ClassroomWindow::currentWindow()) {
        toast(uiText("IDS_ALREADY_IN_CLASS") + QStringLiteral(",") + uiText("IDS_PLEASE_LEAVE_CLASS"));
        return;
    }
    QString code = m_editBox->text();
    // Blanks go wherever they stand: a space, 123456 and a tab become 123456.
    code.remove(QLatin1Char(' '));
    code.remove(QLatin1Char('\t'));
    // Cleared once the code led somewhere; a refused or failed one stays to be corrected.
    m_listPage->enterByCode(code);
}

// An own trial course is used again instead of asking for a new one: its window is brought forward
// if it is the open class, otherwise the host enters it. Only without one is a new trial
// requested.
void ScheduleViewV2::onTriesBtnClicked()
{
    CourseDataHolder* holder = CourseDataHolder::getInstance();
    if (holder && holder->hasOwnTrialCourse()) {
        const CourseInfo trial = holder->ownTrialCourse();
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        if (window && window->getCourseInfo().course_id == trial.course_id) {
            // activateWindow() does not bring back a minimized window, so it is restored first.
            window->showNormal();
            window->activateWindow();
        } else if (IScheduleHost* host = scheduleHost()) {
            host->EnterRoom(trial);
        }
        return;
    }
    UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    CreateTrialRequest request;
    request.host_phone = user->GetAccount();
    m_courseApi->createTrial(request);
    // Blocks a second request while one is under way. The reply has to arrive after this line,
    // because both reply slots enable the entry again and would otherwise be overruled here.
    setTrialEnabled(false);
}

void ScheduleViewV2::onSupervisionBtnClicked()
{
    // Whoever hosts the current class has to leave it before the supervision window opens.
    if (IClassroomLauncher::isHostOfCurrentClass()) {
        toast(uiText("IDS_LEAVE_CLASS_TIP"));
        return;
    }
    SupervisionWindow::showInstance();
}

void ScheduleViewV2::onCreateTrialDone(QSharedPointer<CreateTrialResponse> pResp)
{
    // A missing reply counts as -1, so the branches for 0 and 50 can use pResp without testing it.
    const int code = pResp ? pResp->code : -1;
    if (code == 0) {
        if (IScheduleHost* host = scheduleHost())
            host->EnterRoom(pResp->info);
    } else if (code == 50) {
        QString text = uiText("IDS_TRY_FREQUENT_TIP") + QStringLiteral(", ") + uiText("IDS_TRY_FREQUENT_TIP_PRE");
        // An interval of 125 gives 2 minutes and 5 seconds. A part that is 0 is left out, so 120
        // names only the minutes and 45 only the seconds.
        const int minutes = pResp->try_interval / 60;
        const int seconds = pResp->try_interval % 60;
        if (minutes != 0)
            text += QString::number(minutes) + uiText("IDS_MINUTE");
        if (seconds != 0)
            text += QString::number(seconds) + uiText("IDS_SECOND");
        text += uiText("IDS_TRY_FREQUENT_TIP_POST");
        toast(text);
    } else {
        toast(pResp ? pResp->errorText : QString());
    }
    // Reached after success and refusal alike, so the entry does not stay disabled.
    setTrialEnabled(true);
}

void ScheduleViewV2::onCreateTrialNetError(int, QString msg)
{
    toast(msg);
    // A failed request has to enable the entry as well, since onCreateTrialDone() is not the slot
    // for it.
    setTrialEnabled(true);
}

// ---------------------------------------------------------------------------

ScheduleViewManager::ScheduleViewManager(QObject* parent)
    : QObject(parent)
{
}

// Any page other than the upcoming one counts as the past page. Nothing happens until both pages
// are set.
void ScheduleViewManager::setCurrentView(QWidget* page)
{
    if (!m_futureView || !m_historyView)
        return;
    m_currentView = page == m_futureView ? m_futureView : m_historyView;
    if (m_currentView->isDirty())
        m_currentView->refresh();
}

// A finished course changes the past page: if it is in front it reloads now, otherwise it is
// marked and reloads when it next becomes current.
void ScheduleViewManager::onCourseOver()
{
    if (!m_historyView)
        return;
    if (m_historyView == m_currentView) {
        VXLOG_INFO(QStringLiteral("\"m_historyView Refresh\"=m_historyView Refresh"));
        m_historyView->refresh();
    } else {
        VXLOG_INFO(QStringLiteral("\"m_historyView setDirty\"=m_historyView setDirty"));
        m_historyView->setDirty(true);
    }
}

// Refreshes the pages after a login reply that reports a reconnect starting from sequence 0; text
// that is not a JSON object, or lacks start_seq, is ignored.
void ScheduleViewManager::onLoginResponse(QString msgData)
{
    const QJsonDocument doc = QJsonDocument::fromJson(msgData.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject body = doc.object();
    if (!body.contains(QStringLiteral("start_seq")))
        return;
    const int startSeq = body.value(QStringLiteral("start_seq")).toInt(0);
    const QJsonValue reconnect = body.value(QStringLiteral("reconnect"));
    // A start_seq of 0 with a reconnect of 1 passes. A reconnect of true or "1" does not, because
    // it must be a JSON number, whereas a start_seq that is not a number is read as 0.
    if (!(reconnect.isDouble() && reconnect.toInt(-1) == 1 && startSeq == 0))
        return;
    ScheduleViewV2* current = m_currentView;
    ScheduleViewV2* other = current == m_futureView ? m_historyView : m_futureView;
    // Without a current page there is nowhere to show the toast, and neither page is touched.
    if (!current || !other)
        return;
    ToastWidget::showToast(current, uiText("IDS_SCHEDULE_REFRESH"), 3000);
    current->refresh();
    // The hidden page is only marked, which saves a request until the user turns to it.
    other->setDirty(true);
}

} // namespace VX
