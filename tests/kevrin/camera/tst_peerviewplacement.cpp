// Tiles on the board: size conversions (a zero canvas width included), the big-head request
// that must succeed before a tile leaves the strip, the local video size asked of the room
// library, double clicks, and drags across the dock line, with the real strip in a window.

#include "cameratestsupport.h"
#include "fakeclassroomwindow.h"

#include "base/logfront.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/cameraviewlayout.h"
#include "kevrin/settings/userconfig.h"

#include <QMouseEvent>
#include <QtTest>

#include <memory>

using namespace VX;
using CameraTest::FakeClassroomWindow;
using CameraTest::member;
using ModelTest::Classroom;
using VX::Test::OrvixDriver;

namespace {

constexpr uint32_t kLocal = 1000;
constexpr uint32_t kStudent = 2001;

// Builds the event from a global point and delivers it straight to the widget before returning,
// whatever lies under the real pointer. A move carries no button of its own, only the set of
// buttons held, as Qt does for real moves.
void mouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, w->mapFromGlobal(global), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Drags with the left button by the given steps, from a point inside the widget.
void drag(QWidget* w, const QList<QPoint>& steps)
{
    QPoint at(700, 700);
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (const QPoint& step : steps) {
        // The steps add up in global coordinates, because the widget itself may move during the
        // drag; mouse() maps each point to the widget's position at that time.
        at += step;
        mouse(w, QEvent::MouseMove, at, Qt::LeftButton);
    }
    // A release reports the buttons still held afterwards, which here is none.
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

} // namespace

// Most tests begin with teacherWindow(), which builds the window, the real strip and the room, and
// then either take a tile that the strip made through studentOnStage() or build one directly.
// Changes of mode are checked right after the call, while geometry and room state are waited for,
// since they arrive through animations and the room's replies.
class TstPeerViewPlacement : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<FakeClassroomWindow> m_access;
    std::unique_ptr<Classroom> m_class;
    // The strip is a child of m_window and dies with it, so it is held by a pointer that turns
    // null.
    QPointer<CameraView> m_strip;

    // The teacher's class window: a title bar of 40, the strip under it, the canvas below.
    bool teacherWindow(int seats = 10)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1700, 1040);
        // A canvas 1487 wide is the reference width, so board tiles are 320x240 in the tests that
        // leave it alone.
        m_access = std::make_unique<FakeClassroomWindow>(1487, m_window.get());
        m_strip = new CameraView(m_window.get());
        m_strip->setGeometry(0, 40, 1700, m_strip->height());
        m_access->titlebarSize = QSize(1700, 40);
        m_access->cameraViewSize = m_strip->size();
        // The canvas starts right under the strip, so a cell's position on the board depends on
        // the strip's real height.
        m_access->canvasPos = QPoint(0, 40 + m_strip->height());
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        m_class = std::make_unique<Classroom>();
        if (!m_class->enter(kLocal, OrvixSdk::IDENTITY_TEACHER))
            return false;
        m_class->driver().setStageSeatCount(seats);
        // 836 / 240 gives 3 rows and 1487 / 320 gives 4 columns.
        PeerViewArea::getInstance()->setAreaSize(QSize(1487, 836));
        return true;
    }

    // Goes the way a real member does: join, then the stage bit from the room, then the tile that
    // the strip makes in answer. Returns null if a step fails or no tile appears within five
    // seconds, so callers must check it.
    PeerView* studentOnStage(uint32_t uid = kStudent)
    {
        if (!m_class->join(uid, OrvixSdk::IDENTITY_STUDENT)
            || !m_class->roomSets(uid, OrvixSdk::USER_STATE_STAGE, true))
            return nullptr;
        PeerView* tile = nullptr;
        // The lambda also stores the tile it finds, so no second lookup is needed after the wait.
        const bool shown = QTest::qWaitFor(
            [&tile, uid] { return (tile = PeerViewManager::getInstance()->findPeerView(uid)) != nullptr; }, 5000);
        return shown ? tile : nullptr;
    }

