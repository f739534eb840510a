// The class window as the receiver of the room's data events, in our in-process room: the
// local member is a student; a teacher, an assistant and two students (one authorised) are
// driven members. Courseware views are stand-ins; the service is the loopback server.

#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/gadget/pk/pkkvhandler.h"
#include "kevrin/classroomwindow/gadget/pk/pkkvpackage.h"
#include "kevrin/classroomwindow/gadget/pk/pkobject.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <memory>

using ClassroomTest::settle;
using VX::ClassroomWindow;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9191;
constexpr uint kTeacher = 9;
constexpr uint kAssistant = 12;
// This member and the next are both students by identity. What sets them apart is the state the
// teacher gives to 22 in joinOthers().
constexpr uint kStudent = 21;
constexpr uint kAuthorised = 22;
const char kTicket[] = "ticket-dispatch";
// A request to this path is the visible result of an echo command; effects() looks for it.
const QByteArray kEchoPath = "/rtc/device/echo_report";
const QByteArray kClassToolPath = "/course/class_tool";

// The course id and the host uid are checked again in the bodies of the requests that the client
// sends.
VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-dispatch");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Dispatch");
    c.host_uid = kTeacher;
    return c;
}

QByteArray bytesOf(const VX::BaseCmd& cmd) { return VX::serializeSyncCmd(cmd); }

// Control records by name, as the table gives them.
QByteArray ctrl(const QString& kind, uint uid = 0, int value = 0)
{
    if (kind == "handup") {
        VX::HandupCmd c;
        c.uid = uid;
        return bytesOf(c);
    }
    if (kind == "praise") {
        VX::PraiseCmd c;
        c.uid = uid;
        return bytesOf(c);
    }
    if (kind == "echo") {
        VX::ReportEchoCmd c;
        c.uid = uid;
        return bytesOf(c);
    }
    // Here value is the kind of card action. The table gives a different sender rule for different
    // values.
    if (kind == "card") {
        VX::AnswerCardSyncCmd c;
        c.type = value;
        return bytesOf(c);
    }
    if (kind == "score") {
        VX::ScoreSyncCmd c;
        c.uid = uid;
        return bytesOf(c);
    }
    if (kind == "destroy") {
        VX::GadgetDestroyCmd c;
        c.type = 1;
        return bytesOf(c);
    }
    if (kind == "dice") {
        VX::DiceGadgetPlayCmd c;
        c.number = 3;
        return bytesOf(c);
    }
    // value tells a race being started (0) from a student's buzz (1), and the two have different
    // rules about who may send them.
    if (kind == "race") {
        VX::RaceGadgetStartCmd c;
        c.uid = uid;
        c.student = quint8(value);
        return bytesOf(c);
    }
    if (kind == "racefinish") {
        VX::RaceGadgetFinishCmd c;
        c.uid = uid;
        return bytesOf(c);
    }
    if (kind == "timer") {
        VX::TimerGadgetStartCmd c;
        c.time = 60;
        return bytesOf(c);
    }
    // No view with id 5 exists in these tests. The log line about the missing view is what shows
    // that the command got through.
    if (kind == "trigger") {
        VX::PPTTriggerSyncCommand c;
        c.cw_id = 5;
        c.element_id = QStringLiteral("e1");
        return bytesOf(c);
    }
    // Records only ever received: written as the room carries them.
    if (kind == "afk")
        return QStringLiteral("{\"data\":{\"uid\":%1,\"state\":1},\"to_uid\":0,\"type\":43,\"ver\":1}").arg(uid).toUtf8();
    // The record names no member, so the uid the receiver reports can only be the sender's.
    if (kind == "devauth")
        return QByteArray("{\"data\":{\"state_bits\":6},\"to_uid\":0,\"type\":45,\"ver\":1}");
    if (kind == "precamera")
        return bytesOf(VX::PreOpenCameraCmd());
    // A type no receiver knows.
    return QStringLiteral("{\"data\":{},\"to_uid\":0,\"type\":%1,\"ver\":1}").arg(value).toUtf8();
}

// An ink segment record of a version, cut to a length.
QByteArray segment(int version, int length, qint16 board = 3)
{
    // The record is encoded validly first and damaged afterwards, so the version and the length
    // can be varied independently of the rest.
    VX::GraphRawWritingWriteEventV2 raw;
    raw.boardId = board;
    raw.unitId = 41;
    raw.width = 9;
    QByteArray bytes = raw.encode();
    // Overwrites the version byte in place. 200 does not fit a signed byte and reads as -56 there,
    // while 127 is the highest value that stays positive.
    bytes[1] = char(version);
    // Cuts the record from its end; a length beyond the encoded size leaves it whole.
    return bytes.left(length);
}

} // namespace

