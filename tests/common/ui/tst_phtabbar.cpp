/*
 * Tests the clickable widget, the tab item built on its clicks, the tab bar that holds such items,
 * and the combo box with its proxy style. Clicks are sent as simulated mouse events and followed
 * through the signals: a tab item reports its id, and the bar turns that into a current id, a
 * change signal and the items' selected state. Appearance is checked by comparing style sheet
 * strings exactly, so a change of colour or spacing in a sheet must be repeated here.
 */
#include "common/ui/pclickedwidget.h"
#include "common/ui/pcombobox.h"
#include "common/ui/phtabbar.h"
#include "common/ui/phtabbaritemwidget.h"
#include "common/ui/pproxystyle.h"

#include "testenvironment.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QStyleOptionComboBox>

class TestPHTabBar : public QObject {
    Q_OBJECT
private:
    static QList<PHTabBarItem> items(int count)
    {
        QList<PHTabBarItem> list;
        // Ids start at 10 so that they differ from positions: items(3) gives 10, 11 and 12, and a
        // test can tell whether an id or an index was reported.
        for (int i = 0; i < count; ++i)
            list.append(PHTabBarItem{10 + i, QString("Tab %1").arg(i)});
        return list;
    }

    static QString labelSheet(PHTabBarItemWidget* w)
    {
        // The lookup goes by object name, so renaming the label in the item's form would yield a
        // null pointer here.
        return w->findChild<QLabel*>("label")->styleSheet();
    }

