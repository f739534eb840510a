/*
 * Runs the stage manager's rotation in a simulated classroom and compares who holds a seat in the
 * room with who should. A test sets the course, lets a teacher or assistant and some students
 * enter, switches rotation on and lets the event loop settle; further turns come from calling the
 * timeout slot by hand, so nobody waits for real periods. The user, course and stage managers are
 * singletons shared by the tests, so init() ends the previous class and resets delays, seed source
 * and kind of rotation, and cleanup() checks that ending the class stops both timers.
 */
#include "testenvironment.h"

#include "modeltestsupport.h"

#include "base/logfront.h"

#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <random>

using namespace OrvixSdk;
using ModelTest::Classroom;
using ModelTest::uids;

namespace {

constexpr uint kLocal = 100;
constexpr uint kRotatingStageKey = 0x06000000;

// With a teacher in the room and enough students, rotation fills one seat fewer than this count: 4
// puts three students on stage, 2 puts one. The expected lists below allow for that.
QJsonObject stageCount(int count)
{
    return QJsonObject{{"course_conf", QJsonObject{{"stage_count", count}}}};
}

QString joined(const QList<uint>& list)
{
    QStringList parts;
    for (uint v : list)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

} // namespace

class TestStageRotation : public QObject {
    Q_OBJECT

private:
    PUserManager* users() { return PUserManager::getInstance(); }
    PCourseManager* course() { return PCourseManager::getInstance(); }
    PStageManager* stage() { return PStageManager::getInstance(); }
    // The timers are looked up by object name on each call, so renaming either object makes this
    // return null. initTestCase() checks both, and Qt Test runs no test function when that fails.
    QTimer* rotationTimer() { return stage()->findChild<QTimer*>(QStringLiteral("m_timer")); }
    QTimer* delayTimer() { return stage()->findChild<QTimer*>(QStringLiteral("m_delayTimer")); }

    // The students among `candidates` that the room holds with `bit` set, in uid order.
    QList<uint> holding(Classroom& room, const QList<uint>& candidates, uint bit = USER_STATE_STAGE)
    {
        QList<uint> out;
        for (uint uid : candidates) {
            // One shared bit is enough, so a mask of several states would also accept a student
            // who has only one of them.
            if (room.roomBits(uid) & bit)
                out << uid;
        }
        return out;
    }

    // One turn as the timer would run it, then the room's echo.
    void turn()
    {
        // The slot is found by name, and invokeMethod() returns false if it is renamed or stops
        // being invokable. On the same thread the call is direct, so the turn's own code has run
        // before settle() starts. A failing QVERIFY here leaves only turn(); the calling test
        // carries on with its next line.
        QVERIFY(QMetaObject::invokeMethod(stage(), "onTimeout"));
        ModelTest::settle();
    }

