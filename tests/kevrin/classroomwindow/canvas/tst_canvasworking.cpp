// The canvas at work in the real class window with the client's real class parts: the local
// teacher and driven members in our in-process room. The tool bar with the pen box open, the
// toolbox, the bottom bar counting a chat message, a member's tile laid on the canvas, the
// screen picker before and while sharing, and a member's shared screen in the share view.
// Each step is grabbed to grabs/ beside the test program.

#include "grabsupport.h"
#include "mousedrag.h"
#include "testenvironment.h"
#include "../classroomtestsupport.h"
#include "../windowtestsupport.h"

#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/main/box/boxview.h"
#include "kevrin/classroomwindow/canvas/main/box/gadgetboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/penboxview.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarbutton.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"
#include "sdk/orvix/packedpicture.h"
#include "sdk/orvix/zoneframe.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

#include <memory>

using ClassroomTest::settle;
using VX::ClassroomWindow;
using VX::PeerView;
using VX::PeerViewManager;

namespace {

constexpr uint kLocalUid = 800;
constexpr uint kRoomId = 9494;
constexpr uint kAssistant = 12;
constexpr uint kStudentA = 31;
constexpr uint kStudentB = 32;
constexpr int kWait = 20000;

VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-working");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Canvas at work");
    c.host_uid = kLocalUid;
    c.can_give_score = 1;
    return c;
}

template <typename Box>
Box* boxOf(const VX::MainToolbarView& bar)
{
    for (VX::BoxView* box : bar.boxViews()) {
        if (auto* typed = qobject_cast<Box*>(box))
            return typed;
    }
    return nullptr;
}

void hover(QWidget* widget)
{
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &enter);
}

void leave(QWidget* widget)
{
    QEvent out(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &out);
}

QByteArray chatRecord(quint32 uid, const QString& text)
{
    VX::ChatEvent event;
    event.uid = uid;
    VX::setChatMsg(event, text);
    return VX::serializeSyncCmd(event);
}

// A screen picture of stripes, so the share view shows more than one colour.
std::string stripedScreen(int width, int height)
{
    std::string packed(OrvixSdk::packedPictureSize(width, height, OrvixSdk::PICTURE_SCREEN), char(128));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            packed[size_t(y * width + x)] = char(((x / 64) % 2) ? 220 : 40);
    }
    return packed;
}

} // namespace

class TstCanvasWorking : public QObject {
    Q_OBJECT

    ClassroomTest::Services m_services;
    std::unique_ptr<VX::Test::OrvixDriver> m_room;
    QPointer<ClassroomWindow> m_window;

    VX::CanvasView* canvas() const { return m_window->canvasView(); }

