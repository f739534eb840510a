// Packages made by other tools (Info-ZIP's zip, Python's zipfile writing names the way
// Windows tools do) unpacked as the courseware cache and the updater unpack them.

#include "base/zipunpacker.h"

#include "testenvironment.h"
#include "zipbuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes pkg.zip with Python's zipfile. Each entry: (name, name bytes' code page or None for a
// name marked UTF-8, content, method). An unmarked name is written as its raw bytes with flag
// bit 11 clear and made on DOS, as Windows' compressed folders and most Windows tools do.
const char* const kPythonWriter = R"(
import sys, zipfile
class RawName(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        if self.codepage is None:
            return super()._encodeFilenameFlags()
        return self.filename.encode(self.codepage), self.flag_bits
entries = eval(sys.argv[1])
with zipfile.ZipFile('pkg.zip', 'w') as z:
    for name, codepage, content, method in entries:
        info = RawName(name)
        info.codepage = codepage
        info.create_system = 0
        info.compress_type = {'store': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED,
                              'lzma': zipfile.ZIP_LZMA}[method]
        z.writestr(info, content)
)";

// True only if the program starts, ends by itself within 60 seconds and exits with 0;
// waitForFinished also returns false when the start failed. Channels are forwarded, so a failing
// tool's own messages appear in the test output.
bool run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

