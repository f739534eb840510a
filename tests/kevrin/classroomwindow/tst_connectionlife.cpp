/*
 * Drives a classroom window through entry, lost connections, server errors and the ways a class
 * can end, against a scripted HTTP server and a fake room driver. Each test enters a room, raises
 * an event through the driver or straight at the room event interface, lets the event loop settle,
 * then reads the window's child widgets, its signals, the captured log and the requests the server
 * received. The log and the request list are shared between tests, so they are cleared before each
 * one and often again after entry, to count just what the event caused.
 */
#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/classroommonitor.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/model/course/qthttproomservice.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomWindow;
using VX::Test::HttpScript;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kTeacherUid = 9;
// rebuildAfterALostConnection() looks for these digits as text in the request body, so the two
// must change together.
constexpr uint kRoomId = 9292;
// Counting this log line is how the tests tell how often the room was left.
const QString kLeaveLine = QStringLiteral("leaving the room");

// The host is the teacher uid, not the signed-in user, even when enter() gives the local user the
// teacher identity.
VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("life-1");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Life");
    c.host_uid = kTeacherUid;
    return c;
}

// The search covers the whole widget subtree and includes hidden widgets, so a box counts until it
// is destroyed.
QList<VX::CustomMsgBox*> boxes(QWidget* window) { return window->findChildren<VX::CustomMsgBox*>(); }

// Searches by object name rather than asking rebuildMask(), which returns one pointer and could
// not reveal a second mask left behind.
QList<QFrame*> masks(QWidget* window) { return window->findChildren<QFrame*>(QStringLiteral("RebuildMask")); }

QStringList toasts(QWidget* window)
{
    QStringList texts;
    for (auto* toast : window->findChildren<VX::ToastWidget*>())
        texts << toast->text();
    return texts;
}

// The path of the request that asks for the room again after a loss; replies are scripted and
// requests counted under it.
QByteArray roomPath() { return VX::Test::apiPath(0); }

// Counts since init() last cleared the server's request list, whatever reply each request got.
int roomRequests(const VX::Test::HttpServer& server)
{
    int n = 0;
    for (const auto& request : server.requests())
        n += request.path == roomPath() ? 1 : 0;
    return n;
}

} // namespace

class TestConnectionLife : public QObject {
    Q_OBJECT

private:
    // Must stay declared before m_server, which is a reference initialised from it.
    ClassroomTest::Services m_services;
    VX::Test::HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

