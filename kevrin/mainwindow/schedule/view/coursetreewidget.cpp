/*
 * Turns a map of days into tree rows and keeps three records in step: the top-level items,
 * m_dayItems and m_count. insertDay() adds to them, while slotContentWidgetDestory() and
 * clearAll() take from them. m_count is also the map position where appendDays() looks for the
 * next day, so a change to one record without the others shows wrong days. Scrolling and geometry
 * updates both end in holdCardsNearView(), which hands cards to rows near the view and takes them
 * from the rest, partly through a zero-delay timer. initialize() has to be called after
 * construction to connect the signals and show the first days.
 */
#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreetoplevelitemwidget.h"

#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace VX {

namespace {

constexpr int kFirstDays = 3;
constexpr double kWheelFactor = 0.25;
// How far beyond each edge of the view rows hold their cards, in view heights.
constexpr double kNearView = 1.0;

} // namespace

CourseTreeWidget::CourseTreeWidget(QWidget* parent)
    : QTreeWidget(parent), m_holdTimer(new QTimer(this))
{
    // The timer fires once, on the next turn of the event loop. Only its pass runs with a spare
    // row, so rows out of sight get their cards one at a time, while passes from scrolling or
    // geometry updates fill just the visible ones.
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(0);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        m_spareRows = 1;
        holdCardsNearView();
        m_spareRows = 0;
    });
    setObjectName(QStringLiteral("CourseTreeWidget"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(10);
    setRootIsDecorated(false);
    // This stops the user from folding a day; setExpanded() in the code still works, and
    // relayoutDay() depends on that.
    setItemsExpandable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bar values are pixels in this mode, which the step computed in wheelEvent() relies
    // on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(5);
    setSortingEnabled(false);
    setAutoScroll(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    verticalScrollBar()->installEventFilter(this);
}

// Kept out of the constructor because virtual calls made there would not reach the overrides of a
// derived tree.
void CourseTreeWidget::initialize()
{
    connectSignals();
    appendDays(kFirstDays);
}

void CourseTreeWidget::connectSignals()
{
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &CourseTreeWidget::onVerScrollBarMoved);
    connect(CourseDataHolder::getInstance(), &CourseDataHolder::courseAdded, this, &CourseTreeWidget::onCourseAdded);
}

void CourseTreeWidget::loadAll()
{
    const int days = dataMap().size();
    // The number passed is the whole map's, more than the days still to come; appendDays() stops
    // at the end of the map.
    if (m_count < days)
        appendDays(days);
}

bool CourseTreeWidget::isDataEmpty()
{
    return dataMap().isEmpty();
}

void CourseTreeWidget::setFilterText(const QString& text)
{
    Q_UNUSED(text);
}

CourseDataMap& CourseTreeWidget::dataMap()
{
    return CourseDataHolder::getInstance()->courseMap();
}

bool CourseTreeWidget::isFuture()
{
    return true;
}

CourseDataMap::iterator CourseTreeWidget::dayAt(int position)
{
    CourseDataMap& map = dataMap();
    // Checked first because std::next() must not run past the end.
    if (position < 0 || position >= map.size())
        return map.end();
    return std::next(map.begin(), position);
}

void CourseTreeWidget::appendDays(int n)
{
    CourseDataMap& map = dataMap();
    // The search starts behind the shown days: with 3 shown it begins at map position 3. Only
    // inserted days lower n, so a skipped one does not use up the request.
    for (auto day = dayAt(m_count); n > 0 && day != map.end(); ++day) {
        // Shown days stay a prefix of the map; one already shown is not shown twice.
        if (m_dayItems.contains(day.key().date))
            continue;
        insertDay(day.key(), day.value(), m_count);
        --n;
    }
}

// A negative index means the end, and one past the last row is cut to it. The items have to be in
// the tree before setItemWidget() and setExpanded() are called, since both act through the view
// that owns the item.
void CourseTreeWidget::insertDay(const SortableDateString& key, const CourseObjects& courses, int index)
{
    if (index < 0)
        index = m_dayItems.size();
    index = std::min(index, topLevelItemCount());
    auto* heading = new CourseTreeTopLevelItemWidget(key.date, isFuture(), this);
    if (index == 0)
        heading->hideUpperTimeLine();
    auto* topItem = new QTreeWidgetItem;
    // Enabled but not selectable, so a click on the row does not highlight it.
    topItem->setFlags(Qt::ItemIsEnabled);
    insertTopLevelItem(index, topItem);
    setItemWidget(topItem, 0, heading);
    topItem->setExpanded(true);

    auto* child = new QTreeWidgetItem;
    child->setFlags(Qt::ItemIsEnabled);
    topItem->addChild(child);
    setItemWidget(child, 0, createContentItem(topItem, key, courses));

    ++m_count;
    m_dayItems.insert(key.date, topItem);
}

// Links the row's signals to its day. The lambdas hold the heading item and a copy of the key, and
// the connections end when the row is deleted.
CourseTreeContentItemWidget* CourseTreeWidget::createContentItem(QTreeWidgetItem* topItem,
                                                                 const SortableDateString& key,
                                                                 const CourseObjects& courses, bool holdCards)
{
    auto* row = new CourseTreeContentItemWidget(courses, isFuture(), this, holdCards);
    connect(row, &CourseTreeContentItemWidget::destroy, this,
            [this, topItem, key] { slotContentWidgetDestory(topItem, key); });
    connect(row, &CourseTreeContentItemWidget::deleteBox, this, [this, topItem] { relayoutDay(topItem); });
    return row;
}

void CourseTreeWidget::replaceContentRow(QTreeWidgetItem* topItem, const SortableDateString& key,
                                         const CourseObjects& courses)
{
    QTreeWidgetItem* child = topItem ? topItem->child(0) : nullptr;
    if (!child)
        return;
    // holdsCards() is read while the old row is still in place, before setItemWidget() replaces
    // it; a visible day thus does not lose its cards for a moment.
    auto* old = qobject_cast<CourseTreeContentItemWidget*>(itemWidget(child, 0));
    // The view deletes the row it held; the new one holds cards if that one did.
    setItemWidget(child, 0, createContentItem(topItem, key, courses, old && old->holdsCards()));
    relayoutDay(topItem);
}

void CourseTreeWidget::relayoutDay(QTreeWidgetItem* topItem)
{
    // Collapsing shortens the content and can pull the scroll position up, so the position is
    // saved and put back.
    const int value = verticalScrollBar()->value();
    topItem->setExpanded(false);
    topItem->setExpanded(true);
    verticalScrollBar()->setValue(value);
}

// Removes the day whose row reports that it is done. An item no longer in the tree is ignored, so
// a repeated signal does not lower m_count twice. The key is a copy and stays usable after the
// item is deleted. The final appendDays(1) fills the gap if the map has another day to show.
void CourseTreeWidget::slotContentWidgetDestory(QTreeWidgetItem* topItem, SortableDateString key)
{
    const int index = indexOfTopLevelItem(topItem);
    if (index < 0)
        return;
    delete takeTopLevelItem(index);
    --m_count;
    m_dayItems.remove(key.date);
    appendDays(1);
}

// Looks the course's day up in the holder's map, so the holder must have stored the course before
// it signals. A day already shown gets a new row with all its courses. A new day is inserted at
// its map position if it falls among the shown ones, or if no more than two are shown; otherwise
// it waits until the view is at its bottom.
void CourseTreeWidget::onCourseAdded(QSharedPointer<CourseInfoObject> course)
{
    bool deferred = false;
    if (course) {
        const SortableDateString key = SortableDateString::ofCourseTime(course->info.course_time, isFuture());
        CourseDataMap& map = dataMap();
        const auto found = key.isValid() ? map.find(key) : map.end();
        if (found != map.end()) {
            const int position = int(std::distance(map.begin(), found));
            if (QTreeWidgetItem* topItem = m_dayItems.value(key.date)) {
                replaceContentRow(topItem, key, found.value());
            } else if (!m_dayItems.isEmpty() && m_count > 2) {
                // With A, C and D shown and B arriving, map position 3 is D; B sorts before it and
                // goes in at position 1. With E arriving instead, position 3 is E itself, so it is
                // deferred.
                const auto firstHidden = dayAt(m_count);
                // Without a day beyond the shown ones the new day is the next.
                if (firstHidden == map.end() || key < firstHidden.key())
                    insertDay(key, found.value(), position);
                else
                    deferred = true;
            } else {
                insertDay(key, found.value(), position);
            }
        }
    }
    QScrollBar* bar = verticalScrollBar();
    // This also holds when the rows do not fill the view, as value and maximum are then equal. The
    // geometry update below lets holdCardsNearView() give a new visible row its cards.
    if (deferred && bar->value() >= bar->maximum())
        appendDays(1);
    updateGeometries();
}

// In this class a drag reaches this slot only when the slider is released; the wheel calls it
// directly, since it does not emit that signal.
void CourseTreeWidget::onVerScrollBarMoved()
{
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() < bar->maximum())
        return;
    if (m_count < dataMap().size())
        appendDays(1);
}