    // Students join in list order, which is also uid order in these tests, so expected seats can
    // be read off the list. groups is either empty, which puts everyone in group 0, or has one
    // entry per student, as at(i) is read for each. The first failing step returns false and
    // leaves the room partly filled.
    bool enterWithStudents(Classroom& room, const QList<uint>& students, uint localIdentity = IDENTITY_TEACHER,
                           const QList<uint>& groups = {})
    {
        if (!room.enter(kLocal, localIdentity) || !room.ensureHelper())
            return false;
        for (int i = 0; i < students.size(); ++i) {
            if (!room.join(students.at(i), IDENTITY_STUDENT, groups.isEmpty() ? 0 : groups.at(i)))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        QVERIFY(ModelTest::startModel());
        QVERIFY(rotationTimer());
        QVERIFY(delayTimer());
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    void init()
    {
        users()->uninitialize();
        course()->uninitialize();
        // With no delays, a joining student or a first group can act within one settle(). Tests
        // that need to see the group wait set a long delay themselves.
        stage()->setRotateAddDelay(0);
        stage()->setGroupStartDelay(0);
        // A test may have installed a lambda that refers to its own local counter, which no longer
        // exists once the next test starts.
        stage()->setRandomSeedSource(nullptr);
        // The kind of rotation outlives a class outside group courses.
        stage()->setLoopObjectType(PStageManager::LoopSingle);
    }

    void cleanup()
    {
        // The test's own Classroom is already destroyed here. Ending the class has to stop both
        // timers, or one could fire into the next test.
        users()->uninitialize();
        QVERIFY(!rotationTimer()->isActive());
        QVERIFY(!delayTimer()->isActive());
    }

    // turns[0] is the stage right after switching on, and each later entry is the stage after one
    // more turn. Kind 0 replaces one student per turn, kind 1 the whole batch. lockedFirst 0 means
    // that nobody is locked.
    void inOrder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("seats");
        QTest::addColumn<int>("students");
        QTest::addColumn<uint>("lockedFirst");
        QTest::addColumn<QStringList>("turns");

        QTest::newRow("batch of 3, A..F") << 1 << 4 << 6 << 0u
                                          << QStringList{"201,202,203", "204,205,206", "201,202,203"};
        // Whoever has sat longest leaves first: 204 replaces 201, 205 replaces 202, 206 replaces
        // 203. Then the line starts over and 201 replaces 204, which reads 201,205,206 because
        // holders are listed by uid.
        QTest::newRow("one per turn, A..F") << 0 << 4 << 6 << 0u
                                            << QStringList{"201,202,203", "202,203,204", "203,204,205",
                                                           "204,205,206", "201,205,206"};
        // The line is cyclic. After 201, 202, 203 come 204, 201, 202 and then 203, 204, 201, so a
        // turn that runs out of waiting students goes on from the start of the line.
        QTest::newRow("batch with fewer waiting than seats")
            << 1 << 4 << 4 << 0u << QStringList{"201,202,203", "201,202,204", "201,203,204"};
        QTest::newRow("a locked student keeps the seat")
            << 1 << 4 << 5 << 201u << QStringList{"201,202,203", "201,204,205", "201,202,203"};
        QTest::newRow("every seat locked") << 1 << 2 << 3 << 201u << QStringList{"201", "201", "201"};
    }

    void inOrder()
    {
        QFETCH(int, kind);
        QFETCH(int, seats);
        QFETCH(int, students);
        QFETCH(uint, lockedFirst);
        QFETCH(QStringList, turns);

        course()->updateCurrentCourse(stageCount(seats));
        QList<uint> all;
        for (int i = 0; i < students; ++i)
            all << 201u + uint(i);
        Classroom room;
        QVERIFY(enterWithStudents(room, all));
        // The lock is set through the room before rotation starts, so the first turn already has
        // to count this seat as taken.
        if (lockedFirst)
            QVERIFY(room.roomSets(lockedFirst, USER_STATE_STAGE | USER_STATE_PEN, true));
        stage()->setLoopObjectType(kind);

        // The count is read after settling, so a second signal caused by the room's echo would
        // show up as 2.
        QSignalSpy rotating(stage(), &PStageManager::sigRotatingChanged);
        stage()->setIsRotatingStage(true, true);
        ModelTest::settle();
        QCOMPARE(rotating.count(), 1);
        QCOMPARE(joined(holding(room, all)), turns.at(0));
        // The model agrees with the room.
        for (uint uid : all)
            QCOMPARE(users()->getUser(uid)->isVisible(), (room.roomBits(uid) & USER_STATE_STAGE) != 0);
        // The period runs, or, with nothing to fill, one delayed turn waits.
        QVERIFY(rotationTimer()->isActive() || delayTimer()->isActive());
        if (rotationTimer()->isActive())
            QCOMPARE(rotationTimer()->interval(), 15000);

        // After each of these turns the period must be running, even when every seat is locked and
        // the turn moved nobody.
        for (int i = 1; i < turns.size(); ++i) {
            turn();
            QCOMPARE(joined(holding(room, all)), turns.at(i));
            QVERIFY(rotationTimer()->isActive());
        }
    }

    // With true as the second argument the switch is also published: the room holds a record under
    // the helper's member. Switching off the same way makes the lookup fail, which kvGet() reports
    // with a result other than 0.
    void switchingOnWritesTheRoomRecord()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201}));
        stage()->setIsRotatingStage(true, true);
        ModelTest::settle();
        std::string value;
        QCOMPARE(room.driver().room().kvGet(Classroom::kHelper, room.driver().member(Classroom::kHelper),
                                            kRotatingStageKey, &value),
                 0);
        QVERIFY(QByteArray::fromStdString(value).contains("\"is_on\":true"));
        stage()->setIsRotatingStage(false, true);
        ModelTest::settle();
        QVERIFY(room.driver().room().kvGet(Classroom::kHelper, room.driver().member(Classroom::kHelper),
                                           kRotatingStageKey, &value)
                != 0);
        QVERIFY(!rotationTimer()->isActive());
    }

    // False as the second argument plays a flag that arrived from the room. On the teacher's
    // client it has to start the turns as well, and with a stage_count of 2 only 201 finds a seat.
    void recordFromTheRoomStartsTheTeachersRotation()
    {
        course()->updateCurrentCourse(stageCount(2));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202}));
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202}), QList<uint>{201});
        QVERIFY(rotationTimer()->isActive());
    }

    // For an assistant the flag and its signal change, but no timer starts. The turn forced by
    // hand shows that running the slot moves nobody either, so seats do not depend on the timers
    // alone being off.
    void otherClientsOnlyFollowTheFlag()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202}, IDENTITY_ASSISTANT));
        QSignalSpy rotating(stage(), &PStageManager::sigRotatingChanged);
        stage()->setIsRotatingStage(true, true);
        ModelTest::settle();
        QCOMPARE(rotating.count(), 1);
        QVERIFY(stage()->isRotatingStage());
        QCOMPARE(holding(room, {201, 202}), QList<uint>{});
        QVERIFY(!rotationTimer()->isActive());
        QVERIFY(!delayTimer()->isActive());
        turn();
        QCOMPARE(holding(room, {201, 202}), QList<uint>{});
    }

    void settingsRestartOnlyARunningRotation()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202, 203, 204}));

        // Off: a new period or order changes nothing in the room and starts no timer.
        stage()->setLoopTimeType(30);
        stage()->setLoopType(1);
        stage()->setLoopObjectType(PStageManager::LoopBatch);
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202, 203, 204}), QList<uint>{});
        QVERIFY(!rotationTimer()->isActive());
        QVERIFY(!delayTimer()->isActive());
        QCOMPARE(stage()->getLoopTimeType(), 30);

        // Values outside the tables are ignored.
        stage()->setLoopTimeType(20);
        stage()->setLoopType(2);
        stage()->setLoopObjectType(3);
        // Rejected values leave the last accepted ones in place instead of falling back to a
        // default.
        QCOMPARE(stage()->getLoopTimeType(), 30);
        QCOMPARE(stage()->getLoopType(), 1);
        QCOMPARE(stage()->getLoopObjectType(), int(PStageManager::LoopBatch));

        stage()->setLoopType(0);
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202, 203, 204}), (QList<uint>{201, 202}));
        QCOMPARE(rotationTimer()->interval(), 30000);

        // On: a new period restarts the rotation from the first student.
        turn();
        QCOMPARE(holding(room, {201, 202, 203, 204}), (QList<uint>{203, 204}));
        stage()->setLoopTimeType(10);
        ModelTest::settle();
        // Both seats are taken, so the restart waits one new period before its first turn.
        QVERIFY(!rotationTimer()->isActive());
        QVERIFY(delayTimer()->isActive());
        // The wait already uses the new period, 10 times 1000 ms, not the 30000 ms the rotation
        // had been running with.
        QCOMPARE(delayTimer()->interval(), 10000);
        turn();
        QCOMPARE(holding(room, {201, 202, 203, 204}), (QList<uint>{201, 202}));
        QCOMPARE(rotationTimer()->interval(), 10000);
        QVERIFY(rotationTimer()->isActive());
    }

    void classEndCancelsAPendingTurn()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202, 203}));
        stage()->setIsRotatingStage(true, true);
        // The turn's students wait for the event loop; the class ends first.
        users()->uninitialize();
        // Running the event loop now gives a turn that was not cancelled its chance to seat
        // somebody; without this the empty list would prove nothing.
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202, 203}), QList<uint>{});
        QVERIFY(!rotationTimer()->isActive());
        QVERIFY(!delayTimer()->isActive());
    }

    void switchOffCancelsAPendingTurn()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202, 203}));
        stage()->setIsRotatingStage(true, false);
        stage()->setIsRotatingStage(false, false);
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202, 203}), QList<uint>{});
    }

    void aLeavingStudentsSeatIsFilledAtOnce()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202, 203, 204}));
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202, 203, 204}), (QList<uint>{201, 202}));
        // No turn() follows, so the leaving itself fills the seat. Only the free seat changes
        // hands: 202 stays and 203, next in line, goes up.
        QVERIFY(room.leaveMember(201));
        QCOMPARE(holding(room, {202, 203, 204}), (QList<uint>{202, 203}));
        QVERIFY(rotationTimer()->isActive());
        QCOMPARE(uids(stage()->getUserList()), (QList<uint>{202, 203, 204}));
    }

    // Three student seats are available and one is used, so 202 goes up without a turn(). Settling
    // once is enough because init() set the add delay to 0.
    void aJoiningStudentTakesAFreeSeat()
    {
        course()->updateCurrentCourse(stageCount(4));
        Classroom room;
        QVERIFY(enterWithStudents(room, {201}));
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        QCOMPARE(holding(room, {201}), QList<uint>{201});
        QVERIFY(room.join(202, IDENTITY_STUDENT));
        ModelTest::settle();
        QCOMPARE(holding(room, {201, 202}), (QList<uint>{201, 202}));
    }

    // Random order.

    void shuffleIsAFairPermutation()
    {
        QList<int> empty;
        PStageManager::shuffleList(empty, 7);
        QVERIFY(empty.isEmpty());
        QList<int> one{5};
        PStageManager::shuffleList(one, 7);
        QCOMPARE(one, QList<int>{5});

        // Two elements: j is the engine's first output modulo 2; they swap when it is 0.
        for (quint32 seed : {1u, 5489u, 42u, 4000000000u}) {
            QList<int> two{0, 1};
            PStageManager::shuffleList(two, seed);
            std::mt19937 engine(seed);
            QCOMPARE(two, (engine() % 2) ? (QList<int>{0, 1}) : (QList<int>{1, 0}));
        }
        // Published first outputs of MT19937: 1791095845 for seed 1, 3499211612 for 5489.
        QList<int> seedOne{0, 1};
        // 1791095845 is odd, so j is 1 and nothing moves; 3499211612 is even, so j is 0 and the
        // two swap. These fixed results do not depend on the engine built in the loop above.
        PStageManager::shuffleList(seedOne, 1);
        QCOMPARE(seedOne, (QList<int>{0, 1}));
        QList<int> seedDefault{0, 1};
        PStageManager::shuffleList(seedDefault, 5489);
        QCOMPARE(seedDefault, (QList<int>{1, 0}));

        // Every order of three comes up about equally often.
        QMap<QString, int> seen;
        // 6000 runs over 6 orders average 1000 each, with a standard deviation of about 29. The
        // limits of 800 and 1200 leave a fair shuffle ample room and still catch a clear bias.
        const int runs = 6000;
        for (int s = 0; s < runs; ++s) {
            QList<int> three{0, 1, 2};
            // The product wraps at 32 bits. As the multiplier is odd, different s give different
            // seeds, and the same seeds are used on every run, so the counts are repeatable.
            PStageManager::shuffleList(three, quint32(s) * 2654435761u);
            QCOMPARE(QSet<int>(three.begin(), three.end()), (QSet<int>{0, 1, 2}));
            seen[QStringLiteral("%1%2%3").arg(three[0]).arg(three[1]).arg(three[2])]++;
        }
        QCOMPARE(seen.size(), 6);
        for (int count : seen)
            QVERIFY2(count > 800 && count < 1200, qPrintable(QString::number(count)));

        // The same seed gives the same order.
        QList<int> a{1, 2, 3, 4, 5, 6, 7, 8};
        QList<int> b = a;
        PStageManager::shuffleList(a, 99);
        PStageManager::shuffleList(b, 99);
        QCOMPARE(a, b);
    }

    void randomOrderGivesEveryoneATurn_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 77") << 77u;
        QTest::newRow("seed 123456") << 123456u;
    }

    void randomOrderGivesEveryoneATurn()
    {
        QFETCH(quint32, seed);
        quint32 next = seed;
        // Successive shuffles get different seeds while the whole sequence stays repeatable. The
        // counter is captured by reference so that the second half of the test can rewind it.
        stage()->setRandomSeedSource([&next] { return next++; });
        course()->updateCurrentCourse(stageCount(4));
        const QList<uint> all{201, 202, 203, 204, 205, 206};
        Classroom room;
        QVERIFY(enterWithStudents(room, all));
        stage()->setLoopObjectType(PStageManager::LoopBatch);
        stage()->setLoopType(1);

        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        const QList<uint> first = holding(room, all);
        QCOMPARE(first.size(), 3);
        turn();
        const QList<uint> second = holding(room, all);
        QCOMPARE(second.size(), 3);
        // The wait list runs out before anybody gets a second turn.
        QSet<uint> both(first.begin(), first.end());
        for (uint uid : second)
            QVERIFY2(!both.contains(uid), qPrintable(QString::number(uid)));
        both.unite(QSet<uint>(second.begin(), second.end()));
        QCOMPARE(both.size(), 6);

        // The order is the engine's, not the join order, for at least one of the seeds;
        // and the same seed repeats it.
        users()->uninitialize();
        room.leave();
        next = seed;
        Classroom again;
        QVERIFY(enterWithStudents(again, all));
        stage()->setLoopObjectType(PStageManager::LoopBatch);
        stage()->setLoopType(1);
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        // holding() lists by uid, so this compares which three students were chosen, not the order
        // in which they were.
        QCOMPARE(holding(again, all), first);
    }

    void randomOrderDropsStudentsAlreadyOnStage()
    {
        stage()->setRandomSeedSource([] { return 5u; });
        course()->updateCurrentCourse(stageCount(3));
        const QList<uint> all{201, 202, 203, 204};
        Classroom room;
        QVERIFY(enterWithStudents(room, all));
        stage()->setLoopType(1);
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        QCOMPARE(holding(room, all).size(), 2);
        // One at a time: each turn brings somebody who was off stage.
        for (int i = 0; i < 6; ++i) {
            // Two seats filled at the start and six turns make eight picks from four students, so
            // students must come up again. Picking one who is still seated would give no newcomer.
            const QList<uint> before = holding(room, all);
            turn();
            const QList<uint> after = holding(room, all);
            QCOMPARE(after.size(), 2);
            int newcomers = 0;
            for (uint uid : after)
                newcomers += before.contains(uid) ? 0 : 1;
            QCOMPARE(newcomers, 1);
        }
    }

    // Group rotation.

    void groupTurns()
    {
        course()->setHaveGroupFlag(1);
        const QList<uint> all{201, 202, 203, 204, 205};
        Classroom room;
        QVERIFY(enterWithStudents(room, all, IDENTITY_TEACHER, {2, 2, 3, 3, 4}));
        // A minute is far longer than the test needs, so the first group cannot go up unasked and
        // the wait can be observed. The first turn() then stands in for the delay timer.
        stage()->setGroupStartDelay(60000);
        stage()->setLoopObjectType(PStageManager::LoopGroup);
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        // The first group waits for the delay timer.
        QVERIFY(delayTimer()->isActive());
        QCOMPARE(holding(room, all, USER_STATE_GROUP_STAGE), QList<uint>{});
        turn();
        QCOMPARE(holding(room, all, USER_STATE_GROUP_STAGE), (QList<uint>{201, 202}));
        QCOMPARE(stage()->getCurrentGroupId(), 2u);
        for (uint uid : all)
            QCOMPARE(users()->getUser(uid)->isVisible(), uid == 201 || uid == 202);
        // A turn replaces the whole group, in the order 2, 3, 4, so 205 has a turn alone. After
        // the last group the line returns to group 2.
        turn();
        QCOMPARE(holding(room, all, USER_STATE_GROUP_STAGE), (QList<uint>{203, 204}));
        turn();
        QCOMPARE(holding(room, all, USER_STATE_GROUP_STAGE), QList<uint>{205});
        turn();
        QCOMPARE(holding(room, all, USER_STATE_GROUP_STAGE), (QList<uint>{201, 202}));

        // Switching off takes every unlocked student off the group stage.
        stage()->setIsRotatingStage(false, false);
        ModelTest::settle();
        QCOMPARE(holding(room, all, USER_STATE_GROUP_STAGE), QList<uint>{});
    }

    // All seven students of group 2 are locked, while 210 in group 3 is free. The first turn
    // belongs to group 2 and puts nobody on the group stage. It does not pass on to group 3
    // either, which is why 210 is in the checked list. The rotation timer must still start, or the
    // rotation would end there.
    void groupWithSevenLockedWaits()
    {
        course()->setHaveGroupFlag(1);
        QList<uint> locked;
        for (uint uid = 201; uid < 208; ++uid)
            locked << uid;
        Classroom room;
        QVERIFY(enterWithStudents(room, locked, IDENTITY_TEACHER, {2, 2, 2, 2, 2, 2, 2}));
        for (uint uid : locked)
            QVERIFY(room.roomSets(uid, USER_STATE_STAGE | USER_STATE_BIG_HEAD, true));
        QVERIFY(room.join(210, IDENTITY_STUDENT, 3));
        stage()->setGroupStartDelay(60000);
        stage()->setLoopObjectType(PStageManager::LoopGroup);
        stage()->setIsRotatingStage(true, false);
        ModelTest::settle();
        QVERIFY(delayTimer()->isActive());
        turn();
        QList<uint> everyone = locked;
        everyone << 210;
        QCOMPARE(holding(room, everyone, USER_STATE_GROUP_STAGE), QList<uint>{});
        QVERIFY(rotationTimer()->isActive());
        // Locked students keep their seats.
        QCOMPARE(holding(room, locked, USER_STATE_BIG_HEAD), locked);
    }

    // Ids come in the order in which they first appear, not sorted: groups 3, 0, 2, 3 give 3 and
    // 2. Group 0 means no group and is left out.
    void groupIdsSkipStudentsWithoutGroup()
    {
        course()->setHaveGroupFlag(1);
        Classroom room;
        QVERIFY(enterWithStudents(room, {201, 202, 203, 204}, IDENTITY_TEACHER, {3, 0, 2, 3}));
        QCOMPARE(stage()->getGroupIdList(), (QList<unsigned int>{3, 2}));
        QCOMPARE(uids(stage()->getGroupUserList(3)), (QList<uint>{201, 204}));
        // Outside a running rotation nobody's group is current.
        QCOMPARE(stage()->getCurrentGroupId(), 0u);
    }
};

VX_TEST_CORE_MAIN(TestStageRotation)
#include "tst_stagerotation.moc"
