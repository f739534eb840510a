/*
 * Holds the full list of classes in its own base part and a second, filtered list in a child
 * object, and decides which of the two is on show. Both subscribe to the started and finished
 * notices through their base constructor, so each keeps its own list current. Page turns go to the
 * list on show, and the child's signals are passed on as this object's own.
 */
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"

namespace VX {

SupervisionCourseManager::SupervisionCourseManager(QObject* parent)
    : SupervisionPageManager(parent)
    , m_filteredData(new SupervisionFilteredData(this))
{
    connect(m_filteredData, &SupervisionPageManager::pageCountIncreased, this, &SupervisionPageManager::pageCountIncreased);
    connect(m_filteredData, &SupervisionPageManager::pageMateUpdated, this, &SupervisionPageManager::pageMateUpdated);
    connect(m_filteredData, &SupervisionPageManager::currentPageUpdated, this, &SupervisionPageManager::currentPageUpdated);
    connect(m_filteredData, &SupervisionPageManager::currentPageUpdatedWithoutAdvance, this,
            &SupervisionPageManager::currentPageUpdatedWithoutAdvance);
}

void SupervisionCourseManager::filter(const SupervisionFilteredData::Data& data)
{
    if (data.isEmpty()) {
        resetFilter();
        return;
    }
    m_filteredData->doFilter(m_allData, data);
}

void SupervisionCourseManager::resetFilter()
{
    // The reset comes first, so that listeners calling shownPage during the signal already get the
    // full list. It emits nothing itself.
    m_filteredData->reset();
    m_pageIndex = 0;
    emit pageMateUpdated(0, pageCount(), getPageData());
}

QList<SupervisionCourseInfo> SupervisionCourseManager::shownPage() const
{
    return m_filteredData->isFiltered() ? m_filteredData->getPageData() : getPageData();
}

void SupervisionCourseManager::gotoNextPage()
{
    if (m_filteredData->isFiltered())
        m_filteredData->gotoNextPage();
    else
        SupervisionPageManager::gotoNextPage();
}

void SupervisionCourseManager::gotoPrevPage()
{
    if (m_filteredData->isFiltered())
        m_filteredData->gotoPrevPage();
    else
        SupervisionPageManager::gotoPrevPage();
}

void SupervisionCourseManager::onCourseStarted(SupervisionCourseInfo info)
{
    // Updates the full list without a signal: the child receives the same notice and reports any
    // change to the filtered pages.
    if (m_filteredData->isFiltered())
        upsert(info);
    else
        SupervisionPageManager::onCourseStarted(info);
}

void SupervisionCourseManager::onCourseFinished(SupervisionCourseInfo info)
{
    if (m_filteredData->isFiltered()) {
        removeCourse(info.course_id);
        // The hidden full list may have lost its last page, so its index is brought back into
        // range.
        clampIndex();
    } else {
        SupervisionPageManager::onCourseFinished(info);
    }
}

void SupervisionCourseManager::onFetchCourseFinished(QVector<SupervisionCourseInfo> infos)
{
    if (!m_filteredData->isFiltered()) {
        SupervisionPageManager::onFetchCourseFinished(infos);
        return;
    }
    // While filtered, fetched classes join the full list and the filtered list is rebuilt.
    mergeSorted(infos);
    m_pageIndex = 0;
    // Emits the filtered first page, which the constructor's connections forward to the listeners.
    m_filteredData->refilter(m_allData);
}

} // namespace VX
