/*
 * Checks how a local file is judged before it is uploaded, and which error number and message the
 * item then carries; 0 means valid. Most tests create a real file in one temporary directory,
 * build an item from it with create() and compare the result. The table in rules_data() also fixes
 * which error wins when a file breaks several rules at once. The remaining tests cover missing
 * files, a second check through reset(), errors reported by the server and the message texts. The
 * check for readable files is replaced for the whole run and given back at the end.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/filesystem/upload/uploadfileinfoitem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using VX::UploadFileInfoItem;

namespace {

// Being qint64, it makes products such as 40 * MiB match the qint64 data columns; Qt Test insists
// on the exact column type.
constexpr qint64 MiB = 1024 * 1024;

// Root reads every file, so unreadable files are made through the check's seam: the usual
// test, and files whose names say so.
bool refuseMarked(const QFileInfo& file)
{
    // Both conditions must hold, so a file that really is unreadable or missing is still refused.
    // Only the file name is looked at, not its directory.
    return file.isReadable() && !file.fileName().startsWith(QLatin1String("unreadable"));
}

} // namespace

class TestUploadFileInfoItem : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and data rows, so names must not clash: mkdir, mkfifo and link all fail
    // on a name that already exists.
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A file of that many bytes; big ones are sparse.
    bool makeFile(const QString& name, qint64 bytes) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Sizes from 1 to 4095 are really written, which also keeps the cast to int in range. Zero
        // and everything from 4096 up go to resize(), so a 100 MiB row costs hardly any time or
        // disk space.
        if (bytes > 0 && bytes < 4096)
            return file.write(QByteArray(int(bytes), 'x')) == bytes;
        return file.resize(bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The message tests compare with the Chinese texts, so this language must be loaded before
        // they run.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        UploadFileInfoItem::setReadableProbe(&refuseMarked);
    }

    // The probe belongs to the class and not to an item, so it would otherwise stay set after
    // these tests.
    void cleanupTestCase() { UploadFileInfoItem::setReadableProbe(nullptr); }

    void rules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // file, dir, link, dirlink, fifo
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("type");

        // The suffix counts towards the length: 47 + 4 = 51 is refused and 46 + 4 = 50 is
        // accepted.
        const QString longName = QString(47, QLatin1Char('n')) + QStringLiteral(".pdf");  // 51
        const QString fitting = QString(46, QLatin1Char('n')) + QStringLiteral(".pdf");   // 50
        QTest::newRow("51 characters, empty") << longName << "file" << qint64(0) << 7;
        // Here the order of the checks shows: the name is too long and the file unreadable, and
        // the length (7) wins over the reading error (1).
        QTest::newRow("51 characters, unreadable") << QStringLiteral("unreadable") + longName << "file" << qint64(5) << 7;
        QTest::newRow("50 characters") << fitting << "file" << qint64(5) << 0;
        // Unreadable (1) is reported ahead of empty (3).
        QTest::newRow("unreadable, also empty") << "unreadable.pdf" << "file" << qint64(0) << 1;
        QTest::newRow("folder with a suffix") << "folder.pdf" << "dir" << qint64(0) << 2;
        QTest::newRow("empty slide deck") << "empty.pptx" << "file" << qint64(0) << 3;
        // Opening a pipe that has no writer would block, so the answer has to come from the
        // reported size of 0.
        QTest::newRow("FIFO reads as empty") << "pipe.pdf" << "fifo" << qint64(0) << 3;
        QTest::newRow("40 MiB zip") << "big.zip" << "file" << 40 * MiB << 5;
        // The limit itself is already too much: 30 MiB is refused, while one byte less passes. The
        // 100 MiB limit below works the same way.
        QTest::newRow("exactly 30 MiB deck") << "deck.pptx" << "file" << 30 * MiB << 5;
        QTest::newRow("just under 30 MiB deck") << "deck2.ppt" << "file" << 30 * MiB - 1 << 0;
        QTest::newRow("40 MiB video") << "clip.mp4" << "file" << 40 * MiB << 0;
        QTest::newRow("exactly 100 MiB video") << "long.mp4" << "file" << 100 * MiB << 4;
        QTest::newRow("just under 100 MiB") << "long2.mp4" << "file" << 100 * MiB - 1 << 0;
        // Over both limits, and the slide deck's own error (5) is given, not the general one (4).
        QTest::newRow("100 MiB deck is a deck") << "huge.pptm" << "file" << 100 * MiB << 5;
        QTest::newRow("unsupported suffix") << "tool.exe" << "file" << qint64(5) << 9;
        QTest::newRow("no suffix") << "README" << "file" << qint64(5) << 9;
        QTest::newRow("web page is no upload type") << "page.htm" << "file" << qint64(5) << 9;
        // Both the suffix and the question mark are wrong, and the suffix (9) is reported before
        // the character (8).
        QTest::newRow("type before character") << "a?b.exe" << "file" << qint64(5) << 9;
        QTest::newRow("upper-case suffix") << "REPORT.PDF" << "file" << qint64(5) << 0;
        QTest::newRow("board file") << "lesson.bs" << "file" << qint64(5) << 0;
        // A Linux file system accepts all eight in a file name, so the files can really be
        // created.
        for (const char* c : {"?", ":", "*", "\"", "<", ">", "|", "\\"})
            QTest::newRow(qPrintable(QStringLiteral("character %1").arg(QLatin1String(c))))
                << QStringLiteral("a%1b.pdf").arg(QLatin1String(c)) << "file" << qint64(5) << 8;
        QTest::newRow("control character") << "a\tb.pdf" << "file" << qint64(5) << 8;
        // Links are followed: the type and the 5 bytes are those of the target.
        QTest::newRow("link to a file") << "link.pdf" << "link" << qint64(5) << 0;
        QTest::newRow("link to a folder") << "dirlink.pdf" << "dirlink" << qint64(0) << 2;
    }

    void rules()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(qint64, bytes);
        QFETCH(int, type);
        if (kind == "file") {
            QVERIFY(makeFile(name, bytes));
        } else if (kind == "dir") {
            QVERIFY(QDir(m_dir.path()).mkdir(name));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        } else if (kind == "link") {
            QVERIFY(makeFile(QStringLiteral("target.pdf"), bytes));
            QVERIFY(QFile::link(path(QStringLiteral("target.pdf")), path(name)));
        } else {
            QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("target_dir")));
            QVERIFY(QFile::link(path(QStringLiteral("target_dir")), path(name)));
        }
        // create() returns a plain pointer that the caller owns. The net path is the given folder
        // with the file name added, so the folder is passed with its closing slash.
        std::unique_ptr<UploadFileInfoItem> item(UploadFileInfoItem::create(QStringLiteral("/课件/"), path(name)));
        // A file that breaks a rule still gives an item, which carries the error.
        QVERIFY(item);
        QCOMPARE(item->errorType(), type);
        QCOMPARE(item->isValid(), type == 0);
        QCOMPARE(item->netPath(), QStringLiteral("/课件/") + name);
        QCOMPARE(item->localPath(), path(name));
        QCOMPARE(item->progress, 0);
        QVERIFY(!item->finished);
        QVERIFY(item->md5.isEmpty());
        // Folders and pipes are left out, since the size reported for them is up to the file
        // system.
        if (kind == "file" || kind == "link")
            QCOMPARE(item->size, bytes);
    }

    void noRecordWithoutFile()
    {
        QVERIFY(!UploadFileInfoItem::create(QStringLiteral("/"), path(QStringLiteral("absent.pdf"))));
        // Making a link to a missing target succeeds, and the link then counts as a missing file.
        QVERIFY(QFile::link(path(QStringLiteral("gone.pdf")), path(QStringLiteral("dangling.pdf"))));
        QVERIFY(!UploadFileInfoItem::create(QStringLiteral("/"), path(QStringLiteral("dangling.pdf"))));
    }

    void resetReChecks()
    {
        QVERIFY(makeFile(QStringLiteral("grow.pdf"), 0));
        std::unique_ptr<UploadFileInfoItem> item(UploadFileInfoItem::create(QStringLiteral("/"), path(QStringLiteral("grow.pdf"))));
        QCOMPARE(item->errorType(), 3);
        // Values that differ from a new item's, so that it shows which fields reset() clears and
        // which it keeps.
        item->md5 = QStringLiteral("abc");
        item->progress = 40;
        item->finished = true;
        QVERIFY(makeFile(QStringLiteral("copy.pdf"), 100));
        // The item moves to another local file and is judged again: error 3 becomes 0 and the size
        // goes from 0 to 100.
        item->reset(path(QStringLiteral("copy.pdf")));
        QCOMPARE(item->errorType(), 0);
        QVERIFY(item->isValid());
        QCOMPARE(item->size, qint64(100));
        QCOMPARE(item->progress, 0);
        QVERIFY(!item->finished);
        QCOMPARE(item->localPath(), path(QStringLiteral("copy.pdf")));
        // Net path and digest stay.
        QCOMPARE(item->netPath(), QStringLiteral("/grow.pdf"));
        QCOMPARE(item->md5, QStringLiteral("abc"));
        // Gone meanwhile: nothing can be read.
        QVERIFY(QFile::remove(path(QStringLiteral("copy.pdf"))));
        // Unlike create(), which returns null for a missing file, reset() already has an item and
        // reports the loss as error 1.
        item->reset(path(QStringLiteral("copy.pdf")));
        QCOMPARE(item->errorType(), 1);
    }

    void errorsAndTexts()
    {
        // The constructor does not look at the disk, so the file need not exist and the item
        // starts out valid.
        UploadFileInfoItem item(QStringLiteral("/tmp/a.pdf"), QStringLiteral("/a.pdf"));
        QVERIFY(item.isValid());
        QVERIFY(item.errMsg().isEmpty());
        // Server code 12 leaves the item valid, whereas 35 is turned into error 6.
        item.setServerError(12);
        QCOMPARE(item.errorType(), 0);
        item.setServerError(35);
        QCOMPARE(item.errorType(), 6);
        QVERIFY(!item.isValid());
        QCOMPARE(item.errMsg(), QStringLiteral("上传文件名非法"));
        item.setErrorType(10);
        // An error that is already set stays: 35 does not replace the 10.
        item.setServerError(35);
        QCOMPARE(item.errorType(), 10);
        QCOMPARE(item.errMsg(), QStringLiteral("网络错误，请重试"));
        item.setErrorType(0);
        QVERIFY(item.isValid());
        // A number without a text still makes the item invalid, so an empty message does not prove
        // that a file is fine.
        item.setErrorType(11);
        QVERIFY(!item.isValid());
        QVERIFY(item.errMsg().isEmpty());
        // The order is the numbering of the errors: type 1 is texts[0] and type 10 is texts[9]. A
        // new text in the middle would shift all that follow.
        const char* const texts[] = {"文件读取错误", "无法上传文件夹", "文件大小不能为0", "文件大小不能大于100MB",
                                     "PPT文件不能大于30MB", "上传文件名非法", "文件名过长", "文件名中含有非法字符",
                                     "文件格式不支持", "网络错误，请重试"};
        for (int type = 1; type <= 10; ++type) {
            item.setErrorType(type);
            QCOMPARE(item.errMsg(), QString::fromUtf8(texts[type - 1]));
        }
        item.progress = 42;
        QCOMPARE(item.progressText(), QStringLiteral("42%"));
    }

    // A file over a size limit is told its limit: a zip package over 30 MB gets the slide deck's
    // text, whose limit it shares.
    void sizeMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("40 MiB zip") << "pack.zip" << 40 * MiB << QStringLiteral("PPT文件不能大于30MB");
        // At 100 MiB the zip is over the general limit as well, yet it gets the 30 MB text. The
        // suffix is matched without regard to case.
        QTest::newRow("100 MiB zip, upper-case suffix") << "PACK2.ZIP" << 100 * MiB << QStringLiteral("PPT文件不能大于30MB");
        QTest::newRow("40 MiB deck") << "slides.pptx" << 40 * MiB << QStringLiteral("PPT文件不能大于30MB");
        QTest::newRow("100 MiB video") << "film.mp4" << 100 * MiB << QStringLiteral("文件大小不能大于100MB");
        QTest::newRow("zip in the name only") << "zip.pptx" << 40 * MiB << QStringLiteral("PPT文件不能大于30MB");
    }

    void sizeMessages()
    {
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(QString, message);
        QVERIFY(makeFile(name, bytes));
        std::unique_ptr<UploadFileInfoItem> item(UploadFileInfoItem::create(QStringLiteral("/up/"), path(name)));
        QVERIFY(item);
        QVERIFY(!item->isValid());
        // The text is compared here and not the number, as rules() already covers the error types.
        QCOMPARE(item->errMsg(), message);
    }
};

VX_TEST_MAIN(TestUploadFileInfoItem)
#include "tst_uploadfileinfoitem.moc"
