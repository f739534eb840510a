// The room frame codec: every record comes back as it went out, through the
// stream decoder; damaged payloads are refused and leave the target alone.

#include "testenvironment.h"

#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/videochunks.h"

#include <QtTest>

using namespace OrvixSdk;

namespace {

// The one frame the bytes hold, read as `direction` reads it.
bool onlyFrame(const std::string& bytes, RoomFrameDirection direction, RoomFrame* frame)
{
    RoomFrameDecoder decoder(direction);
    RoomFrame extra;
    return decoder.feed(bytes.data(), bytes.size()) && decoder.next(frame) && !decoder.next(&extra)
        && decoder.buffered() == 0;
}

RoomRequest request(RoomFrameKind kind)
{
    RoomRequest q;
    q.kind = kind;
    q.seq = 77;
    q.op = -3;
    q.uid = 3000000001u;
    q.mask = 0x11;
    q.key = 0xFFFFFFF0u;
    q.priv = 0xABCD;
    q.group = 9;
    q.type = 2;
    q.count = 500;
    q.flag = true;
    q.bytes = std::string("pay\0load", 8);
    return q;
}

bool sameRequest(const RoomRequest& a, const RoomRequest& b)
{
    switch (a.kind) {
    case RoomFrameKind::Leave: return a.seq == b.seq;
    case RoomFrameKind::UserControl: return a.seq == b.seq && a.op == b.op && a.uid == b.uid && a.mask == b.mask;
    case RoomFrameKind::KvSet: return a.seq == b.seq && a.key == b.key && a.bytes == b.bytes;
    case RoomFrameKind::KvDelete: return a.seq == b.seq && a.key == b.key;
    case RoomFrameKind::Ctrl: return a.seq == b.seq && a.uid == b.uid && a.priv == b.priv && a.bytes == b.bytes;
    case RoomFrameKind::Chat:
        return a.seq == b.seq && a.uid == b.uid && a.priv == b.priv && a.group == b.group && a.bytes == b.bytes;
    case RoomFrameKind::Graph: return a.seq == b.seq && a.flag == b.flag && a.bytes == b.bytes;
    case RoomFrameKind::AtomicIds: return a.seq == b.seq && a.type == b.type && a.count == b.count;
    case RoomFrameKind::Publish: return a.seq == b.seq && a.type == b.type && a.flag == b.flag;
    default: return false;
    }
}

// The frame with one payload byte replaced.
RoomFrame withByte(RoomFrame frame, size_t offset, char byte)
{
    frame.payload[offset] = byte;
    return frame;
}

} // namespace

Q_DECLARE_METATYPE(OrvixSdk::RoomFrameKind)

class TstRoomFrame : public QObject {
    Q_OBJECT

private slots:
    void requestsRoundTrip_data()
    {
        QTest::addColumn<RoomFrameKind>("kind");
        QTest::newRow("leave") << RoomFrameKind::Leave;
        QTest::newRow("user control") << RoomFrameKind::UserControl;
        QTest::newRow("key set") << RoomFrameKind::KvSet;
        QTest::newRow("key delete") << RoomFrameKind::KvDelete;
        QTest::newRow("control message") << RoomFrameKind::Ctrl;
        QTest::newRow("chat") << RoomFrameKind::Chat;
        QTest::newRow("ink") << RoomFrameKind::Graph;
        QTest::newRow("atomic ids") << RoomFrameKind::AtomicIds;
        QTest::newRow("publish") << RoomFrameKind::Publish;
    }

    void requestsRoundTrip()
    {
        QFETCH(RoomFrameKind, kind);
        const RoomRequest sent = request(kind);
        RoomFrame frame;
        QVERIFY(onlyFrame(encodeRequest(sent), RoomFrameDirection::ToService, &frame));
        RoomRequest read;
        QVERIFY(decodeRequest(frame, &read));
        QCOMPARE(read.kind, kind);
        QVERIFY(sameRequest(sent, read));
        // One byte more or less is no request.
        RoomFrame longer = frame;
        longer.payload += 'x';
        RoomFrame shorter = frame;
        shorter.payload.pop_back();
        QVERIFY(!decodeRequest(longer, &read));
        QVERIFY(!decodeRequest(shorter, &read));
    }

