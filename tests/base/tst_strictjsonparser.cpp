/*
 * Checks the strict JSON parser through its one entry point, parseObject, which takes the bytes,
 * an object to fill and an error text. For the two table-driven checks Qt Test runs the _data
 * function first and then the function of the same name once per row. Accepted texts are compared
 * after being written back in compact form, refused ones by how the error message begins. The
 * remaining functions build their inputs directly, for string decoding, the nesting limit and null
 * output pointers.
 */
#include "base/strictjsonparser.h"

#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// JSON written with single quotes for readability.
QByteArray j(const char* text)
{
    QByteArray bytes(text);
    // Every single quote is turned, so a text that must keep an apostrophe is built as a plain
    // QByteArray instead, as the "single quotes" row does. An embedded NUL cannot go through here
    // either, since the bytes are taken up to the first one.
    bytes.replace('\'', '"');
    return bytes;
}

// nested(3) gives {"a":[[]]}, one object and two arrays. A depth of 1 would leave no value after
// the colon, which is not valid JSON, so callers pass at least 2.
QByteArray nested(int depth)
{
    // depth counts the outer object.
    return QByteArray("{\"a\":") + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

} // namespace

class TestStrictJsonParser : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void escapesAndUtf8();
    void refused_data();
    void refused();
    void depthLimit();
    void optionalArguments();
};

void TestStrictJsonParser::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("compact");

    QTest::newRow("empty object") << QByteArray("{}") << QByteArray("{}");
    // All four blank characters of JSON occur before the object, and blanks also stand between
    // tokens, inside empty containers and after the end.
    QTest::newRow("white space") << j(" \t\r\n{ 'a' : 1 , 'b' : [ ] , 'c' : { } } \n")
                                 << j("{'a':1,'b':[],'c':{}}");
    // QJsonObject keeps its keys sorted, so the compact form lists f, n, t whatever order the text
    // had.
    QTest::newRow("literals") << j("{'t':true,'f':false,'n':null}") << j("{'f':false,'n':null,'t':true}");
    // The results show the values rather than the spelling: -2.25e2 becomes -225, 3E+1 becomes 30
    // and -0 becomes 0. 4294967295 does not fit a signed 32-bit integer and must still come
    // through exactly.
    QTest::newRow("numbers")
        << j("{'a':0,'b':-0,'c':12,'d':-12,'e':1.5,'f':-2.25e2,'g':3E+1,'h':4e-1,'i':4294967295}")
        << j("{'a':0,'b':0,'c':12,'d':-12,'e':1.5,'f':-225,'g':30,'h':0.4,'i':4294967295}");
    QTest::newRow("nested arrays") << j("{'a':[1,[2,[3,{'b':[]}]],'x']}") << j("{'a':[1,[2,[3,{'b':[]}]],'x']}");
    // Repetition is judged within one object only; k occurs here in four different objects.
    QTest::newRow("same key in sibling objects") << j("{'a':{'k':1},'b':{'k':2},'c':[{'k':3},{'k':4}]}")
                                                 << j("{'a':{'k':1},'b':{'k':2},'c':[{'k':3},{'k':4}]}");
    // Upper case has the lower code, so K is written before k.
    QTest::newRow("key differing by case") << j("{'k':1,'K':2}") << j("{'K':2,'k':1}");
}

void TestStrictJsonParser::accepted()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, compact);
    QJsonObject object;
    QString error;
    QVERIFY2(VX::StrictJsonParser::parseObject(text, &object, &error), qPrintable(error));
    // The string starts out empty, so this shows that a successful parse writes nothing into it.
    QVERIFY(error.isEmpty());
    QCOMPARE(QJsonDocument(object).toJson(QJsonDocument::Compact), compact);
}

void TestStrictJsonParser::escapesAndUtf8()
{
    QJsonObject object;
    QString error;
    // Each doubled backslash here is a single one in the JSON. The escapes d83d and de00 are a
    // surrogate pair that must join into the one character U+1F600, whose UTF-8 bytes f0 9f 98 80
    // stand in the expected text.
    QVERIFY2(VX::StrictJsonParser::parseObject(
                 j("{'s':'\\u00e9\\ud83d\\ude00\\n\\t\\b\\f\\r\\\"\\\\\\/\\u0041\\u0000z'}"), &object, &error),
             qPrintable(error));
    const QString expected = QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80\n\t\b\f\r\"\\/A")
                             + QChar(0) + QLatin1Char('z');
    QCOMPARE(object.value(QStringLiteral("s")).toString(), expected);

    // Raw UTF-8 at the edges of every length passes through unchanged.
    const QByteArray raw("\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
    // The characters are U+007F, then the first and last of two bytes (U+0080, U+07FF), of three
    // (U+0800, U+FFFF) and of four (U+10000, U+10FFFF).
    QVERIFY2(VX::StrictJsonParser::parseObject(QByteArray("{\"s\":\"") + raw + "\"}", &object, &error),
             qPrintable(error));
    QCOMPARE(object.value(QStringLiteral("s")).toString().toUtf8(), raw);

    // Keys are decoded the same way, so an escaped spelling of a key repeats it.
    QVERIFY(!VX::StrictJsonParser::parseObject(j("{'a':1,'\\u0061':2}"), &object, &error));
    QVERIFY(error.contains(QStringLiteral("repeated key")));
}

