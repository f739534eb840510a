// Undo and redo on a real board, with its own writing layer and event handler, in a class of
// our in-process room: each step (a mouse stroke, a pen stroke, a shape, a sticker, a text, a
// stroke or an object erased, a resting stroke the recogniser turns into a shape or a sticker)
// taken back with Ctrl+Z and done again with Ctrl+Y, ten times over. Strokes come from mouse
// and pen input through the board view; the recogniser is the fake plug-in from the test tree,
// loaded as the client loads the real one. The board, the room's object entries and the
// strokes the room's ink history leaves standing are compared as canonical bytes: after an
// undo they are those before the step, after a redo those after it.

#include "testpaths.h"
#include "boardcanonical.h"
#include "boardsynctestsupport.h"
#include "fakefigurelensscript.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/indicator/boardselectionindicator.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"
#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/room/kvkeyplan.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <vector>

using BoardSyncTest::BoardClass;
using BoardSyncTest::kLocal;

namespace {

VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }

const QString kFake = VX::Test::built(VX_FAKE_FIGURELENS_DIR);

struct State {
    QByteArray board;
    QByteArray entries;
    QByteArray ink;
    bool operator==(const State& other) const
    {
        return board == other.board && entries == other.entries && ink == other.ink;
    }
};

char* toString(const State& state)
{
    return QTest::toString(QByteArray("board:\n" + state.board + "\nentries:\n" + state.entries + "\nink:\n"
                                      + state.ink));
}

// Object ids above 32767 on purpose: their commands must still be found.
constexpr int kFirstObjectId = 40000;

class UndoBoard {
public:
    ~UndoBoard()
    {
        m_board.resetView();
        VX::RecognizerPlugin::setProgramFolder(QString());
    }

    bool start()
    {
        // The writing layer loads the fake recogniser, which answers nothing until told.
        VX::RecognizerPlugin::setProgramFolder(kFake);
        if (!m_board.start() || !layer())
            return false;
        m_board.glueStackingValues();
        global()->setIdRange(kFirstObjectId, kFirstObjectId + 1000);
        VX::BoardShapeObject::resetShapeDefaults();
        FakeRecognizerControl* fake = script();
        if (!fake)
            return false;
        *fake = FakeRecognizerControl();
        // The mouse draws once the layer has its canvas.
        return QTest::qWaitFor([this] { return layer()->canvas() != nullptr; }, 5000);
    }

    VX::BoardScene* scene() { return m_board.view().boardScene(); }
    QUndoStack* stack() { return m_board.handler().undoStack(); }
    VX::BoardWritingLayer* layer() const { return m_board.writingLayer(); }
    FakeRecognizerControl* script() const { return fakeRecognizerScript(kFake); }
    // Erase records the driven member has received.
    int erasesSent()
    {
        int count = 0;
        for (const QByteArray& record : m_board.ink())
            count += !record.isEmpty() && quint8(record.at(0)) == VX::GraphEventErase;
        return count;
    }

    // What the board shows, and what a member entering now would get from the room.
    State state()
    {
        ModelTest::settle();
        State state;
        state.board = BoardCanonical::board(scene());
        const quint32 reader = m_nextReader++;
        VX::Test::OrvixDriver& driver = m_board.room().driver();
        if (driver.join(reader, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("reader")) != 0)
            return state;
        VX::Test::OrvixMember* member = driver.member(reader);
        const auto complete = [member](OrvixSdk::RoomEventKind kind) {
            for (const OrvixSdk::RoomEvent& event : member->received(kind)) {
                if (event.a == OrvixSdk::SYNC_STATUS_COMPLETE)
                    return true;
            }
            return false;
        };
        const bool synced = QTest::qWaitFor([&] {
            ModelTest::settle();
            return complete(OrvixSdk::RoomEventKind::KVSync) && complete(OrvixSdk::RoomEventKind::GraphSync);
        });
        QList<QByteArray> entries;
        for (const OrvixSdk::RoomEvent& event : member->received(OrvixSdk::RoomEventKind::KVSync)) {
            if (event.a == OrvixSdk::SYNC_STATUS_ENTRY
                && (event.b & 0xFF000000u) == VX::KVKeyPlan::boardObjectKey(0))
                entries << QByteArray::fromStdString(event.bytes);
        }
        QList<QPair<quint32, QByteArray>> ink;
        for (const OrvixSdk::RoomEvent& event : member->received(OrvixSdk::RoomEventKind::GraphSync)) {
            if (event.a == OrvixSdk::SYNC_STATUS_ENTRY)
                ink << qMakePair(quint32(event.b), QByteArray::fromStdString(event.bytes));
        }
        state.entries = synced ? BoardCanonical::objectEntries(entries) : QByteArray("room state not received");
        state.ink = BoardCanonical::standingStrokes(ink);
        driver.leave(reader);
        ModelTest::settle();
        return state;
    }

