/*
 * Feeds CourseNotifier numbered course notices and compares the order of the resulting signals,
 * and the courses left registered, with what each case expects. The table-driven test sends texts
 * through the shared WebSocketJobDispatcher in two batches: the first while the notifier still
 * holds notices back, the second after the releases. OwnerStandIn answers the signals by
 * registering or changing course objects, and that decides whether a later notice finds its
 * course. The other tests call the notifier directly to check which ids are held and when
 * references are dropped.
 */
#include "testenvironment.h"

#include "coursetestsupport.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/mainwindow/schedule/notifier/coursenotifier.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::LogCapture;
using VX::Test::courseNotice;
using VX::Test::idNotice;

namespace {

// "<id> <body>": one push notice as the dispatcher gets it.
QString notice(int id, const QString& body)
{
    return QString::number(id) + QLatin1Char(' ') + body;
}

void dispatchAll(const QStringList& notices)
{
    for (const QString& text : notices) {
        // The split is at the first space, so a body may hold spaces itself: "113 not json"
        // becomes id 113 and body "not json".
        const int space = text.indexOf(QLatin1Char(' '));
        WebSocketJobDispatcher::instance()->dispatch(text.left(space).toInt(), text.mid(space + 1));
    }
}

// Does what the schedule holder does with the notifier's signals, and writes down every
// signal of the notifier and of the course objects in the order they came.
class OwnerStandIn : public QObject {
public:
    CourseNotifier notifier;
    QStringList events;

    OwnerStandIn()
    {
        connect(&notifier, &CourseNotifier::courseAdded, this, [this](const CourseInfo& info) {
            // The event is written down before the course is registered, so any signal of the new
            // object comes after it in the log.
            events << "courseAdded:" + info.course_id;
            registerCourse(info);
        });
        connect(&notifier, &CourseNotifier::courseUpdated, this,
                [this](QSharedPointer<CourseInfoObject> obj, const CourseInfo& info) {
                    // Logged ahead of setInfo because setInfo makes the object emit updated;
                    // swapped, the two events would come out in the other order.
                    events << "courseUpdated:" + obj->info.course_id;
                    obj->setInfo(info);
                });
        connect(&notifier, &CourseNotifier::courseTimeUpdated, this,
                [this](QSharedPointer<CourseInfoObject> obj, const CourseInfo& info) {
                    // The id is read from the old object and the time from the new info. A fresh
                    // object is then registered under the same id instead of changing the old one,
                    // so no updated event follows.
                    events << "courseTimeUpdated:" + obj->info.course_id + "@" + QString::number(info.course_time);
                    registerCourse(info);
                });
        connect(&notifier, &CourseNotifier::courseDeleted, this,
                [this](QSharedPointer<CourseInfoObject> obj) { events << "courseDeleted:" + obj->info.course_id; });
        connect(&notifier, &CourseNotifier::courseOver, this, [this](QSharedPointer<CourseInfoObject> obj) {
            // The flag is read at the moment of the signal, which shows that the notifier has
            // already set it to 1 when courseOver arrives.
            events << "courseOver:" + obj->info.course_id + " flag=" + QString::number(obj->info.flag);
        });
        connect(&notifier, &CourseNotifier::courseMateUpdated, this,
                [this](QSharedPointer<CourseInfoObject> obj, const MateInfo& mate) {
                    // Writes both the path from the notice and the path in the object, so a row
                    // can prove that the notifier left the object alone.
                    events << "courseMateUpdated:" + obj->info.course_id + " net=" + mate.net_path
                                  + " held=" + obj->info.mate_info.net_path;
                });
    }

