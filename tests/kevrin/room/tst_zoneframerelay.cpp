/*
 * Raises the room library's callbacks by hand and checks what ZoneFrameWrapper passes on as Qt
 * signals. Callbacks are made from a short-lived thread, with payload bytes lent through lend(),
 * and the signals queue up until the test runs the GUI event loop. A Recorder turns deliveries
 * into text that is compared with the expected lines. The wrapper is a singleton shared by the
 * tests, so a test that changes its answer sheet flag or enters a room puts that back before it
 * ends. The log capture is shared too and is cleared before each run of a test.
 */
#include "orvixdriver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QThread>
#include <QtTest>

#include <cstring>
#include <thread>

using VX::ZoneFrameWrapper;
using VX::Test::LogCapture;

namespace {

// Runs the calls on a thread of their own, as the room library does, and joins it.
template <typename F>
void onLibraryThread(F calls)
{
    // The join means the callbacks have been made by the time this returns. It does not run the
    // event loop, so signals queued for the GUI thread are still undelivered at that point.
    std::thread thread(calls);
    thread.join();
}

// Lends a heap copy of the bytes for one call, then scribbles over it and frees it,
// as the library does with its own buffers.
template <typename F>
void lend(const QByteArray& bytes, F call)
{
    const int size = bytes.size();
    // At least one byte is allocated, so an empty payload still arrives as a valid pointer with
    // length 0. The null case is tested separately.
    unsigned char* buffer = new unsigned char[size > 0 ? size : 1];
    std::memcpy(buffer, bytes.constData(), size_t(size));
    call(buffer, size);
    // If the wrapper kept the pointer instead of copying, the later comparison would tend to show
    // ee bytes rather than data that still looks right.
    std::memset(buffer, 0xEE, size_t(size > 0 ? size : 1));
    delete[] buffer;
}

// Recorder picks one of these overloads by the exact type of each signal argument. They have to
// stand above Recorder, because functions in this anonymous namespace are not found later when its
// lambda is instantiated. A signal with a new argument type needs its own overload here.
QString describe(uint v) { return QString::number(v); }
QString describe(int v) { return QString::number(v); }
QString describe(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString describe(uchar v) { return QString::number(v); }
QString describe(ushort v) { return QString::number(v); }
QString describe(qulonglong v) { return QString::number(v); }
QString describe(qlonglong v) { return QString::number(v); }
// Hex in brackets keeps zero bytes visible and tells an empty array, [], from a missing argument.
// The bytes 00 ff 10 read as [00ff10].
QString describe(const QByteArray& v) { return QStringLiteral("[") + QString::fromLatin1(v.toHex()) + QStringLiteral("]"); }
QString describe(const QString& v) { return QStringLiteral("'") + v + QStringLiteral("'"); }
QString describe(const QVector<uint>& v)
{
    QStringList parts;
    for (uint id : v)
        parts << QString::number(id);
    return QStringLiteral("{") + parts.join(QLatin1Char(' ')) + QStringLiteral("}");
}
// Just the uid and nick name take part in comparisons, so a difference in another field of the
// record goes unnoticed by tests that use this text.
QString describe(const VX::UserInfo& v)
{
    return QStringLiteral("user:%1/%2").arg(v.uid).arg(QString::fromStdString(v.nick_name));
}
// QMap iterates by ascending key, so the text does not depend on the order in which entries
// arrived: 7 followed by 5 still prints 5 first.
QString describe(const QMap<uint, QByteArray>& v)
{
    QStringList parts;
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        parts << QString::number(it.key()) + QLatin1Char('=') + describe(it.value());
    return QStringLiteral("{") + parts.join(QLatin1Char(' ')) + QStringLiteral("}");
}
// Keys are signed and ascend, so -3 prints before 9. Values sharing a key are printed separately,
// one key=value pair for each.
QString describe(const QMultiMap<qint32, QByteArray>& v)
{
    QStringList parts;
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        parts << QString::number(it.key()) + QLatin1Char('=') + describe(it.value());
    return QStringLiteral("{") + parts.join(QLatin1Char(' ')) + QStringLiteral("}");
}

// Records every signal it is connected to as "name(arg,arg)", with the thread it ran on.
class Recorder : public QObject {
public:
    QStringList events;
    // Starts true and is never set back, so a single delivery on another thread is remembered for
    // the rest of the test.
    bool allOnGuiThread = true;

    template <typename Signal>
    void listen(Signal signal, const QString& name)
    {
        // Passing this as the context object makes the connection automatic: a signal emitted on
        // the library thread is queued and the lambda runs on the Recorder's own thread. It also
        // ends the connection when the Recorder goes out of scope, so late signals do not reach
        // the next test.
        connect(ZoneFrameWrapper::getInstance(), signal, this, [this, name](auto... args) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                allOnGuiThread = false;
            // A braced list evaluates its elements left to right, so the texts keep the argument
            // order. A signal without arguments gives an empty list and prints as "lock()".
            const QStringList parts{describe(args)...};
            events << name + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
        });
    }
};

// Builds a record whose byte 0 is the type, byte 1 the version and the remaining bytes their own
// index. inkRecord(12, 1, 12) gives 0c 01 02 03 up to 0b. A version of 128 is stored as the byte
// 80.
QByteArray inkRecord(int type, int version, int length)
{
    QByteArray bytes(length, '\0');
    // Lengths 0 and 1 are legal here and produce truncated heads, so a byte is written only where
    // the array has room for it.
    if (length > 0)
        bytes[0] = char(type);
    if (length > 1)
        bytes[1] = char(version);
    for (int i = 2; i < length; ++i)
        bytes[i] = char(i);
    return bytes;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// supply the rows for its namesake. The wrapper initialised in initTestCase() stays alive across
// them.
class TestZoneFrameRelay : public QObject {
    Q_OBJECT

private:
    ZoneFrameWrapper* w() { return ZoneFrameWrapper::getInstance(); }

private slots:
    void initTestCase()
    {
        // The sink goes in before Init so that the lines Init writes are captured too, and the
        // driver is switched to in-process rooms before Init is called.
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::Test::OrvixDriver::useInProcessRooms();
        QVERIFY(w()->Init());
    }

    void cleanupTestCase()
    {
        // The wrapper is shut down and destroyed while the sink is still installed, so its last
        // log lines go to the capture. The sink is removed once nothing here will log any more.
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        // Tests count matching log lines, so leftovers from an earlier test would break them. An
        // interval of 0 makes a dropped ink record log at once, which inkRecordsAreChecked()
        // depends on.
        LogCapture::clear();
        w()->setInkDropLogInterval(0);
    }

    // Sends sixteen different callbacks in one go and expects sixteen signals in the same order,
    // with the values they had at the time of the call.
    void eventsArriveQueuedInOrderWithCopiedBuffers()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_ctrl_message, "ctrl");
        rec.listen(&ZoneFrameWrapper::signal_on_chat_message, "chat");
        rec.listen(&ZoneFrameWrapper::signal_on_blob_data, "blob");
        rec.listen(&ZoneFrameWrapper::signal_on_kv_op_notify, "kv");
        rec.listen(&ZoneFrameWrapper::signal_on_publish_notify, "publish");
        rec.listen(&ZoneFrameWrapper::signal_on_graph_data, "graph");
        rec.listen(&ZoneFrameWrapper::signal_on_mic_queue_notify, "micqueue");
        rec.listen(&ZoneFrameWrapper::signal_on_state_info, "info");
        rec.listen(&ZoneFrameWrapper::signal_on_remote_user_add, "add");
        rec.listen(&ZoneFrameWrapper::signal_on_del_user, "del");
        rec.listen(&ZoneFrameWrapper::signal_on_user_stage_state_change, "stage");
        rec.listen(&ZoneFrameWrapper::signal_on_reconnect_notify, "reconnect");
        rec.listen(&ZoneFrameWrapper::signal_on_rep_read_notify, "repread");
        rec.listen(&ZoneFrameWrapper::signal_on_atomic_id_notify, "atomic");
        rec.listen(&ZoneFrameWrapper::signal_on_dev_added, "devadded");
        rec.listen(&ZoneFrameWrapper::signal_on_lock_notify, "lock");

        const QByteArray ctrl("{\"data\":{\"uid\":7},\"to_uid\":0,\"type\":2,\"ver\":1}");
        const QByteArray chat("{\"data\":{\"msg\":\"hi\",\"uid\":3},\"to_uid\":0,\"type\":1,\"ver\":1}");
        // The zero byte in front shows that the copy goes by length: treating the data as a C
        // string would lose all three bytes.
        const QByteArray blob = QByteArray::fromHex("00ff10");
        const QByteArray kv("{\"data\":{},\"to_uid\":0,\"type\":11,\"ver\":1}");
        const QByteArray publish = QByteArray::fromHex("0102");
        const QByteArray ink = inkRecord(12, 1, 12);

        // One thread makes all the calls, which gives them a definite order to check. Signals
        // posted by one thread to the same receiver are delivered in posting order.
        onLibraryThread([&] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            lend(ctrl, [&](unsigned char* p, int n) { wrapper->on_ctrl_message(11, 0, 1, p, ushort(n)); });
            lend(chat, [&](unsigned char* p, int n) { wrapper->on_chat_message(12, 0, 0, p, ushort(n), 4); });
            // 65535 is the top of the 16-bit range and would print as -1 if a signed type crept
            // in. Likewise 4000000000 below would turn into -294967296.
            lend(blob, [&](unsigned char* p, int n) { wrapper->on_blob_data(13, 14, 65535, p, n); });
            lend(kv, [&](unsigned char* p, int n) { wrapper->on_kv_op_notify(OrvixSdk::KV_OPERATION_SET, 0x07000000, p, n); });
            lend(publish, [&](unsigned char* p, int n) { wrapper->on_publish_notify(200, p, n); });
            lend(ink, [&](unsigned char* p, int n) { wrapper->on_graph_data(4000000000u, p, n); });
            // This array lives on the library thread's stack and is gone before the signal is
            // delivered, so the ids must have been copied during the call.
            const uint ids[] = {5, 4000000001u, 6};
            wrapper->on_mic_queue_notify(ids, 3);
            QByteArray info("state ok");
            wrapper->on_state_info(info.constData());
            OrvixSdk::UserInfo user;
            user.uid = 21;
            user.nick_name = "Li Lei";
            wrapper->on_add_user(user);
            // The same record is altered after on_add_user() has returned. The expected "add" line
            // still says Li Lei, which fails if the signal carries a reference instead of a copy.
            user.nick_name = "changed";
            wrapper->on_del_user(user);
            wrapper->on_user_stage_state_change(21, true);
            // Both this value and the next need 64 bits. 2^40 + 5 is 1099511627781 and would
            // shrink to 5 in 32 bits; -(2^35) would shrink to 0.
            wrapper->on_reconnect_notify((uint64_t(1) << 40) + 5);
            wrapper->on_rep_read_notify(3, -(int64_t(1) << 35));
            wrapper->on_atomic_id_notify(0, 100, 5100);
            wrapper->on_dev_added("mic");
            wrapper->on_lock_notify();
        });

