/*
 * Drives CourseTreeWidget, its row widgets and CourseTreeWithFilter, and checks which days, rows
 * and cards they hold afterwards. A typical test loads courses through the loopback server into
 * CourseDataHolder, builds a tree over that data, then scrolls, sends wheel events or dispatches
 * notices and compares the result. The loading has to come before the tree is initialised, since
 * the tree takes its first days from the holder. The holder, the user configuration and the fixed
 * clock are shared by the tests, while the tree is destroyed after each one. Changes that take
 * effect at once are compared directly; those that need the event loop are polled.
 */
#include "testenvironment.h"

#include "grabsupport.h"
#include "scheduleviewsupport.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreetoplevelitemwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreewithfilter.h"
#include "kevrin/settings/userconfig.h"

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using namespace VX;
using namespace VX::Test;

namespace {

// Aims at the middle of the widget and fills only the angle delta; the pixel delta stays null, as
// with a plain mouse wheel. The test slot of the same name hides this function inside the class,
// so callers there write ::wheel.
QWheelEvent wheel(const QWidget* tree, int deltaY, int deltaX = 0)
{
    const QPointF at(tree->width() / 2.0, tree->height() / 2.0);
    return QWheelEvent(at, tree->mapToGlobal(at.toPoint()), QPoint(), QPoint(deltaX, deltaY), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
}

// Whether a day's heading or row reaches into the rows [top, bottom] of the viewport.
bool dayMeets(const CourseTreeWidget* tree, const QString& date, int top, int bottom)
{
    // The day must be on display: dayItem() gives null for one that is not, and the heading is
    // dereferenced here. The rectangles are in viewport coordinates, so a day above the view has
    // negative rows.
    QTreeWidgetItem* heading = tree->dayItem(date);
    const QRect span = tree->visualItemRect(heading).united(tree->visualItemRect(heading->child(0)));
    // Both ends count as inside, because QRect::bottom() is the last row of the rectangle and not
    // the one after it. For a view 300 high, callers therefore pass 0 and 299.
    return span.bottom() >= top && span.top() <= bottom;
}

// Makes courses without the server or the holder, for rows tested on their own. They start half an
// hour apart: with a count of 5, c0 starts at kDay0 and c4 at kDay0 + 7200.
CourseObjects courseObjects(int count)
{
    CourseObjects courses;
    for (int i = 0; i < count; ++i) {
        CourseInfo info;
        info.course_id = QStringLiteral("c%1").arg(i);
        info.course_name = QStringLiteral("Course %1").arg(i);
        info.course_time = kDay0 + i * 1800;
        courses << QSharedPointer<CourseInfoObject>::create(info);
    }
    return courses;
}

// Keeps the order of the cards, so a comparison with a list of ids checks the order of display as
// well as the content.
QStringList idsOf(const QList<CourseInfoBoxWidget*>& cards)
{
    QStringList ids;
    for (const CourseInfoBoxWidget* card : cards)
        ids << card->info()->info.course_id;
    return ids;
}

} // namespace

// The upcoming-course tree over the holder fed by the loopback server; "today" comes from
// the calibrator's clock.
class TstCourseTreeWidget : public QObject {
    Q_OBJECT

private:
    LocalService m_service;
    // Owns the tree; the make functions hand out plain pointers that are valid until cleanup() or
    // the next makeTree(). Being declared after the service, it is also destroyed before it.
    std::unique_ptr<CourseTreeWidget> m_tree;

    // A tree shown at a size that holds about one and a half days, initialised.
    CourseTreeWidget* makeTree()
    {
        m_tree = shownTree<CourseTreeWidget>();
        m_tree->initialize();
        // Lets pending layout and show events run, so that scroll ranges and item rectangles are
        // settled before a test reads them.
        QCoreApplication::processEvents();
        return m_tree.get();
    }

