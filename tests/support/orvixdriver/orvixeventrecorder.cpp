/*
 * Turns the callbacks of the room library into a list of OrvixCall entries that a test can query
 * or wait on. A handler packs its arguments into an entry, copying lent memory, and hands it to
 * record, directly or through recordArgs when it has numbers only. record stamps the thread,
 * appends under m_mutex, runs the hook outside the lock and then wakes the waiters. The readers
 * take the same mutex, so the library's thread can go on appending while a test looks at what has
 * arrived.
 */
#include "orvixeventrecorder.h"

#include <chrono>
#include <cstring>

namespace VX::Test {

// Deep copy of memory that the caller only lends. The result owns its bytes and can be read after
// the callback has returned.
QByteArray OrvixEventRecorder::bytes(const void* data, int length)
{
    // The negative case has to be caught here: QByteArray takes a negative length as "text up to
    // the terminating zero" and would read on until it finds one. Null, 0 and -1 all give an empty
    // array.
    if (!data || length <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(data), length);
}

// Leaves data, user and ids unfilled; the thread is added by record.
void OrvixEventRecorder::recordArgs(const char* name, QVector<quint64> args)
{
    OrvixCall call;
    call.name = name;
    call.args = std::move(args);
    record(std::move(call));
}

// The one place that appends to m_calls. It runs on the thread that made the callback, so the id
// taken here is that of the caller.
void OrvixEventRecorder::record(OrvixCall call)
{
    call.thread = std::this_thread::get_id();
    // The hook is copied under the lock and called after it is released. m_mutex is not recursive,
    // so a hook calling calls(), count() or setHook() would otherwise lock up its own thread.
    std::function<void(const OrvixCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied, not moved: the hook below still needs the call. As it is stored first, a hook
        // that asks calls() finds its own call there.
        m_calls.push_back(call);
        hook = m_hook;
    }
    if (hook)
        hook(call);
    // Comes after the hook, so sleeping waiters are woken once it has returned. A wait that starts
    // while the hook is still running can already see the call, though; waiting for a name does
    // not prove that its hook is done.
    m_changed.notify_all();
}

QVector<OrvixCall> OrvixEventRecorder::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy of its own: a shared one would be detached outside the lock while the library's
    // thread appends (the sharing count is read without ordering).
    return QVector<OrvixCall>(m_calls.cbegin(), m_calls.cend());
}

// Filters a snapshot in order of arrival. It takes no lock of its own because calls() does, and
// locking m_mutex twice on one thread would hang.
QVector<OrvixCall> OrvixEventRecorder::named(const QByteArray& name) const
{
    QVector<OrvixCall> out;
    for (const OrvixCall& c : calls()) {
        if (c.name == name)
            out.push_back(c);
    }
    return out;
}

// One entry per call, repeats included, so a test can compare the whole sequence of callbacks.
QVector<QByteArray> OrvixEventRecorder::names() const
{
    QVector<QByteArray> out;
    for (const OrvixCall& c : calls())
        out.push_back(c.name);
    return out;
}

int OrvixEventRecorder::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
}

// Counting starts again from zero: after three calls and a clear(), waitForCount(1) waits for the
// fourth. The hook stays set.
void OrvixEventRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

bool OrvixEventRecorder::waitForCount(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping and again at each wake-up, so calls that came before
    // the wait count too, and n <= 0 returns true at once. The mutex is released during the sleep,
    // which lets record append. On timeout the result is the condition's last value, false if
    // still too few.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= n; });
}

// A call recorded before the wait satisfies it as well. To wait for a fresh one, clear() before
// triggering it.
bool OrvixEventRecorder::waitFor(const QByteArray& name, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Walks m_calls itself, since the lock is held whenever the predicate runs; going through
        // calls() or named() would lock m_mutex a second time.
        for (const OrvixCall& c : m_calls) {
            if (c.name == name)
                return true;
        }
        return false;
    });
}

