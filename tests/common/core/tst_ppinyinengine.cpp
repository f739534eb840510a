/*
 * Checks the pinyin engine from single lines up to whole tables, in the text form and in the
 * compact binary form, both read through readTable. Log output is diverted into g_records, which
 * init() empties before each test function and data row, so record counts belong to one run. The
 * engine is a single instance that keeps what it has loaded, so the order of the test functions
 * matters: the empty state is checked first, then a small file, then the shipped table. Tests of
 * the two table forms use tables of their own and leave the engine alone.
 */
#include "testpaths.h"
#include "base/logfront.h"
#include "common/core/ppinyinengine.h"
#include "testenvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>


namespace {
QStringList g_records;
// Produces records such as "2|pinyin is empty:line=...", whose level prefix the filters below rely
// on. Cutting two characters is right only under the flags and wrappers that init() sets.
void captureSink(int level, const char* line)
{
    // With no wrappers and no optional fields a line is "C:" and the message.
    g_records.append(QString::number(level) + QLatin1Char('|') + QString::fromUtf8(line).mid(2));
}

// Code points above U+FFFF, such as 0x2A6D6, come out as a surrogate pair, so the result may be
// two QChars long.
QString ucs4(uint codePoint) { return QString::fromUcs4(&codePoint, 1); }

using Table = QHash<QString, PPinYinEngine::Info>;

// The bytes of a literal, zero bytes included.
template <int N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing zero, hence N - 1. Passing the explicit length matters, since
    // a QByteArray made from the bare pointer would end at the first zero byte.
    return QByteArray(text, N - 1);
}

// Every field of every entry, so two tables can be compared with one QCOMPARE.
QStringList describe(const Table& table)
{
    QStringList lines;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const PPinYinEngine::Info& info = it.value();
        // The count at the end separates an empty list from a list with one empty reading, since
        // both join to an empty string.
        lines.append(QStringList{it.key(), info.character, info.firstLetter, info.firstLetters.join(QLatin1Char('/')),
                                 info.firstPinyin, info.pinyins.join(QLatin1Char('/')),
                                 QString::number(info.pinyins.size())}
                         .join(QLatin1Char('|')));
    }
    // QHash has no defined iteration order, so two equal tables may list their entries
    // differently.
    lines.sort();
    return lines;
}

// A small text table with what the form must keep: empty readings, a repeated character
// (the later line wins), a character outside the basic plane, a key of several characters
// and lines that are refused.
QByteArray fixtureText()
{
    return "# version: test\n"
           "'\xe4\xb8\xad', 'zh\xc5\x8dng,zh\xc3\xb2ng', 'zhong'\n"
           "'a', 'x', 'b,,c'\n"
           "'e', 'x', ',d'\n"
           "'\xe8\xa1\x8c', 'x', 'xing'\n"
           "'\xe8\xa1\x8c', 'x', 'xing,hang'\n"
           "'\xf0\xa0\x80\x80', 'h\xc4\x93', 'he'\n"
           "'\\ue815', 'x', 'zhong'\n"
           "'f', 'x', 'nv,lv,nv'\n"
           "not a line\n"
           "'g', 'x', ',,'\n"
           "\n";
}
} // namespace

