/*
 * Checks when the class monitor announces the approaching end of a course, with a driven room and
 * a clock the tests set by hand. enter() opens the real class window at a chosen second and
 * watches the monitor's signal; the tests then move g_now and look at whether the signal comes,
 * what remaining seconds it carries and whether the monitor is still armed. The notice is due 1200
 * s before the end. The clock is set before the window opens, because the connect notice already
 * reckons with it.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "kevrin/classroomwindow/classroommonitor.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QPointer>
#include <QSignalSpy>

#include <memory>

using ClassroomTest::settle;
using VX::ClassroomMonitor;
using VX::ClassroomWindow;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9191;
// The scheduled start of every course here, in seconds since 1970.
constexpr qint64 kStart = 1800000000;

// The installed clock reads this variable at each call, so a test can jump an hour ahead by
// assigning to it. Qt's own timers still run in real time.
qint64 g_now = kStart;

VX::CourseInfo course(qint32 duration, int classType)
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("monitor-1");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Timing");
    c.course_time = kStart;
    c.duration = duration;
    c.class_type = classType;
    return c;
}

} // namespace

class TestClassroomMonitor : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

    // Opens the class window as that member at that clock; the monitor is watched before
    // the connect notice arrives.
    ClassroomWindow* enter(uint identity, const VX::CourseInfo& info, qint64 now, QSignalSpy** spy)
    {
        g_now = now;
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        ClassroomWindow::EnterRoom(info, QString(), false);
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        *spy = new QSignalSpy(window->classMonitor(), &ClassroomMonitor::showClassOverNotification);
        (*spy)->setParent(window);
        // Lets the connect notice arrive. The spy is connected by then and catches a signal
        // emitted at once; it is a child of the window, so the pointer handed back is valid only
        // as long as the window lives.
        settle();
        return window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        VX::TimeCalibrator::instance()->setClock([] { return g_now; });
    }

    void cleanupTestCase()
    {
        // The calibrator is a singleton, so the test clock is taken out of it after the last test.
        VX::TimeCalibrator::instance()->setClock(nullptr);
        m_services.stop();
    }

    void init() { QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy"))); }

    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        VX::UserConfig::DestroyInstance();
    }

    void connectNotice_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<int>("classType");
        QTest::addColumn<qint64>("connectedAt");
        QTest::addColumn<int>("emitted");    // -1: nothing at once
        QTest::addColumn<qint64>("armedMs"); // 0: not armed
        const uint teacher = OrvixSdk::IDENTITY_TEACHER;
        // An hour's course of type 0 ends at start + 3600 + 1800 of grace.
        QTest::newRow("type 0, connected at +600") << teacher << 0 << kStart + 600 << -1 << qint64(3600) * 1000;
        // The notice was due at +4200, so a connection at +4500 gets the rest at once, 5400 - 4500
        // = 900, and nothing is armed.
        QTest::newRow("type 0, connected at +4500") << teacher << 0 << kStart + 4500 << 900 << qint64(0);
        // Zero remaining seconds still count as a notice; one second later, in the next row,
        // nothing is emitted.
        QTest::newRow("type 0, exactly at the end") << teacher << 0 << kStart + 5400 << 0 << qint64(0);
        QTest::newRow("type 0, one second late") << teacher << 0 << kStart + 5401 << -1 << qint64(0);
        // Type 1 ends at +3600, which puts the notice at +2400, 1800 s after this connection.
        QTest::newRow("type 1, no grace") << teacher << 1 << kStart + 600 << -1 << qint64(1800) * 1000;
        QTest::newRow("type 1, in the last 1200 s") << teacher << 1 << kStart + 3000 << 600 << qint64(0);
        // The same moment as the teacher's 900 s row, so the identity alone accounts for the
        // silence.
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << 0 << kStart + 4500 << -1 << qint64(0);
        QTest::newRow("assistant") << uint(OrvixSdk::IDENTITY_ASSISTANT) << 0 << kStart + 4500 << -1 << qint64(0);
    }

    void connectNotice()
    {
        QFETCH(uint, identity);
        QFETCH(int, classType);
        QFETCH(qint64, connectedAt);
        QFETCH(int, emitted);
        QFETCH(qint64, armedMs);
        QSignalSpy* spy = nullptr;
        ClassroomWindow* window = enter(identity, course(3600, classType), connectedAt, &spy);
        ClassroomMonitor* monitor = window->classMonitor();
        if (emitted >= 0) {
            QTRY_COMPARE(spy->count(), 1);
            QCOMPARE(spy->at(0).at(0).toInt(), emitted);
        } else {
            // A signal that must not come cannot be waited for; it gets 50 ms to show up before
            // the count is taken.
            QTest::qWait(50);
            QCOMPARE(spy->count(), 0);
        }
        QCOMPARE(monitor->isArmed(), armedMs > 0);
        QCOMPARE(qint64(monitor->armedIntervalMs()), armedMs);
    }

    void firesOnTimeNeverEarly()
    {
        QSignalSpy* spy = nullptr;
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER, course(3600, 0), kStart + 600, &spy);
        ClassroomMonitor* monitor = window->classMonitor();
        QTRY_VERIFY(monitor->isArmed());
        // Short steps stand in for the hour; the clock decides.
        monitor->setMaxStepMs(10);
        // Arms afresh with the 10 ms step, in place of the 3600 s wait set up at the connect
        // notice.
        monitor->start();
        // One second before the due time of 5400 - 1200 = 4200. The 120 ms below leave room for
        // about a dozen steps, each of which must find the notice not yet due and arm the next.
        g_now = kStart + 4199;
        QTest::qWait(120);
        QCOMPARE(spy->count(), 0);
        QVERIFY(monitor->isArmed());
        g_now = kStart + 4200;
        QTRY_COMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toInt(), 1200);
        QVERIFY(!monitor->isArmed());
        // The clock still stands at the due second, so a monitor that went on stepping would
        // announce it again here.
        QTest::qWait(50);
        QCOMPARE(spy->count(), 1);
    }

    void waitBeyondTimerRange_data()
    {
        QTest::addColumn<qint32>("duration");
        // 30 days are 2592000000 ms, more than the 2147483647 that a 32-bit timer interval can
        // hold, so the wait has to be split into steps.
        QTest::newRow("30 days") << qint32(30 * 86400);
        QTest::newRow("the longest duration") << std::numeric_limits<qint32>::max();
    }

    void waitBeyondTimerRange()
    {
        QFETCH(qint32, duration);
        QSignalSpy* spy = nullptr;
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER, course(duration, 0), kStart, &spy);
        ClassroomMonitor* monitor = window->classMonitor();
        QTRY_VERIFY(monitor->isArmed());
        // For the longest duration this is 3947484247, past the signed 32-bit range, so the sum is
        // done in qint64.
        const qint64 due = kStart + qint64(duration) + 1800 - 1200;
        QCOMPARE(monitor->noticeAt(), due);
        QVERIFY(monitor->armedIntervalMs() > 0);
        QVERIFY(monitor->armedIntervalMs() <= 24 * 3600 * 1000);

        // Each step that ends before the notice re-arms; the notice comes at its second.
        monitor->setMaxStepMs(5);
        monitor->start();
        g_now = due - 1;
        QTest::qWait(60);
        QCOMPARE(spy->count(), 0);
        QVERIFY(monitor->isArmed());
        g_now = due;
        QTRY_COMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toInt(), 1200);
    }

    void stoppedBeforeTheNotice_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("kick-out") << "kick-out";
        QTest::newRow("class over") << "class over";
        QTest::newRow("forced logout") << "forced logout";
    }

    void stoppedBeforeTheNotice()
    {
        QFETCH(QString, how);
        QSignalSpy* spy = nullptr;
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER, course(3600, 0), kStart + 600, &spy);
        ClassroomMonitor* monitor = window->classMonitor();
        QTRY_VERIFY(monitor->isArmed());
        monitor->setMaxStepMs(10);
        monitor->start();
        if (how == QLatin1String("kick-out")) {
            VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_kickout_notify(kLocalUid); });
        } else if (how == QLatin1String("class over")) {
            m_room->classOver();
        } else {
            emit VX::WebSocketJobDispatcher::instance()->forceLogoutNotify();
        }
        settle();
        QTRY_VERIFY(!monitor->isArmed());
        // 100 s past the due second: with 10 ms steps, a monitor still running would announce 1100
        // during the wait.
        g_now = kStart + 4300;
        QTest::qWait(60);
        QCOMPARE(spy->count(), 0);
    }

    // A locked room makes the window leave it, but unlike a kick-out or the end of the class this
    // does not stop the countdown.
    void lockKeepsTheMonitor()
    {
        QSignalSpy* spy = nullptr;
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER, course(3600, 0), kStart + 600, &spy);
        QTRY_VERIFY(window->classMonitor()->isArmed());
        m_room->lockRoom();
        settle();
        QTRY_VERIFY(window->hasLeftRoom());
        QVERIFY(window->classMonitor()->isArmed());
    }

    void noticeAgainAfterARebuild()
    {
        QSignalSpy* spy = nullptr;
        ClassroomWindow* window = enter(OrvixSdk::IDENTITY_TEACHER, course(3600, 0), kStart + 4500, &spy);
        QTRY_COMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toInt(), 900);
        // The connection comes back 300 s before the end.
        g_now = kStart + 5100;
        window->OnConnectNotify(0);
        // The count is compared without waiting, so the signal must be emitted inside
        // OnConnectNotify() itself. The earlier notice does not silence this one: 5400 - 5100 =
        // 300 is announced anew.
        QCOMPARE(spy->count(), 2);
        QCOMPARE(spy->at(1).at(0).toInt(), 300);
    }
};

VX_TEST_MAIN(TestClassroomMonitor)
#include "tst_classroommonitor.moc"