    void otherRecordsRoundTrip()
    {
        HelloRequest hello;
        hello.roomId = 880001;
        hello.uid = 3000000001u;
        hello.ticket = std::string(64, 'a');
        RoomFrame frame;
        QVERIFY(onlyFrame(encodeHello(hello), RoomFrameDirection::ToService, &frame));
        HelloRequest helloRead;
        QVERIFY(decodeHello(frame, &helloRead));
        QCOMPARE(helloRead.uid, hello.uid);
        QCOMPARE(helloRead.roomId, hello.roomId);
        QCOMPARE(helloRead.ticket, hello.ticket);
        QCOMPARE(helloRead.version, kRoomProtocolVersion);

        HelloAnswer answer;
        answer.result = 101;
        answer.stageSeatCount = -1;
        answer.nickName = std::string(kMaxNameLength + 10, 'n');
        answer.groupId = 4;
        answer.groupName = "Group A";
        QVERIFY(onlyFrame(encodeHelloAnswer(answer), RoomFrameDirection::ToMember, &frame));
        HelloAnswer answerRead;
        QVERIFY(decodeHelloAnswer(frame, &answerRead));
        QCOMPARE(answerRead.result, 101u);
        QCOMPARE(answerRead.stageSeatCount, -1);
        // Names are cut to what a reader takes.
        QCOMPARE(answerRead.nickName, answer.nickName.substr(0, kMaxNameLength));
        QCOMPARE(answerRead.groupName, answer.groupName);

        RoomEvent ev = RoomEvent::make(RoomEventKind::ChatMessage, 1, 2, 3, 4, 5);
        ev.bytes = "text";
        ev.user.uid = 3000000001u;
        ev.user.state_bits = 0x10;
        ev.user.identity = IDENTITY_STUDENT;
        ev.user.nick_name = "Xiao Ming";
        ev.user.group_id = 1;
        ev.user.group_name = "Group A";
        ev.ids = {7, 8, 9};
        QVERIFY(onlyFrame(encodeEvent(ev), RoomFrameDirection::ToMember, &frame));
        RoomEvent evRead;
        QVERIFY(decodeEvent(frame, &evRead));
        QCOMPARE(int(evRead.kind), int(ev.kind));
        QCOMPARE(evRead.e, 5u);
        QCOMPARE(evRead.bytes, ev.bytes);
        QCOMPARE(evRead.user.uid, ev.user.uid);
        QCOMPARE(evRead.user.nick_name, ev.user.nick_name);
        QCOMPARE(evRead.user.group_name, ev.user.group_name);
        QVERIFY(evRead.ids == ev.ids);

        RoomRefusal refusal;
        refusal.seq = 12;
        refusal.requestKind = uint8_t(RoomFrameKind::KvSet);
        refusal.result = 902;
        refusal.key = 5;
        refusal.present = true;
        refusal.value = "room's value";
        QVERIFY(onlyFrame(encodeRefusal(refusal), RoomFrameDirection::ToMember, &frame));
        RoomRefusal refusalRead;
        QVERIFY(decodeRefusal(frame, &refusalRead));
        QCOMPARE(refusalRead.seq, 12u);
        QCOMPARE(refusalRead.result, 902u);
        QVERIFY(refusalRead.present);
        QCOMPARE(refusalRead.value, refusal.value);
    }

    void damagedPayloadsAreRefused()
    {
        RoomFrame frame;
        // The ink's keep flag sits after the sequence number; 2 is no flag.
        QVERIFY(onlyFrame(encodeRequest(request(RoomFrameKind::Graph)), RoomFrameDirection::ToService, &frame));
        RoomRequest q = request(RoomFrameKind::KvDelete);
        QVERIFY(!decodeRequest(withByte(frame, 4, 2), &q));
        QCOMPARE(q.kind, RoomFrameKind::KvDelete);
        QCOMPARE(q.key, request(RoomFrameKind::KvDelete).key);

        // An event kind past the last one.
        QVERIFY(onlyFrame(encodeEvent(RoomEvent::make(RoomEventKind::Lock)), RoomFrameDirection::ToMember, &frame));
        RoomEvent ev = RoomEvent::make(RoomEventKind::ClassOver);
        QVERIFY(!decodeEvent(withByte(frame, 0, char(99)), &ev));
        QCOMPARE(int(ev.kind), int(RoomEventKind::ClassOver));

        // More ids than an event may carry.
        RoomEvent many = RoomEvent::make(RoomEventKind::MicQueue);
        many.ids = {1};
        QVERIFY(onlyFrame(encodeEvent(many), RoomFrameDirection::ToMember, &frame));
        const size_t countAt = frame.payload.size() - 8;
        RoomFrame tooMany = withByte(withByte(frame, countAt, char(0x7f)), countAt + 1, char(0xff));
        QVERIFY(!decodeEvent(tooMany, &ev));

        // A hello with another magic, and a refusal whose present flag is 2.
        HelloRequest hello;
        hello.ticket = std::string(64, 'a');
        QVERIFY(onlyFrame(encodeHello(hello), RoomFrameDirection::ToService, &frame));
        QVERIFY(!decodeHello(withByte(frame, 0, 'X'), &hello));
        RoomRefusal refusal;
        QVERIFY(onlyFrame(encodeRefusal(refusal), RoomFrameDirection::ToMember, &frame));
        QVERIFY(!decodeRefusal(withByte(frame, 13, 2), &refusal));
        // A frame of one kind is not read as another.
        QVERIFY(!decodeHelloAnswer(frame, nullptr));
    }