    void registerCourse(const CourseInfo& info)
    {
        auto obj = QSharedPointer<CourseInfoObject>::create(info);
        // The lambdas capture the raw pointer. A captured QSharedPointer would sit in the object's
        // own connections and keep it alive for good, even after the notifier dropped it.
        CourseInfoObject* raw = obj.data();
        const auto id = [raw] { return raw->info.course_id; };
        connect(raw, &CourseInfoObject::updated, this,
                [this, raw, id] { events << "updated:" + id() + " name=" + raw->info.course_name; });
        connect(raw, &CourseInfoObject::deleted, this, [this, id] { events << "deleted:" + id(); });
        connect(raw, &CourseInfoObject::almostStart, this, [this, raw, id] {
            events << "almostStart:" + id() + " flag=" + QString::number(raw->info.flag);
        });
        connect(raw, &CourseInfoObject::alreadyStart, this, [this, raw, id] {
            events << "alreadyStart:" + id() + " flag=" + QString::number(raw->info.flag);
        });
        connect(raw, &CourseInfoObject::over, this, [this, id] { events << "over:" + id(); });
        // Comes last, when the connections are in place, so no signal of the object is missed.
        // Once this method returns, the local reference is gone and the notifier's own keeps the
        // course alive.
        notifier.addCourse(obj);
    }
};

CourseInfo course(const QString& id, qint64 time)
{
    CourseInfo info;
    info.course_id = id;
    info.course_time = time;
    // A fixed name that the notices in the table do not use, so "Old" in the final state means the
    // object was neither updated nor replaced.
    info.course_name = QStringLiteral("Old");
    return info;
}

} // namespace

class TstCourseNotifier : public QObject {
    Q_OBJECT

private slots:
    // The sink must be in place before the table runs, since notices() counts the log lines about
    // dropped notices.
    void initTestCase() { VX::setLogSink(&LogCapture::sink); }

