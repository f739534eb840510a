/*
 * Checks the generator that turns Unihan text into the engine's pinyin table, first through its
 * functions in this process and then by running the built program. Nearly all cases work from the
 * one sample, kUnihan, so a change to it shifts the expected readings, table lines and version
 * together. Compressed input is made here with libbzip2, and the table built in memory is the
 * reference for the file the program writes.
 */
#include "testpaths.h"
#include "common/core/ppinyinengine.h"
#include "testenvironment.h"
#include "tools/pinyingen/pinyingenerator.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <bzlib.h>

namespace {
// Readings of three ideographs as Unihan writes them, with fields the generator ignores.
const QByteArray kUnihan = "# Unihan_Readings.txt\n"
                           "# Unicode version: 9.9.9\n"
                           "#\n"
                           "U+4E50\tkDefinition\thappy, glad; enjoyable; music\n"
                           "U+4E50\tkMandarin\tlè\n"
                           "U+4E50\tkTGHZ2013\t212.030:lè 453.020:yuè\n"
                           "U+4E50\tkXHC1983\t0683.040:lè 1430.060:yuè\n"
                           "U+5973\tkHanyuPinyin\t10986.010:nǚ,rǔ 10986.020:nǜ\n"
                           "U+5973\tkMandarin\tnǚ\n"
                           "U+884C\tkHanyuPinyin\t20811.060:háng,xìng,xíng,hàng,héng\n"
                           "U+884C\tkMandarin\txíng\n"
                           "U+884C\tkXHC1983\t0442.080:háng 0443.050:hàng 0460.010:xìng 1290.030:xíng\n"
                           "U+20000\tkMandarin\thē\n"
                           "U+ZZZZ\tkMandarin\tbad\n"
                           "U+4E00\tkMandarin\n"
                           "U+D800\tkMandarin\tbad\n"
                           "U+3400\tkCantonese\tjau1\n";

QByteArray bzip2(const QByteArray& data)
{
    // Leaves room for input that does not shrink: 1000 bytes get 1000 + 10 + 700 = 1710.
    QByteArray out(data.size() + data.size() / 100 + 700, Qt::Uninitialized);
    unsigned int outSize = static_cast<unsigned int>(out.size());
    // outSize goes in as the buffer's capacity and comes back as the compressed length. The cast
    // is needed because the C interface takes a non-const source pointer.
    const int rc = BZ2_bzBuffToBuffCompress(out.data(), &outSize, const_cast<char*>(data.constData()),
                                            static_cast<unsigned int>(data.size()), 9, 0, 0);
    if (rc != BZ_OK)
        qFatal("bzip2 failed");
    // Without this cut, uninitialized bytes would follow the compressed stream.
    out.resize(static_cast<int>(outSize));
    return out;
}

// Returns the path so that a call can stand directly as an argument. The file is closed on return,
// so its bytes are flushed before the caller reads them.
QString writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write test file");
    return path;
}

// A code point above U+FFFF, such as 0x20000, becomes two UTF-16 units, which one QChar cannot
// hold.
QString ucs4(uint codePoint) { return QString::fromUcs4(&codePoint, 1); }
} // namespace

class TestPinyinGen : public QObject {
    Q_OBJECT
private slots:
    void plainReading_data()
    {
        QTest::addColumn<QString>("toned");
        QTest::addColumn<QString>("plain");
        QTest::newRow("acute") << "líng" << "ling";
        QTest::newRow("macron") << "xīng" << "xing";
        // Tone marks are dropped, but the diaeresis changes the letter: ü becomes v with or
        // without a tone on it.
        QTest::newRow("u diaeresis") << "nü" << "nv";
        QTest::newRow("u diaeresis with tone") << "lǜ" << "lv";
        QTest::newRow("third tone diaeresis") << "nǚ" << "nv";
        QTest::newRow("syllabic n") << "ǹg" << "ng";
        // Unicode has no single character for this letter with both marks, so a sequence of code
        // points must come down to one plain letter.
        QTest::newRow("e circumflex with tone") << "ê̄" << "e";
        QTest::newRow("already plain") << "zhong" << "zhong";
    }

    void plainReading()
    {
        QFETCH(QString, toned);
        QFETCH(QString, plain);
        QCOMPARE(VX::PinyinGen::plainReading(toned), plain);
    }

    void collectReadings()
    {
        const QMap<uint, QStringList> readings = VX::PinyinGen::collectReadings(kUnihan);
        // The malformed code point, the line without a value, the surrogate U+D800 and the
        // character with only a Cantonese reading give no entry. QMap returns its keys in
        // ascending order, so the order of the list is fixed.
        QCOMPARE(readings.keys(), (QList<uint>{0x4E50, 0x5973, 0x884C, 0x20000}));
        // The common reading first, then the dictionaries' readings without repeats.
        QCOMPARE(readings.value(0x884C), (QStringList{"xíng", "háng", "xìng", "hàng", "héng"}));
        // The two comma lists of one field are joined in order, and the nǚ repeated by kMandarin
        // is not added again.
        QCOMPARE(readings.value(0x5973), (QStringList{"nǚ", "rǔ", "nǜ"}));
        QCOMPARE(readings.value(0x4E50), (QStringList{"lè", "yuè"}));
        QCOMPARE(VX::PinyinGen::unicodeVersion(kUnihan), QStringLiteral("9.9.9"));
    }

