// The class window's member, microphone, room-state, video-channel and device notices, in
// our in-process room: what reaches the room library's media calls, the student count, the
// chat's prohibition and the room-wide microphone state.

#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QPointer>

#include <memory>

using ClassroomTest::settle;
using VX::ClassroomWindow;
using VX::Test::LogCapture;
using VX::Test::OrvixDriver;

namespace {

// The signed-in user in every test, whatever identity he enters with. As a teacher he takes that
// role himself, although the course still names kTeacher as its host.
constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9393;
constexpr uint kTeacher = 9;
constexpr uint kStudent = 21;

VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-members");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Members");
    c.host_uid = kTeacher;
    return c;
}

// Drops the position, so two rectangles compare equal when only their place differs.
QSize sizeOf(const OrvixSdk::Rect& rect) { return QSize(rect.width, rect.height); }

} // namespace

// Each test enters a fresh room, raises notices as the room library would, and reads the result
// from the library's frame, from the factory hooks or from the log. The server and the devices are
// set up once; the user, factories, log and room belong to one test.
class TestClassroomMembers : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    std::unique_ptr<OrvixDriver> m_room;

    // Returns null when the teacher cannot join, so callers wrap it in QVERIFY. Anyone but a
    // teacher finds kTeacher already in the room, which gives the tests a member who can give
    // orders.
    ClassroomWindow* enter(uint identity)
    {
        m_room = std::make_unique<OrvixDriver>(kRoomId);
        // Set before EnterRoom(), so the entry already sees the local user with the wanted
        // identity.
        m_room->setIdentity(kLocalUid, identity);
        if (identity != OrvixSdk::IDENTITY_TEACHER && m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER) != 0)
            return nullptr;
        ClassroomWindow::EnterRoom(course(), QStringLiteral("ticket-members"), false);
        settle();
        return ClassroomWindow::currentWindow();
    }

    static OrvixSdk::ZoneFrame* frame() { return OrvixDriver::zoneFrame(); }

    // Settles after the call, so the effects can be checked directly afterwards. A failed QVERIFY
    // in here marks the test as failed but returns only from this helper, not from its caller.
    void fire(std::function<void(OrvixSdk::IWBZoneEvent*)> call)
    {
        QVERIFY(OrvixDriver::fireRoomEvent(std::move(call)));
        settle();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        QVERIFY(OrvixDriver::addDevice(OrvixSdk::DeviceKind::Camera, QStringLiteral("Test camera")));
        QVERIFY(OrvixDriver::addDevice(OrvixSdk::DeviceKind::Mic, QStringLiteral("Test microphone")));
    }

    void cleanupTestCase() { m_services.stop(); }

    void init()
    {
        // Repeated for each test because cleanup() destroys the user configuration.
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        ClassroomTest::installStandInViews();
        // The tests count log lines exactly, so lines from an earlier test or data row must be
        // gone.
        LogCapture::clear();
    }

    void cleanup()
    {
        // The class ends while the factories and the user configuration it may still use exist;
        // only then are they removed.
        ClassroomTest::endClass(m_room);
        ClassroomTest::clearFactories();
        VX::UserConfig::DestroyInstance();
    }

    void studentCountCoversStudentsOnly()
    {
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(window);
        // The local teacher is in the room and is not counted.
        QCOMPARE(window->studentCount(), 0);
        QCOMPARE(m_room->join(kStudent, OrvixSdk::IDENTITY_STUDENT), 0);
        QTRY_COMPARE(window->studentCount(), 1);
        // The assistant and the observer join before the second student. When the count arrives at
        // 2, their joins have had their turn and added nothing.
        QCOMPARE(m_room->join(12, OrvixSdk::IDENTITY_ASSISTANT), 0);
        QCOMPARE(m_room->join(3, OrvixSdk::IDENTITY_OBSERVER), 0);
        QCOMPARE(m_room->join(22, OrvixSdk::IDENTITY_STUDENT), 0);
        QTRY_COMPARE(window->studentCount(), 2);
        QCOMPARE(m_room->leave(12), 0);
        // The count is expected not to change, and a polling wait would succeed at once, before
        // the notice arrives. Settling first gives a wrong decrement the chance to show.
        settle();
        QCOMPARE(window->studentCount(), 2);
        QCOMPARE(m_room->leave(kStudent), 0);
        QTRY_COMPARE(window->studentCount(), 1);
    }

    void captureSize_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("bigHead");
        QTest::addColumn<QSize>("size");
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << false << QSize(320, 240);
        QTest::newRow("teacher, big head") << uint(OrvixSdk::IDENTITY_TEACHER) << true << QSize(320, 240);
        // The only row with the small size: a teacher has 320 x 240 either way, a student only
        // while his head is big.
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << false << QSize(180, 136);
        QTest::newRow("student, big head") << uint(OrvixSdk::IDENTITY_STUDENT) << true << QSize(320, 240);
    }

    void captureSize()
    {
        QFETCH(uint, identity);
        QFETCH(bool, bigHead);
        QFETCH(QSize, size);
        QVERIFY(enter(identity));
        QCOMPARE(m_room->join(kStudent, OrvixSdk::IDENTITY_STUDENT), 0);
        // The member who gives orders: the local user when he is the teacher, otherwise the
        // teacher who joined in enter().
        const uint boss = identity == OrvixSdk::IDENTITY_TEACHER ? kLocalUid : kTeacher;
        const OrvixSdk::Rect before = frame()->localVideoSize();
        // Another member's big head leaves the local size alone.
        if (boss != kLocalUid) {
            QCOMPARE(m_room->userControl(boss, OrvixSdk::USER_CONTROL_SET_STATE, kStudent, OrvixSdk::USER_STATE_BIG_HEAD), 0);
            settle();
            QCOMPARE(sizeOf(frame()->localVideoSize()), sizeOf(before));
        }
        if (bigHead) {
            // A teacher sets his own state through the wrapper, whereas a student receives it from
            // the teacher through the room, so the two ways are both covered.
            if (boss == kLocalUid)
                QCOMPARE(VX::ZoneFrameWrapper::getInstance()->SetUserHeadState(kLocalUid, true), 0);
            else
                QCOMPARE(m_room->userControl(boss, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid,
                                             OrvixSdk::USER_STATE_BIG_HEAD),
                         0);
            QTRY_COMPARE(sizeOf(frame()->localVideoSize()), size);
        }
        // The camera starts at the size of the member's state; the screen starts nothing.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_stop_record(0); });
        QVERIFY(!frame()->isCameraCapturing());
        // Picture 1 is the screen, and its notice starts neither the screen nor the camera.
        // Picture 0 below is the camera.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_start_record(1, 0); });
        QVERIFY(!frame()->isCameraCapturing());
        QVERIFY(!frame()->isScreenCapturing());
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_start_record(0, 0); });
        QTRY_VERIFY(frame()->isCameraCapturing());
        // The capture takes the size already set for the member's state: 180 x 136 for a plain
        // student, 320 x 240 once his head is big.
        QCOMPARE(sizeOf(frame()->cameraCaptureSize()), size);
        // Stopping a picture that does not exist stops nothing; stopping the camera does.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_stop_record(2); });
        QVERIFY(frame()->isCameraCapturing());
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_stop_record(0); });
        QVERIFY(!frame()->isCameraCapturing());
    }

    void roomMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("prohibited");
        QTest::addColumn<bool>("micsOpen");
        // The two bits act separately: 0x0100 prohibits the chat and 0x0200 opens the microphones,
        // so 0x0300 does both.
        QTest::newRow("0x0300") << 0x0300 << true << true;
        QTest::newRow("0x0100") << 0x0100 << true << false;
        QTest::newRow("0x0200") << 0x0200 << false << true;
        QTest::newRow("0x0000") << 0x0000 << false << false;
    }

    void roomMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, prohibited);
        QFETCH(bool, micsOpen);
        QList<QPair<bool, bool>> chat;
        QList<bool> tiles;
        VX::ClassroomFactories& f = VX::classroomFactories();
        // The hooks have to be in place before enter(), since the window reports the room's state
        // to the chat while entering.
        f.chatPanel = [](QWidget* parent) { return new QWidget(parent); };
        f.setChatGlobalProhibit = [&chat](QWidget*, bool on, bool initial) { chat << qMakePair(on, initial); };
        f.setPeerViewRoomMicOpen = [&tiles](bool open) { tiles << open; };
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // The entry's own notice: the room as it is, initial.
        QTRY_COMPARE(chat.size(), 1);
        QCOMPARE(chat.first().second, true);
        // Drops what the entry recorded, so the lists below hold only the effects of the fired
        // notice.
        chat.clear();
        tiles.clear();
        // Starts from the opposite state, so the final check cannot pass when the notice changes
        // nothing.
        PCourseManager::getInstance()->setRoomMicOpenState(!micsOpen);
        fire([mode](OrvixSdk::IWBZoneEvent* e) { e->on_room_state_notify(kRoomId, ushort(mode), 0); });
        // Comparing whole lists proves exactly one call to each hook, and a later notice is not
        // marked as initial.
        QCOMPARE(chat, (QList<QPair<bool, bool>>{{prohibited, false}}));
        QCOMPARE(tiles, QList<bool>{micsOpen});
        QCOMPARE(PCourseManager::getInstance()->isRoomMicOpen(), micsOpen);
    }

    void microphonesAndVideoChannel()
    {
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(window);
        QCOMPARE(m_room->join(kStudent, OrvixSdk::IDENTITY_STUDENT), 0);
        settle();
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_open_local_mic_notify(); });
        QVERIFY(frame()->isLocalMicOpen());
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_close_local_mic_notify(); });
        QVERIFY(!frame()->isLocalMicOpen());
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_open_remote_mic_notify(kStudent); });
        QVERIFY(frame()->playingAudio().count(kStudent));
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_close_remote_mic_notify(kStudent); });
        QVERIFY(!frame()->playingAudio().count(kStudent));
        // The queue is observed through its log line, which must list both ids in order, exactly
        // once.
        const unsigned int queue[] = {21, 22};
        fire([&queue](OrvixSdk::IWBZoneEvent* e) { e->on_mic_queue_notify(queue, 2); });
        QCOMPARE(LogCapture::count(QStringLiteral("ids_vec=QVector(21, 22)")), 1);

        // Playing, then the channel drops: playing and capture reset, camera stopped.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_start_play(0, kStudent); });
        // The key holds the uid first and the picture second, the reverse of the order in the
        // notice.
        QVERIFY(frame()->playingVideo().count({kStudent, 0}));
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_stop_play(0, kStudent); });
        QVERIFY(!frame()->playingVideo().count({kStudent, 0}));
        // Playing and capture are started again so that the disconnect has both to reset.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_start_play(0, kStudent); });
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_start_record(0, 0); });
        QVERIFY(frame()->isCameraCapturing());
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_disconnect_notify(); });
        QVERIFY(frame()->playingVideo().empty());
        QVERIFY(!frame()->isCameraCapturing());
        // A plain disconnect stays silent towards the member. This zero also lets the count of 1
        // after the error below stand for that error alone.
        QCOMPARE(LogCapture::count(ClassroomTest::text("IDS_VIDEO_ERROR")), 0);

        // An error resets the same way and tells the member.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_start_play(0, kStudent); });
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_error_notify(-3); });
        QVERIFY(frame()->playingVideo().empty());
        QCOMPARE(LogCapture::count(ClassroomTest::text("IDS_VIDEO_ERROR")), 1);
        // An adjustment is checked through its log line, with all three values.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_vch_adjust(1, 800, -1); });
        QCOMPARE(LogCapture::count(QStringLiteral("Vch adjust, pic_id: 1, rate: 800, flag: -1")), 1);
    }

    void deviceNotices_data()
    {
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("level");
        // The expected lines are decoded from UTF-8, so they match only if the device name was
        // decoded the same way and not as Latin-1.
        QTest::newRow("default changed") << 0 << QString::fromUtf8("Default device changed, new default dev: Mikrofon ü, flow: 1, role: 2")
                                         << int(VX::LOG_LEVEL_WARNING);
        QTest::newRow("added") << 1 << QString::fromUtf8("Device added, dev name: Mikrofon ü") << int(VX::LOG_LEVEL_INFO);
        QTest::newRow("removed") << 2 << QString::fromUtf8("Device removed, dev name: Mikrofon ü") << int(VX::LOG_LEVEL_INFO);
        QTest::newRow("state") << 3 << QString::fromUtf8("Device state changed, dev name: Mikrofon ü, new state: 4")
                               << int(VX::LOG_LEVEL_INFO);
        QTest::newRow("mic failed") << 4 << "Open mic failed" << int(VX::LOG_LEVEL_CRITICAL);
        QTest::newRow("playing error") << 5 << "Playing error" << int(VX::LOG_LEVEL_CRITICAL);
    }

    void deviceNotices()
    {
        QFETCH(int, notice);
        QFETCH(QString, line);
        QFETCH(int, level);
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // notice is captured by value, so the callback does not depend on when it is run.
        QVERIFY(OrvixDriver::fireDeviceEvent([notice](OrvixSdk::IEndpointDevEventCB* e) {
            // The bytes c3 bc are the UTF-8 form of ü, handed over as a raw char string as the
            // library's callback takes it.
            const char* name = "Mikrofon \xc3\xbc";
            switch (notice) {
            case 0:
                e->on_default_device_changed(name, 1, 2);
                break;
            case 1:
                e->on_dev_added(name);
                break;
            case 2:
                e->on_dev_removed(name);
                break;
            case 3:
                e->on_dev_state_changed(name, 4);
                break;
            case 4:
                e->on_open_mic_failed();
                break;
            // Notice 5, the playing error, is the one row that lands here.
            default:
                e->on_playing_error();
                break;
            }
        }));
        // Polls for the line instead of expecting it as soon as the event has been fired. The
        // exact count also rules out a notice logged twice.
        QTRY_COMPARE(LogCapture::count(line), 1);
        // Asked only once the line is known to be there. Name changes are a warning, the two
        // failures are critical and the rest is information.
        QCOMPARE(LogCapture::levelOf(line), level);
    }
};

VX_TEST_MAIN(TestClassroomMembers)
#include "tst_classroommembers.moc"