// An empty function removes the hook. A record already under way may hold a copy of the old one
// and run it after this returns, so what the old hook captured must live until such callbacks are
// over.
void OrvixEventRecorder::setHook(std::function<void(const OrvixCall&)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

void OrvixEventRecorder::on_add_user(const OrvixSdk::UserInfo& user_info)
{
    OrvixCall c;
    c.name = "on_add_user";
    // The uid is stored twice, here and inside user, so tests can check it by position as with the
    // other callbacks.
    c.args = {user_info.uid};
    c.user = user_info;
    record(std::move(c));
}

void OrvixEventRecorder::on_del_user(const OrvixSdk::UserInfo& user_info)
{
    OrvixCall c;
    c.name = "on_del_user";
    c.args = {user_info.uid};
    c.user = user_info;
    record(std::move(c));
}

// The announced count goes into args unchanged, whether or not ids could be read. Count 3 with ids
// 7, 9, 4 gives args {3} and ids {7, 9, 4}; count 3 with a null pointer gives args {3} and no ids.
void OrvixEventRecorder::on_mic_queue_notify(const unsigned int* ids, int count)
{
    OrvixCall c;
    c.name = "on_mic_queue_notify";
    c.args = {static_cast<quint64>(count)};
    for (int i = 0; ids && i < count; ++i)
        c.ids.push_back(ids[i]);
    record(std::move(c));
}

// The text is copied by its length, not up to a zero byte, so embedded zeros survive. The length
// is kept in args as well, which shows a null txt with a non-zero txt_len.
void OrvixEventRecorder::on_ctrl_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                                         const unsigned char* txt, unsigned short txt_len)
{
    OrvixCall c;
    c.name = "on_ctrl_message";
    c.args = {sender_id, reciver_id, pri, txt_len};
    c.data = bytes(txt, txt_len);
    record(std::move(c));
}

void OrvixEventRecorder::on_chat_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                                         const unsigned char* data, unsigned short length, unsigned int sender_gid)
{
    OrvixCall c;
    c.name = "on_chat_message";
    // sender_gid is the last argument and so lands at index 4, behind the length.
    c.args = {sender_id, reciver_id, pri, length, sender_gid};
    c.data = bytes(data, length);
    record(std::move(c));
}

void OrvixEventRecorder::on_blob_data(unsigned int sender_id, unsigned int receiver_id, unsigned short token,
                                      unsigned char* data, int length)
{
    OrvixCall c;
    c.name = "on_blob_data";
    // Signed values need the cast, as a braced list refuses the narrowing from int. A length of -1
    // is kept as 18446744073709551615, while bytes() leaves data empty.
    c.args = {sender_id, receiver_id, token, static_cast<quint64>(length)};
    c.data = bytes(data, length);
    record(std::move(c));
}

void OrvixEventRecorder::on_graph_data(unsigned int uid, const unsigned char* data, int length)
{
    OrvixCall c;
    c.name = "on_graph_data";
    c.args = {uid, static_cast<quint64>(length)};
    c.data = bytes(data, length);
    record(std::move(c));
}

void OrvixEventRecorder::on_graph_sync_data(int status, int key, const unsigned char* data, int length)
{
    OrvixCall c;
    c.name = "on_graph_sync_data";
    // The two ints are widened differently. status is sign-extended, so -1 becomes
    // 18446744073709551615; key passes through unsigned int first, so -1 becomes 4294967295, the
    // same as an unsigned 32-bit key would give.
    c.args = {static_cast<quint64>(status), static_cast<quint64>(static_cast<unsigned int>(key)),
              static_cast<quint64>(length)};
    c.data = bytes(data, length);
    record(std::move(c));
}

void OrvixEventRecorder::on_publish_notify(unsigned char key, const unsigned char* data, int size)
{
    OrvixCall c;
    c.name = "on_publish_notify";
    c.args = {key, static_cast<quint64>(size)};
    c.data = bytes(data, size);
    record(std::move(c));
}

// Zero-terminated text without a length, so args stays empty and the text is found in data alone.
// A null pointer gives empty data.
void OrvixEventRecorder::on_state_info(const char* info)
{
    OrvixCall c;
    c.name = "on_state_info";
    c.data = info ? QByteArray(info) : QByteArray();
    record(std::move(c));
}

void OrvixEventRecorder::on_kv_op_notify(OrvixSdk::KVOperation operation, unsigned int key, unsigned char* data,
                                         int length)
{
    OrvixCall c;
    c.name = "on_kv_op_notify";
    // The enum is stored as its number; a test compares it with the same cast of the expected
    // value.
    c.args = {static_cast<quint64>(operation), key, static_cast<quint64>(length)};
    c.data = bytes(data, length);
    record(std::move(c));
}

void OrvixEventRecorder::on_kv_sync_notify(OrvixSdk::SyncStatus status, unsigned int key, unsigned char* data,
                                           int length)
{
    OrvixCall c;
    c.name = "on_kv_sync_notify";
    c.args = {static_cast<quint64>(status), key, static_cast<quint64>(length)};
    c.data = bytes(data, length);
    record(std::move(c));
}

