/*
 * Checks how JSON becomes typed C++ members, from a single value up to a whole record. The two
 * table builders pair JSON keys with members of Teacher and Course, and parseFields walks such a
 * table over a request body to fill a Course. The data-driven tests pin down what each basic type
 * accepts, where reading stops at a value that does not convert, and what the record holds
 * afterwards. Start values that differ from the JSON content are what make an untouched member
 * visible.
 */
#include "testenvironment.h"

#include "kevrin/http/fieldconverter.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Serves both as a single nested record and as the element type of a list, so one table layout is
// exercised through two converters.
struct Teacher {
    quint32 uid = 0;
    QString name;
};

// The -1 in code and tail appears in none of the JSON bodies, so finding it after a parse proves
// the member was not written.
struct Course {
    int code = -1;
    QString msg;
    qint64 start = 0;
    quint64 size = 0;
    bool live = false;
    Teacher teacher;
    QVector<Teacher> mates;
    QVector<int> pages;
    QVector<QString> tags;
    int tail = -1;
};

// Builds a fresh table on each call, so the nested converter and the list converter in courseTable
// each get their own.
VX::FieldTable<Teacher> teacherTable()
{
    VX::FieldTable<Teacher> table;
    VX::addBasicField(table, QStringLiteral("uid"), &Teacher::uid);
    VX::addBasicField(table, QStringLiteral("name"), &Teacher::name);
    return table;
}

// The order of these calls matters to the tests: tail is added last, and the rows of readingStops
// expect it to keep -1 whenever a field added before it fails.
VX::FieldTable<Course> courseTable()
{
    VX::FieldTable<Course> table;
    VX::addBasicField(table, QStringLiteral("code"), &Course::code);
    VX::addBasicField(table, QStringLiteral("msg"), &Course::msg);
    VX::addBasicField(table, QStringLiteral("start"), &Course::start);
    VX::addBasicField(table, QStringLiteral("size"), &Course::size);
    VX::addBasicField(table, QStringLiteral("live"), &Course::live);
    // The cast names the converter base whose value type equals the member's type, so both
    // arguments agree on Teacher; the list fields below do the same with their vector types.
    VX::addField(table, QStringLiteral("teacher"), &Course::teacher,
                 static_cast<VX::ValueConverter<Teacher>*>(new VX::NestedValueConverter<Teacher>(teacherTable())));
    VX::addField(table, QStringLiteral("mates"), &Course::mates,
                 static_cast<VX::ValueConverter<QVector<Teacher>>*>(
                     new VX::RepeatedMessageConverter<Teacher>(teacherTable())));
    VX::addField(table, QStringLiteral("pages"), &Course::pages,
                 static_cast<VX::ValueConverter<QVector<int>>*>(new VX::RepeatedValueConverter<int>));
    VX::addField(table, QStringLiteral("tags"), &Course::tags,
                 static_cast<VX::ValueConverter<QVector<QString>>*>(new VX::RepeatedValueConverter<QString>));
    VX::addBasicField(table, QStringLiteral("tail"), &Course::tail);
    return table;
}

// Goes through QVariant because that is what the converter reads: a JSON object arrives as a map
// and an array as a list. The result is the converter's own verdict, and T follows from the member
// pointer.
template <typename T>
bool convertJson(const QJsonValue& json, T* out)
{
    VX::BasicValueConverter<T> converter;
    return converter.convert(json.toVariant(), out);
}

} // namespace

Q_DECLARE_METATYPE(QJsonValue)