    void grab(QWidget* widget, const QString& name) { VX::Test::saveGrab(widget, VX::Test::grabFolder(), name, 8); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        QVERIFY(VX::Test::applySkin());
        PeerView::PeerViewAnimation::appearDurationMs() = 10;
        PeerView::PeerViewAnimation::moveDurationMs() = 20;
        PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        PeerView::PeerViewAnimation::foldDurationMs() = 10;
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000008"), QStringLiteral("Ms Gao")));
        VX::registerClassroomParts();

        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, OrvixSdk::IDENTITY_TEACHER);
        m_room->setStageSeatCount(10);
        QCOMPARE(m_room->join(kAssistant, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("Assistant")), 0);
        QCOMPARE(m_room->join(kStudentA, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Lin")), 0);
        QCOMPARE(m_room->join(kStudentB, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Wei")), 0);
        ClassroomWindow::EnterRoom(course(), QStringLiteral("ticket-working"), false);
        m_window = ClassroomWindow::currentWindow();
        QVERIFY(m_window);
        m_window->resize(1400, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->toolBar() && canvas()->toolBar()->isVisible(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->bottomBar()->isVisible(), kWait);
        settle();
    }

    void cleanupTestCase()
    {
        ClassroomTest::endClass(m_room);
        PeerViewManager::destroyInstance();
        VX::UserConfig::DestroyInstance();
        m_services.stop();
    }

    // The teacher's whole tool set, the pen box beside its button, then the toolbox.
    void toolBarAndBoxes()
    {
        VX::MainToolbarView* bar = canvas()->toolBar();
        for (int id = 0; id <= 6; ++id)
            QVERIFY2(bar->toolButton(id) && bar->toolButton(id)->isVisible(), qPrintable(QString::number(id)));
        QVERIFY(bar->toolboxButton()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(bar->height() > 300, kWait);
        // At the right edge of the canvas frame, centred.
        QWidget* frame = bar->parentWidget();
        QCOMPARE(bar->geometry().right(), frame->width() - 1);

        // The bar slides out under the mouse; the button is hovered where it comes to rest.
        hover(bar);
        QTest::qWait(VX::MainToolbarView::kSlideMs * 2);
        hover(bar->toolButton(2));
        VX::PenBoxView* pen = boxOf<VX::PenBoxView>(*bar);
        QVERIFY(pen);
        QTRY_VERIFY(pen->isVisible());
        // Left of the bar, in the window's coordinates (the box and the bar have different parents).
        // Left of its button, in screen coordinates (the box lies on the window, the bar on the frame).
        const QRect penRect(pen->mapToGlobal(QPoint(0, 0)), pen->size());
        const QRect buttonRect(bar->toolButton(2)->mapToGlobal(QPoint(0, 0)), bar->toolButton(2)->size());
        QVERIFY(penRect.right() < buttonRect.left());
        QVERIFY(penRect.top() < buttonRect.center().y() && penRect.bottom() > buttonRect.center().y());
        grab(m_window, QStringLiteral("canvasworking-penbox.png"));

        leave(bar->toolButton(2));
        hover(bar->toolboxButton());
        VX::GadgetBoxView* gadgets = boxOf<VX::GadgetBoxView>(*bar);
        QVERIFY(gadgets);
        QTRY_VERIFY(gadgets->isVisible());
        QTRY_VERIFY(!pen->isVisible());
        grab(m_window, QStringLiteral("canvasworking-toolbox.png"));
        leave(bar->toolboxButton());
        leave(bar);
        gadgets->hide();

        // The toolbox's dice opens the class tool on the canvas.
        emit bar->buttonClicked(VX::MainToolbarView::DiceCode);
        QTRY_VERIFY_WITH_TIMEOUT(m_room->member(kStudentA)->received(OrvixSdk::RoomEventKind::CtrlMessage).size() > 0
                                     || m_room->member(kStudentA)->received(OrvixSdk::RoomEventKind::KVOp).size() > 0,
                                 kWait);
    }

    // A student's chat message while the panel is hidden shows on the chat button.
    void bottomBarCountsChat()
    {
        VX::MainBottombarView* bottom = canvas()->bottomBar();
        QWidget* chat = canvas()->chatView();
        QVERIFY(chat && chat->isHidden());
        QVERIFY(!bottom->button(VX::MainBottombarView::HandUpButton)->isVisible());
        QCOMPARE(bottom->unreadChatCount(), 0);
        QCOMPARE(m_room->sendChat(kStudentA, 0, chatRecord(kStudentA, QStringLiteral("May I ask?"))), 0);
        QTRY_COMPARE_WITH_TIMEOUT(bottom->unreadChatCount(), 1, kWait);
        QVERIFY(bottom->chatCountLabel()->isVisible());
        QCOMPARE(bottom->chatCountLabel()->text(), QStringLiteral("1"));
        grab(m_window, QStringLiteral("canvasworking-bottombar.png"));

        // Opening the panel places it over the chat button and reads the messages.
        bottom->button(VX::MainBottombarView::ChatButton)->click();
        QTRY_VERIFY(chat->isVisible());
        QVERIFY(bottom->button(VX::MainBottombarView::ChatButton)->isChecked());
        const QPoint button = bottom->buttonPos(VX::MainBottombarView::ChatButton, chat->parentWidget());
        QCOMPARE(chat->geometry().bottom() + 1, button.y());
        grab(m_window, QStringLiteral("canvasworking-chat.png"));
        bottom->button(VX::MainBottombarView::ChatButton)->click();
        QTRY_VERIFY(chat->isHidden());
        QVERIFY(!bottom->button(VX::MainBottombarView::ChatButton)->isChecked());
    }

    // A student on stage, the tile laid on the canvas; the placement goes to the room.
    void tileOnTheCanvas()
    {
        QCOMPARE(m_room->userControl(kAssistant, OrvixSdk::USER_CONTROL_SET_STATE, kStudentA,
                                     OrvixSdk::USER_STATE_STAGE),
                 0);
        PeerView* tile = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (tile = PeerViewManager::getInstance()->findPeerView(kStudentA)); },
                                kWait));
        QVERIFY(QTest::qWaitFor([tile] { return tile->isMovable(); }, kWait));
        tile->fallToBoard();
        QTRY_COMPARE_WITH_TIMEOUT(canvas()->peerViews().value(kStudentA), tile, kWait);
        QCOMPARE(tile->parentWidget(), canvas());
        QTRY_VERIFY_WITH_TIMEOUT(!m_room->member(kStudentB)->received(OrvixSdk::RoomEventKind::KVOp).isEmpty(), kWait);
        settle();
        grab(m_window, QStringLiteral("canvasworking-tile.png"));
    }

    // The tool bar's screen share: the picker over a hidden class window, then sharing.
    void sharingTheScreen()
    {
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::ScreenShareCode);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->screenShareSelect(), kWait);
        VX::ScreenShareSelectWnd* select = canvas()->screenShareSelect();
        QVERIFY(QTest::qWaitForWindowExposed(select));
        QVERIFY(!m_window->isVisible());
        grab(select, QStringLiteral("canvasworking-picker.png"));

        const QRect start = select->region();
        VX::Test::dragWithin(select, start.topLeft() + QPoint(3, 3), QPoint(200, 150));
        QTest::mouseClick(select->startButton(), Qt::LeftButton);
        QVERIFY(select->isSharing());
        QTRY_VERIFY_WITH_TIMEOUT(VX::Test::OrvixDriver::zoneFrame()->isScreenCapturing(), kWait);
        QVERIFY(!select->mask().isEmpty());
        grab(select, QStringLiteral("canvasworking-sharing.png"));

        QTest::mouseClick(select->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!canvas()->screenShareSelect(), kWait);
        QTRY_VERIFY(m_window->isVisible());
        QVERIFY(!VX::Test::OrvixDriver::zoneFrame()->isScreenCapturing());
    }

