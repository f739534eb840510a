#include "localservice/media/publisherstreams.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace LocalService {

bool PublisherStreams::take(const QJsonValue& reported, bool offered, int maxStreams)
{
    if (reported.isUndefined() && !offered)
        return true;
    if (!reported.isArray() || reported.toArray().size() > maxStreams)
        return false;
    // The server keeps the streams of m-lines an offer leaves out: only those it reports are
    // taken anew.
    QMap<int, Stream> streams = m_streams;
    QSet<int> reportedLines;
    for (const QJsonValue& value : reported.toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue line = entry.value(QLatin1String("mindex"));
        const QJsonValue mid = entry.value(QLatin1String("mid"));
        if (!line.isDouble() || line.toDouble() < 0 || line.toDouble() >= maxStreams
            || line.toDouble() != double(int(line.toDouble())) || !mid.isString() || mid.toString().isEmpty()
            || mid.toString().size() > kMaxMid || reportedLines.contains(line.toInt()))
            return false;
        reportedLines.insert(line.toInt());
        const auto held = streams.find(line.toInt());
        if (held == streams.end()) {
            // A new m-line: the server makes its stream sending.
            streams.insert(line.toInt(), Stream {mid.toString(), m_nextVersion++});
            continue;
        }
        // The same stream as before keeps what was confirmed of it, unless an offer came.
        if (!offered && held->mid == mid.toString())
            continue;
        // The server keeps the state of an m-line's stream across offers and renames; a
        // moderate on its way under its old or new mid may land on it.
        const bool mayBeMuted = held->mayBeMuted || m_asking.contains(held->mid) || m_asking.contains(mid.toString());
        *held = Stream {mid.toString(), m_nextVersion++, mayBeMuted};
    }
    // Every offer may change any stream: all are asked again.
    if (offered) {
        for (auto it = streams.begin(); it != streams.end(); ++it)
            if (!reportedLines.contains(it.key()))
                *it = Stream {it->mid, m_nextVersion++, it->mayBeMuted || m_asking.contains(it->mid)};
    }
    m_streams = streams;
    // A mid the server holds twice reaches one of the two streams only.
    QSet<QString> mids;
    for (const Stream& stream : qAsConst(m_streams)) {
        if (mids.contains(stream.mid))
            return false;
        mids.insert(stream.mid);
    }
    return m_streams.size() <= maxStreams;
}

// Answers on their way still name a mid: it stays asked until they come.
void PublisherStreams::clear() { m_streams.clear(); }

std::vector<PublisherStreams::Ref> PublisherStreams::toModerate(bool mute)
{
    std::vector<Ref> out;
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        if (m_asking.size() >= kMaxAsking)
            break;
        if (m_asking.contains(it->mid) || !(mute ? it->maySend : it->mayBeMuted) || it->failures >= kTries)
            continue;
        m_asking.insert(it->mid);
        out.push_back({it.key(), it->mid, it->version});
    }
    return out;
}

PublisherStreams::Answer PublisherStreams::answered(const Ref& ref, bool mute, const QString& error, bool hopeless)
{
    m_asking.remove(ref.mid);
    const auto it = m_streams.find(ref.mindex);
    if (it == m_streams.end() || it->version != ref.version || it->mid != ref.mid) {
        // Taken by the server, it moderated whatever stream had the mid then: perhaps the one
        // that has it now.
        if (error.isEmpty()) {
            for (Stream& stream : m_streams) {
                if (stream.mid == ref.mid) {
                    stream.mayBeMuted = stream.mayBeMuted || mute;
                    stream.maySend = stream.maySend || !mute;
                }
            }
        }
        return Answer::Stale;
    }
    if (error.isEmpty()) {
        it->mayBeMuted = mute;
        it->maySend = !mute;
        it->failures = 0;
        return Answer::Applied;
    }
    it->failures = hopeless ? kTries : it->failures + 1;
    return it->failures < kTries ? Answer::Retry : Answer::GaveUp;
}

int PublisherStreams::failures(const Ref& ref) const
{
    const auto it = m_streams.constFind(ref.mindex);
    return it == m_streams.constEnd() || it->version != ref.version ? 0 : it->failures;
}

bool PublisherStreams::allConfirmed(bool muted) const
{
    for (const Stream& stream : m_streams)
        if (muted ? stream.maySend : stream.mayBeMuted)
            return false;
    return !m_streams.isEmpty();
}

} // namespace LocalService
