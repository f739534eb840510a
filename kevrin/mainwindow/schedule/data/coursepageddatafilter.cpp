/*
 * Finds past courses by name on top of the paging of its base class. search() drops what the
 * previous text left and sends a first request, whose reply brings the counters and the first
 * courses; older pages are then asked for with the same stored text. Accepted replies reach the
 * listeners through dataModify, and the base class tells from the sending helper whether an answer
 * still counts.
 */
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"

#include "kevrin/http/coursehttphelper.h"

namespace VX {

namespace {
constexpr qint32 kSearchVersion = 1;
}

CoursePagedDataFilter* CoursePagedDataFilter::getInstance()
{
    static CoursePagedDataFilter* filter = new CoursePagedDataFilter;
    return filter;
}

CoursePagedDataFilter::CoursePagedDataFilter(QObject* parent) : CoursePagedDataHolder(parent) {}

void CoursePagedDataFilter::connectHelper(CourseHttpHelper* http)
{
    CoursePagedDataHolder::connectHelper(http);
    connect(http, &CourseHttpHelper::searchCoursePagedReply, this, &CoursePagedDataFilter::slotSearchCoursePagedReply);
    connect(http, &CourseHttpHelper::searchCoursePagedNetError, this, &CoursePagedDataFilter::onFetchDataNetError);
    connect(http, &CourseHttpHelper::getPageIndexSearchResultReply, this,
            &CoursePagedDataFilter::slotIndexSearchResultReply);
    connect(http, &CourseHttpHelper::getPageIndexSearchResultNetError, this,
            &CoursePagedDataFilter::onFetchDataNetError);
}

void CoursePagedDataFilter::sendPageRequest(CourseHttpHelper* http, quint32 index)
{
    GetPageIndexSearchResultRequest request;
    // Uses the text stored by search(), so the pages belong to the same search as the counters.
    request.course_name = m_searchText;
    request.index = index;
    request.version = kSearchVersion;
    http->getPageIndexSearchResult(request);
}

// Sends nothing, so the courses found stay as they are until the next search.
void CoursePagedDataFilter::refresh() {}

bool CoursePagedDataFilter::fetchMore()
{
    return requestOlderPage();
}

void CoursePagedDataFilter::clear()
{
    // Answers still on their way belong to a search that is gone.
    dropRequests();
    // The search text stays; reset() forgets that too.
    m_shown = PagedRun();
}

void CoursePagedDataFilter::reset()
{
    CoursePagedDataHolder::reset();
    m_searchText.clear();
}

void CoursePagedDataFilter::search(const QString& text)
{
    if (text.isEmpty())
        return;
    clear();
    m_searchText = text;
    SearchCoursePagedRequest request;
    request.course_name = text;
    request.version = kSearchVersion;
    startMetaRequest()->searchCoursePaged(request);
}

void CoursePagedDataFilter::slotSearchCoursePagedReply(QSharedPointer<SearchCoursePagedResponse> resp)
{
    if (takeAnswer(sender(), "search") != Answer::Meta || !resp)
        return;
    if (resp->code != 0) {
        abandonRefresh();
        emit netError(resp->code, resp->errorText);
        return;
    }
    // Must come before the checks below, which read the page index from m_shown.
    takeCounters(*resp, &m_shown);
    if (resp->total == 0)
        emit searchResultEmpty();
    // A short first page is topped up at once: with a page size of 20, 3 courses ask for an older
    // page and 20 do not. Index 0 means there is none left to ask for.
    if (quint32(resp->course_list.size()) < resp->page_size && m_shown.pageIndex != 0)
        fetchMore();
    CourseDataMap page;
    increase(resp->course_list, page);
    emit dataModify(page);
}

void CoursePagedDataFilter::slotIndexSearchResultReply(QSharedPointer<GetPageIndexSearchResultResponse> resp)
{
    if (takeAnswer(sender(), "search page") != Answer::Page || !resp)
        return;
    if (resp->code != 0) {
        // Puts the index back up by one, so that the refused page is not skipped by the next
        // fetchMore.
        ++m_shown.pageIndex;
        abandonRefresh();
        emit netError(resp->code, resp->errorText);
        return;
    }
    CourseDataMap page;
    increase(resp->course_list, page);
    emit dataModify(page);
}

} // namespace VX
