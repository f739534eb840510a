/*
 * Opens real classroom windows against a scripted room, a local HTTP server and, in the pen tests,
 * a fake pen library, then checks what the user would see and what is sent out. Most tests go
 * through enter(), which scripts a room, gives the local user a role and returns the window that
 * EnterRoom opened; several title bar and badge tests build the widget alone. init() and cleanup()
 * bracket the tests, so logs, requests, clock, room, factories and user config do not leak from
 * one to the next. Toasts are read from a log filled by an application-wide event filter, and time
 * comes from a variable the tests set.
 */
#include "apitestserver.h"
#include "fakerobotpen.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/movielabel.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/ble/blepenitem.h"
#include "kevrin/classroomwindow/board/ble/blepenview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/classovernotificationwidget.h"
#include "kevrin/classroomwindow/classroommonitor.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/classroomwindow/deviceselect/deviceseletionwidget.h"
#include "kevrin/classroomwindow/deviceselect/micselectionwidget.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/pen/robotpen.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomWindow;
using VX::ClassroomWindowNotifier;
using VX::ClassroomWndTitlebar;
using VX::ClassOverNotificationWidget;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9393;
constexpr qint64 kNow = 1800000000;
// The clock that initTestCase() installs reads this variable on every call, so a test moves time
// by assigning to it. It counts seconds, and init() puts it back to kNow.
qint64 g_now = kNow;

// The room id has to match the one enter() gives the scripted room. The host is uid 9, not the
// local user 700, even where a test enters as a teacher.
VX::CourseInfo course(const QString& name = QStringLiteral("Chrome"))
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("chrome-1");
    c.room_id = kRoomId;
    c.course_name = name;
    c.host_uid = 9;
    return c;
}

// A camera strip of known height for classroomFactories(), so that badgePlaceAndRebuild() can work
// out where the badge belongs. The parent owns the strip.
QWidget* fixedStrip(QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setFixedHeight(120);
    return strip;
}

// The texts of the toasts shown since the last clear, in the order they showed: a toast lasts
// a few seconds, which a slow run may spend before the test looks.
class ToastLog : public QObject {
public:
    QStringList texts;

    // The filter just watches: returning false lets the event go on to its widget. The text is
    // taken at the moment of showing, so a later change of text is missed, and a toast shown twice
    // is listed twice.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* toast = qobject_cast<VX::ToastWidget*>(watched))
                texts << toast->text();
        }
        return false;
    }
};

// Built on the first call, which needs qApp to exist already. init() calls it before the test
// body, so the filter is in place before a test opens its window. It is kept for the life of the
// process.
ToastLog* toastLog()
{
    static ToastLog* log = [] {
        auto* made = new ToastLog;
        qApp->installEventFilter(made);
        return made;
    }();
    return log;
}

QStringList shownToasts() { return toastLog()->texts; }

// Progress reports are told apart by the field name in their body, so other requests reaching the
// same server do not disturb the count.
int progressReports(const VX::Test::HttpServer& server)
{
    int n = 0;
    for (const auto& request : server.requests())
        n += request.body.contains("play_record_id") ? 1 : 0;
    return n;
}

} // namespace

class TestClassroomWindowChrome : public QObject {
    Q_OBJECT

private:
    // Must stay declared before m_server: members are initialised in declaration order, and the
    // reference is taken from this object.
    ClassroomTest::Services m_services;
    VX::Test::HttpServer& m_server = m_services.server();
    // Holds the scripted room for as long as its window may use it. A second enter() within one
    // test replaces it, as in forcedLogout(), where the first window has gone by then.
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