    // A tree showing every day of these courses, far more than its view holds; null when the
    // server's list did not come.
    CourseTreeWidget* makeLongTree(const QList<QJsonObject>& courses)
    {
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // pointer. The failure goes out as null, and each caller verifies the pointer.
        if (!loadUpcoming(m_service.server(), courses))
            return nullptr;
        CourseTreeWidget* tree = makeTree();
        tree->loadAll();
        QCoreApplication::processEvents();
        return tree;
    }

private slots:
    void initTestCase()
    {
        // The clock is fixed one hour into day 1, which makes day 0 yesterday and day 2 tomorrow
        // whenever the tests run. The "today" heading depends on this.
        TimeCalibrator::instance()->setUtc8Available(true);
        // Day 1 of the schedules is today.
        TimeCalibrator::instance()->setClock([] { return kDay0 + kDaySecs + 3600; });
        QVERIFY(m_service.start());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000001")));
        UserConfig::GetInstance()->SetUid(7);
    }

    void cleanupTestCase()
    {
        // Takes down in reverse order: the tree first, then the configuration and the service that
        // were there before it.
        m_tree.reset();
        UserConfig::DestroyInstance();
        m_service.stop();
    }

    // Runs after every test function and every data row, so no tree is left watching the holder
    // while the next row loads its courses.
    void cleanup() { m_tree.reset(); }

    // At most three days are shown at the start, and each arrival at the bottom adds one while
    // there are more. Five days thus go 3, 4, 5, whereas with three days both hits find nothing
    // left to add.
    void lazyDays_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("atStart");
        QTest::addColumn<int>("afterTwoBottomHits");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("three") << 3 << 3 << 3;
        QTest::newRow("five") << 5 << 3 << 5;
    }

