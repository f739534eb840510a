#pragma once

// Milliseconds of the monotonic clock, for measuring intervals.

#include <chrono>
#include <cstdint>

namespace OrvixSdk {

inline int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace OrvixSdk
