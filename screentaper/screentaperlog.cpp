/*
 * Turns printf-style messages into UTF-32 text for one process-wide callback kept in an atomic.
 * Log forwards to LogV, which formats into a stack buffer, converts the bytes with Utf8ToWide and
 * calls the callback on the calling thread. FFmpeg's messages take the same path once
 * InstallFfmpegLogHandler has run, because its handler maps the level and then calls Log.
 */
#include "screentaperlog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace MediaFileRecorder {

namespace {

constexpr size_t kLogBufferSize = 4096;

std::atomic<LogCallback> g_callback{nullptr};

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // they fall through to 0 like stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

void ffmpegLogHandler(void* context, int level, const char* format, va_list args)
{
    // FFmpeg leaves level filtering to a custom handler. Its levels grow with verbosity, so a
    // larger number than the current setting means the message is unwanted.
    if (level > av_log_get_level() || !g_callback.load())
        return;
    SDK_LOG_LEVEL mapped;
    if (level <= AV_LOG_ERROR)
        mapped = SDK_LOG_ERROR;
    else if (level == AV_LOG_WARNING)
        mapped = SDK_LOG_WARNING;
    else if (level == AV_LOG_INFO)
        mapped = SDK_LOG_INFO;
    else if (level > AV_LOG_INFO)
        mapped = SDK_LOG_DEBUG;
    else
        return; // between warning and information: dropped
    char line[kLogBufferSize];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    // The finished line goes in as an argument, since a percent sign inside it would otherwise be
    // read as a conversion.
    Log(mapped, "%s", line);
}

} // namespace

std::wstring Utf8ToWide(const char* text, size_t length, bool cut)
{
    std::wstring out;
    // Each input byte yields at most one wide character, so this reservation is enough.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        const int n = sequenceLength(lead);
        if (n == 1) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        if (n == 0) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        if (i + n > length) {
            // Broken off by the end: a cut leaves it out, anything else is a bad byte.
            bool continuationsOk = true;
            for (size_t k = i + 1; k < length; ++k)
                continuationsOk = continuationsOk && (bytes[k] & 0xC0) == 0x80;
            if (cut && continuationsOk)
                break;
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        // The mask strips the length bits from the lead. For E2 82 AC, n is 3 and the mask 0x0F,
        // so cp runs 0x2, 0x82, 0x20AC.
        char32_t cp = lead & (0xFF >> (n + 1));
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char c = bytes[i + k];
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are refused.
        static const char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMinimum[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        // Only the lead byte is consumed, so the bytes behind it are examined afresh: E2 41 42
        // becomes U+FFFD, A, B.
        if (!ok) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return out;
}

void LogV(SDK_LOG_LEVEL level, const char* format, va_list args)
{
    // Loaded once, so the test and the call use the same pointer even if SetLogCallback runs in
    // between. A replaced callback can therefore still receive a message already under way.
    const LogCallback callback = g_callback.load();
    if (!callback || !format)
        return;
    char buffer[kLogBufferSize];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return;
    // vsnprintf returns the length it wanted, not what it stored. A 5000-byte message gives length
    // 4095 with cut set, so a character split at the end is left out.
    const size_t length = std::min(static_cast<size_t>(written), kLogBufferSize - 1);
    const std::wstring wide = Utf8ToWide(buffer, length, static_cast<size_t>(written) > length);
    callback(level, wide.c_str());
}

void Log(SDK_LOG_LEVEL level, const char* format, ...)
{
    if (!g_callback.load())
        return;
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

LogCallback CurrentLogCallback()
{
    return g_callback.load();
}

void SetLogCallback(LogCallback callback)
{
    g_callback.store(callback);
}

void InstallFfmpegLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLogHandler); });
}

} // namespace MediaFileRecorder
