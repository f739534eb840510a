// The writing layer on a real board of a class in the in-process room: local mouse and pen
// strokes with what they announce, received segments, erasing, the rest timer and what the
// recogniser's answers become, and stroke samples. The recogniser is the fake plug-in from the
// test tree, loaded as the client loads the real one; one test runs the real plug-in and
// shows a resting stroke turned into a line on the board and in the driven member's traffic.

#include "testpaths.h"
#include "boardsynctestsupport.h"
#include "fakefigurelensscript.h"

#include "kevrin/classroomwindow/board/boardwritinglayer.h"
#include "kevrin/classroomwindow/board/object/boardboxshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"
#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using BoardSyncTest::kLocal;
using BoardSyncTest::kPeer;
using VX::BoardWritingLayer;
using VX::PenEvent;

namespace {

// There is one instance for the whole process, so a value a test sets here outlives its board.
// start() resets it before each board, and the sample file path is cleared separately in
// cleanup().
VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }

// These are folders for RecognizerPlugin::setProgramFolder(). fakeControl() looks up the script in
// the same kFake folder the board loads from, so a test that writes the script reaches the library
// its own board is using.
const QString kFake = VX::Test::built(VX_FAKE_FIGURELENS_DIR);
const QString kReal = VX::Test::built(VX_FIGURELENS_FOLDER);

// The fake's script while a board keeps the library loaded.
FakeRecognizerControl* fakeControl() { return fakeRecognizerScript(kFake); }

// A board of the class with its real writing layer; the rest of the scene's slots empty.
class WritingBoard {
public:
    // The view goes first, while the glue and the plug-in folder are still in place. The glue has
    // to be cut by hand: its sender and its context are both the ZoneFrameWrapper singleton, so it
    // would outlive this board and every later board would add one more z-order handler.
    ~WritingBoard()
    {
        m_view.reset();
        for (const QMetaObject::Connection& connection : qAsConst(m_glue))
            QObject::disconnect(connection);
        VX::RecognizerPlugin::setProgramFolder(QString());
    }

