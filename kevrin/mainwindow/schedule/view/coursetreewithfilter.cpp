/*
 * Keeps a filtered copy of the holder's day map in m_result and shows it through the inherited
 * tree, with m_count as the number of result days already shown. setFilterText() either filters
 * the whole holder or narrows m_result, then shows the first days and announces how many days
 * match. Both ways clear the tree before the result changes, so that m_count starts from 0 against
 * the new map. Added and deleted courses go through rerun(), which starts again from the holder.
 */
#include "kevrin/mainwindow/schedule/view/coursetreewithfilter.h"

#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreetoplevelitemwidget.h"

#include <QScrollBar>

#include <algorithm>
#include <iterator>

namespace VX {

namespace {

constexpr int kFirstDays = 3;

} // namespace

CourseTreeWithFilter::CourseTreeWithFilter(QWidget* parent)
    : CourseTreeWidget(parent)
{
    connectSignals();
}

// The constructor already calls this, and initialize() of the base class would call it again; the
// unique connections keep each handler from running twice. Unlike the base tree, this one listens
// to sliderMoved, so days are added while the slider is still being dragged.
void CourseTreeWithFilter::connectSignals()
{
    CourseDataHolder* holder = CourseDataHolder::getInstance();
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, &CourseTreeWithFilter::onVerScrollBarMoved,
            Qt::UniqueConnection);
    connect(holder, &CourseDataHolder::courseAdded, this, &CourseTreeWithFilter::onCourseAdded, Qt::UniqueConnection);
    connect(holder, &CourseDataHolder::courseDeleted, this, &CourseTreeWithFilter::onCourseDeleted,
            Qt::UniqueConnection);
}

bool CourseTreeWithFilter::isDataEmpty()
{
    return m_result.isEmpty();
}

void CourseTreeWithFilter::resetFilter()
{
    clearAll();
    m_result.clear();
}

void CourseTreeWithFilter::setFilterText(const QString& text)
{
    if (text.isEmpty()) {
        m_filterText.clear();
        resetFilter();
        emit filterStateChanged(FilterOff);
        return;
    }
    // The same text again leaves the tree and its scroll position alone and only repeats the
    // count.
    if (text == m_filterText) {
        emit resultChanged(m_result.size());
        return;
    }
    // A name that holds "phys" also holds "phy", so a longer text can only lose courses. The empty
    // check is needed because every text starts with an empty one, and narrowing would then search
    // an empty result.
    if (m_filterText.isEmpty() || !text.startsWith(m_filterText))
        filterAll(text);
    else
        narrow(text);
    if (!m_result.isEmpty())
        appendDays(kFirstDays);
    emit resultChanged(m_result.size());
}

// rerun() passes m_filterText itself as the text, so resetFilter() must leave that member alone;
// emptied here, it would match every course.
void CourseTreeWithFilter::filterAll(const QString& text)
{
    m_filterText = text;
    resetFilter();
    const CourseDataMap& all = CourseDataHolder::getInstance()->courseMap();
    for (auto day = all.constBegin(); day != all.constEnd(); ++day) {
        for (const auto& course : day.value()) {
            // The match is case-sensitive. A day gets an entry only with its first match, so
            // m_result holds no empty days.
            if (course->info.course_name.contains(text))
                m_result[day.key()].append(course);
        }
    }
}

void CourseTreeWithFilter::narrow(const QString& text)
{
    m_filterText = text;
    // Only the tree is cleared here; m_result is still needed as the source.
    clearAll();
    for (auto day = m_result.begin(); day != m_result.end();) {
        CourseObjects& courses = day.value();
        courses.erase(std::remove_if(courses.begin(), courses.end(),
                                     [&text](const QSharedPointer<CourseInfoObject>& course) {
                                         return !course->info.course_name.contains(text);
                                     }),
                      courses.end());
        // erase() returns the next day, so the loop must not advance again after it.
        day = courses.isEmpty() ? m_result.erase(day) : std::next(day);
    }
}

void CourseTreeWithFilter::appendDays(int n)
{
    // Checked before std::next(), which must not step past the end of the result.
    if (m_count >= m_result.size())
        return;
    for (auto day = std::next(m_result.constBegin(), m_count); n > 0 && day != m_result.constEnd(); ++day, --n) {
        // Rows here never drop a day: a card that goes only shrinks its row.
        auto* heading = new CourseTreeTopLevelItemWidget(day.key().date, isFuture(), this);
        auto* row = new CourseTreeContentItemWidget(day.value(), isFuture(), this);
        auto* topItem = new QTreeWidgetItem;
        addTopLevelItem(topItem);
        setItemWidget(topItem, 0, heading);
        topItem->setExpanded(true);
        auto* child = new QTreeWidgetItem;
        topItem->addChild(child);
        setItemWidget(child, 0, row);
        ++m_count;
        m_dayItems.insert(day.key().date, topItem);
    }
}

// Starts over with at most the first three days, so days loaded by scrolling have to be loaded
// again. Without a filter text there is nothing to run.
void CourseTreeWithFilter::rerun()
{
    if (m_filterText.isEmpty())
        return;
    filterAll(m_filterText);
    if (!m_result.isEmpty())
        appendDays(kFirstDays);
    emit resultChanged(m_result.size());
}

void CourseTreeWithFilter::onCourseAdded(QSharedPointer<CourseInfoObject> course)
{
    Q_UNUSED(course);
    rerun();
}

void CourseTreeWithFilter::onCourseDeleted()
{
    rerun();
}

} // namespace VX