    void lazyDays()
    {
        QFETCH(int, days);
        QFETCH(int, atStart);
        QFETCH(int, afterTwoBottomHits);
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(days)));
        CourseTreeWidget* tree = makeTree();
        QCOMPARE(tree->isDataEmpty(), days == 0);
        QCOMPARE(tree->dayCount(), atStart);
        scrollToBottom(tree);
        scrollToBottom(tree);
        QCOMPARE(tree->dayCount(), afterTwoBottomHits);
        QStringList expected;
        // The days must be a run from day 0 without gaps, so a day added out of order or twice
        // fails even if the count is right.
        for (int day = 0; day < afterTwoBottomHits; ++day)
            expected << dayText(day);
        QCOMPARE(tree->displayedDays(), expected);
        QCOMPARE(tree->topLevelItemCount(), afterTwoBottomHits);
        // Without courses there is no top-level item, and the heading checks below need two of
        // them.
        if (days == 0)
            return;
        // Headings: the first without the upper line, today marked.
        auto* first = qobject_cast<CourseTreeTopLevelItemWidget*>(tree->itemWidget(tree->topLevelItem(0), 0));
        auto* second = qobject_cast<CourseTreeTopLevelItemWidget*>(tree->itemWidget(tree->topLevelItem(1), 0));
        QVERIFY(first && second);
        // isHidden() tells whether the line itself was hidden. isVisible() would also depend on
        // the ancestors being shown.
        QVERIFY(first->upperTimeLine()->isHidden());
        QVERIFY(!second->upperTimeLine()->isHidden());
        QCOMPARE(first->headline()->text(), dayText(0));
        QCOMPARE(second->headline()->text(), QStringLiteral("今天 ") + dayText(1));
        QCOMPARE(cardIds(tree, dayText(1)), QStringList{"d1"});
    }

    void courseAddedOnAShownDay()
    {
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(5)));
        CourseTreeWidget* tree = makeTree();
        // QPointer turns null when its row is deleted. With a plain pointer, a new row allocated
        // at the old address could be mistaken for the old one.
        QPointer<CourseTreeContentItemWidget> day0 = tree->contentRow(dayText(0));
        QPointer<CourseTreeContentItemWidget> day1 = tree->contentRow(dayText(1));
        dispatchNotice(111, courseNotice("late1", kDay0 + kDaySecs + 7200, "Late"));
        QCOMPARE(cardIds(tree, dayText(1)), (QStringList{"d1", "late1"}));
        // Only the day's own row is new.
        QCOMPARE(tree->contentRow(dayText(0)), day0.data());
        // Holds whether the old row is already deleted, which makes the pointer null, or still
        // waits for deletion.
        QVERIFY(tree->contentRow(dayText(1)) != day1.data());
        QCOMPARE(tree->dayCount(), 3);
    }

    // What happens depends on where the new day falls. Day -1 sorts before the first hidden day,
    // day 3, and is inserted at once, giving four days; day 9 sorts after it and waits for its
    // turn.
    void courseAddedOnALaterDay_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<QStringList>("shown");
        // Five days, three shown: day 3 is the first hidden one.
        QTest::newRow("new day before the first hidden") << -1 << false
                                                         << QStringList{dayText(-1), dayText(0), dayText(1), dayText(2)};
        QTest::newRow("deferred day, view not at bottom") << 9 << false
                                                          << QStringList{dayText(0), dayText(1), dayText(2)};
        // The extra day is day 3, the next in date order, and not day 9, where the new course is.
        QTest::newRow("deferred, view at bottom: one more day") << 9 << true
                                                                << QStringList{dayText(0), dayText(1), dayText(2), dayText(3)};
    }

    void courseAddedOnALaterDay()
    {
        QFETCH(int, day);
        QFETCH(bool, atBottom);
        QFETCH(QStringList, shown);
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(5)));
        CourseTreeWidget* tree = makeTree();
        if (!atBottom)
            tree->verticalScrollBar()->setValue(0);
        else
            tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
        // With nothing to scroll, position 0 would be the bottom too, and the "not at bottom" rows
        // would test the wrong case.
        QVERIFY(atBottom || tree->verticalScrollBar()->maximum() > 0);
        dispatchNotice(111, courseNotice("new", kDay0 + day * kDaySecs, "New"));
        QCOMPARE(tree->displayedDays(), shown);
    }

    // Removing the only course of day 1 removes the day, and the hidden day 3 moves up to fill the
    // gap: days 0, 1, 2 become 0, 2, 3 and the count stays 3.
    void lastCardOfADayRemoved()
    {
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(5)));
        CourseTreeWidget* tree = makeTree();
        dispatchNotice(113, idNotice("d1"));
        QTRY_COMPARE(tree->displayedDays(), (QStringList{dayText(0), dayText(2), dayText(3)}));
        QCOMPARE(tree->dayCount(), 3);
        QCOMPARE(tree->dayItem(dayText(1)), nullptr);
    }

    void oneOfSeveralCardsRemoved()
    {
        QList<QJsonObject> courses = coursesOverDays(3);
        courses << courseJson("d0b", kDay0 + 3600, "Second") << courseJson("d0c", kDay0 + 7200, "Third");
        QVERIFY(loadUpcoming(m_service.server(), courses));
        CourseTreeWidget* tree = makeTree();
        CourseTreeContentItemWidget* row = tree->contentRow(dayText(0));
        QCOMPARE(row->cardCount(), 3);
        // A position other than 0, so that a rebuild that resets the scroll bar would be noticed.
        tree->verticalScrollBar()->setValue(40);
        dispatchNotice(113, idNotice("d0b"));
        QCOMPARE(row->cardCount(), 2);
        // The row is changed in place, unlike on an addition, where the day gets a new row. This
        // is why the plain pointer taken before the notice can still be used.
        QCOMPARE(tree->contentRow(dayText(0)), row);
        QCOMPARE(tree->verticalScrollBar()->value(), 40);
        QTRY_COMPARE(cardIds(tree, dayText(0)), (QStringList{"d0", "d0c"}));
    }

    // The view moves by a quarter of the vertical delta, against its sign: 120 gives -30. A delta
    // of -2 gives 0.5, which is rounded to 1 so that small steps are not lost. Starting at 100
    // leaves room both ways.
    void wheel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("deltaY");
        QTest::addColumn<int>("deltaX");
        QTest::addColumn<int>("moved");
        QTest::newRow("notch away: up 30") << 100 << 120 << 0 << -30;
        QTest::newRow("notch towards: down 30") << 100 << -120 << 0 << 30;
        QTest::newRow("half notch rounds away from zero") << 100 << -2 << 0 << 1;
        QTest::newRow("horizontal: nothing") << 100 << 0 << 120 << 0;
    }

    void wheel()
    {
        QFETCH(int, start);
        QFETCH(int, deltaY);
        QFETCH(int, deltaX);
        QFETCH(int, moved);
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(5)));
        CourseTreeWidget* tree = makeTree();
        tree->verticalScrollBar()->setValue(start);
        QWheelEvent event = ::wheel(tree, deltaY, deltaX);
        // A QEvent is created accepted. Clearing the flag first makes the check below depend on
        // the handling, which must accept the event even when a horizontal turn moves nothing.
        event.ignore();
        QCoreApplication::sendEvent(tree->viewport(), &event);
        QVERIFY(event.isAccepted());
        QCOMPARE(tree->verticalScrollBar()->value(), start + moved);
    }

    void wheelAtTheBottomShowsOneMoreDay()
    {
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(5)));
        CourseTreeWidget* tree = makeTree();
        QScrollBar* bar = tree->verticalScrollBar();
        // Ten short of the end, so the step of 30 is cut off at the maximum and the wheel itself
        // brings the view to the bottom. That adds one day to the three.
        bar->setValue(bar->maximum() - 10);
        QWheelEvent event = ::wheel(tree, -120);
        QCoreApplication::sendEvent(tree->viewport(), &event);
        QCOMPARE(tree->dayCount(), 4);
    }

    // The holder's map emptied while days are shown: a removal or an addition reads nothing
    // past the map's end.
    void holderEmptiedUnderTheTree()
    {
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(4)));
        CourseTreeWidget* tree = makeTree();
        QCOMPARE(tree->dayCount(), 3);
        // The holder forgets its days the way a sign-out does; the tree still shows three.
        CourseDataHolder::getInstance()->reset();
        // isDataEmpty() follows the holder, while dayCount() follows the rows in the tree, so here
        // the first is true although three days are shown.
        QVERIFY(tree->isDataEmpty());
        // Three ways to ask for more days, by scrolling, all at once and by number; with an empty
        // map none of them may add a row.
        scrollToBottom(tree);
        tree->loadAll();
        tree->appendDays(2);
        QCOMPARE(tree->dayCount(), 3);
        // A card removed from a shown day takes its day with it; nothing comes after.
        CourseTreeContentItemWidget* row = tree->contentRow(dayText(0));
        QVERIFY(row);
        // Emits the card's own signal in place of a notice. Compare lastCardOfADayRemoved, where a
        // hidden day fills the gap; here the map has none to give, so three days become two.
        emit row->cards().first()->infoBoxDeleted();
        QCOMPARE(tree->dayCount(), 2);
        QCOMPARE(tree->displayedDays(), (QStringList{dayText(1), dayText(2)}));
        // An addition for a day the holder lacks changes nothing.
        auto stray = QSharedPointer<CourseInfoObject>::create(CourseInfo());
        stray->info.course_time = kDay0 + 20 * kDaySecs;
        // Called directly, since this course was never put into the holder.
        tree->onCourseAdded(stray);
        QCOMPARE(tree->dayCount(), 2);
    }

    // The dormant filter tree: narrowing, filtering anew, the same text, an empty text.
    void filterTree_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<int>("offSignals");
        // Courses: day 0 "Maths A", day 1 "Maths B" and "Art", day 2 "art".
        QTest::newRow("narrowed") << QStringList{"Ma", "Maths B"} << QStringList{dayText(1)} << QList<int>{2, 1} << 0;
        // Going from one match to two shows that a text which does not extend the previous one
        // searches all courses again, not just the last result.
        QTest::newRow("shorter: from scratch") << QStringList{"Maths B", "Ma"} << QStringList{dayText(0), dayText(1)}
                                               << QList<int>{1, 2} << 0;
        QTest::newRow("case matters") << QStringList{"Art", "art"} << QStringList{dayText(2)} << QList<int>{1, 1} << 0;
        // The repeated text is reported a second time with the same count.
        QTest::newRow("same text twice") << QStringList{"Art", "Art"} << QStringList{dayText(1)} << QList<int>{1, 1} << 0;
        QTest::newRow("no match") << QStringList{"zzz"} << QStringList{} << QList<int>{0} << 0;
        // The empty text sends filterStateChanged and no resultChanged, so the only count is the 2
        // from "Ma", and the tree ends up empty.
        QTest::newRow("empty text") << QStringList{"Ma", ""} << QStringList{} << QList<int>{2} << 1;
    }

    void filterTree()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, days);
        QFETCH(QList<int>, results);
        QFETCH(int, offSignals);
        QVERIFY(loadUpcoming(m_service.server(),
                             {courseJson("a", kDay0, "Maths A"), courseJson("b", kDay0 + kDaySecs, "Maths B"),
                              courseJson("c", kDay0 + kDaySecs + 60, "Art"), courseJson("d", kDay0 + 2 * kDaySecs, "art")}));
        CourseTreeWithFilter tree;
        // Both spies are attached before the first text, so that no signal is missed.
        QSignalSpy changed(&tree, &CourseTreeWithFilter::resultChanged);
        QSignalSpy off(&tree, &CourseTreeWithFilter::filterStateChanged);
        for (const QString& text : texts)
            tree.setFilterText(text);
        QList<int> counts;
        for (const auto& args : changed)
            counts << args.first().toInt();
        QCOMPARE(counts, results);
        QCOMPARE(off.size(), offSignals);
        QCOMPARE(tree.displayedDays(), days);
        QCOMPARE(tree.isDataEmpty(), days.isEmpty());
    }

    // Scrolling a long tree from top to bottom: the days in view hold their cards at once,
    // those within a view's height soon after, all others none.
    void rowsNearTheViewHoldCards()
    {
        CourseTreeWidget* tree = makeLongTree(coursesOverDays(14));
        QVERIFY(tree);
        QCOMPARE(tree->dayCount(), 14);
        const int height = tree->viewport()->height();
        QScrollBar* bar = tree->verticalScrollBar();
        // The zone where cards may exist is three view heights tall. The range has to exceed that,
        // or no day would get far enough away to lose its cards.
        QVERIFY(bar->maximum() > 3 * height);
        int dropped = 0;
        // Steps of a third of the view keep consecutive positions overlapping. The clamp makes the
        // last step land exactly on the maximum, which ends the loop: with a height of 300 and a
        // maximum of 1000 the values run 0, 100, up to 1000.
        for (int value = 0;; value = std::min(value + height / 3, bar->maximum())) {
            bar->setValue(value);
            for (const QString& date : tree->displayedDays()) {
                // Read before any event runs, so this tests what setValue() does by itself. Days
                // near the view but outside it are not judged in this pass, since their cards may
                // come later.
                const bool holds = tree->contentRow(date)->holdsCards();
                if (dayMeets(tree, date, 0, height - 1))
                    QVERIFY2(holds, qPrintable(date));
                else if (!dayMeets(tree, date, -height, 2 * height - 1))
                    QVERIFY2(!holds, qPrintable(date));
                dropped += holds ? 0 : 1;
            }
            // A second pass, because QTRY_VERIFY2 runs the event loop and would spoil the
            // immediate checks above if mixed with them.
            for (const QString& date : tree->displayedDays()) {
                if (dayMeets(tree, date, -height, 2 * height - 1))
                    QTRY_VERIFY2(tree->contentRow(date)->holdsCards(), qPrintable(date));
            }
            if (value == bar->maximum())
                break;
        }
        QVERIFY(dropped > 0);
        // Far behind, the first day keeps its course but no card.
        CourseTreeContentItemWidget* first = tree->contentRow(dayText(0));
        QVERIFY(!first->holdsCards());
        QVERIFY(first->cards().isEmpty());
        // cardCount() counts the courses of the row, not the card widgets, so it stays 1 while
        // cards() is empty.
        QCOMPARE(first->cardCount(), 1);
        QCOMPARE(first->courses().first()->info.course_id, QStringLiteral("d0"));
    }

    // Cards made anew for a day scrolled back into view look exactly as before, and a click
    // at a card's place reaches that card.
    void cardsScrolledBackAreTheSame()
    {
        QList<QJsonObject> courses = coursesOverDays(14);
        courses << courseJson("d0b", kDay0 + 3600, "Second") << courseJson("d0c", kDay0 + 7200, "Third");
        CourseTreeWidget* tree = makeLongTree(courses);
        QVERIFY(tree);
        CourseTreeContentItemWidget* row = tree->contentRow(dayText(0));
        QVERIFY(row->holdsCards());
        const QImage before = tree->viewport()->grab().toImage();
        // Shows later that the card was really destroyed and not just hidden and shown again.
        QPointer<CourseInfoBoxWidget> old = row->cards().first();

        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
        // The row gives up its cards at once, but the widget itself may only be deleted when the
        // event loop runs, so that is polled. The row stays, and its pointer remains usable.
        QVERIFY(!row->holdsCards());
        QTRY_VERIFY(old.isNull());
        tree->verticalScrollBar()->setValue(0);
        QVERIFY(row->holdsCards());
        QCOMPARE(idsOf(row->cards()), (QStringList{"d0", "d0b", "d0c"}));
        QCOMPARE(tree->viewport()->grab().toImage(), before);
        for (CourseInfoBoxWidget* card : row->cards()) {
            QVERIFY(card->isVisible());
            // childAt() returns the deepest child at the point, which may be a label inside the
            // card; hence either the card or a descendant counts as a hit.
            QWidget* hit = tree->viewport()->childAt(card->mapTo(tree->viewport(), card->rect().center()));
            QVERIFY(hit == card || card->isAncestorOf(hit));
        }
    }

    // A row without cards leaves the same room as with them, and takes or drops its cards
    // in place.
    void rowWithoutCardsKeepsTheirRoom_data()
    {
        QTest::addColumn<bool>("future");
        QTest::addColumn<bool>("skin");
        QTest::newRow("upcoming") << true << false;
        QTest::newRow("upcoming, skin") << true << true;
        QTest::newRow("history, skin") << false << true;
    }

    void rowWithoutCardsKeepsTheirRoom()
    {
        QFETCH(bool, future);
        QFETCH(bool, skin);
        // The style sheet belongs to the whole application. The guard clears it on every way out,
        // including the early return of a failed QVERIFY, so that it does not reach later tests.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        if (skin)
            QVERIFY(applySkin());
        const CourseObjects courses = courseObjects(5);
        QWidget page;
        page.resize(1200, 1000);
        auto* held = new CourseTreeContentItemWidget(courses, future, &page);
        // The last argument makes the row start without cards; the row above it starts with them
        // and serves as the model. Both belong to the page.
        auto* bare = new CourseTreeContentItemWidget(courses, future, &page, false);
        bare->move(0, 500);
        page.show();
        QCoreApplication::processEvents();
        const QStringList ids{"c0", "c1", "c2", "c3", "c4"};
        QCOMPARE(idsOf(held->cards()), ids);
        QVERIFY(bare->cards().isEmpty());
        QCOMPARE(bare->cardCount(), 5);
        const QSize room = held->sizeHint();
        // Two lines of cards.
        QVERIFY(room.height() > 2 * held->cards().first()->height());
        QCOMPARE(bare->sizeHint(), room);

        bare->setHoldsCards(true);
        QCOMPARE(idsOf(bare->cards()), ids);
        QCOMPARE(bare->sizeHint(), room);
        for (int i = 0; i < ids.size(); ++i) {
            QVERIFY(bare->cards().at(i)->isVisible());
            // A geometry is relative to the parent, so cards can be compared although one row sits
            // 500 lower than the other.
            QCOMPARE(bare->cards().at(i)->geometry(), held->cards().at(i)->geometry());
        }
        QPointer<CourseInfoBoxWidget> card = held->cards().first();
        held->setHoldsCards(false);
        QVERIFY(held->cards().isEmpty());
        QCOMPARE(held->sizeHint(), room);
        QTRY_VERIFY(card.isNull());
    }

    // Notices about a course whose row holds no card: a deleted or finished course leaves
    // its day, a started one shows as started once its day comes into view.
    void noticeForARowWithoutCards_data()
    {
        QTest::addColumn<int>("notice");
        QTest::addColumn<bool>("gone");
        QTest::newRow("deleted") << 113 << true;
        QTest::newRow("over") << 116 << true;
        QTest::newRow("started") << 115 << false;
    }

    void noticeForARowWithoutCards()
    {
        QFETCH(int, notice);
        QFETCH(bool, gone);
        QList<QJsonObject> courses = coursesOverDays(14);
        courses << courseJson("d12b", kDay0 + 12 * kDaySecs + 3600, "Second") << courseJson("d13b", kDay0 + 13 * kDaySecs + 60);
        CourseTreeWidget* tree = makeLongTree(courses);
        QVERIFY(tree);
        CourseTreeContentItemWidget* day12 = tree->contentRow(dayText(12));
        QVERIFY(!day12->holdsCards());
        // With no card to look at, the start is observed on the course object itself. Index 1 is
        // d12b, the later of the two courses of day 12.
        QSignalSpy started(day12->courses().at(1).data(), &CourseInfoObject::alreadyStart);
        dispatchNotice(notice, idNotice("d12b"));
        // Both courses of day 13 go, or neither.
        dispatchNotice(notice, idNotice("d13"));
        dispatchNotice(notice, idNotice("d13b"));
        // Day 12 loses one course of two and stays, while day 13 loses both and goes, so 14 days
        // become 13. The "started" notice removes nothing.
        QCOMPARE(day12->cardCount(), gone ? 1 : 2);
        QCOMPARE(tree->displayedDays().contains(dayText(13)), !gone);
        QCOMPARE(tree->dayCount(), gone ? 13 : 14);
        // Brings day 12 into view in either case, as the last day once day 13 has gone and as the
        // last but one otherwise.
        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
        QVERIFY(day12->holdsCards());
        QCOMPARE(idsOf(day12->cards()), gone ? QStringList{"d12"} : (QStringList{"d12", "d12b"}));
        if (!gone) {
            // The cards were made after the notice, so the started state has to come from the
            // course object. Only d12b was named in a notice, and d12 must not be marked.
            QCOMPARE(started.size(), 1);
            QVERIFY(!day12->cards().first()->upper()->property("urgent").toBool());
            QVERIFY(day12->cards().last()->upper()->property("urgent").toBool());
        }
    }

    void scrollToCourseDay()
    {
        QVERIFY(loadUpcoming(m_service.server(), coursesOverDays(3)));
        CourseTreeWidget* tree = makeTree();
        // The second entry of the map is day 1, which lies below the top of the view at the start,
        // so the tree has to scroll to reach it.
        const auto course = std::next(CourseDataHolder::getInstance()->courseMap().begin())->first();
        tree->scrollToCourseDay(course);
        QCoreApplication::processEvents();
        QVERIFY(tree->verticalScrollBar()->value() > 0);
        // A point just inside the top left corner: the heading of day 1 must be the first thing in
        // the view, not merely somewhere in it.
        QCOMPARE(tree->itemAt(5, 5), tree->dayItem(dayText(1)));
    }
};

// The class is declared in a source file, so the moc output has to be included after it for its
// meta-object to be built.
QTEST_MAIN(TstCourseTreeWidget)
#include "tst_coursetreewidget.moc"
