/*
 * Checks the readers that turn a JSON value into an int, a 32-bit unsigned id, a string or a
 * range-checked whole number. The first table sends its values through the JSON parser and runs
 * three readers on each, so a row also shows what the readers of the other types make of it. The
 * whole-number table builds its values directly, since JSON text cannot express infinity or NaN.
 */
#include "testenvironment.h"

#include "kevrin/http/jsonvalueread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

namespace {

// The value of "v" in a one-key document, so numbers go through the JSON parser.
QJsonValue parsed(const QByteArray& value)
{
    // Text that is not valid JSON gives an empty document and so an undefined value, which
    // readers() refuses before it compares anything.
    return QJsonDocument::fromJson("{\"v\":" + value + "}").object().value(QStringLiteral("v"));
}

} // namespace

class TestJsonValueRead : public QObject {
    Q_OBJECT

private slots:
    void readers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<uint>("asUid");
        QTest::addColumn<QString>("asString");

        QTest::newRow("zero") << QByteArray("0") << 0 << 0u << QString();
        QTest::newRow("small") << QByteArray("42") << 42 << 42u << QString();
        QTest::newRow("negative") << QByteArray("-7") << -7 << 0u << QString();
        QTest::newRow("int max") << QByteArray("2147483647") << 2147483647 << 2147483647u << QString();
        // 2147483648 does not fit an int, so the literal is written as long long and the negated
        // value converted.
        QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483648LL) << 0u << QString();
        // One above the largest int: jsonInt falls back to 0 instead of wrapping to a negative
        // number, while the unsigned reader still takes it.
        QTest::newRow("above int") << QByteArray("2147483648") << 0 << 2147483648u << QString();
        QTest::newRow("uid max") << QByteArray("4294967295") << 0 << 4294967295u << QString();
        // Two to the power of 32 is out of range for both readers and must not wrap.
        QTest::newRow("above uid") << QByteArray("4294967296") << 0 << 0u << QString();
        QTest::newRow("fraction") << QByteArray("1.5") << 0 << 0u << QString();
        // What counts is the value, not the notation: 3e2 is the whole number 300.
        QTest::newRow("whole in exponent form") << QByteArray("3e2") << 300 << 300u << QString();
        QTest::newRow("huge") << QByteArray("1e300") << 0 << 0u << QString();
        // Digits inside a string are not converted to a number, and numbers are not converted to
        // text.
        QTest::newRow("text digits") << QByteArray("\"12\"") << 0 << 0u << QStringLiteral("12");
        QTest::newRow("empty text") << QByteArray("\"\"") << 0 << 0u << QString();
        QTest::newRow("true") << QByteArray("true") << 0 << 0u << QString();
        QTest::newRow("null") << QByteArray("null") << 0 << 0u << QString();
        QTest::newRow("array") << QByteArray("[1]") << 0 << 0u << QString();
        QTest::newRow("object") << QByteArray("{\"a\":1}") << 0 << 0u << QString();
    }

    void readers()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, asInt);
        QFETCH(uint, asUid);
        QFETCH(QString, asString);
        const QJsonValue v = parsed(value);
        // Without this check a mistyped row would pass wherever the fallbacks are expected.
        QVERIFY2(!v.isUndefined(), value.constData());
        QCOMPARE(VX::jsonInt(v), asInt);
        QCOMPARE(VX::jsonUid(v), quint32(asUid));
        QCOMPARE(VX::jsonString(v), asString);
    }

    void missingKeyReadsAsFallback()
    {
        const QJsonValue missing = QJsonObject().value(QStringLiteral("absent"));
        QCOMPARE(VX::jsonInt(missing), 0);
        QCOMPARE(VX::jsonUid(missing), 0u);
        QCOMPARE(VX::jsonString(missing), QString());
    }

    void wholeNumber_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("inside") << QJsonValue(5.0) << 0.0 << 10.0 << true;
        QTest::newRow("low bound") << QJsonValue(0.0) << 0.0 << 10.0 << true;
        QTest::newRow("high bound") << QJsonValue(10.0) << 0.0 << 10.0 << true;
        QTest::newRow("below") << QJsonValue(-1.0) << 0.0 << 10.0 << false;
        QTest::newRow("above") << QJsonValue(11.0) << 0.0 << 10.0 << false;
        QTest::newRow("fraction") << QJsonValue(2.25) << 0.0 << 10.0 << false;
        // The upper bound is infinite too, so a range check alone would accept the value; it has
        // to be refused for not being finite.
        QTest::newRow("infinite") << QJsonValue(std::numeric_limits<double>::infinity()) << 0.0
                                  << std::numeric_limits<double>::infinity() << false;
        // NaN compares false with everything, so a check written as "below low or above high"
        // would let it through.
        QTest::newRow("not a number") << QJsonValue(std::numeric_limits<double>::quiet_NaN()) << -1e9 << 1e9 << false;
        QTest::newRow("text") << QJsonValue(QStringLiteral("5")) << 0.0 << 10.0 << false;
        QTest::newRow("flag") << QJsonValue(true) << 0.0 << 10.0 << false;
    }

    void wholeNumber()
    {
        QFETCH(QJsonValue, value);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(bool, accepted);
        // A marker that no row uses as its value, so an unwanted write to the output shows.
        double out = -123.0;
        QCOMPARE(VX::jsonWholeNumber(value, low, high, &out), accepted);
        // A refused value leaves the output alone.
        QCOMPARE(out, accepted ? value.toDouble() : -123.0);
    }
};

VX_TEST_CORE_MAIN(TestJsonValueRead)
#include "tst_jsonvalueread.moc"