    // Another member shares: the screen shows in the share view on the canvas.
    void membersScreenInTheShareView()
    {
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // A student shares once it may speak.
        QCOMPARE(m_room->userControl(kAssistant, OrvixSdk::USER_CONTROL_SET_STATE, kStudentB, OrvixSdk::USER_STATE_MIC),
                 0);
        QCOMPARE(m_room->setPublishing(kStudentB, OrvixSdk::PICTURE_SCREEN, true), 0);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->screenShareView(), kWait);
        VX::ScreenShareView* view = canvas()->screenShareView();
        QVERIFY(view->isVisible());
        OrvixSdk::IRoomTransport& presenter = m_room->member(kStudentB)->transport();
        QTRY_VERIFY_WITH_TIMEOUT(presenter.sendVideo(OrvixSdk::PICTURE_SCREEN, 1280, 720, stripedScreen(1280, 720)) == 0
                                     && view->frameSize() == QSize(1280, 720),
                                 kWait);
        settle();
        grab(m_window, QStringLiteral("canvasworking-shareview.png"));
        QCOMPARE(m_room->setPublishing(kStudentB, OrvixSdk::PICTURE_SCREEN, false), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!canvas()->screenShareView(), kWait);
    }
};

VX_TEST_MAIN(TstCanvasWorking)
#include "tst_canvasworking.moc"