void TestStrictJsonParser::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    // Only the beginning of the message, since the parser adds more text after the reason.
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray() << "not an object";
    QTest::newRow("blank") << QByteArray(" \n") << "not an object";
    QTest::newRow("array") << j("[{}]") << "not an object";
    QTest::newRow("string") << j("'a'") << "not an object";
    QTest::newRow("number") << QByteArray("1") << "not an object";
    QTest::newRow("two objects") << j("{}{}") << "text after the object";
    // The length is given because the constructor would otherwise stop at the NUL and leave a
    // valid {}.
    QTest::newRow("nul after") << QByteArray("{}\0", 3) << "text after the object";
    QTest::newRow("truncated") << j("{'a':1") << "unterminated object";
    QTest::newRow("truncated array") << j("{'a':[1") << "unterminated array";
    // A value that starts like no other kind is reported as a number. That is why the closing
    // brace here, the bracket after a trailing array comma and the capitals of True and NaN all
    // give the same reason.
    QTest::newRow("missing value") << j("{'a':}") << "bad number";
    QTest::newRow("missing colon") << j("{'a' 1}") << "':' expected";
    QTest::newRow("missing comma") << j("{'a':1 'b':2}") << "',' or '}' expected";
    QTest::newRow("missing array comma") << j("{'a':[1 2]}") << "',' or ']' expected";
    QTest::newRow("trailing comma") << j("{'a':1,}") << "key expected";
    QTest::newRow("trailing array comma") << j("{'a':[1,]}") << "bad number";
    QTest::newRow("unquoted key") << QByteArray("{a:1}") << "key expected";
    QTest::newRow("single quotes") << QByteArray("{'a':1}") << "key expected";
    QTest::newRow("comment") << j("{'a':1/*c*/}") << "',' or '}' expected";
    QTest::newRow("repeated key") << j("{'a':1,'a':1}") << "repeated key";
    // The values are objects, so a parser that merged them would end up with both b and lose the
    // repetition.
    QTest::newRow("repeated key holding objects") << j("{'a':{'b':1},'a':{'b':2}}") << "repeated key";
    QTest::newRow("repeated nested key") << j("{'x':{'b':1,'b':2}}") << "repeated key";
    QTest::newRow("bad literal") << j("{'a':tru}") << "unknown literal";
    QTest::newRow("capital literal") << j("{'a':True}") << "bad number";
    QTest::newRow("NaN") << j("{'a':NaN}") << "bad number";
    // 0 is already a whole number, so the fault is found at the 1 that follows it, where a comma
    // or brace should be. In the hex row the x is met in the same way.
    QTest::newRow("leading zero") << j("{'a':01}") << "',' or '}' expected";
    QTest::newRow("plus sign") << j("{'a':+1}") << "bad number";
    QTest::newRow("bare fraction") << j("{'a':.5}") << "bad number";
    QTest::newRow("dot without digits") << j("{'a':1.}") << "bad number";
    QTest::newRow("exponent without digits") << j("{'a':1e+}") << "bad number";
    QTest::newRow("minus alone") << j("{'a':-}") << "bad number";
    QTest::newRow("hex") << j("{'a':0x10}") << "',' or '}' expected";
    // The largest double is about 1.8e308, so 1e400 would turn into infinity.
    QTest::newRow("too big") << j("{'a':1e400}") << "number out of range";
    QTest::newRow("too big negative") << j("{'a':-1e400}") << "number out of range";
    QTest::newRow("unterminated string") << j("{'a':'x}") << "unterminated string";
    QTest::newRow("raw tab") << QByteArray("{\"a\":\"x\ty\"}") << "control character";
    QTest::newRow("raw newline") << QByteArray("{\"a\":\"x\ny\"}") << "control character";
    QTest::newRow("bad escape") << j("{'a':'\\x41'}") << "bad escape";
    // The text ends right after the backslash, and the reason names the escape rather than the
    // missing quote.
    QTest::newRow("escape at end") << QByteArray("{\"a\":\"\\") << "bad escape";
    QTest::newRow("short unicode escape") << j("{'a':'\\u12'}") << "bad escape";
    QTest::newRow("non-hex unicode escape") << j("{'a':'\\u12g4'}") << "bad escape";
    QTest::newRow("lone high surrogate") << j("{'a':'\\ud800'}") << "lone surrogate";
    QTest::newRow("high surrogate then text") << j("{'a':'\\ud800xx'}") << "lone surrogate";
    // A high surrogate must be followed by a low one (dc00 to dfff); a second high one does not
    // complete the pair.
    QTest::newRow("two high surrogates") << j("{'a':'\\ud800\\ud800'}") << "lone surrogate";
    QTest::newRow("lone low surrogate") << j("{'a':'\\udc00'}") << "lone surrogate";
    QTest::newRow("continuation first") << QByteArray("{\"a\":\"\x80\"}") << "invalid UTF-8";
    // c0 af spells the slash, 0x2f, in two bytes where one is enough. The next two rows spell the
    // same slash in three and four bytes.
    QTest::newRow("overlong 2-byte") << QByteArray("{\"a\":\"\xc0\xaf\"}") << "invalid UTF-8";
    QTest::newRow("overlong 3-byte") << QByteArray("{\"a\":\"\xe0\x80\xaf\"}") << "invalid UTF-8";
    QTest::newRow("overlong 4-byte") << QByteArray("{\"a\":\"\xf0\x80\x80\xaf\"}") << "invalid UTF-8";
    // ed a0 80 would decode to U+D800, a surrogate, which UTF-8 may not carry.
    QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << "invalid UTF-8";
    // f4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}") << "invalid UTF-8";
    QTest::newRow("5-byte lead") << QByteArray("{\"a\":\"\xf8\x88\x80\x80\x80\"}") << "invalid UTF-8";
    // The closing quote stands where the third byte of the character is due; in the next row the
    // text itself ends there.
    QTest::newRow("cut character") << QByteArray("{\"a\":\"\xe4\xb8\"}") << "invalid UTF-8";
    QTest::newRow("cut at the end") << QByteArray("{\"a\":\"\xe4") << "invalid UTF-8";
    QTest::newRow("bad key utf-8") << QByteArray("{\"\xff\":1}") << "invalid UTF-8";
    QTest::newRow("too deep") << nested(VX::StrictJsonParser::kMaxDepth + 1) << "nested too deeply";
    // No bracket is ever closed, so the depth must be refused on the way in, before the end of the
    // text is reached. Recursion without a limit could use up the stack here.
    QTest::newRow("far too deep") << QByteArray("{\"a\":") + QByteArray(200000, '[') << "nested too deeply";
}