    // Ctrl+Z and Ctrl+Y as the member types them on the board.
    void key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QCoreApplication::sendEvent(scene(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
        QCoreApplication::sendEvent(scene(), &release);
    }

    void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButtons held)
    {
        QWidget* viewport = m_board.view().viewport();
        QMouseEvent event(type, at, viewport->mapToGlobal(at.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    void drag(int tool, const QPointF& from, const QPointF& to)
    {
        m_board.view().setToolMode(tool);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        m_board.view().setToolMode(VX::BoardScene::ToolNone);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pen(int action, const QPointF& from = QPointF(), const QPointF& to = QPointF(), double pressure = 0.0)
    {
        VX::PenEvent event(action, from, to, 0, pressure);
        m_board.view().handlePenEvent(&event);
    }
    // The pen tool on, a press, a move to each further point; the release unless resting.
    void mouseStroke(const QList<QPointF>& points, bool release = true)
    {
        m_board.view().setToolMode(VX::BoardScene::ToolWriting);
        mouse(QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
        for (int i = 1; i < points.size(); ++i)
            mouse(QEvent::MouseMove, points.at(i), Qt::LeftButton);
        if (release)
            endMouseStroke(points.last());
    }
    void endMouseStroke(const QPointF& at)
    {
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        m_board.view().setToolMode(VX::BoardScene::ToolNone);
    }

    // The steps; each waits until its command is on the stack.
    bool stroke(const QList<QPointF>& points)
    {
        return step([&] { mouseStroke(points); });
    }
    // A mouse stroke while the pen hovers over the paper half way through.
    bool strokeWithPenHovering(const QList<QPointF>& points)
    {
        return step([&] {
            m_board.view().setToolMode(VX::BoardScene::ToolWriting);
            mouse(QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
            for (int i = 1; i < points.size(); ++i) {
                mouse(QEvent::MouseMove, points.at(i), Qt::LeftButton);
                if (i == points.size() / 2)
                    pen(VX::PenEvent::PenHover, QPointF(600, 900), QPointF(604, 903), 0.5);
            }
            endMouseStroke(points.last());
        });
    }
    bool penStroke(const QList<QPointF>& points)
    {
        return step([&] {
            pen(VX::PenEvent::PenDown);
            for (int i = 1; i < points.size(); ++i)
                pen(VX::PenEvent::PenMove, points.at(i - 1), points.at(i), 1.0);
            pen(VX::PenEvent::PenUp);
        });
    }
    // A mouse stroke that rests until the recogniser's answer (type and points relative to
    // the stroke's box) takes its place; then the button goes up.
    bool recognise(const QList<QPointF>& points, int type, const std::vector<VX::Plugin::PointD>& answer)
    {
        FakeRecognizerControl* fake = script();
        if (!fake || !layer()->recognitionTimer())
            return false;
        *fake = FakeRecognizerControl();
        fake->type = type;
        fake->points = answer;
        const bool placed = step([&] { mouseStroke(points, false); });
        endMouseStroke(points.last());
        const bool once = fake->recognizeCount == 1;
        *fake = FakeRecognizerControl();
        return placed && once;
    }
    bool rectangle(const QPointF& from, const QPointF& to)
    {
        return step([&] {
            VX::BoardShapeObject::setDefaultShapeType(4);
            // A colour of the tool box; the tool's start colour is outside the board palette.
            VX::BoardShapeObject::toolStyle().color = VX::castToColor(5);
            drag(VX::BoardScene::ToolShape, from, to);
        });
    }
    // As the writing layer places a recognised sticker.
    bool sticker(const QPointF& at)
    {
        return step([&] {
            auto* made = new VX::BoardStickerObject(2, VX::castToColor(4), scene()->objectLayer());
            made->setSize(QSizeF(120, 80));
            made->setPosition(scene()->objectLayer()->mapFromScene(at));
            made->setObjectId(quint16(global()->nextObjectId()));
            made->setCreatorId(kLocal);
            made->show();
            scene()->addRecognizedObject(made);
        });
    }
    bool text(const QPointF& at, const QString& value)
    {
        return step([&] {
            auto* made = new VX::BoardTextObject(scene()->objectLayer());
            made->setObjectId(quint16(global()->nextObjectId()));
            made->setCreatorId(kLocal);
            made->setPosition(scene()->objectLayer()->mapFromScene(at));
            made->setText(value);
            made->show();
            emit scene()->elementAdded(made);
            emit made->created();
        });
    }
    bool erase(const QPointF& from, const QPointF& to)
    {
        return step([&] { drag(VX::BoardScene::ToolEraser, from, to); });
    }

private:
    bool step(const std::function<void()>& action)
    {
        // A step drops the undone commands and becomes the last one.
        const int before = stack()->index();
        action();
        return QTest::qWaitFor([&] {
            ModelTest::settle();
            return stack()->count() == before + 1 && stack()->index() == before + 1;
        });
    }

    // The board's own indicators and writing layer.
    BoardClass m_board{false, false};
    quint32 m_nextReader = 5000;
};

const QList<QPointF> kFirstStroke{{100, 50}, {110, 60}, {130, 65}, {160, 62}};
const QPointF kFirstSticker(800, 600);
// Round a box of 120 x 100 from (300, 500). Its smoothed path has its edges on whole pixels, so
// what is recognised lies on the records' grid of tenths of a pixel and comes back in place.
const QList<QPointF> kRestingStroke{{300, 500}, {420, 500}, {420, 600}, {300, 600}, {300, 520}};

} // namespace

Q_DECLARE_METATYPE(std::function<bool(UndoBoard&)>)

class TestBoardUndoRedo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(BoardSyncTest::startSyncTest()); }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }

    // Each step with what it changes: the board, the room's object entries, its standing ink.
    void stepTakenBackAndDoneAgain_data()
    {
        using Step = std::function<bool(UndoBoard&)>;
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("changes");
        QTest::newRow("mouse stroke") << Step([](UndoBoard& b) {
            return b.stroke({{1000, 100}, {1020, 130}, {1050, 140}, {1090, 120}, {1100, 100}});
        }) << "board ink";
        QTest::newRow("pen stroke") << Step([](UndoBoard& b) {
            return b.penStroke({{1000, 300}, {1030, 320}, {1060, 330}, {1100, 310}});
        }) << "board ink";
        QTest::newRow("mouse stroke, pen hovering") << Step([](UndoBoard& b) {
            return b.strokeWithPenHovering({{1000, 500}, {1030, 520}, {1060, 530}, {1090, 510}, {1120, 540}});
        }) << "board ink";
        QTest::newRow("rectangle") << Step([](UndoBoard& b) { return b.rectangle({200, 200}, {500, 380}); })
                                   << "board entries";
        QTest::newRow("sticker") << Step([](UndoBoard& b) { return b.sticker({1200, 500}); }) << "board entries";
        QTest::newRow("text") << Step([](UndoBoard& b) { return b.text({300, 700}, QStringLiteral("板书 notes")); })
                              << "board entries";
        QTest::newRow("stroke erased") << Step([](UndoBoard& b) { return b.erase({90, 40}, {170, 75}); })
                                       << "board ink";
        QTest::newRow("sticker erased") << Step([](UndoBoard& b) {
            return b.erase(kFirstSticker + QPointF(20, 20), kFirstSticker + QPointF(50, 50));
        }) << "board entries";
        // The stroke is sent and then erased: the room's standing ink stays as it was.
        QTest::newRow("recognised rectangle") << Step([](UndoBoard& b) {
            return b.recognise(kRestingStroke, 4, {{0, 0}, {120, 100}});
        }) << "board entries";
        QTest::newRow("recognised sticker") << Step([](UndoBoard& b) {
            return b.recognise(kRestingStroke, 102, {});
        }) << "board entries";
    }
    void stepTakenBackAndDoneAgain()
    {
        QFETCH(std::function<bool(UndoBoard&)>, step);
        QFETCH(QString, changes);
        UndoBoard b;
        QVERIFY(b.start());
        // Earlier steps of the member: the stroke and the sticker the erasing rows take away.
        QVERIFY(b.stroke(kFirstStroke));
        QVERIFY(b.sticker(kFirstSticker));
        const State before = b.state();
        QVERIFY(!before.board.isEmpty());
        QVERIFY(!before.entries.isEmpty());
        QVERIFY(!before.ink.isEmpty());

        QVERIFY(step(b));
        const State after = b.state();
        QCOMPARE(after.board != before.board, changes.contains(QLatin1String("board")));
        QCOMPARE(after.entries != before.entries, changes.contains(QLatin1String("entries")));
        QCOMPARE(after.ink != before.ink, changes.contains(QLatin1String("ink")));
        const int index = b.stack()->index();

        for (int round = 0; round < 10; ++round) {
            // One Ctrl+Z takes back exactly the last step, nothing before it.
            b.key(Qt::Key_Z);
            QCOMPARE(b.stack()->index(), index - 1);
            QCOMPARE(b.state(), before);
            b.key(Qt::Key_Y);
            QCOMPARE(b.stack()->index(), index);
            QCOMPARE(b.state(), after);
        }
    }

    void ctrlZTakesBackOneStepAtATime()
    {
        UndoBoard b;
        QVERIFY(b.start());
        const State empty = b.state();
        QVERIFY(b.stroke(kFirstStroke));
        const State oneStroke = b.state();
        QVERIFY(b.rectangle({200, 200}, {500, 380}));
        const State withRectangle = b.state();
        QVERIFY(b.penStroke({{1000, 100}, {1020, 130}, {1050, 140}}));
        const State twoStrokes = b.state();
        VX::BoardWritingLayer* writing = b.layer();
        QCOMPARE(writing->unitCount(), 2);
        const int erases = b.erasesSent();

        // Each Ctrl+Z erases one stroke at most, through the undo stack alone: one erase record
        // for every member, one stroke off the board.
        b.key(Qt::Key_Z);
        QCOMPARE(b.erasesSent() - erases, 1);
        QCOMPARE(writing->unitCount(), 1);
        QCOMPARE(b.state(), withRectangle);
        b.key(Qt::Key_Z);
        QCOMPARE(b.erasesSent() - erases, 1);
        QCOMPARE(writing->unitCount(), 1);
        QCOMPARE(b.state(), oneStroke);
        b.key(Qt::Key_Z);
        QCOMPARE(b.erasesSent() - erases, 2);
        QCOMPARE(writing->unitCount(), 0);
        QCOMPARE(b.state(), empty);
        // Nothing left to take back.
        b.key(Qt::Key_Z);
        QCOMPARE(b.state(), empty);
        b.key(Qt::Key_Y);
        b.key(Qt::Key_Y);
        b.key(Qt::Key_Y);
        QCOMPARE(b.state(), twoStrokes);
        QCOMPARE(b.erasesSent() - erases, 2);
        QCOMPARE(writing->unitCount(), 2);
    }

    // A pen stroke drawn while a mouse stroke is under way: two steps, each comes back whole.
    void strokesDrawnTogetherComeBackWhole()
    {
        UndoBoard b;
        QVERIFY(b.start());
        const State empty = b.state();
        b.mouseStroke({{100, 100}, {140, 120}, {180, 110}}, false);
        b.pen(VX::PenEvent::PenDown);
        b.pen(VX::PenEvent::PenMove, {600, 300}, {630, 320}, 1.0);
        b.pen(VX::PenEvent::PenMove, {630, 320}, {660, 330}, 1.0);
        b.pen(VX::PenEvent::PenUp);
        b.mouse(QEvent::MouseMove, {220, 130}, Qt::LeftButton);
        b.mouse(QEvent::MouseMove, {260, 100}, Qt::LeftButton);
        b.endMouseStroke({260, 100});
        QTRY_COMPARE(b.stack()->count(), 2);
        const State both = b.state();
        QCOMPARE(b.layer()->unitCount(), 2);

        for (int round = 0; round < 3; ++round) {
            // The mouse stroke ended last: it goes first.
            b.key(Qt::Key_Z);
            QCOMPARE(b.layer()->unitCount(), 1);
            b.key(Qt::Key_Y);
            QCOMPARE(b.state(), both);
            b.key(Qt::Key_Z);
            b.key(Qt::Key_Z);
            QCOMPARE(b.state(), empty);
            b.key(Qt::Key_Y);
            b.key(Qt::Key_Y);
            QCOMPARE(b.state(), both);
        }
    }

    void stepAfterUndoDropsTheUndoneCommands()
    {
        UndoBoard b;
        QVERIFY(b.start());
        QVERIFY(b.sticker(kFirstSticker));
        QVERIFY(b.stroke(kFirstStroke));
        b.key(Qt::Key_Z);
        b.key(Qt::Key_Z);
        // A new step forgets both undone ones; redo has nothing to do.
        QVERIFY(b.rectangle({200, 200}, {500, 380}));
        QCOMPARE(b.stack()->count(), 1);
        const State now = b.state();
        b.key(Qt::Key_Y);
        QCOMPARE(b.state(), now);
        b.key(Qt::Key_Z);
        b.key(Qt::Key_Y);
        QCOMPARE(b.state(), now);
    }
};

QTEST_MAIN(TestBoardUndoRedo)
#include "tst_boardundoredo.moc"
