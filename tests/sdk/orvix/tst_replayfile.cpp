// The record file: what the writer and the recorder write comes back whole; a
// damaged file is refused as a whole, leaving the reader's target alone; the
// room state folded from the records is what a member entering then gets.

#include "testenvironment.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/roomauthority.h"
#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roomrecorder.h"

#include <QtTest>

#include <fstream>

using namespace OrvixSdk;

// The badFiles table carries std::string in a data column, which QtTest stores through Qt's
// metatype system. File bytes therefore travel with their embedded zeros and their exact length.
Q_DECLARE_METATYPE(std::string)

namespace {

// Four bytes, most significant first, as the record head holds its time and its length: 100
// becomes 00 00 00 64. badFiles_data uses it to write heads that the encoder would not produce.
std::string u32(uint32_t v)
{
    std::string out;
    // The counter is signed so that the step below 0 ends the loop; an unsigned one would wrap
    // round and go on.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(v >> shift));
    return out;
}

// The group follows from the uid: 7 and 3000000001 both leave 1 when divided by 3 and get "group
// 1", while a multiple of 3 gets group 0 and an empty name.
UserInfo user(uint32_t uid, const std::string& nick, uint32_t bits = USER_STATE_CHAT, uint32_t identity = IDENTITY_STUDENT)
{
    UserInfo u;
    u.uid = uid;
    u.nick_name = nick;
    u.state_bits = bits;
    u.identity = identity;
    u.group_id = uid % 3;
    u.group_name = u.group_id ? "group " + std::to_string(u.group_id) : std::string();
    return u;
}

RoomEvent withUser(RoomEventKind kind, const UserInfo& u)
{
    RoomEvent ev = RoomEvent::make(kind);
    ev.user = u;
    return ev;
}

// Takes the event by value, so a temporary from RoomEvent::make can be completed inside an
// initializer list.
RoomEvent withBytes(RoomEvent ev, const std::string& bytes)
{
    ev.bytes = bytes;
    return ev;
}

// Compares the event alone; the time belongs to the record, so roundTrip checks it separately. A
// field added to the format needs a line here, or roundTrip will not notice its loss.
bool sameEvent(const RoomEvent& x, const RoomEvent& y)
{
    return x.kind == y.kind && x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e
        && x.bytes == y.bytes && x.user.uid == y.user.uid && x.user.state_bits == y.user.state_bits
        && x.user.identity == y.user.identity && x.user.nick_name == y.user.nick_name
        && x.user.group_id == y.user.group_id && x.user.group_name == y.user.group_name && x.ids == y.ids;
}

// One record of every kind a file holds, at non-decreasing times.
std::vector<ReplayRecord> everyKind()
{
    // The length is given because the literal has a zero byte at index 3, where a plain C string
    // would end. Thirty bytes reach to the end of "bytes", without the dots, and foldAndEntry
    // checks for that size.
    const std::string ink("\x0b\x02\x01\x00 a segment of thirty bytes...", 30);
    std::vector<ReplayRecord> records = {
        {0, RoomEvent::make(RoomEventKind::RoomState, 4321, ROOM_MODE_CHAT_PROHIBITED, ROOM_STATE_LIVE)},
        {0, withUser(RoomEventKind::AddUser, user(7, "Teacher \xe7\x8e\x8b", 6, IDENTITY_TEACHER))},
        {120, withUser(RoomEventKind::AddUser, user(3000000001u, "high uid"))},
        {120, RoomEvent::make(RoomEventKind::UserState, 3000000001u, USER_STATE_STAGE, 1)},
        {800, withBytes(RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_SET, 0x01000002), "{\"type\":4}")},
        {900, withBytes(RoomEvent::make(RoomEventKind::GraphData, 7, 0, 1), ink)},
        {900, withBytes(RoomEvent::make(RoomEventKind::GraphData, 7, 0, 0), std::string("\x01\x01\x01\x00", 4))},
        {1500, withBytes(RoomEvent::make(RoomEventKind::CtrlMessage, 7, 0, 2), std::string("ctrl\0bytes", 10))},
        {1500, withBytes(RoomEvent::make(RoomEventKind::ChatMessage, 3000000001u, 0, 0, 2), "hello")},
        {2000, RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_DELETE, 0x01000002)},
        {2500, withUser(RoomEventKind::DelUser, user(3000000001u, "high uid"))},
        {3999, RoomEvent::make(RoomEventKind::ClassOver)},
    };
    // foldAndEntry cuts this list at index 8, just before the chat message, so a record inserted
    // earlier moves that cut. The last time, 3999, has to stay within the 4000 ms that header()
    // gives by default, since a record after the end is refused.
    return records;
}

