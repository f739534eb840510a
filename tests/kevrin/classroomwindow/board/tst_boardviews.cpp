/*
 * Drives the plain and the layer board views through real widget events and checks their geometry,
 * input routing and appearance. Pages lie one below the other in the scene, each as high as the
 * view, so page numbers, scroll positions and scene points all derive from the view's current
 * height. Tests therefore show the view first, let its resize be handled, and only then set pages,
 * scroll or send input. Board settings and the current course are global state shared by the
 * tests, so they are put back before each run. Data functions supply the rows for the test of the
 * same name.
 */
#include "boardtestsupport.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/core/layer/multiplepageboardview.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QClipboard>
#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using BoardTest::StandInLayer;
using VX::BoardPagePoint;
using VX::BoardPenImageCache;
using VX::BoardScene;

// The macro specializes a Qt template and so has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(BoardPagePoint)

namespace {

// A shown view of the given size, its pending resize handled.
template <typename View>
void showAt(View& view, const QSize& size)
{
    // Qt holds back the resize event of a hidden widget until it is shown. Without the show and
    // the event loop pass, the page height would still come from an earlier size.
    view.resize(size);
    view.show();
    QCoreApplication::processEvents();
}

void setCourseBoard(int board)
{
    // Only the board key is handed over. The current course is dereferenced unchecked, so one must
    // exist before any test runs.
    PCourseManager::getInstance()->getCurrentCourse()->updateRecordInfo(QJsonObject{{"board", board}});
}

// The picture objects on the view's scene.
QList<QGraphicsItem*> pictureObjects(VX::BoardView& view)
{
    // The list is a snapshot of borrowed pointers: the scene keeps its items, and the result is
    // valid only as long as the view lives.
    QList<QGraphicsItem*> found;
    for (QGraphicsItem* item : view.scene()->items()) {
        if (dynamic_cast<VX::BoardPictureObject*>(item))
            found << item;
    }
    return found;
}

// Counts the mouse presses that get through to it.
class Parent : public QWidget {
public:
    int presses = 0;

protected:
    // Qt offers a press that a child ignored to its parent widget, so a count above 0 means the
    // board let the mouse go.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

class TestBoardViews : public QObject {
    Q_OBJECT
private:
    // Shared by the clipboard rows, each of which writes the same file name over the previous one.
    // The directory is removed together with the test object.
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        // Qt Test calls this before each data row too, so a writing color or id range set by one
        // row cannot leak into the next.
        VX::BoardGlobalData::getInstance()->reset();
        setCourseBoard(0);
    }

    void pageMapping_data()
    {
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<QPointF>("scenePoint");
        QTest::addColumn<int>("givenPage");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("y");
        // Pages count from 0 and -1 asks for the page to be found: 620 / 300 gives page 2, with
        // 620 - 2 * 300 = 20 left over.
        QTest::newRow("found page") << 300 << QPointF(10, 620) << -1 << 2 << 20.0;
        // A given page is kept even when the point lies outside it, so y may exceed the page
        // height: 620 - 1 * 300 = 320.
        QTest::newRow("given page") << 300 << QPointF(10, 620) << 1 << 1 << 320.0;
        // A point exactly on a boundary belongs to the page that starts there: 900 / 300 is page 3
        // at y 0, not page 2 at y 300.
        QTest::newRow("page top") << 300 << QPointF(10, 900) << -1 << 3 << 0.0;
        // The found page is not clamped to the page count. With four pages the last is page 3, yet
        // 1250 maps to page 4 at 1250 - 1200 = 50.
        QTest::newRow("below the last page") << 300 << QPointF(10, 1250) << -1 << 4 << 50.0;
        // No page height yet: every point is on page 0 rather than a division by 0.
        QTest::newRow("height 0") << 0 << QPointF(10, 620) << -1 << 0 << 620.0;
        // With height 0 the given page contributes no offset, 620 - 2 * 0, so y stays the scene's
        // y.
        QTest::newRow("height 0, page given") << 0 << QPointF(10, 620) << 2 << 2 << 620.0;
    }
    void pageMapping()
    {
        QFETCH(int, pageHeight);
        QFETCH(QPointF, scenePoint);
        QFETCH(int, givenPage);
        QFETCH(int, page);
        QFETCH(double, y);
        VX::LayerBoardView layer;
        showAt(layer, QSize(400, pageHeight));
        QCOMPARE(layer.setPageCount(4), 0);
        QCOMPARE(layer.pageHeight(), pageHeight);
        const BoardPagePoint mapped = layer.sceneToPage(scenePoint, givenPage);
        QCOMPARE(int(mapped.page), page);
        QCOMPARE(mapped.x, scenePoint.x());
        QCOMPARE(mapped.y, y);
        // Mapping back must restore the point for each row, including the given page: 1 * 300 +
        // 320 is 620 again.
        QCOMPARE(layer.pageToScene(mapped), scenePoint);
        QCOMPARE(layer.pageToScene(BoardPagePoint{2, 10, 20}), QPointF(10, 2.0 * pageHeight + 20));

        // The plain board has to map the same rows alike, though it is given no page count here.
        VX::PlainBoardView plain;
        showAt(plain, QSize(400, pageHeight));
        const BoardPagePoint onPlain = plain.sceneToPage(scenePoint, givenPage);
        QCOMPARE(int(onPlain.page), page);
        QCOMPARE(onPlain.y, y);
    }

