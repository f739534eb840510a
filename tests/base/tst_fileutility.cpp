/*
 * Exercises the file helpers on real files: MD5 sums, copying files and folders, removing trees
 * and creating paths, plus font loading. Every test gets its own temporary folder from freshDir(),
 * builds its input there and afterwards compares contents and complete folder listings, so
 * leftover backup files are noticed too. Much of it concerns symbolic links: copies must not write
 * through them and removal must not follow them, which is checked with a second folder that has to
 * stay untouched. Sockets serve as entries that exist but cannot be opened as files.
 */
#include "base/fileutility.h"
#include "base/fontloader.h"
#include "base/logfront.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFontDatabase>
#include <QLocalServer>

#include <unistd.h>

namespace {

// A failing check in here marks the test as failed but returns only from this helper, so the
// calling test carries on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// The marker text keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The i / 7 term breaks the 256-byte period that i * 31 alone would have: byte 0 is 0, byte 256 is
// 36 and byte 4096 is 73. Repeated or swapped blocks therefore change the content.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + i / 7) & 0xFF);
    return data;
}

// Names in a folder, hidden ones included.
QStringList namesIn(const QString& path)
{
    // System is needed to list sockets and dangling links; without it a leftover of that kind
    // would go unnoticed. Sorting makes the result comparable with a fixed list.
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

bool makeLink(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

// Returns the text stored in the link without resolving it, which is how a relative link can be
// told from an absolute one. readlink() adds no terminating zero, so the length is passed on. A
// path that is no link gives a null string.
QString rawLinkTarget(const QString& link)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(length)));
}

} // namespace

class TestFileUtility : public QObject {
    Q_OBJECT
private:
    QString m_dir;
    // Holds every folder freshDir() made during the current test, including the extra "outside"
    // ones, so that cleanup() can remove them all.
    QStringList m_made;
    int m_counter = 0;