// The device name goes to data, which moves the numbers forward: new_state is args[0] although it
// is the second parameter.
void OrvixEventRecorder::on_dev_state_changed(const char* dev_name, unsigned int new_state)
{
    OrvixCall c;
    c.name = "on_dev_state_changed";
    c.args = {new_state};
    c.data = dev_name ? QByteArray(dev_name) : QByteArray();
    record(std::move(c));
}

void OrvixEventRecorder::on_dev_added(const char* dev_name)
{
    OrvixCall c;
    c.name = "on_dev_added";
    c.data = dev_name ? QByteArray(dev_name) : QByteArray();
    record(std::move(c));
}

void OrvixEventRecorder::on_dev_removed(const char* dev_name)
{
    OrvixCall c;
    c.name = "on_dev_removed";
    c.data = dev_name ? QByteArray(dev_name) : QByteArray();
    record(std::move(c));
}

void OrvixEventRecorder::on_default_device_changed(const char* dev_name, unsigned int flow, unsigned int role)
{
    OrvixCall c;
    c.name = "on_default_device_changed";
    // flow is args[0] and role args[1]; the name in front of them is in data.
    c.args = {flow, role};
    c.data = dev_name ? QByteArray(dev_name) : QByteArray();
    record(std::move(c));
}

void OrvixEventRecorder::on_disconnect_notify()
{
    recordArgs("on_disconnect_notify", {});
}

void OrvixEventRecorder::on_open_local_mic_notify()
{
    recordArgs("on_open_local_mic_notify", {});
}

void OrvixEventRecorder::on_close_local_mic_notify()
{
    recordArgs("on_close_local_mic_notify", {});
}

void OrvixEventRecorder::on_open_remote_mic_notify(unsigned int uid)
{
    recordArgs("on_open_remote_mic_notify", {static_cast<quint64>(uid)});
}

void OrvixEventRecorder::on_close_remote_mic_notify(unsigned int uid)
{
    recordArgs("on_close_remote_mic_notify", {static_cast<quint64>(uid)});
}

// Reports numbers only, unlike on_blob_data. The token is args[2] in both, so progress can be
// matched with its blob.
void OrvixEventRecorder::on_blob_data_progress(int type, unsigned int id, unsigned short token, int progress, int estimate_len)
{
    recordArgs("on_blob_data_progress", {static_cast<quint64>(type), static_cast<quint64>(id), static_cast<quint64>(token), static_cast<quint64>(progress), static_cast<quint64>(estimate_len)});
}

void OrvixEventRecorder::on_room_state_notify(unsigned int room_id, unsigned short room_mode, unsigned short room_state)
{
    recordArgs("on_room_state_notify", {static_cast<quint64>(room_id), static_cast<quint64>(room_mode), static_cast<quint64>(room_state)});
}

void OrvixEventRecorder::on_ignored_notify(unsigned int first, unsigned int second)
{
    recordArgs("on_ignored_notify", {static_cast<quint64>(first), static_cast<quint64>(second)});
}

