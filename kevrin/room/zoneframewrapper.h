/*
 * Control calls go from the program through the wrapper to one room object, and news comes back
 * the other way: the library calls an override on one of its threads, and the matching signal
 * carries the values on to its listeners. Sync data takes a longer path, gathering in two buffers
 * under a mutex before it leaves as a whole map. Little else is held here: an answer sheet flag
 * and the bookkeeping for dropped ink, kept in atomics or beside a mutex because several threads
 * meet here. Init() comes before the room operations, which otherwise have no room object to work
 * on.
 */
#pragma once

// The one door to the room library: owns the room object, turns its callbacks into
// queued Qt signals and offers the member and room controls and the sync-command sends.

#include "kevrin/room/basecmd.h"
#include "sdk/orvix/orvixsdk.h"

#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

// Log form of a member record: uid, identity, nick_name, group_id, group_name,
// state_bits and state_bits_bin, written as one piece.
QDebug operator<<(QDebug debug, const OrvixSdk::UserInfo& info);

// The macro specialises a global Qt template, so it has to stay outside namespace VX and needs the
// full type. A queued signal keeps copies of its arguments until the receiving thread takes them,
// which is why the record must be a type Qt can copy and store.
Q_DECLARE_METATYPE(OrvixSdk::UserInfo)
Q_DECLARE_METATYPE(OrvixSdk::VideoFrame)

