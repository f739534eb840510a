#pragma once

// Our record file of a class: what a silent observer of the room received,
// with the time each piece came, so a player can hand a client the same
// events again.
//
// All integers are big-endian, as on the room's wire.
//
//   header
//     u32  magic 0x56585250 ("VXRP")
//     u16  version (1)
//     u32  room id
//     i64  start of the recording, seconds since 1970 (UTC)
//     u32  duration in milliseconds; 0xFFFFFFFF while the recorder still writes
//     u16  length of the course id, then its bytes (UTF-8, at most 1024)
//   records, up to the end of the file
//     u32  milliseconds since the start; never less than the record before,
//          never more than the duration
//     u32  length L of what follows (1 up to the transport's largest event payload)
//     L    one room event exactly as the room transport encodes the payload of an
//          Event frame (sdk/orvix/roomframe.h: the kind byte and the event's fields)
//
// Only the kinds an observer keeps are allowed: AddUser, DelUser, UserState,
// RoomState, CtrlMessage, ChatMessage, GraphData, KVOp and ClassOver. In a
// GraphData record `c` is 1 when the room kept the ink record in its history
// (a pointer move is not kept). The state of the room when the recording
// began comes first, at time 0, as records of the same kinds. ClassOver marks
// where the class ended; a player ends there without handing it on.
//
// After the records a file may hold the class's sound and pictures
// (sdk/orvix/replaymedia.h); its marker ends the records, and the events are
// read the same with or without it.
//
// The writer hands each record to the system as it comes, so a writer that
// dies loses at most the record it was writing. A file so left (its header
// still "unfinished", maybe a record cut short at its end) is read back with
// recoverReplayFile and written on from its last whole record.
//
// A reader takes a file only whole: a wrong magic or version, a header cut
// short, an unfinished file, a record running past the end or over the
// limit, time going back or past the duration, or an event that does not
// decode or is of another kind, and nothing of the file is used.

#include "sdk/orvix/roomevent.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace OrvixSdk {

constexpr uint32_t kReplayMagic = 0x56585250; // "VXRP"
constexpr uint16_t kReplayVersion = 1;
constexpr uint32_t kReplayUnfinished = 0xFFFFFFFFu;
constexpr size_t kReplayMaxCourseId = 1024;
// Fixed part of the header, before the course id's bytes.
constexpr size_t kReplayHeaderFixed = 4 + 2 + 4 + 8 + 4 + 2;
// The largest file a reader takes whole into memory.
constexpr uint64_t kReplayMaxFileSize = uint64_t(1) << 31;

struct ReplayHeader {
    uint32_t roomId = 0;
    int64_t startSecs = 0;
    uint32_t durationMs = 0;
    std::string courseId;
};

struct ReplayRecord {
    uint32_t timeMs = 0;
    RoomEvent event;
};

struct ReplayContent {
    ReplayHeader header;
    std::vector<ReplayRecord> records;
    // Where the media section begins in the file's bytes; 0 when there is none.
    size_t mediaAt = 0;
};

// Whether a record file may hold events of this kind.
bool isReplayKind(RoomEventKind kind);

// The bytes of one record, and of a whole header.
std::string encodeReplayHeader(const ReplayHeader& header);
std::string encodeReplayRecord(uint32_t timeMs, const RoomEvent& event);

// Reads a whole file's bytes; false with the reason, and `out` untouched, on any fault.
bool parseReplay(const std::string& bytes, ReplayContent* out, std::string* error);
bool readReplayFile(const std::string& path, ReplayContent* out, std::string* error);
// The same, and the media section into `media` when there is one; a section refused whole
// leaves `media` empty with the reason in `mediaError`, and the events are read all the same.
struct ReplayMedia;
bool readReplayFile(const std::string& path, ReplayContent* out, std::string* error, ReplayMedia* media,
                    std::string* mediaError);

// A file a writer left, finished or not: its header and the records that are whole, up to the
// first that is cut short or does not read, or up to its media. `wholeEnd` is the byte after
// the last of them. False only when the header itself is not whole.
bool recoverReplay(const std::string& bytes, ReplayContent* out, size_t* wholeEnd, std::string* error);
bool recoverReplayFile(const std::string& path, ReplayContent* out, size_t* wholeEnd, std::string* error);

// Writes a record file: the header at open, records as they come, the
// duration at finish. Not thread-safe: one owner calls it.
class ReplayWriter {
public:
    ReplayWriter() = default;
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    // Creates (replaces) the file; the header says "unfinished" until finish().
    bool open(const std::string& path, const ReplayHeader& header, std::string* error);
    // Reopens a file recoverReplayFile read, to write on after its last whole record: what
    // followed it (a record cut short, a media section) is cut off, and the header says
    // "unfinished" again until finish().
    bool resume(const std::string& path, const ReplayContent& content, size_t wholeEnd, std::string* error);
    bool isOpen() const { return m_file != nullptr; }
    // Times below the last one written are raised to it; false for a kind no
    // record file holds, an event that does not fit, or a write that failed.
    bool append(uint32_t timeMs, const RoomEvent& event);
    // Writes the duration (at least the last record's time) and closes the file.
    bool finish(uint32_t durationMs);
    uint32_t lastTimeMs() const { return m_lastTimeMs; }
    size_t recordCount() const { return m_records; }
    // Why the last write failed (the system's words); empty while none did.
    const std::string& writeError() const { return m_writeError; }

private:
    void noteWriteError();

    std::FILE* m_file = nullptr;
    std::string m_writeError;
    uint32_t m_lastTimeMs = 0;
    size_t m_records = 0;
    bool m_failed = false;
};

// The room as a member entering at some moment of a recording would find it,
// folded from the records up to then.
class ReplayRoomState {
public:
    void apply(const RoomEvent& event);
    void clear();

    // The events a member entering now receives, as the room sends them:
    // the connect notice for `self` (observer), the other members, the full
    // key-value image and the ink history, each closed by its completion mark.
    std::vector<RoomEvent> entrySequence(const UserInfo& self) const;

    const std::map<uint32_t, UserInfo>& members() const { return m_members; }
    const std::map<uint32_t, std::string>& values() const { return m_kv; }
    const std::vector<std::pair<uint32_t, std::string>>& ink() const { return m_ink; }
    uint32_t roomMode() const { return m_roomMode; }

private:
    std::map<uint32_t, UserInfo> m_members;
    std::map<uint32_t, std::string> m_kv;
    std::vector<std::pair<uint32_t, std::string>> m_ink;
    uint32_t m_roomMode = 0;
};

} // namespace OrvixSdk
