#pragma once

#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include <QHash>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QTreeWidget>

class QTimer;
class QWheelEvent;

namespace VX {

class CourseTreeContentItemWidget;

// Courses as a time line grouped by day: each day a heading row with one child row holding
// its cards. Days come lazily, three at first and one more whenever the view reaches its
// bottom; the tree follows the courses its holder adds and drops a day with its last card.
// Only the rows of days near the view hold their cards: rendering a card's shadow walks every
// widget of the window, so a long tree keeps few. This one shows the upcoming courses; the
// filter and paged trees replace the data source.
class CourseTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit CourseTreeWidget(QWidget* parent = nullptr);

    virtual void loadAll();
    virtual void initialize();
    virtual bool isDataEmpty();
    virtual void setFilterText(const QString& text);
    virtual CourseDataMap& dataMap();

public slots:
    virtual void onVerScrollBarMoved();

public:
    virtual void appendDays(int n);

public slots:
    virtual void onCourseAdded(QSharedPointer<VX::CourseInfoObject> course);

public:
    virtual void connectSignals();
    virtual bool isFuture();

    void insertDay(const SortableDateString& key, const CourseObjects& courses, int index);
    // A new day's row starts without cards: the view gives them to the rows near it.
    CourseTreeContentItemWidget* createContentItem(QTreeWidgetItem* topItem, const SortableDateString& key,
                                                   const CourseObjects& courses, bool holdCards = false);
    void clearAll();
    void scrollToCourseDay(QSharedPointer<const VX::CourseInfoObject> course);

    int dayCount() const { return m_count; }
    // The displayed days' dates in view order.
    QStringList displayedDays() const;
    QTreeWidgetItem* dayItem(const QString& date) const { return m_dayItems.value(date); }
    CourseTreeContentItemWidget* contentRow(const QString& date) const;

public slots:
    void slotContentWidgetDestory(QTreeWidgetItem* topItem, VX::SortableDateString key);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

    // Rows of the days in the view hold their cards at once, those within a view's height above
    // or below get theirs one row a turn of the event loop, and the others let them go.
    void holdCardsNearView();
    // The first and last top-level index of the days between two viewport positions.
    QPair<int, int> daysBetween(int top, int bottom) const;

    // Puts a new card row for the day's courses under its heading; the view drops the old one.
    void replaceContentRow(QTreeWidgetItem* topItem, const SortableDateString& key, const CourseObjects& courses);
    // The day at a position of the map; the end for a position past it (the holder may
    // have emptied its map while the tree still shows days).
    CourseDataMap::iterator dayAt(int position);
    // The child row's collapse and expand make the view take a new row height.
    void relayoutDay(QTreeWidgetItem* topItem);

    int m_count = 0;
    QHash<QString, QTreeWidgetItem*> m_dayItems;
    bool m_holdingCards = false;
    // Rows that may take their cards in this pass though out of view.
    int m_spareRows = 0;
    QTimer* m_holdTimer = nullptr;
};

} // namespace VX