namespace VX {

using UserInfo = OrvixSdk::UserInfo;
using VideoFrame = OrvixSdk::VideoFrame;

// "c<count>(<v1>,<v2>,...)", the log form of a list of flags or ids.
template <typename T>
QString listToString(const QList<T>& values)
{
    // The list {3, 5} gives "c2(3,5)" and an empty list gives "c0()". The cast sends enum flags
    // and unsigned ids through one number overload, so flags appear as their numeric values and a
    // 32-bit id never turns negative.
    QStringList parts;
    for (const T& value : values)
        parts << QString::number(static_cast<qlonglong>(value));
    // Each arg() call fills the lowest marker still left, so the count goes in first and the
    // joined values second. Both hold only digits, commas and minus signs, so neither can bring in
    // a new marker.
    return QStringLiteral("c%1(%2)").arg(values.size()).arg(parts.join(QLatin1Char(',')));
}

// The room library's log callback: "ORVIXSDK: <text>" at information, warning or error level.
void sdkLogCallback(int level, const char* text);

// The local member's record as the room library reads it through the wrapper's zone frame;
// uid 0 and no identity without a zone frame or when the library cannot read it.
OrvixSdk::UserInfo localUserInfo();

// QObject has to stay first in the base list, because Qt's meta-object compiler requires it under
// multiple inheritance. The other two bases are the callback interfaces through which the library
// reaches this same object.
class ZoneFrameWrapper : public QObject,
                         public OrvixSdk::IWBZoneEvent,
                         public OrvixSdk::IEndpointDevEventCB {
    Q_OBJECT

public:
    // Returned by the operations when the room object does not exist.
    static constexpr int kErrNotInitialised = -1;

    static ZoneFrameWrapper* getInstance();
    static void destroyInstance();

    // The library calls in from its own threads, so the room object must have stopped calling back
    // before the buffers and mutexes below are destroyed.
    ~ZoneFrameWrapper() override;

    bool Init();
    void Uninit();
    // Hands out the bare pointer, which can be null, so callers test it first. Calls made through
    // it bypass hasZoneFrame() and never produce kErrNotInitialised. Ownership stays with the
    // wrapper, so the pointer must not be deleted or kept beyond the room object's life.
    OrvixSdk::IZoneFrame* getZoneFrame() const { return m_zoneFrame; }

    // Room entry and exit through the wrapper, so that no collected sync of one class
    // reaches the next.
    int EnterRoom(const OrvixSdk::RoomParam& param);
    int LeaveRoom();

    // Questions about the local member and the members.
    bool IsLocalTeacher();
    bool IsLocalAssistant();
    bool IsLocalStudent();
    bool IsLocalAuthorized();
    bool IsLocalPenEnabled();
    bool GetUserInfo(uint uid, OrvixSdk::UserInfo* info);
    int GetStudentCount();
    // Any integer converts silently to bool, so passing a group id here would compile and merely
    // mean true.
    int GetStudentCount(bool sameGroupOnly);
    bool IsRelevantUser(const OrvixSdk::UserInfo& info);
    bool IsRelevantUser(uint uid);
    bool GetGroups(std::map<int, std::string>& groups);
    // Static, so an error code can be turned into text without an instance or a room object.
    static QString GetErrorText(uint code);

    // Member and room controls.
    int SetUserCtlValue(uint uid, const QList<OrvixSdk::UserStateFlag>& flags, bool on);
    // This and the other void setters give the caller no result. Where a failure must be noticed,
    // use a control that returns int, such as SetUserCtlValue() or SetUserHeadState().
    void SetUserMicState(uint uid, bool on);
    void SetUserAuthorized(uint uid, bool on);
    void SetUserPenState(uint uid, bool on);
    void SetUserChatState(uint uid, bool on);
    int SetUserHeadState(uint uid, bool is_big);
    void KickUser(uint uid);
    int SetAnswerSheetAuthorized(bool on);
    void SetRoomChatProhibited(bool prohibited);
    void SetRoomAllMicOpen(bool open);
    // Answers from the wrapper's own atomic flag and does not ask the library, so it works from
    // any thread and without a room object.
    bool IsAnswerSheetAuthorized() const { return m_answerSheetAuthorized.load(); }

    // Sync commands.
    int SendCtrlMsg(uint dst_uid, ushort priv, const BaseCmd* cmd);
    // The sender's group id travels beside the record and comes out again as the last argument of
    // on_chat_message() and on_chat_unsent().
    int SendChatMsg(uint dst_uid, ushort priv, const ChatEvent* cmd, uint sender_gid);
    void GivePraise(uint uid);
    bool SendHandup();
    int SendReportEcho(uint uid);
    int sendPreOpenCameraMsg(uint uid);
    // Not one of the library's callbacks: it and OnUserPraised() are reached by a direct call from
    // the program.
    void OnUserHandup(uint uid);
    void OnUserPraised(uint uid);
    void PreOpenCamera();
    // Neither overload returns ids. They are announced later through on_atomic_id_notify(), whose
    // type argument tells one kind from another.
    void RequestAtomicIds();
    // Ids of one kind: kind 1 gives the stacking values of board objects, one per request.
    void RequestAtomicIds(unsigned char type, unsigned int count);

    // Key-value state.
    int KVSet(uint key, const BaseCmd* cmd);
    int KVDelete(uint key);
    void setRotatingStage(bool on);

    // Dropped ink records are reported at most once per interval.
    void setInkDropLogInterval(int ms) { m_inkDropLogIntervalMs.store(ms); }
    int inkDropLogInterval() const { return m_inkDropLogIntervalMs.load(); }

    // OrvixSdk::IWBZoneEvent, called on the library's threads.
    void on_connect_notify(unsigned int result, unsigned char identity, unsigned int state_bits,
                           unsigned int room_mode, unsigned char room_state) override;
    void on_disconnect_notify() override;
    void on_reconnect_notify(uint64_t notify_code) override;
    void on_add_user(const OrvixSdk::UserInfo& user_info) override;
    void on_del_user(const OrvixSdk::UserInfo& user_info) override;
    void on_open_local_mic_notify() override;
    void on_close_local_mic_notify() override;
    void on_open_remote_mic_notify(unsigned int uid) override;
    void on_close_remote_mic_notify(unsigned int uid) override;
    void on_mic_queue_notify(const unsigned int* ids, int count) override;
    // The text comes as a pointer and a length, so txt_len is its only stated bound and a closing
    // zero must not be relied on. The length has 16 bits, which limits one record to 65535 bytes,
    // whereas blob and ink lengths are int.
    void on_ctrl_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                         const unsigned char* txt, unsigned short txt_len) override;
    void on_chat_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                         const unsigned char* data, unsigned short length, unsigned int sender_gid) override;
    void on_blob_data(unsigned int sender_id, unsigned int receiver_id, unsigned short token,
                      unsigned char* data, int length) override;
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
    // The data and length pair is what isValidInkRecord() takes, and uid and length are what
    // reportDroppedInk() takes. The length is signed, so zero and negative values have to be ruled
    // out before any byte is read.
    void on_graph_data(unsigned int uid, const unsigned char* data, int length) override;
    // Brings one record per call, with a status beside it, while the matching signal carries a
    // whole map. m_graphSyncBuffer bridges the two, and on_kv_sync_notify() has m_kvSyncBuffer for
    // the same purpose.
    void on_graph_sync_data(int status, int key, const unsigned char* data, int length) override;
    void on_publish_notify(unsigned char key, const unsigned char* data, int size) override;
    void on_state_info(const char* info) override;
    void on_vch_connect_notify(int res) override;
    void on_vch_error_notify(int res) override;
    void on_vch_disconnect_notify() override;
    void on_vch_start_record(unsigned char pic_id, int res) override;
    void on_vch_stop_record(unsigned char pic_id) override;
    // Here the picture id comes before the uid, but signal_on_vch_start_play and
    // signal_on_vch_stop_play take the uid first. Both are integers, so a mix-up compiles: a uid
    // of 300 squeezed into the 8-bit id would become 44.
    void on_vch_start_play(unsigned char pic_id, unsigned int uid) override;
    void on_vch_stop_play(unsigned char pic_id, unsigned int uid) override;
    void on_vch_state(unsigned int recv_bandwidth, unsigned int send_bandwidth) override;
    void on_vch_adjust(unsigned char pic_id, unsigned int rate, int flag) override;
    void on_kv_op_notify(OrvixSdk::KVOperation operation, unsigned int key, unsigned char* data,
                         int length) override;
    void on_kv_sync_notify(OrvixSdk::SyncStatus status, unsigned int key, unsigned char* data,
                           int length) override;
    void on_class_over() override;
    void on_rep_read_notify(unsigned int replay_times, int64_t replay_start_ts) override;
    void on_rep_reading(unsigned int process) override;
    void on_rep_playing(unsigned int curr_time) override;
    void on_rep_seeking(unsigned int process) override;
    void on_rep_seek_notify(unsigned int result) override;
    void on_rep_finished_notify() override;
    void on_rep_media_unreadable_notify() override;
    void on_atomic_id_notify(unsigned char type, unsigned int intbase, unsigned int limit) override;
    // There is no sender_id, unlike in on_chat_message(), because the record is the local member's
    // own.
    void on_chat_unsent(unsigned int reciver_id, unsigned char pri, const unsigned char* data, unsigned short length,
                        unsigned int sender_gid) override;
    void on_graph_refused(const unsigned char* data, int length) override;

    // OrvixSdk::IEndpointDevEventCB, called on the library's threads.
    void on_dev_state_changed(const char* dev_name, unsigned int new_state) override;
    void on_dev_added(const char* dev_name) override;
    void on_dev_removed(const char* dev_name) override;
    void on_default_device_changed(const char* dev_name, unsigned int flow, unsigned int role) override;
    void on_open_mic_failed() override;
    void on_open_speaker_failed() override;
    void on_recording_error() override;
    void on_playing_error() override;

