// The tool bar of a selected object: one button a record, its place beside the object,
// and a click that runs its own record once.

#include "objecttestsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/board/boardtoolbar.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"

#include <QFrame>
#include <QPushButton>

using BoardTest::TestStandardObject;
using ObjectTest::Board;
using ObjectTest::kLocal;

class TestBoardToolBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(ObjectTest::start()); }
    void cleanupTestCase() { ObjectTest::stop(); }

    void oneButtonARecord()
    {
        Board board;
        QVERIFY(board.ready());
        auto* owner = new TestStandardObject(QRectF(0, 0, 200, 120), board.layer(), 3);
        owner->setCreatorId(kLocal);
        owner->setPos(100, 50);
        QList<int> runs{0, 0, 0};
        QList<VX::BoardToolBarAction> actions;
        for (int i = 0; i < 3; ++i)
            actions.append({QStringLiteral("Button%1").arg(i), QStringLiteral("tip %1").arg(i), [&runs, i] { ++runs[i]; }});
        VX::BoardToolBar bar(owner, actions);
        QCOMPARE(bar.parentItem(), static_cast<QGraphicsItem*>(board.scene()->boundingLayer()));
        QCOMPARE(bar.focusProxy(), static_cast<QGraphicsItem*>(owner));
        QCOMPARE(bar.frame()->objectName(), QStringLiteral("BoardToolBar"));
        // No spacing, no margins: 28 x 84, top to bottom in list order.
        QCOMPARE(bar.frame()->size(), QSize(28, 84));
        const QList<QPushButton*> buttons = bar.frame()->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QPushButton* button = bar.frame()->findChild<QPushButton*>(QStringLiteral("Button%1").arg(i));
            QVERIFY(button);
            QCOMPARE(button->geometry(), QRect(0, 28 * i, 28, 28));
            QCOMPARE(button->toolTip(), QStringLiteral("tip %1").arg(i));
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }

        // Beside the owner: 10 to its right, bottom edges aligned.
        bar.updatePosition();
        QCOMPARE(bar.pos(), QPointF(100 + 200 + 10, 50 + 120 - 84));

        // A click through the view in the select tool (where bars are shown) runs that
        // button's record, once.
        board.setTool(VX::BoardScene::ToolSelect);
        const QPointF middle = bar.mapToScene(QPointF(14, 28 + 14));
        board.click(middle);
        QCOMPARE(runs, (QList<int>{0, 1, 0}));
        board.click(middle);
        QCOMPARE(runs, (QList<int>{0, 2, 0}));
        board.click(bar.mapToScene(QPointF(14, 56 + 14)));
        QCOMPARE(runs, (QList<int>{0, 2, 1}));
    }

    void placedBesideItsOwner()
    {
        Board board;
        QVERIFY(board.ready());
        auto* owner = new TestStandardObject(QRectF(0, 0, 200, 120), board.layer(), 4);
        owner->setPos(100, 50);
        VX::BoardToolBar bar(owner, {{QStringLiteral("RotateButton"), QString(), [] {}}});
        QCOMPARE(bar.frame()->height(), 28);
        bar.updatePosition();
        QCOMPARE(bar.pos(), QPointF(310, 142));
        owner->setPos(400, 300);
        bar.updatePosition();
        QCOMPARE(bar.pos(), QPointF(610, 392));
    }
};

VX_TEST_MAIN(TestBoardToolBar)
#include "tst_boardtoolbar.moc"
