/*
 * Plays the service to a CourseDataHolder and checks the schedule it keeps. Lists reach the holder
 * as answers of a local HTTP server to refresh(), and notices come in through the
 * WebSocketJobDispatcher. The outcome is read in two ways: mapText() gives the courses by day, and
 * HolderWatch the signals in the order they came. startWith() makes a new holder and waits for its
 * first list, because notices that come before that list are held back. init() signs the user in
 * and cleanup() removes the holder and the user again, so the tests share the running server but
 * no schedule.
 */
#include "testenvironment.h"

#include "apitestserver.h"
#include "clientfixture.h"
#include "coursetestsupport.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/data/incompletecoursecollector.h"
#include "kevrin/mainwindow/schedule/notifier/coursenotifier.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::LogCapture;
using VX::Test::courseJson;
using VX::Test::courseNotice;
using VX::Test::idNotice;
using VX::Test::jsonText;
using VX::Test::listBody;

namespace {

// Above 2^31, so a signed 32-bit copy of the id would no longer match the host of the user's own
// courses.
constexpr quint32 kUid = 4000000007u;
constexpr quint32 kOtherUid = 12;
// Days in UTC+08:00; the first is still 9 March in UTC.
constexpr qint64 k0310_0030 = 1710001800;
constexpr qint64 k0310_0800 = 1710028800;
constexpr qint64 k0310_0900 = 1710032400;
constexpr qint64 k0310_1000 = 1710036000;
// The last minute of its day: 10 March starts at 1710000000 in UTC+08:00, and two days of 86400 s
// less 60 s give this value.
constexpr qint64 k0311_2359 = 1710172740;
constexpr qint64 k0312_1400 = 1710223200;

QByteArray listPath()
{
    return VX::Test::apiPath(10);
}

// Hands a notice over as if it had come in on the socket. Its effects are there when the call
// returns, so the tests compare right after it without waiting.
void dispatch(int id, const QString& body)
{
    WebSocketJobDispatcher::instance()->dispatch(id, body);
}

// value() and toObject() give copies, so the changed course_info has to be put back into the
// course.
QJsonObject withClassType(QJsonObject course, int classType)
{
    QJsonObject info = course.value("course_info").toObject();
    info.insert("class_type", classType);
    course.insert("course_info", info);
    return course;
}

// Writes down the holder's signals in the order they came.
class HolderWatch : public QObject {
public:
    QStringList events;

    // The watch is the context of each connection, so the connections end with it even if the
    // holder lives on.
    explicit HolderWatch(CourseDataHolder* holder)
    {
        const auto id = [](const QSharedPointer<const CourseInfoObject>& obj) { return obj->info.course_id; };
        connect(holder, &CourseDataHolder::refreshFinished, this, [this] { events << "refreshFinished"; });
        connect(holder, &CourseDataHolder::refreshNetError, this,
                [this](int code, const QString&) { events << "refreshNetError:" + QString::number(code); });
        connect(holder, &CourseDataHolder::refreshErrorRespond, this,
                [this](int code) { events << "refreshErrorRespond:" + QString::number(code); });
        connect(holder, &CourseDataHolder::courseAdded, this,
                [this, id](QSharedPointer<CourseInfoObject> obj) { events << "courseAdded:" + id(obj); });
        connect(holder, &CourseDataHolder::courseDeleted, this,
                [this, id](QSharedPointer<const CourseInfoObject> obj) { events << "courseDeleted:" + id(obj); });
        connect(holder, &CourseDataHolder::courseUpdated, this,
                [this, id](QSharedPointer<const CourseInfoObject> obj) { events << "courseUpdated:" + id(obj); });
        connect(holder, &CourseDataHolder::courseMateUpdated, this,
                [this, id](const QString& old, QSharedPointer<const CourseInfoObject> obj) {
                    events << "courseMateUpdated:" + id(obj) + " old=" + old;
                });
        connect(holder, &CourseDataHolder::courseOver, this, [this] { events << "courseOver"; });
        connect(holder, &CourseDataHolder::incompleteCountChanged, this,
                [this](int inc) { events << "incompleteCountChanged:" + QString::number(inc); });
        connect(holder, &CourseDataHolder::incompleteCourseReset, this,
                [this](int n) { events << "incompleteCourseReset:" + QString::number(n); });
    }

