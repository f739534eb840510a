// The room frame codec: every record comes back as it went out, through the
// stream decoder; damaged payloads are refused and leave the target alone.

#include "testenvironment.h"

#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/packedpicture.h"

#include <QtTest>

using namespace OrvixSdk;

namespace {

// The one frame the bytes hold, read as `direction` reads it.
bool onlyFrame(const std::string& bytes, RoomFrameDirection direction, RoomFrame* frame)
{
    // Passes when the bytes hold exactly one frame. The second next() must find nothing, so a
    // trailing frame fails the check, and buffered() at 0 shows that no half-read bytes are left
    // over. The calls short-circuit: if feed() fails, the caller's frame is never handed to
    // next().
    RoomFrameDecoder decoder(direction);
    RoomFrame extra;
    return decoder.feed(bytes.data(), bytes.size()) && decoder.next(frame) && !decoder.next(&extra)
        && decoder.buffered() == 0;
}

// Fills the same fields whatever the kind, so one builder serves each row, and sameRequest() picks
// the ones its kind is compared by. The values sit at awkward spots: uid 3000000001 and key
// 0xFFFFFFF0 are above the signed 32-bit maximum of 2147483647, and op is negative, so a wrong
// signedness would show.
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
    // The length of 8 is given because the text has a zero byte in it. Built from the bare
    // literal, the string would end after "pay", and the test would no longer show that bytes
    // after a zero survive.
    q.bytes = std::string("pay\0load", 8);
    return q;
}

// Compares the fields that belong to a.kind and ignores the rest, which request() fills but the
// other side need not get back. It does not compare b.kind, so a caller that cares about the kind
// checks it separately. A new request kind needs its own case here, because the default makes its
// comparison fail.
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
    // The frame came in by value, so the caller's good frame stays usable for the next damage. The
    // offset must lie inside the payload, because operator[] does not check it.
    frame.payload[offset] = byte;
    return frame;
}

} // namespace

// Lets QTest store the enum in a data column and QFETCH read it back. The macro must stand at
// global scope, outside the anonymous namespace, and takes the fully qualified name.
Q_DECLARE_METATYPE(OrvixSdk::RoomFrameKind)

class TstRoomFrame : public QObject {
    Q_OBJECT

private slots:
    // One row for each kind that sameRequest() has a case for. A kind added there is only
    // exercised once it has a row here as well.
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
        // Encoding goes through the stream decoder in the direction of the service, so the framing
        // and the direction's list of kinds are tested together with the payload.
        QVERIFY(onlyFrame(encodeRequest(sent), RoomFrameDirection::ToService, &frame));
        RoomRequest read;
        QVERIFY(decodeRequest(frame, &read));
        QCOMPARE(read.kind, kind);
        QVERIFY(sameRequest(sent, read));
        // One byte more or less is no request.
        RoomFrame longer = frame;
        // The decoder has to account for the whole payload: a byte left after the last field is
        // refused just as a missing one is.
        longer.payload += 'x';
        RoomFrame shorter = frame;
        // There is always a byte to remove, since each kind carries at least its sequence number.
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
        // The test never sets a version, so this shows that a hello carries the current protocol
        // version without the caller's help.
        QCOMPARE(helloRead.version, kRoomProtocolVersion);

        HelloAnswer answer;
        answer.result = 101;
        // A negative count must come back as -1 and not as a large unsigned number.
        answer.stageSeatCount = -1;
        // Ten characters over the limit. The encoder shortens the name instead of failing, so the
        // frame still decodes and the reader gets the first kMaxNameLength characters.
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

