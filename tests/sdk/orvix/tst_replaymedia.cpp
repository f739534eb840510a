// The media section of a record file: what is written comes back whole after
// the room records, which read the same with or without it; a damaged section
// is refused whole or stream by stream with its reason, and the room records
// stay readable either way.

#include "testenvironment.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"

#include <QtTest>

#include <fstream>

using namespace OrvixSdk;

Q_DECLARE_METATYPE(std::string)

namespace {

void put(std::string& out, uint64_t v, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(char(v >> shift));
}

std::string packet(uint32_t timeMs, uint8_t flags, const std::string& bytes, int64_t length = -1)
{
    std::string out;
    put(out, timeMs, 4);
    put(out, flags, 1);
    put(out, length < 0 ? bytes.size() : uint64_t(length), 4);
    return out + bytes;
}

struct Entry {
    uint32_t uid = 0;
    uint8_t kind = 1;
    uint8_t codec = 1;
    uint32_t packets = 0;
    std::string body;
    uint64_t bytes = UINT64_MAX; // what the table says; UINT64_MAX: the body's size
};

// A section written by hand, so any field can be wrong.
std::string section(const std::vector<Entry>& entries, uint16_t version = kReplayMediaVersion, int count = -1,
                    uint32_t magic = kReplayMediaMagic)
{
    std::string out;
    put(out, kReplayMediaMarker, 4);
    put(out, magic, 4);
    put(out, version, 2);
    put(out, count < 0 ? entries.size() : uint64_t(count), 2);
    for (const Entry& e : entries) {
        put(out, e.uid, 4);
        put(out, e.kind, 1);
        put(out, e.codec, 1);
        put(out, e.packets, 4);
        put(out, e.bytes == UINT64_MAX ? e.body.size() : e.bytes, 8);
    }
    for (const Entry& e : entries)
        out += e.body;
    return out;
}

Entry soundOf(uint32_t uid, std::vector<uint32_t> times)
{
    Entry e;
    e.uid = uid;
    for (uint32_t t : times) {
        e.body += packet(t, 0, "opus" + std::to_string(t));
        ++e.packets;
    }
    return e;
}

// A finished record of 10 s with one member, the room records only.
std::string roomRecord(uint32_t durationMs = 10000)
{
    ReplayHeader header;
    header.roomId = 77;
    header.startSecs = 1700000000;
    header.durationMs = durationMs;
    header.courseId = "course-7";
    RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
    add.user.uid = 501;
    add.user.nick_name = "teacher";
    return encodeReplayHeader(header) + encodeReplayRecord(0, add) + encodeReplayRecord(durationMs, RoomEvent::make(RoomEventKind::ClassOver));
}

ReplayMediaStream stream(uint32_t uid, ReplayMediaKind kind, ReplayMediaCodec codec,
                         std::vector<ReplayMediaPacket> packets)
{
    ReplayMediaStream s;
    s.uid = uid;
    s.kind = kind;
    s.codec = codec;
    s.packets = std::move(packets);
    return s;
}

bool samePackets(const std::vector<ReplayMediaPacket>& a, const std::vector<ReplayMediaPacket>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].timeMs != b[i].timeMs || a[i].key != b[i].key || a[i].bytes != b[i].bytes)
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TstReplayMedia : public QObject {
    Q_OBJECT

private slots:
    void writtenAndReadBack();
    void writerLeavesOutWhatReadersRefuse();
    void writtenInPieces();
    void writtenFromSources();
    void sectionRefusedWhole_data();
    void sectionRefusedWhole();
    void streamRefusedAlone_data();
    void streamRefusedAlone();
};