    void notices_data()
    {
        QTest::addColumn<QStringList>("registered");  // "id@time", before anything comes
        QTest::addColumn<QStringList>("held");        // sent before the release
        QTest::addColumn<int>("releases");
        QTest::addColumn<QStringList>("live");        // sent after the releases
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("after");       // registered ids with flag and name at the end

        const QStringList c1{"c1@100"};
        // Covers 112 to 117 but not 111, because an add for an unknown id is the one notice here
        // that should have an effect.
        const QStringList unknown{notice(112, courseNotice("c9", 100)), notice(113, idNotice("c9")),
                                  notice(114, idNotice("c9")), notice(115, idNotice("c9")),
                                  notice(116, idNotice("c9")), notice(117, idNotice("c9"))};
        QTest::newRow("unknown ids change nothing")
            << c1 << QStringList() << 1 << unknown << QStringList() << QStringList{"c1 flag=0 Old"};
        // The notice for c2 gives no name, so its state text ends in a blank after "flag=0".
        QTest::newRow("add known ignored, new one added")
            << c1 << QStringList() << 1
            << QStringList{notice(111, courseNotice("c1", 100, "Again")), notice(111, courseNotice("c2", 200))}
            << QStringList{"courseAdded:c2"} << QStringList{"c1 flag=0 Old", "c2 flag=0 "};
        QTest::newRow("update at the same time")
            << c1 << QStringList() << 1 << QStringList{notice(112, courseNotice("c1", 100, "New"))}
            << QStringList{"courseUpdated:c1", "updated:c1 name=New"} << QStringList{"c1 flag=0 New"};
        // 4294967396 is 2^32 + 100. Cut to 32 bits it would equal the registered time 100, and the
        // change would pass for an update at the same time.
        QTest::newRow("update at another time moves only")
            << c1 << QStringList() << 1 << QStringList{notice(112, courseNotice("c1", 4294967396LL, "Moved"))}
            << QStringList{"courseTimeUpdated:c1@4294967396"} << QStringList{"c1 flag=0 Moved"};
        QTest::newRow("states")
            << c1 << QStringList() << 1 << QStringList{notice(114, idNotice("c1")), notice(115, idNotice("c1"))}
            << QStringList{"almostStart:c1 flag=2", "alreadyStart:c1 flag=3"} << QStringList{"c1 flag=3 Old"};
        // After the over notice the course is no longer registered, so the start finds nothing and
        // the final state is empty.
        QTest::newRow("over, then a start does nothing")
            << c1 << QStringList() << 1 << QStringList{notice(116, idNotice("c1")), notice(114, idNotice("c1"))}
            << QStringList{"courseOver:c1 flag=1", "over:c1"} << QStringList();
        QTest::newRow("deleted, then a start does nothing")
            << c1 << QStringList() << 1 << QStringList{notice(113, idNotice("c1")), notice(114, idNotice("c1"))}
            << QStringList{"courseDeleted:c1", "deleted:c1"} << QStringList();
        QTest::newRow("main courseware: object left to the owner")
            << c1 << QStringList() << 1
            << QStringList{notice(117, "{\"courseid\":\"c1\",\"mate_info\":{\"net_path\":\"/a.pdf\"}}")}
            << QStringList{"courseMateUpdated:c1 net=/a.pdf held="} << QStringList{"c1 flag=0 Old"};

        // Bad input: nothing crashes, nothing good is lost.
        QTest::newRow("numeric courseid names no course")
            << QStringList{"7@100"} << QStringList() << 1
            << QStringList{notice(114, "{\"courseid\":7}"), notice(113, "{\"courseid\":7}")} << QStringList()
            << QStringList{"7 flag=0 Old"};
        // The first four bodies yield no course id or no course object and cause no event. The
        // last one names c1 properly, so the signal still comes, with an empty path in place of
        // the unusable mate_info.
        QTest::newRow("bodies of the wrong kind")
            << c1 << QStringList() << 1
            << QStringList{notice(114, "[\"c1\"]"), notice(113, "not json"), notice(111, "{\"course\":\"c2\"}"),
                           notice(112, "{\"course\":[1]}"), notice(117, "{\"courseid\":\"c1\",\"mate_info\":\"/x\"}")}
            << QStringList{"courseMateUpdated:c1 net= held="} << QStringList{"c1 flag=0 Old"};

        // Held notices replay in the order they came.
        QTest::newRow("held: delete before a later add")
            << c1 << QStringList{notice(113, idNotice("c1")), notice(111, courseNotice("c1", 300, "Back"))} << 1
            << QStringList() << QStringList{"courseDeleted:c1", "deleted:c1", "courseAdded:c1"}
            << QStringList{"c1 flag=0 Back"};
        // Held updates of one course are not merged: A is applied and reported first, then B, and
        // B stays.
        QTest::newRow("held: the newer change wins")
            << c1 << QStringList{notice(112, courseNotice("c1", 100, "A")), notice(112, courseNotice("c1", 100, "B"))}
            << 1 << QStringList()
            << QStringList{"courseUpdated:c1", "updated:c1 name=A", "courseUpdated:c1", "updated:c1 name=B"}
            << QStringList{"c1 flag=0 B"};
        QTest::newRow("held: over before start keeps it over")
            << c1 << QStringList{notice(116, idNotice("c1")), notice(114, idNotice("c1"))} << 1 << QStringList()
            << QStringList{"courseOver:c1 flag=1", "over:c1"} << QStringList();
        // The start notice can find c2 because the owner registers it inside the courseAdded
        // handler, before the replay reaches the next notice.
        QTest::newRow("held: add then start of the new course")
            << QStringList() << QStringList{notice(111, courseNotice("c2", 200)), notice(115, idNotice("c2"))} << 1
            << QStringList() << QStringList{"courseAdded:c2", "alreadyStart:c2 flag=3"}
            << QStringList{"c2 flag=3 "};
        // With no release, the notice sent in the live phase is held as well, so the course keeps
        // its flag of 0.
        QTest::newRow("never released: all held")
            << c1 << QStringList{notice(114, idNotice("c1")), notice(111, courseNotice("c2", 200))} << 0
            << QStringList{notice(115, idNotice("c1"))} << QStringList() << QStringList{"c1 flag=0 Old"};
        // A single almostStart shows that the first release emptied the store and the second had
        // nothing to replay.
        QTest::newRow("second release does nothing, live handled at once")
            << c1 << QStringList{notice(114, idNotice("c1"))} << 2 << QStringList{notice(115, idNotice("c1"))}
            << QStringList{"almostStart:c1 flag=2", "alreadyStart:c1 flag=3"} << QStringList{"c1 flag=3 Old"};

        // The cap: the oldest held notice goes first.
        QStringList many{notice(115, idNotice("c1"))};
        QStringList manyEvents;
        // With the 115 put in first, the list is one longer than the cap. Dropping the oldest
        // removes exactly that 115, so no alreadyStart appears and the flag ends at 2; dropping
        // the newest would show both.
        for (int i = 0; i < CourseNotifier::kMaxHeldNotices; ++i) {
            many << notice(114, idNotice("c1"));
            manyEvents << "almostStart:c1 flag=2";
        }
        QTest::newRow("cap drops the oldest") << c1 << many << 1 << QStringList() << manyEvents
                                              << QStringList{"c1 flag=2 Old"};
    }

