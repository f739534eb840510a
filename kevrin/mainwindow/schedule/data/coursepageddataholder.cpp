/*
 * Loads a paged list from its last page down to page 0 and keeps two runs of it: the one shown
 * and, during a refresh, the one being gathered. refresh asks for the meta answer, which brings
 * the counters and the newest courses; if those are few, one older page is fetched before
 * finishRefresh makes the gathered run the shown one. After that fetchMore adds a page at a time.
 * Reply slots go through takeAnswer first, and activeRun picks the run they change by
 * m_refreshing, so the page index has to be put right before that flag changes.
 */
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"

#include "base/logfront.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

namespace VX {

namespace {

constexpr qint32 kPagedVersion = 1;

// Courses that increase left out are not counted, so the result may stay below the announced total
// with every page loaded; the page index reaching 0 then ends the paging.
int courseCount(const CourseDataMap& courses)
{
    int count = 0;
    for (const CourseObjects& day : courses)
        count += day.size();
    return count;
}

// Later pages reach back in time: their courses go after those a day already has.
void mergePage(const CourseDataMap& page, CourseDataMap* into)
{
    for (auto day = page.constBegin(); day != page.constEnd(); ++day) {
        // A day can be split across pages: with 15:00 and 14:00 already in and 09:00 on the older
        // page, appending gives 15:00, 14:00, 09:00. Nothing is sorted again here, so pages have
        // to be merged from newest to oldest.
        auto found = into->find(day.key());
        if (found == into->end())
            into->insert(day.key(), day.value());
        else
            found->append(day.value());
    }
}

} // namespace

CoursePagedDataHolder* CoursePagedDataHolder::getInstance()
{
    static CoursePagedDataHolder holder;
    return &holder;
}

CoursePagedDataHolder::CoursePagedDataHolder(QObject* parent) : QObject(parent)
{
    CourseInfoObject::registerMetaTypes();
    const WebSocketCourseDispatchAgent* agent = WebSocketJobDispatcher::instance()->courseDispatchAgent();
    connect(agent, &WebSocketCourseDispatchAgent::historyCourseUpdateNotify, this,
            &CoursePagedDataHolder::slotCourseUpdated);
    connect(agent, &WebSocketCourseDispatchAgent::historyCourseDeleteNotify, this,
            &CoursePagedDataHolder::slotCourseDeleted);
    connect(agent, &WebSocketCourseDispatchAgent::historyListUpdatedNotify, this,
            &CoursePagedDataHolder::slotListUpdated);
}

CoursePagedDataHolder::~CoursePagedDataHolder() = default;

void CoursePagedDataHolder::connectHelper(CourseHttpHelper* http)
{
    connect(http, &CourseHttpHelper::getCoursePagedMetaReply, this, &CoursePagedDataHolder::slotGetPagedMetaReply);
    connect(http, &CourseHttpHelper::getCoursePagedMetaNetError, this, &CoursePagedDataHolder::onFetchDataNetError);
    connect(http, &CourseHttpHelper::getPageIndexCoursesReply, this, &CoursePagedDataHolder::slotGetPageCoursesReply);
    connect(http, &CourseHttpHelper::getPageIndexCoursesNetError, this, &CoursePagedDataHolder::onFetchDataNetError);
}

void CoursePagedDataHolder::sendPageRequest(CourseHttpHelper* http, quint32 index)
{
    GetPageIndexCoursesRequest request;
    request.index = index;
    request.version = kPagedVersion;
    http->getPageIndexCourse(request);
}

CourseHttpHelper* CoursePagedDataHolder::startMetaRequest()
{
    dropRequests();
    m_metaHttp = new CourseHttpHelper(this);
    connectHelper(m_metaHttp);
    return m_metaHttp;
}

CourseHttpHelper* CoursePagedDataHolder::startPageRequest()
{
    m_pageHttp = new CourseHttpHelper(this);
    connectHelper(m_pageHttp);
    return m_pageHttp;
}

// Has to run while m_refreshing still points to the run that sent the page: requestOlderPage took
// its index from 4 to 3, and this puts it back to 4.
void CoursePagedDataHolder::dropRequests()
{
    // The page on its way will be asked for again.
    if (m_pageHttp)
        ++activeRun().pageIndex;
    // The front ends stay until their answers come, which are then dropped.
    m_metaHttp.clear();
    m_pageHttp.clear();
}

CoursePagedDataHolder::Answer CoursePagedDataHolder::takeAnswer(QObject* sender, const char* what)
{
    Answer answer = Answer::Stale;
    // A cleared QPointer equals a null sender, so the sender itself is tested first.
    if (sender && sender == m_metaHttp) {
        answer = Answer::Meta;
        m_metaHttp.clear();
    } else if (sender && sender == m_pageHttp) {
        answer = Answer::Page;
        m_pageHttp.clear();
    } else {
        VXLOG_INFO("answer of a superseded course request dropped", what);
    }
    // The sender is still emitting the signal that led here, so it must not be deleted at once.
    if (sender)
        sender->deleteLater();
    return answer;
}

void CoursePagedDataHolder::takeCounters(const CoursePagedResponse& resp, PagedRun* run)
{
    run->total = resp.total;
    run->pages = resp.pages;
    run->pageSize = resp.page_size;
    // With 5 pages the newest has index 4. No pages gives 0, as stepping below it would wrap round
    // to a huge unsigned index.
    run->pageIndex = resp.pages > 0 ? resp.pages - 1 : 0;
}

void CoursePagedDataHolder::increase(const QVector<CourseInfo>& list, CourseDataMap& out)
{
    out.clear();
    for (const CourseInfo& info : list) {
        // The cleared flag puts the latest day first; it must match the flag in the run's keys,
        // because the map's order depends on it.
        const SortableDateString day = SortableDateString::ofCourseTime(info.course_time, false);
        if (!day.isValid()) {
            VXLOG_WARNING("course without a valid start left out", info.course_id, info.course_time);
            continue;
        }
        out[day].append(QSharedPointer<CourseInfoObject>::create(info));
    }
    for (CourseObjects& day : out) {
        if (day.size() > 1)
            sortCoursesByTime(&day, false);
    }
    if (out.isEmpty()) {
        VXLOG_CRITICAL("CoursePagedDataHolder::increase next page data is empty");
        return;
    }
    mergePage(out, &activeRun().courses);
}

// The key must have ascending cleared like the stored ones, since operator< reads the flag of its
// left operand. The pointer leads into m_shown and is good only until that map next changes.
const CourseObjects* CoursePagedDataHolder::coursesOfDay(const SortableDateString& day) const
{
    const auto found = m_shown.courses.constFind(day);
    return found == m_shown.courses.constEnd() ? nullptr : &found.value();
}

int CoursePagedDataHolder::indexOfDay(const SortableDateString& day) const
{
    const auto found = m_shown.courses.constFind(day);
    return found == m_shown.courses.constEnd() ? -1 : int(std::distance(m_shown.courses.constBegin(), found));
}

void CoursePagedDataHolder::refresh()
{
    // Comes before the flag is set: a page on its way belongs to the run active until now, and its
    // index must go back there.
    dropRequests();
    m_refreshing = true;
    m_next = PagedRun();
    GetCoursePagedMetaRequest request;
    request.version = kPagedVersion;
    startMetaRequest()->getCoursePagedMeta(request);
}

bool CoursePagedDataHolder::fetchMore()
{
    // The pages shown are about to be replaced.
    if (m_refreshing)
        return false;
    return requestOlderPage();
}

bool CoursePagedDataHolder::hasMorePages() const
{
    return m_shown.total > 0 && m_shown.pageSize > 0 && m_shown.pageIndex > 0
        && quint64(courseCount(m_shown.courses)) < m_shown.total;
}

void CoursePagedDataHolder::reset()
{
    dropRequests();
    m_refreshing = false;
    m_shown = PagedRun();
    m_next = PagedRun();
}

bool CoursePagedDataHolder::requestOlderPage()
{
    PagedRun& run = activeRun();
    if (run.total == 0 || run.pageSize == 0 || run.pageIndex == 0 || m_pageHttp)
        return false;
    // Everything announced is in; pages beyond it would be empty.
    if (quint64(courseCount(run.courses)) >= run.total)
        return false;
    // Lowered before the answer is in; the failure paths and dropRequests raise it again. Three
    // pages start at index 2, so page 1 is asked for, then page 0, and then the check above stops.
    --run.pageIndex;
    sendPageRequest(startPageRequest(), run.pageIndex);
    return true;
}

void CoursePagedDataHolder::finishRefresh()
{
    // Run and flag are settled before the signal, so a slot reads the new pages and may call
    // fetchMore at once.
    m_shown = m_next;
    m_next = PagedRun();
    m_refreshing = false;
    emit refreshDone();
}

void CoursePagedDataHolder::abandonRefresh()
{
    if (!m_refreshing)
        return;
    m_refreshing = false;
    m_next = PagedRun();
}

void CoursePagedDataHolder::slotGetPagedMetaReply(QSharedPointer<GetCoursePagedMetaResponse> resp)
{
    if (takeAnswer(sender(), "meta") != Answer::Meta || !resp)
        return;
    if (resp->code != 0) {
        abandonRefresh();
        emit fetchDataError(resp->code);
        return;
    }
    takeCounters(*resp, &activeRun());
    CourseDataMap page;
    increase(resp->course_list, page);
    // Ten or more courses finish at once. With 4 of 25 courses and 3 pages, page 1 is requested
    // and slotGetPageCoursesReply finishes instead. requestOlderPage is tested last because it
    // sends; when it sends nothing, no answer will follow, so the refresh ends here.
    if (resp->course_list.size() >= kFullFirstPage || activeRun().pageIndex == 0 || !requestOlderPage())
        finishRefresh();
}

void CoursePagedDataHolder::slotGetPageCoursesReply(QSharedPointer<GetPageIndexCoursesResponse> resp)
{
    if (takeAnswer(sender(), "page") != Answer::Page || !resp)
        return;
    if (resp->code != 0) {
        // Before abandonRefresh, which switches activeRun back to the shown run: a page failing
        // during a refresh must not raise the shown index.
        ++activeRun().pageIndex;
        abandonRefresh();
        emit fetchDataError(resp->code);
        return;
    }
    CourseDataMap page;
    increase(resp->course_list, page);
    if (m_refreshing)
        finishRefresh();
    else
        emit dataModify(page);
}

void CoursePagedDataHolder::onFetchDataNetError(int code, QString msg)
{
    const Answer answer = takeAnswer(sender(), "failure");
    if (answer == Answer::Stale)
        return;
    // A failed page is asked for again by the next fetchMore.
    if (answer == Answer::Page)
        ++activeRun().pageIndex;
    abandonRefresh();
    emit netError(code, msg);
}

void CoursePagedDataHolder::slotCourseUpdated(int id, QJsonObject obj)
{
    Q_UNUSED(id);
    const QJsonValue course = obj.value(QLatin1String("course"));
    if (!course.isObject())
        return;
    CourseInfo info;
    parseCourseInfo(course.toObject(), &info);
    if (info.course_id.isEmpty())
        return;
    // The run being gathered is patched too, or the old details would come back when it replaces
    // the shown one.
    for (CourseDataMap* courses : {&m_shown.courses, &m_next.courses}) {
        for (const CourseObjects& day : qAsConst(*courses)) {
            for (const auto& object : day) {
                if (object->info.course_id == info.course_id) {
                    object->setInfo(info);
                    emit object->updated();
                }
            }
        }
    }
}

void CoursePagedDataHolder::slotCourseDeleted(int id, QJsonObject obj)
{
    Q_UNUSED(id);
    Q_UNUSED(obj);
    // Loads anew instead of removing one object, so the counters come from a fresh meta answer.
    // Pages added by fetchMore have to be asked for again afterwards.
    refresh();
}

void CoursePagedDataHolder::slotListUpdated()
{
    refresh();
}

} // namespace VX
