#pragma once

// One room: its members and their state bits, the room mode, the ordered
// key-value state, the ink history, the atomic id counters, the microphone
// queue and who publishes video. Every rule of the room is decided here;
// members only ask. A member session is the pair (uid, sink).

#include "sdk/orvix/roomevent.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace OrvixSdk {

class RoomAuthority {
public:
    explicit RoomAuthority(uint32_t roomId);
    RoomAuthority(const RoomAuthority&) = delete;
    RoomAuthority& operator=(const RoomAuthority&) = delete;

    uint32_t roomId() const { return m_roomId; }

    // Who enters with which identity; members not listed get the default.
    void setIdentity(uint32_t uid, uint32_t identity);
    void setDefaultIdentity(uint32_t identity);
    void setStageSeatCount(int count);
    // Largest number of ink records kept in the history, and of keys; the most bytes of
    // ink records and of key values the room holds.
    void setInkHistoryLimit(size_t records);
    void setKeyLimit(size_t keys);
    void setInkByteLimit(size_t bytes);
    void setValueByteLimit(size_t bytes);
    // With a portion size, an entering member gets the key-value and ink sync in portions of
    // about that many bytes, each when its host asks (syncMore); 0 sends it all on entry.
    void setSyncPortionBytes(size_t bytes);

    // Entry. Returns RESULT_OK when the request was taken; the outcome
    // reaches the sink as a Connect event. `user` gives uid, nick name and group.
    int join(const UserInfo& user, IRoomSink* sink);
    // Leaves without telling the leaving member anything.
    int leave(uint32_t uid, IRoomSink* sink);
    bool isMember(uint32_t uid, IRoomSink* sink) const;
    // The next portion of the member's entry sync; false once nothing is left to send.
    bool syncMore(uint32_t uid, IRoomSink* sink);

    int userControl(uint32_t caller, IRoomSink* sink, int op, uint32_t uid, uint32_t mask);
    int kvSet(uint32_t caller, IRoomSink* sink, uint32_t key, const std::string& value);
    int kvDelete(uint32_t caller, IRoomSink* sink, uint32_t key);
    int sendCtrl(uint32_t caller, IRoomSink* sink, uint32_t dst, unsigned short priv, const std::string& bytes);
    int sendChat(uint32_t caller, IRoomSink* sink, uint32_t dst, unsigned short priv, const std::string& bytes,
                 uint32_t senderGroup);
    // Ink draws on the board, so only a member who may write board objects sends it; anyone
    // else's is refused, neither kept nor relayed.
    int sendGraph(uint32_t caller, IRoomSink* sink, bool keep, const std::string& bytes);
    int requestAtomicIds(uint32_t caller, IRoomSink* sink, unsigned char type, unsigned int count);
    int setPublishing(uint32_t caller, IRoomSink* sink, unsigned char picture, bool on);
    // A picture of a stream the caller publishes goes to every other member.
    int sendVideo(uint32_t caller, IRoomSink* sink, unsigned char picture, int width, int height,
                  const std::string& packed);

    // Questions; a caller outside the room gets RESULT_ROOM_STATE_ERROR.
    int memberInfo(uint32_t caller, IRoomSink* sink, uint32_t uid, UserInfo* out) const;
    int otherMembers(uint32_t caller, IRoomSink* sink, std::map<uint32_t, UserInfo>* out) const;
    int memberIds(uint32_t caller, IRoomSink* sink, std::list<uint32_t>* out) const;
    int groups(uint32_t caller, IRoomSink* sink, std::map<int, std::string>* out) const;
    int kvGet(uint32_t caller, IRoomSink* sink, uint32_t key, std::string* out) const;
    int kvGetAll(uint32_t caller, IRoomSink* sink, std::map<uint32_t, std::string>* out) const;
    int stageSeatCount() const;
    uint32_t roomMode() const;
    size_t memberCount() const;
    // Keys held and bytes of their values.
    size_t keyCount() const;
    size_t valueBytes() const;

    // The room's rules on one request, without the room's state: the
    // member's own record, the target's (null when not in the room) and the
    // room mode. A member's mirror asks the same before sending.
    static int checkUserControl(const UserInfo& caller, const UserInfo* target, int op, uint32_t uid, uint32_t mask);
    static int checkKvValue(size_t length);
    // Who may write or delete a key, by the kind its top byte names: receivers cannot tell who
    // wrote a key, so every write is checked here. `sheetParticipant`: the caller answers on a
    // page of the running answer sheet.
    static int checkKvKey(const UserInfo& caller, uint32_t key, bool sheetParticipant = false);
    static int checkMessage(size_t length);
    static int checkChat(const UserInfo& caller, uint32_t roomMode);
    static int checkGraph(size_t length);
    static int checkAtomicIds(unsigned char type, unsigned int count);
    static int checkPublishing(unsigned char picture);
    // Teacher and assistant always; a student on stage or with the microphone; observers never.
    static bool mayPublish(const UserInfo& info);
    // The same for a member by uid, as the room stands now: false when not in the room.
    bool memberMayPublish(uint32_t uid) const;
    // Kicked out of this room: never let in again.
    bool wasKicked(uint32_t uid) const;
    static bool isHost(const UserInfo& info);

    // How many ids of a kind one member may hold in this room.
    static uint32_t atomicIdShare(const UserInfo& info, unsigned char type);

