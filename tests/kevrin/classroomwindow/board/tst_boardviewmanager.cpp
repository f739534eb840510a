// Routing of received ink to the boards: straight to a ready view, waiting (bounded) for
// one that is not, and the room's ink history drawn stroke by stroke as it was drawn.

#include "boardsynctestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"

using BoardSyncTest::BoardClass;
using BoardSyncTest::kLocal;
using BoardSyncTest::kPeer;
using BoardTest::StandInLayer;
using VX::BoardViewManager;
using VX::Test::LogCapture;

namespace {

constexpr uint kHighUid = 0x80000002u;

BoardViewManager* manager() { return BoardViewManager::getInstance(); }

VX::GraphWritingWriteEvent write(qint16 board, qint32 unit, quint32 creator, int step = 0, quint8 version = 2)
{
    VX::GraphWritingWriteEvent event;
    event.version = version;
    event.boardId = board;
    event.flag = BoardWritingData::Smooth;
    event.color = 2;
    event.unitId = unit;
    // A curve, so that the order of the segments shows in the stroke's path.
    event.point1 = {1000 + step * 300, 2000 + (step * step) * 40};
    event.point2 = {1000 + (step + 1) * 300, 2000 + ((step + 1) * (step + 1)) * 40};
    event.width = version >= 2 ? 2 : 0;
    event.creatorId = creator;
    return event;
}

QByteArray erase(qint16 board, qint32 unit, quint32 creator)
{
    VX::GraphWritingEraseEvent event;
    event.boardId = board;
    event.uniqueId = VX::strokeUniqueId(unit, creator);
    return event.encode();
}

// The 30 or 28 bytes a member sends for a segment.
QByteArray sent(const VX::GraphWritingWriteEvent& event)
{
    return event.encode().left(event.version == 1 ? 28 : 30);
}

// A courseware's layer board, ready once it has pages.
struct LayerBoard {
    BoardTest::FullSeam seam;
    VX::LayerBoardView view;
    explicit LayerBoard(qint16 id)
    {
        view.resize(800, 450);
        view.show();
        view.setBoardId(id);
    }
    StandInLayer& writing() { return *BoardTest::standIn(view.boardScene()->writingLayer()); }
};

QList<qint64> strokesDrawn(const StandInLayer& layer)
{
    QList<qint64> ids;
    for (const BoardWritingData& data : layer.drawn)
        ids << data.uniqueId();
    return ids;
}

} // namespace

class TestBoardViewManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(BoardSyncTest::startSyncTest()); }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }
    void init()
    {
        manager()->clear();
        manager()->setPendingLimit(BoardViewManager::DefaultPendingLimit);
        VX::BoardGlobalData::getInstance()->reset();
        VX::setCanvasPixelSize(1920, 1080);
        LogCapture::clear();
    }

    void readyViewTakesRecordsAtOnce()
    {
        LayerBoard board(4);
        QCOMPARE(board.view.setPageCount(2), 0);
        manager()->handleGraphEvent(write(4, 1, kPeer).encode());
        QCOMPARE(board.writing().drawn.size(), 1);
        QCOMPARE(board.writing().drawn.first().userId, kPeer);
        manager()->handleGraphEvent(erase(4, 1, kPeer));
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(1, kPeer)});
        VX::GraphPointerEvent show;
        show.boardId = 4;
        show.x = show.y = VX::GraphPointerEvent::Show;
        manager()->handleGraphEvent(show.encode());
        QVERIFY(board.view.boardScene()->mouseIndicator()->isVisible());
        // Records of other boards and unreadable ones reach no view.
        manager()->handleGraphEvent(write(5, 2, kPeer).encode());
        manager()->handleGraphEvent(write(4, 2, kPeer).encode().left(30));
        QCOMPARE(board.writing().drawn.size(), 1);
        QCOMPARE(manager()->pendingWriteCount(5), 1);
        QCOMPARE(manager()->pendingWriteCount(4), 0);
    }

    // A segment of the local member the room refused takes its stroke off the local board (as
    // an erase from the room would, nothing sent); anything else refused leaves the board.
    void refusedSegmentTakesItsStrokeOff()
    {
        LayerBoard board(4);
        QCOMPARE(board.view.setPageCount(1), 0);
        manager()->handleRefusedGraphEvent(sent(write(4, 9, kLocal)), kLocal);
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(9, kLocal)});
        // A refused erase or pointer record, a cut record, another board, no local uid: no stroke goes.
        manager()->handleRefusedGraphEvent(erase(4, 3, kLocal), kLocal);
        VX::GraphPointerEvent pointer;
        pointer.boardId = 4;
        manager()->handleRefusedGraphEvent(pointer.encode(), kLocal);
        manager()->handleRefusedGraphEvent(sent(write(4, 5, kLocal)).left(20), kLocal);
        manager()->handleRefusedGraphEvent(sent(write(4, 6, kLocal)), 0);
        manager()->handleRefusedGraphEvent(sent(write(6, 7, kLocal)), kLocal);
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(9, kLocal)});
        QCOMPARE(manager()->pendingEraseCount(6), 1);
    }

    void waitingInkIsReplayedOnce()
    {
        LayerBoard board(5);
        for (int step = 0; step < 3; ++step)
            manager()->handleGraphEvent(write(5, 1, kPeer, step).encode());
        manager()->handleGraphEvent(write(5, 2, kPeer).encode());
        manager()->handleGraphEvent(erase(5, 2, kPeer));
        VX::GraphPointerEvent pointer;
        pointer.boardId = 5;
        manager()->handleGraphEvent(pointer.encode());
        QCOMPARE(manager()->pendingWriteCount(5), 4);
        QCOMPARE(manager()->pendingEraseCount(5), 1);
        QVERIFY(board.writing().drawn.isEmpty());

        QCOMPARE(board.view.setPageCount(1), 0);
        // Stroke 1 in one piece and in order; stroke 2 was erased before it was drawn; the
        // pointer record was of the moment and is gone.
        const qint64 first = VX::strokeUniqueId(1, kPeer);
        QCOMPARE(strokesDrawn(board.writing()), (QList<qint64>{first, first, first}));
        QVERIFY(board.writing().drawn.at(0).to == board.writing().drawn.at(1).from);
        QVERIFY(board.writing().drawn.at(1).to == board.writing().drawn.at(2).from);
        QVERIFY(!board.view.boardScene()->mouseIndicator()->isVisible());
        QCOMPARE(manager()->pendingWriteCount(5), 0);
        QCOMPARE(manager()->pendingEraseCount(5), 0);

        // A second ready replays nothing.
        QCOMPARE(board.view.setPageCount(2), 0);
        QCOMPARE(board.writing().drawn.size(), 3);
    }

    void registeringTwiceConnectsOnce()
    {
        LayerBoard board(7);
        manager()->registerView(&board.view);
        manager()->registerView(&board.view);
        manager()->handleGraphEvent(write(7, 1, kPeer).encode());
        QCOMPARE(board.view.setPageCount(1), 0);
        QCOMPARE(board.writing().drawn.size(), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("handWriteEvents:boardViewId=7")), 1);
    }

    void unregisteringForgetsOnlyItsOwnEntry()
    {
        auto older = std::make_unique<LayerBoard>(8);
        LayerBoard newer(8);
        QCOMPARE(manager()->view(8), &newer.view);
        older.reset();
        QCOMPARE(manager()->view(8), &newer.view);
        manager()->handleGraphEvent(write(8, 1, kPeer).encode());
        QCOMPARE(manager()->pendingWriteCount(8), 1);
        QCOMPARE(newer.view.setPageCount(1), 0);
        QCOMPARE(newer.writing().drawn.size(), 1);
    }

    void unregisteringDropsWhatWaited()
    {
        auto board = std::make_unique<LayerBoard>(9);
        manager()->handleGraphEvent(write(9, 1, kPeer).encode());
        manager()->handleGraphEvent(erase(9, 3, kPeer));
        board.reset();
        QCOMPARE(manager()->pendingWriteCount(9), 0);
        QCOMPARE(manager()->pendingEraseCount(9), 0);
        QCOMPARE(manager()->view(9), nullptr);
    }

    void waitingInkIsBounded()
    {
        manager()->setPendingLimit(3);
        for (int step = 0; step < 5; ++step)
            manager()->handleGraphEvent(write(10, 1, kPeer, step).encode());
        for (int unit = 0; unit < 4; ++unit)
            manager()->handleGraphEvent(erase(10, 100 + unit, kPeer));
        QCOMPARE(manager()->pendingWriteCount(10), 3);
        QCOMPARE(manager()->pendingEraseCount(10), 3);
        QCOMPARE(LogCapture::count(QStringLiteral("oldest dropped")), 1);
        LayerBoard board(10);
        QCOMPARE(board.view.setPageCount(1), 0);
        // The newest three, in order of arrival.
        QCOMPARE(board.writing().drawn.size(), 3);
        QVERIFY(board.writing().drawn.at(0).to == board.writing().drawn.at(1).from);
        QCOMPARE(board.writing().drawn.at(0).from, board.view.pageToScene(VX::BoardPagePoint{
                                                       0, VX::logicalToPixelY(1600.0), VX::logicalToPixelY(2160.0)}));
    }

    void toolModeReachesEveryView()
    {
        LayerBoard first(11);
        manager()->setToolMode(VX::BoardScene::ToolWriting);
        QCOMPARE(first.view.toolMode(), int(VX::BoardScene::ToolWriting));
        LayerBoard later(12);
        QCOMPARE(later.view.toolMode(), int(VX::BoardScene::ToolWriting));
        manager()->setToolMode(VX::BoardScene::ToolNone);
        QCOMPARE(first.view.toolMode(), int(VX::BoardScene::ToolNone));
        QCOMPARE(later.view.toolMode(), int(VX::BoardScene::ToolNone));
    }

    void emptyHistorySetsTheCounterToZero()
    {
        VX::BoardGlobalData::getInstance()->setUnitCounter(40);
        manager()->synchronizeGraphEvent({});
        QCOMPARE(VX::BoardGlobalData::getInstance()->nextUnitId(), 1);
    }

    void historyForABoardNotReadyWaits()
    {
        QMultiMap<qint32, QByteArray> history;
        history.insert(qint32(kPeer), sent(write(13, 1, kPeer, 0)));
        history.insert(qint32(kPeer), sent(write(13, 1, kPeer, 1)));
        history.insert(qint32(kPeer), sent(write(13, 1, kPeer, 2, 1)));
        manager()->synchronizeGraphEvent(history);
        QCOMPARE(manager()->pendingWriteCount(13), 3);
        LayerBoard board(13);
        QCOMPARE(board.view.setPageCount(1), 0);
        QCOMPARE(board.writing().drawn.size(), 3);
        QVERIFY(board.writing().drawn.at(0).to == board.writing().drawn.at(1).from);
        QVERIFY(board.writing().drawn.at(1).to == board.writing().drawn.at(2).from);
        // The version 1 record comes with width code 0.
        QCOMPARE(board.writing().drawn.at(2).width, 0.0);
        QCOMPARE(board.writing().drawn.at(1).width, 4.0);
    }

    // Strokes drawn live and the same strokes from the history of a member who joins
    // later make the same units; erased ones are not drawn; the own counter follows.
    void historyDrawsWhatWasDrawnLive()
    {
        BoardClass board;
        QVERIFY(board.start());
        board.glueInk();
        board.writing().buildUnits = true;
        auto& driver = board.room().driver();
        // The other members draw with the pens the teacher's side gave them.
        QVERIFY(board.room().join(kHighUid, OrvixSdk::IDENTITY_STUDENT, 0, OrvixSdk::USER_STATE_PEN));
        QVERIFY(board.room().roomSets(kPeer, OrvixSdk::USER_STATE_PEN, true));

        // The local member's own strokes 3 and 9.
        board.draw(3, {{10, 10}, {40, 60}, {90, 70}});
        board.draw(9, {{300, 300}, {340, 360}});
        // Other members: a curve, an erased stroke, an old client's stroke.
        for (int step = 0; step < 6; ++step)
            QCOMPARE(driver.sendGraph(kPeer, sent(write(BoardSyncTest::kBoard, 1, kPeer, step))), 0);
        for (int step = 0; step < 2; ++step)
            QCOMPARE(driver.sendGraph(kHighUid, sent(write(BoardSyncTest::kBoard, 2, kHighUid, step))), 0);
        QCOMPARE(driver.sendGraph(kHighUid, sent(write(BoardSyncTest::kBoard, 5, kHighUid, 0))), 0);
        QCOMPARE(driver.sendGraph(kPeer, erase(BoardSyncTest::kBoard, 2, kHighUid)), 0);
        for (int step = 0; step < 3; ++step)
            QCOMPARE(driver.sendGraph(kPeer, sent(write(BoardSyncTest::kBoard, 4, kPeer, step, 1))), 0);
        ModelTest::settle();

        const QList<qint64> remote{VX::strokeUniqueId(1, kPeer), VX::strokeUniqueId(5, kHighUid),
                                   VX::strokeUniqueId(4, kPeer)};
        QHash<qint64, QPainterPath> live;
        for (qint64 id : remote) {
            QVERIFY2(board.writing().units.value(id), qPrintable(QString::number(id)));
            live.insert(id, board.writing().units.value(id)->strokePath());
        }
        QVERIFY(!board.writing().units.value(VX::strokeUniqueId(2, kHighUid)));

        // A member joining late: the history alone draws the board.
        board.replaceView();
        board.writing().buildUnits = true;
        VX::BoardGlobalData::getInstance()->setUnitCounter(0);
        QVERIFY(board.reenter());
        for (qint64 id : remote) {
            QVERIFY2(board.writing().units.value(id), qPrintable(QString::number(id)));
            QCOMPARE(board.writing().units.value(id)->strokePath(), live.value(id));
        }
        QVERIFY(!board.writing().units.value(VX::strokeUniqueId(2, kHighUid)));
        QVERIFY(board.writing().units.value(VX::strokeUniqueId(3, kLocal)));
        QVERIFY(board.writing().units.value(VX::strokeUniqueId(9, kLocal)));
        QCOMPARE(board.writing().units.size(), 5);
        // One call per stroke: no stroke is split.
        QCOMPARE(LogCapture::linesWith(QStringLiteral("evList.count()")).size(), 5);
        QCOMPARE(VX::BoardGlobalData::getInstance()->nextUnitId(), 10);
        // The member's own strokes from the history can be undone.
        QCOMPARE(board.handler().undoStack()->count(), 2);
    }
};

VX_TEST_MAIN(TestBoardViewManager)
#include "tst_boardviewmanager.moc"
