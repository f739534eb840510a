/*
 * Checks the frame builders, the parser and the growing byte buffer under them against bytes
 * written out by hand. A frame is a big-endian header of 16 bytes (length, message id, channel,
 * uid, sequence number) followed by the body, and the length counts what comes after its own 4
 * bytes. Builders write into a MessageBuffer, whose content is compared and, in the round trips,
 * handed to a parser. The other tests cover input that ends early, bodies that do not fit and
 * fields too long for their length prefix.
 */
#include "messagebuffer.h"
#include "messageparser.h"
#include "testenvironment.h"

#include <QtTest>

using namespace ReliableSdk;

namespace {

// The QByteArray constructor copies, so the result stays valid after the buffer grows, is reset or
// goes away.
QByteArray bytes(const MessageBuffer& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.length()));
}

// The blanks in the text just mark field borders and are removed first, so "0002 6162" becomes the
// four bytes 00 02 61 62.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray pattern(int size)
{
    QByteArray out(size, '\0');
    // The step of 7 is odd, so the values run through all 256 bytes before repeating: 3, 10, 17
    // and so on, with index 36 giving 255 and index 37 wrapping to 6. A shifted or swapped piece
    // therefore shows up in a comparison.
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + 3) & 0xFF);
    return out;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestMessageParser : public QObject {
    Q_OBJECT

private slots:
    void builtFrames_data();
    void builtFrames();
    void applicationFrameLimits_data();
    void applicationFrameLimits();
    void parse_data();
    void parse();
    void parseRefusesBodyLargerThanRoom();
    void readsStopAtTheEnd();
    void capacityDoubles_data();
    void capacityDoubles();
    void writeBytesRefusesOverlongFields();
};

void TestMessageParser::builtFrames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("hello before any server id")
        << "hello0" << hex("00000014 0010 0001 00000000 00000000 00000001 00000000");
    QTest::newRow("hello with uid 7")
        << "hello7" << hex("00000014 0010 0001 00000007 00000000 00000001 00000000");
    // An ack repeats its sequence number and channel in the body: 4 + 2 bytes of body and 12 of
    // header after the length field give 18, which is 0x12.
    QTest::newRow("ack of channel 3, uid 7, seq 5")
        << "ack" << hex("00000012 000A 0003 00000007 00000005 00000005 0003");
    QTest::newRow("reconnect with token abc")
        << "reconnect" << hex("00000015 000B 0001 00000009 00000000 00000009 0003 616263");
    QTest::newRow("reconnect with empty token")
        << "reconnect-empty" << hex("00000012 000B 0001 00000009 00000000 00000009 0000");
    QTest::newRow("heartbeat without token and text")
        << "heartbeat-empty" << hex("00000014 000D 0001 00000000 00000000 00000000 0000 0000");
    // The body is the uid again, then token and text, each behind a 16-bit length: 4 + 2 + 2 + 2 +
    // 2 = 12 bytes, so the length field holds 24, or 0x18.
    QTest::newRow("heartbeat with token and text")
        << "heartbeat" << hex("00000018 000D 0001 0000002A 00000000 0000002A 0002 7478 0002 6869");
    QTest::newRow("application frame with an empty body")
        << "app-empty" << hex("0000000C 0123 0001 00000000 00000001");
    QTest::newRow("application frame with a body")
        << "app" << hex("0000000F 0065 0001 00000000 00000002 414243");
}