    // The room and the user's role are scripted before EnterRoom(), so both are in place when the
    // window joins. The result is null when no window was opened or when it did not reach the
    // screen in time.
    ClassroomWindow* enter(uint identity, bool replay = false, const VX::CourseInfo& info = course())
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        ClassroomWindow::EnterRoom(info, QString(), replay);
        settle();
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        // Many tests check isVisible() or geometry, or click with the mouse, right after entering;
        // that needs a window that is really on screen.
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        // The calibrator is a singleton shared by the whole process, so this clock holds for all
        // tests here until cleanupTestCase() takes it out again.
        VX::TimeCalibrator::instance()->setClock([] { return g_now; });
    }

    void cleanupTestCase()
    {
        VX::TimeCalibrator::instance()->setClock(nullptr);
        m_services.stop();
    }

    // Signing in comes first and the clearing after it, so log lines, toasts and requests caused
    // by the sign-in are not counted by tests that expect exact numbers.
    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        LogCapture::clear();
        toastLog()->texts.clear();
        m_server.clearRequests();
        g_now = kNow;
    }

    // Qt Test runs this even after a failed check, so a window left open by a broken test is still
    // dealt with here. The class ends first, while the pen library and the view factories are
    // still installed. Destroying the user config drops settings such as the group flag from
    // studentCountAndReplayBar().
    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        FakeRobotPen::uninstall();
        ClassroomTest::clearFactories();
        VX::UserConfig::DestroyInstance();
    }

    // Who starts in full screen, who may leave it and who may minimise.
    void windowModes_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("free");
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << false << true;
        QTest::newRow("assistant") << uint(OrvixSdk::IDENTITY_ASSISTANT) << false << true;
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << false << false;
        // Differs from the row above in the replay flag alone, which shows that the role by itself
        // does not lock the window: a student is held in full screen in live classes.
        QTest::newRow("student's replay") << uint(OrvixSdk::IDENTITY_STUDENT) << true << true;
    }

    void windowModes()
    {
        QFETCH(uint, identity);
        QFETCH(bool, replay);
        QFETCH(bool, free);
        ClassroomWindow* window = enter(identity, replay);
        QVERIFY(window);
        // The spies start after the window has opened, so the full screen a student's live window
        // begins with is not counted.
        QSignalSpy entered(window, &ClassroomWindow::signal_enterFullScreen);
        QSignalSpy restored(window, &ClassroomWindow::signal_restoreNormalWindow);
        QRect full = QGuiApplication::primaryScreen()->geometry();
        // Full screen here stops one pixel short of the screen: on a 1920x1080 screen the expected
        // geometry is 1920x1079.
        full.setHeight(full.height() - 1);
        if (free) {
            // These are the window's own numbers, not Qt::WindowStates flags: 1 is the normal
            // window and 3 the full screen.
            QCOMPARE(window->windowState(), 1);
            const QRect normal = window->geometry();
            window->OnTitleBarMaximizeClicked();
            QCOMPARE(window->windowState(), 3);
            QCOMPARE(window->geometry(), full);
            QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
            // isVisibleTo() asks whether the button would show inside the title bar, whatever the
            // state of the window around it.
            QVERIFY(window->titleBar()->leaveFullScreenButton()->isVisibleTo(window->titleBar()));
            // Entering again keeps the first saved geometry.
            window->enterFullScreen();
            QCOMPARE(entered.count(), 1);
            // The same slot now leaves full screen. Had the second enterFullScreen() saved the
            // geometry again, the full-screen rectangle would come back here instead of the normal
            // one.
            window->OnTitleBarMaximizeClicked();
            QCOMPARE(window->windowState(), 1);
            QCOMPARE(window->geometry(), normal);
            QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
            QCOMPARE(restored.count(), 1);
            QVERIFY(window->titleBar()->enterFullScreenButton()->isVisibleTo(window->titleBar()));
        } else {
            // A student's live window opens in full screen and cannot leave it.
            QCOMPARE(window->windowState(), 3);
            QCOMPARE(window->geometry(), full);
            window->OnTitleBarMaximizeClicked();
            QCOMPARE(window->windowState(), 3);
            QCOMPARE(restored.count(), 0);
        }
        window->OnTitleBarMinimizeClicked();
        // Minimising follows the same rule as leaving full screen, so the one flag is also the
        // expected result: a student's live window ignores the click.
        QCOMPARE(window->isMinimized(), free);
    }

    // The pen notices come from the engines' threads and are handled on the GUI thread.
    void penNoticesFromAnotherThread_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << "connected" << "IDS_PEN_CONNECTED" << true;
        QTest::newRow("connect failed") << "failed" << "IDS_PEN_CONNECT_FAILED" << false;
        QTest::newRow("disconnected") << "disconnected" << "IDS_PEN_LOST" << false;
        // Status 2 ends like a disconnect. In usbPenEngine() status 1 does so too and 0 brings the
        // pen back, while penChangedOtherStatusDoesNothing() has 5 ignored.
        QTest::newRow("changed 2") << "changed" << "IDS_PEN_LOST" << false;
        QTest::newRow("streaming connected") << "spcd connected" << "IDS_PEN_CONNECTED" << true;
        QTest::newRow("streaming lost") << "spcd disconnected" << "IDS_PEN_LOST" << false;
    }

    void penNoticesFromAnotherThread()
    {
        QFETCH(QString, notice);
        QFETCH(QString, toast);
        QFETCH(bool, connected);
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        // Starts the button in the opposite state, so the checks at the end can pass only if the
        // notice really changed it.
        window->titleBar()->setPenConnected(!connected);
        std::thread engine([window, notice] {
            if (notice == QLatin1String("connected"))
                emit window->signal_robotPenConnected();
            else if (notice == QLatin1String("failed"))
                emit window->signal_robotPenConnectFailed();
            else if (notice == QLatin1String("disconnected"))
                emit window->signal_robotPenDisconnected();
            else if (notice == QLatin1String("changed"))
                emit window->signal_robotPenChanged(2);
            else if (notice == QLatin1String("spcd connected"))
                emit window->signal_spcdPenConnected();
            else
                emit window->signal_spcdPenDisconnected();
        });
        // While join() blocks, the GUI thread handles no events; the wait after it turns the event
        // loop until the notice has been handled. Comparing the whole list also catches a toast
        // shown twice.
        engine.join();
        QTRY_COMPARE(shownToasts(), QStringList{text(toast.toLatin1().constData())});
        // The button gets no wait of its own: it has to be up to date by the time the toast has
        // been seen.
        QPushButton* pen = window->titleBar()->penButton();
        QCOMPARE(pen->objectName(), connected ? QStringLiteral("BlePenBtnConnected") : QStringLiteral("BlePenBtn"));
        QCOMPARE(pen->toolTip(), text(connected ? "IDS_PEN_CONNECTED" : "IDS_PEN_NOT_CONNECTED"));
    }

    // The live window's USB engine over the scripted pen library: the first show connects
    // device 0; notices and strokes come from the library's thread; the close clears the
    // listener while strokes still arrive.
    void usbPenEngine()
    {
        FakeRobotPen::Script script;
        script.devices = {{"usb-pen-1", "Pen Pad", 0x6002}};
        script.padWidth = 1600;
        script.padHeight = 900;
        // The script has to be installed before the window opens, because the window connects to
        // device 0 when it is first shown.
        FakeRobotPen::install(script);
        // Makes the canvas build StandInView objects, which record the pen events they get. The
        // static_cast below relies on it.
        ClassroomTest::installStandInViews();
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(window->robotPen());
        QTRY_COMPARE(shownToasts(), QStringList{text("IDS_PEN_CONNECTED")});
        QCOMPARE(window->titleBar()->penButton()->objectName(), QStringLiteral("BlePenBtnConnected"));

        VX::CanvasView* canvas = window->canvasView();
        canvas->applyPermissions(0, true);
        auto* board = static_cast<ClassroomTest::StandInView*>(
            canvas->createCoursewareView(ClassroomTest::courseware(1, VX::CoursewareBoard, 1, QStringLiteral("Board"), 1)));
        canvas->switchToCourseware(board);
        // Notices as the engines give them, from a thread of their own.
        std::thread engine([&window] {
            window->onPenDown(5, 5);
            window->onPenUp(6, 6);
            // The overload without a position still has to reach the board as a third event.
            window->onPenDown();
        });
        engine.join();
        // The events cross from the other thread, so they are waited for. The first two must keep
        // their order; the third is merely counted.
        QTRY_COMPARE(board->pens.size(), 3);
        QCOMPARE(board->pens.at(0).action, int(VX::PenEvent::PenDown));
        QCOMPARE(board->pens.at(1).action, int(VX::PenEvent::PenUp));

        // The pen goes away and comes back: the engine connects again.
        FakeRobotPen* fake = FakeRobotPen::last();
        fake->sendChanged(1);
        fake->waitIdle();
        QTRY_VERIFY(shownToasts().contains(text("IDS_PEN_LOST")));
        QCOMPARE(window->titleBar()->penButton()->objectName(), QStringLiteral("BlePenBtn"));
        // Forgets the calls of the first connection, so the wait below can end only on calls made
        // after this point, when the pen comes back.
        fake->clearCalls();
        fake->sendChanged(0);
        fake->waitIdle();
        QTRY_VERIFY(!fake->calls().empty());

        // Strokes keep coming while the window closes (and its engine lets the library go).
        std::atomic<bool> stop{false};
        // Runs until the window is destroyed, so strokes overlap the whole close. It goes through
        // the static sendRawToLast() and holds no pointer to the fake across the close. x runs
        // from 100 to 399 and wraps, y stays at 200, so all points lie on the 1600x900 pad.
        std::thread feeder([&stop] {
            int i = 0;
            while (!stop.load()) {
                FakeRobotPen::sendRawToLast(i % 5 == 0 ? 16 : 17, uint16_t(100 + i % 300), uint16_t(200));
                if (++i % 32 == 0)
                    std::this_thread::yield();
            }
        });
        // Gives the feeder time to get strokes flowing before the close begins.
        QTest::qWait(30);
        window->close();
        QTRY_VERIFY(!window);
        // Set after the window has gone, not before, or the last part of the teardown would run
        // without strokes.
        stop = true;
        feeder.join();
    }

    void penChangedOtherStatusDoesNothing()
    {
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        std::thread engine([window] {
            emit window->signal_robotPenChanged(5);
            emit window->signal_robotPenFound(QStringLiteral("pen-1"));
        });
        engine.join();
        // The absence of a toast cannot be polled for: a QTRY check would pass at once, before the
        // queued notices were handled. A fixed wait gives a wrong toast time to show.
        QTest::qWait(50);
        QVERIFY(shownToasts().isEmpty());
    }

    // The pen button opens the pen list under it; a search lists what the engine finds, a
    // clicked row is connected and marked, and a refused connection unmarks it again. Our own
    // pen library finds no pen here: the list stays empty.
    void penList_data()
    {
        QTest::addColumn<bool>("library"); // false: our own pen library
        QTest::addColumn<int>("openResult");
        // The second value plays no part in this row, since no script is installed.
        QTest::newRow("our library, no pens") << false << 0;
        QTest::newRow("two pens") << true << 0;
        QTest::newRow("two pens, opening refused") << true << 5;
    }

    void penList()
    {
        QFETCH(bool, library);
        QFETCH(int, openResult);
        if (library) {
            FakeRobotPen::Script script;
            script.devices = {{"usb-a", "Pen A", 0x6002}, {"usb-b", "Pen B", 0x600E}};
            script.openResult = openResult;
            FakeRobotPen::install(script);
        }
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(window && window->robotPen());
        settle();
        // With the scripted library the window connects device 0 by itself when first shown, and
        // that succeeds when opening returns 0. In the row with 5 the attempt is refused, so no
        // pen is connected before the list opens.
        const bool autoConnected = library && openResult == 0;
        QTRY_COMPARE(shownToasts().contains(text("IDS_PEN_CONNECTED")), autoConnected);

        QPushButton* pen = window->titleBar()->penButton();
        QTest::mouseClick(pen, Qt::LeftButton);
        VX::BlePenView* list = window->blePenView();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        const QPoint button = pen->mapToGlobal(QPoint(0, 0));
        // Centred under the button with a gap of 7 pixels. For example, a button 20 wide at x 500
        // and a list 127 wide give 500 + 10 - 63 = 447, as the integer division drops the half
        // pixel.
        QCOMPARE(list->pos(), QPoint(button.x() + pen->width() / 2 - list->width() / 2, button.y() + pen->height() + 7));
        // Empty even when a pen is already connected, because rows come from a search and not from
        // the connection.
        QCOMPARE(list->count(), 0);

        list->searchButton()->click();
        // Checked without a wait: the click itself must disable the button, which keeps a second
        // search from being started while one is running.
        QVERIFY(!list->searchButton()->isEnabled());
        QCOMPARE(list->searchButton()->text(), text("IDS_BLE_PEN_SEARCHING"));
        QTRY_VERIFY(list->searchButton()->isEnabled());
        QCOMPARE(list->searchButton()->text(), text("IDS_BLE_PEN_RE_SEARCH"));
        // isHidden() asks for the mark's own flag, so the answer does not depend on whether the
        // list is on screen.
        const auto marked = [list](int row) { return !list->item(row)->connectedMark()->isHidden(); };
        const auto busy = [list](int row) { return !list->item(row)->busyIndicator()->isHidden(); };
        if (!library) {
            // The empty list: the search button alone.
            QCOMPARE(list->count(), 0);
            QCOMPARE(list->size(), QSize(127, 91));
            // With the list open, the pen button closes it again.
            pen->click();
            QVERIFY(!list->isVisible());
            return;
        }
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->name(), QStringLiteral("Pen A"));
        QCOMPARE(list->item(1)->name(), QStringLiteral("Pen B"));
        // The pen connected when the window first showed keeps its mark.
        QCOMPARE(marked(0), autoConnected);
        QVERIFY(!marked(1));

        // Clears what the automatic connection left behind, so the calls found below belong to the
        // click on the second row.
        FakeRobotPen::last()->clearCalls();
        // A refused automatic connection may have shown this toast already, so the check further
        // down compares against this starting count: one more when opening returns 5, no more when
        // it returns 0.
        const int failures = shownToasts().count(text("IDS_PEN_CONNECT_FAILED"));
        QTest::mouseClick(list->item(1), Qt::LeftButton);
        // Waits first for the library to be called and then for the busy sign to go. Waiting for
        // the busy sign alone could pass before the connection had begun.
        QTRY_VERIFY(!FakeRobotPen::last()->calls().empty());
        QTRY_VERIFY(!busy(1));
        QCOMPARE(list->count(), 2);
        // At most one row is marked. The click takes the mark from the first row, and after a
        // refusal neither row has one.
        QVERIFY(!marked(0));
        QVERIFY(!busy(0));
        QCOMPARE(marked(1), openResult == 0);
        const auto calls = FakeRobotPen::last()->calls();
        // The library must have been asked to open the pen in both rows of data, including the one
        // where it refuses.
        QVERIFY(std::find(calls.begin(), calls.end(), std::string("type 14")) != calls.end());
        QVERIFY(std::find(calls.begin(), calls.end(), std::string("open")) != calls.end());
        QCOMPARE(shownToasts().count(text("IDS_PEN_CONNECT_FAILED")), failures + (openResult == 0 ? 0 : 1));
        QCOMPARE(window->titleBar()->penButton()->objectName(),
                 openResult == 0 ? QStringLiteral("BlePenBtnConnected") : QStringLiteral("BlePenBtn"));

        // The pen goes away: its row loses the mark.
        if (openResult == 0) {
            // Emitted on the GUI thread this time, so the mark must be gone when emit returns and
            // no wait is needed.
            emit window->signal_robotPenDisconnected();
            QVERIFY(!marked(1));
        }
    }

    void closeButtonClosesOnce()
    {
        // A QPointer turns null when the window is destroyed, which is how the close tests see
        // that it has gone. A raw pointer would dangle.
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_TEACHER);
        QSignalSpy closed(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::classroomWindowClosed);
        QSignalSpy forced(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::closeForforceLogout);
        QTest::mouseClick(window->titleBar()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);
        // The two notifier signals exclude each other: a close by the user reports
        // classroomWindowClosed once and never the forced one. The log line shows that the room
        // was left a single time.
        QCOMPARE(closed.count(), 1);
        QCOMPARE(forced.count(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("leaving the room")), 1);
        QVERIFY(!ClassroomWindow::hasCurrentWindow());
    }

    void forcedLogout()
    {
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_TEACHER);
        QSignalSpy closed(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::classroomWindowClosed);
        QSignalSpy forced(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::closeForforceLogout);
        // Minimised first, to show that the notice brings the window back to where the user can
        // see it.
        window->showMinimized();
        // emit returns while the box is still open, so the notice must not block in a modal loop;
        // otherwise the checks and the click below would never be reached.
        emit VX::WebSocketJobDispatcher::instance()->forceLogoutNotify();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        const auto boxes = window->findChildren<VX::CustomMsgBox*>();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->contentLabel()->text(), text("IDS_FORCE_LOGOUT_CLASSROOM"));
        // Both forms are accepted: a box without a cancel button and one that keeps it hidden.
        QVERIFY(!boxes.first()->cancelButton() || boxes.first()->cancelButton()->isHidden());
        QTest::mouseClick(boxes.first()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);
        QCOMPARE(forced.count(), 1);
        QCOMPARE(closed.count(), 0);

        // The next ordinary close is reported as such.
        QPointer<ClassroomWindow> next = enter(OrvixSdk::IDENTITY_TEACHER);
        next->close();
        QTRY_VERIFY(!next);
        // The spies cover both windows, so the counts add up: forced stays at 1 and closed goes
        // from 0 to 1. A forced state carried over to the next window would show here.
        QCOMPARE(forced.count(), 1);
        QCOMPARE(closed.count(), 1);
    }

    void announcedOnlyForLiveClasses_data()
    {
        QTest::addColumn<bool>("replay");
        QTest::newRow("live") << false;
        QTest::newRow("replay") << true;
    }

    void announcedOnlyForLiveClasses()
    {
        QFETCH(bool, replay);
        // The spies are made before entering because the change is announced while the window
        // opens. Closing is reported for replays too, unlike opening.
        QSignalSpy changed(ClassroomWindowNotifier::getInstance(),
                           &ClassroomWindowNotifier::currentClassroomWindowChanged);
        QSignalSpy closed(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::classroomWindowClosed);
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_TEACHER, replay);
        QCOMPARE(changed.count(), replay ? 0 : 1);
        window->close();
        QTRY_VERIFY(!window);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!ClassroomWindow::currentWindow());
    }

    // Periodic progress reports of a replay go out 300 s apart; the close always sends one.
    void progressReportEvery300s()
    {
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_TEACHER, true);
        // Hands the window its record id directly, so the reports are known to carry 77. The
        // requests are cleared afterwards, so counting starts from nothing.
        QSharedPointer<VX::CreatePlayRecordIdResponse> granted(new VX::CreatePlayRecordIdResponse);
        granted->code = 0;
        granted->play_record_id = 77;
        window->OnCreatePlayRecordIdResponse(granted);
        m_server.clearRequests();

        struct Step {
            qint64 at;
            int reports;
        };
        // Times count from kNow, when the window opened. 299 is too early and 300 sends; 599 is
        // just 299 s after that report, 600 sends again, and 601 is 1 s after the second.
        const Step steps[] = {{299, 0}, {300, 1}, {599, 1}, {600, 2}, {601, 2}};
        for (const Step& step : steps) {
            g_now = kNow + step.at;
            window->reportPlayProgress(true);
            QTRY_COMPARE(progressReports(m_server), step.reports);
        }
        // In steps that expect no new report the wait above passes at once, so a surplus report
        // could still be on its way; this gives it time to arrive.
        QTest::qWait(50);
        QCOMPARE(progressReports(m_server), 2);
        QVERIFY(m_server.requests().last().body.contains("77"));
        window->close();
        QTRY_VERIFY(!window);
        // The clock still stands at 601, one second after the last report, so this third one shows
        // that closing does not keep to the interval.
        QTRY_COMPARE(progressReports(m_server), 3);
    }

    void liveCloseSendsNoProgress()
    {
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_TEACHER);
        QSharedPointer<VX::CreatePlayRecordIdResponse> granted(new VX::CreatePlayRecordIdResponse);
        granted->code = 0;
        granted->play_record_id = 78;
        // A live window is given a record id as well, so the missing report is due to the class
        // being live and not to a missing id.
        window->OnCreatePlayRecordIdResponse(granted);
        m_server.clearRequests();
        window->close();
        QTRY_VERIFY(!window);
        QTest::qWait(100);
        QCOMPARE(progressReports(m_server), 0);
    }

    // The worse of the two values decides the level: loss from 20 or rtt from 150 gives 2, loss
    // from 80 or rtt from 300 gives 3. The rows sit on both sides of these limits. The loss text
    // is the value divided by ten with the rest dropped: 19 shows 1, 79 shows 7 and -5 shows 0.
    void titleBarLevels_data()
    {
        QTest::addColumn<int>("loss");
        QTest::addColumn<int>("rtt");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("lossText");
        QTest::newRow("19/149 good") << 19 << 149 << 1 << "1";
        QTest::newRow("loss 20 fair") << 20 << 0 << 2 << "2";
        QTest::newRow("rtt 150 fair") << 0 << 150 << 2 << "0";
        QTest::newRow("79/299 fair") << 79 << 299 << 2 << "7";
        QTest::newRow("loss 80 poor") << 80 << 0 << 3 << "8";
        QTest::newRow("rtt 300 poor") << 0 << 300 << 3 << "0";
        QTest::newRow("loss 25 shows 2%") << 25 << 10 << 2 << "2";
        QTest::newRow("negative values good") << -5 << -1 << 1 << "0";
    }

    void titleBarLevels()
    {
        QFETCH(int, loss);
        QFETCH(int, rtt);
        QFETCH(int, level);
        QFETCH(QString, lossText);
        QWidget window;
        ClassroomWndTitlebar bar(0, &window);
        // Until the first network state arrives the icon is hidden and its position reads as (0,
        // 0).
        QVERIFY(bar.networkIcon()->isHidden());
        QCOMPARE(bar.networkIconPos(), QPoint(0, 0));
        bar.updateNetworkState(loss, rtt);
        QVERIFY(!bar.networkIcon()->isHidden());
        QCOMPARE(bar.networkLevel(), level);
        QCOMPARE(bar.networkIcon()->toolTip(), text("IDS_DELAY_LOSS_TIP").arg(rtt).arg(lossText));
        QCOMPARE(bar.networkIconSize(), QSize(20, 20));
        // The position is given in the coordinates of the window around the bar, not of the bar
        // itself.
        QCOMPARE(bar.networkIconPos(), bar.networkIcon()->mapTo(&window, QPoint(0, 0)));
    }

    void sameLevelKeepsThePicture()
    {
        ClassroomWndTitlebar bar(0, nullptr);
        bar.updateNetworkState(0, 10);
        QVERIFY(!bar.networkIcon()->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(bar.networkIcon()->pixmap(Qt::ReturnByValue).devicePixelRatio(), 2.0);
        // The cache key identifies a pixmap's contents, so an equal key shows that the picture was
        // not loaded or set anew.
        const qint64 first = bar.networkIcon()->pixmap(Qt::ReturnByValue).cacheKey();
        // Still level 1, so the picture stays, but the tooltip must follow: rtt 20 and loss 10 /
        // 10 = 1. The later rtt of 400 moves to level 3 and needs another picture.
        bar.updateNetworkState(10, 20);
        QCOMPARE(bar.networkIcon()->pixmap(Qt::ReturnByValue).cacheKey(), first);
        QCOMPARE(bar.networkIcon()->toolTip(), text("IDS_DELAY_LOSS_TIP").arg(20).arg(1));
        bar.updateNetworkState(0, 400);
        QVERIFY(bar.networkIcon()->pixmap(Qt::ReturnByValue).cacheKey() != first);
    }

    void titleBarButtons()
    {
        ClassroomWndTitlebar bar(0, nullptr);
        bar.resize(800, 26);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.height(), 26);
        // The window buttons keep to the right edge whatever the bar's width: close 15 px in,
        // full screen 10 px before it, minimise 8 px before that, none overlapping, each
        // centred in the bar's height.
        for (const int width : {800, 1234, 640}) {
            bar.resize(width, 26);
            const QRect close = bar.closeButton()->geometry();
            const QRect enter = bar.enterFullScreenButton()->geometry();
            const QRect minimise = bar.minimizeButton()->geometry();
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a bar 800
            // wide the close button ends at 785.
            QCOMPARE(close.right() + 1, width - 15);
            QCOMPARE(close.left() - (enter.right() + 1), 10);
            QCOMPARE(enter.left() - (minimise.right() + 1), 8);
            // The two full-screen buttons share one place, as one of them shows at a time.
            QCOMPARE(bar.leaveFullScreenButton()->x(), enter.x());
            for (const QRect& button : {close, enter, minimise})
                QVERIFY(qAbs(button.center().y() - 13) <= 1);
        }
        bar.resize(800, 26);

        QSignalSpy maximize(&bar, &ClassroomWndTitlebar::signal_maximizeClicked);
        QSignalSpy device(&bar, &ClassroomWndTitlebar::signal_devSelectClicked);
        QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
        QCOMPARE(maximize.count(), 1);
        bar.setFullScreenState(1);
        QVERIFY(bar.leaveFullScreenButton()->isVisible() && !bar.enterFullScreenButton()->isVisible());
        // Leaving full screen sends the same signal as entering it. The bar does not decide the
        // direction; the window does, by its current state.
        QTest::mouseClick(bar.leaveFullScreenButton(), Qt::LeftButton);
        QCOMPARE(maximize.count(), 2);
        bar.setFullScreenState(0);
        QVERIFY(!bar.leaveFullScreenButton()->isVisible() && bar.enterFullScreenButton()->isVisible());
        QTest::mouseClick(bar.deviceButton(), Qt::LeftButton);
        QCOMPARE(device.count(), 1);
        // The position is relative to the button's parent, so a receiver has to map it before
        // placing anything on the screen.
        QCOMPARE(device.at(0).at(0).toPoint(), bar.deviceButton()->pos());
        QCOMPARE(device.at(0).at(1).toSize(), QSize(20, 20));
    }

    // The title bar's device button opens the window's pop-up centred under it, 7 pixels
    // down, listing the library's devices.
    void devicePopupUnderDeviceButton()
    {
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(window);
        auto* popup = window->findChild<VX::DeviceSeletionWidget*>();
        QVERIFY(popup);
        QVERIFY(!popup->isVisible());
        // Added after the window has opened, so the pop-up has to pick it up when it opens and
        // cannot rely on a list made earlier.
        QVERIFY(VX::Test::OrvixDriver::addDevice(OrvixSdk::DeviceKind::Mic, QStringLiteral("Desk mic")));
        QPushButton* button = window->titleBar()->deviceButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        const QPoint at = button->mapToGlobal(QPoint(0, 0));
        // 290 is the pop-up's width. A button 20 wide at x 600 puts it at 600 + 10 - 145 = 465.
        QCOMPARE(popup->pos(), QPoint(at.x() + button->width() / 2 - 290 / 2, at.y() + button->height() + 7));
        auto* mic = popup->findChild<VX::MicSelectionWidget*>();
        QVERIFY(mic);
        QCOMPARE(mic->deviceList()->currentText(), QStringLiteral("Desk mic"));
        popup->hide();
        // The device is added through a static call and not to this test's room object, so it is
        // taken out again by hand.
        QVERIFY(VX::Test::OrvixDriver::removeDevice(OrvixSdk::DeviceKind::Mic, QStringLiteral("Desk mic")));
    }

    void studentCountAndReplayBar_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<int>("groupFlag");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("shown");
        // The group flag hides the count from students alone; teachers and assistants keep it, and
        // a student without groups sees it too. A replay hides it even from a teacher.
        QTest::newRow("student with groups") << uint(OrvixSdk::IDENTITY_STUDENT) << 1 << false << false;
        QTest::newRow("teacher with groups") << uint(OrvixSdk::IDENTITY_TEACHER) << 1 << false << true;
        QTest::newRow("assistant with groups") << uint(OrvixSdk::IDENTITY_ASSISTANT) << 1 << false << true;
        QTest::newRow("student without groups") << uint(OrvixSdk::IDENTITY_STUDENT) << 0 << false << true;
        QTest::newRow("replay") << uint(OrvixSdk::IDENTITY_TEACHER) << 0 << true << false;
    }

    void studentCountAndReplayBar()
    {
        QFETCH(uint, identity);
        QFETCH(int, groupFlag);
        QFETCH(bool, replay);
        QFETCH(bool, shown);
        // Set before entering, so the flag is already there when the window is built.
        VX::UserConfig::GetInstance()->SetGroupFlag(groupFlag);
        ClassroomWindow* window = enter(identity, replay);
        ClassroomWndTitlebar* bar = window->titleBar();
        // The count is stored in the label even where the label is hidden.
        bar->setStudentCount(12);
        QCOMPARE(bar->studentCountLabel()->text(), QStringLiteral("12"));
        QCOMPARE(bar->studentCountLabel()->isVisible(), shown);
        QCOMPARE(bar->studentCountIcon()->isVisible(), shown);
        QCOMPARE(bar->penButton()->isVisible(), !replay);
        QCOMPARE(bar->deviceButton()->isVisible(), !replay);
    }

    // User texts never turn into markup.
    void titleIsPlainText()
    {
        const QString name = QStringLiteral("<img src=x><b>Maths</b>");
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER, false, course(name));
        QLabel* title = window->titleBar()->titleLabel();
        QCOMPARE(title->text(), name);
        // The text alone proves little, since a rich-text label returns the same string; the
        // format is what keeps the tags from being rendered.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(window->titleBar()->studentCountLabel()->textFormat(), Qt::PlainText);
    }

    void countdownText_data()
    {
        QTest::addColumn<int>("secs");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::newRow("1200") << 1200 << 20 << 0;
        QTest::newRow("61") << 61 << 1 << 1;
        QTest::newRow("60") << 60 << 1 << 0;
        QTest::newRow("59") << 59 << 0 << 59;
        // 3601 s are 60 minutes and 1 second, and the minutes are taken modulo 60, which leaves 0
        // and 1.
        QTest::newRow("an hour and a second drops the hour") << 3601 << 0 << 1;
    }

    void countdownText()
    {
        QFETCH(int, secs);
        QFETCH(int, minute);
        QFETCH(int, second);
        QCOMPARE(ClassOverNotificationWidget::countdownText(secs),
                 text("IDS_CLASS_ALMOST_OVER").arg(minute).arg(second));
    }

    void badgeCountsDown_data()
    {
        QTest::addColumn<int>("secs");
        QTest::addColumn<int>("ticksToClose");
        QTest::newRow("61") << 61 << 61;
        QTest::newRow("1") << 1 << 1;
        // Nothing is left to count, yet the badge does not close at once: the first tick closes
        // it, and the same goes for negative times.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-5") << -5 << 1;
    }

    void badgeCountsDown()
    {
        QFETCH(int, secs);
        QFETCH(int, ticksToClose);
        QWidget parent;
        QPointer<ClassOverNotificationWidget> badge = new ClassOverNotificationWidget(secs, &parent);
        badge->show();
        // Ticks are called by hand, so no real minute has to pass. From 61, tick 1 shows the text
        // for 60 s and tick 60 the one for 1 s; tick 61, after the loop, closes the badge.
        for (int i = 1; i < ticksToClose; ++i) {
            badge->onTimeout();
            QCOMPARE(badge->text(), ClassOverNotificationWidget::countdownText(secs - i));
        }
        badge->onTimeout();
        QTRY_VERIFY(!badge);
    }

    void badgePlaceAndRebuild()
    {
        // Has to be set before the window is built; without a strip the window refuses to show the
        // badge, as noBadgeWithoutCameraStrip() checks.
        VX::classroomFactories().cameraStrip = fixedStrip;
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        window->onShowClassOverNotification(1200);
        QPointer<ClassOverNotificationWidget> badge = window->findChild<ClassOverNotificationWidget*>();
        QVERIFY(badge);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->size(), QSize(210, 36));
        const int bar = window->getTitlebarSize().height();
        const int strip = window->getCameraViewSize().height();
        QCOMPARE(strip, 120);
        // In a window 1200 wide this gives x 1200 - 210 - 60 = 930. Full screen moves the badge 20
        // px further from the right edge and 2 px up, and leaving it must restore the first place.
        // The badge has to follow at once, as nothing waits here.
        QCOMPARE(badge->pos(), QPoint(window->width() - 210 - 60, bar + strip + 42));
        window->enterFullScreen();
        QCOMPARE(badge->pos(), QPoint(window->width() - 210 - 80, bar + strip + 40));
        window->restoreNormalWindow();
        QCOMPARE(badge->pos(), QPoint(window->width() - 210 - 60, bar + strip + 42));
        // The fade-in ends with the shadow in place.
        QTRY_VERIFY(qobject_cast<VX::CustomAroundShadowEffect*>(badge->graphicsEffect()));

        emit window->signal_prepareRebuild();
        QTRY_VERIFY(!badge);
    }

    void noBadgeWithoutCameraStrip()
    {
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        window->onShowClassOverNotification(600);
        QVERIFY(!window->findChild<ClassOverNotificationWidget*>());
        QCOMPARE(LogCapture::count(QStringLiteral("show class over nitification failed")), 1);

        // A badge on a window without a strip sits at y 215.
        auto* badge = new ClassOverNotificationWidget(600, window);
        QCOMPARE(badge->pos(), QPoint(window->width() - 210 - 60, 215));
    }

    void rotateErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::newRow("3") << 3 << "IDS_STAGE_MAX_COUNT";
        QTest::newRow("4") << 4 << "IDS_LOCKED_MAX_ROTATE_GROUP";
        QTest::newRow("5") << 5 << "IDS_LOCKED_MAX_ROTATE_NOT_GROUP";
        // An empty key means that no toast is expected: types without a text of their own are
        // passed over.
        QTest::newRow("6") << 6 << "";
    }

    void rotateErrors()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        // The window is needed as the listener, though the test does not use it further. The toast
        // is checked right after emit, so it has to be shown within that call.
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        emit PStageManager::getInstance()->sigRotateErrorHappend(type);
        const QStringList expected = key.isEmpty() ? QStringList() : QStringList{text(key.toLatin1().constData())};
        QCOMPARE(shownToasts(), expected);
    }
};

VX_TEST_MAIN(TestClassroomWindowChrome)
#include "tst_classroomwindowchrome.moc"