    QString freshDir()
    {
        // The process id separates test runs that share the temporary folder, and the counter
        // separates calls within one run, giving names such as "fu-4711-2".
        const QString path = QDir::temp().filePath(
            QStringLiteral("fu-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_counter));
        QDir().mkpath(path);
        m_made << path;
        // The temporary folder may itself be reached through a link; the canonical form keeps
        // later path comparisons exact.
        return QFileInfo(path).canonicalFilePath();
    }

private slots:
    void init() { m_dir = freshDir(); }
    void cleanup()
    {
        // Qt's recursive removal does not follow links on Linux.
        for (const QString& path : qAsConst(m_made))
            QDir(path).removeRecursively();
        m_made.clear();
    }

    // --- checksums ---

    void md5OfBytes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("md5");
        // The sum of no bytes is a real value, so an empty file differs from one that cannot be
        // opened, which gives an empty string.
        QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                             << "9e107d9d372bb6826bd81d3542a419d6";
        // Treating the data as zero-terminated text would make this row equal to the empty one.
        QTest::newRow("zero byte") << QByteArray(1, '\0') << "93b885adfe0da089cdf634904fd59f71";
    }
    void md5OfBytes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, md5);
        QCOMPARE(VX::FileUtility::GetMd5(data), md5);
        const QString path = m_dir + QStringLiteral("/f.bin");
        writeFile(path, data);
        QCOMPARE(VX::FileUtility::GetFileMd5(path), md5);
    }

    void md5OfFileAcrossChunks_data()
    {
        QTest::addColumn<int>("size");
        // The sizes surround the 4096-byte block boundary, where a reading loop may lose the tail
        // or count a block twice. The longer rows are 12305 and 1048581 bytes.
        QTest::newRow("one below a chunk") << 4095;
        QTest::newRow("one chunk") << 4096;
        QTest::newRow("one above a chunk") << 4097;
        QTest::newRow("several chunks and a tail") << 3 * 4096 + 17;
        QTest::newRow("a megabyte") << 1024 * 1024 + 5;
    }
    void md5OfFileAcrossChunks()
    {
        QFETCH(int, size);
        const QByteArray data = pattern(size);
        const QString path = m_dir + QStringLiteral("/f.bin");
        writeFile(path, data);
        // The reference is computed in one go over the bytes in memory, independent of any reading
        // in blocks.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
        QCOMPARE(VX::FileUtility::GetFileMd5(path), expected);
        // One byte less must change the sum: the whole file is read.
        const QString shorter = QString::fromLatin1(
            QCryptographicHash::hash(data.left(size - 1), QCryptographicHash::Md5).toHex());
        QVERIFY(VX::FileUtility::GetFileMd5(path) != shorter);
    }

    void md5OfFileBeyondTwoGiB()
    {
        // Sparse: 2 GiB of zeros and one byte behind them.
        const qint64 zeros = qint64(1) << 31;
        const QString path = m_dir + QStringLiteral("/big.bin");
        {
            // The block closes the file, which flushes the last byte to disk before the size and
            // the sum are taken.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Writing after a seek beyond the end leaves a hole that reads as zeros and takes
            // hardly any disk space where the file system supports it.
            QVERIFY(file.seek(zeros));
            QCOMPARE(file.write("x", 1), qint64(1));
        }
        QCOMPARE(QFileInfo(path).size(), zeros + 1);

        QCryptographicHash hash(QCryptographicHash::Md5);
        // A block of 1 MiB is hashed 2048 times, so the reference sum never needs 2 GiB of memory.
        const QByteArray block(1 << 20, '\0');
        for (qint64 done = 0; done < zeros; done += block.size())
            hash.addData(block);
        hash.addData("x", 1);
        QCOMPARE(VX::FileUtility::GetFileMd5(path), QString::fromLatin1(hash.result().toHex()));
    }

    void md5OfUnopenableIsEmpty()
    {
        QCOMPARE(VX::FileUtility::GetFileMd5(m_dir + QStringLiteral("/missing")), QString());
        QCOMPARE(VX::FileUtility::GetFileMd5(m_dir), QString());
    }

    void checkFileMd5_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("result");
        const QString abc = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("match") << "file" << abc << true;
        // The sum is produced in lower case and compared exactly, so callers must supply lower
        // case.
        QTest::newRow("upper case never matches") << "file" << abc.toUpper() << false;
        QTest::newRow("other sum") << "file" << "d41d8cd98f00b204e9800998ecf8427e" << false;
        // A file that cannot be read has an empty sum; an empty expectation must still fail, or
        // such a file would count as verified. The socket row covers exactly that case.
        QTest::newRow("empty expectation") << "file" << "" << false;
        QTest::newRow("missing") << "missing" << abc << false;
        QTest::newRow("missing, empty expectation") << "missing" << "" << false;
        // A folder has no sum of its own and passes whatever is expected, even an empty string.
        QTest::newRow("folder passes") << "folder" << "anything" << true;
        QTest::newRow("folder passes empty") << "folder" << "" << true;
        QTest::newRow("unreadable, empty expectation") << "socket" << "" << false;
    }
    void checkFileMd5()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        QFETCH(bool, result);
        writeFile(m_dir + QStringLiteral("/file"), "abc");
        QVERIFY(QDir(m_dir).mkdir(QStringLiteral("folder")));
        // A socket exists but cannot be opened as a file.
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(m_dir + QStringLiteral("/socket")));
        QVERIFY(QFileInfo::exists(m_dir + QStringLiteral("/socket")));
        QCOMPARE(VX::FileUtility::CheckFileMd5(m_dir + QLatin1Char('/') + entry, expected), result);
    }

    // --- CopyFile ---

    void copyFileToNewTarget()
    {
        const QString source = m_dir + QStringLiteral("/a.txt");
        const QString target = m_dir + QStringLiteral("/b.txt");
        writeFile(source, "payload");
        QVERIFY(VX::FileUtility::CopyFile(source, target, false));
        QCOMPARE(readFile(target), QByteArray("payload"));
        // Rereading the source shows that the file was copied and not moved.
        QCOMPARE(readFile(source), QByteArray("payload"));
    }

    void copyFileOntoItselfWithBackslashes()
    {
        const QString source = m_dir + QStringLiteral("/a.txt");
        writeFile(source, "payload");
        QString target = source;
        // The target is the source in another spelling. If they were not recognised as one file,
        // moving the old target aside for the overwrite would take the source away with it.
        target.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QVERIFY(VX::FileUtility::CopyFile(source, target, true));
        QCOMPARE(readFile(source), QByteArray("payload"));
        QCOMPARE(namesIn(m_dir), QStringList{QStringLiteral("a.txt")});
    }

    void copyFileBackslashTargetLandsOnSlashPath()
    {
        QVERIFY(QDir(m_dir).mkdir(QStringLiteral("sub")));
        const QString source = m_dir + QStringLiteral("/a.txt");
        writeFile(source, "payload");
        // On Linux a backslash is an ordinary character in a name, so without conversion this
        // would create one oddly named file instead of b.txt inside sub.
        QVERIFY(VX::FileUtility::CopyFile(source, m_dir + QStringLiteral("\\sub\\b.txt"), false));
        QCOMPARE(readFile(m_dir + QStringLiteral("/sub/b.txt")), QByteArray("payload"));
    }

    void copyFileMissingSource()
    {
        const QString target = m_dir + QStringLiteral("/b.txt");
        writeFile(target, "old");
        // Even with overwrite allowed, a missing source must cost nothing: the old target keeps
        // its content and no backup appears.
        QVERIFY(!VX::FileUtility::CopyFile(m_dir + QStringLiteral("/none"), target, true));
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(namesIn(m_dir), QStringList{QStringLiteral("b.txt")});
    }

    void copyFileOntoExisting_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("content");
        // Refusing to overwrite is reported as a failure, not as a silent success.
        QTest::newRow("without overwrite") << false << false << QByteArray("old");
        QTest::newRow("with overwrite") << true << true << QByteArray("new");
    }
    void copyFileOntoExisting()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, result);
        QFETCH(QByteArray, content);
        const QString source = m_dir + QStringLiteral("/a.txt");
        const QString target = m_dir + QStringLiteral("/b.txt");
        writeFile(source, "new");
        writeFile(target, "old");
        QCOMPARE(VX::FileUtility::CopyFile(source, target, overwrite), result);
        QCOMPARE(readFile(target), content);
        // No backup is left behind either way.
        QCOMPARE(namesIn(m_dir), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    }

    void copyFileRestoresBackupOnFailure()
    {
        // The source exists but cannot be read, so the copy fails after the old target moved aside.
        QLocalServer server;
        const QString source = m_dir + QStringLiteral("/socket");
        QVERIFY(server.listen(source));
        const QString target = m_dir + QStringLiteral("/b.txt");
        writeFile(target, "old");
        // The old content has to return under its old name, and the listing shows that neither a
        // backup nor a partial copy remains.
        QVERIFY(!VX::FileUtility::CopyFile(source, target, true));
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(namesIn(m_dir), (QStringList{QStringLiteral("b.txt"), QStringLiteral("socket")}));
    }

    void copyFileNeverWritesThroughDanglingLink_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("without overwrite") << false;
        QTest::newRow("with overwrite") << true;
    }
    void copyFileNeverWritesThroughDanglingLink()
    {
        QFETCH(bool, overwrite);
        const QString outside = freshDir();
        const QString source = m_dir + QStringLiteral("/a.txt");
        const QString target = m_dir + QStringLiteral("/b.txt");
        writeFile(source, "new");
        // An existence check follows the link and reports nothing there, while opening the target
        // for writing would create escaped.txt in the other folder.
        QVERIFY(makeLink(outside + QStringLiteral("/escaped.txt"), target));
        // The flag serves as the expected result too: the link counts as an existing target, so
        // the copy succeeds only when overwriting is allowed.
        QCOMPARE(VX::FileUtility::CopyFile(source, target, overwrite), overwrite);
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/escaped.txt")));
        if (overwrite) {
            // With overwrite the link itself is replaced by a regular file; its destination is not
            // created.
            QVERIFY(!QFileInfo(target).isSymLink());
            QCOMPARE(readFile(target), QByteArray("new"));
        } else {
            QVERIFY(QFileInfo(target).isSymLink());
        }
        QCOMPARE(namesIn(m_dir), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    }

    // --- CopyDir ---

    void copyDirCopiesTree()
    {
        const QString source = m_dir + QStringLiteral("/src");
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub/deeper")));
        // No file inside calls for this folder, so the copy has to create folders for their own
        // sake.
        QVERIFY(QDir().mkpath(source + QStringLiteral("/empty")));
        writeFile(source + QStringLiteral("/top.txt"), "top");
        // Long enough, and varied enough, for a truncated or misordered copy to show.
        writeFile(source + QStringLiteral("/sub/mid.bin"), pattern(10000));
        writeFile(source + QStringLiteral("/sub/deeper/low.txt"), "low");
        writeFile(source + QStringLiteral("/.hidden"), "secret");

        const QString target = m_dir + QStringLiteral("/dst");
        QVERIFY(VX::FileUtility::CopyDir(source, target, false));
        QCOMPARE(readFile(target + QStringLiteral("/top.txt")), QByteArray("top"));
        QCOMPARE(readFile(target + QStringLiteral("/sub/mid.bin")), pattern(10000));
        QCOMPARE(readFile(target + QStringLiteral("/sub/deeper/low.txt")), QByteArray("low"));
        QVERIFY(QFileInfo(target + QStringLiteral("/empty")).isDir());
        // Hidden entries are not listed, so not copied.
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/.hidden")));
    }

    void copyDirTargetParentMissing()
    {
        const QString source = m_dir + QStringLiteral("/src");
        QVERIFY(QDir().mkpath(source));
        writeFile(source + QStringLiteral("/a.txt"), "a");
        // The copy may create the last folder of the target path but not its parents, and a
        // refusal must not leave the first of them behind.
        QVERIFY(!VX::FileUtility::CopyDir(source, m_dir + QStringLiteral("/no/such/dst"), false));
        QVERIFY(!QFileInfo::exists(m_dir + QStringLiteral("/no")));
    }

    void copyDirOntoExisting_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("without overwrite") << false << false << QByteArray("old");
        QTest::newRow("with overwrite") << true << true << QByteArray("new");
    }
    void copyDirOntoExisting()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, result);
        QFETCH(QByteArray, content);
        const QString source = m_dir + QStringLiteral("/src");
        const QString target = m_dir + QStringLiteral("/dst");
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        QVERIFY(QDir().mkpath(target + QStringLiteral("/sub")));
        writeFile(source + QStringLiteral("/sub/f.txt"), "new");
        writeFile(target + QStringLiteral("/sub/f.txt"), "old");
        // Exists only in the target. The copy merges into an existing folder, so this file must
        // survive with and without overwrite.
        writeFile(target + QStringLiteral("/keep.txt"), "keep");
        QCOMPARE(VX::FileUtility::CopyDir(source, target, overwrite), result);
        QCOMPARE(readFile(target + QStringLiteral("/sub/f.txt")), content);
        QCOMPARE(readFile(target + QStringLiteral("/keep.txt")), QByteArray("keep"));
        // Replacing f.txt must not leave a backup in the subfolder either.
        QCOMPARE(namesIn(target + QStringLiteral("/sub")), QStringList{QStringLiteral("f.txt")});
    }

    void copyDirCopiesLinksAsLinks()
    {
        const QString outside = freshDir();
        writeFile(outside + QStringLiteral("/outer.txt"), "outer");
        const QString source = m_dir + QStringLiteral("/src");
        QVERIFY(QDir().mkpath(source));
        writeFile(source + QStringLiteral("/file.txt"), "inner");
        // An absolute link to a folder outside the source: following it would copy outer.txt into
        // the target instead of the link.
        QVERIFY(makeLink(outside, source + QStringLiteral("/outdir")));
        // symlink() stores the given text unchanged, so the link is relative to the folder it lies
        // in.
        QCOMPARE(::symlink("file.txt", QFile::encodeName(source + QStringLiteral("/rel")).constData()), 0);

        const QString target = m_dir + QStringLiteral("/dst");
        QVERIFY(VX::FileUtility::CopyDir(source, target, false));
        const QFileInfo outdir(target + QStringLiteral("/outdir"));
        QVERIFY(outdir.isSymLink());
        // The raw text is compared because resolving the link would hide a change from relative to
        // absolute.
        QCOMPARE(rawLinkTarget(outdir.filePath()), outside);
        const QFileInfo rel(target + QStringLiteral("/rel"));
        QVERIFY(rel.isSymLink());
        QCOMPARE(rawLinkTarget(rel.filePath()), QStringLiteral("file.txt"));
        // The relative link resolves inside the copy, not back into the source.
        QCOMPARE(rel.canonicalFilePath(), QFileInfo(target + QStringLiteral("/file.txt")).canonicalFilePath());
        QCOMPARE(namesIn(outside), QStringList{QStringLiteral("outer.txt")});
    }

    void copyDirReplacesLinkWithOverwrite()
    {
        const QString source = m_dir + QStringLiteral("/src");
        const QString target = m_dir + QStringLiteral("/dst");
        QVERIFY(QDir().mkpath(source));
        QVERIFY(QDir().mkpath(target));
        writeFile(source + QStringLiteral("/real.txt"), "real");
        QCOMPARE(::symlink("real.txt", QFile::encodeName(source + QStringLiteral("/l")).constData()), 0);
        writeFile(target + QStringLiteral("/l"), "old");
        // A link in the source meets a regular file of the same name, which is a conflict like any
        // other: without overwrite the copy fails and the file stays a file.
        QVERIFY(!VX::FileUtility::CopyDir(source, target, false));
        QCOMPARE(readFile(target + QStringLiteral("/l")), QByteArray("old"));
        QVERIFY(!QFileInfo(target + QStringLiteral("/l")).isSymLink());
        // Runs on whatever the refused attempt left in the target, so it also has to cope with
        // entries that are already there.
        QVERIFY(VX::FileUtility::CopyDir(source, target, true));
        QVERIFY(QFileInfo(target + QStringLiteral("/l")).isSymLink());
        QCOMPARE(rawLinkTarget(target + QStringLiteral("/l")), QStringLiteral("real.txt"));
        QCOMPARE(namesIn(target), (QStringList{QStringLiteral("l"), QStringLiteral("real.txt")}));
    }

    void copyDirIntoItselfIsRefused()
    {
        const QString source = m_dir + QStringLiteral("/src");
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        writeFile(source + QStringLiteral("/a.txt"), "a");
        // Copying into its own subfolder would keep adding entries to the tree being walked. The
        // refusal must come before the target is created, hence the empty listing afterwards.
        QVERIFY(!VX::FileUtility::CopyDir(source, source + QStringLiteral("/sub/copy"), true));
        QCOMPARE(namesIn(source + QStringLiteral("/sub")), QStringList());
        // Onto itself there is nothing to do.
        QVERIFY(VX::FileUtility::CopyDir(source, source, true));
        QCOMPARE(namesIn(source), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
    }

    void copyDirMissingSource()
    {
        // The source has to be checked before the target folder is made, or a failed copy would
        // leave an empty folder behind.
        QVERIFY(!VX::FileUtility::CopyDir(m_dir + QStringLiteral("/none"), m_dir + QStringLiteral("/dst"), true));
        QVERIFY(!QFileInfo::exists(m_dir + QStringLiteral("/dst")));
    }

    // --- RemoveDir ---

    void removeDirRemovesTree()
    {
        const QString root = m_dir + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b/c")));
        writeFile(root + QStringLiteral("/x.txt"), "x");
        writeFile(root + QStringLiteral("/a/b/c/y.txt"), "y");
        QVERIFY(VX::FileUtility::RemoveDir(root));
        QVERIFY(!QFileInfo::exists(root));
        QCOMPARE(namesIn(m_dir), QStringList());
    }

    void removeDirKeepsLinkTargets()
    {
        const QString outside = freshDir();
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/deep")));
        writeFile(outside + QStringLiteral("/deep/precious.txt"), "precious");
        writeFile(outside + QStringLiteral("/file.txt"), "file");
        const QString root = m_dir + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        // The link lies one level down, so the recursion itself has to tell a link to a folder
        // from a real folder and delete the entry without descending.
        QVERIFY(makeLink(outside, root + QStringLiteral("/sub/dirlink")));
        QVERIFY(makeLink(outside + QStringLiteral("/file.txt"), root + QStringLiteral("/filelink")));

        QVERIFY(VX::FileUtility::RemoveDir(root));
        QVERIFY(!QFileInfo::exists(root));
        QCOMPARE(readFile(outside + QStringLiteral("/deep/precious.txt")), QByteArray("precious"));
        QCOMPARE(readFile(outside + QStringLiteral("/file.txt")), QByteArray("file"));
    }

    void removeDirOfALinkRemovesOnlyTheLink()
    {
        const QString outside = freshDir();
        writeFile(outside + QStringLiteral("/precious.txt"), "precious");
        const QString link = m_dir + QStringLiteral("/link");
        QVERIFY(makeLink(outside, link));
        // Here the path passed in is itself a link, so the test for links has to cover the
        // starting point and not only the entries found below it.
        QVERIFY(VX::FileUtility::RemoveDir(link));
        // isSymLink() looks at the link itself, whereas exists() would follow it and describe the
        // target.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(outside + QStringLiteral("/precious.txt")), QByteArray("precious"));
    }

    void removeDirLeavesHiddenFile()
    {
        const QString root = m_dir + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(root));
        writeFile(root + QStringLiteral("/.hidden"), "h");
        writeFile(root + QStringLiteral("/plain.txt"), "p");
        // Hidden entries are not listed and so not deleted, which leaves the folder non-empty and
        // the call false. The visible file is gone all the same: a failed removal can be a partial
        // one.
        QVERIFY(!VX::FileUtility::RemoveDir(root));
        QCOMPARE(namesIn(root), QStringList{QStringLiteral(".hidden")});
    }

    void removeDirTrivialPaths()
    {
        // Qt takes an empty path for the current folder, so it has to be refused outright.
        QVERIFY(!VX::FileUtility::RemoveDir(QString()));
        // A folder that is already absent counts as removed.
        QVERIFY(VX::FileUtility::RemoveDir(m_dir + QStringLiteral("/missing")));
    }

    // --- MakePath ---

    void makePath()
    {
        const QString deep = m_dir + QStringLiteral("/a/b/c");
        QVERIFY(VX::FileUtility::MakePath(deep));
        QVERIFY(QFileInfo(deep).isDir());
        // An existing folder is a success, so callers need not check for it first.
        QVERIFY(VX::FileUtility::MakePath(deep));
        QVERIFY(!VX::FileUtility::MakePath(QString()));
        writeFile(m_dir + QStringLiteral("/file"), "f");
        // A regular file in the middle of the path cannot hold a folder, so creation has to fail.
        QVERIFY(!VX::FileUtility::MakePath(m_dir + QStringLiteral("/file/sub")));
    }

    // --- FontLoader ---

    void loadFont()
    {
        QString fontPath;
        // Takes the first font the system lists, in no fixed order, so any of the three formats
        // may be the one tested. The test fails on a machine without fonts there.
        QDirIterator it(QStringLiteral("/usr/share/fonts"),
                        {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")},
                        QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            fontPath = it.next();
        QVERIFY2(!fontPath.isEmpty(), "no font file installed");
        const QString copy = m_dir + QLatin1Char('/') + QFileInfo(fontPath).fileName();
        QVERIFY(QFile::copy(fontPath, copy));
        QVERIFY(VX::FontLoader::LoadFontFromFile(copy));

        // Has a font's extension but not its content, so loading must depend on what is in the
        // file.
        writeFile(m_dir + QStringLiteral("/bad.ttf"), "this is no font");
        QVERIFY(!VX::FontLoader::LoadFontFromFile(m_dir + QStringLiteral("/bad.ttf")));
        QVERIFY(!VX::FontLoader::LoadFontFromFile(m_dir + QStringLiteral("/missing.ttf")));
    }
};

VX_TEST_MAIN(TestFileUtility)
#include "tst_fileutility.moc"