void TestStrictJsonParser::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    // Filled beforehand, so that clearing or partly filling it on failure would show.
    QJsonObject object{{QStringLiteral("kept"), 1}};
    QString error;
    QVERIFY(!VX::StrictJsonParser::parseObject(text, &object, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral(" at ")), qPrintable(error));
    // A refused text leaves the caller's object alone.
    QCOMPARE(object, (QJsonObject{{QStringLiteral("kept"), 1}}));
}

void TestStrictJsonParser::depthLimit()
{
    QJsonObject object;
    QString error;
    QVERIFY2(VX::StrictJsonParser::parseObject(nested(VX::StrictJsonParser::kMaxDepth), &object, &error),
             qPrintable(error));
    QJsonValue v = object.value(QStringLiteral("a"));
    // Starts at 1 for the outer object, and each array adds one. With a limit of N the text holds
    // N - 1 arrays, so the walk ends at N; the innermost array is empty and yields a null value,
    // which stops the loop.
    int depth = 1;
    while (v.isArray()) {
        ++depth;
        const QJsonArray a = v.toArray();
        v = a.isEmpty() ? QJsonValue() : a.at(0);
    }
    QCOMPARE(depth, VX::StrictJsonParser::kMaxDepth);
    QVERIFY(!VX::StrictJsonParser::parseObject(nested(VX::StrictJsonParser::kMaxDepth + 1), &object, &error));
}

void TestStrictJsonParser::optionalArguments()
{
    QVERIFY(VX::StrictJsonParser::parseObject(j("{'a':1}"), nullptr, nullptr));
    // A refusal must still be returned when there is nowhere to put its message.
    QVERIFY(!VX::StrictJsonParser::parseObject(j("{'a':1,'a':2}"), nullptr, nullptr));
}

VX_TEST_CORE_MAIN(TestStrictJsonParser)
#include "tst_strictjsonparser.moc"
