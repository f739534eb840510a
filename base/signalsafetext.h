#pragma once

#include <cstddef>
#include <cstdint>

namespace VX {

// A fixed buffer that formats text without allocating, for use inside signal handlers.
class SignalSafeText {
public:
    SignalSafeText(char* buffer, size_t size);

    SignalSafeText& append(const char* text);
    SignalSafeText& append(const char* text, size_t length);
    // Decimal, left-padded with zeros to at least `width` digits.
    SignalSafeText& appendNumber(long long value, int width = 0);
    SignalSafeText& appendHex(uintptr_t value);

    const char* data() const { return m_buffer; }
    size_t size() const { return m_length; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
};

struct SignalSafeTime {
    int year, month, day, hour, minute, second, millisecond;
};

// Local time from the offset to UTC captured by CaptureLocalTimeOffset (no time-zone lookups).
SignalSafeTime SignalSafeLocalTime();
void CaptureLocalTimeOffset();

// Writes all bytes, retrying on short writes and interrupts.
bool SignalSafeWriteAll(int fd, const char* data, size_t length);

} // namespace VX