void TestMessageParser::builtFrames()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, expected);

    MessageBuffer out;
    // Stays true for the hello and ack builders, whose calls yield no result here. A kind that
    // matches no branch leaves the buffer empty and fails at the byte comparison.
    bool ok = true;
    if (kind == "hello0")
        CMessageParser::build_hello(out, 0);
    else if (kind == "hello7")
        CMessageParser::build_hello(out, 7);
    else if (kind == "ack")
        CMessageParser::build_ack(out, 5, 3, 7);
    else if (kind == "reconnect")
        ok = CMessageParser::build_reconnect(out, 9, "abc", 3);
    else if (kind == "reconnect-empty")
        ok = CMessageParser::build_reconnect(out, 9, nullptr, 0);
    else if (kind == "heartbeat-empty")
        ok = CMessageParser::build_heartbeat(out, 0, nullptr, 0, nullptr, 0);
    else if (kind == "heartbeat")
        ok = CMessageParser::build_heartbeat(out, 42, "tx", 2, "hi", 2);
    else if (kind == "app-empty")
        ok = CMessageParser::build_application(out, 0x123, 1, nullptr, 0);
    else if (kind == "app")
        ok = CMessageParser::build_application(out, 101, 2, "ABC", 3);
    QVERIFY(ok);
    QCOMPARE(bytes(out).toHex(), expected.toHex());

    // What was built parses back to the same header and body.
    CMessageParser parser;
    MessageHeader header;
    char body[64] = {};
    unsigned bodyLen = 0;
    const unsigned short result = parser.parse(expected.constData(), unsigned(expected.size()),
                                               &header, body, sizeof(body), &bodyLen);
    // The parser returns the body size, so an empty body gives 0 and is not an error.
    QCOMPARE(int(result), expected.size() - 16);
    QCOMPARE(header.total_len, quint32(expected.size() - 4));
    // Puts the id together from bytes 4 and 5, high byte first, without using the parser: 01 23
    // gives 0x123.
    QCOMPARE(int(header.msgid), int(quint8(expected[4])) << 8 | quint8(expected[5]));
    QCOMPARE(QByteArray(body, int(bodyLen)), expected.mid(16));
}

// The limit applies to the whole frame: a body of kWorkAreaSize - 16 bytes plus the 16 header
// bytes fills the work area exactly, and one more byte is refused.
void TestMessageParser::applicationFrameLimits_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("built");
    QTest::newRow("full work area") << int(kWorkAreaSize - 16) << true;
    QTest::newRow("one byte over") << int(kWorkAreaSize - 15) << false;
    QTest::newRow("far over") << 100000 << false;
}

void TestMessageParser::applicationFrameLimits()
{
    QFETCH(int, bodySize);
    QFETCH(bool, built);
    const QByteArray body = pattern(bodySize);
    MessageBuffer out;
    QCOMPARE(CMessageParser::build_application(out, 500, 77, body.constData(), unsigned(body.size())),
             built);
    if (!built)
        return;
    const QByteArray frame = bytes(out);
    QCOMPARE(frame.size(), bodySize + 16);
    // The length field as eight hex digits; 12 is the part of the header that follows the field.
    const QByteArray length = QByteArray::number(bodySize + 12, 16).rightJustified(8, '0');
    // 01f4 is message id 500, then come channel 1 and uid 0, and 4d is sequence number 77.
    QCOMPARE(frame.left(16).toHex(), length + "01f4000100000000" + "0000004d");
    QCOMPARE(frame.mid(16), body);

    CMessageParser parser;
    QByteArray room(int(kWorkAreaSize), '\0');
    MessageHeader header;
    unsigned bodyLen = 0;
    QCOMPARE(int(parser.parse(frame.constData(), unsigned(frame.size()), &header, room.data(),
                              unsigned(room.size()), &bodyLen)),
             bodySize);
    QCOMPARE(header.seq, 77u);
    QCOMPARE(room.left(bodySize), body);
}

void TestMessageParser::parse_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");
    QTest::addColumn<quint32>("seq");

    QTest::newRow("whole frame") << hex("0000000F 0065 0003 00000001 00000009 414243") << 3 << 9u;
    // The length 13 leaves 13 - 12 = 1 body byte, so parsing ends after 41 and FFFF is not
    // touched.
    QTest::newRow("trailing bytes ignored")
        << hex("0000000D 0065 0001 00000001 00000002 41 FFFF") << 1 << 2u;
    // The length 16 promises 4 body bytes but 2 are there. The sequence number is still 9, because
    // the header is filled in before the body is found to be short.
    QTest::newRow("body cut short") << hex("00000010 0065 0003 00000001 00000009 4142") << 0xFFFF << 9u;
    // 11 is one less than the 12 header bytes that must follow the length field. A body size
    // computed from it without a check would fall below zero.
    QTest::newRow("length below the header") << hex("0000000B 0065 0003 00000001 00000009") << 0xFFFF
                                             << 9u;
    QTest::newRow("length zero") << hex("00000000") << 0xFFFF << 0u;
    QTest::newRow("header cut short") << hex("0000000C 0065 00") << 0xFFFF << 0u;
    QTest::newRow("nothing") << QByteArray() << 0xFFFF << 0u;
}

