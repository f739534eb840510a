#pragma once

// Millisecond clock behind the writer's recorded time; tests hand in their own.

#include <cstdint>

namespace MediaFileRecorder {

class RecorderClock {
public:
    virtual ~RecorderClock() = default;
    virtual int64_t NowMs() const = 0;
};

// Monotonic: a clock set back never moves the recorded time.
const RecorderClock& SteadyRecorderClock();

} // namespace MediaFileRecorder
