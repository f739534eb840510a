/*
 * Declares the entry for one callback and the recorder that gathers entries from two event
 * interfaces into one list, in order of arrival. Handlers run on the thread the library calls them
 * on and queries on the test's; m_mutex stands between them, and m_changed lets a test sleep until
 * the expected call is there. Queries hand out copies, so a result stays valid while recording
 * goes on. The recorder has to outlive the library's use of it as an event receiver.
 */
#pragma once

#include "sdk/orvix/orvixsdk.h"

#include <QByteArray>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace VX::Test {

// One callback of the room library as it arrived.
struct OrvixCall {
    QByteArray name;          // the callback's name, e.g. "on_connect_notify"
    // Signed values are widened to 64 bits, so a negative int shows up as a huge number until it
    // is cast back.
    QVector<quint64> args;    // its numeric arguments in order (bools as 0/1)
    // Empty as well when the library passed null or a length of zero or less; the length in args
    // tells these cases apart.
    QByteArray data;          // lent bytes or text, copied
    // The other callbacks do not fill it, so check name before reading it.
    OrvixSdk::UserInfo user;  // on_add_user / on_del_user
    // Can be empty although args[0] holds a count above zero, when the library passed a null list.
    QVector<uint> ids;        // on_mic_queue_notify
    // Set by record, over anything the handler put there. Compare it with the test's own id to see
    // whether the callback came from another thread.
    std::thread::id thread;
};

// Implements both event interfaces of the room object and records every
// call, copying what the library lends.
class OrvixEventRecorder : public OrvixSdk::IWBZoneEvent, public OrvixSdk::IEndpointDevEventCB {
public:
    // Starts with no calls and no hook. The mutex member makes the recorder neither copyable nor
    // movable.
    OrvixEventRecorder() = default;

    // A snapshot: calls recorded later do not appear in it.
    QVector<OrvixCall> calls() const;
    // Matches the whole name exactly, case included; no match gives an empty list.
    QVector<OrvixCall> named(const QByteArray& name) const;
    QVector<QByteArray> names() const;
    // The number of calls since the start or the last clear(). It may be out of date as soon as it
    // returns, so use waitForCount to wait for a number.
    int count() const;
    void clear();
    // Waits until at least `n` calls were recorded.
    bool waitForCount(int n, int timeoutMs = 5000) const;
    // Waits until a call of this name was recorded.
    bool waitFor(const QByteArray& name, int timeoutMs = 5000) const;
    // Runs on the library's thread right after a call was recorded.
    void setHook(std::function<void(const OrvixCall&)> hook);

