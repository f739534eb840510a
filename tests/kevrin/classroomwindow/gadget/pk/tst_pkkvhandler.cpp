/*
 * Checks how PKKVHandler turns contest members into key-value writes, and received values back
 * into members, signals and scores. Tests that need a room enter it as the teacher and add an
 * assistant, whose received events serve as the record of what was written; several others feed
 * updatePackage() raw bytes without any room. The helpers build those bytes independently of
 * serialize(), so the wire format is compared with a second encoding. UserConfig, PKGroupTable and
 * ServerUrlTable are shared by all tests, so what a test changes in them has to be put back.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "driverroomentry.h"
#include "orvixdriver.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/classroomwindow/gadget/pk/pkgrouptable.h"
#include "kevrin/classroomwindow/gadget/pk/pkkvhandler.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QRandomGenerator64>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

using namespace VX;
using VX::Test::DriverRoomEntry;
using VX::Test::LogCapture;
using VX::Test::OrvixDriver;

namespace {

constexpr quint32 kTeacher = 5000;
constexpr quint32 kObserver = 5001; // an assistant who sees every write
constexpr quint32 kFirstStudent = 100;

PKUserInfo record(quint32 uid, int group, int points)
{
    PKUserInfo info;
    info.uid = uid;
    info.group = quint8(group);
    info.praise_count = quint16(points);
    return info;
}

// Records as the store holds them, `length` bytes each, the tail beyond 7 zero.
QByteArray bytesOf(const QVector<PKUserInfo>& users, int length = 7)
{
    QByteArray out;
    for (const PKUserInfo& user : users) {
        // The buffer has at least 7 bytes so that the three fields fit even when shorter records
        // are asked for; left() cuts afterwards. Length 6 loses the high byte of the count, length
        // 8 adds one zero byte.
        QByteArray one(qMax(length, 7), '\0');
        qToLittleEndian<quint32>(user.uid, one.data());
        one[4] = char(user.group);
        qToLittleEndian<quint16>(user.praise_count, one.data() + 5);
        out += one.left(length);
    }
    return out;
}

// Key-value operations the observer saw, as "set:<key hex>" or "del:<key hex>".
QStringList kvOps(OrvixDriver* driver)
{
    // Events still on their way through the driver would be missing from the list.
    OrvixDriver::waitIdle();
    QStringList ops;
    for (const OrvixSdk::RoomEvent& event : driver->member(kObserver)->received(OrvixSdk::RoomEventKind::KVOp))
        ops << QStringLiteral("%1:%2")
                   .arg(event.a == OrvixSdk::KV_OPERATION_SET ? "set" : "del")
                   .arg(event.b, 8, 16, QLatin1Char('0'));
    return ops;
}

// Later sets overwrite earlier ones in the loop, so the last one wins. Deletes are not looked at:
// a key set and then deleted still gives its last value. A key never set gives an empty array.
QByteArray lastValue(OrvixDriver* driver, quint32 key)
{
    OrvixDriver::waitIdle();
    QByteArray value;
    for (const OrvixSdk::RoomEvent& event : driver->member(kObserver)->received(OrvixSdk::RoomEventKind::KVOp)) {
        if (event.a == OrvixSdk::KV_OPERATION_SET && event.b == key)
            value = QByteArray::fromStdString(event.bytes);
    }
    return value;
}

// Returned by value because cmd owns the parsed object and frees it here. JSON that yields
// nothing, or another command type, gives a default-constructed meta.
PKMetaSyncCmd parsedMeta(const QByteArray& json)
{
    const auto cmd = parseSyncCmd(json);
    const auto* meta = dynamic_cast<const PKMetaSyncCmd*>(cmd.get());
    return meta ? *meta : PKMetaSyncCmd();
}

} // namespace

class TestPKKVHandler : public QObject {
    Q_OBJECT

private:
    // Entered through enter() by the tests that need key-value traffic and left in cleanup(), so
    // no room carries over to the next data row.
    DriverRoomEntry m_room;

    // The teacher in a room with `students` students (uids from 100), an assistant watching.
    bool enter(int students)
    {
        if (!m_room.enter(8600, kTeacher, OrvixSdk::IDENTITY_TEACHER, "T", "conn-pk"))
            return false;
        // The observer joins before the students and before any handler exists, so it is there for
        // the first write.
        if (m_room.driver()->join(kObserver, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("A")) != 0)
            return false;
        for (int i = 0; i < students; ++i) {
            if (m_room.driver()->join(kFirstStudent + i, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s%1").arg(i)) != 0)
                return false;
        }
        // The driver has to finish first; then the events it queued for this thread are handled,
        // so the members are known before a handler looks for students.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void initTestCase()
    {
        // A UserConfig has to exist for the whole run: without one updatePackage() drops what it
        // is given, as nobodySignedInDropsPackages() shows.
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000042")));
        UserConfig::GetInstance()->SetUid(kTeacher);
        VX::setLogSink(LogCapture::sink);
    }

    void cleanupTestCase()
    {
        VX::setLogSink(nullptr);
        UserConfig::DestroyInstance();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
    }

    void cleanup()
    {
        // Group entries left behind would answer groupOf() for uids that the next test reuses, and
        // the RD row of markUnavailable() would pass its environment on.
        m_room.leave();
        PKGroupTable::instance()->clear();
        ServerUrlTable::GetInstance()->SetEnv(ServerUrlTable::ENV_PD);
    }

    void packageBytes_data()
    {
        QTest::addColumn<QVector<quint32>>("uids");
        // Has to come out as 7, 300, 4294967295. Compared as signed 32-bit numbers, the last would
        // be -1 and move to the front.
        QTest::newRow("three, given out of order") << QVector<quint32>{300, 7, 4294967295u};
        QVector<quint32> full;
        for (quint32 i = 0; i < 128; ++i)
            full << 2147483648u + i * 3;
        QTest::newRow("a full package") << full;
    }

    void packageBytes()
    {
        QFETCH(QVector<quint32>, uids);
        PKKVPackage package;
        QVector<PKUserInfo> sorted;
        for (int i = 0; i < uids.size(); ++i) {
            // Counts run down from 65535 so that both bytes of the field are in use. Uid 7, at
            // position 1, gets group 1 and 65534 points: 07 00 00 00 01 fe ff.
            const PKUserInfo info = record(uids[i], i % 2, 65535 - i);
            package.users.insert(info.uid, info);
            sorted << info;
        }
        // serialize() must write by ascending uid, whatever order the users were inserted in.
        std::sort(sorted.begin(), sorted.end(), [](const PKUserInfo& a, const PKUserInfo& b) { return a.uid < b.uid; });
        const QByteArray bytes = package.serialize();
        QCOMPARE(bytes.size(), 7 * uids.size());
        QCOMPARE(bytes, bytesOf(sorted));
        // And back: every record as written, uids of 2^31 and more unchanged.
        QVector<PKUserInfo> read;
        QVERIFY(PKKVPackage::parse(bytes, 7, &read));
        QCOMPARE(read.size(), sorted.size());
        for (int i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].uid, sorted[i].uid);
            QCOMPARE(read[i].group, sorted[i].group);
            QCOMPARE(read[i].praise_count, sorted[i].praise_count);
        }
    }

    void studentsSplitIntoPackages()
    {
        QVERIFY(enter(129));
        PKKVHandler handler;
        QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
        handler.pushUserInfo();
        // The students are uids 100 to 228. The first 128 fill package 0 and the last one, 228,
        // opens package 1.
        QCOMPARE(added.count(), 2);
        const QMap<int, PKKVPackage> packages = handler.packages();
        QCOMPARE(packages.keys(), (QList<int>{0, 1}));
        QCOMPARE(packages[0].users.size(), 128);
        QCOMPARE(packages[1].users.keys(), QList<quint32>{kFirstStudent + 128});
        // The meta first, then the packages in ascending id; the bytes are the packages'.
        QCOMPARE(kvOps(m_room.driver()), (QStringList{"set:09000000", "set:0a000000", "set:0a000001"}));
        QCOMPARE(lastValue(m_room.driver(), 0x0A000000).size(), 896);
        QCOMPARE(lastValue(m_room.driver(), 0x0A000001), packages[1].serialize());
        // Receivers split a package by the length given in the meta, as malformedPackages() shows,
        // so it has to match the 7 bytes per record written above.
        const PKMetaSyncCmd meta = parsedMeta(lastValue(m_room.driver(), 0x09000000));
        QVERIFY(meta.available);
        QCOMPARE(meta.groups.size(), 2);
        QCOMPARE(meta.user_info_length, 7);
    }

    void roomWithoutStudents()
    {
        QVERIFY(enter(0));
        PKKVHandler handler;
        QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
        // Neither the teacher nor the assistant takes part in the contest, so no package is made,
        // yet the meta still goes out.
        handler.pushUserInfo();
        QCOMPARE(kvOps(m_room.driver()), QStringList{"set:09000000"});
        QCOMPARE(added.count(), 0);
        QVERIFY(handler.packages().isEmpty());
    }

    void assignGroupsSeeded_data()
    {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed : {1ull, 2ull, 42ull, 977ull})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void assignGroupsSeeded()
    {
        QFETCH(quint64, seed);
        QVERIFY(enter(5));
        // Non-students among them: the teacher, the assistant and an unknown uid.
        const QVector<quint32> list{kTeacher, 103, 100, kObserver, 104, 999999, 101, 102};
        // The handler draws from one generator and the test from the other. The same seed gives
        // both the same sequence, which makes the random teams predictable.
        QRandomGenerator64 generator(seed);
        QRandomGenerator64 expected(seed);
        // A bounded draw below 2: the top bit of one 32-bit draw.
        const auto bit = [&expected] {
            // The cast picks the 32-bit generate() of the base class, as QRandomGenerator64
            // returns 64 bits. Widened first, 0x80000000 * 2 is 0x100000000 and shifts down to 1,
            // while 0x7fffffff * 2 stays below 2^32 and gives 0.
            return int((quint64(static_cast<QRandomGenerator&>(expected).generate()) * 2) >> 32);
        };
        PKKVHandler handler;
        handler.setRandomGenerator(&generator);
        handler.assignGroups(list);

        // One draw per pair of students in list order: 103 gets r1 and 100 the opposite, 104 gets
        // r2 and 101 the opposite. 102 has no partner and takes a draw of its own. A draw spent on
        // a skipped non-student would shift the ones after it.
        const int r1 = bit();
        const int r2 = bit();
        const int r3 = bit();
        const QVector<QPair<quint32, int>> want{{103, r1}, {100, 1 - r1}, {104, r2}, {101, 1 - r2}, {102, r3}};
        const PKKVPackage package = handler.packages().value(0);
        QCOMPARE(package.users.size(), 5);
        for (const auto& [uid, group] : want) {
            QVERIFY2(package.users.contains(uid), qPrintable(QString::number(uid)));
            QCOMPARE(int(package.users[uid].group), group);
            QCOMPARE(PKGroupTable::instance()->groupOf(uid), group);
        }
        for (quint32 other : {kTeacher, kObserver, 999999u})
            QCOMPARE(PKGroupTable::instance()->groupOf(other), -1);
    }

    void winners_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("blue");
        QTest::addColumn<QVector<quint32>>("expected");
        QTest::newRow("3:3 tie") << 3 << 3 << QVector<quint32>{};
        QTest::newRow("0:0 tie") << 0 << 0 << QVector<quint32>{};
        // Winners are listed package by package: 10 and 12 from package 0, then 4000000000, which
        // is beyond the signed 32-bit range, from package 1.
        QTest::newRow("4:1 red") << 4 << 1 << QVector<quint32>{10, 12, 4000000000u};
        QTest::newRow("1:4 blue") << 1 << 4 << QVector<quint32>{11, 13};
    }

    void winners()
    {
        QFETCH(int, red);
        QFETCH(int, blue);
        QFETCH(QVector<quint32>, expected);
        PKKVHandler handler;
        PKMetaSyncCmd meta;
        // The members added below all have 0 points, so the winning side can be told from these
        // group scores alone.
        meta.groups = {PKGroupPraise{0, red}, PKGroupPraise{1, blue}};
        handler.setMeta(meta);
        // Two packages, red members in both.
        handler.updatePackage(0, bytesOf({record(10, 0, 0), record(11, 1, 0), record(12, 0, 0)}));
        handler.updatePackage(1, bytesOf({record(13, 1, 0), record(4000000000u, 0, 0)}));
        QCOMPARE(handler.winners(), expected);
    }

    void addPointAcrossPackages()
    {
        QVERIFY(enter(0));
        PKKVHandler handler;
        handler.updatePackage(0, bytesOf({record(10, 0, 0), record(11, 1, 2)}));
        handler.updatePackage(1, bytesOf({record(20, 1, 5), record(21, 0xFF, 0)}));
        QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);

        // Uid 20 sits in package 1 with 5 points and goes to 6. Package 1 is written before the
        // meta, and package 0 is not written at all. The team score counts from the meta's 0, not
        // from its members' points: it becomes 1, not 2 + 6 = 8.
        handler.addPoint(20);
        QCOMPARE(updated.count(), 1);
        // takeFirst() also empties the spy, so the count at the end of the test starts over here.
        const auto changed = updated.takeFirst().at(0).value<PKUserInfo>();
        QCOMPARE(changed.uid, 20u);
        QCOMPARE(int(changed.praise_count), 6);
        QCOMPARE(handler.groupScore(1), 1);
        QCOMPARE(handler.groupScore(0), 0);
        QCOMPARE(kvOps(m_room.driver()), (QStringList{"set:0a000001", "set:09000000"}));
        QCOMPARE(lastValue(m_room.driver(), 0x0A000001), bytesOf({record(20, 1, 6), record(21, 0xFF, 0)}));
        QCOMPARE(parsedMeta(lastValue(m_room.driver(), 0x09000000)).groups.value(1).praise_count, 1);

        // A member without a team gets the point but scores for no team.
        handler.addPoint(21);
        QCOMPARE(handler.groupScore(0), 0);
        QCOMPARE(handler.groupScore(1), 1);
        QCOMPARE(handler.packages()[1].users[21].praise_count, quint16(1));

        // A uid in no package (the teacher, say) writes nothing.
        m_room.driver()->member(kObserver)->clear();
        handler.addPoint(kTeacher);
        QCOMPARE(kvOps(m_room.driver()), QStringList());
        // The one entry left is from uid 21; the call for the teacher added none.
        QCOMPARE(updated.count(), 1);
    }

    void updatePackageSignals()
    {
        // Makes uid 11 the local user, whose record is in the package below, so that
        // localUserInfoUpdated has something to report.
        UserConfig::GetInstance()->SetUid(11);
        PKKVHandler handler;
        QSignalSpy local(&handler, &PKKVHandler::localUserInfoUpdated);
        QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);
        QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);

        // A new id is announced as a whole by newPackageAdded, without a userInfoUpdated for its
        // members.
        handler.updatePackage(3, bytesOf({record(10, 0, 1), record(11, 1, 2)}));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(0).value<PKKVPackage>().id, 3);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(local.count(), 1);
        QCOMPARE(PKGroupTable::instance()->groupOf(11), 1);

        // Known id: a changed count updates; same count with another group, and a new uid, do not.
        handler.updatePackage(3, bytesOf({record(10, 0, 4), record(11, 0, 2), record(12, 1, 0)}));
        QCOMPARE(added.count(), 1);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).value<PKUserInfo>().uid, 10u);
        // Sent again for uid 11 although its count stayed at 2, so this signal does not wait for a
        // changed count.
        QCOMPARE(local.count(), 2);
        const PKKVPackage held = handler.packages()[3];
        QCOMPARE(held.users.keys(), (QList<quint32>{10, 11}));
        QCOMPARE(int(held.users[10].praise_count), 4);
        QCOMPARE(int(held.users[11].group), 1);
        // The group table still takes each record's group.
        QCOMPARE(PKGroupTable::instance()->groupOf(11), 0);
        QCOMPARE(PKGroupTable::instance()->groupOf(12), 1);
        UserConfig::GetInstance()->SetUid(kTeacher);
    }

    void malformedPackages_data()
    {
        QTest::addColumn<int>("recordLength");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("records"); // -1: refused
        // Lengths from 7 to 64 are accepted, and 0 or less falls back to 7. Of a longer record the
        // first 7 bytes are read and the rest is skipped.
        QTest::newRow("length 0 reads as 7") << 0 << 14 << 2;
        QTest::newRow("length -3 reads as 7") << -3 << 7 << 1;
        QTest::newRow("length 1") << 1 << 14 << -1;
        QTest::newRow("length 6") << 6 << 12 << -1;
        QTest::newRow("length 8") << 8 << 16 << 2;
        QTest::newRow("length 64") << 64 << 128 << 2;
        QTest::newRow("length 65") << 65 << 130 << -1;
        QTest::newRow("13 bytes: one record and a partial one") << 7 << 13 << 1;
        // The limit of 128 applies to whole records: 897 / 7 is 128 with one byte over and passes,
        // while 903 / 7 is exactly 129 and the whole value is refused.
        QTest::newRow("897 bytes: 128 records and one byte") << 7 << 897 << 128;
        QTest::newRow("903 bytes: 129 records") << 7 << 903 << -1;
        QTest::newRow("empty") << 7 << 0 << 0;
    }

    void malformedPackages()
    {
        QFETCH(int, recordLength);
        QFETCH(int, size);
        QFETCH(int, records);
        // The same fallback as in the handler, so the bytes are laid out the way it will read
        // them.
        const int step = recordLength <= 0 ? 7 : recordLength;
        QVector<PKUserInfo> users;
        for (int i = 0; i < size / qMax(step, 1); ++i)
            users << record(1000 + i, i % 2, i);
        QByteArray value = bytesOf(users, step);
        value.append(QByteArray(size - value.size(), '\x7f'));
        QCOMPARE(value.size(), size);

        PKKVHandler handler;
        // What the package held before must survive a refused value.
        handler.updatePackage(0, bytesOf({record(1000, 1, 50)}));
        // Set after the first package, which has 7-byte records. With a refused length such as 65
        // already in force, that package would not get in.
        PKMetaSyncCmd meta;
        meta.groups = {PKGroupPraise{0, 0}, PKGroupPraise{1, 0}};
        meta.user_info_length = recordLength;
        handler.setMeta(meta);
        const PKKVPackage before = handler.packages().value(0);
        QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);
        QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
        LogCapture::clear();
        // The same value goes to a held id and to a new one, as the two are handled differently:
        // package 0 is compared with its members, package 1 is added. A refusal is therefore
        // logged twice.
        handler.updatePackage(0, value);
        handler.updatePackage(1, value);
        if (records < 0) {
            QCOMPARE(LogCapture::count(QStringLiteral("contest package refused")), 2);
            QCOMPARE(added.count(), 0);
            QCOMPARE(updated.count(), 0);
            QVERIFY(!handler.packages().contains(1));
            QCOMPARE(handler.packages().value(0).users.keys(), before.users.keys());
            QCOMPARE(int(handler.packages().value(0).users[1000].praise_count), 50);
        } else {
            QCOMPARE(added.count(), 1);
            QCOMPARE(handler.packages().value(1).users.size(), records);
            for (int i = 0; i < records; ++i)
                QCOMPARE(int(handler.packages().value(1).users[1000 + i].praise_count), i);
            // 13 % 7 leaves 6 bytes and 897 % 7 leaves 1; the other accepted rows divide evenly.
            if (size % step)
                QVERIFY(LogCapture::count(QStringLiteral("trailing bytes left out")) > 0);
        }
    }

    void removeAllDeletesEverything()
    {
        QVERIFY(enter(3));
        PKKVHandler handler;
        handler.pushUserInfo();
        // A package another host wrote, which this handler only received.
        const QByteArray other = bytesOf({record(77, 0, 0)});
        // The observer writes the key straight to the room and the handler is told by hand, so
        // package 4 is held without pushUserInfo() having made it.
        QCOMPARE(m_room.driver()->kvSet(kObserver, 0x0A000004, other), 0);
        handler.updatePackage(4, other);
        OrvixDriver::waitIdle();
        // Clearing waits for the idle driver, or sets from the push could still arrive among the
        // deletes.
        m_room.driver()->member(kObserver)->clear();
        handler.removeAll();
        QCOMPARE(kvOps(m_room.driver()), (QStringList{"del:09000000", "del:0a000000", "del:0a000004"}));
        QVERIFY(handler.packages().isEmpty());
        // The data is gone but the contest is not closed: two teams remain, at 0.
        QVERIFY(handler.isAvailable());
        QCOMPARE(handler.meta().groups.size(), 2);
        QCOMPARE(handler.groupScore(0), 0);
    }

    void markUnavailable_data()
    {
        QTest::addColumn<int>("env");
        QTest::addColumn<bool>("closes");
        QTest::newRow("RD") << int(ServerUrlTable::ENV_RD) << false;
        QTest::newRow("PD") << int(ServerUrlTable::ENV_PD) << true;
    }

    void markUnavailable()
    {
        QFETCH(int, env);
        QFETCH(bool, closes);
        QVERIFY(enter(0));
        ServerUrlTable::GetInstance()->SetEnv(env);
        PKKVHandler handler;
        // Under RD the call must change and write nothing; under PD it turns the contest off and
        // sends the changed meta to the room.
        handler.markUnavailable();
        QCOMPARE(handler.isAvailable(), !closes);
        if (closes) {
            QCOMPARE(kvOps(m_room.driver()), QStringList{"set:09000000"});
            QVERIFY(!parsedMeta(lastValue(m_room.driver(), 0x09000000)).available);
        } else {
            QCOMPARE(kvOps(m_room.driver()), QStringList());
        }
    }

    void nobodySignedInDropsPackages()
    {
        UserConfig::DestroyInstance();
        PKKVHandler handler;
        QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
        // The bytes are well formed, so the missing user is what gets the package dropped.
        handler.updatePackage(0, bytesOf({record(1, 0, 0)}));
        QCOMPARE(added.count(), 0);
        QVERIFY(handler.packages().isEmpty());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000042")));
        UserConfig::GetInstance()->SetUid(kTeacher);
    }
};

VX_TEST_MAIN(TestPKKVHandler)
#include "tst_pkkvhandler.moc"
