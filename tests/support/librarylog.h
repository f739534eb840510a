#pragma once

// The room library's log in a test, kept for checks and failure messages: its log callback
// (IZoneFrame::Init takes captureLog) and the media engine's (testLog in mediatestsupport.h)
// keep their lines here. Header-only.

#include <QString>
#include <QStringList>

#include <mutex>

namespace VX::Test {

namespace LibraryLogDetail {
inline std::mutex& mutex()
{
    static std::mutex m;
    return m;
}
inline QStringList& lines()
{
    static QStringList l;
    return l;
}
} // namespace LibraryLogDetail

inline void captureLog(int, const char* text)
{
    std::lock_guard<std::mutex> lock(LibraryLogDetail::mutex());
    LibraryLogDetail::lines() << QString::fromUtf8(text);
}

// Everything kept so far.
inline QStringList loggedLines()
{
    std::lock_guard<std::mutex> lock(LibraryLogDetail::mutex());
    return LibraryLogDetail::lines();
}

// The same, a line each.
inline QString logged() { return loggedLines().join(QLatin1Char('\n')); }

// Forgets what was kept, for the next test function.
inline void clearLog()
{
    std::lock_guard<std::mutex> lock(LibraryLogDetail::mutex());
    LibraryLogDetail::lines().clear();
}

} // namespace VX::Test