private slots:
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000001")));
        PeerView::PeerViewAnimation::appearDurationMs() = 10;
        PeerView::PeerViewAnimation::moveDurationMs() = 30;
    }

    void cleanupTestCase()
    {
        VX::UserConfig::DestroyInstance();
        ModelTest::stopModel();
    }

    void cleanup()
    {
        // The window goes first, so that the strip and its tiles are destroyed while the fake
        // window, the manager and the room they use still exist.
        m_window.reset();
        m_access.reset();
        PeerViewManager::destroyInstance();
        m_class.reset();
    }

    // Both conversions round down, so a round trip can lose a pixel. On a 1000 wide canvas 320
    // becomes 215, and 215 * 1487 / 1000 = 319.7 becomes 319; likewise 240 becomes 161 and then
    // 239.
    void conversions_data()
    {
        QTest::addColumn<int>("canvasWidth"); // -1: no class window
        QTest::addColumn<QSize>("board");
        QTest::addColumn<QSize>("fromReference");
        QTest::addColumn<QSize>("toReference");
        // fromReference: tileSizeForCanvas(320x240); toReference: toReferenceSize(215x161).
        QTest::newRow("1000 wide canvas") << 1000 << QSize(215, 161) << QSize(215, 161) << QSize(319, 239);
        QTest::newRow("reference canvas") << 1487 << QSize(320, 240) << QSize(320, 240) << QSize(215, 161);
        QTest::newRow("no class window") << -1 << QSize(320, 240) << QSize(320, 240) << QSize(215, 161);
        // A width of zero must not be used as a divisor, so the sizes are left as they are, just
        // as without a window.
        QTest::newRow("zero canvas width") << 0 << QSize(320, 240) << QSize(320, 240) << QSize(215, 161);
    }

    void conversions()
    {
        QFETCH(int, canvasWidth);
        QFETCH(QSize, board);
        QFETCH(QSize, fromReference);
        QFETCH(QSize, toReference);
        std::unique_ptr<FakeClassroomWindow> access;
        if (canvasWidth >= 0)
            access = std::make_unique<FakeClassroomWindow>(canvasWidth);
        QCOMPARE(PeerView::defaultTileSize(), board);
        QCOMPARE(PeerView::tileSizeForCanvas(QSize(320, 240)), fromReference);
        // An invalid size gives the default board tile for the current canvas.
        QCOMPARE(PeerView::tileSizeForCanvas(QSize()), board);
        QCOMPARE(PeerView::toReferenceSize(QSize(215, 161)), toReference);
        QCOMPARE(PeerView::stripTileSize(nullptr), QSize(180, 135));
        QWidget widget;
        widget.show();
        QCOMPARE(PeerView::stripTileSize(&widget), QSize(180, 135)); // a 1920-wide screen
    }

    void refusedBigHeadKeepsTheTileInTheStrip()
    {
        // The course offers no student seat and nobody is on stage to make room: the stage
        // model refuses the big head.
        QVERIFY(teacherWindow());
        CameraTest::seatCourse(0);
        QVERIFY(m_class->join(2002, OrvixSdk::IDENTITY_STUDENT));
        auto* tile = new PeerView(PUserManager::getInstance()->getUser(2002), 5, 0, m_window.get());
        // The tile is movable, so the refusal that follows comes from the big head and not from
        // the strip's layout.
        QVERIFY(tile->getMoveableState());
        QVERIFY(!tile->SetMode(PeerView::OnBoard));
        QCOMPARE(tile->GetMode(), PeerView::InStrip);
        QVERIFY(!tile->canBigHead());
        // Set so that neither fall can be turned down for want of movability; only the refused big
        // head is left to stop them.
        tile->setMovable(true);
        tile->fallToBoard();
        tile->fallInAreaPosition();
        QCOMPARE(tile->GetMode(), PeerView::InStrip);
        QVERIFY(!tile->animation()->isRunning());
        QVERIFY(m_class->ensureHelper());
        // The refusal happens before anything is sent, so the room's own record must not carry the
        // bit either.
        QCOMPARE(m_class->roomBits(2002) & OrvixSdk::USER_STATE_BIG_HEAD, 0u);
    }

    void localVideoSizeInMultiplesOfFour()
    {
        QVERIFY(teacherWindow());
        auto* zf = OrvixDriver::zoneFrame();
        auto* mine = new PeerView(PUserManager::getInstance()->getLocalUser(), 0, 0, m_window.get());
        QVERIFY(mine->SetMode(PeerView::OnBoard));
        QCOMPARE(QSize(zf->localVideoSize().width, zf->localVideoSize().height), QSize(320, 240));
        QVERIFY(mine->SetMode(PeerView::InStrip));
        // A strip tile is 180x135, and 135 is brought to 136 to be a multiple of four.
        QCOMPARE(QSize(zf->localVideoSize().width, zf->localVideoSize().height), QSize(180, 136));
        m_access->canvasSize = QSize(1000, 562);
        // The size is first converted to the reference canvas, 215x161 to 319x239, and then
        // brought to multiples of four, 320x240. The size asked for thus does not shrink with the
        // teacher's window.
        mine->changeResolutionRatio(QSize(215, 161));
        QCOMPARE(QSize(zf->localVideoSize().width, zf->localVideoSize().height), QSize(320, 240));
        // Another member's tile, or no size, asks nothing.
        auto* other = new PeerView(member(2500, 6), 5, 0, m_window.get());
        other->changeResolutionRatio(QSize(100, 75));
        mine->changeResolutionRatio(QSize());
        QCOMPARE(QSize(zf->localVideoSize().width, zf->localVideoSize().height), QSize(320, 240));
    }

    void doubleClickFallsAndRises()
    {
        QVERIFY(teacherWindow());
        PeerView* tile = studentOnStage();
        QVERIFY(tile);
        // The tile exists before it may be moved, and a double click that came too early would not
        // make it fall.
        QTRY_VERIFY(tile->isMovable());
        QSignalSpy fell(tile, &PeerView::signal_fallDone);
        QTest::mouseDClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QCOMPARE(tile->GetMode(), PeerView::OnBoard);
        // On the board the tile is a child of the window and no longer of the strip, so its
        // geometry is in window coordinates from here on.
        QCOMPARE(tile->parentWidget(), m_window.get());
        // The mode and the parent change within the click, but the geometry is final only when the
        // fall animation has ended.
        QTRY_COMPARE(fell.size(), 1);
        const QPoint cell = PeerViewArea::getInstance()->positionToPoint(PeerViewArea::PeerViewAreaPosition(0, 0));
        QCOMPARE(tile->geometry(), QRect(cell, PeerView::defaultTileSize()));
        QVERIFY(m_strip->cameraLayout()->placeholder(kStudent));
        QTRY_VERIFY(m_class->roomBits(kStudent) & OrvixSdk::USER_STATE_BIG_HEAD);
        QTRY_VERIFY(m_class->roomBits(kStudent) & OrvixSdk::USER_STATE_MIC); // opened on landing

        QSignalSpy rose(tile, &PeerView::signal_raiseDone);
        // The same gesture undoes everything the first one did: the tile returns to the strip's
        // frame, the placeholder goes, the board cell is free again and the room clears the big
        // head.
        QTest::mouseDClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTRY_COMPARE(rose.size(), 1);
        QCOMPARE(tile->GetMode(), PeerView::InStrip);
        QCOMPARE(tile->parentWidget(), m_strip->tileFrame());
        QVERIFY(!m_strip->cameraLayout()->placeholder(kStudent));
        QVERIFY(PeerViewArea::getInstance()->freePositions().count(PeerViewArea::PeerViewAreaPosition(0, 0)));
        QTRY_VERIFY(!(m_class->roomBits(kStudent) & OrvixSdk::USER_STATE_BIG_HEAD));
    }

    void dropsAcrossTheDockLine()
    {
        QVERIFY(teacherWindow());
        PeerView* tile = studentOnStage();
        QVERIFY(tile);
        QTRY_VERIFY(tile->isMovable());
        // Down out of the strip: lifted on the first step, dropped below the dock line.
        QSignalSpy fell(tile, &PeerView::signal_fallDone);
        // The steps add up to 305 pixels down and 40 to the right. They are split because lifting
        // the tile out of the strip and carrying it below the line are separate stages of the
        // drag.
        drag(tile, {QPoint(0, 5), QPoint(0, 150), QPoint(40, 150)});
        QCOMPARE(tile->GetMode(), PeerView::OnBoard);
        QTRY_COMPARE(fell.size(), 1);
        QCOMPARE(tile->size(), PeerView::defaultTileSize());
        QVERIFY(tile->y() > tile->dockLineY());
        QVERIFY(m_strip->cameraLayout()->placeholder(kStudent));
        // Up again above the line: back into the strip at once.
        QSignalSpy restored(tile, &PeerView::signal_restorePos);
        drag(tile, {QPoint(0, -100), QPoint(0, -400)});
        // Checked without waiting: a drop above the line puts the tile back during the release
        // event, with no raise animation to wait for.
        QCOMPARE(restored.size(), 1);
        QCOMPARE(tile->GetMode(), PeerView::InStrip);
        QCOMPARE(tile->parentWidget(), m_strip->tileFrame());
        QVERIFY(!m_strip->cameraLayout()->placeholder(kStudent));
    }

    void verticalStripTileStays()
    {
        QVERIFY(teacherWindow());
        PeerView* tile = studentOnStage();
        QVERIFY(tile);
        // Layout mode 1 is the vertical strip, whose tiles may not be moved by hand.
        m_strip->setLayoutMode(1);
        QVERIFY(!tile->getMoveableState());
        QVERIFY(!tile->isMovable());
        // Neither the manager's request nor the double click may lift the tile, so the mode is
        // checked once after both.
        PeerViewManager::getInstance()->makePeerViewFall(kStudent);
        QTest::mouseDClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QCOMPARE(tile->GetMode(), PeerView::InStrip);
        // Only a placement from the room moves it.
        tile->moveToSyncGeometry(QRect(100, 300, 320, 240));
        QCOMPARE(tile->GetMode(), PeerView::OnBoard);
    }

    void boardResizeAndRoomPlacements()
    {
        QVERIFY(teacherWindow());
        auto* tile = new PeerView(member(2600, 6), 5, 0, m_window.get());
        QVERIFY(tile->SetMode(PeerView::OnBoard));
        // The limits are widened because a tile's size is clamped to them, and the scaled size
        // would not be reached otherwise.
        tile->setMinimumSize(10, 10);
        tile->setMaximumSize(2000, 2000);
        tile->setGeometry(100, 50, 215, 161);
        // The new board size comes first and the old one second. The factor is 1.5, so (100, 50)
        // moves to (150, 75); scaleGeometry() moves the tile, and its size is left to scaleSize().
        tile->scaleGeometry(QSize(1500, 750), QSize(1000, 500));
        QCOMPARE(tile->pos(), QPoint(150, 75));
        tile->scaleSize(QSize(1500, 750), QSize(1000, 500));
        // 215 * 1.5 = 322.5 and 161 * 1.5 = 241.5, both rounded down.
        QCOMPARE(tile->size(), QSize(322, 241));
        // Old sizes of zero change nothing.
        tile->scaleGeometry(QSize(1500, 750), QSize(0, 0));
        // A single zero side is enough for the call to be ignored, as it would otherwise be a
        // divisor.
        tile->scaleSize(QSize(1500, 750), QSize(0, 500));
        QCOMPARE(tile->geometry(), QRect(150, 75, 322, 241));
        // A placement of no size is ignored; one outside the parent is held inside it.
        tile->moveToSyncGeometry(QRect(10, 10, 0, 100));
        QVERIFY(!tile->animation()->isRunning());
        tile->moveToSyncGeometry(QRect(5000, -300, 320, 240));
        QTRY_VERIFY(!tile->animation()->isRunning());
        // The x of 5000 is held at the parent's width less 320, which is 1380 in a window 1700
        // wide, and the y of -300 is held at 0. The size is kept.
        QCOMPARE(tile->geometry(), QRect(m_window->width() - 320, 0, 320, 240));
        // A strip tile's geometry never scales.
        auto* strip = new PeerView(member(2601, 6), 5, 0, m_window.get());
        const QRect before = strip->geometry();
        strip->scaleGeometry(QSize(1500, 750), QSize(1000, 500));
        QCOMPARE(strip->geometry(), before);
    }
};

QTEST_MAIN(TstPeerViewPlacement)
#include "tst_peerviewplacement.moc"