        // Queued: nothing has reached the GUI thread's receiver yet.
        QVERIFY(rec.events.isEmpty());
        // Enum and key values appear as plain decimals: the set operation is 1 and the key
        // 0x07000000 is 7 * 16777216 = 117440512.
        const QStringList expected{
            "ctrl(11,0,1," + describe(ctrl) + ")",
            "chat(12,0,0," + describe(chat) + ",4)",
            "blob(13,14,65535,[00ff10])",
            "kv(1,117440512," + describe(kv) + ")",
            "publish(200,[0102])",
            "graph(4000000000," + describe(ink) + ")",
            "micqueue({5 4000000001 6})",
            "info('state ok')",
            "add(user:21/Li Lei)",
            "del(user:21/changed)",
            "stage(21,true)",
            "reconnect(1099511627781)",
            "repread(3,-34359738368)",
            "atomic(0,100,5100)",
            "devadded('mic')",
            "lock()",
        };
        // The count is awaited first, because deliveries need the event loop to run. The full
        // comparison afterwards can then point at the first entry that differs.
        QTRY_COMPARE(rec.events.size(), expected.size());
        QCOMPARE(rec.events, expected);
        QVERIFY(rec.allOnGuiThread);
    }

    void connectNotice_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<uint>("roomMode");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("answerSheet");
        // Outside a room the local record cannot be read: only the member announcement is skipped.
        QTest::newRow("success") << 0u << 0x400u << QStringList{"connect(0)", "init(0,1024,1)"} << true;
        // Mode 0x100 lacks the 0x400 bit, so the connect succeeds and the room state is announced
        // as 256 while the answer sheet flag stays off.
        QTest::newRow("success without answer sheet") << 0u << 0x100u << QStringList{"connect(0)", "init(0,256,1)"}
                                                      << false;
        // This row also carries 0x400, yet a non-zero result means that just the connect signal
        // comes out and the mode bits are not taken over.
        QTest::newRow("refused") << 107u << 0x400u << QStringList{"connect(107)"} << false;
    }

    void connectNotice()
    {
        QFETCH(uint, result);
        QFETCH(uint, roomMode);
        QFETCH(QStringList, expected);
        QFETCH(bool, answerSheet);
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_connect_notify, "connect");
        // No row expects a "local" entry. It is listened for so that an announcement made without
        // a readable local record would show up as a surplus event.
        rec.listen(&ZoneFrameWrapper::signal_on_local_user_add, "local");
        rec.listen(&ZoneFrameWrapper::signal_on_room_state_init_notify, "init");
        onLibraryThread([&] { ZoneFrameWrapper::getInstance()->on_connect_notify(result, 6, 0x41, roomMode, 1); });
        QTRY_COMPARE(rec.events.size(), expected.size());
        // The expected count may be reached before a surplus signal arrives. The extra 20 ms give
        // such a signal time to be delivered and fail the comparison.
        QTest::qWait(20);
        QCOMPARE(rec.events, expected);
        QCOMPARE(w()->IsAnswerSheetAuthorized(), answerSheet);
        // The state bits are logged both as a number and in binary, refused connects included:
        // 0x41 is 65, or 01000001b.
        QCOMPARE(LogCapture::linesWith(QStringLiteral("state_bits=65,state_bits_2=01000001b")).size(), 1);
        // A room state with mode 0 turns the answer sheet flag off again. Without it the flag set
        // by the first row would carry over into the next one.
        onLibraryThread([] { ZoneFrameWrapper::getInstance()->on_room_state_notify(1, 0, 0); });
    }

    void roomStateNoticeDrivesAnswerSheetRefusal_data()
    {
        QTest::addColumn<int>("roomMode");
        QTest::addColumn<bool>("refused");
        QTest::newRow("answer sheet on") << 0x400 << true;
        QTest::newRow("answer sheet off") << 0x200 << false;
    }

    // The flag is set through a room state callback and then observed through its effect: with bit
    // 0x400 on, giving a member the pen or authorising them is refused with a signal.
    void roomStateNoticeDrivesAnswerSheetRefusal()
    {
        QFETCH(int, roomMode);
        QFETCH(bool, refused);
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_room_state_change_notify, "state");
        QSignalSpy refusals(w(), &ZoneFrameWrapper::signal_answer_sheet_authorization_error);
        onLibraryThread([&] { ZoneFrameWrapper::getInstance()->on_room_state_notify(77, ushort(roomMode), 1); });
        // Waiting for the state signal makes sure the notice has been handled before the two calls
        // below rely on it.
        QTRY_COMPARE(rec.events, QStringList{QStringLiteral("state(77,%1,1)").arg(roomMode)});
        w()->SetUserPenState(5, true);
        w()->SetUserAuthorized(5, true);
        // The setters run on this thread and the spy records directly, so no wait is needed. Two
        // refusals are one for the pen and one for the authorisation.
        QCOMPARE(refusals.count(), refused ? 2 : 0);
        // Resets the shared flag and waits until it reads false, so later tests start with the
        // answer sheet off.
        onLibraryThread([] { ZoneFrameWrapper::getInstance()->on_room_state_notify(77, 0, 0); });
        QTRY_VERIFY(!w()->IsAnswerSheetAuthorized());
    }

    // Entries are held back by key until the complete status arrives and then go out as one map. A
    // repeated key overwrites: 5 gets "first" and later "third", and just "third" is delivered.
    void keyValueSyncIsCollected()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_kv_sync_notify, "kvsync");
        onLibraryThread([] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            lend("first", [&](unsigned char* p, int n) { wrapper->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_ENTRY, 5, p, n); });
            lend("second", [&](unsigned char* p, int n) { wrapper->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_ENTRY, 7, p, n); });
            lend("third", [&](unsigned char* p, int n) { wrapper->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_ENTRY, 5, p, n); });
            // Unknown statuses are ignored.
            wrapper->on_kv_sync_notify(OrvixSdk::SyncStatus(3), 9, nullptr, 0);
            wrapper->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_COMPLETE, 0, nullptr, 0);
            // A second completion without new entries must give an empty map, which shows that the
            // first one emptied the buffer.
            wrapper->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_COMPLETE, 0, nullptr, 0);
        });
        const QStringList expected{
            "kvsync({5=" + describe(QByteArray("third")) + " 7=" + describe(QByteArray("second")) + "})",
            "kvsync({})",
        };
        QTRY_COMPARE(rec.events, expected);
    }

    // Status 1 adds a record and status 2 sends the collection. Unlike the key-value sync, a
    // repeated key keeps both records, so key 9 appears twice in the result.
    void inkHistoryIsCollected()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_graph_sync_data, "inksync");
        const QByteArray first = inkRecord(11, 2, 30);
        QByteArray second = inkRecord(11, 2, 30);
        second[4] = 4;
        const QByteArray other = inkRecord(12, 1, 12);
        onLibraryThread([&] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            lend(first, [&](unsigned char* p, int n) { wrapper->on_graph_sync_data(1, 9, p, n); });
            lend(other, [&](unsigned char* p, int n) { wrapper->on_graph_sync_data(1, -3, p, n); });
            lend(second, [&](unsigned char* p, int n) { wrapper->on_graph_sync_data(1, 9, p, n); });
            // Status 0 brings no data here: it must neither add a record under key 9 nor emit
            // anything.
            wrapper->on_graph_sync_data(0, 9, nullptr, 0);
            wrapper->on_graph_sync_data(2, 0, nullptr, 0);
            wrapper->on_graph_sync_data(2, 0, nullptr, 0);
        });
        // The latest record of a key comes first.
        const QStringList expected{
            "inksync({-3=" + describe(other) + " 9=" + describe(second) + " 9=" + describe(first) + "})",
            "inksync({})",
        };
        QTRY_COMPARE(rec.events, expected);
    }

    void syncBuffersAreClearedBetweenClasses_data()
    {
        // The test body branches on this text and treats any name it does not know as "enter", so
        // a new row needs its own branch there.
        QTest::addColumn<QString>("happening");
        QTest::newRow("connect") << "connect";
        QTest::newRow("failed connect") << "failed connect";
        QTest::newRow("disconnect") << "disconnect";
        QTest::newRow("leave") << "leave";
        QTest::newRow("enter") << "enter";
    }

    void syncBuffersAreClearedBetweenClasses()
    {
        QFETCH(QString, happening);
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_kv_sync_notify, "kvsync");
        rec.listen(&ZoneFrameWrapper::signal_on_graph_sync_data, "inksync");
        QSignalSpy connects(w(), &ZoneFrameWrapper::signal_on_connect_notify);
        const QByteArray ink = inkRecord(1, 1, 14);
        // Leaves one key-value entry and one ink record in the buffers without completing either
        // sync, as if a class had broken off halfway.
        onLibraryThread([&] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            lend("stale", [&](unsigned char* p, int n) { wrapper->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_ENTRY, 0x65000000, p, n); });
            lend(ink, [&](unsigned char* p, int n) { wrapper->on_graph_sync_data(1, 8, p, n); });
        });

        if (happening == QLatin1String("connect") || happening == QLatin1String("failed connect")) {
            // A connect that fails with 101 has to clear the buffers just as a successful one
            // does.
            const uint result = happening == QLatin1String("connect") ? 0 : 101;
            onLibraryThread([result] { ZoneFrameWrapper::getInstance()->on_connect_notify(result, 6, 0, 0, 0); });
        } else if (happening == QLatin1String("disconnect")) {
            onLibraryThread([] { ZoneFrameWrapper::getInstance()->on_disconnect_notify(); });
        } else if (happening == QLatin1String("leave")) {
            w()->LeaveRoom();
        } else {
            // A real entry: the room's own full sync must not carry the stale entries.
            OrvixSdk::RoomParam param;
            // This branch goes through a real in-process room, which runs its own full sync. The
            // room is new and empty, so both of its sync signals must be empty as well.
            param.uid = 501;
            param.room_id = 90501;
            param.nick_name = "solo";
            param.connection_string = "conn-secret";
            QCOMPARE(w()->EnterRoom(param), 0);
            QTRY_COMPARE(rec.events, (QStringList{"kvsync({})", "inksync({})"}));
            // Leaves the room so that the tests after this one again run outside a room.
            QCOMPARE(w()->LeaveRoom(), 0);
            QVERIFY(LogCapture::linesWith(QStringLiteral("conn-secret")).isEmpty());
            // Drops the two events of the real entry, so the comparison at the end sees only the
            // completions sent by hand.
            rec.events.clear();
        }

        // Completing both syncs brings out whatever is still buffered. A surviving entry would
        // print as 1694498816=[7374616c65], the key 0x65000000 with the bytes of "stale".
        onLibraryThread([] {
            ZoneFrameWrapper::getInstance()->on_kv_sync_notify(OrvixSdk::SYNC_STATUS_COMPLETE, 0, nullptr, 0);
            ZoneFrameWrapper::getInstance()->on_graph_sync_data(2, 0, nullptr, 0);
        });
        QTRY_COMPARE(rec.events, (QStringList{"kvsync({})", "inksync({})"}));
    }

    void inkRecordsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("accepted");
        // The rows sit on both sides of each minimum length: type 11 needs 30 bytes in version 2
        // and 28 in version 1, type 12 needs 12 and type 1 needs 14. Longer records pass.
        QTest::newRow("segment v2") << inkRecord(11, 2, 30) << true;
        QTest::newRow("segment v2 with trailing bytes") << inkRecord(11, 2, 34) << true;
        QTest::newRow("segment v1") << inkRecord(11, 1, 28) << true;
        QTest::newRow("segment v127") << inkRecord(11, 127, 30) << true;
        QTest::newRow("erase") << inkRecord(12, 1, 12) << true;
        QTest::newRow("pointer") << inkRecord(1, 1, 14) << true;
        // lend() passes a valid pointer with length 0 here, so it is the length that gets this
        // record refused.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("head cut") << inkRecord(11, 2, 3) << false;
        QTest::newRow("segment v2 short") << inkRecord(11, 2, 29) << false;
        QTest::newRow("segment v2 of v1 length") << inkRecord(11, 2, 28) << false;
        QTest::newRow("segment v1 short") << inkRecord(11, 1, 27) << false;
        QTest::newRow("erase short") << inkRecord(12, 1, 11) << false;
        QTest::newRow("pointer short") << inkRecord(1, 1, 13) << false;
        // Versions 1 to 127 are the accepted range, tested at its edges. 128 and 255 have the top
        // bit set and would be negative in a signed byte, and they are refused too.
        QTest::newRow("version 0") << inkRecord(11, 0, 30) << false;
        QTest::newRow("version 128") << inkRecord(11, 128, 30) << false;
        QTest::newRow("version 255") << inkRecord(12, 255, 12) << false;
        // 30 bytes would be enough for the longest known type, so this record can be refused only
        // for its type.
        QTest::newRow("unknown kind") << inkRecord(5, 1, 30) << false;
    }

    // Sends the same record by the live route and by the history route, which must agree on
    // whether it is valid.
    void inkRecordsAreChecked()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, accepted);
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_graph_data, "graph");
        rec.listen(&ZoneFrameWrapper::signal_on_graph_sync_data, "inksync");
        onLibraryThread([&] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            lend(record, [&](unsigned char* p, int n) { wrapper->on_graph_data(33, p, n); });
            lend(record, [&](unsigned char* p, int n) { wrapper->on_graph_sync_data(1, 33, p, n); });
            // The completion is sent for refused records as well. The empty map it then produces
            // proves that the bad record never got into the history.
            wrapper->on_graph_sync_data(2, 0, nullptr, 0);
        });
        const QStringList expected = accepted
            ? QStringList{"graph(33," + describe(record) + ")", "inksync({33=" + describe(record) + "})"}
            : QStringList{"inksync({})"};
        QTRY_COMPARE(rec.events, expected);
        // A refused record is dropped once on each route, which makes two log lines while the log
        // interval is 0.
        QCOMPARE(LogCapture::linesWith(QStringLiteral("invalid ink record dropped")).size(), accepted ? 0 : 2);
    }

    void nullInkBufferIsDropped()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_graph_data, "graph");
        onLibraryThread([] {
            // The null pointer comes once with a believable length of 30 and once with a negative
            // one. Neither may be read from or relayed.
            ZoneFrameWrapper::getInstance()->on_graph_data(1, nullptr, 30);
            ZoneFrameWrapper::getInstance()->on_graph_data(2, nullptr, -5);
        });
        // Nothing is supposed to arrive, so there is no condition to wait for and a fixed delay is
        // used instead.
        QTest::qWait(50);
        QVERIFY(rec.events.isEmpty());
    }

    void droppedInkIsLoggedAtARate()
    {
        // Type 11 in version 2 needs 30 bytes, so a 10-byte record is sure to be dropped.
        const QByteArray bad = inkRecord(11, 2, 10);
        auto dropSome = [&](int count) {
            onLibraryThread([&] {
                for (int i = 0; i < count; ++i)
                    lend(bad, [&](unsigned char* p, int n) { ZoneFrameWrapper::getInstance()->on_graph_data(7, p, n); });
            });
        };
        // With interval 0 this drop is logged immediately and the count starts again from zero,
        // which the total further down relies on.
        dropSome(1);
        QCOMPARE(LogCapture::linesWith(QStringLiteral("invalid ink record dropped")).size(), 1);
        LogCapture::clear();

        // Within the interval the drops are only counted.
        w()->setInkDropLogInterval(60000);
        dropSome(25);
        QVERIFY(LogCapture::linesWith(QStringLiteral("invalid ink record dropped")).isEmpty());

        // Once the interval has passed, the next drop reports the ones held back.
        w()->setInkDropLogInterval(0);
        // The 25 drops held back plus this one make the 26 in the expected line. The uid and
        // length in that line are those of the drop that triggered it.
        dropSome(1);
        const QStringList lines = LogCapture::linesWith(QStringLiteral("invalid ink record dropped"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).contains(QStringLiteral("uid=7,length=10,dropped=26")), qPrintable(lines.at(0)));
    }

    void micQueue_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("withIds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << 0 << true << "micqueue({})";
        QTest::newRow("negative count") << -2 << true << "micqueue({})";
        QTest::newRow("no array") << 3 << false << "micqueue({})";
        // The array passed holds three ids, so a count of 2 also checks that the third one, 7, is
        // left out.
        QTest::newRow("two") << 2 << true << "micqueue({9 8})";
    }

    void micQueue()
    {
        QFETCH(int, count);
        QFETCH(bool, withIds);
        QFETCH(QString, expected);
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_mic_queue_notify, "micqueue");
        onLibraryThread([&] {
            const uint ids[] = {9, 8, 7};
            // A null array with count 3 must not be read, and neither null nor a negative count
            // may suppress the signal: an empty queue is announced instead.
            ZoneFrameWrapper::getInstance()->on_mic_queue_notify(withIds ? ids : nullptr, count);
        });
        QTRY_COMPARE(rec.events, QStringList{expected});
    }

    // The play callbacks give the member second, while their signals give it first:
    // on_vch_start_play(1, 42) becomes start(42,1). The record callback keeps its order, so
    // receivers must not assume one rule for the three.
    void videoChannelArgumentsChangePlaces()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_vch_start_play, "start");
        rec.listen(&ZoneFrameWrapper::signal_on_vch_stop_play, "stop");
        rec.listen(&ZoneFrameWrapper::signal_on_vch_start_record, "record");
        onLibraryThread([] {
            ZoneFrameWrapper::getInstance()->on_vch_start_play(1, 42);
            ZoneFrameWrapper::getInstance()->on_vch_stop_play(0, 4000000000u);
            ZoneFrameWrapper::getInstance()->on_vch_start_record(1, -3);
        });
        QTRY_COMPARE(rec.events, (QStringList{"start(42,1)", "stop(4000000000,0)", "record(1,-3)"}));
    }

    void deviceNamesKeepTheirCharacters()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_dev_state_changed, "state");
        rec.listen(&ZoneFrameWrapper::signal_on_dev_removed, "removed");
        rec.listen(&ZoneFrameWrapper::signal_on_default_device_changed, "default");
        rec.listen(&ZoneFrameWrapper::signal_on_open_mic_failed, "micfailed");
        // The literal is split before the letter e because e is a hex digit: written together, the
        // compiler would read it as part of the \x9f escape.
        const QString name = QString::fromUtf8("Mikrofon Gr\xc3\xb6\xc3\x9f" "e \xe9\xba\xa6\xe5\x85\x8b\xe9\xa3\x8e");
        const QByteArray utf8 = name.toUtf8();
        onLibraryThread([&] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            // These callbacks get no length and read up to the terminator. lend() copies exactly
            // size() bytes, so the zero has to be added to the data itself.
            lend(utf8 + '\0', [&](unsigned char* p, int) { wrapper->on_dev_state_changed(reinterpret_cast<const char*>(p), 4); });
            // A null name is relayed as an empty string and the signal is still sent.
            wrapper->on_dev_removed(nullptr);
            lend(utf8 + '\0', [&](unsigned char* p, int) { wrapper->on_default_device_changed(reinterpret_cast<const char*>(p), 1, 2); });
            wrapper->on_open_mic_failed();
        });
        QTRY_COMPARE(rec.events.size(), 4);
        QCOMPARE(rec.events, (QStringList{"state('" + name + "',4)", "removed('')", "default('" + name + "',1,2)",
                                          "micfailed()"}));
    }

    void payloadSecretsStayOutOfTheLog()
    {
        Recorder rec;
        rec.listen(&ZoneFrameWrapper::signal_on_chat_message, "chat");
        rec.listen(&ZoneFrameWrapper::signal_on_ctrl_message, "ctrl");
        const QByteArray chat("{\"data\":{\"msg\":\"meet me at 5\",\"uid\":3},\"to_uid\":0,\"type\":1,\"ver\":1}");
        const QByteArray notJson("meet me at 6");
        // The data member is a plain string and not an object, so the log has to hide this payload
        // without relying on the usual layout.
        const QByteArray ctrl("{\"data\":\"room-conn-string\",\"type\":99}");
        onLibraryThread([&] {
            ZoneFrameWrapper* wrapper = ZoneFrameWrapper::getInstance();
            lend(chat, [&](unsigned char* p, int n) { wrapper->on_chat_message(3, 0, 0, p, ushort(n), 0); });
            lend(notJson, [&](unsigned char* p, int n) { wrapper->on_chat_message(3, 0, 0, p, ushort(n), 0); });
            lend(ctrl, [&](unsigned char* p, int n) { wrapper->on_ctrl_message(3, 0, 0, p, ushort(n)); });
        });
        QTRY_COMPARE(rec.events.size(), 3);
        // The receivers get the text; the log does not.
        QCOMPARE(rec.events.at(0), "chat(3,0,0," + describe(chat) + ",0)");
        QCOMPARE(rec.events.at(2), "ctrl(3,0,0," + describe(ctrl) + ")");
        QVERIFY(LogCapture::linesWith(QStringLiteral("meet me")).isEmpty());
        QVERIFY(LogCapture::linesWith(QStringLiteral("room-conn-string")).isEmpty());
        // This fragment picks out the two chat lines. The first payload parsed as JSON and is
        // logged with its message masked; the second did not parse and is logged only as its size,
        // 12 bytes for "meet me at 6".
        const QStringList chatLines = LogCapture::linesWith(QStringLiteral(",sender_gid=0"));
        QCOMPARE(chatLines.size(), 2);
        QVERIFY2(chatLines.at(0).contains(QStringLiteral("\"msg\":\"***\"")), qPrintable(chatLines.at(0)));
        QVERIFY2(chatLines.at(1).contains(QStringLiteral("data_byte_array=<12 bytes>")), qPrintable(chatLines.at(1)));
        // The control message leaves a line giving the text length, so it can still be traced in
        // the log although its content is not shown.
        QCOMPARE(LogCapture::linesWith(QStringLiteral("txt_len=%1").arg(ctrl.size())).size(), 1);
    }
};

// The class with Q_OBJECT is defined in this source and not in a header, so the generated moc code
// has to be included at the end, after the class.
VX_TEST_CORE_MAIN(TestZoneFrameRelay)
#include "tst_zoneframerelay.moc"
