/*
 * Checks how a FileItem is made from the service's answers and what it then gives the file table:
 * its type, size, time and status texts, and its place in the order. Small builders fill a
 * response and send it through the factory methods, so the expected values cover the whole way
 * from answer to entry. The free functions for type, size and upload kind are also asked directly.
 * Time and status texts depend on two shared instances, the locale and the time calibrator, which
 * are set up once before the first check. The one check that switches the calibrator afterwards
 * sets it back.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/filesystem/fileitem.h"

#include <QFileInfo>

#include <QtTest>

#include <memory>

using VX::FileItem;

namespace {

// Sets just path, time and size and leaves the other response fields at their initial values. The
// factory hands back a raw pointer; holding it in a unique_ptr at once frees it even when a failed
// check returns early. The time is unsigned here, so a value past the signed range such as
// 4000000000 can be passed.
std::unique_ptr<FileItem> file(const QString& path, quint32 createTime = 0, quint32 size = 0)
{
    VX::FSFileResponse response;
    response.filepath = path;
    response.create_time = createTime;
    response.file_size = size;
    return std::unique_ptr<FileItem>(FileItem::fromFileResponse(response));
}

// No upload status or size is filled in, so what a folder entry shows for these comes from the
// factory. Callers end the path with "/", as the service does for folders.
std::unique_ptr<FileItem> folder(const QString& path, qint32 createTime, bool isPublic)
{
    VX::FSDirResponse response;
    response.dir = path;
    response.create_time = createTime;
    response.is_public = isPublic;
    return std::unique_ptr<FileItem>(FileItem::fromDirResponse(response));
}

// Expected status texts are read through the same locale table as the entry's own, so the checks
// hold keys and not translations. It needs the table that initTestCase loads.
QString text(const char* key) { return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

// Qt Test runs each private slot as a check of its own. A slot whose name ends in _data fills a
// table first, and the slot without that ending then runs once per row, reading the columns by
// name with QFETCH.
class TestFileItem : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first check. With the UTC+8 flag set, the time texts do
    // not follow the zone of the machine: 1700000000 reads 06:13 wherever the test runs.
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        VX::TimeCalibrator::instance()->setUtc8Available(true);
    }

    // The types are written as plain numbers on purpose of the comparison: a shifted enum value
    // fails here, while typeFromPathAsFileInfo, which goes by the enum names, would still pass.
    void typeFromSuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::newRow("upper-case pdf") << "/a/report.PDF" << 3;
        QTest::newRow("zip is a package") << "archive.zip" << 4;
        QTest::newRow("pptm") << "/x/deck.pptm" << 4;
        QTest::newRow("ogg is video") << "movie.ogg" << 5;
        QTest::newRow("oga is audio") << "voice.oga" << 6;
        QTest::newRow("doc") << "/w.doc" << 2;
        QTest::newRow("jpeg") << "/p.JPEG" << 7;
        QTest::newRow("html") << "/page.html" << 8;
        // The match is on the whole suffix: "html" gives 8, but the shorter "htm" falls to 0, the
        // type for everything unrecognised.
        QTest::newRow("htm is no page") << "/page.htm" << 0;
        QTest::newRow("board file") << "/b.bs" << 9;
        QTest::newRow("no suffix") << "/a/README" << 0;
        // A dot counts only after the last "/", so the "pdf" in the folder's name must not make
        // the extensionless "notes" a PDF.
        QTest::newRow("dot in a folder name") << "/a.pdf/notes" << 0;
        QTest::newRow("trailing dot") << "/a/name." << 0;
    }

    // The free function and the built entry must agree, so both are asked about the same path.
    void typeFromSuffix()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QCOMPARE(VX::fileTypeFromPath(path), type);
        QCOMPARE(file(path)->type, type);
    }

    // Sizes are cut to whole kilobytes, and a size above zero but under one kilobyte counts as
    // one. A unit holds up to and including 1024: 1048576 bytes stay "1024.0KB", while 1049600
    // bytes are 1025 KB, and 1025 / 1024 = 1.001 shows as "1.0MB". Zero bytes read "0KB" for a
    // file but "-" for type 1, a folder.
    void sizeText_data()
    {
        // The casts in the rows are needed because Qt Test checks each streamed value against its
        // column's type, and a plain int is not a qint64.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty file") << qint64(0) << 3 << "0KB";
        QTest::newRow("folder") << qint64(0) << 1 << "-";
        QTest::newRow("one byte") << qint64(1) << 3 << "1.0KB";
        QTest::newRow("2047 bytes") << qint64(2047) << 3 << "1.0KB";
        QTest::newRow("2048 bytes") << qint64(2048) << 3 << "2.0KB";
        QTest::newRow("1024 KB") << qint64(1048576) << 3 << "1024.0KB";
        QTest::newRow("1025 KB") << qint64(1049600) << 3 << "1.0MB";
        QTest::newRow("12.5 MB") << qint64(13107200) << 5 << "12.5MB";
        // 4294967295 / 1024 is 4194303 whole kilobytes, or 3.999999 GB, which one decimal rounds
        // up to 4.0.
        QTest::newRow("4 GiB - 1") << qint64(4294967295LL) << 5 << "4.0GB";
        QTest::newRow("1024 GB") << qint64(1024LL * 1024 * 1024 * 1024) << 5 << "1024.0GB";
        // There is no unit above GB, so anything over 1024 of them gives an empty text.
        QTest::newRow("beyond 1024 GB") << qint64(1025LL * 1024 * 1024 * 1024) << 5 << "";
        QTest::newRow("negative") << qint64(-5) << 5 << "1.0KB";
        // Whole kilobytes only: the bytes beyond the last one do not count.
        QTest::newRow("1.5 KB") << qint64(1536) << 3 << "1.0KB";
        QTest::newRow("3 KB") << qint64(3072) << 3 << "3.0KB";
        QTest::newRow("102.4 KB") << qint64(104857) << 3 << "102.0KB";
        QTest::newRow("1025 KB - 1") << qint64(1049599) << 3 << "1024.0KB";
        QTest::newRow("1.5 MB") << qint64(1572864) << 3 << "1.5MB";
        // 1153433 / 1024 leaves 1126 whole kilobytes; 1126 / 1024 = 1.0996, shown as 1.1.
        QTest::newRow("1126 KB rounds up") << qint64(1153433) << 3 << "1.1MB";
        QTest::newRow("1.3 MB") << qint64(1363149) << 3 << "1.3MB";
        // A tenth halfway, exactly: to the even digit, as "%.1f" does.
        QTest::newRow("1.25 MB") << qint64(1310720) << 3 << "1.2MB";
        // The unit is chosen before rounding: 1048535 KB / 1024 = 1023.96 is still within the MB
        // range, so the text is "1024.0MB" and not "1.0GB".
        QTest::newRow("1023.96 MB rounds to 1024") << qint64(1073699840) << 3 << "1024.0MB";
        QTest::newRow("1.1 GB") << qint64(1181116006) << 3 << "1.1GB";
        QTest::newRow("1.5 GB") << qint64(1610612736) << 3 << "1.5GB";
        // The kilobytes pass through a float: 16777217 of them count as 16777216.
        QTest::newRow("16 GB and 1 KB") << qint64(17179870208LL) << 3 << "16.0GB";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(VX::formatFileSize(bytes, type), text);
    }

    // Follows one full file answer into its entry, then the borders: a time too large, an empty
    // path, and a folder without a date.
    void fromResponses()
    {
        VX::FSFileResponse response;
        response.filepath = QStringLiteral("/课件/第一课.pptx");
        response.fileurl = QStringLiteral("http://h/f.pptx");
        response.transurl = QStringLiteral("http://h/t");
        response.trans_zip_url = QStringLiteral("http://h/z.zip");
        response.trans_status = 4;
        response.upload_status = 2;
        response.trans_result_code = 7;
        response.file_size = 2048;
        response.create_time = 1700000000;  // 2023-11-15 06:13:20 in UTC+8
        response.is_public = true;
        std::unique_ptr<FileItem> item(FileItem::fromFileResponse(response));
        QCOMPARE(item->name, QStringLiteral("第一课.pptx"));
        QCOMPARE(item->type, 4);
        QCOMPARE(item->sizeText, QStringLiteral("2.0KB"));
        QCOMPARE(item->createTimeText, QStringLiteral("2023/11/15 06:13"));
        QCOMPARE(item->transResultCode, 7);
        QVERIFY(item->publicEntry);
        QCOMPARE(item->url, response.fileurl);
        QCOMPARE(item->transZipUrl, response.trans_zip_url);

        // A time past 2038 does not fit and reads as none.
        QCOMPARE(file(QStringLiteral("/late.pdf"), 4000000000u)->createTimeText, QStringLiteral("-"));

        // Without a path the entry gets type 0 and neither name nor size text, even though a time
        // and 100 bytes were given.
        std::unique_ptr<FileItem> empty = file(QString(), 1700000000, 100);
        QCOMPARE(empty->type, 0);
        QVERIFY(empty->name.isEmpty());
        QVERIFY(empty->sizeText.isEmpty());

        // The name is the last part of the path once the closing "/" is left out; taken naively
        // after the last "/", it would be empty.
        std::unique_ptr<FileItem> dir = folder(QStringLiteral("/课件/旧/"), 0, false);
        QCOMPARE(dir->name, QStringLiteral("旧"));
        QCOMPARE(dir->type, 1);
        // A folder has nothing to upload, so it carries status 2 from the start and isUploaded()
        // holds for it.
        QCOMPARE(dir->uploadStatus, 2);
        QCOMPARE(dir->sizeText, QStringLiteral("-"));
        QCOMPARE(dir->createTimeText, QStringLiteral("-"));
        QVERIFY(dir->isUploaded());
        // An empty path wins over the kind of answer: the entry is type 0, not the folder type 1.
        QCOMPARE(folder(QString(), 5, true)->type, 0);
        QCOMPARE(FileItem::formatCreateTime(0), QStringLiteral("-"));
        QCOMPARE(FileItem::formatCreateTime(-3), QStringLiteral("-"));
    }

    // The hand-written "yyyy/MM/dd hh:mm" says what QDateTime's formatter says.
    void createTimeTextAsTheFormatter_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("serverZone");
        // Every time is tried in both zones. 1704038400 is midnight on 1 January 2024 in UTC+8,
        // where year, month and day turn together; 1709164800 falls on 29 February 2024; INT_MAX,
        // in January 2038, is the last second an int can hold.
        for (const bool zone : {true, false}) {
            const char* tag = zone ? "server zone" : "local";
            QTest::addRow("%s, first second", tag) << 1 << zone;
            QTest::addRow("%s, new year", tag) << 1704038400 << zone;
            QTest::addRow("%s, leap day", tag) << 1709164800 << zone;
            QTest::addRow("%s, 2001", tag) << 1000000000 << zone;
            QTest::addRow("%s, last int", tag) << INT_MAX << zone;
        }
    }

    void createTimeTextAsTheFormatter()
    {
        QFETCH(int, seconds);
        QFETCH(bool, serverZone);
        VX::TimeCalibrator* calibrator = VX::TimeCalibrator::instance();
        // The flag has to be set before either side is worked out, since both read the zone from
        // this one calibrator.
        calibrator->setUtc8Available(serverZone);
        QCOMPARE(FileItem::formatCreateTime(seconds),
                 calibrator->fromTimeT(seconds).toString(QStringLiteral("yyyy/MM/dd hh:mm")));
        // The calibrator is shared by the whole program, so the setting of initTestCase is put
        // back for the checks that follow.
        calibrator->setUtc8Available(true);
    }

    // QFileInfo serves as the reference for odd paths: "/a/.mp4" has the suffix "mp4",
    // "/a/b.tar.mp3" just "mp3", and "/a.dir/b" and "/a/b/" have none.
    void typeFromPathAsFileInfo_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* path : {"/a/b.pdf", "/a/b.PPTX", "/a.dir/b", "/a/b.", "/a/.mp4", "/a/b.tar.mp3", "b.docx",
                                 "/a/b/", "", ".", "/x/y.z/w.png", "/课件/第 1 课.mp4"})
            QTest::newRow(path) << QString::fromUtf8(path);
    }

    void typeFromPathAsFileInfo()
    {
        QFETCH(QString, path);
        // Courseware types and entry types are separate enums, so they are matched by name. The
        // casts make the result an int, as QCOMPARE wants the same type on both sides.
        const int expected = [&path] {
            switch (VX::coursewareTypeFromSuffix(QFileInfo(path).suffix())) {
            case VX::CoursewareWord: return int(VX::FileTypeWord);
            case VX::CoursewarePdf: return int(VX::FileTypePdf);
            case VX::CoursewarePpt: return int(VX::FileTypePpt);
            case VX::CoursewareVideo: return int(VX::FileTypeVideo);
            case VX::CoursewareAudio: return int(VX::FileTypeAudio);
            case VX::CoursewarePicture: return int(VX::FileTypePicture);
            case VX::CoursewareHtml: return int(VX::FileTypeHtml);
            case VX::CoursewareBoard: return int(VX::FileTypeBs);
            default: return int(VX::FileTypeOther);
            }
        }();
        QCOMPARE(VX::fileTypeFromPath(path), expected);
    }

    // Upload status 1 is looked at first and hides any conversion state. After it, conversion
    // states 1 and 4 both read as converting and 3 as failed; 2 and 0 give no text.
    void statusText_data()
    {
        QTest::addColumn<int>("uploadStatus");
        QTest::addColumn<int>("transStatus");
        QTest::addColumn<QString>("key");
        QTest::newRow("handled beats failed") << 1 << 3 << "IDS_FILE_HANDLING";
        QTest::newRow("converting 1") << 2 << 1 << "IDS_FILE_CONVERTING";
        QTest::newRow("converting 4") << 2 << 4 << "IDS_FILE_CONVERTING";
        QTest::newRow("failed") << 2 << 3 << "IDS_CONVERT_FAILED";
        QTest::newRow("converted") << 2 << 2 << "";
        QTest::newRow("no conversion") << 0 << 0 << "";
    }

    void statusText()
    {
        QFETCH(int, uploadStatus);
        QFETCH(int, transStatus);
        QFETCH(QString, key);
        FileItem item;
        item.uploadStatus = uploadStatus;
        item.transStatus = transStatus;
        // An empty key means that no text is expected, and the locale is then not asked.
        QCOMPARE(item.statusText(), key.isEmpty() ? QString() : text(key.toLatin1().constData()));
    }

    // Conversion state matters for playing only with video (5) and audio (6): states 1 and 3 make
    // them unplayable, 2 and 4 do not. A Word file in state 1 is not called unplayable, though its
    // type needs a transcode too.
    void predicates_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("transStatus");
        QTest::addColumn<bool>("courseware");
        QTest::addColumn<bool>("unplayable");
        QTest::addColumn<bool>("transcode");
        QTest::newRow("other") << 0 << 0 << false << false << false;
        QTest::newRow("folder") << 1 << 0 << false << false << false;
        QTest::newRow("word") << 2 << 1 << true << false << true;
        QTest::newRow("pdf") << 3 << 3 << true << false << false;
        QTest::newRow("video converting 4") << 5 << 4 << true << false << true;
        QTest::newRow("video converting 1") << 5 << 1 << true << true << true;
        QTest::newRow("audio failed") << 6 << 3 << true << true << true;
        QTest::newRow("audio converted") << 6 << 2 << true << false << true;
        QTest::newRow("picture") << 7 << 0 << true << false << false;
        QTest::newRow("web page") << 8 << 0 << false << false << false;
        QTest::newRow("board") << 9 << 0 << true << false << false;
    }

    void predicates()
    {
        QFETCH(int, type);
        QFETCH(int, transStatus);
        QFETCH(bool, courseware);
        QFETCH(bool, unplayable);
        QFETCH(bool, transcode);
        FileItem item;
        item.type = type;
        item.transStatus = transStatus;
        QCOMPARE(item.isCoursewareType(), courseware);
        QCOMPARE(item.isMediaUnplayable(), unplayable);
        QCOMPARE(VX::needsTranscode(type), transcode);
        QCOMPARE(item.isDir(), type == 1);
        QCOMPARE(item.isBsFile(), type == 9);
    }

    // The index is the kind: 1 to 6 and 8 are accepted, while 0, 7 and 9 are not.
    void canvasUploadKinds()
    {
        const bool expected[] = {false, true, true, true, true, true, true, false, true, false};
        for (int kind = 0; kind < 10; ++kind)
            QCOMPARE(VX::isCanvasUploadType(kind), expected[kind]);
    }

    // Times count to the minute, as the text shows them: t is 06:13:20, so t + 30 is still 06:13
    // and the names decide, whereas t + 60 is 06:14 and therefore newer.
    void sortPairs_data()
    {
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<int>("firstTime");
        QTest::addColumn<bool>("firstPublic");
        QTest::addColumn<QString>("secondPath");
        QTest::addColumn<int>("secondTime");
        QTest::addColumn<bool>("secondPublic");
        // The first entry sorts before the second, and not the other way round. A path ending
        // with "/" is a folder.
        const int t = 1700000000;
        QTest::newRow("same minute, by name") << "/b.pdf" << t << false << "/c.pdf" << t + 30 << false;
        QTest::newRow("newer file first") << "/z.pdf" << t + 60 << false << "/a.pdf" << t << false;
        QTest::newRow("dated before undated") << "/z.pdf" << t << false << "/a.pdf" << 0 << false;
        QTest::newRow("undated by name") << "/a.pdf" << 0 << false << "/b.pdf" << 0 << false;
        QTest::newRow("folder before file") << "/old/" << t << false << "/new.pdf" << t + 600 << false;
        // The private folder is ten minutes newer, yet being public outranks time among folders.
        QTest::newRow("public folder first") << "/shared/" << t << true << "/mine/" << t + 600 << false;
        QTest::newRow("newest private folder") << "/b/" << t + 60 << false << "/a/" << t << false;
        QTest::newRow("public folders by time") << "/y/" << t + 60 << true << "/x/" << t << true;
        QTest::newRow("public file is a file") << "/b.pdf" << t + 60 << true << "/a.pdf" << t << false;
    }

    void sortPairs()
    {
        QFETCH(QString, firstPath);
        QFETCH(int, firstTime);
        QFETCH(bool, firstPublic);
        QFETCH(QString, secondPath);
        QFETCH(int, secondTime);
        QFETCH(bool, secondPublic);
        auto make = [](const QString& path, int time, bool isPublic) {
            if (path.endsWith('/'))
                return folder(path, time, isPublic);
            auto item = file(path, quint32(time));
            // file() takes no public flag, so it is set on the finished entry.
            item->publicEntry = isPublic;
            return item;
        };
        auto first = make(firstPath, firstTime, firstPublic);
        auto second = make(secondPath, secondTime, secondPublic);
        QVERIFY(first->lessThan(*second));
        QVERIFY(!second->lessThan(*first));
        // An entry must not sort before itself; std::sort relies on such a strict order and may
        // misbehave without it.
        QVERIFY(!first->lessThan(*first));
    }

    // assign() brings in the data of a newer entry but leaves the row's check mark and public flag
    // alone. The source has both unset, so copying them would show here.
    void assignKeepsCheckAndPublic()
    {
        auto target = file(QStringLiteral("/a.pdf"));
        target->checkState = true;
        target->publicEntry = true;
        auto source = file(QStringLiteral("/a.pdf"), 1700000000, 4096);
        source->transStatus = 3;
        source->transResultCode = 12;
        source->url = QStringLiteral("http://h/new");
        target->assign(*source);
        QVERIFY(target->checkState);
        QVERIFY(target->publicEntry);
        QCOMPARE(target->transStatus, 3);
        QCOMPARE(target->getTransResultCode(), 12);
        QCOMPARE(target->sizeText, QStringLiteral("4.0KB"));
        QCOMPARE(target->url, QStringLiteral("http://h/new"));
        QCOMPARE(target->createTimeText, source->createTimeText);
        target->setTransResultCode(5);
        QCOMPARE(target->transResultCode, 5);
    }
};

// The .moc file is included after the class because moc's output for a Q_OBJECT class declared in
// a .cpp needs that declaration in sight.
VX_TEST_MAIN(TestFileItem)
#include "tst_fileitem.moc"
