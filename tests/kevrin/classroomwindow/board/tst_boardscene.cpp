#include "boardtestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/boardwritinglayer.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/data/clampmouseeventtoview.h"
#include "kevrin/classroomwindow/board/indicator/boardmouseindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardpenindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardselectionindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardwritingindicator.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/new/boardmultimedialayer.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>

using BoardTest::StandInIndicator;
using BoardTest::StandInLayer;
using BoardTest::TestNotifier;
using BoardTest::TestObject;
using VX::BoardScene;
using VX::Test::LogCapture;

namespace {

// A layer board of four 800 x 450 pages with stand-ins in every slot.
struct Board {
    // Declared before the view on purpose: members are built in this order, so the seam is in
    // place while the view makes its layers, and it outlives the view on the way down.
    BoardTest::FullSeam seam;
    VX::LayerBoardView view;

    explicit Board(int pages = 4, const QSize& size = QSize(800, 450))
    {
        // At 800 wide a 16:9 page is 450 high, so the view shows one page at a time, and four
        // pages make a scene 1800 high.
        view.resize(size);
        view.show();
        QCoreApplication::processEvents();
        view.setPageCount(pages);
    }
    BoardScene* scene() const { return view.boardScene(); }
    StandInLayer* writing() const { return BoardTest::standIn(scene()->writingLayer()); }
    StandInLayer* media() const { return BoardTest::standIn(scene()->multimediaLayer()); }

