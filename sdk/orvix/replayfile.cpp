/*
 * Writes, reads and repairs room recordings, and rebuilds a room's state from their events.
 * ReplayWriter::open() writes a header marked unfinished, append() adds records in time order, and
 * finish() puts the real duration over the mark. A recording that was cut off keeps the mark:
 * parseReplay() refuses it, while recoverReplay() takes its good records and says where they end,
 * which is what resume() needs to go on. Both readers share parseRecords(), so they differ only in
 * how they treat a fault. ReplayRoomState sums up applied events and turns them into the events of
 * a fresh entry into the room.
 */
#include "sdk/orvix/replayfile.h"

#include "sdk/orvix/bigendian.h"

#include "sdk/orvix/replaymedia.h"
#include "sdk/orvix/roomframe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace OrvixSdk {

namespace {

// The whole Event frame's header: its length and kind byte.
constexpr size_t kFrameHeader = 5;

// A record carries the payload of one Event frame, so it shares the limit of such a frame to a
// member.
size_t maxRecordLength()
{
    return maxRoomFramePayload(RoomFrameDirection::ToMember, static_cast<uint8_t>(RoomFrameKind::Event));
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// Decides what a recording may contain, for writer and reader alike. Connect, KVSync and GraphSync
// are not among these kinds; entrySequence() creates them from the state.
bool isReplayKind(RoomEventKind kind)
{
    switch (kind) {
    case RoomEventKind::AddUser:
    case RoomEventKind::DelUser:
    case RoomEventKind::UserState:
    case RoomEventKind::RoomState:
    case RoomEventKind::CtrlMessage:
    case RoomEventKind::ChatMessage:
    case RoomEventKind::GraphData:
    case RoomEventKind::KVOp:
    case RoomEventKind::ClassOver:
        return true;
    default:
        return false;
    }
}

// The duration sits at byte 18, behind magic (4), version (2), room id (4) and start (8). open(),
// resume() and finish() depend on this place, so a change of the fields before it must be made
// there too.
std::string encodeReplayHeader(const ReplayHeader& header)
{
    std::string out;
    putU32(out, kReplayMagic);
    putU16(out, kReplayVersion);
    putU32(out, header.roomId);
    putU64(out, static_cast<uint64_t>(header.startSecs));
    putU32(out, header.durationMs);
    // Cut to the length the reader accepts; a longer id would make the file unreadable.
    const std::string id = header.courseId.substr(0, kReplayMaxCourseId);
    putU16(out, static_cast<uint16_t>(id.size()));
    out += id;
    return out;
}

// The frame's own head is dropped: the kind is the same for each record and the length is written
// again. A frame of 45 bytes gives a length of 40 and a record of 48.
std::string encodeReplayRecord(uint32_t timeMs, const RoomEvent& event)
{
    const std::string frame = encodeEvent(event);
    std::string out;
    putU32(out, timeMs);
    putU32(out, static_cast<uint32_t>(frame.size() - kFrameHeader));
    out.append(frame, kFrameHeader, std::string::npos);
    return out;
}

namespace {

// The header and the records. Recovering, an unfinished header is taken and the records end
// at the first fault instead of refusing the file; `wholeEnd` then says where.
bool parseRecords(const std::string& bytes, bool recovering, ReplayContent* out, size_t* wholeEnd,
                  std::string* error)
{
    if (bytes.empty())
        return fail(error, "empty file");
    BigEndianReader in(bytes);
    uint32_t magic = 0;
    uint16_t version = 0;
    if (!in.u32(&magic) || magic != kReplayMagic)
        return fail(error, "not a record file (magic)");
    if (!in.u16(&version) || version != kReplayVersion)
        return fail(error, "record file version " + std::to_string(version) + " not supported");
    ReplayContent content;
    uint64_t start = 0;
    uint16_t idLength = 0;
    if (!in.u32(&content.header.roomId) || !in.u64(&start) || !in.u32(&content.header.durationMs)
        || !in.u16(&idLength))
        return fail(error, "header cut short");
    content.header.startSecs = static_cast<int64_t>(start);
    if (idLength > kReplayMaxCourseId || !in.take(idLength, &content.header.courseId))
        return fail(error, "header cut short (course id)");
    // The mark stands in place of a duration, so only recovery accepts it.
    if (content.header.durationMs == kReplayUnfinished && !recovering)
        return fail(error, "the recording was never finished");
    // An unfinished recording has no known end, so any time below the mark is allowed.
    const uint32_t lastAllowed = content.header.durationMs == kReplayUnfinished ? kReplayUnfinished - 1
                                                                                 : content.header.durationMs;

    const size_t limit = maxRecordLength();
    uint32_t last = 0;
    std::string payload;
    // Starts right behind the header, so a file without a good record still has a place to go on
    // from.
    size_t end = in.pos();
    // Recovering, a fault ends the records where it begins.
    const auto fault = [&](const std::string& why) {
        // Strict reading returns false and the caller gives up. Recovery stores the reason but
        // returns true, so the caller leaves the loop and keeps the records so far; error can thus
        // be set although the parse succeeds.
        if (!recovering)
            return fail(error, why);
        if (error)
            *error = why;
        return true;
    };
    while (in.left() > 0) {
        const size_t at = in.pos();
        // The media section starts where the next record would, so its marker must be looked for
        // before the bytes are read as a time and a length.
        if (isReplayMediaMarker(bytes, at)) {
            content.mediaAt = at;
            break;
        }
        uint32_t timeMs = 0, length = 0;
        if (!in.u32(&timeMs) || !in.u32(&length)) {
            if (!fault("record head cut short at byte " + std::to_string(at)))
                return false;
            break;
        }
        if (length == 0 || length > limit) {
            if (!fault("record length " + std::to_string(length) + " out of bounds at byte " + std::to_string(at)))
                return false;
            break;
        }
        if (!in.take(length, &payload)) {
            if (!fault("record runs past the end at byte " + std::to_string(at)))
                return false;
            break;
        }
        // Equal times are fine; only going back is a fault.
        if (timeMs < last) {
            if (!fault("time goes back at byte " + std::to_string(at)))
                return false;
            break;
        }
        if (timeMs > lastAllowed) {
            if (!fault("record after the end of the recording at byte " + std::to_string(at)))
                return false;
            break;
        }
        RoomFrame frame;
        frame.kind = RoomFrameKind::Event;
        frame.payload = std::move(payload);
        ReplayRecord record;
        record.timeMs = timeMs;
        if (!decodeEvent(frame, &record.event)) {
            if (!fault("undecodable event at byte " + std::to_string(at)))
                return false;
            break;
        }
        if (!isReplayKind(record.event.kind)) {
            if (!fault("event kind " + std::to_string(int(record.event.kind)) + " not allowed at byte "
                       + std::to_string(at)))
                return false;
            break;
        }
        last = timeMs;
        content.records.push_back(std::move(record));
        // The string was moved from, so it is given a known empty value before the next record.
        payload = std::string();
        // Moves only after a record has passed every check, so a fault in the next one leaves it
        // at the end of the last good record.
        end = in.pos();
    }
    if (wholeEnd)
        *wholeEnd = content.mediaAt ? content.mediaAt : end;
    *out = std::move(content);
    return true;
}

// Adds the file to bytes, which may hold part of it when this fails.
bool readWhole(const std::string& path, std::string* bytes, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    char buffer[1 << 16];
    size_t n = 0;
    bool tooLarge = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before the append, so the string never grows beyond the limit.
        if (bytes->size() + n > kReplayMaxFileSize) {
            tooLarge = true;
            break;
        }
        bytes->append(buffer, n);
    }
    // Asked before fclose(), after which the stream may no longer be used.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge)
        return fail(error, "record file too large");
    if (readError)
        return fail(error, "cannot read " + path);
    return true;
}

} // namespace

bool parseReplay(const std::string& bytes, ReplayContent* out, std::string* error)
{
    return parseRecords(bytes, false, out, nullptr, error);
}

bool recoverReplay(const std::string& bytes, ReplayContent* out, size_t* wholeEnd, std::string* error)
{
    return parseRecords(bytes, true, out, wholeEnd, error);
}

bool recoverReplayFile(const std::string& path, ReplayContent* out, size_t* wholeEnd, std::string* error)
{
    std::string bytes;
    return readWhole(path, &bytes, error) && recoverReplay(bytes, out, wholeEnd, error);
}

bool readReplayFile(const std::string& path, ReplayContent* out, std::string* error)
{
    return readReplayFile(path, out, error, nullptr, nullptr);
}

// A damaged media section does not refuse the recording: the records are still returned with true,
// and mediaError, if given, tells why the media is absent.
bool readReplayFile(const std::string& path, ReplayContent* out, std::string* error, ReplayMedia* media,
                    std::string* mediaError)
{
    std::string bytes;
    if (!readWhole(path, &bytes, error))
        return false;
    ReplayContent content;
    if (!parseReplay(bytes, &content, error))
        return false;
    if (media && content.mediaAt > 0) {
        std::string why;
        if (!parseReplayMedia(bytes, content.mediaAt, content.header.durationMs, media, &why) && mediaError)
            *mediaError = why.empty() ? std::string("media section refused") : why;
    }
    *out = std::move(content);
    return true;
}

// ---------------------------------------------------------------------------

ReplayWriter::~ReplayWriter()
{
    // A writer dropped without finish() leaves an unfinished file no reader takes.
    if (m_file)
        std::fclose(m_file);
}

bool ReplayWriter::open(const std::string& path, const ReplayHeader& header, std::string* error)
{
    if (m_file)
        return fail(error, "already open");
    // An existing file at this path is emptied.
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return fail(error, "cannot create " + path + ": " + std::strerror(errno));
    // Each record reaches the system as it is written: a crash of the writer loses none.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    ReplayHeader unfinished = header;
    // The duration given in header is ignored; the mark stays until finish() replaces it.
    unfinished.durationMs = kReplayUnfinished;
    const std::string bytes = encodeReplayHeader(unfinished);
    m_lastTimeMs = 0;
    m_records = 0;
    m_writeError.clear();
    m_failed = std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size();
    if (m_failed) {
        // Noted before fclose(), which may change errno.
        noteWriteError();
        std::fclose(m_file);
        m_file = nullptr;
        return fail(error, "cannot write " + path + ": " + m_writeError);
    }
    return true;
}

void ReplayWriter::noteWriteError()
{
    // Keeps the first error, as later ones tend to be its consequences.
    if (m_writeError.empty())
        m_writeError = errno ? std::strerror(errno) : "write failed";
}

// Continues a recording after recoverReplay(), with the content and wholeEnd it returned for the
// same file.
bool ReplayWriter::resume(const std::string& path, const ReplayContent& content, size_t wholeEnd, std::string* error)
{
    if (m_file)
        return fail(error, "already open");
    const size_t headerEnd = kReplayHeaderFixed + std::min(content.header.courseId.size(), kReplayMaxCourseId);
    // A place inside the header, such as a wholeEnd still at 0, would cut the header itself.
    if (wholeEnd < headerEnd)
        return fail(error, "no header to go on from in " + path);
    // Opened for update, since "wb" would wipe the records that are to be kept.
    m_file = std::fopen(path.c_str(), "r+b");
    if (!m_file)
        return fail(error, "cannot reopen " + path + ": " + std::strerror(errno));
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    std::string unfinished;
    putU32(unfinished, kReplayUnfinished);
    // Cuts off everything behind the good records, including a media section, then marks the file
    // unfinished again so that another crash is recognised, and moves to the end for the next
    // append().
    const bool ok = ::ftruncate(fileno(m_file), off_t(wholeEnd)) == 0 && std::fseek(m_file, 4 + 2 + 4 + 8, SEEK_SET) == 0
                    && std::fwrite(unfinished.data(), 1, unfinished.size(), m_file) == unfinished.size()
                    && std::fseek(m_file, 0, SEEK_END) == 0;
    if (!ok) {
        std::fclose(m_file);
        m_file = nullptr;
        return fail(error, "cannot write " + path + ": " + std::strerror(errno));
    }
    // New records must not be earlier than the last one kept.
    m_lastTimeMs = content.records.empty() ? 0 : content.records.back().timeMs;
    m_records = content.records.size();
    m_failed = false;
    return true;
}

bool ReplayWriter::append(uint32_t timeMs, const RoomEvent& event)
{
    if (!m_file || m_failed || !isReplayKind(event.kind))
        return false;
    // A time that goes back is raised to the last one: 4990 after 5000 is written as 5000, because
    // a reader refuses falling times.
    const std::string record = encodeReplayRecord(std::max(timeMs, m_lastTimeMs), event);
    // What a reader would refuse is never written.
    if (record.size() - 8 > maxRecordLength())
        return false;
    RoomFrame frame;
    frame.kind = RoomFrameKind::Event;
    // The payload follows 8 bytes of time and length. It is decoded once as a reader would do it,
    // before anything reaches the file.
    frame.payload.assign(record, 8, std::string::npos);
    RoomEvent check;
    if (!decodeEvent(frame, &check))
        return false;
    if (std::fwrite(record.data(), 1, record.size(), m_file) != record.size()) {
        noteWriteError();
        // Part of the record may be in the file, so nothing more may follow it. Later calls fail,
        // and finish() leaves the unfinished mark, so recovery can cut the broken end.
        m_failed = true;
        return false;
    }
    m_lastTimeMs = std::max(timeMs, m_lastTimeMs);
    ++m_records;
    return true;
}

bool ReplayWriter::finish(uint32_t durationMs)
{
    if (!m_file)
        return false;
    std::string duration;
    // Never shorter than the last record's time, or the reader would refuse that record, and never
    // equal to the mark: 60000 with a last record at 61000 becomes 61000.
    putU32(duration, std::min(std::max(durationMs, m_lastTimeMs), kReplayUnfinished - 1));
    bool ok = !m_failed && std::fflush(m_file) == 0 && std::fseek(m_file, 4 + 2 + 4 + 8, SEEK_SET) == 0
              && std::fwrite(duration.data(), 1, duration.size(), m_file) == duration.size();
    if (!m_failed && !ok)
        noteWriteError();
    // fclose() stands first so that it runs even after a failure. The writer can then be opened
    // again.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok;
}

// ---------------------------------------------------------------------------

void ReplayRoomState::clear()
{
    m_members.clear();
    m_kv.clear();
    m_ink.clear();
    m_roomMode = 0;
}

void ReplayRoomState::apply(const RoomEvent& ev)
{
    switch (ev.kind) {
    case RoomEventKind::AddUser:
        // A repeated AddUser replaces the stored member along with its state bits.
        m_members[ev.user.uid] = ev.user;
        break;
    case RoomEventKind::DelUser:
        m_members.erase(ev.user.uid);
        break;
    case RoomEventKind::UserState: {
        auto it = m_members.find(ev.a);
        // A state change for someone who is not a member is ignored.
        if (it != m_members.end()) {
            // ev.b is a mask and ev.c says whether to set or clear it: bits 5 with mask 4 and c =
            // 0 become 1.
            if (ev.c)
                it->second.state_bits |= ev.b;
            else
                it->second.state_bits &= ~ev.b;
        }
        break;
    }
    case RoomEventKind::RoomState:
        m_roomMode = ev.b;
        break;
    case RoomEventKind::KVOp:
        if (ev.a == KV_OPERATION_SET)
            m_kv[ev.b] = ev.bytes;
        else if (ev.a == KV_OPERATION_DELETE)
            m_kv.erase(ev.b);
        break;
    case RoomEventKind::GraphData:
        // Kept in order of arrival, since ink is a list of strokes and not a map; events with
        // another ev.c leave it as it is.
        if (ev.c == 1)
            m_ink.emplace_back(ev.a, ev.bytes);
        break;
    default:
        break;
    }
}

// Gives the events in the order Connect, members, key values, ink. The state is only read, so this
// can be called at any point between apply() calls.
std::vector<RoomEvent> ReplayRoomState::entrySequence(const UserInfo& self) const
{
    std::vector<RoomEvent> out;
    // The 3 are Connect and the two COMPLETE events.
    out.reserve(m_members.size() + m_kv.size() + m_ink.size() + 3);
    out.push_back(RoomEvent::make(RoomEventKind::Connect, RESULT_OK, self.identity & 0xFF, self.state_bits,
                                  m_roomMode, ROOM_STATE_LIVE));
    for (const auto& entry : m_members) {
        // Connect already carries the entering user's own identity and state.
        if (entry.first == self.uid)
            continue;
        RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
        add.user = entry.second;
        out.push_back(std::move(add));
    }
    for (const auto& entry : m_kv) {
        RoomEvent kv = RoomEvent::make(RoomEventKind::KVSync, SYNC_STATUS_ENTRY, entry.first);
        kv.bytes = entry.second;
        out.push_back(std::move(kv));
    }
    // Sent even when there were no entries, so the receiver still learns that this part is over.
    out.push_back(RoomEvent::make(RoomEventKind::KVSync, SYNC_STATUS_COMPLETE));
    for (const auto& record : m_ink) {
        RoomEvent ink = RoomEvent::make(RoomEventKind::GraphSync, SYNC_STATUS_ENTRY, record.first);
        ink.bytes = record.second;
        out.push_back(std::move(ink));
    }
    out.push_back(RoomEvent::make(RoomEventKind::GraphSync, SYNC_STATUS_COMPLETE));
    return out;
}

} // namespace OrvixSdk
