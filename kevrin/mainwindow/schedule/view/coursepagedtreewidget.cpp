/*
 * Shows courses page by page and merges each new page into the day rows. Letting go of the slider
 * near the bottom asks the holder for more; m_fetching then blocks further requests until
 * dataModify or netError clears it. CoursePagedTreeWithFilter reuses this by overriding
 * pagedHolder, so the same functions read the search data instead.
 */
#include "kevrin/mainwindow/schedule/view/coursepagedtreewidget.h"

#include "base/widgets/movielabel.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"
#include "kevrin/mainwindow/schedule/view/coursetreeloadingitemwidget.h"
#include "base/uitext.h"

#include <QScrollBar>

namespace VX {

namespace {

// Distance from the bottom, in scroll bar units, that counts as near: with a maximum of 1000, a
// value of 939 asks for nothing and 940 does.
constexpr int kNearBottom = 60;
constexpr int kToastMs = 3000;

} // namespace

CoursePagedTreeWidget::CoursePagedTreeWidget(QWidget* parent)
    : CourseTreeWidget(parent)
{
}

CoursePagedDataHolder* CoursePagedTreeWidget::pagedHolder() const
{
    return CoursePagedDataHolder::getInstance();
}

void CoursePagedTreeWidget::initialize()
{
    loadAll();
    connectSignals();
}

void CoursePagedTreeWidget::loadAll()
{
    CourseTreeWidget::loadAll();
    if (!isAllLoaded())
        appendLoadingRow();
}

CourseDataMap& CoursePagedTreeWidget::dataMap()
{
    return pagedHolder()->courseMap();
}

bool CoursePagedTreeWidget::isAllLoaded()
{
    return !pagedHolder()->hasMorePages();
}

bool CoursePagedTreeWidget::fetchMore()
{
    return pagedHolder()->fetchMore();
}

const CourseObjects* CoursePagedTreeWidget::coursesOfDay(const SortableDateString& key)
{
    return pagedHolder()->coursesOfDay(key);
}

int CoursePagedTreeWidget::indexOfDay(const SortableDateString& key)
{
    return pagedHolder()->indexOfDay(key);
}

bool CoursePagedTreeWidget::isFuture()
{
    return false;
}

void CoursePagedTreeWidget::connectSignals()
{
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &CoursePagedTreeWidget::onVerScrollBarMoved);
    CoursePagedDataHolder* holder = pagedHolder();
    connect(holder, &CoursePagedDataHolder::dataModify, this, &CoursePagedTreeWidget::slotDataModify);
    connect(holder, &CoursePagedDataHolder::netError, this, &CoursePagedTreeWidget::onNetError);
}

CourseTreeLoadingItemWidget* CoursePagedTreeWidget::loadingRow() const
{
    // The loading row sits right behind the day rows, so with 3 days it is at index 3. This holds
    // only while m_dayItems counts each other top-level row.
    QTreeWidgetItem* item = topLevelItem(m_dayItems.size());
    return item ? qobject_cast<CourseTreeLoadingItemWidget*>(itemWidget(item, 0)) : nullptr;
}

void CoursePagedTreeWidget::appendLoadingRow()
{
    if (loadingRow())
        return;
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsEnabled);
    addTopLevelItem(item);
    // The item must already be in the tree before a widget can be set on it; the tree then owns
    // that widget.
    setItemWidget(item, 0, new CourseTreeLoadingItemWidget);
}

void CoursePagedTreeWidget::removeLoadingRow()
{
    // Taking the item out hands its ownership back, hence the delete.
    if (loadingRow())
        delete takeTopLevelItem(m_dayItems.size());
}

void CoursePagedTreeWidget::onVerScrollBarMoved()
{
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() < bar->maximum() - kNearBottom || m_fetching)
        return;
    if (fetchMore()) {
        m_fetching = true;
        if (CourseTreeLoadingItemWidget* row = loadingRow())
            row->movieLabel()->startMovie();
    } else {
        // No page is on its way, so there is nothing left for the row to announce.
        removeLoadingRow();
    }
}

void CoursePagedTreeWidget::slotDataModify(CourseDataMap& courses)
{
    // The row must go before days are added, because its index is derived from their number: with
    // 3 days it is at 3, but after two more loadingRow would look at 5 and miss it.
    removeLoadingRow();
    for (auto day = courses.constBegin(); day != courses.constEnd(); ++day) {
        QTreeWidgetItem* topItem = m_dayItems.value(day.key().date);
        if (!topItem) {
            insertDay(day.key(), day.value(), indexOfDay(day.key()));
        } else if (const CourseObjects* all = coursesOfDay(day.key())) {
            // A day can be split between two pages. The page's own list may then be only a part,
            // so the row is rebuilt from the holder's full list for that day.
            replaceContentRow(topItem, day.key(), *all);
        }
    }
    if (!isAllLoaded())
        appendLoadingRow();
    m_fetching = false;
}

void CoursePagedTreeWidget::onNetError()
{
    // With the flag cleared, the next scroll near the bottom can ask again, even though the
    // loading row is gone.
    m_fetching = false;
    removeLoadingRow();
    ToastWidget::showToast(this, uiText("IDS_COURSE_PAGED_NET_ERROR"), kToastMs);
}

CoursePagedTreeWithFilter::CoursePagedTreeWithFilter(QWidget* parent)
    : CoursePagedTreeWidget(parent)
{
}

CoursePagedDataHolder* CoursePagedTreeWithFilter::pagedHolder() const
{
    return CoursePagedDataFilter::getInstance();
}

void CoursePagedTreeWithFilter::initialize()
{
    // Nothing is loaded here, as there are no results before the first search.
    connectSignals();
}

void CoursePagedTreeWithFilter::connectSignals()
{
    auto* filter = CoursePagedDataFilter::getInstance();
    connect(filter, &CoursePagedDataFilter::dataModify, this, &CoursePagedTreeWithFilter::slotDataModify);
    // A search without hits has a signal of its own, reported as a count of 0.
    connect(filter, &CoursePagedDataFilter::searchResultEmpty, this, [this] { emit filterResultChanged(0); });
    connect(filter, &CoursePagedDataFilter::netError, this, &CoursePagedTreeWithFilter::onNetError);
}

void CoursePagedTreeWithFilter::setFilterText(const QString& text)
{
    m_searchText = text;
    verticalScrollBar()->setValue(0);
    // Old days go before the new search starts, since slotDataModify merges into whatever is
    // shown.
    clearAll();
    CoursePagedDataFilter::getInstance()->search(text);
}

void CoursePagedTreeWithFilter::slotDataModify(CourseDataMap& courses)
{
    CoursePagedTreeWidget::slotDataModify(courses);
    // Sent after the merge, so the rows are in place when the page reacts. The count is the number
    // of days found so far, not of courses or of this page alone.
    emit filterResultChanged(CoursePagedDataFilter::getInstance()->courseMap().size());
}

} // namespace VX