    // The driver and its identities have to be in place before EnterRoom(), because entry connects
    // to them. The result is whatever window is current after settling and may be null; callers
    // that outlive the window keep it in a QPointer.
    ClassroomWindow* enter(uint identity = OrvixSdk::IDENTITY_TEACHER)
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        m_room->setIdentity(kTeacherUid, OrvixSdk::IDENTITY_TEACHER);
        // A student needs a teacher already in the room; kickedOut() uses that teacher as the
        // sender of the kick.
        if (identity != OrvixSdk::IDENTITY_TEACHER)
            m_room->join(kTeacherUid, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("Teacher"));
        ClassroomWindow::EnterRoom(course(), QStringLiteral("conn"), false);
        settle();
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        return window;
    }

    // Confirms the one closing box; the window goes.
    void confirmAndClose(QPointer<ClassroomWindow> window, const QString& expected)
    {
        // A failed check in here returns from this helper alone, so the calling test is marked
        // failed but still runs its next lines.
        QTRY_COMPARE(boxes(window).size(), 1);
        VX::CustomMsgBox* box = boxes(window).first();
        QCOMPARE(box->contentLabel()->text(), expected);
        // isHidden() reports an explicit hide and does not depend on whether the parents are
        // shown, unlike a negated isVisible().
        QVERIFY(box->cancelButton() == nullptr || box->cancelButton()->isHidden());
        // The click leads to the window's deletion, which clears the QPointer; a raw pointer could
        // not show that.
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.start());
        // Answers any path that has no reply of its own with success and an empty list.
        m_server.setDefaultReply(HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":[]}"));
        // First delay and ceiling in milliseconds. The waits and request limits in the rebuild
        // tests are sized to these values.
        ClassroomWindow::setReconnectBackoff(40, 160);
    }

    void cleanupTestCase() { m_services.stop(); }

    // Runs before each test and each data row. The room request fails with 503 by default, so a
    // test that wants the window to get back in must script its own reply.
    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        LogCapture::clear();
        m_server.clearRequests();
        m_server.setReply(roomPath(), HttpScript::text(503, "busy"));
    }

    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        VX::UserConfig::DestroyInstance();
    }

    // The log is not cleared after enter() here, because the line being counted is written during
    // entry.
    void connectSucceeded()
    {
        ClassroomWindow* window = enter();
        QVERIFY(window);
        QTRY_COMPARE(LogCapture::count(QStringLiteral("role objects")), 1);
        QVERIFY(!window->hasLeftRoom());
        QVERIFY(boxes(window).isEmpty());
    }

    // A non-zero result on the connect event ends the visit: the room is left before the user
    // confirms, and the box joins the general failure text and the detail for 104 with a comma.
    void connectRefused()
    {
        QPointer<ClassroomWindow> window = enter();
        QSignalSpy closed(VX::ClassroomWindowNotifier::getInstance(), &VX::ClassroomWindowNotifier::classroomWindowClosed);
        LogCapture::clear();
        VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_connect_notify(104, 0, 0, 0, 0); });
        settle();
        QVERIFY(window->hasLeftRoom());
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
        confirmAndClose(window, text("IDS_ENTER_CLASSROOM_FAILED") + QStringLiteral(", ") +
                                    VX::ZoneFrameWrapper::GetErrorText(104));
        // Same count as before the box was confirmed: closing must not leave a second time.
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
        QCOMPARE(closed.count(), 1);
    }

    // Lost connection: the mask comes up, requests repeat paced while the service fails,
    // a second loss reuses mask and request, the reply enters again and the mask fades.
    void rebuildAfterALostConnection()
    {
        QPointer<ClassroomWindow> window = enter();
        QSignalSpy rebuild(window.data(), &ClassroomWindow::signal_prepareRebuild);
        LogCapture::clear();
        m_room->dropMember(kLocalUid);
        settle();
        QCOMPARE(rebuild.count(), 1);
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
        QCOMPARE(masks(window).size(), 1);
        QFrame* mask = window->rebuildMask();
        QVERIFY(mask);
        // The mask leaves the top 26 pixels free and covers the rest; a window 800 high gets a
        // mask 774 high.
        QCOMPARE(mask->geometry(), QRect(0, 26, window->width(), window->height() - 26));
        QCOMPARE(mask->findChild<QLabel*>(QStringLiteral("RebuildText"))->text(), text("IDS_REBUILD_TEXT"));

        // Failing service: requests keep coming, but paced (40 ms doubling to 160 ms).
        QTRY_VERIFY(roomRequests(m_server) >= 3);
        // With the delay at its 160 ms ceiling, 300 ms has room for only one or two more requests.
        // The upper limit of 12 is loose enough for slow machines yet far below what unpaced
        // retries would reach.
        QTest::qWait(300);
        const int paced = roomRequests(m_server);
        QVERIFY2(paced >= 3 && paced <= 12, qPrintable(QString::number(paced)));

        // The next request is held; a second loss adds neither a mask nor a request.
        m_server.setReply(roomPath(), [] {
            // The tag makes the server park this reply until release() is called, which keeps one
            // request pending while the second loss is raised.
            HttpScript held = HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":\"conn-2\"}");
            held.holdTag = "room";
            return held;
        }());
        QTRY_COMPARE(m_server.heldCount("room"), 1);
        const int before = roomRequests(m_server);
        VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_disconnect_notify(); });
        settle();
        QCOMPARE(rebuild.count(), 2);
        // Longer than the 160 ms ceiling, so a retry timer still running beside the held request
        // would show up as an extra request.
        QTest::qWait(200);
        QCOMPARE(roomRequests(m_server), before);
        QCOMPARE(m_server.heldCount("room"), 1);
        QCOMPARE(masks(window).size(), 1);
        // Still one: the first loss already left the room, so the second has nothing to leave.
        QCOMPARE(LogCapture::count(kLeaveLine), 1);

        // The reply lets the window in again.
        LogCapture::clear();
        QCOMPARE(m_server.release("room"), 1);
        // Read through the pointer taken at the first loss, so the same mask must survive and
        // merely change its text.
        QTRY_COMPARE(mask->findChild<QLabel*>(QStringLiteral("RebuildText"))->text(), text("IDS_BIG_RECONNECTING"));
        QTRY_COMPARE(LogCapture::count(QStringLiteral("connect notify:result=0")), 1);
        QVERIFY(!window->hasLeftRoom());
        // Once connected, the window must no longer hold a request object.
        QVERIFY(!window->reconnectService());
        // Each match overwrites the last, so the loop ends with the body of the newest room
        // request.
        QByteArray body;
        for (const auto& request : m_server.requests())
            body = request.path == roomPath() ? request.body : body;
        QVERIFY(body.contains("9292"));

        window->fadeOutRebuildMask();
        QTRY_VERIFY(!window->rebuildMask());
        // The accessor returning null shows that the window let go of the mask; the search shows
        // that the widget itself is gone.
        QTRY_VERIFY(masks(window).isEmpty());
        QVERIFY(boxes(window).isEmpty());
    }

    // The service answers with HTTP 200 but code 1003. Unlike the 503 replies, which are retried,
    // this is a final answer: a box appears and no further request is sent.
    void refusedReconnection()
    {
        QPointer<ClassroomWindow> window = enter();
        m_server.setReply(roomPath(), HttpScript::text(200, "{\"code\":1003,\"msg\":\"no\"}"));
        m_room->dropMember(kLocalUid);
        settle();
        QTRY_COMPARE(boxes(window).size(), 1);
        QCOMPARE(boxes(window).first()->contentLabel()->text(), VX::roomErrorText(1003));
        // Longer than the first 40 ms delay, so a wrongly scheduled retry would be counted below.
        QTest::qWait(100);
        QCOMPARE(roomRequests(m_server), 1);
    }

    // Closing during the retries must stop them. The leave count stays at one because the loss
    // already left the room.
    void closeCancelsTheRebuild()
    {
        QPointer<ClassroomWindow> window = enter();
        LogCapture::clear();
        m_room->dropMember(kLocalUid);
        settle();
        QTRY_VERIFY(roomRequests(m_server) >= 2);
        window->close();
        QTRY_VERIFY(!window);
        const int after = roomRequests(m_server);
        QTest::qWait(400);
        // The extra one allows for a request already on its way when the window closed. The 400 ms
        // wait spans more than two full delays, so continuing retries would exceed it.
        QVERIFY(roomRequests(m_server) <= after + 1);
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
    }

    // Class over while the mask fades: the fade finishes, the box stays, the window lives
    // until confirmed; one leave for each entry.
    void classOverDuringTheFade()
    {
        QPointer<ClassroomWindow> window = enter();
        QSignalSpy over(VX::ClassroomWindowNotifier::getInstance(), &VX::ClassroomWindowNotifier::classroomCourseOver);
        QSignalSpy closed(VX::ClassroomWindowNotifier::getInstance(), &VX::ClassroomWindowNotifier::classroomWindowClosed);
        LogCapture::clear();
        m_server.setReply(roomPath(), HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":\"conn-2\"}"));
        m_room->dropMember(kLocalUid);
        settle();
        QTRY_COMPARE(LogCapture::count(QStringLiteral("connect notify:result=0")), 1);
        // The fade deletes the mask, so it is tracked by QPointer to see it go.
        QPointer<QFrame> mask = window->rebuildMask();
        QVERIFY(mask);
        window->fadeOutRebuildMask();
        // Raised with no settling after the fade starts, so the class ends while the animation is
        // still running.
        m_room->classOver();
        settle();
        QVERIFY(window);
        QTRY_VERIFY(!mask);
        QCOMPARE(over.count(), 1);
        // Two entries, two leaves: one for the dropped connection, one for the end of the class
        // after getting back in.
        QCOMPARE(LogCapture::count(kLeaveLine), 2);
        confirmAndClose(window, text("IDS_CLASS_END"));
        QCOMPARE(LogCapture::count(kLeaveLine), 2);
        QCOMPARE(closed.count(), 1);
    }

    // Rows sit on both sides of each boundary: 100 and 110 give a box, 99 and 111 a toast.
    void errors_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("box");
        QTest::newRow("100: box") << 100u << true;
        QTest::newRow("110: box") << 110u << true;
        QTest::newRow("111: toast") << 111u << false;
        QTest::newRow("99: toast") << 99u << false;
    }

    void errors()
    {
        QFETCH(uint, code);
        QFETCH(bool, box);
        ClassroomWindow* window = enter();
        m_room->sendError(kLocalUid, code);
        settle();
        const QString detail = VX::ZoneFrameWrapper::GetErrorText(code);
        // The code and its detail text fill the two placeholders; the line must appear once
        // whichever way the error is shown.
        QTRY_COMPARE(LogCapture::count(QStringLiteral("Server return error: %1 detail: %2").arg(code).arg(detail)), 1);
        if (box) {
            QCOMPARE(boxes(window).size(), 1);
            QCOMPARE(boxes(window).first()->contentLabel()->text(), detail);
            QVERIFY(!toasts(window).contains(detail));
        } else {
            QVERIFY(boxes(window).isEmpty());
            QVERIFY(toasts(window).contains(detail));
        }
    }

    // Goes through the driver's user control, with the teacher as sender, rather than raising the
    // event directly. The room is left and the monitor disarmed before the box is confirmed.
    void kickedOut()
    {
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_STUDENT);
        LogCapture::clear();
        QCOMPARE(m_room->userControl(kTeacherUid, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid,
                                     OrvixSdk::USER_STATE_KICK),
                 0);
        settle();
        QTRY_VERIFY(window->hasLeftRoom());
        QVERIFY(!window->classMonitor()->isArmed());
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
        confirmAndClose(window, text("IDS_KICKED_OUT_ROOM"));
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
    }

    // The event carries uid 701 while the local user is 700, so the window must compare uids, log
    // the event and stay in the room.
    void kickOutOfAnotherIsIgnored()
    {
        QPointer<ClassroomWindow> window = enter(OrvixSdk::IDENTITY_STUDENT);
        LogCapture::clear();
        VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_kickout_notify(kLocalUid + 1); });
        settle();
        QCOMPARE(LogCapture::count(QStringLiteral("kick-out of another member ignored")), 1);
        QVERIFY(!window->hasLeftRoom());
        QVERIFY(boxes(window).isEmpty());
        QCOMPARE(LogCapture::count(kLeaveLine), 0);
    }

    void locked()
    {
        QPointer<ClassroomWindow> window = enter();
        LogCapture::clear();
        m_room->lockRoom();
        settle();
        QTRY_VERIFY(window->hasLeftRoom());
        confirmAndClose(window, text("IDS_ROOM_LOCKED"));
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
    }

    // However the class ends, the room is left once, and the close after it does not leave
    // again.
    void eachExitLeavesOnce_data()
    {
        QTest::addColumn<QString>("exit");
        QTest::newRow("class over") << "class over";
        QTest::newRow("lock") << "lock";
        QTest::newRow("kick-out") << "kick-out";
        QTest::newRow("failed connect") << "failed connect";
        QTest::newRow("close") << "close";
    }

    // Whatever came first, a later class end and two closes must add nothing: one leave, one
    // uploader line and one closed signal for the window.
    void eachExitLeavesOnce()
    {
        QFETCH(QString, exit);
        QPointer<ClassroomWindow> window = enter();
        QSignalSpy closed(VX::ClassroomWindowNotifier::getInstance(), &VX::ClassroomWindowNotifier::classroomWindowClosed);
        LogCapture::clear();
        if (exit == QLatin1String("class over"))
            m_room->classOver();
        else if (exit == QLatin1String("lock"))
            m_room->lockRoom();
        else if (exit == QLatin1String("kick-out"))
            VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_kickout_notify(kLocalUid); });
        else if (exit == QLatin1String("failed connect"))
            VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_connect_notify(101, 0, 0, 0, 0); });
        settle();
        // A second way out after the first changes nothing.
        m_room->classOver();
        settle();
        window->close();
        // Follows the first close with no event loop between them, so it relies on the window's
        // deletion being deferred.
        window->close();
        QTRY_VERIFY(!window);
        QCOMPARE(LogCapture::count(kLeaveLine), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("log uploader not found")), 1);
        QCOMPARE(closed.count(), 1);
    }

    // The column type must match the type named in QFETCH exactly, hence the qulonglong casts.
    void reconnectToasts_data()
    {
        QTest::addColumn<qulonglong>("code");
        QTest::addColumn<QString>("key");
        QTest::newRow("reconnecting") << qulonglong(0) << "IDS_RECONNECTING";
        QTest::newRow("reconnected") << qulonglong(3) << "IDS_RECONNECT_SUCCEED";
    }

    void reconnectToasts()
    {
        QFETCH(qulonglong, code);
        QFETCH(QString, key);
        ClassroomWindow* window = enter();
        VX::Test::OrvixDriver::fireRoomEvent([code](OrvixSdk::IWBZoneEvent* e) { e->on_reconnect_notify(code); });
        settle();
        const auto all = window->findChildren<VX::ToastWidget*>();
        // Exactly one toast also means that entry itself left none behind.
        QCOMPARE(all.size(), 1);
        // The temporary byte array lives until the full expression ends, so the pointer is valid
        // during the call to text() but must not be stored.
        QCOMPARE(all.first()->text(), text(key.toLatin1().constData()));
        QCOMPARE(all.first()->interval(), 1000);
    }

    // The limits are inclusive: rtt 300 or loss 80 alone raises the level from 2 to 3 and shows
    // the label. Level and label are separate results: with inum 0 the level is 1, yet the label
    // shows.
    void statistics_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("level"); // 0: the report was dropped
        QTest::addColumn<bool>("label");
        QTest::newRow("299/79/5 hides") << R"({"rtt":299,"loss":79,"inum":5})" << 2 << false;
        QTest::newRow("rtt 300 shows") << R"({"rtt":300,"loss":0,"inum":5})" << 3 << true;
        QTest::newRow("loss 80 shows") << R"({"rtt":10,"loss":80,"inum":5})" << 3 << true;
        QTest::newRow("nobody received shows") << R"({"rtt":10,"loss":0,"inum":0})" << 1 << true;
        QTest::newRow("missing keys read 0") << R"({})" << 1 << true;
        // The string "900" would be far over the rtt limit if converted; level 1 without a label
        // shows it was read as 0. The out-of-range numbers in the next row are treated alike.
        QTest::newRow("text values read 0") << R"({"rtt":"900","loss":true,"inum":5})" << 1 << false;
        QTest::newRow("huge values read 0") << R"({"rtt":1e30,"loss":-1e30,"inum":5})" << 1 << false;
        // Text that does not parse to a JSON object changes nothing, so the level stays 0 and the
        // icon hidden.
        QTest::newRow("not JSON") << "rtt=900" << 0 << false;
        QTest::newRow("an array") << "[300, 90]" << 0 << false;
    }

    void statistics()
    {
        QFETCH(QString, info);
        QFETCH(int, level);
        QFETCH(bool, label);
        ClassroomWindow* window = enter();
        // isVisible() is true only when the parents are shown too, so the window must be on screen
        // before the icon and label are checked.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        VX::Test::OrvixDriver::fireRoomEvent(
            [info](OrvixSdk::IWBZoneEvent* e) { e->on_state_info(info.toStdString().c_str()); });
        settle();
        VX::ClassroomWndTitlebar* bar = window->titleBar();
        QCOMPARE(bar->networkLevel(), level);
        QCOMPARE(bar->networkIcon()->isVisible(), level != 0);
        QLabel* warning = window->networkStateLabel();
        // The label may not exist while no warning has been needed, so null counts as not visible.
        QCOMPARE(warning && warning->isVisible(), label);
        if (label) {
            // The icon's own position is relative to its parent, so it is mapped to window
            // coordinates to compare with the label.
            const QPoint icon = bar->networkIcon()->mapTo(window, QPoint(0, 0));
            QCOMPARE(warning->objectName(), QStringLiteral("ClassroomWindowNetworkState"));
            QCOMPARE(warning->size(), QSize(190, 38));
            // Centres the 190 pixel wide label, half of which is 95, on a point 10 pixels right of
            // the icon's left edge. An icon at (500, 3) puts the label at (415, 23).
            QCOMPARE(warning->pos(), QPoint(icon.x() + 10 - 95, icon.y() + 20));
            // A good report afterwards hides it again.
            VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) {
                e->on_state_info(R"({"rtt":20,"loss":0,"inum":3})");
            });
            settle();
            QVERIFY(!warning->isVisible());
        }
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file.
VX_TEST_MAIN(TestConnectionLife)
#include "tst_connectionlife.moc"
