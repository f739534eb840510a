// The tile manager, the board grid and the tile animations: cells on boards of several
// sizes, the registry through the teacher's coming and going, falls waiting for a tile,
// level meters fed from the room library, and the animations' rules.

#include "cameratestsupport.h"
#include "fakeclassroomwindow.h"

#include "base/widgets/customroundedprogressbar.h"
#include "base/logfront.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/cameraviewlayout.h"
#include "kevrin/camera/peerfunctionview.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace VX;
using CameraTest::FakeClassroomWindow;
using CameraTest::member;
using Cell = PeerViewArea::PeerViewAreaPosition;
using ModelTest::Classroom;

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(Cell)

namespace {

constexpr uint32_t kLocal = 1000;

// Writes the cells as "(row,col)" in list order, joined by spaces, so one string comparison checks
// both which cells were handed out and in what order. An empty list gives an empty string.
QString cells(const QList<Cell>& list)
{
    QStringList out;
    for (const Cell& c : list)
        out << QStringLiteral("(%1,%2)").arg(c.row()).arg(c.col());
    return out.join(QLatin1Char(' '));
}

// Searches all descendants of the tile and uses the result unchecked, so the tile must already own
// a meter.
int meterValue(PeerView* tile)
{
    return tile->findChild<CustomRoundedProgressBar*>()->value();
}

} // namespace

// The manager and the board area are process-wide objects and the animation durations are static,
// so whatever a test changes in them reaches the next test unless cleanup() or a scope guard puts
// it back. The grid tests need only the area and a fake window; the others enter a room through
// m_class and hand tiles to the manager, then wait with QTRY macros for what timers and animations
// do.
class TstPeerViewManager : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Classroom> m_class;
    // Parent, and so owner, of the tiles made by tile(). Resetting it deletes those that have not
    // deleted themselves by then.
    std::unique_ptr<QWidget> m_window;

    // The window is built on the first call and shared by later ones, so tiles of one test are
    // siblings. It is never shown, which matters to checks on visibility. The caller must not
    // delete the tile, since the window owns it.
    PeerView* tile(uint uid, uint identity = OrvixSdk::IDENTITY_STUDENT)
    {
        if (!m_window) {
            m_window = std::make_unique<QWidget>();
            m_window->resize(1400, 900);
        }
        return new PeerView(member(uid, identity), 5, 0, m_window.get());
    }