        // The five numbers fill the event's numeric fields in order. The last one is read back as
        // e == 5 below, which would fail if a field were dropped or two were swapped at the end.
        RoomEvent ev = RoomEvent::make(RoomEventKind::ChatMessage, 1, 2, 3, 4, 5);
        ev.bytes = "text";
        ev.user.uid = 3000000001u;
        ev.user.state_bits = 0x10;
        ev.user.identity = IDENTITY_STUDENT;
        ev.user.nick_name = "Xiao Ming";
        ev.user.group_id = 1;
        ev.user.group_name = "Group A";
        // A list of several ids, so the count and the order of the elements are checked and not
        // just the presence of one.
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
        // The present flag and the value travel together here. damagedPayloadsAreRefused() covers
        // a flag byte that is neither 0 nor 1.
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

    // The link's own frames: the hello's answer names the link, a resume names it back with
    // the ticket and a count, acknowledgements carry a count; a link token of another form, or
    // a resume with another magic, is refused; only requests and events are numbered.
    void linkRecordsRoundTrip()
    {
        HelloAnswer answer;
        // A run of the digit 7 is an accepted token, and so is the run of 'a' used for the resume
        // below, while a run of 'G' is refused.
        answer.linkToken = std::string(kLinkTokenLength, '7');
        answer.graceMs = 30000;
        RoomFrame frame;
        QVERIFY(onlyFrame(encodeHelloAnswer(answer), RoomFrameDirection::ToMember, &frame));
        HelloAnswer answerRead;
        QVERIFY(decodeHelloAnswer(frame, &answerRead));
        QCOMPARE(answerRead.linkToken, answer.linkToken);
        QCOMPARE(answerRead.graceMs, 30000u);
        // Each bad token breaks one rule: the first has the right length but a wrong character,
        // the second has right characters but is one short. The encoder writes both without
        // complaint and the frame itself is whole, so the refusal has to come from
        // decodeHelloAnswer().
        for (const std::string& bad : {std::string(kLinkTokenLength, 'G'), std::string(kLinkTokenLength - 1, '7')}) {
            answer.linkToken = bad;
            QVERIFY(onlyFrame(encodeHelloAnswer(answer), RoomFrameDirection::ToMember, &frame));
            QVERIFY(!decodeHelloAnswer(frame, &answerRead));
        }

        ResumeRequest resume;
        resume.roomId = 880001;
        resume.uid = 3000000001u;
        resume.ticket = std::string(64, 't');
        resume.linkToken = std::string(kLinkTokenLength, 'a');
        // Above the signed 32-bit maximum, so the count must be carried and compared as unsigned.
        resume.taken = 4000000000u;
        resume.attempt = 7;
        QVERIFY(onlyFrame(encodeResume(resume), RoomFrameDirection::ToService, &frame));
        ResumeRequest resumeRead;
        QVERIFY(decodeResume(frame, &resumeRead));
        QCOMPARE(resumeRead.uid, resume.uid);
        QCOMPARE(resumeRead.ticket, resume.ticket);
        QCOMPARE(resumeRead.linkToken, resume.linkToken);
        QCOMPARE(resumeRead.taken, resume.taken);
        QCOMPARE(resumeRead.attempt, 7u);
        QCOMPARE(resumeRead.version, kRoomProtocolVersion);
        // Offset 0 is the first byte of the magic, so one changed byte there is enough to refuse
        // the whole resume.
        QVERIFY(!decodeResume(withByte(frame, 0, 'X'), &resumeRead));
        // Not a frame a member reads.
        RoomFrame unread;
        QVERIFY(!onlyFrame(encodeResume(resume), RoomFrameDirection::ToMember, &unread));

        ResumeAnswer resumed;
        resumed.result = 0;
        resumed.taken = 17;
        QVERIFY(onlyFrame(encodeResumeAnswer(resumed), RoomFrameDirection::ToMember, &frame));
        ResumeAnswer resumedRead;
        QVERIFY(decodeResumeAnswer(frame, &resumedRead));
        QCOMPARE(resumedRead.taken, 17u);

        // An acknowledgement is the same record both ways, so each direction's decoder must accept
        // its kind.
        for (const RoomFrameDirection direction : {RoomFrameDirection::ToMember, RoomFrameDirection::ToService}) {
            QVERIFY(onlyFrame(encodeAck(123456), direction, &frame));
            uint32_t taken = 0;
            QVERIFY(decodeAck(frame, &taken));
            QCOMPARE(taken, 123456u);
            // Changes the frame in place. That does no harm to the second pass, because
            // onlyFrame() fills it again first.
            frame.payload += 'x';
            QVERIFY(!decodeAck(frame, &taken));
        }
        // The answer depends on direction and kind together. Towards the service, chat and user
        // control are numbered while leave, media signals and heartbeats are not. Towards a
        // member, events and refusals are numbered and media signal events are not. Both ends have
        // to agree on this, since the counts in acknowledgements and resumes mean nothing
        // otherwise.
        QVERIFY(isReliableFrame(RoomFrameDirection::ToService, RoomFrameKind::Chat));
        QVERIFY(isReliableFrame(RoomFrameDirection::ToService, RoomFrameKind::UserControl));
        QVERIFY(!isReliableFrame(RoomFrameDirection::ToService, RoomFrameKind::Leave));
        QVERIFY(!isReliableFrame(RoomFrameDirection::ToService, RoomFrameKind::MediaSignal));
        QVERIFY(!isReliableFrame(RoomFrameDirection::ToService, RoomFrameKind::Heartbeat));
        QVERIFY(isReliableFrame(RoomFrameDirection::ToMember, RoomFrameKind::Event));
        QVERIFY(isReliableFrame(RoomFrameDirection::ToMember, RoomFrameKind::Refused));
        QVERIFY(!isReliableFrame(RoomFrameDirection::ToMember, RoomFrameKind::MediaSignalEvent));
    }

