// The raised-hands list: the one-at-a-time animation sequence, rows that come and go with
// short durations, the sizes, and the "speak" button in a class of the in-process room.

#include "../../../camera/cameratestsupport.h"
#include "../../../camera/fakeclassroomwindow.h"

#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/classroomwindow/canvas/handupview/handupitem.h"
#include "kevrin/classroomwindow/canvas/handupview/handupview.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <memory>

using VX::HandupItem;
using VX::HandupItemAnimationsSequence;
using VX::HandupView;

namespace {

// makeView() hands these to setDurations() in this order: the time a row stays on display, the
// length of one animation, and the wait after the pointer leaves the view.
constexpr int kDisplayMs = 300;
constexpr int kAnimationMs = 40;
constexpr int kLeaveMs = 150;

// With the default bits of 0 neither the microphone nor the stage bit is set. The nick name
// follows from the uid: member(7) is "m7".
OrvixSdk::UserInfo member(quint32 uid, unsigned bits = 0)
{
    OrvixSdk::UserInfo info;
    info.uid = uid;
    info.identity = OrvixSdk::IDENTITY_STUDENT;
    info.nick_name = "m" + std::to_string(uid);
    info.state_bits = bits;
    return info;
}

// Dereferences the row without a null test. A QTRY_COMPARE on view->item(uid) looks the row up
// again at each poll, so the row's display time must outlast the wait.
double opacity(HandupItem* row)
{
    return row->opacityEffect()->opacity();
}

// Delivery is synchronous: the handler has run when this returns, so a test can check a timer on
// the next line. sendEvent() does not take ownership, which is why the event may live on the
// stack.
void sendEvent(QWidget* w, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

// The view tests keep the durations they wait for short and raise the others to seconds, so that
// nothing else can run out meanwhile. The two sequence tests use no view and connect the rows to
// the sequence themselves.
class TestHandupView : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_canvas;
    // Not owned here: the canvas is its parent and deletes it.
    HandupView* m_view = nullptr;

    // The view lives on a canvas, as in the class window.
    HandupView* makeView()
    {
        // Assigning a new canvas destroys the one before, together with the view on it.
        m_canvas = std::make_unique<QWidget>();
        m_canvas->resize(800, 700);
        m_canvas->show();
        m_view = new HandupView(m_canvas.get());
        // Set before any row exists. A test that needs other times calls setDurations() again
        // before its first addHandup().
        m_view->setDurations(kDisplayMs, kAnimationMs, kLeaveMs);
        return m_view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        // These accessors return references, so the assignments change the peer view animations
        // for the whole process. The last test waits for such a tile to reach the board.
        VX::PeerView::PeerViewAnimation::appearDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::foldDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::moveDurationMs() = 30;
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the function returned early.
    void cleanup()
    {
        m_canvas.reset();
        m_view = nullptr;
    }

    // Plain rows through the sequence alone: one animates at a time, in arrival order.
    void sequenceAlone()
    {
        // Declared before the rows and so destroyed after them: while a row is being deleted, the
        // sequence that may still hold its pointer is alive.
        HandupItemAnimationsSequence sequence;
        QList<quint32> started;
        std::vector<std::unique_ptr<HandupItem>> rows;
        for (quint32 uid : {1u, 2u, 3u}) {
            rows.push_back(std::make_unique<HandupItem>(member(uid)));
            // Ten seconds on display keeps the rows from hiding during the test, as three fades
            // take only about 120 ms.
            rows.back()->setDurations(10000, kAnimationMs);
            connect(rows.back()->animations(), &VX::HandupItemAnimations::showAnimationFinished, this,
                    [&started, uid] { started << uid; });
            // The row only announces that it wants to appear; the sequence it is handed to decides
            // when the fade starts.
            connect(rows.back().get(), &HandupItem::applyStartShow, &sequence, &HandupItemAnimationsSequence::applyAnimation);
        }
        for (auto& row : rows)
            row->applyShowAnimation();
        // The row that is playing keeps its place in the queue until it is done, so all three are
        // counted.
        QCOMPARE(sequence.queue().size(), 3);
        // While the first fades in, the others wait at opacity 0.
        QCOMPARE(opacity(rows[1].get()), 0.0);
        QCOMPARE(opacity(rows[2].get()), 0.0);
        // Three equal fades started together could finish in this order as well; the opacity
        // checks above are what rule that out.
        QTRY_COMPARE(started, (QList<quint32>{1, 2, 3}));
        QVERIFY(sequence.queue().isEmpty());
        for (auto& row : rows)
            QCOMPARE(opacity(row.get()), 1.0);
        // A row asked twice is queued once.
        HandupItem extra(member(9));
        extra.setDurations(10000, kAnimationMs);
        // The hold lasts until clearAll(), which the last check of this test relies on.
        sequence.holdHideAnimations();
        extra.applyHideAnimation();
        // This row is not connected to the sequence, so it is handed over directly, the second
        // time while it is already queued.
        sequence.applyAnimation(&extra);
        sequence.applyAnimation(&extra);
        QCOMPARE(sequence.queue().size(), 1);
        // Held hides wait; a show passes them.
        HandupItem late(member(10));
        late.setDurations(10000, kAnimationMs);
        late.applyShowAnimation();
        sequence.applyAnimation(&late);
        QTRY_COMPARE(opacity(&late), 1.0);
        // QWIDGETSIZE_MAX is the height limit of a widget for which none was set, so no fold has
        // touched this row yet.
        QCOMPARE(extra.maximumHeight(), QWIDGETSIZE_MAX);
        QCOMPARE(sequence.queue(), (QList<HandupItem*>{&extra}));
        sequence.clearAll();
        QVERIFY(sequence.queue().isEmpty());
        QVERIFY(!sequence.holdsHides());
    }

    // A row destroyed while it waits leaves the queue, and the sequence goes on with the next.
    void destroyedRowLeavesTheQueue()
    {
        HandupItemAnimationsSequence sequence;
        std::vector<std::unique_ptr<HandupItem>> rows;
        for (quint32 uid : {1u, 2u, 3u}) {
            rows.push_back(std::make_unique<HandupItem>(member(uid)));
            rows.back()->setDurations(10000, kAnimationMs);
            connect(rows.back().get(), &HandupItem::applyStartShow, &sequence, &HandupItemAnimationsSequence::applyAnimation);
        }
        for (auto& row : rows)
            row->applyShowAnimation();
        QCOMPARE(sequence.queue().size(), 3);
        // The first row is still playing, so this one is destroyed while it waits.
        rows[1].reset();
        // No event loop runs between the deletion and this check, so the pointer has to leave the
        // queue at once and not on a later turn.
        QCOMPARE(sequence.queue(), (QList<HandupItem*>{rows[0].get(), rows[2].get()}));
        QTRY_COMPARE(opacity(rows[2].get()), 1.0);
        QVERIFY(sequence.queue().isEmpty());
        // The one that played is gone too: nothing of it stays.
        rows[0].reset();
        QVERIFY(sequence.queue().isEmpty());
    }

    void arrivalOrderAndDuplicates()
    {
        HandupView* view = makeView();
        view->show();
        // The uids are not in ascending order, so arrival order cannot be mistaken for sorting by
        // uid.
        for (quint32 uid : {5u, 3u, 8u})
            view->addHandup(member(uid));
        view->addHandup(member(3));
        QList<quint32> order;
        for (HandupItem* row : view->rowsInOrder())
            order << row->uid();
        QCOMPARE(order, (QList<quint32>{5, 3, 8}));
        // A list of n rows is n * 38 - 6 high: 3 * 38 - 6 = 108.
        QCOMPARE(view->height(), 3 * 38 - 6);
        // They fade in one after the other, then fold away, and the view closes.
        QTRY_COMPARE(opacity(view->item(8)), 1.0);
        // Row 5 is shown after about 40 ms and row 8 after about 120 ms, so the 300 ms of row 5
        // are still running here.
        QVERIFY(view->item(5)->displayTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(view->uids().isEmpty(), 5000);
        QTRY_VERIFY(!view->isVisible());
    }

    void duplicateKeepsTimers()
    {
        HandupView* view = makeView();
        // Two seconds leave the timer well short of its end after the 300 ms wait below.
        view->setDurations(2000, kAnimationMs, kLeaveMs);
        view->show();
        view->addHandup(member(4));
        QTRY_VERIFY(view->item(4)->displayTimer()->isActive());
        QTest::qWait(300);
        const int before = view->item(4)->displayTimer()->remainingTime();
        view->addHandup(member(4));
        QCOMPARE(view->uids().size(), 1);
        // About 1700 ms remain before the second hand-up. A restarted timer would be back near
        // 2000 and fail this comparison.
        QVERIFY(view->item(4)->displayTimer()->remainingTime() <= before);
    }

    void heldWhileHovered()
    {
        HandupView* view = makeView();
        view->show();
        view->addHandup(member(1));
        // The pointer enters before the row's time can run out, so the hide is held from the
        // start.
        sendEvent(view, QEvent::Enter);
        QTRY_VERIFY(view->item(1)->displayTimer()->isActive());
        // Its time runs out: the hide waits.
        QTest::qWait(kDisplayMs + kAnimationMs * 4);
        QVERIFY(view->item(1));
        QCOMPARE(view->item(1)->maximumHeight(), HandupItem::kRowHeight);
        // A new hand still fades in at once.
        view->addHandup(member(2));
        QTRY_COMPARE(opacity(view->item(2)), 1.0);
        // Leaving: after the leave wait every row goes and the view closes.
        sendEvent(view, QEvent::Leave);
        // Leaving does not release the rows at once; it starts the wait of kLeaveMs first.
        QVERIFY(view->leaveTimer()->isActive());
        QTRY_VERIFY(view->uids().isEmpty());
        QTRY_VERIFY(!view->isVisible());
    }

    void reenterKeepsRows()
    {
        HandupView* view = makeView();
        // With five seconds on display the row cannot go by its own timer, so only the leave timer
        // could remove it here.
        view->setDurations(5000, kAnimationMs, kLeaveMs);
        view->show();
        view->addHandup(member(1));
        sendEvent(view, QEvent::Enter);
        sendEvent(view, QEvent::Leave);
        sendEvent(view, QEvent::Enter);
        QVERIFY(!view->leaveTimer()->isActive());
        // Twice the leave wait: a timer that was not stopped by the second Enter would have fired
        // by now.
        QTest::qWait(kLeaveMs * 2);
        QCOMPARE(view->uids(), (QList<quint32>{1}));
    }

    // A hand-up while the leave timer runs drops the old list, the same member included.
    void handupDuringLeaveTimer_data()
    {
        QTest::addColumn<quint32>("newcomer");
        QTest::newRow("another member") << 7u;
        QTest::newRow("a member already listed") << 1u;
    }

    void handupDuringLeaveTimer()
    {
        QFETCH(quint32, newcomer);
        HandupView* view = makeView();
        // The third value keeps the leave timer running for five seconds, so it is still active
        // when the new hand arrives.
        view->setDurations(5000, kAnimationMs, 5000);
        view->show();
        view->addHandup(member(1));
        view->addHandup(member(2));
        QTRY_COMPARE(opacity(view->item(2)), 1.0);
        sendEvent(view, QEvent::Enter);
        sendEvent(view, QEvent::Leave);
        QVERIFY(view->leaveTimer()->isActive());
        // For newcomer 1 the list goes from {1, 2} to a single new row 1. Without a running leave
        // timer the same call would be ignored as a duplicate.
        view->addHandup(member(newcomer));
        QVERIFY(!view->leaveTimer()->isActive());
        // The old rows go on the next turn of the loop; the new one stays.
        QTRY_COMPARE(view->rowsInOrder().size(), 1);
        QCOMPARE(view->uids(), (QList<quint32>{newcomer}));
        QVERIFY(view->isVisible());
        QTRY_COMPARE(opacity(view->item(newcomer)), 1.0);
    }

    void sizes_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dropDown");
        // One row gives 32, two give 70, and six give 222, the height at which the closed list
        // stops growing.
        for (int n = 1; n <= 6; ++n)
            QTest::addRow("%d rows", n) << n << n * 38 - 6 << false;
        // Seven rows would need 7 * 38 - 6 = 260; the view stays at 222 and scrolls instead.
        QTest::newRow("7 rows") << 7 << 222 << false;
        QTest::newRow("16 rows") << 16 << 222 << true;
    }

    void sizes()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        QFETCH(bool, dropDown);
        HandupView* view = makeView();
        // A minute on display, so that no row leaves while the list is measured.
        view->setDurations(60000, kAnimationMs, kLeaveMs);
        view->show();
        for (int i = 1; i <= rows; ++i)
            view->addHandup(member(quint32(100 + i)));
        QCOMPARE(view->height(), height);
        QCOMPARE(view->width(), 233);
        QCOMPARE(view->dropDownButton()->isVisible(), dropDown);
        // The button carries the number of rows even while it is hidden.
        QCOMPARE(view->dropDownButton()->text(), QString::number(rows));
        if (rows >= 7) {
            QScrollBar* bar = view->scrollArea()->verticalScrollBar();
            // The scroll range is settled on a later turn of the event loop, hence the polling.
            QTRY_VERIFY(bar->maximum() > 0);
            QTRY_VERIFY(view->scrollDownButton()->isVisible());
            QVERIFY(!view->scrollUpButton()->isVisible());
            bar->setValue(bar->maximum());
            QVERIFY(view->scrollUpButton()->isVisible());
            QVERIFY(!view->scrollDownButton()->isVisible());
            view->scrollUpButton()->click();
            // One click scrolls up by kStep and stops at 0 when less than that is left.
            QCOMPARE(bar->value(), qMax(0, bar->maximum() - HandupView::kStep));
        }
        if (dropDown) {
            view->dropDownButton()->click();
            // 15 * 38 - 6 = 564: the opened list shows fifteen rows, and the sixteenth has to be
            // scrolled to.
            QCOMPARE(view->height(), 564);
            view->close();
            // Closing also undoes the opened state, so the list is back at its short height.
            QVERIFY(!view->dropDownButton()->isChecked());
            QCOMPARE(view->height(), 222);
        }
    }

    void micStateChangesTheButton()
    {
        HandupView* view = makeView();
        view->addHandup(member(6));
        QPushButton* button = view->item(6)->actionButton();
        const QString speak = VX::Locale::GetInstance()->GetStringFromID("IDS_GO_ON_STAGE_AND_SPEAK");
        const QString spoke = VX::Locale::GetInstance()->GetStringFromID("IDS_ALREADY_SPEAK");
        QCOMPARE(button->text(), speak);
        view->OnUserMicStateChange(6, true);
        QCOMPARE(button->text(), spoke);
        QVERIFY(button->isEnabled());
        QCOMPARE(view->item(6)->stateBits() & OrvixSdk::USER_STATE_MIC, unsigned(OrvixSdk::USER_STATE_MIC));
        view->OnUserStageStateChange(6, true);
        // The stage change adds its bit and leaves the microphone bit as it was.
        QCOMPARE(view->item(6)->stateBits(), unsigned(OrvixSdk::USER_STATE_MIC | OrvixSdk::USER_STATE_STAGE));
        view->OnUserMicStateChange(6, false);
        QCOMPARE(button->text(), speak);
        // Members without a row are ignored.
        view->OnUserMicStateChange(77, true);
        QCOMPARE(view->uids(), (QList<quint32>{6}));
    }

    // "Speak": the member becomes big on stage in the room and its tile drops onto the board.
    void speakPutsTheTileOnTheBoard()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        CameraTest::FakeClassroomWindow access(1000, window.get());
        new VX::CameraView(window.get());
        auto room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(room->enter(1000, OrvixSdk::IDENTITY_TEACHER));
        room->driver().setStageSeatCount(10);
        VX::PeerViewArea::getInstance()->setAreaSize(QSize(1000, 500));
        QVERIFY(room->join(2001, OrvixSdk::IDENTITY_STUDENT));
        CameraTest::seatCourse(7);
        QVERIFY(room->ensureHelper());
        // The bit is clear beforehand, so finding it set later is the effect of the click.
        QCOMPARE(room->roomBits(2001) & OrvixSdk::USER_STATE_BIG_HEAD, 0u);

        HandupView* view = makeView();
        view->setDurations(60000, kAnimationMs, kLeaveMs);
        view->show();
        view->addHandup(member(2001));
        HandupItem* row = view->item(2001);
        row->actionButton()->click();
        // The click hides the row at once but does not remove it, as the uids at the end show.
        QVERIFY(row->isHidden());
        QTRY_VERIFY(room->roomBits(2001) & OrvixSdk::USER_STATE_BIG_HEAD);
        QTRY_COMPARE(CameraTest::tileMode(2001), int(VX::PeerView::OnBoard));
        // The hidden row stays until its own time is up.
        QCOMPARE(view->uids(), (QList<quint32>{2001}));
        // Torn down by hand to fix the order: the list, the room, the peer view manager, then the
        // window. Left to itself, the canvas would outlive the room, since only cleanup() resets
        // it.
        m_canvas.reset();
        room.reset();
        VX::PeerViewManager::destroyInstance();
        window.reset();
    }
};

QTEST_MAIN(TestHandupView)
#include "tst_handupview.moc"