// Two levels are tested: whole packages through Unpack, each in a temporary folder of its own, and
// the name check alone through CheckEntry, which needs no archive.
class TestZipUnpacker : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the recipe for a package and the outcome. In tree a folder ends with a slash
    // and a file reads name=content. The reason is compared word for word, so rewording a message
    // in the unpacker means changing the rows here.
    void otherToolsPackages_data()
    {
        QTest::addColumn<QString>("tool");        // "python" or "zip"
        QTest::addColumn<QString>("argument");    // the Python entry list, or zip's options
        QTest::addColumn<bool>("backslashSeparates");
        QTest::addColumn<QStringList>("tree");    // empty: refused
        QTest::addColumn<QString>("reason");

        // The package holds two file entries and no folder entries, yet the tree lists both
        // folders: they have to be made from the paths of the files.
        QTest::newRow("GBK names, not marked")
            << "python"
            << u8"[('课件/index.html', 'gbk', 'i', 'deflate'), ('课件/图片/板书.png', 'gbk', 'p', 'store')]"
            << true << QStringList{u8"课件/", u8"课件/index.html=i", u8"课件/图片/", u8"课件/图片/板书.png=p"}
            << QString();
        // 0x5C, a backslash, is the second byte of this character: only the decoded name is split.
        QTest::newRow("GBK name with a backslash byte, backslashes separating")
            << "python" << u8"[('乗\\\\第一课.html', 'gbk', 'x', 'deflate')]" << true
            << QStringList{u8"乗/", u8"乗/第一课.html=x"} << QString();
        // The name holds a 0x5C byte but no backslash character. A check on the raw bytes would
        // refuse it; one on the decoded name lets it through.
        QTest::newRow("GBK name with a backslash byte, backslashes refused")
            << "python" << u8"[('乗.html', 'gbk', 'x', 'deflate')]" << false << QStringList{u8"乗.html=x"}
            << QString();
        // In CP437 é is 0x82, and here it stands before a slash (0x2F) or a dot (0x2E). Both are
        // below 0x40, the lowest second byte in GBK, so these names cannot be read as GBK. The ú
        // before the dot in the second name does the same.
        QTest::newRow("CP437 names, not marked")
            << "python" << u8"[('Résumé/café.txt', 'cp437', 'c', 'deflate'), ('Ñandú.txt', 'cp437', 'n', 'store')]"
            << false << QStringList{u8"Résumé/", u8"Résumé/café.txt=c", u8"Ñandú.txt=n"} << QString();
        // The two characters are E8 AE B2 E4 B9 89 in UTF-8, which also pass as three GBK pairs.
        // The row therefore holds only if UTF-8 is tried before GBK.
        QTest::newRow("UTF-8 names, not marked")
            << "python" << u8"[('讲义.txt', 'utf-8', 'u', 'deflate')]" << false << QStringList{u8"讲义.txt=u"}
            << QString();
        // The first entry is harmless, but one bad name refuses the whole package, and the test
        // then expects no target folder at all. The LZMA row below has the same shape.
        QTest::newRow("GBK name climbing out")
            << "python" << u8"[('ok.txt', None, '1', 'store'), ('../课件.html', 'gbk', 'evil', 'store')]" << false
            << QStringList() << u8"entry name refused: ../课件.html";
        // Four backslashes in this literal are two in the Python source and one in the stored
        // name. The expected message shows slashes, so it quotes the name after decoding and after
        // the separators were converted.
        QTest::newRow("GBK name climbing out through backslashes")
            << "python" << u8"[('课件\\\\..\\\\..\\\\x.html', 'gbk', 'evil', 'store')]" << true << QStringList()
            << u8"entry name refused: 课件/../../x.html";
        // Here é is the last byte, with nothing after it to complete a GBK pair, so the name is
        // read as CP437 and then refused for its leading slash.
        QTest::newRow("CP437 absolute name")
            << "python" << u8"[('/tmp/café', 'cp437', 'evil', 'store')]" << false << QStringList()
            << u8"entry name refused: /tmp/café";
        QTest::newRow("LZMA entry")
            << "python" << u8"[('a.txt', None, 'a', 'deflate'), ('b.txt', None, 'b', 'lzma')]" << false
            << QStringList() << "compression method not supported: b.txt";

        // Shared by the three zip rows. It must match the files that otherToolsPackages writes,
        // including the 3000 bytes of b.txt.
        const QStringList tree{"d/", "d/a.txt=hello\n", "d/sub/", "d/sub/b.txt=" + QString(3000, 'b')};
        // The -fz option forces Zip64 records, which an archive this small would not otherwise
        // have.
        QTest::newRow("Zip64 by Info-ZIP") << "zip" << "-qr -fz" << false << tree << QString();
        QTest::newRow("bzip2 by Info-ZIP") << "zip" << "-qr -Z bzip2" << false << tree << QString();
        QTest::newRow("deflate by Info-ZIP") << "zip" << "-qr" << false << tree << QString();
    }

    void otherToolsPackages()
    {
        QFETCH(QString, tool);
        QFETCH(QString, argument);
        QFETCH(bool, backslashSeparates);
        QFETCH(QStringList, tree);
        QFETCH(QString, reason);

        QTemporaryDir work;
        QVERIFY(work.isValid());
        if (tool == QLatin1String("python")) {
            // The entry list reaches the script as one argument without a shell in between, so its
            // quotes and brackets need no escaping. The script writes pkg.zip to its working
            // directory, hence the folder passed to run.
            QVERIFY(run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonWriter), argument},
                        work.path()));
        } else {
            QVERIFY(QDir(work.path()).mkpath(QStringLiteral("d/sub")));
            QFile a(work.filePath(QStringLiteral("d/a.txt")));
            QVERIFY(a.open(QIODevice::WriteOnly) && a.write("hello\n") == 6);
            // QFile buffers writes; without closing, zip could read a file that is still empty.
            a.close();
            QFile b(work.filePath(QStringLiteral("d/sub/b.txt")));
            QVERIFY(b.open(QIODevice::WriteOnly) && b.write(QByteArray(3000, 'b')) == 3000);
            b.close();
            // QProcess passes each list item as one argument, so the options must be split: "-qr
            // -Z bzip2" becomes three. Passing d relative to the work folder makes the stored
            // names start with "d/".
            QVERIFY(run(QStringLiteral("zip"), argument.split(' ') + QStringList{"pkg.zip", "d"}, work.path()));
        }

        VX::ZipUnpacker::Options options;
        options.backslashSeparates = backslashSeparates;
        const QString target = work.filePath(QStringLiteral("out"));
        QString error;
        const bool unpacked = VX::ZipUnpacker::Unpack(work.filePath(QStringLiteral("pkg.zip")), target, options, &error);
        // The message is compared before the result, so an unexpected failure shows its reason in
        // the log and not just a false. On success the message has to be empty.
        QCOMPARE(error, reason);
        QCOMPARE(unpacked, !tree.isEmpty());
        if (unpacked)
            QCOMPARE(VX::Test::treeOf(target), tree);
        else
            QVERIFY(!QFileInfo::exists(target));
    }

    // Names marked UTF-8 are not guessed at: GBK bytes behind the flag are refused.
    void markedNameThatIsNotUtf8()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString zipPath = work.filePath(QStringLiteral("pkg.zip"));
        // The bytes are the GBK form of a Chinese name. 0xBF can only continue a character in
        // UTF-8, never start one, so decoding fails at the first byte.
        QVERIFY(VX::Test::writeZip(zipPath, {VX::Test::ZipItem::file(QByteArray("\xbf\xce\xbc\xfe.txt"), "x")}));
        QString error;
        QVERIFY(!VX::ZipUnpacker::Unpack(zipPath, work.filePath(QStringLiteral("out")), VX::ZipLimits(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("out"))));
    }

    // The entry check alone, on names as the reader hands them over.
    void checkEntryDecodes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("path");    // empty: refused
        QTest::newRow("GBK") << QByteArray("\xbf\xce\xbc\xfe.txt") << false << u8"课件.txt";
        // 0xBF opens a GBK pair but no second byte follows, so the whole name falls back to CP437,
        // where 0xBF is a box-drawing corner.
        QTest::newRow("GBK cut short reads as CP437") << QByteArray("ab\xbf") << false << u8"ab┐";
        // These four bytes are well-formed in GB18030, but 0x30 is too low for a second byte in
        // GBK. CP437 reads 0x81 as ü and 0x30 as the digit 0.
        QTest::newRow("four-byte GB18030 reads as CP437") << QByteArray("\x81\x30\x81\x30") << false << u8"ü0ü0";
        QTest::newRow("control character after decoding") << QByteArray("\xbf\xce\x01") << false << QString();
        // Same bytes as the first row; the mark alone turns acceptance into refusal.
        QTest::newRow("marked, not UTF-8") << QByteArray("\xbf\xce\xbc\xfe.txt") << true << QString();
        QTest::newRow("GBK dot dot") << QByteArray("\xbf\xce/../../x") << false << QString();
    }

    // An empty path in the row stands for a refusal, which must also come with a reason. Only the
    // name and its mark are set, so the other fields of the entry keep their defaults, and an
    // accepted name must come out as a File.
    void checkEntryDecodes()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, marked);
        QFETCH(QString, path);
        VX::ZipUnpacker::Entry entry;
        entry.name = name;
        entry.nameMarkedUtf8 = marked;
        QString relative;
        QString reason;
        const auto type = VX::ZipUnpacker::CheckEntry(entry, &relative, &reason);
        if (path.isEmpty()) {
            QCOMPARE(type, VX::ZipUnpacker::EntryType::Refused);
            QVERIFY(!reason.isEmpty());
        } else {
            QCOMPARE(type, VX::ZipUnpacker::EntryType::File);
            QCOMPARE(relative, path);
        }
    }
};

VX_TEST_CORE_MAIN(TestZipUnpacker)
#include "tst_zipunpacker.moc"