    // One silent observer (a recorder) receives what the room tells every member, without
    // being a member: no one sees it, it asks nothing. On attaching it first gets the room as
    // it stands (room mode, members, key values, ink history). Pictures never reach it, and
    // its ink events carry `c` 1 when the record is kept in the ink history.
    void attachObserver(IRoomSink* observer);
    void detachObserver(IRoomSink* observer);

    // What the room's class had built before its service restarted: the room mode, key
    // values, kept ink and the members kicked go in at once, and each listed member's state
    // bits come back when it next enters (as any member's do who left and comes back). Taken
    // only while nobody is in the room.
    struct Restored {
        uint32_t roomMode = 0;
        std::map<uint32_t, std::string> kv;
        std::vector<std::pair<uint32_t, std::string>> ink;
        std::map<uint32_t, uint32_t> memberBits;
        std::set<uint32_t> kicked;
        // The stacking counter: every value below it is held by an object already, so the
        // next grant starts here.
        uint32_t singleIdCounter = 0;
    };
    bool restore(const Restored& state);

    // Room-side happenings.
    void classOver();
    void lockRoom();
    void dropMember(uint32_t uid);               // the member's connection is lost
    void sendError(uint32_t uid, uint32_t code); // an error notice to one member
    // A control message of the room's service (sender 0) to one member; false when
    // that member is not in the room or the message is too long.
    bool sendServiceMessage(uint32_t dst, const std::string& bytes);

private:
    struct Member {
        UserInfo info;
        IRoomSink* sink = nullptr;
        std::set<unsigned char> publishing;
        // The entry sync still going out in portions: the next key and ink record to send,
        // and the keys changed after they went out (sent again once the key sync is done).
        bool syncingKv = false;
        bool syncingInk = false;
        uint64_t kvCursor = 0;
        size_t inkCursor = 0;
        std::set<uint32_t> changedDuringSync;
    };

    Member* sessionLocked(uint32_t caller, IRoomSink* sink);
    const Member* sessionLocked(uint32_t caller, IRoomSink* sink) const;
    // The frame of every read: a null out is refused, then under the lock the caller must be
    // in the room before `fill` writes the answer.
    template <typename Out, typename Fill>
    int readLocked(uint32_t caller, IRoomSink* sink, Out* out, Fill fill) const
    {
        if (!out)
            return RESULT_INVALID_PARAM;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!sessionLocked(caller, sink))
            return RESULT_ROOM_STATE_ERROR;
        return fill(*out);
    }
    void toAllLocked(const RoomEvent& ev);
    void toOthersLocked(uint32_t except, const RoomEvent& ev);
    void applyBitsLocked(Member& target, uint32_t mask, bool set);
    void startPublishLocked(Member& m, unsigned char picture);
    void stopPublishLocked(Member& m, unsigned char picture, bool tellPublisher);
    void removeLocked(uint32_t uid);
    void sendMicQueueLocked();
    void stopDisallowedPublishingLocked(Member& m);
    bool syncPortionLocked(Member& m, size_t budget);
    void kvChangedLocked(uint32_t writer, uint32_t key, const RoomEvent& ev);
    bool sheetParticipantLocked(uint32_t uid) const;
    int checkKvKeyLocked(const UserInfo& caller, uint32_t key) const;
    void storeKvLocked(uint32_t key, const std::string& value);
    // Ids of live board objects in the member's blocks; older blocks with none go back to the
    // free ids, their claim records with them.
    uint32_t heldObjectIdsLocked(uint32_t uid);
    // A block [first, end) of at most `count` free ids; false when none is left.
    bool takeObjectIdsLocked(uint32_t count, uint32_t* first, uint32_t* end);

    static constexpr uint32_t kObjectIdEnd = 0xFFFF;

    const uint32_t m_roomId;
    mutable std::mutex m_mutex;
    std::map<uint32_t, Member> m_members;
    std::unordered_map<uint32_t, uint32_t> m_identities;
    uint32_t m_defaultIdentity = IDENTITY_STUDENT;
    std::unordered_set<uint32_t> m_kicked;
    uint32_t m_roomMode = 0;
    bool m_classOver = false;
    int m_stageSeatCount = 6;
    std::map<uint32_t, std::string> m_kv;
    std::vector<std::pair<uint32_t, std::string>> m_ink;
    size_t m_inkLimit = 1000000;
    size_t m_inkBytes = 0;
    size_t m_inkByteLimit = 64u << 20;
    size_t m_keyLimit = 20000;
    size_t m_valueBytes = 0;
    size_t m_valueByteLimit = 64u << 20;
    size_t m_syncPortionBytes = 0;
    uint32_t m_singleIdCounter = 0;
    // Object ids nobody holds, as ranges first -> end; they go out again, lowest first.
    std::map<uint32_t, uint32_t> m_freeObjectIds{{0, kObjectIdEnd}};
    // The object id blocks [first, end) each member holds, by uid: a block is held while a board
    // object keyed inside it lives (its first id is the block's own claim record).
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> m_idBlocks;
    // Single ids granted to each member so far.
    std::unordered_map<uint32_t, uint32_t> m_singlesGranted;
    std::vector<uint32_t> m_micQueue;
    // State bits of members who left (or were here before a restart), given back when they
    // come back into the class; a kick takes them away for good.
    std::map<uint32_t, uint32_t> m_keptBits;
    IRoomSink* m_observer = nullptr;
};

} // namespace OrvixSdk
