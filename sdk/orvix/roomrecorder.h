#pragma once

// Records a room into a record file (sdk/orvix/replayfile.h) as its silent
// observer (RoomAuthority::attachObserver): what every member is told, at the
// time it is told, from attaching until the class is over, when it finishes
// the file by itself.

#include "sdk/orvix/replayfile.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace OrvixSdk {

class RoomRecorder : public IRoomSink {
public:
    // Milliseconds of a monotonic clock; the default is the steady clock.
    using Clock = std::function<int64_t()>;

    explicit RoomRecorder(Clock clock = Clock());
    ~RoomRecorder() override;

    // Creates the file; times count from here. A header without a start takes the time of day.
    bool start(const std::string& path, const ReplayHeader& header, std::string* error);
    // Goes on with a file a recorder left (recoverReplayFile read it): records go on after its
    // last whole one, their times counted from its start on the time of day (a restart's gap
    // included) and never below its last.
    bool resume(const std::string& path, const ReplayContent& content, size_t wholeEnd, std::string* error);
    // While set, what the room tells is let pass unwritten (a resumed file holds it already).
    void setSkipping(bool skipping);
    // Called with the room's lock held: only writes to the file.
    void deliver(const RoomEvent& event) override;
    // Writes the duration and closes the file; true once the file is complete and every
    // event was written.
    bool finish();
    bool isRecording() const;
    bool isFinished() const;
    size_t recordCount() const;
    // Why writing failed, once it did.
    std::string writeError() const;
    const std::string& path() const { return m_path; }

private:
    bool finishLocked();

    const Clock m_clock;
    mutable std::mutex m_mutex;
    ReplayWriter m_writer;
    std::string m_path;
    int64_t m_startMs = 0;
    bool m_finished = false;
    bool m_failed = false;
    bool m_skipping = false;
    std::string m_writeError;
};

} // namespace OrvixSdk
