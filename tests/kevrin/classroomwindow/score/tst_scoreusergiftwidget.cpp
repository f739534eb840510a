// The teacher's reward panel: when its main button may be pressed, reminders answered in any
// order, the countdown and the empty-list hint; requests go to the loopback server.

#include "scoretestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "driverroomentry.h"
#include "httpserver.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "base/serverurltable.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfomanager.h"
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"
#include "kevrin/classroomwindow/score/scoreusergifttableview.h"
#include "kevrin/classroomwindow/score/scoreusergiftwidget.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace VX;
using VX::Test::apiPath;
using VX::Test::DriverRoomEntry;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::OrvixDriver;

namespace {

// The signed-in user and the teacher who enters the room share this uid, so the teacher_uid in a
// sent body can be checked against it.
constexpr quint32 kTeacher = 9100;

// Leaving gift out gives a member with an empty gift_name. Uid 11 gets the mem_name "m11".
UserGiftInfo info(quint32 uid, const QString& gift = QString())
{
    UserGiftInfo i;
    i.uid = uid;
    i.mem_name = QStringLiteral("m%1").arg(uid);
    i.gift_name = gift;
    return i;
}

// The reply body for path 48. Its infos stay empty, so rows come only from what load() hands to
// the panel. left_time is written as a double, which holds whole numbers exactly up to 2^53, so
// 90000 arrives unchanged.
QByteArray permission(bool canSend, qint64 leftTime)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                     {QStringLiteral("msg"), QStringLiteral("ok")},
                                     {QStringLiteral("infos"), QJsonArray()},
                                     {QStringLiteral("can_send_score"), canSend},
                                     {QStringLiteral("left_time"), double(leftTime)}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// One server, one room and one open class serve the whole run, while each test builds its own
// panel and manager. Tests steer a panel by swapping the reply of a path before the step that
// makes it ask, then compare the recorded requests with the panel's state.
class TestScoreUserGiftWidget : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    DriverRoomEntry m_room;
    std::unique_ptr<ScoreTest::OpenClass> m_class;

    // Counts what was recorded since the last clearRequests(), so a caller either clears first or
    // compares with a count taken beforehand.
    int requestsTo(int urlId) const
    {
        int n = 0;
        for (const auto& request : m_server.requests())
            n += request.path == apiPath(urlId) ? 1 : 0;
        return n;
    }

    // Keeps the recorded order. The list is empty until a request has arrived, so wait for
    // requestsTo() before calling first() on it.
    QList<QByteArray> bodiesTo(int urlId) const
    {
        QList<QByteArray> bodies;
        for (const auto& request : m_server.requests()) {
            if (request.path == apiPath(urlId))
                bodies << request.body;
        }
        return bodies;
    }