signals:
    // Carries the result alone. The identity, state bits, room mode and room state that
    // on_connect_notify() also receives are not in this signal.
    void signal_on_connect_notify(uint result);
    void signal_on_room_state_init_notify(uint room_id, ushort room_mode, ushort room_state);
    void signal_on_room_state_change_notify(uint room_id, ushort room_mode, ushort room_state);
    // Arrivals are split over this signal and signal_on_remote_user_add, so a listener that wants
    // everyone connects to both. Departures have the single signal_on_del_user.
    void signal_on_local_user_add(UserInfo user_info);
    void signal_on_disconnect_notify();
    void signal_on_reconnect_notify(qulonglong notify_code);
    void signal_on_remote_user_add(UserInfo user_info);
    void signal_on_del_user(UserInfo user_info);
    void signal_on_open_local_mic_notify();
    void signal_on_close_local_mic_notify();
    void signal_on_open_remote_mic_notify(uint uid);
    void signal_on_close_remote_mic_notify(uint uid);
    void signal_on_mic_queue_notify(QVector<uint> ids_vec);
    void signal_on_ctrl_message(uint sender_id, uint reciver_id, uchar pri, QByteArray txt);
    void signal_on_chat_message(uint sender_id, uint reciver_id, uchar pri, QByteArray txt, uint sender_gid);
    void signal_on_blob_data(uint sender_id, uint receiver_id, ushort token, QByteArray data);
    void signal_on_blob_data_progress(int type, uint id, ushort token, int progress, int estimate_len);
    void signal_on_user_mic_state_change(uint uid, bool set);
    void signal_on_user_stage_state_change(uint uid, bool set);
    void signal_on_user_chat_state_change(uint uid, bool set);
    void signal_on_user_kick_state_change(uint uid, bool set);
    void signal_on_user_auth_state_change(uint uid, bool set);
    void signal_on_user_head_state_change(uint uid, bool set);
    void signal_on_user_pen_state_change(uint uid, bool set);
    void signal_on_kickout_notify(uint uid);
    void signal_on_error(uint code);
    void signal_on_lock_notify();
    void signal_on_graph_data(uint uid, QByteArray graph_data);
    // One key may hold several records, and Qt walks equal keys from the newest insertion to the
    // oldest. After inserting (5,A), (5,B) and (2,C) the order is C, B, A, so a listener that
    // needs arrival order within a key must reverse it.
    void signal_on_graph_sync_data(QMultiMap<qint32, QByteArray> data);
    // The operation travels as a plain uint, a type Qt already knows, so the library's enum needs
    // no registration for queued delivery. Listeners compare it with the KVOperation values.
    void signal_on_kv_op_notify(uint operation, uint key, QByteArray data);
    void signal_on_kv_sync_notify(QMap<uint, QByteArray> kv_data);
    void signal_on_publish_notify(uchar key, QByteArray val);
    void signal_on_state_info(QString info);
    void signal_on_vch_connect_notify(int res);
    void signal_on_vch_error_notify(int res);
    void signal_on_vch_disconnect_notify();
    void signal_on_vch_start_record(uchar pic_id, int res);
    void signal_on_vch_stop_record(uchar pic_id);
    void signal_on_vch_start_play(uint uid, uchar pic_id);
    void signal_on_vch_stop_play(uint uid, uchar pic_id);
    void signal_on_vch_state(uint recv_bandwidth, uint send_bandwidth);
    void signal_on_vch_adjust(uchar pic_id, uint rate, int flag);
    void signal_on_dev_state_changed(QString dev_name, uint new_state);
    void signal_on_dev_added(QString dev_name);
    void signal_on_dev_removed(QString dev_name);
    void signal_on_default_device_changed(QString dev_name, uint flow, uint role);
    void signal_on_open_mic_failed();
    void signal_on_open_speaker_failed();
    void signal_on_recording_error();
    void signal_on_playing_error();
    void signal_on_class_over();
    void signal_on_user_handup(uint uid);
    void signal_on_user_praised(uint uid);
    // Carries a typed record by value, unlike the raw bytes of signal_on_ctrl_message, so queued
    // delivery needs this type to be copyable and known to Qt. The same holds for
    // signal_sync_score.
    void signal_sync_answer_card(AnswerCardSyncCmd cmd);
    void signal_sync_score(ScoreSyncCmd cmd);
    void signal_on_rep_read_notify(uint replay_times, qlonglong replay_start_ts);
    void signal_on_rep_reading(uint process);
    void signal_on_rep_playing(uint curr_time);
    void signal_on_rep_seeking(uint process);
    void signal_on_rep_seek_notify(uint result);
    void signal_on_rep_finished_notify();
    void signal_on_rep_media_unreadable_notify();
    void signal_on_atomic_id_notify(uint type, uint intbase, uint limit);
    // A chat record of the local member the room never took (the link was lost for good).
    void signal_on_chat_unsent(uint reciver_id, uchar pri, QByteArray txt, uint sender_gid);
    // An ink record of the local member the room refused.
    void signal_on_graph_refused(QByteArray data);
    void signal_answer_sheet_authorization_error();
    // The state is a number here and in signal_on_user_dev_auth_state_changed, not the on or off
    // of the other member state signals, so it should not be reduced to a bool unseen.
    void signal_on_user_afk_state_changed(uint uid, uint state);
    void signal_on_user_dev_auth_state_changed(uint uid, uint state);
    void signal_on_user_group_state_changed(uint uid, bool set);