    void tableFormat()
    {
        // Repeats are removed after the tones: xíng and xìng both become xing, so three toned
        // readings leave two plain ones.
        QCOMPARE(VX::PinyinGen::tableLine(0x884C, {"xíng", "háng", "xìng"}),
                 QStringLiteral("'行', 'xíng,háng,xìng', 'xing,hang'"));

        const QStringList lines = QString::fromUtf8(VX::PinyinGen::buildTable(kUnihan)).split('\n');
        // The sample has no line for 〇, yet the table must contain it. Entries follow code point
        // order, and the empty last string comes from the final newline.
        const QStringList expected{
            "# version: unihan-9.9.9",
            "'〇', 'líng,yuán,xīng', 'ling,yuan,xing'",
            "'乐', 'lè,yuè', 'le,yue'",
            "'女', 'nǚ,rǔ,nǜ', 'nv,ru'",
            "'行', 'xíng,háng,xìng,hàng,héng', 'xing,hang,heng'",
            "'" + ucs4(0x20000) + "', 'hē', 'he'",
            "",
        };
        QCOMPARE(lines, expected);

        // Every line the generator writes is one the engine takes.
        for (int i = 1; i + 1 < lines.size(); ++i) {
            // The loop runs over indexes 1 to 5 of the seven strings, passing over the version
            // line and the empty tail. Fresh variables keep one line's result from vouching for
            // the next.
            PPinYinEngine::Info info;
            bool ok = false;
            PPinYinEngine::parseLine(lines.at(i), info, ok);
            QVERIFY2(ok, qPrintable(lines.at(i)));
            QVERIFY(!info.firstPinyin.isEmpty());
        }
    }

    void readPlainAndCompressed()
    {
        QByteArray data;
        QString error;
        QVERIFY(VX::PinyinGen::readUnihanFile(writeFile(m_dir.filePath("plain.txt"), kUnihan), data, error));
        QCOMPARE(data, kUnihan);

        // Cleared so that the comparison below cannot pass on bytes left by the first read.
        data.clear();
        QVERIFY(VX::PinyinGen::readUnihanFile(writeFile(m_dir.filePath("packed.bz2"), bzip2(kUnihan)), data,
                                              error));
        QCOMPARE(data, kUnihan);
    }

    void readErrors()
    {
        QByteArray data;
        QString error;
        QVERIFY(!VX::PinyinGen::readUnihanFile(m_dir.filePath("absent.bz2"), data, error));
        QVERIFY(!error.isEmpty());

        const QByteArray packed = bzip2(kUnihan);
        error.clear();
        // Half a stream has no end marker. The read must fail and also hand back no partly
        // unpacked data.
        QVERIFY(!VX::PinyinGen::readUnihanFile(writeFile(m_dir.filePath("cut.bz2"), packed.left(packed.size() / 2)),
                                               data, error));
        QVERIFY(data.isEmpty());
        QVERIFY(!error.isEmpty());

        QByteArray corrupt = packed;
        // The first and last ten bytes stay intact, so the file still begins like a bzip2 stream
        // and the failure has to come from its body. XOR with a non-zero value changes each byte
        // it touches.
        for (int i = 10; i < corrupt.size() - 10; ++i)
            corrupt[i] = char(corrupt.at(i) ^ 0x5A);
        error.clear();
        QVERIFY(!VX::PinyinGen::readUnihanFile(writeFile(m_dir.filePath("bad.bz2"), corrupt), data, error));
        QVERIFY(!error.isEmpty());
    }

    void programWritesTable()
    {
        const QString input = writeFile(m_dir.filePath("in.bz2"), bzip2(kUnihan));
        const QString output = m_dir.filePath("out.txt");
        QProcess process;
        process.start(VX::Test::built(VX_PINYINGEN_PATH), {input, output});
        // This is also false when the program could not be started at all.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), VX::PinyinGen::buildTable(kUnihan));

        // A failed run leaves an earlier table in place.
        process.start(VX::Test::built(VX_PINYINGEN_PATH), {m_dir.filePath("absent.txt"), output});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardError().contains("cannot open"));
        QVERIFY(QFile::exists(output));
    }

private:
    // Lives as long as the test object, so files stay from one test function to the next. The
    // names beginning with "absent" must not be written by any of them.
    QTemporaryDir m_dir;
};

VX_TEST_CORE_MAIN(TestPinyinGen)
#include "tst_pinyingen.moc"