    void damagedPayloadsAreRefused()
    {
        RoomFrame frame;
        // The ink's keep flag sits after the sequence number; 2 is no flag.
        QVERIFY(onlyFrame(encodeRequest(request(RoomFrameKind::Graph)), RoomFrameDirection::ToService, &frame));
        // The target starts as a different, fully filled request, so a decoder that wrote fields
        // before it found the damage would be caught by the two comparisons after the refusal.
        RoomRequest q = request(RoomFrameKind::KvDelete);
        // Offset 4 follows from the layout: the sequence number takes bytes 0 to 3, and the flag
        // is the next byte.
        QVERIFY(!decodeRequest(withByte(frame, 4, 2), &q));
        QCOMPARE(q.kind, RoomFrameKind::KvDelete);
        QCOMPARE(q.key, request(RoomFrameKind::KvDelete).key);

        // An event kind past the last one.
        QVERIFY(onlyFrame(encodeEvent(RoomEvent::make(RoomEventKind::Lock)), RoomFrameDirection::ToMember, &frame));
        // Starts as ClassOver while the frame holds a Lock, so a partly written target would show
        // in the kind.
        RoomEvent ev = RoomEvent::make(RoomEventKind::ClassOver);
        // The event kind is the first payload byte, and 99 lies past the last known kind.
        QVERIFY(!decodeEvent(withByte(frame, 0, char(99)), &ev));
        QCOMPARE(int(ev.kind), int(RoomEventKind::ClassOver));

        // More ids than an event may carry.
        RoomEvent many = RoomEvent::make(RoomEventKind::MicQueue);
        many.ids = {1};
        QVERIFY(onlyFrame(encodeEvent(many), RoomFrameDirection::ToMember, &frame));
        // The payload ends with the id count and the single 4-byte id, together 8 bytes, so the
        // count starts at size - 8. Writing 0x7f and 0xff into its first two bytes claims far more
        // ids than the one that follows. The decoder must refuse such a count instead of reserving
        // room or reading on for it.
        const size_t countAt = frame.payload.size() - 8;
        RoomFrame tooMany = withByte(withByte(frame, countAt, char(0x7f)), countAt + 1, char(0xff));
        QVERIFY(!decodeEvent(tooMany, &ev));

        // A hello with another magic, and a refusal whose present flag is 2.
        HelloRequest hello;
        hello.ticket = std::string(64, 'a');
        QVERIFY(onlyFrame(encodeHello(hello), RoomFrameDirection::ToService, &frame));
        QVERIFY(!decodeHello(withByte(frame, 0, 'X'), &hello));
        RoomRefusal refusal;
        // This frame is used twice: damaged for the refusal decoder, then whole for
        // decodeHelloAnswer() with a null target. The second use requires the kind to be checked
        // before anything is written through the pointer.
        QVERIFY(onlyFrame(encodeRefusal(refusal), RoomFrameDirection::ToMember, &frame));
        // Offset 13 is the present flag: 4 bytes of sequence number, 1 of request kind, 4 of
        // result and 4 of key come before it.
        QVERIFY(!decodeRefusal(withByte(frame, 13, 2), &refusal));
        // A frame of one kind is not read as another.
        QVERIFY(!decodeHelloAnswer(frame, nullptr));
    }