    // Builds the board from the outside in: global state, plug-in folder, room members, and only
    // then the view whose layer depends on them. Returns false when a member cannot enter or when
    // no canvas appears in time, so callers wrap it in QVERIFY. The sampling tests set the sample
    // file path before this call and rely on it surviving the reset() below; the sample label is
    // set afterwards.
    bool start(uint identity = OrvixSdk::IDENTITY_TEACHER, const QString& pluginFolder = kFake)
    {
        global()->reset();
        VX::BoardViewManager::getInstance()->clear();
        VX::setCanvasPixelSize(1920, 1080);
        // This must come before the view is made, because the writing layer loads its recogniser
        // from this folder while the board comes up.
        VX::RecognizerPlugin::setProgramFolder(pluginFolder);
        if (!m_room.enter(kLocal, identity) || !m_room.join(kPeer, OrvixSdk::IDENTITY_STUDENT))
            return false;
        // Stands in for the part of the client that passes notified ids on. For every type but the
        // object block, the base is applied as the z-order.
        m_glue << QObject::connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_atomic_id_notify,
                                   VX::ZoneFrameWrapper::getInstance(),
                                   [](uint type, uint base, uint) {
                                       if (type != OrvixSdk::ATOMIC_ID_OBJECT_BLOCK)
                                           global()->applyZOrder(int(base));
                                   });
        // Object ids are taken from this range. The first object a test creates gets 101, the
        // number recognisedKinds() and the real plug-in test compare with.
        global()->setIdRange(100, 200);
        global()->setWritingColor(QColor(QStringLiteral("#EC3450")));
        m_view = std::make_unique<VX::PlainBoardView>();
        m_view->resize(1920, 1080);
        m_view->show();
        m_view->setBoardId(BoardSyncTest::kBoard);
        m_view->setToolMode(VX::BoardScene::ToolWriting);
        // The canvas may appear only after events have run, so this keeps the event loop going for
        // up to 5 seconds. A null layer ends the expression first, so the lambda never follows a
        // null pointer.
        return layer() && QTest::qWaitFor([this] { return layer()->canvas() != nullptr; }, 5000);
    }

    VX::PlainBoardView& view() { return *m_view; }
    // Only usable after start(), since there is no view before it. The cast gives null when the
    // scene's writing layer is of another type.
    BoardWritingLayer* layer() const
    {
        return qobject_cast<BoardWritingLayer*>(m_view->boardScene()->writingLayer());
    }
    VX::BoardScene* scene() { return m_view->boardScene(); }

    // A hand on the viewport (not scrolled: viewport points are scene points).
    void mouse(QEvent::Type type, const QPointF& at)
    {
        QWidget* viewport = m_view->viewport();
        // Qt reports the buttons as they are after the event, so a release no longer holds the
        // left button while a press and a drag do.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent() delivers before it returns, so a test can check the layer's reaction on the
        // next line without waiting.
        QCoreApplication::sendEvent(viewport, &event);
    }
    // The first point travels only in the press, so n points make n - 1 segments: two points give
    // one. The list must not be empty. With release false the stroke stays open, which the rest
    // timer and recognition tests need.
    void mouseStroke(const QList<QPointF>& points, bool release = true)
    {
        mouse(QEvent::MouseButtonPress, points.first());
        for (int i = 1; i < points.size(); ++i)
            mouse(QEvent::MouseMove, points.at(i));
        if (release)
            mouse(QEvent::MouseButtonRelease, points.last());
    }
    // Down and up are sent without a position; only movement and hover pass real points. The event
    // lives on the stack for the length of the direct call.
    void pen(int action, const QPointF& from = QPointF(), const QPointF& to = QPointF(), double pressure = 0.0)
    {
        PenEvent event(action, from, to, 0, pressure);
        scene()->handlePenEvent(&event);
    }
    // Each movement carries both of its ends, so the first point reaches the layer as the start of
    // the first movement and not with the pen-down. Three points give two segments; a single point
    // would give a down and an up with no ink.
    void penStroke(const QList<QPointF>& points, double pressure = 1.0, bool lift = true)
    {
        pen(PenEvent::PenDown);
        for (int i = 1; i < points.size(); ++i)
            pen(PenEvent::PenMove, points.at(i - 1), points.at(i), pressure);
        if (lift)
            pen(PenEvent::PenUp);
    }

    // What the driven member received of the board's ink, decoded: "w<unit>" per segment,
    // "e<unique id>" per erase.
    QStringList peerInk()
    {
        QStringList ink;
        for (const OrvixSdk::RoomEvent& event : peer(OrvixSdk::RoomEventKind::GraphData)) {
            // A leading erase byte decides first, and anything else is tried as a version 2 write
            // segment. Events that are neither are left out of the list.
            const QByteArray bytes = QByteArray::fromStdString(event.bytes);
            if (bytes.size() >= 1 && quint8(bytes.at(0)) == VX::GraphEventErase)
                ink << QStringLiteral("e%1").arg(VX::GraphWritingEraseEvent::decode(bytes.constData(), bytes.size())->uniqueId);
            else if (const auto write = VX::GraphRawWritingWriteEventV2::decode(bytes.constData(), bytes.size()))
                ink << QStringLiteral("w%1").arg(write->unitId);
        }
        return ink;
    }
    // One entry for each set operation the driven member received. An entry is null when the
    // command is not a board record, so the size counts all sets and callers check their cast
    // before reading fields.
    QList<std::shared_ptr<VX::BoardSyncEvent>> peerRecords()
    {
        QList<std::shared_ptr<VX::BoardSyncEvent>> records;
        for (const OrvixSdk::RoomEvent& event : peer(OrvixSdk::RoomEventKind::KVOp)) {
            if (event.a == OrvixSdk::KV_OPERATION_SET)
                records << std::dynamic_pointer_cast<VX::BoardSyncEvent>(
                    VX::parseSyncCmd(QByteArray::fromStdString(event.bytes)));
        }
        return records;
    }
    void clearPeer()
    {
        // Settling before clearing lets traffic already under way arrive and be dropped with the
        // rest. Otherwise segments sent earlier could turn up in a later peerInk() and spoil an
        // exact comparison.
        ModelTest::settle();
        m_room.driver().member(kPeer)->clear();
    }

    QList<VX::BoardStandardObject*> objects()
    {
        QList<VX::BoardStandardObject*> found;
        // Child items that are no graphics objects, or objects of another class, give a null cast
        // and are skipped.
        for (QGraphicsItem* item : scene()->objectLayer()->childItems()) {
            if (auto* object = qobject_cast<VX::BoardStandardObject*>(item->toGraphicsObject()))
                found << object;
        }
        return found;
    }

private:
    QList<OrvixSdk::RoomEvent> peer(OrvixSdk::RoomEventKind kind)
    {
        // Every read settles first, so peerInk() and peerRecords() see what was sent just before,
        // and each retry of a QTRY_COMPARE looks at fresh traffic.
        ModelTest::settle();
        return m_room.driver().member(kPeer)->received(kind);
    }

    // Declared before the view so that it is destroyed after it: the room has to outlast the board
    // that sends through it.
    ModelTest::Classroom m_room;
    std::unique_ptr<VX::PlainBoardView> m_view;
    QList<QMetaObject::Connection> m_glue;
};

// What the layer announces, in order: "w<flags>", "f" (stroke finished), "e" (erased).
class Announcements {
public:
    // m_seen keeps the order across the three signals, while the other lists keep what each signal
    // carried. m_guard is the context of all three connections, so they end with this object and
    // no lambda runs on a destroyed one. Tests declare it after the board, so the board's teardown
    // is not recorded.
    explicit Announcements(BoardWritingLayer* layer)
    {
        QObject::connect(layer, &BoardWritingLayer::writed, &m_guard,
                         [this](BoardWritingData data) { m_seen << QStringLiteral("w%1").arg(data.flags); m_data << data; });
        QObject::connect(layer, &BoardWritingLayer::sigWriteFinished, &m_guard,
                         [this](qlonglong id) { m_seen << QStringLiteral("f"); m_finished << id; });
        QObject::connect(layer, &BoardWritingLayer::erased, &m_guard,
                         [this](qlonglong id) { m_seen << QStringLiteral("e"); m_erased << id; });
    }
    QString text() const { return m_seen.join(QLatin1Char(' ')); }
    const QList<BoardWritingData>& data() const { return m_data; }
    const QList<qlonglong>& finished() const { return m_finished; }
    const QList<qlonglong>& erased() const { return m_erased; }

private:
    QObject m_guard;
    QStringList m_seen;
    QList<BoardWritingData> m_data;
    QList<qlonglong> m_finished;
    QList<qlonglong> m_erased;
};