    // The handlers from here on keep the order of their parameters in args. Pointers are left out:
    // what they point to goes to data or ids.
    void on_connect_notify(unsigned int result, unsigned char identity, unsigned int state_bits,
                           unsigned int room_mode, unsigned char room_state) override;
    void on_disconnect_notify() override;
    void on_reconnect_notify(uint64_t notify_code) override;
    // Joining and leaving are stored alike and differ in name only.
    void on_add_user(const OrvixSdk::UserInfo& user_info) override;
    void on_del_user(const OrvixSdk::UserInfo& user_info) override;
    void on_open_local_mic_notify() override;
    void on_close_local_mic_notify() override;
    void on_open_remote_mic_notify(unsigned int uid) override;
    void on_close_remote_mic_notify(unsigned int uid) override;
    void on_mic_queue_notify(const unsigned int* ids, int count) override;
    void on_ctrl_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                         const unsigned char* txt, unsigned short txt_len) override;
    void on_chat_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                         const unsigned char* data, unsigned short length, unsigned int sender_gid) override;
    void on_blob_data(unsigned int sender_id, unsigned int receiver_id, unsigned short token, unsigned char* data,
                      int length) override;
    void on_blob_data_progress(int type, unsigned int id, unsigned short token, int progress,
                               int estimate_len) override;
    void on_room_state_notify(unsigned int room_id, unsigned short room_mode, unsigned short room_state) override;
    void on_ignored_notify(unsigned int first, unsigned int second) override;
    void on_user_mic_state_change(unsigned int uid, bool set) override;
    void on_user_stage_state_change(unsigned int uid, bool set) override;
    void on_user_chat_state_change(unsigned int uid, bool set) override;
    void on_user_kick_state_change(unsigned int uid, bool set) override;
    void on_user_auth_state_change(unsigned int uid, bool set) override;
    void on_user_head_state_change(unsigned int uid, bool set) override;
    void on_user_pen_state_change(unsigned int uid, bool set) override;
    void on_user_group_state_changed(unsigned int uid, bool set) override;
    void on_kickout_notify(unsigned int uid) override;
    void on_error(unsigned int code) override;
    void on_lock_notify() override;
    void on_graph_data(unsigned int uid, const unsigned char* data, int length) override;
    // Mind that status and key are both int but are widened differently in args.
    void on_graph_sync_data(int status, int key, const unsigned char* data, int length) override;
    void on_publish_notify(unsigned char key, const unsigned char* data, int size) override;
    void on_state_info(const char* info) override;
    void on_vch_connect_notify(int res) override;
    void on_vch_error_notify(int res) override;
    void on_vch_disconnect_notify() override;
    void on_vch_start_record(unsigned char pic_id, int res) override;
    void on_vch_stop_record(unsigned char pic_id) override;
    void on_vch_start_play(unsigned char pic_id, unsigned int uid) override;
    void on_vch_stop_play(unsigned char pic_id, unsigned int uid) override;
    void on_vch_state(unsigned int recv_bandwidth, unsigned int send_bandwidth) override;
    void on_vch_adjust(unsigned char pic_id, unsigned int rate, int flag) override;
    // The pointer is not const, yet the handler only reads from it and keeps a copy.
    void on_kv_op_notify(OrvixSdk::KVOperation operation, unsigned int key, unsigned char* data,
                         int length) override;
    void on_kv_sync_notify(OrvixSdk::SyncStatus status, unsigned int key, unsigned char* data, int length) override;
    void on_class_over() override;
    void on_rep_read_notify(unsigned int replay_times, int64_t replay_start_ts) override;
    void on_rep_reading(unsigned int process) override;
    void on_rep_playing(unsigned int curr_time) override;
    void on_rep_seeking(unsigned int process) override;
    void on_rep_seek_notify(unsigned int result) override;
    void on_rep_finished_notify() override;
    void on_rep_media_unreadable_notify() override;
    void on_atomic_id_notify(unsigned char type, unsigned int intbase, unsigned int limit) override;

    // The device callbacks go into the same list as the room's, so their order relative to each
    // other can be tested.
    void on_dev_state_changed(const char* dev_name, unsigned int new_state) override;
    void on_dev_added(const char* dev_name) override;
    void on_dev_removed(const char* dev_name) override;
    void on_default_device_changed(const char* dev_name, unsigned int flow, unsigned int role) override;
    void on_open_mic_failed() override;
    void on_open_speaker_failed() override;
    void on_recording_error() override;
    void on_playing_error() override;

private:
    // Takes the call by value so handlers can move theirs in. Must be called without m_mutex held,
    // as it locks it.
    void record(OrvixCall call);
    // A call that carries numbers only.
    void recordArgs(const char* name, QVector<quint64> args);
    // Static and without shared state, so handlers can copy before any lock is taken, which keeps
    // the locked part short.
    static QByteArray bytes(const void* data, int length);

    // Guards m_calls and m_hook. Mutable because the const queries lock it too.
    mutable std::mutex m_mutex;
    // Signalled after each recorded call and used with m_mutex. Mutable so that the const wait
    // methods can sleep on it.
    mutable std::condition_variable m_changed;
    // In order of arrival; grows in record and is emptied by clear().
    QVector<OrvixCall> m_calls;
    // May be empty, which record checks before calling. Read and replaced under m_mutex, but run
    // without it.
    std::function<void(const OrvixCall&)> m_hook;
};

} // namespace VX::Test
