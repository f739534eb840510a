// The score controllers on a real canvas: the student's queue of card notices, contest cards
// and the gift chooser; the announcement of a reached target; banners one at a time; the
// teacher's member list request and the tips. Pushes come through the push dispatcher, the
// requests go to the loopback server and the room is the in-process one.

#include "scoretestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "driverroomentry.h"
#include "httpserver.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/classroomwindow/score/congratulationwidget.h"
#include "kevrin/classroomwindow/score/scoreteacherobject.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfomanager.h"
#include "kevrin/classroomwindow/score/scoreusergifttableview.h"
#include "kevrin/classroomwindow/score/scoreusergiftwidget.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "kevrin/classroomwindow/score/student/scorestudentobject.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace VX;
using VX::Test::apiPath;
using VX::Test::DriverRoomEntry;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::OrvixDriver;

namespace {

// The local user takes kStudent or kTeacher in nearly all tests. kObserver is a second member
// whose inbox shows what the local client sent to the room.
constexpr quint32 kStudent = 21;
constexpr quint32 kTeacher = 9;
constexpr quint32 kObserver = 30;

// Builds the body of a card notice. As in the real score, curr already includes the cards, so 40
// with 5 and 10 opens at 25. The reason stays 0 except in the contest tests, which pass 2.
QString cards(int curr, int max, const QList<int>& scores, int reason = 0)
{
    QJsonArray list;
    for (int score : scores)
        list << score;
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("score_list"), list},
                                                       {QStringLiteral("item_url"), QString()},
                                                       {QStringLiteral("curr_score"), curr},
                                                       {QStringLiteral("max_score"), max},
                                                       {QStringLiteral("item_name"), QStringLiteral("Kite")},
                                                       {QStringLiteral("send_card_reason"), reason}})
                                 .toJson(QJsonDocument::Compact));
}

// JSON numbers are doubles, hence the cast; integers are exact up to 2^53, far above the ids used
// here. The name is derived from the id, which lets a test tell which list a gift came from.
QString giftList(const QList<qint64>& ids)
{
    QJsonArray items;
    for (qint64 id : ids)
        items << QJsonObject{{QStringLiteral("item_id"), double(id)},
                             {QStringLiteral("item_name"), QStringLiteral("gift %1").arg(id)},
                             {QStringLiteral("item_url"), QString()},
                             {QStringLiteral("period"), 1}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("items"), items}})
                                 .toJson(QJsonDocument::Compact));
}

// Emits the dispatcher's signal in place of the socket. The tests check the controller directly
// after the call, so the notice has to be handled before push() returns. Judging by the bodies
// sent, 121 carries cards and 123 a gift list.
void push(int id, const QString& body)
{
    emit WebSocketJobDispatcher::instance()->scoreNotify(WebSocketMsgId(id), body);
}

// Flips every card of the list as its row reports them.
void flipAll(ScoreCardListWidget* list, const QList<int>& scores)
{
    // Calls the list's slot directly, without the QML row or its animation, so all flips are
    // counted on return. For a reached target pass the merged sum, for example {40} and not {30,
    // 10}, since the list then holds a single card.
    for (int score : scores)
        list->onCardFlipped(score);
}

// Fills in just the member and the name; the other fields keep their defaults.
ScoreSyncCmd banner(quint32 uid, const QString& name)
{
    ScoreSyncCmd cmd;
    cmd.uid = uid;
    cmd.user_name = name;
    return cmd;
}

// Compares with the text the locale gives for the key, so the locale must be loaded first. A toast
// may be a child of the window or a window of its own, so both places are searched.
bool hasToast(const QWidget* over, const char* key)
{
    const QString text = Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
    for (const ToastWidget* toast : over->window()->findChildren<ToastWidget*>()) {
        if (toast->text() == text)
            return true;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* toast = qobject_cast<ToastWidget*>(top); toast && toast->text() == text)
            return true;
    }
    return false;
}

} // namespace

