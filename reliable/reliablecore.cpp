/*
 * Keeps the log hook, the clock source and the time origin in atomics, so that log and
 * library_time can be called from several threads without a lock.
 */
#include "reliablecore.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace ReliableSdk {

namespace {

std::atomic<LogCallback> g_log{nullptr};
std::atomic<const Clock*> g_clock{nullptr};
std::atomic<int64_t> g_origin_ms{0};

int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void set_log_callback(LogCallback callback)
{
    g_log.store(callback);
}

LogCallback log_callback()
{
    return g_log.load();
}

void log(int level, const char* format, ...)
{
    // Loaded once, so a hook cleared by another thread between the test and the call cannot lead
    // to a call through null.
    LogCallback callback = g_log.load();
    if (!callback)
        return;
    char line[1024] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer lines and always terminates within the buffer.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    callback(level, line);
}

void set_clock(const Clock* clock)
{
    g_clock.store(clock);
}

int64_t monotonic_ms()
{
    const Clock* clock = g_clock.load();
    return clock ? clock->now_ms() : steady_ms();
}

void reset_time_origin()
{
    g_origin_ms.store(monotonic_ms());
}

int64_t library_time()
{
    // Both readings must come from the same clock, so a set_clock needs a reset_time_origin after
    // it. The division drops fractions: 1,999 ms gives 1.
    const int64_t elapsed = monotonic_ms() - g_origin_ms.load();
    return elapsed / 1000;
}

Timing& default_timing()
{
    static Timing timing;
    return timing;
}

} // namespace ReliableSdk