    // An old peer's picture piece (kind 11, the publisher's uid first towards a member) is read
    // past at either end: it comes out with its kind and nothing of its payload, and the frames
    // around it, in the same read or cut anywhere, come out as ever. Over its old bound it
    // breaks the stream like any oversized frame.
    void oldPicturePiecesAreReadPast_data()
    {
        QTest::addColumn<bool>("toMember");
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("step"); // bytes fed at a time; 0: all at once
        QTest::addColumn<bool>("broken");
        QTest::newRow("to the service, whole") << false << 60000 << 0 << false;
        // A tiny piece fed one byte at a time cuts the stream inside each header and each field,
        // including those of the frames on both sides.
        QTest::newRow("to the service, a byte at a time") << false << 3 << 1 << false;
        // At 4093 bytes a feed, the 60000 bytes of the piece alone need at least 15 feeds, so
        // skipping has to carry over from one feed to the next.
        QTest::newRow("to the service, in odd cuts") << false << 60000 << 4093 << false;
        QTest::newRow("to a member, whole") << true << 60000 << 0 << false;
        QTest::newRow("to a member, in odd cuts") << true << 60000 << 777 << false;
        QTest::newRow("empty piece") << false << 0 << 0 << false;
        // One byte over the 60000 that the rows above accept, which pins the bound exactly. The
        // next row does the same towards a member, where the extra uid must not change the limit
        // on the piece's bytes.
        QTest::newRow("to the service, over the old bound") << false << 60001 << 0 << true;
        QTest::newRow("to a member, over the old bound") << true << 60001 << 0 << true;
    }

