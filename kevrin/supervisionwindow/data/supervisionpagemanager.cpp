/*
 * Stores classes in one flat list and works out pages from it on demand, so the list and the page
 * index are the only state to keep in step. Fetched classes are merged and sorted, while a started
 * notice replaces a known class or appends a new one. After each change the signal tells listeners
 * how much to redraw: the whole pager, the page count or only the page on show. Code that shortens
 * the list must clamp the index before it reads a page.
 */
#include "kevrin/supervisionwindow/data/supervisionpagemanager.h"

#include "base/logfront.h"
#include "kevrin/http/supervisionhttphelper.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "kevrin/websocket/websocketcoursedispatchagent.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <algorithm>
#include <cmath>

namespace VX {

bool isValidSupervisionCourse(const SupervisionCourseInfo& info)
{
    return info.room_id > 0 && info.host_uid != 0 && !info.course_id.isEmpty() && info.course_time != 0;
}

SupervisionPageManager::SupervisionPageManager(QObject* parent)
    : QObject(parent)
    , m_api(new SupervisionHttpHelper(this))
{
    // Queued connections can carry these types only once they are registered.
    qRegisterMetaType<QList<VX::SupervisionCourseInfo>>();
    qRegisterMetaType<VX::SupervisionCourseInfo>();
    connect(m_api, &SupervisionHttpHelper::fetchCourseFinished, this, &SupervisionPageManager::onFetchCourseFinished);
    connect(m_api, &SupervisionHttpHelper::fetchCourseNetError, this, &SupervisionPageManager::fetchCourseFailed);
    WebSocketCourseDispatchAgent* agent = WebSocketJobDispatcher::instance()->courseDispatchAgent();
    // The slots are virtual, so a connection made here in the base still runs the subclass's
    // override when the notice arrives.
    connect(agent, &WebSocketCourseDispatchAgent::supervisionCourseAddedNotify, this,
            &SupervisionPageManager::onCourseStarted);
    connect(agent, &WebSocketCourseDispatchAgent::supervisionCourseRemovedNotify, this,
            &SupervisionPageManager::onCourseFinished);
}

void SupervisionPageManager::fetchCourse()
{
    m_api->fetchCourse();
}

int SupervisionPageManager::pageCountOf(int courseCount)
{
    if (courseCount <= 0)
        return 0;
    // The division is done in floating point so that a part-filled page counts: with 6 to a page,
    // 13 classes give 2.17, rounded up to 3.
    return static_cast<int>(std::ceil(static_cast<float>(courseCount) / static_cast<float>(SupervisionWindow::pageSize())));
}

int SupervisionPageManager::pageCount() const
{
    return pageCountOf(m_allData.size());
}

QList<SupervisionCourseInfo> SupervisionPageManager::getPageData() const
{
    const int count = pageCount();
    // An empty list has 0 pages and index 0, which is a normal state and not logged.
    if (count != 0 && m_pageIndex >= count)
        VXLOG_CRITICAL("SupervisionPageManager::getPageData wrong page");
    if (m_allData.isEmpty() || m_pageIndex < 0)
        return {};
    const int size = SupervisionWindow::pageSize();
    const int start = size * m_pageIndex;
    if (start >= m_allData.size())
        return {};
    // mid() stops at the end of the list: page 2 of 13 classes, 6 to a page, starts at 12 and
    // holds one class.
    return m_allData.mid(start, size);
}

int SupervisionPageManager::indexOfCourse(const QString& courseId) const
{
    for (int i = 0; i < m_allData.size(); ++i) {
        if (m_allData.at(i).course_id == courseId)
            return i;
    }
    return -1;
}

bool SupervisionPageManager::isOnCurrentPage(int position) const
{
    const int size = SupervisionWindow::pageSize();
    // The upper bound is excluded: with 6 to a page, page 1 covers positions 6 to 11.
    return position >= size * m_pageIndex && position < size * (m_pageIndex + 1);
}

bool SupervisionPageManager::upsert(const SupervisionCourseInfo& info, int* position)
{
    int at = indexOfCourse(info.course_id);
    const bool replaced = at >= 0;
    if (replaced) {
        // Replacing in place keeps the position, so no other class moves to a different page.
        m_allData[at] = info;
    } else {
        m_allData.append(info);
        at = m_allData.size() - 1;
    }
    if (position)
        *position = at;
    return replaced;
}

void SupervisionPageManager::mergeSorted(const QVector<SupervisionCourseInfo>& infos)
{
    // Classes missing from the fetched set stay in the list; only a finished notice takes them
    // out.
    for (const SupervisionCourseInfo& info : infos)
        upsert(info);
    // The stable sort keeps classes with equal room ids in their present order, so a new fetch
    // does not swap them.
    std::stable_sort(m_allData.begin(), m_allData.end(),
                     [](const SupervisionCourseInfo& a, const SupervisionCourseInfo& b) { return a.room_id < b.room_id; });
}

int SupervisionPageManager::removeCourse(const QString& courseId)
{
    const int at = indexOfCourse(courseId);
    if (at >= 0)
        m_allData.removeAt(at);
    return at;
}

void SupervisionPageManager::clampIndex()
{
    const int count = pageCount();
    // An empty list goes back to index 0, since count - 1 would give -1. Otherwise an index of 2
    // with 2 pages left becomes 1.
    if (count <= 0)
        m_pageIndex = 0;
    else if (m_pageIndex >= count)
        m_pageIndex = count - 1;
}

void SupervisionPageManager::onFetchCourseFinished(QVector<SupervisionCourseInfo> infos)
{
    mergeSorted(infos);
    // Sorting may have moved any class to another page, so the view starts again from the first
    // one.
    m_pageIndex = 0;
    emit pageMateUpdated(0, pageCount(), getPageData());
}

void SupervisionPageManager::gotoNextPage()
{
    if (m_pageIndex >= pageCount())
        VXLOG_CRITICAL("SupervisionPageManager::gotoNextPage wrong page");
    if (m_pageIndex - 1 < 0) {
        VXLOG_WARNING("SupervisionPageManager::gotoNextPage: already on the first page");
        return;
    }
    --m_pageIndex;
    emit currentPageUpdated(getPageData());
}

void SupervisionPageManager::gotoPrevPage()
{
    if (m_pageIndex < 0)
        VXLOG_CRITICAL("SupervisionPageManager::gotoPrevPage wrong page");
    // This also covers the empty list, where 1 >= 0 ends the step.
    if (m_pageIndex + 1 >= pageCount()) {
        VXLOG_WARNING("SupervisionPageManager::gotoPrevPage: already on the last page");
        return;
    }
    ++m_pageIndex;
    emit currentPageUpdated(getPageData());
}

void SupervisionPageManager::onCourseStarted(SupervisionCourseInfo info)
{
    if (!isValidSupervisionCourse(info))
        VXLOG_CRITICAL("SupervisionPageManager::onCourseStarted started info is invalid");
    // Taken before the list changes, because pageCount is worked out from its present size.
    const int before = pageCount();
    int position = -1;
    if (upsert(info, &position)) {
        // A notice for a class we already list refreshes it in place.
        if (isOnCurrentPage(position))
            emit currentPageUpdatedWithoutAdvance(getPageData());
        return;
    }
    const int after = pageCount();
    if (before != after)
        emit pageCountIncreased(after);
    // A new class lands on the last page, so the page on show changes only if it is that one. With
    // 6 to a page and page 1 shown, a 13th class makes 3 pages: 3 is not 2, so only the new count
    // is sent. The very first class sends both signals.
    if (after == m_pageIndex + 1)
        emit currentPageUpdatedWithoutAdvance(getPageData());
}

void SupervisionPageManager::onCourseFinished(SupervisionCourseInfo info)
{
    const int before = pageCount();
    const int position = indexOfCourse(info.course_id);
    if (position < 0)
        return;
    // Has to be asked before the removal and the clamping, which change both the list and the
    // index it depends on.
    const bool onCurrent = isOnCurrentPage(position);
    m_allData.removeAt(position);
    clampIndex();
    const int after = pageCount();
    // The index sent may have moved: on page 2 of 13 classes, 6 to a page, the end of one leaves 2
    // pages and the clamped index 1.
    if (before != after)
        emit pageMateUpdated(m_pageIndex, after, getPageData());
    else if (onCurrent)
        emit currentPageUpdatedWithoutAdvance(getPageData());
}

} // namespace VX