class TestPPinYinEngine : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_records.clear();
        VX::setLogSink(captureSink);
        // No optional fields and empty wrappers give the bare "C:" line that captureSink() cuts.
        VX::setLogFlags(0);
        VX::setLogFieldWrappers(QString(), QString());
    }

    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so the sink does not stay installed.
        VX::setLogSink(nullptr);
        VX::setLogFieldWrappers(QStringLiteral("["), QStringLiteral("]"));
    }

    // First, while the single instance is still empty.
    void emptyTableFallsBackToCharacters()
    {
        // Qt Test runs slots in declaration order, so this one has to stay above those that load a
        // table. Without an entry, a character stands for itself and getInfo() returns an empty
        // Info.
        PPinYinEngine* engine = PPinYinEngine::getInstance();
        QCOMPARE(engine->getPinYin(QStringLiteral("中")), QStringLiteral("中"));
        QCOMPARE(engine->toPinYin(QStringLiteral("中a")), QStringLiteral("中a"));
        QVERIFY(engine->getInfo(QStringLiteral("中")).pinyins.isEmpty());
    }

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("firstLetter");
        QTest::addColumn<QStringList>("firstLetters");
        QTest::addColumn<QString>("firstPinyin");
        QTest::addColumn<QStringList>("pinyins");
        // One warning is expected for each empty reading, whether or not the line is accepted.
        QTest::addColumn<int>("emptyWarnings");

        QTest::newRow("several readings") << "'行', 'xíng,háng', 'xing,hang'" << true << "行" << "x"
                                          << QStringList{"x", "h"} << "xing" << QStringList{"xing", "hang"} << 0;
        // The gap stays in pinyins but is left out of firstLetters, so the two lists differ in
        // length and cannot be matched by index.
        QTest::newRow("empty reading inside") << "'a', 'x', 'b,,c'" << true << "a" << "b"
                                              << QStringList{"b", "c"} << "b" << QStringList{"b", "", "c"} << 1;
        // firstPinyin is the first reading even when that is empty, while firstLetter comes from
        // the first reading that has a letter. Here that gives "" and "d".
        QTest::newRow("empty first reading") << "'a', 'x', ',d'" << true << "a" << "d" << QStringList{"d"} << ""
                                             << QStringList{"", "d"} << 1;
        QTest::newRow("second field unused") << "'女', '', 'nv,ru'" << true << "女" << "n"
                                             << QStringList{"n", "r"} << "nv" << QStringList{"nv", "ru"} << 0;
        QTest::newRow("unquoted character") << "a, 'x', 'b'" << false << "" << "" << QStringList{} << ""
                                            << QStringList{} << 0;
        // Two quotes with nothing between them leave no character to store.
        QTest::newRow("too short to quote") << "'', 'x', 'b'" << false << "" << "" << QStringList{} << ""
                                            << QStringList{} << 0;
        QTest::newRow("two fields") << "'a', 'x'" << false << "" << "" << QStringList{} << "" << QStringList{} << 0;
        QTest::newRow("four fields") << "'a', 'x', 'b', 'c'" << false << "" << "" << QStringList{} << ""
                                     << QStringList{} << 0;
        // Fields are separated by a comma and a blank. A bare comma separates readings within a
        // field, so this line counts as a single field.
        QTest::newRow("comma without blank") << "'a','x','b'" << false << "" << "" << QStringList{} << ""
                                             << QStringList{} << 0;
        QTest::newRow("no readings") << "'a', 'x', ''" << false << "" << "" << QStringList{} << ""
                                     << QStringList{} << 1;
        // Two commas make three empty readings, hence three warnings before the line is refused.
        QTest::newRow("only commas") << "'a', 'x', ',,'" << false << "" << "" << QStringList{} << ""
                                     << QStringList{} << 3;
        QTest::newRow("empty line") << "" << false << "" << "" << QStringList{} << "" << QStringList{} << 0;
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, character);
        QFETCH(QString, firstLetter);
        QFETCH(QStringList, firstLetters);
        QFETCH(QString, firstPinyin);
        QFETCH(QStringList, pinyins);
        QFETCH(int, emptyWarnings);

        PPinYinEngine::Info info;
        // The preset values show that a refused line leaves info untouched, and that an accepted
        // one replaces the old readings instead of adding to them.
        info.character = QStringLiteral("sentinel");
        info.pinyins = QStringList{QStringLiteral("kept")};
        // Starts as the opposite of the expected result, so the check fails if parseLine() never
        // sets it.
        bool parsed = !ok;
        PPinYinEngine::parseLine(line, info, parsed);
        QCOMPARE(parsed, ok);
        if (ok) {
            QCOMPARE(info.character, character);
            QCOMPARE(info.firstLetter, firstLetter);
            QCOMPARE(info.firstLetters, firstLetters);
            QCOMPARE(info.firstPinyin, firstPinyin);
            QCOMPARE(info.pinyins, pinyins);
            QVERIFY(g_records.filter(QStringLiteral("break on this line")).isEmpty());
        } else {
            QCOMPARE(info.character, QStringLiteral("sentinel"));
            QCOMPARE(info.pinyins, QStringList{QStringLiteral("kept")});
            // A refusal is logged once, at level 1, however many empty readings were warned about
            // before it.
            QCOMPARE(g_records.filter(QStringLiteral("1|break on this line")).size(), 1);
        }
        const QStringList warnings = g_records.filter(QStringLiteral("2|pinyin is empty:line=") + line);
        QCOMPARE(warnings.size(), emptyWarnings);
    }

    void initFromFile()
    {
        // Private-use characters, so the shipped table loaded later cannot collide.
        const QByteArray content = "# version: test\n"
                                   "  '" + ucs4(0xE000).toUtf8() + "',    'yī',   'yi'  \r\n"
                                   "'" + ucs4(0xE001).toUtf8() + "', 'èr', 'er'\n"
                                   "'" + ucs4(0xE001).toUtf8() + "', 'liǎng,èr', 'liang,er'\n"
                                   "'" + ucs4(0x2A6D6).toUtf8() + "', 'x', 'zhi,tang'\n"
                                   "not a line\n"
                                   "\n";
        const QString path = m_dir.filePath(QStringLiteral("pinyin.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();

        PPinYinEngine* engine = PPinYinEngine::getInstance();
        // The first entry has blanks around its fields and ends in \r\n, and still has to load as
        // a clean key and reading.
        QVERIFY(engine->init(path));
        QCOMPARE(engine->getPinYin(ucs4(0xE000)), QStringLiteral("yi"));
        // The character is listed twice, and the later line replaces the earlier one whole.
        QCOMPARE(engine->getInfo(ucs4(0xE001)).pinyins, (QStringList{"liang", "er"}));
        QCOMPARE(engine->getInfo(ucs4(0xE001)).firstLetters, (QStringList{"l", "e"}));
        // Each known character gives its first reading with no separator, and the hyphen passes
        // through: yi, -, zhi, liang. The third character is a surrogate pair, so the text has to
        // be walked by code point, not by QChar.
        QCOMPARE(engine->toPinYin(ucs4(0xE000) + QStringLiteral("-") + ucs4(0x2A6D6) + ucs4(0xE001)),
                 QStringLiteral("yi-zhiliang"));
        QCOMPARE(engine->getPinYin(ucs4(0xE002)), ucs4(0xE002));
        QCOMPARE(engine->getInfo(ucs4(0xE002)).character, QString());

        // Three lines of the content hold no entry: the version line, "not a line" and the empty
        // one. Two of them are refused with a record and the third is passed over without one.
        QCOMPARE(g_records.filter(QStringLiteral("break on this line")).size(), 2);
        // The enter and leave records enclose everything else that init(path) logs.
        QVERIFY(g_records.first().contains(QStringLiteral("Enter")));
        QVERIFY(g_records.last().contains(QStringLiteral("Leave,")));
        QCOMPARE(g_records.filter(QRegularExpression(QStringLiteral("^1\\|init pinyin engine keys count:"
                                                                    "m_keyMap.size\\(\\)=\\d+"))).size(),
                 1);
    }

    void initMissingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("absent.txt"));
        QVERIFY(!PPinYinEngine::getInstance()->init(path));
        // The single level 2 record names the path that could not be read.
        QCOMPARE(g_records.filter(QStringLiteral("2|init pinyin engine is error:fp=") + path).size(), 1);
    }

    void shippedTable_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("firstPinyin");
        QTest::addColumn<QStringList>("alsoRead");

        QTest::newRow("ling") << "〇" << "ling" << QStringList{"ling", "yuan", "xing"};
        QTest::newRow("xing/hang") << "行" << "xing" << QStringList{"hang", "heng"};
        QTest::newRow("zhang/chang") << "长" << "zhang" << QStringList{"chang"};
        QTest::newRow("le/yue") << "乐" << "le" << QStringList{"yue"};
        QTest::newRow("v for u diaeresis") << "女" << "nv" << QStringList{};
        QTest::newRow("lv/lu") << "绿" << "lv" << QStringList{"lu"};
    }

    void shippedTable()
    {
        QFETCH(QString, character);
        QFETCH(QString, firstPinyin);
        QFETCH(QStringList, alsoRead);

        PPinYinEngine* engine = PPinYinEngine::getInstance();
        // Only the first row loads the table; later rows find 中 and reuse it. This works because
        // the file loaded earlier holds no entry for 中. The count is checked inside the branch
        // because init() clears the records before the next row.
        if (engine->getInfo(QStringLiteral("中")).pinyins.isEmpty()) {
            QVERIFY(engine->init(QStringLiteral(":/Locales/pinyin.dat")));
            const QStringList counts = g_records.filter(QStringLiteral("m_keyMap.size()="));
            QCOMPARE(counts.size(), 1);
            // Takes the text after the last equals sign. Anything but a plain number there
            // converts to 0 and fails the check.
            QVERIFY(counts.first().section(QLatin1Char('='), -1).toInt() > 41000);
            QCOMPARE(engine->toPinYin(QStringLiteral("中国")), QStringLiteral("zhongguo"));
        }
        const PPinYinEngine::Info info = engine->getInfo(character);
        QCOMPARE(engine->getPinYin(character), firstPinyin);
        QCOMPARE(info.character, character);
        QCOMPARE(info.firstLetter, firstPinyin.left(1));
        for (const QString& reading : alsoRead)
            QVERIFY2(info.pinyins.contains(reading), qPrintable(info.pinyins.join(',')));
        // Holds only for entries without empty readings. It also shows that repeated letters are
        // kept: hang and heng of 行 each contribute an h.
        QCOMPARE(info.firstLetters.size(), info.pinyins.size());
    }

    // What the client ships loads to exactly what the text form loads to.
    void compactFormMatchesText()
    {
        Table text;
        Table compact;
        QVERIFY(PPinYinEngine::readTable(VX::Test::built(VX_PINYIN_TEXT_TABLE), text));
        QVERIFY(PPinYinEngine::readTable(QStringLiteral(":/Locales/pinyin.dat"), compact));
        // Two empty or cut-down tables would also match each other, so a minimum size is required
        // first.
        QVERIFY(text.size() > 41000);
        QCOMPARE(compact.size(), text.size());
        QCOMPARE(describe(compact), describe(text));
    }

    void compactRoundTrip()
    {
        const QString textPath = writeFile(QStringLiteral("fixture.txt"), fixtureText());
        const QByteArray packed = PPinYinEngine::compactTable(fixtureText());
        // compactTable() reports failure by returning an empty array, and even a table without
        // entries packs to some bytes.
        QVERIFY(!packed.isEmpty());
        const QString compactPath = writeFile(QStringLiteral("fixture.dat"), packed);
        Table text;
        Table compact;
        QVERIFY(PPinYinEngine::readTable(textPath, text));
        QVERIFY(PPinYinEngine::readTable(compactPath, compact));
        // The refused lines and the repeated 行 are already gone here, so both forms must agree on
        // these seven.
        QCOMPARE(text.size(), 7);
        QCOMPARE(describe(compact), describe(text));
        QCOMPARE(compact.value(QStringLiteral("行")).pinyins, (QStringList{"xing", "hang"}));
        QCOMPARE(compact.value(QStringLiteral("e")).firstPinyin, QString());
        QCOMPARE(compact.value(QStringLiteral("a")).firstLetters, (QStringList{"b", "c"}));

        // Loaded over entries that are there already, it replaces only its own characters.
        Table merged{{QStringLiteral("中"), PPinYinEngine::Info{}}, {QStringLiteral("z"), PPinYinEngine::Info{}}};
        merged[QStringLiteral("z")].firstPinyin = QStringLiteral("kept");
        QVERIFY(PPinYinEngine::readTable(compactPath, merged));
        // Seven entries from the file plus z make eight. 中 was there already and is overwritten,
        // so it is not counted twice.
        QCOMPARE(merged.size(), 8);
        QCOMPARE(merged.value(QStringLiteral("中")).firstPinyin, QStringLiteral("zhong"));
        QCOMPARE(merged.value(QStringLiteral("z")).firstPinyin, QStringLiteral("kept"));
    }

    void compactFormLimits()
    {
        const QByteArray longReading(256, 'a');
        // A reading's length is stored in one byte, so 255 is the longest that fits. One reading
        // too long makes the whole table fail instead of being cut or left out.
        QVERIFY(PPinYinEngine::compactTable("'a', 'x', '" + longReading + "'\n").isEmpty());
        QVERIFY(!PPinYinEngine::compactTable("'a', 'x', '" + longReading.left(255) + "'\n").isEmpty());
        // Nothing usable is still a valid, empty table.
        const QString emptyPath = writeFile(QStringLiteral("empty.dat"), PPinYinEngine::compactTable("# none\n"));
        Table table;
        QVERIFY(PPinYinEngine::readTable(emptyPath, table));
        QVERIFY(table.isEmpty());
    }

    // A damaged compact table is refused whole: no entry of it is taken and the table in
    // hand stays as it was.
    void damagedCompactForm_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray packed = PPinYinEngine::compactTable(fixtureText());
        // The cuts keep the eight-byte magic and drop one or more bytes from the end, so the data
        // stops in turn within the readings, the lists and the entries.
        for (int length = 8; length < packed.size(); ++length)
            QTest::addRow("cut at %d", length) << packed.left(length);
        // Extra data is refused too: the entries have to end exactly where the file does.
        QTest::newRow("trailing byte") << packed + '\0';
        QByteArray badVersion = packed;
        // Byte 4 is the first after the letters VXPY and holds 1 in a table that loads.
        badVersion[4] = '\x02';
        QTest::newRow("other version") << badVersion;
        // The last entry's list number, the final two bytes, points past the lists.
        QByteArray badList = packed;
        // Numbers are stored low byte first, so ff 7f reads as 0x7FFF, or 32767, while seven
        // entries need at most seven lists.
        badList[badList.size() - 2] = '\xff';
        badList[badList.size() - 1] = '\x7f';
        QTest::newRow("list out of range") << badList;
        // Hand-made: magic, readings, lists, entries.
        const QByteArray magic("VXPY\x01\x00\x00\x00", 8);
        // The readings start with a two-byte count, here 1, and each has a one-byte length before
        // its text. The literal is split because "\x01a" would be taken as the single byte 0x1a.
        const QByteArray oneReading = magic + bytes("\x01\x00\x01" "a");
        // After the readings come a two-byte list count, then for each list a one-byte length and
        // two-byte reading numbers. A four-byte entry count follows, and each entry is a key
        // length, the key and a two-byte list number. This list asks for reading 5, but only
        // reading 0 exists.
        QTest::newRow("reading out of range")
            << oneReading + bytes("\x01\x00\x01\x05\x00\x01\x00\x00\x00\x01x\x00\x00");
        QTest::newRow("empty list") << oneReading + bytes("\x01\x00\x00\x01\x00\x00\x00\x01x\x00\x00");
        // The single reading has length 0, so the list is not empty but holds nothing readable,
        // just like a text line with only commas.
        QTest::newRow("only empty readings")
            << magic + bytes("\x01\x00\x00\x01\x00\x01\x00\x00\x01\x00\x00\x00\x01x\x00\x00");
        // The key length is 0, and the list number follows at once.
        QTest::newRow("empty character")
            << oneReading + bytes("\x01\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00");
        // The count claims 4294967295 entries where the data holds one, so it cannot be trusted as
        // a size to reserve or loop over.
        QTest::newRow("entry count beyond the data")
            << oneReading + bytes("\x01\x00\x01\x00\x00\xff\xff\xff\xff\x01x\x00\x00");
        // The same, well formed, to show the hand-made bytes are otherwise right.
        QTest::newRow("sound (control)")
            << oneReading + bytes("\x01\x00\x01\x00\x00\x01\x00\x00\x00\x01x\x00\x00");
    }

    void damagedCompactForm()
    {
        QFETCH(QByteArray, data);
        const QString path = writeFile(QStringLiteral("damaged.dat"), data);
        // The entry put in beforehand must be the only one left after a refusal, which shows that
        // nothing is merged before the whole file has been checked.
        Table table{{QStringLiteral("y"), PPinYinEngine::Info{}}};
        // The control row takes the opposite path and must load. If it did not, the hand-made rows
        // could be refused for a mistake in the shared bytes instead of the damage they are named
        // for.
        if (QByteArray(QTest::currentDataTag()) == "sound (control)") {
            QVERIFY(PPinYinEngine::readTable(path, table));
            QCOMPARE(table.value(QStringLiteral("x")).firstPinyin, QStringLiteral("a"));
            return;
        }
        QVERIFY(!PPinYinEngine::readTable(path, table));
        QCOMPARE(table.size(), 1);
        QVERIFY(table.contains(QStringLiteral("y")));
        QCOMPARE(g_records.filter(QStringLiteral("2|pinyin table is damaged:fp=") + path).size(), 1);
    }

private:
    // Opening for writing truncates, so a name used again, such as damaged.dat for each row, holds
    // only the latest content. A failed write aborts the run, because QVERIFY returns without a
    // value and cannot be used in a function that has a result.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir m_dir;
};

VX_TEST_CORE_MAIN(TestPPinYinEngine)
#include "tst_ppinyinengine.moc"