    void notices()
    {
        QFETCH(QStringList, registered);
        QFETCH(QStringList, held);
        QFETCH(int, releases);
        QFETCH(QStringList, live);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, after);

        LogCapture::clear();
        OwnerStandIn owner;
        for (const QString& entry : registered) {
            const QStringList parts = entry.split(QLatin1Char('@'));
            owner.registerCourse(course(parts[0], parts[1].toLongLong()));
        }
        dispatchAll(held);
        // Checked before the releases: while the notifier holds, no signal may get out.
        QCOMPARE(owner.events, QStringList());
        for (int i = 0; i < releases; ++i)
            owner.notifier.releaseHeldNotices();
        QCOMPARE(owner.notifier.isHolding(), releases == 0);
        dispatchAll(live);
        QCOMPARE(owner.events, expected);

        QStringList state;
        for (const char* id : {"c1", "c2", "7"}) {
            // An id that is not registered gives a null pointer and is left out of the state,
            // which is how the rows express a course that is gone.
            if (const auto obj = owner.notifier.course(id))
                state << QString::fromLatin1(id) + " flag=" + QString::number(obj->info.flag) + " " + obj->info.course_name;
        }
        QCOMPARE(state, after);
        // For the row one over the cap this is 1; for shorter lists qMax turns the negative
        // difference into 0, so no drop line may be logged.
        const int dropped = qMax(0, held.size() - CourseNotifier::kMaxHeldNotices);
        QCOMPARE(LogCapture::count(QStringLiteral("oldest dropped")), dropped);
    }

    // Only 111-117 are held; other ids on the same signal neither fill the store nor act.
    void onlyCourseNoticesAreHeld()
    {
        OwnerStandIn owner;
        owner.registerCourse(course("c1", 100));
        // Twice the cap, so if these ids were stored they would fill it and the count below could
        // not be 1.
        for (int i = 0; i < 2 * CourseNotifier::kMaxHeldNotices; ++i)
            owner.notifier.onCourseNotify(WS_MSG_FILE_NOTIFY, QJsonObject{{"courseid", "c1"}});
        owner.notifier.onCourseNotify(WS_MSG_COURSE_WILL_START, QJsonObject{{"courseid", "c1"}});
        QCOMPARE(owner.notifier.heldNoticeCount(), 1);
        owner.notifier.releaseHeldNotices();
        QCOMPARE(owner.events, QStringList{"almostStart:c1 flag=2"});
        QCOMPARE(owner.notifier.heldNoticeCount(), 0);
    }

    // The notifier drops its reference on delete, over, clear and replacement.
    void registrationsLetGo()
    {
        CourseNotifier notifier;
        // Ends the holding first, so the direct calls to onCourseNotify below are handled at once
        // and not merely stored.
        notifier.releaseHeldNotices();
        auto first = QSharedPointer<CourseInfoObject>::create(course("c1", 100));
        QWeakPointer<CourseInfoObject> firstWatch = first;
        notifier.addCourse(first);
        auto second = QSharedPointer<CourseInfoObject>::create(course("c1", 200));
        notifier.addCourse(second);
        // With the test's own reference gone, a leftover one in the notifier would keep the weak
        // pointer alive.
        first.reset();
        QVERIFY(firstWatch.isNull());
        QCOMPARE(notifier.course("c1"), second);

        // A course with an empty id is not registered, so a notice whose courseid is empty has
        // nothing to match.
        notifier.addCourse(QSharedPointer<CourseInfoObject>::create(course(QString(), 5)));
        QVERIFY(!notifier.course(QString()));
        notifier.onCourseNotify(WS_MSG_COURSE_WILL_START, QJsonObject{{"courseid", ""}});

        notifier.clearCourses();
        QVERIFY(!notifier.course("c1"));
        notifier.onCourseNotify(WS_MSG_COURSE_WILL_START, QJsonObject{{"courseid", "c1"}});
        // The test still owns this object, so it can see that the notice after clearCourses did
        // not reach it: a 114 would have set the flag to 2.
        QCOMPARE(second->info.flag, 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
VX_TEST_CORE_MAIN(TstCourseNotifier)
#include "tst_coursenotifier.moc"
