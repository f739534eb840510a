/*
 * Runs a course list page as a stack of three views: a tip panel, the main tree and a filter tree.
 * reload shows the loading tip and calls refresh; the outcome comes back through onRefreshDone,
 * which rebuilds the trees, or through one of the two error handlers, which show a tip or deal
 * with a logout code. The filter slots switch between full list and search result, and setState
 * announces the change. Trial classes and invite codes are answered here too, and a successful
 * answer enters the class through the registered schedule host.
 */
#include "kevrin/mainwindow/schedule/view/courselistbasewidget.h"

#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/netstatuslistener.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/mainwindow/schedule/schedulehost.h"
#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"
#include "kevrin/common/tippanel.h"
#include "base/uitext.h"
#include "kevrin/settings/userconfig.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
constexpr int kTrialTooFrequent = 50;

// "2分5秒": minutes only when there are some, seconds only when there are some.
QString waitingTime(int seconds)
{
    // Zero or less gives an empty text, 120 only the minutes and 45 only the seconds. There are no
    // hours: 3600 comes out as 60 minutes.
    seconds = std::max(0, seconds);
    QString text;
    if (seconds / 60 != 0)
        text += QString::number(seconds / 60) + uiText("IDS_SHORT_MINUTE");
    if (seconds % 60 != 0)
        text += QString::number(seconds % 60) + uiText("IDS_SECOND");
    return text;
}

void enterRoom(const CourseInfo& course)
{
    if (IScheduleHost* host = scheduleHost())
        host->EnterRoom(course);
    else
        VXLOG_WARNING("no main window, class not entered", course.course_id);
}

} // namespace