// A test enters the room in a role, builds a controller on the canvas and feeds it with push() or
// the room wrapper's signals. Results are read from the controller's widgets, the server's request
// log, the observer's inbox and the announced gifts. Window, canvas and room membership are new
// for each test, while the server, the user config and the shortened timings last for the whole
// class.
class TestScoreController : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    DriverRoomEntry m_room;
    // Owns the canvas and everything parented to it. m_canvas is a plain pointer and is dead once
    // this is reset.
    std::unique_ptr<QWidget> m_window;
    CanvasView* m_canvas = nullptr;
    std::unique_ptr<ScoreTest::OpenClass> m_class;
    QList<AvailableGiftInfo> m_announced;

    // Counts the requests logged since the last clearRequests(), which init() calls, so the
    // numbers build up within a test: a second round of two gives 4.
    int requestsTo(int urlId) const
    {
        int n = 0;
        for (const auto& request : m_server.requests())
            n += request.path == apiPath(urlId) ? 1 : 0;
        return n;
    }

    // Each match overwrites the one before, so the latest body wins. Without a match the object is
    // empty.
    QJsonObject lastBodyTo(int urlId) const
    {
        QJsonObject body;
        for (const auto& request : m_server.requests()) {
            if (request.path == apiPath(urlId))
                body = QJsonDocument::fromJson(request.body).object();
        }
        return body;
    }

    // Puts the local user into the room as uid with the given identity, then lets the observer and
    // the students 11 and 12 join. It is called before the controller is built, so that the
    // controller starts with a filled room.
    void enter(quint32 uid, quint32 identity)
    {
        UserConfig::GetInstance()->SetUid(uid);
        UserConfig::GetInstance()->SetNickName(QStringLiteral("Ming"));
        QVERIFY(m_room.enter(8645, uid, identity, "Me", "conn-score"));
        QCOMPARE(m_room.driver()->join(kObserver, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("A")), 0);
        for (quint32 student : {11u, 12u})
            QCOMPARE(m_room.driver()->join(student, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s%1").arg(student)), 0);
        // First the driver finishes its work, then the Qt events it queued are delivered. Without
        // both steps the joins might still be under way when the test begins.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000443")));
        // 100 ms until the next card list follows, and at most 400 ms of waiting for a contest
        // result card. Tests that expect nothing to happen wait longer than the interval
        // concerned.
        ScoreStudentObject::showNextIntervalMs() = 100;
        ScoreStudentObject::contestWaitMs() = 400;
        CongratulationWidget::slideMs() = 30;
        CongratulationWidget::holdMs() = 300;
        CongratulationWidget::fadeMs() = 30;
        // A minute is longer than any wait in the contest tests, so a result card never ends by
        // itself there and the test decides when it goes.
        PKResultWidget::lifetimeMs() = 60000;
        // Collects the announced gifts in m_announced. The lambda holds this and is removed in
        // cleanupTestCase().
        ScoreStudentObject::giftChosenAnnouncer() = [this](const AvailableGiftInfo& gift) { m_announced << gift; };
        m_class = std::make_unique<ScoreTest::OpenClass>();
    }

    void cleanupTestCase()
    {
        ScoreStudentObject::giftChosenAnnouncer() = nullptr;
        m_class.reset();
        UserConfig::DestroyInstance();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void init()
    {
        // The canvas is a child of a larger window, since toasts are looked for in the whole
        // window and not just on the canvas.
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 720);
        m_canvas = new CanvasView(ClassModeLive, m_window.get());
        m_canvas->resize(1000, 600);
        m_window->show();
        m_server.clearRequests();
        // Answers requests that a test has not scripted with a plain success, so they do not raise
        // error toasts.
        m_server.setDefaultReply(HttpScript::text(200, VX::Test::j("{'code':0,'msg':'ok'}")));
        m_announced.clear();
    }

    void cleanup()
    {
        // A controller on a test's stack is already destroyed here. The widgets go while the room
        // is still entered, then the room is left.
        m_window.reset();
        m_room.leave();
    }

    // Card notices wait their turn: each list closes by itself a moment after its last flip
    // while more wait, and a list that reaches the target stays for the student to close.
    void threeNotices()
    {
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        // Built on the stack with the canvas as parent: it is destroyed when the test returns,
        // ahead of the canvas, which therefore does not delete it a second time.
        ScoreStudentObject student(m_canvas);
        push(121, cards(40, 100, {5, 10}));
        push(121, cards(60, 100, {20}));
        push(121, cards(100, 100, {30, 10}));
        // The first notice opens its list at once; the other two are queued. The QPointer shows
        // later when the list has been deleted.
        QPointer<ScoreCardListWidget> first = student.cardListWidget();
        QVERIFY(first);
        QCOMPARE(student.pendingCardCount(), 2);
        QCOMPARE(first->currentScoreLabel()->text(), QStringLiteral("25"));
        flipAll(first, {5, 10});
        // The last flip starts the timer only because more notices wait. When it fires, the list
        // closes and the next one opens without the student doing anything.
        QVERIFY(student.showNextTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
        QPointer<ScoreCardListWidget> second = student.cardListWidget();
        QVERIFY(second);
        // 60 minus the card of 20.
        QCOMPARE(second->currentScoreLabel()->text(), QStringLiteral("40"));
        QCOMPARE(student.pendingCardCount(), 1);
        flipAll(second, {20});
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 10000);
        QPointer<ScoreCardListWidget> third = student.cardListWidget();
        QVERIFY(third);
        QCOMPARE(student.pendingCardCount(), 0);
        // The reached target comes as one card of the sum.
        QCOMPARE(third->currentScoreLabel()->text(), QStringLiteral("60"));
        // The cards 30 and 10 were merged, so 100 - 40 = 60 was shown at the start and one flip of
        // 40 completes the list.
        flipAll(third, {40});
        QVERIFY(!student.showNextTimer()->isActive());
        // Four times the shortened interval: a list about to close by itself would be gone by now.
        QTest::qWait(400);
        QVERIFY(third);
        third->close();
        QTRY_VERIFY(!student.cardListWidget());
    }

    // Contest cards: with a result card on the canvas they wait for it, at most a while;
    // without one they show at once.
    void contestCards_data()
    {
        // resultCard puts a result card on the canvas before the notice arrives; resultGoes then
        // reports its end to the controller. Without a result card the second column has no
        // effect.
        QTest::addColumn<bool>("resultCard");
        QTest::addColumn<bool>("resultGoes");
        QTest::newRow("no result card") << false << false;
        QTest::newRow("result card times out") << true << true;
        QTest::newRow("result card stays") << true << false;
    }

    void contestCards()
    {
        QFETCH(bool, resultCard);
        QFETCH(bool, resultGoes);
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        ScoreStudentObject student(m_canvas);
        QPointer<PKResultWidget> card;
        if (resultCard)
            card = new PKResultWidget(1, 3, 1, m_canvas);
        push(121, cards(40, 100, {5}, 2));
        if (!resultCard) {
            QVERIFY(student.cardListWidget());
            return;
        }
        // The notice is held back in the queue, not dropped.
        QVERIFY(!student.cardListWidget());
        QCOMPARE(student.pendingCardCount(), 1);
        if (resultGoes) {
            // The canvas hands the card's time-out to the controller.
            student.onPKResultWidgetDestroyed();
            QVERIFY(student.cardListWidget());
            QCOMPARE(student.pendingCardCount(), 0);
            return;
        }
        // The card never reports: the notice still shows, after the longest wait.
        QTRY_VERIFY_WITH_TIMEOUT(student.cardListWidget(), 10000);
        // The result card is still there, so it was the 400 ms limit that let the list open and
        // not the end of the card.
        QVERIFY(card);
    }

    // The canvas's result card time-out reaches the controller it made.
    void canvasHandsOverTheResultCard()
    {
        // Unlike the other contest test, the canvas makes the controller here, so the path from
        // its own time-out slot to the controller is covered as well.
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        CourseInfo course;
        course.course_id = QStringLiteral("c43");
        // Needed for createScoreObject() to make a controller at all.
        course.can_give_score = 1;
        m_canvas->SetCourseInfo(course);
        m_canvas->createScoreObject();
        auto* student = qobject_cast<ScoreStudentObject*>(m_canvas->scoreObject());
        QVERIFY(student);
        new PKResultWidget(1, 3, 1, m_canvas);
        push(121, cards(40, 100, {5}, 2));
        QVERIFY(!student->cardListWidget());
        // The list is there right after the call, so it cannot be the time limit that opened it.
        m_canvas->onPKResultTimeout();
        QVERIFY(student->cardListWidget());
    }

    // A notice without cards is dropped; it neither opens a list nor blocks the next.
    void emptyNoticeDropped()
    {
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        ScoreStudentObject student(m_canvas);
        // An empty list could never report a last flip, so queueing it would hold up everything
        // behind it.
        push(121, cards(40, 100, {}));
        QVERIFY(!student.cardListWidget());
        QCOMPARE(student.pendingCardCount(), 0);
        push(121, cards(40, 100, {5}));
        QVERIFY(student.cardListWidget());
        // Notices of the wrong shape never reach the controller.
        push(121, QStringLiteral("{\"score_list\":\"many\"}"));
        // An array where an object is expected. Neither bad push may leave a queued notice or a
        // chooser behind.
        push(123, QStringLiteral("[1,2]"));
        QCOMPARE(student.pendingCardCount(), 0);
        QVERIFY(!student.chooseGiftWidget());
    }

    // A gift list during a card list waits for every queued list; then the chooser opens.
    void giftListWhileCards()
    {
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        ScoreStudentObject student(m_canvas);
        push(121, cards(40, 100, {5}));
        // The card list is still open, so the gift list is only remembered, which
        // shouldShowGiftWidget() reports.
        push(123, giftList({101, 102}));
        QVERIFY(!student.chooseGiftWidget());
        QVERIFY(student.shouldShowGiftWidget());
        // Arrives after the gift list and still goes before it: cards come first, whatever the
        // order of arrival.
        push(121, cards(45, 100, {5}));
        QPointer<ScoreCardListWidget> first = student.cardListWidget();
        flipAll(first, {5});
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
        QVERIFY(student.cardListWidget());
        QVERIFY(!student.chooseGiftWidget());
        // This list was not flipped and nothing waits behind it, so it does not close by itself.
        // Closing it empties the queue and lets the chooser open.
        student.cardListWidget()->close();
        QTRY_VERIFY_WITH_TIMEOUT(student.chooseGiftWidget(), 10000);
        // Opening the chooser uses up the remembered gift list, so it is not opened twice.
        QVERIFY(!student.shouldShowGiftWidget());
        QVERIFY(!student.chooseGiftWidget()->confirmButton()->isEnabled());
    }

    // A second list during the chooser shows the same chooser; the accepted item is the one
    // of the list the chooser shows, and it is announced.
    void secondListThenAnnouncement()
    {
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        ScoreStudentObject student(m_canvas);
        push(123, giftList({101, 102}));
        QPointer<ScoreChooseGiftWidget> chooser = student.chooseGiftWidget();
        QVERIFY(chooser);
        // Does not replace what the student is looking at: the carousel still has the two gifts of
        // the first list.
        push(123, giftList({201}));
        QCOMPARE(student.chooseGiftWidget(), chooser.data());
        QCOMPARE(QQmlProperty::read(chooser->carousel()->rootObject(), QStringLiteral("count")).toInt(), 2);

        // A refused request keeps the chooser and says so.
        m_server.setReply(apiPath(53), HttpScript::text(200, VX::Test::j("{'code':3,'msg':'no'}")));
        // Calls the slot that takes the chosen id, without a click. The reply has HTTP status 200
        // but code 3, so the refusal must be read from the body.
        student.onGiftChooseDone(102);
        QTRY_VERIFY_WITH_TIMEOUT(hasToast(chooser, "IDS_CHOOSE_GIFT_NET_ERROR"), 10000);
        QVERIFY(chooser);
        QVERIFY(m_announced.isEmpty());

        m_server.setReply(apiPath(53), HttpScript::text(200, VX::Test::j("{'code':0,'msg':'ok','item_id':102}")));
        // The same choice can be made again after a refusal, and now the chooser closes.
        student.onGiftChooseDone(102);
        QTRY_VERIFY_WITH_TIMEOUT(chooser.isNull(), 10000);
        QCOMPARE(m_announced.size(), 1);
        QCOMPARE(m_announced.first().item_id, qint64(102));
        // The reply holds only the id and the second list only 201, so this name can come from
        // nowhere but the list the chooser was opened with.
        QCOMPARE(m_announced.first().item_name, QStringLiteral("gift 102"));
        // Two requests were sent; this is the body of the second, accepted one.
        const QJsonObject body = lastBodyTo(53);
        QCOMPARE(quint32(body.value(QStringLiteral("uid")).toDouble()), kStudent);
        QCOMPARE(qint64(body.value(QStringLiteral("target_item_id")).toDouble()), qint64(102));
        QCOMPARE(body.value(QStringLiteral("course_id")).toString(), QStringLiteral("c43"));
    }

    // A reached target goes to the room as type 13 with the own uid and name, and this
    // client celebrates too.
    void targetReachedAnnounced()
    {
        enter(kStudent, OrvixSdk::IDENTITY_STUDENT);
        // Throws away what the observer received while the members joined, so that the single
        // message counted below is the announcement.
        m_room.driver()->member(kObserver)->clear();
        ScoreStudentObject student(m_canvas);
        push(121, cards(100, 100, {30, 10}));
        ScoreCardListWidget* list = student.cardListWidget();
        QVERIFY(list);
        flipAll(list, {40});
        // Sending goes through the driver, so the observer's inbox is complete only after it is
        // idle.
        OrvixDriver::waitIdle();
        const auto messages = m_room.driver()->member(kObserver)->received(OrvixSdk::RoomEventKind::CtrlMessage);
        QCOMPARE(messages.size(), 1);
        // The bytes are read back with the parser that incoming room messages go through, so a
        // receiving client would get the same command.
        const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(QByteArray::fromStdString(messages.first().bytes));
        const auto* score = dynamic_cast<const ScoreSyncCmd*>(cmd.get());
        QVERIFY(score);
        QCOMPARE(score->uid, kStudent);
        QCOMPARE(score->user_name, QStringLiteral("Ming"));
        QCOMPARE(score->to_uid, 0u);
        // The own banner is already up without any message coming back to this client.
        QVERIFY(student.currentCongratulation());
    }

    // Banners one at a time, in arrival order, on both roles' controllers.
    void bannersNeverOverlap_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::newRow("student") << false;
        QTest::newRow("teacher") << true;
    }

    void bannersNeverOverlap()
    {
        QFETCH(bool, teacher);
        enter(teacher ? kTeacher : kStudent, teacher ? OrvixSdk::IDENTITY_TEACHER : OrvixSdk::IDENTITY_STUDENT);
        // The canvas is the parent here too, but the unique_ptr deletes the controller at the end
        // of the test, before cleanup() takes the canvas down.
        std::unique_ptr<ScoreBaseObject> controller(teacher ? static_cast<ScoreBaseObject*>(new ScoreTeacherObject(m_canvas))
                                                            : new ScoreStudentObject(m_canvas));
        int most = 0;
        QStringList seen;
        QTimer watch;
        // Samples the canvas every 5 ms. A banner stays for roughly 30 + 300 + 30 = 360 ms, so
        // each one is seen many times and an overlap would show as a count of 2.
        connect(&watch, &QTimer::timeout, [&] {
            // A banner that said closed is gone from the screen; it is deleted a moment later.
            int shown = 0;
            for (const CongratulationWidget* b : m_canvas->findChildren<CongratulationWidget*>()) {
                if (!b->isVisible())
                    continue;
                ++shown;
                // Banners are told apart by their text, which works because the three names
                // differ, even though the first and third have the same uid.
                if (!seen.contains(b->line()->text()))
                    seen << b->line()->text();
            }
            most = qMax(most, shown);
        });
        watch.start(5);
        // All three arrive before the event loop runs again: one is shown and the other two wait,
        // which gives the queue length of 2.
        emit ZoneFrameWrapper::getInstance()->signal_sync_score(banner(11, QStringLiteral("A")));
        emit ZoneFrameWrapper::getInstance()->signal_sync_score(banner(12, QStringLiteral("B")));
        emit ZoneFrameWrapper::getInstance()->signal_sync_score(banner(11, QStringLiteral("C")));
        QCOMPARE(controller->queuedCongratulations(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->currentCongratulation() && controller->queuedCongratulations() == 0, 20000);
        // The controller lets go of a banner before the widget is deleted, so the canvas is polled
        // until the last one is gone.
        QTRY_COMPARE(m_canvas->findChildren<CongratulationWidget*>().size(), 0);
        QCOMPARE(most, 1);
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen.at(0).contains(QLatin1Char('A')) && seen.at(1).contains(QLatin1Char('B'))
                && seen.at(2).contains(QLatin1Char('C')));
    }

    // Without a canvas for a parent a banner has nowhere to go: it is dropped.
    void bannerWithoutCanvas()
    {
        // A plain QObject as parent is no canvas. It is declared first, so it outlives the
        // controller built on it.
        QObject owner;
        ScoreStudentObject student(&owner);
        emit ZoneFrameWrapper::getInstance()->signal_sync_score(banner(11, QStringLiteral("A")));
        QVERIFY(!student.currentCongratulation());
        QCOMPARE(student.queuedCongratulations(), 0);
    }

    // The member list is asked for once while it arrives; a failure says so and the next
    // opening asks again.
    void teacherGiftRequest()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        ScoreTeacherObject teacher(m_canvas);
        // The status is 200 and only the code tells of the failure. Both requests of the first
        // opening get this answer.
        m_server.setReply(apiPath(48), HttpScript::text(200, VX::Test::j("{'code':7,'msg':'down'}")));
        teacher.openGiftPanel();
        QPointer<ScoreUserGiftWidget> panel = teacher.giftWidget();
        QVERIFY(panel);
        // The panel asks for the permission on every show on its own; the controller's
        // request is the other one.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(48), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(hasToast(panel, "IDS_GET_SEND_CARD_PERMITION_NET_ERROR"), 10000);
        // The controller must forget that it asked, or the next opening would not ask again.
        QTRY_VERIFY_WITH_TIMEOUT(!teacher.hasUserGiftInfo(), 10000);
        QTest::qWait(200);
        // The panel sends its own request when it is shown, so it has to be hidden for the next
        // opening to count as a show.
        panel->hide();

        m_server.setReply(apiPath(48), HttpScript::text(200, VX::Test::j(
            "{'code':0,'msg':'ok','can_send_score':true,'left_time':0,'infos':[{'uid':11,'mem_name':'s11','gift_name':''},"
            "{'uid':12,'mem_name':'s12','gift_name':''}]}")));
        teacher.openGiftPanel();
        QCOMPARE(teacher.giftWidget(), panel.data());
        QTRY_VERIFY_WITH_TIMEOUT(teacher.hasUserGiftInfo(), 10000);
        // Two from the failed round and two from this one. The panel is the same object as before
        // and is only shown again.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(48), 4, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->tableView()->model()->rowCount(), 2, 10000);
        panel->hide();
        // The list has arrived, so the controller stays silent and only the panel asks: 4 + 1 = 5.
        // The pause below would reveal a late sixth request.
        teacher.openGiftPanel();
        // Only the panel's own permission request this time.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(48), 5, 10000);
        QTest::qWait(300);
        QCOMPARE(requestsTo(48), 5);
    }

    // Opening rewards: the tips go to the in-class members without a gift; GiftNone becomes
    // GiftChoosing and the panel turns to sending cards.
    void tipsMoveNoneToChoosing()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        ScoreTeacherObject teacher(m_canvas);
        // Members 11 and 12 joined the room in enter(); 4000 is on the server's list but not in
        // the room.
        m_server.setReply(apiPath(48), HttpScript::text(200, VX::Test::j(
            "{'code':0,'msg':'ok','can_send_score':true,'left_time':0,'infos':[{'uid':11,'mem_name':'s11','gift_name':''},"
            "{'uid':12,'mem_name':'s12','gift_name':''},{'uid':4000,'mem_name':'away','gift_name':''}]}")));
        teacher.openGiftPanel();
        ScoreUserGiftWidget* panel = teacher.giftWidget();
        // No member has a gift yet, so the panel opens in the mode for sending tips, and its
        // button becomes usable once the data is there.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isDitributeTipsMode(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->mainButton()->isEnabled(), 10000);
        QCOMPARE(teacher.manager()->item(11)->state(), int(ScoreUserGiftInfoItem::GiftNone));
        panel->mainButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(50), 1, 10000);
        QSet<quint32> uids;
        // Collected into a set, because the order of the uids in the request does not matter.
        for (const QJsonValue& uid : lastBodyTo(50).value(QStringLiteral("stu_uids")).toArray())
            uids << quint32(uid.toDouble());
        // 4000 is left out, although it has no gift either, because it is not in class.
        QCOMPARE(uids, (QSet<quint32>{11, 12}));
        QTRY_COMPARE_WITH_TIMEOUT(teacher.manager()->item(11)->state(), int(ScoreUserGiftInfoItem::GiftChoosing), 10000);
        // Needs no wait of its own: the reply that moved 11 moves 12 as well.
        QCOMPARE(teacher.manager()->item(12)->state(), int(ScoreUserGiftInfoItem::GiftChoosing));
        QVERIFY(panel->isSendCardMode());

        // A student's choice reaches the item; a reminder answered moves it to choosing.
        push(124, QStringLiteral("{\"uid\":11,\"gift_name\":\"Kite\"}"));
        // The choice is stored at once from the push, for the uid named in it.
        QCOMPARE(teacher.manager()->item(11)->state(), int(ScoreUserGiftInfoItem::GiftChosen));
        QCOMPARE(teacher.manager()->item(11)->giftName(), QStringLiteral("Kite"));
        push(122, QStringLiteral("{\"uid\":11,\"user_name\":\"s11\",\"item_url\":\"\",\"is_get_max_period_gift\":false}"));
        QCOMPARE(teacher.manager()->item(11)->state(), int(ScoreUserGiftInfoItem::RemindAvailable));
        // Marks the reminder as under way; onRemindFinshed() then completes the pending item and
        // sends it back to choosing.
        teacher.manager()->setRemindPending(11);
        teacher.onRemindFinshed(11);
        QCOMPARE(teacher.manager()->item(11)->state(), int(ScoreUserGiftInfoItem::GiftChoosing));
        teacher.onRemindFinshed(12); // not pending: unchanged
        QCOMPARE(teacher.manager()->item(12)->state(), int(ScoreUserGiftInfoItem::GiftChoosing));
    }

    // The canvas makes the controller of the role when the course gives scores; the reward
    // button opens the teacher's panel.
    void canvasMakesControllers_data()
    {
        // kind is the class name expected of the controller. It is left blank in the two rows
        // where none may be made: a course without scores, and an assistant.
        QTest::addColumn<int>("canGive");
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<QString>("kind");
        QTest::newRow("no scores") << 0 << quint32(OrvixSdk::IDENTITY_TEACHER) << "";
        QTest::newRow("teacher") << 1 << quint32(OrvixSdk::IDENTITY_TEACHER) << "VX::ScoreTeacherObject";
        QTest::newRow("student") << 1 << quint32(OrvixSdk::IDENTITY_STUDENT) << "VX::ScoreStudentObject";
        QTest::newRow("assistant") << 1 << quint32(OrvixSdk::IDENTITY_ASSISTANT) << "";
    }

    void canvasMakesControllers()
    {
        QFETCH(int, canGive);
        QFETCH(quint32, identity);
        QFETCH(QString, kind);
        // Every role but the student enters as 40, a uid no other member has.
        enter(identity == OrvixSdk::IDENTITY_STUDENT ? kStudent : 40, identity);
        CourseInfo course;
        course.course_id = QStringLiteral("c43");
        course.can_give_score = canGive;
        m_canvas->SetCourseInfo(course);
        m_canvas->createScoreObject();
        ScoreBaseObject* made = m_canvas->scoreObject();
        // The object is known only through its base class, and the meta object gives the real
        // class, with its namespace.
        QCOMPARE(made ? QString::fromLatin1(made->metaObject()->className()) : QString(), kind);
        // A second call must keep the controller, or its queue and its open panel would be lost.
        m_canvas->createScoreObject();
        QCOMPARE(m_canvas->scoreObject(), made);
        // The button is pressed in each row, also with no controller or a student's, and must do
        // no harm there. Only the teacher's row expects a panel.
        m_canvas->onToolbarButtonClicked(501);
        if (auto* teacher = qobject_cast<ScoreTeacherObject*>(made)) {
            QVERIFY(teacher->giftWidget());
            QVERIFY(teacher->giftWidget()->isVisible());
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output is
// included below to be compiled along with it.
VX_TEST_MAIN(TestScoreController)
#include "tst_scorecontroller.moc"
