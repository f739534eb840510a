/*
 * Runs the stage manager together with the user and course managers and checks who may go on
 * stage, which state bits a member ends up with, and which signals and errors follow. Most tests
 * set the seat count, let a local member and others enter a Classroom, ask the stage manager for a
 * change and call settle() before they compare bits. The three managers are singletons shared by
 * all tests, so users and course are reset before each one. Resetting the users must also stop a
 * rotation and empty the stage manager's student list, which is checked after each test.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "modeltestsupport.h"

#include "base/logfront.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace OrvixSdk;
using ModelTest::Classroom;
using ModelTest::uids;

namespace {

// The uid of the local member. The other members start at 200, so they never collide with it.
constexpr uint kLocal = 100;

// A reply with the seat count alone. Keys that are left out keep their fields, so a group flag set
// earlier survives this update.
QJsonObject stageCount(int count)
{
    return QJsonObject{{"course_conf", QJsonObject{{"stage_count", count}}}};
}

} // namespace

class TestPStageManager : public QObject {
    Q_OBJECT

private:
    PUserManager* users() { return PUserManager::getInstance(); }
    PCourseManager* course() { return PCourseManager::getInstance(); }
    PStageManager* stage() { return PStageManager::getInstance(); }

    // "uid:identity:group:bits" members entered through the room.
    bool joinAll(Classroom& room, const QStringList& members)
    {
        // "200:6:0:2" enters uid 200 with identity 6, group 0 and bits 2. The rows use 6 for a
        // student, 9 for a teacher and 12 for an assistant. The first member who fails to join
        // ends the loop, because the expected results count on all of them being present.
        for (const QString& m : members) {
            // All four parts have to be there, since each is read with at(), which does not allow
            // an index past the end.
            const QStringList p = m.split(QLatin1Char(':'));
            if (!room.join(p.at(0).toUInt(), p.at(1).toUInt(), p.at(2).toUInt(), p.at(3).toUInt()))
                return false;
        }
        return true;
    }

private slots:
    // If the model does not start, the failure here makes Qt Test skip the remaining test
    // functions.
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    // Runs before each function and each data row. The course is live, without groups and with
    // seat count 0 afterwards, so a test that needs anything else has to set it itself.
    void init()
    {
        users()->uninitialize();
        course()->uninitialize();
        // Outside group courses a reset keeps the loop object kind.
        stage()->setLoopObjectType(PStageManager::LoopSingle);
    }

    // The rotating rows of seatChecks() end with the rotation still on, so this also proves that
    // resetting the users is enough to stop it.
    void cleanup()
    {
        users()->uninitialize();
        QVERIFY(!stage()->isRotatingStage());
        QVERIFY(stage()->getUserList().isEmpty());
    }

    // The seats column is the course's stage_count, which includes one seat that is not for
    // students: 3 leaves two, 1 and 0 leave none. The refusals are 2 for a local student, 3 for
    // full seats, 4 for the group limit and 5 for seats that are all locked. The last column lists
    // "uid:bits" without the chat bit, and members not named there are not checked.
    void seatChecks_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<int>("seats");
        QTest::addColumn<uint>("localIdentity");
        QTest::addColumn<bool>("rotating");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<uint>("target");
        QTest::addColumn<uint>("flag");
        QTest::addColumn<bool>("set");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("after");

        const uint T = IDENTITY_TEACHER, A = IDENTITY_ASSISTANT, S = IDENTITY_STUDENT;
        const uint stageBit = USER_STATE_STAGE, head = USER_STATE_BIG_HEAD, pen = USER_STATE_PEN;
        const uint mic = USER_STATE_MIC, chat = USER_STATE_CHAT, gstage = USER_STATE_GROUP_STAGE;

        // No seat for any student: the locked count (0) already reaches the limit (0).
        QTest::newRow("no student seat: stage refused with 5")
            << false << 1 << T << false << QStringList{"200:6:0:0"} << 200u << stageBit << true << 5
            << QStringList{"200:0"};
        // A teacher's big head can take somebody off to make room, but here nobody is on stage, so
        // it fails like a plain stage request.
        QTest::newRow("seat count 0: big head with nobody on stage refused with 5")
            << false << 0 << T << false << QStringList{"200:6:0:0"} << 200u << head << true << 5 << QStringList{"200:0"};
        QTest::newRow("seat count 0, rotating: stage refused with 5")
            << false << 0 << T << true << QStringList{"200:6:0:0"} << 200u << stageBit << true << 5
            << QStringList{"200:0"};
        // The student limit is 0, yet 200 entered with the stage bit and can be replaced. The big
        // head brings the stage bit along for 201.
        QTest::newRow("seat count 0: teacher's big head makes room")
            << false << 0 << T << false << QStringList{"200:6:0:2", "201:6:0:0"} << 201u << head << true << 0
            << QStringList{"200:0", QStringLiteral("201:%1").arg(stageBit | head)};
        QTest::newRow("free seat: stage") << false << 3 << T << false << QStringList{"200:6:0:0"} << 200u << stageBit
                                          << true << 0 << QStringList{QStringLiteral("200:%1").arg(stageBit)};
        QTest::newRow("free seat: pen puts the student on stage")
            << false << 3 << A << false << QStringList{"200:6:0:0"} << 200u << pen << true << 0
            << QStringList{QStringLiteral("200:%1").arg(pen | stageBit)};
        // Two seats leave one for students, and 200 holds it with the stage bit alone. The seat is
        // taken but not locked, so the error is 3. With the pen added, as in the locked rows
        // below, it becomes 5.
        QTest::newRow("seats full: stage refused with 3")
            << false << 2 << T << false << QStringList{"200:6:0:2", "201:6:0:0"} << 201u << stageBit << true << 3
            << QStringList{QStringLiteral("200:%1").arg(stageBit), "201:0"};
        QTest::newRow("seats full: teacher's big head takes the first off")
            << false << 2 << T << false << QStringList{"200:6:0:2", "201:6:0:0"} << 201u << head << true << 0
            << QStringList{"200:0", QStringLiteral("201:%1").arg(stageBit | head)};
        // Members and seats are those of the row before. The local identity alone differs, so
        // replacing a student by a big head is open to the teacher and not to the assistant.
        QTest::newRow("seats full: assistant's big head refused with 3")
            << false << 2 << A << false << QStringList{"200:6:0:2", "201:6:0:0"} << 201u << head << true << 3
            << QStringList{QStringLiteral("200:%1").arg(stageBit), "201:0"};
        QTest::newRow("seats locked: mic refused with 5")
            << false << 2 << T << false << QStringList{QStringLiteral("200:6:0:%1").arg(stageBit | pen), "201:6:0:0"}
            << 201u << mic << true << 5 << QStringList{QStringLiteral("200:%1").arg(stageBit | pen), "201:0"};
        // Even a locked student gives way to the teacher's big head, and loses the pen together
        // with the stage.
        QTest::newRow("seats locked: teacher's big head takes the first off")
            << false << 2 << T << false << QStringList{QStringLiteral("200:6:0:%1").arg(stageBit | pen), "201:6:0:0"}
            << 201u << head << true << 0 << QStringList{"200:0", QStringLiteral("201:%1").arg(stageBit | head)};
        // Four seats leave three for students, two of them taken, so 202 gets the last one. The
        // plain 2 in these rows is the stage bit.
        QTest::newRow("n seats: third of three") << false << 4 << T << false
                                                 << QStringList{"200:6:0:2", "201:6:0:2", "202:6:0:0"} << 202u
                                                 << stageBit << true << 0
                                                 << QStringList{"200:2", "201:2", "202:2"};
        QTest::newRow("n seats: fourth of three refused with 3")
            << false << 4 << T << false << QStringList{"200:6:0:2", "201:6:0:2", "202:6:0:2", "203:6:0:0"} << 203u
            << stageBit << true << 3 << QStringList{"200:2", "201:2", "202:2", "203:0"};
        QTest::newRow("on stage already: pen needs no seat")
            << false << 2 << T << false << QStringList{"200:6:0:2"} << 200u << pen << true << 0
            << QStringList{QStringLiteral("200:%1").arg(stageBit | pen)};
        // Two student seats are free here, so the refusal comes from the local identity and not
        // from the seats.
        QTest::newRow("local student refused with 2")
            << false << 3 << S << false << QStringList{"200:6:0:0"} << 200u << stageBit << true << 2
            << QStringList{"200:0"};
        // This row and the next two use one seat, which leaves none for students, so an error of 0
        // shows that no seat was asked for.
        QTest::newRow("chat never takes a seat") << false << 1 << T << false << QStringList{"200:6:0:0"} << 200u << chat
                                                 << true << 0 << QStringList{QStringLiteral("200:%1").arg(chat)};
        QTest::newRow("kick never takes a seat") << false << 1 << T << false << QStringList{"200:6:0:0"} << 200u
                                                 << uint(USER_STATE_KICK) << true << 0 << QStringList{};
        QTest::newRow("an assistant is not seated") << false << 1 << T << false << QStringList{"300:12:0:0"} << 300u
                                                    << mic << true << 0 << QStringList{QStringLiteral("300:%1").arg(mic)};
        // The same request without rotation is refused with 3. While rotating, 200 has the stage
        // bit alone, is therefore not locked, and is taken off for 201.
        QTest::newRow("rotating, seats full: the first unlocked makes room")
            << false << 2 << T << true << QStringList{"200:6:0:2", "201:6:0:0"} << 201u << stageBit << true << 0
            << QStringList{"200:0", "201:2"};
        QTest::newRow("clearing stage takes the companions")
            << false << 3 << T << false << QStringList{QStringLiteral("200:6:0:%1").arg(stageBit | pen | mic | head)}
            << 200u << stageBit << false << 0 << QStringList{"200:0"};

        // In a group course the limit is seven locked students, whatever the seat count, which is
        // 0 in these rows. With 200 to 206 locked an eighth is refused; with 200 to 205 there is
        // room for one more.
        QStringList sevenLocked;
        for (uint uid = 200; uid < 207; ++uid)
            sevenLocked << QStringLiteral("%1:6:2:%2").arg(uid).arg(stageBit | head);
        QStringList sixLocked = sevenLocked.mid(0, 6);
        // The seven are in group 2 and the target is in group 3, so the limit counts across
        // groups. The teacher's big head does not replace anybody here, unlike in a course without
        // groups.
        QTest::newRow("group: the eighth big head refused with 4")
            << true << 0 << T << false << (QStringList(sevenLocked) << "210:6:3:0") << 210u << head << true << 4
            << QStringList{"210:0", QStringLiteral("206:%1").arg(stageBit | head)};
        // The big head brings both the stage and the group-stage bit. A plain stage request, as in
        // the next row, brings the stage bit alone.
        QTest::newRow("group: the seventh big head goes on the group stage")
            << true << 0 << T << false << (QStringList(sixLocked) << "210:6:3:0") << 210u << head << true << 0
            << QStringList{QStringLiteral("210:%1").arg(stageBit | head | gstage)};
        QTest::newRow("group: stage without rotation needs no group stage")
            << true << 0 << A << false << QStringList{"210:6:3:0"} << 210u << stageBit << true << 0
            << QStringList{"210:2"};
        // Here the pen does not bring the stage bit, while in a course without groups it does.
        QTest::newRow("group: pen is not seat-checked")
            << true << 0 << T << false << (QStringList(sevenLocked) << "210:6:3:0") << 210u << pen << true << 0
            << QStringList{QStringLiteral("210:%1").arg(pen)};
        QTest::newRow("group: clearing stage clears the group stage")
            << true << 0 << T << false << QStringList{QStringLiteral("210:6:3:%1").arg(stageBit | gstage | mic)}
            << 210u << stageBit << false << 0 << QStringList{"210:0"};
    }

    void seatChecks()
    {
        QFETCH(bool, group);
        QFETCH(int, seats);
        QFETCH(uint, localIdentity);
        QFETCH(bool, rotating);
        QFETCH(QStringList, members);
        QFETCH(uint, target);
        QFETCH(uint, flag);
        QFETCH(bool, set);
        QFETCH(int, error);
        QFETCH(QStringList, after);

        course()->setHaveGroupFlag(group ? 1 : 0);
        course()->updateCurrentCourse(stageCount(seats));
        Classroom room;
        QVERIFY(room.enter(kLocal, localIdentity));
        QVERIFY(room.ensureHelper());
        QVERIFY(joinAll(room, members));
        // The rotation starts once everybody has joined, and settles before the error spy is
        // attached, so errors raised while starting would not be counted.
        if (rotating) {
            stage()->setIsRotatingStage(true, false);
            ModelTest::settle();
        }

        QSignalSpy errors(stage(), &PStageManager::sigRotateErrorHappend);
        QCOMPARE(stage()->setState(target, UserStateFlag(flag), set), error);
        ModelTest::settle();
        // A refusal is reported in two ways, as the return value and as exactly one signal with
        // the same code. Success emits nothing.
        if (error) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toInt(), error);
        } else {
            QCOMPARE(errors.count(), 0);
        }
        for (const QString& a : qAsConst(after)) {
            const uint uid = a.section(QLatin1Char(':'), 0, 0).toUInt();
            const uint bits = a.section(QLatin1Char(':'), 1, 1).toUInt();
            // Members enter allowed to chat; the seat checks are about the other bits.
            const uint chat = OrvixSdk::USER_STATE_CHAT;
            // The room and the user manager's own record are compared separately, so a change that
            // reached just one of them fails.
            QCOMPARE(room.roomBits(uid), bits | chat);
            QCOMPARE(users()->getUser(uid)->getInfo().state_bits, bits | chat);
        }
        // The kick row names no member in its last column, so the loop above checks nothing for it
        // and this line carries the result.
        if (flag == USER_STATE_KICK)
            QVERIFY(!users()->getUser(target));
    }

    // The queries no caller uses yet: the copies without logging, the locked limit, the
    // group loop and the same-group test.
    void offeredQueries_data()
    {
        // In these rows two members count as different groups just when both are present, both are
        // students and their group numbers differ; group 0 counts like any other number. A missing
        // member, a teacher or an assistant on either side gives true.
        QTest::addColumn<bool>("group");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<int>("loopObject");
        QTest::addColumn<uint>("first");
        QTest::addColumn<uint>("second");
        QTest::addColumn<bool>("sameGroup");
        QTest::addColumn<bool>("lockedWithinLimit");
        QTest::addColumn<bool>("groupLoop");

        // The stage bit together with the big head makes a student count as locked.
        const uint lockedBits = USER_STATE_STAGE | USER_STATE_BIG_HEAD;
        QStringList sevenLocked;
        for (uint uid = 200; uid < 207; ++uid)
            sevenLocked << QStringLiteral("%1:6:2:%2").arg(uid).arg(lockedBits);
        // Seven locked students are still within the limit and the eighth goes over it, although
        // she is in another group.
        const QStringList eightLocked = QStringList(sevenLocked) << QStringLiteral("207:6:3:%1").arg(lockedBits);

        // The loop object is given as a plain number here: 2 is the group loop and 1 the batch
        // loop.
        QTest::newRow("seven locked, group loop, one group")
            << true << sevenLocked << 2 << 200u << 201u << true << true << true;
        QTest::newRow("eight locked, batch loop, two groups")
            << true << eightLocked << 1 << 200u << 207u << false << false << false;
        QTest::newRow("a missing member") << false << QStringList{"200:6:2:0"} << 0 << 200u << 999u << true << true
                                          << false;
        QTest::newRow("a teacher") << false << QStringList{"300:9:0:0", "200:6:2:0"} << 0 << 300u << 200u << true
                                   << true << false;
        QTest::newRow("an assistant") << false << QStringList{"200:6:2:0", "301:12:0:0"} << 0 << 200u << 301u << true
                                      << true << false;
        QTest::newRow("students of groups 0 and 2")
            << false << QStringList{"200:6:0:0", "201:6:2:0"} << 0 << 200u << 201u << false << true << false;
        QTest::newRow("students of group 0") << false << QStringList{"200:6:0:0", "201:6:0:0"} << 0 << 200u << 201u
                                             << true << true << false;
    }

    void offeredQueries()
    {
        QFETCH(bool, group);
        QFETCH(QStringList, members);
        QFETCH(int, loopObject);
        QFETCH(uint, first);
        QFETCH(uint, second);
        QFETCH(bool, sameGroup);
        QFETCH(bool, lockedWithinLimit);
        QFETCH(bool, groupLoop);

        course()->setHaveGroupFlag(group ? 1 : 0);
        // The members go straight into the user manager without a Classroom, so no room takes part
        // in these queries.
        users()->on_local_user_add(ModelTest::user(kLocal, IDENTITY_TEACHER));
        for (const QString& m : qAsConst(members)) {
            const QStringList p = m.split(QLatin1Char(':'));
            // user() takes the bits before the group while the row text has the group first, hence
            // part 3 ahead of part 2.
            users()->on_remote_user_add(
                ModelTest::user(p.at(0).toUInt(), p.at(1).toUInt(), p.at(3).toUInt(), p.at(2).toUInt()));
        }
        stage()->setLoopObjectType(loopObject);

        QCOMPARE(PStageManager::isSameGroup(users()->getUser(first), users()->getUser(second)), sameGroup);
        // Asked again with the members swapped, because the answer must not depend on their order.
        QCOMPARE(PStageManager::isSameGroup(users()->getUser(second), users()->getUser(first)), sameGroup);
        QCOMPARE(stage()->isLockedWithinGroupLimit(), lockedWithinLimit);
        QCOMPARE(stage()->isGroupLoop(), groupLoop);

        VX::setLogSink(VX::Test::LogCapture::sink);
        // At the warning level, debug lines could be filtered out and the silence would prove
        // nothing.
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::Test::LogCapture::clear();
        const PStageManager::UserList listed = stage()->getUserListNoLog();
        const PStageManager::UserList rotated = stage()->getRotatedUserListNoLog();
        // The lines are copied and the sink and level put back before anything is checked. A
        // failing check returns from the function at once and would otherwise leave the capture on
        // for the tests that follow.
        const QStringList logged = VX::Test::LogCapture::lines();
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        VX::setLogSink(nullptr);
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
        QCOMPARE(uids(listed), uids(stage()->getUserList()));
        QCOMPARE(uids(rotated), uids(stage()->getRotatedUserList()));
        // The expected size counts the students in the row, so teachers and assistants must not
        // appear in the list.
        QCOMPARE(listed.size(), int(std::count_if(members.cbegin(), members.cend(), [](const QString& m) {
                                     return m.section(QLatin1Char(':'), 1, 1).toUInt() == IDENTITY_STUDENT;
                                 })));
    }

    void stageAndHeadHelpers()
    {
        // Two seats leave one for students. 200 takes it, 201 is then refused the plain stage, and
        // the teacher's big head for 201 takes 200 off again.
        course()->updateCurrentCourse(stageCount(2));
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.ensureHelper());
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QVERIFY(room.join(201, IDENTITY_STUDENT));
        QVERIFY(stage()->setUserStage(200, true));
        ModelTest::settle();
        QVERIFY(!stage()->setUserStage(201, true));
        QVERIFY(stage()->setUserHeadState(201, true));
        ModelTest::settle();
        QCOMPARE(room.roomBits(200), uint(USER_STATE_CHAT));
        QCOMPARE(room.roomBits(201), uint(USER_STATE_STAGE | USER_STATE_BIG_HEAD | USER_STATE_CHAT));
        QCOMPARE(uids(stage()->getRotatedUserList()), QList<uint>{201});
    }

    // The member list's on/off-stage button sets the stage bit. In a group course the teacher
    // sees a student with it only while the rotating stage runs her group's turn, which adds the
    // group-stage bit; outside that turn the stage bit alone does not show her to the teacher.
    void stageFromTheList_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<uint>("identity");
        // Group turns taken before the click: 0 no rotation, 1 her group's, 2 the other group's.
        QTest::addColumn<int>("turns");
        QTest::addColumn<uint>("bits");
        // Stands for two things that must agree: whether isVisible() is true for uid 200, and
        // whether sigUsersAdd named her after the click.
        QTest::addColumn<bool>("announced");

        const uint stageBit = USER_STATE_STAGE, gstage = USER_STATE_GROUP_STAGE;
        QTest::newRow("course without groups: the stage bit, seen") << false << uint(IDENTITY_STUDENT) << 0 << stageBit
                                                                   << true;
        QTest::newRow("group course, no rotation: the stage bit, unseen")
            << true << uint(IDENTITY_STUDENT) << 0 << stageBit << false;
        QTest::newRow("group course, her group's turn: stage and group stage, seen")
            << true << uint(IDENTITY_STUDENT) << 1 << (stageBit | gstage) << true;
        QTest::newRow("group course, another group's turn: the stage bit, unseen")
            << true << uint(IDENTITY_STUDENT) << 2 << stageBit << false;
        QTest::newRow("group course: an assistant gets the stage bit, seen")
            << true << uint(IDENTITY_ASSISTANT) << 0 << stageBit << true;
    }

    void stageFromTheList()
    {
        QFETCH(bool, group);
        QFETCH(uint, identity);
        QFETCH(int, turns);
        QFETCH(uint, bits);
        QFETCH(bool, announced);

        course()->setHaveGroupFlag(group ? 1 : 0);
        // Six seats leave five for students, so a lack of seats cannot decide the row without
        // groups.
        course()->updateCurrentCourse(stageCount(6));
        QSignalSpy added(stage(), &PStageManager::sigUsersAdd);
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.ensureHelper());
        // Her group 2 comes first in the group turns, the other student's group 3 next.
        QVERIFY(room.join(200, identity, 2));
        QVERIFY(room.join(201, IDENTITY_STUDENT, 3));
        const uint seen = USER_STATE_STAGE | USER_STATE_BIG_HEAD | USER_STATE_GROUP_STAGE;
        if (turns > 0) {
            // The delay is set before the rotation starts. The turns are then taken by calling the
            // timeout slot directly, so the test does not wait for a timer.
            stage()->setGroupStartDelay(60000);
            stage()->setLoopObjectType(PStageManager::LoopGroup);
            stage()->setIsRotatingStage(true, false);
            ModelTest::settle();
            for (int turn = 0; turn < turns; ++turn) {
                // The slot is found by its name at run time, so renaming it still compiles and
                // fails here, where invokeMethod() returns false.
                QVERIFY(QMetaObject::invokeMethod(stage(), "onTimeout"));
                ModelTest::settle();
            }
            QCOMPARE(stage()->getCurrentGroupId(), uint(turns == 1 ? 2 : 3));
            // Her group's turn put her on stage: off first from the same button.
            if (room.roomBits(200) & USER_STATE_STAGE) {
                QVERIFY(stage()->setUserStage(200, false));
                ModelTest::settle();
            }
        }
        // The common starting point of all rows: none of the three bits is set, so what is found
        // later comes from the click.
        QCOMPARE(room.roomBits(200) & seen, 0u);
        // Entering the room or a group turn may have announced her already, and those signals must
        // not count for the click.
        added.clear();

        QVERIFY(stage()->setUserStage(200, true));
        ModelTest::settle();
        // The bits that decide who sees her (an assistant also gets the microphone).
        QCOMPARE(room.roomBits(200) & seen, bits);
        QCOMPARE(users()->getUser(200)->isVisible(), announced);
        // One change can give several signals, each with a list of users, so the uids of all of
        // them are gathered before looking for 200.
        QList<uint> shown;
        for (const QList<QVariant>& e : qAsConst(added))
            shown << uids(e.at(0).value<QList<QSharedPointer<PUser>>>());
        QCOMPARE(shown.contains(200), announced);

        // Off the stage again with every bit that came with it.
        QVERIFY(stage()->setUserStage(200, false));
        ModelTest::settle();
        QCOMPARE(room.roomBits(200) & seen, 0u);
        QVERIFY(!users()->getUser(200)->isVisible());
        stage()->setIsRotatingStage(false, false);
        ModelTest::settle();
    }

    // An unknown uid gets two different answers: getAddStageInfo() reports error 1, while
    // setState() returns 0 and emits no error. A 0 from setState() is therefore no proof that the
    // member exists.
    void unknownMember()
    {
        users()->on_local_user_add(ModelTest::user(kLocal, IDENTITY_TEACHER));
        QCOMPARE(stage()->getAddStageInfo(999, USER_STATE_STAGE).error, 1);
        QSignalSpy errors(stage(), &PStageManager::sigRotateErrorHappend);
        QCOMPARE(stage()->setState(999, USER_STATE_STAGE, true), 0);
        QCOMPARE(errors.count(), 0);
    }

    void authorizeNeedsTheStage()
    {
        course()->updateCurrentCourse(stageCount(3));
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.ensureHelper());
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        // 200 is not on stage yet, so the request changes nothing and she keeps just the chat bit.
        // The same call works once the room has set her stage bit, and withdrawing it later leaves
        // her on stage.
        stage()->setUserAuthorizeState(200, true);
        ModelTest::settle();
        QCOMPARE(room.roomBits(200), uint(USER_STATE_CHAT));
        QVERIFY(room.roomSets(200, USER_STATE_STAGE, true));
        stage()->setUserAuthorizeState(200, true);
        ModelTest::settle();
        QCOMPARE(room.roomBits(200), uint(USER_STATE_STAGE | USER_STATE_AUTH | USER_STATE_CHAT));
        stage()->setUserAuthorizeState(200, false);
        ModelTest::settle();
        QCOMPARE(room.roomBits(200), uint(USER_STATE_STAGE | USER_STATE_CHAT));
    }

    void announcementsFollowTheStage()
    {
        // Four seats leave three for students, so the seat check does not stand in the way.
        course()->updateCurrentCourse(stageCount(4));
        QSignalSpy added(stage(), &PStageManager::sigUsersAdd);
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QVERIFY(room.join(300, IDENTITY_ASSISTANT));
        // The observer enters with the stage bit already set, yet the first list below holds the
        // teacher alone, so being on stage does not get an observer announced.
        QVERIFY(room.join(400, IDENTITY_OBSERVER, 0, USER_STATE_STAGE));

        // The teacher is announced at once; students and assistants once on stage.
        QList<uint> announced;
        for (const QList<QVariant>& e : qAsConst(added))
            announced << uids(e.at(0).value<QList<QSharedPointer<PUser>>>());
        QCOMPARE(announced, QList<uint>{kLocal});

        added.clear();
        QVERIFY(stage()->setUserStage(200, true));
        ModelTest::settle();
        // 200 went on stage through the stage manager and 300 through the room. Both ways must
        // lead to an announcement, in this order.
        QVERIFY(room.roomSets(300, USER_STATE_STAGE, true));
        announced.clear();
        for (const QList<QVariant>& e : qAsConst(added))
            announced << uids(e.at(0).value<QList<QSharedPointer<PUser>>>());
        QCOMPARE(announced, (QList<uint>{200, 300}));
        // The assistant is on stage too, but the rotated list takes in students alone.
        QCOMPARE(uids(stage()->getRotatedUserList()), QList<uint>{200});

        // A second change while on stage announces nothing new.
        added.clear();
        QVERIFY(room.roomSets(200, USER_STATE_MIC, true));
        // The signal may still be sent; what must not happen is that it names a user again.
        for (const QList<QVariant>& e : qAsConst(added))
            QVERIFY(e.at(0).value<QList<QSharedPointer<PUser>>>().isEmpty());

        // Off stage and on again: announced again.
        QVERIFY(room.roomSets(200, USER_STATE_STAGE, false));
        QVERIFY(stage()->getRotatedUserList().isEmpty());
        added.clear();
        QVERIFY(room.roomSets(200, USER_STATE_STAGE, true));
        announced.clear();
        for (const QList<QVariant>& e : qAsConst(added))
            announced << uids(e.at(0).value<QList<QSharedPointer<PUser>>>());
        QCOMPARE(announced, QList<uint>{200});

        // Leaving takes the student out of every list.
        QVERIFY(room.leaveMember(200));
        QVERIFY(stage()->getRotatedUserList().isEmpty());
        // The teacher, the assistant and the observer are still in the room, so an empty list
        // shows that it holds students and nobody else.
        QVERIFY(stage()->getUserList().isEmpty());
    }

    void groupReplayCountsOnlyLockedStudents()
    {
        course()->setHaveGroupFlag(1);
        // False means a replay, which together with the flag makes this a group replay.
        course()->setCurrentCourseEnterType(false);
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT, 2, USER_STATE_STAGE | USER_STATE_BIG_HEAD));
        // On stage and on the group stage but without the big head, so this student is not locked,
        // unlike 200.
        QVERIFY(room.join(201, IDENTITY_STUDENT, 2, USER_STATE_STAGE | USER_STATE_GROUP_STAGE));
        // Both students are handed in again, and still just the locked one is taken into the
        // rotated list.
        stage()->doAddList(stage()->getUserList());
        QCOMPARE(uids(stage()->getRotatedUserList()), QList<uint>{200});
    }

    void resetKeepsTheConnections()
    {
        course()->updateCurrentCourse(stageCount(3));
        // 30 and 1 differ from the 15 and 0 expected after the reset, so the reset is visible.
        stage()->setLoopTimeType(30);
        stage()->setLoopType(1);
        users()->uninitialize();
        QCOMPARE(stage()->getLoopTimeType(), 15);
        QCOMPARE(stage()->getLoopType(), 0);
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        // A student who joins after the reset still reaches the stage manager, so resetting the
        // users must clear its data without cutting its link to the user manager.
        QCOMPARE(uids(stage()->getUserList()), QList<uint>{200});
    }
};

VX_TEST_CORE_MAIN(TestPStageManager)
#include "tst_pstagemanager.moc"
