#include "logcapture.h"
#include "testenvironment.h"

#include "httpserver.h"
#include "modeltestsupport.h"

#include "base/logfront.h"
#include "kevrin/http/globalnetworkmanager.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace OrvixSdk;
using ModelTest::Classroom;
using ModelTest::user;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocal = 100;

// A body that is not valid JSON gives an empty object, so a comparison with the expected fields
// fails cleanly instead of crashing.
QJsonObject bodyOf(const VX::Test::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TestPUserManager : public QObject {
    Q_OBJECT

private:
    // One server serves the whole run. Cases that need an answer have to stand before
    // praiseWhenTheServiceIsDown(), which stops it for good.
    HttpServer m_server;

    PUserManager* users() { return PUserManager::getInstance(); }
    PCourseManager* course() { return PCourseManager::getInstance(); }

    // Counts list entries instead of using getUser(), which returns a single member and would hide
    // a duplicate.
    int countOf(uint uid)
    {
        int n = 0;
        for (const QSharedPointer<PUser>& u : users()->getUserList())
            n += u->getInfo().uid == uid ? 1 : 0;
        return n;
    }

    // Loads an allowance and counts from the service.
    void loadPraise(const QByteArray& reply)
    {
        m_server.setReply("/course/praise", HttpScript::text(200, reply));
        // The server counts requests across calls, so the wait below is for one more than before
        // and works whether or not the case cleared the list.
        const int before = m_server.requestCount();
        users()->requestPraise();
        // A failed check in a helper leaves the helper alone, not the test that called it; the
        // caller then goes on and fails at its own comparison.
        QVERIFY(m_server.waitForRequests(before + 1, 5000));
        // A request seen by the server is not yet an answer applied to the registry. Leaving out
        // this second wait would let the caller read the old counts.
        QVERIFY(waitForAnswers());
    }

    // Every request object of the registry goes once its answer was handled.
    bool waitForAnswers(int timeoutMs = 5000)
    {
        // Uses the object tree as a list of pending work: request objects are direct children of
        // the registry and vanish once handled, so no children means nothing is open. An object
        // parented to the registry for good would make this run into its timeout. The wait runs
        // the event loop, which the answers need.
        return QTest::qWaitFor(
            [this] { return users()->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).isEmpty(); },
            timeoutMs);
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        QVERIFY(m_server.start());
        // The address goes into the environment before the network thread and the model start, so
        // that requests go to the loopback server. It is known only after start(), which is why
        // the server comes first.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase()
    {
        // The model goes first, since it issues requests, then the network thread that carries
        // them, and last the server that answers.
        ModelTest::stopModel();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        users()->uninitialize();
        course()->uninitialize();
        // The count survives a reset; start every case from 0.
        users()->updateStudentCount();
        // Recounting an emptied registry must give 0. Should a member survive the reset, the
        // failure shows here and not in a later count.
        QCOMPARE(users()->getStudentCount(), 0);
        m_server.clearRequests();
        LogCapture::clear();
    }

    void cleanup() { users()->uninitialize(); }

    // Entering a class initialises the registry again: nothing of the earlier class stays.
    void initClearsAnEarlierClass()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QCOMPARE(users()->getUserList().size(), 2);
        // Leaving the room does not empty the registry: both members are still listed after the
        // events have been handled. The clearing is done by init(), below.
        VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
        ModelTest::settle();
        QCOMPARE(users()->getUserList().size(), 2);
        users()->init();
        QVERIFY(users()->getUserList().isEmpty());
        // Without a local member getLocalUser() still gives an object, with uid 0, so callers can
        // read it without a null check.
        QCOMPARE(users()->getLocalUser()->getInfo().uid, 0u);
        // Still connected once: a new class fills the registry again, each member once.
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QCOMPARE(countOf(kLocal), 1);
    }

    // Each script line is a small command: "join uid identity group", "set uid bits" or "leave
    // uid". The deleted column holds "uid:visible", the visibility at the moment of leaving, and
    // counts lists every value the count signal should carry, in order. The local user, uid 100,
    // enters before the script and so leads each added list.
    void membersComeAndGo_data()
    {
        QTest::addColumn<bool>("groupCourse");
        QTest::addColumn<uint>("localIdentity");
        QTest::addColumn<uint>("localGroup");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<uint>>("added");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QList<int>>("counts");

        const uint T = IDENTITY_TEACHER, S = IDENTITY_STUDENT, O = IDENTITY_OBSERVER;
        // Traced: 200 joins (1), 201 joins (2), 300 is an assistant and changes nothing, 200
        // leaves (1). This gives the three values 1, 2, 1.
        QTest::newRow("plain, local teacher")
            << false << T << 0u << QStringList{"join 200 6 0", "join 201 6 0", "join 300 12 0", "leave 200"}
            << QList<uint>{100, 200, 201, 300} << QStringList{"200:false"} << QList<int>{1, 2, 1};
        QTest::newRow("plain, a local student counts himself")
            << false << S << 0u << QStringList{"join 201 6 0", "leave 201"} << QList<uint>{100, 201}
            << QStringList{"201:false"} << QList<int>{1, 2, 1};
        // "set 200 2" puts the student on stage, so he is visible when he goes and the signal says
        // true. Going on stage does not affect the count.
        QTest::newRow("a member on stage leaves visible")
            << false << T << 0u << QStringList{"join 200 6 0", "set 200 2", "leave 200"} << QList<uint>{100, 200}
            << QStringList{"200:true"} << QList<int>{1, 0};
        // The local student is in group 2 and counts himself (1) and 200 of his group (2). 201,
        // 202 and 203 are in group 3 and don't count, until 202 gets the big head flag, 32, and
        // makes it 3.
        QTest::newRow("group, local student: own group and big heads")
            << true << S << 2u
            << QStringList{"join 200 6 2", "join 201 6 3", "join 202 6 3", "set 202 32", "join 203 6 3"}
            << QList<uint>{100, 200, 201, 202, 203} << QStringList{} << QList<int>{1, 2, 3};
        // Members of groups 3 and 4 come and go without touching the count of group 2, so the one
        // signal is from the local student's own arrival.
        QTest::newRow("group, a leave and a join of others keep the count")
            << true << S << 2u << QStringList{"join 201 6 3", "leave 201", "join 202 6 4"}
            << QList<uint>{100, 201, 202} << QStringList{"201:false"} << QList<int>{1};
        QTest::newRow("group, local teacher counts everybody")
            << true << T << 0u << QStringList{"join 200 6 2", "join 201 6 3"} << QList<uint>{100, 200, 201}
            << QStringList{} << QList<int>{1, 2};
        // A local observer in a group course gets no count signal at all, whereas the next row
        // shows that he does count students in a plain course.
        QTest::newRow("group, local observer counts nothing")
            << true << O << 0u << QStringList{"join 200 6 2", "join 201 6 3", "leave 200"}
            << QList<uint>{100, 200, 201} << QStringList{"200:false"} << QList<int>{};
        QTest::newRow("plain, local observer counts students")
            << false << O << 0u << QStringList{"join 200 6 0"} << QList<uint>{100, 200} << QStringList{}
            << QList<int>{1};
    }

    void membersComeAndGo()
    {
        QFETCH(bool, groupCourse);
        QFETCH(uint, localIdentity);
        QFETCH(uint, localGroup);
        QFETCH(QStringList, script);
        QFETCH(QList<uint>, added);
        QFETCH(QStringList, deleted);
        QFETCH(QList<int>, counts);

        course()->setHaveGroupFlag(groupCourse ? 1 : 0);
        // The spies have to exist before room.enter(), because the local user's arrival is part of
        // the expected lists.
        QSignalSpy addSpy(users(), &PUserManager::sigUserAdd);
        QSignalSpy localSpy(users(), &PUserManager::sigLocalUserAdded);
        QSignalSpy delSpy(users(), &PUserManager::sigUserDel);
        QSignalSpy countSpy(users(), &PUserManager::sigStudentCountChanged);

        Classroom room;
        QVERIFY(room.enter(kLocal, localIdentity, localGroup));
        for (const QString& line : qAsConst(script)) {
            // A word other than join, set or leave matches no branch and is passed over silently,
            // so a typo in a script shows up only as a wrong result.
            const QStringList op = line.split(QLatin1Char(' '));
            const uint uid = op.at(1).toUInt();
            if (op.at(0) == QLatin1String("join"))
                QVERIFY2(room.join(uid, op.at(2).toUInt(), op.at(3).toUInt()), qPrintable(line));
            else if (op.at(0) == QLatin1String("set"))
                QVERIFY2(room.roomSets(uid, op.at(2).toUInt(), true), qPrintable(line));
            else if (op.at(0) == QLatin1String("leave"))
                QVERIFY2(room.leaveMember(uid), qPrintable(line));
        }

        QList<uint> gotAdded;
        for (const QList<QVariant>& e : qAsConst(addSpy)) {
            const uint uid = e.at(0).value<QSharedPointer<PUser>>()->getInfo().uid;
            // The room may bring in a helper member of its own that no script mentions, so it is
            // taken out before comparing.
            if (uid != Classroom::kHelper)
                gotAdded << uid;
        }
        QCOMPARE(gotAdded, added);
        QCOMPARE(localSpy.count(), 1);
        // The signal has to hand out the very object getLocalUser() returns, not a second one with
        // the same data.
        QCOMPARE(localSpy.at(0).at(0).value<QSharedPointer<PUser>>(), users()->getLocalUser());
        QCOMPARE(users()->getLocalUser()->getInfo().uid, kLocal);

        QStringList gotDeleted;
        for (const QList<QVariant>& e : qAsConst(delSpy))
            gotDeleted << QStringLiteral("%1:%2").arg(e.at(0).toUInt()).arg(e.at(1).toBool() ? "true" : "false");
        QCOMPARE(gotDeleted, deleted);

        QList<int> gotCounts;
        for (const QList<QVariant>& e : qAsConst(countSpy))
            gotCounts << e.at(0).toInt();
        QCOMPARE(gotCounts, counts);
        // A row without count signals expects 0, the value init() started from.
        QCOMPARE(users()->getStudentCount(), counts.isEmpty() ? 0 : counts.last());

        // Whoever left is gone from the registry, whoever stayed is listed once.
        for (const QString& d : qAsConst(deleted))
            QVERIFY(!users()->getUser(d.section(QLatin1Char(':'), 0, 0).toUInt()));
        for (const uint uid : qAsConst(added)) {
            // The entry may carry either visibility, so both spellings are looked up to tell who
            // left.
            const bool left = deleted.contains(QStringLiteral("%1:true").arg(uid))
                || deleted.contains(QStringLiteral("%1:false").arg(uid));
            QCOMPARE(countOf(uid), left ? 0 : 1);
        }
    }

    void leavingMemberIsMarkedGone()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT, 0, USER_STATE_STAGE | USER_STATE_MIC));
        // This handle keeps the object alive after the registry has dropped it; without it there
        // would be nothing left to inspect.
        QSharedPointer<PUser> member = users()->getUser(200);
        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        QVERIFY(room.leaveMember(200));
        QCOMPARE(member->getInfo().state_bits, uint(USER_STATE_KICK));
        QVERIFY(!member->isVisible());
        QVERIFY(!relayed.isEmpty());
        // The registry still passes on the leaving member's own last signal, so listeners hear of
        // the lost visibility.
        QCOMPARE(relayed.last().at(0).toUInt(), 200u);
        QCOMPARE(int(relayed.last().at(1).value<PUser::ChangeTypes>()), int(PUser::VisibleChanged));
        // Only the test holds the member now; it goes with the last handle.
        QPointer<PUser> watch(member.data());
        // A spy on sigDataChanged stores a uid, types and a value, not a handle. A spy on
        // sigUserAdd would store a shared pointer, keep the member alive and break this check.
        member.reset();
        QVERIFY(watch.isNull());
    }

    void stateEventsFollowTheRoom()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        QVERIFY(room.roomSets(200, USER_STATE_STAGE | USER_STATE_PEN | USER_STATE_CHAT, true));
        const QSharedPointer<PUser> member = users()->getUser(200);
        QCOMPARE(member->getInfo().state_bits, uint(USER_STATE_STAGE | USER_STATE_PEN | USER_STATE_CHAT));
        // Chat is already on from joining, so stage and pen are the real changes. Only a lower
        // bound is checked, as the exact number of signals is not part of the rule.
        QVERIFY(relayed.count() >= 2);

        VX::ZoneFrameWrapper* w = VX::ZoneFrameWrapper::getInstance();
        // Emits the wrapper's signals directly, so these steps test the registry's slots without
        // the room.
        emit w->signal_on_user_afk_state_changed(200, 1);
        emit w->signal_on_user_dev_auth_state_changed(200, 3);
        emit w->signal_on_user_handup(200);
        QVERIFY(member->isAFK());
        // 3 is binary 11, so both device flags are on.
        QVERIFY(member->isDevAuthFlag0() && member->isDevAuthFlag1());
        QCOMPARE(int(relayed.last().at(1).value<PUser::ChangeTypes>()), int(PUser::Handup));

        // Events for a member who is not listed change nothing and are logged.
        LogCapture::clear();
        const int before = relayed.count();
        emit w->signal_on_user_afk_state_changed(999, 1);
        emit w->signal_on_user_handup(999);
        emit w->signal_on_user_stage_state_change(999, true);
        QCOMPARE(relayed.count(), before);
        QCOMPARE(LogCapture::count(QStringLiteral("user is not found:uid=999,state=1")), 1);
        // Three events name uid 999, and this text is expected twice. The line above checks that
        // one of them also reports the state it came with.
        QCOMPARE(LogCapture::count(QStringLiteral("user is not found:uid=999")), 2);
    }

    void remoteRejoinUpdatesInPlace()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        const QSharedPointer<PUser> member = users()->getUser(200);
        // Gives the member one praise beforehand. The count is not part of the data that arrives
        // with a rejoin, so it has to survive the update.
        VX::ZoneFrameWrapper::getInstance()->OnUserPraised(200);
        QSignalSpy addSpy(users(), &PUserManager::sigUserAdd);
        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        QSignalSpy countSpy(users(), &PUserManager::sigStudentCountChanged);
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT, USER_STATE_STAGE, 0, "again"));
        QCOMPARE(addSpy.count(), 0);
        // The same object is updated, so handles held elsewhere stay valid and see the new name.
        QCOMPARE(users()->getUser(200), member);
        QCOMPARE(countOf(200), 1);
        QCOMPARE(QString::fromStdString(member->getInfo().nick_name), QStringLiteral("again"));
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(int(relayed.at(0).at(1).value<PUser::ChangeTypes>()), int(PUser::AllDataChanged));
        QCOMPARE(member->getPraiseCount(), 1);
        // He was counted before and is a student still, so a rejoin must not report a count.
        QCOMPARE(countSpy.count(), 0);
    }

    void secondLocalJoinKeepsOneEntry()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_STUDENT));
        const QSharedPointer<PUser> local = users()->getLocalUser();
        QSignalSpy addSpy(users(), &PUserManager::sigUserAdd);
        QSignalSpy localSpy(users(), &PUserManager::sigLocalUserAdded);
        QSignalSpy countSpy(users(), &PUserManager::sigStudentCountChanged);
        users()->on_local_user_add(user(kLocal, IDENTITY_STUDENT, USER_STATE_STAGE));
        QCOMPARE(countOf(kLocal), 1);
        QCOMPARE(addSpy.count(), 0);
        // The two signals differ here: sigUserAdd reports a new list entry and stays silent, while
        // sigLocalUserAdded is sent on every local join, even when the entry was there already.
        QCOMPARE(localSpy.count(), 1);
        QCOMPARE(users()->getLocalUser(), local);
        QCOMPARE(users()->getLocalUser()->getInfo().state_bits, uint(USER_STATE_STAGE));
        QCOMPARE(users()->getStudentCount(), 1);
        QCOMPARE(countSpy.count(), 0);
    }

    void leaveOfAnUnlistedMember()
    {
        QSignalSpy delSpy(users(), &PUserManager::sigUserDel);
        users()->on_del_user(user(555, IDENTITY_STUDENT));
        // The removal signal is sent for a uid nobody knows too, with visible=false, so listeners
        // must cope with one they have never seen.
        QCOMPARE(delSpy.count(), 1);
        QCOMPARE(delSpy.at(0).at(0).toUInt(), 555u);
        QCOMPARE(delSpy.at(0).at(1).toBool(), false);
        QCOMPARE(LogCapture::count(QStringLiteral("user is not found:user_info=uid=555")), 1);
    }

    void praiseCountComesBackWithTheMember()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        VX::ZoneFrameWrapper::getInstance()->OnUserPraised(200);
        VX::ZoneFrameWrapper::getInstance()->OnUserPraised(200);
        // A praise for somebody absent is still counted.
        VX::ZoneFrameWrapper::getInstance()->OnUserPraised(777);
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 2);
        QVERIFY(room.leaveMember(200));
        // Attached before the member returns, so the signal that restores his count is recorded.
        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 2);
        bool sawCount = false;
        // Looks for the type anywhere in the list, since a join can send other changes before or
        // after it.
        for (const QList<QVariant>& e : qAsConst(relayed))
            sawCount |= e.at(1).value<PUser::ChangeTypes>() == PUser::PraiseCountChanged;
        QVERIFY(sawCount);
        // The praise for 777 came while he was absent. Counts are kept by uid apart from the
        // member objects, so he finds it when he joins.
        QVERIFY(room.join(777, IDENTITY_STUDENT));
        QCOMPARE(users()->getUser(777)->getPraiseCount(), 1);
    }

    void teacherIsTheFirstToArrive()
    {
        users()->on_remote_user_add(user(300, IDENTITY_STUDENT));
        // Unlike getLocalUser(), this gives null when there is nobody to return.
        QVERIFY(!users()->getTeacher());
        users()->on_remote_user_add(user(301, IDENTITY_TEACHER));
        users()->on_remote_user_add(user(302, IDENTITY_TEACHER));
        // Arrival order decides: the second teacher does not replace 301.
        QCOMPARE(users()->getTeacher()->getInfo().uid, 301u);
    }

    void concernedMembers_data()
    {
        QTest::addColumn<bool>("groupCourse");
        QTest::addColumn<uint>("localIdentity");
        QTest::addColumn<uint>("localGroup");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("group");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("concerned");

        const uint T = IDENTITY_TEACHER, S = IDENTITY_STUDENT, A = IDENTITY_ASSISTANT, O = IDENTITY_OBSERVER;
        // uid 0 is refused even in a plain course, where the next row accepts a student of another
        // group.
        QTest::newRow("uid 0") << false << T << 0u << 0u << S << 0u << 0u << false;
        QTest::newRow("plain course") << false << S << 2u << 200u << S << 3u << 0u << true;
        QTest::newRow("group, member teacher") << true << S << 2u << 200u << T << 3u << 0u << true;
        QTest::newRow("group, member assistant") << true << S << 2u << 200u << A << 3u << 0u << true;
        QTest::newRow("group, local teacher") << true << T << 0u << 200u << S << 3u << 0u << true;
        QTest::newRow("group, local assistant") << true << A << 0u << 200u << S << 3u << 0u << true;
        // 32 is the big head flag. It overrules the different groups, 3 against 2, just as it does
        // for the student count.
        QTest::newRow("group, big head elsewhere") << true << S << 2u << 200u << S << 3u << 32u << true;
        QTest::newRow("group, same group") << true << S << 2u << 200u << S << 2u << 0u << true;
        QTest::newRow("group, other group") << true << S << 2u << 200u << S << 3u << 0u << false;
        // A local observer gets no wider view than a student: like him, he is bound to his own
        // group, whereas teacher and assistant are concerned with everybody.
        QTest::newRow("group, local observer of another group") << true << O << 2u << 200u << S << 3u << 0u << false;
    }

    void concernedMembers()
    {
        QFETCH(bool, groupCourse);
        QFETCH(uint, localIdentity);
        QFETCH(uint, localGroup);
        QFETCH(uint, uid);
        QFETCH(uint, identity);
        QFETCH(uint, group);
        QFETCH(uint, bits);
        QFETCH(bool, concerned);
        course()->setHaveGroupFlag(groupCourse ? 1 : 0);
        users()->on_local_user_add(user(kLocal, localIdentity, 0, localGroup));
        users()->on_remote_user_add(user(uid, identity, bits, group));
        QCOMPARE(users()->IsConcernedUser(uid), concerned);
        // The overload that takes a handle has to agree with the one that takes a uid, on every
        // row.
        QCOMPARE(users()->IsConcernedUser(users()->getUser(uid)), concerned);
        // An unlisted uid and, below, a null handle both answer false and need no check by the
        // caller.
        QVERIFY(!users()->IsConcernedUser(uid + 12345));
        QVERIFY(!users()->IsConcernedUser(QSharedPointer<PUser>()));
    }

    void localPredicates()
    {
        // Before anybody joined, the local user is the placeholder with uid 0, and the predicates
        // have to work on it.
        QVERIFY(!users()->isLocalTeacher());
        QCOMPARE(users()->getLocalUser()->getInfo().uid, 0u);
        users()->on_local_user_add(user(kLocal, IDENTITY_ASSISTANT, USER_STATE_AUTH | USER_STATE_PEN));
        QVERIFY(users()->isLocalAssistant());
        QVERIFY(!users()->isLocalTeacher());
        QVERIFY(!users()->isLocalStudent());
        QVERIFY(!users()->isLocalObserver());
        QVERIFY(users()->isLocalAuthorized());
        QVERIFY(users()->isLocalPenEnabled());
    }

    void stateSettersGoThroughTheRoom()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QVERIFY(room.ensureHelper());
        const QSharedPointer<PUser> member = users()->getUser(200);

        // Setting with the member off stage changes nothing.
        users()->setState(200, true, USER_STATE_PEN);
        ModelTest::settle();
        // Chat alone means that the pen was refused: the student is not on stage, and the room got
        // nothing either.
        QCOMPARE(room.roomBits(200), uint(USER_STATE_CHAT));

        QVERIFY(room.roomSets(200, USER_STATE_STAGE | USER_STATE_PEN, true));
        users()->setState(200, true, USER_STATE_CHAT);
        ModelTest::settle();
        // Chat was on already, so this call has to leave the bits exactly as the room set them.
        QCOMPARE(room.roomBits(200), uint(USER_STATE_STAGE | USER_STATE_PEN | USER_STATE_CHAT));
        users()->setState(200, false, USER_STATE_PEN);
        ModelTest::settle();
        QCOMPARE(room.roomBits(200), uint(USER_STATE_STAGE | USER_STATE_CHAT));
        // The room and the member are compared separately, since a local change that was never
        // sent would leave the two different.
        QCOMPARE(member->getInfo().state_bits, uint(USER_STATE_STAGE | USER_STATE_CHAT));

        // The microphone of a member goes through the stage manager, uid 0 straight to the room.
        users()->setUserMicState(200, true);
        ModelTest::settle();
        QCOMPARE(room.roomBits(200) & USER_STATE_MIC, uint(USER_STATE_MIC));
        LogCapture::clear();
        users()->setUserMicState(0, true);
        // uid 0 is not looked up in the list, so the message about a missing member must not
        // appear. The next line looks for the one statistics entry such a call leaves behind.
        QCOMPARE(LogCapture::count(QStringLiteral("user is not found")), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("Statistic::PostEvent user config is null")), 1);

        // A local change without the room: the member only.
        users()->setUserStateLocal(200, USER_STATE_BIG_HEAD, true);
        QVERIFY(member->isBigHead());
        ModelTest::settle();
        // Waits first, so that a command sent by mistake would have reached the room by now.
        QCOMPARE(room.roomBits(200) & USER_STATE_BIG_HEAD, 0u);

        users()->kickUser(200);
        ModelTest::settle();
        // The removal comes back as a leave event from the room, so the check is repeated until it
        // has arrived.
        QTRY_VERIFY(!users()->getUser(200));
    }

    void uninitializeEmptiesQuietly()
    {
        Classroom room;
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT, 0, USER_STATE_STAGE));
        QVERIFY(room.join(201, IDENTITY_STUDENT));
        VX::ZoneFrameWrapper::getInstance()->OnUserPraised(200);
        const QSharedPointer<PUser> member = users()->getUser(200);
        QCOMPARE(users()->getStudentCount(), 2);

        QSignalSpy delSpy(users(), &PUserManager::sigUserDel);
        QSignalSpy countSpy(users(), &PUserManager::sigStudentCountChanged);
        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        // The member is watched directly as well as through the registry. The two differ during
        // shutdown: the member reports once that he is gone, and the registry passes nothing on.
        QSignalSpy memberSpy(member.data(), &PUser::sigDataChanged);
        users()->uninitialize();
        QCOMPARE(delSpy.count(), 0);
        QCOMPARE(countSpy.count(), 0);
        QCOMPARE(relayed.count(), 0);
        QCOMPARE(memberSpy.count(), 1);
        QCOMPARE(member->getInfo().state_bits, uint(USER_STATE_KICK));
        QVERIFY(users()->getUserList().isEmpty());
        QCOMPARE(users()->getLocalUser()->getInfo().uid, 0u);
        QCOMPARE(users()->getPraiseTotalCount(), 0);
        // The count keeps its last value, 2, after the members are gone. This is why init()
        // recounts explicitly before each case.
        QCOMPARE(users()->getStudentCount(), 2);
        // Guards the quiet shutdown: signals left blocked would silence the next class as well.
        QVERIFY(!users()->signalsBlocked());
        // The praise count of the ended class is gone.
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT));
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 0);
    }

    // One thread reads the local member without pause while this one replaces and resets it. The
    // reader takes its own shared handle each time, which keeps the object alive for as long as it
    // looks at it.
    void localMemberIsSafeToReadFromAnotherThread()
    {
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<int> bad{0};
        std::thread reader([&] {
            while (!stop.load()) {
                const QSharedPointer<PUser> local = PUserManager::getInstance()->getLocalUser();
                // A null handle is turned into 1, a value outside the allowed 0, 100 and 101, so
                // it is counted as an error instead of crashing the reader.
                const uint uid = local ? local->getInfo().uid : 1u;
                if (uid != 0 && uid != kLocal && uid != kLocal + 1)
                    ++bad;
                ++reads;
            }
        });
        for (int i = 0; i < 3000; ++i) {
            // Odd rounds use uid 100 and even ones 101, and every third round puts the uid 0
            // placeholder back, so the reader meets all three states.
            users()->on_local_user_add(user(i % 2 ? kLocal : kLocal + 1, IDENTITY_TEACHER));
            if (i % 3 == 0)
                users()->resetData();
        }
        // The loop can end before the reader has properly started. Waiting for over 100 reads
        // makes sure that there was something to judge.
        QTRY_VERIFY(reads.load() > 100);
        stop = true;
        // Joined before the error count is read, so the count is final.
        reader.join();
        QCOMPARE(bad.load(), 0);
        // Runs the deferred deletions still queued in this thread, so that discarded objects don't
        // pile up into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Praise against the loopback service.

    void praiseReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("count200");
        QTest::addColumn<int>("count300");

        // uid 200 is listed twice, with 2 and then 3, and 3 is expected: entries are applied in
        // order and the later one replaces the earlier.
        const QByteArray good = "{\"code\":0,\"msg\":\"\",\"total\":5,\"praises\":[{\"uid\":200,\"praise\":2},"
                                "{\"uid\":300,\"praise\":1},{\"uid\":200,\"praise\":3}]}";
        QTest::newRow("success, a later entry wins") << good << 5 << 3 << 1;
        // A good answer replaces the counts as a whole, so a missing list means nobody has praise
        // and the 1 loaded beforehand drops to 0.
        QTest::newRow("success without a list empties the counts") << QByteArray("{\"code\":0,\"total\":4}") << 4 << 0 << 0;
        // A uid given as text, a negative count, an entry that is no object and a fraction are
        // each passed over. The last entry is valid and gives 300 a count of 2.
        QTest::newRow("bad entries are skipped")
            << QByteArray("{\"code\":0,\"total\":3,\"praises\":[{\"uid\":\"200\",\"praise\":2},{\"uid\":300,"
                          "\"praise\":-1},7,{\"uid\":200,\"praise\":1.5},{\"uid\":300,\"praise\":2}]}")
            << 3 << 0 << 2;
        // The expected 1, 1 and 0 are the state loaded before the row. Neither the total of 50 nor
        // the 9 may be taken from an answer with an error code.
        QTest::newRow("error code keeps the counts")
            << QByteArray("{\"code\":1001,\"msg\":\"no\",\"total\":50,\"praises\":[{\"uid\":200,\"praise\":9}]}") << 1
            << 1 << 0;
        // The code has to be the number 0. The text "0" does not count as success.
        QTest::newRow("code as text keeps the counts")
            << QByteArray("{\"code\":\"0\",\"total\":50,\"praises\":[{\"uid\":200,\"praise\":9}]}") << 1 << 1 << 0;
        QTest::newRow("not JSON keeps the counts") << QByteArray("<html>") << 1 << 1 << 0;
    }

    void praiseReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, total);
        QFETCH(int, count200);
        QFETCH(int, count300);

        course()->setCurrentCourseId(QStringLiteral("c-7"));
        users()->on_local_user_add(user(kLocal, IDENTITY_TEACHER));
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT));
        users()->on_remote_user_add(user(300, IDENTITY_STUDENT));
        // Known state first: allowance 1, member 200 praised once.
        loadPraise("{\"code\":0,\"total\":1,\"praises\":[{\"uid\":200,\"praise\":1}]}");
        QCOMPARE(users()->getPraiseTotalCount(), 1);
        // The first load made a request of its own; clearing it leaves exactly one to examine.
        m_server.clearRequests();

        loadPraise(reply);
        const QList<VX::Test::RecordedRequest> requests = m_server.requests();
        // Besides ruling out a repeated request, this protects the at(0) calls below from an empty
        // list.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(requests.at(0).path, QByteArray("/course/praise"));
        QCOMPARE(bodyOf(requests.at(0)), QJsonObject({{"course_id", "c-7"}}));
        QCOMPARE(users()->getPraiseTotalCount(), total);
        QCOMPARE(users()->getUser(200)->getPraiseCount(), count200);
        QCOMPARE(users()->getUser(300)->getPraiseCount(), count300);
    }

    void praiseHttpErrorKeepsTheCounts()
    {
        users()->on_local_user_add(user(kLocal, IDENTITY_TEACHER));
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT));
        loadPraise("{\"code\":0,\"total\":2,\"praises\":[{\"uid\":200,\"praise\":1}]}");
        // The body claims success with a total of 9, but the HTTP status is 500 and decides, so
        // the earlier total of 2 stays.
        m_server.setReply("/course/praise", HttpScript::text(500, "{\"code\":0,\"total\":9}"));
        // Called directly, because loadPraise() would replace the prepared answer with one of
        // status 200.
        users()->requestPraise();
        QVERIFY(waitForAnswers());
        QCOMPARE(users()->getPraiseTotalCount(), 2);
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 1);
        QVERIFY(LogCapture::count(QStringLiteral("request praise info is error:code=500")) >= 1);
    }

    void praiseUser()
    {
        Classroom room;
        course()->setCurrentCourseId(QStringLiteral("c-8"));
        QVERIFY(room.enter(kLocal, IDENTITY_TEACHER));
        QVERIFY(room.join(200, IDENTITY_STUDENT));
        QVERIFY(room.join(300, IDENTITY_STUDENT));

        // No allowance yet.
        QVERIFY(!users()->canPraise());
        QVERIFY(!users()->praiseUser(200));

        loadPraise("{\"code\":0,\"total\":2}");
        QVERIFY(users()->canPraise());
        m_server.clearRequests();
        m_server.setReply("/course/praise/give", HttpScript::text(200, "{\"code\":0}"));

        QSignalSpy relayed(users(), &PUserManager::sigDataChanged);
        // The return value says that the praise was accepted, not that the service has confirmed
        // it.
        QVERIFY(users()->praiseUser(200));
        // Counted at once, before the report is answered; a second praise waits for it.
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 1);
        QCOMPARE(int(relayed.last().at(1).value<PUser::ChangeTypes>()), int(PUser::Praised));
        // One of two praises is still free, so this refusal comes from the unanswered report and
        // not from the allowance.
        QVERIFY(!users()->praiseUser(300));

        QVERIFY(m_server.waitForRequests(1, 5000));
        const VX::Test::RecordedRequest give = m_server.requests().at(0);
        QCOMPARE(give.path, QByteArray("/course/praise/give"));
        QCOMPARE(bodyOf(give), QJsonObject({{"uid", 200}, {"course_id", "c-8"}}));
        // The room heard the praise command.
        ModelTest::settle();
        // Member 300 was not the one praised. That he got a control message shows that the command
        // goes to others in the room as well.
        QVERIFY(!room.driver().member(300)->received(RoomEventKind::CtrlMessage).isEmpty());

        // The answer frees the next praise, so going on without this wait would be refused like
        // the call above.
        QVERIFY(waitForAnswers());
        QVERIFY(users()->praiseUser(300));
        QCOMPARE(users()->getUser(300)->getPraiseCount(), 1);
        QVERIFY(waitForAnswers());
        // The allowance of 2 is used up.
        QVERIFY(!users()->canPraise());
        // 200 and 300 have one praise each, which makes 2 of 2. No report is open any more, so
        // here it is the allowance that refuses.
        QVERIFY(!users()->praiseUser(200));
    }

    void praiseAfterAnErrorAnswer()
    {
        users()->on_local_user_add(user(kLocal, IDENTITY_TEACHER));
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT));
        loadPraise("{\"code\":0,\"total\":5}");
        // The status is 200, but the body carries an error code. It must free the next praise just
        // as a success does.
        m_server.setReply("/course/praise/give", HttpScript::text(200, "{\"code\":7}"));
        QVERIFY(users()->praiseUser(200));
        QVERIFY(!users()->praiseUser(200));
        QVERIFY(waitForAnswers());
        QVERIFY(users()->praiseUser(200));
        // The count is 2, so the first praise was not taken back when the service refused it.
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 2);
    }

    void onlyTheTeacherPraises()
    {
        users()->on_local_user_add(user(kLocal, IDENTITY_ASSISTANT));
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT));
        // An allowance of 5 is loaded first, so the refusals below can only come from the local
        // user being an assistant.
        loadPraise("{\"code\":0,\"total\":5}");
        QVERIFY(!users()->canPraise());
        QVERIFY(!users()->praiseUser(200));
    }

    void answerAfterTheClassEndedIsDropped()
    {
        users()->on_local_user_add(user(kLocal, IDENTITY_TEACHER));
        m_server.setReply("/course/praise", HttpScript::text(200, "{\"code\":0,\"total\":5}"));
        users()->requestPraise();
        // Called before the event loop runs again, so the answer can't have been handled yet.
        users()->uninitialize();
        QVERIFY(m_server.waitForRequests(1, 5000));
        // The answer comes within milliseconds on the loopback; it must not be applied.
        users()->on_local_user_add(user(kLocal, IDENTITY_TEACHER));
        // Turned round on purpose: the wait has to run its full half second without seeing a
        // total. A shorter time could end before a late answer arrives and prove nothing.
        QVERIFY(!QTest::qWaitFor([this] { return users()->getPraiseTotalCount() != 0; }, 500));
        // The dropped request must not stay behind as a child either, since waitForAnswers() would
        // then never see an empty list.
        QVERIFY(users()->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    }

    // Last: stops the server.
    void praiseWhenTheServiceIsDown()
    {
        users()->on_local_user_add(user(kLocal, IDENTITY_TEACHER));
        users()->on_remote_user_add(user(200, IDENTITY_STUDENT));
        // Loaded while the server still runs, so there is a known state that the failure could
        // damage.
        loadPraise("{\"code\":0,\"total\":3,\"praises\":[{\"uid\":200,\"praise\":1}]}");
        m_server.stop();
        users()->requestPraise();
        // Twice the usual limit, to leave room for a connection that fails slowly.
        QVERIFY(waitForAnswers(10000));
        QCOMPARE(users()->getPraiseTotalCount(), 3);
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 1);
        QVERIFY(LogCapture::count(QStringLiteral("request praise info is error")) >= 1);

        // A praise report that fails frees the next praise too.
        QVERIFY(users()->praiseUser(200));
        QVERIFY(waitForAnswers(10000));
        QVERIFY(users()->praiseUser(200));
        // 1 from the service plus two praises given here. Both failed to reach it and are counted
        // all the same.
        QCOMPARE(users()->getUser(200)->getPraiseCount(), 3);
    }
};

VX_TEST_CORE_MAIN(TestPUserManager)
#include "tst_pusermanager.moc"