    // Empties the list as it hands it out. Each comparison thus covers just the steps since the
    // last call, and an unexpected extra signal fails it as well.
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
};

// "day: id id" per day, in map order.
QStringList mapText(CourseDataHolder& holder)
{
    // A day left in the map without courses would still give an entry, its date with nothing after
    // it, so the comparisons also show that an emptied day is removed.
    QStringList days;
    const CourseDataMap& map = holder.courseMap();
    for (auto day = map.constBegin(); day != map.constEnd(); ++day) {
        QStringList ids;
        for (const auto& obj : day.value())
            ids << obj->info.course_id;
        days << day.key().date + ": " + ids.join(' ');
    }
    return days;
}

} // namespace

class TstCourseDataHolder : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Refers into m_service, so it has to be declared after it.
    VX::Test::HttpServer& m_server = m_service.server();
    std::unique_ptr<CourseDataHolder> m_holder;
    std::unique_ptr<HolderWatch> m_watch;

    void signIn()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000001")));
        // The uid decides which courses count as the user's own, for the count of courses without
        // courseware and for the trial lookup.
        UserConfig::GetInstance()->SetUid(kUid);
    }

    // A fresh holder whose first list is the given one.
    void startWith(const QList<QJsonObject>& courses)
    {
        // The watch is connected before refresh(), so it also catches the signals that come ahead
        // of refreshFinished. They stay in its list; a test that wants to start clean calls take()
        // first.
        m_holder = std::make_unique<CourseDataHolder>();
        m_watch = std::make_unique<HolderWatch>(m_holder.get());
        m_server.setReply(listPath(), HttpScript::text(200, listBody(courses)));
        m_holder->refresh();
        QTRY_VERIFY(m_watch->events.contains("refreshFinished"));
    }

