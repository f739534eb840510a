/*
 * Ties the upcoming-course page to the CourseDataHolder singleton: refresh asks the holder, and
 * its finished, network-error and error-reply signals come back into the page's slots. Searching,
 * locating a course and reacting to a changed count all do nothing until createMainTree has run.
 * An invite code is matched against the holder's own courses first and goes to the server only
 * when none fits.
 */
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"

#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/schedule/schedulehost.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/coursetreewithfilter.h"
#include "kevrin/common/tippanel.h"

#include <QStackedWidget>

namespace VX {

CourseListFutureWidget::CourseListFutureWidget(QWidget* parent)
    : CourseListBaseWidget(parent)
{
    CourseDataHolder* holder = CourseDataHolder::getInstance();
    connect(holder, &CourseDataHolder::refreshFinished, this, &CourseListFutureWidget::onRefreshDone);
    connect(holder, &CourseDataHolder::refreshNetError, this, &CourseListFutureWidget::onRefreshNetError);
    connect(holder, &CourseDataHolder::refreshErrorRespond, this, &CourseListFutureWidget::onRespondError);
}

void CourseListFutureWidget::refresh()
{
    CourseDataHolder::getInstance()->refresh();
}

void CourseListFutureWidget::createMainTree()
{
    m_mainTree = new CourseTreeWidget;
    m_stack->addWidget(m_mainTree);
    m_mainTree->initialize();
    CourseDataHolder* holder = CourseDataHolder::getInstance();
    // These connections join the holder to the page, not to the new tree, so they would pile up if
    // this ran again. UniqueConnection keeps the slot at one call per signal.
    connect(holder, &CourseDataHolder::courseDeleted, this, &CourseListFutureWidget::slotCourseCountChanged,
            Qt::UniqueConnection);
    connect(holder, &CourseDataHolder::courseAdded, this, &CourseListFutureWidget::slotCourseCountChanged,
            Qt::UniqueConnection);
}

void CourseListFutureWidget::createFilterTree()
{
    auto* tree = new CourseTreeWithFilter;
    m_filterTree = tree;
    m_stack->addWidget(tree);
    connect(tree, &CourseTreeWithFilter::resultChanged, this, &CourseListFutureWidget::slotFiltResultChanged);
    connect(tree, &CourseTreeWithFilter::filterStateChanged, this, &CourseListFutureWidget::slotFilterStateChanged);
}

void CourseListFutureWidget::showEmptyTip()
{
    // In the error state the panel keeps its error tip; an empty list must not replace it.
    if (m_state != ErrorShown)
        m_tipPanel->setState(TipPanel::NoCourse);
}

void CourseListFutureWidget::showTree(CourseTreeWidget* tree)
{
    // The null test matters because m_mainTree may be null as well: two nulls would compare equal
    // and show data that has no tree.
    if (tree && tree == m_mainTree)
        showData();
    else
        showFilterResult();
}

void CourseListFutureWidget::enterByCode(const QString& text)
{
    // Longer texts are no invite code: nothing is joined.
    if (text.isEmpty() || text.size() > kInviteCodeLength)
        return;
    // A course already in the list is entered without a request.
    if (const QSharedPointer<CourseInfoObject> course = CourseDataHolder::getInstance()->findByInvitationCode(text)) {
        emit codeAccepted();
        if (IScheduleHost* host = scheduleHost())
            host->EnterRoom(course->info);
        return;
    }
    JoinCourseRequest request;
    request.invite_code = text;
    m_http->joinCourse(request);
}

void CourseListFutureWidget::search(const QString& text)
{
    if (!m_mainTree || m_state == ErrorShown)
        return;
    // The tip goes up before the filter text is set, so a result reported during that call
    // replaces the tip instead of being covered by it.
    showTip(TipPanel::Searching);
    filterTree()->setFilterText(text);
}

void CourseListFutureWidget::locateCurrentCourse()
{
    // Before the first list there is no tree to scroll: the loading tip stays.
    if (!m_mainTree)
        return;
    showTip(TipPanel::Loading);
    m_mainTree->loadAll();
    showTree(m_mainTree);
    // Scrolling comes last, once loadAll has filled the tree and it is the one on show.
    if (const QSharedPointer<CourseInfoObject> course = CourseDataHolder::getInstance()->firstIncompleteCourse())
        m_mainTree->scrollToCourseDay(course);
}

void CourseListFutureWidget::slotCourseCountChanged()
{
    if (!m_mainTree)
        return;
    QWidget* current = m_stack->currentWidget();
    // Only the main tree or the NoCourse tip is brought up to date. A search result, a loading tip
    // or an error tip stays where it is.
    if (current == m_mainTree || (current == m_tipPanel && m_tipPanel->state() == TipPanel::NoCourse))
        showTree(m_mainTree);
}

} // namespace VX