    // A panel shown with its permission answered, then handed the members.
    void load(ScoreUserGiftWidget& panel, ScoreUserGiftInfoManager& manager, bool noneChosen, bool canSend,
              const QVector<UserGiftInfo>& infos)
    {
        // The reply has to be in place before show(), because showing the panel is what sends the
        // request.
        m_server.setReply(apiPath(48), HttpScript::text(200, permission(canSend, 0)));
        GetUserGiftInfoResponse resp;
        resp.infos = infos;
        manager.updateInfos(resp);
        // Counting before show() lets a test load a second panel after earlier requests: with 2
        // already recorded, the wait is for 3.
        const int asked = requestsTo(48);
        panel.show();
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(48), asked + 1, 10000);
        // A request that reached the server has not yet been answered in the panel, so the
        // permission is waited for separately before the members are handed over.
        QTRY_COMPARE_WITH_TIMEOUT(panel.canSendScore(), canSend, 10000);
        // The members go in directly rather than through a reply, with no time left, so loading by
        // itself starts no countdown.
        panel.onUserGiftInfoLoaded(manager.items(), noneChosen, 0);
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000243")));
        UserConfig::GetInstance()->SetUid(kTeacher);
        QVERIFY(m_room.enter(8644, kTeacher, OrvixSdk::IDENTITY_TEACHER, "T", "conn-panel"));
        // Only these two uids join the room. The panel makes rows for members who are present,
        // which is how uid 4000 in buttonRule() can be handed over and still leave the list empty.
        for (quint32 uid : {11u, 12u})
            QCOMPARE(m_room.driver()->join(uid, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s%1").arg(uid)), 0);
        // Lets the driver finish the joins, then delivers whatever they posted to this thread, so
        // the class opens on a settled room.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        m_class = std::make_unique<ScoreTest::OpenClass>();
    }

    void cleanupTestCase()
    {
        // Teardown runs against the order of setup: the class goes before the room it was opened
        // in, the wrapper is uninitialised before it is destroyed, and the server stops last.
        m_class.reset();
        m_room.leave();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        UserConfig::DestroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void init()
    {
        m_server.clearRequests();
        // Answers every path that has no reply of its own, such as the send request to path 49 in
        // buttonRule().
        m_server.setDefaultReply(HttpScript::text(200, VX::Test::j("{'code':0,'msg':'ok'}")));
        ServerUrlTable::GetInstance()->SetEnv(ServerUrlTable::ENV_PD);
    }

    // Runs after a failed row too, so a row that switched to ENV_RD cannot leak its environment
    // into the next test.
    void cleanup() { ServerUrlTable::GetInstance()->SetEnv(ServerUrlTable::ENV_PD); }

    // The main button: mode × rows × permission × environment.
    void buttonRule_data()
    {
        QTest::addColumn<bool>("noneChosen");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("canSend");
        QTest::addColumn<int>("env");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("enabledAfterSending"); // send-card mode only
        const int pd = ServerUrlTable::ENV_PD;
        const int rd = ServerUrlTable::ENV_RD;
        // The permission is false and the button is still enabled: with rewards still to be
        // opened, only the rows count.
        QTest::newRow("open rewards, rows") << true << true << false << pd << true << false;
        QTest::newRow("open rewards, no rows") << true << false << true << pd << false << false;
        QTest::newRow("send, rows, allowed, PD") << false << true << true << pd << true << false;
        // The same input as the PD row above it. Only the environment differs, and with it whether
        // the button comes back after sending.
        QTest::newRow("send, rows, allowed, RD") << false << true << true << rd << true << true;
        QTest::newRow("send, rows, not allowed") << false << true << false << pd << false << false;
        QTest::newRow("send, no rows, allowed") << false << false << true << rd << false << false;
    }

    void buttonRule()
    {
        QFETCH(bool, noneChosen);
        QFETCH(bool, rows);
        QFETCH(bool, canSend);
        QFETCH(int, env);
        QFETCH(bool, enabled);
        QFETCH(bool, enabledAfterSending);
        ServerUrlTable::GetInstance()->SetEnv(env);
        ScoreUserGiftWidget panel;
        // Before any members are loaded the panel is in neither mode, so both queries are false
        // and the button stays off.
        QVERIFY(!panel.mainButton()->isEnabled());
        QVERIFY(!panel.isSendCardMode() && !panel.isDitributeTipsMode());
        ScoreUserGiftInfoManager manager;
        QVector<UserGiftInfo> infos{info(4000)}; // not in the room
        // The list handed over is never empty: without rows it still holds uid 4000. The hint
        // therefore depends on who is in the room, not on the length of the list.
        if (rows)
            infos << info(11) << info(12, noneChosen ? QString() : QStringLiteral("Kite"));
        load(panel, manager, noneChosen, canSend, infos);
        QCOMPARE(panel.isDitributeTipsMode(), noneChosen);
        QCOMPARE(panel.isSendCardMode(), !noneChosen);
        QCOMPARE(panel.mainButton()->isEnabled(), enabled);
        QCOMPARE(panel.emptyPicture()->isVisible(), !rows);
        QCOMPARE(panel.emptyText()->isVisible(), !rows);
        if (!enabled)
            return;
        // The spy is attached before the click because its count is checked straight afterwards,
        // without waiting.
        QSignalSpy tips(&panel, &ScoreUserGiftWidget::distributeTips);
        panel.mainButton()->click();
        // The click itself disables the button, before any reply, so a second click cannot send
        // twice.
        QVERIFY(!panel.mainButton()->isEnabled());
        // In this mode the click only emits distributeTips and sends nothing to path 49. Reporting
        // the tips as finished is what moves the panel on to send-card mode.
        if (noneChosen) {
            QCOMPARE(tips.count(), 1);
            QCOMPARE(requestsTo(49), 0);
            panel.onDistributeTipsFinished();
            QVERIFY(panel.isSendCardMode());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(49), 1, 10000);
        const QJsonObject body = QJsonDocument::fromJson(bodiesTo(49).first()).object();
        QCOMPARE(body.value(QStringLiteral("course_id")).toString(), QStringLiteral("c43"));
        QCOMPARE(quint32(body.value(QStringLiteral("teacher_uid")).toDouble()), kTeacher);
        // A set makes the order of the uids irrelevant. Comparing it whole also proves that 4000,
        // who is not in the room, was left out.
        QSet<quint32> uids;
        for (const QJsonValue& uid : body.value(QStringLiteral("student_uids")).toArray())
            uids << quint32(uid.toDouble());
        QCOMPARE(uids, (QSet<quint32>{11, 12}));
        // The click switched the button off, so finding it enabled here means that the answered
        // request gave it back.
        if (enabledAfterSending) {
            QTRY_VERIFY_WITH_TIMEOUT(panel.mainButton()->isEnabled(), 10000);
        } else {
            // Production: once a class, so the reply takes the permission away.
            QTRY_VERIFY_WITH_TIMEOUT(!panel.canSendScore(), 10000);
            QVERIFY(!panel.mainButton()->isEnabled());
        }
    }

    // Two reminders whose replies come back in the other order, one failing: each member
    // gets his own outcome.
    void twoReminders()
    {
        ScoreUserGiftWidget panel;
        ScoreUserGiftInfoManager manager;
        load(panel, manager, false, true, {info(11), info(12), info(13, QStringLiteral("Kite"))});
        // The item states follow the panel through these two connections, which the test makes
        // itself. Without them the items would not turn pending or become available again.
        connect(&panel, &ScoreUserGiftWidget::waitRemindResponse, &manager, &ScoreUserGiftInfoManager::setRemindPending);
        connect(&panel, &ScoreUserGiftWidget::remindNetError, &manager, &ScoreUserGiftInfoManager::setRemindFailed);
        QSignalSpy done(&panel, &ScoreUserGiftWidget::remindRewardFinished);
        QSignalSpy failed(&panel, &ScoreUserGiftWidget::remindNetError);

        HttpScript ok = HttpScript::text(200, VX::Test::j("{'code':0,'msg':'ok'}"));
        // A tagged reply is held by the server until release() is called with its tag, which lets
        // the test choose the order of the answers.
        ok.holdTag = "first";
        m_server.setReply(apiPath(50), ok);
        panel.onRemindChooseGift(11);
        // Both reminders use path 50, so its reply may be replaced only once the first request is
        // held with its own script. Replacing it earlier could give both requests the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount("first"), 1, 10000);
        HttpScript refused = HttpScript::text(200, VX::Test::j("{'code':5,'msg':'busy'}"));
        refused.holdTag = "second";
        m_server.setReply(apiPath(50), refused);
        panel.onRemindChooseGift(12);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount("second"), 1, 10000);
        QCOMPARE(manager.item(11)->state(), int(ScoreUserGiftInfoItem::RemindPending));
        QCOMPARE(manager.item(12)->state(), int(ScoreUserGiftInfoItem::RemindPending));
        QCOMPARE(panel.pendingReminders(), 2);

        // The later request is answered first. It fails through code 5 in the body although the
        // HTTP status is 200.
        QCOMPARE(m_server.release("second"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        // The signal carries 12 although 11 was asked first, so a reply is matched to its own
        // request and not to the oldest one pending.
        QCOMPARE(failed.at(0).at(0).toUInt(), 12u);
        QCOMPARE(done.count(), 0);
        // A failed reminder makes the member available again, so he can be reminded once more,
        // while the other member's wait is untouched.
        QCOMPARE(manager.item(12)->state(), int(ScoreUserGiftInfoItem::RemindAvailable));
        QCOMPARE(manager.item(11)->state(), int(ScoreUserGiftInfoItem::RemindPending));

        QCOMPARE(m_server.release("first"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
        QCOMPARE(done.at(0).at(0).toUInt(), 11u);
        QCOMPARE(failed.count(), 1);
        QTRY_COMPARE(panel.pendingReminders(), 0);
        // Each reminder travels in its own request with a single uid; two that are pending
        // together are not merged.
        for (const QByteArray& body : bodiesTo(50)) {
            const QJsonArray uids = QJsonDocument::fromJson(body).object().value(QStringLiteral("stu_uids")).toArray();
            QCOMPARE(uids.size(), 1);
        }
    }

    // The countdown: shown at once one second down, a tick a second, hidden at zero, then the
    // permission asked again.
    void countdown_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QStringList>("shown");
        // One second is taken off as soon as the reply arrives, so 5 first shows as 4.
        QTest::newRow("five seconds") << qint64(5)
                                      << QStringList{"(00:00:04)", "(00:00:03)", "(00:00:02)", "(00:00:01)"};
        // 90000 seconds less one is 24:59:59. The label drops whole days, which leaves 00:59:59.
        QTest::newRow("beyond a day") << qint64(90000) << QStringList{"(00:59:59)", "(00:59:58)"};
    }

    void countdown()
    {
        QFETCH(qint64, left);
        QFETCH(QStringList, shown);
        ScoreUserGiftWidget panel;
        ScoreUserGiftInfoManager manager;
        load(panel, manager, false, false, {info(11)});
        // With the timer stopped and an interval longer than the 10 second waits, no real tick can
        // slip in between the calls made by hand.
        panel.countdownTimer()->stop();
        panel.countdownTimer()->setInterval(30000); // ticks by hand below
        m_server.setReply(apiPath(48), HttpScript::text(200, permission(false, left)));
        m_server.clearRequests();
        // Hiding and showing again makes the panel ask anew, this time with the countdown in the
        // reply.
        panel.hide();
        panel.show();
        QTRY_COMPARE_WITH_TIMEOUT(panel.countdownLabel()->text(), shown.first(), 10000);
        QVERIFY(panel.countdownLabel()->isVisible());
        QVERIFY(panel.countdownTimer()->isActive());
        for (int i = 1; i < shown.size(); ++i) {
            panel.onLeftTimerTimeout();
            QCOMPARE(panel.countdownLabel()->text(), shown.at(i));
        }
        // The long row ends here, since reaching zero would take 89998 more ticks.
        if (left > 10)
            return;
        m_server.clearRequests();
        m_server.setReply(apiPath(48), HttpScript::text(200, permission(true, 0)));
        // Zero and the new request are two separate ticks: this one only hides the label, the next
        // one stops the timer and asks.
        panel.onLeftTimerTimeout(); // to zero
        QVERIFY(!panel.countdownLabel()->isVisible());
        QCOMPARE(requestsTo(48), 0);
        panel.onLeftTimerTimeout(); // asks again
        QVERIFY(!panel.countdownTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(48), 1, 10000);
        // The new permission alone enables the button. The members loaded earlier still count and
        // are not handed over again.
        QTRY_VERIFY_WITH_TIMEOUT(panel.mainButton()->isEnabled(), 10000);
    }

    // The countdown runs by its own timer too, and never shows in open-rewards mode.
    void countdownTimerAndMode()
    {
        ScoreUserGiftWidget panel;
        ScoreUserGiftInfoManager manager;
        load(panel, manager, false, false, {info(11)});
        // Five ticks a second shorten the run, yet each text still stays long enough for the
        // polling wait below to see it.
        panel.countdownTimer()->setInterval(200);
        m_server.setReply(apiPath(48), HttpScript::text(200, permission(false, 3)));
        m_server.clearRequests();
        panel.hide();
        panel.show();
        QTRY_COMPARE_WITH_TIMEOUT(panel.countdownLabel()->text(), QStringLiteral("(00:00:02)"), 10000);
        // Set while the countdown is running, so the request at its end finds no time left.
        // Another 3 would start a new countdown and push the request count past 2.
        m_server.setReply(apiPath(48), HttpScript::text(200, permission(false, 0)));
        // The show asked once, the countdown's end asks again.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(48), 2, 20000);
        QVERIFY(!panel.countdownLabel()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.countdownTimer()->isActive(), 10000);

        ScoreUserGiftWidget tips;
        ScoreUserGiftInfoManager other;
        load(tips, other, true, false, {info(11)});
        // 600 seconds are left here, so it is the mode and not a missing time that keeps the label
        // hidden.
        tips.onUserGiftInfoLoaded(other.items(), true, 600);
        QVERIFY(tips.isDitributeTipsMode());
        QVERIFY(!tips.countdownLabel()->isVisible());
    }
};

VX_TEST_MAIN(TestScoreUserGiftWidget)
#include "tst_scoreusergiftwidget.moc"
