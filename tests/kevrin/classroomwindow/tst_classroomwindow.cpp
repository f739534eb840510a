/*
 * Exercises the class window as a whole: its first size and layout, entering and re-entering a
 * room, refusal, titles, replay, teardown and the services it offers to the parts it hosts. Some
 * tests build a bare window on the stack to look at the result of construction alone; the others
 * go through EnterRoom(), which makes or reuses the one current window. Hooks in the shared
 * factories record what the window asks of its surroundings. They must be set before the window is
 * made, and cleanup() clears them because they refer to locals of the test.
 */
#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/shadowdlg.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomWindow;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9090;
// Recognisable text that is searched for in the log, where it must not turn up.
const char kTicket[] = "ticket-7f3a9c-secret";

// The default room id is the one openRoom() drives. A room id of 0 makes the entry fail, and a
// classmode of 2 brings the invitation code into the title.
VX::CourseInfo course(const QString& id, uint roomId = kRoomId, int classmode = 0)
{
    VX::CourseInfo c;
    c.course_id = id;
    c.room_id = roomId;
    c.course_name = QStringLiteral("Course %1").arg(id);
    c.classmode = classmode;
    c.invitationCode = QStringLiteral("1234567");
    c.host_uid = 9;
    return c;
}

// The height is fixed because the window's first geometry is worked out from it. The parent owns
// the strip.
QWidget* fixedStrip(QWidget* parent, int height)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("StandInStrip"));
    strip->setFixedHeight(height);
    return strip;
}

// Gives the box only when there is exactly one; with none or several it returns null, so a doubled
// message fails the test too.
VX::CustomMsgBox* messageBox(QWidget* window)
{
    const auto boxes = window->findChildren<VX::CustomMsgBox*>();
    return boxes.size() == 1 ? boxes.first() : nullptr;
}

} // namespace

