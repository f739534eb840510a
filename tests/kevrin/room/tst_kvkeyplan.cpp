#include "base/logfront.h"
#include "kevrin/room/kvkeyplan.h"

#include "testenvironment.h"

#include <QtTest>

using Plan = VX::KVKeyPlan;
using Kind = VX::KVKeyPlan::Kind;
using Action = VX::KVKeyPlan::DeleteAction;
using Route = VX::KVKeyPlan::SetRoute;

Q_DECLARE_METATYPE(VX::KVKeyPlan::Kind)
Q_DECLARE_METATYPE(VX::KVKeyPlan::DeleteAction)
Q_DECLARE_METATYPE(VX::KVKeyPlan::SetRoute)

class TestKVKeyPlan : public QObject {
    Q_OBJECT

private slots:
    void keyParts_data();
    void keyParts();
    void coursewareKeys_data();
    void coursewareKeys();
    void boardObjectKeys_data();
    void boardObjectKeys();
    void answerSheetAndContestKeys();
    void deletion_data();
    void deletion();
    void setRoute_data();
    void setRoute();
    void fullSyncKeeps();
    void rawValues();
};

void TestKVKeyPlan::keyParts_data()
{
    QTest::addColumn<quint32>("key");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<quint32>("item");
    QTest::addColumn<int>("coursewareId");
    QTest::addColumn<int>("objectId");

    QTest::newRow("courseware state") << 0x00000005u << Kind::CoursewareState << 5u << 5 << 0;
    QTest::newRow("courseware state, 16-bit id") << 0x00001005u << Kind::CoursewareState << 0x1005u << 0x1005 << 0;
    QTest::newRow("courseware state, top id") << 0x0000FFFFu << Kind::CoursewareState << 0xFFFFu << 0xFFFF << 0;
    QTest::newRow("courseware meta") << 0x01000005u << Kind::CoursewareMeta << 5u << 5 << 0;
    QTest::newRow("total state") << 0x02000000u << Kind::CoursewareTotalState << 0u << 0 << 0;
    QTest::newRow("courseware board object")
        << (0x03000000u | (300u << 12) | 7u) << Kind::CoursewareBoardObject << ((300u << 12) | 7u) << 7 << 300;
    QTest::newRow("courseware board object, top ids")
        << 0x03FFFFFFu << Kind::CoursewareBoardObject << 0xFFFFFFu << 0xFFF << 0xFFF;
    QTest::newRow("camera") << 0x05000000u << Kind::CameraState << 0u << 0 << 0;
    QTest::newRow("rotating stage") << 0x06000000u << Kind::RotatingStage << 0u << 0 << 0;
    QTest::newRow("praise ranking") << 0x07000000u << Kind::PraiseRanking << 0u << 0 << 0;
    QTest::newRow("answer sheet page") << 0x08000002u << Kind::AnswerSheet << 2u << 0 << 0;
    QTest::newRow("answer sheet board") << 0x080003E8u << Kind::AnswerSheet << 1000u << 0 << 0;
    QTest::newRow("answer sheet action") << 0x080003E9u << Kind::AnswerSheet << 1001u << 0 << 0;
    QTest::newRow("contest meta") << 0x09000000u << Kind::ContestMeta << 0u << 0 << 0;
    QTest::newRow("contest package") << 0x0A000003u << Kind::ContestPackage << 3u << 0 << 0;
    QTest::newRow("board object") << (0x64000000u + 300u) << Kind::BoardObject << 300u << 0 << 300;
    QTest::newRow("board object, 16-bit id") << 0x6400FFFEu << Kind::BoardObject << 0xFFFEu << 0 << 0xFFFE;
    QTest::newRow("slide trigger") << 0x65000000u << Kind::SlideTrigger << 0u << 0 << 0;
    QTest::newRow("unused 0x04") << 0x04000001u << Kind::Unused << 1u << 0 << 0;
    QTest::newRow("unused 0x0B") << 0x0B000000u << Kind::Unused << 0u << 0 << 0;
    QTest::newRow("unused 0x63") << 0x63000001u << Kind::Unused << 1u << 0 << 0;
    QTest::newRow("unused 0x66") << 0x66000000u << Kind::Unused << 0u << 0 << 0;
    QTest::newRow("unused 0xFF") << 0xFFFFFFFEu << Kind::Unused << 0xFFFFFEu << 0 << 0;
}