// The flag becomes 0 or 1: uid 12 with set true is stored as {12, 1}. The other user state
// callbacks below use the same layout.
void OrvixEventRecorder::on_user_mic_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_mic_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_stage_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_stage_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_chat_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_chat_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_kick_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_kick_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_auth_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_auth_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_head_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_head_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_pen_state_change(unsigned int uid, bool set)
{
    recordArgs("on_user_pen_state_change", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_user_group_state_changed(unsigned int uid, bool set)
{
    recordArgs("on_user_group_state_changed", {static_cast<quint64>(uid), static_cast<quint64>(set)});
}

void OrvixEventRecorder::on_kickout_notify(unsigned int uid)
{
    recordArgs("on_kickout_notify", {static_cast<quint64>(uid)});
}

void OrvixEventRecorder::on_error(unsigned int code)
{
    recordArgs("on_error", {static_cast<quint64>(code)});
}

void OrvixEventRecorder::on_lock_notify()
{
    recordArgs("on_lock_notify", {});
}

// A negative res is sign-extended: -5 is stored as 18446744073709551611. Cast the entry back to
// int before comparing it with a negative number.
void OrvixEventRecorder::on_vch_connect_notify(int res)
{
    recordArgs("on_vch_connect_notify", {static_cast<quint64>(res)});
}

void OrvixEventRecorder::on_vch_error_notify(int res)
{
    recordArgs("on_vch_error_notify", {static_cast<quint64>(res)});
}

void OrvixEventRecorder::on_vch_disconnect_notify()
{
    recordArgs("on_vch_disconnect_notify", {});
}

// pic_id comes first and the signed res second, widened as in on_vch_connect_notify.
void OrvixEventRecorder::on_vch_start_record(unsigned char pic_id, int res)
{
    recordArgs("on_vch_start_record", {static_cast<quint64>(pic_id), static_cast<quint64>(res)});
}

void OrvixEventRecorder::on_vch_stop_record(unsigned char pic_id)
{
    recordArgs("on_vch_stop_record", {static_cast<quint64>(pic_id)});
}

void OrvixEventRecorder::on_vch_start_play(unsigned char pic_id, unsigned int uid)
{
    recordArgs("on_vch_start_play", {static_cast<quint64>(pic_id), static_cast<quint64>(uid)});
}

void OrvixEventRecorder::on_vch_stop_play(unsigned char pic_id, unsigned int uid)
{
    recordArgs("on_vch_stop_play", {static_cast<quint64>(pic_id), static_cast<quint64>(uid)});
}

void OrvixEventRecorder::on_vch_state(unsigned int recv_bandwidth, unsigned int send_bandwidth)
{
    recordArgs("on_vch_state", {static_cast<quint64>(recv_bandwidth), static_cast<quint64>(send_bandwidth)});
}

void OrvixEventRecorder::on_vch_adjust(unsigned char pic_id, unsigned int rate, int flag)
{
    recordArgs("on_vch_adjust", {static_cast<quint64>(pic_id), static_cast<quint64>(rate), static_cast<quint64>(flag)});
}

void OrvixEventRecorder::on_class_over()
{
    recordArgs("on_class_over", {});
}

// A 64-bit signed start keeps all its bits; casting args[1] to qint64 gives the original value,
// negative ones included.
void OrvixEventRecorder::on_rep_read_notify(unsigned int replay_times, int64_t replay_start_ts)
{
    recordArgs("on_rep_read_notify", {static_cast<quint64>(replay_times), static_cast<quint64>(replay_start_ts)});
}

void OrvixEventRecorder::on_rep_reading(unsigned int process)
{
    recordArgs("on_rep_reading", {static_cast<quint64>(process)});
}

void OrvixEventRecorder::on_rep_playing(unsigned int curr_time)
{
    recordArgs("on_rep_playing", {static_cast<quint64>(curr_time)});
}

void OrvixEventRecorder::on_rep_seeking(unsigned int process)
{
    recordArgs("on_rep_seeking", {static_cast<quint64>(process)});
}

void OrvixEventRecorder::on_rep_seek_notify(unsigned int result)
{
    recordArgs("on_rep_seek_notify", {static_cast<quint64>(result)});
}

void OrvixEventRecorder::on_rep_finished_notify()
{
    recordArgs("on_rep_finished_notify", {});
}

void OrvixEventRecorder::on_rep_media_unreadable_notify()
{
    recordArgs("on_rep_media_unreadable_notify", {});
}

void OrvixEventRecorder::on_atomic_id_notify(unsigned char type, unsigned int intbase, unsigned int limit)
{
    recordArgs("on_atomic_id_notify", {static_cast<quint64>(type), static_cast<quint64>(intbase), static_cast<quint64>(limit)});
}

void OrvixEventRecorder::on_open_mic_failed()
{
    recordArgs("on_open_mic_failed", {});
}

void OrvixEventRecorder::on_open_speaker_failed()
{
    recordArgs("on_open_speaker_failed", {});
}

void OrvixEventRecorder::on_recording_error()
{
    recordArgs("on_recording_error", {});
}

void OrvixEventRecorder::on_playing_error()
{
    recordArgs("on_playing_error", {});
}

// Uses the full 64 bits of an entry, so reading it back through a 32-bit type would lose the upper
// half.
void OrvixEventRecorder::on_reconnect_notify(uint64_t notify_code)
{
    recordArgs("on_reconnect_notify", {static_cast<quint64>(notify_code)});
}

// Indexes for tests: 0 result, 1 identity, 2 state_bits, 3 room_mode, 4 room_state.
void OrvixEventRecorder::on_connect_notify(unsigned int result, unsigned char identity, unsigned int state_bits, unsigned int room_mode, unsigned char room_state)
{
    recordArgs("on_connect_notify", {static_cast<quint64>(result), static_cast<quint64>(identity), static_cast<quint64>(state_bits), static_cast<quint64>(room_mode), static_cast<quint64>(room_state)});
}
} // namespace VX::Test