private:
    ZoneFrameWrapper();
    ZoneFrameWrapper(const ZoneFrameWrapper&) = delete;
    ZoneFrameWrapper& operator=(const ZoneFrameWrapper&) = delete;

    // False (with one log line naming the operation) when there is no room object.
    bool hasZoneFrame(const char* operation) const;
    bool readLocalUser(OrvixSdk::UserInfo* info) const;
    // The mask is a single uint, so several state bits of one member can go out in one call.
    int userControl(int op, uint uid, uint mask);
    void postUsageEvent(int eventId, uint uid, const QString& param1);
    // Library threads may be filling the buffers at the same moment, so clearing them belongs
    // under m_syncMutex. That mutex is not recursive: a thread that already holds it must not lock
    // it again.
    void clearSyncBuffers();
    // False for ink records a reader could not decode safely.
    static bool isValidInkRecord(const unsigned char* data, int length);
    void reportDroppedInk(uint uid, int length);

    // A static member declared without inline, so exactly one source file has to define it.
    static ZoneFrameWrapper* s_instance;

    bool m_initialised = false;
    OrvixSdk::IZoneFrame* m_zoneFrame = nullptr;
    std::mutex m_syncMutex; // the buffers are filled by the library, cleared from the GUI thread too
    // A QMap keeps one value per key, so a second insert under key 7 replaces the first and the
    // listener sees only the latest value.
    QMap<uint, QByteArray> m_kvSyncBuffer;
    QMultiMap<qint32, QByteArray> m_graphSyncBuffer;
    std::atomic<bool> m_answerSheetAuthorized{false};

    // In milliseconds, so the default is 10 seconds: 25 records dropped within 4 seconds give at
    // most one log line. It is atomic because the interval can be changed while library threads
    // deliver ink.
    std::atomic<int> m_inkDropLogIntervalMs{10000};
    // Guards the clock and the count below, which have to change together. Being separate from
    // m_syncMutex, it keeps ink reports from waiting on a sync in progress.
    std::mutex m_inkDropMutex;
    // Invalid until start() is first called, and elapsed() has no defined value before that, so
    // the first drop needs its own case.
    QElapsedTimer m_inkDropClock;
    int m_inkDropsUnreported = 0;
};

} // namespace VX
