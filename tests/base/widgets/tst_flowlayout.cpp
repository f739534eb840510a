/*
 * Checks a layout that places items from left to right and starts a new row when the next one does
 * not fit. The placement test lays out fixed-size widgets in a shown host window and compares each
 * position and the total height with a table. The other tests query the layout directly for its
 * spacing, items and minimum size. In the placement table both spacings are 10.
 */
#include "base/widgets/flowlayout.h"

#include "testenvironment.h"

#include <QtTest>

using VX::FlowLayout;

using Sizes = QList<QSize>;
using Points = QList<QPoint>;
Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Points)

class TestFlowLayout : public QObject {
    Q_OBJECT
private slots:
    void placesAndWraps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("margin");
        QTest::addColumn<Sizes>("items");
        QTest::addColumn<Points>("positions");
        QTest::addColumn<int>("height");

        // The third item would start at 140 and 140 + 60 = 200 is too far for a width of 200, so
        // it moves to y = 30 + 10 = 40. The height is 40 + 30 = 70.
        QTest::newRow("third of three wraps") << 200 << 0 << Sizes{{60, 30}, {60, 30}, {60, 30}}
                                              << Points{{0, 0}, {70, 0}, {0, 40}} << 70;
        // An item wider than the host stays in its row if it is the first there, so no empty row
        // appears above it.
        QTest::newRow("first item never wraps") << 100 << 0 << Sizes{{150, 30}, {20, 30}}
                                                << Points{{0, 0}, {0, 40}} << 70;
        // An item fits while its x plus its width is at most 199: here 100 + 99 = 199 stays, and
        // in the next row of the table 100 + 100 = 200 wraps.
        QTest::newRow("ends on last column") << 200 << 0 << Sizes{{90, 20}, {99, 20}}
                                             << Points{{0, 0}, {100, 0}} << 20;
        QTest::newRow("one past last column") << 200 << 0 << Sizes{{90, 20}, {100, 20}}
                                              << Points{{0, 0}, {0, 30}} << 50;
        // The tallest item, 40, puts the next row at 40 + 10 = 50, and the height is 50 + 5 = 55.
        QTest::newRow("tallest item sets the row") << 200 << 0
                                                   << Sizes{{50, 10}, {50, 40}, {50, 20}, {50, 5}}
                                                   << Points{{0, 0}, {60, 0}, {120, 0}, {0, 50}} << 55;
        // The margin counts on all sides: the second row starts at 5 + 30 + 10 = 45, and the
        // height is 45 + 30 + 5 = 80.
        QTest::newRow("margins") << 200 << 5 << Sizes{{60, 30}, {60, 30}, {60, 30}}
                                 << Points{{5, 5}, {75, 5}, {5, 45}} << 80;
    }

    void placesAndWraps()
    {
        QFETCH(int, width);
        QFETCH(int, margin);
        QFETCH(Sizes, items);
        QFETCH(Points, positions);
        QFETCH(int, height);

        QWidget host;
        auto* flow = new FlowLayout(&host, margin, 10, 10);
        // Keeps the layout from forcing its minimum size on the host, so the host can be made
        // narrower than an item, as in the row with a 150 wide item in 100 pixels.
        flow->setSizeConstraint(QLayout::SetNoConstraint);
        QList<QWidget*> widgets;
        for (const QSize& size : items) {
            auto* w = new QWidget;
            w->setFixedSize(size);
            flow->addWidget(w);
            widgets << w;
        }
        host.resize(width, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        for (int i = 0; i < widgets.size(); ++i) {
            QCOMPARE(widgets.at(i)->pos(), positions.at(i));
            QCOMPARE(widgets.at(i)->size(), items.at(i));
        }
        QVERIFY(flow->hasHeightForWidth());
        // The answer is for the host's current width, whatever width is asked.
        QCOMPARE(flow->heightForWidth(width), height);
        QCOMPARE(flow->heightForWidth(5), height);
    }

    void spacingSetters()
    {
        QWidget host;
        FlowLayout flow(&host, 0, 10, 12);
        QCOMPARE(flow.horizontalSpacing(), 10);
        QCOMPARE(flow.verticalSpacing(), 12);
        // Negative spacings are ignored and the old values stay, while 0 is accepted as a real
        // value.
        flow.setHorizontalSpacing(-5);
        flow.setVerticalSpacing(-1);
        QCOMPARE(flow.horizontalSpacing(), 10);
        QCOMPARE(flow.verticalSpacing(), 12);
        flow.setHorizontalSpacing(0);
        flow.setVerticalSpacing(3);
        QCOMPARE(flow.horizontalSpacing(), 0);
        QCOMPARE(flow.verticalSpacing(), 3);
    }

    void itemAccess()
    {
        QWidget host;
        auto* flow = new FlowLayout(&host, 0, 10, 10);
        auto* a = new QWidget;
        auto* b = new QWidget;
        flow->addWidget(a);
        flow->addWidget(b);
        QCOMPARE(flow->count(), 2);
        QCOMPARE(flow->itemAt(1)->widget(), b);
        // An index outside the range gives null on either side, for itemAt() as well as for
        // takeAt().
        QVERIFY(!flow->itemAt(2));
        QVERIFY(!flow->itemAt(-1));
        QVERIFY(!flow->takeAt(5));
        QLayoutItem* taken = flow->takeAt(0);
        QCOMPARE(taken->widget(), a);
        // takeAt() hands the item to the caller, who must delete it. That does not delete the
        // widget, which remains a child of the host.
        delete taken;
        QCOMPARE(flow->count(), 1);
        QCOMPARE(flow->expandingDirections(), Qt::Orientations());
    }

    void minimumSizeHoldsLargestItem()
    {
        QWidget host;
        auto* flow = new FlowLayout(&host, 4, 10, 10);
        auto* a = new QWidget;
        a->setMinimumSize(30, 50);
        auto* b = new QWidget;
        b->setMinimumSize(70, 20);
        flow->addWidget(a);
        flow->addWidget(b);
        // Width and height come from different items: 70 + 2 * 4 = 78 from the second and 50 + 2 *
        // 4 = 58 from the first.
        QCOMPARE(flow->minimumSize(), QSize(78, 58));
        QCOMPARE(flow->sizeHint(), flow->minimumSize());
    }
};

VX_TEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