    // A mouse event on the view, as a user's hand gives it.
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons held = Qt::LeftButton)
    {
        // sendEvent() returns after the event is handled, so a test can read the recorded calls
        // straight away.
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    // The move names no button of its own while the left one stays held, and the release leaves
    // nothing held, as Qt reports a real drag.
    void drag(const QPoint& from, const QPoint& to)
    {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to, Qt::NoButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Sent to the scene directly, so the result doesn't depend on which window has the focus.
    void key(int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(scene(), &event);
    }
};

// The default flag 4 reads the width as a table code, so width 2 means 4 px.
VX::GraphWritingWriteEvent segment(qint16 page, QPoint from, QPoint to, quint8 flag = 4, quint8 width = 2)
{
    VX::GraphWritingWriteEvent event;
    event.flag = flag;
    event.page = page;
    event.color = VX::BoardColorBlue;
    event.unitId = 3;
    event.point1.x = from.x();
    event.point1.y = from.y();
    event.point2.x = to.x();
    event.point2.y = to.y();
    event.width = width;
    // The top bit is set on purpose. Taken as a signed number, this id would be negative and would
    // overwrite the unit id when the two are joined in 64 bits.
    event.creatorId = 0x80000009u;
    return event;
}

// The selection bands standing on the bounding layer, pending deletions done.
QList<StandInIndicator*> bandsOf(const Board& board)
{
    // A replaced band is deleted later, not at once; without this step it would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<StandInIndicator*> bands;
    for (QGraphicsItem* item : board.scene()->boundingLayer()->childItems()) {
        auto* band = dynamic_cast<StandInIndicator*>(item);
        if (band && band != board.scene()->mouseIndicator())
            bands << band;
    }
    return bands;
}

} // namespace

// Lets the lists of modes in toolModes_data() travel through QVariant to QFETCH.
Q_DECLARE_METATYPE(QList<int>)

class TestBoardScene : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
    }
    void init()
    {
        LogCapture::clear();
        // remoteSegments() sets a canvas size; without the reset it would carry over into later
        // tests.
        VX::setCanvasPixelSize(0, 0);
    }

    void layersInTheirOrder()
    {
        Board board;
        BoardScene* scene = board.scene();
        const QList<VX::BoardLayer*> layers = scene->layers();
        QCOMPARE(layers.size(), 5);
        QCOMPARE(layers.at(0), scene->objectLayer());
        QCOMPARE(layers.at(1), scene->writingLayer());
        QCOMPARE(layers.at(2), static_cast<VX::BoardLayer*>(scene->indicatorLayer()));
        QCOMPARE(layers.at(3), scene->multimediaLayer());
        QCOMPARE(layers.at(4), static_cast<VX::BoardLayer*>(scene->boundingLayer()));
        // The list runs from the bottom layer to the top one, and the bounding layer stands well
        // clear at 200.
        const QList<qreal> z{101, 102, 103, 104, 200};
        for (int i = 0; i < layers.size(); ++i)
            QCOMPARE(layers.at(i)->zValue(), z.at(i));
        // The two layers work in different units: scene pixels on the indicator layer, canvas
        // units on the bounding layer.
        QVERIFY(!scene->indicatorLayer()->isScaled());
        QVERIFY(scene->boundingLayer()->isScaled());
        QVERIFY(scene->penIndicator() && !scene->penIndicator()->isVisible());
        QVERIFY(scene->mouseIndicator() && !scene->mouseIndicator()->isVisible());
        // The pen indicator sits on the unscaled layer and the mouse indicator on the scaled one,
        // so only the second needs its position converted; see remotePointer().
        QCOMPARE(scene->penIndicator()->parentItem(), static_cast<QGraphicsItem*>(scene->indicatorLayer()));
        QCOMPARE(scene->mouseIndicator()->parentItem(), static_cast<QGraphicsItem*>(scene->boundingLayer()));
    }

    void emptySlotsDoNothing()
    {
        // No seam is set here, so the board fills its slots with its own classes.
        VX::LayerBoardView view;
        view.resize(800, 450);
        view.setPageCount(2);
        BoardScene* scene = view.boardScene();
        // Every layer and indicator is the board's own.
        QCOMPARE(scene->layers().size(), 5);
        QVERIFY(scene->objectLayer());
        auto* writing = qobject_cast<VX::BoardWritingLayer*>(scene->writingLayer());
        QVERIFY(writing);
        auto* media = qobject_cast<VX::BoardMultimediaLayer*>(scene->multimediaLayer());
        QVERIFY(media);
        QCOMPARE(media->zValue(), 104.0);
        QVERIFY(media->isScaled());
        scene->setToolMode(BoardScene::ToolWriting);
        QVERIFY(scene->isWritingMode());
        // A pen movement without a pen down draws nothing.
        VX::PenEvent pen(VX::PenEvent::PenMove, QPointF(1, 1), QPointF(5, 5), 0, 1.0);
        scene->handlePenEvent(&pen);
        QCOMPARE(writing->unitCount(), 0);
        // Erasing a unit that doesn't exist reports false.
        QVERIFY(!scene->eraseWriting(1, false));
        // A segment from another member creates both a unit and that member's writing indicator.
        scene->drawRemoteSegment(segment(0, QPoint(10, 10), QPoint(20, 20)), true);
        QCOMPARE(writing->unitCount(), 1);
        QVERIFY(qobject_cast<VX::BoardWritingIndicator*>(scene->writingIndicator(0x80000009u)));
        QVERIFY(qobject_cast<VX::BoardPenIndicator*>(scene->penIndicator()));
        QVERIFY(qobject_cast<VX::BoardMouseIndicator*>(scene->mouseIndicator()));
        scene->showMouseIndicator();
        scene->moveMouseIndicator(QPointF(3, 3));
        auto* band = qobject_cast<VX::BoardSelectionIndicator*>(scene->boundingLayer()->createSelectionIndicator(1));
        QVERIFY(band);
        QCOMPARE(band->mode(), 1);
        scene->DoReplayPause(true);
        // With a multimedia layer there is nothing to log. boardWithoutMultimediaLayer() makes the
        // same call without one and expects the line once.
        QCOMPARE(LogCapture::count(QStringLiteral("break on this line")), 0);
        // No object id granted: nothing is made.
        QCOMPARE(view.addPicture(QStringLiteral("http://example.com/a.png")), -1);
        QVERIFY(scene->objectLayer()->childItems().isEmpty());
    }

    void boardWithoutMultimediaLayer()
    {
        VX::BoardSceneSeam seam;
        // A null from the factory is a valid answer and means that the board has no such layer, so
        // four remain.
        seam.makeMultimediaLayer = [](BoardScene*) -> VX::BoardLayer* { return nullptr; };
        BoardScene::setSeam(&seam);
        VX::LayerBoardView view;
        // Taken back as soon as the view is built, so the static pointer doesn't outlast the local
        // seam or affect the boards of later tests.
        BoardScene::setSeam(nullptr);
        BoardScene* scene = view.boardScene();
        QVERIFY(!scene->multimediaLayer());
        QCOMPARE(scene->layers().size(), 4);
        scene->DoReplayPause(true);
        QCOMPARE(LogCapture::count(QStringLiteral("break on this line")), 1);
        // Without the layer there is nowhere to put a media object, so the call reports failure.
        QVERIFY(!view.addMediaObject(1, QStringLiteral("https://cdn.example/a.mp3"), QStringLiteral("a")));
    }

    void scaleTable_data()
    {
        // A scale is the size of one page in the scene divided by its full size, 1920 wide and
        // 1920 / ratio high. For 960 x 1080 with two pages that is 960 / 1920 and 540 / 1080, both
        // 0.5. At 4:3 the full height is 1440, so 1920 x 1440 gives 1.
        QTest::addColumn<QSize>("sceneSize");
        QTest::addColumn<int>("pages");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("horizontal");
        QTest::addColumn<double>("vertical");
        QTest::newRow("960 x 1080, 2 pages of 16:9") << QSize(960, 1080) << 2 << 16.0 / 9 << 0.5 << 0.5;
        QTest::newRow("1920 x 1080, 1 page") << QSize(1920, 1080) << 1 << 16.0 / 9 << 1.0 << 1.0;
        QTest::newRow("800 x 1800, 4 pages") << QSize(800, 1800) << 4 << 16.0 / 9 << 800.0 / 1920 << 450.0 / 1080;
        QTest::newRow("1920 x 1440, 4:3") << QSize(1920, 1440) << 1 << 4.0 / 3 << 1.0 << 1.0;
        QTest::newRow("ratio 0 stands for 16:9") << QSize(960, 540) << 1 << 0.0 << 0.5 << 0.5;
        // No pages or no height gives no usable page size, so the layer keeps the 1 : 1 it started
        // with.
        QTest::newRow("no pages: unchanged") << QSize(960, 1080) << 0 << 16.0 / 9 << 1.0 << 1.0;
        QTest::newRow("no height: unchanged") << QSize(960, 0) << 1 << 16.0 / 9 << 1.0 << 1.0;
    }
    void scaleTable()
    {
        QFETCH(QSize, sceneSize);
        QFETCH(int, pages);
        QFETCH(double, ratio);
        QFETCH(double, horizontal);
        QFETCH(double, vertical);
        Board board;
        board.view.setPageLayout(0, 0);
        // Fresh layers start at 1 : 1; this board's were fitted when it was made.
        StandInLayer fresh(true, board.scene());
        board.view.setPageLayout(pages, ratio);
        // Page layout and scene size both feed the fit, so they are set before fitToScene().
        board.view.setSceneSize(sceneSize);
        fresh.fitToScene();
        QVERIFY(qFuzzyCompare(fresh.horizontalScale(), horizontal));
        QVERIFY(qFuzzyCompare(fresh.verticalScale(), vertical));
        QCOMPARE(fresh.mapToScene(QPointF(100, 100)), QPointF(100 * horizontal, 100 * vertical));
        QCOMPARE(fresh.mapFromScene(fresh.mapToScene(QPointF(30, 70))), QPointF(30, 70));
        // The layer's own mapping and Qt's item transform have to agree, otherwise children would
        // be painted somewhere other than where the mapping says. At 800 / 1920 the point (100,
        // 100) lands near (41.7, 41.7) in both.
        QCOMPARE(fresh.sceneTransform().map(QPointF(100, 100)), QPointF(100 * horizontal, 100 * vertical));
        // The indicator layer never scales.
        QCOMPARE(board.scene()->indicatorLayer()->mapFromScene(QPointF(7, 9)), QPointF(7, 9));
        QCOMPARE(board.scene()->indicatorLayer()->horizontalScale(), 1.0);
    }

    void layerObjectsMapThroughTheirLayer()
    {
        Board board(2, QSize(960, 540));
        VX::BoardLayer* bounding = board.scene()->boundingLayer();
        // Two pages in a view of 960 x 540 give a scale of one half, so going to the scene halves
        // the numbers and coming back doubles them.
        QCOMPARE(bounding->horizontalScale(), 0.5);
        TestObject onLayer(QRectF(0, 0, 10, 10), false, bounding);
        QCOMPARE(onLayer.mapPointToScene(QPointF(100, 40)), QPointF(50, 20));
        QCOMPARE(onLayer.mapPointFromScene(QPointF(50, 20)), QPointF(100, 40));
        QCOMPARE(onLayer.mapSizeToScene(QSizeF(10, 4)), QSizeF(5, 2));
        QCOMPARE(onLayer.mapRectFromScene(QRectF(5, 5, 10, 10)), QRectF(10, 10, 20, 20));

        // Without a layer there is nothing to map through. Points come back as (0, 0), a size as
        // invalid and a rectangle as empty, so callers can't mistake the input for a mapped
        // result.
        TestObject alone(QRectF(0, 0, 10, 10), false, nullptr);
        QCOMPARE(alone.mapPointToScene(QPointF(100, 40)), QPointF(0, 0));
        QCOMPARE(alone.mapPointFromScene(QPointF(100, 40)), QPointF(0, 0));
        QVERIFY(!alone.mapSizeFromScene(QSizeF(3, 3)).isValid());
        QVERIFY(alone.mapRectFromScene(QRectF(1, 1, 3, 3)).isEmpty());

        alone.setDimmed(true);
        QCOMPARE(alone.opacity(), 0.4);
        alone.setDimmed(false);
        QCOMPARE(alone.opacity(), 1.0);
        QVERIFY(!alone.isSelectable());
        // Made with the second argument true, an object starts hidden; viewportEnterAndLeaveOnce()
        // shows such objects by hand.
        TestObject managed(QRectF(0, 0, 10, 10), true, bounding);
        QVERIFY(!managed.isVisible());
    }

    void boardObjectBasics()
    {
        Board board(2, QSize(960, 540));
        BoardScene* scene = board.scene();
        // Before it joins a scene the object has no scene and no view, and its scene measures are
        // empty instead of failing.
        auto* object = new TestObject(QRectF(0, 0, 10, 10), false, nullptr);
        QVERIFY(!object->boardScene() && !object->boardView());
        QVERIFY(object->sceneRect().isEmpty());
        QCOMPARE(object->sceneWidth(), 0.0);
        scene->addItem(object);
        QCOMPARE(object->enteredScenes, (QList<QGraphicsScene*>{scene}));
        QCOMPARE(object->boardScene(), scene);
        QCOMPARE(object->boardView(), static_cast<VX::BoardView*>(&board.view));
        // Two pages of 540 make the scene 1080 high.
        QCOMPARE(object->sceneSize(), QSizeF(960, 1080));
        QCOMPARE(object->boundingRect(), QRectF(0, 0, 10, 10));

        // A scaled layer spans the scene in its own units.
        QCOMPARE(scene->boundingLayer()->boundingRect(), QRectF(0, 0, 1920, 2160));

        QPointer<TestObject> guard(object);
        QSignalSpy destroyed(object, &VX::BoardObject::destroyed);
        // destroy() announces the end and leaves the scene at once, but the memory is freed later
        // through the event loop. That is why the object can still be read in the next lines and
        // the guard clears only after the deferred deletion.
        object->destroy();
        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!object->scene());
        QCOMPARE(object->leftScenes, (QList<QGraphicsScene*>{scene}));
        QVERIFY(guard);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }

    void dragsStayInView()
    {
        Board board;
        board.view.setCurrentPage(1);
        QGraphicsSceneMouseEvent inView(QEvent::GraphicsSceneMouseMove);
        // The clamp finds the visible area through this widget; without it, both positions become
        // (0, 0), as the second half shows.
        inView.setWidget(board.view.viewport());
        inView.setScenePos(QPointF(900, 300));
        // The limits come from page 1, which starts at y 450: x stays within 10 to 790 and y
        // within 460 to 890. So -5 is raised to 10 and 1000 lowered to 890.
        inView.setLastScenePos(QPointF(-5, 1000));
        VX::clampMouseEventToView(&inView);
        // The visible part is (0, 450) to (800, 900), less 10 on every side.
        QCOMPARE(inView.scenePos(), QPointF(790, 460));
        QCOMPARE(inView.lastScenePos(), QPointF(10, 890));

        QGraphicsSceneMouseEvent noView(QEvent::GraphicsSceneMouseMove);
        noView.setScenePos(QPointF(100, 100));
        noView.setLastScenePos(QPointF(50, 50));
        VX::clampMouseEventToView(&noView);
        QCOMPARE(noView.scenePos(), QPointF(0, 0));
        QCOMPARE(noView.lastScenePos(), QPointF(0, 0));
    }

    void secondSelectionBandReplacesTheFirst()
    {
        Board board;
        VX::BoardBoundingLayer* bounding = board.scene()->boundingLayer();
        QPointer<VX::BoardLayerObject> first = bounding->createSelectionIndicator(1);
        QVERIFY(first);
        QCOMPARE(BoardTest::standIn(first.data())->kind, 1);
        QPointer<VX::BoardLayerObject> second = bounding->createSelectionIndicator(2);
        // Both bands exist for a moment, because the first one is deleted later. Code that still
        // holds it during the current event doesn't lose it underneath.
        QVERIFY(second && first);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QVERIFY(second);
    }

    void toolModes_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<int>("shows");
        QTest::addColumn<int>("hides");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<QStringList>("layerCalls");
        const QString show = QStringLiteral("showCanvas");
        const QString abort = QStringLiteral("abortStroke");
        // Setting the same mode twice counts once: the first 3 shows the pointer and the second
        // changes nothing.
        QTest::newRow("3 to 3") << QList<int>{3, 3} << 1 << 0 << false << QStringList();
        QTest::newRow("1 to 3") << QList<int>{1, 3} << 1 << 0 << false << QStringList();
        // Leaving mode 3 for writing hides the pointer and brings up the canvas.
        QTest::newRow("3 to 13") << QList<int>{3, 13} << 1 << 1 << true << QStringList{show};
        // Once the pen was never put down after passing the pointer.
        QTest::newRow("1 to 3 to 13 draws") << QList<int>{1, 3, 13} << 1 << 1 << true << QStringList{show};
        // Leaving mode 13 aborts the stroke in progress before the next tool takes over.
        QTest::newRow("13 to 3 stops drawing") << QList<int>{13, 3} << 1 << 0 << false << QStringList{show, abort};
        QTest::newRow("13 to 13") << QList<int>{13, 13} << 0 << 0 << true << QStringList{show};
        // Coming back to writing shows the canvas anew, after the abort on the way out.
        QTest::newRow("13 to 0 to 13") << QList<int>{13, 0, 13} << 0 << 0 << true << QStringList{show, abort, show};
        QTest::newRow("13 to 1") << QList<int>{13, 1} << 0 << 0 << false << QStringList{show, abort};
        QTest::newRow("11 to 12") << QList<int>{11, 12} << 0 << 0 << false << QStringList();
    }
    void toolModes()
    {
        QFETCH(QList<int>, modes);
        QFETCH(int, shows);
        QFETCH(int, hides);
        QFETCH(bool, writing);
        QFETCH(QStringList, layerCalls);
        Board board;
        // Both spies are attached before the first mode is set, so that change is counted too.
        QSignalSpy shown(board.scene(), &BoardScene::pointerShow);
        QSignalSpy hidden(board.scene(), &BoardScene::pointerHide);
        for (int mode : modes)
            board.view.setToolMode(mode);
        QCOMPARE(shown.count(), shows);
        QCOMPARE(hidden.count(), hides);
        QCOMPARE(board.scene()->toolMode(), modes.last());
        QCOMPARE(board.scene()->isWritingMode(), writing);
        QCOMPARE(board.writing()->writing, writing);
        QCOMPARE(board.writing()->calls, layerCalls);
    }

    void penToolTakesTheMouse()
    {
        Board board;
        board.view.setToolMode(BoardScene::ToolWriting);
        board.drag(QPoint(100, 100), QPoint(140, 120));
        QCOMPARE(board.writing()->calls,
                 (QStringList{"showCanvas", "press 100,100", "move 140,120", "release 140,120"}));
        // The handler is let go on release; if it stayed, later mouse events would still go to the
        // pen.
        QVERIFY(!board.scene()->mouseHandler());

        // A right press starts nothing; a drag out of view stays 10 px inside it.
        board.writing()->calls.clear();
        board.mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
        QVERIFY(board.writing()->calls.isEmpty());
        board.mouse(QEvent::MouseButtonPress, QPoint(50, 50));
        board.mouse(QEvent::MouseMove, QPoint(-40, 600), Qt::NoButton);
        board.mouse(QEvent::MouseButtonRelease, QPoint(-40, 600), Qt::LeftButton, Qt::NoButton);
        // The move is clamped to the view, from (-40, 600) to (10, 440), while the release keeps
        // its raw position.
        QCOMPARE(board.writing()->calls, (QStringList{"press 50,50", "move 10,440", "release -40,600"}));

        // No tool: nobody gets the mouse.
        board.writing()->calls.clear();
        board.view.setToolMode(BoardScene::ToolNone);
        board.drag(QPoint(100, 100), QPoint(110, 100));
        // The one entry comes from leaving the writing tool; the drag itself adds nothing.
        QCOMPARE(board.writing()->calls, (QStringList{"abortStroke"}));
    }

    void selectionBands()
    {
        Board board;
        board.view.setToolMode(BoardScene::ToolSelect);
        // Starts on empty board, so a selection band is made and gets the whole drag.
        board.drag(QPoint(30, 30), QPoint(90, 60));
        QList<StandInIndicator*> bands = bandsOf(board);
        QCOMPARE(bands.size(), 1);
        QCOMPARE(bands.first()->kind, 1);
        QCOMPARE(bands.first()->calls, (QStringList{"press", "move", "release"}));

        // In select mode the object layer sends what was moved after every release.
        auto* object = new BoardTest::TestStandardObject(QRectF(0, 0, 100, 100), board.scene()->objectLayer(), 9);
        object->setCreatorId(0);
        // The layer is scaled, so the scene position is converted first. Its 100 units are about
        // 42 scene pixels, so the object covers roughly (200, 150) to (242, 192) and the press at
        // (220, 170) hits it.
        object->setPos(board.scene()->objectLayer()->mapFromScene(QPointF(200, 150)));
        QSignalSpy modified(object, &VX::BoardStandardObject::modified);
        board.drag(QPoint(220, 170), QPoint(260, 200));
        QVERIFY(object->isSelected());
        QCOMPARE(modified.count(), 1);
        // Pressing on an object drags it and adds no second band.
        QCOMPARE(bandsOf(board).size(), 1);

        board.view.setToolMode(BoardScene::ToolEraser);
        board.drag(QPoint(30, 30), QPoint(40, 40));
        bands = bandsOf(board);
        QCOMPARE(bands.size(), 1);
        // The eraser uses the same mechanism with a band of kind 2, which takes the place of the
        // selection band.
        QCOMPARE(bands.first()->kind, 2);
        // A release in eraser mode sends no move, so the count is unchanged.
        QCOMPARE(modified.count(), 1);
    }

    void pointerToolPublishesMoves()
    {
        Board board;
        board.view.setToolMode(BoardScene::ToolPointer);
        // Qt delivers moves without a pressed button only while tracking is on, and the pointer
        // has to follow a free hand.
        QVERIFY(board.view.hasMouseTracking());
        QSignalSpy moved(board.scene(), &BoardScene::pointerMove);
        board.mouse(QEvent::MouseMove, QPoint(200, 150), Qt::NoButton, Qt::NoButton);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toPointF(), QPointF(200, 150));
        board.view.setToolMode(BoardScene::ToolSelect);
        // Choosing another tool turns tracking off again.
        QVERIFY(!board.view.hasMouseTracking());
    }

    void undoKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected"); // -1 none, 1 undo, 0 redo
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << 1;
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << int(Qt::ControlModifier) << 0;
        // The modifiers have to match exactly: an extra Shift makes it neither undo nor redo.
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << -1;
        QTest::newRow("Z") << int(Qt::Key_Z) << int(Qt::NoModifier) << -1;
        QTest::newRow("Alt+Z") << int(Qt::Key_Z) << int(Qt::AltModifier) << -1;
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << -1;
    }
    void undoKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        Board board;
        QSignalSpy undo(board.scene(), &BoardScene::sigUndoRequested);
        board.key(key, Qt::KeyboardModifiers(modifiers));
        // One signal serves both keys; its argument is true for undo and false for redo.
        QCOMPARE(undo.count(), expected < 0 ? 0 : 1);
        if (expected >= 0)
            QCOMPARE(undo.at(0).at(0).toBool(), expected == 1);
    }

    void escapeAndDelete()
    {
        Board board;
        auto* picked = new TestObject(QRectF(0, 0, 20, 20), false, board.scene()->objectLayer());
        picked->setFlag(QGraphicsItem::ItemIsSelectable);
        picked->setSelected(true);
        // Delete and Escape are sent as key releases here, whereas the undo keys are sent as
        // presses.
        QKeyEvent del(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(board.scene(), &del);
        // Deletion goes through the object's own removal, which the test object counts.
        QCOMPARE(picked->removed, 1);

        QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(board.scene(), &escape);
        QVERIFY(escape.isAccepted());
    }

    void writingSignalsReachTheScene()
    {
        Board board;
        QSignalSpy erased(board.scene(), &BoardScene::writingErased);
        QSignalSpy writed(board.scene(), &BoardScene::writingWrited);
        QSignalSpy finished(board.scene(), &BoardScene::sigWriteFinished);
        BoardWritingData data;
        data.unitId = 4;
        data.userId = 12;
        emit board.writing()->writed(data);
        emit board.writing()->sigWriteFinished(data.uniqueId());
        // With false as the second argument the erasure is announced through writingErased; with
        // true it isn't. So one signal is expected although both ids reach the layer.
        QVERIFY(board.scene()->eraseWriting(data.uniqueId(), false));
        QVERIFY(board.scene()->eraseWriting(77, true));
        QCOMPARE(writed.count(), 1);
        // The unit id fills the upper 32 bits and the user id the lower ones: 4 and 12 give
        // 17179869196.
        QCOMPARE(writed.at(0).at(0).value<BoardWritingData>().uniqueId(), (qint64(4) << 32) | 12);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(erased.count(), 1);
        QCOMPARE(erased.at(0).at(0).toLongLong(), data.uniqueId());
        QCOMPARE(board.writing()->removed, (QList<qint64>{data.uniqueId(), 77}));
    }

    void penEvents()
    {
        Board board;
        for (int action : {2, 3, 4, 1}) {
            VX::PenEvent event(action, QPointF(1, 1), QPointF(4, 5), 0, 0.5);
            board.scene()->handlePenEvent(&event);
        }
        QCOMPARE(board.writing()->penActions, (QList<int>{2, 3, 4, 1}));
        // The writing layer gets all four actions in order, the pen indicator only 3 and 4.
        QCOMPARE(BoardTest::standIn(board.scene()->penIndicator())->penActions, (QList<int>{3, 4}));
    }

    void remoteSegments_data()
    {
        // Coordinates are divided by 12 and the page's top is added. On page 1, (1200, 2400)
        // becomes (100, 200 + 450). Flag 4 looks the width up in the table, so code 2 is 4 px,
        // while flag 1 uses the 0.08 scale, so code 25 is 2 px.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("widthCode");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("sceneFrom");
        QTest::addColumn<QPointF>("sceneTo");
        // Canvas 1600 x 900 pixels: 12 canvas units per pixel on both axes; pages 450 high.
        QTest::newRow("mouse on page 1") << 1 << 4 << 2 << QPoint(1200, 2400) << QPoint(2400, 3600) << true << 4.0
                                         << QPointF(100, 650) << QPointF(200, 750);
        QTest::newRow("pen width code 25") << 0 << 1 << 25 << QPoint(120, 120) << QPoint(240, 120) << true << 2.0
                                           << QPointF(10, 10) << QPointF(20, 10);
        // A coordinate of -1 is kept as it is, but the page offset still applies to y: 900 - 1 is
        // 899. An ordinary -12 is divided and becomes -1 as well.
        QTest::newRow("markers are not scaled") << 2 << 4 << 1 << QPoint(-1, -1) << QPoint(-12, 120) << true << 2.0
                                                << QPointF(-1, 899) << QPointF(-1, 910);
        QTest::newRow("hover only moves the indicator") << 0 << 3 << 25 << QPoint(0, 0) << QPoint(120, 240) << false
                                                        << 0.0 << QPointF() << QPointF(10, 20);
    }
    void remoteSegments()
    {
        QFETCH(int, page);
        QFETCH(int, flag);
        QFETCH(int, widthCode);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(bool, drawn);
        QFETCH(double, width);
        QFETCH(QPointF, sceneFrom);
        QFETCH(QPointF, sceneTo);
        // The factor of 12 depends on this size, so it is set before the board exists.
        VX::setCanvasPixelSize(1600, 900);
        Board board;
        board.scene()->drawRemoteSegment(segment(qint16(page), from, to, quint8(flag), quint8(widthCode)), true);
        QCOMPARE(board.writing()->drawn.size(), drawn ? 1 : 0);
        if (drawn) {
            const BoardWritingData data = board.writing()->drawn.first();
            QCOMPARE(int(data.flags), flag);
            QCOMPARE(data.width, width);
            QCOMPARE(data.color, VX::castToColor(VX::BoardColorBlue));
            QCOMPARE(data.unitId, 3);
            QCOMPARE(data.userId, 0x80000009u);
            // The writer's id enters the low half unsigned.
            QCOMPARE(data.uniqueId(), qint64((quint64(3) << 32) | 0x80000009u));
            QCOMPARE(data.from, sceneFrom);
            QCOMPARE(data.to, sceneTo);
        }
        // The indicator is found by the writer's id and stands at the end of the segment, even
        // when nothing was drawn.
        StandInIndicator* writer = BoardTest::standIn(board.scene()->writingIndicator(0x80000009u));
        QVERIFY(writer);
        QCOMPARE(writer->colorCode, int(VX::BoardColorBlue));
        QCOMPARE(writer->pos(), sceneTo);
    }

    // With false as the last argument the ink is drawn, but no writer is shown, since nobody is
    // writing at that moment.
    void historySegmentsShowNoIndicator()
    {
        Board board;
        board.scene()->drawRemoteSegment(segment(0, QPoint(10, 10), QPoint(20, 20)), false);
        QCOMPARE(board.writing()->drawn.size(), 1);
        QVERIFY(!board.scene()->writingIndicator(0x80000009u));
    }

    void segmentsOutsideTheBoardAreDropped_data()
    {
        // Four pages make 0 to 3 valid. The rows take the first page past the end, a negative one
        // and the largest that the 16-bit field can hold.
        QTest::addColumn<int>("page");
        QTest::newRow("page 4 of 0..3") << 4;
        QTest::newRow("page -1") << -1;
        QTest::newRow("page 32767") << 32767;
    }
    void segmentsOutsideTheBoardAreDropped()
    {
        QFETCH(int, page);
        Board board;
        for (int i = 0; i < 3; ++i)
            board.scene()->drawRemoteSegment(segment(qint16(page), QPoint(10, 10), QPoint(20, 20)), true);
        QVERIFY(board.writing()->drawn.isEmpty());
        // A dropped segment doesn't create an indicator either.
        QVERIFY(!board.scene()->writingIndicator(0x80000009u));
        // One line for the run, not one per segment.
        QCOMPARE(LogCapture::count(QStringLiteral("ink segment dropped")), 1);
        // A valid segment after the run is still drawn, so the drops leave no lasting state that
        // blocks ink.
        board.scene()->drawRemoteSegment(segment(3, QPoint(10, 10), QPoint(20, 20)), true);
        QCOMPARE(board.writing()->drawn.size(), 1);
    }

    void remotePointer()
    {
        Board board(2, QSize(960, 540));
        VX::BoardLayerObject* pointer = board.scene()->mouseIndicator();
        board.scene()->showMouseIndicator();
        QVERIFY(pointer->isVisible());
        // Worked through: 116 - 16 is 100 and 66 - 16 is 50; divided by the scale of 0.5 they give
        // (200, 100).
        board.scene()->moveMouseIndicator(QPointF(116, 66));
        // Less 16 each way, in the bounding layer's units (half the scene's here).
        QCOMPARE(pointer->pos(), QPointF(200, 100));
        board.scene()->hideMouseIndicator();
        QVERIFY(!pointer->isVisible());
    }

    void viewportEnterAndLeaveOnce()
    {
        Board board;
        VX::BoardLayer* layer = board.scene()->writingLayer();
        // One object on page 2 (scene y 900..1350), one on page 0.
        auto* far = new TestObject(QRectF(0, 0, 100, 100), true, layer);
        far->setPos(layer->mapFromScene(QPointF(100, 1000)));
        auto* near = new TestObject(QRectF(0, 0, 100, 100), true, layer);
        near->setPos(layer->mapFromScene(QPointF(100, 100)));
        far->show();
        near->show();
        // Showing an object reports an entry just when it lies in the visible page, so the one on
        // page 2 hears nothing yet.
        QCOMPARE(far->entered, 0);
        QCOMPARE(near->entered, 1);

        board.view.setCurrentPage(2);
        QCOMPARE(board.view.scrollPosition(), 900);
        QCOMPARE(far->entered, 1);
        QCOMPARE(near->left, 1);
        // Five pixels further the object is still in view. Entry is reported on the change, not on
        // each scroll.
        board.view.setScrollPosition(905);
        QCOMPARE(far->entered, 1);
        QCOMPARE(far->left, 0);
        board.view.setCurrentPage(0);
        QCOMPARE(far->left, 1);
        QCOMPARE(near->entered, 2);

        // Suspending counts as leaving for objects in view, and resuming as entering again. The
        // far object is out of view and hears neither.
        board.scene()->suspend();
        QCOMPARE(near->left, 2);
        board.scene()->resume();
        QCOMPARE(near->entered, 3);
        QCOMPARE(far->entered, 1);
        // A gone object is told nothing more.
        delete near;
        // Scrolling goes through the tracked objects again, so an entry left behind by the deleted
        // one would be used here.
        board.view.setCurrentPage(2);
        QCOMPARE(far->entered, 2);
    }

    void layersHearOperableSuspendAndMedia()
    {
        Board board;
        board.view.setOperable(false);
        board.view.setPenOperable(true);
        board.view.suspend();
        board.view.resume();
        // Both layers have to hear the same calls, with suspend and resume arriving exactly once.
        for (StandInLayer* layer : {board.writing(), board.media()}) {
            QVERIFY(layer->calls.contains(QStringLiteral("operable 0")));
            QVERIFY(layer->calls.contains(QStringLiteral("pen operable 1")));
            QCOMPARE(layer->calls.filter(QStringLiteral("suspend")).size(), 1);
            QCOMPARE(layer->calls.filter(QStringLiteral("resume")).size(), 1);
        }
        board.view.DoReplayPause(true);
        QVERIFY(board.media()->calls.contains(QStringLiteral("paused 1")));
        // Activation is put off by this many milliseconds. The first check proves that it isn't
        // immediate; the second keeps the event loop running until it arrives.
        board.scene()->setActivateDelay(20);
        board.view.activate();
        QVERIFY(!board.media()->calls.contains(QStringLiteral("activate")));
        QTRY_VERIFY(board.media()->calls.contains(QStringLiteral("activate")));
    }

    void uploadRegistry()
    {
        Board board;
        BoardScene* scene = board.scene();
        TestNotifier first;
        TestNotifier second;
        const int a = scene->registerUploadNotifier(&first);
        const int b = scene->registerUploadNotifier(&second);
        // Ids start above zero and count upwards, so each registration can be addressed on its
        // own.
        QVERIFY(a > 0);
        QCOMPARE(b, a + 1);
        QCOMPARE(first.uploadId(), a);
        board.view.notifyUploadSucceeded(b, QStringLiteral("https://cdn.example/b.png"));
        QCOMPARE(second.urls, QStringList{"https://cdn.example/b.png"});
        // Taken out once delivered; unknown ids do nothing.
        board.view.notifyUploadSucceeded(b, QStringLiteral("https://cdn.example/again.png"));
        board.view.notifyUploadSucceeded(9999, QStringLiteral("https://cdn.example/none.png"));
        QCOMPARE(second.urls.size(), 1);

        // A removed object takes its registration with it.
        scene->removeObject(&first);
        // Removing the object also runs its own removal, besides dropping its registration.
        QCOMPARE(first.removed, 1);
        board.view.notifyUploadSucceeded(a, QStringLiteral("https://cdn.example/a.png"));
        QVERIFY(first.urls.isEmpty());
        // A null object has to be accepted without effect.
        scene->removeObject(nullptr);
    }

    void destroyedNotifierIsNotCalled()
    {
        // Built with -DVX_SANITIZE=ON this fails loudly on any use of the freed object.
        Board board;
        auto* gone = new TestNotifier;
        // The id outlives the object. Its registration must go when the object is deleted, so that
        // a late answer is handled like one for an unknown id and is logged.
        const int id = board.scene()->registerUploadNotifier(gone);
        delete gone;
        board.view.notifyUploadSucceeded(id, QStringLiteral("https://cdn.example/gone.png"));
        QCOMPARE(LogCapture::count(QStringLiteral("upload finished for no waiting object")), 1);
    }
};

VX_TEST_MAIN(TestBoardScene)
#include "tst_boardscene.moc"