    // Pieces of pictures put together again: in order they make the picture; a gap, a piece
    // of another size or a foreign sequence drops the picture under way; a new first piece
    // starts over.
    void picturePieces_data()
    {
        QTest::addColumn<QString>("plan"); // per piece: sequence letter and piece index, '!' a wrong size
        QTest::addColumn<int>("pictures");
        QTest::newRow("in order") << "a0 a1 a2 a3" << 1;
        QTest::newRow("two pictures") << "a0 a1 a2 a3 b0 b1 b2 b3" << 2;
        QTest::newRow("a piece missing") << "a0 a1 a3" << 0;
        QTest::newRow("out of order") << "a0 a2 a1 a3" << 0;
        QTest::newRow("newer picture starts over") << "a0 a1 b0 b1 b2 b3" << 1;
        QTest::newRow("late piece of the older picture") << "a0 b0 a1 b1 b2 b3" << 0;
        QTest::newRow("wrong size in the middle") << "a0 a1! a2 a3" << 0;
        QTest::newRow("no first piece") << "a1 a2 a3" << 0;
        QTest::newRow("twice the same first piece") << "a0 a0 a1 a2 a3" << 1;
    }

    void picturePieces()
    {
        QFETCH(QString, plan);
        QFETCH(int, pictures);
        // A smaller picture, whose size a piece may claim wrongly.
        const int w = 320, h = 240;
        std::string packed(OrvixSdk::packedPictureSize(w, h), '\0');
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = char(i % 253);
        // The picture the plans send: five pieces, the last one short.
        const int bw = 480, bh = 360;
        std::string big(OrvixSdk::packedPictureSize(bw, bh), '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = char(i % 251);
        const auto piecesOf = [](uint32_t seq, int width, int height, const std::string& bytes) {
            std::vector<OrvixSdk::VideoChunk> out;
            for (const std::string& f : OrvixSdk::encodeVideoChunks(OrvixSdk::RoomFrameDirection::ToMember, 7, 0, seq,
                                                                      width, height, bytes)) {
                OrvixSdk::RoomFrameDecoder d(OrvixSdk::RoomFrameDirection::ToMember);
                d.feed(f.data(), f.size());
                OrvixSdk::RoomFrame frame;
                OrvixSdk::VideoChunk chunk;
                if (d.next(&frame) && OrvixSdk::decodeVideoChunk(OrvixSdk::RoomFrameDirection::ToMember, frame, &chunk))
                    out.push_back(chunk);
            }
            return out;
        };
        const auto a = piecesOf(1, bw, bh, big);
        const auto b = piecesOf(2, bw, bh, big);
        const auto odd = piecesOf(1, w, h, packed);
        QCOMPARE(int(a.size()), 5);
        QCOMPARE(int(odd.size()), 2);
        OrvixSdk::VideoAssembler assembler;
        int made = 0;
        for (const QString& step : plan.split(QLatin1Char(' '))) {
            const auto& pieces = step.startsWith(QLatin1Char('a')) ? a : b;
            OrvixSdk::VideoChunk chunk = pieces.at(size_t(step.mid(1, 1).toInt()));
            if (step.endsWith(QLatin1Char('!'))) {
                chunk.width = uint16_t(w);
                chunk.height = uint16_t(h);
            }
            // A plan's piece 3 is followed by the short piece 4 that ends the picture.
            OrvixSdk::VideoAssembler::Picture picture;
            bool done = assembler.add(chunk, &picture);
            if (step.mid(1, 1) == QLatin1String("3") && !done) {
                chunk = pieces.at(4);
                done = assembler.add(chunk, &picture);
            }
            if (done) {
                ++made;
                QCOMPARE(picture.uid, 7u);
                QCOMPARE(picture.width, bw);
                QVERIFY(picture.packed == big);
            }
        }
        QCOMPARE(made, pictures);
    }

    void pictureSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytes");
        QTest::newRow("largest") << 640 << 360 << 640 * 360 * 3 / 2;
        QTest::newRow("small") << 2 << 2 << 6;
        QTest::newRow("too wide") << 642 << 360 << 0;
        QTest::newRow("too high") << 640 << 362 << 0;
        QTest::newRow("odd") << 321 << 240 << 0;
        QTest::newRow("empty") << 0 << 240 << 0;
        QTest::newRow("negative") << -4 << 240 << 0;
    }

    void pictureSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bytes);
        QCOMPARE(int(OrvixSdk::packedPictureSize(width, height)), bytes);
        OrvixSdk::VideoFrame out;
        QCOMPARE(OrvixSdk::unpackPicture(std::string(size_t(qMax(bytes, 1)), 'x'), width, height, &out), bytes > 0);
        QVERIFY(OrvixSdk::encodeVideoChunks(OrvixSdk::RoomFrameDirection::ToService, 0, 0, 1, width, height,
                                            std::string(size_t(qMax(bytes, 1)) + 1, 'x'))
                    .empty());
    }
};

VX_TEST_CORE_MAIN(TstRoomFrame)
#include "tst_roomframe.moc"