void CourseTreeWidget::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        // A common wheel notch of 120 gives 30 pixels. A delta of 1 rounds to 0 and moves nothing,
        // while 2 gives 0.5 and rounds to 1.
        const int step = int(std::lround(delta * kWheelFactor));
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(std::min(bar->value() - step, bar->maximum()));
        onVerScrollBarMoved();
    }
    // Accepted even without a vertical delta, so the event does not go on to a parent widget.
    event->accept();
}

void CourseTreeWidget::scrollContentsBy(int dx, int dy)
{
    // The base class moves the rows first; the pass after it measures which days are near the view
    // now.
    QTreeWidget::scrollContentsBy(dx, dy);
    holdCardsNearView();
}

void CourseTreeWidget::updateGeometries()
{
    QTreeWidget::updateGeometries();
    holdCardsNearView();
}

QPair<int, int> CourseTreeWidget::daysBetween(int top, int bottom) const
{
    auto dayAt = [this](int y) {
        QTreeWidgetItem* item = itemAt(0, y);
        // A position on a card row counts for the day above it, so both levels give a top-level
        // index.
        if (item && item->parent())
            item = item->parent();
        return item ? indexOfTopLevelItem(item) : -1;
    };
    // Above the first item the first day answers; below the last, none.
    const int first = dayAt(top);
    const int last = dayAt(bottom);
    // If both positions lie below the last of 5 days, the result is 5 and 4, an empty range that
    // matches no row.
    return {first < 0 ? topLevelItemCount() : first, last < 0 ? topLevelItemCount() - 1 : last};
}

