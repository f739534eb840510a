/*
 * Sends hand-made mouse events to the viewport of a list view and checks what a drag delegate
 * makes of them. The delegate is installed as an event filter on that viewport, and a recording
 * subclass overrides its hooks to count calls and log texts, which the tests then compare. A press
 * picks the row and readies the display widget, moves show and shift it, and a release may drop
 * and then ends the drag. Each test works on a view, model and delegate built afresh by init().
 */
#include "base/widgets/tabledragdelegate.h"

#include "testenvironment.h"

#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QtTest>

namespace {

// Rows whose text starts with "locked" cannot be dragged.
class RecordingDragDelegate : public VX::TableDragDelegate {
public:
    using VX::TableDragDelegate::TableDragDelegate;
    using VX::TableDragDelegate::exceedsDragDistance;

    QStringList drops;
    QStringList entered;
    int created = 0;
    int updated = 0;

protected:
    void createDragWidget() override
    {
        ++created;
        // Being a child of the viewport, the label has its pos() in the same coordinates as the
        // mouse events, so tests can compare the two directly. It starts hidden, so a visible
        // label means that a move has started the drag.
        m_dragWidget = new QLabel(m_view->viewport());
        m_dragWidget->hide();
    }
    void updateDragWidget() override
    {
        ++updated;
        // The cast holds because createDragWidget() stores nothing but a QLabel here; it also
        // relies on that hook having run first.
        static_cast<QLabel*>(m_dragWidget.data())->setText(m_pressedIndex.data().toString());
    }
    void enterIndex(const QModelIndex& index) override { entered << index.data().toString(); }
    QSize dragIconSize() override { return QSize(20, 20); }
    void dropOnIndex(const QModelIndex& target) override
    {
        // The source text is read at drop time, so the pressed index must still be valid when this
        // hook runs. Dragging row 0 to row 2 logs "a->c".
        drops << m_pressedIndex.data().toString() + QStringLiteral("->") + target.data().toString();
    }
    bool canDrag(const QModelIndex& index) override
    {
        return !index.data().toString().startsWith(QLatin1String("locked"));
    }
};

void mouse(QWidget* viewport, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
    // For a press or release, button is the one that changed, and for a move it is NoButton;
    // buttons holds those still down after the event, so a release passes NoButton there.
    // sendEvent() delivers before it returns, so the tests can check the outcome on the next line.
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class TestTableDragDelegate : public QObject {
    Q_OBJECT
private:
    QListView* m_view = nullptr;
    QStringListModel* m_model = nullptr;
    RecordingDragDelegate* m_delegate = nullptr;

    QPoint rowPoint(int row) const { return m_view->visualRect(m_model->index(row)).center(); }
    QWidget* viewport() const { return m_view->viewport(); }

private slots:
    void init()
    {
        m_view = new QListView;
        // The view owns the model. Row 3 is the one that canDrag() refuses.
        m_model = new QStringListModel({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                        QStringLiteral("locked d")},
                                       m_view);
        m_view->setModel(m_model);
        m_view->resize(200, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        m_delegate = new RecordingDragDelegate(m_view);
        // A scroll area gets its mouse events through its viewport, so a filter on the view itself
        // would miss them.
        viewport()->installEventFilter(m_delegate);
        QCOMPARE(m_delegate->parent(), m_view);
    }

    void cleanup()
    {
        // The model and the delegate are children of the view and go with it; init() sets all
        // three pointers again before the next test.
        delete m_view;
        m_view = nullptr;
    }

    void dragDropsOnOtherRow()
    {
        const QPoint start = rowPoint(0);
        mouse(viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_delegate->pressedIndex().row(), 0);
        QCOMPARE(m_delegate->created, 1);
        QCOMPARE(m_delegate->updated, 1);
        QWidget* display = m_delegate->dragWidget();
        QVERIFY(display);

        // A move of (5, 5) is longer overall than one of (6, 0), yet only the second starts the
        // drag: the axes are judged apart, and one of them has to pass 5.
        mouse(viewport(), QEvent::MouseMove, start + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
        QVERIFY(display->isHidden());
        mouse(viewport(), QEvent::MouseMove, start + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!display->isHidden());
        QCOMPARE(display->pos(), start + QPoint(6, 0));

        const QPoint target = rowPoint(2);
        mouse(viewport(), QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(display->pos(), target);
        mouse(viewport(), QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(m_delegate->drops, QStringList{QStringLiteral("a->c")});
        QVERIFY(display->isHidden());
        // The release forgets the row, so the next drag needs a press of its own.
        QVERIFY(!m_delegate->pressedIndex().isValid());

        // The display widget is made once and reused.
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(1), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_delegate->created, 1);
        QCOMPARE(m_delegate->updated, 2);
    }

    void noDropOnSameRowOrOutside()
    {
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(1), Qt::LeftButton, Qt::LeftButton);
        // Thirty pixels to the right is still row 1, so source and target are the same row and
        // nothing is dropped.
        mouse(viewport(), QEvent::MouseButtonRelease, rowPoint(1) + QPoint(30, 0), Qt::LeftButton,
              Qt::NoButton);
        QVERIFY(m_delegate->drops.isEmpty());

        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(1), Qt::LeftButton, Qt::LeftButton);
        mouse(viewport(), QEvent::MouseMove, rowPoint(1) + QPoint(0, 60), Qt::NoButton, Qt::LeftButton);
        QVERIFY(m_delegate->dragWidget()->isVisible());
        // This point is near the foot of the 300 pixel high view, below its four rows, so there is
        // no target index. The drag still has to end and hide the display.
        mouse(viewport(), QEvent::MouseButtonRelease, QPoint(10, 290), Qt::LeftButton, Qt::NoButton);
        QVERIFY(m_delegate->drops.isEmpty());
        QVERIFY(m_delegate->dragWidget()->isHidden());
    }

    void refusedRowKeepsEarlierPress()
    {
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(0), Qt::LeftButton, Qt::LeftButton);
        // The refused press leaves the stored index alone, so the release below still drops "a"
        // from the first press.
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(3), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_delegate->pressedIndex().row(), 0);
        mouse(viewport(), QEvent::MouseButtonRelease, rowPoint(2), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(m_delegate->drops, QStringList{QStringLiteral("a->c")});
    }

    void moveNeedsLeftButtonOnly()
    {
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(0), Qt::LeftButton, Qt::LeftButton);
        // Forty pixels is well past the drag distance, so only the extra right button can keep the
        // display hidden.
        mouse(viewport(), QEvent::MouseMove, rowPoint(0) + QPoint(0, 40), Qt::NoButton,
              Qt::LeftButton | Qt::RightButton);
        QVERIFY(m_delegate->dragWidget()->isHidden());
    }

    void removedRowDropsNothing()
    {
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(0), Qt::LeftButton, Qt::LeftButton);
        // Taken before the removal, because the rows below move up. Afterwards this point lies
        // over "c", a valid target, so it is the lost source row that prevents the drop.
        const QPoint target = rowPoint(1);
        m_model->removeRows(0, 1);
        mouse(viewport(), QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        QVERIFY(m_delegate->drops.isEmpty());
    }

    void enteredOnlyWhileDisplayExists()
    {
        emit m_view->entered(m_model->index(1));
        QVERIFY(m_delegate->entered.isEmpty());
        mouse(viewport(), QEvent::MouseButtonPress, rowPoint(0), Qt::LeftButton, Qt::LeftButton);
        // A press alone is enough for the index to be reported, since it creates the display
        // widget even while that stays hidden.
        emit m_view->entered(m_model->index(2));
        QCOMPARE(m_delegate->entered, QStringList{QStringLiteral("c")});
    }

    void dragDistance_data()
    {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("exceeds");
        QTest::newRow("5,5") << QPoint(5, 5) << false;
        QTest::newRow("6,0") << QPoint(6, 0) << true;
        QTest::newRow("0,-6") << QPoint(0, -6) << true;
        QTest::newRow("-5,-5") << QPoint(-5, -5) << false;
    }

    void dragDistance()
    {
        QFETCH(QPoint, delta);
        QFETCH(bool, exceeds);
        const QPoint start(20, 10);
        // The press stores the start point that exceedsDragDistance() measures from, as the call
        // passes only the current position.
        mouse(viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_delegate->exceedsDragDistance(start + delta), exceeds);
    }
};

VX_TEST_MAIN(TestTableDragDelegate)
#include "tst_tabledragdelegate.moc"
