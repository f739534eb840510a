/*
 * Runs CArgumentParser::ParseArguments on table rows and compares the whole resulting map, so a
 * surplus entry fails a row just as a missing one does. The rows feed the string-list form,
 * starting from an empty map each time. Two separate tests then cover a map that already holds
 * entries and the argc/argv form, which keeps fewer arguments than the list form.
 */
#include "base/argumentparser.h"

#include "testenvironment.h"

using ArgumentMap = QMap<QString, QString>;
// QFETCH carries the map inside a QVariant, which needs this registration; the alias also keeps
// the template's comma out of the macro argument.
Q_DECLARE_METATYPE(ArgumentMap)

class TestArgumentParser : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<ArgumentMap>("expected");
        // A word without an equals sign is dropped when it is joined to pairs by "&&", while the
        // next row shows the same word alone becoming a key with an empty value.
        QTest::newRow("pairs joined, bare word ignored")
            << QStringList{"a=1&&b=2&&c"} << ArgumentMap{{"a", "1"}, {"b", "2"}};
        QTest::newRow("bare word alone") << QStringList{"c"} << ArgumentMap{{"c", ""}};
        QTest::newRow("two equals ignored") << QStringList{"x=1=2"} << ArgumentMap{};
        QTest::newRow("empty key") << QStringList{"=5"} << ArgumentMap{{"", "5"}};
        QTest::newRow("case-sensitive keys")
            << QStringList{"noCheckUpdate=1", "nocheckupdate=0"}
            << ArgumentMap{{"noCheckUpdate", "1"}, {"nocheckupdate", "0"}};
        QTest::newRow("later wins") << QStringList{"k=1", "k=2"} << ArgumentMap{{"k", "2"}};
        // A bare word is a full assignment of the empty value, so it overwrites the earlier "1"
        // instead of leaving it.
        QTest::newRow("bare word clears value") << QStringList{"k=1", "k"} << ArgumentMap{{"k", ""}};
        QTest::newRow("program path is a key")
            << QStringList{"/opt/classroom/classroom", "-debug"}
            << ArgumentMap{{"/opt/classroom/classroom", ""}, {"-debug", ""}};
        QTest::newRow("updater argument")
            << QStringList{"appDir=/opt/app&&updateInfoPath=/tmp/u.json&&ut=1&&env=rd"}
            << ArgumentMap{{"appDir", "/opt/app"}, {"updateInfoPath", "/tmp/u.json"}, {"ut", "1"}, {"env", "rd"}};
        QTest::newRow("empty parts kept and ignored") << QStringList{"&&a=1&&&&"} << ArgumentMap{{"a", "1"}};
        QTest::newRow("empty value") << QStringList{"a="} << ArgumentMap{{"a", ""}};
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(ArgumentMap, expected);
        ArgumentMap result;
        CArgumentParser::ParseArguments(arguments, result);
        QCOMPARE(result, expected);
    }

    void addsToAnExistingMap()
    {
        ArgumentMap result{{"keep", "1"}, {"a", "old"}};
        CArgumentParser::ParseArguments(QStringList{"a=new"}, result);
        QCOMPARE(result, (ArgumentMap{{"keep", "1"}, {"a", "new"}}));
    }

    void rawFormKeepsOnlySinglePairs()
    {
        // The byte arrays own the writable text that argv points into, so they must outlive the
        // call. Only "a=1" may survive: "d=4&&e=5" leaves neither of its pairs here, unlike in the
        // list form.
        QByteArray a0("/bin/classroom"), a1("a=1"), a2("b=2=3"), a3("c"), a4("d=4&&e=5");
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
        ArgumentMap result;
        CArgumentParser::ParseArguments(5, argv, result);
        QCOMPARE(result, (ArgumentMap{{"a", "1"}}));
        // A count of zero comes with a null argv, which must not be read, and the entry from the
        // first call has to stay.
        CArgumentParser::ParseArguments(0, nullptr, result);
        QCOMPARE(result.size(), 1);
    }
};

VX_TEST_CORE_MAIN(TestArgumentParser)
#include "tst_argumentparser.moc"