    void pageLayout_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("stored");
        // A ratio of 0, or one within a tiny distance of it on either side, is replaced by 16:9.
        // The test for zero is a tolerance and not an exact comparison, which the two 1e-13 rows
        // pin down.
        QTest::newRow("0") << 0.0 << 16.0 / 9;
        QTest::newRow("1e-13") << 1e-13 << 16.0 / 9;
        QTest::newRow("-1e-13") << -1e-13 << 16.0 / 9;
        // Only closeness to zero triggers the default; a plainly negative ratio is stored as it
        // comes.
        QTest::newRow("-2") << -2.0 << -2.0;
        QTest::newRow("4:3") << 4.0 / 3 << 4.0 / 3;
    }
    void pageLayout()
    {
        QFETCH(double, ratio);
        QFETCH(double, stored);
        VX::LayerBoardView view;
        // The layout is set on a view that was never shown, so count and ratio must be stored
        // without depending on a size.
        view.setPageLayout(3, ratio);
        QCOMPARE(view.pageCount(), 3);
        QCOMPARE(view.pageRatio(), stored);
    }

    // A canvas not laid out yet gives its boards no size: a layer board without pages then
    // has a scene without a rect, which its layers must not measure by themselves.
    void layerBoardWithoutSizeOrPages()
    {
        VX::LayerBoardView view;
        view.resize(0, 0);
        view.show();
        QCoreApplication::processEvents();
        QVERIFY(view.scene()->sceneRect().isEmpty());
        view.resize(400, 300);
        QCoreApplication::processEvents();
        QCOMPARE(view.setPageCount(2), 0);
        // Once there is a size, the pages define the rect: two pages of 300 make a scene 600 high
        // and as wide as the view.
        QCOMPARE(view.scene()->sceneRect(), QRectF(0, 0, 400, 600));
    }

