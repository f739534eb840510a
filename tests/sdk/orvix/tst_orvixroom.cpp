// The room library against its contract: the room object's public interface,
// with other members driven through the in-process room.

#include "orvixdriver.h"
#include "orvixeventrecorder.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/peeker.h"

#include <QScopeGuard>
#include <QtTest>

#include <cstring>
#include <functional>
#include <set>
#include <mutex>
#include <thread>

using namespace OrvixSdk;
using VX::Test::OrvixCall;
using VX::Test::OrvixDriver;
using VX::Test::OrvixEventRecorder;

namespace {

// Expected strings in the tables spell these numbers out, for example
// on_room_state_notify(777,256,1) or AddUser(1000), so changing one means changing the strings
// too. The local uid lies above the driven ones, which puts it last wherever the room lists
// members by uid, as in {4,6,9,1000}.
constexpr uint32_t kRoom = 777;
constexpr uint32_t kLocal = 1000;
constexpr uint32_t kStudent = 2;   // driven, always present
constexpr uint32_t kAssistant = 3; // driven, always present

// What a table row's action works on. Qt Test runs the _data functions before init() has built the
// frame and the driver for a row, so a row cannot capture them; contract() and badInputIsRefused()
// fill a Ctx just before the action runs. Both pointers are borrowed from the fixture.
struct Ctx {
    IZoneFrame* frame = nullptr;
    OrvixDriver* driver = nullptr;
};

// The log callback receives a level and a text but no context pointer, so its lines have to land
// in a global list. This mutex covers writing in captureLog() and reading in takeLogLines().
std::mutex g_logMutex;
QStringList g_logLines;

// Stores a line as "level:text". The text is filled in last, so a percent sign followed by a digit
// inside it is not taken for another placeholder.
void captureLog(int level, const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines << QStringLiteral("%1:%2").arg(level).arg(QString::fromUtf8(text));
}

// Copies and empties the list under one lock, so a line logged meanwhile is neither lost nor
// returned twice. init() calls it to drop what the test before left behind; the tests that expect
// exactly one matching line depend on that.
QStringList takeLogLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    QStringList out = g_logLines;
    g_logLines.clear();
    return out;
}

// Gives the array's bytes in the pointer type the room interface takes, without copying. The
// pointer lasts as long as the array does: in a call such as SendChatMsg(0, 0, u8("hi"), 2, 5) the
// temporary array lives until the call returns, so the result must not be stored from a literal.
const unsigned char* u8(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Two lower-case hex digits a byte, so "hi" becomes 6869. Expected and received bytes both go
// through it, which lets zeros, control bytes and UTF-8 text compare exactly and still be readable
// in a failure message.
QString hx(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

// The recorder keeps arguments as unsigned 64-bit numbers, so a negative one prints as its two's
// complement: the -1 given to on_vch_adjust appears as 18446744073709551615.
QString joinArgs(const QVector<quint64>& args)
{
    QStringList parts;
    for (quint64 a : args)
        parts << QString::number(a);
    return parts.join(QLatin1Char(','));
}

// The braces are written for an empty list too, so a queue that ran empty shows as {} and can be
// told from a call that carries no list.
QString idList(const QVector<uint>& ids)
{
    QStringList parts;
    for (uint id : ids)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// "name(args)" plus "{ids}" for the microphone queue and "[hex]" for bytes.
QString format(const OrvixCall& c)
{
    QString s = QString::fromLatin1(c.name) + QLatin1Char('(') + joinArgs(c.args) + QLatin1Char(')');
    // Chosen by name and not by whether ids are present, so the notice for an emptied queue reads
    // on_mic_queue_notify(0){}. The number in the parentheses is the callback's own count, the
    // braces hold the ids it passed.
    if (c.name == "on_mic_queue_notify")
        s += idList(c.ids);
    // A call without bytes gets no brackets at all. With bytes, the length is usually among the
    // arguments as well: on_ctrl_message(2,1000,1,1)[78] is one byte, the letter x.
    if (!c.data.isEmpty())
        s += QLatin1Char('[') + hx(c.data) + QLatin1Char(']');
    return s;
}

// One string a call, in the order recorded, so comparing two lists checks the content, the number
// and the order of callbacks at once.
QStringList format(const QVector<OrvixCall>& calls)
{
    QStringList out;
    for (const OrvixCall& c : calls)
        out << format(c);
    return out;
}

QString format(const RoomEvent& ev)
{
    // A room event has five general number fields whose meaning depends on its kind, so the caller
    // says how many of them count. The arity must not pass 5, the size of the array below.
    auto f = [&](const char* name, int arity) {
        const uint32_t v[] = {ev.a, ev.b, ev.c, ev.d, ev.e};
        QStringList parts;
        for (int i = 0; i < arity; ++i)
            parts << QString::number(v[i]);
        QString s = QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
        // Bytes are shown for whichever kind carries them, so a set key reads KVOp(1,5)[76] and a
        // deleted one KVOp(2,5), without the kinds having to be told apart here.
        if (!ev.bytes.empty())
            s += QLatin1Char('[') + hx(QByteArray::fromStdString(ev.bytes)) + QLatin1Char(']');
        return s;
    };
    // There is no default branch, so a compiler that checks switches over enumerations can point
    // out a kind added without a line here. At run time such a kind prints as "?" and fails the
    // comparison it turns up in.
    switch (ev.kind) {
    case RoomEventKind::Connect: return f("Connect", 5);
    case RoomEventKind::Disconnect: return f("Disconnect", 0);
    case RoomEventKind::AddUser: return QStringLiteral("AddUser(%1)").arg(ev.user.uid);
    case RoomEventKind::DelUser: return QStringLiteral("DelUser(%1)").arg(ev.user.uid);
    case RoomEventKind::OpenLocalMic: return f("OpenLocalMic", 0);
    case RoomEventKind::CloseLocalMic: return f("CloseLocalMic", 0);
    case RoomEventKind::OpenRemoteMic: return f("OpenRemoteMic", 1);
    case RoomEventKind::CloseRemoteMic: return f("CloseRemoteMic", 1);
    // Unlike the local callback, the event has no separate count: the driven member's
    // MicQueue{1000,3,2} corresponds to on_mic_queue_notify(3){1000,3,2} at the local client.
    case RoomEventKind::MicQueue: {
        QVector<uint> ids;
        for (uint32_t id : ev.ids)
            ids << id;
        return QStringLiteral("MicQueue") + idList(ids);
    }
    // The fourth field, the sender's group as the room stamps it, is left out of the text;
    // chatChannelsFollowTheSendersGroup() reads it from the event directly. For chat the fourth
    // field, the channel, is printed.
    case RoomEventKind::CtrlMessage: return f("CtrlMessage", 3);
    case RoomEventKind::ChatMessage: return f("ChatMessage", 4);
    case RoomEventKind::RoomState: return f("RoomState", 3);
    case RoomEventKind::UserState: return f("UserState", 3);
    case RoomEventKind::Kickout: return f("Kickout", 1);
    case RoomEventKind::Error: return f("Error", 1);
    case RoomEventKind::Lock: return f("Lock", 0);
    case RoomEventKind::GraphData: return f("GraphData", 1);
    case RoomEventKind::GraphSync: return f("GraphSync", 2);
    case RoomEventKind::KVOp: return f("KVOp", 2);
    case RoomEventKind::KVSync: return f("KVSync", 2);
    case RoomEventKind::ClassOver: return f("ClassOver", 0);
    case RoomEventKind::AtomicId: return f("AtomicId", 3);
    case RoomEventKind::VchStartRecord: return f("VchStartRecord", 2);
    case RoomEventKind::VchStopRecord: return f("VchStopRecord", 1);
    case RoomEventKind::VchStartPlay: return f("VchStartPlay", 2);
    case RoomEventKind::VchStopPlay: return f("VchStopPlay", 2);
    case RoomEventKind::Video: return f("Video", 4);
    case RoomEventKind::Reconnect: return f("Reconnect", 1);
    case RoomEventKind::ChatUnsent: return f("ChatUnsent", 1);
    case RoomEventKind::GraphRefused: return f("GraphRefused", 0);
    }
    return QStringLiteral("?");
}

QStringList format(const QList<RoomEvent>& events)
{
    QStringList out;
    for (const RoomEvent& ev : events)
        out << format(ev);
    return out;
}

// Thirty bytes: 11, 2, then 28 times the seed. The seed tells records apart in an expected list,
// and the length of 30 is what the on_graph_data(2,30) strings and the byte limit in
// roomStorageIsBounded() count on.
QByteArray inkRecord(char seed)
{
    QByteArray r(30, seed);
    r[0] = 11;
    r[1] = 2;
    return r;
}

// A grey I420 picture with a recognisable first luma byte.
struct TestPicture {
    // These arrays own the pixels; the frame below merely points into them. A test can therefore
    // change a pixel through y after handing the frame over and see whether the receiver made its
    // own copy.
    QByteArray y, u, v;
    VideoFrame frame;
    // The chroma planes round half sizes up, as I420 needs for odd sizes: a 5x3 picture has 15
    // luma bytes and 3x2 = 6 bytes in each chroma plane. Without the rounding the last column and
    // row would lie outside the planes.
    TestPicture(int w, int h, char mark)
        : y(w * h, 16), u(((w + 1) / 2) * ((h + 1) / 2), char(128)), v(((w + 1) / 2) * ((h + 1) / 2), char(128))
    {
        // Written before the pointers are taken, because write access to a QByteArray may move its
        // storage. The mark is what the filters record, so it identifies the picture at the other
        // end.
        y[0] = mark;
        frame.y_plane = u8(y);
        frame.u_plane = u8(u);
        frame.v_plane = u8(v);
        frame.width = w;
        frame.height = h;
        frame.y_stride = w;
        frame.u_stride = (w + 1) / 2;
        frame.v_stride = (w + 1) / 2;
    }
};

// Records the pictures as text, for example 0:6x5:77 for stream 0, 6 by 5 pixels, first luma byte
// 77. The callback runs on another thread than the test, hence the lock around the list.
class LocalFilter : public ILocalVideoFilter {
public:
    void on_local_video(unsigned char stream, const VideoFrame* frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen << QStringLiteral("%1:%2x%3:%4").arg(stream).arg(frame->width).arg(frame->height).arg(int(frame->y_plane[0]));
        // Kept so that the test can check that the callback did not run on its own thread; it
        // reads this after waitIdle(), when the delivery is over.
        thread = std::this_thread::get_id();
    }
    // Returns a copy made under the lock, so the test can compare it while further pictures may
    // still be arriving.
    QStringList frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    QStringList seen;
    std::thread::id thread;
};

// The counterpart for other members' pictures, with the sender in front: 42/1:77 is member 42,
// stream 1, first luma byte 77.
class RemoteFilter : public IRemoteVideoFilter {
public:
    void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen << QStringLiteral("%1/%2:%3").arg(uid).arg(stream).arg(int(frame.y_plane[0]));
    }
    QStringList frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    QStringList seen;
};

// Every picture a filter sees, with its size and its first luma and chroma bytes.
struct SeenPicture {
    // Stays 0 for a picture of the local camera, as the local callback names no member;
    // PictureFilter passes 0 there itself.
    uint32_t uid = 0;
    int stream = 0;
    int width = 0;
    int height = 0;
    int firstLuma = 0;
    int u = 0;
    int v = 0;
    QByteArray luma; // one row through the middle
};

// Implements both callbacks with one list behind them, so the same recorder can watch the sending
// frame's local pictures and a viewer's remote ones, and the two lists can be compared field by
// field.
class PictureFilter : public ILocalVideoFilter, public IRemoteVideoFilter {
public:
    void on_local_video(unsigned char stream, const VideoFrame* frame) override { add(0, stream, *frame); }
    void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& frame) override
    {
        add(uid, stream, frame);
    }
    QList<SeenPicture> pictures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }

private:
    void add(uint32_t uid, unsigned char stream, const VideoFrame& f)
    {
        // Takes over numbers and one copied row instead of the frame, so the record stays valid
        // after the callback returns. The row starts at height / 2 times the stride, not the
        // width, since rows may be padded: for 240 rows it is row 120. The work is done before the
        // lock, which then covers just the append.
        SeenPicture p{uid, stream, f.width, f.height, f.y_plane[0], f.u_plane[0], f.v_plane[0],
                      QByteArray(reinterpret_cast<const char*>(f.y_plane + (f.height / 2) * f.y_stride), f.width)};
        std::lock_guard<std::mutex> lock(mutex);
        seen << p;
    }
    std::mutex mutex;
    QList<SeenPicture> seen;
};

// Takes the connection notices and the peeked pictures into one list, so the order between the two
// kinds can be checked as well, for example a picture followed by a stop notice.
class PeekSink : public IPeekEvent, public IPeekerFilter {
public:
    void on_connect_notify(unsigned int result) override { add(QStringLiteral("connect(%1)").arg(result)); }
    void on_disconnect_notify() override { add(QStringLiteral("disconnect")); }
    void on_reconnect_notify() override { add(QStringLiteral("reconnect")); }
    void on_peek_stopped(unsigned int uid, unsigned int roomId) override
    {
        add(QStringLiteral("stopped(%1,%2)").arg(uid).arg(roomId));
    }
    int on_peek_video(unsigned int uid, unsigned int roomId, const VideoFrame* frame) override
    {
        add(QStringLiteral("video(%1,%2,%3)").arg(uid).arg(roomId).arg(int(frame->y_plane[0])));
        return 0;
    }
    void add(const QString& s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen << s;
    }
    QStringList all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    QStringList seen;
};

using Act = std::function<int(Ctx&)>;

} // namespace

// Qt needs the type registered before a std::function can be a column of a test table and be
// fetched with QFETCH. The macro specialises a Qt template, so it has to stand at global scope,
// after the anonymous namespace is closed.
Q_DECLARE_METATYPE(Act)

class TstOrvixRoom : public QObject {
    Q_OBJECT

private:
    // The fixture is rebuilt for each test and each table row. The driver and the recorder are
    // owned here; the frame is a plain pointer because create_zone_frame() hands out one shared
    // object, which destroy_zone_frame() ends.
    std::unique_ptr<OrvixDriver> m_driver;
    std::unique_ptr<OrvixEventRecorder> m_events;
    IZoneFrame* m_frame = nullptr;

    // The values are looked for later: emptyRoomStillClosesBothSyncs() compares the course id and
    // the nick name, and connectionStringNeverLogged() searches the log for the start of the
    // connection string, so that one must stay distinctive. Passing another uid makes further
    // members, or an invalid entry with 0.
    RoomParam param(uint32_t uid = kLocal) const
    {
        RoomParam p;
        p.uid = uid;
        p.room_id = kRoom;
        p.course_id = "course-42";
        p.course_name = "Physics";
        p.connection_string = "conn-secret-7f3a";
        p.nick_name = "Local";
        return p;
    }

    // Enters as the local member and waits until both syncs closed.
    bool enter(uint32_t identity)
    {
        // The entry parameters carry no identity; the driver tells the room which one this uid
        // has, so it must be set before EnterRoom().
        m_driver->setIdentity(kLocal, identity);
        // Without this a second entry in the same test would find the sync notices of the first
        // one and return before its own had come.
        m_events->clear();
        if (m_frame->EnterRoom(param()) != RESULT_OK)
            return false;
        // An OK from EnterRoom() does not yet mean the member is in: the room's answer comes later
        // through on_connect_notify, as sameUidInsideAlreadyIsARepeatedConnection() shows.
        return waitForSyncs();
    }

    bool waitForSyncs()
    {
        // The first ink sync callback may be a record and not the end, so after it the queue is
        // drained and the last one must say complete. Ink is synced after the keys, which makes
        // its end the end of both. With no arguments value(0) gives 0 instead of failing.
        return m_events->waitFor("on_graph_sync_data", 5000) && OrvixDriver::waitIdle()
               && !m_events->named("on_graph_sync_data").isEmpty()
               && m_events->named("on_graph_sync_data").last().args.value(0) == SYNC_STATUS_COMPLETE;
    }

private slots:
    void init()
    {
        // Drops the log lines of the test before, so tests that count lines see their own.
        takeLogLines();
        // The driver holds the room that the frame is going to enter, so it is made first and, in
        // cleanup(), goes last.
        m_driver = std::make_unique<OrvixDriver>(kRoom);
        m_events = std::make_unique<OrvixEventRecorder>();
        m_frame = create_zone_frame();
        QVERIFY(m_frame);
        // The recorder is passed twice, as receiver of the room's events and of the device events,
        // so both kinds end up in one list in the order they came.
        QCOMPARE(m_frame->Init(m_events.get(), &captureLog, m_events.get(), 1), int(RESULT_OK));
    }