void CourseTreeWidget::holdCardsNearView()
{
    // Giving or taking cards can change row heights and lead back here through updateGeometries();
    // the flag ends such a nested pass, and the rollback resets it on leaving.
    if (m_holdingCards || topLevelItemCount() == 0)
        return;
    // Widgets made during a paint would miss it: the next turn of the loop makes them.
    if (viewport()->testAttribute(Qt::WA_WState_InPaintEvent)) {
        m_holdTimer->start();
        return;
    }
    const QScopedValueRollback<bool> busy(m_holdingCards, true);
    const int height = viewport()->height();
    // For a viewport 600 high the near range runs from -600 to 1199 and the visible one from 0 to
    // 599.
    const int reach = int(height * kNearView);
    const QPair<int, int> near = daysBetween(-reach, height - 1 + reach);
    const QPair<int, int> seen = daysBetween(0, height - 1);
    int spare = m_spareRows;
    bool more = false;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* child = topLevelItem(i)->child(0);
        auto* row = child ? qobject_cast<CourseTreeContentItemWidget*>(itemWidget(child, 0)) : nullptr;
        if (!row)
            continue;
        if (i < near.first || i > near.second) {
            // Order matters in this chain: far rows let go first, visible rows are filled without
            // using the spare, and the spare is counted down only for a near row that still lacks
            // cards. A row left over sets more.
            row->setHoldsCards(false);
        } else if ((i >= seen.first && i <= seen.second) || (!row->holdsCards() && spare-- > 0)) {
            row->setHoldsCards(true);
        } else if (!row->holdsCards()) {
            more = true;
        }
    }
    // Each timer pass fills one more near row and starts the timer again until none lacks its
    // cards.
    if (more)
        m_holdTimer->start();
}

void CourseTreeWidget::clearAll()
{
    // The widgets are found through their items, so they are marked for deletion before clear()
    // deletes those items. The hash is emptied as well, or it would keep dangling pointers, and
    // m_count at 0 makes appendDays() start from the first day again.
    for (QTreeWidgetItem* topItem : qAsConst(m_dayItems)) {
        if (QWidget* heading = itemWidget(topItem, 0))
            heading->deleteLater();
        if (QTreeWidgetItem* child = topItem->child(0)) {
            if (QWidget* row = itemWidget(child, 0))
                row->deleteLater();
        }
    }
    m_dayItems.clear();
    m_count = 0;
    clear();
}

void CourseTreeWidget::scrollToCourseDay(QSharedPointer<const CourseInfoObject> course)
{
    if (!course)
        return;
    // The format has to match the keys of m_dayItems. A day not yet loaded is not found, and the
    // view then stays where it is.
    const QString date =
        TimeCalibrator::instance()->fromTimeT(course->info.course_time).toString(QStringLiteral("yyyy-MM-dd"));
    if (QTreeWidgetItem* topItem = m_dayItems.value(date))
        scrollToItem(topItem, QAbstractItemView::PositionAtTop);
}

QStringList CourseTreeWidget::displayedDays() const
{
    QStringList days;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // This is a search by value through the hash for each row, which is fine for a short list
        // but grows with the square of the days.
        const QString date = m_dayItems.key(topLevelItem(i));
        if (!date.isEmpty())
            days.append(date);
    }
    return days;
}

CourseTreeContentItemWidget* CourseTreeWidget::contentRow(const QString& date) const
{
    QTreeWidgetItem* topItem = m_dayItems.value(date);
    QTreeWidgetItem* child = topItem ? topItem->child(0) : nullptr;
    return child ? qobject_cast<CourseTreeContentItemWidget*>(itemWidget(child, 0)) : nullptr;
}

} // namespace VX