class TestFieldConverter : public QObject {
    Q_OBJECT

private slots:
    // One row per JSON value; each column the outcome for one member type
    // ("-" when the value does not convert and the member keeps its start value, "*" when it
    // converts to a value out of the type's range, which is Qt's business).
    void basicConversion_data()
    {
        QTest::addColumn<QJsonValue>("json");
        // Outcomes are kept as text so that one row can hold results for six different types and
        // still use the two markers.
        QTest::addColumn<QString>("asInt");
        QTest::addColumn<QString>("asUInt");
        QTest::addColumn<QString>("asInt64");
        QTest::addColumn<QString>("asUInt64");
        QTest::addColumn<QString>("asBool");
        QTest::addColumn<QString>("asString");
        QTest::newRow("whole number") << QJsonValue(12) << "12" << "12" << "12" << "12" << "true" << "12";
        // 3000000000 is above the int maximum of 2147483647 but below the quint32 maximum of
        // 4294967295, so only the int column is left open.
        QTest::newRow("large number") << QJsonValue(3000000000.0) << "*" << "3000000000"
                                      << "3000000000" << "3000000000" << "true" << "3000000000";
        QTest::newRow("numeric text") << QJsonValue(QStringLiteral("12")) << "12" << "12" << "12" << "12"
                                      << "true" << "12";
        // Text without digits still counts as converted and writes 0 over the start value. It is
        // true as a bool because Qt treats only empty text, "0" and "false" as false.
        QTest::newRow("letters") << QJsonValue(QStringLiteral("abc")) << "0" << "0" << "0" << "0" << "true" << "abc";
        QTest::newRow("true") << QJsonValue(true) << "1" << "1" << "1" << "1" << "true" << "true";
        QTest::newRow("false") << QJsonValue(false) << "0" << "0" << "0" << "0" << "false" << "false";
        // Containers are refused by all six types, QString included, so structured data never ends
        // up as text in a plain member.
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << "-" << "-" << "-" << "-"
                                << "-" << "-";
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << "-" << "-" << "-" << "-" << "-" << "-";
    }

