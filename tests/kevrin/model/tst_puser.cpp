/*
 * Checks a single member object: which flags, course modes and local identities make it visible,
 * how one flag change drags others along, what its change signal carries, and when a command goes
 * out to the room. Most cases come as a pair, where a _data slot fills a table and the slot of the
 * same name runs once per row. Some cases build a bare member on the stack, others put one into
 * the member registry through setUp(), and the last one drives an in-process room. The registry,
 * course manager and stage manager are singletons, so each row leaves state behind that cleanup()
 * has to reset. Log text is captured as well, because some results can be seen nowhere else.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "modeltestsupport.h"

#include "base/logfront.h"

#include <QSignalSpy>
#include <QtTest>

using namespace OrvixSdk;
using ModelTest::user;

// QTest stores table cells as QVariant, so a column of flag lists, as in setStates_data(), needs
// this declaration. It has to stand at global scope, before the first use of the type.
Q_DECLARE_METATYPE(QList<OrvixSdk::UserStateFlag>)

using VX::Test::LogCapture;

namespace {

constexpr uint kLocal = 100;
// The value also appears as plain text: syncSendsToTheRoom() searches the log for "uid=200", so
// changing the number here means changing that string too.
constexpr uint kMember = 200;

// Reads the second argument of a recorded sigDataChanged. The signal carries the uid at index 0,
// the change types at index 1 and a value at index 2 whose type depends on the kind of change:
// state bits after setStates(), a bool after setLeft(), an empty string after UpdateData() or
// doHandup().
PUser::ChangeTypes typesOf(const QList<QVariant>& emission)
{
    return emission.at(1).value<PUser::ChangeTypes>();
}

} // namespace

// QTest calls the private slots in the order of their declaration. It treats initTestCase,
// cleanupTestCase, init and cleanup as hooks and a name ending in _data as the table for its
// partner, so renaming one half of a pair cuts the rows off from their test.
class TestPUser : public QObject {
    Q_OBJECT

private:
    // The instance is fetched on every call and not kept, since the registry belongs to the
    // process and not to this test object.
    PUserManager* users() { return PUserManager::getInstance(); }
    PCourseManager* course() { return PCourseManager::getInstance(); }

    // A plain live course, the local member of the given identity and the member.
    QSharedPointer<PUser> setUp(uint localIdentity, const UserInfo& member, bool group = false, bool live = true,
                                uint localGroup = 0)
    {
        // Course mode goes in before anybody is added, so that both members arrive in a course
        // that is already in the state the row describes.
        course()->setHaveGroupFlag(group ? 1 : 0);
        course()->setCurrentCourseEnterType(live);
        users()->on_local_user_add(user(kLocal, localIdentity, 0, localGroup));
        users()->on_remote_user_add(member);
        // Returns the registry's own object and not a copy, so that a change made through the
        // managers, such as starting the rotating stage, reaches the very member the test looks
        // at. It can be null, which is why callers that can't be sure check it first.
        return users()->getUser(member.uid);
    }

private slots:
    void initTestCase()
    {
        // The sink comes first, so that lines logged during start-up are captured too, and the
        // debug level lets the detailed lines through that syncSendsToTheRoom() counts.
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        QVERIFY(VX::ZoneFrameWrapper::getInstance()->Init());
        // The stage manager stays unconnected here, so that nothing but the member moves.
        users()->init();
    }

    // Takes things down in the reverse order of initTestCase(): registry, then wrapper, then the
    // log sink, which stays until the end to catch what the shutdown logs.
    void cleanupTestCase()
    {
        users()->uninitialize();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::setLogSink(nullptr);
    }

    // Without this, a count of log lines could include those of an earlier row.
    void init() { LogCapture::clear(); }

    // QTest runs this after every row, even when a check failed and left the test function early.
    // A reset at the end of a test body would be skipped in that case and would spoil the rows
    // that follow.
    void cleanup()
    {
        users()->uninitialize();
        course()->uninitialize();
    }

    // The rows map out the visibility decision. A teacher is visible with no flags at all, and
    // anybody else shown here needs the stage flag. In a group course a student on stage also
    // needs a reason: a big head, the same group as a local student in a live course, or the
    // group-stage flag while the rotating stage runs for a local teacher or assistant.
    void visibility_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<uint>("group");
        QTest::addColumn<bool>("groupCourse");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("rotating");
        QTest::addColumn<uint>("localIdentity");
        QTest::addColumn<uint>("localGroup");
        QTest::addColumn<bool>("visible");

        // Cells follow the order of the columns: identity, bits, group, group course, live,
        // rotating, local identity, local group, expected result. The two group numbers are easily
        // swapped: the first is the member's, the second the local user's.
        const uint T = IDENTITY_TEACHER, S = IDENTITY_STUDENT, A = IDENTITY_ASSISTANT, O = IDENTITY_OBSERVER;
        const uint stage = USER_STATE_STAGE, gstage = USER_STATE_GROUP_STAGE, head = USER_STATE_BIG_HEAD;
        const uint pen = USER_STATE_PEN, auth = USER_STATE_AUTH;

        QTest::newRow("teacher off stage") << T << 0u << 0u << false << true << false << S << 0u << true;
        QTest::newRow("teacher off stage, group replay") << T << 0u << 3u << true << false << false << O << 0u << true;
        QTest::newRow("student off stage") << S << 0u << 0u << false << true << false << T << 0u << false;
        // The big head flag without the stage flag is not enough, although the same flag on stage
        // overrules the group rules in later rows.
        QTest::newRow("student off stage, big head") << S << head << 0u << false << true << false << T << 0u << false;
        QTest::newRow("assistant on stage, group, local observer") << A << stage << 0u << true << true << false << O << 0u << true;
        QTest::newRow("assistant off stage") << A << 0u << 0u << false << true << false << T << 0u << false;
        QTest::newRow("student on stage, plain course") << S << stage << 0u << false << true << false << S << 0u << true;
        QTest::newRow("student on stage, plain replay") << S << stage << 0u << false << false << false << T << 0u << true;
        QTest::newRow("student on stage, group replay") << S << stage << 2u << true << false << false << T << 0u << false;
        // Differs from the next row in one flag. The pen does not count as a lock in a group
        // course, so the replay hides the student, while the big head does count and shows him.
        QTest::newRow("pen does not lock in a group replay") << S << (stage | pen) << 2u << true << false << false << T << 0u << false;
        QTest::newRow("big head locks in a group replay") << S << (stage | head) << 2u << true << false << false << T << 0u << true;
        // Everything that helps a local teacher is present here (live, rotating, group stage), and
        // the observer even shares group 2, yet the student stays hidden for him.
        QTest::newRow("group live, local observer") << S << (stage | gstage) << 2u << true << true << true << O << 2u << false;
        QTest::newRow("rotating, local teacher, group stage") << S << (stage | gstage) << 2u << true << true << true << T << 0u << true;
        // Same setting as the row above without the group-stage flag: rotation by itself does not
        // show the student to a local teacher.
        QTest::newRow("rotating, local teacher, no group stage") << S << stage << 2u << true << true << true << T << 0u << false;
        QTest::newRow("rotating, local assistant, group stage") << S << (stage | gstage) << 2u << true << true << true << A << 0u << true;
        QTest::newRow("rotating, local student, same group") << S << stage << 2u << true << true << true << S << 2u << true;
        // A local student is judged by group alone: 2 against 5 hides the member even with the
        // group-stage flag set while the stage rotates.
        QTest::newRow("rotating, local student, other group") << S << (stage | gstage) << 2u << true << true << true << S << 5u << false;
        QTest::newRow("stopped, local teacher") << S << (stage | gstage) << 2u << true << true << false << T << 0u << false;
        QTest::newRow("stopped, local assistant") << S << (stage | gstage) << 2u << true << true << false << A << 0u << false;
        QTest::newRow("stopped, local student, same group") << S << stage << 2u << true << true << false << S << 2u << true;
        QTest::newRow("stopped, local student, other group") << S << stage << 2u << true << true << false << S << 5u << false;
        // Groups 2 and 5 differ and nothing rotates, so the big head is the one thing that makes
        // this student visible.
        QTest::newRow("stopped, big head of another group") << S << (stage | head) << 2u << true << true << false << S << 5u << true;
        QTest::newRow("auth locks in a plain course") << S << (stage | auth) << 0u << false << true << false << O << 0u << true;
        QTest::newRow("observer on stage, plain course") << O << stage << 0u << false << true << false << T << 0u << true;
        // 7 matches none of the four identities, so this row checks that an unrecognised number on
        // stage is still shown.
        QTest::newRow("unknown identity on stage, group live") << 7u << stage << 2u << true << true << false << S << 2u << true;
    }

    void visibility()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(uint, group);
        QFETCH(bool, groupCourse);
        QFETCH(bool, live);
        QFETCH(bool, rotating);
        QFETCH(uint, localIdentity);
        QFETCH(uint, localGroup);
        QFETCH(bool, visible);

        const QSharedPointer<PUser> member =
            setUp(localIdentity, user(kMember, identity, bits, group), groupCourse, live, localGroup);
        // Stops the row here if the registry did not list the member, before the handle is
        // dereferenced below.
        QVERIFY(member);
        // Switched on after the member was added, so the change has to reach somebody already
        // listed.
        if (rotating)
            PStageManager::getInstance()->setIsRotatingStage(true, false);
        // Rows with rotating=false don't switch the stage off themselves. This check catches a
        // rotation left over from an earlier row, which would otherwise make the visibility result
        // meaningless.
        QCOMPARE(PStageManager::getInstance()->isRotatingStage(), rotating);
        QCOMPARE(member->isVisible(), visible);
        // Deciding visibility must not alter the flags it is derived from.
        QCOMPARE(member->getInfo().state_bits, bits);
    }

    void identityPredicates_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<int>("which"); // 0 none, 1 teacher, 2 student, 3 assistant, 4 observer
        // Plain numbers stand here instead of the constants, which pins the values: the other
        // tests use the constants and would not notice if one of them changed.
        QTest::newRow("observer") << 3u << 4;
        QTest::newRow("student") << 6u << 2;
        QTest::newRow("teacher") << 9u << 1;
        QTest::newRow("assistant") << 12u << 3;
        QTest::newRow("zero") << 0u << 0;
        // 10 shares a bit with each of 3, 6, 9 and 12 (10 & 9 is 8, 10 & 6 is 2), so a predicate
        // that masked bits instead of comparing the whole value would fail on this row.
        QTest::newRow("other") << 10u << 0;
    }

    void identityPredicates()
    {
        QFETCH(uint, identity);
        QFETCH(int, which);
        PUser member(user(5, identity));
        // Checking the four predicates on every row also proves that they exclude each other: one
        // is true at most, and none for 0 and 10.
        QCOMPARE(member.isTeacher(), which == 1);
        QCOMPARE(member.isStudent(), which == 2);
        QCOMPARE(member.isAssistant(), which == 3);
        QCOMPARE(member.isObserver(), which == 4);
    }

    // None of the locking rows has the stage flag, so a lock depends on the flag and the kind of
    // course and not on being on stage. Pen and auth lock in a plain course, while in a group
    // course even both together don't.
    void rotateLock_data()
    {
        QTest::addColumn<bool>("groupCourse");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("locked");
        QTest::newRow("plain, pen") << false << uint(USER_STATE_PEN) << true;
        QTest::newRow("plain, auth") << false << uint(USER_STATE_AUTH) << true;
        QTest::newRow("plain, big head") << false << uint(USER_STATE_BIG_HEAD) << true;
        QTest::newRow("plain, mic and stage") << false << uint(USER_STATE_MIC | USER_STATE_STAGE) << false;
        QTest::newRow("group, pen and auth") << true << uint(USER_STATE_PEN | USER_STATE_AUTH) << false;
        QTest::newRow("group, big head") << true << uint(USER_STATE_BIG_HEAD) << true;
    }

    void rotateLock()
    {
        QFETCH(bool, groupCourse);
        QFETCH(uint, bits);
        QFETCH(bool, locked);
        // The member is given no course of its own: isRotateLocked() goes by the mode of the
        // shared course manager, which is therefore set before the question is asked.
        course()->setHaveGroupFlag(groupCourse ? 1 : 0);
        PUser member(user(5, IDENTITY_STUDENT, bits));
        QCOMPARE(member.isRotateLocked(), locked);
    }

    // In a group course the flags for mic and auth are refused, while stage, big head and group
    // stage are accepted.
    void visibleType_data()
    {
        QTest::addColumn<uint>("flag");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("valid");
        QTest::newRow("stage, group") << uint(USER_STATE_STAGE) << true << true;
        QTest::newRow("mic, plain") << uint(USER_STATE_MIC) << false << true;
        QTest::newRow("pen, plain") << uint(USER_STATE_PEN) << false << true;
        QTest::newRow("mic, group") << uint(USER_STATE_MIC) << true << false;
        QTest::newRow("auth, group") << uint(USER_STATE_AUTH) << true << false;
        QTest::newRow("big head, group") << uint(USER_STATE_BIG_HEAD) << true << true;
        QTest::newRow("group stage, group") << uint(USER_STATE_GROUP_STAGE) << true << true;
    }

    void visibleType()
    {
        QFETCH(uint, flag);
        QFETCH(bool, group);
        QFETCH(bool, valid);
        // A static function that gets the course mode as an argument, so unlike rotateLock() this
        // test needs no course set up.
        QCOMPARE(PUser::isVisibleType(UserStateFlag(flag), group), valid);
    }

    // The last three columns are the resulting bits, the number of signals and the change types
    // merged into that signal. One call gives at most one signal, however many flags it touched.
    void setStates_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QList<UserStateFlag>>("flags");
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("allMicOpen");
        QTest::addColumn<uint>("after");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<int>("types");

        const uint mic = USER_STATE_MIC, stage = USER_STATE_STAGE, head = USER_STATE_BIG_HEAD;
        const uint pen = USER_STATE_PEN, auth = USER_STATE_AUTH, chat = USER_STATE_CHAT, kick = USER_STATE_KICK;
        const QList<UserStateFlag> stageOnly{USER_STATE_STAGE};

        // Clearing the stage of a student also clears mic, big head, pen and auth; chat is no
        // companion and is the one bit left. Each bit that really went adds its type, and
        // visibility is reported because a student off stage is hidden.
        QTest::newRow("clearing stage takes the companions")
            << uint(IDENTITY_STUDENT) << (mic | stage | head | pen | auth | chat) << stageOnly << false << false << chat
            << 1
            << int(PUser::StageChanged | PUser::MicChanged | PUser::BigHeadChanged | PUser::PenChanged
                   | PUser::AuthChanged | PUser::VisibleChanged);
        QTest::newRow("companions already clear add no type")
            << uint(IDENTITY_STUDENT) << (mic | stage) << stageOnly << false << false << 0u << 1
            << int(PUser::StageChanged | PUser::MicChanged | PUser::VisibleChanged);
        // With the teacher only the stage bit goes. VisibleChanged is missing from the types
        // because a teacher is visible with or without the stage.
        QTest::newRow("the teacher keeps the companions")
            << uint(IDENTITY_TEACHER) << (mic | stage | pen) << stageOnly << false << false << (mic | pen) << 1
            << int(PUser::StageChanged);
        // Two inputs work together: the room-wide open-mic state and setting the stage. The next
        // row has the first one off and gets the stage bit alone.
        QTest::newRow("setting stage opens the mic when all mics are open")
            << uint(IDENTITY_STUDENT) << 0u << stageOnly << true << true << (stage | mic) << 1
            << int(PUser::StageChanged | PUser::MicChanged | PUser::VisibleChanged);
        QTest::newRow("setting stage alone") << uint(IDENTITY_STUDENT) << 0u << stageOnly << true << false << stage << 1
                                             << int(PUser::StageChanged | PUser::VisibleChanged);
        QTest::newRow("stage already set") << uint(IDENTITY_STUDENT) << stage << stageOnly << true << false << stage << 0
                                           << 0;
        // Kick is the exception to the rule that an unchanged flag is silent. Listing it twice
        // still gives one signal.
        QTest::newRow("kick on a kicked member still reports")
            << uint(IDENTITY_STUDENT) << kick << QList<UserStateFlag>{USER_STATE_KICK, USER_STATE_KICK} << true << false
            << kick << 1 << int(PUser::KickChanged);
        // The signal is sent with an empty set of types, so a listener that filters by type learns
        // of a chat change only from the bits in the third argument.
        QTest::newRow("chat alone gives no chat type")
            << uint(IDENTITY_STUDENT) << 0u << QList<UserStateFlag>{USER_STATE_CHAT} << true << false << chat << 1 << 0;
        QTest::newRow("clearing a clear chat flag is silent")
            << uint(IDENTITY_STUDENT) << 0u << QList<UserStateFlag>{USER_STATE_CHAT} << false << false << 0u << 0 << 0;
        QTest::newRow("pen and auth together")
            << uint(IDENTITY_STUDENT) << stage << QList<UserStateFlag>{USER_STATE_PEN, USER_STATE_AUTH} << true << false
            << (stage | pen | auth) << 1 << int(PUser::PenChanged | PUser::AuthChanged);
        // 0 has no bit, 3 has two and 256 is a single bit outside the known flags. These three are
        // skipped one by one, and the valid mic entry after them still takes effect.
        QTest::newRow("entries that are not one known bit are refused")
            << uint(IDENTITY_STUDENT) << 0u
            << QList<UserStateFlag>{UserStateFlag(0), UserStateFlag(3), UserStateFlag(256), USER_STATE_MIC} << true
            << false << mic << 1 << int(PUser::MicChanged);
        // Neither flag puts the student on stage, so he stays hidden and no VisibleChanged is
        // added.
        QTest::newRow("group stage and big head")
            << uint(IDENTITY_STUDENT) << 0u << QList<UserStateFlag>{USER_STATE_GROUP_STAGE, USER_STATE_BIG_HEAD}
            << true << false << (uint(USER_STATE_GROUP_STAGE) | head) << 1
            << int(PUser::GroupStageChanged | PUser::BigHeadChanged);
    }

    void setStates()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(QList<UserStateFlag>, flags);
        QFETCH(bool, set);
        QFETCH(bool, allMicOpen);
        QFETCH(uint, after);
        QFETCH(int, emitted);
        QFETCH(int, types);

        course()->setRoomMicOpenState(allMicOpen);
        const QSharedPointer<PUser> member = setUp(IDENTITY_TEACHER, user(kMember, identity, bits));
        // Attached after setUp(), so signals from adding the member are not counted.
        QSignalSpy spy(member.data(), &PUser::sigDataChanged);
        // The last argument keeps the change local. Sending to the room is covered by
        // syncSendsToTheRoom().
        member->setStates(flags, set, false);
        QCOMPARE(member->getInfo().state_bits, after);
        QCOMPARE(spy.count(), emitted);
        // With no signal expected the spy is empty, and reading its first entry would be out of
        // range.
        if (emitted) {
            QCOMPARE(spy.at(0).at(0).toUInt(), kMember);
            QCOMPARE(int(typesOf(spy.at(0))), types);
            QCOMPARE(spy.at(0).at(2).value<uint32_t>(), after);
        }
        // setUp() made a plain course here, so the visibility rule shrinks to: on stage, or a
        // teacher.
        QCOMPARE(member->isVisible(), (after & USER_STATE_STAGE) != 0 || identity == IDENTITY_TEACHER);
    }

    void setRotatedWithoutSync_data()
    {
        QTest::addColumn<bool>("groupCourse");
        QTest::addColumn<bool>("allMicOpen");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<uint>("after");

        const uint mic = USER_STATE_MIC, stage = USER_STATE_STAGE, gstage = USER_STATE_GROUP_STAGE;
        QTest::newRow("plain, on") << false << false << 0u << true << stage;
        QTest::newRow("plain, on, mics open") << false << true << 0u << true << (stage | mic);
        QTest::newRow("plain, off") << false << false << (stage | mic) << false << 0u;
        // In a group course switching on sets two flags, but switching off, in the next row, takes
        // back the group stage alone and leaves stage and mic. In a plain course, switching off
        // clears both stage and mic.
        QTest::newRow("group, on") << true << false << 0u << true << (stage | gstage);
        QTest::newRow("group, off keeps stage") << true << false << (stage | gstage | mic) << false << (stage | mic);
    }

    void setRotatedWithoutSync()
    {
        QFETCH(bool, groupCourse);
        QFETCH(bool, allMicOpen);
        QFETCH(uint, bits);
        QFETCH(bool, enable);
        QFETCH(uint, after);
        course()->setHaveGroupFlag(groupCourse ? 1 : 0);
        course()->setRoomMicOpenState(allMicOpen);
        PUser member(user(kMember, IDENTITY_STUDENT, bits, 2));
        QVERIFY(member.setRotated(enable, false));
        QCOMPARE(member.getInfo().state_bits, after);
    }

    void updateData()
    {
        PUser member(user(kMember, IDENTITY_STUDENT, USER_STATE_MIC));
        QSignalSpy spy(&member, &PUser::sigDataChanged);
        // With false as second argument, data for another uid is refused as a whole: the old uid
        // stays and no signal is sent.
        member.UpdateData(user(kMember + 1, IDENTITY_TEACHER), false);
        QCOMPARE(member.getInfo().uid, kMember);
        QCOMPARE(spy.count(), 0);

        member.UpdateData(user(kMember, IDENTITY_STUDENT, USER_STATE_STAGE, 4, "renamed"), false);
        QCOMPARE(member.getInfo().state_bits, uint(USER_STATE_STAGE));
        QCOMPARE(QString::fromStdString(member.getInfo().nick_name), QStringLiteral("renamed"));
        QCOMPARE(spy.count(), 1);
        // A full update is reported as one AllDataChanged and not as single flag types, and its
        // third argument is an empty string, so a listener has to read the member itself.
        QCOMPARE(int(typesOf(spy.at(0))), int(PUser::AllDataChanged));
        QCOMPARE(spy.at(0).at(2), QVariant(QString()));

        // With true the uid check is lifted and the object takes over the other member's identity.
        member.UpdateData(user(kMember + 1, IDENTITY_TEACHER), true);
        QCOMPARE(member.getInfo().uid, kMember + 1);
        QCOMPARE(spy.count(), 2);
    }

    // The expected signal counts run on through the whole test, so a step inserted in the middle
    // shifts each number after it.
    void counters()
    {
        PUser member(user(kMember, IDENTITY_STUDENT));
        QSignalSpy spy(&member, &PUser::sigDataChanged);

        // Values other than 0 and 1 count as 0. The member is at 0 already, so nothing changes and
        // nothing is sent.
        member.setAFKState(2);
        QCOMPARE(member.getAFKState(), 0u);
        QCOMPARE(spy.count(), 0);
        member.setAFKState(1);
        member.setAFKState(1);
        QVERIFY(member.isAFK());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(typesOf(spy.last())), int(PUser::AFKChanged));
        // The same rule from the other side: 7 is taken as 0, and as the state was 1 this is a
        // real change with a signal.
        member.setAFKState(7);
        QCOMPARE(member.getAFKState(), 0u);
        QCOMPARE(spy.count(), 2);

        // The value is a set of bits: 2 is binary 10, so flag 1 is on and flag 0 off.
        member.setDevAuthState(2);
        QVERIFY(!member.isDevAuthFlag0());
        QVERIFY(member.isDevAuthFlag1());
        member.setDevAuthState(2);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(int(typesOf(spy.last())), int(PUser::DevAuthChanged));

        member.setPraiseCount(0, true);
        QCOMPARE(spy.count(), 3);
        // The second argument picks the type of the signal: true reports a praise just given,
        // false a corrected count. An unchanged count is silent in either case.
        member.setPraiseCount(3, true);
        QCOMPARE(int(typesOf(spy.last())), int(PUser::Praised));
        member.setPraiseCount(3, true);
        QCOMPARE(spy.count(), 4);
        member.setPraiseCount(5, false);
        QCOMPARE(int(typesOf(spy.last())), int(PUser::PraiseCountChanged));
        QCOMPARE(member.getPraiseCount(), 5);

        // A raised hand is an event and not a state, so two calls in a row give two signals: 5
        // becomes 7.
        member.doHandup();
        member.doHandup();
        QCOMPARE(spy.count(), 7);
        QCOMPARE(int(typesOf(spy.last())), int(PUser::Handup));
        QCOMPARE(spy.last().at(2), QVariant(QString()));
    }

    void setLeft_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("visibleAfter");
        QTest::newRow("student") << uint(IDENTITY_STUDENT) << false;
        QTest::newRow("assistant") << uint(IDENTITY_ASSISTANT) << false;
        QTest::newRow("observer") << uint(IDENTITY_OBSERVER) << false;
        QTest::newRow("teacher") << uint(IDENTITY_TEACHER) << true;
    }

    void setLeft()
    {
        QFETCH(uint, identity);
        QFETCH(bool, visibleAfter);
        PUser member(user(kMember, identity, USER_STATE_STAGE | USER_STATE_MIC | USER_STATE_BIG_HEAD));
        QSignalSpy spy(&member, &PUser::sigDataChanged);
        member.setLeft();
        // Leaving replaces the bits as a whole: stage, mic and big head go, and kick is the one
        // flag left.
        QCOMPARE(member.getInfo().state_bits, uint(USER_STATE_KICK));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(typesOf(spy.at(0))), int(PUser::VisibleChanged));
        // The signal carries false for the teacher too, whereas isVisible() still answers true for
        // him, as the table says.
        QCOMPARE(spy.at(0).at(2), QVariant(false));
        QCOMPARE(member.isVisible(), visibleAfter);
    }

    void rotatingStageChangesVisibility()
    {
        // A local teacher in a live group course sees a group-stage student only while
        // the rotating stage runs.
        const QSharedPointer<PUser> member = setUp(
            IDENTITY_TEACHER, user(kMember, IDENTITY_STUDENT, USER_STATE_STAGE | USER_STATE_GROUP_STAGE, 2), true);
        // Brings the visibility up to date before the spies are attached, so that the count of 1
        // below belongs to the rotation alone.
        member->updateVisible();
        QVERIFY(!member->isVisible());
        QSignalSpy spy(member.data(), &PUser::sigDataChanged);
        // The same change is watched twice, on the member and on the registry that passes it on,
        // because listeners may be connected to either.
        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        PStageManager::getInstance()->setIsRotatingStage(true, false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(typesOf(spy.at(0))), int(PUser::VisibleChanged));
        QCOMPARE(relayed.count(), 1);
        QVERIFY(member->isVisible());
        // Setting the state it already has must not notify the member again, so the count stays at
        // 1.
        PStageManager::getInstance()->setIsRotatingStage(true, false);
        QCOMPARE(spy.count(), 1);
        PStageManager::getInstance()->setIsRotatingStage(false, false);
        QCOMPARE(spy.count(), 2);
        QVERIFY(!member->isVisible());
    }

    void logForms()
    {
        PUser member(user(7, IDENTITY_STUDENT, USER_STATE_MIC | USER_STATE_STAGE, 3, "Li"));
        // The whole line is compared, including order and punctuation, so any new field in the log
        // form has to be added here. Mic (1) and stage (2) give state_bits=3 and the binary form
        // 00000011b.
        QCOMPARE(member.toLogString(),
                 QStringLiteral("m_visible=true,m_praiseCount=0,state_bit_str=mic=true,stage=true,chat=false,"
                                "kick=false,auth=false,pen=false,big_head=false,group_stage=false,bin=00000011b,"
                                "m_afkState=0,m_devAuthStateBits=0,m_userInfo=uid=7,identity=6,nick_name=Li,"
                                "group_id=3,group_name=group,state_bits=3,state_bits_bin=00000011b"));
    }

    // What a member sends to the room: through the wrapper into our in-process room.
    void syncSendsToTheRoom()
    {
        ModelTest::Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(kMember, IDENTITY_STUDENT));
        QVERIFY(room.ensureHelper());
        // With all mics open, going on stage also opens the mic, which is why the room is expected
        // to answer with both flags.
        course()->setRoomMicOpenState(true);
        const QSharedPointer<PUser> member = users()->getUser(kMember);
        QVERIFY(member);

        // Rotating on in a plain course only asks the room; the member follows its echo.
        member->setRotated(true, true);
        // Checked before settle(), so it proves that the call did not touch the member itself. The
        // chat flag was there from joining.
        QCOMPARE(member->getInfo().state_bits, uint(OrvixSdk::USER_STATE_CHAT));
        ModelTest::settle();
        QCOMPARE(room.roomBits(kMember), uint(USER_STATE_STAGE | USER_STATE_MIC | USER_STATE_CHAT));
        QCOMPARE(member->getInfo().state_bits, uint(USER_STATE_STAGE | USER_STATE_MIC | USER_STATE_CHAT));

        // Clearing the stage sends the companions that were set.
        member->setStates({USER_STATE_STAGE}, false, true);
        // Unlike the rotation above, setStates() changes the member at once and the room follows
        // after settle().
        QCOMPARE(member->getInfo().state_bits, uint(USER_STATE_CHAT));
        ModelTest::settle();
        QCOMPARE(room.roomBits(kMember), uint(USER_STATE_CHAT));

        // Nothing changed: nothing is sent.
        LogCapture::clear();
        member->setStates({USER_STATE_STAGE}, false, true);
        QCOMPARE(LogCapture::count(QStringLiteral("SetUserCtlValue")), 0);

        // Kick is sent every time, even on a member already kicked.
        member->setStates({USER_STATE_KICK}, true, true);
        member->setStates({USER_STATE_KICK}, true, true);
        // The kicked flag is already set at the second call, and the command still has to appear
        // twice. The text contains the uid and the flag value 8.
        QCOMPARE(LogCapture::count(QStringLiteral("uid=200,flags=c1(8),on=true")), 2);
        room.leave();
    }
};

// The class is declared in a source file and not in a header, so the moc output has to be included
// in this file for the test to link.
VX_TEST_CORE_MAIN(TestPUser)
#include "tst_puser.moc"
