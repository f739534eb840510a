#pragma once

#include <cstdint>

// Library-wide helpers: the log hook, the clock seam and the tunable intervals.
namespace ReliableSdk {

using LogCallback = void (*)(int level, const char* text);

// Formats one line (at most 1,023 characters) and hands it to the log callback.
void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_log_callback(LogCallback callback);
LogCallback log_callback();

// Monotonic milliseconds. Tests swap the source to step time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() const = 0;
};
// nullptr restores the steady clock. The clock must outlive every channel that uses it.
void set_clock(const Clock* clock);
int64_t monotonic_ms();

// Library time: whole seconds since the last reset of the origin (every reliable_init).
void reset_time_origin();
int64_t library_time();

// Intervals and limits of one channel; a frame copies default_timing() when made.
struct Timing {
    int hello_interval_s = 2;        // another hello when more than this has passed
    int hello_limit = 5;             // more hellos than this without an answer is an error
    int heartbeat_interval_s = 30;   // a heartbeat when more than this has passed
    int reconnect_interval_s = 2;    // pacing of reconnect attempts
    int reconnect_error_after = 120; // failed attempts beyond this raise on_error(1)
    int connect_timeout_s = 3;       // first connect
    int reconnect_timeout_s = 1;     // every reconnect attempt
    int idle_wait_ms = 30;           // worker's wait when there was nothing to do
    int heartbeat_answer_watch_s = 240;
    int max_frames_per_update = 256; // keeps one update step bounded
};
Timing& default_timing();

} // namespace ReliableSdk