// A record file with media: the events read as without, the section comes back as written,
// through the file on disk too.
void TstReplayMedia::writtenAndReadBack()
{
    const std::string events = roomRecord();
    const std::vector<ReplayMediaStream> streams {
        stream(501, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, {{0, false, "a"}, {20, false, "bb"}, {20, false, "c"}}),
        stream(501, ReplayMediaKind::Camera, ReplayMediaCodec::Vp8,
               {{5, true, std::string(3000, 'k')}, {72, false, "d"}, {10000, false, "e"}}),
        stream(502, ReplayMediaKind::Screen, ReplayMediaCodec::Vp8, {{9000, true, std::string(1, '\0')}}),
    };
    const std::string bytes = events + encodeReplayMedia(streams, 10000);

    QTemporaryDir dir;
    const std::string path = dir.filePath("class.rec").toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    ReplayContent withMedia, plain;
    std::string why;
    QVERIFY2(readReplayFile(path, &withMedia, &why), why.c_str());
    QVERIFY(parseReplay(events, &plain, &why));
    QCOMPARE(withMedia.records.size(), plain.records.size());
    QCOMPARE(withMedia.records.back().event.kind, RoomEventKind::ClassOver);
    QCOMPARE(withMedia.mediaAt, events.size());
    // An old record has no media and says so.
    QCOMPARE(plain.mediaAt, size_t(0));
    ReplayMedia none;
    QVERIFY(!parseReplayMedia(events, plain.mediaAt, 10000, &none, &why));

    ReplayMedia media;
    QVERIFY2(parseReplayMedia(bytes, withMedia.mediaAt, withMedia.header.durationMs, &media, &why), why.c_str());
    QVERIFY(media.refused.empty());
    QCOMPARE(media.streams.size(), streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        QCOMPARE(media.streams[i].uid, streams[i].uid);
        QCOMPARE(media.streams[i].kind, streams[i].kind);
        QCOMPARE(media.streams[i].codec, streams[i].codec);
        QVERIFY(samePackets(media.streams[i].packets, streams[i].packets));
    }
}

void TstReplayMedia::writerLeavesOutWhatReadersRefuse()
{
    std::vector<ReplayMediaStream> streams {
        stream(1, ReplayMediaKind::Sound, ReplayMediaCodec::Opus,
               {{10, false, "a"}, {5, false, "back in time"}, {11, false, ""}, {12, false, std::string(kReplayMediaMaxPacket + 1, 'x')},
                {1000, false, "at the end"}, {1001, false, "after the end"}}),
        stream(1, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, {{1, false, "the same stream again"}}),
        stream(1, static_cast<ReplayMediaKind>(9), ReplayMediaCodec::Opus, {{1, false, "no such kind"}}),
    };
    for (uint32_t uid = 100; uid < 100 + kReplayMediaMaxStreams; ++uid)
        streams.push_back(stream(uid, ReplayMediaKind::Camera, ReplayMediaCodec::Vp8, {{0, true, "k"}}));

    const std::string bytes = encodeReplayMedia(streams, 1000);
    ReplayMedia media;
    std::string why;
    QVERIFY2(parseReplayMedia(bytes, 0, 1000, &media, &why), why.c_str());
    QVERIFY(media.refused.empty());
    QCOMPARE(media.streams.size(), kReplayMediaMaxStreams);
    QVERIFY(samePackets(media.streams[0].packets, {{10, false, "a"}, {1000, false, "at the end"}}));
    QCOMPARE(media.streams[1].uid, 100u);
    QCOMPARE(media.streams.back().uid, uint32_t(100 + kReplayMediaMaxStreams - 2));
}

// A long class goes out in pieces of about a megabyte that add up to the section; a sink that
// cannot take one stops the writing.
void TstReplayMedia::writtenInPieces()
{
    std::vector<ReplayMediaPacket> pictures;
    for (uint32_t i = 0; i < 600; ++i)
        pictures.push_back({i * 66, i % 150 == 0, std::string(5000, char('a' + i % 26))});
    const std::vector<ReplayMediaStream> streams {
        stream(3, ReplayMediaKind::Camera, ReplayMediaCodec::Vp8, pictures),
        stream(3, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, {{0, false, "s"}}),
    };
    std::vector<std::string> pieces;
    QVERIFY(writeReplayMedia(streams, 60000, [&pieces](const std::string& piece) {
        pieces.push_back(piece);
        return true;
    }));
    QCOMPARE(pieces.size(), size_t(3));
    std::string joined;
    for (const std::string& piece : pieces) {
        QVERIFY(piece.size() < (1u << 20) + 5000 + 9);
        joined += piece;
    }
    QCOMPARE(joined, encodeReplayMedia(streams, 60000));
    ReplayMedia media;
    std::string why;
    QVERIFY2(parseReplayMedia(joined, 0, 60000, &media, &why), why.c_str());
    QCOMPARE(media.streams.size(), size_t(2));
    QVERIFY(samePackets(media.streams[0].packets, pictures));

    int offered = 0;
    QVERIFY(!writeReplayMedia(streams, 60000, [&offered](const std::string&) { return ++offered < 2; }));
    QCOMPARE(offered, 2);
}