void TestMessageParser::parse()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    QFETCH(quint32, seq);
    CMessageParser parser;
    MessageHeader header;
    char body[32];
    // A filler that occurs in none of the frames, so a byte copied before a refusal would be
    // noticed.
    memset(body, 0x5A, sizeof(body));
    unsigned bodyLen = 12345;
    QCOMPARE(int(parser.parse(frame.constData(), unsigned(frame.size()), &header, body,
                              sizeof(body), &bodyLen)),
             result);
    QCOMPARE(header.seq, seq);
    if (result != 0xFFFF)
        QCOMPARE(QByteArray(body, result), frame.mid(16, result));
    else
        QCOMPARE(body[0], char(0x5A)); // nothing copied
}

// The room given to the parser is a hard limit: with 99 bytes for a body of 100 it refuses instead
// of copying a part, and with exactly 100 it succeeds. The array is larger than either figure so
// that writes past the stated room can be seen.
void TestMessageParser::parseRefusesBodyLargerThanRoom()
{
    const QByteArray body = pattern(100);
    MessageBuffer out;
    QVERIFY(CMessageParser::build_application(out, 1, 1, body.constData(), 100));
    CMessageParser parser;
    QByteArray room(120, '\x11');
    MessageHeader header;
    unsigned bodyLen = 0;
    QCOMPARE(int(parser.parse(out.data(), unsigned(out.length()), &header, room.data(), 99, &bodyLen)),
             int(kParseError));
    QCOMPARE(room, QByteArray(120, '\x11'));
    QCOMPARE(int(parser.parse(out.data(), unsigned(out.length()), &header, room.data(), 100, &bodyLen)),
             100);
    QCOMPARE(room.left(100), body);
    QCOMPARE(room.mid(100), QByteArray(20, '\x11'));
}

// A read that needs more bytes than are left returns 0 or false and does not move the offset. A
// returned 0 may also be real data, so the offset is what tells the two apart.
void TestMessageParser::readsStopAtTheEnd()
{
    MessageBuffer buffer;
    buffer.append("\x01\x02\x03", 3);
    QCOMPARE(buffer.read_u32(), 0u);
    QCOMPARE(buffer.read_offset(), size_t(0));
    QCOMPARE(buffer.read_u16(), quint16(0x0102));
    QCOMPARE(buffer.read_offset(), size_t(2));
    // One byte is left and two are needed, so 03 is not used up and the one-byte read_raw below
    // still gets it.
    QCOMPARE(buffer.read_u16(), quint16(0));
    QCOMPARE(buffer.read_offset(), size_t(2));
    char rest[4] = {};
    QVERIFY(!buffer.read_raw(rest, 2));
    QVERIFY(buffer.read_raw(rest, 1));
    QCOMPARE(rest[0], '\x03');
    buffer.reset();
    QCOMPARE(buffer.length(), size_t(0));
    QCOMPARE(buffer.read_u16(), quint16(0));
}

void TestMessageParser::capacityDoubles_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("capacity");
    QTest::newRow("fits") << 1024 << 1024;
    QTest::newRow("2000") << 2000 << 2048;
    // Doubling goes 1024, 2048, 4096, 8192 and stops at the first size that holds 5000 bytes.
    // Exactly 1024 bytes cause no growth.
    QTest::newRow("5000") << 5000 << 8192;
}

void TestMessageParser::capacityDoubles()
{
    QFETCH(int, written);
    QFETCH(int, capacity);
    MessageBuffer buffer;
    QCOMPARE(buffer.capacity(), size_t(1024));
    const QByteArray data = pattern(written);
    buffer.append(data.constData(), size_t(written));
    QCOMPARE(int(buffer.capacity()), capacity);
    QCOMPARE(bytes(buffer), data);
}

// The length prefix has 16 bits, so a field can hold at most 65535 bytes. A refused field must
// leave nothing behind, not even its prefix, or later fields would be read from the wrong place.
void TestMessageParser::writeBytesRefusesOverlongFields()
{
    MessageBuffer buffer;
    const QByteArray big(70000, 'x');
    QVERIFY(!buffer.write_bytes(big.constData(), size_t(big.size())));
    QCOMPARE(buffer.length(), size_t(0));
    QVERIFY(buffer.write_bytes("ab", 2));
    QCOMPARE(bytes(buffer), hex("0002 6162"));
}

VX_TEST_CORE_MAIN(TestMessageParser)
#include "tst_messageparser.moc"
