/*
 * Formats log messages and hands them to one process-wide callback, on the thread that logs.
 */
#include "faceglosslog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace FaceBeauty {

namespace {
std::atomic<Facegloss::LogCallback> g_callback{nullptr};
} // namespace

void set_log_callback(Facegloss::LogCallback callback)
{
    g_callback.store(callback);
}

void write_log(LogLevel level, const char* format, ...)
{
    // Read once, so a callback cleared by another thread after the check cannot become a null
    // call.
    const Facegloss::LogCallback callback = g_callback.load();
    if (!callback)
        return;
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    callback(level, text);
}

} // namespace FaceBeauty
