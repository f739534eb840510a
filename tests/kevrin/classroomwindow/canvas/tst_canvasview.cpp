#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "../classroomtestsupport.h"

#include "base/boardpalette.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/custommsgbox.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/main/box/gadgetboxview.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabanimation.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarbutton.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetprotocol.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"
#include "kevrin/pen/pensegment.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <thread>

using ClassroomTest::StandInView;
using ClassroomTest::courseware;
using VX::CanvasView;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

namespace {

// The member under test: the room entry, the sign-in and the answer sheet command use this same
// id, which is what makes the canvas take them for its own user.
constexpr uint kLocalUid = 100;
constexpr uint kHelperUid = 1;
constexpr uint kRoomId = 8080;

// An unchecked downcast: it holds only while the makers put in by installStandInViews(), or the
// test's own for kind 8, produce the views. A null view stays null.
StandInView* standIn(VX::CoursewareBaseWidget* view) { return static_cast<StandInView*>(view); }

// A canvas on a window of its own, as the canvas frame would hold it.
struct Canvas {
    // The window is not shown here. Tests that need visible, exposed or active widgets show it
    // themselves; the others run hidden and must ask with isHidden() or isVisibleTo() rather than
    // isVisible().
    explicit Canvas(int mode = VX::ClassModeLive)
    {
        window.resize(960, 540);
        canvas = new CanvasView(mode, &window);
        canvas->resize(960, 540);
    }
    QWidget window;
    // Owned by the window as its child, so it dies with this struct and must not be deleted by a
    // test.
    CanvasView* canvas = nullptr;
};

// The local client in the in-process room, entered with an identity, and a helper
// assistant that changes the local member's state bits.
class Room {
public:
    // The driver comes first because it holds the room, and the identity is set before the client
    // enters so that the join already carries it. The helper joins ahead of the client too, ready
    // to change its state. On false the destructor knows from m_entered whether there is a room to
    // leave.
    bool enter(uint identity)
    {
        m_driver = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_driver->setIdentity(kLocalUid, identity);
        if (m_driver->join(kHelperUid, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("helper")) != 0)
            return false;
        OrvixSdk::RoomParam param;
        param.uid = kLocalUid;
        param.room_id = kRoomId;
        if (VX::ZoneFrameWrapper::getInstance()->EnterRoom(param) != 0)
            return false;
        m_entered = true;
        ClassroomTest::settle();
        return true;
    }
    // Zero bits send nothing, so a row without rights keeps the state the join gave. Passing 0
    // does not take rights away; clearBits does that.
    bool setBits(uint bits)
    {
        if (bits && m_driver->userControl(kHelperUid, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid, bits) != 0)
            return false;
        ClassroomTest::settle();
        return true;
    }
    // The client leaves and the pending events are handled while the driver still exists; only
    // then is the driver dropped. Tests declare the Room after the Canvas, so this runs while the
    // canvas is still alive to hear of the leaving.
    ~Room()
    {
        if (m_entered)
            VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
        ClassroomTest::settle();
        m_driver.reset();
    }

    // Unlike setBits this sends the request whatever the bits are, zero included.
    bool clearBits(uint bits)
    {
        if (m_driver->userControl(kHelperUid, OrvixSdk::USER_CONTROL_CLEAR_STATE, kLocalUid, bits) != 0)
            return false;
        ClassroomTest::settle();
        return true;
    }
    // Valid only after enter() has made the driver; before that the pointer is null.
    VX::Test::OrvixDriver& driver() { return *m_driver; }

private:
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;
    bool m_entered = false;
};

// The real chat panel and member list on the canvas, as the program registers them.
void installRealPanels()
{
    // The QML type belongs to the process, while this function runs once per data row, so the
    // registration is guarded.
    static bool registered = false;
    if (!registered) {
        VX::ChatDisplayView::registerQmlType();
        registered = true;
    }
    // The makers are set on every call, outside the guard, because cleanup() clears them after
    // each row.
    VX::ClassroomFactories& f = VX::classroomFactories();
    f.chatPanel = [](QWidget* parent) -> QWidget* { return new VX::PublicChatView(parent); };
    f.userList = [](QWidget* parent) -> QWidget* {
        auto* dialog = new PUserListDialog(parent);
        // An explicitly hidden widget stays hidden when its parent is shown, so the list starts
        // closed and its bar button starts unpressed.
        dialog->hide();
        return dialog;
    };
}

// isVisibleTo(bar) asks whether a button would show if the bar did, so this also works on a window
// that was never shown. Ids come out in ascending order with 50 standing for the screenshot button
// at the end; a student with only the pen gives {0, 2, 5}.
QList<int> shownTools(VX::MainToolbarView* bar)
{
    QList<int> shown;
    for (int id = 0; id <= 6; ++id) {
        if (bar->toolButton(id)->isVisibleTo(bar))
            shown << id;
    }
    if (bar->screenshotButton()->isVisibleTo(bar))
        shown << 50;
    return shown;
}

// The bar disables the button of the tool in use, so the first disabled button is the current
// tool. With every button enabled the answer is -1.
int currentTool(VX::MainToolbarView* bar)
{
    for (int id = 0; id <= 6; ++id) {
        if (!bar->toolButton(id)->isEnabled())
            return id;
    }
    return -1;
}

// Null when the bar has no gadget box, which is how barsFollowTheLocalMember checks that only the
// teacher gets one. Callers that use the result directly must have entered as teacher.
VX::GadgetBoxView* gadgetBox(VX::MainToolbarView* bar)
{
    for (VX::BoxView* box : bar->boxViews()) {
        if (auto* gadgets = qobject_cast<VX::GadgetBoxView*>(box))
            return gadgets;
    }
    return nullptr;
}

// Writes one stroke from a foreign thread: down, the segments, up. Even segments hover with no
// pressure, odd ones touch with 0.5. Segment 1 runs from (1, 2) to (2, 4) with value 1, the
// numbers penEventsFromThread expects. The value is a quint8 and wraps from segment 256 on.
void postFromThread(CanvasView* canvas, int segments)
{
    std::thread pen([canvas, segments] {
        canvas->postPenDown();
        for (int i = 0; i < segments; ++i) {
            VX::PenSegment segment;
            segment.flags = (i % 2) ? VX::PenSegment::Touching : 0;
            segment.value = quint8(i);
            segment.x1 = i;
            segment.y1 = 2 * i;
            segment.x2 = i + 1;
            segment.y2 = 2 * i + 2;
            segment.pressure = (i % 2) ? 0.5 : 0.0;
            canvas->postPenPoint(segment);
        }
        canvas->postPenUp();
    });
    // The join keeps the thread from outliving the canvas it points to. It runs no event loop, so
    // what was posted to the GUI thread arrives only when the caller handles events.
    pen.join();
}

} // namespace

class TestCanvasView : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // A reference into m_services, so it must be declared after it.
    HttpServer& m_server = m_services.server();

