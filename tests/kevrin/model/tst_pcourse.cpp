/*
 * Drives the shared PCourseManager through its public calls and compares the current course's
 * record, the emitted signals and the captured log with fixed expectations. The manager is one
 * object for the whole run, so each test starts with a reset and an empty log, while the setup
 * step looks at it before any reset. The table-driven update test stores a first JSON reply,
 * attaches a spy and sends a second, so the count belongs to the second reply alone. Checks on log
 * text depend on the capture sink and debug level that the setup installs.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/http/courseinfo.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using VX::Test::LogCapture;

namespace {

// Invalid text ends the whole run through qFatal, so a slip in a literal cannot pass as an empty
// object. Valid JSON whose top level is an array still comes back as an empty object.
QJsonObject json(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text.constData());
    return doc.object();
}

// Each value differs from 0 and from the empty string, so the rows that start from this reply can
// tell a kept field from a cleared one.
const QByteArray kFullReply =
    "{\"have_group_flag\":1,\"course_conf\":{\"course_id\":\"c-100\",\"board\":1,\"class_type\":3,"
    "\"stage_count\":7,\"start_ts\":1700000000,\"room_id\":88,\"teacher_id\":9001}}";

} // namespace

class TestPCourse : public QObject {
    Q_OBJECT

private:
    PCourseManager* mgr() { return PCourseManager::getInstance(); }

private slots:
    // Qt Test calls this before the first init(), so the manager has not been reset yet and the
    // making of its first course can be watched. The sink has to be in place before the first
    // getCurrentCourse(), or the log line counted here would be missed.
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        // The very first question makes the empty course, once.
        QSignalSpy changed(mgr(), &PCourseManager::sigCurrentCourseChanged);
        const QSharedPointer<PCourse> course = mgr()->getCurrentCourse();
        QVERIFY(course);
        // Equal shared pointers mean the same object, so the second call made nothing new and the
        // log count stays at 1.
        QCOMPARE(mgr()->getCurrentCourse(), course);
        QCOMPARE(LogCapture::count(QStringLiteral("currentCourse is null")), 1);
        QCOMPARE(changed.count(), 0);
    }

    void cleanupTestCase() { VX::setLogSink(nullptr); }

    void init()
    {
        mgr()->uninitialize();
        // Cleared after the reset, so that lines written during uninitialize() do not count in
        // tests that expect exact numbers.
        LogCapture::clear();
    }

    // Parsing a record has a side effect: if its course_id is that of the current course, its
    // board is stored there too. The three steps parse with no current id, with a different id and
    // with the same id.
    void parsedCourseRecordsReachOnlyTheCurrentCourse()
    {
        const QJsonObject other = json("{\"course_info\":{\"course_id\":\"c-other\",\"board\":2}}");
        const QJsonObject current = json("{\"course_info\":{\"course_id\":\"c-7\",\"board\":2}}");
        VX::CourseInfo parsed;

        // A list parse with no open class must not make a current course.
        VX::parseCourseInfo(current, &parsed);
        // The id is asked for instead of the course, because getCurrentCourse() can make a course
        // and write the very line that is counted next.
        QCOMPARE(mgr()->currentCourseId(), QString());
        QCOMPARE(LogCapture::count(QStringLiteral("currentCourse is null")), 0);

        mgr()->setCurrentCourseId(QStringLiteral("c-7"));
        // A reset course has board 0 and both records carry 2, so a record that reached the wrong
        // course would show up as a changed board.
        const int before = mgr()->getCurrentCourse()->getInfo().board;
        VX::parseCourseInfo(other, &parsed);
        QCOMPARE(mgr()->getCurrentCourse()->getInfo().board, before);
        VX::parseCourseInfo(current, &parsed);
        QCOMPARE(mgr()->getCurrentCourse()->getInfo().board, 2);
    }

    void connectionStringIsMaskedInLogs()
    {
        QJsonObject obj = json(kFullReply);
        obj.insert(QStringLiteral("data"), QStringLiteral("room-secret-connection"));
        mgr()->updateCurrentCourse(obj);
        QCOMPARE(LogCapture::count(QStringLiteral("room-secret-connection")), 0);
        // Needed beside the check above, which would also pass if the reply were not logged at
        // all.
        QVERIFY(LogCapture::count(QStringLiteral("\"data\":\"***\"")) > 0);
    }

    void emptyCourseIsLiveWithoutGroups()
    {
        QSignalSpy changed(mgr(), &PCourseManager::sigCurrentCourseChanged);
        const QSharedPointer<PCourse> course = mgr()->getCurrentCourse();
        const PCourseInfo info = course->getInfo();
        QVERIFY(info.course_id.isEmpty());
        QVERIFY(info.isRealtimeCourse);
        QCOMPARE(info.have_group_flag, 0);
        QVERIFY(!info.openAllMicState);
        QCOMPARE(info.start_ts, qint64(0));
        QVERIFY(!mgr()->isReplay());
        QVERIFY(!mgr()->isGroupReplay());
        QVERIFY(!mgr()->isGroupCourse());
        QVERIFY(!mgr()->isRoomMicOpen());
        QCOMPARE(changed.count(), 0);
    }

    // The new id is not compared with the old one: "c-1" set twice gives two signals. A listener
    // cannot take the signal as proof that the id changed.
    void setCurrentCourseIdAnnouncesEveryTime()
    {
        QSignalSpy changed(mgr(), &PCourseManager::sigCurrentCourseChanged);
        const QSharedPointer<PCourse> course = mgr()->getCurrentCourse();
        mgr()->setCurrentCourseId(QStringLiteral("c-1"));
        mgr()->setCurrentCourseId(QStringLiteral("c-1"));
        QCOMPARE(changed.count(), 2);
        // The second signal carries the pointer taken before either call, so the id is written
        // into the existing course.
        QCOMPARE(changed.at(1).at(0).value<QSharedPointer<PCourse>>(), course);
        QCOMPARE(course->getInfo().course_id, QStringLiteral("c-1"));
        // The same object stays current.
        QCOMPARE(mgr()->getCurrentCourse(), course);
    }

    void uninitializeReplacesTheCourseSilently()
    {
        mgr()->setCurrentCourseId(QStringLiteral("c-2"));
        mgr()->setHaveGroupFlag(1);
        // Holding the old pointer keeps that course alive, so its address cannot be reused and the
        // inequality below really means a new object.
        const QSharedPointer<PCourse> before = mgr()->getCurrentCourse();
        // Attached after setCurrentCourseId(), which emits on every call, so the 0 speaks for
        // uninitialize() and the questions after it.
        QSignalSpy changed(mgr(), &PCourseManager::sigCurrentCourseChanged);
        mgr()->uninitialize();
        QVERIFY(mgr()->getCurrentCourse() != before);
        QVERIFY(mgr()->getCurrentCourse()->getInfo().course_id.isEmpty());
        QVERIFY(!mgr()->isGroupCourse());
        QCOMPARE(changed.count(), 0);
    }

    // The rows fix how a reply is merged: a missing key keeps its field, a key of the wrong type
    // writes 0 or the empty string, and one signal covers all changes of a reply. A reply that
    // changes nothing emits nothing.
    void updateInfo_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("classType");
        QTest::addColumn<int>("stageCount");
        QTest::addColumn<qint64>("startTs");
        QTest::addColumn<qint64>("roomId");
        QTest::addColumn<int>("teacherId");

        QTest::newRow("full reply") << QByteArray("{}") << kFullReply << 1 << "c-100" << 1 << 1 << 3 << 7
                                    << qint64(1700000000) << qint64(88) << 9001;
        QTest::newRow("same values again") << kFullReply << kFullReply << 0 << "c-100" << 1 << 1 << 3 << 7
                                           << qint64(1700000000) << qint64(88) << 9001;
        QTest::newRow("only the group flag, no course_conf")
            << kFullReply << QByteArray("{\"have_group_flag\":0}") << 1 << "c-100" << 0 << 1 << 3 << 7
            << qint64(1700000000) << qint64(88) << 9001;
        // The flag equals the stored 1 and the number 5 offers no fields, so nothing changes and
        // the count is 0.
        QTest::newRow("course_conf not an object")
            << kFullReply << QByteArray("{\"have_group_flag\":1,\"course_conf\":5}") << 0 << "c-100" << 1 << 1
            << 3 << 7 << qint64(1700000000) << qint64(88) << 9001;
        QTest::newRow("missing keys keep their fields")
            << kFullReply << QByteArray("{\"course_conf\":{\"board\":0}}") << 1 << "c-100" << 1 << 0 << 3 << 7
            << qint64(1700000000) << qint64(88) << 9001;
        QTest::newRow("wrong types read as 0 and empty")
            << kFullReply
            << QByteArray("{\"have_group_flag\":\"1\",\"course_conf\":{\"course_id\":100,\"board\":\"1\","
                          "\"teacher_id\":true}}")
            << 1 << "" << 0 << 0 << 3 << 7 << qint64(1700000000) << qint64(88) << 0;
        // 2.5 must not be cut to 2, and 4294967296, which is 2 to the power of 32, does not fit an
        // int.
        QTest::newRow("fractions and values beyond 32 bits read as 0")
            << kFullReply << QByteArray("{\"course_conf\":{\"stage_count\":2.5,\"class_type\":4294967296}}") << 1
            << "c-100" << 1 << 1 << 0 << 0 << qint64(1700000000) << qint64(88) << 9001;
        QTest::newRow("start time in milliseconds is kept")
            << QByteArray("{}") << QByteArray("{\"course_conf\":{\"start_ts\":1700000000123,\"room_id\":5000000000}}")
            << 1 << "" << 0 << 0 << 0 << 0 << qint64(1700000000123LL) << qint64(5000000000LL) << 0;
        // -4294967297 would turn into -1 if only its low 32 bits were kept.
        QTest::newRow("negative 64-bit values keep their sign")
            << QByteArray("{}") << QByteArray("{\"course_conf\":{\"start_ts\":-5,\"room_id\":-4294967297}}") << 1
            << "" << 0 << 0 << 0 << 0 << qint64(-5) << qint64(-4294967297LL) << 0;
        // 1e20 is above the qint64 maximum of about 9.2e18. Starting from 7 and 8 makes the fall
        // to 0 a visible change, hence one signal.
        QTest::newRow("64-bit values out of range or fractional read as 0")
            << QByteArray("{\"course_conf\":{\"start_ts\":7,\"room_id\":8}}")
            << QByteArray("{\"course_conf\":{\"start_ts\":1e20,\"room_id\":12.5}}") << 1 << "" << 0 << 0 << 0 << 0
            << qint64(0) << qint64(0) << 0;
        QTest::newRow("group flag 2 is stored") << QByteArray("{}") << QByteArray("{\"have_group_flag\":2}") << 1
                                                << "" << 2 << 0 << 0 << 0 << qint64(0) << qint64(0) << 0;
    }

    void updateInfo()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, reply);
        QFETCH(int, emitted);
        QFETCH(QString, courseId);
        QFETCH(int, group);
        QFETCH(int, board);
        QFETCH(int, classType);
        QFETCH(int, stageCount);
        QFETCH(qint64, startTs);
        QFETCH(qint64, roomId);
        QFETCH(int, teacherId);

        const QSharedPointer<PCourse> course = mgr()->getCurrentCourse();
        mgr()->updateCurrentCourse(json(before));
        // The spy sits on the course object and is attached after the first update, so storing the
        // starting state is not counted. It also needs updateCurrentCourse() to keep this same
        // object.
        QSignalSpy changed(course.data(), &PCourse::sigDataChagned);
        mgr()->updateCurrentCourse(json(reply));

        QCOMPARE(changed.count(), emitted);
        // With no signal expected the spy is empty and at(0) would be out of range.
        if (emitted > 0)
            QCOMPARE(changed.at(0).at(0).toInt(), 0);
        const PCourseInfo info = course->getInfo();
        QCOMPARE(info.course_id, courseId);
        QCOMPARE(info.have_group_flag, group);
        QCOMPARE(info.board, board);
        QCOMPARE(info.class_type, classType);
        QCOMPARE(info.stage_count, stageCount);
        QCOMPARE(info.start_ts, startTs);
        QCOMPARE(info.room_id, roomId);
        QCOMPARE(info.teacher_id, teacherId);
        // The reply never touches the enter type or the microphone state.
        QVERIFY(info.isRealtimeCourse);
        QVERIFY(!info.openAllMicState);
    }

    void missingCourseConfIsWarned()
    {
        mgr()->updateCurrentCourse(json("{\"have_group_flag\":1}"));
        QCOMPARE(LogCapture::count(QStringLiteral("obj not contains key:key=course_conf")), 1);
        QCOMPARE(LogCapture::levelOf(QStringLiteral("obj not contains key")), int(VX::LOG_LEVEL_WARNING));
    }

    // Exactly 1 makes a group course, not any nonzero value, although updateCurrentCourse() stores
    // a 2 as it comes.
    void onlyFlagOneMakesAGroupCourse_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("group");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("-1") << -1 << false;
    }

    void onlyFlagOneMakesAGroupCourse()
    {
        QFETCH(int, flag);
        QFETCH(bool, group);
        mgr()->setHaveGroupFlag(flag);
        QCOMPARE(mgr()->isGroupCourse(), group);
        QCOMPARE(mgr()->getCurrentCourse()->getInfo().isGroupCourse(), group);
    }

    // One seat of stage_count is not for students, and the result stops at 0: 6 gives 5, 1 gives
    // 0, and -3 gives 0 rather than -4.
    void studentStageCount_data()
    {
        QTest::addColumn<int>("stageCount");
        QTest::addColumn<int>("students");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("2") << 2 << 1;
        QTest::newRow("6") << 6 << 5;
        QTest::newRow("-3") << -3 << 0;
    }

    void studentStageCount()
    {
        QFETCH(int, stageCount);
        QFETCH(int, students);
        PCourseInfo info;
        info.stage_count = stageCount;
        QCOMPARE(info.studentStageCount(), students);
    }

    void groupReplay_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("groupReplay");
        QTest::newRow("group live") << 1 << true << false << false;
        QTest::newRow("group replay") << 1 << false << true << true;
        QTest::newRow("plain replay") << 0 << false << true << false;
        QTest::newRow("plain live") << 0 << true << false << false;
    }

    void groupReplay()
    {
        QFETCH(int, flag);
        QFETCH(bool, live);
        QFETCH(bool, replay);
        QFETCH(bool, groupReplay);
        mgr()->setHaveGroupFlag(flag);
        // The argument is true for a live course, the opposite of what isReplay() answers.
        mgr()->setCurrentCourseEnterType(live);
        QCOMPARE(mgr()->isReplay(), replay);
        QCOMPARE(mgr()->isGroupReplay(), groupReplay);
    }

    // Unlike setCurrentCourseId() and updateCurrentCourse(), these setters change the record
    // silently, so code that listens to either signal does not hear of the change.
    void settersStoreWithoutSignals()
    {
        const QSharedPointer<PCourse> course = mgr()->getCurrentCourse();
        QSignalSpy data(course.data(), &PCourse::sigDataChagned);
        QSignalSpy current(mgr(), &PCourseManager::sigCurrentCourseChanged);
        mgr()->setRoomMicOpenState(true);
        QVERIFY(mgr()->isRoomMicOpen());
        mgr()->setRoomMicOpenState(false);
        QVERIFY(!mgr()->isRoomMicOpen());
        mgr()->updateRecordInfo(json("{\"board\":2}"));
        QCOMPARE(course->getInfo().board, 2);
        // Without a top-level board key the old value stays and one log line is written, instead
        // of the board falling to 0.
        mgr()->updateRecordInfo(json("{\"other\":2}"));
        QCOMPARE(course->getInfo().board, 2);
        QCOMPARE(LogCapture::count(QStringLiteral("json has no key=board")), 1);
        QCOMPARE(data.count(), 0);
        QCOMPARE(current.count(), 0);
    }

    void logFormOfTheRecord()
    {
        PCourseInfo info;
        info.course_id = QStringLiteral("c-9");
        info.openAllMicState = true;
        info.board = 1;
        info.class_type = 2;
        info.stage_count = 3;
        info.start_ts = 1700000000123LL;
        info.room_id = 5;
        info.teacher_id = 6;
        // Set on purpose to a value other than 0: the expected text has no have_group_flag part.
        info.have_group_flag = 1;
        QCOMPARE(info.toString(), QStringLiteral("course_id=c-9,openAllMicState=true,board=1,class_type=2,"
                                                 "stage_count=3,start_ts=1700000000123,room_id=5,teacher_id=6"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VX_TEST_CORE_MAIN(TestPCourse)
#include "tst_pcourse.moc"
