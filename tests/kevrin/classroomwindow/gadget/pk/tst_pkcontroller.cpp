/*
 * Drives the contest objects of the teacher and the student through a scripted room and a local
 * HTTP server, and checks what they show, store and send. Each test enters the room first, builds
 * a contest object on the canvas, then feeds it meta and package data by hand or lets start() form
 * the teams. Results are read back from three sides: the widgets under the canvas, the key-value
 * operations that reached a second room member, and the request bodies the server kept. Team
 * membership, user settings and server addresses sit in process-wide singletons, so the tests
 * share them and have to put them back.
 */
#include "openclass.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "driverroomentry.h"
#include "httpserver.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "base/serverurltable.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/gadget/pk/pkgrouptable.h"
#include "kevrin/classroomwindow/gadget/pk/pkobject.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

using namespace VX;
using VX::Test::DriverRoomEntry;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::OrvixDriver;

using PKTest::OpenClass;

namespace {

// The observer is a second member of the room. The store operations are read from what the driver
// delivered to it, so it must have joined before a contest acts.
constexpr quint32 kTeacher = 7000;
constexpr quint32 kObserver = 7001;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

QByteArray packageBytes(const QVector<PKUserInfo>& users)
{
    PKKVPackage package;
    for (const PKUserInfo& user : users)
        package.users.insert(user.uid, user);
    return package.serialize();
}

// The casts narrow: the group keeps 8 bits and the points 16, so 65536 points would wrap to 0.
PKUserInfo record(quint32 uid, int group, int points)
{
    PKUserInfo info;
    info.uid = uid;
    info.group = quint8(group);
    info.praise_count = quint16(points);
    return info;
}

// Group 0 is red and group 1 is blue, the same numbering record() takes.
PKMetaSyncCmd meta(int red, int blue, bool available = true)
{
    PKMetaSyncCmd cmd;
    cmd.available = available;
    cmd.groups = {PKGroupPraise{0, red}, PKGroupPraise{1, blue}};
    cmd.user_info_length = 7;
    return cmd;
}

// Searches from the top-level window down, so a toast is found whichever widget of that window is
// its parent. The text must match exactly.
bool hasToast(const QWidget* parent, const QString& text)
{
    for (const ToastWidget* toast : parent->window()->findChildren<ToastWidget*>()) {
        if (toast->text() == text)
            return true;
    }
    return false;
}

} // namespace

