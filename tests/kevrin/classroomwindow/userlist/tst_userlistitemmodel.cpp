// The in-room member list's model: rows from member events, the search and group filters,
// which cells react to a click, and clicks carried out through the in-process room.

#include "../../camera/cameratestsupport.h"
#include "../../camera/fakeclassroomwindow.h"

#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::UserListItemModel;
using UserInfo = OrvixSdk::UserInfo;

namespace {

// Typed as quint32 to fit the identity columns of clickable_data, as QTest checks the type of each
// value against its column.
constexpr quint32 kA = OrvixSdk::IDENTITY_ASSISTANT;
constexpr quint32 kS = OrvixSdk::IDENTITY_STUDENT;
constexpr quint32 kT = OrvixSdk::IDENTITY_TEACHER;
constexpr quint32 kO = OrvixSdk::IDENTITY_OBSERVER;

// Builds the record a room event would carry. Group and state bits may be left out, which gives a
// member without a group and with no state set.
UserInfo record(uint uid, uint identity, const char* nick, const char* group = "", uint bits = 0)
{
    UserInfo info;
    info.uid = uid;
    info.identity = identity;
    info.nick_name = nick;
    info.group_name = group;
    info.state_bits = bits;
    return info;
}

// The uids in the order shown, read through the model's public indexes, so that the tests compare
// what a view would get and not the inner member list.
QList<uint> rowUids(const UserListItemModel& model)
{
    QList<uint> uids;
    for (int row = 0; row < model.rowCount(); ++row) {
        UserInfo info;
        if (UserListItemModel::recordOf(model.index(row, 0), &info))
            uids << info.uid;
    }
    return uids;
}

// Asks with column 1 where rowUids uses column 0: the record belongs to the row, whichever of the
// two cells is asked.
UserInfo rowRecord(const UserListItemModel& model, int row)
{
    UserInfo info;
    UserListItemModel::recordOf(model.index(row, 1), &info);
    return info;
}

// Members: two assistants joining after two students, in several groups.
void fillClass(UserListItemModel& model)
{
    // The names and groups are picked for the filter tests: "Lily" and "lin" differ in case, "Tom"
    // and "Bob" share an o, "Ann" and "lin" share an n, and one assistant and one student have no
    // group.
    model.OnUserAdd(record(11, kS, "Lily", "A"));
    model.OnUserAdd(record(12, kS, "Tom", "B"));
    model.OnUserAdd(record(21, kA, "Ann", "B"));
    model.OnUserAdd(record(22, kA, "Bob", ""));
    model.OnUserAdd(record(13, kS, "lin", ""));
}

// The row of a uid, -1 when not shown.
int rowOf(const UserListItemModel& model, uint uid)
{
    // A position in the uid list equals the row number because each shown row yields one record.
    return rowUids(model).indexOf(uid);
}

} // namespace

