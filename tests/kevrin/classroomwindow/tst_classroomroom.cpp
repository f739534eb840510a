/*
 * Takes one real class window through a whole lesson and saves pictures of its main states. The
 * teacher enters with a student already present, a board and the countdown badge appear, the
 * connection drops and is restored, and the class ends with a closing box. Each stage starts from
 * the state the one before it left, so the steps cannot be reordered. The driven room supplies the
 * room events, while the test HTTP server holds back one reply to keep the reconnecting state on
 * screen.
 */
#include "apitestserver.h"
#include "grabsupport.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "base/widgets/custommsgbox.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/classovernotificationwidget.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/common/timecalibrator.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomWindow;
using VX::ClassroomWindowNotifier;

namespace {

constexpr uint kTeacher = 8100;
constexpr uint kStudent = 8200;
constexpr uint kRoomId = 7171;

QWidget* darkStrip(QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setFixedHeight(120);
    // A plain QWidget paints its palette's Window colour only with this on; without it the strip
    // would not show dark in the pictures.
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, QColor(0x1f, 0x2a, 0x3c));
    strip->setPalette(pal);
    return strip;
}

} // namespace

// The real window as the teacher, a driven student in the room: the class runs, loses its
// connection, comes back and ends. The pictures go to grabs/ beside the program.
class TestClassroomRoom : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // Refers to the server inside m_services, so m_services has to be declared, and thereby
    // constructed, first.
    VX::Test::HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        QVERIFY(VX::Test::applySkin());
        QVERIFY(ClassroomTest::signIn(kTeacher, QStringLiteral("13700000000"), QStringLiteral("Teacher")));
        // The window gets its camera strip and courseware views from these factories, so they are
        // filled before EnterRoom() is called.
        VX::ClassroomFactories& f = VX::classroomFactories();
        f.cameraStrip = darkStrip;
        f.coursewareViews.insert(1, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
            auto* view = new ClassroomTest::StandInView(mode, info, parent);
            QPalette pal = view->palette();
            pal.setColor(QPalette::Window, Qt::white);
            view->setPalette(pal);
            return view;
        });
        ClassroomWindow::setReconnectBackoff(20, 80);
    }

    void cleanupTestCase()
    {
        // The window and its room go first, while the services and factories they use are still in
        // place.
        ClassroomTest::endClass(m_room);
        m_services.stop();
        ClassroomTest::clearFactories();
        VX::UserConfig::DestroyInstance();
    }

    void aClassFromStartToEnd()
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        // The student joins before the teacher enters. The markup in this name and in the course
        // name below is there to be shown as plain characters; the title is compared with its tags
        // intact.
        QCOMPARE(m_room->join(kStudent, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("<b>Student</b>")), 0);

        // Ten minutes of the class are left when the teacher enters.
        VX::CourseInfo course;
        course.course_id = QStringLiteral("room-1");
        course.room_id = kRoomId;
        course.course_name = QStringLiteral("Maths <i>3</i>");
        course.host_uid = kTeacher;
        course.class_type = 1;
        course.duration = 3600;
        // This test runs on the real clock: 3600 - 3000 leaves 600 s. That is within the last 1200
        // s, so the notice comes on connecting and the badge is there without a wait.
        course.course_time = QDateTime::currentSecsSinceEpoch() - 3000;

        QStringList reports;
        ClassroomWindowNotifier* notifier = ClassroomWindowNotifier::getInstance();
        connect(notifier, &ClassroomWindowNotifier::classroomCourseOver, this, [&] { reports << "classroomCourseOver"; });
        connect(notifier, &ClassroomWindowNotifier::classroomWindowClosed, this, [&] { reports << "classroomWindowClosed"; });

        ClassroomWindow::EnterRoom(course, QStringLiteral("conn"), false);
        QPointer<ClassroomWindow> window = ClassroomWindow::currentWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();
        VX::ClassroomWndTitlebar* bar = window->titleBar();
        QCOMPARE(bar->title(), course.course_name);
        // The count is fetched from the room wrapper and set by hand; the expected 1 is the
        // student, as the teacher is not counted.
        bar->setStudentCount(VX::ZoneFrameWrapper::getInstance()->GetStudentCount());
        QCOMPARE(bar->studentCountLabel()->text(), QStringLiteral("1"));

        // The board in its tab, a slow network under the icon, the countdown badge.
        VX::CanvasView* canvas = window->canvasView();
        VX::CoursewareInfo board = ClassroomTest::courseware(1, VX::CoursewareBoard, 1, QStringLiteral("Board"), 1);
        canvas->switchToCourseware(canvas->createCoursewareView(board));
        VX::Test::OrvixDriver::fireRoomEvent(
            [](OrvixSdk::IWBZoneEvent* e) { e->on_state_info(R"({"rtt":420,"loss":12,"inum":1})"); });
        settle();
        QCOMPARE(bar->networkLevel(), 3);
        QVERIFY(window->networkStateLabel() && window->networkStateLabel()->isVisible());
        // Guarded, because the window deletes the badge when the connection drops and the test
        // waits for this pointer to turn null.
        QPointer<VX::ClassOverNotificationWidget> badge = window->findChild<VX::ClassOverNotificationWidget*>();
        QVERIFY(badge);
        QVERIFY(badge->isVisible());
        // The upper bound is the 600 s left at entry; the lower one allows for a slow start of up
        // to 99 s.
        QVERIFY(badge->remainingSecs() > 500 && badge->remainingSecs() <= 600);
        QTest::qWait(400);
        const QString grabs = VX::Test::grabFolder();
        VX::Test::saveGrab(window, grabs, QStringLiteral("classroomroom-live.png"), 8);

        // The connection goes: the badge closes, the mask comes up while the service is asked.
        VX::Test::HttpScript held =
            VX::Test::HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":\"conn-again\"}");
        // The server keeps a request with this reply open until release("room") is called.
        // Otherwise the reconnection could finish before the mask is fully up and its picture
        // taken.
        held.holdTag = "room";
        m_server.setReply(VX::Test::apiPath(0), held);
        m_room->dropMember(kTeacher);
        settle();
        QTRY_VERIFY(!badge);
        QVERIFY(window->rebuildMask());
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(window->rebuildMask()->graphicsEffect());
        // The mask fades in, so the picture has to wait for full opacity. The held request checked
        // next proves that the window is still asking to be let in.
        QTRY_COMPARE(effect->opacity(), 1.0);
        QTRY_COMPARE(m_server.heldCount("room"), 1);
        VX::Test::saveGrab(window, grabs, QStringLiteral("classroomroom-rebuild.png"), 4);

        // The service lets the teacher in again; the mask fades out.
        QCOMPARE(m_server.release("room"), 1);
        QTRY_VERIFY(!window->hasLeftRoom());
        settle();
        // Starts the fade directly instead of relying on when the window does so; the mask is
        // removed once it has run.
        window->fadeOutRebuildMask();
        QTRY_VERIFY(!window->rebuildMask());

        // The class ends: the closing box over the window.
        m_room->classOver();
        settle();
        QTRY_COMPARE(window->findChildren<VX::CustomMsgBox*>().size(), 1);
        VX::CustomMsgBox* box = window->findChildren<VX::CustomMsgBox*>().first();
        QCOMPARE(box->contentLabel()->text(), text("IDS_CLASS_END"));
        QTest::qWait(300);
        VX::Test::saveGrab(window, grabs, QStringLiteral("classroomroom-classover.png"), 4);
        VX::Test::saveGrab(box, grabs, QStringLiteral("classroomroom-closingbox.png"), 4);
        // Up to here only the end of the course is reported. The closing report must wait until
        // the box is confirmed and the window is gone, which the comparison after the click checks
        // together with the order.
        QCOMPARE(reports, QStringList{"classroomCourseOver"});

        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        // The click closes and deletes the window, and the box with it, so neither box nor bar may
        // be used from here on.
        QTRY_VERIFY(!window);
        QCOMPARE(reports, (QStringList{"classroomCourseOver", "classroomWindowClosed"}));
    }
};

VX_TEST_MAIN(TestClassroomRoom)
#include "tst_classroomroom.moc"
