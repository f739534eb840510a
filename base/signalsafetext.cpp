/*
 * Formats text, numbers and the wall-clock time into memory the caller supplies and writes bytes
 * with plain write calls, so a signal handler needs no heap, stdio or time-zone lookup.
 * CaptureLocalTimeOffset has to run earlier, in normal code, because localtime_r may take locks.
 * It leaves its result in one atomic that SignalSafeLocalTime adds to the clock; until then that
 * time is UTC.
 */
#include "base/signalsafetext.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace VX {

namespace {
std::atomic<long> g_utcOffsetSeconds{0};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int& year, int& month, int& day)
{
    // Moves day 0 to 0000-03-01, so a leap day is the last day of its year. For 1970-01-01, z = 0
    // gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 1969 + 1.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2));
}
} // namespace

SignalSafeText::SignalSafeText(char* buffer, size_t size) : m_buffer(buffer), m_capacity(size)
{
    if (m_capacity > 0)
        m_buffer[0] = '\0';
}

SignalSafeText& SignalSafeText::append(const char* text, size_t length)
{
    if (m_capacity == 0)
        return *this;
    // One byte stays reserved for the terminator, so text that does not fit is cut without notice.
    const size_t room = m_capacity - 1 - m_length;
    const size_t n = length < room ? length : room;
    memcpy(m_buffer + m_length, text, n);
    m_length += n;
    m_buffer[m_length] = '\0';
    return *this;
}

SignalSafeText& SignalSafeText::append(const char* text) { return append(text, strlen(text)); }

SignalSafeText& SignalSafeText::appendNumber(long long value, int width)
{
    char digits[32];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest long long, whose positive value
    // does not fit the signed type.
    unsigned long long v = negative ? 0ull - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 30);
    // The width counts digits without the sign: -5 with width 3 gives "-005".
    while (n < width && n < 30)
        digits[n++] = '0';
    if (negative)
        append("-", 1);
    while (n > 0)
        append(&digits[--n], 1);
    return *this;
}

SignalSafeText& SignalSafeText::appendHex(uintptr_t value)
{
    char digits[2 * sizeof(uintptr_t)];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value && n < int(sizeof(digits)));
    append("0x", 2);
    while (n > 0)
        append(&digits[--n], 1);
    return *this;
}

void CaptureLocalTimeOffset()
{
    const time_t now = time(nullptr);
    struct tm local;
    // If the conversion fails, the former offset stays.
    if (localtime_r(&now, &local))
        g_utcOffsetSeconds.store(local.tm_gmtoff);
}

SignalSafeTime SignalSafeLocalTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long local = (long long)ts.tv_sec + g_utcOffsetSeconds.load();
    long long days = local / 86400;
    long long rest = local % 86400;
    // Division truncates towards zero, so a time before 1970 needs a step back: -1 becomes day -1,
    // second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    SignalSafeTime t{};
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    t.millisecond = int(ts.tv_nsec / 1000000);
    return t;
}

bool SignalSafeWriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            // An interrupted call wrote nothing and is repeated; on any other error part of the
            // data may already be out.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace VX