// The usual order is enter(), joinOthers(), watchEffects(), then one event sent through the
// driver. What the client did with it is read from three places: the signals collected in
// m_effects, the requests at the loopback server and the captured log.
class TestRoomEventDispatch : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // Bound to a part of m_services, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;
    // Turns null by itself when the window is destroyed, which can happen while a test still holds
    // on to the fixture.
    QPointer<ClassroomWindow> m_window;
    // What the receivers of control messages saw, in order.
    QStringList m_effects;
    // The signals belong to a shared wrapper object and this fixture lives through all tests.
    // Connections left in place would record an effect once more for each earlier test, so
    // cleanup() cuts them.
    QList<QMetaObject::Connection> m_watch;
    // The count of early camera openings is compared with this starting value instead of with
    // zero.
    int m_preOpenBase = 0;

    // Joins the teacher before the local member enters, so the host is there from the start.
    // Unlike the room's full sync test, it does not wait for isSynced(); a null result means the
    // teacher could not join or no window exists.
    ClassroomWindow* enter(uint identity = OrvixSdk::IDENTITY_STUDENT)
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        if (m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("T")) != 0)
            return nullptr;
        ClassroomWindow::EnterRoom(course(), QString::fromLatin1(kTicket), false);
        m_window = ClassroomWindow::currentWindow();
        settle();
        return m_window;
    }

    void joinOthers()
    {
        QCOMPARE(m_room->join(kAssistant, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("A")), 0);
        QCOMPARE(m_room->join(kStudent, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("S")), 0);
        QCOMPARE(m_room->join(kAuthorised, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Au")), 0);
        // The authorisation is given by the teacher and is a state, not an identity. It is what
        // lets uid 22 send the deck trigger that uid 21 may not send.
        QCOMPARE(m_room->userControl(kTeacher, OrvixSdk::USER_CONTROL_SET_STATE, kAuthorised, OrvixSdk::USER_STATE_AUTH),
                 0);
        settle();
    }

    void watchEffects()
    {
        using W = VX::ZoneFrameWrapper;
        W* w = W::getInstance();
        // Taken at the moment watching starts, so that camera openings from earlier tests do not
        // appear as an effect of this one.
        m_preOpenBase = VX::Test::OrvixDriver::zoneFrame()->preOpenCameraCount();
        auto add = [this](const QString& effect) { m_effects << effect; };
        m_watch << connect(w, &W::signal_on_user_handup, this, [add](uint uid) { add(QStringLiteral("handup %1").arg(uid)); });
        m_watch << connect(w, &W::signal_on_user_praised, this, [add](uint uid) { add(QStringLiteral("praise %1").arg(uid)); });
        m_watch << connect(w, &W::signal_sync_answer_card, this,
                           [add](VX::AnswerCardSyncCmd c) { add(QStringLiteral("card %1").arg(c.type)); });
        m_watch << connect(w, &W::signal_sync_score, this,
                           [add](VX::ScoreSyncCmd c) { add(QStringLiteral("score %1").arg(c.uid)); });
        m_watch << connect(w, &W::signal_on_user_afk_state_changed, this,
                           [add](uint uid, uint state) { add(QStringLiteral("afk %1 %2").arg(uid).arg(state)); });
        m_watch << connect(w, &W::signal_on_user_dev_auth_state_changed, this,
                           [add](uint uid, uint state) { add(QStringLiteral("devauth %1 %2").arg(uid).arg(state)); });
        VX::classroomFactories().handleGadgetCommand = [add](const std::shared_ptr<VX::BaseCmd>& cmd) {
            add(QStringLiteral("gadget %1").arg(cmd->type));
        };
    }

    // Effects that show only outside the signals: the echo report sent, the deck trigger
    // looked up, the camera opened early.
    QStringList effects()
    {
        // Starts from the collected signals and appends the three others after them, so the list
        // does not give the true order if several kinds occur. The tests expect one effect at
        // most.
        QStringList all = m_effects;
        if (!requestsTo(kEchoPath).isEmpty())
            all << QStringLiteral("echo");
        // The 5 is the courseware id that ctrl("trigger") puts into its record.
        if (LogCapture::count(QStringLiteral("Can't find the target ppt view for ppt trigger cmd: 5")))
            all << QStringLiteral("trigger");
        if (VX::Test::OrvixDriver::zoneFrame()->preOpenCameraCount() > m_preOpenBase)
            all << QStringLiteral("precamera");
        return all;
    }

    QList<VX::Test::RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<VX::Test::RecordedRequest> found;
        for (const VX::Test::RecordedRequest& request : m_server.requests()) {
            if (request.path == path)
                found << request;
        }
        return found;
    }

    // The key-value records a driven member saw written under a kind of key.
    QList<OrvixSdk::RoomEvent> kvWrites(uint member, quint32 key)
    {
        QList<OrvixSdk::RoomEvent> found;
        for (const OrvixSdk::RoomEvent& event : m_room->member(member)->received(OrvixSdk::RoomEventKind::KVOp)) {
            // Sets and deletions both count: a key that was set and then deleted gives two
            // entries.
            if (event.b == key)
                found << event;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
    }

    void cleanupTestCase() { m_services.stop(); }

    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        ClassroomTest::installStandInViews();
        VX::BoardGlobalData::getInstance()->reset();
        // The manager keeps ink for boards without a view. Anything left from an earlier test
        // would spoil the exact counts in inkRecords().
        VX::BoardViewManager::getInstance()->clear();
        LogCapture::clear();
        // The server runs through all tests, so its list of requests has to be emptied for each
        // one.
        m_server.clearRequests();
        m_effects.clear();
    }

    void cleanup()
    {
        // The connections are cut before the class ends, so that nothing signalled while it closes
        // is recorded any more.
        for (const QMetaObject::Connection& c : qAsConst(m_watch))
            disconnect(c);
        m_watch.clear();
        ClassroomTest::endClass(m_room);
        ClassroomTest::clearFactories();
        // The rotating stage flag sits in a shared object and two tests switch it on. Left on, it
        // would carry over into the next test.
        PStageManager::getInstance()->setIsRotatingStage(false, false);
        VX::UserConfig::DestroyInstance();
    }

    // Each row name starts with the record's type number, followed by who sends it. The rows pair
    // a permitted sender with a refused one, so both sides of a rule are covered.
    void controlMessages_data()
    {
        QTest::addColumn<uint>("sender");
        QTest::addColumn<QByteArray>("record");
        // "dropped": refused for its sender; "ignored": taken, nothing to do; else the effect.
        QTest::addColumn<QString>("outcome");

        // A raised hand is accepted if the uid in the record is the sender's: 21 for 21 passes, 22
        // sent by 21 does not.
        QTest::newRow("2 own hand") << kStudent << ctrl("handup", kStudent) << "handup 21";
        QTest::newRow("2 another's hand") << kStudent << ctrl("handup", kAuthorised) << "dropped";
        QTest::newRow("7 teacher") << kTeacher << ctrl("praise", kStudent) << "praise 21";
        QTest::newRow("7 assistant") << kAssistant << ctrl("praise", kStudent) << "praise 21";
        QTest::newRow("7 student") << kStudent << ctrl("praise", kStudent) << "dropped";
        // Two separate conditions apply: the sender must be entitled, and the record must name the
        // local member. Naming someone else is no offence, so that row expects "ignored" and no
        // drop line.
        QTest::newRow("8 teacher, me") << kTeacher << ctrl("echo", kLocalUid) << "echo";
        QTest::newRow("8 teacher, another uid") << kTeacher << ctrl("echo", kStudent) << "ignored";
        QTest::newRow("8 student") << kStudent << ctrl("echo", kLocalUid) << "dropped";
        // The rule depends on the action: 0 and 3 pass from a host, 1 passes from a student but
        // not from the teacher, and 2 is refused from a student. Action 7 is refused even from the
        // teacher, as it fits no rule.
        QTest::newRow("12 teacher opens") << kTeacher << ctrl("card", 0, 0) << "card 0";
        QTest::newRow("12 assistant shows result") << kAssistant << ctrl("card", 0, 3) << "card 3";
        QTest::newRow("12 student commits") << kStudent << ctrl("card", 0, 1) << "card 1";
        QTest::newRow("12 teacher commits") << kTeacher << ctrl("card", 0, 1) << "dropped";
        QTest::newRow("12 student opens") << kStudent << ctrl("card", 0, 2) << "dropped";
        QTest::newRow("12 unknown kind") << kTeacher << ctrl("card", 0, 7) << "dropped";
        QTest::newRow("13 own score") << kStudent << ctrl("score", kStudent) << "score 21";
        QTest::newRow("13 another's score") << kStudent << ctrl("score", kAuthorised) << "dropped";
        QTest::newRow("20 teacher") << kTeacher << ctrl("destroy") << "gadget 20";
        QTest::newRow("21 student") << kStudent << ctrl("dice") << "dropped";
        // The flag decides which rule applies. With 0 the sender has to be a host; with 1 a
        // student may send it, provided the uid is the student's own.
        QTest::newRow("22 race by teacher") << kTeacher << ctrl("race", kTeacher, 0) << "gadget 22";
        QTest::newRow("22 race by student") << kStudent << ctrl("race", kStudent, 0) << "dropped";
        QTest::newRow("22 own buzz") << kStudent << ctrl("race", kStudent, 1) << "gadget 22";
        QTest::newRow("22 another's buzz") << kStudent << ctrl("race", kAuthorised, 1) << "dropped";
        QTest::newRow("23 student") << kStudent << ctrl("racefinish", kStudent) << "dropped";
        QTest::newRow("24 assistant") << kAssistant << ctrl("timer") << "gadget 24";
        // Both senders are students; the state given in joinOthers() makes the difference.
        QTest::newRow("30 authorised") << kAuthorised << ctrl("trigger") << "trigger";
        QTest::newRow("30 student") << kStudent << ctrl("trigger") << "dropped";
        QTest::newRow("43 own") << kStudent << ctrl("afk", kStudent) << "afk 21 1";
        QTest::newRow("43 another's") << kStudent << ctrl("afk", kAuthorised) << "dropped";
        // The 21 comes from the sender and the 6 from state_bits, as the record itself has no uid.
        QTest::newRow("45 sender's own") << kStudent << ctrl("devauth") << "devauth 21 6";
        QTest::newRow("46 teacher") << kTeacher << ctrl("precamera") << "precamera";
        QTest::newRow("46 student") << kStudent << ctrl("precamera") << "dropped";
        // An unknown type is not a breach of a sender rule, so neither a drop line nor an effect
        // may appear.
        QTest::newRow("25 unknown") << kTeacher << ctrl("other", 0, 25) << "ignored";
        QTest::newRow("47 unknown") << kTeacher << ctrl("other", 0, 47) << "ignored";
    }

    // Runs one row: the record goes from the sender to the local member, and the log shows when it
    // has been handled. After that, the test checks that the expected effect occurred, or that
    // none did.
    void controlMessages()
    {
        QFETCH(uint, sender);
        QFETCH(QByteArray, record);
        QFETCH(QString, outcome);
        QVERIFY(enter());
        joinOthers();
        // Placed after the joins and the change of state, so whatever they signal is not recorded
        // as an effect of the message.
        watchEffects();
        // Read from the record itself, so the table does not have to repeat the type number in a
        // column of its own.
        const int type = QJsonDocument::fromJson(record).object().value("type").toInt();
        const QString dropLine = QStringLiteral("ctrl message dropped: type=%1 sender_id=%2").arg(type).arg(sender);

        QCOMPARE(m_room->sendCtrl(sender, kLocalUid, record), 0);
        // Taken, or refused as no record of a known type.
        QTRY_COMPARE(LogCapture::count(QStringLiteral("base_cmd->type=%1:").arg(type))
                         + LogCapture::count(QStringLiteral("parse ctrl json data failed")),
                     1);
        // The log line may come before the effect. This pause gives an unwanted effect time to
        // appear before the rows without one are checked.
        settle();
        if (outcome == "dropped" || outcome == "ignored") {
            // "ignored" must leave no drop line; this is what tells it from "dropped", as neither
            // has an effect.
            QCOMPARE(LogCapture::count(dropLine), outcome == "dropped" ? 1 : 0);
            QCOMPARE(effects(), QStringList());
        } else {
            // Retried because the echo report travels over HTTP and shows up later than the
            // signals. The list has to hold exactly this one entry.
            QTRY_COMPARE(effects(), QStringList{outcome});
            QCOMPARE(LogCapture::count(dropLine), 0);
        }
        if (outcome == "echo") {
            const QJsonObject body = QJsonDocument::fromJson(requestsTo(kEchoPath).first().body).object();
            QCOMPARE(body.value("courseid").toString(), QStringLiteral("c-dispatch"));
            // Numbers in Qt's JSON are doubles, hence the comparison as doubles.
            QCOMPARE(body.value("uid").toDouble(), double(kLocalUid));
            QCOMPARE(body.value("teacherid").toDouble(), double(kTeacher));
            QCOMPARE(LogCapture::count(ClassroomTest::text("IDS_REPORT_ECHO_TIP")), 1);
        }
    }

    // The text is a praise command broken off after its type. Sent whole by the teacher, that type
    // would have had an effect, so the silence comes from the failed parse.
    void undecodableControlMessageIsDropped()
    {
        QVERIFY(enter());
        watchEffects();
        QCOMPARE(m_room->sendCtrl(kTeacher, kLocalUid, "{\"type\":7,"), 0);
        QTRY_COMPARE(LogCapture::count(QStringLiteral("parse ctrl json data failed: {\"type\":7,")), 1);
        QCOMPARE(LogCapture::levelOf(QStringLiteral("parse ctrl json data failed")), int(VX::LOG_LEVEL_CRITICAL));
        QCOMPARE(effects(), QStringList());
    }

    // Two windows receive the same command, and just the live one may answer. Otherwise a single
    // command would produce two reports.
    void echoReportOnlyInTheLiveWindow()
    {
        QVERIFY(enter());
        // A replay window listens to the same room object but reports nothing.
        ClassroomWindow replay(1);
        QCOMPARE(m_room->sendCtrl(kTeacher, kLocalUid, ctrl("echo", kLocalUid)), 0);
        // Two lines prove that the replay window did receive the command, so its silence is a
        // decision. The colon in the text keeps a longer type number, such as 80, from matching.
        QTRY_COMPARE(LogCapture::count(QStringLiteral("base_cmd->type=8:")), 2);
        QTRY_COMPARE(requestsTo(kEchoPath).size(), 1);
        settle();
        // Checked again after a pause, because a second report could arrive later than the first.
        QCOMPARE(requestsTo(kEchoPath).size(), 1);
    }

    // Each row names the log line that its receiver writes. Several receivers have nothing to work
    // on in this setup, and the line saying that the record was dropped still proves it was sent
    // the right way.
    void keyValueSets_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("line");

        VX::UserCameraStateCmd camera;
        QTest::newRow("9 camera placement") << VX::KVKeyPlan::kCameraStateKey << bytesOf(camera)
                                            << "camera placement entries=0";
        VX::PraiseRankingData ranking;
        QTest::newRow("11 praise ranking") << VX::KVKeyPlan::kPraiseRankingKey << bytesOf(ranking)
                                           << "praise ranking dropped";
        VX::PPTH5TriggerSyncCommand click;
        // No courseware 6 is open, so the receiver names this id in its complaint and thereby
        // shows that it read the record.
        click.cw_id = 6;
        QTest::newRow("31 slide click") << VX::KVKeyPlan::kSlideTriggerKey << bytesOf(click)
                                        << "Can't find the target ppt view for ppt h5 trigger cmd: 6";
        VX::AnswerSheetActionCmd action;
        QTest::newRow("42 answer sheet") << VX::KVKeyPlan::kAnswerSheetActionKey << bytesOf(action)
                                         << "answer sheet record dropped";
        VX::PKMetaSyncCmd contest;
        QTest::newRow("44 contest meta") << VX::KVKeyPlan::kContestMetaKey << bytesOf(contest) << "contest meta received";
        // A contest package is raw bytes and must not go through the JSON parser. The key is
        // logged without its top byte and multiplied by 256: 7 * 256 = 1792.
        QTest::newRow("contest package, raw") << 0x0A000007u << QByteArray("\x01\x02\x03", 3)
                                              << "contest package received:key=1792";
        // This key is of the courseware meta kind, where JSON is expected; the text that failed to
        // parse is repeated in the log.
        QTest::newRow("undecodable") << 0x01000030u << QByteArray("not json") << "parse kv json failed: not json";
    }

    void keyValueSets()
    {
        QFETCH(quint32, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, line);
        QVERIFY(enter());
        QCOMPARE(m_room->kvSet(kTeacher, key, value), 0);
        QTRY_COMPARE(LogCapture::count(line), 1);
    }

    // Follows one courseware from its meta record through a state record to its closing, with the
    // id counter and the rotating stage in between.
    void coursewareRecordsReachTheCanvas()
    {
        ClassroomWindow* window = enter();
        QVERIFY(window);
        joinOthers();
        VX::CanvasView* canvas = window->canvasView();
        VX::CWMetaSyncCmd meta = VX::CoursewareBaseWidget::metaCommandOf(ClassroomTest::courseware(40, 3, 90, "a.pdf"));
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareMetaKey(40), bytesOf(meta)), 0);
        QTRY_VERIFY(canvas->coursewares().contains(40));
        QCOMPARE(canvas->currentCourseware(), canvas->coursewares().value(40));
        VX::CWTotalStateSyncCmd total;
        total.max_id = 77;
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::kCoursewareTotalStateKey, bytesOf(total)), 0);
        // The counter record alone lifts the counter from 40 to 77; no courseware with that id has
        // to exist.
        QTRY_COMPARE(VX::currentCoursewareId(), quint16(77));

        // Rotating stage: set, then deleted, never written back.
        VX::RotateStageData stage;
        stage.is_on = true;
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::kRotatingStageKey, bytesOf(stage)), 0);
        QTRY_VERIFY(PStageManager::getInstance()->isRotatingStage());
        QCOMPARE(m_room->kvDelete(kTeacher, VX::KVKeyPlan::kRotatingStageKey), 0);
        QTRY_VERIFY(!PStageManager::getInstance()->isRotatingStage());
        // A client that wrote the stage back would do so shortly after the event. The pause lets
        // such a write reach the other members before they are asked.
        settle();
        // The other members saw the teacher's two writes and nothing of this client.
        QCOMPARE(kvWrites(kStudent, VX::KVKeyPlan::kRotatingStageKey).size(), 2);

        // A state record reaches the view; deleting its key closes the courseware here.
        VX::PDFSyncCommand state;
        state.cw_id = 40;
        state.cw_zorder = 95;
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareStateKey(40), bytesOf(state)), 0);
        // The depth goes from 90 to 95 in the view that is already open.
        QTRY_COMPARE(canvas->coursewares().value(40)->zOrder(), quint16(95));
        // Removing the state key is the signal to close. The meta key is left alone.
        QCOMPARE(m_room->kvDelete(kTeacher, VX::KVKeyPlan::coursewareStateKey(40)), 0);
        QTRY_VERIFY(!canvas->coursewares().contains(40));
    }

    void keyValueDeletes_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<QString>("line");
        QTest::newRow("camera placement") << VX::KVKeyPlan::kCameraStateKey << "camera placement removed, tiles=0";
        QTest::newRow("praise ranking") << VX::KVKeyPlan::kPraiseRankingKey << "praise ranking close dropped";
        QTest::newRow("answer sheet action") << VX::KVKeyPlan::kAnswerSheetActionKey << "answer sheet removal dropped";
        QTest::newRow("contest meta") << VX::KVKeyPlan::kContestMetaKey << "contest end dropped";
    }

    void keyValueDeletes()
    {
        QFETCH(quint32, key);
        QFETCH(QString, line);
        QVERIFY(enter());
        // The same record is stored under every key, whatever the key is meant for. It is there
        // just so that the deletion has something to delete; its content does not matter to the
        // line expected.
        QCOMPARE(m_room->kvSet(kTeacher, key, bytesOf(VX::PraiseRankingData())), 0);
        QCOMPARE(m_room->kvDelete(kTeacher, key), 0);
        QTRY_COMPARE(LogCapture::count(line), 1);
    }

    // Does not use enter(), because the records have to be in the room before the local member
    // comes in. They then arrive together in the first full sync.
    void fullSyncKeepsEveryPackageAndGoesOnPastBadValues()
    {
        // The room holds two rotating-stage records, two contest packages and a bad value.
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, OrvixSdk::IDENTITY_STUDENT);
        QCOMPARE(m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER), 0);
        VX::RotateStageData on;
        on.is_on = true;
        VX::RotateStageData off;
        // Two records of one kind that contradict each other: off under the lower key, on under
        // the higher one. The stage is expected to be on afterwards.
        QCOMPARE(m_room->kvSet(kTeacher, 0x06000001u, bytesOf(off)), 0);
        QCOMPARE(m_room->kvSet(kTeacher, 0x06000002u, bytesOf(on)), 0);
        // Two contest packages of members, as a contest of more than 128 students stores them.
        VX::PKKVPackage first;
        first.users.insert(31, VX::PKUserInfo{31, 0, 2});
        VX::PKKVPackage second;
        second.users.insert(32, VX::PKUserInfo{32, 1, 5});
        // Stored as raw package bytes, not as a JSON command like the other records here.
        QCOMPARE(m_room->kvSet(kTeacher, 0x0A000001u, first.serialize()), 0);
        QCOMPARE(m_room->kvSet(kTeacher, 0x0A000002u, second.serialize()), 0);
        // The broken value sits under a key below those of the stage and the packages. If the sync
        // stopped at it, the later checks on them would fail.
        QCOMPARE(m_room->kvSet(kTeacher, 0x01000011u, QByteArray("{broken")), 0);
        VX::CWMetaSyncCmd meta = VX::CoursewareBaseWidget::metaCommandOf(ClassroomTest::courseware(12, 3, 5, "b.pdf"));
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareMetaKey(12), bytesOf(meta)), 0);

        ClassroomWindow::EnterRoom(course(), QString::fromLatin1(kTicket), false);
        QPointer<ClassroomWindow> window = ClassroomWindow::currentWindow();
        QTRY_VERIFY(window->canvasView()->isSynced());
        QCOMPARE(LogCapture::count(QStringLiteral("parse kv sync json data failed: {broken")), 1);
        QCOMPARE(LogCapture::levelOf(QStringLiteral("parse kv sync json data failed")), int(VX::LOG_LEVEL_CRITICAL));
        QVERIFY(window->canvasView()->coursewares().contains(12));
        QVERIFY(PStageManager::getInstance()->isRotatingStage());
        // Every package reaches the contest, in key order.
        QCOMPARE(LogCapture::count(QStringLiteral("contest package received")), 2);
        const QStringList received = LogCapture::lines().filter(QStringLiteral("contest package received"));
        // Logged keys are the package number times 256: 1 gives 256 and 2 gives 512. The comma in
        // the pattern keeps a longer number from matching.
        QVERIFY(received.first().contains(QStringLiteral("key=256,")));
        QVERIFY(received.last().contains(QStringLiteral("key=512,")));
        VX::PKObject* contest = window->canvasView()->pkObject();
        QVERIFY(contest);
        const QMap<int, VX::PKKVPackage> held = contest->handler()->packages();
        // Both packages are kept under their own numbers. A receiver holding a single package
        // would have lost the members of the first.
        QCOMPARE(held.keys(), (QList<int>{1, 2}));
        QCOMPARE(held.value(1).users.keys(), QList<quint32>{31});
        QCOMPARE(held.value(2).users.value(32).praise_count, quint16(5));
    }

    // The length needed depends on the version: 28 bytes are enough for version 1, but version 2
    // is refused at 28 and passes at 30.
    void inkRecords_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("version 1, 28 bytes") << segment(1, 28) << true;
        QTest::newRow("version 2, 30 bytes") << segment(2, 30) << true;
        // An unknown but positive version is read like the newer format, so a later sender can
        // still be followed.
        QTest::newRow("version 127") << segment(127, 30) << true;
        QTest::newRow("version 1, short") << segment(1, 20) << false;
        QTest::newRow("version 2, 28 bytes") << segment(2, 28) << false;
        QTest::newRow("version 0") << segment(0, 30) << false;
        // As a signed byte this is -56, so it is refused together with version 0 although its
        // length would do.
        QTest::newRow("version 200") << segment(200, 30) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void inkRecords()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, reaches);
        ClassroomWindow* window = enter();
        QVERIFY(window);
        // Board 3 has no view: what reaches the manager waits there for it.
        VX::BoardViewManager* manager = VX::BoardViewManager::getInstance();
        // Goes straight into the window's receiver, so the count can be checked right after the
        // call. 3 is the board number that segment() puts in by default.
        window->OnGraphData(7, record);
        QCOMPARE(manager->pendingWriteCount(3), reaches ? 1 : 0);
        if (!reaches)
            return;
        // The same record through the room, from the teacher.
        QCOMPARE(m_room->sendGraph(kTeacher, record), 0);
        // Two because the direct call above left the first one waiting; the copy from the room is
        // added to it.
        QTRY_COMPARE(manager->pendingWriteCount(3), 2);
    }

    void idBlockGrantIsClaimedThenUsed()
    {
        QVERIFY(enter());
        // A student writes on boards with a pen.
        QCOMPARE(m_room->userControl(kTeacher, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid, OrvixSdk::USER_STATE_PEN), 0);
        // Grants the ids 5000 to 5999 without a request from the client, by raising the room's own
        // event.
        QVERIFY(VX::Test::OrvixDriver::fireRoomEvent([](OrvixSdk::IWBZoneEvent* e) { e->on_atomic_id_notify(0, 5000, 5999); }));
        // The low part of the key, 0x1388, is 5000: the claim is stored under the first id of its
        // block. The teacher sees it, so it went through the room and was not just noted locally.
        QTRY_COMPARE(kvWrites(kTeacher, 0x64001388u).size(), 1);
        const auto claim = std::dynamic_pointer_cast<VX::BoardTagSyncEvent>(
            VX::parseSyncCmd(QByteArray::fromStdString(kvWrites(kTeacher, 0x64001388u).first().bytes)));
        QVERIFY(claim);
        QCOMPARE(claim->base, 5000);
        QCOMPARE(claim->limit, 5999);
        QCOMPARE(claim->creator_id, kLocalUid);
        // The field is signed, so both sides are compared as unsigned 16-bit values.
        QCOMPARE(quint16(claim->object_id), quint16(5000));
        QCOMPARE(claim->cw_cmd_type, 1);
        QCOMPARE(claim->cw_id, 0);
        VX::BoardGlobalData* ids = VX::BoardGlobalData::getInstance();
        QVERIFY(ids->hasIdRange());
        // The claim itself took id 5000, so the first id left for an object is 5001.
        QCOMPARE(ids->nextObjectId(), 5001);
    }

    void authorisedStudentAsksForIdsOnce()
    {
        QVERIFY(enter());
        // Shows that a plain student has no range after entering, so the one found below results
        // from the authorisation.
        QVERIFY(!VX::BoardGlobalData::getInstance()->hasIdRange());
        QCOMPARE(m_room->userControl(kTeacher, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid, OrvixSdk::USER_STATE_AUTH), 0);
        // The room grants a block; the client claims it in the room and takes it.
        QTRY_VERIFY(VX::BoardGlobalData::getInstance()->hasIdRange());
        int claims = 0;
        // The claim is stored as a board object, so counting this kind of key counts the claims
        // made.
        for (const OrvixSdk::RoomEvent& event : m_room->member(kTeacher)->received(OrvixSdk::RoomEventKind::KVOp))
            claims += VX::KVKeyPlan::kind(event.b) == VX::KVKeyPlan::Kind::BoardObject;
        // A client that asked twice for one change of state would claim two blocks and waste the
        // ids of one.
        QCOMPARE(claims, 1);
    }

    void kickOutOfAnotherMemberIsIgnored_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("this member") << kLocalUid << true;
        QTest::newRow("another member") << kStudent << false;
    }

    // The room's notice carries a uid, and the window must leave only if it is the local member's.
    void kickOutOfAnotherMemberIsIgnored()
    {
        QFETCH(uint, uid);
        QFETCH(bool, leaves);
        QVERIFY(enter());
        QVERIFY(VX::Test::OrvixDriver::fireRoomEvent([uid](OrvixSdk::IWBZoneEvent* e) { e->on_kickout_notify(uid); }));
        // Waits for either line, so a wrong decision makes the next check fail and does not end in
        // a timeout here.
        QTRY_COMPARE(LogCapture::count(QStringLiteral("kicked out of the room"))
                         + LogCapture::count(QStringLiteral("kick-out of another member ignored")),
                     1);
        QCOMPARE(LogCapture::count(QStringLiteral("kicked out of the room")), leaves ? 1 : 0);
    }

    // The number of status requests varies between runs, so the test compares replies delivered
    // with requests made. A handler connected twice would deliver two results for one reply.
    void classToolStatusConnectedOnce()
    {
        VX::Test::HttpScript status = VX::Test::HttpScript::text(
            200, "{\"code\":0,\"sifter\":{\"sifter_result\":4},\"answer_card\":{\"card_flag\":0}}");
        // The reply is compressed on its way, so the 4 can only arrive if the client unpacks it
        // first.
        status.gzip = true;
        m_server.setReply(kClassToolPath, status);
        QList<int> dice;
        // Set before the entry, as the entry itself already asks for the status.
        VX::classroomFactories().setGadgetsInitialState = [&dice](const VX::GadgetsInitialState& s) { dice << s.diceResult; };
        ClassroomWindow* window = enter();
        QVERIFY(window);
        // The entry's own ink history asked (a busy machine may see the room sync it again).
        QTRY_VERIFY(!dice.isEmpty());
        // Every reply reaches the tools once (a request may still be on its way back).
        QTRY_COMPARE(dice.size(), requestsTo(kClassToolPath).size());
        settle();
        // Remembered so that the request caused by the reconnection can be told from those made on
        // entry.
        const int asked = requestsTo(kClassToolPath).size();
        QTRY_COMPARE(dice.size(), asked);
        VX::GadgetHttpHelper* api = window->gadgetApi();
        QVERIFY(api);
        // A reconnection's history asks again: one more reply, reaching the tools once.
        QVERIFY(VX::Test::OrvixDriver::fireRoomEvent(
            [](OrvixSdk::IWBZoneEvent* e) { e->on_graph_sync_data(OrvixSdk::SYNC_STATUS_COMPLETE, 0, nullptr, 0); }));
        // The reconnection has to lead to a new request first; otherwise equal counts would prove
        // nothing about it.
        QTRY_VERIFY(requestsTo(kClassToolPath).size() > asked);
        QTRY_COMPARE(dice.size(), requestsTo(kClassToolPath).size());
        settle();
        QCOMPARE(dice.size(), requestsTo(kClassToolPath).size());
        QVERIFY(std::all_of(dice.cbegin(), dice.cend(), [](int d) { return d == 4; }));
        // The helper is kept across the reconnection and not built again.
        QCOMPARE(window->gadgetApi(), api);
        QCOMPARE(QJsonDocument::fromJson(requestsTo(kClassToolPath).first().body).object().value("course_id").toString(),
                 QStringLiteral("c-dispatch"));
    }
};

VX_TEST_MAIN(TestRoomEventDispatch)
#include "tst_roomeventdispatch.moc"