void TestKVKeyPlan::keyParts()
{
    QFETCH(quint32, key);
    QFETCH(Kind, kind);
    QFETCH(quint32, item);
    QFETCH(int, coursewareId);
    QFETCH(int, objectId);
    QCOMPARE(Plan::kind(key), kind);
    QCOMPARE(Plan::item(key), item);
    QCOMPARE(int(Plan::coursewareId(key)), coursewareId);
    QCOMPARE(int(Plan::objectId(key)), objectId);
}

void TestKVKeyPlan::coursewareKeys_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<quint32>("stateKey");
    QTest::addColumn<quint32>("metaKey");
    QTest::addColumn<int>("readBack");
    QTest::newRow("main board") << 1 << 0x00000001u << 0x01000001u << 1;
    QTest::newRow("first in class") << 10 << 0x0000000Au << 0x0100000Au << 10;
    QTest::newRow("last 12-bit") << 4095 << 0x00000FFFu << 0x01000FFFu << 4095;
    QTest::newRow("first past 12 bits") << 4096 << 0x00001000u << 0x01001000u << 4096;
    QTest::newRow("large") << 40000 << 0x00009C40u << 0x01009C40u << 40000;
    QTest::newRow("top") << 65535 << 0x0000FFFFu << 0x0100FFFFu << 65535;
    QTest::newRow("beyond 16 bits") << 0x12345 << 0x00002345u << 0x01002345u << 0x2345;
    QTest::newRow("negative") << -1 << 0x0000FFFFu << 0x0100FFFFu << 0xFFFF;
}

void TestKVKeyPlan::coursewareKeys()
{
    QFETCH(int, id);
    QFETCH(quint32, stateKey);
    QFETCH(quint32, metaKey);
    QFETCH(int, readBack);
    QCOMPARE(Plan::coursewareStateKey(id), stateKey);
    QCOMPARE(Plan::coursewareMetaKey(id), metaKey);
    // Written and read with the same mask, so the id comes back whole.
    QCOMPARE(int(Plan::coursewareId(stateKey)), readBack);
    QCOMPARE(int(Plan::coursewareId(metaKey)), readBack);
    const Plan::Deletion d = Plan::deletion(stateKey);
    QCOMPARE(d.action, Action::CloseCourseware);
    QCOMPARE(int(d.coursewareId), readBack);
}

void TestKVKeyPlan::boardObjectKeys_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<quint32>("key");
    QTest::addColumn<int>("readBack");
    QTest::newRow("300") << 300 << 0x6400012Cu << 300;
    QTest::newRow("zero") << 0 << 0x64000000u << 0;
    QTest::newRow("block base 5000") << 5000 << 0x64001388u << 5000;
    QTest::newRow("32767") << 32767 << 0x64007FFFu << 32767;
    QTest::newRow("32768") << 32768 << 0x64008000u << 32768;
    QTest::newRow("65535") << 65535 << 0x6400FFFFu << 65535;
    // A signed 16-bit id stays inside the board plane instead of spilling into the top byte.
    QTest::newRow("-2 as signed 16-bit") << -2 << 0x6400FFFEu << 0xFFFE;
    QTest::newRow("-1 as signed 16-bit") << -1 << 0x6400FFFFu << 0xFFFF;
    QTest::newRow("beyond 16 bits") << 70000 << 0x64001170u << 4464;
}

