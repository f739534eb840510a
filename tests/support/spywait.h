#pragma once

#include "testtime.h"

#include <QSignalSpy>
#include <QtTest/qtestsystem.h>

namespace VX::Test {

// Waits until `spy` holds at least `count` signals. QSignalSpy::wait only sees signals that come
// after it starts, so one emitted by another thread just before the wait would be missed.
inline bool waitForSignals(const QSignalSpy& spy, int count = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&spy, count] { return spy.count() >= count; }, scaledTimeout(timeoutMs));
}

} // namespace VX::Test
