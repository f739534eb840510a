#pragma once

#include "localservice/media/januslink.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

namespace LocalService {

// Keeps the server's sessions alive: each gets a keepalive once a round, the round's sends
// spread over its first half so that a server reading its socket slowly is not flooded; what
// the socket takes nothing of is tried again a step later, and a session that was not sent its
// keepalive in a whole round, or whose keepalive failed, is reported.
class JanusKeepAlive : public QObject {
    Q_OBJECT
public:
    // The sessions to keep alive at a round's start, and whether one still is when its turn comes.
    using Sessions = std::function<QList<quint64>()>;
    using Wanted = std::function<bool(quint64 session)>;

    explicit JanusKeepAlive(JanusLink& link, QObject* parent = nullptr);
    void start(int roundMs, Sessions sessions, Wanted wanted);
    void stop();

    struct Counts {
        quint64 sent = 0;
        quint64 answered = 0;
        quint64 waitedForRoom = 0; // sends put off to the next step: the socket was full
        quint64 failed = 0;
    };
    Counts counts() const { return m_counts; }
    // How long a keepalive's answer is waited for.
    int answerTimeoutMs = 3000;
    // The sends of a round are spread in steps this far apart.
    static constexpr int kStepMs = 20;

signals:
    void failed(quint64 session, const QString& why);
    // A round ended in which a send was put off or a keepalive failed (see counts()).
    void troubledRound();

private:
    void beginRound();
    void sendDue();
    void fail(quint64 session, const QString& why);

    JanusLink& m_link;
    Sessions m_sessions;
    Wanted m_wanted;
    QTimer m_round;
    QTimer m_step;
    std::deque<quint64> m_due;
    QSet<quint64> m_dueSet;
    int m_perStep = 1;
    int m_leftThisStep = 0; // with what a full socket held back
    Counts m_counts;
    Counts m_countsAtRound;
    bool m_roundBegun = false;
};

} // namespace LocalService