// The course id holds a two-byte UTF-8 character, so a length counted in characters instead of
// bytes would show up when it is read back.
ReplayHeader header(uint32_t durationMs = 4000)
{
    ReplayHeader h;
    h.roomId = 4321;
    h.startSecs = 1600000000;
    h.durationMs = durationMs;
    h.courseId = "course-\xc3\xa9-1";
    return h;
}

// Builds the file in memory without ReplayWriter, which would raise or refuse some records.
// Nothing is checked here, so badFiles_data can damage the result at known offsets.
std::string fileOf(const ReplayHeader& h, const std::vector<ReplayRecord>& records)
{
    std::string bytes = encodeReplayHeader(h);
    for (const ReplayRecord& r : records)
        bytes += encodeReplayRecord(r.timeMs, r.event);
    return bytes;
}

// A content the reader must leave alone when it refuses a file.
ReplayContent sentinel()
{
    // A marked course id and exactly one record: a refused read that clears, replaces or appends
    // anything changes one of the two.
    ReplayContent c;
    c.header.courseId = "untouched";
    c.records.push_back({5, RoomEvent::make(RoomEventKind::ClassOver)});
    return c;
}

// The recorder's clock, moved by the test.
struct ManualClock {
    // Starts away from zero, so a recorder that wrote the clock's value instead of the time since
    // its start would fail recordedRoom.
    int64_t now = 10000;
    RoomRecorder::Clock fn()
    {
        // The function refers to this object, so the clock must outlive the recorder that holds
        // it; recordedRoom declares it first for that reason.
        return [this] { return now; };
    }
};

class CollectingSink : public IRoomSink {
public:
    void deliver(const RoomEvent& event) override { events.push_back(event); }
    std::vector<RoomEvent> events;
};

} // namespace

// The slots share no state: each builds its own records and keeps what it writes in a temporary
// folder that goes when the slot returns. A slot with a _data partner runs once for each row of
// that table.
class TstReplayFile : public QObject {
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("class.rec").toStdString();
        ReplayWriter writer;
        std::string error;
        // The header goes in with duration 0 and is read back with 4000, the value passed to
        // finish, so the duration is settled only when the file is finished.
        QVERIFY2(writer.open(path, header(0), &error), error.c_str());
        for (const ReplayRecord& r : everyKind())
            QVERIFY(writer.append(r.timeMs, r.event));
        // Kinds a silent observer never keeps are not written.
        QVERIFY(!writer.append(4000, RoomEvent::make(RoomEventKind::Connect)));
        QVERIFY(!writer.append(4000, RoomEvent::make(RoomEventKind::Video, 7, 0, 2, 2)));
        QVERIFY(!writer.append(4000, RoomEvent::make(RoomEventKind::KVSync, 1, 5)));
        // The three refused appends must not count, or the writer's total would differ from the
        // records in the file.
        QCOMPARE(int(writer.recordCount()), int(everyKind().size()));
        QVERIFY(writer.finish(4000));