    void basicConversion()
    {
        QFETCH(QJsonValue, json);
        QFETCH(QString, asInt);
        QFETCH(QString, asUInt);
        QFETCH(QString, asInt64);
        QFETCH(QString, asUInt64);
        QFETCH(QString, asBool);
        QFETCH(QString, asString);
        // The type of start selects the converter under test. The QVERIFY and QCOMPARE macros
        // return from this lambda only, so after a failure for one type the remaining types are
        // still checked.
        auto check = [&](auto start, const QString& expected, auto toText) {
            auto member = start;
            const bool ok = convertJson(json, &member);
            if (expected == QLatin1String("-")) {
                QVERIFY(!ok);
                // A refused value must leave the member alone as well as report failure; code that
                // writes first and then fails would be caught here.
                QCOMPARE(member, start);
            } else {
                QVERIFY(ok);
                if (expected != QLatin1String("*"))
                    QCOMPARE(toText(member), expected);
            }
        };
        // Being generic, the lambda lets each integer type pick its own QString::number overload,
        // which keeps large unsigned values from being printed as negative.
        const auto number = [](auto v) { return QString::number(v); };
        // The numeric start values are 7 or -7 because a failed text conversion gives 0; starting
        // at 0 would hide an unwanted write.
        check(int(-7), asInt, number);
        check(uint(7), asUInt, number);
        check(qint64(-7), asInt64, number);
        check(quint64(7), asUInt64, number);
        check(false, asBool, [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); });
        check(QStringLiteral("start"), asString, [](const QString& v) { return v; });
    }

    // With a null target the converter must only answer whether the value would convert: 5 does, a
    // map does not, and nothing may be written.
    void nullMemberOnlyTestsConvertibility()
    {
        VX::BasicValueConverter<int> converter;
        QVERIFY(converter.convert(QVariant(5), nullptr));
        QVERIFY(!converter.convert(QVariantMap{}, nullptr));
    }

    void wholeRecord()
    {
        // The numbers are chosen for width: start and size need more than 32 bits, and uid
        // 4000000000 fits quint32 but not int. The second mate has no name, pages holds a quoted
        // 4, tags holds a bare 7, and the last key has no table entry.
        const QByteArray body =
            "{\"code\":0,\"msg\":\"ok\",\"start\":1700000000123,\"size\":18446744073709,\"live\":true,"
            "\"teacher\":{\"uid\":4000000000,\"name\":\"Li\"},"
            "\"mates\":[{\"uid\":1,\"name\":\"A\"},{\"uid\":2}],"
            "\"pages\":[3,\"4\",5],\"tags\":[\"x\",7],\"tail\":9,\"unknown\":{}}";
        Course course;
        QVERIFY(VX::parseFields(body, courseTable(), &course));
        QCOMPARE(course.code, 0);
        QCOMPARE(course.msg, QStringLiteral("ok"));
        QCOMPARE(course.start, 1700000000123LL);
        QCOMPARE(course.size, 18446744073709ULL);
        QVERIFY(course.live);
        QCOMPARE(course.teacher.uid, 4000000000u);
        QCOMPARE(course.teacher.name, QStringLiteral("Li"));
        QCOMPARE(course.mates.size(), 2);
        QCOMPARE(course.mates[1].uid, 2u);
        // A key missing inside a list element leaves that member at its default, and the element
        // still counts.
        QVERIFY(course.mates[1].name.isEmpty());
        QCOMPARE(course.pages, (QVector<int>{3, 4, 5}));
        QCOMPARE(course.tags, (QVector<QString>{QStringLiteral("x"), QStringLiteral("7")}));
        QCOMPARE(course.tail, 9);
    }

    // The columns give the state after parsing a Course whose msg was set to "start". Fields read
    // before the failing one keep their new values, and later ones keep their start values;
    // nothing is rolled back.
    void readingStops_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("mates");
        QTest::addColumn<int>("tail");
        // Null is treated like a missing key, not as a failed conversion: msg keeps "start" and
        // reading goes on to tail, which becomes 3.
        QTest::newRow("missing and null keys skipped")
            << QByteArray("{\"msg\":null,\"code\":5,\"tail\":3}") << true << 5 << QString("start") << 0 << 3;
        QTest::newRow("object for an int stops")
            << QByteArray("{\"code\":{\"a\":1},\"msg\":\"m\",\"tail\":3}") << false << -1 << QString("start") << 0 << -1;
        QTest::newRow("text for a record stops")
            << QByteArray("{\"code\":1,\"teacher\":\"Li\",\"tail\":3}") << false << 1 << QString("start") << 0 << -1;
        QTest::newRow("object for a list stops")
            << QByteArray("{\"code\":1,\"mates\":{\"uid\":1},\"tail\":3}") << false << 1 << QString("start") << 0 << -1;
        // List elements are appended as they convert, so the two good records stay in mates
        // although the third fails the whole parse.
        QTest::newRow("third element a number")
            << QByteArray("{\"code\":1,\"mates\":[{\"uid\":1},{\"uid\":2},3],\"tail\":3}") << false << 1
            << QString("start") << 2 << -1;
        // The second element fails on its uid, an array, and the half-read record is not added:
        // mates ends at 1, not 2.
        QTest::newRow("bad field in an element")
            << QByteArray("{\"mates\":[{\"uid\":1},{\"uid\":[1]}],\"tail\":3}") << false << -1 << QString("start")
            << 1 << -1;
        QTest::newRow("empty array") << QByteArray("{\"mates\":[],\"tail\":3}") << true << -1 << QString("start")
                                     << 0 << 3;
        // The text is rejected before any field is read, so code stays -1 even though a complete
        // "code":1 stands at the front.
        QTest::newRow("invalid json changes nothing") << QByteArray("{\"code\":1,") << false << -1
                                                      << QString("start") << 0 << -1;
        // The document is valid JSON without keys, so each field counts as missing and the parse
        // succeeds. A true result therefore does not prove that anything was read.
        QTest::newRow("array document reads as empty") << QByteArray("[1,2]") << true << -1 << QString("start")
                                                       << 0 << -1;
    }

    void readingStops()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(int, mates);
        QFETCH(int, tail);
        Course course;
        course.msg = QStringLiteral("start");
        QCOMPARE(VX::parseFields(body, courseTable(), &course), ok);
        QCOMPARE(course.code, code);
        QCOMPARE(course.msg, msg);
        QCOMPARE(course.mates.size(), mates);
        QCOMPARE(course.tail, tail);
    }

    // Parsing adds to a list instead of replacing it: {1} plus [2,3] gives {1,2,3}. The second
    // body adds 4, fails on the object and never reaches 5. Code that reuses a record must empty
    // its lists first if it wants only the new elements.
    void listsAreAppendedTo()
    {
        Course course;
        course.pages = {1};
        QVERIFY(VX::parseFields("{\"pages\":[2,3]}", courseTable(), &course));
        QCOMPARE(course.pages, (QVector<int>{1, 2, 3}));
        QVERIFY(!VX::parseFields("{\"pages\":[4,{},5]}", courseTable(), &course));
        QCOMPARE(course.pages, (QVector<int>{1, 2, 3, 4}));
    }
};

VX_TEST_CORE_MAIN(TestFieldConverter)
#include "tst_fieldconverter.moc"
