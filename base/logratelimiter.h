#pragma once

#include <QElapsedTimer>

namespace VX {

// Keeps a log line about something that can repeat quickly (bad records from peers, full
// queues) to one per interval: every occurrence is counted, and the line that gets through
// carries the count since the last one. One thread only.
class LogRateLimiter {
public:
    explicit LogRateLimiter(int intervalMs = 5000) : m_intervalMs(intervalMs) {}

    // Counts one occurrence; true when a line may be written now, with *count (when given)
    // set to the occurrences it stands for.
    bool tick(int* count = nullptr)
    {
        ++m_pending;
        if (m_clock.isValid() && m_clock.elapsed() < m_intervalMs)
            return false;
        if (count)
            *count = m_pending;
        m_pending = 0;
        m_clock.start();
        return true;
    }

    void setInterval(int ms) { m_intervalMs = ms; }
    // Starts afresh: the next occurrence is logged at once.
    void reset()
    {
        m_pending = 0;
        m_clock.invalidate();
    }

private:
    int m_intervalMs;
    int m_pending = 0;
    QElapsedTimer m_clock;
};

} // namespace VX
