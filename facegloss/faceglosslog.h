#pragma once

#include "facegloss.h"

namespace FaceBeauty {

// The process-wide log callback (null silences the library).
void set_log_callback(Facegloss::LogCallback callback);

// Formats printf-style into 4096 bytes (longer texts are cut) and hands the text to the callback.
void write_log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace FaceBeauty