    void oldPicturePiecesAreReadPast()
    {
        QFETCH(bool, toMember);
        QFETCH(int, pieceBytes);
        QFETCH(int, step);
        QFETCH(bool, broken);
        const RoomFrameDirection direction = toMember ? RoomFrameDirection::ToMember : RoomFrameDirection::ToService;
        // The piece exactly as an old peer wrote it.
        RoomFrameWriter piece(RoomFrameKind::OldPicture);
        // Only a piece towards a member starts with the publisher's uid, so its fixed fields are 4
        // bytes longer: 17 instead of 13.
        if (toMember)
            piece.u32(10001);
        piece.u8(PICTURE_CAMERA).u32(1).u16(640).u16(360).u32(0).bytes32(std::string(size_t(pieceBytes), 'p'));
        std::string before;
        std::string after;
        // The neighbours must be kinds this direction accepts, or the decoder would fail on them
        // and not on the piece.
        if (toMember) {
            before = encodeEvent(RoomEvent::make(RoomEventKind::Lock, 1));
            after = encodeEvent(RoomEvent::make(RoomEventKind::ClassOver));
        } else {
            before = encodeRequest(request(RoomFrameKind::Graph));
            after = encodeRequest(request(RoomFrameKind::KvDelete));
        }
        const std::string bytes = before + piece.take() + after;

        RoomFrameDecoder decoder(direction);
        bool fed = true;
        // A step of 0 makes the cut as long as the stream, so the loop runs once. Otherwise the
        // last feed is shortened to what remains.
        const size_t cut = step > 0 ? size_t(step) : bytes.size();
        for (size_t at = 0; at < bytes.size() && fed; at += cut)
            fed = decoder.feed(bytes.data() + at, std::min(cut, bytes.size() - at));
        std::vector<RoomFrame> frames;
        RoomFrame frame;
        // Frames are taken out only after all feeding, so the decoder has to hold the finished
        // ones, also after a feed that failed.
        while (decoder.next(&frame))
            frames.push_back(frame);
        if (broken) {
            QVERIFY(!fed);
            QVERIFY(decoder.failed());
            QVERIFY(QString::fromStdString(decoder.error()).contains(QLatin1String("too long")));
            QCOMPARE(int(frames.size()), 1); // the frame before it still came out
            return;
        }
        QVERIFY(fed);
        QCOMPARE(decoder.buffered(), size_t(0));
        QCOMPARE(int(frames.size()), 3);
        QCOMPARE(frames[1].kind, RoomFrameKind::OldPicture);
        // The payload is dropped while reading and not handed on, so the 60000 bytes never reach
        // the caller.
        QVERIFY(frames[1].payload.empty());
        // Nothing reads it as a record.
        RoomRequest q;
        RoomEvent ev;
        QVERIFY(!decodeRequest(frames[1], &q));
        QVERIFY(!decodeEvent(frames[1], &ev));
        if (toMember) {
            QVERIFY(decodeEvent(frames[0], &ev));
            QCOMPARE(ev.kind, RoomEventKind::Lock);
            QVERIFY(decodeEvent(frames[2], &ev));
            QCOMPARE(ev.kind, RoomEventKind::ClassOver);
        } else {
            QVERIFY(decodeRequest(frames[0], &q));
            QVERIFY(sameRequest(q, request(RoomFrameKind::Graph)));
            QVERIFY(decodeRequest(frames[2], &q));
            QVERIFY(sameRequest(q, request(RoomFrameKind::KvDelete)));
        }
        // It is not a kind either end accepts, only one it reads past.
        QCOMPARE(maxRoomFramePayload(direction, uint8_t(RoomFrameKind::OldPicture)), size_t(0));
    }

    // A size of 0 stands for a picture that must be refused.
    void pictureSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytes");
        QTest::newRow("largest") << 640 << 360 << 640 * 360 * 3 / 2;
        // I420 takes one luma byte for each pixel and two chroma planes of a quarter each: 2 x 2
        // gives 4 + 1 + 1 = 6.
        QTest::newRow("small") << 2 << 2 << 6;
        QTest::newRow("too wide") << 642 << 360 << 0;
        QTest::newRow("too high") << 640 << 362 << 0;
        // An odd width cannot be halved evenly for the chroma planes, so it is refused although it
        // is within the limits.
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
        // For refused sizes the input is one byte and not empty, so the refusal is due to the
        // dimensions.
        QCOMPARE(OrvixSdk::unpackPicture(std::string(size_t(qMax(bytes, 1)), 'x'), width, height, &out), bytes > 0);
        if (bytes == 0)
            return;
        // Packed again, the planes come back byte for byte.
        std::string packed(size_t(bytes), '\0');
        // The pattern makes a shifted row or a swapped plane visible. Multiplying by 7 makes
        // neighbours differ, and the i / 251 term keeps it from repeating every 256 bytes: index 0
        // gives 0, index 256 gives 1.
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = char((i * 7 + i / 251) & 0xFF);
        QVERIFY(OrvixSdk::unpackPicture(packed, width, height, &out));
        QVERIFY(OrvixSdk::packPicture(out) == packed);
        // The length must match the dimensions exactly, so one surplus byte is refused.
        QVERIFY(!OrvixSdk::unpackPicture(packed + 'x', width, height, &out));
    }
};

VX_TEST_CORE_MAIN(TstRoomFrame)
#include "tst_roomframe.moc"