void TestKVKeyPlan::boardObjectKeys()
{
    QFETCH(int, id);
    QFETCH(quint32, key);
    QFETCH(int, readBack);
    QCOMPARE(Plan::boardObjectKey(id), key);
    QCOMPARE(Plan::kind(key), Kind::BoardObject);
    QCOMPARE(int(Plan::objectId(key)), readBack);
    // The stored form of the record's signed 16-bit id gives the same key.
    QCOMPARE(Plan::boardObjectKey(qint16(id)), key);
    const Plan::Deletion d = Plan::deletion(key);
    QCOMPARE(d.action, Action::RemoveBoardObject);
    QCOMPARE(int(d.objectId), readBack);
}

void TestKVKeyPlan::answerSheetAndContestKeys()
{
    QCOMPARE(Plan::answerSheetUserKey(0), std::optional<quint32>(0x08000000u));
    QCOMPARE(Plan::answerSheetUserKey(2), std::optional<quint32>(0x08000002u));
    QCOMPARE(Plan::answerSheetUserKey(999), std::optional<quint32>(0x080003E7u));
    // Page 1000 and above would overwrite the board and action records.
    QVERIFY(!Plan::answerSheetUserKey(1000));
    QVERIFY(!Plan::answerSheetUserKey(1001));
    QVERIFY(!Plan::answerSheetUserKey(-1));
    QCOMPARE(Plan::kAnswerSheetBoardKey, 0x080003E8u);
    QCOMPARE(Plan::kAnswerSheetActionKey, 0x080003E9u);

    QCOMPARE(Plan::contestPackageKey(0), std::optional<quint32>(0x0A000000u));
    QCOMPARE(Plan::contestPackageKey(0xFFFFFF), std::optional<quint32>(0x0AFFFFFFu));
    QVERIFY(!Plan::contestPackageKey(0x1000000));

    QCOMPARE(Plan::kCoursewareTotalStateKey, 0x02000000u);
    QCOMPARE(Plan::kCameraStateKey, 0x05000000u);
    QCOMPARE(Plan::kRotatingStageKey, 0x06000000u);
    QCOMPARE(Plan::kPraiseRankingKey, 0x07000000u);
    QCOMPARE(Plan::kContestMetaKey, 0x09000000u);
    QCOMPARE(Plan::kSlideTriggerKey, 0x65000000u);
}

void TestKVKeyPlan::deletion_data()
{
    QTest::addColumn<quint32>("key");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("coursewareId");
    QTest::addColumn<int>("objectId");

    QTest::newRow("courseware state closes it") << 0x00000005u << Action::CloseCourseware << 5 << 0;
    QTest::newRow("courseware state, id past 12 bits") << 0x00001005u << Action::CloseCourseware << 0x1005 << 0;
    QTest::newRow("courseware state wider than 16 bits: nothing") << 0x00010005u << Action::None << 0 << 0;
    QTest::newRow("courseware meta: nothing") << 0x01000005u << Action::None << 0 << 0;
    QTest::newRow("total state: nothing") << 0x02000000u << Action::None << 0 << 0;
    QTest::newRow("courseware board object")
        << (0x03000000u | (300u << 12) | 7u) << Action::RemoveCoursewareObject << 7 << 300;
    QTest::newRow("camera") << 0x05000000u << Action::ClearCameraStates << 0 << 0;
    QTest::newRow("rotating stage") << 0x06000000u << Action::StopRotatingStage << 0 << 0;
    QTest::newRow("praise ranking") << 0x07000000u << Action::ClosePraiseRanking << 0 << 0;
    QTest::newRow("answer sheet page: nothing") << 0x08000002u << Action::None << 0 << 0;
    QTest::newRow("answer sheet board: nothing") << 0x080003E8u << Action::None << 0 << 0;
    QTest::newRow("answer sheet action") << 0x080003E9u << Action::RemoveAnswerSheet << 0 << 0;
    QTest::newRow("contest meta") << 0x09000000u << Action::EndContest << 0 << 0;
    QTest::newRow("contest package: nothing") << 0x0A000001u << Action::None << 0 << 0;
    QTest::newRow("board object") << (0x64000000u + 300u) << Action::RemoveBoardObject << 0 << 300;
    QTest::newRow("board object 0xFFFE") << 0x6400FFFEu << Action::RemoveBoardObject << 0 << 0xFFFE;
    QTest::newRow("board object wider than 16 bits: nothing") << 0x64010005u << Action::None << 0 << 0;
    QTest::newRow("slide trigger: nothing") << 0x65000000u << Action::None << 0 << 0;
    QTest::newRow("unused 0x04") << 0x04000000u << Action::None << 0 << 0;
    QTest::newRow("unused 0x0B") << 0x0B000000u << Action::None << 0 << 0;
    QTest::newRow("sign-widened board key: nothing") << 0xFFFFFFFEu << Action::None << 0 << 0;
}