namespace {

// A stream read from somewhere else, that may give one packet more each time it is read.
class Counted : public ReplayMediaSource {
public:
    Counted(uint32_t uid, uint32_t packets, bool growing) : m_uid(uid), m_packets(packets), m_growing(growing) {}
    uint32_t uid() const override { return m_uid; }
    ReplayMediaKind kind() const override { return ReplayMediaKind::Sound; }
    ReplayMediaCodec codec() const override { return ReplayMediaCodec::Opus; }
    bool rewind() override
    {
        m_next = 0;
        m_packets += m_growing && m_rewound ? 1 : 0;
        m_rewound = true;
        return true;
    }
    bool next(ReplayMediaPacket* out) override
    {
        if (m_next >= m_packets)
            return false;
        *out = {m_next * 20, false, "p" + std::to_string(m_next)};
        ++m_next;
        return true;
    }

private:
    const uint32_t m_uid;
    uint32_t m_packets;
    const bool m_growing;
    bool m_rewound = false;
    uint32_t m_next = 0;
};

} // namespace

// Streams handed on a packet at a time give the section their packets would in memory; one
// with nothing kept is left out; one that gives other packets when read again (its files
// changed) fails the writing, as its table entry would not hold.
void TstReplayMedia::writtenFromSources()
{
    std::vector<std::unique_ptr<ReplayMediaSource>> sources;
    sources.push_back(std::make_unique<Counted>(1, 3, false));
    sources.push_back(std::make_unique<Counted>(2, 0, false));
    sources.push_back(std::make_unique<Counted>(3, 2, false));
    std::string written;
    ReplayMediaTotals totals;
    QVERIFY(writeReplayMedia(sources, 1000, [&written](const std::string& piece) {
        written += piece;
        return true;
    }, &totals));
    QCOMPARE(totals.streams, size_t(2));
    QCOMPARE(totals.packets, uint64_t(5));
    QCOMPARE(written, encodeReplayMedia({stream(1, ReplayMediaKind::Sound, ReplayMediaCodec::Opus,
                                                {{0, false, "p0"}, {20, false, "p1"}, {40, false, "p2"}}),
                                         stream(3, ReplayMediaKind::Sound, ReplayMediaCodec::Opus,
                                                {{0, false, "p0"}, {20, false, "p1"}})},
                                        1000));

    std::vector<std::unique_ptr<ReplayMediaSource>> changing;
    changing.push_back(std::make_unique<Counted>(1, 3, true));
    QVERIFY(!writeReplayMedia(changing, 1000, [](const std::string&) { return true; }));
}

void TstReplayMedia::sectionRefusedWhole_data()
{
    QTest::addColumn<std::string>("section");
    QTest::addColumn<QString>("reason");
    const Entry good = soundOf(7, {0, 20, 40});
    const std::string whole = section({good});

    QTest::newRow("cut inside the marker") << whole.substr(0, 6) << "marker";
    QTest::newRow("wrong magic") << section({good}, kReplayMediaVersion, -1, 0x56584D45) << "marker";
    QTest::newRow("header cut short") << whole.substr(0, 11) << "header cut short";
    QTest::newRow("other version") << section({good}, 2) << "version 2";
    QTest::newRow("too many streams") << section({good}, kReplayMediaVersion, kReplayMediaMaxStreams + 1)
                                      << "too many media streams";
    QTest::newRow("table cut short") << whole.substr(0, 12 + 10) << "table cut short";
    QTest::newRow("file cut inside the packets") << whole.substr(0, whole.size() - 3) << "past the end";
    QTest::newRow("bytes past the end") << section({Entry {7, 1, 1, 3, good.body, 1ll << 40}}) << "past the end";
    QTest::newRow("bytes larger than anything") << section({Entry {7, 1, 1, 3, good.body, UINT64_MAX - 1}})
                                                 << "past the end";
    QTest::newRow("something after the streams") << whole + "x" << "do not end";
    // Two lengths whose sum wraps round to the bytes there are: the first alone is longer.
    Entry first = good;
    Entry second = soundOf(8, {0});
    first.bytes = good.body.size() + second.body.size() + 18;
    second.bytes = uint64_t(0) - 18;
    QTest::newRow("lengths wrapping round") << section({first, second}) << "past the end";
    QTest::newRow("unknown kind") << section({Entry {7, 4, 1, 3, good.body}}) << "unknown kind";
    QTest::newRow("unknown codec") << section({Entry {7, 1, 0, 3, good.body}}) << "unknown kind or codec";
    QTest::newRow("packet count over the limit")
        << section({Entry {7, 1, 1, kReplayMediaMaxPackets + 1, good.body}}) << "too many packets";
}