class TestClassroomWindow : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // Bound to the server in m_services, which has to stay declared above it.
    HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

    // The identity is set before EnterRoom() because the room hands it out when the member joins.
    // Tests that enter no room, such as roomParam(), leave this out.
    void openRoom(uint identity = OrvixSdk::IDENTITY_TEACHER)
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
    }

    void cleanupTestCase() { m_services.stop(); }

    // Runs before each data row as well. Log and requests are emptied after signing in, so the
    // exact counts in the tests cover only what the test itself causes.
    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        LogCapture::clear();
        m_server.clearRequests();
    }

    // The class is ended first, since a closing window still calls its teardown hooks through the
    // factories. The screen hook and the signed-in user are process-wide and would otherwise carry
    // over into the next test.
    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        ClassroomWindow::setScreenGeometry(nullptr);
        ClassroomTest::clearFactories();
        VX::UserConfig::DestroyInstance();
    }

    void initSize_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<int>("strip");
        // The window keeps 10 pixels from the screen's edges and gives the canvas a 16:9 area
        // under the bar and strip. In the first row the height is 1040 - 20 = 1020, which leaves
        // 1020 - 146 = 874 for the canvas; its width is 874 * 16 / 9 = 1553, and centring gives x
        // = (1920 - 1553) / 2 = 183.
        QTest::addColumn<QRect>("geometry");
        // The title bar takes 26 pixels above the strip.
        QTest::newRow("1920 x 1040, bar 26, strip 120") << QRect(0, 0, 1920, 1040) << 120
                                                        << QRect(183, 10, 1553, 1020);
        // The same size moved by the screen's own origin: x = 1920 + 183, y = 40 + 10.
        QTest::newRow("second screen") << QRect(1920, 40, 1920, 1040) << 120 << QRect(1920 + 183, 50, 1553, 1020);
        // Here the width is the limit: 1200 - 20 = 1180 gives a canvas height of 1180 * 9 / 16 =
        // 663. The total of 809 is centred vertically at (1040 - 809) / 2 = 115.
        QTest::newRow("narrow screen") << QRect(0, 0, 1200, 1040) << 120 << QRect(10, 115, 1180, 146 + 663);
        // Without the strip 1020 - 26 = 994 remains, hence a width of 994 * 16 / 9 = 1767 and x =
        // 76.
        QTest::newRow("no camera strip") << QRect(0, 0, 1920, 1040) << 0 << QRect(76, 10, 1767, 1020);
    }

    void initSize()
    {
        QFETCH(QRect, available);
        QFETCH(int, strip);
        QFETCH(QRect, geometry);
        VX::ClassroomFactories& f = VX::classroomFactories();
        if (strip)
            f.cameraStrip = [strip](QWidget* parent) { return fixedStrip(parent, strip); };
        // Declared before the window, so the list outlives it and the hook can still write to it
        // while the window is being destroyed.
        QList<int> layoutModes;
        f.setCameraLayoutMode = [&layoutModes](QWidget*, int mode) { layoutModes << mode; };
        // Replaces the real screen, which makes the expected geometry independent of the machine
        // the test runs on.
        ClassroomWindow::setScreenGeometry([available](const QWidget*) { return available; });

        ClassroomWindow window(0);
        QCOMPARE(window.geometry(), geometry);
        // With a strip, construction sets layout mode 1 and then 0, in that order; without one the
        // hook is not called.
        QCOMPARE(layoutModes, strip ? (QList<int>{1, 0}) : QList<int>{});
        QCOMPARE(LogCapture::count(QStringLiteral("camera_view_->height()=%1").arg(strip)), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("title_bar_->height()=26")), 1);
        // The canvas height as logged is what remains under the bar and strip, for example 1020 -
        // 120 - 26 = 874.
        QCOMPARE(LogCapture::count(QStringLiteral("view_height=%1").arg(geometry.height() - strip - 26)), 1);
    }

    void structure()
    {
        VX::ClassroomFactories& f = VX::classroomFactories();
        f.cameraStrip = [](QWidget* parent) { return fixedStrip(parent, 120); };
        QList<QSize> areas;
        f.setPeerViewAreaSize = [&areas](const QSize& size) { areas << size; };
        ClassroomWindow window(0);
        QCOMPARE(window.objectName(), QStringLiteral("ClassroomWindow"));
        QCOMPARE(window.windowTitle(), text("IDS_APP_NAME"));
        QVERIFY(VX::ShadowDlg::isClassroomWindow(&window));
        QCOMPARE(areas, QList<QSize>{QSize(0, 0)});
        auto* back = window.findChild<QFrame*>(QStringLiteral("ClassroomBackFrame"));
        QVERIFY(back);
        auto* inner = qobject_cast<QVBoxLayout*>(back->layout());
        QCOMPARE(inner->count(), 3);
        QCOMPARE(inner->itemAt(0)->widget(), window.titleBar());
        QCOMPARE(inner->itemAt(1)->widget(), window.cameraView());
        QCOMPARE(inner->itemAt(2)->widget(), window.canvasFrame());
        QCOMPARE(window.canvasView(), window.canvasFrame()->canvasView());
        // The label box exists only when the sampleLabels factory offers labels, as sampleLabels()
        // shows.
        QVERIFY(!window.sampleLabelBox());

        // The canvas takes the strip away and gives it back under the title bar.
        QWidget* strip = window.takeCameraView();
        // The strip comes back without a parent, so until setCameraView() returns it the caller is
        // responsible for it.
        QVERIFY(strip && !strip->parent() && !window.cameraView());
        QCOMPARE(inner->count(), 2);
        QVERIFY(window.getCameraViewSize().isEmpty());
        window.setCameraView(strip);
        QVERIFY(window.isAncestorOf(strip));
        // It must go back to index 1, between title bar and canvas; appended at the end it would
        // sit below the canvas.
        QCOMPARE(inner->itemAt(1)->widget(), strip);
        QCOMPARE(window.getCameraViewSize(), strip->size());
        QCOMPARE(window.getTitlebarSize().height(), 26);
        QCOMPARE(window.canvasWidget(), window.canvasView());
    }

    void enterRoomReusesTheWindow()
    {
        openRoom();
        QVERIFY(ClassroomWindow::EnterRoom(course(QStringLiteral("c-1")), QString::fromLatin1(kTicket), false));
        QPointer<ClassroomWindow> window = ClassroomWindow::currentWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // Closing deletes the window, which is why the test holds it in a QPointer and can wait
        // for that to turn null.
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(window->getCourseMode(), 0);
        // The local user is added only once the room has answered, after EnterRoom() has returned,
        // hence the wait.
        QTRY_VERIFY(PUserManager::getInstance()->getUser(kLocalUid));
        QCOMPARE(window->getRoomId(), int(kRoomId));
        QCOMPARE(PCourseManager::getInstance()->getCurrentCourse()->getInfo().course_id, QStringLiteral("c-1"));
        QVERIFY(window->entryTime().isValid());
        // The window registered for the parts it hosts and for the ids of statistics.
        QVERIFY(VX::hasClassroomWindow());
        // The cast picks the window's ClassroomWindowAccess base, whose address may differ from
        // that of the window object itself.
        QCOMPARE(VX::currentClassroomWindow(), static_cast<VX::ClassroomWindowAccess*>(window.data()));
        QCOMPARE(VX::currentClassroomIds().courseId, QStringLiteral("c-1"));
        QCOMPARE(VX::currentClassroomIds().roomId, int(kRoomId));

        // Entering again, with another replay flag, goes through the same window.
        VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
        settle();
        // The replay flag is true this time, but the mode stays 0: a window that already exists
        // keeps the mode it was made with and takes over only the new course.
        QVERIFY(ClassroomWindow::EnterRoom(course(QStringLiteral("c-2")), QString::fromLatin1(kTicket), true));
        QCOMPARE(ClassroomWindow::currentWindow(), window.data());
        QCOMPARE(window->getCourseMode(), 0);
        QCOMPARE(window->getCourseInfo().course_id, QStringLiteral("c-2"));
        QCOMPARE(window->canvasView()->courseInfo().course_id, QStringLiteral("c-2"));
        // Counts the class windows among all top-level widgets, which would reveal a second one
        // that currentWindow() does not return.
        const QWidgetList tops = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(tops.begin(), tops.end(),
                               [](QWidget* w) { return qobject_cast<ClassroomWindow*>(w) != nullptr; }),
                 1);

        // No log line holds the connection string; its length is there.
        QVERIFY(!LogCapture::text().contains(QString::fromLatin1(kTicket)));
        // One such line for each of the two entries, both giving the length 20.
        QCOMPARE(LogCapture::count(QStringLiteral("conn_param_length=%1").arg(qstrlen(kTicket))), 2);

        // Closing also has to withdraw the registration; otherwise hosted parts would keep a
        // pointer to a deleted window.
        window->close();
        QTRY_VERIFY(!window);
        QVERIFY(!ClassroomWindow::hasCurrentWindow());
        QVERIFY(!VX::hasClassroomWindow());
        QVERIFY(!VX::currentClassroomWindow());
    }

    void refusedEntry_data()
    {
        QTest::addColumn<bool>("praise");
        QTest::newRow("praise on") << true;
        QTest::newRow("praise off") << false;
    }

    void refusedEntry()
    {
        QFETCH(bool, praise);
        openRoom();
        // Room id 0 is refused at once, so the log line and the box are checked without waiting.
        VX::CourseInfo refused = course(QStringLiteral("c-3"), 0);
        refused.praiseEnabled = praise;
        ClassroomWindow::EnterRoom(refused, QString(), false);
        QPointer<ClassroomWindow> window = ClassroomWindow::currentWindow();
        QVERIFY(window);
        QCOMPARE(LogCapture::count(QStringLiteral("the room refused the entry")), 1);
        QVERIFY(LogCapture::count(QStringLiteral("LeaveRoom")) >= 1);
        VX::CustomMsgBox* box = messageBox(window);
        QVERIFY(box);
        QCOMPARE(box->contentLabel()->text(), text("IDS_ENTER_CLASSROOM_FAILED"));
        QVERIFY(box->okButton() && !box->okButton()->isHidden());
        // A cancel button may be missing or hidden. OK is the one choice, and it closes the
        // window.
        QVERIFY(!box->cancelButton() || box->cancelButton()->isHidden());
        // The praise counts and the entry time are still asked for and set.
        QVERIFY(window->entryTime().isValid());
        if (praise)
            QVERIFY(m_server.waitForRequests(1, 5000));
        // The request runs in the background. The extra 50 ms let an unwanted one, or a second
        // one, arrive before they are counted.
        QTest::qWait(50);
        int praiseRequests = 0;
        for (const auto& request : m_server.requests())
            praiseRequests += request.path == "/course/praise" ? 1 : 0;
        QCOMPARE(praiseRequests, praise ? 1 : 0);

        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);
    }

    void roomParam_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<int>("groupId");
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<QByteArray>("expectedNick");
        QTest::newRow("nick name") << true << "Amy" << 0 << "" << QByteArray("Amy");
        // An empty nick name is replaced by the account given to signIn().
        QTest::newRow("empty nick name: the account") << true << "" << 0 << "" << QByteArray("13800000000");
        QTest::newRow("group, Chinese nick") << true << QString::fromUtf8("小明") << 3 << QString::fromUtf8("三班")
                                             << QByteArray("小明");
        QTest::newRow("nobody signed in") << false << "" << 0 << "" << QByteArray();
    }

    void roomParam()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, nick);
        QFETCH(int, groupId);
        QFETCH(QString, groupName);
        QFETCH(QByteArray, expectedNick);
        if (signedIn) {
            VX::UserConfig* user = VX::UserConfig::GetInstance();
            user->SetNickName(nick);
            user->SetGroupId(groupId);
            user->SetGroupName(groupName);
        } else {
            // Without a user the parameters still have to be built, with uid 0 and an empty nick
            // name.
            VX::UserConfig::DestroyInstance();
        }
        // 4000000000 is above 2147483647, so the room id would come out wrong if it passed through
        // a signed 32-bit int.
        VX::CourseInfo c = course(QStringLiteral("c-4"), 4000000000u);
        c.course_name = QString::fromUtf8("数学 & <b>课</b>");
        const OrvixSdk::RoomParam p = ClassroomWindow::buildRoomParam(c, QStringLiteral("tk"));
        QCOMPARE(p.uid, signedIn ? kLocalUid : 0u);
        QCOMPARE(p.room_id, 4000000000u);
        // The room library takes std::string, so the texts are compared as UTF-8 bytes; that shows
        // up a wrong encoding of the Chinese names and proves that & and tags go through
        // unescaped.
        QCOMPARE(QByteArray::fromStdString(p.course_id), QByteArray("c-4"));
        QCOMPARE(QByteArray::fromStdString(p.course_name), c.course_name.toUtf8());
        QCOMPARE(QByteArray::fromStdString(p.connection_string), QByteArray("tk"));
        QCOMPARE(QByteArray::fromStdString(p.nick_name), expectedNick);
        QCOMPARE(p.live, true);
        QCOMPARE(p.replay, false);
        QVERIFY(p.replay_file.empty());
        QCOMPARE(p.group_id, groupId);
        QCOMPARE(QByteArray::fromStdString(p.group_name), groupName.toUtf8());
    }

    void titles_data()
    {
        QTest::addColumn<bool>("replay");
        QTest::addColumn<int>("classmode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("windowTitle");
        const QString name = QStringLiteral("Course c-5");
        QTest::newRow("live") << false << 0 << name << name;
        // The invitation code appears only in the title inside the window; the system's window
        // title keeps the bare course name.
        QTest::newRow("invitation class") << false << 2
                                          << name + text("IDS_CLASSROOM_INVITE_CODE_TITLE").arg("1234567") << name;
        const QString replay = name + " - " + text("IDS_COURSE_REPLAY");
        // The classmode is 2 here as well, yet the replay suffix replaces the invitation code, and
        // both titles are the same.
        QTest::newRow("replay") << true << 2 << replay << replay;
    }

    void titles()
    {
        QFETCH(bool, replay);
        QFETCH(int, classmode);
        QFETCH(QString, title);
        QFETCH(QString, windowTitle);
        openRoom();
        ClassroomWindow::EnterRoom(course(QStringLiteral("c-5"), kRoomId, classmode), QString(), replay);
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        QCOMPARE(window->title(), title);
        QCOMPARE(window->windowTitle(), windowTitle);
        QCOMPARE(window->getCourseMode(), replay ? 1 : 0);
        QCOMPARE(window->canvasView()->courseInfo().course_id, QStringLiteral("c-5"));
        if (!replay)
            return;
        // A replay shows its title over an empty canvas and enters no room.
        QVERIFY(window->canvasView()->coursewares().isEmpty());
        QVERIFY(!window->canvasView()->tabBar());
        QVERIFY(!window->entryTime().isValid());
        // In a live entry the local user appears after the queued events have run. Letting them
        // run first gives the check for no user its meaning.
        settle();
        QVERIFY(!PUserManager::getInstance()->getUser(kLocalUid));
    }

    void sampleLabels()
    {
        VX::ClassroomFactories& f = VX::classroomFactories();
        // Offering labels is what makes the window build the combo box. The factory is read during
        // construction, so it has to be set beforehand.
        f.sampleLabels = [] { return QStringList{"circle", "line", "star"}; };
        QStringList chosen;
        f.setSampleLabel = [&chosen](const QString& label) { chosen << label; };
        ClassroomWindow window(0);
        QComboBox* box = window.sampleLabelBox();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->size(), QSize(200, 25));
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("circle"));
        QCOMPARE(box->itemText(2), QStringLiteral("star"));
        box->setCurrentIndex(2);
        // Only the last call is compared, so labels reported while the box was being filled make
        // no difference.
        QCOMPARE(chosen.last(), QStringLiteral("star"));
    }

    void teardownHooksOnceInOrder()
    {
        QStringList calls;
        VX::ClassroomFactories& f = VX::classroomFactories();
        // Makes a hook that appends its own name to calls. The name is copied into the hook, while
        // the list is shared by all six so that their order shows.
        auto record = [&calls](const char* name) { return [&calls, name] { calls << QString::fromLatin1(name); }; };
        f.clearPKGroupTable = record("clearPKGroupTable");
        f.destroyPeerViewManager = record("destroyPeerViewManager");
        f.resetGadgets = record("resetGadgets");
        f.resetBoardGlobalData = record("resetBoardGlobalData");
        f.clearBoardViewManager = record("clearBoardViewManager");
        f.resetShapeDefaults = record("resetShapeDefaults");
        openRoom();
        ClassroomWindow::EnterRoom(course(QStringLiteral("c-6")), QString(), false);
        QPointer<ClassroomWindow> window = ClassroomWindow::currentWindow();
        // Entering must not run any teardown hook; the calls compared below therefore come from
        // closing alone.
        QVERIFY(calls.isEmpty());
        window->close();
        QTRY_VERIFY(!window);
        // Comparing the whole list checks the order and also that each hook runs exactly once,
        // although closing and deleting are separate steps.
        QCOMPARE(calls, (QStringList{"clearPKGroupTable", "destroyPeerViewManager", "resetGadgets",
                                     "resetBoardGlobalData", "clearBoardViewManager", "resetShapeDefaults"}));
    }

    void hostedPartsAskTheWindow()
    {
        QList<QPair<QString, QStringList>> uploads;
        VX::ClassroomFactories& f = VX::classroomFactories();
        f.cameraStrip = [](QWidget* parent) { return fixedStrip(parent, 120); };
        f.uploadWidget = [](QWidget* parent) { return new QWidget(parent); };
        f.uploadToDir = [&uploads](QWidget*, const QString& folder, const QStringList& paths) {
            uploads.append({folder, paths});
        };
        // A fixed, wide screen makes the lower bounds on the canvas size below hold on a small
        // display too.
        ClassroomWindow::setScreenGeometry([](const QWidget*) { return QRect(0, 0, 1920, 1040); });
        openRoom();
        ClassroomWindow::EnterRoom(course(QStringLiteral("c-7")), QString(), false);
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        VX::ClassroomWindowAccess* access = VX::currentClassroomWindow();
        QCOMPARE(access->classroomWidget(), window);
        QCOMPARE(access->getCourseInfo().course_id, QStringLiteral("c-7"));
        QCOMPARE(access->getCourseMode(), 0);
        // The canvas is the largest 16:9 area centred in its frame, under the camera strip.
        const QWidget* frame = window->canvasFrame();
        QVERIFY(frame);
        // Works out the expected canvas from the frame's present size. A frame of 1000 x 500 would
        // need 562 rows at full width, so the height decides: 500 * 16 / 9 = 888 wide, starting at
        // x = 56, y = 0. mapTo() turns that corner into window coordinates, which getCanvasPos()
        // uses.
        const auto expected = [frame, window] {
            const QSize area = frame->size();
            QSize size(area.width(), area.width() * 9 / 16);
            if (size.height() > area.height())
                size = QSize(area.height() * 16 / 9, area.height());
            const QPoint corner = frame->mapTo(window, QPoint((area.width() - size.width()) / 2,
                                                              (area.height() - size.height()) / 2));
            return QRect(corner, size);
        };
        // Both sides are evaluated again on each try, so the comparison follows the frame while
        // the layout is still settling.
        QTRY_COMPARE(QRect(access->getCanvasPos(), access->getCanvasSize()), expected());
        QVERIFY(access->getCanvasSize().width() >= 640);
        QVERIFY(access->getCanvasPos().y() >= 120);
        QCOMPARE(access->getCameraViewSize().height(), 120);
        access->uploadSnapshot(5, 11, QStringLiteral("/tmp/s.png"));
        QCOMPARE(uploads.size(), 1);
        // The pending upload is filed under the bare file name, without the folder, and remembers
        // the board it belongs to, so that the finished upload can be matched to board 11.
        QCOMPARE(window->canvasView()->snapshotUploads().value(QStringLiteral("s.png")).boardId, 11);
    }
};

VX_TEST_MAIN(TestClassroomWindow)
#include "tst_classroomwindow.moc"