    void cleanup()
    {
        // The frame goes first because it holds a plain pointer to the recorder and calls it from
        // a thread of its own. Once it is destroyed the recorder can go, and then the driver with
        // the room.
        destroy_zone_frame();
        m_events.reset();
        m_driver.reset();
    }

    // -- the scenario table -------------------------------------------------

    void contract_data()
    {
        // Each row is one action by the local member or a driven one, done in a class that already
        // holds both driven members. The two lists are complete: a callback too many fails a row
        // just as a missing one does.
        QTest::addColumn<uint>("localIdentity");
        QTest::addColumn<Act>("act");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("local");   // callbacks of the local client
        QTest::addColumn<QStringList>("student"); // what member 2 received

        // The lambdas below capture these by value, since they run long after this function has
        // returned.
        const QByteArray json("{\"type\":7,\"uid\":2}");
        const QByteArray ink = inkRecord('\x05');
        // Copied into uint because a table column takes exactly the type it was declared with; Qt
        // Test stops on an enumeration streamed into a uint column.
        const uint T = IDENTITY_TEACHER;
        const uint S = IDENTITY_STUDENT;

        // In the calls of this table 3 sets and 4 clears bits of a member, 5 sets and 6 clears
        // flags of the room. The queue is in order of opening, not of uid: the teacher and the
        // assistant, both hosts, have been in it since entering, so the student comes third in
        // {1000,3,2}.
        QTest::newRow("teacher opens a student's microphone")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kStudent, USER_STATE_MIC); }) << 0
            << QStringList{"on_user_mic_state_change(2,1)", "on_open_remote_mic_notify(2)",
                           "on_mic_queue_notify(3){1000,3,2}"}
            << QStringList{"UserState(2,1,1)", "OpenLocalMic()", "MicQueue{1000,3,2}"};
        // The order follows the bit values, stage 2 before authorised 16, not the order written in
        // the mask. Going on stage also starts the member's camera; that notice comes after both
        // bits, as a play for the others and as a recording for the student itself.
        QTest::newRow("one call with two bits gives one callback per bit, in bit order")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kStudent, USER_STATE_AUTH | USER_STATE_STAGE); })
            << 0
            << QStringList{"on_user_stage_state_change(2,1)", "on_user_auth_state_change(2,1)", "on_vch_start_play(0,2)"}
            << QStringList{"UserState(2,2,1)", "UserState(2,16,1)", "VchStartRecord(0,0)"};
        QTest::newRow("a change of the asker's own bits comes back to the asker")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kLocal, USER_STATE_BIG_HEAD); }) << 0
            << QStringList{"on_user_head_state_change(1000,1)"} << QStringList{"UserState(1000,32,1)"};
        // The student never had the pen, so the call succeeds and still nobody is told: notices
        // report changes, not requests.
        QTest::newRow("clearing a bit that is not set changes nothing")
            << T << Act([](Ctx& c) { return c.frame->UserControl(4, kStudent, USER_STATE_PEN); }) << 0
            << QStringList{} << QStringList{};
        // The others see a state change and then an ordinary departure, while the kicked member
        // gets a Kickout as its last event and no departure notice.
        QTest::newRow("teacher kicks a student out")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kStudent, USER_STATE_KICK); }) << 0
            << QStringList{"on_user_kick_state_change(2,1)", "on_del_user(2)"}
            << QStringList{"UserState(2,8,1)", "Kickout(2)"};
        // The expected 0 is what join() returns, which says just that the attempt was made. The
        // refusal is the 902 in the new Connect event at the end of the student's list.
        QTest::newRow("a kicked member cannot come back")
            << T << Act([](Ctx& c) {
                   c.frame->UserControl(3, kStudent, USER_STATE_KICK);
                   return c.driver->join(kStudent, IDENTITY_STUDENT);
               })
            << 0 << QStringList{"on_user_kick_state_change(2,1)", "on_del_user(2)"}
            << QStringList{"UserState(2,8,1)", "Kickout(2)", "Connect(902,0,0,0,0)"};
        QTest::newRow("the teacher cannot be kicked")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kLocal, USER_STATE_KICK); }) << 902
            << QStringList{} << QStringList{};
        // The flag says allowed while the mode bit says prohibited, so the two are opposites:
        // clearing the flag sets 0x100, shown as 256. The first number in the notice is the room
        // id.
        QTest::newRow("chat prohibited: allowed flag cleared sets mode bit 0x100")
            << T << Act([](Ctx& c) { return c.frame->UserControl(6, 0, ROOM_FLAG_CHAT_ALLOWED); }) << 0
            << QStringList{"on_room_state_notify(777,256,1)"} << QStringList{"RoomState(777,256,1)"};
        QTest::newRow("chat allowed again clears the bit")
            << T << Act([](Ctx& c) {
                   c.frame->UserControl(6, 0, ROOM_FLAG_CHAT_ALLOWED);
                   return c.frame->UserControl(5, 0, ROOM_FLAG_CHAT_ALLOWED);
               })
            << 0 << QStringList{"on_room_state_notify(777,256,1)", "on_room_state_notify(777,0,1)"}
            << QStringList{"RoomState(777,256,1)", "RoomState(777,0,1)"};
        // These two flags are passed on as they are, and together they make 1536 (0x600). Room
        // flags changed by one call come in one notice with the whole mode, unlike member bits,
        // which get a notice each.
        QTest::newRow("all microphones and answer sheet map directly")
            << T << Act([](Ctx& c) { return c.frame->UserControl(5, 0, ROOM_FLAG_ALL_MIC_OPEN | ROOM_FLAG_ANSWER_SHEET); })
            << 0 << QStringList{"on_room_state_notify(777,1536,1)"} << QStringList{"RoomState(777,1536,1)"};
        // Rows from here on separate two kinds of refusal: 901 for a call whose arguments do not
        // fit together, here a room flag with a member named, and 902 for a sound call that the
        // caller has no right to make.
        QTest::newRow("room flags with a member id are refused")
            << T << Act([](Ctx& c) { return c.frame->UserControl(5, kStudent, ROOM_FLAG_CHAT_ALLOWED); }) << 901
            << QStringList{} << QStringList{};
        QTest::newRow("unknown operation is refused")
            << T << Act([](Ctx& c) { return c.frame->UserControl(7, kStudent, 1); }) << 901 << QStringList{}
            << QStringList{};
        QTest::newRow("mask beyond the state bits is refused")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kStudent, 0x100); }) << 901 << QStringList{}
            << QStringList{};
        QTest::newRow("empty mask is refused")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, kStudent, 0); }) << 901 << QStringList{}
            << QStringList{};
        QTest::newRow("member not in the room is refused")
            << T << Act([](Ctx& c) { return c.frame->UserControl(3, 99, 1); }) << 901 << QStringList{}
            << QStringList{};
        // The driven member's event lists sender, addressee and priority, with 0 as the addressee
        // for everybody. The sender gets no copy, so the local list is empty.
        QTest::newRow("control message to everybody is not echoed")
            << T << Act([json](Ctx& c) { return c.frame->SendCtrlMsg(0, 0, u8(json), json.size()); }) << 0
            << QStringList{} << QStringList{"CtrlMessage(1000,0,0)[" + hx(json) + "]"};
        QTest::newRow("control message to one member, priority kept")
            << T << Act([json](Ctx& c) { return c.frame->SendCtrlMsg(kStudent, 1, u8(json), json.size()); }) << 0
            << QStringList{} << QStringList{"CtrlMessage(1000,2,1)[" + hx(json) + "]"};
        QTest::newRow("control message to another member does not reach the student")
            << T << Act([json](Ctx& c) { return c.frame->SendCtrlMsg(kAssistant, 1, u8(json), json.size()); }) << 0
            << QStringList{} << QStringList{};
        // Succeeds with 0 although nobody receives it. Chat behaves differently: a message to
        // oneself does come back, once.
        QTest::newRow("control message to oneself goes nowhere")
            << T << Act([json](Ctx& c) { return c.frame->SendCtrlMsg(kLocal, 1, u8(json), json.size()); }) << 0
            << QStringList{} << QStringList{};
        // Chat comes back to its sender as the others get it, so each lists the room's order.
        QTest::newRow("chat to everybody comes back to the sender too")
            << T << Act([](Ctx& c) { return c.frame->SendChatMsg(0, 0, u8("hi"), 2, 5); }) << 0
            << QStringList{"on_chat_message(1000,0,0,2,5)[" + hx("hi") + "]"}
            << QStringList{"ChatMessage(1000,0,0,5)[" + hx("hi") + "]"};
        // In the callback the numbers are sender, addressee, the second argument of the call,
        // length and channel, so 1000,2,1,2,0 is two bytes to member 2 in channel 0. The driven
        // member's event has no length, hence one number fewer.
        QTest::newRow("chat to one member comes back to the sender too")
            << T << Act([](Ctx& c) { return c.frame->SendChatMsg(kStudent, 1, u8("hi"), 2, 0); }) << 0
            << QStringList{"on_chat_message(1000,2,1,2,0)[" + hx("hi") + "]"}
            << QStringList{"ChatMessage(1000,2,1,0)[" + hx("hi") + "]"};
        QTest::newRow("chat to another member comes back to the sender only")
            << T << Act([](Ctx& c) { return c.frame->SendChatMsg(kAssistant, 0, u8("hi"), 2, 0); }) << 0
            << QStringList{"on_chat_message(1000,3,0,2,0)[" + hx("hi") + "]"} << QStringList{};
        QTest::newRow("chat to oneself comes back once")
            << T << Act([](Ctx& c) { return c.frame->SendChatMsg(kLocal, 0, u8("hi"), 2, 0); }) << 0
            << QStringList{"on_chat_message(1000,1000,0,2,0)[" + hx("hi") + "]"} << QStringList{};
        // Keys print in decimal: 0x64000001 is 1677721601. The number before the key is the
        // operation, 1 for a set and 2 for a delete, as the next row shows.
        QTest::newRow("key write is not echoed to the writer")
            << T << Act([json](Ctx& c) { return c.frame->KVSet(0x64000001, u8(json), json.size()); }) << 0
            << QStringList{} << QStringList{"KVOp(1,1677721601)[" + hx(json) + "]"};
        QTest::newRow("key delete reaches the others")
            << T << Act([json](Ctx& c) {
                   c.frame->KVSet(0x06000000, u8(json), json.size());
                   return c.frame->KVDelete(0x06000000);
               })
            << 0 << QStringList{} << QStringList{"KVOp(1,100663296)[" + hx(json) + "]", "KVOp(2,100663296)"};
        // Succeeds and stays silent, like clearing a bit that is not set, so a caller need not ask
        // first whether the key exists.
        QTest::newRow("deleting an absent key tells nobody")
            << T << Act([](Ctx& c) { return c.frame->KVDelete(5); }) << 0 << QStringList{} << QStringList{};
        QTest::newRow("ink record is not echoed")
            << T << Act([ink](Ctx& c) { return c.frame->SendGraphData(true, u8(ink), ink.size()); }) << 0
            << QStringList{} << QStringList{"GraphData(1000)[" + hx(ink) + "]"};
        QTest::newRow("empty ink record is refused")
            << T << Act([ink](Ctx& c) { return c.frame->SendGraphData(true, u8(ink), 0); }) << 901 << QStringList{}
            << QStringList{};
        QTest::newRow("oversized ink record is refused")
            << T << Act([](Ctx& c) {
                   // One byte above the limit, the smallest size that must fail. The record is
                   // also one that is not to be kept, which shows that the limit does not depend
                   // on storing it.
                   const QByteArray big(MAX_GRAPH_DATA_LENGTH + 1, 'x');
                   return c.frame->SendGraphData(false, u8(big), big.size());
               })
            << 901 << QStringList{} << QStringList{};
        QTest::newRow("object id block goes to the requester only")
            << T << Act([](Ctx& c) { return c.frame->RequestAtomicIds(0, 5000); }) << 0
            << QStringList{"on_atomic_id_notify(0,0,5000)"} << QStringList{};
        // The notice gives kind, first id and end, and the end is not part of the block: 0 to 5000
        // is followed by 5000 to 6000 without a gap or an overlap.
        QTest::newRow("blocks are granted in request order")
            << T << Act([](Ctx& c) {
                   c.frame->RequestAtomicIds(0, 5000);
                   return c.frame->RequestAtomicIds(0, 1000);
               })
            << 0 << QStringList{"on_atomic_id_notify(0,0,5000)", "on_atomic_id_notify(0,5000,6000)"}
            << QStringList{};
        // The student takes 0 to 1000 first, so the teacher's block starts at 1000. Members share
        // one count for the room, and each hears of its own grant only.
        QTest::newRow("a block of another member does not overlap")
            << T << Act([](Ctx& c) {
                   c.driver->requestAtomicIds(kStudent, 0, 1000);
                   return c.frame->RequestAtomicIds(0, 5000);
               })
            << 0 << QStringList{"on_atomic_id_notify(0,1000,6000)"} << QStringList{"AtomicId(0,0,1000)"};
        // Kind 1 has a count of its own: the ten ids of kind 0 taken in between do not move it, so
        // its second grant is 1 to 2.
        QTest::newRow("single ids count up separately")
            << T << Act([](Ctx& c) {
                   c.frame->RequestAtomicIds(1, 1);
                   c.frame->RequestAtomicIds(0, 10);
                   return c.frame->RequestAtomicIds(1, 1);
               })
            << 0
            << QStringList{"on_atomic_id_notify(1,0,1)", "on_atomic_id_notify(0,0,10)", "on_atomic_id_notify(1,1,2)"}
            << QStringList{};
        QTest::newRow("unknown id kind is refused")
            << T << Act([](Ctx& c) { return c.frame->RequestAtomicIds(2, 1); }) << 901 << QStringList{}
            << QStringList{};
        QTest::newRow("zero ids are refused")
            << T << Act([](Ctx& c) { return c.frame->RequestAtomicIds(0, 0); }) << 901 << QStringList{}
            << QStringList{};
        // The same start is told in two ways: the sharer is asked to record picture 1, the others
        // are asked to play picture 1 of member 1000.
        QTest::newRow("screen share is announced to the others")
            << T << Act([](Ctx& c) { return c.frame->StartVchRecord(PICTURE_SCREEN); }) << 0
            << QStringList{"on_vch_start_record(1,0)"} << QStringList{"VchStartPlay(1,1000)"};
        QTest::newRow("screen share stopped")
            << T << Act([](Ctx& c) {
                   c.frame->StartVchRecord(PICTURE_SCREEN);
                   return c.frame->StopVchRecord(PICTURE_SCREEN);
               })
            << 0 << QStringList{"on_vch_start_record(1,0)", "on_vch_stop_record(1)"}
            << QStringList{"VchStartPlay(1,1000)", "VchStopPlay(1,1000)"};

        QTest::newRow("student may not change another member")
            << S << Act([](Ctx& c) { return c.frame->UserControl(3, kStudent, USER_STATE_MIC); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("student may not set its own bits")
            << S << Act([](Ctx& c) { return c.frame->UserControl(3, kLocal, USER_STATE_MIC); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("student may not change room flags")
            << S << Act([](Ctx& c) { return c.frame->UserControl(6, 0, ROOM_FLAG_CHAT_ALLOWED); }) << 902
            << QStringList{} << QStringList{};
        // The assistant has to give the microphone first, as a student cannot set its own bits;
        // those notices are therefore part of the expected lists. The queue holds the assistant
        // from its entry, so it goes from {3,1000} back to {3}.
        QTest::newRow("student may clear its own microphone")
            << S << Act([](Ctx& c) {
                   c.driver->userControl(kAssistant, 3, kLocal, USER_STATE_MIC);
                   return c.frame->UserControl(4, kLocal, USER_STATE_MIC);
               })
            << 0
            << QStringList{"on_user_mic_state_change(1000,1)", "on_open_local_mic_notify()",
                           "on_mic_queue_notify(2){3,1000}", "on_user_mic_state_change(1000,0)",
                           "on_close_local_mic_notify()", "on_mic_queue_notify(1){3}"}
            << QStringList{"UserState(1000,1,1)", "OpenRemoteMic(1000)", "MicQueue{3,1000}", "UserState(1000,1,0)",
                           "CloseRemoteMic(1000)", "MicQueue{3}"};
        // The stage carries the camera with it in both directions, so stepping off sends a stop to
        // the member and to those who were playing it, after the notice of the bit.
        QTest::newRow("student may step off the stage")
            << S << Act([](Ctx& c) {
                   c.driver->userControl(kAssistant, 3, kLocal, USER_STATE_STAGE);
                   return c.frame->UserControl(4, kLocal, USER_STATE_STAGE);
               })
            << 0
            << QStringList{"on_user_stage_state_change(1000,1)", "on_vch_start_record(0,0)",
                           "on_user_stage_state_change(1000,0)", "on_vch_stop_record(0)"}
            << QStringList{"UserState(1000,2,1)", "VchStartPlay(0,1000)", "UserState(1000,2,0)",
                           "VchStopPlay(0,1000)"};
        // The counterpart of the two rows above: a student may give up its microphone or its stage
        // place by itself, but the pen stays until a host takes it, and the refused call causes no
        // second notice.
        QTest::newRow("student may not clear its own pen")
            << S << Act([](Ctx& c) {
                   c.driver->userControl(kAssistant, 3, kLocal, USER_STATE_PEN);
                   return c.frame->UserControl(4, kLocal, USER_STATE_PEN);
               })
            << 902 << QStringList{"on_user_pen_state_change(1000,1)"} << QStringList{"UserState(1000,64,1)"};
        // Refused chat has a result of its own, 121, here for the whole room and in the next row
        // for one member, while a missing right elsewhere in this table gives 902.
        QTest::newRow("student chat is refused while chat is prohibited")
            << S << Act([](Ctx& c) {
                   c.driver->userControl(kAssistant, 6, 0, ROOM_FLAG_CHAT_ALLOWED);
                   return c.frame->SendChatMsg(0, 0, u8("hi"), 2, 0);
               })
            << 121 << QStringList{"on_room_state_notify(777,256,1)"} << QStringList{"RoomState(777,256,1)"};
        QTest::newRow("student chat is refused once its chat bit is cleared")
            << S << Act([](Ctx& c) {
                   c.driver->userControl(kAssistant, 4, kLocal, USER_STATE_CHAT);
                   return c.frame->SendChatMsg(0, 0, u8("hi"), 2, 0);
               })
            << 121 << QStringList{"on_user_chat_state_change(1000,0)"} << QStringList{"UserState(1000,4,0)"};
        // The bit really is cleared, as the notice shows, but it is not asked about for a teacher,
        // so the message goes out and comes back.
        QTest::newRow("teacher chats without the chat bit")
            << T << Act([](Ctx& c) {
                   c.driver->userControl(kAssistant, 4, kLocal, USER_STATE_CHAT);
                   return c.frame->SendChatMsg(0, 0, u8("hi"), 2, 0);
               })
            << 0 << QStringList{"on_user_chat_state_change(1000,0)", "on_chat_message(1000,0,0,2,0)[" + hx("hi") + "]"}
            << QStringList{"UserState(1000,4,0)", "ChatMessage(1000,0,0,0)[" + hx("hi") + "]"};
        QTest::newRow("assistant's change reaches the student as per-bit callbacks")
            << S << Act([](Ctx& c) { return c.driver->userControl(kAssistant, 3, kLocal, USER_STATE_AUTH | USER_STATE_PEN); })
            << 0 << QStringList{"on_user_auth_state_change(1000,1)", "on_user_pen_state_change(1000,1)"}
            << QStringList{"UserState(1000,16,1)", "UserState(1000,64,1)"};
        // The assistant, a host, held the microphone since entering.
        QTest::newRow("another member leaves")
            << S << Act([](Ctx& c) { return c.driver->leave(kAssistant); }) << 0
            << QStringList{"on_close_remote_mic_notify(3)", "on_del_user(3)", "on_mic_queue_notify(0){}"}
            << QStringList{"CloseRemoteMic(3)", "DelUser(3)", "MicQueue{}"};
        QTest::newRow("another member joins")
            << S << Act([](Ctx& c) { return c.driver->join(4, IDENTITY_STUDENT, QStringLiteral("Bo")); }) << 0
            << QStringList{"on_add_user(4)"} << QStringList{"AddUser(4)"};
        // The pen comes first because a student without it cannot send ink, as the row after next
        // to this one shows for the local member. The callback's numbers are the sender and the
        // length of the record.
        QTest::newRow("another member's ink reaches the local client")
            << S << Act([ink](Ctx& c) {
                   c.driver->userControl(kAssistant, 3, kStudent, USER_STATE_PEN);
                   return c.driver->sendGraph(kStudent, ink);
               })
            << 0 << QStringList{"on_user_pen_state_change(2,1)", "on_graph_data(2,30)[" + hx(ink) + "]"}
            << QStringList{"UserState(2,64,1)"};
        QTest::newRow("a student's ink without the pen is refused")
            << S << Act([ink](Ctx& c) { return c.frame->SendGraphData(true, u8(ink), ink.size()); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("another member's key write reaches the local client")
            << S << Act([json](Ctx& c) { return c.driver->kvSet(kAssistant, 0x64000001, json); }) << 0
            << QStringList{QStringLiteral("on_kv_op_notify(1,1677721601,%1)[").arg(json.size()) + hx(json) + "]"}
            << QStringList{"KVOp(1,1677721601)[" + hx(json) + "]"};
        // Answer sheets and contests belong to the teacher and the assistants.
        QTest::newRow("a student's answer-sheet write is refused")
            << S << Act([json](Ctx& c) { return c.frame->KVSet(0x08000001, u8(json), json.size()); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("a student's contest meta write is refused")
            << S << Act([json](Ctx& c) { return c.frame->KVSet(0x09000000, u8(json), json.size()); }) << 902
            << QStringList{} << QStringList{};
        // Here the driven student is the writer, so the refusal is seen to come from the room
        // itself and not from a check in the local client.
        QTest::newRow("another student's contest package write is refused")
            << S << Act([](Ctx& c) { return c.driver->kvSet(kStudent, 0x0A000003, QByteArray(7, '\1')); }) << 902
            << QStringList{} << QStringList{};
        // The teacher writes the key first so that there is something to delete. The student's
        // list holds that one write and no operation 2, which shows the refused delete was not
        // passed on.
        QTest::newRow("a student's delete of a contest package is refused")
            << T << Act([](Ctx& c) {
                   c.frame->KVSet(0x0A000000, u8("1234567"), 7);
                   return c.driver->kvDelete(kStudent, 0x0A000000);
               })
            << 902 << QStringList{} << QStringList{"KVOp(1,167772160)[" + hx("1234567") + "]"};
        // Only the exact key 0x09000000 is the contest meta; its neighbour belongs to no kind and
        // is refused rather than treated as near enough.
        QTest::newRow("a student's write next to the contest meta is refused as a key of no kind")
            << S << Act([json](Ctx& c) { return c.frame->KVSet(0x09000001, u8(json), json.size()); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("the assistant writes the contest meta")
            << S << Act([json](Ctx& c) { return c.driver->kvSet(kAssistant, 0x09000000, json); }) << 0
            << QStringList{QStringLiteral("on_kv_op_notify(1,150994944,%1)[").arg(json.size()) + hx(json) + "]"}
            << QStringList{"KVOp(1,150994944)[" + hx(json) + "]"};
        // Where the tiles lie and whether the praise ranking shows are the hosts' too.
        QTest::newRow("a student's camera placement write is refused")
            << S << Act([json](Ctx& c) { return c.frame->KVSet(0x05000000, u8(json), json.size()); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("a student's praise ranking write is refused")
            << S << Act([json](Ctx& c) { return c.frame->KVSet(0x07000000, u8(json), json.size()); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("a student's delete of the camera placement is refused")
            << T << Act([](Ctx& c) {
                   c.frame->KVSet(0x05000000, u8("tiles"), 5);
                   return c.driver->kvDelete(kStudent, 0x05000000);
               })
            << 902 << QStringList{} << QStringList{"KVOp(1,83886080)[" + hx("tiles") + "]"};
        QTest::newRow("a student's delete of the praise ranking is refused")
            << T << Act([](Ctx& c) {
                   c.frame->KVSet(0x07000000, u8("shown"), 5);
                   return c.driver->kvDelete(kStudent, 0x07000000);
               })
            << 902 << QStringList{} << QStringList{"KVOp(1,117440512)[" + hx("shown") + "]"};
        QTest::newRow("a student's write next to the camera placement is refused as a key of no kind")
            << S << Act([json](Ctx& c) { return c.frame->KVSet(0x05000001, u8(json), json.size()); }) << 902
            << QStringList{} << QStringList{};
        QTest::newRow("the assistant writes the camera placement")
            << S << Act([json](Ctx& c) { return c.driver->kvSet(kAssistant, 0x05000000, json); }) << 0
            << QStringList{QStringLiteral("on_kv_op_notify(1,83886080,%1)[").arg(json.size()) + hx(json) + "]"}
            << QStringList{"KVOp(1,83886080)[" + hx(json) + "]"};
        QTest::newRow("the teacher deletes the praise ranking")
            << T << Act([](Ctx& c) {
                   c.frame->KVSet(0x07000000, u8("shown"), 5);
                   return c.frame->KVDelete(0x07000000);
               })
            << 0 << QStringList{}
            << QStringList{"KVOp(1,117440512)[" + hx("shown") + "]", "KVOp(2,117440512)"};
        // The single byte 78 is the letter x. The sending student's own list is empty, so a driven
        // member gets no copy of its control message either.
        QTest::newRow("control message addressed to the local member")
            << S << Act([](Ctx& c) { return c.driver->sendCtrl(kStudent, kLocal, "x", 1); }) << 0
            << QStringList{"on_ctrl_message(2,1000,1,1)[78]"} << QStringList{};
        QTest::newRow("class over reaches everybody")
            << S << Act([](Ctx& c) {
                   c.driver->classOver();
                   return 0;
               })
            << 0 << QStringList{"on_class_over()"} << QStringList{"ClassOver()"};
        // The member whose connection went hears of a disconnect, the others of an ordinary
        // departure. The key write after it checks that calls then fail with 109 instead of being
        // taken and lost.
        QTest::newRow("lost connection is told to the member only")
            << S << Act([](Ctx& c) {
                   c.driver->dropMember(kLocal);
                   return c.frame->KVSet(1, u8("v"), 1);
               })
            << 109 << QStringList{"on_disconnect_notify()"} << QStringList{"DelUser(1000)"};
    }

    void contract()
    {
        QFETCH(uint, localIdentity);
        QFETCH(Act, act);
        QFETCH(int, result);
        QFETCH(QStringList, local);
        QFETCH(QStringList, student);

        // The local member enters before the driven ones, so as a teacher it is first in the
        // microphone queue. The other two join in the order student, assistant, which is the state
        // each row's expected lists start from.
        QVERIFY(enter(localIdentity));
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT, QStringLiteral("Ann")), int(RESULT_OK));
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT, QStringLiteral("Cy")), int(RESULT_OK));
        QVERIFY(OrvixDriver::waitIdle());
        // Both recorders are emptied after the queue has run dry, not before: entering and joining
        // cause callbacks of their own, and a late one would otherwise be counted as the action's.
        m_events->clear();
        m_driver->member(kStudent)->clear();

        Ctx ctx{m_frame, m_driver.get()};
        QCOMPARE(act(ctx), result);
        // The action returns before its callbacks have run, since they come on the library's
        // thread. The lists can be compared once that thread has nothing left to do.
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(format(m_events->calls()), local);
        QCOMPARE(format(m_driver->member(kStudent)->received()), student);
        // No callback may run inside the call that caused it, on the caller's thread; code that
        // holds a lock during a call could otherwise be entered a second time.
        for (const OrvixCall& c : m_events->calls())
            QVERIFY(c.thread != std::this_thread::get_id());
    }

    // -- entering -----------------------------------------------------------

    void enteringAnnouncesConnectMembersAndBothSyncsInOrder()
    {
        // The higher uid joins first on purpose. The newcomer is told of the members by uid, 5 and
        // then 7, so the expected order below cannot come from the order of joining.
        m_driver->join(7, IDENTITY_STUDENT, QStringLiteral("Zed"));
        m_driver->join(5, IDENTITY_ASSISTANT, QStringLiteral("Ada"));
        // A plain student may write neither courseware metadata nor board objects, nor send ink;
        // this bit allows member 7 what it does below.
        QCOMPARE(m_driver->userControl(5, USER_CONTROL_SET_STATE, 7, USER_STATE_AUTH), int(RESULT_OK));
        // The keys are written out of order too. They arrive sorted by number: 16777218
        // (0x01000002), 1677721603 (0x64000003), then 1677721632 (0x64000020).
        m_driver->kvSet(7, 0x64000020, "b");
        m_driver->kvSet(7, 0x01000002, "a");
        m_driver->kvSet(5, 0x64000003, "c");
        m_driver->sendGraph(7, inkRecord('\x01'));
        m_driver->sendGraph(7, inkRecord('\x02'), false); // live only, not kept
        // Ink keeps the order in which it was sent, because drawing depends on it: the record of
        // member 7 comes before that of member 5 in the sync, and the one sent live only is
        // missing.
        m_driver->sendGraph(5, inkRecord('\x03'));

        QString insideConnect;
        std::thread::id testThread = std::this_thread::get_id();
        // Asks the frame from inside the connect callback, on the library's thread. It shows that
        // such calls are possible there and that the member's own data and the room id are already
        // filled in when the callback runs.
        m_events->setHook([&](const OrvixCall& c) {
            if (c.name != "on_connect_notify")
                return;
            UserInfo me;
            const int rc = m_frame->GetLocalUserInfo(&me);
            insideConnect = QStringLiteral("%1,%2,%3,%4").arg(rc).arg(me.uid).arg(me.identity).arg(m_frame->GetRoomId());
        });
        QVERIFY(enter(IDENTITY_TEACHER));
        // The hook refers to local variables of this test, so it is taken out before they go.
        // enter() has waited for the queue to run dry, so it is not running at this point.
        m_events->setHook(nullptr);

        // The result 0, uid 1000, identity 9 for the teacher, and room 777.
        QCOMPARE(insideConnect, QStringLiteral("0,1000,9,777"));
        // The connect notice carries result, identity, state bits, room mode and one more number;
        // the state 6 is stage 2 plus chat 4. The microphone is not in it: it opens after both
        // syncs as a change of its own, so the queue grows from {5} to {5,1000} at the end.
        const QStringList expected{
            "on_connect_notify(0,9,6,0,1)", // the teacher enters on stage, allowed to chat
            "on_add_user(5)",
            "on_add_user(7)",
            "on_open_remote_mic_notify(5)", // the assistant, a host, is heard from its entry
            "on_mic_queue_notify(1){5}",
            "on_kv_sync_notify(1,16777218,1)[" + hx("a") + "]",
            "on_kv_sync_notify(1,1677721603,1)[" + hx("c") + "]",
            "on_kv_sync_notify(1,1677721632,1)[" + hx("b") + "]",
            "on_kv_sync_notify(2,0,0)",
            "on_graph_sync_data(1,7,30)[" + hx(inkRecord('\x01')) + "]",
            "on_graph_sync_data(1,5,30)[" + hx(inkRecord('\x03')) + "]",
            "on_graph_sync_data(2,0,0)",
            "on_vch_start_record(0,0)",
            "on_user_mic_state_change(1000,1)", // and so is the teacher
            "on_open_local_mic_notify()",
            "on_mic_queue_notify(2){5,1000}",
        };
        QCOMPARE(format(m_events->calls()), expected);
        const QVector<OrvixCall> adds = m_events->named("on_add_user");
        QCOMPARE(QByteArray::fromStdString(adds.at(1).user.nick_name), QByteArray("Zed"));
        QCOMPARE(adds.at(0).user.identity, uint(IDENTITY_ASSISTANT));
        // The callbacks must share one thread, which is what makes their order reliable for the
        // receiver, and that thread must not be the test's.
        std::set<std::thread::id> threads;
        for (const OrvixCall& c : m_events->calls())
            threads.insert(c.thread);
        QCOMPARE(threads.size(), size_t(1));
        QVERIFY(*threads.begin() != testThread);

        // The others learn of the newcomer, of the teacher's camera and microphone.
        QCOMPARE(format(m_driver->member(7)->received()).mid(format(m_driver->member(7)->received()).size() - 5),
                 (QStringList{"AddUser(1000)", "VchStartPlay(0,1000)", "UserState(1000,1,1)", "OpenRemoteMic(1000)",
                              "MicQueue{5,1000}"}));
    }

    void latecomerLearnsMicrophonesAndPublishers()
    {
        QVERIFY(enter(IDENTITY_TEACHER));
        m_driver->join(kStudent, IDENTITY_STUDENT);
        // The chat bit is set already, so just the microphone changes. Both are named because the
        // member list given to the latecomer is checked for the two bits further down.
        QCOMPARE(m_frame->UserControl(3, kStudent, USER_STATE_MIC | USER_STATE_CHAT), int(RESULT_OK));
        QCOMPARE(m_frame->UserControl(6, 0, ROOM_FLAG_CHAT_ALLOWED), int(RESULT_OK));
        QCOMPARE(m_driver->join(5, IDENTITY_STUDENT), int(RESULT_OK));
        // What happened before is told as a state, not as a history. Members come by uid, 2 before
        // 1000, but microphones by opening, 1000 before 2. The connect notice has the newcomer's
        // own chat bit, 4, next to the room mode 256 that prohibits chat.
        QCOMPARE(format(m_driver->member(5)->received()),
                 (QStringList{"Connect(0,6,4,256,1)", "AddUser(2)", "AddUser(1000)", "OpenRemoteMic(1000)",
                              "OpenRemoteMic(2)", "MicQueue{1000,2}", "VchStartPlay(0,1000)", "KVSync(2,0)",
                              "GraphSync(2,0)"}));
        // The event after Connect is the entry for member 2. Its bits are already in there, so the
        // latecomer gets no separate state notice for them.
        const RoomEvent student = m_driver->member(5)->received().at(1);
        QCOMPARE(student.user.state_bits, uint(USER_STATE_MIC | USER_STATE_CHAT));
    }

    // Hosts enter with the microphone open, heard by the others at once; a host who closes it
    // stays closed while others come and go, and is open again on his next entry.
    void hostsEnterWithTheMicrophoneOpen()
    {
        // Joins before the teacher so that it is present when the teacher's microphone opens and
        // hears of it as a change.
        m_driver->join(kStudent, IDENTITY_STUDENT);
        QVERIFY(enter(IDENTITY_TEACHER));
        QCOMPARE(m_events->named("on_open_local_mic_notify").size(), 1);
        QVERIFY(format(m_driver->member(kStudent)->received()).contains("OpenRemoteMic(1000)"));

        QCOMPARE(m_frame->UserControl(4, kLocal, USER_STATE_MIC), int(RESULT_OK));
        QVERIFY(m_events->waitFor("on_close_local_mic_notify", 5000));
        // Emptied so that a microphone opened again by one of the next two joins would be the only
        // such call in the list.
        m_events->clear();
        QCOMPARE(m_driver->join(5, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(6, IDENTITY_ASSISTANT), int(RESULT_OK));
        QVERIFY(OrvixDriver::waitIdle());
        QVERIFY(m_events->named("on_open_local_mic_notify").isEmpty());
        const QStringList latecomer = format(m_driver->member(5)->received());
        QVERIFY2(!latecomer.contains("OpenRemoteMic(1000)"), qPrintable(latecomer.join(' ')));
        // The assistant is a host too; the student is not.
        QVERIFY(latecomer.contains("OpenRemoteMic(6)"));
        QVERIFY(format(m_driver->member(6)->received()).contains("OpenLocalMic()"));
        QVERIFY(!format(m_driver->member(kStudent)->received()).contains("OpenRemoteMic(5)"));

        // Leaving ends the closed state: the microphone is open again on the next entry, although
        // the host had closed it himself. enter() empties the recorder, so the count of one below
        // belongs to this entry.
        QCOMPARE(m_frame->LeaveRoom(), int(RESULT_OK));
        QVERIFY(enter(IDENTITY_TEACHER));
        QCOMPARE(m_events->named("on_open_local_mic_notify").size(), 1);
        const QStringList mine = format(m_driver->member(5)->received());
        // Member 5 came while the microphone was closed and heard nothing of it then, so its
        // single notice stems from the teacher's second entry.
        QCOMPARE(mine.count("OpenRemoteMic(1000)"), 1);
    }

    // A member who comes back into the class has the rights the teacher gave it, from its first
    // notice on, whichever way it went: it left, its connection was lost, the teacher took one
    // right back while it was in; one that was kicked stays out.
    void rightsComeBackWithTheMember_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("left") << "left";
        QTest::newRow("connection lost") << "dropped";
        QTest::newRow("pen taken before it left") << "pen taken";
        QTest::newRow("kicked") << "kicked";
    }

    void rightsComeBackWithTheMember()
    {
        QFETCH(QString, away);
        constexpr uint32_t kBack = 5;
        // Six bits the member does not have on its own; the chat bit, which it does have from
        // entry, is left out and is cleared below. Coming back with the default bits would thus be
        // wrong in both directions.
        const uint32_t granted = USER_STATE_MIC | USER_STATE_STAGE | USER_STATE_AUTH | USER_STATE_BIG_HEAD
            | USER_STATE_PEN | USER_STATE_GROUP_STAGE;
        QVERIFY(enter(IDENTITY_TEACHER));
        QCOMPARE(m_driver->join(kBack, IDENTITY_STUDENT), int(RESULT_OK));
        // Chat taken away is a right the teacher set too.
        QCOMPARE(m_frame->UserControl(USER_CONTROL_SET_STATE, kBack, granted), int(RESULT_OK));
        QCOMPARE(m_frame->UserControl(USER_CONTROL_CLEAR_STATE, kBack, USER_STATE_CHAT), int(RESULT_OK));
        // Already the full expectation: the granted bits do not include chat, so chat taken away
        // needs no step here.
        uint32_t expected = granted;
        if (away == QLatin1String("pen taken")) {
            QCOMPARE(m_frame->UserControl(USER_CONTROL_CLEAR_STATE, kBack, USER_STATE_PEN), int(RESULT_OK));
            expected &= ~uint32_t(USER_STATE_PEN);
        }
        if (away == QLatin1String("dropped"))
            m_driver->dropMember(kBack);
        else if (away == QLatin1String("kicked"))
            QCOMPARE(m_frame->UserControl(USER_CONTROL_SET_STATE, kBack, USER_STATE_KICK), int(RESULT_OK));
        else
            QCOMPARE(m_driver->leave(kBack), int(RESULT_OK));
        QVERIFY(OrvixDriver::waitIdle());
        QTRY_VERIFY(!m_events->named("on_del_user").isEmpty());
        // The wait above saw the member go. Emptying the list now makes the on_add_user checked
        // further down the one of its return.
        m_events->clear();

        // Returns OK for the kicked member as well, so the result is compared for all rows alike;
        // whether the room let it in stands in the Connect event.
        const int entered = m_driver->join(kBack, IDENTITY_STUDENT);
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(entered, int(RESULT_OK));
        // The member's own events since its return: its first notice carries its rights.
        QList<RoomEvent> seen = m_driver->member(kBack)->received();
        // The member's list still holds its first visit. The loop runs to the end and keeps the
        // last Connect found, and the list is cut there, so what follows is about the return
        // alone.
        int at = -1;
        for (int i = 0; i < seen.size(); ++i)
            at = seen[i].kind == RoomEventKind::Connect ? i : at;
        QVERIFY(at >= 0);
        seen = seen.mid(at);
        // A kicked member gets nothing after the refusal, the room does not know it, and the
        // others are not told that it tried.
        if (away == QLatin1String("kicked")) {
            QCOMPARE(format(seen), QStringList{"Connect(902,0,0,0,0)"});
            UserInfo none;
            QVERIFY(m_frame->GetUserInfo(kBack, &none) != RESULT_OK);
            QVERIFY(m_events->named("on_add_user").isEmpty());
            return;
        }
        QCOMPARE(seen[0].a, uint32_t(RESULT_OK));
        // The first notice leaves the microphone out, since that is opened afterwards as a change
        // of its own, just as for a host who enters. The state read from the room a little later
        // has the bit again.
        QCOMPARE(seen[0].c, expected & ~uint32_t(USER_STATE_MIC));
        QVERIFY(m_events->waitFor("on_add_user", 5000));
        UserInfo back;
        QCOMPARE(m_frame->GetUserInfo(kBack, &back), int(RESULT_OK));
        QCOMPARE(back.state_bits, expected);
        // On stage its camera plays again, and its microphone is heard again.
        const QStringList mine = format(seen);
        QVERIFY2(mine.contains("VchStartRecord(0,0)"), qPrintable(mine.join(' ')));
        QVERIFY2(mine.contains("OpenLocalMic()"), qPrintable(mine.join(' ')));
        QVERIFY(m_events->waitFor("on_vch_start_play", 5000));
        QVERIFY(m_events->waitFor("on_open_remote_mic_notify", 5000));
        // Nothing of it is handed out twice: it leaves once more and is back the same.
        QCOMPARE(m_driver->leave(kBack), int(RESULT_OK));
        QCOMPARE(m_driver->join(kBack, IDENTITY_STUDENT), int(RESULT_OK));
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(m_frame->GetUserInfo(kBack, &back), int(RESULT_OK));
        QCOMPARE(back.state_bits, expected);
    }

    void emptyRoomStillClosesBothSyncs()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        // A student alone in an empty room: three callbacks and no more. Both syncs are closed
        // with a 2 although nothing was sent, so a client can wait for the end without knowing
        // whether there is content. No microphone opens, hence no queue notice.
        QCOMPARE(format(m_events->calls()),
                 (QStringList{"on_connect_notify(0,6,4,0,1)", "on_kv_sync_notify(2,0,0)", "on_graph_sync_data(2,0,0)"}));
        UserInfo me;
        QCOMPARE(m_frame->GetLocalUserInfo(&me), int(RESULT_OK));
        QCOMPARE(me.nick_name, std::string("Local"));
        QCOMPARE(m_frame->GetCourseId(), std::string("course-42"));
        // The member map leaves out the local member, so it is empty here. GetUserIdList() does
        // include it, as membersGroupsAndIds() shows.
        std::map<uint32_t, UserInfo> others;
        QCOMPARE(m_frame->GetUserMap(&others), int(RESULT_OK));
        QVERIFY(others.empty());
    }

    void reEntryBringsBackWritesAndInk()
    {
        QVERIFY(enter(IDENTITY_TEACHER));
        const QByteArray v1("{\"type\":4}"), v2("{\"type\":5}"), ink = inkRecord('\x09');
        // Key 0x64000009 is written twice and the other key once, so three writes make two stored
        // keys. The ink goes out once to be kept and once live only, and one record comes back.
        QCOMPARE(m_frame->KVSet(0x64000009, u8(v1), v1.size()), int(RESULT_OK));
        QCOMPARE(m_frame->KVSet(0x01000001, u8(v2), v2.size()), int(RESULT_OK));
        QCOMPARE(m_frame->KVSet(0x64000009, u8(v2), v2.size()), int(RESULT_OK)); // replaces
        QCOMPARE(m_frame->SendGraphData(true, u8(ink), ink.size()), int(RESULT_OK));
        QCOMPARE(m_frame->SendGraphData(false, u8(ink), ink.size()), int(RESULT_OK));

        std::string back;
        QCOMPARE(m_frame->KVGet(0x64000009, &back), int(RESULT_OK));
        QCOMPARE(QByteArray::fromStdString(back), v2);
        std::map<uint32_t, std::string> all;
        QCOMPARE(m_frame->KVGetAll(&all), int(RESULT_OK));
        QCOMPARE(all.size(), size_t(2));

        // After leaving, the frame has neither a room id nor a local member, but the room itself
        // lives on in the driver. That is where the second entry gets its data from.
        QCOMPARE(m_frame->LeaveRoom(), int(RESULT_OK));
        QCOMPARE(m_frame->GetRoomId(), 0);
        UserInfo gone;
        QVERIFY(m_frame->GetLocalUserInfo(&gone) != RESULT_OK);

        QVERIFY(enter(IDENTITY_TEACHER));
        // The member's own writes are synced back to it, with the replaced value and in order of
        // the keys, 0x01000001 before 0x64000009. The last number of an entry is the length, 10
        // bytes for this value.
        QStringList kv = format(m_events->named("on_kv_sync_notify"));
        QCOMPARE(kv, (QStringList{"on_kv_sync_notify(1,16777217,10)[" + hx(v2) + "]",
                                  "on_kv_sync_notify(1,1677721609,10)[" + hx(v2) + "]", "on_kv_sync_notify(2,0,0)"}));
        QCOMPARE(format(m_events->named("on_graph_sync_data")),
                 (QStringList{"on_graph_sync_data(1,1000,30)[" + hx(ink) + "]", "on_graph_sync_data(2,0,0)"}));
    }

    void objectIdBlocksStayWithinSixteenBits()
    {
        QVERIFY(enter(IDENTITY_TEACHER));
        // The assistant takes its share of the space first; the teacher then has the rest.
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        // Takes the ids 0 to 32768, so the teacher's first block has to start at 32768, which the
        // loop at the end begins with.
        QCOMPARE(m_driver->requestAtomicIds(kAssistant, 0, 32768), int(RESULT_OK));
        QVERIFY(OrvixDriver::waitIdle());
        m_events->clear();
        // Each block gets an object, so the teacher holds them all.
        const auto takeAndDraw = [this](unsigned int count) {
            // Asks for a block and then writes a board object at the block's first id plus one. A
            // block without an object may be handed out again, and the blocks would then not add
            // up.
            const int rc = m_frame->RequestAtomicIds(0, count);
            // The grant comes as a callback; without waiting, the last one in the list could be
            // that of the request before.
            OrvixDriver::waitIdle();
            const QVector<OrvixCall> grants = m_events->named("on_atomic_id_notify");
            if (rc == RESULT_OK && !grants.isEmpty())
                m_frame->KVSet(0x64000000u | uint32_t(grants.last().args.at(1) + 1), u8("x"), 1);
            return rc;
        };
        for (int i = 0; i < 6; ++i)
            QCOMPARE(takeAndDraw(5000), int(RESULT_OK));
        // The sum runs out exactly here: 32768 + 6 x 5000 = 62768, and 2767 more make 65535. One
        // further id is denied because none is left, while 70000 is an invalid number however many
        // are free.
        QCOMPARE(takeAndDraw(2767), int(RESULT_OK));
        QCOMPARE(m_frame->RequestAtomicIds(0, 1), int(RESULT_REQUEST_DENIED));
        QCOMPARE(m_frame->RequestAtomicIds(0, 70000), int(RESULT_INVALID_PARAM));
        QVERIFY(OrvixDriver::waitIdle());
        const QVector<OrvixCall> grants = m_events->named("on_atomic_id_notify");
        QCOMPARE(grants.size(), 7);
        // Each block must begin where the last one ended, and no end may pass 65535. The two
        // refused requests must not have produced a grant, hence seven in all.
        quint64 expectBase = 32768;
        for (const OrvixCall& g : grants) {
            QCOMPARE(g.args.at(1), expectBase);
            QVERIFY(g.args.at(2) > g.args.at(1));
            QVERIFY(g.args.at(2) <= 65535);
            expectBase = g.args.at(2);
        }
        QCOMPARE(grants.last().args, (QVector<quint64>{0, 62768, 65535}));
    }

    // Keys and kept ink stop at the room's bounds: kept ink by records or by bytes (30 a record
    // here), whichever comes first; ink not kept still goes out.
    void roomStorageIsBounded_data()
    {
        QTest::addColumn<int>("inkRecords");
        QTest::addColumn<int>("inkBytes");
        // Each row lets one limit bind while the other is far away: one record within 64 MiB, or a
        // thousand records within 59 bytes. In the second row one record of 30 bytes fits and the
        // next would make 60.
        QTest::newRow("ink records") << 1 << (64 << 20);
        QTest::newRow("ink bytes") << 1000 << 59;
    }

    void roomStorageIsBounded()
    {
        QFETCH(int, inkRecords);
        QFETCH(int, inkBytes);
        // The limits are lowered before the member enters, so a handful of calls is enough to
        // reach them.
        m_driver->room().setKeyLimit(2);
        m_driver->room().setInkHistoryLimit(size_t(inkRecords));
        m_driver->room().setInkByteLimit(size_t(inkBytes));
        QVERIFY(enter(IDENTITY_TEACHER));
        const QByteArray ink = inkRecord('\x04');
        QCOMPARE(m_frame->KVSet(1, u8("a"), 1), int(RESULT_OK));
        QCOMPARE(m_frame->KVSet(2, u8("b"), 1), int(RESULT_OK));
        // The third key is denied because the room is full, not because it is invalid. The member
        // may still change a key it has, which keeps the number of keys at two.
        QCOMPARE(m_frame->KVSet(3, u8("c"), 1), int(RESULT_REQUEST_DENIED));
        QCOMPARE(m_frame->KVSet(2, u8("B"), 1), int(RESULT_OK)); // replacing still works
        QCOMPARE(m_frame->SendGraphData(true, u8(ink), ink.size()), int(RESULT_OK));
        QCOMPARE(m_frame->SendGraphData(true, u8(ink), ink.size()), int(RESULT_REQUEST_DENIED));
        QCOMPARE(m_frame->SendGraphData(false, u8(ink), ink.size()), int(RESULT_OK)); // live only
        std::map<uint32_t, std::string> all;
        QCOMPARE(m_frame->KVGetAll(&all), int(RESULT_OK));
        QCOMPARE(all, (std::map<uint32_t, std::string>{{1, "a"}, {2, "B"}}));
    }

    void sameUidInsideAlreadyIsARepeatedConnection()
    {
        // A driven member takes the local uid before the frame tries to enter with it.
        m_driver->join(kLocal, IDENTITY_STUDENT);
        m_events->clear();
        // The call itself is accepted; the refusal comes back as the result in on_connect_notify.
        // After it the frame has no local member, just as if it had not tried to enter.
        QCOMPARE(m_frame->EnterRoom(param()), int(RESULT_OK));
        QVERIFY(m_events->waitFor("on_connect_notify"));
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(format(m_events->calls()), QStringList{"on_connect_notify(110,0,0,0,0)"});
        UserInfo me;
        QVERIFY(m_frame->GetLocalUserInfo(&me) != RESULT_OK);
    }

    void enterRefusals()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        // Inside a room the frame knows by itself that a second entry is wrong and refuses at
        // once, without a callback. This differs from the case above, where the room has to
        // answer.
        QCOMPARE(m_frame->EnterRoom(param()), int(RESULT_REPEAT_CONNECT));
        RoomParam replay = param();
        replay.replay = true;
        QCOMPARE(m_frame->EnterRoom(replay), int(RESULT_INVALID_PARAM));
        QVERIFY(m_frame->OpenReplay(replay) == nullptr);
        // Leaves first, so that the two refusals below come from the uid 0 and the room id 0 and
        // not from being in a room already.
        m_frame->LeaveRoom();
        QCOMPARE(m_frame->EnterRoom(param(0)), int(RESULT_INVALID_PARAM));
        RoomParam noRoom = param();
        noRoom.room_id = 0;
        QCOMPARE(m_frame->EnterRoom(noRoom), int(RESULT_INVALID_PARAM));
    }

    void connectionStringNeverLogged()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        m_frame->LeaveRoom();
        const QStringList lines = takeLogLines();
        QVERIFY(!lines.isEmpty());
        // Makes sure that the entry was logged at all; without it the next check would pass on a
        // log that says nothing.
        QVERIFY(lines.filter(QStringLiteral("EnterRoom")).size() == 1);
        QVERIFY(lines.filter(QStringLiteral("conn-secret")).isEmpty());
    }

    // -- what a member may do -------------------------------------------------

    // Driven members only: a writer with an identity and state bits, the assistant who gives
    // the bits, and a bystander student who sees what reaches the room.
    void keyWritesFollowOneTable_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<uint>("key");
        QTest::addColumn<int>("result");

        const uint S = IDENTITY_STUDENT;
        const uint O = IDENTITY_OBSERVER;
        const uint auth = USER_STATE_AUTH;
        const uint pen = USER_STATE_PEN;
        struct Row {
            const char* name;
            uint identity;
            uint bits;
            bool remove;
            uint key;
            int result;
        };
        // Read together, the rows give the rule: for a student, authorised opens courseware state
        // and metadata, total state, board objects and the deck trigger, while the pen opens board
        // objects alone. The rest is left to teacher and assistant, and an observer gets nothing
        // even with both bits. A delete follows the same rule as a write.
        const Row rows[] = {
            {"courseware state, plain student", S, 0, false, 0x00000003, 902},
            {"courseware state, student with a pen only", S, pen, false, 0x00000003, 902},
            {"courseware state, authorised student", S, auth, false, 0x00000003, 0},
            {"courseware state deleted by a plain student", S, 0, true, 0x00000003, 902},
            {"courseware metadata, plain student", S, 0, false, 0x01000003, 902},
            {"courseware metadata, authorised student", S, auth, false, 0x01000003, 0},
            {"total state, plain student", S, 0, false, 0x02000000, 902},
            {"total state, authorised student", S, auth, false, 0x02000000, 0},
            {"older board object, authorised student", S, auth, false, 0x03005003, 902},
            {"camera placement, authorised student", S, auth, false, 0x05000000, 902},
            {"rotating stage, authorised student", S, auth, false, 0x06000000, 902},
            {"rotating stage deleted by an authorised student", S, auth, true, 0x06000000, 902},
            {"praise ranking, authorised student", S, auth, false, 0x07000000, 902},
            {"answer-sheet page, authorised student", S, auth, false, 0x08000001, 902},
            {"contest meta, authorised student", S, auth, false, 0x09000000, 902},
            {"contest package, authorised student", S, auth, false, 0x0A000001, 902},
            {"board object, plain student", S, 0, false, 0x64000010, 902},
            {"board object deleted by a plain student", S, 0, true, 0x64000010, 902},
            {"board object, student with a pen", S, pen, false, 0x64000010, 0},
            {"board object deleted by a student with a pen", S, pen, true, 0x64000010, 0},
            {"board object, authorised student", S, auth, false, 0x64000010, 0},
            {"deck trigger, plain student", S, 0, false, 0x65000000, 902},
            {"deck trigger, authorised student", S, auth, false, 0x65000000, 0},
            {"a key of no kind, authorised student", S, auth, false, 0x20000000, 902},
            {"board object, observer with every bit", O, auth | pen, false, 0x64000010, 902},
            {"courseware state, observer", O, 0, false, 0x00000003, 902},
            {"rotating stage, assistant", IDENTITY_ASSISTANT, 0, false, 0x06000000, 0},
            {"answer-sheet page, teacher", IDENTITY_TEACHER, 0, false, 0x08000001, 0},
            {"older board object deleted by the teacher", IDENTITY_TEACHER, 0, true, 0x03005003, 0},
        };
        for (const Row& r : rows)
            QTest::newRow(r.name) << r.identity << r.bits << r.remove << r.key << r.result;
    }

    void keyWritesFollowOneTable()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(bool, remove);
        QFETCH(uint, key);
        QFETCH(int, result);
        constexpr uint32_t kWriter = 5;
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kWriter, identity), int(RESULT_OK));
        // A row without bits skips the call, since an empty mask is refused.
        if (bits)
            QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kWriter, bits), int(RESULT_OK));
        // For a delete the assistant, who may write any of the keys used here, puts a value in
        // first. It shows afterwards whether the delete was done.
        if (remove)
            QCOMPARE(m_driver->kvSet(kAssistant, key, "before"), int(RESULT_OK));
        // Emptied after the preparation, so the assistant's own write is not counted as one that
        // reached the bystander.
        m_driver->member(kStudent)->clear();

        QCOMPARE(remove ? m_driver->kvDelete(kWriter, key) : m_driver->kvSet(kWriter, key, "written"), result);
        // A refused write reaches nobody and leaves the room's value as it was.
        QCOMPARE(m_driver->member(kStudent)->received(RoomEventKind::KVOp).size(), result == 0 ? 1 : 0);
        std::string value;
        // The bystander reads the key, not the writer, so it is the room's value that counts. A
        // missing key becomes "(none)": an accepted delete ends there, a refused delete leaves
        // "before", an accepted write leaves "written" and a refused one "(none)".
        const int read = m_driver->member(kStudent)->transport().kvGet(key, &value);
        if (result == 0)
            QCOMPARE(read == RESULT_OK ? value : std::string("(none)"), std::string(remove ? "(none)" : "written"));
        else
            QCOMPARE(read == RESULT_OK ? value : std::string("(none)"), std::string(remove ? "before" : "(none)"));
    }

    // Ink draws on the board: the board objects' row of the key table decides who sends it. A
    // refused record reaches nobody, not the room's recorder either, and a member who comes in
    // later finds none of it.
    void inkFollowsTheBoardObjectRule_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("result");

        const uint S = IDENTITY_STUDENT;
        const uint pen = USER_STATE_PEN;
        const uint auth = USER_STATE_AUTH;
        const QByteArray segment = inkRecord('\x07');
        // The length 4 is given because the literal ends in a zero byte, which would otherwise be
        // taken for the end of the string. The record is 12 bytes long and the one after it 14, so
        // the rule is tried with three shapes of ink.
        const QByteArray erase = QByteArray("\x0c\x01\x01\x00", 4) + QByteArray(8, '\x02');
        const QByteArray pointer = QByteArray("\x01\x01\x01\x00", 4) + QByteArray(10, '\x03');
        struct Row {
            const char* name;
            uint identity;
            uint bits;
            QByteArray record;
            bool keep;
            int result;
        };
        // The result depends on the member and not on the kind of record or on whether it is to be
        // kept. Stage and microphone do not help; it takes the pen or the authorised bit, or being
        // a host.
        const Row rows[] = {
            {"segment, plain student", S, 0, segment, true, 902},
            {"segment not kept, plain student", S, 0, segment, false, 902},
            {"erase, plain student", S, 0, erase, true, 902},
            {"pointer, plain student", S, 0, pointer, false, 902},
            {"segment, student on stage with the microphone", S, USER_STATE_STAGE | USER_STATE_MIC, segment, true, 902},
            {"segment, student with a pen", S, pen, segment, true, 0},
            {"erase, student with a pen", S, pen, erase, true, 0},
            {"segment, authorised student", S, auth, segment, true, 0},
            {"segment, observer with every bit", IDENTITY_OBSERVER, auth | pen, segment, true, 902},
            {"pointer, assistant", IDENTITY_ASSISTANT, 0, pointer, false, 0},
            {"segment, teacher", IDENTITY_TEACHER, 0, segment, true, 0},
        };
        for (const Row& r : rows)
            QTest::newRow(r.name) << r.identity << r.bits << r.record << r.keep << r.result;
    }

    void inkFollowsTheBoardObjectRule()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(QByteArray, record);
        QFETCH(bool, keep);
        QFETCH(int, result);
        constexpr uint32_t kWriter = 5;
        constexpr uint32_t kLatecomer = 6;
        // The room's silent observer, as the service's class record is.
        struct Recorder : IRoomSink {
            // Guards the count, which the room writes through deliver() and the test reads.
            std::mutex mutex;
            int ink = 0;
            void deliver(const RoomEvent& event) override
            {
                std::lock_guard<std::mutex> lock(mutex);
                ink += event.kind == RoomEventKind::GraphData ? 1 : 0;
            }
        } recorder;
        m_driver->room().attachObserver(&recorder);
        // A failed check returns from the test at once, so the observer is taken off by a guard.
        // The guard is declared after the recorder and thus runs before the recorder is destroyed;
        // otherwise the room would be left with a pointer to a dead object.
        const auto detach = qScopeGuard([&] { m_driver->room().detachObserver(&recorder); });
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kWriter, identity), int(RESULT_OK));
        if (bits)
            QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kWriter, bits), int(RESULT_OK));
        m_driver->member(kStudent)->clear();

        QCOMPARE(m_driver->sendGraph(kWriter, record, keep), result);
        // One number for three places: the bystander, the assistant and the room's observer must
        // each see the record once, or not at all when it was refused.
        const int reached = result == RESULT_OK ? 1 : 0;
        QCOMPARE(m_driver->member(kStudent)->received(RoomEventKind::GraphData).size(), reached);
        QCOMPARE(m_driver->member(kAssistant)->received(RoomEventKind::GraphData).size(), reached);
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            QCOMPARE(recorder.ink, reached);
        }
        QCOMPARE(m_driver->join(kLatecomer, IDENTITY_STUDENT), int(RESULT_OK));
        int kept = 0;
        // Counts just the entries with this writer and these bytes; the closing notice of the sync
        // is of the same kind but has another status.
        for (const RoomEvent& ev : m_driver->member(kLatecomer)->received(RoomEventKind::GraphSync))
            kept += ev.a == SYNC_STATUS_ENTRY && ev.b == kWriter && ev.bytes == record.toStdString() ? 1 : 0;
        // A latecomer finds the record if it was both accepted and meant to be kept. An accepted
        // live record reached those present and is gone for whoever comes later.
        QCOMPARE(kept, keep ? reached : 0);
    }

    // While an answer sheet runs, the students its pages name write on its board without a pen,
    // objects and ink alike; a uid above 2^31 is named as the sync records carry it, negative.
    void answerSheetParticipantsWriteBoardObjects()
    {
        constexpr uint32_t kAnswering = 5;
        // As a signed 32-bit number this is 3000000001 - 4294967296 = -1294967295, the id written
        // in the second page below. The room must recognise both spellings as the same member.
        constexpr uint32_t kHighUid = 0xB2D05E01u; // 3000000001
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kAnswering, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kHighUid, IDENTITY_STUDENT), int(RESULT_OK));
        const QByteArray page("{\"data\":{\"id\":5,\"page\":0},\"to_uid\":0,\"type\":40,\"ver\":1}");
        const QByteArray highPage("{\"data\":{\"id\":-1294967295,\"page\":1},\"to_uid\":0,\"type\":40,\"ver\":1}");
        QCOMPARE(m_driver->kvSet(kAssistant, 0x08000000, page), int(RESULT_OK));
        QCOMPARE(m_driver->kvSet(kAssistant, 0x08000001, highPage), int(RESULT_OK));
        // The pages are already in place but the sheet is not running yet, so being named is not
        // enough.
        QCOMPARE(m_driver->kvSet(kAnswering, 0x64000020, "answer"), int(RESULT_FORBIDDEN_REQUEST));
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_ROOM, 0, ROOM_FLAG_ANSWER_SHEET), int(RESULT_OK));
        QCOMPARE(m_driver->kvSet(kAnswering, 0x64000020, "answer"), int(RESULT_OK));
        QCOMPARE(m_driver->sendGraph(kAnswering, inkRecord('\x0a')), int(RESULT_OK));
        QCOMPARE(m_driver->kvSet(kHighUid, 0x64000022, "high answer"), int(RESULT_OK));
        QCOMPARE(m_driver->sendGraph(kHighUid, inkRecord('\x0d')), int(RESULT_OK));
        QCOMPARE(m_driver->kvSet(kStudent, 0x64000021, "not on the sheet"), int(RESULT_FORBIDDEN_REQUEST));
        QCOMPARE(m_driver->sendGraph(kStudent, inkRecord('\x0b')), int(RESULT_FORBIDDEN_REQUEST));
        // The right covers the board and nothing else; a courseware key stays closed to the same
        // student who has just written a board object.
        QCOMPARE(m_driver->kvSet(kAnswering, 0x00000001, "still not a courseware"), int(RESULT_FORBIDDEN_REQUEST));
        // The pages stay in the room, so this shows that the flag ends the right, without the
        // pages having to be deleted.
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_CLEAR_ROOM, 0, ROOM_FLAG_ANSWER_SHEET), int(RESULT_OK));
        QCOMPARE(m_driver->kvSet(kAnswering, 0x64000020, "after"), int(RESULT_FORBIDDEN_REQUEST));
        QCOMPARE(m_driver->sendGraph(kAnswering, inkRecord('\x0c')), int(RESULT_FORBIDDEN_REQUEST));
    }

    void publishingFollowsStageAndMicrophone_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<uint>("picture");
        QTest::addColumn<int>("result");
        // For a student the stage or the microphone is enough, either one alone; the pen is not.
        // An observer is refused even on stage, and the assistant needs no bit.
        QTest::newRow("student off stage, camera") << uint(IDENTITY_STUDENT) << 0u << uint(PICTURE_CAMERA) << 902;
        QTest::newRow("student off stage, screen") << uint(IDENTITY_STUDENT) << 0u << uint(PICTURE_SCREEN) << 902;
        QTest::newRow("student with a pen only") << uint(IDENTITY_STUDENT) << uint(USER_STATE_PEN)
                                                  << uint(PICTURE_SCREEN) << 902;
        QTest::newRow("student on stage, screen") << uint(IDENTITY_STUDENT) << uint(USER_STATE_STAGE)
                                                   << uint(PICTURE_SCREEN) << 0;
        QTest::newRow("student with the microphone, screen")
            << uint(IDENTITY_STUDENT) << uint(USER_STATE_MIC) << uint(PICTURE_SCREEN) << 0;
        QTest::newRow("observer on stage") << uint(IDENTITY_OBSERVER) << uint(USER_STATE_STAGE)
                                            << uint(PICTURE_SCREEN) << 902;
        QTest::newRow("assistant, no bits") << uint(IDENTITY_ASSISTANT) << 0u << uint(PICTURE_SCREEN) << 0;
    }

    void publishingFollowsStageAndMicrophone()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(uint, picture);
        QFETCH(int, result);
        constexpr uint32_t kPublisher = 5;
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kPublisher, identity), int(RESULT_OK));
        if (bits)
            QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kPublisher, bits), int(RESULT_OK));
        // Counts by picture as well as by publisher: putting a student on stage starts its camera
        // by itself, and that notice must not be taken for the screen asked for here.
        const auto plays = [&](RoomEventKind kind) {
            int n = 0;
            for (const RoomEvent& ev : m_driver->member(kStudent)->received(kind))
                n += ev.a == picture && ev.b == kPublisher;
            return n;
        };
        // The result goes to the one who asked; the bystander sees a start exactly when it was
        // granted.
        QCOMPARE(m_driver->setPublishing(kPublisher, uchar(picture), true), result);
        QCOMPARE(plays(RoomEventKind::VchStartPlay), result == 0 ? 1 : 0);
        // Losing the bits that allowed it ends a student's publishing.
        if (result == 0 && bits) {
            QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_CLEAR_STATE, kPublisher, bits), int(RESULT_OK));
            // No call to stop is made: the room ends the publishing when the bit goes, and the
            // bystander hears of it.
            QCOMPARE(plays(RoomEventKind::VchStopPlay), identity == IDENTITY_STUDENT ? 1 : 0);
        }
    }

    // Object ids count while their objects live: a member drawing all class long gets block
    // after block, one holding its share is refused until its objects go, and a block left
    // without objects goes back, its claim with it, to whoever asks next.
    void objectIdsCountWhileTheirObjectsLive()
    {
        constexpr uint32_t kDrawing = 5;
        constexpr uint32_t kOther = 6;
        constexpr uint32_t kWatcher = 7;
        constexpr uint32_t kBoard = 0x64000000u;
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kDrawing, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kOther, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kWatcher, IDENTITY_OBSERVER), int(RESULT_OK));
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kDrawing, USER_STATE_PEN), int(RESULT_OK));
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kOther, USER_STATE_PEN), int(RESULT_OK));
        // In the grant b is the first id and c the end. The newest one is taken, as the member's
        // list keeps the earlier ones.
        const auto lastGrant = [this](uint32_t uid) {
            return m_driver->member(uid)->received(RoomEventKind::AtomicId).last();
        };
        // The claim is a key at the block's first id, so objects start at the id after it. It
        // marks the block as taken while nothing has been drawn in it yet.
        const auto claim = [this](uint32_t uid, uint32_t base) {
            return m_driver->kvSet(uid, kBoard | base, QByteArray("{\"claim\":1}"));
        };

        // Twelve blocks of 1,000, each claimed, drawn in and rubbed out again: three times the
        // share over the class, never more than two blocks at a time.
        for (int i = 0; i < 12; ++i) {
            // Twelve times 1,000 is far more than the 4,096 a student may hold at once, so the
            // loop gets through only because ids whose objects are gone stop counting.
            QCOMPARE(m_driver->requestAtomicIds(kDrawing, ATOMIC_ID_OBJECT_BLOCK, 1000), int(RESULT_OK));
            const uint32_t base = lastGrant(kDrawing).b;
            QCOMPARE(lastGrant(kDrawing).c, base + 1000);
            QCOMPARE(claim(kDrawing, base), int(RESULT_OK));
            QCOMPARE(m_driver->kvSet(kDrawing, kBoard | (base + 1), QByteArray("{}")), int(RESULT_OK));
            QCOMPARE(m_driver->kvDelete(kDrawing, kBoard | (base + 1)), int(RESULT_OK));
        }

        // A block whose objects all live holds the whole share.
        QCOMPARE(m_driver->requestAtomicIds(kDrawing, ATOMIC_ID_OBJECT_BLOCK, 4096), int(RESULT_OK));
        const uint32_t full = lastGrant(kDrawing).b;
        QCOMPARE(lastGrant(kDrawing).c, full + 4096);
        QCOMPARE(claim(kDrawing, full), int(RESULT_OK));
        // Fills the ids after the claim, 4,095 objects. Two more ids would make 4,097 and are
        // denied, one more makes 4,096 and is granted, so the edge of the share is tested from
        // both sides.
        for (uint32_t id = full + 1; id < full + 4096; ++id)
            QCOMPARE(m_driver->kvSet(kDrawing, kBoard | id, QByteArray("{}")), int(RESULT_OK));
        QCOMPARE(m_driver->requestAtomicIds(kDrawing, ATOMIC_ID_OBJECT_BLOCK, 2), int(RESULT_REQUEST_DENIED));
        QCOMPARE(m_driver->requestAtomicIds(kDrawing, ATOMIC_ID_OBJECT_BLOCK, 1), int(RESULT_OK));
        // Leaving and coming back gives no fresh share: the objects still live.
        QCOMPARE(m_driver->leave(kDrawing), int(RESULT_OK));
        QCOMPARE(m_driver->join(kDrawing, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kDrawing, USER_STATE_PEN), int(RESULT_OK));
        QCOMPARE(m_driver->requestAtomicIds(kDrawing, ATOMIC_ID_OBJECT_BLOCK, 2), int(RESULT_REQUEST_DENIED));
        // The others still get theirs, the hosts more than a student; observers none.
        QCOMPARE(m_driver->requestAtomicIds(kOther, ATOMIC_ID_OBJECT_BLOCK, 1000), int(RESULT_OK));
        // The assistant gets 5,000 at once, more than a student's whole share.
        QCOMPARE(m_driver->requestAtomicIds(kAssistant, ATOMIC_ID_OBJECT_BLOCK, 5000), int(RESULT_OK));
        QCOMPARE(m_driver->requestAtomicIds(kWatcher, ATOMIC_ID_OBJECT_BLOCK, 1), int(RESULT_FORBIDDEN_REQUEST));

        // Rubbed out, the ids go back (everyone hears the block's claim go) and a block as
        // large as the share is had again.
        for (uint32_t id = full + 1; id < full + 4096; ++id)
            QCOMPARE(m_driver->kvDelete(kDrawing, kBoard | id), int(RESULT_OK));
        // Remembers how many key operations the other member has seen, so that the ones caused by
        // the next request can be cut out of the list.
        const int deletesBefore = m_driver->member(kOther)->received(RoomEventKind::KVOp).size();
        QCOMPARE(m_driver->requestAtomicIds(kDrawing, ATOMIC_ID_OBJECT_BLOCK, 4000), int(RESULT_OK));
        const auto ops = m_driver->member(kOther)->received(RoomEventKind::KVOp).mid(deletesBefore);
        // The room gives the empty block back as part of serving the request, and the member list
        // hears of it as one ordinary delete of the claim key. The objects had been deleted one by
        // one before and are not repeated.
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops.first().a, uint32_t(KV_OPERATION_DELETE));
        QCOMPARE(ops.first().b, kBoard | full);
    }

    // A chat's group is its channel: the whole class or, for a member, its own group as the
    // room knows it, whatever the frame says; any group's for the hosts. A control message
    // carries the sender's group, stamped by the room.
    void chatChannelsFollowTheSendersGroup_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("channel");
        QTest::addColumn<uint>("delivered");
        QTest::newRow("student to the whole class") << uint(IDENTITY_STUDENT) << 0u << 0u;
        QTest::newRow("student in its own group") << uint(IDENTITY_STUDENT) << 7u << 7u;
        // A wrong group is corrected, not refused: the message asked for channel 8, is delivered
        // in 7 and the call still succeeds. The assistant's 8 stays as it is.
        QTest::newRow("student claiming another group") << uint(IDENTITY_STUDENT) << 8u << 7u;
        QTest::newRow("observer claiming another group") << uint(IDENTITY_OBSERVER) << 8u << 7u;
        QTest::newRow("assistant in another group") << uint(IDENTITY_ASSISTANT) << 8u << 8u;
    }

    void chatChannelsFollowTheSendersGroup()
    {
        QFETCH(uint, identity);
        QFETCH(uint, channel);
        QFETCH(uint, delivered);
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT, QStringLiteral("Bo"), 8, QStringLiteral("g8")),
                 int(RESULT_OK));
        QCOMPARE(m_driver->join(5, identity, QStringLiteral("Eve"), 7, QStringLiteral("g7")), int(RESULT_OK));
        QCOMPARE(m_driver->sendChat(5, 0, "hi", 0, channel), int(RESULT_OK));
        const QList<RoomEvent> chats = m_driver->member(kStudent)->received(RoomEventKind::ChatMessage);
        // The receiving student is in group 8 and gets the message in each row, also when it was
        // sent in channel 7. The room labels a chat with its channel but hands it to the members;
        // choosing what to show is left to the receiver.
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().a, 5u); // the sender is the room's record of it
        QCOMPARE(chats.first().d, delivered);
        QCOMPARE(m_driver->sendCtrl(5, 0, "ctrl"), int(RESULT_OK));
        const QList<RoomEvent> controls = m_driver->member(kStudent)->received(RoomEventKind::CtrlMessage);
        QCOMPARE(controls.size(), 1);
        QCOMPARE(controls.first().a, 5u);
        // The caller gives no group with a control message, so the 7 can only come from what the
        // room noted when member 5 joined. It is the same for a host.
        QCOMPARE(controls.first().d, 7u);
    }

    void classOverTakesNobodyIn()
    {
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        m_driver->classOver();
        // As with a kicked member, join() reports that the attempt was made and the refusal stands
        // in the Connect event.
        QCOMPARE(m_driver->join(5, IDENTITY_STUDENT), int(RESULT_OK));
        const QList<RoomEvent> connects = m_driver->member(5)->received(RoomEventKind::Connect);
        QCOMPARE(connects.size(), 1);
        QCOMPARE(connects.first().a, uint32_t(RESULT_ROOM_STATE_ERROR));
    }

    // The entry sync in portions: changes made meanwhile leave the member with the room's state.
    void entrySyncInPortionsEndsWithTheRoomsState()
    {
        // Works on the room directly, without driver, frame or library thread. Each call delivers
        // to the sinks before it returns, so they need no lock and changes can be placed exactly
        // between two portions.
        RoomAuthority room(5);
        room.setIdentity(1, IDENTITY_TEACHER);
        // Small enough to split the sync: forty values and thirty ink records of 30 bytes are
        // 2,100 bytes of content, so at 400 bytes a portion the rest needs several more calls.
        room.setSyncPortionBytes(400);
        struct Sink : IRoomSink {
            void deliver(const RoomEvent& ev) override { events.push_back(ev); }
            std::vector<RoomEvent> events;
        } host, newcomer;
        UserInfo t;
        t.uid = 1;
        QCOMPARE(room.join(t, &host), int(RESULT_OK));
        for (uint32_t key = 1; key <= 40; ++key)
            QCOMPARE(room.kvSet(1, &host, key, std::string(30, char('a' + key % 26))), int(RESULT_OK));
        for (int i = 0; i < 30; ++i)
            QCOMPARE(room.sendGraph(1, &host, true, std::string(30, 'i')), int(RESULT_OK));
        UserInfo n;
        n.uid = 2;
        QCOMPARE(room.join(n, &newcomer), int(RESULT_OK));
        const auto syncEntries = [&] {
            int entries = 0;
            for (const RoomEvent& ev : newcomer.events)
                entries += ev.kind == RoomEventKind::KVSync && ev.a == SYNC_STATUS_ENTRY;
            return entries;
        };
        // Joining sends the first portion itself. If it had sent nothing or all forty keys, the
        // changes below would not fall into the middle of the sync and the test would prove
        // nothing.
        QVERIFY(syncEntries() > 0 && syncEntries() < 40);
        // A key already sent changes, one still to come changes, one sent is deleted, one added.
        QCOMPARE(room.kvSet(1, &host, 1, "changed early"), int(RESULT_OK));
        // Key 39 has not been sent yet, so the member may learn the new value by a change notice,
        // by the sync or by both. An old value sent after the new one is what must not happen.
        QCOMPARE(room.kvSet(1, &host, 39, "changed late"), int(RESULT_OK));
        QCOMPARE(room.kvDelete(1, &host, 2), int(RESULT_OK));
        QCOMPARE(room.kvSet(1, &host, 100, "new"), int(RESULT_OK));
        QCOMPARE(room.sendGraph(1, &host, true, std::string(30, 'j')), int(RESULT_OK));
        // Starts at 1 for the portion that join() sent. syncMore() returns false when nothing is
        // left, which ends the loop.
        int portions = 1;
        while (room.syncMore(2, &newcomer))
            ++portions;
        QVERIFY(portions > 3);
        // What the member put together equals the room's values; the ink came once each.
        std::map<uint32_t, std::string> mirror;
        int ink = 0;
        int inkComplete = 0;
        // Plays the events back in the order they came, as a client would: a sync entry or a set
        // replaces the value, a delete removes it. A stale entry after a newer change would
        // therefore show as a difference from the room's values.
        for (const RoomEvent& ev : newcomer.events) {
            if ((ev.kind == RoomEventKind::KVSync && ev.a == SYNC_STATUS_ENTRY)
                || (ev.kind == RoomEventKind::KVOp && ev.a == KV_OPERATION_SET))
                mirror[ev.b] = ev.bytes;
            if (ev.kind == RoomEventKind::KVOp && ev.a == KV_OPERATION_DELETE)
                mirror.erase(ev.b);
            // Counts a record whether it came in the sync or live. The one sent during the sync
            // could have come by both ways, so the total of 31, thirty and one, shows that it came
            // once.
            ink += (ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_ENTRY) || ev.kind == RoomEventKind::GraphData;
            inkComplete += ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE;
        }
        std::map<uint32_t, std::string> all;
        QCOMPARE(room.kvGetAll(2, &newcomer, &all), int(RESULT_OK));
        QCOMPARE(mirror, all);
        QCOMPARE(ink, 31);
        QCOMPARE(inkComplete, 1);
        // Asking again after the end is harmless and sends nothing more.
        QVERIFY(!room.syncMore(2, &newcomer));
    }

    // -- bad input ----------------------------------------------------------

    void badInputIsRefused_data()
    {
        QTest::addColumn<Act>("act");
        QTest::addColumn<int>("result");
        // One byte above the limit, captured by value because the actions run after this function
        // has returned.
        const QByteArray big(int(MAX_MESSAGE_LENGTH) + 1, 'x');
        QTest::newRow("KVSet null data") << Act([](Ctx& c) { return c.frame->KVSet(1, nullptr, 4); }) << 901;
        QTest::newRow("KVSet oversized") << Act([](Ctx& c) {
            const QByteArray v(int(MAX_KV_VALUE_LENGTH) + 1, 'v');
            return c.frame->KVSet(1, u8(v), v.size());
        }) << 901;
        QTest::newRow("ctrl null data") << Act([](Ctx& c) { return c.frame->SendCtrlMsg(0, 0, nullptr, 3); }) << 901;
        QTest::newRow("ctrl oversized")
            << Act([big](Ctx& c) { return c.frame->SendCtrlMsg(0, 0, u8(big), big.size()); }) << 901;
        QTest::newRow("chat oversized")
            << Act([big](Ctx& c) { return c.frame->SendChatMsg(0, 0, u8(big), big.size(), 0); }) << 901;
        QTest::newRow("graph null") << Act([](Ctx& c) { return c.frame->SendGraphData(true, nullptr, 30); }) << 901;
        QTest::newRow("graph negative length")
            << Act([](Ctx& c) { return c.frame->SendGraphData(true, u8("abc"), -3); }) << 901;
        QTest::newRow("local info null") << Act([](Ctx& c) { return c.frame->GetLocalUserInfo(nullptr); }) << 901;
        QTest::newRow("user map null") << Act([](Ctx& c) { return c.frame->GetUserMap(nullptr); }) << 901;
        QTest::newRow("kv get null") << Act([](Ctx& c) { return c.frame->KVGet(1, nullptr); }) << 901;
        // An absent key gives the same result as a bad argument, so a caller cannot tell the two
        // apart by the number.
        QTest::newRow("kv get absent") << Act([](Ctx& c) {
            std::string v;
            return c.frame->KVGet(12345, &v);
        }) << 901;
        QTest::newRow("mic name null") << Act([](Ctx& c) { return c.frame->GetMicName(0, nullptr); }) << 901;
        QTest::newRow("mic name out of range") << Act([](Ctx& c) {
            char name[DEVICE_NAME_SIZE] = {};
            return c.frame->GetMicName(5, name);
        }) << 901;
        QTest::newRow("select unknown mic") << Act([](Ctx& c) { return c.frame->SelectMic("nope", 4); }) << 901;
        QTest::newRow("select negative length") << Act([](Ctx& c) { return c.frame->SelectMic("nope", -1); }) << 901;
        QTest::newRow("speaker volume above 255") << Act([](Ctx& c) { return c.frame->SetSpeakerVolume(256); }) << 901;
        // The width is the bad one: 1366 = 4 x 341 + 2, while 768 can be divided by 4.
        QTest::newRow("screen size not a multiple of 4")
            << Act([](Ctx& c) { return c.frame->StartScreenCapture(Rect{0, 0, 1366, 768}); }) << 901;
        QTest::newRow("unknown picture") << Act([](Ctx& c) { return c.frame->StartVchRecord(7); }) << 901;
        QTest::newRow("null video filter") << Act([](Ctx& c) { return c.frame->AddRemoteVideoFilter(nullptr); }) << 901;
        QTest::newRow("speaker test without a WAVE file") << Act([](Ctx& c) {
            // Adds a speaker first, so that the call cannot fail merely for want of a device and
            // the missing file is what is tested.
            OrvixDriver::addDevice(DeviceKind::Speaker, QStringLiteral("Speakers"));
            return c.frame->StartSpeakerTest("/nonexistent/file.wav");
        }) << 901;
    }

    void badInputIsRefused()
    {
        QFETCH(Act, act);
        QFETCH(int, result);
        // Enters as the teacher, who may do what the rows ask, so a refusal is about the input and
        // not about rights.
        QVERIFY(enter(IDENTITY_TEACHER));
        m_events->clear();
        m_driver->join(kStudent, IDENTITY_STUDENT);
        m_driver->member(kStudent)->clear();
        Ctx ctx{m_frame, m_driver.get()};
        QCOMPARE(act(ctx), result);
        QVERIFY(OrvixDriver::waitIdle());
        // A refused call must leave no trace with the other members either; a half-checked message
        // that went out before the error would show here.
        QVERIFY(m_driver->member(kStudent)->received().isEmpty());
        QVERIFY(m_events->named("on_kv_op_notify").isEmpty());
    }

    // -- life cycle ---------------------------------------------------------

    void callsWithoutInitFail()
    {
        // init() has already initialised the shared object, so it is destroyed and made anew to
        // get one on which Init() was not called.
        destroy_zone_frame();
        IZoneFrame* frame = create_zone_frame();
        UserInfo info;
        QCOMPARE(frame->EnterRoom(param()), int(RESULT_ROOM_STATE_ERROR));
        QCOMPARE(frame->GetLocalUserInfo(&info), int(RESULT_ROOM_STATE_ERROR));
        QCOMPARE(frame->KVSet(1, u8("v"), 1), int(RESULT_ROOM_STATE_ERROR));
        QCOMPARE(frame->UserControl(3, 2, 1), int(RESULT_ROOM_STATE_ERROR));
        QCOMPARE(frame->RequestAtomicIds(0, 10), int(RESULT_ROOM_STATE_ERROR));
        QCOMPARE(frame->GetRoomId(), 0);
        // A failed Init() leaves the object as it was, so the valid one in the next line still
        // succeeds. The third is refused because the object is then in use.
        QCOMPARE(frame->Init(nullptr, &captureLog, nullptr, 1), int(RESULT_INVALID_PARAM));
        QCOMPARE(frame->Init(m_events.get(), &captureLog, m_events.get(), 1), int(RESULT_OK));
        QCOMPARE(frame->Init(m_events.get(), &captureLog, m_events.get(), 1), int(RESULT_ROOM_STATE_ERROR));
        // The pointer from init() became invalid when the old object was destroyed, so the fixture
        // has to point to the new one.
        m_frame = frame;
    }

    void initFailsWithoutATransport()
    {
        // A frame of its own, apart from the shared one, with a factory that yields no transport.
        // Init() has to notice the null and leave the frame uninitialised, so that later calls are
        // refused instead of using it.
        ZoneFrame frame([] { return std::unique_ptr<IRoomTransport>(); });
        QCOMPARE(frame.Init(m_events.get(), &captureLog, m_events.get(), 1), int(RESULT_UNKNOWN_ERROR));
        QVERIFY(!frame.isInitialised());
        QCOMPARE(frame.EnterRoom(param()), int(RESULT_ROOM_STATE_ERROR));
    }

    void firedEventsRunOnTheLibraryThreadInOrder()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        m_driver->join(kStudent, IDENTITY_STUDENT);
        // Fired events and real ones alternate from here on, room and device events too. The
        // expected list has them in exactly this order, so they must go through one queue.
        QVERIFY(OrvixDriver::fireRoomEvent([](IWBZoneEvent* e) { e->on_vch_adjust(1, 300, -1); }));
        m_driver->sendCtrl(kStudent, 0, "c");
        QVERIFY(OrvixDriver::fireRoomEvent([](IWBZoneEvent* e) { e->on_state_info("état"); }));
        QVERIFY(OrvixDriver::fireDeviceEvent([](IEndpointDevEventCB* e) { e->on_playing_error(); }));
        QVERIFY(OrvixDriver::waitIdle());
        QStringList calls = format(m_events->calls());
        // Looks at the last five, since the callbacks of entering come before them. The third
        // argument -1 shows as the unsigned number described at joinArgs().
        QCOMPARE(calls.mid(calls.size() - 5),
                 (QStringList{"on_add_user(2)", "on_vch_adjust(1,300,18446744073709551615)",
                              "on_ctrl_message(2,0,0,1)[63]", "on_state_info()[" + hx("état") + "]",
                              "on_playing_error()"}));
        for (const OrvixCall& c : m_events->calls())
            QVERIFY(c.thread != std::this_thread::get_id());
        m_frame->Uninit();
        // After Uninit() there is nobody to deliver to, and the driver reports that with false
        // instead of queueing the event.
        QVERIFY(!OrvixDriver::fireRoomEvent([](IWBZoneEvent* e) { e->on_lock_notify(); }));
    }

    void createReturnsTheOneRoomObject()
    {
        QCOMPARE(create_zone_frame(), m_frame);
        QCOMPARE(static_cast<IZoneFrame*>(OrvixDriver::zoneFrame()), m_frame);
    }

    void uninitLeavesTheRoomAndStopsCallbacks()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        m_driver->join(kStudent, IDENTITY_TEACHER);
        QVERIFY(OrvixDriver::waitIdle());
        m_driver->member(kStudent)->clear();
        m_frame->Uninit();
        QCOMPARE(format(m_driver->member(kStudent)->received()), QStringList{"DelUser(1000)"});
        // Counted after Uninit() has returned, because leaving may still cause callbacks up to
        // then. From here on the number must stand still.
        const int before = m_events->count();
        m_driver->sendCtrl(kStudent, 0, "late");
        m_driver->lockRoom();
        QCOMPARE(m_frame->KVSet(1, u8("v"), 1), int(RESULT_ROOM_STATE_ERROR));
        // The absence of a callback cannot be waited for, so a wrongly delivered one is given 50
        // ms to turn up.
        QTest::qWait(50);
        QCOMPARE(m_events->count(), before);
        // Initialised again, the same object enters again.
        QCOMPARE(m_frame->Init(m_events.get(), &captureLog, m_events.get(), 1), int(RESULT_OK));
        QVERIFY(enter(IDENTITY_STUDENT));
    }

    void uninitFromACallbackIsRefused()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        // Calls Uninit() from inside a callback, on the library's own thread. The refusal is seen
        // afterwards by the frame still being initialised and by a single line in the log.
        m_events->setHook([this](const OrvixCall& c) {
            if (c.name == "on_class_over")
                m_frame->Uninit();
        });
        m_driver->classOver();
        QVERIFY(m_events->waitFor("on_class_over"));
        QVERIFY(OrvixDriver::waitIdle());
        // Taken out before cleanup(), after the queue has run dry, so no later callback calls
        // Uninit() again.
        m_events->setHook(nullptr);
        QVERIFY(static_cast<ZoneFrame*>(m_frame)->isInitialised());
        QVERIFY(takeLogLines().filter(QStringLiteral("Uninit refused")).size() == 1);
    }

    // -- questions ----------------------------------------------------------

    void membersGroupsAndIds()
    {
        QVERIFY(enter(IDENTITY_TEACHER));
        m_driver->join(9, IDENTITY_STUDENT, QStringLiteral("Émile"), 2, QStringLiteral("红队"));
        m_driver->join(4, IDENTITY_STUDENT, QStringLiteral("Bo"), 1, QStringLiteral("Blue"));
        m_driver->join(6, IDENTITY_OBSERVER, QStringLiteral("Ob"));
        std::map<uint32_t, UserInfo> users;
        QCOMPARE(m_frame->GetUserMap(&users), int(RESULT_OK));
        // Three, because the map holds the others and not the local member, and it is sorted by
        // uid, so 4 comes first although 9 joined first. The id list further down has the local
        // 1000 as well.
        QCOMPARE(users.size(), size_t(3));
        QCOMPARE(users.begin()->first, 4u);
        QCOMPARE(QString::fromStdString(users.at(9).nick_name), QStringLiteral("Émile"));
        UserInfo one;
        QCOMPARE(m_frame->GetUserInfo(6, &one), int(RESULT_OK));
        QCOMPARE(one.identity, uint(IDENTITY_OBSERVER));
        QCOMPARE(m_frame->GetUserInfo(55, &one), int(RESULT_INVALID_PARAM));
        std::list<uint32_t> ids;
        QCOMPARE(m_frame->GetUserIdList(&ids), int(RESULT_OK));
        QCOMPARE(ids, (std::list<uint32_t>{4, 6, 9, 1000}));
        std::map<int, std::string> groups;
        QCOMPARE(m_frame->GetGroups(&groups), int(RESULT_OK));
        // Two groups: the observer joined without one and adds nothing. The names pass through as
        // UTF-8, which the Chinese one checks.
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(QString::fromStdString(groups.at(2)), QStringLiteral("红队"));
        m_driver->setStageSeatCount(4);
        QCOMPARE(m_frame->GetStageSeatCount(), 4);
    }

    // -- devices ------------------------------------------------------------

    void deviceEventsArriveOnTheLibraryThread()
    {
        // A name with letters of two and three bytes in UTF-8, so that a length counted in
        // characters instead of bytes would cut it. Device events need no room; the frame is
        // initialised but has not entered one.
        const QString mic = QStringLiteral("Микрофон (USB) – 话筒");
        QCOMPARE(m_frame->GetMicCount(), 0);
        // Without a microphone the volume is -1, which cannot be mistaken for a volume of 0.
        QCOMPARE(m_frame->GetMicVolume(), -1);
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Mic, mic));
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Mic, QStringLiteral("Line in")));
        QVERIFY(OrvixDriver::setDefaultDevice(DeviceKind::Mic, QStringLiteral("Line in")));
        QVERIFY(OrvixDriver::setDeviceState(mic, 4));
        QVERIFY(OrvixDriver::reportDeviceFailure(DeviceFailure::Recording));
        QVERIFY(OrvixDriver::removeDevice(DeviceKind::Mic, QStringLiteral("Line in")));
        QVERIFY(OrvixDriver::waitIdle());

        QCOMPARE(format(m_events->calls()),
                 (QStringList{"on_dev_added()[" + hx(mic.toUtf8()) + "]", "on_dev_added()[" + hx("Line in") + "]",
                              "on_default_device_changed(1,0)[" + hx("Line in") + "]",
                              "on_dev_state_changed(4)[" + hx(mic.toUtf8()) + "]", "on_recording_error()",
                              "on_dev_removed()[" + hx("Line in") + "]"}));
        for (const OrvixCall& c : m_events->calls())
            QVERIFY(c.thread != std::this_thread::get_id());

        QCOMPARE(m_frame->GetMicCount(), 1);
        char name[DEVICE_NAME_SIZE];
        // Filled with a visible character so that a missing end of string would show; a zeroed
        // buffer would hide it.
        std::memset(name, 'z', sizeof(name));
        QCOMPARE(m_frame->GetMicName(0, name), int(RESULT_OK));
        QCOMPARE(QString::fromUtf8(name), mic);
        QCOMPARE(m_frame->GetMicName(-1, name), int(RESULT_OK)); // the default is gone: the first one
        QCOMPARE(QString::fromUtf8(name), mic);
        const QByteArray utf8 = mic.toUtf8();
        // The length is that of the UTF-8 bytes, not of the characters in the QString.
        QCOMPARE(m_frame->SelectMic(utf8.constData(), utf8.size()), int(RESULT_OK));
        QCOMPARE(QString::fromStdString(static_cast<ZoneFrame*>(m_frame)->selectedDevice(DeviceKind::Mic)), mic);
        QCOMPARE(m_frame->SetMicVolume(17), int(RESULT_OK));
        QCOMPARE(m_frame->GetMicVolume(), 17);
    }

    void longDeviceNameIsCutAtAWholeCharacter()
    {
        const QString longName = QString(63, QChar(0x00E9)) + QStringLiteral("xyz"); // 126 + 3 bytes
        OrvixDriver::addDevice(DeviceKind::Camera, longName);
        char name[DEVICE_NAME_SIZE];
        QCOMPARE(m_frame->GetCameraName(0, name), int(RESULT_OK));
        // Of the 129 bytes 127 fit before the closing zero: the 63 letters of two bytes and the x.
        // Here the cut falls between characters by itself; the second name is the case where it
        // does not.
        QCOMPARE(int(std::strlen(name)), 127);
        QVERIFY(QString::fromUtf8(name).startsWith(QString(63, QChar(0x00E9))));

        OrvixDriver::addDevice(DeviceKind::Camera, QString(43, QChar(0x8BDD)));
        QCOMPARE(m_frame->GetCameraName(1, name), int(RESULT_OK));
        QCOMPARE(int(std::strlen(name)), 126); // 42 whole characters of 3 bytes
        QCOMPARE(QString::fromUtf8(name), QString(42, QChar(0x8BDD)));
    }

    void openingAMicrophoneWithoutOneFails()
    {
        QVERIFY(enter(IDENTITY_STUDENT));
        m_events->clear();
        // Failing is reported twice, by the result and by the on_open_mic_failed callback. Once a
        // device is there the same call succeeds, without entering again.
        QCOMPARE(m_frame->OpenLocalMic(), int(RESULT_REQUEST_DENIED));
        QVERIFY(m_events->waitFor("on_open_mic_failed"));
        OrvixDriver::addDevice(DeviceKind::Mic, QStringLiteral("Mic"));
        QCOMPARE(m_frame->OpenLocalMic(), int(RESULT_OK));
        QVERIFY(static_cast<ZoneFrame*>(m_frame)->isLocalMicOpen());
    }

    // -- video --------------------------------------------------------------

    void videoFiltersGetCopiesOnTheVideoThreadUntilRemoved()
    {
        auto* zf = static_cast<ZoneFrame*>(m_frame);
        LocalFilter local;
        RemoteFilter remote;
        QCOMPARE(m_frame->AddLocalVideoFilter(&local), int(RESULT_OK));
        QCOMPARE(m_frame->AddRemoteVideoFilter(&remote), int(RESULT_OK));
        QCOMPARE(m_frame->AddRemoteVideoFilter(&remote), int(RESULT_OK)); // once only
        {
            // The picture lives in this inner block and is gone before the queue is drained below.
            // Together with the change to its first byte this shows that the library delivers a
            // copy made during the call.
            TestPicture pic(6, 5, 77);
            QVERIFY(zf->deliverLocalVideo(0, pic.frame));
            QVERIFY(zf->deliverRemoteVideo(42, 1, pic.frame));
            pic.y[0] = 1; // the library works on its own copy
        }
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(local.frames(), QStringList{"0:6x5:77"});
        QCOMPARE(remote.frames(), QStringList{"42/1:77"});
        QVERIFY(local.thread != std::this_thread::get_id());

        QCOMPARE(m_frame->RemoveLocalVideoFilter(&local), int(RESULT_OK));
        QCOMPARE(m_frame->RemoveRemoteVideoFilter(&remote), int(RESULT_OK));
        TestPicture pic(4, 4, 9);
        // Still returns true with no filter left: the result says that the frame was acceptable,
        // not that somebody saw it.
        QVERIFY(zf->deliverLocalVideo(0, pic.frame));
        QVERIFY(zf->deliverRemoteVideo(42, 0, pic.frame));
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(local.frames().size(), 1);
        QCOMPARE(remote.frames().size(), 1);

        // A stride of 2 for a picture 4 wide would make rows overlap and reading run wrong, so the
        // frame is refused before it is copied.
        VideoFrame broken = pic.frame;
        broken.y_stride = 2; // narrower than the picture
        QVERIFY(!zf->deliverLocalVideo(0, broken));
    }

    void generatedCameraReachesLocalFiltersAndPlayers()
    {
        auto* zf = static_cast<ZoneFrame*>(m_frame);
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Camera, QStringLiteral("Generated camera")));
        // Joins before the teacher so that it is told of the teacher's entry by an AddUser event,
        // whose state bits are checked below.
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        QVERIFY(enter(IDENTITY_TEACHER)); // the teacher's camera is published from entry on
        // ...and the teacher is on stage from entry on, in its own eyes and the others'.
        UserInfo me;
        QCOMPARE(m_frame->GetLocalUserInfo(&me), int(RESULT_OK));
        QVERIFY(me.state_bits & USER_STATE_STAGE);
        QVERIFY(OrvixDriver::waitIdle());
        bool seenOnStage = false;
        for (const RoomEvent& added : m_driver->member(kStudent)->received(RoomEventKind::AddUser))
            seenOnStage |= added.user.uid == kLocal && (added.user.state_bits & USER_STATE_STAGE);
        QVERIFY(seenOnStage);

        // A second room object in the same room plays the teacher's camera.
        ZoneFrame viewer;
        // A frame needs a recorder of its own. This one finds the same room through the default
        // transport, so the pictures take the way they take between two clients.
        OrvixEventRecorder viewerEvents;
        QCOMPARE(viewer.Init(&viewerEvents, nullptr, &viewerEvents, 1), int(RESULT_OK));
        QCOMPARE(viewer.EnterRoom(param(4000)), int(RESULT_OK));
        QVERIFY(viewerEvents.waitFor("on_graph_sync_data", 5000));
        PictureFilter played;
        QCOMPARE(viewer.AddRemoteVideoFilter(&played), int(RESULT_OK));
        QCOMPARE(viewer.StartPlayVideo(kLocal, PICTURE_CAMERA), int(RESULT_OK));
        // A room object that does not play the camera gets nothing.
        ZoneFrame bystander;
        OrvixEventRecorder bystanderEvents;
        QCOMPARE(bystander.Init(&bystanderEvents, nullptr, &bystanderEvents, 1), int(RESULT_OK));
        QCOMPARE(bystander.EnterRoom(param(4001)), int(RESULT_OK));
        QVERIFY(bystanderEvents.waitFor("on_graph_sync_data", 5000));
        PictureFilter notPlayed;
        QCOMPARE(bystander.AddRemoteVideoFilter(&notPlayed), int(RESULT_OK));

        PictureFilter local;
        QCOMPARE(m_frame->AddLocalVideoFilter(&local), int(RESULT_OK));
        // The size set here wins over the capture size below: pictures are 320x240 at both ends
        // although 640x480 is captured.
        QCOMPARE(m_frame->SetLocalVideoSize(Rect{0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraCapture(Rect{0, 0, 640, 480}), int(RESULT_OK));
        QVERIFY(zf->isCameraCapturing() && zf->isCameraPublished());

        // Four pictures on both sides, so that the first two can be compared for movement and the
        // first ones for colour.
        QTRY_VERIFY_WITH_TIMEOUT(local.count() >= 4 && played.count() >= 4, 5000);
        const QList<SeenPicture> mine = local.pictures();
        for (const SeenPicture& p : mine) {
            QCOMPARE(p.stream, int(PICTURE_CAMERA));
            QCOMPARE(p.width, 320);
            QCOMPARE(p.height, 240);
        }
        // The picture moves from one frame to the next.
        QVERIFY(mine[0].luma != mine[1].luma);
        const QList<SeenPicture> theirs = played.pictures();
        QCOMPARE(theirs[0].uid, kLocal);
        QCOMPARE(theirs[0].stream, int(PICTURE_CAMERA));
        QCOMPARE(theirs[0].width, 320);
        QCOMPARE(theirs[0].height, 240);
        QCOMPARE(qMakePair(theirs[0].u, theirs[0].v), qMakePair(mine[0].u, mine[0].v));
        // The room hands the pictures to every other member.
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->member(kStudent)->received(RoomEventKind::Video).isEmpty(), 5000);
        QCOMPARE(m_driver->member(kStudent)->received(RoomEventKind::Video).first().a, kLocal);

        // A new size applies to the next pictures; about 15 a second.
        QCOMPARE(m_frame->SetLocalVideoSize(Rect{0, 0, 160, 120}), int(RESULT_OK));
        // Pictures of the old size may still be on their way, so the test waits until the newest
        // one is 160 wide instead of looking at the next.
        QTRY_VERIFY_WITH_TIMEOUT(played.pictures().last().width == 160, 5000);
        QCOMPARE(played.pictures().last().height, 120);
        QElapsedTimer clock;
        clock.start();
        // Fifteen pictures at about 15 a second take about a second. The lower bound of 700 ms
        // catches a source that runs too fast and leaves room for the first picture being nearly
        // due.
        const uint64_t before = zf->generatedCameraFrames();
        QTRY_VERIFY_WITH_TIMEOUT(zf->generatedCameraFrames() >= before + 15, 5000);
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));

        // Stopping the capture stops the source.
        QCOMPARE(m_frame->StopCameraCapture(), int(RESULT_OK));
        const uint64_t stopped = zf->generatedCameraFrames();
        // Both frames have queues of their own, so both are drained before the counts are taken; a
        // picture still under way would otherwise look like one sent after the stop.
        QVERIFY(OrvixDriver::waitIdle());
        QVERIFY(viewer.waitIdle(5000));
        const int localAtStop = local.count();
        const int playedAtStop = played.count();
        // Three intervals, enough for a source that was still running to show itself.
        QTest::qWait(3 * ZoneFrame::kCameraIntervalMs);
        QCOMPARE(zf->generatedCameraFrames(), stopped);
        QCOMPARE(local.count(), localAtStop);
        QCOMPARE(played.count(), playedAtStop);
        QCOMPARE(notPlayed.count(), 0);

        // Stopping to play ends the pictures on the viewer's side only.
        QCOMPARE(viewer.StopPlayVideo(kLocal, PICTURE_CAMERA), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraCapture(Rect{0, 0, 640, 480}), int(RESULT_OK));
        // The local count shows that the camera runs again; without it, the unchanged count at the
        // viewer would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(local.count() >= localAtStop + 3, 5000);
        QVERIFY(viewer.waitIdle(5000));
        QCOMPARE(played.count(), playedAtStop);

        // Uninit stops the source as well.
        m_frame->Uninit();
        QVERIFY(!zf->isCameraCapturing());
        const uint64_t atUninit = zf->generatedCameraFrames();
        QTest::qWait(3 * ZoneFrame::kCameraIntervalMs);
        QCOMPARE(zf->generatedCameraFrames(), atUninit);
        // Ends the callbacks of both frames while their recorders and filters still exist. Those
        // are declared after the frames and are therefore destroyed before them when the test
        // returns.
        viewer.Uninit();
        bystander.Uninit();
    }

    void cameraOffStageStaysLocal()
    {
        auto* zf = static_cast<ZoneFrame*>(m_frame);
        QCOMPARE(m_driver->join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_driver->join(kAssistant, IDENTITY_ASSISTANT), int(RESULT_OK));
        QVERIFY(enter(IDENTITY_STUDENT));
        PictureFilter local;
        QCOMPARE(m_frame->AddLocalVideoFilter(&local), int(RESULT_OK));
        // Without a camera nothing is captured, and no picture stands in for one.
        QCOMPARE(m_frame->GetCameraCount(), 0);
        // Without a device the capture is denied, and the wait below makes sure that no generated
        // picture comes either. The same call succeeds once a camera is added.
        QCOMPARE(m_frame->StartCameraCapture(Rect{0, 0, 1280, 720}), int(RESULT_REQUEST_DENIED));
        QVERIFY(!zf->isCameraCapturing());
        QTest::qWait(3 * ZoneFrame::kCameraIntervalMs);
        QCOMPARE(local.count(), 0);

        QVERIFY(OrvixDriver::addDevice(DeviceKind::Camera, QStringLiteral("Desk camera")));
        QCOMPARE(m_frame->StartCameraCapture(Rect{0, 0, 1280, 720}), int(RESULT_OK));
        // Without a set size the capture size applies, cut to what may cross a room.
        QTRY_VERIFY_WITH_TIMEOUT(local.count() >= 3, 5000);
        // 1280x720 is halved in both directions, so the cut to the allowed size keeps the shape of
        // the picture.
        QCOMPARE(local.pictures().first().width, 640);
        QCOMPARE(local.pictures().first().height, 360);
        // Capturing and publishing are separate: the camera runs for the member's own view while
        // the room gets nothing, as the member is a student off stage.
        QVERIFY(!zf->isCameraPublished());
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(m_driver->member(kStudent)->received(RoomEventKind::Video).size(), 0);

        // Put on stage by the assistant, the pictures reach the room; taken off, they stop.
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_SET_STATE, kLocal, USER_STATE_STAGE), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->member(kStudent)->received(RoomEventKind::Video).size() >= 2, 5000);
        // In the video event a is the sender, c the width and d the height. The room's copy has
        // the same reduced size as the local picture.
        const RoomEvent picture = m_driver->member(kStudent)->received(RoomEventKind::Video).first();
        QCOMPARE(picture.a, kLocal);
        QCOMPARE(picture.c, 640u);
        QCOMPARE(picture.d, 360u);
        QCOMPARE(m_driver->userControl(kAssistant, USER_CONTROL_CLEAR_STATE, kLocal, USER_STATE_STAGE), int(RESULT_OK));
        // The bit is cleared on the room's side at once, but the frame learns of it by a callback,
        // so the test waits for it to take effect.
        QTRY_VERIFY_WITH_TIMEOUT(!zf->isCameraPublished(), 5000);
        QTest::qWait(2 * ZoneFrame::kCameraIntervalMs); // a picture under way may still land
        const int afterStage = m_driver->member(kStudent)->received(RoomEventKind::Video).size();
        QTest::qWait(3 * ZoneFrame::kCameraIntervalMs);
        QCOMPARE(m_driver->member(kStudent)->received(RoomEventKind::Video).size(), afterStage);
        QVERIFY(local.count() > 3); // the local picture goes on
        // The filter is this function's: the video thread must be done with it before it goes.
        QCOMPARE(m_frame->RemoveLocalVideoFilter(&local), int(RESULT_OK));
    }

    void videoFrameCopyOwnsItsPlanes()
    {
        TestPicture pic(5, 3, 33);
        pic.frame.u_stride = 3;
        // A copy gets planes of its own, which the next lines check by address and by changing the
        // source: the copy keeps 33 after the original byte was set to 0.
        VideoFrame copy(pic.frame);
        QVERIFY(copy.ownsPlanes());
        QVERIFY(copy.y_plane != pic.frame.y_plane);
        pic.y[0] = 0;
        QCOMPARE(int(copy.y_plane[0]), 33);
        QCOMPARE(copy.width, 5);
        QCOMPARE(copy.u_stride, 3);
        // Moving keeps the pixels; the moved-from frame is not used again. The assignment after it
        // copies, so both frames then have separate planes.
        VideoFrame moved(std::move(copy));
        QCOMPARE(int(moved.y_plane[0]), 33);
        VideoFrame assigned;
        assigned = moved;
        QCOMPARE(int(assigned.v_plane[0]), 128);
        QVERIFY(assigned.y_plane != moved.y_plane);
        // A frame without planes stays one when copied: null pointers, nothing owned, and no
        // attempt to read from them.
        VideoFrame empty;
        VideoFrame emptyCopy(empty);
        QVERIFY(!emptyCopy.ownsPlanes());
        QVERIFY(emptyCopy.y_plane == nullptr);
    }

    // -- peeker -------------------------------------------------------------

    void peekerCopiesItsInputAndFeedsPeekedHostsOnly()
    {
        IPeekFrameWork* peeker = create_peeker();
        QCOMPARE(create_peeker(), peeker);
        PeekSink sink;
        peeker->set_peek_event(&sink);
        unsigned int uids[3] = {11, 12, 13};
        QByteArray host("127.0.0.1");
        QCOMPARE(peeker->start_peek(1000, host.constData(), 7000, 3, uids, &sink), int(RESULT_OK));
        // Changes the caller's array and host name after the call. The list and the host read back
        // below are the old ones, so the peeker works on copies and the caller may free its own.
        uids[0] = 99;
        host[0] = 'x';
        QVERIFY(peeker->is_peeking());
        std::vector<unsigned int> peeked;
        peeker->get_peek_users(&peeked);
        QCOMPARE(peeked, (std::vector<unsigned int>{11, 12, 13}));
        auto* impl = Peeker::current();
        QCOMPARE(impl->host(), std::string("127.0.0.1"));

        TestPicture pic(4, 4, 5);
        // Member 12 is among the peeked and gets through. The 99 that now stands in the caller's
        // array does not, and false tells that the picture was dropped.
        QVERIFY(impl->deliverPeekVideo(12, 555, pic.frame));
        QVERIFY(!impl->deliverPeekVideo(99, 555, pic.frame));
        // Lets the picture for 12 arrive before the list is changed, so that the change cannot
        // affect one already accepted.
        QVERIFY(impl->waitIdle(5000));
        const unsigned int next[1] = {13};
        // The new list replaces the old one instead of adding to it, so member 12, accepted a
        // moment ago, is refused in the next line.
        QCOMPARE(peeker->update_peek_users(true, 1, next), int(RESULT_OK));
        QVERIFY(!impl->deliverPeekVideo(12, 555, pic.frame));
        impl->reportPeekStopped(13, 556);
        QVERIFY(impl->waitIdle(5000));
        // Nothing listens on the port: no connection is reported, in-process delivery still works.
        QCOMPARE(sink.all(), (QStringList{"video(12,555,5)", "stopped(13,556)"}));
        QCOMPARE(peeker->update_peek_users(true, -1, next), int(RESULT_INVALID_PARAM));
        destroy_peeker();
        QVERIFY(Peeker::current() == nullptr);
    }

    void peekerWithoutAddressReportsFailure()
    {
        IPeekFrameWork* peeker = create_peeker();
        PeekSink sink;
        peeker->set_peek_event(&sink);
        // An empty address is answered twice, by the result and by a failed connect followed by a
        // disconnect on the sink. A null address, tried last, is refused as an invalid argument.
        QCOMPARE(peeker->start_peek(1, "", 65535, 0, nullptr, &sink), int(RESULT_CONNECT_INVALID));
        QVERIFY(!peeker->is_peeking());
        QVERIFY(Peeker::current()->waitIdle(5000));
        QCOMPARE(sink.all(), (QStringList{"connect(101)", "disconnect"}));
        QCOMPARE(peeker->start_peek(1, nullptr, 1, 0, nullptr, nullptr), int(RESULT_INVALID_PARAM));
        destroy_peeker();
    }
};

// The test class with its Q_OBJECT stands in this source file and not in a header, so the code
// that moc generates has to be included here, after the class is complete.
VX_TEST_CORE_MAIN(TstOrvixRoom)
#include "tst_orvixroom.moc"