void TstReplayMedia::sectionRefusedWhole()
{
    QFETCH(std::string, section);
    QFETCH(QString, reason);
    const std::string events = roomRecord();
    const std::string bytes = events + section;

    ReplayMedia media;
    media.refused.push_back("untouched");
    std::string why;
    QVERIFY(!parseReplayMedia(bytes, events.size(), 10000, &media, &why));
    QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());
    QCOMPARE(media.refused.size(), size_t(1));
    QVERIFY(media.streams.empty());

    // The room records are still read whole, up to where the marker is (when it is there).
    ReplayContent content;
    if (isReplayMediaMarker(bytes, events.size())) {
        QVERIFY2(parseReplay(bytes, &content, &why), why.c_str());
        QCOMPARE(content.mediaAt, events.size());
        QCOMPARE(content.records.size(), size_t(2));
    }
}

void TstReplayMedia::streamRefusedAlone_data()
{
    QTest::addColumn<Entry>("damaged");
    QTest::addColumn<QString>("reason");
    const auto body = [](std::vector<std::string> packets) {
        Entry e;
        e.uid = 9;
        e.kind = 2;
        e.codec = 2;
        for (const std::string& p : packets) {
            e.body += p;
            ++e.packets;
        }
        return e;
    };
    QTest::newRow("time goes back") << body({packet(100, 1, "k"), packet(99, 0, "d")}) << "time goes back";
    QTest::newRow("after the duration") << body({packet(0, 1, "k"), packet(10001, 0, "d")}) << "after the end";
    Entry empty = body({packet(0, 1, "")});
    empty.body += "z";
    QTest::newRow("empty packet") << empty << "out of bounds";
    QTest::newRow("packet over the limit")
        << body({packet(0, 1, "k", kReplayMediaMaxPacket + 1)}) << "out of bounds";
    QTest::newRow("packet past its stream") << body({packet(0, 1, "k"), packet(1, 0, "d", 40)}) << "runs past";
    QTest::newRow("unknown flags") << body({packet(0, 0x81, "k")}) << "unknown flags";
    Entry fewer = body({packet(0, 1, "k"), packet(1, 0, "d")});
    fewer.packets = 1;
    QTest::newRow("bytes left after the last packet") << fewer << "bytes left";
    Entry more = body({packet(0, 1, "k")});
    more.packets = 2;
    QTest::newRow("more packets than its bytes") << more << "more packets";
    Entry head = body({packet(0, 1, "kkkkkkkkkk")});
    head.body += std::string(6, '\0');
    head.packets = 2;
    QTest::newRow("packet head cut short") << head << "cut short";
    Entry again = soundOf(7, {5});
    QTest::newRow("a stream repeated") << again << "repeats";
}

void TstReplayMedia::streamRefusedAlone()
{
    QFETCH(Entry, damaged);
    QFETCH(QString, reason);
    const Entry before = soundOf(7, {0, 20, 40});
    Entry after = soundOf(8, {10000});
    after.kind = 3;
    after.codec = 2;
    const std::string events = roomRecord();
    const std::string bytes = events + section({before, damaged, after});

    ReplayMedia media;
    std::string why;
    QVERIFY2(parseReplayMedia(bytes, events.size(), 10000, &media, &why), why.c_str());
    QCOMPARE(media.refused.size(), size_t(1));
    QVERIFY2(QString::fromStdString(media.refused[0]).contains(reason), media.refused[0].c_str());
    QVERIFY2(QString::fromStdString(media.refused[0]).startsWith(QStringLiteral("stream 1 ")), media.refused[0].c_str());
    // The streams on both sides of it are read whole.
    QCOMPARE(media.streams.size(), size_t(2));
    QCOMPARE(media.streams[0].uid, 7u);
    QCOMPARE(media.streams[0].packets.size(), size_t(3));
    QCOMPARE(media.streams[0].packets[2].bytes, std::string("opus40"));
    QCOMPARE(media.streams[1].uid, 8u);
    QCOMPARE(media.streams[1].kind, ReplayMediaKind::Screen);
    QCOMPARE(media.streams[1].packets.size(), size_t(1));
    QCOMPARE(media.streams[1].packets[0].timeMs, 10000u);
}

QTEST_GUILESS_MAIN(TstReplayMedia)
#include "tst_replaymedia.moc"