    void layerPages()
    {
        VX::MultiplePageBoardView view;
        showAt(view, QSize(400, 300));
        // The spy is attached before the first page count, because the signal must come exactly
        // once, when the board first gets pages.
        QSignalSpy ready(&view, &VX::BoardView::ready);
        QVERIFY(!view.isReady());
        // A count of 0 is accepted with result 0 but does not make the board ready, while a
        // negative count is handed back as the result. A result of 0 alone therefore does not tell
        // that pages exist.
        QCOMPARE(view.setPageCount(0), 0);
        QCOMPARE(view.setPageCount(-3), -3);
        QVERIFY(!view.isReady());
        QCOMPARE(ready.count(), 0);
        QCOMPARE(view.setPageCount(4), 0);
        QVERIFY(view.isReady());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(view.pageRatio(), 16.0 / 9);
        QCOMPARE(view.scene()->sceneRect(), QRectF(0, 0, 400, 1200));

        view.setCurrentPage(3);
        QCOMPARE(view.currentPage(), 3);
        // Going to a page scrolls to its top: page 3 of 300 starts at 900.
        QCOMPARE(view.scrollPosition(), 900);
        // Pages run from 0 to 3 here. Both 4 and -1 are ignored, not clamped, so page and scroll
        // position stay as they were.
        view.setCurrentPage(4);
        view.setCurrentPage(-1);
        QCOMPARE(view.currentPage(), 3);
        QCOMPARE(view.scrollPosition(), 900);
        // A negative position is dropped as well; clamping would have moved the board to 0.
        view.setScrollPosition(-5);
        QCOMPARE(view.scrollPosition(), 900);
        // The visible rect is in scene coordinates and so starts at the scroll position.
        QCOMPARE(view.visibleRect(), QRect(0, 900, 400, 300));

        // The wheel neither scrolls the board nor reaches the courseware below.
        QWheelEvent wheel(QPointF(50, 50), view.mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Qt passes a wheel event the viewport leaves unaccepted on to the parent widget, so being
        // accepted is what keeps it from going further down.
        QCoreApplication::sendEvent(view.viewport(), &wheel);
        QVERIFY(wheel.isAccepted());
        QCOMPARE(view.scrollPosition(), 900);
    }

    void resizeKeepsTheScroll_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("layer board") << false;
        QTest::newRow("plain board") << true;
    }
    void resizeKeepsTheScroll()
    {
        QFETCH(bool, plain);
        std::unique_ptr<VX::BoardView> view;
        if (plain) {
            view = std::make_unique<VX::PlainBoardView>();
        } else {
            auto layer = std::make_unique<VX::LayerBoardView>();
            // Page count and size are set while the pointer still has its concrete type;
            // afterwards both kinds are driven through the base class. The plain board comes with
            // its own 50 pages.
            layer->resize(800, 450);
            layer->setPageCount(4);
            view = std::move(layer);
        }
        const int pages = plain ? 50 : 4;
        showAt(*view, QSize(800, 450));
        // 675 / 450 is 1.5 pages, a position between two page tops, so that a resize that snapped
        // to a page would be noticed.
        view->setScrollPosition(675);
        QCOMPARE(view->scrollPosition(), 675);

        view->resize(400, 225);
        QCoreApplication::processEvents();
        QCOMPARE(view->scene()->sceneRect(), QRectF(0, 0, 400, pages * 225));
        // 1.5 pages down before, 1.5 pages down after.
        QCOMPARE(view->scrollPosition(), 338);
        QCOMPARE(int(view->sceneToPage(QPointF(0, view->scrollPosition())).page), 1);
        view->resize(1600, 900);
        QCoreApplication::processEvents();
        // The new position is worked out from the rounded one, not from a remembered fraction: 338
        // / 225 * 900 = 1352, where 1.5 pages would be 1350. Rounding drift of this size is
        // expected.
        QCOMPARE(view->scrollPosition(), 1352);
    }

    void toolbarFollowsTheBoard()
    {
        VX::PlainBoardView view;
        showAt(view, QSize(800, 450));
        VX::PageToolbarView* bar = view.pageToolbar();
        QCOMPARE(bar->pageCount(), 50);
        QCOMPARE(bar->currentPage(), 1);
        // The bar is centered horizontally and keeps 11 pixels to the lower edge: for a bar of 188
        // x 30 that is (306, 409).
        QCOMPARE(bar->pos(), QPoint((800 - 188) / 2, 450 - 30 - 11));
        QCOMPARE(view.pageCount(), 50);

        view.setScrollPosition(675);
        // The bar counts from 1 and shows the page holding the scroll position: 675 / 450 is page
        // 1 in the scene, page 2 on the bar.
        QCOMPARE(bar->currentPage(), 2);
        // Stepping goes to a page top and does not add a page height to the scroll position. From
        // 675 the next stop is 900, not 1125.
        bar->OnNextClicked();
        QCOMPARE(view.scrollPosition(), 900);
        QCOMPARE(bar->currentPage(), 3);
        bar->OnPreClicked();
        bar->OnPreClicked();
        QCOMPARE(view.scrollPosition(), 0);
        QCOMPARE(bar->currentPage(), 1);
        // The top of the last page: index 49 at 49 * 450 = 22050 shows as page 50.
        view.setScrollPosition(49 * 450);
        QCOMPARE(bar->currentPage(), 50);

        view.resize(600, 300);
        QCoreApplication::processEvents();
        // A resize must place the bar anew, now at (206, 259).
        QCOMPARE(bar->pos(), QPoint((600 - 188) / 2, 300 - 30 - 11));
    }