// QtTest runs init() and cleanup() around every data row, so each row gets a new window and
// canvas, while the HTTP server and the user settings last for the whole run.
class TestPKController : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    DriverRoomEntry m_room;
    std::unique_ptr<QWidget> m_window;
    // Child of m_window and deleted with it: the pointer is valid from init() until cleanup()
    // resets the window.
    CanvasView* m_canvas = nullptr;

    // Lists the store operations in order of arrival, as the operation and the key in eight hex
    // digits: setting key 0x09000000 gives "set:09000000". It waits for the driver first, so
    // operations still on their way are counted.
    QStringList kvOps() const
    {
        OrvixDriver::waitIdle();
        QStringList ops;
        for (const OrvixSdk::RoomEvent& event : m_room.driver()->member(kObserver)->received(OrvixSdk::RoomEventKind::KVOp))
            ops << QStringLiteral("%1:%2")
                       .arg(event.a == OrvixSdk::KV_OPERATION_SET ? "set" : "del")
                       .arg(event.b, 8, 16, QLatin1Char('0'));
        return ops;
    }

    // Takes what the server has received so far without waiting; a caller that expects a request
    // has to poll.
    QList<QByteArray> scoreBodies() const
    {
        QList<QByteArray> bodies;
        for (const auto& request : m_server.requests()) {
            if (request.path.endsWith("pk_over_give_score"))
                bodies << request.body;
        }
        return bodies;
    }

    // The local member as `identity` in a room with students 11 (red) and 12, 13 (blue).
    void enter(quint32 uid, quint32 identity)
    {
        UserConfig::GetInstance()->SetUid(uid);
        QVERIFY(m_room.enter(8620, uid, identity, "Me", "conn-pkc"));
        QCOMPARE(m_room.driver()->join(kObserver, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("A")), 0);
        for (quint32 student : {11u, 12u, 13u}) {
            // The local member is already in the room: entering as 12 adds 11 and 13 here, while
            // entering as 7000 or 14 adds all three.
            if (student != uid)
                QCOMPARE(m_room.driver()->join(student, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s%1").arg(student)), 0);
        }
        // First the driver finishes its work, then the events it queued for this thread are
        // handled, so the joins are known before a contest is built.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
    }

    // The members' points add up to the team scores in the meta: for 2 to 5, student 11 holds 2,
    // student 12 holds 5 and student 13 none. Student 13 still belongs to blue and is expected
    // among its winners.
    void feedTeams(PKObject& pk, int red, int blue)
    {
        pk.onMetaUpdated(meta(red, blue));
        pk.onPackageUpdated(0, packageBytes({record(11, 0, red), record(12, 1, blue), record(13, 1, 0)}));
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000044")));
        // Sets a shared value for the whole run, so result cards close after 200 ms.
        PKResultWidget::lifetimeMs() = 200;
    }

    void cleanupTestCase()
    {
        UserConfig::DestroyInstance();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 720);
        m_canvas = new CanvasView(ClassModeLive, m_window.get());
        m_canvas->resize(1280, 720);
        m_window->show();
        // Success is the default again for each row, whatever reply an earlier test set.
        m_server.setDefaultReply(HttpScript::text(200, VX::Test::j("{'code':0}")));
    }

    void cleanup()
    {
        // The widgets go before the room is left. The team table and the server environment
        // outlive a test, so they are reset for the next one.
        m_window.reset();
        m_room.leave();
        m_server.clearRequests();
        PKGroupTable::instance()->clear();
        ServerUrlTable::GetInstance()->SetEnv(ServerUrlTable::ENV_PD);
    }

    void finish_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("canGiveScore");
        QTest::addColumn<int>("env");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QByteArray>("winners"); // the request's uid list, empty: no request
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<bool>("stillOpen");
        // The order counts, since the lists are compared as a whole: key 0x09000000 goes before
        // 0x0A000000.
        const QStringList removed{"del:09000000", "del:0a000000"};
        const int pd = ServerUrlTable::ENV_PD;
        const int rd = ServerUrlTable::ENV_RD;
        QTest::newRow("tie") << 4 << 4 << 1 << pd << "PKResultTied" << QByteArray() << removed << true;
        // The one row that expects the first key to be set again after both removals, and the
        // contest to be inactive as soon as finish() returns.
        QTest::newRow("red wins, cards, PD") << 6 << 1 << 1 << pd << "PKResultRedTeamVictory" << QByteArray("[11]")
                                             << (removed + QStringList{"set:09000000"}) << false;
        QTest::newRow("blue wins, cards, RD") << 2 << 5 << 1 << rd << "PKResultBlueTeamVictory" << QByteArray("[12,13]")
                                              << removed << true;
        // Same scores as the red win above, but without the right to give score: the card still
        // appears and no request is sent.
        QTest::newRow("no score rights") << 6 << 1 << 0 << pd << "PKResultRedTeamVictory" << QByteArray() << removed << true;
    }

    void finish()
    {
        QFETCH(int, red);
        QFETCH(int, blue);
        QFETCH(int, canGiveScore);
        QFETCH(int, env);
        QFETCH(QString, card);
        QFETCH(QByteArray, winners);
        QFETCH(QStringList, ops);
        QFETCH(bool, stillOpen);
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        ServerUrlTable::GetInstance()->SetEnv(env);
        OpenClass open(canGiveScore);
        registerClassroomWindow(&open, &open);
        // The store as a running contest left it.
        QCOMPARE(m_room.driver()->kvSet(kObserver, 0x09000000, QByteArray("{}")), 0);
        QCOMPARE(m_room.driver()->kvSet(kObserver, 0x0A000000, QByteArray(7, '\1')), 0);
        // Lets the two seeding writes reach the observer and then drops them from its record, so
        // kvOps() reports what finish() did and nothing else.
        OrvixDriver::waitIdle();
        m_room.driver()->member(kObserver)->clear();

        auto* pk = new PKTeacherObject(m_canvas);
        feedTeams(*pk, red, blue);
        pk->finish();
        // The open class is a local object, so it is registered just around finish(). The request
        // checked below must still carry its course, c42.
        unregisterClassroomWindow(&open);

        // Looked up straight after finish(), well within the card's 200 ms.
        auto* shown = m_canvas->findChild<PKResultWidget*>();
        QVERIFY(shown);
        QVERIFY(shown->findChild<QLabel*>(card));
        QCOMPARE(shown->x(), m_canvas->width() / 2 - PKResultWidget::kWidth / 2);
        QCOMPARE(PKGroupTable::instance()->size(), 0);
        QCOMPARE(kvOps(), ops);
        QCOMPARE(pk->isActive(), stillOpen);
        if (winners.isEmpty()) {
            QCOMPARE(scoreBodies().size(), 0);
        } else {
            // The request travels through the event loop, so it is polled for. The panel, too,
            // goes some time after finish() has returned.
            QTRY_COMPARE(scoreBodies().size(), 1);
            const QJsonObject body = QJsonDocument::fromJson(scoreBodies().first()).object();
            QCOMPARE(body.value("course_id").toString(), QStringLiteral("c42"));
            QCOMPARE(QJsonDocument(body.value("student_uids").toArray()).toJson(QJsonDocument::Compact), winners);
            QTRY_VERIFY(pk->widget() == nullptr);
        }
        delete pk;
    }

    // A 500 reply to the score request must bring up the network error toast, and the contest must
    // end as it does after a success.
    void scoreFailureToast()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        m_server.setDefaultReply(HttpScript::text(500, "down"));
        OpenClass open(1);
        registerClassroomWindow(&open, &open);
        auto* pk = new PKTeacherObject(m_canvas);
        feedTeams(*pk, 3, 0);
        pk->finish();
        unregisterClassroomWindow(&open);
        QTRY_VERIFY(hasToast(m_canvas, ids("IDS_SEND_CARD_NET_ERROR_V2")));
        // The contest is closed all the same.
        QVERIFY(!pk->isActive());
        delete pk;
    }

    void praiseCountsOnlyForContestants()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        auto* pk = new PKTeacherObject(m_canvas);
        pk->start();
        QVERIFY(pk->widget()->isVisible());
        // start() forms the teams from the students in the room: 11, 12 and 13 are in, the teacher
        // and the assistant are not.
        QCOMPARE(pk->handler()->packages().value(0).users.size(), 3);
        auto* room = ZoneFrameWrapper::getInstance();
        emit room->signal_on_user_praised(kTeacher);
        emit room->signal_on_user_praised(kObserver);
        QCOMPARE(pk->handler()->groupScore(0) + pk->handler()->groupScore(1), 0);
        emit room->signal_on_user_praised(12);
        emit room->signal_on_user_praised(12);
        // The test does not fix which team start() gives student 12, so it asks the table and then
        // checks that team's score and label.
        const int group = PKGroupTable::instance()->groupOf(12);
        QCOMPARE(pk->handler()->groupScore(group), 2);
        QCOMPARE(pk->widget()->progress()->findChild<QLabel*>(group == 0 ? "PKRedScore" : "PKBlueScore")->text(),
                 QStringLiteral("2"));
        delete pk;
    }

    // Live, the meta comes before the packages; a full sync may give them the other way.
    void studentFollowsEitherOrder_data()
    {
        QTest::addColumn<bool>("metaFirst");
        QTest::newRow("meta first") << true;
        QTest::newRow("package first") << false;
    }

    // The local member is student 12, in blue. Both orders must end in the same picture: one red
    // row, two blue rows, "our side" on the blue button and a blue badge 10 pixels right of the
    // panel.
    void studentFollowsEitherOrder()
    {
        QFETCH(bool, metaFirst);
        enter(12, OrvixSdk::IDENTITY_STUDENT);
        auto* pk = new PKStudentObject(m_canvas);
        const QByteArray bytes = packageBytes({record(11, 0, 3), record(12, 1, 1), record(13, 1, 0)});
        if (metaFirst) {
            pk->onMetaUpdated(meta(3, 1));
            pk->onPackageUpdated(0, bytes);
        } else {
            pk->onPackageUpdated(0, bytes);
            pk->onMetaUpdated(meta(3, 1));
        }
        QVERIFY(pk->widget()->isVisible());
        QCOMPARE(pk->widget()->progress()->redTable()->tableModel()->rowCount(), 1);
        QCOMPARE(pk->widget()->progress()->blueTable()->tableModel()->rowCount(), 2);
        QCOMPARE(pk->widget()->progress()->blueButton()->text(), ids("IDS_OUR_SIDE") + ids("IDS_BLUE_TEAM"));
        QLabel* badge = pk->groupLabel();
        QVERIFY(badge);
        QCOMPARE(badge->objectName(), QStringLiteral("PKBlueTeamLabel"));
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->pos(), QPoint(pk->widget()->x() + pk->widget()->width() + 10, pk->widget()->y()));
        QCOMPARE(PKGroupTable::instance()->groupOf(11), 0);

        // The badge follows the panel when it slides up.
        PKMainWidget::slideMs() = 20;
        // The spy is in place before the slide starts, so the signal cannot be missed.
        QSignalSpy in(pk->widget(), &PKMainWidget::signalOnToggleIn);
        pk->widget()->toggleIn();
        QVERIFY(in.wait(VX::Test::scaledTimeout(2000)));
        QCOMPARE(badge->y(), pk->widget()->y());
        // Equal positions alone would also hold if neither had moved; a negative y shows that the
        // panel really slid above the canvas edge.
        QVERIFY(badge->y() < 0);
        PKMainWidget::slideMs() = 150;
        delete pk;
    }

    // Student 14 is in the room but not in the package: the panel shows, yet there is no badge,
    // the table answers -1 and the red button keeps its plain text.
    void lateJoinerGetsNoTeam()
    {
        enter(14, OrvixSdk::IDENTITY_STUDENT);
        auto* pk = new PKStudentObject(m_canvas);
        pk->onMetaUpdated(meta(0, 0));
        pk->onPackageUpdated(0, packageBytes({record(11, 0, 0), record(12, 1, 0)}));
        QVERIFY(pk->widget()->isVisible());
        QVERIFY(!pk->groupLabel());
        QCOMPARE(PKGroupTable::instance()->groupOf(14), -1);
        QCOMPARE(pk->widget()->progress()->redButton()->text(), ids("IDS_RED_TEAM_MEMBER"));
        delete pk;
    }

    // With available set to false in the meta, a package that follows is dropped rather than
    // stored, and the panel exists but stays hidden.
    void closedContestIgnoresPackages()
    {
        enter(12, OrvixSdk::IDENTITY_STUDENT);
        auto* pk = new PKStudentObject(m_canvas);
        pk->onMetaUpdated(meta(1, 0, false));
        pk->onPackageUpdated(0, packageBytes({record(12, 1, 0)}));
        QVERIFY(!pk->isActive());
        QVERIFY(!pk->widget()->isVisible());
        QVERIFY(pk->handler()->packages().isEmpty());
        delete pk;
    }
};

VX_TEST_MAIN(TestPKController)
#include "tst_pkcontroller.moc"
