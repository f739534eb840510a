/*
 * Checks the page label, the two arrow buttons and the signals they emit against what a course
 * manager reports. The table test and its neighbour use a manager that holds no classes, and page
 * positions are fed in by emitting its signal by hand. The last test instead starts classes
 * through the shared dispatcher and lets the manager work out the pages. That test relies on the
 * page size of one set in initTestCase, which makes the number of classes equal the number of
 * pages.
 */
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/supervisionpageselector.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "kevrin/websocket/websocketcoursedispatchagent.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using VX::SupervisionCourseManager;
using VX::SupervisionPageSelector;

namespace {

// Borrowed pointers: the widgets are children of the selector, so a Parts must not be used after
// its selector is gone.
struct Parts {
    QLabel* label;
    QPushButton* prev;
    QPushButton* next;
};

// Finds the widgets by object name, so renaming one in the selector leaves a null pointer here.
// The states test checks for that before it uses them.
Parts partsOf(SupervisionPageSelector& s)
{
    return {s.findChild<QLabel*>("SupervisionPageSelector_number"),
            s.findChild<QPushButton*>("SupervisionPageSelector_prev"),
            s.findChild<QPushButton*>("SupervisionPageSelector_next")};
}

// The label holds rich text, so its raw text would include markup. Passing it through a document
// leaves the visible characters, including the space after the slash in "1/ 3".
QString shownText(QLabel* label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// "prev next" enabled states as text, e.g. "-+".
QString buttons(const Parts& p)
{
    return QString(p.prev->isEnabled() ? '+' : '-') + QString(p.next->isEnabled() ? '+' : '-');
}

// Takes no manager, because the class travels through the process-wide dispatcher. Both %1 marks
// take the first argument, so room 3 gives course "c3", room_id 3 and host_uid 1003.
void startClass(int room)
{
    VX::WebSocketJobDispatcher::instance()->courseDispatchAgent()->dispatch(
        160, QStringLiteral("{\"course_id\":\"c%1\",\"room_id\":%1,\"host_uid\":%2,\"course_time\":1}")
                 .arg(room)
                 .arg(1000 + room));
}

} // namespace

class TestSupervisionPageSelector : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // One class a page (a single cell fits).
        VX::SupervisionWindow::setAvailableSizeSource([] { return QSize(168, 220); });
        // Stops here if the cell layout changes, since followsTheManager counts on one class
        // making one page.
        QCOMPARE(VX::SupervisionWindow::pageSize(), 1);
    }

    // The current page counts from zero and the label from one, so 1 of 3 reads "2/ 3"; with no
    // pages at all the label stays "0/ 0". The enabled column gives previous first, then next:
    // "+-" is the last page, "-+" the first.
    void states_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("clicks"); // n = next, p = previous
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<int>("nextSignals");
        QTest::addColumn<int>("prevSignals");
        QTest::newRow("no pages") << 0 << 0 << "" << "0/ 0" << "--" << 0 << 0;
        QTest::newRow("one page") << 0 << 1 << "" << "1/ 1" << "--" << 0 << 0;
        QTest::newRow("first of three") << 0 << 3 << "" << "1/ 3" << "-+" << 0 << 0;
        // Starting at index 0, two clicks reach index 2, the last of three, so the label reads "3/
        // 3" and next goes dark.
        QTest::newRow("next twice") << 0 << 3 << "nn" << "3/ 3" << "+-" << 2 << 0;
        QTest::newRow("next then back") << 0 << 3 << "np" << "1/ 3" << "-+" << 1 << 1;
        QTest::newRow("middle") << 1 << 3 << "" << "2/ 3" << "++" << 0 << 0;
    }

    void states()
    {
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, clicks);
        QFETCH(QString, label);
        QFETCH(QString, enabled);
        QFETCH(int, nextSignals);
        QFETCH(int, prevSignals);
        SupervisionCourseManager manager;
        SupervisionPageSelector selector(&manager);
        selector.show();
        const Parts p = partsOf(selector);
        QVERIFY(p.label && p.prev && p.next);
        QSignalSpy next(&selector, &SupervisionPageSelector::nextPage);
        QSignalSpy prev(&selector, &SupervisionPageSelector::previousPage);
        // Stands in for a manager with classes. The test connects nothing from the arrows back to
        // the manager, so label changes after a click do not come from a new report by it.
        emit manager.pageMateUpdated(current, total, {});
        for (QChar c : clicks)
            QTest::mouseClick(c == 'n' ? p.next : p.prev, Qt::LeftButton);
        QCOMPARE(shownText(p.label), label);
        QCOMPARE(buttons(p), enabled);
        QCOMPARE(next.count(), nextSignals);
        QCOMPARE(prev.count(), prevSignals);
    }

    // No page has been reported yet, so this covers the selector as constructed: a click on either
    // arrow must stay silent.
    void disabledButtonsEmitNothing()
    {
        SupervisionCourseManager manager;
        SupervisionPageSelector selector(&manager);
        selector.show();
        const Parts p = partsOf(selector);
        QSignalSpy next(&selector, &SupervisionPageSelector::nextPage);
        QSignalSpy prev(&selector, &SupervisionPageSelector::previousPage);
        QTest::mouseClick(p.next, Qt::LeftButton);
        QTest::mouseClick(p.prev, Qt::LeftButton);
        QCOMPARE(next.count() + prev.count(), 0);
    }

    void followsTheManager()
    {
        SupervisionCourseManager manager;
        SupervisionPageSelector selector(&manager);
        selector.show();
        const Parts p = partsOf(selector);
        // Wired as the window wires them: the arrows step the manager's page.
        connect(&selector, &SupervisionPageSelector::previousPage, &manager, &SupervisionCourseManager::gotoNextPage);
        connect(&selector, &SupervisionPageSelector::nextPage, &manager, &SupervisionCourseManager::gotoPrevPage);
        // With one class a page, three classes make three pages, and the first stays shown while
        // they arrive.
        startClass(1);
        startClass(2);
        startClass(3);
        QCOMPARE(shownText(p.label), QStringLiteral("1/ 3"));
        QTest::mouseClick(p.next, Qt::LeftButton);
        QTest::mouseClick(p.next, Qt::LeftButton);
        QCOMPARE(manager.currentPage(), 2);
        QCOMPARE(buttons(p), QStringLiteral("+-"));
        // A new page while the last is shown enables "next" again.
        startClass(4);
        QCOMPARE(shownText(p.label), QStringLiteral("3/ 4"));
        QCOMPARE(buttons(p), QStringLiteral("++"));
        QTest::mouseClick(p.prev, Qt::LeftButton);
        QCOMPARE(manager.currentPage(), 1);
        // A rebuilt list starts again at its first page.
        manager.resetFilter();
        // The rebuild keeps all four classes and so the total of 4; the position is what goes
        // back.
        QCOMPARE(shownText(p.label), QStringLiteral("1/ 4"));
        QCOMPARE(buttons(p), QStringLiteral("-+"));
    }
};

QTEST_MAIN(TestSupervisionPageSelector)
#include "tst_supervisionpageselector.moc"
