// The media server's recording files turned into a record's media streams:
// the file reader keeps what a killed server left whole, RTP headers come off
// exactly, VP8 frames are put together in sequence order and a frame with a
// packet missing is dropped with everything after it up to a key picture, and
// a class's folder gives one stream per member and kind.

#include "testenvironment.h"

#include "recordedclassmedia.h"

#include "localservice/recording/mediaserverrecordings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using LocalService::MediaServerRecordings;
using OrvixSdk::ReplayMediaKind;
using OrvixSdk::ReplayMediaPacket;
using Rtp = MediaServerRecordings::RtpPacket;

// Builds RTP packets and recording files in memory and compares what MediaServerRecordings makes
// of them with short expected strings. Header and file tests start from wire bytes, frame and
// sound tests from packets already parsed, and the folder test writes real files and reads the
// streams collected from them. Each slot with a _data partner runs once per row of the table that
// partner fills, so column names and types must match in both. The tests share no state but the
// constant time origin. The two declarations here let QtTest hold strings and packet lists as
// table columns.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<MediaServerRecordings::RtpPacket>)

namespace {

// Wall times in the tests are this value plus an offset, and expected frame times are the offset
// alone: a packet at kOrigin + 66 shows as "@66".
constexpr int64_t kOrigin = 1700000000000; // the record's time 0, ms since 1970

void put(std::string& out, uint64_t v, int bytes) { VX::Test::RecordedClassMedia::putBig(out, v, bytes); }

// One RTP packet on the wire: version 2, with CSRCs, a header extension and padding when asked.
std::string rtpBytes(uint16_t seq, uint32_t ts, bool marker, const std::string& payload, int csrcs = 0,
                     int extensionWords = -1, int padding = 0)
{
    std::string out;
    // The first byte holds the version in its top two bits, then the padding and extension flags,
    // with the CSRC count in the low four bits, so csrcs must stay within 0 to 15. With two CSRCs,
    // an extension and padding it is 0x80 | 0x20 | 0x10 | 2 = 0xB2.
    put(out, 0x80 | (padding ? 0x20 : 0) | (extensionWords >= 0 ? 0x10 : 0) | csrcs, 1);
    // The marker shares its byte with the payload type. Type 96 is what rtpHeadersComeOff()
    // expects back, so a parser that left the marker bit in would give 224.
    put(out, (marker ? 0x80 : 0) | 96, 1);
    put(out, seq, 2);
    put(out, ts, 4);
    put(out, 0x11223344, 4);
    for (int i = 0; i < csrcs; ++i)
        put(out, 0xC0C0C0C0u + i, 4);
    // -1 means no extension at all, while 0 would write an extension header with an empty body.
    // The length field counts 32-bit words and leaves out its own four-byte header, so 3 words
    // take 4 + 12 = 16 bytes.
    if (extensionWords >= 0) {
        put(out, 0xBEDE, 2);
        put(out, extensionWords, 2);
        out += std::string(4 * extensionWords, '\x7f');
    }
    out += payload;
    // The last padding byte gives the padding's length and counts itself: 4 becomes three zero
    // bytes and then a 4.
    if (padding) {
        out += std::string(padding - 1, '\0');
        put(out, padding, 1);
    }
    return out;
}

// A recording file as the server writes it.
std::string mjr(const std::string& json, const std::vector<std::pair<uint32_t, std::string>>& packets)
{
    // The number in each pair is the packet's time in milliseconds after the file's first one, and
    // fileRead() expects 20 to come back as kOrigin + 20.
    std::string out = VX::Test::RecordedClassMedia::fileHead(json);
    for (const auto& p : packets)
        out += VX::Test::RecordedClassMedia::filePacket(p.first, p.second);
    return out;
}

std::string header(const char* type, const char* codec, int64_t firstWallMs = kOrigin)
{
    // Both times are in microseconds, and "s" is put 5 ms before "u" on purpose. The tests expect
    // a packet at offset 0 to have the time firstWallMs, so a reader that counted from "s" would
    // be 5 ms early and fail.
    return QStringLiteral("{\"t\": \"%1\", \"c\": \"%2\", \"s\": %3, \"u\": %4}")
        .arg(QLatin1String(type), QLatin1String(codec))
        .arg(firstWallMs * 1000 - 5000)
        .arg(firstWallMs * 1000)
        .toStdString();
}

// A VP8 RTP packet: the short descriptor (S set on a frame's first packet) and a piece of
// the frame. A key frame's first byte has bit 0 clear.
Rtp vp8(uint16_t seq, uint32_t ts, bool start, bool marker, const std::string& piece, int64_t atMs = 0)
{
    Rtp p;
    p.seq = seq;
    p.timestamp = ts;
    p.marker = marker;
    p.payloadType = 96;
    // The descriptor is a single byte here, 0x10 for the S bit or zero without it. It is part of
    // the payload, so the frame builder has to take it off before it joins the pieces.
    p.payload = std::string(1, start ? '\x10' : '\x00') + piece;
    p.wallMs = kOrigin + atMs;
    return p;
}

Rtp paddingOnly(uint16_t seq, uint32_t ts)
{
    Rtp p = vp8(seq, ts, false, false, "");
    // Even the descriptor byte goes, as in a real packet of nothing but padding. Just the sequence
    // number still matters, since it fills a place in the count.
    p.payload.clear();
    return p;
}

// Writes each packet as kind, text and time, such as "K:key1@0". The first byte is cut off because
// it is the unprintable VP8 or Opus lead byte, so packets must hold at least one byte: substr(1)
// throws on an empty string. Sound packets show as "D:" because they are not marked as key.
QStringList describe(const std::vector<ReplayMediaPacket>& frames)
{
    QStringList out;
    for (const auto& f : frames)
        out << QStringLiteral("%1%2@%3")
                   .arg(f.key ? QStringLiteral("K:") : QStringLiteral("D:"))
                   .arg(QString::fromLatin1(QByteArray::fromStdString(f.bytes.substr(1))))
                   .arg(f.timeMs);
    return out;
}

// What a stream hands on, read through from its start.
std::vector<ReplayMediaPacket> packetsOf(OrvixSdk::ReplayMediaSource& stream)
{
    std::vector<ReplayMediaPacket> out;
    ReplayMediaPacket packet;
    // Rewinding first lets the same stream be read twice. If it fails the list stays empty, which
    // the caller's comparison then reports.
    if (!stream.rewind())
        return out;
    while (stream.next(&packet))
        out.push_back(packet);
    return out;
}

// True only when every byte was taken. The file closes as the function returns, so its contents
// are written out before collect() opens it.
bool writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

class TstMediaServerRecordings : public QObject {
    Q_OBJECT

private slots:
    void rtpHeadersComeOff_data();
    void rtpHeadersComeOff();
    void fileRead_data();
    void fileRead();
    void vp8Frames_data();
    void vp8Frames();
    void opusPacketsInOrderAndTime();
    void packetLaterThanTheWindowIsLost();
    void classFolderGivesOneStreamPerMemberAndKind();
};

void TstMediaServerRecordings::rtpHeadersComeOff_data()
{
    QTest::addColumn<std::string>("wire");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<std::string>("payload");
    QTest::newRow("plain") << rtpBytes(7, 9, true, "abc") << true << std::string("abc");
    // The wire form is 12 fixed bytes, 8 of CSRCs, 16 of extension, 3 of payload and 4 of padding,
    // 43 in all, of which just "abc" may remain.
    QTest::newRow("csrcs, extension, padding") << rtpBytes(7, 9, true, "abc", 2, 3, 4) << true << std::string("abc");
    // A packet of padding alone is accepted with an empty payload, not refused, because its
    // sequence number is needed to see that nothing was lost.
    QTest::newRow("padding only") << rtpBytes(7, 9, false, "", 0, -1, 5) << true << std::string();
    std::string v1 = rtpBytes(7, 9, false, "abc");
    // The version sits in the top two bits, so 0x40 reads as version 1. The rest of the packet is
    // left valid, which makes the version the sole reason to refuse it.
    v1[0] = char(0x40);
    QTest::newRow("version 1") << v1 << false << std::string();
    QTest::newRow("shorter than a header") << rtpBytes(7, 9, false, "").substr(0, 11) << false << std::string();
    // The header promises 15 CSRCs, 60 bytes, but the cut leaves 20 - 12 = 8 of them.
    QTest::newRow("csrcs past the end") << rtpBytes(7, 9, false, "", 15).substr(0, 20) << false << std::string();
    // The extension claims 200 words, 800 bytes, and after the fixed header and the extension's
    // own head just 14 bytes are left.
    QTest::newRow("extension past the end") << rtpBytes(7, 9, false, "ab", 0, 200).substr(0, 30) << false
                                            << std::string();
    std::string padding = rtpBytes(7, 9, false, "ab", 0, -1, 2);
    // Four bytes follow the header, "ab" and two of padding, while the last byte now claims 60.
    // Taking that off unchecked would run the payload length below zero.
    padding.back() = char(60);
    QTest::newRow("padding larger than the payload") << padding << false << std::string();
}

void TstMediaServerRecordings::rtpHeadersComeOff()
{
    QFETCH(std::string, wire);
    QFETCH(bool, taken);
    QFETCH(std::string, payload);
    Rtp packet;
    QCOMPARE(MediaServerRecordings::parseRtp(wire.data(), wire.size(), &packet), taken);
    // After a refusal the packet's fields are not looked at, so the test promises nothing about
    // them.
    if (!taken)
        return;
    QCOMPARE(packet.payload, payload);
    QCOMPARE(packet.seq, uint16_t(7));
    QCOMPARE(packet.timestamp, 9u);
    QCOMPARE(packet.payloadType, uint8_t(96));
}

void TstMediaServerRecordings::fileRead_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("packets");
    // Text expected somewhere in the message: in the file's damage note when the file is taken, in
    // the reason for refusal when it is not. An empty text on a taken file means there must be no
    // damage note.
    QTest::addColumn<QString>("damage");
    const std::string a = rtpBytes(1, 0, true, "one");
    const std::string b = rtpBytes(2, 960, true, "two");
    const std::string whole = mjr(header("a", "opus"), {{0, a}, {20, b}});
    QTest::newRow("whole") << whole << true << 2 << QString();
    QTest::newRow("no packets yet") << mjr(header("v", "vp8"), {}) << true << 0 << QString();
    // The two missing bytes belong to the second packet's payload. The first packet is whole and
    // must still be handed on, with the damage noted.
    QTest::newRow("cut inside the last packet") << whole.substr(0, whole.size() - 2) << true << 1 << "packet cut short";
    // Packet b is 12 + 3 = 15 bytes. The cut removes it and four bytes more, so the end falls in
    // the head before it.
    QTest::newRow("cut inside a packet head") << whole.substr(0, whole.size() - b.size() - 4) << true << 1
                                              << "cut short";
    QTest::newRow("something else after") << whole + "GARBAGE-AFTER" << true << 2 << "no packet";
    // The text is 14 bytes, long enough for an RTP header, but its first letter is 0x6E, whose top
    // two bits say version 1. Its length in the file is still right, so reading goes on to b and
    // no damage is noted.
    QTest::newRow("a packet that is not RTP is skipped")
        << mjr(header("a", "opus"), {{0, a}, {10, "not rtp at all"}, {20, b}}) << true << 2 << QString();
    QTest::newRow("wrong magic") << "MJR00001" + whole.substr(8) << false << 0 << "magic";
    QTest::newRow("the magic alone") << whole.substr(0, 8) << false << 0 << "magic";
    QTest::newRow("nothing") << std::string() << false << 0 << "magic";
    QTest::newRow("a header of no bytes") << mjr("", {{0, a}}) << false << 0 << "header cut short";
    // 5000 bytes is over the limit of 4096 although all of them are present in the file.
    QTest::newRow("a header over 4 KiB") << mjr(std::string(5000, ' '), {{0, a}}) << false << 0 << "header cut short";
    QTest::newRow("header past the end") << whole.substr(0, 20) << false << 0 << "header cut short";
    QTest::newRow("header not JSON") << mjr("{\"t\": ", {{0, a}}) << false << 0 << "not JSON";
    QTest::newRow("neither sound nor pictures") << mjr(header("d", "text"), {{0, a}}) << false << 0 << "neither";
    QTest::newRow("no start") << mjr("{\"t\": \"a\", \"c\": \"opus\"}", {{0, a}}) << false << 0 << "no start";
}

