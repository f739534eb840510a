/*
 * Checks the pen event both as a plain value and as a Qt event. The value tests build events from
 * an action and two points, then compare the accessors, the action predicates and the copies that
 * shifting and mapping return. The last test sends an event through Qt's queue to a receiver that
 * copies its fields, because the event is deleted once it has been delivered.
 */
#include "kevrin/common/canvas/penevent.h"
#include "testenvironment.h"

#include <QCoreApplication>

using VX::PenEvent;

namespace {

// Receives posted events and keeps what a pen event carried.
class PenSink : public QObject {
public:
    int received = 0;
    int action = 0;
    QPointF to;
    double pressure = 0;

protected:
    bool event(QEvent* event) override
    {
        // The type check has to come before the cast: other events also arrive here, and
        // static_cast would not notice a wrong type. Those go on to QObject.
        if (event->type() != PenEvent::PenEventType)
            return QObject::event(event);
        const auto* pen = static_cast<PenEvent*>(event);
        ++received;
        action = pen->action();
        to = pen->to();
        pressure = pen->pressure();
        return true;
    }
};

} // namespace

class TestPenEvent : public QObject {
    Q_OBJECT
private slots:
    void fields()
    {
        // The points differ by 3 in x and 4 in y, so the expected length is exactly 5. Value and
        // pressure are left out here to check that both default to zero.
        const PenEvent plain(PenEvent::PenMove, QPointF(1, 2), QPointF(4, 6));
        QCOMPARE(int(plain.type()), 1001);
        QCOMPARE(plain.value(), 0);
        QCOMPARE(plain.pressure(), 0.0);
        QCOMPARE(plain.line(), QLineF(1, 2, 4, 6));
        QCOMPARE(plain.from(), plain.line().p1());
        QCOMPARE(plain.to(), plain.line().p2());
        QCOMPARE(plain.length(), 5.0);

        const PenEvent full(PenEvent::PenHover, QPointF(0, 0), QPointF(3, 0), 0x5a, 0.75);
        QCOMPARE(full.value(), 0x5a);
        QCOMPARE(full.pressure(), 0.75);
        QVERIFY(full.isHovering());
        QVERIFY(!full.isMoving() && !full.isPenDown() && !full.isPenUp());
    }

    void actions_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("pointer");
        QTest::addColumn<bool>("effective");

        const QPointF same(10, 10);
        // Half a unit in x is already a real move, since the start point is fixed at (10, 10) in
        // actions().
        const QPointF moved(10.5, 10);
        QTest::newRow("up in place") << int(PenEvent::PenUp) << same << false << true;
        QTest::newRow("down in place") << int(PenEvent::PenDown) << same << false << true;
        QTest::newRow("move in place") << int(PenEvent::PenMove) << same << true << false;
        QTest::newRow("move") << int(PenEvent::PenMove) << moved << true << true;
        QTest::newRow("hover in place") << int(PenEvent::PenHover) << same << true << false;
        QTest::newRow("hover") << int(PenEvent::PenHover) << moved << true << true;
        // Points equal up to Qt's fuzzy compare count as the same place.
        QTest::newRow("move by a rounding error") << int(PenEvent::PenMove) << QPointF(10 + 1e-13, 10) << true
                                                  << false;
        // An action outside the enum is accepted as a plain int. In place it counts neither as a
        // pointer action nor as effective, unlike pen up and pen down, which are effective without
        // any movement.
        QTest::newRow("unknown action in place") << 9 << same << false << false;
    }

    void actions()
    {
        QFETCH(int, action);
        QFETCH(QPointF, to);
        QFETCH(bool, pointer);
        QFETCH(bool, effective);
        const PenEvent event(action, QPointF(10, 10), to);
        QCOMPARE(event.isPointerAction(), pointer);
        QCOMPARE(event.isEffective(), effective);
    }

    void shiftedAndMapped()
    {
        const PenEvent event(PenEvent::PenMove, QPointF(100, 200), QPointF(300, 400), 7, 0.5);

        // The offset is added to both ends: 100 - 10 = 90 and 200 + 5 = 205 for the start, 290 and
        // 405 for the end.
        const PenEvent shifted = event.shifted(-10, 5);
        QCOMPARE(shifted.line(), QLineF(90, 205, 290, 405));
        QCOMPARE(shifted.from(), QPointF(90, 205));
        QCOMPARE(shifted.to(), QPointF(290, 405));
        QCOMPARE(shifted.action(), int(PenEvent::PenMove));
        QCOMPARE(shifted.value(), 7);
        QCOMPARE(shifted.pressure(), 0.5);
        // Shifting returns a copy, so the source event must still hold its old start point.
        QCOMPARE(event.from(), QPointF(100, 200));

        const auto halfX = [](double x) { return x / 2; };
        const auto plusY = [](double y) { return y + 1; };
        const PenEvent mapped = event.mapped(halfX, plusY);
        QCOMPARE(mapped.line(), QLineF(50, 201, 150, 401));
        QCOMPARE(mapped.from(), QPointF(50, 201));
        QCOMPARE(mapped.to(), QPointF(150, 401));
        QCOMPARE(mapped.pressure(), 0.5);
        QCOMPARE(int(mapped.type()), 1001);

        // One null function turns off the whole mapping, not just its own axis: x stays 100 and
        // 300 here although halfX was given.
        QCOMPARE(event.mapped(halfX, nullptr).line(), event.line());
        QCOMPARE(event.mapped(nullptr, plusY).to(), event.to());
    }

    void travelsAsPostedEvent()
    {
        PenSink sink;
        // The event must come from the heap, because postEvent takes ownership and deletes it
        // after delivery.
        QCoreApplication::postEvent(&sink, new PenEvent(PenEvent::PenMove, QPointF(1, 1), QPointF(2, 3), 0, 0.9));
        // Posting merely queues the event, so nothing has arrived until sendPostedEvents delivers
        // it synchronously to this receiver.
        QCOMPARE(sink.received, 0);
        QCoreApplication::sendPostedEvents(&sink);
        QCOMPARE(sink.received, 1);
        QCOMPARE(sink.action, int(PenEvent::PenMove));
        QCOMPARE(sink.to, QPointF(2, 3));
        QCOMPARE(sink.pressure, 0.9);
    }
};

VX_TEST_CORE_MAIN(TestPenEvent)
#include "tst_penevent.moc"