CourseListBaseWidget::CourseListBaseWidget(QWidget* parent)
    : QFrame(parent)
{
    m_http = new CourseHttpHelper(this);
    // A failed load is reported to the listener by onRefreshNetError; its callback starts the load
    // again.
    m_netListener = new NetStatusListener([this] { reload(); }, this);
    setObjectName(QStringLiteral("CourseListBaseWidget"));
    m_stack = new QStackedWidget(this);
    m_tipPanel = new TipPanel;
    m_stack->addWidget(m_tipPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(m_tipPanel, &TipPanel::signal_tryClicked, this, &CourseListBaseWidget::OnTryClicked);
    connect(m_http, &CourseHttpHelper::joinCourseReply, this, &CourseListBaseWidget::OnJoinCourseReply);
    connect(m_http, &CourseHttpHelper::joinCourseNetError, this, &CourseListBaseWidget::OnJoinCourseNetError);
    connect(m_http, &CourseHttpHelper::createTrialReply, this, &CourseListBaseWidget::OnCreateTrialReply);
    connect(m_http, &CourseHttpHelper::createTrialNetError, this, &CourseListBaseWidget::OnCreateTrialNetError);
}

void CourseListBaseWidget::enterByCode(const QString& text)
{
    Q_UNUSED(text);
}

void CourseListBaseWidget::locateCurrentCourse() {}

void CourseListBaseWidget::reload()
{
    showTip(TipPanel::Loading);
    refresh();
}

CourseTreeWidget* CourseListBaseWidget::filterTree()
{
    // Built on first use and again after resetTrees has dropped it; a pointer got here must not be
    // kept across a refresh.
    if (!m_filterTree)
        createFilterTree();
    return m_filterTree;
}

void CourseListBaseWidget::setTryEnabled(bool enabled)
{
    m_tipPanel->setTryEnabled(enabled);
}

void CourseListBaseWidget::setState(CourseListState state)
{
    m_state = state;
    emit statusChanged(state);
}

void CourseListBaseWidget::showTip(int tipState)
{
    m_tipPanel->setState(tipState);
    m_stack->setCurrentWidget(m_tipPanel);
}

void CourseListBaseWidget::toast(const QString& text)
{
    ToastWidget::showToast(this, text, kToastMs);
}

void CourseListBaseWidget::onRefreshDone()
{
    resetTrees();
    showData();
}

void CourseListBaseWidget::resetTrees()
{
    // Deleting a page also takes it out of the stack. Both pointers are nulled before
    // createMainTree, so nothing it calls can meet a dead tree.
    delete m_mainTree;
    delete m_filterTree;
    m_mainTree = nullptr;
    m_filterTree = nullptr;
    createMainTree();
}

void CourseListBaseWidget::showData()
{
    setState(DataShown);
    if (!m_mainTree || m_mainTree->isDataEmpty()) {
        showEmptyTip();
        m_stack->setCurrentWidget(m_tipPanel);
    } else {
        m_stack->setCurrentWidget(m_mainTree);
    }
}

void CourseListBaseWidget::showFilterResult()
{
    setState(SearchResultShown);
    CourseTreeWidget* tree = filterTree();
    // No match still counts as a search result: the state is SearchResultShown while the tip is
    // up.
    if (tree->isDataEmpty())
        showTip(TipPanel::NoSearchResult);
    else
        m_stack->setCurrentWidget(tree);
}

void CourseListBaseWidget::slotFiltResultChanged(int count)
{
    Q_UNUSED(count);
    showFilterResult();
}

void CourseListBaseWidget::slotFilterStateChanged(int state)
{
    if (state <= 0)
        showFilterResult();
    else
        showData();
}

void CourseListBaseWidget::onRefreshNetError(int code, QString msg)
{
    VXLOG_INFO("course list not loaded", code, msg);
    showTip(TipPanel::NetError);
    setState(ErrorShown);
    m_netListener->setNetErrorOccurred();
}

void CourseListBaseWidget::onRespondError(int code)
{
    // With a classroom window open, a logout code is treated like an ordinary failure and only
    // brings up the tip. Otherwise handleResponseError takes over and m_state is left as it was.
    if (isLogoutErrorCode(code) && !hasClassroomWindow()) {
        handleResponseError(code, this, QString());
        return;
    }
    showTip(TipPanel::NetError);
    setState(ErrorShown);
}

void CourseListBaseWidget::resizeEvent(QResizeEvent* event)
{
    // The stack sizes only its current page, so the panel is kept at full size even while a tree
    // is shown.
    m_tipPanel->resize(size());
    m_tipPanel->move(0, 0);
    QFrame::resizeEvent(event);
}

void CourseListBaseWidget::OnTryClicked()
{
    const UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    CreateTrialRequest request;
    request.host_phone = user->GetAccount();
    m_http->createTrial(request);
    // Off until an answer or a network error comes; both handlers turn it on again and emit
    // openTrialEntrance, the counterpart of the signal below.
    m_tipPanel->setTryEnabled(false);
    emit closeTrialEntrance();
}

void CourseListBaseWidget::OnCreateTrialReply(QSharedPointer<CreateTrialResponse> resp)
{
    if (resp && resp->code == 0) {
        enterRoom(resp->info);
    } else if (resp && resp->code == kTrialTooFrequent) {
        // A try_interval of 125 is shown as 2 minutes and 5 seconds.
        toast(uiText("IDS_TRY_FREQUENT_TIP") + QStringLiteral(", ") + uiText("IDS_TRY_FREQUENT_TIP_PRE")
              + waitingTime(resp->try_interval) + uiText("IDS_TRY_FREQUENT_TIP_POST"));
    } else if (resp) {
        toast(resp->errorText);
    }
    // Reached on every outcome, a null answer included, or the button would stay off.
    m_tipPanel->setTryEnabled(true);
    emit openTrialEntrance();
}

void CourseListBaseWidget::OnCreateTrialNetError(int code, QString msg)
{
    VXLOG_INFO("trial class not created", code);
    toast(msg);
    m_tipPanel->setTryEnabled(true);
    emit openTrialEntrance();
}

void CourseListBaseWidget::OnJoinCourseReply(QSharedPointer<JoinCourseResponse> pResp)
{
    if (!pResp)
        return;
    if (pResp->code != 0) {
        handleResponseError(pResp->code, this, pResp->errorText);
        return;
    }
    emit codeAccepted();
    enterRoom(pResp->info);
}

void CourseListBaseWidget::OnJoinCourseNetError(int code, QString msg)
{
    VXLOG_INFO("join by invite code failed", code, msg);
    // The text shown is a fixed one; msg goes only to the log, unlike in the trial's handler.
    toast(uiText("IDS_JOIN_CLASS_NET_ERROR"));
}

} // namespace VX