void TestKVKeyPlan::deletion()
{
    QFETCH(quint32, key);
    QFETCH(Action, action);
    QFETCH(int, coursewareId);
    QFETCH(int, objectId);
    const Plan::Deletion d = Plan::deletion(key);
    QCOMPARE(d.action, action);
    QCOMPARE(int(d.coursewareId), coursewareId);
    QCOMPARE(int(d.objectId), objectId);
}

void TestKVKeyPlan::setRoute_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Route>("route");
    QTest::newRow("meta") << 4 << Route::Courseware;
    QTest::newRow("state") << 5 << Route::Courseware;
    QTest::newRow("total") << 6 << Route::CoursewareCounter;
    QTest::newRow("camera") << 9 << Route::CameraStates;
    QTest::newRow("rotate") << 10 << Route::RotatingStage;
    QTest::newRow("ranking") << 11 << Route::PraiseRanking;
    QTest::newRow("web slide trigger") << 31 << Route::SlideTrigger;
    QTest::newRow("sheet user") << 40 << Route::AnswerSheet;
    QTest::newRow("sheet board") << 41 << Route::AnswerSheet;
    QTest::newRow("sheet action") << 42 << Route::AnswerSheet;
    QTest::newRow("contest") << 44 << Route::Contest;
    QTest::newRow("window state") << 3 << Route::Ignored;
    QTest::newRow("chat") << 1 << Route::Ignored;
    QTest::newRow("handup") << 2 << Route::Ignored;
    QTest::newRow("praise") << 7 << Route::Ignored;
    QTest::newRow("score") << 13 << Route::Ignored;
    QTest::newRow("slide trigger control") << 30 << Route::Ignored;
    QTest::newRow("afk") << 43 << Route::Ignored;
    QTest::newRow("device") << 45 << Route::Ignored;
    QTest::newRow("unknown") << 0 << Route::Ignored;
}

void TestKVKeyPlan::setRoute()
{
    QFETCH(int, type);
    QFETCH(Route, route);
    QCOMPARE(Plan::setRoute(type), route);
}

void TestKVKeyPlan::fullSyncKeeps()
{
    QList<int> kept;
    for (int type = -1; type <= 100; ++type) {
        if (Plan::isKeptOnFullSync(type))
            kept << type;
    }
    QCOMPARE(kept, (QList<int>{3, 4, 5, 6, 9, 10, 11, 31, 40, 41, 42, 44}));
    // Every type a set routes somewhere is also kept from the full state.
    for (int type = -1; type <= 100; ++type) {
        if (Plan::setRoute(type) != Route::Ignored)
            QVERIFY2(Plan::isKeptOnFullSync(type), qPrintable(QString::number(type)));
    }
}

void TestKVKeyPlan::rawValues()
{
    QVERIFY(Plan::isRawValue(0x0A000000u));
    QVERIFY(Plan::isRawValue(0x0AFFFFFFu));
    QVERIFY(!Plan::isRawValue(0x09000000u));
    QVERIFY(!Plan::isRawValue(0x0B000000u));
    QVERIFY(!Plan::isRawValue(0x64000000u));
    QVERIFY(!Plan::isRawValue(0x00000000u));
}

VX_TEST_CORE_MAIN(TestKVKeyPlan)
#include "tst_kvkeyplan.moc"
