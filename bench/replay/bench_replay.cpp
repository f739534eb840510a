// A one-hour class record: 100,000 kept ink records from three writers, members
// coming and going and 2,000 key-value writes, spread over 3,600,000 ms.
// Measured, best of five: the plain read of the file into memory (the reference);
// opening it (reading, checking and decoding every record); the player from its
// start until the entry as of 0 is handed on; a seek to the middle until the entry
// as of then (members, 1,000 keys, 50,000 ink records) is handed on.

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replayplayer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace OrvixSdk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHourMs = 3600000;
constexpr int kInk = 100000;
constexpr int kKeys = 2000;
constexpr int kRounds = 5;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string segment(uint32_t n)
{
    std::string out(30, '\0');
    out[0] = 11;
    out[1] = 2;
    out[2] = 1;
    for (int i = 0; i < 4; ++i)
        out[8 + i] = char(n >> (8 * i));
    return out;
}

bool writeRecord(const std::string& path)
{
    ReplayWriter writer;
    ReplayHeader header;
    header.roomId = 4501;
    header.courseId = "bench-hour";
    header.startSecs = 1600000000;
    std::string error;
    if (!writer.open(path, header, &error))
        return false;
    // Events in time order: ink every 36 ms, a key write every 1.8 s, members joining early.
    for (uint32_t uid = 1; uid <= 30; ++uid) {
        RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
        add.user.uid = uid;
        add.user.identity = uid == 1 ? IDENTITY_TEACHER : IDENTITY_STUDENT;
        add.user.nick_name = "member " + std::to_string(uid);
        writer.append(uid * 1000, add);
    }
    int key = 0;
    for (int i = 0; i < kInk; ++i) {
        const uint32_t at = uint32_t(uint64_t(i) * kHourMs / kInk);
        RoomEvent ink = RoomEvent::make(RoomEventKind::GraphData, 1 + i % 3, 0, 1);
        ink.bytes = segment(uint32_t(i / 40));
        writer.append(at, ink);
        if (i % (kInk / kKeys) == 0) {
            RoomEvent kv = RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_SET, 0x01000000u + uint32_t(key % 1000));
            kv.bytes = "{\"type\":5,\"cw_id\":" + std::to_string(key % 1000) + ",\"page\":" + std::to_string(key) + "}";
            writer.append(at, kv);
            ++key;
        }
        if (i == kInk / 4 || i == kInk * 3 / 4) {
            RoomEvent del = RoomEvent::make(RoomEventKind::DelUser);
            del.user.uid = 30 - uint32_t(i * 4 / kInk);
            writer.append(at, del);
        }
    }
    return writer.finish(kHourMs);
}

// Counts what a player hands on and tells when a sync completion or a notice came.
struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    size_t inkSync = 0;
    int inkComplete = 0;
    int seekNotices = 0;

    void event(const RoomEvent& ev)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_ENTRY)
            ++inkSync;
        if (ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE)
            ++inkComplete;
        changed.notify_all();
    }
    bool waitComplete(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return inkComplete >= count; });
    }
};

} // namespace

int main()
{
    char folder[] = "/tmp/bench_replay_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/hour.rec";
    if (!writeRecord(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    double plain = 1e9, open = 1e9, start = 1e9, seek = 1e9;
    size_t fileBytes = 0, records = 0, inkAtMiddle = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t = Clock::now();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::string bytes;
        char buffer[1 << 16];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
        plain = std::min(plain, msSince(t));
        fileBytes = bytes.size();

        t = Clock::now();
        ReplayContent content;
        std::string error;
        if (!readReplayFile(path, &content, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        open = std::min(open, msSince(t));
        records = content.records.size();

        RoomParam param;
        param.uid = 88888888;
        param.replay = true;
        Counter counter;
        ReplayPlayer::setSpeed(0.001); // the clock barely moves: only reading and seeking count
        t = Clock::now();
        ReplayPlayer player(std::move(content), param);
        player.start([](std::function<void(IWBZoneEvent*)>) { return true; },
                     [&counter](const RoomEvent& ev) {
                         counter.event(ev);
                         return true;
                     });
        if (!counter.waitComplete(1))
            return 1;
        start = std::min(start, msSince(t));
        const size_t before = counter.inkSync;
        t = Clock::now();
        player.Seek(kHourMs / 2);
        if (!counter.waitComplete(2))
            return 1;
        seek = std::min(seek, msSince(t));
        inkAtMiddle = counter.inkSync - before;
        player.stop();
    }
    std::printf("record: %zu records, %.1f MB; entry at the middle holds %zu ink records\n", records,
                fileBytes / 1e6, inkAtMiddle);
    std::printf("plain read of the file      %8.2f ms (reference)\n", plain);
    std::printf("open (read, check, decode)  %8.2f ms  x%.1f\n", open, open / plain);
    std::printf("player start to first entry %8.2f ms  x%.1f\n", start, start / plain);
    std::printf("seek to the middle          %8.2f ms  x%.1f\n", seek, seek / plain);
    std::remove(path.c_str());
    rmdir(folder);
    return 0;
}