// Gives steps + 1 points, 12 apart across, with every odd one 9 lower. Eight steps span 96 x 9,
// the box the fake recogniser's answers are written for. Each step is 15 long (12 and 9 at right
// angles), well above the 1.0 a pen movement must exceed to restart the rest timer.
QList<QPointF> zigzag(const QPointF& from, int steps)
{
    QList<QPointF> points;
    for (int i = 0; i <= steps; ++i)
        points << from + QPointF(12 * i, (i % 2) * 9);
    return points;
}

} // namespace

// Each test and each data row builds its own WritingBoard, so local strokes count from unit 1
// again and the expected ids can be written out. The sync support, in contrast, is started once
// for the whole run.
class TestBoardWritingLayer : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Stroke samples land on the desktop of this home.
        qputenv("HOME", m_home.path().toUtf8());
        // These two could point the desktop lookup away from the HOME just set. strokeSample()
        // deletes the desktop folder, so it must lie inside the temporary home; that test checks
        // this again before deleting.
        qunsetenv("XDG_DESKTOP_DIR");
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(BoardSyncTest::startSyncTest());
    }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }
    // Runs before every data row, so a count of log messages covers that row only.
    void init() { VX::Test::LogCapture::clear(); }
    // Qt Test calls this after a failed test too. A QVERIFY that returns early therefore cannot
    // leave sampling mode on for the next test, where it would change the rest interval.
    void cleanup() { global()->setSampleFilePath(QString()); }

    // Mouse and pen interleaved: the pen may start during a mouse stroke and holds it until it
    // ends; a press during a pen stroke does nothing; hover is announced with or without one.
    void inputSequences_data()
    {
        // A script is a list of steps separated by spaces. In the expected text, w4 is a mouse
        // segment, w1 a pen segment, w3 a hover and f a finished stroke. The units column counts
        // the strokes left on the layer.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<int>("units");

        QTest::newRow("mouse") << "press move move release" << "w4 w4 f" << 1;
        QTest::newRow("pen") << "down pen pen up" << "w1 w1 f" << 1;
        // The press, move and release all fall inside the pen stroke and announce nothing, so only
        // the pen's segment and its end remain.
        QTest::newRow("press during pen") << "down press move release pen up" << "w1 f" << 1;
        // The first move gives w4. After the pen goes down the next move is swallowed, the pen
        // gives w1 and lifting it gives f. The mouse stroke then goes on with w4 and ends with the
        // second f, leaving two units.
        QTest::newRow("pen during mouse") << "press move down move pen up move release" << "w4 w1 f w4 f" << 2;
        QTest::newRow("second pen down ignored") << "down pen down pen up" << "w1 w1 f" << 1;
        QTest::newRow("hover alone") << "hover" << "w3" << 0;
        QTest::newRow("hover during pen") << "down hover pen up" << "w3 w1 f" << 1;
        QTest::newRow("up without down") << "up pen" << "" << 0;
        QTest::newRow("move without press") << "move release" << "" << 0;
    }
    void inputSequences()
    {
        QFETCH(QString, script);
        QFETCH(QString, announced);
        QFETCH(int, units);
        WritingBoard board;
        QVERIFY(board.start());
        Announcements seen(board.layer());
        // Mouse and pen keep separate positions so that interleaved steps still draw two distinct
        // strokes.
        QPointF mouseAt(300, 300);
        QPointF penAt(600, 500);
        for (const QString& step : script.split(QLatin1Char(' '))) {
            if (step == QLatin1String("press")) {
                board.mouse(QEvent::MouseButtonPress, mouseAt);
            } else if (step == QLatin1String("move")) {
                mouseAt += QPointF(20, 7);
                board.mouse(QEvent::MouseMove, mouseAt);
            } else if (step == QLatin1String("release")) {
                board.mouse(QEvent::MouseButtonRelease, mouseAt);
            } else if (step == QLatin1String("down")) {
                board.pen(PenEvent::PenDown);
            } else if (step == QLatin1String("pen")) {
                board.pen(PenEvent::PenMove, penAt, penAt + QPointF(15, 4), 1.0);
                // Advancing after the event makes the movements join up: (600, 500) to (615, 504),
                // then on to (630, 508). The mouse advances before its event because it sends only
                // the new position.
                penAt += QPointF(15, 4);
            } else if (step == QLatin1String("up")) {
                board.pen(PenEvent::PenUp);
            } else if (step == QLatin1String("hover")) {
                board.pen(PenEvent::PenHover, QPointF(5, 5), QPointF(9, 7), 0.5);
            }
        }
        QCOMPARE(seen.text(), announced);
        QCOMPARE(board.layer()->unitCount(), units);
        // Every stroke that ended is on the board under the id it was announced with.
        for (qlonglong id : seen.finished()) {
            VX::BoardAbstractWritingUnit* unit = board.layer()->unit(id);
            QVERIFY(unit);
            QVERIFY(unit->isVisible());
            QVERIFY(!unit->strokePath().isEmpty());
        }
    }

    // What each segment carries: the mouse the tool's width and colour; the pen the width code
    // times the pressure, unmapped points, and a path that starts at its first movement.
    void segmentContents()
    {
        WritingBoard board;
        QVERIFY(board.start());
        // Width 8 has code 3. The mouse segment below carries the 8 itself, while pen and hover
        // carry 3 times their pressure: 1.5 at 0.5 and 3.0 at 1.0.
        global()->setWritingWidth(8);
        Announcements seen(board.layer());

        board.mouseStroke({QPointF(100, 100), QPointF(130, 110)});
        QCOMPARE(seen.data().size(), 1);
        const BoardWritingData mouse = seen.data().at(0);
        QCOMPARE(int(mouse.flags), 4);
        QCOMPARE(mouse.width, 8.0);
        QCOMPARE(mouse.color, QColor(QStringLiteral("#EC3450")));
        QCOMPARE(mouse.userId, quint32(kLocal));
        QCOMPARE(mouse.unitId, 1);
        QCOMPARE(mouse.from, QPointF(100, 100));
        QCOMPARE(mouse.to, QPointF(130, 110));
        QCOMPARE(seen.finished(), QList<qlonglong>{VX::strokeUniqueId(1, kLocal)});

        board.penStroke({QPointF(400, 300), QPointF(420, 310), QPointF(450, 330)}, 0.5);
        // The mouse stroke announced one segment, at index 0. The pen's two movements are at 1 and
        // 2, which puts the hover at 3.
        const BoardWritingData pen = seen.data().at(1);
        QCOMPARE(int(pen.flags), 1);
        QCOMPARE(pen.width, 1.5);
        QCOMPARE(pen.unitId, 2);
        QCOMPARE(pen.from, QPointF(400, 300));
        QCOMPARE(pen.to, QPointF(420, 310));
        // The pen-down was sent with the point (0, 0). Had the path begun there, its left and top
        // would be near 0 instead of near 400 and 300; the limits leave some room around the
        // stroke.
        const QRectF bounds = board.layer()->unit(VX::strokeUniqueId(2, kLocal))->strokePath().boundingRect();
        QVERIFY2(bounds.left() > 350 && bounds.top() > 250, "the pen stroke reaches back to the origin");

        board.pen(PenEvent::PenHover, QPointF(10, 20), QPointF(11, 22), 1.0);
        const BoardWritingData hover = seen.data().at(3);
        QCOMPARE(int(hover.flags), 3);
        // A hover belongs to no stroke and so carries unit 0, although two strokes have been drawn
        // by now.
        QCOMPARE(hover.unitId, 0);
        QCOMPARE(hover.width, 3.0);
        QCOMPARE(hover.to, QPointF(11, 22));
    }

    // Received segments: the writer's stroke under its unique id, the low half unsigned; width
    // 0 drawn as 2; late segments of an erased stroke dropped.
    void receivedSegments_data()
    {
        QTest::addColumn<qint32>("unitId");
        QTest::addColumn<quint32>("userId");
        QTest::addColumn<qint64>("uniqueId");
        // The unit number fills the upper 32 bits and the user id is added below it. Plus binds
        // tighter than the streaming operator, so the sum is one column value: 3 * 2^32 + 1000 =
        // 12884902888.
        QTest::newRow("stroke 3 of 1000") << 3 << quint32(1000) << (qint64(3) << 32) + 1000;
        // Read as a signed number, this user id would be negative and the sum would fall below 7 *
        // 2^32, into the range of unit 6. The last row checks the same at the top of the range.
        QTest::newRow("user id 2^31") << 7 << quint32(0x80000000u) << (qint64(7) << 32) + qint64(0x80000000u);
        QTest::newRow("user id 2^32-1") << 1 << quint32(0xFFFFFFFFu) << (qint64(1) << 32) + qint64(0xFFFFFFFFu);
    }
    void receivedSegments()
    {
        QFETCH(qint32, unitId);
        QFETCH(quint32, userId);
        QFETCH(qint64, uniqueId);
        WritingBoard board;
        QVERIFY(board.start());
        BoardWritingLayer* layer = board.layer();
        // Both segments have the same unit and user and must end up in one unit. With the PenWidth
        // flag that is a plain unit, while the segment helper's defaults, used further down, give
        // a smooth one.
        layer->drawRemoteSegment(BoardSyncTest::segment(QPointF(10, 10), QPointF(50, 40), unitId, userId,
                                                        BoardWritingData::PenWidth, 0));
        layer->drawRemoteSegment(BoardSyncTest::segment(QPointF(50, 40), QPointF(90, 40), unitId, userId,
                                                        BoardWritingData::PenWidth, 0));
        VX::BoardAbstractWritingUnit* unit = layer->unit(uniqueId);
        QVERIFY(unit);
        QVERIFY(qobject_cast<VX::BoardPlainWritingUnit*>(unit));
        QVERIFY(unit->isVisible());
        QCOMPARE(unit->penWidth(), 2.0);
        QCOMPARE(unit->uniqueId(), uniqueId);

        QSignalSpy erased(layer, &BoardWritingLayer::erased);
        // With false the removal is announced through erased(). A second removal of the same id
        // finds nothing, returns false and announces nothing.
        QVERIFY(layer->removeItem(uniqueId, false));
        QCOMPARE(erased.size(), 1);
        QCOMPARE(erased.first().first().toLongLong(), uniqueId);
        QVERIFY(!layer->removeItem(uniqueId, false));
        // A segment that arrives after the erase must not bring the stroke back, so the layer has
        // to remember which ids were erased.
        layer->drawRemoteSegment(BoardSyncTest::segment(QPointF(90, 40), QPointF(99, 45), unitId, userId));
        QVERIFY(!layer->unit(uniqueId));
        QCOMPARE(layer->unitCount(), 0);

        // A smooth one, silently erased through the scene as received erase records are.
        layer->drawRemoteSegment(BoardSyncTest::segment(QPointF(1, 1), QPointF(30, 30), 9, userId));
        QVERIFY(qobject_cast<VX::BoardSmoothWritingUnit*>(layer->unit(VX::strokeUniqueId(9, userId))));
        QVERIFY(board.scene()->eraseWriting(VX::strokeUniqueId(9, userId), true));
        // Still the one signal from the first removal: passing true to eraseWriting() removes the
        // stroke without announcing it.
        QCOMPARE(erased.size(), 1);
    }

    // The eraser's square lies below and to the right of the pointer.
    void eraseAt()
    {
        WritingBoard board;
        QVERIFY(board.start());
        BoardWritingLayer* layer = board.layer();
        board.penStroke({QPointF(200, 200), QPointF(200, 260)});   // unit 1, left of the pointer
        board.penStroke({QPointF(230, 200), QPointF(230, 260)});   // unit 2, within the square
        QSignalSpy erased(layer, &BoardWritingLayer::erased);
        // Unit 1 lies 10 to the left of the pointer and unit 2 lies 20 to the right. A square
        // centred on the pointer and wide enough for unit 2 would take unit 1 as well, so only a
        // square starting at the pointer gives a single erase.
        layer->eraseAt(QPointF(210, 220));
        QCOMPARE(erased.size(), 1);
        QCOMPARE(erased.first().first().toLongLong(), VX::strokeUniqueId(2, kLocal));
        QVERIFY(layer->unit(VX::strokeUniqueId(1, kLocal)));
    }

    // A pen movement restarts the rest timer only when longer than 1.0; every mouse move does.
    void restTimerRestarts_data()
    {
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("restarted");
        // Exactly 1.0 is not longer than 1.0, so this row is the limit itself and the next lies
        // just above it.
        QTest::newRow("pen 1.0") << false << 1.0 << false;
        QTest::newRow("pen 1.01") << false << 1.01 << true;
        QTest::newRow("mouse 1") << true << 1.0 << true;
    }
    void restTimerRestarts()
    {
        QFETCH(bool, mouse);
        QFETCH(double, length);
        QFETCH(bool, restarted);
        WritingBoard board;
        QVERIFY(board.start());
        QTimer* timer = board.layer()->recognitionTimer();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), BoardWritingLayer::kRestInterval);
        QVERIFY(timer->isSingleShot());
        if (mouse) {
            board.mouseStroke({QPointF(100, 100), QPointF(160, 100)}, false);
            // The opening stroke has already started the timer. Stopping it by hand means that
            // whether it runs at the end depends on the last movement alone. The stroke is left
            // open because the movement must still belong to it.
            timer->stop();
            board.mouse(QEvent::MouseMove, QPointF(160 + length, 100));
        } else {
            board.penStroke({QPointF(100, 100), QPointF(160, 100)}, 1.0, false);
            timer->stop();
            board.pen(PenEvent::PenMove, QPointF(160, 100), QPointF(160 + length, 100), 1.0);
        }
        QCOMPARE(timer->isActive(), restarted);
    }

    // Resting during a stroke recognises after 300 ms, not before; lifting first never does.
    void restingRecognises()
    {
        WritingBoard board;
        QVERIFY(board.start());
        // The script exists only while a board keeps the library loaded, so this comes after
        // start(). Assigning a fresh control then clears the answer and the call count another
        // test may have left.
        FakeRecognizerControl* fake = fakeControl();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        fake->type = 1;
        fake->points = {{0, 0}, {96, 0}};

        board.penStroke(zigzag(QPointF(100, 400), 8), 1.0, true);
        // Longer than the 300 ms rest, so a timer still running after the lift would have fired by
        // now.
        QTest::qWait(400);
        QCOMPARE(fake->recognizeCount, 0);

        board.mouseStroke(zigzag(QPointF(100, 100), 8), false);
        QElapsedTimer rest;
        rest.start();
        QTest::qWait(200);
        QCOMPARE(fake->recognizeCount, 0);
        QTRY_COMPARE(fake->recognizeCount, 1);
        // QTRY_COMPARE polls for several seconds and would accept a late call, so the elapsed time
        // is what proves that the recogniser was not asked too early.
        QVERIFY(rest.elapsed() >= 300);
        QCOMPARE(board.objects().size(), 1);
    }

    // Sampling mode rests 1000 ms; a member neither teacher nor authorised has no recogniser,
    // and leaving the operable state drops it.
    void restIntervalAndRoles()
    {
        QTemporaryDir dir;
        const QString labels = dir.filePath(QStringLiteral("AI.txt"));
        QFile file(labels);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("circle\n");
        file.close();
        {
            // This board lives in its own block so that it is gone, and the library released with
            // it, before the student's board starts. The isLoaded() check at the end would
            // otherwise see the teacher's library.
            WritingBoard board;
            global()->setSampleFilePath(labels);
            QVERIFY(board.start());
            QVERIFY(board.layer()->recognitionTimer());
            QCOMPARE(board.layer()->recognitionTimer()->interval(), BoardWritingLayer::kSampleRestInterval);
            board.layer()->setOperable(false);
            QVERIFY(!board.layer()->recognitionTimer());
            QVERIFY(!VX::RecognizerPlugin::isLoaded());
            board.layer()->setOperable(true);
            QVERIFY(board.layer()->recognitionTimer());
            QVERIFY(VX::RecognizerPlugin::isLoaded());
        }
        // With sampling off again, the missing timer below can only come from the student's role.
        global()->setSampleFilePath(QString());
        WritingBoard student;
        QVERIFY(student.start(OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(!student.layer()->recognitionTimer());
        QVERIFY(!VX::RecognizerPlugin::isLoaded());
    }

    // Each answer of the recogniser and what it leaves on the board and sends.
    void recognisedKinds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("className"); // empty: nothing is made
        // How many of the four answer points the fake returns. Stickers need none, as they take
        // only a position, and their kind is the type less 100: 101 gives 1.
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("stickerKind");

        QTest::newRow("1 line") << 1 << "VX::BoardLineShapeObject" << 2 << 0;
        QTest::newRow("2 arrow") << 2 << "VX::BoardArrowShapeObject" << 2 << 0;
        QTest::newRow("3 circle") << 3 << "VX::BoardCircleShapeObject" << 2 << 0;
        QTest::newRow("4 rectangle") << 4 << "VX::BoardRectangleShapeObject" << 2 << 0;
        QTest::newRow("51 closed") << 51 << "VX::BoardPolylineShapeObject" << 4 << 0;
        QTest::newRow("52 open") << 52 << "VX::BoardPolylineShapeObject" << 3 << 0;
        QTest::newRow("101 star") << 101 << "VX::BoardStickerObject" << 0 << 1;
        QTest::newRow("102 heart") << 102 << "VX::BoardStickerObject" << 0 << 2;
        QTest::newRow("103 cloud") << 103 << "VX::BoardStickerObject" << 0 << 3;
        // Two points would be enough for a line, so here it is the type that must be refused and
        // not the number of points.
        QTest::newRow("5 unknown") << 5 << "" << 2 << 0;
        QTest::newRow("100 unknown") << 100 << "" << 0 << 0;
        QTest::newRow("-1 none") << -1 << "" << 0 << 0;
    }
    void recognisedKinds()
    {
        QFETCH(int, type);
        QFETCH(QString, className);
        QFETCH(int, points);
        QFETCH(int, stickerKind);
        WritingBoard board;
        QVERIFY(board.start());
        FakeRecognizerControl* fake = fakeControl();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        fake->type = type;
        // The corners of a 96 x 9 box, the extent of the zigzag drawn below. Each row uses the
        // first few of them.
        const std::vector<VX::Plugin::PointD> answer{{0, 0}, {96, 0}, {96, 9}, {0, 9}};
        fake->points.assign(answer.begin(), answer.begin() + points);
        Announcements seen(board.layer());

        board.mouseStroke(zigzag(QPointF(300, 200), 8), false);
        const qint64 stroke = VX::strokeUniqueId(1, kLocal);
        // Taken before recognition because the stroke is removed by it. The recogniser's points
        // are relative to this top left corner, so an answer of (96, 0) is expected on the board
        // 96 to the right of it.
        const QRectF bounds = board.layer()->canvas()->layerPath()->boundingRect();
        // Drops the segments already sent, so that the driven member's ink afterwards is the erase
        // and nothing else.
        board.clearPeer();
        // Called directly to avoid waiting for the rest timer; the stroke is still open, as it
        // would be when the timer fires.
        board.layer()->createRecognizedObject();
        QCOMPARE(fake->recognizeCount, 1);

        if (className.isEmpty()) {
            QVERIFY(board.objects().isEmpty());
            QVERIFY(board.layer()->unit(stroke));
            QVERIFY(seen.erased().isEmpty());
            // The stroke goes on.
            board.mouse(QEvent::MouseMove, QPointF(420, 240));
            board.mouse(QEvent::MouseButtonRelease, QPointF(420, 240));
            QCOMPARE(seen.finished(), QList<qlonglong>{stroke});
            return;
        }
        QCOMPARE(board.objects().size(), 1);
        VX::BoardStandardObject* object = board.objects().first();
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
        QCOMPARE(int(object->getObjectId()), 101);
        QCOMPARE(object->creatorId(), quint32(kLocal));
        if (auto* shape = qobject_cast<VX::BoardShapeObject*>(object)) {
            QCOMPARE(shape->shapeType(), type);
            // No width is set in this test, so 4 is the writing width a board starts with after
            // the reset.
            QCOMPARE(shape->penWidth(), 4);
            QCOMPARE(shape->lineStyle(), 1);
            QCOMPARE(shape->penColor(), QColor(QStringLiteral("#EC3450")));
            QVector<QPointF> expected;
            for (int i = 0; i < points; ++i)
                expected << bounds.topLeft() + QPointF(answer.at(size_t(i)).x, answer.at(size_t(i)).y);
            QCOMPARE(shape->points(), expected);
        } else {
            auto* sticker = qobject_cast<VX::BoardStickerObject*>(object);
            QVERIFY(sticker);
            QCOMPARE(sticker->stickerKind(), stickerKind);
            QCOMPARE(sticker->stickerColor(), QColor(QStringLiteral("#EC3450")));
            QCOMPARE(sticker->pos(), bounds.topLeft());
        }
        // The stroke is gone here and for every member; the rest of the gesture draws nothing.
        QVERIFY(!board.layer()->unit(stroke));
        QCOMPARE(seen.erased(), QList<qlonglong>{stroke});
        QCOMPARE(board.peerInk(), QStringList{QStringLiteral("e%1").arg(stroke)});
        board.mouse(QEvent::MouseMove, QPointF(420, 240));
        board.mouse(QEvent::MouseButtonRelease, QPointF(420, 240));
        QVERIFY(seen.finished().isEmpty());
        QCOMPARE(board.layer()->unitCount(), 0);
        // Stored and sent like an object placed by hand.
        QTRY_COMPARE(board.peerRecords().size(), 1);
    }

    // A line from a pen stroke takes the tool's width (8, code 3), as the mouse's does, not the
    // pen's code times pressure.
    void penShapeTakesToolWidth_data()
    {
        QTest::addColumn<bool>("pen");
        QTest::newRow("pen") << true;
        QTest::newRow("mouse") << false;
    }
    void penShapeTakesToolWidth()
    {
        QFETCH(bool, pen);
        WritingBoard board;
        QVERIFY(board.start());
        global()->setWritingWidth(8);
        FakeRecognizerControl* fake = fakeControl();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        fake->type = 1;
        fake->points = {{0, 0}, {96, 9}};
        // Both strokes are left open. At full pressure the pen's segments have width 3, so a line
        // built from them would show 3 below instead of 8.
        if (pen)
            board.penStroke(zigzag(QPointF(300, 200), 8), 1.0, false);
        else
            board.mouseStroke(zigzag(QPointF(300, 200), 8), false);
        board.layer()->createRecognizedObject();
        QCOMPARE(board.objects().size(), 1);
        auto* line = qobject_cast<VX::BoardLineShapeObject*>(board.objects().first());
        QVERIFY(line);
        QCOMPARE(line->penWidth(), 8);
        QTRY_COMPARE(board.peerRecords().size(), 1);
        auto record = std::dynamic_pointer_cast<VX::BoardShapeSyncEvent>(board.peerRecords().first());
        QVERIFY(record);
        QCOMPARE(record->type, 1);
        // The object on the board holds the width 8, while the record sent to others holds its
        // code, 3.
        QCOMPARE(record->width, 3);
    }

    // Sampling mode: a stroke of bounds 100 x 40 becomes a 150 x 90 picture, the stroke 25 from
    // the top and left edges, under <desktop>/Tovrel/<label>/<milliseconds>.png. A label that is
    // not one plain folder name saves nothing.
    void strokeSample_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("saved");
        QTest::newRow("circle") << "circle" << true;
        // Used as a path, this label would lead out of the Tovrel folder, and the next one would
        // create a nested folder. The empty label would put the file directly into Tovrel.
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("deeper") << "a/b" << false;
        QTest::newRow("empty") << "" << false;
    }
    void strokeSample()
    {
        QFETCH(QString, label);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString labels = dir.filePath(QStringLiteral("AI.txt"));
        QFile file(labels);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("circle\n");
        file.close();
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(desktop.startsWith(m_home.path()));
        // Files saved by an earlier row would otherwise be counted in this one.
        QDir(desktop).removeRecursively();

        WritingBoard board;
        global()->setSampleFilePath(labels);
        QVERIFY(board.start());
        global()->setSampleLabel(label);
        // The sample is written while penStroke() runs, at the lift, so the two clock readings
        // enclose the number in the file name. Nothing has to be waited for before the folder is
        // listed.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        board.penStroke({QPointF(500, 300), QPointF(550, 320), QPointF(600, 340)}, 1.0);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const QStringList files = QDir(desktop + QStringLiteral("/Tovrel/circle")).entryList(QDir::Files);
        if (!saved) {
            QVERIFY(files.isEmpty());
            QVERIFY(!QDir(desktop + QStringLiteral("/Tovrel/b")).exists());
            QVERIFY(!QDir(desktop + QStringLiteral("/b")).exists());
            QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("stroke sample not saved")), 1);
            return;
        }
        QCOMPARE(files.size(), 1);
        const qint64 stamp = QFileInfo(files.first()).completeBaseName().toLongLong();
        QVERIFY(stamp >= before && stamp <= after);
        QImage image(desktop + QStringLiteral("/Tovrel/circle/") + files.first());
        // The margin of 25 applies on both sides: 100 + 50 by 40 + 50. The stroke's start (500,
        // 300) lands at (25, 25) and its end (600, 340) at (125, 65), so the pixels tested next
        // lie beside the two ends, and the last two lie in the empty margin.
        QCOMPARE(image.size(), QSize(150, 90));
        QVERIFY(qAlpha(image.pixel(26, 25)) > 0);
        QVERIFY(qAlpha(image.pixel(124, 65)) > 0);
        QCOMPARE(qAlpha(image.pixel(10, 10)), 0);
        QCOMPARE(qAlpha(image.pixel(140, 10)), 0);
    }

    // Ctrl+Z goes one way only, to the handler's undo stack: the newest stroke is erased once.
    void oneUndoPath()
    {
        WritingBoard board;
        QVERIFY(board.start());
        board.mouseStroke(zigzag(QPointF(100, 100), 4));
        board.mouseStroke(zigzag(QPointF(100, 300), 4));
        const qint64 newest = VX::strokeUniqueId(2, kLocal);
        QVERIFY(board.layer()->unit(newest));
        board.clearPeer();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::sendEvent(board.scene(), &press);
        // The segments were cleared, so the list must be this one erase. If the key reached a
        // second undo as well, a second erase would appear here or stroke 1 would be missing
        // below.
        QCOMPARE(board.peerInk(), QStringList{QStringLiteral("e%1").arg(newest)});
        QVERIFY(!board.layer()->unit(newest));
        QVERIFY(board.layer()->unit(VX::strokeUniqueId(1, kLocal)));
    }

    // On a real board with the real plug-in: a mouse stroke that rests becomes a line, and the
    // driven member gets its segments, its erasing and the line's record.
    void restingStrokeBecomesALineForEveryone()
    {
        WritingBoard board;
        QVERIFY(board.start(OrvixSdk::IDENTITY_TEACHER, kReal));
        QVERIFY(VX::RecognizerPlugin::isLoaded());
        QList<QPointF> stroke;
        // 31 points on a straight line from (300, 200) to (600, 320), which makes 30 segments. The
        // stroke is not released, because only a stroke at rest while still open is recognised.
        for (int i = 0; i <= 30; ++i)
            stroke << QPointF(300 + 10 * i, 200 + 4 * i);
        board.mouseStroke(stroke, false);
        QTRY_COMPARE(board.objects().size(), 1);
        auto* line = qobject_cast<VX::BoardLineShapeObject*>(board.objects().first());
        QVERIFY(line);
        QCOMPARE(line->shapeType(), 1);
        const QVector<QPointF> ends = line->points();
        // The real recogniser need not return the exact ends, so each may be up to 8 off.
        QVERIFY(QLineF(ends.at(0), QPointF(300, 200)).length() < 8);
        QVERIFY(QLineF(ends.at(1), QPointF(600, 320)).length() < 8);
        // The stroke has already been replaced by the line. This release must leave no unit behind
        // and send nothing, so the expected traffic ends with the erase.
        board.mouse(QEvent::MouseButtonRelease, stroke.last());
        QCOMPARE(board.layer()->unitCount(), 0);

        const qint64 id = VX::strokeUniqueId(1, kLocal);
        QStringList expected;
        for (int i = 0; i < 30; ++i)
            expected << QStringLiteral("w1");
        expected << QStringLiteral("e%1").arg(id);
        QCOMPARE(board.peerInk(), expected);
        QTRY_COMPARE(board.peerRecords().size(), 1);
        auto record = std::dynamic_pointer_cast<VX::BoardShapeSyncEvent>(board.peerRecords().first());
        QVERIFY(record);
        QCOMPARE(record->type, 1);
        QCOMPARE(int(record->object_id), 101);
        QCOMPARE(record->points.size(), 2);
    }
};

// Supplies the application object that the view and its events need, then runs the private slots.
QTEST_MAIN(TestBoardWritingLayer)
#include "tst_boardwritinglayer.moc"
