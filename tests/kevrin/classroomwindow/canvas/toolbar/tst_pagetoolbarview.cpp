/*
 * Checks the page bar on its own: its fixed sizes and resting opacity, the limits on page and
 * count, stepping by button, typing a page, and fading with the pointer. Each test makes a Bar,
 * which sets the count and then the page, and reads the state back through named children. The
 * step buttons move the bar and report the new page, whereas a typed page is only reported and the
 * bar waits for its owner to set it.
 */
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "testenvironment.h"

#include "base/widgets/customlineedit.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using VX::PageToolbarView;

namespace {

// A bar of `pages` pages on `page`, inside a focusable parent.
struct Bar {
    // Declared before the bar, which takes its address on construction and is deleted along with
    // it.
    QWidget parent;
    PageToolbarView* bar = new PageToolbarView(&parent);

    Bar(int pages, int page)
    {
        parent.setFocusPolicy(Qt::StrongFocus);
        parent.resize(300, 60);
        parent.show();
        // The page is checked against the count, so the count has to be in place before the page
        // is set.
        bar->setPageCount(pages);
        bar->setCurrentPage(page);
    }
    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QLatin1String(name)); }
    VX::CustomLineEdit* edit() const { return bar->findChild<VX::CustomLineEdit*>(QStringLiteral("CurrentPageEdit")); }
    // Valid only while the bar's graphics effect is a QGraphicsOpacityEffect; the cast does not
    // check it.
    double opacity() const { return static_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect())->opacity(); }
};

} // namespace

class TestPageToolbarView : public QObject {
    Q_OBJECT
private slots:
    void layout()
    {
        Bar bar(10, 1);
        QCOMPARE(bar.bar->objectName(), QStringLiteral("MainBoardToolbarView"));
        // The parent is 300 by 60, so this size is the bar's own and not taken from its
        // surroundings.
        QCOMPARE(bar.bar->size(), QSize(188, 30));
        QVERIFY(bar.button("PrevPageButton") && bar.button("NextPageButton"));
        QCOMPARE(bar.button("PrevPageButton")->size(), QSize(24, 24));
        QCOMPARE(bar.edit()->size(), QSize(30, 20));
        QCOMPARE(bar.bar->findChild<QLabel*>(QStringLiteral("TotalPageLabel"))->text(), QStringLiteral("/10"));
        QCOMPARE(bar.edit()->text(), QStringLiteral("1"));
        // QCOMPARE compares doubles with a tolerance, so 0.3 need not match bit for bit. It is
        // also the value the bar returns to after the pointer leaves.
        QCOMPARE(bar.opacity(), 0.3);
    }

    void pageCount()
    {
        Bar bar(10, 1);
        // Compared by address only, to tell a kept validator from a replaced one. Without a new
        // one for 20 pages, the field would go on judging entries by the old limit of 10.
        const QValidator* validator = bar.edit()->validator();
        QVERIFY(validator);
        QVERIFY(!bar.bar->setPageCount(10));
        QCOMPARE(bar.edit()->validator(), validator);
        QVERIFY(bar.bar->setPageCount(20));
        QVERIFY(bar.edit()->validator() != validator);
        QCOMPARE(bar.bar->findChild<QLabel*>(QStringLiteral("TotalPageLabel"))->text(), QStringLiteral("/20"));
        QVERIFY(bar.bar->setCurrentPage(20));
    }

    void currentPage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("next page") << 4 << 5 << true;
        QTest::newRow("last page") << 4 << 10 << true;
        QTest::newRow("first page") << 4 << 1 << true;
        QTest::newRow("the same page") << 4 << 4 << false;
        // Starts on the last page, so the refused step is exactly one too far.
        QTest::newRow("beyond the last") << 10 << 11 << false;
        QTest::newRow("page 0") << 4 << 0 << false;
        QTest::newRow("negative") << 4 << -2 << false;
    }
    void currentPage()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, accepted);
        Bar bar(10, from);
        QCOMPARE(bar.bar->setCurrentPage(to), accepted);
        // After a refusal the field and both buttons must still match the starting page: from 4 to
        // 0 leaves 4 with both enabled, while from 4 to 1 disables previous.
        const int page = accepted ? to : from;
        QCOMPARE(bar.bar->currentPage(), page);
        QCOMPARE(bar.edit()->text(), QString::number(page));
        QCOMPARE(bar.button("PrevPageButton")->isEnabled(), page != 1);
        QCOMPARE(bar.button("NextPageButton")->isEnabled(), page != 10);
    }

    void stepButtons()
    {
        // Page 9 of 10 is one step from the end, so the first click is accepted and the second has
        // nowhere to go.
        Bar bar(10, 9);
        QSignalSpy changed(bar.bar, &PageToolbarView::currentPageChanged);
        QTest::mouseClick(bar.button("NextPageButton"), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 10);
        // Disabled on the last page; the slot refuses as well.
        QTest::mouseClick(bar.button("NextPageButton"), Qt::LeftButton);
        bar.bar->OnNextClicked();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bar.bar->currentPage(), 10);
        bar.bar->OnPreClicked();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 9);
    }

    void typedPage()
    {
        Bar bar(10, 2);
        QSignalSpy changed(bar.bar, &PageToolbarView::currentPageChanged);
        bar.edit()->setFocus();
        // The typed digit has to replace the 2; added to it, it would make a number beyond the 10
        // pages.
        bar.edit()->selectAll();
        QTest::keyClicks(bar.edit(), QStringLiteral("7"));
        QTest::keyClick(bar.edit(), Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 7);
        // The owner moves and then confirms the page.
        QCOMPARE(bar.bar->currentPage(), 2);

        // Numbers outside the pages never get through the edit.
        bar.edit()->selectAll();
        QTest::keyClicks(bar.edit(), QStringLiteral("11"));
        QTest::keyClick(bar.edit(), Qt::Key_Return);
        // Puts in a value that typing may not allow, so that Return is tested against a field
        // really holding 0.
        bar.edit()->setText(QStringLiteral("0"));
        QTest::keyClick(bar.edit(), Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
    }

    void leavingDropsAnUnconfirmedEntryAndFades()
    {
        Bar bar(10, 2);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(bar.bar, &enter);
        // Animated values land within rounding of their end.
        QTRY_VERIFY(qFuzzyCompare(bar.opacity(), 1.0));
        bar.edit()->setText(QStringLiteral("3"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(bar.bar, &leave);
        // Read without waiting, because the leave event is handled inside sendEvent; only the
        // opacity takes time to arrive.
        QCOMPARE(bar.edit()->text(), QStringLiteral("2"));
        QTRY_VERIFY(qFuzzyCompare(bar.opacity(), 0.3));
    }
};

VX_TEST_MAIN(TestPageToolbarView)
#include "tst_pagetoolbarview.moc"
