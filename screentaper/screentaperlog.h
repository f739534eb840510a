#pragma once

// The process-wide log callback every part of the library writes through.

#include "screentaper.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace MediaFileRecorder {

// Formats one message (cut at 4095 bytes) and hands it to the callback as UTF-32.
// Nothing is formatted while no callback is set.
void Log(SDK_LOG_LEVEL level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogV(SDK_LOG_LEVEL level, const char* format, va_list args);

LogCallback CurrentLogCallback();

// UTF-8 to UTF-32. Bad bytes become U+FFFD; with cut set, a sequence broken
// off by the end of the text is left out instead.
std::wstring Utf8ToWide(const char* text, size_t length, bool cut);

// Routes FFmpeg's own log through the callback; safe to call more than once.
void InstallFfmpegLogHandler();

} // namespace MediaFileRecorder
