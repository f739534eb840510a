/*
 * Feeds VX::zipUncompress archives built on the spot and checks its result, the folder path it
 * hands back and what is on disk afterwards. packages_data() supplies the entries, the limits and
 * the expected tree; packages() writes the archive into a downloads folder one level below a fresh
 * temporary folder, so that stray files show up at either level. The other tests cover paths
 * refused for their name or content, and a link already waiting in the target folder.
 */
#include "refitter/ziputility.h"

#include "testenvironment.h"
#include "zipbuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using VX::Test::ZipItem;
using VX::Test::ZipItems;

class TestZipUncompress : public QObject {
    Q_OBJECT

private:
    // Replaced for every data row as well as every test function, since Qt Test runs init() before
    // both. Destroying it deletes the folder, so no row sees the files of another.
    std::unique_ptr<QTemporaryDir> m_temp;

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
    }

    void cleanup() { m_temp.reset(); }

    void packages_data()
    {
        QTest::addColumn<QString>("zipName");
        QTest::addColumn<ZipItems>("items");
        QTest::addColumn<qint64>("maxEntries");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("unpacked");
        // The tree of the package's folder; a failure leaves none.
        QTest::addColumn<QStringList>("tree");

        const qint64 entries = 65536;
        // The constant has to be 64 bits wide: 4 << 30 is 4294967296, too large for a 32-bit int.
        const qint64 bytes = Q_INT64_C(4) << 30;
        // Three components of 95 letters and a slash plus 8 more characters make 3 * 96 + 8 = 296
        // bytes, while each component stays under the 255-byte limit common to file systems.
        QByteArray longPath;
        for (int i = 0; i < 3; ++i)
            longPath += QByteArray(95, char('a' + i)) + '/';
        longPath += "file.txt";

        // In the expected tree a folder ends in a slash and a file is written as path=content.
        QTest::newRow("folders and files")
            << "patch.zip"
            << ZipItems{ZipItem::folder("a/"), ZipItem::folder("a/b/"), ZipItem::file("a/b/c.txt", "c"),
                        ZipItem::file("top.txt", "top")}
            << entries << bytes << true << QStringList{"a/", "a/b/", "a/b/c.txt=c", "top.txt=top"};
        QTest::newRow("parents not listed")
            << "patch.zip" << ZipItems{ZipItem::file("x/y/z.txt", "z")} << entries << bytes << true
            << QStringList{"x/", "x/y/", "x/y/z.txt=z"};
        QTest::newRow("empty archive") << "patch.zip" << ZipItems{} << entries << bytes << true << QStringList{};
        QTest::newRow("suffix in capitals")
            << "patch.ZIP" << ZipItems{ZipItem::file("v.txt", "1")} << entries << bytes << true
            << QStringList{"v.txt=1"};
        // The name has no trailing slash, so the attribute bit alone marks it as a folder. The
        // file inside could not be written if plain had come out as a file.
        ZipItem dosFolder;
        dosFolder.name = "plain";
        dosFolder.dosFolderBit = true;
        QTest::newRow("folder by attribute bit")
            << "patch.zip" << ZipItems{dosFolder, ZipItem::file("plain/in.txt", "i")} << entries << bytes
            << true << QStringList{"plain/", "plain/in.txt=i"};
        // Each cut is a multiple of 96, so it takes in the slash that ends a component.
        QTest::newRow("300-byte name read whole")
            << "patch.zip" << ZipItems{ZipItem::file(longPath, "deep")} << entries << bytes << true
            << QStringList{QString::fromLatin1(longPath.left(96)), QString::fromLatin1(longPath.left(192)),
                           QString::fromLatin1(longPath.left(288)), QString::fromLatin1(longPath) + "=deep"};
        // The star marks the executable file: 0755 must survive and 0644 must not gain the bit.
        QTest::newRow("executable bit kept")
            << "patch.zip"
            << ZipItems{ZipItem::file("classroom", "#!/bin/sh\n", 0755), ZipItem::file("data.txt", "d", 0644)}
            << entries << bytes << true << QStringList{"classroom*=#!/bin/sh\n", "data.txt=d"};

        // Puts a good file ahead of the bad entries, so a refusal that comes late must also leave
        // nothing of what was unpacked before it.
        const auto refused = [&](const char* row, const ZipItems& items) {
            QTest::newRow(row) << "patch.zip" << (ZipItems{ZipItem::file("first.txt", "1")} + items) << entries
                               << bytes << false << QStringList{};
        };
        refused("climbing out", {ZipItem::file("../x", "evil")});
        refused("hidden entries, then climbing out",
                {ZipItem::file(".config/a", "a"), ZipItem::file(".keep", ""), ZipItem::file("../x", "evil")});
        // The first .. only returns from a to the package folder; the second one leaves it.
        refused("climbing out of a folder", {ZipItem::file("a/../../x", "evil")});
        refused("absolute name", {ZipItem::file("/abs", "evil")});
        refused("drive letter", {ZipItem::file("C:/x", "evil")});
        refused("backslashes", {ZipItem::file("a\\..\\x", "evil")});
        refused("empty component", {ZipItem::file("a//x", "evil")});
        refused("dot component", {ZipItem::file("./x", "evil")});
        refused("link", {ZipItem::link("ln", "/etc")});
        refused("name not UTF-8", {ZipItem::file("bad\xff.txt", "evil")});
        refused("file where a folder is", {ZipItem::folder("f/"), ZipItem::file("f", "x")});
        ZipItem badCrc = ZipItem::file("crc.txt", "some content");
        badCrc.badCrc = true;
        refused("bad CRC", {badCrc});
        // 5 bytes of data announced as 50; the row after it turns this round, with 64 bytes
        // announced as 10.
        ZipItem shorter = ZipItem::file("short.txt", "12345");
        shorter.announcedSize = 50;
        refused("announced larger than the data", {shorter});
        ZipItem longer = ZipItem::file("long.txt", QByteArray(64, 'L'));
        longer.announcedSize = 10;
        refused("announced smaller than the data", {longer});

        QTest::newRow("bomb over the byte cap")
            << "patch.zip" << ZipItems{ZipItem::file("zeros.bin", QByteArray(2 * 1024 * 1024, '\0'))} << entries
            << qint64(1024 * 1024) << false << QStringList{};
        QTest::newRow("more entries than the cap")
            << "patch.zip"
            << ZipItems{ZipItem::file("1", "1"), ZipItem::file("2", "2"), ZipItem::file("3", "3")} << qint64(2)
            << bytes << false << QStringList{};
        // 5 + 3 bytes equal the cap of 8, which is still allowed.
        QTest::newRow("bytes exactly at the cap")
            << "patch.zip" << ZipItems{ZipItem::file("a", "12345"), ZipItem::file("b", "678")} << entries
            << qint64(8) << true << QStringList{"a=12345", "b=678"};
    }

    void packages()
    {
        QFETCH(QString, zipName);
        QFETCH(ZipItems, items);
        QFETCH(qint64, maxEntries);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, unpacked);
        QFETCH(QStringList, tree);

        const QString downloads = m_temp->path() + QStringLiteral("/downloads");
        QVERIFY(QDir().mkpath(downloads));
        const QString zipPath = downloads + QLatin1Char('/') + zipName;
        QVERIFY(VX::Test::writeZip(zipPath, items));
        // Only the last suffix is cut off, whatever its case: patch.ZIP gives patch.
        const QString expectedDir = downloads + QLatin1Char('/') + zipName.left(zipName.lastIndexOf('.'));

        VX::ZipLimits limits;
        limits.maxEntries = maxEntries;
        limits.maxBytes = maxBytes;
        // Compared with the expected path for both outcomes, so the target path must be handed
        // back even when unpacking fails.
        QString outDir = QStringLiteral("caller's value");
        QCOMPARE(VX::zipUncompress(zipPath, outDir, limits), unpacked);
        QCOMPARE(outDir, expectedDir);
        if (unpacked) {
            QVERIFY(QFileInfo(outDir).isDir());
            QCOMPARE(VX::Test::treeOf(outDir), tree);
        } else {
            QVERIFY2(!QFileInfo::exists(outDir), "a failed package leaves no folder");
        }
        // Nothing lands beside the package or above it.
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), unpacked ? 2 : 1);
        // An entry ../x would land in downloads, where the count above notices it; this listing
        // notices one that climbs a level further.
        QCOMPARE(QDir(m_temp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"downloads"});
    }

    void notAPackage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::newRow("last suffix not zip") << "a.zip.bak" << QByteArray("PK");
        QTest::newRow("missing file") << "gone.zip" << QByteArray();
        QTest::newRow("not an archive") << "junk.zip" << QByteArray("this is not a zip archive");
        QTest::newRow("nameless package") << ".zip" << QByteArray("PK");
    }

    void notAPackage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = m_temp->path() + QLatin1Char('/') + name;
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // This row gets a real archive, so only its name can be the reason for the refusal.
        if (name == QLatin1String("a.zip.bak"))
            QVERIFY(VX::Test::writeZip(path, {ZipItem::file("x", "x")}));
        QString outDir = QStringLiteral("unchanged");
        QVERIFY(!VX::zipUncompress(path, outDir));
        // Refused before anything was read: the caller's value stays.
        if (name != QLatin1String("junk.zip"))
            QCOMPARE(outDir, QStringLiteral("unchanged"));
        QCOMPARE(QDir(m_temp->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
    }

    // A link already in the target folder is never written through.
    void existingLinkInTargetIsNotFollowed()
    {
        const QString outside = m_temp->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        const QString zipPath = m_temp->path() + QStringLiteral("/patch.zip");
        QVERIFY(QDir().mkpath(m_temp->path() + QStringLiteral("/patch")));
        // Following this link would put sub/planted.txt into outside, which is why the last check
        // looks there. The patch folder must exist before the link can be made in it.
        QVERIFY(QFile::link(outside, m_temp->path() + QStringLiteral("/patch/sub")));
        QVERIFY(VX::Test::writeZip(zipPath, {ZipItem::file("sub/planted.txt", "x")}));
        QString outDir;
        QVERIFY(!VX::zipUncompress(zipPath, outDir));
        QVERIFY(QDir(outside).isEmpty());
    }
};

VX_TEST_CORE_MAIN(TestZipUncompress)
#include "tst_zipuncompress.moc"
