/*
 * Feeds the past-course page from the paged holder and opens replays by course id. List results
 * and error replies go to the base page's slots. Replay lookups run through a second
 * CourseHttpHelper, and their handlers end in a replay or a toast without touching the list state.
 */
#include "kevrin/mainwindow/schedule/view/courselisthistorywidget.h"

#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/schedule/schedulehost.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/schedule/view/coursepagedtreewidget.h"
#include "kevrin/common/tippanel.h"
#include "base/uitext.h"

#include <QStackedWidget>

namespace VX {

CourseListHistoryWidget::CourseListHistoryWidget(QWidget* parent)
    : CourseListBaseWidget(parent)
{
    m_recordHttp = new CourseHttpHelper(this);
    CoursePagedDataHolder* holder = CoursePagedDataHolder::getInstance();
    connect(holder, &CoursePagedDataHolder::refreshDone, this, &CourseListHistoryWidget::onRefreshDone);
    connect(holder, &CoursePagedDataHolder::netError, this, &CourseListHistoryWidget::onRefreshNetError);
    connect(holder, &CoursePagedDataHolder::fetchDataError, this, &CourseListHistoryWidget::onRespondError);
    // The search has its own data object. Only its error replies come to the page from here; its
    // network errors are toasted by the filter tree itself.
    connect(CoursePagedDataFilter::getInstance(), &CoursePagedDataFilter::fetchDataError, this,
            &CourseListHistoryWidget::onRespondError);
    connect(m_recordHttp, &CourseHttpHelper::signalGetRecordInfoReply, this,
            &CourseListHistoryWidget::onGetRecordInfoReply);
    connect(m_recordHttp, &CourseHttpHelper::signalGetRecordInfoNetError, this,
            &CourseListHistoryWidget::onGetRecordInfoNetError);
}

void CourseListHistoryWidget::refresh()
{
    CoursePagedDataHolder::getInstance()->refresh();
}

void CourseListHistoryWidget::createMainTree()
{
    m_mainTree = new CoursePagedTreeWidget;
    m_stack->addWidget(m_mainTree);
    m_mainTree->initialize();
}

void CourseListHistoryWidget::createFilterTree()
{
    auto* tree = new CoursePagedTreeWithFilter;
    m_filterTree = tree;
    m_stack->addWidget(tree);
    connect(tree, &CoursePagedTreeWithFilter::filterResultChanged, this,
            &CourseListHistoryWidget::slotFiltResultChanged);
    // This only connects the tree to the search data and loads nothing. Without it no search
    // result would reach the tree.
    tree->initialize();
}

void CourseListHistoryWidget::showEmptyTip()
{
    // An error tip outranks the empty one and is left standing.
    if (m_state != ErrorShown)
        m_tipPanel->setState(TipPanel::NoHistoryCourse);
}

void CourseListHistoryWidget::enterByCode(const QString& text)
{
    // The text is sent as a course id just as typed, without the length limit that invite codes
    // have.
    if (text.isEmpty())
        return;
    CourseCommonRequest request;
    request.course_id = text;
    m_recordHttp->getRecordInfo(request);
}

void CourseListHistoryWidget::search(const QString& text)
{
    if (!m_mainTree || m_state == ErrorShown)
        return;
    // Clearing the search text leads straight back to the list, without a search.
    if (text.isEmpty()) {
        showData();
        return;
    }
    showTip(TipPanel::Searching);
    filterTree()->setFilterText(text);
}

void CourseListHistoryWidget::onGetRecordInfoReply(QSharedPointer<GetRecordInfoResponse> pResp)
{
    if (!pResp)
        return;
    // The order of the tests picks the message: a refused request first, then a course without a
    // recording, then a recording without an address. For example, code 0 with isrecord 1 and an
    // empty recordurl gives the "not ready" toast.
    if (pResp->code != 0) {
        toast(pResp->errorText);
    } else if (pResp->info.isrecord != 1) {
        toast(uiText("IDS_COURSE_REPLAY_NOT_SET"));
    } else if (!pResp->info.recordurl.isEmpty()) {
        emit codeAccepted();
        if (IScheduleHost* host = scheduleHost())
            host->EnterRoomReplay(pResp->info);
    } else {
        toast(uiText("IDS_COURSE_REPLAY_NOT_READY"));
    }
}

void CourseListHistoryWidget::onGetRecordInfoNetError(int code, QString msg)
{
    Q_UNUSED(code);
    Q_UNUSED(msg);
    toast(uiText("IDS_WATCH_REPLAY_NET_ERROR"));
}

} // namespace VX