private slots:
    void initTestCase()
    {
        // Sends the log to LogCapture, where two tests count the messages about dropped answers
        // and left-out courses.
        VX::setLogSink(&LogCapture::sink);
        TimeCalibrator::instance()->setUtc8Available(true);
        QVERIFY(m_service.start());
    }

    void cleanupTestCase() { m_service.stop(); }

    void init()
    {
        // The server outlives the single test, so its list of requests is emptied before a test
        // counts them.
        m_server.clearRequests();
        signIn();
    }

    void cleanup()
    {
        // The watch and the holder go while the user's settings still exist.
        m_watch.reset();
        m_holder.reset();
        UserConfig::DestroyInstance();
    }

    void emptyListThenRequest()
    {
        // An empty list is a full answer: the count is reset to 0 first, and then the refresh is
        // reported as finished.
        startWith({});
        QCOMPARE(m_watch->take(), (QStringList{"incompleteCourseReset:0", "refreshFinished"}));
        QVERIFY(m_holder->courseMap().isEmpty());
        const auto requests = VX::Test::requestsTo(m_server, listPath());
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        QCOMPARE(body.value("kind").toInt(), 1);
        QCOMPARE(body.value("phone_no").toString(), QStringLiteral("13800000001"));
        QCOMPARE(body.value("version").toInt(), 1);
    }

    void sameDayOrdering()
    {
        // Given out of order on purpose, so the sorted result is the holder's own work.
        startWith({courseJson("c10", k0310_1000), courseJson("c12", k0312_1400), courseJson("c08", k0310_0800),
                   courseJson("c00", k0310_0030)});
        // The 00:30 course belongs to 10 March in UTC+08:00.
        QCOMPARE(mapText(*m_holder), (QStringList{"2024-03-10: c00 c08 c10", "2024-03-12: c12"}));
        m_watch->take();

        // c09 has to go between two courses of a day that exists, and c11 needs a new day between
        // two others.
        dispatch(111, courseNotice("c09", k0310_0900));
        dispatch(111, courseNotice("c11", k0311_2359));
        QCOMPARE(mapText(*m_holder),
                 (QStringList{"2024-03-10: c00 c08 c09 c10", "2024-03-11: c11", "2024-03-12: c12"}));
        QCOMPARE(m_watch->take(), (QStringList{"courseAdded:c09", "courseAdded:c11"}));
        QCOMPARE(m_holder->findByInvitationCode("i-c09")->info.course_id, QStringLiteral("c09"));
        // An unknown code gives a null pointer.
        QVERIFY(!m_holder->findByInvitationCode("nope"));
    }

    void lastCourseOfADay()
    {
        startWith({courseJson("a", k0310_0800), courseJson("b", k0312_1400)});
        m_watch->take();
        // A guarded pointer and not a shared one, so the test does not keep the object alive
        // itself. When it reads null after the notice, the last shared reference is gone.
        QPointer<CourseInfoObject> b = m_holder->courseMap().last().first().data();
        dispatch(113, idNotice("b"));
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-10: a"});
        QCOMPARE(m_watch->take(), QStringList{"courseDeleted:b"});
        QVERIFY(!b);

        // Unknown to the notifier: nothing. Not in the map: still reported.
        dispatch(113, idNotice("b"));
        QCOMPARE(m_watch->take(), QStringList());
        m_holder->slotCourseDeleted(QSharedPointer<CourseInfoObject>::create(VX::Test::fullCourse(1)));
        QCOMPARE(m_watch->take(), QStringList{"courseDeleted:full-1"});
        // A null object is passed over without a signal.
        m_holder->slotCourseDeleted({});
        QCOMPARE(m_watch->take(), QStringList());

        // Notice 116 removes the course like 113 but also reports courseOver, after the removal.
        dispatch(116, idNotice("a"));
        QVERIFY(m_holder->courseMap().isEmpty());
        QCOMPARE(m_watch->take(), (QStringList{"courseDeleted:a", "courseOver"}));
    }

    void stateNoticesReachTheObject()
    {
        startWith({courseJson("a", k0310_0800)});
        const QSharedPointer<CourseInfoObject> a = m_holder->courseMap().first().first();
        QSignalSpy almost(a.data(), &CourseInfoObject::almostStart);
        // Notice 114 sets flag 2 and makes the object emit almostStart() once.
        dispatch(114, idNotice("a"));
        QCOMPARE(a->info.flag, 2);
        QCOMPARE(almost.count(), 1);
        // The start time is the same as before, so the object is changed in place and a, taken
        // before the notice, shows the new name. timeChangeMovesTheCourse() covers the other case.
        dispatch(112, courseNotice("a", k0310_0800, "Renamed"));
        QCOMPARE(a->info.course_name, QStringLiteral("Renamed"));
        QCOMPARE(m_watch->events.last(), QStringLiteral("courseUpdated:a"));
    }

    void timeChangeMovesTheCourse()
    {
        startWith({courseJson("a", k0310_0800), courseJson("b", k0310_1000)});
        m_watch->take();
        const QSharedPointer<CourseInfoObject> old = m_holder->courseMap().first().first();
        QSignalSpy oldDeleted(old.data(), &CourseInfoObject::deleted);
        // A new start time replaces the object instead of changing it: the old one emits
        // deleted(), and another one is filed under 12 March. Whoever holds the old pointer has to
        // let go of it on that signal.
        dispatch(112, courseNotice("a", k0312_1400, "Later"));
        QCOMPARE(oldDeleted.count(), 1);
        QCOMPARE(mapText(*m_holder), (QStringList{"2024-03-10: b", "2024-03-12: a"}));
        // The removal is reported before the addition, so a listener does not have the same id
        // twice.
        QCOMPARE(m_watch->take(), (QStringList{"courseDeleted:a", "courseAdded:a"}));
        const QSharedPointer<CourseInfoObject> moved = m_holder->courseMap().last().first();
        QVERIFY(moved != old);
        // The notifier must hand out the new object too, or later notices would change the one
        // that is gone from the map.
        QCOMPARE(m_holder->notifier()->course("a"), moved);
        // The new object is live: a start notice reaches it.
        dispatch(115, idNotice("a"));
        QCOMPARE(moved->info.flag, 3);
    }

    void incompleteCount()
    {
        // Own without courseware, own with courseware, someone else's without.
        startWith({courseJson("own-b", k0310_0800, "", kUid), courseJson("own-set", k0310_0900, "", kUid, "/a.pdf"),
                   courseJson("other", k0310_1000, "", kOtherUid)});
        // Only own-b counts: the signed-in user hosts it and its net_path is empty.
        QCOMPARE(m_watch->take(), (QStringList{"incompleteCourseReset:1", "refreshFinished"}));
        dispatch(111, jsonText(QJsonObject{{"course", courseJson("own-a", k0312_1400, "", kUid)}}));
        dispatch(111, jsonText(QJsonObject{{"course", courseJson("other-2", k0312_1400, "", kOtherUid)}}));
        // The change in the count comes ahead of courseAdded. other-2 lacks courseware as well,
        // but belongs to someone else and changes nothing.
        QCOMPARE(m_watch->take(),
                 (QStringList{"incompleteCountChanged:1", "courseAdded:own-a", "courseAdded:other-2"}));
        // own-a is given first although own-b starts two days earlier, so the first one is not
        // chosen by start time.
        QCOMPARE(m_holder->firstIncompleteCourse()->info.course_id, QStringLiteral("own-a"));

        dispatch(113, idNotice("own-a"));
        QCOMPARE(m_watch->take(), (QStringList{"incompleteCountChanged:-1", "courseDeleted:own-a"}));
        // A main courseware set by notice ends the course's count.
        dispatch(117, "{\"courseid\":\"own-b\",\"mate_info\":{\"net_path\":\"/b.pdf\",\"origin_url\":\"o\"}}");
        // The old path is empty because own-b had no courseware until now.
        QCOMPARE(m_watch->take(), (QStringList{"incompleteCountChanged:-1", "courseMateUpdated:own-b old="}));
        QVERIFY(!m_holder->firstIncompleteCourse());
        // A main courseware the user set through the card does the same.
        const QSharedPointer<CourseInfoObject> set = m_holder->courseMap().first().at(1);
        // Index 1 lies between own-b at 08:00 and other at 10:00; the check makes sure that the
        // rest of the test works on the course it means.
        QCOMPARE(set->info.course_id, QStringLiteral("own-set"));
        // An update with an empty net_path takes the courseware away, so the course counts again.
        dispatch(112, jsonText(QJsonObject{{"course", courseJson("own-set", k0310_0900, "", kUid, "")}}));
        QCOMPARE(m_watch->take(), (QStringList{"incompleteCountChanged:1", "courseUpdated:own-set"}));
        auto resp = QSharedPointer<CourseMateResponse>::create();
        resp->code = 0;
        resp->mate_info.net_path = QStringLiteral("/c.pdf");
        // Emitted by hand in place of a real answer with code 0. It fills the record and lowers
        // the count, but unlike notice 117 gives no courseMateUpdated.
        emit set->mateHttpUpdated(resp);
        QCOMPARE(set->info.mate_info.net_path, QStringLiteral("/c.pdf"));
        QCOMPARE(m_watch->take(), QStringList{"incompleteCountChanged:-1"});

        // A new list counts again from scratch.
        m_server.setReply(listPath(), HttpScript::text(200, listBody({courseJson("x", k0310_0800, "", kUid),
                                                                      courseJson("y", k0310_0900, "", kUid)})));
        m_holder->refresh();
        QTRY_COMPARE(m_watch->events, (QStringList{"incompleteCourseReset:2", "refreshFinished"}));
    }

    void nobodySignedIn()
    {
        startWith({withClassType(courseJson("t", k0310_0800, "", kUid), 1)});
        QVERIFY(m_holder->hasOwnTrialCourse());
        // From here on no course is the user's own, although the map still holds the trial course
        // found a moment ago.
        UserConfig::DestroyInstance();
        m_server.clearRequests();
        QVERIFY(!m_holder->hasOwnTrialCourse());
        QCOMPARE(m_holder->ownTrialCourse().class_type, -1);
        QVERIFY(!IncompleteCourseCollector::isIncomplete(m_holder->courseMap().first().first()));
        // Without a user no request is sent; the request count at the end proves it.
        m_holder->refresh();
        // A request sent now would arrive before the next one.
        signIn();
        m_watch->take();
        m_holder->refresh();
        QTRY_VERIFY(m_watch->events.contains("refreshFinished"));
        // Counted since clearRequests(), so the one request is that of the second refresh().
        QCOMPARE(m_server.requestCount(), 1);
    }

    void trialLookup()
    {
        // Each course meets one condition only: plain is the user's own but has no class_type, and
        // t-other is a trial hosted by someone else. The answer for none is a record with
        // class_type -1 and an empty id.
        startWith({courseJson("plain", k0310_0800, "", kUid), withClassType(courseJson("t-other", k0310_0900, "", kOtherUid), 1)});
        QVERIFY(!m_holder->hasOwnTrialCourse());
        QCOMPARE(m_holder->ownTrialCourse().class_type, -1);
        QCOMPARE(m_holder->ownTrialCourse().course_id, QString());

        dispatch(111, jsonText(QJsonObject{{"course", withClassType(courseJson("t-mine", k0312_1400, "", kUid), 1)}}));
        QVERIFY(m_holder->hasOwnTrialCourse());
        const CourseInfo trial = m_holder->ownTrialCourse();
        QCOMPARE(trial.course_id, QStringLiteral("t-mine"));
        QCOMPARE(trial.host_uid, kUid);
    }

    void noticesHeldUntilTheFirstList()
    {
        m_holder = std::make_unique<CourseDataHolder>();
        m_watch = std::make_unique<HolderWatch>(m_holder.get());
        // Sent before any list on purpose. The first and third notices name courses the holder
        // does not know yet, and the last one repeats a course that the list will bring.
        dispatch(113, idNotice("gone"));
        dispatch(111, courseNotice("new", k0312_1400));
        dispatch(114, idNotice("kept"));
        dispatch(111, courseNotice("kept", k0310_0800, "Repeat"));
        QVERIFY(m_watch->events.isEmpty());
        QCOMPARE(m_holder->notifier()->heldNoticeCount(), 4);

        m_server.setReply(listPath(), HttpScript::text(200, listBody({courseJson("kept", k0310_0800, "Kept"),
                                                                      courseJson("gone", k0310_0900)})));
        m_holder->refresh();
        QTRY_VERIFY(m_watch->events.contains("refreshFinished"));
        // The held notices are applied to the new list before the refresh is reported as finished.
        // gone was in the list and is removed, and new is added. kept is not added a second time,
        // as the list already has it.
        QCOMPARE(m_watch->take(), (QStringList{"incompleteCourseReset:0", "courseDeleted:gone", "courseAdded:new",
                                               "refreshFinished"}));
        QCOMPARE(mapText(*m_holder), (QStringList{"2024-03-10: kept", "2024-03-12: new"}));
        // The held notice 114 reached the course from the list, while the name stays Kept because
        // the repeated 111 changed nothing.
        QCOMPARE(m_holder->courseMap().first().first()->info.flag, 2);
        QCOMPARE(m_holder->courseMap().first().first()->info.course_name, QStringLiteral("Kept"));
    }

    // Only the newest request's answer counts; a refusal or failure keeps the schedule.
    void staleAndRefusedRepliesKeepTheSchedule()
    {
        startWith({courseJson("shown", k0310_0800)});
        m_watch->take();

        // A refusal comes with HTTP status 200 and a code other than 0 in the body, and is
        // reported with that code. A failed request, tested next, is reported with its HTTP
        // status.
        HttpScript refused = HttpScript::text(200, listBody({}, 5));
        m_server.setReply(listPath(), refused);
        m_holder->refresh();
        QTRY_COMPARE(m_watch->events, QStringList{"refreshErrorRespond:5"});
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-10: shown"});
        m_watch->take();

        m_server.setReply(listPath(), HttpScript::text(500, "down"));
        m_holder->refresh();
        QTRY_COMPARE(m_watch->events, QStringList{"refreshNetError:500"});
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-10: shown"});
        m_watch->take();

        // An old answer held back, a newer one taken, then the old one arrives late.
        HttpScript oldList = HttpScript::text(200, listBody({courseJson("old", k0310_0900)}));
        // The server keeps an answer with this tag back until release() is called for it.
        oldList.holdTag = "old";
        m_server.setReply(listPath(), oldList);
        m_holder->refresh();
        // Waits until the server has taken the request with this reply; otherwise the next
        // setReply() could change the answer under it.
        QTRY_COMPARE(m_server.heldCount("old"), 1);
        // The second late answer is a failure, so the test covers both kinds: an old list must not
        // replace the schedule, and an old error must not be reported.
        HttpScript oldFailure = HttpScript::text(503, "busy");
        oldFailure.holdTag = "old";
        m_server.setReply(listPath(), oldFailure);
        m_holder->refresh();
        QTRY_COMPARE(m_server.heldCount("old"), 2);
        m_server.setReply(listPath(), HttpScript::text(200, listBody({courseJson("new", k0312_1400)})));
        m_holder->refresh();
        QTRY_VERIFY(m_watch->events.contains("refreshFinished"));
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-12: new"});
        m_watch->take();

        LogCapture::clear();
        QCOMPARE(m_server.release("old"), 2);
        // The log is the only trace of a dropped answer, so the test waits for both messages
        // before it checks that no signal came.
        QTRY_COMPARE(LogCapture::count("answer of an older course list request dropped"), 2);
        QCOMPARE(m_watch->take(), QStringList());
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-12: new"});
        // Every answered front end is let go.
        QTRY_COMPARE(m_holder->findChildren<CourseHttpHelper*>().size(), 0);
    }

    void badCourseTimesLeftOut()
    {
        LogCapture::clear();
        // The second time lies millions of years ahead, and the third is the first second of the
        // year 10000 in UTC. Both courses are left out alone, and the rest of the list is still
        // shown.
        startWith({courseJson("ok", k0310_0800), courseJson("far", 1000000000000000LL),
                   courseJson("year-10000", 253402300800LL)});
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-10: ok"});
        QCOMPARE(LogCapture::count("course without a valid start left out"), 2);
        m_watch->take();
        // Notices meet the same rule: a start far in the past adds no course, and neither does a
        // body that is an array and not an object.
        dispatch(111, courseNotice("far2", -1000000000000000LL));
        dispatch(111, "[]");
        QCOMPARE(m_watch->take(), QStringList());
        QCOMPARE(mapText(*m_holder), QStringList{"2024-03-10: ok"});
    }
};

VX_TEST_MAIN(TstCourseDataHolder)
#include "tst_coursedataholder.moc"