void TstMediaServerRecordings::fileRead()
{
    QFETCH(std::string, bytes);
    QFETCH(bool, taken);
    QFETCH(int, packets);
    QFETCH(QString, damage);
    MediaServerRecordings::File file;
    std::string why;
    QCOMPARE(MediaServerRecordings::parseFile(bytes, &file, &why), taken);
    if (!taken) {
        QVERIFY2(QString::fromStdString(why).contains(damage), why.c_str());
        return;
    }
    QCOMPARE(int(file.packets.size()), packets);
    // Without expected damage the note must be empty, so a reader that complains about a good file
    // fails here too.
    QVERIFY2(damage.isEmpty() ? file.damage.empty() : QString::fromStdString(file.damage).contains(damage),
             file.damage.c_str());
    if (packets >= 1) {
        QCOMPARE(file.packets[0].payload, std::string("one"));
        QCOMPARE(file.packets[0].wallMs, kOrigin);
    }
    if (packets == 2) {
        QCOMPARE(file.packets[1].payload, std::string("two"));
        QCOMPARE(file.packets[1].wallMs, kOrigin + 20);
    }
}

void TstMediaServerRecordings::vp8Frames_data()
{
    using Packets = std::vector<Rtp>;
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QStringList>("frames");
    // The pieces join to a zero byte and "key1", and the frame takes the time of its first packet,
    // not its last. The zero needs the string constructor with a length, because a plain literal
    // would end at it. Sequence numbers wrap as they are passed on: 65534 gives 65535 and then 0.
    const auto keyIn3 = [](uint16_t seq, uint32_t ts, int64_t at) {
        return Packets {vp8(seq, ts, true, false, std::string("\x00", 1) + "ke", at), vp8(seq + 1, ts, false, false, "y", at + 1),
                        vp8(seq + 2, ts, false, true, "1", at + 2)};
    };
    const auto join = [](std::initializer_list<Packets> parts) {
        Packets out;
        for (const Packets& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // "K:ke" "y1@0" is one string, "K:key1@0", so two frames are expected. The payload literals
    // are split after "\x01" because the hex escape would otherwise swallow the letter d and the
    // digit behind it.
    QTest::newRow("a key frame in three packets, then a delta")
        << join({keyIn3(100, 3000, 0), {vp8(103, 6000, true, true, "\x01" "d1", 66)}})
        << QStringList {"K:ke" "y1@0", "D:d1@66"};
    // Packets arrive as 101, 100, 103, 102. The delta frame in 103 is complete before the key
    // frame is, and has to wait until 102 closes that one.
    QTest::newRow("arriving out of order")
        << Packets {vp8(101, 3000, false, false, "y"), vp8(100, 3000, true, false, std::string("\x00", 1) + "ke"),
                    vp8(103, 6000, true, true, "\x01" "d1", 66), vp8(102, 3000, false, true, "1", 1)}
        << QStringList {"K:key1@0", "D:d1@66"};
    // The key frame is 65534, 65535 and 0, and the delta is 1. Sorting by plain number would tear
    // the frame apart.
    QTest::newRow("the sequence number wraps inside a frame")
        << join({keyIn3(65534, 3000, 0), {vp8(1, 6000, true, true, "\x01" "d1", 66)}})
        << QStringList {"K:key1@0", "D:d1@66"};
    Packets lostInKey = join({keyIn3(100, 3000, 0), {vp8(103, 6000, true, true, "\x01" "d1", 66)},
                              keyIn3(104, 9000, 133), {vp8(107, 12000, true, true, "\x01" "d2", 200)}});
    // Takes out 101, the middle of the first key frame. The delta in 103 is whole but depends on
    // that frame, so output starts again with the key frame of 104 to 106.
    lostInKey.erase(lostInKey.begin() + 1);
    QTest::newRow("a packet of the key frame lost: nothing until the next key")
        << lostInKey << QStringList {"K:key1@133", "D:d2@200"};
    // 103 never comes, and the gap between 102 and 104 is the sole sign of it. The delta in 104 is
    // whole yet left out, and the one-packet key frame in 105 starts the output again.
    QTest::newRow("a whole delta frame lost: the deltas after it wait for a key")
        << join({keyIn3(100, 3000, 0), {vp8(104, 9000, true, true, "\x01" "d2", 133)},
                 {vp8(105, 12000, true, true, std::string("\x00", 1) + "k2", 200)},
                 {vp8(106, 15000, true, true, "\x01" "d3", 266)}})
        << QStringList {"K:key1@0", "K:k2@200", "D:d3@266"};
    QTest::newRow("starting on a delta frame: left out up to the first key")
        << join({{vp8(50, 100, true, true, "\x01" "d0", 0)}, keyIn3(51, 3000, 10)}) << QStringList {"K:key1@10"};
    // Packet 101 has a new timestamp while the frame in 100 has had no marker, so that frame is
    // dropped even though no sequence number is missing.
    QTest::newRow("a frame with no end packet")
        << join({{vp8(100, 3000, true, false, std::string("\x00", 1) + "open")}, keyIn3(101, 6000, 66)})
        << QStringList {"K:key1@66"};
    QTest::newRow("a frame with no start packet")
        << join({{vp8(100, 3000, false, true, std::string("\x00", 1) + "mid")}, keyIn3(101, 6000, 66)})
        << QStringList {"K:key1@66"};
    // 103 fills the place between the key frame and the delta in 104. If such packets were thrown
    // away before the count, 104 would look like the first after a loss and be dropped.
    QTest::newRow("padding packets between frames keep the count")
        << join({keyIn3(100, 3000, 0), {paddingOnly(103, 3000), vp8(104, 6000, true, true, "\x01" "d1", 66)}})
        << QStringList {"K:key1@0", "D:d1@66"};
    // The extended descriptor: 15-bit picture id, TL0PICIDX and TID/KEYIDX bytes all come off.
    Rtp extended = vp8(100, 3000, true, true, "");
    // Six descriptor bytes come before the frame: the first with the extension and S bits, one
    // saying which fields follow, two for the picture id, whose high bit marks the long form, and
    // one each for the other two. The zero after them is the frame's own first byte and marks a
    // key frame.
    extended.payload = std::string("\x90\xF0\x81\x23\x05\x20", 6) + std::string("\x00", 1) + "ext";
    QTest::newRow("extended descriptor") << Packets {extended} << QStringList {"K:ext@0"};
    QTest::newRow("before the record began and after its end")
        << join({keyIn3(100, 3000, -40), keyIn3(103, 6000, 10), keyIn3(106, 9000, 10001)})
        << QStringList {"K:key1@10"};
    // The delta at 26 ms lies inside the record, but its key frame at -40 does not, so it could
    // not be decoded and goes too.
    QTest::newRow("the key frame before the record began: its deltas are left out")
        << join({keyIn3(100, 3000, -40), {vp8(103, 6000, true, true, "\x01" "d1", 26)}, keyIn3(104, 9000, 60)})
        << QStringList {"K:key1@60"};
    QTest::newRow("the same packet twice") << join({keyIn3(100, 3000, 0), keyIn3(100, 3000, 0)})
                                           << QStringList {"K:key1@0"};
}

void TstMediaServerRecordings::vp8Frames()
{
    QFETCH(std::vector<Rtp>, packets);
    QFETCH(QStringList, frames);
    // The record is 10000 ms long, which is why a frame at 10001 is left out.
    QCOMPARE(describe(MediaServerRecordings::vp8Frames(packets, kOrigin, 10000)), frames);
}

void TstMediaServerRecordings::opusPacketsInOrderAndTime()
{
    const auto opus = [](uint16_t seq, int64_t at, const std::string& bytes) {
        Rtp p;
        p.seq = seq;
        // 960 ticks are 20 ms at Opus's 48 kHz RTP clock.
        p.timestamp = seq * 960u;
        p.payloadType = 111;
        p.payload = bytes;
        p.wallMs = kOrigin + at;
        return p;
    };
    // A late arrival takes its place in sequence, at the time of the one before; another
    // payload type (a retransmission) and empty payloads are left out.
    std::vector<Rtp> packets {opus(65535, -20, "\x01" "early"), opus(0, 0, "\x01" "a"), opus(2, 45, "\x01" "c"),
                              opus(1, 50, "\x01" "b"), opus(3, 60, ""), opus(4, 80, "\x01" "e"),
                              opus(5, 10020, "\x01" "late")};
    Rtp other = opus(6, 90, "\x01" "rtx");
    other.payloadType = 97;
    packets.push_back(other);
    // Packet 65535 comes before 0 and falls outside the record at -20, as packet 5 does at 10020.
    // Packet 2 arrived at 45 but follows packet 1, which arrived at 50, so it is moved up to 50
    // and times never run backwards.
    QCOMPARE(describe(MediaServerRecordings::opusPackets(packets, kOrigin, 10000)),
             (QStringList {"D:a@0", "D:b@50", "D:c@50", "D:e@80"}));
}

// Packets are put back in order within a window of the latest ones: one that arrives after
// more than a window of its successors is taken as lost.
void TstMediaServerRecordings::packetLaterThanTheWindowIsLost()
{
    const auto run = [](size_t lateBy) {
        // Ten more than the window leaves enough successors for the longest delay tried, one
        // packet over the window.
        const size_t count = MediaServerRecordings::Conversion::kWindowPackets + 10;
        std::vector<Rtp> packets;
        for (size_t i = 0; i < count; ++i) {
            if (i == 5)
                continue;
            Rtp p;
            p.seq = uint16_t(i);
            p.payloadType = 111;
            p.payload = "\x01" + std::to_string(i);
            p.wallMs = kOrigin;
            packets.push_back(p);
            // Five packets, 0 to 4, come before the gap, so at this size exactly lateBy successors
            // of 5 have been added. Adding the late one moves the size past this value, so it goes
            // in once.
            if (packets.size() == 5 + lateBy) {
                Rtp late = p;
                late.seq = 5;
                late.payload = "\x01" "5";
                packets.push_back(late);
            }
        }
        QStringList out = describe(MediaServerRecordings::opusPackets(packets, kOrigin, 10000));
        // Entries 4 to 6 are the ones around the gap. A list too short for that is returned whole,
        // so that a failure shows what did come out.
        return out.size() > 6 ? out.mid(4, 3) : out;
    };
    QCOMPARE(run(3), (QStringList {"D:4@0", "D:5@0", "D:6@0"}));
    QCOMPARE(run(MediaServerRecordings::Conversion::kWindowPackets), (QStringList {"D:4@0", "D:5@0", "D:6@0"}));
    // This and the call before it fix the limit: with exactly a window of successors packet 5 is
    // still put back, with one more it is lost. Sound goes straight on with 6, having no key frame
    // to wait for.
    QCOMPARE(run(MediaServerRecordings::Conversion::kWindowPackets + 1), (QStringList {"D:4@0", "D:6@0", "D:7@0"}));
}

void TstMediaServerRecordings::classFolderGivesOneStreamPerMemberAndKind()
{
    QTemporaryDir dir;
    // The feed number carries the member's uid in its low 32 bits and the kind above them: the
    // streams expected below have 0 for sound, 1 for camera and 2 for screen.
    const auto name = [](quint64 feed, const char* kind, int64_t start) {
        return QStringLiteral("videoroom-123456-user-%1-%2-%3-0.mjr").arg(feed).arg(start).arg(QLatin1String(kind));
    };
    const quint32 uid = 10001;
    const auto key = [](uint16_t seq, uint32_t ts) { return rtpBytes(seq, ts, true, std::string("\x10\x00", 2) + "k"); };
    const auto delta = [](uint16_t seq, uint32_t ts) { return rtpBytes(seq, ts, true, std::string("\x10\x01", 2) + "d"); };
    // Sound in two files: the server was restarted a second in, and began again.
    QVERIFY(writeFile(dir.filePath(name(uid, "audio", 1)),
                      mjr(header("a", "opus", kOrigin + 100), {{0, rtpBytes(1, 0, true, "s1")}, {20, rtpBytes(2, 960, false, "s2")}})));
    // The sequence jumps from 2 to 9000 as a new server run would make it. Both files must still
    // end up in one stream, each placed by the start time in its own header.
    QVERIFY(writeFile(dir.filePath(name(uid, "audio", 2)),
                      mjr(header("a", "opus", kOrigin + 1500), {{0, rtpBytes(9000, 0, true, "s3")}})));
    QVERIFY(writeFile(dir.filePath(name((quint64(1) << 32) | uid, "video", 1)),
                      mjr(header("v", "vp8", kOrigin + 200), {{0, key(1, 0)}, {66, delta(2, 6000)}})));
    QVERIFY(writeFile(dir.filePath(name((quint64(2) << 32) | 20002, "video", 1)),
                      mjr(header("v", "vp8", kOrigin + 300), {{0, key(1, 0)}})));
    // Not kept: a codec the record has no room for, a kind the feed does not send, a feed that
    // is no member's, a damaged file, a file of another name.
    QVERIFY(writeFile(dir.filePath(name((quint64(1) << 32) | 30003, "video", 1)),
                      mjr(header("v", "h264", kOrigin), {{0, key(1, 0)}})));
    QVERIFY(writeFile(dir.filePath(name(40004, "video", 1)), mjr(header("v", "vp8", kOrigin), {{0, key(1, 0)}})));
    QVERIFY(writeFile(dir.filePath(name(quint64(3) << 32 | 5, "video", 1)), mjr(header("v", "vp8", kOrigin), {{0, key(1, 0)}})));
    // Seven bytes, one short of the eight-byte magic, so the file cannot be read at all.
    QVERIFY(writeFile(dir.filePath(name(60006, "audio", 1)), "MJR0000"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.mjr")), mjr(header("a", "opus"), {})));
    // Nor a stream of another room put into this folder, under a member's feed of this class.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("videoroom-654321-user-%1-7-audio-0.mjr").arg(uid)),
                      mjr(header("a", "opus", kOrigin + 100), {{0, rtpBytes(1, 0, true, "foreign")}})));

    QStringList notes;
    const auto streams = MediaServerRecordings::collect(dir.path(), 123456, kOrigin, 10000, &notes);
    // Six of the files written above give no stream, and each is expected to leave a note, so
    // nothing is dropped silently.
    QCOMPARE(notes.size(), 6);
    QVERIFY2(notes.join('\n').contains("videoroom-654321-user-10001-7-audio-0.mjr: of another room"),
             qPrintable(notes.join('\n')));
    QVERIFY2(notes.join('\n').contains("codec h264 not kept"), qPrintable(notes.join('\n')));
    // QCOMPARE leaves the test when it fails, so the indexing below is reached only with three
    // streams there.
    QCOMPARE(streams.size(), size_t(3));
    QCOMPARE(streams[0]->uid(), uid);
    QCOMPARE(streams[0]->kind(), ReplayMediaKind::Sound);
    QCOMPARE(streams[0]->codec(), OrvixSdk::ReplayMediaCodec::Opus);
    // Times are the file's start plus the packet's offset: 100 + 0, 100 + 20 and 1500 + 0. The
    // foreign room's packet would also have been at 100, so its absence here shows that it was
    // kept out.
    QCOMPARE(describe(packetsOf(*streams[0])), (QStringList {"D:1@100", "D:2@120", "D:3@1500"}));
    // Read again, a stream gives the same.
    QCOMPARE(describe(packetsOf(*streams[0])), (QStringList {"D:1@100", "D:2@120", "D:3@1500"}));
    QCOMPARE(streams[1]->uid(), uid);
    QCOMPARE(streams[1]->kind(), ReplayMediaKind::Camera);
    QCOMPARE(describe(packetsOf(*streams[1])), (QStringList {"K:k@200", "D:d@266"}));
    QCOMPARE(streams[2]->uid(), 20002u);
    QCOMPARE(streams[2]->kind(), ReplayMediaKind::Screen);
    QCOMPARE(streams[2]->codec(), OrvixSdk::ReplayMediaCodec::Vp8);
}

// Runs with a core application and no GUI, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TstMediaServerRecordings)
#include "tst_mediaserverrecordings.moc"