    void operableShowsToolbarOrLabel()
    {
        // Outside a room nobody is the teacher: the board label is there.
        VX::PlainBoardView view;
        showAt(view, QSize(800, 450));
        QVERIFY(view.boardLabel());
        QCOMPARE(view.boardLabel()->objectName(), QStringLiteral("BoardIcon"));
        QCOMPARE(view.boardLabel()->geometry(), QRect(6, 6, 60, 26));
        // Both directions are switched explicitly because the label and the toolbar exclude each
        // other, and the scroll bar is enabled together with the toolbar.
        view.setOperable(false);
        QVERIFY(view.boardLabel()->isVisible());
        QVERIFY(!view.pageToolbar()->isVisible());
        QVERIFY(!view.verticalScrollBar()->isEnabled());
        view.setOperable(true);
        QVERIFY(!view.boardLabel()->isVisible());
        QVERIFY(view.pageToolbar()->isVisible());
        QVERIFY(view.verticalScrollBar()->isEnabled());
    }

    void penEventFilter_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("passed");
        const QPointF same(10, 10);
        // Actions 3 and 4 are dropped when start and end are equal, since they would add nothing
        // to a stroke.
        QTest::newRow("move nowhere") << 3 << same << false;
        QTest::newRow("hover nowhere") << 4 << same << false;
        QTest::newRow("move") << 3 << QPointF(12, 10) << true;
        QTest::newRow("hover") << 4 << QPointF(10, 13) << true;
        // Actions 2 and 1 happen in place by nature. Filtering them by distance would leave a
        // stroke without its start or end.
        QTest::newRow("pen down in place") << 2 << same << true;
        QTest::newRow("pen up in place") << 1 << same << true;
    }
    void penEventFilter()
    {
        QFETCH(int, action);
        QFETCH(QPointF, to);
        QFETCH(bool, passed);
        BoardTest::FullSeam seam;
        VX::LayerBoardView view;
        showAt(view, QSize(800, 450));
        view.setPageCount(4);
        StandInLayer* writing = BoardTest::standIn(view.boardScene()->writingLayer());
        VX::PenEvent event(action, QPointF(10, 10), to, 0, 0.5);
        view.handlePenEvent(&event);
        QCOMPARE(writing->penActions.size(), passed ? 1 : 0);
        if (passed)
            QCOMPARE(writing->penLines.first(), QLineF(QPointF(10, 10), to));

        // A scrolled board shifts the points by its scroll position.
        view.setCurrentPage(2);
        // Page 2 starts at 2 * 450 = 900, so y 10 arrives as 910. The same event object is sent
        // again on purpose.
        view.handlePenEvent(&event);
        if (passed)
            QCOMPARE(writing->penLines.last(), QLineF(QPointF(10, 910), to + QPointF(0, 900)));
        // The shift must be made on a copy: changing the caller's event would add 900 once more
        // each time it is passed on.
        QCOMPARE(event.from(), QPointF(10, 10));
    }

    void arrowKeysByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("next");
        // Up and Left go back, Down and Right go forward, and only in mode 13. In modes 11 and 1
        // the arrow keys must not turn pages.
        QTest::newRow("pen, Up") << 13 << int(Qt::Key_Up) << 1 << 0;
        QTest::newRow("pen, Left") << 13 << int(Qt::Key_Left) << 1 << 0;
        QTest::newRow("pen, Down") << 13 << int(Qt::Key_Down) << 0 << 1;
        QTest::newRow("pen, Right") << 13 << int(Qt::Key_Right) << 0 << 1;
        QTest::newRow("pen, Space") << 13 << int(Qt::Key_Space) << 0 << 0;
        QTest::newRow("text, Up") << 11 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("select, Right") << 1 << int(Qt::Key_Right) << 0 << 0;
    }
    void arrowKeysByMode()
    {
        QFETCH(int, mode);
        QFETCH(int, key);
        QFETCH(int, previous);
        QFETCH(int, next);
        VX::LayerBoardView view;
        showAt(view, QSize(400, 300));
        view.setPageCount(3);
        view.setToolMode(mode);
        QSignalSpy pre(&view, &VX::LayerBoardView::sigPreClicked);
        QSignalSpy nextSpy(&view, &VX::LayerBoardView::sigNextClicked);
        QTest::keyPress(&view, Qt::Key(key));
        // Nothing may be emitted on the press. The signal belongs to the release, and emitting on
        // both would turn two pages per key stroke.
        QCOMPARE(pre.count() + nextSpy.count(), 0);
        QTest::keyRelease(&view, Qt::Key(key));
        QCOMPARE(pre.count(), previous);
        QCOMPARE(nextSpy.count(), next);
    }

    void keysReachTheSceneOnlyWhileOperable()
    {
        VX::PlainBoardView view;
        showAt(view, QSize(400, 300));
        // The undo request is emitted by the scene, so its count shows whether the view forwarded
        // the key.
        QSignalSpy undo(view.boardScene(), &BoardScene::sigUndoRequested);
        QTest::keyPress(view.viewport(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(undo.count(), 1);
        view.setOperable(false);
        // Both permissions have to be off to block the key. As the last step shows, pen permission
        // alone lets it through again.
        view.setPenOperable(false);
        QTest::keyPress(view.viewport(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(undo.count(), 1);
        view.setPenOperable(true);
        QTest::keyPress(view.viewport(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(undo.count(), 2);
    }

    void styleFollowsTheCourse_data()
    {
        QTest::addColumn<bool>("layer");
        QTest::addColumn<int>("courseBoard");
        QTest::addColumn<QString>("background");
        QTest::newRow("plain, light board") << false << 0 << "#F6F6F6";
        QTest::newRow("plain, dark board") << false << 1 << "#3E3E3E";
        QTest::newRow("layer, light board") << true << 0 << "transparent";
        QTest::newRow("layer, dark board") << true << 1 << "transparent";
    }
    void styleFollowsTheCourse()
    {
        QFETCH(bool, layer);
        QFETCH(int, courseBoard);
        QFETCH(QString, background);
        // The course is set before the view exists, because the style sheet is checked right after
        // construction.
        setCourseBoard(courseBoard);
        std::unique_ptr<VX::BoardView> view;
        if (layer)
            view = std::make_unique<VX::LayerBoardView>();
        else
            view = std::make_unique<VX::PlainBoardView>();
        QCOMPARE(view->styleSheet(), QStringLiteral("QGraphicsView{ border:none; background-color:%1 }").arg(background));
    }

    void cursorPerMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("colorCode");
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("imageCode");
        QTest::addColumn<QPoint>("hotSpot");
        QTest::newRow("none") << 0 << 2 << int(Qt::ArrowCursor) << 0 << QPoint();
        QTest::newRow("select") << 1 << 2 << int(Qt::BitmapCursor) << 3 << QPoint(0, 0);
        QTest::newRow("eraser") << 2 << 2 << int(Qt::BitmapCursor) << 1 << QPoint(0, 16);
        QTest::newRow("pointer") << 3 << 2 << int(Qt::BitmapCursor) << 2 << QPoint(16, 16);
        QTest::newRow("text") << 11 << 2 << int(Qt::IBeamCursor) << 0 << QPoint();
        QTest::newRow("shape") << 12 << 2 << int(Qt::CrossCursor) << 0 << QPoint();
        // In the rows with a pen image the code is 9 plus the color code: red 1 gives 10, blue 2
        // gives 11, pink 8 gives 17.
        QTest::newRow("pen, red") << 13 << 1 << int(Qt::BitmapCursor) << 10 << QPoint(0, 0);
        QTest::newRow("pen, blue") << 13 << 2 << int(Qt::BitmapCursor) << 11 << QPoint(0, 0);
        QTest::newRow("pen, pink") << 13 << 8 << int(Qt::BitmapCursor) << 17 << QPoint(0, 0);
        // Color code 0 has no pen image here, so the pen falls back to the arrow, just as an
        // unknown mode does.
        QTest::newRow("pen, black") << 13 << 0 << int(Qt::ArrowCursor) << 0 << QPoint();
        QTest::newRow("unknown mode") << 7 << 2 << int(Qt::ArrowCursor) << 0 << QPoint();
    }
    void cursorPerMode()
    {
        QFETCH(int, mode);
        QFETCH(int, colorCode);
        QFETCH(int, shape);
        QFETCH(int, imageCode);
        QFETCH(QPoint, hotSpot);
        // The pen cursor depends on this global color, so it is set before the tool mode picks a
        // cursor.
        VX::BoardGlobalData::getInstance()->setWritingColor(VX::castToColor(colorCode));
        VX::LayerBoardView view;
        view.setToolMode(mode);
        const QCursor cursor = view.viewport()->cursor();
        QCOMPARE(int(cursor.shape()), shape);
        if (shape == Qt::BitmapCursor) {
            QCOMPARE(cursor.hotSpot(), hotSpot);
            // Pixmaps have no equality operator, so the images are compared. The hot spot has its
            // own check, as the pixels do not show it.
            QCOMPARE(cursor.pixmap().toImage(),
                     BoardPenImageCache::instance().cursor(imageCode, hotSpot).pixmap().toImage());
        }
        // A layer board lets the mouse through while no tool is on.
        QCOMPARE(view.testAttribute(Qt::WA_TransparentForMouseEvents), mode == 0);
        // Mode 3 alone needs moves without a pressed button, so tracking stays off in the other
        // modes.
        QCOMPARE(view.hasMouseTracking(), mode == 3);
        QCOMPARE(view.toolMode(), mode);
    }

    void plainBoardKeepsTheMouse()
    {
        Parent parent;
        parent.resize(800, 450);
        // The parent owns the view and deletes it when it leaves scope.
        auto* view = new VX::PlainBoardView(&parent);
        view->setGeometry(0, 0, 800, 450);
        parent.show();
        QCoreApplication::processEvents();
        // Mode 0 is the one that makes a layer board transparent for the mouse. The plain board
        // has to keep both buttons' presses to itself even then.
        view->setToolMode(0);
        QVERIFY(!view->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QCOMPARE(parent.presses, 0);
    }

    void pictureGoesToTheClipboard_data()
    {
        QTest::addColumn<QSize>("fileSize");
        QTest::addColumn<QSize>("clipboardSize");
        QTest::newRow("small") << QSize(40, 30) << QSize(40, 30);
        // The longer side is capped at 8192 and the other follows in proportion: 20 * 8192 / 9000
        // = 18.2, cut to 18.
        QTest::newRow("wider than the cap") << QSize(9000, 20) << QSize(8192, 18);
    }
    void pictureGoesToTheClipboard()
    {
        QFETCH(QSize, fileSize);
        QFETCH(QSize, clipboardSize);
        QVERIFY(m_dir.isValid());
        QImage image(fileSize, QImage::Format_RGB32);
        image.fill(QColor(QStringLiteral("#48BD32")));
        const QString path = m_dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(image.save(path));
        // The clipboard is shared by the whole application, so an image from the row before would
        // otherwise pass for a fresh copy.
        QGuiApplication::clipboard()->clear();

        VX::PlainBoardView view;
        showAt(view, QSize(400, 300));
        // The room has granted no object ids yet: the picture is copied but not placed.
        QVERIFY(!VX::BoardGlobalData::getInstance()->hasIdRange());
        // The result -1 means not placed, yet the copy has been made by then. Callers cannot take
        // -1 to mean that the clipboard is unchanged.
        QCOMPARE(view.addPicture(path), -1);
        QVERIFY(pictureObjects(view).isEmpty());
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), clipboardSize);
        QCOMPARE(copied.pixelColor(0, 0), QColor(QStringLiteral("#48BD32")));

        QGuiApplication::clipboard()->clear();
        // Neither a web address nor a file that does not exist may reach the clipboard, which was
        // cleared just before to show it.
        view.addPicture(QStringLiteral("http://127.0.0.1:1/") + path);
        view.addPicture(m_dir.filePath(QStringLiteral("missing.png")));
        QVERIFY(QGuiApplication::clipboard()->image().isNull());

        // Once ids are granted the same file is placed, waiting for its upload.
        VX::BoardGlobalData::getInstance()->setIdRange(100, 200);
        // A positive result is given only when the object was placed, and the scene then holds
        // exactly one picture, as the earlier call left none.
        QVERIFY(view.addPicture(path) > 0);
        QCOMPARE(pictureObjects(view).size(), 1);
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a source file
// needs its meta code in the same translation unit.
VX_TEST_MAIN(TestBoardViews)
#include "tst_boardviews.moc"
