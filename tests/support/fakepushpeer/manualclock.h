/*
 * Installs itself as the reliable library's clock for as long as it lives, with a time that moves
 * only when advanced.
 */
#pragma once

// A hand-driven clock for the reliable library (needs reliable_internal).

#include "reliablecore.h"

#include <atomic>
#include <cstdint>

namespace VX::Test {

class ManualClock : public ReliableSdk::Clock {
public:
    ManualClock() { ReliableSdk::set_clock(this); }
    ~ManualClock() override { ReliableSdk::set_clock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    int64_t now_ms() const override { return m_ms.load(); }
    // Widened before multiplying: 3,000,000 seconds make 3,000,000,000 ms, too many for a 32-bit
    // int.
    void advanceSeconds(int seconds) { m_ms.fetch_add(int64_t(seconds) * 1000); }
    void advanceMs(int64_t ms) { m_ms.fetch_add(ms); }

private:
    std::atomic<int64_t> m_ms{1000000};
};

} // namespace VX::Test