// Each test builds its own model, so no rows carry over between tests. Most call the model's slots
// directly, as if an event had come in; clicksThroughTheRoom connects the slots to the real
// signals instead.
class TestUserListItemModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        // Shared durations, set through the returned references. They are shortened for
        // clicksThroughTheRoom, which waits for a tile to move to the board and back.
        VX::PeerView::PeerViewAnimation::appearDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::foldDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::moveDurationMs() = 30;
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    void headers()
    {
        UserListItemModel model;
        // The clickable lists in clickable_data have one entry for each of these columns, so a new
        // column means extending them too.
        QCOMPARE(model.columnCount(), 8);
        // The four leading spaces are part of the expected text.
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("    小组"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("    学员姓名"));
        QCOMPARE(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("移出"));
        // 0x80 is Qt::AlignVCenter alone; 0x84 adds Qt::AlignHCenter (0x04). The name columns
        // start at the left while column 2 is centred.
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x80);
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x84);
        QCOMPARE(model.headerData(0, Qt::Horizontal, UserListItemModel::TeacherSideRole).toBool(), false);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.SetTeacherSide(true);
        // Setting the same value again must not reset the model, so two calls give one reset.
        model.SetTeacherSide(true);
        QCOMPARE(reset.count(), 1);
        // Asked on column 3 where the check before used column 0, as the answer does not hang on
        // the section.
        QCOMPARE(model.headerData(3, Qt::Horizontal, UserListItemModel::TeacherSideRole).toBool(), true);
    }

    // Adding in place, ignored identities, leaving, and a state event for a stranger.
    void events()
    {
        UserListItemModel model;
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.OnUserAdd(record(1, kS, "first"));
        model.OnUserAdd(record(2, kS, "second"));
        // A second add for a known uid replaces the record where it stands: uid 1 keeps row 0 with
        // its new name and state, and uid 2 stays behind it.
        model.OnUserAdd(record(1, kS, "renamed", "", OrvixSdk::USER_STATE_STAGE));
        QCOMPARE(rowUids(model), (QList<uint>{1, 2}));
        QCOMPARE(QString::fromStdString(rowRecord(model, 0).nick_name), QStringLiteral("renamed"));
        QCOMPARE(rowRecord(model, 0).state_bits, uint(OrvixSdk::USER_STATE_STAGE));

        // Only students and assistants get rows, so a teacher or an observer leaves the list as it
        // was. The leave of the teacher's uid then finds nothing to remove.
        model.OnUserAdd(record(9, kT, "teacher"));
        model.OnUserAdd(record(3, kO, "observer"));
        QCOMPARE(rowUids(model), (QList<uint>{1, 2}));
        model.OnUserLeave(record(9, kT, "teacher"));
        QCOMPARE(rowUids(model), (QList<uint>{1, 2}));

        // The earlier events reset the model too, so only the difference counts. An event for the
        // unknown uid 77 still causes one reset but adds no row.
        const int before = reset.count();
        model.OnUserMicStateChange(77, true);
        QCOMPARE(reset.count(), before + 1);
        QCOMPARE(rowUids(model), (QList<uint>{1, 2}));

        // A leave names the uid; the identity it carries does not matter.
        model.OnUserLeave(record(1, kT, "whoever"));
        QCOMPARE(rowUids(model), (QList<uint>{2}));
        model.ClearUsers();
        QCOMPARE(model.rowCount(), 0);
        // members() is checked beside the row count, because an empty view could also come from a
        // filter hiding members that are still held.
        QVERIFY(model.members().isEmpty());
    }

    void stateBits_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<uint>("bit");
        // The position links three arrays: bits and names here and setters in stateBits. Slot 2,
        // for example, is USER_STATE_BIG_HEAD, "big head" and OnUserBigHeadStateChange. Adding or
        // moving an entry means changing all three and the loop's bound.
        const uint bits[] = {OrvixSdk::USER_STATE_MIC, OrvixSdk::USER_STATE_STAGE, OrvixSdk::USER_STATE_BIG_HEAD,
                             OrvixSdk::USER_STATE_CHAT, OrvixSdk::USER_STATE_KICK, OrvixSdk::USER_STATE_AUTH};
        const char* names[] = {"mic", "stage", "big head", "chat", "kick", "auth"};
        for (int i = 0; i < 6; ++i)
            QTest::newRow(names[i]) << i << bits[i];
    }

    void stateBits()
    {
        QFETCH(int, slot);
        QFETCH(uint, bit);
        UserListItemModel model;
        // None of the six slots handles these two bits. Starting with them set shows that a slot
        // changes its own bit and does not overwrite the whole mask.
        const uint others = OrvixSdk::USER_STATE_PEN | OrvixSdk::USER_STATE_GROUP_STAGE;
        model.OnUserAdd(record(5, kS, "s", "", others));
        // A second student without any state, to catch a change that lands on the wrong member.
        model.OnUserAdd(record(6, kS, "t"));
        using Slot = void (UserListItemModel::*)(uint, bool);
        const Slot setters[] = {&UserListItemModel::OnUserMicStateChange,  &UserListItemModel::OnUserStageStateChange,
                              &UserListItemModel::OnUserBigHeadStateChange, &UserListItemModel::OnUserChatStateChange,
                              &UserListItemModel::OnUserKickStateChange, &UserListItemModel::OnUserAuthStateChange};
        (model.*setters[slot])(5, true);
        // For the mic slot this is pen, group stage and mic together; after the call with false it
        // is pen and group stage again.
        QCOMPARE(rowRecord(model, 0).state_bits, others | bit);
        QCOMPARE(rowRecord(model, 1).state_bits, 0u);
        (model.*setters[slot])(5, false);
        QCOMPARE(rowRecord(model, 0).state_bits, others);
    }

    // Assistants first; the newest first without a filter, in joining order with one.
    void assistantsOrder()
    {
        UserListItemModel model;
        fillClass(model);
        // Ann (21) joined before Bob (22), so Bob comes first here. The students keep the order in
        // which they joined.
        QCOMPARE(rowUids(model), (QList<uint>{22, 21, 11, 12, 13}));
        model.SetSearchText(QStringLiteral("o")); // Tom, Bob
        QCOMPARE(rowUids(model), (QList<uint>{22, 12}));
        model.SetSearchText(QString());
        model.SetGroupFilter({QStringLiteral("A"), QStringLiteral("B")});
        // Now 21 stands before 22. Bob has no group and is still listed, as the group filter
        // leaves assistants alone, while the student without a group (13) drops out.
        QCOMPARE(rowUids(model), (QList<uint>{21, 22, 11, 12}));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QList<uint>>("rows");
        QTest::addColumn<bool>("groupFiltered");
        QTest::newRow("none") << QString() << QStringList() << QList<uint>{22, 21, 11, 12, 13} << false;
        // The search finds a piece of the name with its case respected: "Li" is in Lily but not in
        // lin, "li" only in lin, and "LI" in neither.
        QTest::newRow("part of a name") << "Li" << QStringList() << QList<uint>{11} << false;
        QTest::newRow("case-sensitive") << "LI" << QStringList() << QList<uint>{} << false;
        QTest::newRow("small letters") << "li" << QStringList() << QList<uint>{13} << false;
        QTest::newRow("group A") << QString() << QStringList{"A"} << QList<uint>{21, 22, 11} << true;
        // Group names are compared with their case too, so no student matches "a" and only the two
        // assistants remain.
        QTest::newRow("group a is not A") << QString() << QStringList{"a"} << QList<uint>{21, 22} << true;
        // "n" is in Ann and lin. Ann's group is B, but assistants pass the group filter; lin
        // passes the search and fails on the group. Bob passes the group filter but not the
        // search, which leaves 21.
        QTest::newRow("group and search") << "n" << QStringList{"A"} << QList<uint>{21} << true;
        // Naming all the groups is not the same as having no filter: student 13 belongs to none
        // and is hidden, and the assistants come in joining order.
        QTest::newRow("every group") << QString() << QStringList{"A", "B"} << QList<uint>{21, 22, 11, 12} << true;
    }

    void filters()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, groups);
        QFETCH(QList<uint>, rows);
        QFETCH(bool, groupFiltered);
        UserListItemModel model;
        fillClass(model);
        model.SetSearchText(search);
        model.SetGroupFilter(groups);
        QCOMPARE(rowUids(model), rows);
        QCOMPARE(model.headerData(0, Qt::Horizontal, UserListItemModel::GroupFilteredRole).toBool(), groupFiltered);
        // Clearing keeps the group filter but forgets the search.
        model.ClearUsers();
        QCOMPARE(model.groupFilter(), groups);
        QVERIFY(model.searchText().isEmpty());
        // False even in the cases where groups are still set, so this role does not simply repeat
        // whether groupFilter() holds anything.
        QCOMPARE(model.headerData(0, Qt::Horizontal, UserListItemModel::GroupFilteredRole).toBool(), false);
    }

    // The display role carries a copy of the record: what a painter read before a rebuild
    // stays whole after it.
    void displayRoleIsACopy()
    {
        UserListItemModel model;
        model.OnUserAdd(record(1, kS, "kept", "G", OrvixSdk::USER_STATE_MIC));
        // Taken while the row exists and read only after the rows have been rebuilt and cleared. A
        // reference or pointer into the model's storage would no longer be valid by then.
        const QVariant held = model.index(0, 3).data(Qt::DisplayRole);
        QCOMPARE(held.userType(), qMetaTypeId<OrvixSdk::UserInfo>());
        // 198 further adds, uids 2 to 199, make the model rebuild its rows many times over.
        for (uint uid = 2; uid < 200; ++uid)
            model.OnUserAdd(record(uid, kS, "more"));
        model.ClearUsers();
        const UserInfo info = held.value<UserInfo>();
        QCOMPARE(info.uid, 1u);
        QCOMPARE(QString::fromStdString(info.nick_name), QStringLiteral("kept"));
        QCOMPARE(QString::fromStdString(info.group_name), QStringLiteral("G"));
        QCOMPARE(info.state_bits, uint(OrvixSdk::USER_STATE_MIC));
        // With the rows cleared there is no row 0, so the index is invalid and its data is an
        // empty variant.
        QVERIFY(!model.index(0, 0).data().isValid());
    }

    void clickable_data()
    {
        QTest::addColumn<quint32>("localIdentity");
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QList<bool>>("clickable"); // columns 0 to 7
        // The expected pattern: columns 0, 1 and 5 do not react, and column 2 does in each case.
        // Columns 3 and 4 need the member on stage, unless a teacher clicks on a student. Column 6
        // is for a teacher on a student, and column 7 works on students but not on assistants.
        const uint on = OrvixSdk::USER_STATE_STAGE;
        using L = QList<bool>;
        QTest::newRow("teacher, student off stage") << kT << kS << 0u << L{0, 0, 1, 1, 1, 0, 1, 1};
        QTest::newRow("teacher, student on stage") << kT << kS << on << L{0, 0, 1, 1, 1, 0, 1, 1};
        QTest::newRow("teacher, assistant off stage") << kT << kA << 0u << L{0, 0, 1, 0, 0, 0, 0, 0};
        QTest::newRow("teacher, assistant on stage") << kT << kA << on << L{0, 0, 1, 1, 1, 0, 0, 0};
        QTest::newRow("assistant, student off stage") << kA << kS << 0u << L{0, 0, 1, 0, 0, 0, 0, 1};
        QTest::newRow("assistant, student on stage") << kA << kS << on << L{0, 0, 1, 1, 1, 0, 0, 1};
        // The same list as for an assistant with a student on stage: what sets the local user
        // apart here is being the teacher or not.
        QTest::newRow("student, student on stage") << kS << kS << on << L{0, 0, 1, 1, 1, 0, 0, 1};
    }

    void clickable()
    {
        QFETCH(quint32, localIdentity);
        QFETCH(quint32, identity);
        QFETCH(uint, bits);
        QFETCH(QList<bool>, clickable);
        ModelTest::Classroom room;
        // Clickability depends on who the local user is, so the room is entered under the identity
        // to test before the model is asked.
        QVERIFY(room.enter(500, localIdentity));
        QCOMPARE(PUserManager::getInstance()->isLocalTeacher(), localIdentity == kT);
        UserListItemModel model;
        model.OnUserAdd(record(7, identity, "m", "", bits));
        for (int column = 0; column < 8; ++column)
            QVERIFY2(model.IsItemClickable(model.index(0, column)) == clickable.at(column),
                     qPrintable(QStringLiteral("column %1").arg(column)));
        // Column 2 reacts in each data row above, so only the missing row 1 can make this cell
        // refuse.
        QVERIFY(!model.IsItemClickable(model.index(1, 2)));
    }

    // Clicks against the in-process room with driven students: each change comes back as a
    // room event; stage speak drops the tile onto the board and sends it back.
    void clicksThroughTheRoom()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        CameraTest::FakeClassroomWindow access(1000, window.get());
        new VX::CameraView(window.get());
        auto room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(room->enter(1000, kT));
        room->driver().setStageSeatCount(10);
        VX::PeerViewArea::getInstance()->setAreaSize(QSize(1000, 500));
        CameraTest::seatCourse(7);

        UserListItemModel model;
        VX::ZoneFrameWrapper* wrapper = VX::ZoneFrameWrapper::getInstance();
        // The test makes these connections itself, and does so before anyone joins, so that the
        // join events below already create the rows.
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_remote_user_add, &model, &UserListItemModel::OnUserAdd);
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_del_user, &model, &UserListItemModel::OnUserLeave);
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_user_mic_state_change, &model,
                &UserListItemModel::OnUserMicStateChange);
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_user_stage_state_change, &model,
                &UserListItemModel::OnUserStageStateChange);
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_user_head_state_change, &model,
                &UserListItemModel::OnUserBigHeadStateChange);
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_user_chat_state_change, &model,
                &UserListItemModel::OnUserChatStateChange);
        connect(wrapper, &VX::ZoneFrameWrapper::signal_on_user_auth_state_change, &model,
                &UserListItemModel::OnUserAuthStateChange);
        QVERIFY(room->join(2001, kS));
        QVERIFY(room->join(2002, kS));
        QVERIFY(room->ensureHelper()); // assistant 1, listed first
        QTRY_COMPARE(rowUids(model), (QList<uint>{1, 2001, 2002}));

        // A uid without a row counts as having all bits set, so a wait for a cleared bit, as with
        // the authorization below, cannot pass just because the row is gone.
        auto bitsOf = [&model](uint uid) {
            const int row = rowOf(model, uid);
            return row < 0 ? 0xFFFFFFFFu : rowRecord(model, row).state_bits;
        };
        // Asks for clickability first, because OnItemClicked does not refuse a cell that is not
        // clickable, as the chat request further down shows.
        auto click = [&model](uint uid, int column) {
            const int row = rowOf(model, uid);
            QVERIFY(row >= 0);
            QVERIFY(model.IsItemClickable(model.index(row, column)));
            model.OnItemClicked(model.index(row, column));
        };
        const uint stage = OrvixSdk::USER_STATE_STAGE;

        // Nothing changes before the room reports it.
        click(2001, UserListItemModel::ColumnStage);
        QCOMPARE(bitsOf(2001) & stage, 0u);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(2001) & stage, 15000);
        // The room's own record has to agree with the bit the model learned from the event.
        QVERIFY(room->roomBits(2001) & stage);

        click(2001, UserListItemModel::ColumnMic);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(2001) & OrvixSdk::USER_STATE_MIC, 15000);
        click(2001, UserListItemModel::ColumnAuthorize);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(2001) & OrvixSdk::USER_STATE_AUTH, 15000);
        // The same cell works as a switch: the first click gives the authorization, the second
        // takes it back.
        click(2001, UserListItemModel::ColumnAuthorize);
        QTRY_VERIFY_WITH_TIMEOUT(!(bitsOf(2001) & OrvixSdk::USER_STATE_AUTH), 15000);

        // The chat column only shows its state; the model still carries a request out.
        const bool chat = bitsOf(2002) & OrvixSdk::USER_STATE_CHAT;
        QVERIFY(!model.IsItemClickable(model.index(rowOf(model, 2002), UserListItemModel::ColumnChat)));
        model.OnItemClicked(model.index(rowOf(model, 2002), UserListItemModel::ColumnChat));
        QTRY_COMPARE_WITH_TIMEOUT(bool(bitsOf(2002) & OrvixSdk::USER_STATE_CHAT), !chat, 15000);

        // Stage speak: big head in the room, the tile on the board; again: back to the strip.
        click(2001, UserListItemModel::ColumnStageSpeak);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(2001) & OrvixSdk::USER_STATE_BIG_HEAD, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(CameraTest::tileMode(2001), int(VX::PeerView::OnBoard), 15000);
        click(2001, UserListItemModel::ColumnStageSpeak);
        // The student is still on stage and this test sets no group flag, so the tile returns to
        // the strip. In the group class of tst_userlistclass.cpp it disappears instead.
        QTRY_COMPARE_WITH_TIMEOUT(CameraTest::tileMode(2001), int(VX::PeerView::InStrip), 15000);

        // Moving out: the room lets the member go and the row leaves.
        click(2002, UserListItemModel::ColumnMoveOut);
        // The model does not drop the row on the click; it goes when signal_on_del_user reaches
        // OnUserLeave.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(model, 2002), -1, 15000);
        QVERIFY(!room->driver().member(2002)->received(OrvixSdk::RoomEventKind::Kickout).isEmpty());

        // The room goes before the tile manager, and the window with the camera view last. The
        // model is a local that lives until the function returns, so events sent while the room
        // closes still find it, and Qt cuts its connections when it is destroyed.
        room.reset();
        VX::PeerViewManager::destroyInstance();
        window.reset();
    }
};

QTEST_MAIN(TestUserListItemModel)
#include "tst_userlistitemmodel.moc"
