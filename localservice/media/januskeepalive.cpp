/*
 * Works in rounds driven by two timers: m_round collects the sessions that are due, and m_step
 * sends them in small portions through the link. m_due keeps the sending order while m_dueSet
 * prevents duplicates, so the two have to change together. A full socket leaves the session at the
 * front and its share unspent, and the next step takes up both. Answers come back later through a
 * callback that updates the counts or reports the failure.
 */
#include "localservice/media/januskeepalive.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace LocalService {

JanusKeepAlive::JanusKeepAlive(JanusLink& link, QObject* parent)
    : QObject(parent)
    , m_link(link)
{
    connect(&m_round, &QTimer::timeout, this, &JanusKeepAlive::beginRound);
    connect(&m_step, &QTimer::timeout, this, [this] {
        // What a full socket held back is owed on top.
        m_leftThisStep = std::min(m_leftThisStep + m_perStep, int(m_due.size()));
        sendDue();
    });
}

void JanusKeepAlive::start(int roundMs, Sessions sessions, Wanted wanted)
{
    // Drops the queue of an earlier run before its callbacks are replaced. The first keepalives go
    // out one roundMs from now, not at once.
    stop();
    m_sessions = std::move(sessions);
    m_wanted = std::move(wanted);
    m_round.start(roundMs);
}

void JanusKeepAlive::stop()
{
    m_round.stop();
    m_step.stop();
    m_due.clear();
    m_dueSet.clear();
    m_leftThisStep = 0;
    m_roundBegun = false;
}

void JanusKeepAlive::beginRound()
{
    // What the last round could not send is late now.
    for (const quint64 session : m_due)
        if (m_wanted(session))
            fail(session, QStringLiteral("no keepalive could be sent to the media server in a whole round"));
    // The first round has no earlier one to compare with. The failures just reported above still
    // belong to the ended round, because the snapshot is taken after this test.
    if (m_roundBegun
        && (m_counts.waitedForRoom != m_countsAtRound.waitedForRoom || m_counts.failed != m_countsAtRound.failed))
        emit troubledRound();
    m_roundBegun = true;
    m_countsAtRound = m_counts;
    for (const quint64 session : m_sessions()) {
        // A session left over from the last round keeps its earlier place and is not queued twice.
        if (!m_dueSet.contains(session)) {
            m_due.push_back(session);
            m_dueSet.insert(session);
        }
    }
    // Spread over the first half of the round: the second is left for sends put off.
    const int steps = std::max(1, m_round.interval() / 2 / kStepMs);
    // Rounded up so the queue fits in the steps: a round of 20000 ms has 500 steps, and 1200
    // sessions give (1200 + 499) / 500 = 3 a step, done after 400 steps or 8 seconds.
    m_perStep = std::max(1, (int(m_due.size()) + steps - 1) / steps);
    m_leftThisStep = std::min(m_leftThisStep + m_perStep, int(m_due.size()));
    m_step.start(kStepMs);
    sendDue();
}

void JanusKeepAlive::sendDue()
{
    if (!m_link.isOpen()) {
        // The server is gone with its sessions.
        m_due.clear();
        m_dueSet.clear();
    }
    while (m_leftThisStep > 0 && !m_due.empty()) {
        const quint64 session = m_due.front();
        // A session that ended while queued is dropped without using up the step's share.
        if (!m_wanted(session)) {
            m_due.pop_front();
            m_dueSet.remove(session);
            continue;
        }
        // The answer may arrive after this object is destroyed; the guarded pointer is then null.
        const QPointer<JanusKeepAlive> self(this);
        const JanusLink::Sent sent = m_link.callWhenRoom(
            {{QStringLiteral("janus"), QStringLiteral("keepalive")}, {QStringLiteral("session_id"), double(session)}},
            JanusLink::Wait::Answer, answerTimeoutMs, [self, session](const QJsonObject&, const QString& error) {
                if (!self)
                    return;
                if (error.isEmpty())
                    ++self->m_counts.answered;
                else if (self->m_wanted(session))
                    self->fail(session, error);
            });
        // The link did not call the callback in this case, so nothing is counted as failed and the
        // session stays queued.
        if (sent == JanusLink::Sent::Full) {
            // Tried again in the next step, once the server has read some of what waits.
            ++m_counts.waitedForRoom;
            return;
        }
        m_due.pop_front();
        m_dueSet.remove(session);
        --m_leftThisStep;
        if (sent == JanusLink::Sent::Yes)
            ++m_counts.sent;
    }
    if (m_due.empty()) {
        m_step.stop();
        m_leftThisStep = 0;
    }
}

void JanusKeepAlive::fail(quint64 session, const QString& why)
{
    // Counted before the signal, so a slot that reads counts() sees this failure included.
    ++m_counts.failed;
    emit failed(session, why);
}

} // namespace LocalService