private slots:
    // When this fails Qt Test runs none of the test functions, so they may count on the services
    // being up.
    void initTestCase() { QVERIFY(m_services.start()); }

    void cleanupTestCase() { m_services.stop(); }

    // Runs before every data row, not just every function. Several tests compare exact numbers of
    // log lines and requests, which would be off by whatever an earlier row left behind.
    void init()
    {
        ClassroomTest::installStandInViews();
        LogCapture::clear();
        m_server.clearRequests();
    }

    // Many makers capture a test's local variables by reference. They are cleared here, after the
    // test function has returned and its canvas has gone, so that none is called later with
    // dangling references.
    void cleanup() { ClassroomTest::clearFactories(); }

    void construction_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("live") << int(VX::ClassModeLive);
        QTest::newRow("replay") << int(VX::ClassModeReplay);
    }

    void construction()
    {
        QFETCH(int, mode);
        VX::ClassroomFactories& f = VX::classroomFactories();
        QHash<QString, QWidget*> parents;
        // The inner lambda copies the name, since the argument ends with the call, but shares the
        // map, which outlives the canvas.
        auto maker = [&parents](const QString& name) {
            return [&parents, name](QWidget* parent) {
                parents.insert(name, parent);
                return new QWidget(parent);
            };
        };
        f.userList = maker(QStringLiteral("userList"));
        f.handupView = maker(QStringLiteral("handupView"));
        f.uploadWidget = maker(QStringLiteral("uploadWidget"));
        f.chatPanel = maker(QStringLiteral("chatPanel"));
        QList<int> toolModes;
        f.setBoardToolMode = [&toolModes](int m) { toolModes << m; };
        QList<QObject*> connected;
        f.connectCanvas = [&connected](CanvasView* c) { connected << c; };
        // Values the constructor must overwrite: the checks below expect the counters back at 10
        // and 1, whatever an earlier class left in them.
        VX::setCurrentCoursewareId(77);
        VX::setCurrentZOrder(77);

        Canvas c(mode);
        CanvasView* canvas = c.canvas;
        QCOMPARE(canvas->objectName(), QStringLiteral("CanvasView"));
        QCOMPARE(parents.value(QStringLiteral("userList")), canvas);
        QCOMPARE(parents.value(QStringLiteral("handupView")), canvas);
        QCOMPARE(parents.value(QStringLiteral("uploadWidget")), canvas);
        QVERIFY(canvas->handupView()->isHidden());
        // Comparing whole lists also proves that each hook ran exactly once during construction.
        QCOMPARE(toolModes, QList<int>{0});
        QCOMPARE(connected, QList<QObject*>{canvas});
        QCOMPARE(VX::currentCoursewareId(), quint16(10));
        QCOMPARE(VX::currentZOrder(), quint16(1));
        QVERIFY(canvas->acceptDrops());
        if (mode == VX::ClassModeLive) {
            QVERIFY(canvas->tabBar());
            QVERIFY(canvas->tabBar()->isHidden());
            // The chat panel hangs on the canvas's parent window, while the other panels are
            // children of the canvas itself. In replay neither the panel nor the tab bar is made,
            // so their getters give null and callers have to check.
            QCOMPARE(parents.value(QStringLiteral("chatPanel")), &c.window);
            QVERIFY(canvas->chatView()->isHidden());
        } else {
            QVERIFY(!canvas->tabBar());
            QVERIFY(!parents.contains(QStringLiteral("chatPanel")));
            QVERIFY(!canvas->chatView());
        }
    }

    void factory_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("made");
        // Kinds 1 to 7 have a view; 0, 8 and 9 stand for the values on either side of that range.
        for (int kind = 0; kind <= 9; ++kind)
            QTest::newRow(qPrintable(QStringLiteral("kind %1").arg(kind))) << kind << (kind >= 1 && kind <= 7);
    }

    void factory()
    {
        QFETCH(int, kind);
        QFETCH(bool, made);
        // A maker for pictures exists too: the canvas still makes no picture view.
        VX::classroomFactories().coursewareViews.insert(
            8, [](VX::ClassMode m, const VX::CoursewareInfo& i, QWidget* p) { return new StandInView(m, i, p); });
        Canvas c;
        CanvasView* canvas = c.canvas;
        VX::CoursewareBaseWidget* view = canvas->createCoursewareView(courseware(30, kind, 1, QStringLiteral("f")));
        // A refused kind must leave no trace at all: a null view, no entry under id 30 and no tab.
        QCOMPARE(view != nullptr, made);
        QCOMPARE(canvas->coursewares().contains(30), made);
        QCOMPARE(canvas->tabBar()->tabCount(), made ? 1 : 0);
        if (!made)
            return;
        QCOMPARE(view->parentWidget(), canvas->container());
        QCOMPARE(view->size(), canvas->container()->size());
        QCOMPARE(view->coursewareType(), kind);
        QCOMPARE(view->classMode(), VX::ClassModeLive);
        // The factory does not show the view.
        QVERIFY(view->isHidden());
        QCOMPARE(canvas->tabBar()->tab(30)->title(), QStringLiteral("f"));
    }

    void emptyFactoryMakesNothing()
    {
        // Kind 3 is normally makeable, so the null result here comes from the absent maker alone.
        VX::classroomFactories().coursewareViews.remove(3);
        Canvas c;
        QVERIFY(!c.canvas->createCoursewareView(courseware(31, 3)));
        QVERIFY(c.canvas->coursewares().isEmpty());
        QCOMPARE(c.canvas->tabBar()->tabCount(), 0);
    }

    // Trigger commands and click records find only an open deck by their id; another view of
    // that id or none at all leaves a warning.
    void slideTriggersWithoutTheirDeck()
    {
        Canvas c;
        QVERIFY(c.canvas->createCoursewareView(courseware(30, VX::CoursewarePpt)));
        auto trigger = std::make_shared<VX::PPTTriggerSyncCommand>();
        trigger->cw_id = 30;
        trigger->flag = 4;
        c.canvas->HandlePPTTriggerCmd(trigger, 7);
        trigger->cw_id = 44;
        c.canvas->HandlePPTTriggerCmd(trigger, 7);
        auto click = std::make_shared<VX::PPTH5TriggerSyncCommand>();
        click->cw_id = 30;
        c.canvas->handlePPTH5TriggerCmd(click);
        // Records of other types are not taken for either.
        c.canvas->HandlePPTTriggerCmd(click, 7);
        c.canvas->handlePPTH5TriggerCmd(trigger);
        QCOMPARE(LogCapture::count(QStringLiteral("Can't find the target ppt view for ppt trigger cmd: 30")), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("Can't find the target ppt view for ppt trigger cmd: 44")), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("Can't find the target ppt view for ppt h5 trigger cmd: 30")), 1);
        // The shorter text matches all the warnings: 30 and 44 from the first handler and 30 from
        // the second. A total of 3 therefore means that the two calls with the wrong record type
        // logged nothing.
        QCOMPARE(LogCapture::count(QStringLiteral("Can't find the target ppt view")), 3);
    }

    void frontmostAndClosing()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        c.window.show();
        // Guarded pointers, because closing destroys the views and the test then has to see that
        // they are gone.
        QMap<quint16, QPointer<VX::CoursewareBaseWidget>> views;
        // Pairs of id and depth. 12 and 13 share the top depth 3, so 12 wins by its lower id; with
        // 12 closed the order is 13, then 14 at depth 2.
        const QList<QPair<quint16, quint16>> depths{{11, 1}, {12, 3}, {13, 3}, {14, 2}};
        for (const auto& d : depths)
            views.insert(d.first, canvas->createCoursewareView(courseware(d.first, 1, d.second)));
        // This only names the front view by depth and does not show it. Until switchToCourseware
        // is called the canvas has no current courseware.
        QCOMPARE(canvas->frontmostCourseware(), views.value(12).data());
        canvas->switchToCourseware(canvas->frontmostCourseware());
        QCOMPARE(canvas->currentCourseware(), views.value(12).data());
        QCOMPARE(canvas->tabBar()->currentId(), quint16(12));
        QVERIFY(views.value(12)->isVisible());

        // Closing the front tab: the highest depth left, the lowest id among equals.
        canvas->onTabClosed(12);
        // Already null when the call returns: the view is destroyed at once and not by a deferred
        // delete, so callers must not touch it afterwards.
        QVERIFY(!views.value(12));
        QCOMPARE(canvas->currentCourseware(), views.value(13).data());
        QCOMPARE(standIn(views.value(13))->calls.last(), QStringLiteral("foreground"));
        // A tab behind: the front stays.
        canvas->onTabClosed(11);
        QCOMPARE(canvas->currentCourseware(), views.value(13).data());
        // The view asks to be closed: the tab bar closes it as its button would.
        emit views.value(13)->shouldClose(13);
        QVERIFY(!views.value(13));
        QCOMPARE(canvas->currentCourseware(), views.value(14).data());
        int shown = 0;
        for (auto* v : canvas->coursewares())
            shown += v->isVisible() ? 1 : 0;
        QCOMPARE(shown, 1);
        canvas->onTabClosed(14);
        QVERIFY(!canvas->currentCourseware());
        QVERIFY(!canvas->frontmostCourseware());
        QVERIFY(canvas->coursewares().isEmpty());
        // The view leaves the canvas at once but its tab may take longer, so the count is polled
        // instead of compared straight away.
        QTRY_COMPARE(canvas->tabBar()->tabCount(), 0);
        // Ids not open change nothing.
        canvas->onTabClosed(99);
        canvas->closeCourseware(99);
    }

    void tabClick()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        c.window.show();
        auto* behind = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        auto* front = standIn(canvas->createCoursewareView(courseware(12, 2, 2)));
        // Puts the depth counter level with the front view, so the click must raise the clicked
        // view to the next number, 2 + 1 = 3.
        VX::setCurrentZOrder(2);
        canvas->switchToCourseware(front);
        // A tab that is still animating could move from under the click, so the test waits for it
        // to come to rest.
        QTRY_VERIFY(!canvas->tabBar()->tab(11)->animation()->isRunning());
        QTest::mouseClick(canvas->tabBar()->tab(11)->tabButton(), Qt::LeftButton);
        QCOMPARE(canvas->currentCourseware(), behind);
        QCOMPARE(behind->zOrder(), quint16(3));
        QVERIFY(behind->calls.contains(QStringLiteral("sync")));
        // Only the last recorded call counts: whatever the front view was told before, being sent
        // to the background must be what it heard last.
        QCOMPARE(front->calls.mid(front->calls.size() - 1), QStringList{QStringLiteral("background")});
        QVERIFY(front->isHidden());
        QCOMPARE(canvas->tabBar()->currentId(), quint16(11));
        // A click on the front tab does nothing more.
        behind->calls.clear();
        // The signal is emitted directly to reach the canvas's handler. Tab 11 is current by now,
        // so the handler must leave the view alone, without another sync or raise.
        emit canvas->tabBar()->tabClicked(11);
        QVERIFY(behind->calls.isEmpty());
    }

    void replacingAnOpenId()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        QPointer<VX::CoursewareBaseWidget> first =
            canvas->createCoursewareView(courseware(20, 1, 1, QStringLiteral("first")));
        canvas->switchToCourseware(first);
        QPointer<VX::CoursewareBaseWidget> second =
            canvas->createCoursewareView(courseware(20, 2, 1, QStringLiteral("second")));
        // Opening an id again destroys the old view before the call returns, so the map never
        // holds two views for one id.
        QVERIFY(!first);
        QVERIFY(second);
        QCOMPARE(canvas->coursewares().size(), 1);
        QCOMPARE(canvas->coursewares().value(20), second.data());
        // The replaced view was the current one and the new one does not inherit that place. The
        // caller has to switch to it.
        QVERIFY(!canvas->currentCourseware());
        QCOMPARE(canvas->tabBar()->tabCount(), 1);
        QCOMPARE(canvas->tabBar()->tab(20)->title(), QStringLiteral("second"));
        // Gives a delayed removal of the old tab time to run. It goes by the same id 20, so this
        // is where it would wrongly take the new tab with it.
        QTest::qWait(350);
        QCOMPARE(canvas->tabBar()->tabCount(), 1);
        // tabCount() tells what the bar lists, while this counts the widgets that exist, so a
        // leftover old tab would show up here.
        QCOMPARE(canvas->tabBar()->findChildren<VX::MainTabView*>().size(), 1);
    }

    void closingPostsRoomRequests_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("gameUrl");
        QTest::addColumn<QList<int>>("urlIds");
        // The last column lists the expected requests in order. Kind 7 posts to 60 and a game
        // address posts to 62; the two conditions are independent, so the last row expects both,
        // 62 first.
        QTest::newRow("document") << 2 << false << QList<int>{};
        QTest::newRow("web courseware") << 7 << false << QList<int>{60};
        QTest::newRow("game board") << 1 << true << QList<int>{62};
        QTest::newRow("web game") << 7 << true << QList<int>{62, 60};
    }

    void closingPostsRoomRequests()
    {
        QFETCH(int, kind);
        QFETCH(bool, gameUrl);
        QFETCH(QList<int>, urlIds);
        Canvas c;
        VX::CourseInfo course;
        course.course_id = QStringLiteral("course-9");
        // The course id becomes the roomid in the request body, so it has to be given before the
        // courseware is closed.
        c.canvas->SetCourseInfo(course);
        VX::CoursewareInfo info = courseware(40, kind, 1);
        // Game rows take an address that starts with the server's own entry 61; the others point
        // to a foreign host. The address alone makes the difference, as the kind varies
        // separately.
        info.original_file_url = gameUrl ? VX::ServerUrlTable::GetInstance()->GetUrl(61) + "/eye/index.html"
                                         : QStringLiteral("http://files.example/a.html");
        c.canvas->createCoursewareView(info);
        c.canvas->closeCourseware(40);
        if (!urlIds.isEmpty())
            QVERIFY(m_server.waitForRequests(urlIds.size(), 5000));
        // Leaves time for a surplus request to arrive. In the row that expects none, nothing else
        // is waited for, so without this pause the count could pass too early.
        QTest::qWait(100);
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), urlIds.size());
        for (int i = 0; i < urlIds.size(); ++i) {
            QCOMPARE(requests.at(i).path, VX::Test::apiPath(urlIds.at(i)));
            QCOMPARE(requests.at(i).body, QByteArray("{\"roomid\":\"course-9\"}"));
            QCOMPARE(requests.at(i).headerValues("Content-Type"), QList<QByteArray>{"application/json"});
        }
    }

    void permissions_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("operable");
        QTest::addColumn<bool>("penOperable");
        QTest::addColumn<bool>("tabBarShown");
        using namespace OrvixSdk;
        // The teacher may operate by identity alone, whereas students and assistants need the
        // authorisation bit. The pen bit opens only the pen: the tabs stay locked and their bar
        // hidden.
        QTest::newRow("teacher") << uint(IDENTITY_TEACHER) << 0u << true << true << true;
        QTest::newRow("authorised student") << uint(IDENTITY_STUDENT) << uint(USER_STATE_AUTH) << true << true
                                            << true;
        QTest::newRow("pen-only student") << uint(IDENTITY_STUDENT) << uint(USER_STATE_PEN) << false << true << false;
        QTest::newRow("plain student") << uint(IDENTITY_STUDENT) << 0u << false << false << false;
        QTest::newRow("assistant") << uint(IDENTITY_ASSISTANT) << 0u << false << false << false;
        QTest::newRow("authorised assistant") << uint(IDENTITY_ASSISTANT) << uint(USER_STATE_AUTH) << true << true
                                              << true;
    }

    void permissions()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(bool, operable);
        QFETCH(bool, penOperable);
        QFETCH(bool, tabBarShown);
        Canvas c;
        CanvasView* canvas = c.canvas;
        // Opened before the room is entered, so the checks on it show that rights reach views that
        // are already there and not only later ones.
        auto* view = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        Room room;
        QVERIFY(room.enter(identity));
        QVERIFY(room.setBits(bits));
        QCOMPARE(canvas->isOperable(), operable);
        QCOMPARE(canvas->isPenOperable(), penOperable);
        QCOMPARE(canvas->tabBar()->isEditable(), operable);
        QCOMPARE(!canvas->tabBar()->isHidden(), tabBarShown);
        QCOMPARE(view->coursewareInfo().operable, operable);
        QCOMPARE(view->coursewareInfo().pen_operable, penOperable);
        // The flag is formatted as a number, so the recorded call reads "operable 1" or "operable
        // 0".
        QVERIFY(view->calls.contains(QStringLiteral("operable %1").arg(operable)));
    }

    void penEventsFromThread_data()
    {
        QTest::addColumn<bool>("penOperable");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("touches");
        // Points are the segments that must arrive, touches the down and up events. With rights
        // and an active window that is 50 + 2 = 52. Without an active window the segments are
        // dropped but down and up still arrive, 2 in all. Without rights nothing does.
        QTest::newRow("may write, active") << true << true << 50 << 2;
        QTest::newRow("may write, no active window") << true << false << 0 << 2;
        QTest::newRow("may not write") << false << true << 0 << 0;
    }

    void penEventsFromThread()
    {
        QFETCH(bool, penOperable);
        QFETCH(bool, active);
        QFETCH(int, points);
        QFETCH(int, touches);
        Canvas c;
        CanvasView* canvas = c.canvas;
        auto* view = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        // The first argument holds the state bits, the second says whether the member is the
        // teacher. Calling it directly spares the test a room.
        canvas->applyPermissions(penOperable ? uint(OrvixSdk::USER_STATE_PEN) : 0u, false);
        if (active) {
            c.window.show();
            c.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&c.window));
        }
        postFromThread(canvas, 50);
        QTRY_COMPARE(view->pens.size(), points + touches);
        // The polled comparison above ends as soon as the number fits, at once where 0 is
        // expected. Flushing the queue and comparing again catches events that come beyond it.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(view->pens.size(), points + touches);
        if (!touches)
            return;
        QCOMPARE(view->pens.first().action, int(VX::PenEvent::PenDown));
        QCOMPARE(view->pens.first().from, QPointF());
        QCOMPARE(view->pens.last().action, int(VX::PenEvent::PenUp));
        if (!points)
            return;
        // Index 0 is the pen down, so segment i sits at index i + 1. This is segment 0, even and
        // therefore a hover, from (0, 0) to (1, 2).
        const StandInView::Pen hover = view->pens.at(1);
        QCOMPARE(hover.action, int(VX::PenEvent::PenHover));
        QCOMPARE(hover.from, QPointF(0, 0));
        QCOMPARE(hover.to, QPointF(1, 2));
        QCOMPARE(hover.pressure, 0.0);
        const StandInView::Pen touch = view->pens.at(2);
        QCOMPARE(touch.action, int(VX::PenEvent::PenMove));
        QCOMPARE(touch.from, QPointF(1, 2));
        QCOMPARE(touch.to, QPointF(2, 4));
        QCOMPARE(touch.value, 1);
        QCOMPARE(touch.pressure, 0.5);
    }

    // The GUI thread changes the rights while a pen thread writes: what the pen thread reads
    // are copies written on the GUI thread (checked under ThreadSanitizer).
    void rightsChangeWhileThePenWrites()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        auto* view = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        c.window.show();
        c.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&c.window));
        // Atomic because the pen thread sets it while the GUI thread reads it as its loop
        // condition.
        std::atomic<bool> done{false};
        std::thread pen([canvas, &done] {
            VX::PenSegment segment;
            segment.flags = VX::PenSegment::Touching;
            for (int i = 0; i < 5000; ++i) {
                segment.x1 = i;
                canvas->postPenPoint(segment);
            }
            done = true;
        });
        // Even rounds take the pen away and odd rounds give it back, for as long as the thread
        // writes. Handling events within the loop delivers the segments between changes, so
        // posting, delivery and changes of rights overlap.
        for (int round = 0; !done; ++round) {
            canvas->applyPermissions(round % 2 ? uint(OrvixSdk::USER_STATE_PEN) : 0u, false);
            QCoreApplication::processEvents();
        }
        pen.join();
        // The order matters for the count below: the thread has ended, the pen is shut, and then
        // the queue is emptied, so that nothing can arrive any more.
        canvas->applyPermissions(0, false);
        QCoreApplication::sendPostedEvents();
        const int delivered = view->pens.size();
        // How many segments fall into a round with rights depends on timing, so only the upper
        // bound can be checked.
        QVERIFY(delivered <= 5000);
        canvas->postPenDown();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(view->pens.size(), delivered);
    }

    // Every rights call starts the member from the tools its rights give, even when they are
    // the rights it held: a rights bit that leaves the tool set as it is, the same rights given
    // again, or the class entered anew after a reset. The tool, width and colour the member
    // chose meanwhile do not stay.
    void toolsStartAfreshOnEveryRightsCall_data()
    {
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<uint>("againBits");
        QTest::addColumn<bool>("resetFirst");
        QTest::addColumn<int>("tool");
        QTest::addColumn<QColor>("colour");
        const uint pen = OrvixSdk::USER_STATE_PEN;
        const uint stage = OrvixSdk::USER_STATE_STAGE;
        const uint auth = OrvixSdk::USER_STATE_AUTH;
        // The pen's default colour in the full set and in the writing set.
        const QColor full = VX::castToColor(VX::BoardColorRed);
        const QColor writing = VX::castToColor(VX::BoardColorBlue);
        // The writing set starts on tool 2 with blue, the full set on tool 0 with red.
        QTest::newRow("pen, the stage bit added") << pen << false << (pen | stage) << false << 2 << writing;
        QTest::newRow("pen, given again") << pen << false << pen << false << 2 << writing;
        QTest::newRow("pen, entered anew") << (pen | stage) << false << (pen | stage) << true << 2 << writing;
        QTest::newRow("authorised, given again") << auth << false << auth << false << 0 << full;
        QTest::newRow("teacher, entered anew") << 0u << true << 0u << true << 0 << full;
        // The invalid colour marks the row whose new rights leave no writing tool, so the test
        // expects the chosen colour to be kept instead of a default.
        QTest::newRow("pen taken") << pen << false << stage << false << 0 << QColor();
    }

    void toolsStartAfreshOnEveryRightsCall()
    {
        QFETCH(uint, bits);
        QFETCH(bool, teacher);
        QFETCH(uint, againBits);
        QFETCH(bool, resetFirst);
        QFETCH(int, tool);
        QFETCH(QColor, colour);
        Canvas c;
        CanvasView* canvas = c.canvas;
        VX::MainToolbarView* bar = canvas->toolBar();
        QVERIFY(bar);
        VX::BoardGlobalData* board = VX::BoardGlobalData::getInstance();
        canvas->applyPermissions(bits, teacher);
        // Tool 5 belongs to both the writing set and the full set and is the starting tool of
        // neither, so a tool that wrongly stayed would show in every row.
        bar->selectTool(5);
        QCOMPARE(currentTool(bar), 5);
        const QColor chosen(0x12, 0x34, 0x56);
        // The colour and the width 12 match no default, so finding them again after the second
        // rights call can only mean that they were kept.
        board->setWritingColor(chosen);
        board->setWritingWidth(12);

        if (resetFirst)
            canvas->reset();
        canvas->applyPermissions(againBits, teacher);
        // In rows with the same rights twice this is the real check: the second call must do its
        // work again and not return early because nothing changed.
        QCOMPARE(currentTool(bar), tool);
        if (colour.isValid()) {
            QCOMPARE(board->writingColor(), colour);
            QCOMPARE(board->writingWidth(), 4);
        } else {
            // Only the click tool: what the member chose to write with stays for later.
            QCOMPARE(board->writingColor(), chosen);
            QVERIFY(bar->isHidden());
        }
    }

    void penEventsGoToTheFrontmost()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        auto* low = standIn(canvas->createCoursewareView(courseware(11, 1, 5)));
        auto* high = standIn(canvas->createCoursewareView(courseware(12, 1, 6)));
        canvas->applyPermissions(0, true);
        // Neither view was made current with switchToCourseware. The pen still finds its target by
        // depth, 6 over 5.
        canvas->postPenDown();
        QTRY_COMPARE(high->pens.size(), 1);
        QCOMPARE(low->pens.size(), 0);
    }

    void reset()
    {
        VX::ClassroomFactories& f = VX::classroomFactories();
        QStringList hooks;
        f.userList = [](QWidget* parent) { return new QWidget(parent); };
        // Noting the class name of the argument shows that the hook is handed the list built by
        // the userList maker above.
        f.clearRoomUsers = [&hooks](QWidget* list) { hooks << QStringLiteral("clearRoomUsers:") + list->metaObject()->className(); };
        f.resetGadgets = [&hooks] { hooks << QStringLiteral("resetGadgets"); };
        f.clearBoardViewManager = [&hooks] { hooks << QStringLiteral("clearBoardViewManager"); };
        Canvas c;
        CanvasView* canvas = c.canvas;
        QPointer<VX::CoursewareBaseWidget> a = canvas->createCoursewareView(courseware(11, 1, 1));
        QPointer<VX::CoursewareBaseWidget> b = canvas->createCoursewareView(courseware(12, 7, 2));
        canvas->switchToCourseware(b);
        canvas->applyPermissions(0, true);
        // Moved away from their starting values so that the return to 10 and 1 is visible.
        VX::setCurrentCoursewareId(30);
        VX::setCurrentZOrder(30);

        canvas->reset();
        // Both views are gone when reset() returns, the current one included, so pointers to
        // coursewares must not be kept across it.
        QVERIFY(!a && !b);
        QVERIFY(canvas->coursewares().isEmpty());
        QVERIFY(!canvas->currentCourseware());
        QVERIFY(!canvas->isPenOperable());
        QCOMPARE(canvas->tabBar()->tabCount(), 0);
        QCOMPARE(canvas->tabBar()->currentId(), quint16(0));
        QCOMPARE(VX::currentCoursewareId(), quint16(10));
        QCOMPARE(VX::currentZOrder(), quint16(1));
        // The list fixes the order as well as the number of calls: room users first, then gadgets,
        // then the board view manager.
        QCOMPARE(hooks, (QStringList{QStringLiteral("clearRoomUsers:QWidget"), QStringLiteral("resetGadgets"),
                                     QStringLiteral("clearBoardViewManager")}));
        // The pen is shut until the rights come again.
        auto* later = standIn(canvas->createCoursewareView(courseware(13, 1, 1)));
        canvas->postPenDown();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(later->pens.size(), 0);
    }

    void answerCardPerIdentity_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("cardClass");
        QTest::newRow("teacher") << 9u << "VX::AnswerCardTeacher";
        QTest::newRow("assistant") << 12u << "VX::AnswerCardAdmin";
        QTest::newRow("student") << 6u << "VX::AnswerCardStudent";
        // An empty name means that no card is made for this identity; the test then ends after
        // that check.
        QTest::newRow("observer") << 3u << "";
    }

    void answerCardPerIdentity()
    {
        QFETCH(uint, identity);
        QFETCH(QString, cardClass);
        Canvas c;
        CanvasView* canvas = c.canvas;
        VX::AnswerCardSyncCmd prepared;
        prepared.type = 0;
        prepared.options = {"ABCD"};
        prepared.results = {"B"};
        // Before any status there is no card: commands are dropped.
        canvas->OnSyncAnswerCard(prepared);
        QCOMPARE(canvas->answerCard(), nullptr);
        // Nobody signed in: the status is dropped too.
        VX::UserConfig::DestroyInstance();
        Room room;
        QVERIFY(room.enter(identity));
        canvas->handleAnswerCardCmd(VX::AnswerCardGadgetStatus());
        QCOMPARE(canvas->answerCard(), nullptr);

        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13900000003"), QStringLiteral("Me")));
        // The other tests run signed out.
        const std::unique_ptr<void, void (*)(void*)> signOut(this, [](void*) { VX::UserConfig::DestroyInstance(); });
        canvas->handleAnswerCardCmd(VX::AnswerCardGadgetStatus());
        QPointer<VX::AnswerCard> card = canvas->answerCard();
        QCOMPARE(card ? QString::fromLatin1(card->metaObject()->className()) : QString(), cardClass);
        if (!card)
            return;
        QCOMPARE(card->parent(), canvas);
        QCOMPARE(card->parentWidget(), canvas);
        // Later states are ignored while the card exists.
        canvas->handleAnswerCardCmd(VX::AnswerCardGadgetStatus());
        QCOMPARE(canvas->answerCard(), card.data());

        // Guarded, since reset() has to take this window away along with the card.
        QPointer<QWidget> window;
        if (identity == 6) {
            canvas->OnSyncAnswerCard(prepared);
            window = static_cast<VX::AnswerCardStudent*>(card.data())->choiceWidget();
        } else {
            // Button 103 must leave the setting window unmade; 104 is the one that opens it, and
            // only for the teacher. The assistant's card goes through the same cast, which
            // requires its class to derive from AnswerCardTeacher.
            canvas->onToolbarButtonClicked(103);
            QCOMPARE(static_cast<VX::AnswerCardTeacher*>(card.data())->settingWidget(), nullptr);
            canvas->onToolbarButtonClicked(104);
            window = static_cast<VX::AnswerCardTeacher*>(card.data())->settingWidget();
        }
        // The assistant never poses a card.
        QCOMPARE(window.isNull(), identity == 12);
        if (window)
            QCOMPARE(window->parentWidget(), canvas);
        canvas->reset();
        // The card is destroyed within reset(), whereas its window may go a little later, which is
        // why the next check polls.
        QVERIFY(!card);
        QTRY_VERIFY(!window);
        QCOMPARE(canvas->answerCard(), nullptr);
    }

    void replayMode()
    {
        Canvas c(VX::ClassModeReplay);
        CanvasView* canvas = c.canvas;
        QVERIFY(!canvas->tabBar());
        auto* view = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        QVERIFY(view);
        QCOMPARE(view->classMode(), VX::ClassModeReplay);
        canvas->switchToCourseware(view);
        QCOMPARE(canvas->currentCourseware(), view);
        // Without a tab bar the view's wish to close goes unheard, so the courseware stays until
        // closeCourseware is called directly.
        emit view->shouldClose(11);
        QCOMPARE(canvas->coursewares().size(), 1);
        // Even the strongest rights, the authorisation bit and the teacher flag together, open
        // neither operation nor pen in replay.
        canvas->applyPermissions(OrvixSdk::USER_STATE_AUTH, true);
        QVERIFY(!canvas->isOperable());
        canvas->postPenDown();
        QCoreApplication::sendPostedEvents();
        QVERIFY(view->pens.isEmpty());
        canvas->closeCourseware(11);
        QVERIFY(canvas->coursewares().isEmpty());
    }

    void classLife()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        auto* board = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        auto* web = standIn(canvas->createCoursewareView(courseware(12, 7, 1)));
        // Only the web courseware, kind 7, is told to close its context. The board of kind 1 must
        // not receive the call.
        canvas->closeWebContexts();
        QVERIFY(!board->calls.contains(QStringLiteral("closeContext")));
        QVERIFY(web->calls.contains(QStringLiteral("closeContext")));
        canvas->Pause();
        canvas->Resume();
        for (StandInView* v : {board, web})
            QCOMPARE(v->calls.mid(v->calls.size() - 2), (QStringList{"pause", "resume"}));
        canvas->setReplayPause(true);
        QCOMPARE(LogCapture::count(QStringLiteral("break on this line")), 2);

        canvas->switchToCourseware(web);
        QVERIFY(!canvas->getCurrentBoardView());
        canvas->switchToCourseware(board);
        QVERIFY(!canvas->getCurrentBoardView());
    }

    void layout()
    {
        VX::classroomFactories().handupView = [](QWidget* parent) {
            auto* list = new QWidget(parent);
            // A fixed width makes the centring checkable: on a canvas 800 wide the list has to sit
            // at x = (800 - 200) / 2 = 300.
            list->resize(200, 100);
            return list;
        };
        Canvas c;
        CanvasView* canvas = c.canvas;
        auto* view = canvas->createCoursewareView(courseware(11, 1, 1));
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        // Only the canvas is resized and not its window, so the sizes below come from the canvas's
        // own layout.
        canvas->resize(800, 450);
        QCOMPARE(canvas->container()->size(), QSize(800, 450));
        QCOMPARE(view->size(), QSize(800, 450));
        QCOMPARE(canvas->tabBar()->pos(), QPoint(0, 5));
        QCOMPARE(canvas->handupView()->pos(), QPoint(300, 5 + 35 + 10));
    }

    // The bars as the local member's join and rights set them up.
    void barsFollowTheLocalMember_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QList<int>>("tools");
        QTest::addColumn<bool>("toolbox");
        QTest::addColumn<bool>("handUp");
        QTest::addColumn<int>("gadgetRole");
        QTest::addColumn<bool>("chatHost");
        using namespace OrvixSdk;
        const QList<int> all{0, 1, 2, 3, 4, 5, 6, 50};
        QTest::newRow("teacher") << uint(IDENTITY_TEACHER) << 0u << all << true << false << 1 << true;
        QTest::newRow("authorised student") << uint(IDENTITY_STUDENT) << uint(USER_STATE_AUTH) << all << false << true
                                            << 2 << false;
        // Besides the set of tools, these rows fix the gadget role, 1 for the teacher, 2 for
        // students and 3 for the rest, and whether the chat panel disregards a mute.
        QTest::newRow("pen-only student") << uint(IDENTITY_STUDENT) << uint(USER_STATE_PEN) << QList<int>{0, 2, 5}
                                          << false << true << 2 << false;
        QTest::newRow("plain student") << uint(IDENTITY_STUDENT) << 0u << QList<int>{} << false << true << 2 << false;
        QTest::newRow("assistant") << uint(IDENTITY_ASSISTANT) << 0u << QList<int>{} << false << false << 3 << true;
        QTest::newRow("observer") << uint(IDENTITY_OBSERVER) << 0u << QList<int>{} << false << false << 3 << false;
    }

    void barsFollowTheLocalMember()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(QList<int>, tools);
        QFETCH(bool, toolbox);
        QFETCH(bool, handUp);
        QFETCH(int, gadgetRole);
        QFETCH(bool, chatHost);
        // The chat panel reads the signed-in member, as in class.
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13900000003"), QStringLiteral("Me")));
        const std::unique_ptr<void, void (*)(void*)> signOut(this, [](void*) { VX::UserConfig::DestroyInstance(); });
        // Must come before the canvas is built, because the canvas calls the makers in its
        // constructor.
        installRealPanels();
        Canvas c;
        CanvasView* canvas = c.canvas;
        VX::MainToolbarView* bar = canvas->toolBar();
        VX::MainBottombarView* bottom = canvas->bottomBar();
        QVERIFY(bar);
        QVERIFY(bottom);
        QCOMPARE(bar->parentWidget(), &c.window);
        QCOMPARE(bottom->parentWidget(), &c.window);
        QVERIFY(bar->isHidden());
        QVERIFY(bottom->isHidden());
        // The manager is a singleton and still holds the role of the row before. Zero is no
        // expected value, so the check below passes only if this join set the role.
        VX::GadgetsManager::getInstance()->setRole(0);

        Room room;
        QVERIFY(room.enter(identity));
        QVERIFY(room.setBits(bits));
        QCOMPARE(!bar->isHidden(), !tools.isEmpty());
        if (!tools.isEmpty())
            QCOMPARE(shownTools(bar), tools);
        // Without writing rights the click tool is the current one.
        QCOMPARE(currentTool(bar), (tools == QList<int>{0, 2, 5}) ? 2 : 0);
        QCOMPARE(!bar->toolboxButton()->isHidden(), toolbox);
        QCOMPARE(gadgetBox(bar) != nullptr, toolbox);
        // The gadget box is the fifth one, present only for the teacher; the other four exist for
        // everybody, even while the bar is hidden.
        QCOMPARE(bar->boxViews().size(), toolbox ? 5 : 4);
        QVERIFY(!bottom->isHidden());
        QCOMPARE(!bottom->button(1)->isHidden(), handUp);
        QCOMPARE(VX::GadgetsManager::getInstance()->role(), gadgetRole);
        QCOMPARE(VX::GadgetsManager::getInstance()->canvasView(), static_cast<QWidget*>(canvas));
        // Members enter allowed to chat; only a host's panel ignores a mute.
        auto* chat = qobject_cast<VX::PublicChatView*>(canvas->chatView());
        QVERIFY(chat);
        QVERIFY(!chat->isBlocked());
        QVERIFY(room.clearBits(OrvixSdk::USER_STATE_CHAT));
        QCOMPARE(chat->isBlocked(), !chatHost);
        QVERIFY(room.setBits(OrvixSdk::USER_STATE_CHAT));
        QVERIFY(!chat->isBlocked());
    }

    void praiseItemsFollowTheCourse_data()
    {
        QTest::addColumn<int>("canGiveScore");
        QTest::addColumn<bool>("praise");
        QTest::newRow("scores and praise") << 1 << true;
        QTest::newRow("neither") << 0 << false;
        // Only the exact value 1 shows the praise card button, so 2 hides it although it is not
        // zero. The praise list follows its own switch regardless.
        QTest::newRow("score value 2, praise") << 2 << true;
    }

    void praiseItemsFollowTheCourse()
    {
        QFETCH(int, canGiveScore);
        QFETCH(bool, praise);
        Canvas c;
        VX::CourseInfo info;
        info.can_give_score = canGiveScore;
        info.praiseEnabled = praise;
        // Given before the join, the switches reach the toolbox made at the join.
        c.canvas->SetCourseInfo(info);
        Room room;
        QVERIFY(room.enter(OrvixSdk::IDENTITY_TEACHER));
        VX::GadgetBoxView* gadgets = gadgetBox(c.canvas->toolBar());
        QVERIFY(gadgets);
        QCOMPARE(gadgets->rootObject()->property("praiseCardButtonVisible").toBool(), canGiveScore == 1);
        QCOMPARE(gadgets->rootObject()->property("praiseListButtonVisible").toBool(), praise);
        // And a later course record reaches the toolbox already made.
        info.praiseEnabled = !praise;
        c.canvas->SetCourseInfo(info);
        QCOMPARE(gadgets->rootObject()->property("praiseListButtonVisible").toBool(), !praise);
        // Only the second record carries the flipped value, so exactly one such line is expected.
        QCOMPARE(LogCapture::count(QStringLiteral("course_info.praiseEnabled=%1").arg(!praise)), 1);
    }

    // The tool bar sits at the right edge, centred, the bottom bar in the bottom-right corner;
    // a collapsed tool bar stays collapsed when the canvas lays the bars out again.
    void barsPlaced()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        Room room;
        QVERIFY(room.enter(OrvixSdk::IDENTITY_TEACHER));
        VX::MainToolbarView* bar = canvas->toolBar();
        VX::MainBottombarView* bottom = canvas->bottomBar();
        QVERIFY(bar->isVertical());
        // The expected position is computed from the bar's own size, so the test waits for the bar
        // to grow to its content before measuring.
        QTRY_VERIFY_WITH_TIMEOUT(bar->height() > 300, 10000);
        // Worked out anew at each call, so it follows the bar and the window as they change size,
        // also while the comparison polls.
        auto expanded = [&c, bar] {
            return QPoint(c.window.width() - bar->width(), (c.window.height() - bar->height()) / 2);
        };
        QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), expanded(), 10000);
        // QRect counts its bottom right corner as the last pixel inside, hence the - 1; a window
        // of 1100 x 620 gives (1099, 619).
        QCOMPARE(bottom->geometry().bottomRight(), QPoint(c.window.width() - 1, c.window.height() - 1));
        QCOMPARE(bottom->size(), bottom->sizeHint());

        bar->toggleButton()->click();
        // Collapsed, the bar moves right by the width of its inner frame plus 8 and keeps its
        // height on the screen.
        const QPoint out(bar->innerFrame()->width() + 8, 0);
        QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), expanded() + out, 10000);
        c.window.resize(1100, 620);
        canvas->resize(1100, 620);
        // Compared without polling: after a resize the bar must be in its collapsed place at once,
        // not slide there from the expanded one.
        QCOMPARE(bar->pos(), expanded() + out);
        QCOMPARE(bottom->geometry().bottomRight(), QPoint(1099, 619));
    }

    // While the courseware picker is shown the tab bar does not fade; hidden or closed, the
    // picker lets it fade again, and a closed picker is forgotten.
    void pickerKeepsTheTabBarFromFading()
    {
        Canvas c;
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        VX::MainTabbarView* tabs = c.canvas->tabBar();
        // Shown by hand, because without a room there are no rights to bring the bar up. Showing
        // it starts the fade timer.
        tabs->show();
        QVERIFY(tabs->fadeTimer()->isActive());
        QPointer<VX::CoursewareSourceWidget> picker = c.canvas->coursewareSourceWidget();
        picker->show();
        QVERIFY(!tabs->fadeTimer()->isActive());
        // Hiding keeps the picker alive, so the same pointer can be shown again below, whereas
        // closing makes the canvas let go of it.
        picker->hide();
        QVERIFY(tabs->fadeTimer()->isActive());
        picker->show();
        QVERIFY(!tabs->fadeTimer()->isActive());
        picker->close();
        QVERIFY(tabs->fadeTimer()->isActive());
        QVERIFY(!c.canvas->currentSourceWidget());
    }

    // The bottom bar's buttons open and close their panels, and stay pressed while the
    // panels are shown, whoever shows them.
    void bottomBarCommands()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13900000003"), QStringLiteral("Me")));
        const std::unique_ptr<void, void (*)(void*)> signOut(this, [](void*) { VX::UserConfig::DestroyInstance(); });
        installRealPanels();
        Canvas c;
        CanvasView* canvas = c.canvas;
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        Room room;
        QVERIFY(room.enter(OrvixSdk::IDENTITY_STUDENT));
        VX::MainBottombarView* bottom = canvas->bottomBar();
        QWidget* chat = canvas->chatView();
        QWidget* list = canvas->userListView();

        bottom->button(2)->click();
        QVERIFY(chat->isVisible());
        QVERIFY(bottom->button(2)->isChecked());
        const QPoint button = bottom->buttonPos(2, &c.window);
        // Both positions are in window coordinates, as the panel is a child of the window. The
        // panel stands with its lower edge on the top of the button, shifted 235 to the left.
        QCOMPARE(chat->pos(), QPoint(button.x() - 235, button.y() - chat->height()));
        bottom->button(2)->click();
        QVERIFY(!chat->isVisible());
        QVERIFY(!bottom->button(2)->isChecked());

        bottom->button(3)->click();
        QVERIFY(list->isVisible());
        QVERIFY(bottom->button(3)->isChecked());
        // Command 9 closes the member list without its bar button being clicked, yet the button
        // must come up as well.
        canvas->onBottombarButtonClicked(9);
        QVERIFY(!list->isVisible());
        QVERIFY(!bottom->button(3)->isChecked());
        // Shown and hidden from elsewhere, the panels still set their buttons.
        list->show();
        QVERIFY(bottom->button(3)->isChecked());
        chat->show();
        QVERIFY(bottom->button(2)->isChecked());
        chat->hide();
        QVERIFY(!bottom->button(2)->isChecked());

        // Raising the hand reaches the room: the other member hears of it.
        VX::Test::OrvixMember* helper = room.driver().member(kHelperUid);
        QVERIFY(helper);
        // The helper may have received control messages during the join, so the test counts from
        // here and expects exactly one more.
        const int before = helper->received(OrvixSdk::RoomEventKind::CtrlMessage).size();
        bottom->button(1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(helper->received(OrvixSdk::RoomEventKind::CtrlMessage).size(), before + 1, 10000);
        // The button is locked after the click, so a hand already raised cannot be raised again
        // from it.
        QVERIFY(!bottom->button(1)->isEnabled());
    }

    void frontCoursewareSetsTheTools()
    {
        Canvas c;
        CanvasView* canvas = c.canvas;
        Room room;
        // The toolbox exists only for the teacher, and saveOffered reads from it without a null
        // check, so no other identity would do here.
        QVERIFY(room.enter(OrvixSdk::IDENTITY_TEACHER));
        VX::MainToolbarView* bar = canvas->toolBar();
        auto* board = standIn(canvas->createCoursewareView(courseware(11, 1, 1)));
        auto* video = standIn(canvas->createCoursewareView(courseware(12, 6, 2)));
        // Set before the switch, so that the view already counts as playing when the canvas brings
        // it to the front.
        video->playing = true;
        auto dimmed = [bar] { return static_cast<VX::MainToolbarButton*>(bar->toolButton(2))->isDimmed(); };
        auto saveOffered = [bar] { return gadgetBox(bar)->rootObject()->property("$saveDataEnable").toBool(); };

        // Starts on the pen so that the fall back to tool 0 under the video can be seen; tool 0 is
        // also where a teacher begins.
        bar->selectTool(2);
        canvas->switchToCourseware(video);
        QVERIFY(dimmed());
        QVERIFY(bar->screenshotButton()->isDimmed());
        QVERIFY(!bar->toolboxButton()->isDimmed());
        QCOMPARE(currentTool(bar), 0);
        QVERIFY(!saveOffered());
        canvas->switchToCourseware(board);
        QVERIFY(!dimmed());
        QVERIFY(saveOffered());
        // A courseware fades the tools while it plays.
        emit board->changeToolBarFaded(true);
        QVERIFY(dimmed());
        emit board->changeToolBarFaded(false);
        QVERIFY(!dimmed());
    }

    // The tool bar follows the answer sheet: a participating student's bar shows only while
    // answering, the teacher's is dimmed meanwhile; when the sheet goes the rights rule again.
    void answerSheetSetsTheToolBar_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::newRow("student with the pen") << uint(OrvixSdk::IDENTITY_STUDENT) << uint(OrvixSdk::USER_STATE_PEN);
        QTest::newRow("student without rights") << uint(OrvixSdk::IDENTITY_STUDENT) << 0u;
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << 0u;
    }

    void answerSheetSetsTheToolBar()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        const bool teacher = identity == OrvixSdk::IDENTITY_TEACHER;
        Canvas c;
        CanvasView* canvas = c.canvas;
        Room room;
        QVERIFY(room.enter(identity));
        QVERIFY(room.setBits(bits));
        VX::MainToolbarView* bar = canvas->toolBar();
        // Each row keeps its own starting state: {0, 2, 5} for the student with the pen, a hidden
        // bar for the one without rights, everything for the teacher.
        const bool shownBefore = !bar->isHidden();
        const QList<int> toolsBefore = shownTools(bar);
        auto user = std::make_shared<VX::AnswerSheetUserCmd>();
        // Naming the local member is what makes a student a participant; the teacher's role comes
        // from the identity.
        user->id = kLocalUid;
        canvas->handleAnswerSheetCmd(user);
        VX::AnswerSheetView* sheet = canvas->answerSheetView();
        QCOMPARE(sheet->role(), teacher ? int(VX::AnswerSheetView::RoleTeacher) : int(VX::AnswerSheetView::RoleParticipant));

        sheet->setAction(0, VX::AnswerSheetAnswering);
        auto* pen = static_cast<VX::MainToolbarButton*>(bar->toolButton(2));
        if (teacher) {
            QVERIFY(!bar->isHidden());
            QVERIFY(pen->isDimmed());
        } else {
            QVERIFY(!bar->isHidden());
            // While answering, both students get the same tools 0 to 5 and start on the pen,
            // whatever their rights. Tool 6 and the screenshot stay away.
            QCOMPARE(shownTools(bar), (QList<int>{0, 1, 2, 3, 4, 5}));
            QCOMPARE(currentTool(bar), 2);
            QCOMPARE(bar->toolButton(2)->property("box").toBool(), false);
        }
        sheet->setAction(0, VX::AnswerSheetChecking);
        // Checking ends the answering: the student's bar goes away even if the student holds the
        // pen bit, and the teacher's is no longer dimmed.
        QCOMPARE(bar->isHidden(), !teacher);
        QVERIFY(!pen->isDimmed());
        QCOMPARE(currentTool(bar), 0);

        // Answering is switched on again so that the sheet disappears while it still rules the
        // bar. The destruction alone then has to bring back the state noted at the start.
        sheet->setAction(0, VX::AnswerSheetAnswering);
        delete sheet;
        QCOMPARE(!bar->isHidden(), shownBefore);
        if (shownBefore)
            QCOMPARE(shownTools(bar), toolsBefore);
        QVERIFY(!pen->isDimmed());
    }

    void uploadSnapshot()
    {
        QList<QPair<QString, QStringList>> uploads;
        VX::classroomFactories().uploadWidget = [](QWidget* parent) { return new QWidget(parent); };
        // Takes the place of the real upload and only notes the folder and the paths, so nothing
        // has to exist under /tmp.
        VX::classroomFactories().uploadToDir = [&uploads](QWidget*, const QString& folder, const QStringList& paths) {
            uploads.append({folder, paths});
        };
        Canvas c;
        c.canvas->uploadSnapshot(7, 11, QStringLiteral("/tmp/snap/shot-1.png"));
        // The pending upload is filed under the bare file name without its folder, so two
        // snapshots with the same file name would share one entry.
        QCOMPARE(c.canvas->snapshotUploads().value(QStringLiteral("shot-1.png")).objectId, 7);
        QCOMPARE(c.canvas->snapshotUploads().value(QStringLiteral("shot-1.png")).boardId, 11);
        QCOMPARE(uploads.size(), 1);
        // The folder name comes from the language strings, so the test looks it up too. A missing
        // string would give an empty name, which is ruled out before the path "/name/" is
        // compared.
        const QString folder = VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SCREEN_SHOT"));
        QVERIFY(!folder.isEmpty());
        QCOMPARE(uploads.at(0).first, "/" + folder + "/");
        QCOMPARE(uploads.at(0).second, QStringList{QStringLiteral("/tmp/snap/shot-1.png")});
    }

    void boardFilesWithOneSizeKeepTheirOwnCopies()
    {
        QTemporaryDir cache;
        VX::GlobalConfig* config = VX::GlobalConfig::GetInstance();
        // The configuration is shared by the whole process, so the old folder is kept here and put
        // back at the end; the temporary one disappears with the test.
        const QString oldCache = config->GetNormalCacheDir();
        config->SetNormalCacheDir(cache.path());
        // Names that differ only in characters outside Latin-1.
        const QString first = CanvasView::boardFileCachePath(m_server.url(QString::fromUtf8("/files/甲.bs")));
        const QString second = CanvasView::boardFileCachePath(m_server.url(QString::fromUtf8("/files/乙.bs")));
        QVERIFY(!first.isEmpty());
        QVERIFY(!second.isEmpty());
        QVERIFY(first != second);
        config->SetNormalCacheDir(oldCache);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated code has to be included
// below the class; otherwise the meta-object would be missing at link time.
VX_TEST_MAIN(TestCanvasView)
#include "tst_canvasview.moc"
