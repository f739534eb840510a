#pragma once

// What the media server holds for one publisher: its streams by m-line, each with the mid the
// server gives it, and what the server may be doing with each (holding it back, letting it
// through), taken only from the server's own reports and answers, never from the member's
// offer. After an offer any stream may send: a muted publisher's are all muted again, none
// counting as muted until the server answers a moderate of the stream as it is now; an answer
// for a stream that has changed since is no answer for it.

#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

namespace LocalService {

class PublisherStreams {
public:
    // A stream as a moderate names it; the version tells it from the stream that held its
    // m-line before.
    struct Ref {
        int mindex = -1;
        QString mid;
        quint64 version = 0;
    };
    enum class Answer {
        Applied, // the stream is confirmed as asked
        Stale, // the stream changed meanwhile: nothing is confirmed
        Retry, // failed; to be asked again
        GaveUp, // failed for good: the stream cannot be moderated
    };
    // Moderates of one stream that may fail in a row.
    static constexpr int kTries = 3;
    // The longest mid taken.
    static constexpr int kMaxMid = 32;
    // The most moderates on their way at once; the rest wait for their answers.
    static constexpr int kMaxAsking = 64;

    // The streams of a "configured" event of the server; `offered` when it answers an offer.
    // False when they cannot be moderated one by one: none reported for an offer, an entry
    // without its m-line or mid, an m-line twice or past `maxStreams`, a mid on two m-lines.
    bool take(const QJsonValue& reported, bool offered, int maxStreams);
    // The publication ended on the server.
    void clear();

    // The streams the server may hold otherwise than `mute`, with no moderate of their mid on
    // its way and not given up, now counted as asked.
    std::vector<Ref> toModerate(bool mute);
    // The server's answer to a moderate of `ref` (`error` empty when it took it); `hopeless`
    // when the server cannot reach the stream by its mid at all.
    Answer answered(const Ref& ref, bool mute, const QString& error, bool hopeless = false);
    // How many moderates of the stream failed in a row; 0 for a stream that changed.
    int failures(const Ref& ref) const;
    // Whether the server holds every stream as `muted`, as it confirmed (and there is one).
    bool allConfirmed(bool muted) const;

private:
    struct Stream {
        QString mid;
        quint64 version = 0;
        bool mayBeMuted = false; // the server may hold it back
        bool maySend = true; // the server may let it through
        int failures = 0;
    };
    QMap<int, Stream> m_streams; // by m-line
    // Mids with a moderate on its way: one at a time each, so the server takes them in the
    // order asked whatever stream the mid names when it does.
    QSet<QString> m_asking;
    quint64 m_nextVersion = 1;
};

} // namespace LocalService