private slots:
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        // These accessors return references, so the values hold for every test that follows. They
        // are short to keep the waits brief; a test that has to catch an animation halfway
        // lengthens one and restores it through a scope guard.
        PeerViewManager::levelIntervalMs() = 20;
        PeerView::PeerViewAnimation::appearDurationMs() = 10;
        PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        PeerView::PeerViewAnimation::foldDurationMs() = 10;
        PeerView::PeerViewAnimation::moveDurationMs() = 30;
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    void cleanup()
    {
        // The order matters: the window goes first, so that its tiles are destroyed while the
        // manager and the room still exist, and the room goes last. The board area is not
        // destroyed here, so its margins and size are put back by hand for the next test.
        m_window.reset();
        PeerViewManager::destroyInstance();
        PeerViewArea::getInstance()->setBarMargins(QMargins());
        PeerViewArea::getInstance()->setAreaSize(QSize());
        m_class.reset();
    }

    // A tile is 320x240 at a canvas width of 1487 and scales with the width, rounded down. Rows
    // and columns are the whole tiles that fit the area. The taken column shows the order of
    // handing out: down a column first, then on to the next one.
    void grid_data()
    {
        QTest::addColumn<int>("canvasWidth"); // -1: no class window
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("tileSize");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("takes");
        QTest::addColumn<QString>("taken");
        // 320 * 1000 / 1487 = 215.2 and 240 * 1000 / 1487 = 161.4 give 215x161. Then 500 / 161
        // makes 3 rows and 1000 / 215 makes 4 columns, so the fourth take starts the second
        // column.
        QTest::newRow("1000 wide canvas, 1000x500 board")
            << 1000 << QSize(1000, 500) << QSize(215, 161) << 3 << 4 << 4 << "(0,0) (1,0) (2,0) (0,1)";
        // 500 / 240 gives 2 rows and 1000 / 320 gives 3 columns, so the third take already moves
        // to column 1.
        QTest::newRow("reference canvas") << 1487 << QSize(1000, 500) << QSize(320, 240) << 2 << 3 << 3
                                          << "(0,0) (1,0) (0,1)";
        // Without a window there is no width to scale by, and the tile keeps its reference size of
        // 320x240.
        QTest::newRow("no class window") << -1 << QSize(1000, 500) << QSize(320, 240) << 2 << 3 << 1 << "(0,0)";
        QTest::newRow("zero canvas width counts as no window")
            << 0 << QSize(1000, 500) << QSize(320, 240) << 2 << 3 << 1 << "(0,0)";
        // When no cell is free, takePosition() still answers, with (0,0), and may do so
        // repeatedly. A caller therefore cannot tell this answer from a real first cell.
        QTest::newRow("empty board gives (0,0) every time")
            << 1000 << QSize(0, 0) << QSize(215, 161) << 0 << 0 << 2 << "(0,0) (0,0)";
        // Both 200 / 215 and 100 / 161 round down to 0, so the grid is empty although the area is
        // not.
        QTest::newRow("board smaller than a tile") << 1000 << QSize(200, 100) << QSize(215, 161) << 0 << 0 << 1
                                                   << "(0,0)";
        // 320 * 3 / 1487 is 0.6 and rounds down to 0. A tile size of zero must give an empty grid
        // and not end up as a divisor.
        QTest::newRow("tiny canvas makes no cells") << 3 << QSize(1000, 500) << QSize(0, 0) << 0 << 0 << 1
                                                    << "(0,0)";
    }

    void grid()
    {
        QFETCH(int, canvasWidth);
        QFETCH(QSize, area);
        QFETCH(QSize, tileSize);
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, takes);
        QFETCH(QString, taken);
        // Declared outside the condition so that the fake window lives to the end of the test. A
        // width of 0 still builds one, which keeps that row distinct from -1.
        std::unique_ptr<FakeClassroomWindow> window;
        if (canvasWidth >= 0)
            window = std::make_unique<FakeClassroomWindow>(canvasWidth);
        QCOMPARE(PeerView::defaultTileSize(), tileSize);
        PeerViewArea* grid = PeerViewArea::getInstance();
        // The window is in place before the area gets its size, because the tile size that divides
        // the area follows the canvas width.
        grid->setAreaSize(area);
        QCOMPARE(grid->rows(), rows);
        QCOMPARE(grid->cols(), cols);
        QList<Cell> got;
        for (int i = 0; i < takes; ++i)
            got << grid->takePosition();
        QCOMPARE(cells(got), taken);
    }

    // A cell given back goes ahead of cells further along the grid, and giving it back twice must
    // not make it free twice.
    void freedCellIsTakenFirst()
    {
        FakeClassroomWindow window(1000);
        PeerViewArea* grid = PeerViewArea::getInstance();
        grid->setAreaSize(QSize(1000, 500));
        grid->takePosition();
        const Cell second = grid->takePosition();
        grid->takePosition();
        grid->addPosition(second);
        grid->addPosition(second); // once
        // The three takes used up column 0 and (1,0) came back, so it is next and (0,1) follows.
        // Had the second addPosition() counted, (1,0) would come out twice. The braces evaluate
        // their items left to right, which keeps the order fixed.
        QCOMPARE(cells({grid->takePosition(), grid->takePosition()}), QStringLiteral("(1,0) (0,1)"));
    }

    void resizeKeepsHeldCellsAndDropsOffGridOnes()
    {
        FakeClassroomWindow window(1000);
        PeerViewArea* grid = PeerViewArea::getInstance();
        grid->setAreaSize(QSize(1000, 500));
        const Cell a = grid->takePosition();
        const Cell b = grid->takePosition();
        // The board grows: cells tiles still hold stay taken.
        grid->setAreaSize(QSize(1000, 700), {a, b});
        // 700 / 161 rounds down to 4 rows. The held cells are (0,0) and (1,0), so the next free
        // one is (2,0).
        QCOMPARE(grid->rows(), 4);
        QCOMPARE(cells({grid->takePosition()}), QStringLiteral("(2,0)"));
        // The board shrinks to one row: a cell held below it is not free when given back.
        grid->setAreaSize(QSize(1000, 200), {});
        QCOMPARE(grid->rows(), 1);
        // The resize was given an empty list of held cells, so (0,0) is free again and is taken
        // here, to be given back at the end of the test.
        grid->takePosition();
        // The grid is now one row by four columns. Cells such as (2,0) and (5,9) lie outside it,
        // and keeping them would later place a tile off the board.
        grid->addPosition(Cell(2, 0));
        grid->addPosition(Cell(5, 9));
        grid->addPosition(Cell(-1, 0));
        QVERIFY(!grid->freePositions().count(Cell(2, 0)));
        QVERIFY(!grid->freePositions().count(Cell(5, 9)));
        QVERIFY(!grid->freePositions().count(Cell(1, 9)));
        grid->addPosition(Cell(0, 0));
        QVERIFY(grid->freePositions().count(Cell(0, 0)));
    }

    void cellCorners()
    {
        PeerViewArea* grid = PeerViewArea::getInstance();
        grid->setAreaSize(QSize(1000, 500));
        // Without a window the cell measures 320x240 and a fixed offset of 182 stands in for the
        // canvas's top, so row 1, column 2 lands at (641, 422).
        QCOMPARE(grid->positionToPoint(Cell(1, 2)), QPoint(2 * 320 + 1, 240 + 182));
        FakeClassroomWindow window(1000);
        window.canvasPos = QPoint(10, 200);
        window.titlebarSize = QSize(1000, 40);
        window.cameraViewSize = QSize(1000, 153);
        // The size is the same as before but is set again, since the window now present has
        // changed the tile to 215x161.
        grid->setAreaSize(QSize(1000, 500));
        // Columns count from the canvas's left edge.
        QCOMPARE(grid->positionToPoint(Cell(2, 1)), QPoint(10 + 215 + 1, 200 + 2 * 161 + 1));
        // The cells hang from the canvas, not from the bars above it.
        window.titlebarSize = QSize();
        window.cameraViewSize = QSize();
        // With the bars gone the corner is still the canvas position plus one pixel each way, (11,
        // 201).
        QCOMPARE(grid->positionToPoint(Cell(0, 0)), QPoint(10 + 1, 200 + 1));
    }

    // A canvas letterboxed below the strip, with its tab bar, tool bar and bottom bar: every
    // cell lies on the canvas and clear of the bars.
    void cellsKeepClearOfTheBars()
    {
        FakeClassroomWindow window(1000);
        window.titlebarSize = QSize(1000, 40);
        window.cameraViewSize = QSize(1000, 153);
        // The canvas starts at y = 254: the title bar of 40, the strip of 153, one more pixel and
        // a letterbox gap of 60.
        window.canvasPos = QPoint(10, 40 + 153 + 1 + 60);
        const QSize canvas(1000, 562);
        // QMargins takes left, top, right, bottom: nothing on the left, 45 above, 60 on the right
        // and 50 below.
        const QMargins bars(0, 45, 60, 50);
        PeerViewArea* grid = PeerViewArea::getInstance();
        grid->setBarMargins(bars);
        grid->setAreaSize(canvas);
        // 467 / 161 gives 2 rows and, on the next line, 940 / 215 gives 4 columns. Without the
        // margins there would be 3 rows, and the last would run under the bottom bar.
        QCOMPARE(grid->rows(), (562 - 95) / 161);
        QCOMPARE(grid->cols(), (1000 - 60) / 215);
        const QRect board = QRect(window.canvasPos, canvas).marginsRemoved(bars);
        for (int row = 0; row < grid->rows(); ++row) {
            for (int col = 0; col < grid->cols(); ++col) {
                const QRect cell(grid->positionToPoint(Cell(row, col)), PeerView::defaultTileSize());
                QVERIFY2(board.contains(cell), qPrintable(QStringLiteral("cell %1,%2").arg(row).arg(col)));
            }
        }
        // The first cell sits right under the tab bar, at the canvas's left edge.
        QCOMPARE(grid->positionToPoint(grid->takePosition()), window.canvasPos + QPoint(1, 45 + 1));
        // Negative bands count as none; a board smaller than its bars has no cell.
        grid->setBarMargins(QMargins(-5, -5, -5, -5));
        QCOMPARE(grid->barMargins(), QMargins());
        // The two bands add up to 600, more than the canvas height of 562, so the usable height is
        // negative and must count as no rows.
        grid->setBarMargins(QMargins(0, 300, 0, 300));
        grid->setAreaSize(canvas);
        QCOMPARE(grid->rows(), 0);
        QVERIFY(grid->freePositions().empty());
    }

    // The teacher's tile is kept under uid 0 while the teacher is away, and moves to the real uid
    // and back as the teacher comes and goes. It is the same widget throughout, so pointers to it
    // stay good.
    void registryFollowsTheTeacher()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        FakeClassroomWindow window(1000);
        // The class window names the host, which is how a lookup by 9001 can reach a tile that is
        // registered under 0.
        window.hostUid = 9001;
        PeerViewManager* m = PeerViewManager::getInstance();
        // The count stands at 2 before any tile is registered, so the later figures are the number
        // of tiles plus two.
        QCOMPARE(m->peerViewCount(), 2);
        PeerView* waiting = tile(0, OrvixSdk::IDENTITY_TEACHER);
        m->registerTeacherPlaceholder(waiting);
        m->registerTeacherPlaceholder(tile(0, OrvixSdk::IDENTITY_TEACHER)); // once
        QCOMPARE(m->peerViewCount(), 3);
        // Before the teacher joins, the host's uid finds the waiting tile.
        QCOMPARE(m->findPeerView(9001), waiting);
        QCOMPARE(m->findPeerView(9002), nullptr);

        QSignalSpy joined(m, &PeerViewManager::realTeacherAdded);
        // The waiting tile is moved from uid 0 to 9001 and returned, and the signal fires during
        // the call. A second join finds no waiting tile, so it returns null and does not signal
        // again.
        QCOMPARE(m->onTeacherJoined(member(9001, OrvixSdk::IDENTITY_TEACHER, 0)), waiting);
        QCOMPARE(joined.size(), 1);
        QCOMPARE(waiting->frameUid(), 9001u);
        QCOMPARE(m->registeredUids(), QList<uint32_t>{9001});
        QCOMPARE(m->onTeacherJoined(member(9001, OrvixSdk::IDENTITY_TEACHER, 0)), nullptr);
        QCOMPARE(joined.size(), 1);

        // Leaving does not remove the tile: it goes back under uid 0 with its video off, ready for
        // the next join.
        m->onTeacherLeft(9001);
        QCOMPARE(m->registeredUids(), QList<uint32_t>{0});
        QCOMPARE(waiting->frameUid(), 0u);
        QCOMPARE(waiting->videoEnabled(), 0);
        QCOMPARE(m->findPeerView(9001), waiting);

        PeerView* student = tile(2001);
        m->registerPeerView(2001, student);
        m->registerPeerView(2001, student);
        QCOMPARE(m->peerViewCount(), 4);
        QCOMPARE(m->findPeerView(2001), student);
    }

    // A tile on the board reports its removal within the call, while one in the strip first plays
    // two animations. Both delete themselves some time later, so the test holds them in QPointers,
    // which turn null.
    void leavingTiles()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        PeerViewManager* m = PeerViewManager::getInstance();
        QPointer<PeerView> inStrip = tile(2001);
        QPointer<PeerView> onBoard = tile(2002);
        m->addPeerView(2001, inStrip);
        m->addPeerView(2002, onBoard);
        QVERIFY(onBoard->SetMode(PeerView::OnBoard));
        QSignalSpy gone(onBoard.data(), &PeerView::removed);
        m->removePeerView(2002);
        QCOMPARE(gone.size(), 1); // at once
        QTRY_VERIFY(onBoard.isNull());
        QSignalSpy faded(inStrip.data(), &PeerView::removed);
        m->removePeerView(2001);
        QCOMPARE(faded.size(), 0); // after the fade and the fold
        QTRY_COMPARE(faded.size(), 1);
        QTRY_VERIFY(inStrip.isNull());
        QVERIFY(m->registeredUids().isEmpty());
        m->removePeerView(2001); // nothing left to do
    }

    void tileCarriesItsFadeOnlyWhileFading()
    {
        // An effect on a tile, even a disabled one, is walked by every repaint of its picture.
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        PeerViewManager* m = PeerViewManager::getInstance();
        QPointer<PeerView> t = tile(2001);
        QVERIFY(!t->graphicsEffect());
        // The spy comes before the registration, because registering the tile is what starts the
        // appear animation.
        QSignalSpy appeared(t.data(), &PeerView::signal_appearAnimationFinsihed);
        m->registerPeerView(2001, t);
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(t->graphicsEffect()));
        QTRY_COMPARE(appeared.size(), 1);
        // Waited for separately, as the effect need not be gone yet at the moment the signal
        // arrives.
        QTRY_VERIFY(!t->graphicsEffect());
        // Appearing again (back on stage), it fades in again and lets go again.
        t->playAppearAnimation();
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(t->graphicsEffect()));
        QTRY_COMPARE(appeared.size(), 2);
        QTRY_VERIFY(!t->graphicsEffect());
        // Leaving, it fades out and folds away under its effect.
        m->removePeerView(2001);
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(t->graphicsEffect()));
        QTRY_VERIFY(t.isNull());
    }

    void verticalTileFoldsFromItsWidth()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        // At the usual 10 ms the fold could be over between two polls of QTRY_VERIFY. Two seconds
        // leave time to see it on its way.
        PeerView::PeerViewAnimation::foldDurationMs() = 2000;
        // A failing QVERIFY returns from the test early, so the duration is restored by a guard
        // and not by a last line.
        auto restore = qScopeGuard([] { PeerView::PeerViewAnimation::foldDurationMs() = 10; });
        m_window = std::make_unique<QWidget>();
        QPointer<PeerView> t = new PeerView(member(2001, 6), 5, 1, m_window.get());
        const QSize s = t->size();
        QVERIFY(s.width() > s.height());
        t->playHideAnimation();
        // The fold of a vertical tile starts at a height equal to the tile's width and shrinks
        // from there, so early on the minimum height exceeds the tile's own height but never its
        // width.
        QTRY_VERIFY(t->minimumHeight() > s.height());
        QVERIFY(t->minimumHeight() <= s.width());
    }

    void pkMarks()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        PeerViewManager* m = PeerViewManager::getInstance();
        PeerView* t = tile(2001);
        m->addPeerView(2001, t);
        // Gives the icon name of the visible mark, or an empty string if it is hidden or absent.
        // It asks isHidden() and not isVisible(), because the window is never shown and
        // isVisible() would be false for every child.
        const auto mark = [t]() -> QString {
            for (PeerIconView* icon : t->findChildren<PeerIconView*>())
                if (icon->iconName().startsWith(QLatin1String("PeerViewPK")))
                    return icon->isHidden() ? QString() : icon->iconName();
            return QString();
        };
        m->setPeerViewPKGroup(2001, 2);
        QCOMPARE(mark(), QStringLiteral("PeerViewPKBlueIcon"));
        m->setPeerViewPKGroup(2001, 0);
        QCOMPARE(mark(), QStringLiteral("PeerViewPKRedIcon"));
        // Uid 0 and a negative group are both ignored: the red mark set for group 0 stays. Only
        // clearPKGroups() takes a mark away here.
        m->setPeerViewPKGroup(0, 1);
        m->setPeerViewPKGroup(2001, -1);
        QCOMPARE(mark(), QStringLiteral("PeerViewPKRedIcon"));
        m->clearPKGroups();
        QCOMPARE(mark(), QString());
    }

    void levelsComeFromTheRoomLibrary()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        PeerViewManager* m = PeerViewManager::getInstance();
        // This tile is registered under the local uid, while the library reports the local
        // microphone as uid 0. The manager has to map one to the other for the meter to move.
        PeerView* mine = tile(kLocal);
        PeerView* other = tile(2001);
        PeerView* loud = tile(2002);
        m->addPeerView(kLocal, mine);
        m->addPeerView(2001, other);
        m->addPeerView(2002, loud);
        QVERIFY(VX::Test::OrvixDriver::addDevice(OrvixSdk::DeviceKind::Mic, QStringLiteral("mic")));
        auto* zf = VX::Test::OrvixDriver::zoneFrame();
        zf->setAudioLevel(0, 70);   // the local microphone
        zf->setAudioLevel(2001, 30);
        zf->setAudioLevel(2002, 250); // beyond the scale
        QTRY_COMPARE(meterValue(mine), 70);
        QTRY_COMPARE(meterValue(other), 30);
        QTRY_COMPARE(meterValue(loud), 100);
        // The meter must follow a level down to silence and not hold the last value it showed.
        zf->setAudioLevel(2001, 0);
        QTRY_COMPARE(meterValue(other), 0);
    }

    void pendingFallWaitsForTheTile()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        FakeClassroomWindow access(1000, window.get());
        auto* strip = new CameraView(window.get());
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        m_class->driver().setStageSeatCount(10);
        PeerViewArea::getInstance()->setAreaSize(QSize(1000, 500));
        QVERIFY(m_class->join(2001, OrvixSdk::IDENTITY_STUDENT));
        PeerViewManager* m = PeerViewManager::getInstance();

        CameraTest::seatCourse(7);
        QVERIFY(m_class->ensureHelper());
        QCOMPARE(m_class->roomBits(2001), uint(OrvixSdk::USER_STATE_CHAT));
        // There is no tile for the member yet, so the manager remembers the request and asks the
        // room to bring the member on stage.
        m->makePeerViewFall(2001);
        QVERIFY(m->isPendingFall(2001));
        // The member is made big on stage; its tile appears, and falls only once it has.
        QTRY_VERIFY(m_class->roomBits(2001) & OrvixSdk::USER_STATE_BIG_HEAD);
        QTRY_VERIFY(m_class->roomBits(2001) & OrvixSdk::USER_STATE_STAGE);
        PeerView* t = nullptr;
        QTRY_VERIFY((t = m->findPeerView(2001)) != nullptr);
        QSignalSpy appeared(t, &PeerView::signal_appearAnimationFinsihed);
        // The fall may already have begun by the time the tile is found, so the mode is checked
        // only while the request is still pending and the tile has not finished appearing.
        if (appeared.isEmpty() && m->isPendingFall(2001))
            QCOMPARE(t->GetMode(), PeerView::InStrip);
        QTRY_COMPARE(t->GetMode(), PeerView::OnBoard);
        QTRY_VERIFY(!m->isPendingFall(2001));
        // Asked again once the tile is there, it falls at once: nothing waits.
        m->makePeerViewFall(2001);
        QVERIFY(!m->isPendingFall(2001));
        // The second request must not leave a second placeholder in the strip for the same tile.
        QCOMPARE(strip->cameraLayout()->placeholderCount(), 1);
        // Resetting here deletes the strip and the tile while the fake window and the manager
        // still exist; at the end of the scope the fake window would go first.
        window.reset();
    }

    void animationsExcludeEachOther()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        PeerView::PeerViewAnimation::moveDurationMs() = 300;
        auto restore = qScopeGuard([] { PeerView::PeerViewAnimation::moveDurationMs() = 30; });
        PeerView* t = tile(2001);
        // The limits are widened because a widget clamps its geometry to them, and the animated
        // rectangles could not be reached otherwise.
        t->setMaximumSize(1000, 1000);
        t->setMinimumSize(10, 10);
        t->setGeometry(0, 0, 100, 75);
        auto* a = t->animation();
        QSignalSpy fell(a, &PeerView::PeerViewAnimation::fallAniFinished);
        QSignalSpy moved(a, &PeerView::PeerViewAnimation::moveAniFinished);
        // raise() takes no rectangle of its own, so its target has to be set beforehand.
        a->setRaiseTarget(QRect(0, 0, 50, 40));
        a->raise();
        QVERIFY(a->isRunning());
        a->fall(QRect(300, 300, 200, 150)); // ignored while rising
        a->stop();
        QVERIFY(!a->isRunning());
        a->move(QRect(400, 100, 200, 150));
        QTRY_COMPARE(moved.size(), 1);
        // No finished fall, even after the later move has ended, shows that the fall asked for
        // during the raise was dropped and not queued.
        QCOMPARE(fell.size(), 0);
        QCOMPARE(t->geometry(), QRect(400, 100, 200, 150));
        QVERIFY(!a->isRunning());
    }
};

QTEST_MAIN(TstPeerViewManager)
#include "tst_peerviewmanager.moc"