        ReplayContent content;
        QVERIFY2(readReplayFile(path, &content, &error), error.c_str());
        QCOMPARE(content.header.roomId, 4321u);
        QCOMPARE(content.header.startSecs, qint64(1600000000));
        QCOMPARE(content.header.durationMs, 4000u);
        QCOMPARE(content.header.courseId, header().courseId);
        const std::vector<ReplayRecord> expected = everyKind();
        QCOMPARE(content.records.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(content.records[i].timeMs, expected[i].timeMs);
            QVERIFY2(sameEvent(content.records[i].event, expected[i].event), qPrintable(QString::number(i)));
        }
    }

    // The duration never ends before the last record, and a writer dropped unfinished leaves a
    // file no reader takes.
    void writerEdges()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("short.rec").toStdString();
        std::string error;
        {
            ReplayWriter writer;
            QVERIFY(writer.open(path, header(), &error));
            QVERIFY(writer.append(700, RoomEvent::make(RoomEventKind::ClassOver)));
            QVERIFY(writer.append(300, RoomEvent::make(RoomEventKind::ClassOver))); // raised to 700
            // The end given, 100, lies before the last record at 700, so the duration becomes 700.
            // The 4000 from header() does not survive either.
            QVERIFY(writer.finish(100));
        }
        ReplayContent content;
        QVERIFY2(readReplayFile(path, &content, &error), error.c_str());
        QCOMPARE(content.header.durationMs, 700u);
        QCOMPARE(content.records.size(), size_t(2));
        QCOMPARE(content.records[1].timeMs, 700u);

        {
            // Opening the same path replaces the finished file from above. The block ends without
            // finish, so the writer's destructor must not complete the file by itself.
            ReplayWriter writer;
            QVERIFY(writer.open(path, header(), &error));
            QVERIFY(writer.append(10, RoomEvent::make(RoomEventKind::ClassOver)));
        }
        ReplayContent untouched = sentinel();
        QVERIFY(!readReplayFile(path, &untouched, &error));
        QVERIFY2(error.find("never finished") != std::string::npos, error.c_str());
        QCOMPARE(untouched.header.courseId, std::string("untouched"));

        QVERIFY(!readReplayFile(dir.filePath("missing.rec").toStdString(), &untouched, &error));
        ReplayWriter nowhere;
        // The writer does not create missing folders; open reports failure instead.
        QVERIFY(!nowhere.open(dir.filePath("no/such/folder/x.rec").toStdString(), header(), &error));
    }

    void badFiles_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("reason");

        // Most rows spoil a copy of this valid file, or add to its header, in one place only, so
        // the expected reason can come from that one fault.
        const std::string good = fileOf(header(), everyKind());
        const std::string head = encodeReplayHeader(header());
        const size_t limit = maxRoomFramePayload(RoomFrameDirection::ToMember, uint8_t(RoomFrameKind::Event));
        const std::string classOver = encodeReplayRecord(100, RoomEvent::make(RoomEventKind::ClassOver));

        std::string magic = good;
        magic[0] = 'X';
        std::string version = good;
        version[5] = 2;
        std::string unfinished = good;
        unfinished.replace(18, 4, u32(kReplayUnfinished));
        // The last two bytes of the fixed header hold the length of the course id. They are
        // replaced by 00 14, which promises 20 bytes, and only the 5 of "short" follow.
        std::string idCut = head.substr(0, kReplayHeaderFixed - 2) + std::string("\x00\x14", 2) + "short";
        std::string unknownKind = head + classOver;
        // A record starts with 4 bytes of time and 4 of length, so the event's kind is at offset
        // 8. The length stays right, which leaves the kind as the only thing to refuse.
        unknownKind[head.size() + 8] = char(200);
        // This event is well formed and decodes; it is refused because its kind has no place in a
        // recording.
        std::string connect = encodeReplayRecord(100, RoomEvent::make(RoomEventKind::Connect, 0, 3));

        QTest::newRow("empty file") << std::string() << "empty";
        QTest::newRow("wrong magic") << magic << "magic";
        QTest::newRow("wrong version") << version << "version";
        QTest::newRow("truncated header") << good.substr(0, 10) << "header cut short";
        QTest::newRow("course id cut") << idCut << "course id";
        QTest::newRow("unfinished") << unfinished << "never finished";
        QTest::newRow("length past the end") << good.substr(0, good.size() - 1) << "past the end";
        // The limit + 1 bytes are really there, so the refusal comes from the bound on the length
        // and not from running past the end of the file.
        QTest::newRow("length above the limit")
            << head + u32(100) + u32(uint32_t(limit + 1)) + std::string(limit + 1, '\0') << "out of bounds";
        QTest::newRow("zero length") << head + u32(100) + u32(0) << "out of bounds";
        // Three bytes after the last whole record are too few for the 8-byte head of another.
        QTest::newRow("record head cut") << good + std::string("\x00\x00\x01", 3) << "record head cut short";
        QTest::newRow("time going back")
            << head + encodeReplayRecord(500, RoomEvent::make(RoomEventKind::ClassOver)) + classOver << "goes back";
        // One millisecond past the 4000 of the header; a record at exactly 4000 is not covered
        // here.
        QTest::newRow("time past the duration")
            << head + encodeReplayRecord(4001, RoomEvent::make(RoomEventKind::ClassOver)) << "after the end";
        QTest::newRow("unknown kind") << unknownKind << "undecodable";
        QTest::newRow("kind not recorded") << head + connect << "not allowed";
        // The head is rebuilt with a length one larger and "x" fills the extra byte. The record's
        // bounds are consistent, so only the event decoder can find the byte left over.
        QTest::newRow("event with bytes left over")
            << head + u32(100) + u32(uint32_t(classOver.size() - 8 + 1)) + classOver.substr(8) + "x" << "undecodable";
    }

    void badFiles()
    {
        QFETCH(std::string, bytes);
        QFETCH(QString, reason);
        ReplayContent content = sentinel();
        std::string error;
        QVERIFY(!parseReplay(bytes, &content, &error));
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        QCOMPARE(content.header.courseId, std::string("untouched"));
        QCOMPARE(content.records.size(), size_t(1));

        // The same bytes as a file on disk.
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.rec");
        {
            // Binary mode keeps line-feed bytes from being translated on Windows, and the block
            // closes the stream so that everything is on disk before the read.
            std::ofstream out(path.toStdString(), std::ios::binary);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        QVERIFY(!readReplayFile(path.toStdString(), &content, &error));
        QCOMPARE(content.records.size(), size_t(1));
    }

    // The fuzz seeds, written by a separate generator from the format's description, read as
    // the records they were made of.
    void seedFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        QTest::addColumn<uint>("duration");
        QTest::newRow("no records") << "empty_class.rec" << 0 << 0u;
        QTest::newRow("members") << "members.rec" << 5 << 3000u;
        QTest::newRow("ink and keys") << "ink_and_keys.rec" << 8 << 5000u;
    }

    void seedFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, records);
        QFETCH(uint, duration);
        // The seeds are found through the VX_SOURCE_DIR environment variable; when it is unset the
        // path begins at /tests and the read fails.
        const QString path = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fuzz/replayfile_seeds/" + name;
        ReplayContent content;
        std::string error;
        QVERIFY2(readReplayFile(path.toStdString(), &content, &error), error.c_str());
        QCOMPARE(int(content.records.size()), records);
        QCOMPARE(content.header.durationMs, duration);
        QCOMPARE(content.header.courseId, std::string("c-1"));
    }

    // Folding the records gives the room a member entering then finds, in the order the room
    // tells it: connect, the others, the key values, the kept ink.
    void foldAndEntry()
    {
        ReplayRoomState room;
        const std::vector<ReplayRecord> records = everyKind();
        for (size_t i = 0; i < 8; ++i) // up to the control message at 1500
            room.apply(records[i].event);
        UserInfo self;
        self.uid = 88888888;
        self.identity = IDENTITY_OBSERVER;
        const std::vector<RoomEvent> entry = room.entrySequence(self);
        // One connect, two members, one key value with its completion mark, one kept ink record
        // with its completion mark: 7 events. The completion marks tell the member entering that
        // each history has ended.
        QCOMPARE(entry.size(), size_t(1 + 2 + 2 + 2));
        QCOMPARE(entry[0].kind, RoomEventKind::Connect);
        QCOMPARE(entry[0].a, uint32_t(RESULT_OK));
        QCOMPARE(entry[0].b, uint32_t(IDENTITY_OBSERVER));
        // The mode comes from the RoomState record at time 0, which shows that the fold keeps it
        // for later entries.
        QCOMPARE(entry[0].d, uint32_t(ROOM_MODE_CHAT_PROHIBITED));
        QCOMPARE(entry[1].kind, RoomEventKind::AddUser);
        QCOMPARE(entry[1].user.uid, 7u);
        QCOMPARE(entry[2].user.uid, 3000000001u);
        // The member was added with the chat bit alone; the UserState record at 120 switched the
        // stage bit on and left the chat bit in place.
        QCOMPARE(entry[2].user.state_bits, uint32_t(USER_STATE_CHAT | USER_STATE_STAGE));
        QCOMPARE(entry[3].kind, RoomEventKind::KVSync);
        QCOMPARE(entry[3].a, uint32_t(SYNC_STATUS_ENTRY));
        QCOMPARE(entry[3].b, 0x01000002u);
        QCOMPARE(entry[3].bytes, std::string("{\"type\":4}"));
        QCOMPARE(entry[4].kind, RoomEventKind::KVSync);
        QCOMPARE(entry[4].a, uint32_t(SYNC_STATUS_COMPLETE));
        // The pointer record (not kept) is no part of the history.
        QCOMPARE(entry[5].kind, RoomEventKind::GraphSync);
        QCOMPARE(entry[5].b, 7u);
        QCOMPARE(entry[5].bytes.size(), size_t(30));
        QCOMPARE(entry[6].kind, RoomEventKind::GraphSync);
        QCOMPARE(entry[6].a, uint32_t(SYNC_STATUS_COMPLETE));

        // The remaining records delete the only key and remove the high uid, so the teacher is
        // left alone. The ink stays, even after the class over.
        for (size_t i = 8; i < records.size(); ++i)
            room.apply(records[i].event);
        QCOMPARE(room.members().size(), size_t(1));
        QVERIFY(room.values().empty());
        QCOMPARE(room.ink().size(), size_t(1));
    }

    // A room recorded by its silent observer: the room as it stood when recording began comes
    // first at time 0, then what every member was told at its time; what one member alone was
    // told, and pictures, stay out; the class over closes the file.
    void recordedRoom()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("room.rec").toStdString();
        RoomAuthority room(55);
        // Set before the join, because user() describes everyone as a student unless told
        // otherwise.
        room.setIdentity(1, IDENTITY_TEACHER);
        CollectingSink teacher, student;
        QCOMPARE(room.join(user(1, "teacher"), &teacher), int(RESULT_OK));
        QCOMPARE(room.kvSet(1, &teacher, 0x01000001, "before"), int(RESULT_OK));
        QCOMPARE(room.sendGraph(1, &teacher, true, std::string(30, '\x0b')), int(RESULT_OK));

        ManualClock clock;
        RoomRecorder recorder(clock.fn());
        ReplayHeader h;
        h.roomId = 55;
        h.courseId = "c-55";
        std::string error;
        // The recorder has to be started before it is attached: attaching is what hands it the
        // room as it stands, and those events become the records at time 0.
        QVERIFY2(recorder.start(path, h, &error), error.c_str());
        room.attachObserver(&recorder);

        // Recorded times count from the clock's value at the start. The steps of 1200, 300, 500
        // and 1000 give 1200, 1500, 2000 and 3000, and the last is also the file's duration.
        clock.now += 1200;
        QCOMPARE(room.join(user(2, "student"), &student), int(RESULT_OK));
        clock.now += 300;
        QCOMPARE(room.sendGraph(1, &teacher, false, std::string("\x01\x01\x00\x00", 4)), int(RESULT_OK));
        // Addressed to member 2 only, so it must be missing from the expected rows at 1500.
        QCOMPARE(room.sendCtrl(1, &teacher, 2, 0, "to the student alone"), int(RESULT_OK));
        QCOMPARE(room.sendChat(2, &student, 0, 0, "to all", 0), int(RESULT_OK));
        clock.now += 500;
        QCOMPARE(room.userControl(1, &teacher, USER_CONTROL_SET_STATE, 2, USER_STATE_STAGE), int(RESULT_OK));
        QCOMPARE(room.kvDelete(1, &teacher, 0x01000001), int(RESULT_OK));
        clock.now += 1000;
        room.classOver();
        QVERIFY(recorder.isFinished());
        room.detachObserver(&recorder);
        clock.now += 1000;
        QCOMPARE(room.kvSet(1, &teacher, 0x01000009, "after"), int(RESULT_OK)); // not recorded

        ReplayContent content;
        QVERIFY2(readReplayFile(path, &content, &error), error.c_str());
        QCOMPARE(content.header.courseId, std::string("c-55"));
        QCOMPARE(content.header.roomId, 55u);
        QCOMPARE(content.header.durationMs, 3000u);
        // The manual clock stands near 10000 and could not pass this, so the start of the class is
        // not taken from the clock that times the records.
        QVERIFY(content.header.startSecs > 1600000000);

        QStringList got;
        for (const ReplayRecord& r : content.records) {
            const RoomEvent& ev = r.event;
            // Each record is reduced to time, kind, a, c and a short text, so b, d and e are not
            // compared here. AddUser shows the nickname, and other kinds show at most 8 bytes,
            // which is why the 30 bytes of ink appear as 8.
            got << QStringLiteral("%1:%2:%3:%4:%5").arg(r.timeMs).arg(int(ev.kind)).arg(ev.a).arg(ev.c).arg(
                       QString::fromStdString(ev.kind == RoomEventKind::AddUser ? ev.user.nick_name : ev.bytes.substr(0, 8)));
        }
        auto row = [](uint32_t t, RoomEventKind k, uint32_t a, uint32_t c, const QString& s) {
            return QStringLiteral("%1:%2:%3:%4:%5").arg(t).arg(int(k)).arg(a).arg(c).arg(s);
        };
        const QStringList expected = {
            row(0, RoomEventKind::RoomState, 55, ROOM_STATE_LIVE, QString()),
            row(0, RoomEventKind::AddUser, 0, 0, "teacher"),
            row(0, RoomEventKind::KVOp, KV_OPERATION_SET, 0, "before"),
            row(0, RoomEventKind::GraphData, 1, 1, QString(8, QChar(0x0b))),
            row(1200, RoomEventKind::AddUser, 0, 0, "student"),
            row(1500, RoomEventKind::GraphData, 1, 0, QString::fromLatin1("\x01\x01\x00\x00", 4)),
            row(1500, RoomEventKind::ChatMessage, 2, 0, "to all"),
            row(2000, RoomEventKind::UserState, 2, 1, QString()),
            row(2000, RoomEventKind::KVOp, KV_OPERATION_DELETE, 0, QString()),
            row(3000, RoomEventKind::ClassOver, 0, 0, QString()),
        };
        // Comparing the whole list also checks the order of records that share a time, and that
        // nothing extra was written.
        QCOMPARE(got, expected);
    }
};

// The moc output is included after this because a class with Q_OBJECT is defined in a source file
// and not in a header; without it the class's meta-object would be missing at link time.
VX_TEST_CORE_MAIN(TstReplayFile)
#include "tst_replayfile.moc"