    static QString lineSheet(PHTabBarItemWidget* w)
    {
        return w->findChild<QWidget*>("widget_line")->styleSheet();
    }

private slots:
    void clickedWidgetReportsLeftClicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("expected");
        QTest::newRow("left inside") << int(Qt::LeftButton) << QPoint(10, 10) << 1;
        // A left press inside is enough: the release still counts as a click at (500, 500), far
        // outside the 50 by 50 widget.
        QTest::newRow("left released outside") << int(Qt::LeftButton) << QPoint(500, 500) << 1;
        QTest::newRow("right") << int(Qt::RightButton) << QPoint(10, 10) << 0;
    }

    void clickedWidgetReportsLeftClicks()
    {
        QFETCH(int, button);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, expected);

        PClickedWidget w;
        w.setId(7);
        w.resize(50, 50);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy spy(&w, &PClickedWidget::sigCliked);
        // Press and release are sent separately because they can be at different points, which a
        // single mouseClick cannot express.
        QTest::mousePress(&w, Qt::MouseButton(button), Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(&w, Qt::MouseButton(button), Qt::NoModifier, releaseAt);
        QCOMPARE(spy.count(), expected);
        if (expected) {
            QCOMPARE(spy.at(0).at(0).toInt(), 7);
            QCOMPARE(spy.at(0).at(1).value<QUuid>(), w.uuid());
        }
        // A second release without a press emits nothing.
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The count must not move in any row, so the press is forgotten once its release has been
        // handled.
        QCOMPARE(spy.count(), expected);
        QVERIFY(w.testAttribute(Qt::WA_StyledBackground));
    }

    void uuidsDiffer()
    {
        PClickedWidget a;
        PClickedWidget b;
        QVERIFY(!a.uuid().isNull());
        QVERIFY(a.uuid() != b.uuid());
        QCOMPARE(a.id(), 0);
    }

    void itemForm()
    {
        PHTabBarItemWidget w(PHTabBarItem{3, "Chat"});
        QCOMPARE(w.objectName(), QString("PHTabBarItemWidget"));
        QCOMPARE(w.findChild<QLabel*>("label")->text(), QString("Chat"));
        QCOMPARE(w.findChild<QWidget*>("widget_line")->size(), QSize(24, 2));
        QCOMPARE(w.findChild<QWidget*>("widget")->height(), 8);
        QCOMPARE(labelSheet(&w), QString("QLabel{font-size: 14px;color: #666666;}"));
        // The line of an unselected tab is painted fully transparent and not hidden, so selecting
        // the tab changes only its colour.
        QCOMPARE(lineSheet(&w), QString("QWidget{background:#00000000;border:0px;border-radius: 1px;}"));
        w.setSelected(true);
        QCOMPARE(labelSheet(&w), QString("QLabel{font-size: 14px;color: #03B5AD;}"));
        QCOMPARE(lineSheet(&w), QString("QWidget{background:#03B5AD;border:0px;border-radius: 1px;}"));
        QSignalSpy spy(&w, &PHTabBarItemWidget::sigItemClicked);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(&w, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 3);
    }

    void clickingTabsChangesCurrent()
    {
        PHTabBar bar(items(3));
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // -1 stands for no choice yet: building the bar selects no tab, not even the first.
        QCOMPARE(bar.currentId(), -1);
        QCOMPARE(bar.maximumHeight(), 36);
        const QList<PHTabBarItemWidget*> tabs = bar.itemWidgets();
        QCOMPARE(tabs.size(), 3);
        for (PHTabBarItemWidget* t : tabs) {
            QVERIFY(!t->isSelected());
            QCOMPARE(t->cursor().shape(), Qt::PointingHandCursor);
        }

        QSignalSpy spy(&bar, &PHTabBar::sigCurrentChanged);
        QTest::mouseClick(tabs.at(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The tab at position 1 has id 11, and the signal carries the id.
        QCOMPARE(spy.at(0).at(0).toInt(), 11);
        QVERIFY(tabs.at(1)->isSelected());
        QVERIFY(!tabs.at(0)->isSelected());

        // Clicking the tab that is already current emits nothing, so the count stays at 1.
        QTest::mouseClick(tabs.at(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);

        QTest::mouseClick(tabs.at(2), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toInt(), 12);
        QVERIFY(tabs.at(2)->isSelected());
        QVERIFY(!tabs.at(1)->isSelected());

        // An id no tab has still emits, and leaves every tab unselected.
        bar.setCurrentId(99);
        QCOMPARE(spy.count(), 3);
        for (PHTabBarItemWidget* t : tabs)
            QVERIFY(!t->isSelected());
    }

    void singleTabStaysUnselected()
    {
        PHTabBar bar(items(1));
        PHTabBarItemWidget* only = bar.itemWidgets().first();
        // With one tab there is nothing to switch to, so it has the plain arrow cursor. Setting
        // its id still emits the change, but the tab is not drawn as selected.
        QCOMPARE(only->cursor().shape(), Qt::ArrowCursor);
        QSignalSpy spy(&bar, &PHTabBar::sigCurrentChanged);
        bar.setCurrentId(10);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!only->isSelected());
        QCOMPARE(labelSheet(only), QString("QLabel{font-size: 14px;color: #666666;}"));

        // A second tab lifts the single-tab rule for both: the first tab's cursor changes as well,
        // and a selection now shows.
        bar.addItem(PHTabBarItem{42, "Second"});
        QCOMPARE(bar.itemWidgets().size(), 2);
        for (PHTabBarItemWidget* t : bar.itemWidgets())
            QCOMPARE(t->cursor().shape(), Qt::PointingHandCursor);
        bar.setCurrentId(42);
        QVERIFY(bar.itemWidgets().at(1)->isSelected());
    }

    void proxyStyleAnswers()
    {
        PProxyStyle plain(0);
        PProxyStyle other(1);
        QComboBox box;
        QCOMPARE(plain.styleHint(QStyle::SH_ComboBox_Popup, nullptr, &box), 0);
        QStyleOptionComboBox option;
        option.initFrom(&box);
        option.rect = QRect(0, 0, 120, 30);
        // The style built with 1 supplies the reference rectangle that the one built with 0 is
        // compared against.
        const QRect base = other.subControlRect(QStyle::CC_ComboBox, &option,
                                                QStyle::SC_ComboBoxListBoxPopup, &box);
        const QRect moved = plain.subControlRect(QStyle::CC_ComboBox, &option,
                                                 QStyle::SC_ComboBoxListBoxPopup, &box);
        // The popup rectangle goes to x 0 and y 3 and keeps its size. The two checks after this
        // one limit the change: it needs a widget, and it leaves other parts such as the arrow
        // alone.
        QCOMPARE(moved, QRect(0, 3, base.width(), base.height()));
        QCOMPARE(plain.subControlRect(QStyle::CC_ComboBox, &option,
                                      QStyle::SC_ComboBoxListBoxPopup, nullptr),
                 base);
        QCOMPARE(plain.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &box),
                 other.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &box));
    }

    void comboBoxOpensPlainListBelow()
    {
        PComboBox box;
        box.addItems({"one", "two", "three"});
        // The last item is made current on purpose: a list laid over the current item would start
        // above the box, which the position check at the end would catch.
        box.setCurrentIndex(2);
        QVERIFY(qobject_cast<PProxyStyle*>(box.style()));
        QCOMPARE(box.view()->objectName(), QString("comboBoxListView"));
        QVERIFY(qobject_cast<QListView*>(box.view()));
        // The view sits inside a separate popup window, and it is that window which carries the
        // flags and the position on screen.
        QWidget* popup = box.view()->parentWidget();
        QVERIFY(popup->windowFlags() & Qt::NoDropShadowWindowHint);

        box.resize(120, 30);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.showPopup();
        // Retries for a while, since the popup need not be visible as soon as showPopup returns.
        QTRY_VERIFY(popup->isVisible());
        // A drop-down starts below the box, not over the current item.
        QVERIFY(popup->geometry().top() >= box.mapToGlobal(QPoint(0, box.height())).y());
        box.hidePopup();
    }
};

VX_TEST_MAIN(TestPHTabBar)
#include "tst_phtabbar.moc"
