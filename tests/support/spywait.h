#pragma once

#include "testtime.h"

#include <QObject>
#include <QSignalSpy>
#include <QtTest/qtestsystem.h>

namespace VX::Test {

// Waits until `spy` holds at least `count` signals. QSignalSpy::wait only sees signals that come
// after it starts, so one emitted by another thread just before the wait would be missed.
inline bool waitForSignals(const QSignalSpy& spy, int count = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&spy, count] { return spy.count() >= count; }, scaledTimeout(timeoutMs));
}

// Counts a signal on the thread that made it, however many threads emit it. QSignalSpy records
// on the emitting thread, so a spy on a signal of the room library's threads is written there
// while this thread reads it; here each emission is queued to this thread and counted by it.
class QueuedSignalCount : public QObject {
public:
    template <typename Sender, typename Signal>
    QueuedSignalCount(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

inline bool waitForSignals(const QueuedSignalCount& counted, int count = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&counted, count] { return counted.count() >= count; }, scaledTimeout(timeoutMs));
}

} // namespace VX::Test
