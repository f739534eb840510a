#pragma once

#include "testtime.h"

#include <QObject>
#include <QSignalSpy>
#include <QVariant>
#include <QtTest/qtestsystem.h>

#include <type_traits>

namespace VX::Test {

// Waits until `spy` holds at least `count` signals. QSignalSpy::wait only sees signals that come
// after it starts, so one emitted by another thread just before the wait would be missed.
inline bool waitForSignals(const QSignalSpy& spy, int count = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&spy, count] { return spy.count() >= count; }, scaledTimeout(timeoutMs));
}

// Records a signal on the thread that made this spy, however many threads emit it. QSignalSpy
// records on the emitting thread, so a spy on a signal of the room library's threads is written
// there while this thread reads it; here each emission is queued to this thread and kept by it.
class QueuedSignalSpy : public QObject {
public:
    template <typename Sender, typename... Args>
    QueuedSignalSpy(const Sender* sender, void (Sender::*signal)(Args...))
    {
        connect(
            sender, signal, this,
            [this](std::decay_t<Args>... args) { m_calls.append(QVariantList{QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }
    int count() const { return m_calls.size(); }
    const QVariantList& at(int i) const { return m_calls.at(i); }

private:
    QList<QVariantList> m_calls;
};

inline bool waitForSignals(const QueuedSignalSpy& spy, int count = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&spy, count] { return spy.count() >= count; }, scaledTimeout(timeoutMs));
}

} // namespace VX::Test
