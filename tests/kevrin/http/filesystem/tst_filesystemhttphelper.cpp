/*
 * Drives FileSystemHttpHelper against a scripted local HTTP server and checks the requests it
 * sends, the signals it answers with, the log lines it leaves and the way it reads listings. Most
 * tests take one path: a data row names an operation, scriptAll sets the canned answer, invoke
 * calls the helper, and FSWatch flattens the emitted record into a map that is held against the
 * row. The answer has to be scripted and the watch connected before the operation starts. The
 * server, the log capture and the user configuration are shared by the tests, with requests,
 * answers and log reset before each row. The parser tests leave the network out and compare
 * parseCDResponse with two references, parseCDResponseFromDocument and encodeUrlPath.
 */
#include "apitestserver.h"
#include "httpserver.h"
#include "jsontext.h"
#include "logcapture.h"
#include "objecttracker.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httputil.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QThreadPool>
#include <QSignalSpy>
#include <QtTest>


using VX::FileSystemHttpHelper;
using VX::Test::apiPath;
using VX::Test::compact;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::LogCapture;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;
using VX::Test::verifyOnePost;
using VX::Test::verifyOneSignal;

namespace {

// The prefix keeps several files apart in one flat map: the second file of a listing has its size
// under "files1.file_size", the single file of a fetch under "file.file_size". The checks in
// replies_data use these keys, so a renamed key has to change there too.
QVariantMap fileMap(const VX::FSFileResponse& f, const QString& prefix)
{
    return {{prefix + "fileurl", f.fileurl},           {prefix + "filepath", f.filepath},
            {prefix + "transurl", f.transurl},         {prefix + "trans_zip_url", f.trans_zip_url},
            {prefix + "trans_status", f.trans_status}, {prefix + "create_time", f.create_time},
            {prefix + "file_size", f.file_size},       {prefix + "upload_status", f.upload_status},
            {prefix + "trans_result_code", f.trans_result_code}, {prefix + "public", f.is_public}};
}

// A listing record as lines of text, every field of every entry, for comparing two readings.
QStringList listingLines(const VX::FSCDResponse& r)
{
    QStringList lines{QStringLiteral("code=%1").arg(r.code), "msg=" + r.msg, "cd_dir=" + r.cd_dir,
                      QStringLiteral("public=%1").arg(r.is_public)};
    // Entries are written in record order, files before folders, so two readings that hold the
    // same entries in a different order compare as different.
    for (const VX::FSFileResponse& f : r.files) {
        lines << QStringLiteral("file %1|%2|%3|%4|%5|%6|%7|%8|%9")
                     .arg(f.fileurl, f.filepath, f.transurl, f.trans_zip_url)
                     .arg(f.trans_status)
                     .arg(f.create_time)
                     .arg(f.file_size)
                     .arg(f.upload_status)
                     .arg(f.trans_result_code)
                 + QStringLiteral("|%1").arg(f.is_public);
    }
    for (const VX::FSDirResponse& d : r.dirs)
        lines << QStringLiteral("dir %1|%2|%3").arg(d.dir).arg(d.create_time).arg(d.is_public);
    return lines;
}

// A record that already holds something, as a caller might pass one.
VX::FSCDResponse filledListing()
{
    VX::FSCDResponse r;
    // Code, message and folder differ from what the bodies under test carry, so a value that a
    // reader leaves alone can be told from one it has set.
    r.code = 3;
    r.msg = QStringLiteral("before");
    r.cd_dir = QStringLiteral("/before/");
    VX::FSFileResponse f;
    f.filepath = QStringLiteral("/before/a b.pdf");
    // The blank stays unencoded here. If just one of the two readers encoded the entries that were
    // already in the record, the lines would differ.
    f.fileurl = QStringLiteral("http://h/before/a b.pdf");
    f.file_size = 9;
    r.files.append(f);
    VX::FSDirResponse d;
    d.dir = QStringLiteral("/before/d/");
    r.dirs.append(d);
    return r;
}

// Gives that many empty arrays inside each other: nested(2) is "[[]]". Placed as a member value,
// the enclosing object adds one more level.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QVariantMap common(const VX::FSCommonResponse& r) { return {{"code", r.code}, {"msg", r.msg}}; }

// Every signal of the helper, the records flattened into maps of text.
class FSWatch : public VX::Test::HelperSignalWatch {
public:
    // Signals are taken in two ways: spyOn records the raw arguments of those its filter lets
    // through, and the reply signals are connected by hand because their argument is a shared
    // pointer to a record that must be opened. The lambdas hold the address of the watch while
    // their connections live as long as the helper, so the helper must not emit once the watch is
    // gone.
    explicit FSWatch(FileSystemHttpHelper* h)
    {
        // Records are read below; the end of a delete batch is counted by the tests.
        spyOn(h, [](const QMetaMethod& signal) {
            // cdNetError passes and is recorded with its arguments as arg0 and arg1. cdReply does
            // not pass; it is noted by its own connection below and would otherwise be counted
            // twice.
            return !signal.name().endsWith("Reply") && signal.name() != "deleteTaskFinished";
        });
        using H = FileSystemHttpHelper;
        QObject::connect(h, &H::cdReply, h, [this](QSharedPointer<VX::FSCDResponse> r) {
            // Code and message come first, then the listing's own values. The numbers of files and
            // folders are stored beside the entries, so a row can check that nothing was read
            // without naming an entry.
            QVariantMap m = common(*r);
            m.insert({{"cd_dir", r->cd_dir}, {"files", r->files.size()}, {"dirs", r->dirs.size()}, {"public", r->is_public}});
            // The index goes into the key, which also pins the order of the entries: files0 has to
            // be the first file of the answer.
            for (int i = 0; i < r->files.size(); ++i)
                m.insert(fileMap(r->files[i], QStringLiteral("files%1.").arg(i)));
            for (int i = 0; i < r->dirs.size(); ++i) {
                const QString p = QStringLiteral("dirs%1.").arg(i);
                m.insert({{p + "dir", r->dirs[i].dir}, {p + "create_time", r->dirs[i].create_time},
                          {p + "public", r->dirs[i].is_public}});
            }
            note("cdReply", m);
        });
        QObject::connect(h, &H::fetchFileReply, h, [this](QSharedPointer<VX::FSGetFileResponse> r) {
            QVariantMap m = common(*r);
            // One file and no index, hence the plain "file." prefix.
            m.insert(fileMap(r->file, QStringLiteral("file.")));
            note("fetchFileReply", m);
        });
        QObject::connect(h, &H::uploadFileReply, h, [this](QSharedPointer<VX::FSUploadFileResponse> r) {
            QVariantMap m = common(*r);
            m.insert("file_path", r->file_path);
            note("uploadFileReply", m);
        });
        QObject::connect(h, &H::delDirReply, h, [this](QSharedPointer<VX::FSDelDirResponse> r) { note("delDirReply", common(*r)); });
        QObject::connect(h, &H::delFileReply, h, [this](QSharedPointer<VX::FSDelFileResponse> r) { note("delFileReply", common(*r)); });
        QObject::connect(h, &H::createDirReply, h,
                         [this](QSharedPointer<VX::FSCreateDirResponse> r) { note("createDirReply", common(*r)); });
        QObject::connect(h, &H::transCodeReply, h,
                         [this](QSharedPointer<VX::FSTransCodeResponse> r) { note("transCodeReply", common(*r)); });
        QObject::connect(h, &H::moveFileReply, h, [this](QSharedPointer<VX::FSMoveFileResponse> r) { note("moveFileReply", common(*r)); });
    }

    // Repeated signals stay repeated in names(), so a second delDirReply gives 2 here.
    // deleteCounter relies on that.
    int count(const QString& name) const { return names().count(name); }
};

// Turns the operation name of a data row into a call with fixed arguments; the expected bodies in
// requests_data are written for exactly these arguments. An unknown name fails the test, but QFAIL
// leaves only this function, so the caller still runs on to its next statement.
void invoke(FileSystemHttpHelper& h, const QString& operation)
{
    if (operation == "cd")
        h.cd(QStringLiteral("/课件/a b/"));
    else if (operation == "cdPc public")
        h.cdPc(QStringLiteral("/公共/"), true);
    else if (operation == "cdPc private")
        h.cdPc(QStringLiteral("/"), false);
    else if (operation == "cdPc empty")
        h.cdPc(QString(), false);
    else if (operation == "fetchFile")
        h.fetchFile(QStringLiteral("/a/x.pdf"));
    else if (operation == "delDir")
        h.delDir(QStringLiteral("/a/"));
    else if (operation == "delFile")
        h.delFile(QStringLiteral("/a/x.pdf"));
    else if (operation == "createDir")
        h.createDir(QStringLiteral("/a/new/"));
    else if (operation == "transCode")
        h.transCode(QStringLiteral("/a/y.pptx"));
    else if (operation == "uploadFile") {
        VX::FSUploadFileRequest request;
        request.upload_dir = QStringLiteral("/截图");
        request.filename = QStringLiteral("a.png");
        request.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        // The largest unsigned 32-bit number. Passed through a signed int on its way into the body
        // it would come out as -1.
        request.file_size = 4294967295u;
        h.uploadFile(request);
    } else if (operation == "moveFile")
        h.moveFile(QStringLiteral("/a/x.pdf"), QStringLiteral("/b/x.pdf"));
    else
        QFAIL(qPrintable("unknown operation " + operation));
}

// Parsing and writing the text again yields Qt's own indented layout with the keys sorted, so a
// row may list its keys in any order. The upload row begins with upload_dir, yet in the result
// file_size leads and upload_dir ends.
QByteArray indented(const char* json) { return QJsonDocument::fromJson(j(json)).toJson(QJsonDocument::Indented); }

// A listing of many files, slow enough to read that a later short one could overtake it.
QByteArray longListing(int files)
{
    // Every entry has its own path, time and size, and every address holds a blank and a Chinese
    // character, so each one needs encoding when it is read.
    QJsonArray list;
    for (int i = 0; i < files; ++i)
        list.append(QJsonObject{{"filepath", QStringLiteral("/long/%1 课.pdf").arg(i)},
                                {"fileurl", QStringLiteral("https://h.example.com/long/%1 课.pdf").arg(i)},
                                {"create_time", 1600000000 + i},
                                {"file_size", i}});
    return QJsonDocument(QJsonObject{{"code", 0}, {"cd_dir", "/long/"}, {"files", list}}).toJson(QJsonDocument::Compact);
}

// A reply that has its answer and reaches the helper's listing slot when it finishes.
VX::HttpReply* answeredReply(FileSystemHttpHelper* helper, int status, const QByteArray& body)
{
    // The helper is the parent, so the reply is deleted together with it. Nothing is sent: the
    // caller emits finished() itself and thereby chooses the order and the moment in which answers
    // arrive.
    auto* reply = new VX::HttpReply(helper);
    reply->setResp(body);
    // The first argument is the transfer code, the second the HTTP status. With 0 and 500 the
    // transfer counts as done and the status alone makes it a failure, which reaches cdNetError
    // with code 0.
    reply->setResult(0, status);
    // Naming the slot as text makes the connection work whatever the slot's access level is. The
    // connection also makes the reply the sender that the slot sees.
    QObject::connect(reply, SIGNAL(finished()), helper, SLOT(slotCDResponse()));
    return reply;
}

} // namespace

// QtTest runs the private slots as tests and feeds the rows of a slot ending in _data to the slot
// of the same name without it. init runs before every row, initTestCase and cleanupTestCase once
// around the whole run.
class TestFileSystemHttpHelper : public QObject {
    Q_OBJECT

private:
    // One server for the whole run. Its answers are set per path and stay until they are replaced,
    // which is why init puts the default answer back.
    HttpServer m_server;

    void scriptAll(const HttpScript& script)
    {
        // Ids 39 to 47 are the nine addresses that requests_data checks, from cd to moveFile.
        // Giving all of them the same script spares a test from knowing which address its
        // operation uses.
        for (int id = 39; id <= 47; ++id)
            m_server.setReply(apiPath(id), script);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes QtTest skip the tests, so none of them has to check that the server
        // is up.
        QVERIFY(startApiServer(m_server));
        VX::setLogSink(&LogCapture::sink);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000001")));
        // Above 2147483647, so a detour through a signed int would turn it negative. requests()
        // expects it unchanged in the vx-uid header.
        VX::UserConfig::GetInstance()->SetUid(4000000001u);
        VX::UserConfig::GetInstance()->SetToken(QStringLiteral("tok"));
        // Comes back as "biz_type":3 in the expected body of fetchFile.
        VX::UserConfig::GetInstance()->SetBizType(3);
    }

    // The configuration is one instance for the process, so the one made in initTestCase is
    // destroyed here, once, after the last test.
    void cleanupTestCase()
    {
        stopApiServer(m_server);
        VX::UserConfig::DestroyInstance();
    }

    void init()
    {
        // Without this, requests of an earlier row would be counted in verifyOnePost, which
        // expects a single one.
        m_server.clearRequests();
        // The default answer for tests that script nothing, such as requests(): an accepted
        // operation with no further content.
        scriptAll(HttpScript::text(200, j("{'code':0}")));
        LogCapture::clear();
    }

    void requests_data()
    {
        // An empty logLine switches the log check off, as for the cdPc and moveFile rows. The body
        // column holds the text as sent, and its layout depends on the operation: cdPc, fetchFile
        // and moveFile send compact JSON, the others indented JSON.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("urlId");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("cd") << "cd" << 39 << QByteArray("/netdisk/cd") << indented("{'cd_dir':'/课件/a b/'}")
                            << "dirPath=/课件/a b/";
        // "public" is a number, never a JSON boolean.
        QTest::newRow("cdPc public") << "cdPc public" << 40 << QByteArray("/netdisk/cd_pc")
                                     << QByteArray("{\"cd_dir\":\"/公共/\",\"public\":1}") << QString();
        QTest::newRow("cdPc private") << "cdPc private" << 40 << QByteArray("/netdisk/cd_pc")
                                      << QByteArray("{\"cd_dir\":\"/\",\"public\":0}") << QString();
        // A null string as folder has to be sent as an empty text; the key is not left out and
        // does not become null.
        QTest::newRow("cdPc empty") << "cdPc empty" << 40 << QByteArray("/netdisk/cd_pc")
                                    << QByteArray("{\"cd_dir\":\"\",\"public\":0}") << QString();
        // The caller passes only the path. The helper adds biz_type from the user configuration,
        // which initTestCase set to 3.
        QTest::newRow("fetchFile") << "fetchFile" << 41 << QByteArray("/netdisk/file")
                                   << QByteArray("{\"biz_type\":3,\"filepath\":\"/a/x.pdf\"}") << "filePath=/a/x.pdf";
        QTest::newRow("delDir") << "delDir" << 42 << QByteArray("/netdisk/dir/del") << indented("{'del_dir':'/a/'}")
                                << "dirPath=/a/";
        QTest::newRow("delFile") << "delFile" << 43 << QByteArray("/netdisk/file/del")
                                 << indented("{'file_path':'/a/x.pdf'}") << "filePath=/a/x.pdf";
        QTest::newRow("createDir") << "createDir" << 44 << QByteArray("/netdisk/dir/create")
                                   << indented("{'create_dir':'/a/new/'}") << "dirPath=/a/new/";
        QTest::newRow("transCode") << "transCode" << 45 << QByteArray("/netdisk/trans_code")
                                   << indented("{'file_path':'/a/y.pptx'}") << "filePath=/a/y.pptx";
        // The file size must appear as a whole unsigned number, neither negative nor in exponent
        // form.
        QTest::newRow("uploadFile") << "uploadFile" << 46 << QByteArray("/netdisk/upload_file")
                                    << indented("{'upload_dir':'/截图','filename':'a.png',"
                                                "'md5':'0123456789abcdef0123456789abcdef','file_size':4294967295}")
                                    << "ufreq.upload_dir=/截图,ufreq.filename=a.png,"
                                       "ufreq.md5=0123456789abcdef0123456789abcdef";
        // invoke passes the source first, while in the body the sorted keys put the destination
        // first. A swap of the two would move the file from /b back to /a.
        QTest::newRow("moveFile") << "moveFile" << 47 << QByteArray("/netdisk/file/move")
                                  << QByteArray("{\"dest_path\":\"/b/x.pdf\",\"src_path\":\"/a/x.pdf\"}") << QString();
    }

    void requests()
    {
        QFETCH(QString, operation);
        QFETCH(int, urlId);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, logLine);
        // Checked before anything is sent, so a wrong entry in the address table shows up as such
        // and not as a request that never came.
        QCOMPARE(apiPath(urlId), path);

        FileSystemHttpHelper helper;
        // The watch must be connected before invoke, and it is declared after the helper so that
        // it is destroyed first.
        FSWatch watch(&helper);
        invoke(helper, operation);
        VX::Test::RecordedRequest request;
        verifyOnePost(m_server, path, body, &request);
        // A check that fails inside verifyOnePost returns only from that function. Stopping here
        // keeps the header checks from running on a request that may not have been filled in.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(request.headerValues("vx-uid").contains("4000000001"));
        // value(0) gives an empty text when the header is absent, so that case fails the check
        // without reading past the list. Searching within the value leaves room for a charset
        // after the type.
        QVERIFY(request.headerValues("Content-Type").value(0).contains("application/json"));
        if (!logLine.isEmpty())
            QCOMPARE(LogCapture::count(logLine), 1);
        // Every operation answers once, on its reply signal.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
        // The wait above has made sure of one entry, so first() is valid. The ending tells an
        // answer from a NetError signal.
        QVERIFY(watch.names().first().endsWith("Reply"));
    }

    void replies_data()
    {
        // checks names only the values a row cares about. Other keys of the recorded map are not
        // looked at, and an empty map leaves just the name of the signal and its being the only
        // one.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("gzip");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantMap>("checks");

        // The first file and folder carry a value for every key. The second ones leave keys out,
        // so the start values of a record are tested in the same body.
        const QByteArray listing = j(
            "{'code':0,'msg':'ok','cd_dir':'/a/','public':true,"
            "'dirs':[{'dir':'/a/b/','create_time':1700000000,'public':false},{'dir':'/a/c/','create_time':0}],"
            "'files':[{'fileurl':'http://h:8/f/课 件.pdf','filepath':'/a/课 件.pdf','transurl':'',"
            "'trans_status':2,'create_time':1700000100,'file_size':2048,'upload_status':2,"
            "'trans_result_code':0,'trans_zip_url':'https://z/p q.zip','public':true},"
            "{'filepath':'/a/n.mp4','file_size':4294967295,'trans_status':4}]}");
        // The three addresses are percent-encoded while filepath stays as it came: the first
        // character of the name, a blank and the last one become %E8%AF%BE, %20 and %E4%BB%B6. The
        // second folder has no "public" and must read as false; the second file has the largest
        // unsigned 32-bit size.
        const QVariantMap listed{{"code", 0},
                                 {"msg", "ok"},
                                 {"cd_dir", "/a/"},
                                 {"public", true},
                                 {"dirs", 2},
                                 {"dirs0.dir", "/a/b/"},
                                 {"dirs0.create_time", 1700000000},
                                 {"dirs1.public", false},
                                 {"files", 2},
                                 {"files0.fileurl", "http://h:8/f/%E8%AF%BE%20%E4%BB%B6.pdf"},
                                 {"files0.filepath", "/a/课 件.pdf"},
                                 {"files0.transurl", ""},
                                 {"files0.trans_zip_url", "https://z/p%20q.zip"},
                                 {"files0.file_size", 2048},
                                 {"files0.public", true},
                                 {"files1.file_size", 4294967295u},
                                 {"files1.trans_status", 4}};
        // gzip 1: compressed without saying so; 2: announced as a content encoding.
        QTest::newRow("listing, gzip body") << "cdPc public" << 200 << listing << 1 << "cdReply" << listed;
        QTest::newRow("listing, gzip encoding") << "cdPc public" << 200 << listing << 2 << "cdReply" << listed;
        // The same body and the same expectation as the two compressed rows: how an answer was
        // packed must not show in the record.
        QTest::newRow("listing, plain") << "cdPc public" << 200 << listing << 0 << "cdReply" << listed;
        QTest::newRow("listing, no public, no dirs")
            << "cd" << 200 << j("{'code':0,'cd_dir':'/','files':[]}") << 0 << "cdReply"
            << QVariantMap{{"code", 0}, {"public", false}, {"dirs", 0}, {"files", 0}};
        // An object where a text belongs ends the walk: later keys keep their start values.
        QTest::newRow("listing, third file broken")
            << "cdPc private"
            << 200 << j("{'code':0,'msg':'m','cd_dir':'/x/','files':[{'filepath':'/x/1.pdf'},"
                                       "{'filepath':'/x/2.pdf'},{'fileurl':{'a':1},'filepath':'/x/3.pdf'}],"
                                       "'dirs':[{'dir':'/x/d/'}],'public':true}") << 0
            << "cdReply"
            << QVariantMap{{"code", 0}, {"msg", "m"}, {"cd_dir", "/x/"}, {"files", 2}, {"dirs", 0}, {"public", false}};
        // 1e12 is above 4294967295, so the second file is not taken and the walk ends there: one
        // file remains, and the folders, which come later in the body, are not reached.
        QTest::newRow("listing, size beyond 32 bits")
            << "cdPc private"
            << 200 << j("{'code':0,'cd_dir':'/x/','files':[{'filepath':'/x/1.pdf','file_size':1},"
                                       "{'filepath':'/x/2.pdf','file_size':1e12}],'dirs':[{'dir':'/x/d/'}]}") << 0
            << "cdReply" << QVariantMap{{"code", 0}, {"files", 1}, {"dirs", 0}};
        // A negative folder time is still an int; a time in words ends the walk.
        QTest::newRow("listing, bad times")
            << "cdPc private" << 200
            << j("{'code':0,'files':[{'filepath':'/f.pdf','create_time':0}],"
                 "'dirs':[{'dir':'/d/','create_time':-5},{'dir':'/e/','create_time':'soon'}],'public':true}")
            << 0 << "cdReply"
            << QVariantMap{{"code", 0}, {"files", 1}, {"dirs", 1}, {"dirs0.create_time", -5}, {"public", false}};
        // The transfer and the status were good, so this is a reply and not a network error. The
        // code keeps its start value -1, which tells the consumer that nothing was read.
        QTest::newRow("listing, not JSON") << "cdPc private" << 200 << QByteArray("<html>busy</html>") << 0 << "cdReply"
                                           << QVariantMap{{"code", -1}, {"msg", ""}, {"files", 0}};
        // A refusal by the server still arrives as cdReply. Consumers must look at the code,
        // because the signal alone does not mean success.
        QTest::newRow("listing, refused") << "cdPc private" << 200 << j("{'code':5,'msg':'no'}") << 0
                                          << "cdReply" << QVariantMap{{"code", 5}, {"msg", "no"}};
        QTest::newRow("listing, code as a word")
            << "cdPc private" << 200 << j("{'code':'zero','msg':'m','cd_dir':'/q/'}") << 0 << "cdReply"
            << QVariantMap{{"code", -1}, {"msg", ""}, {"cd_dir", "/q/"}};
        // The body says code 0, but a status of 500 sends the answer to cdNetError without regard
        // to it. arg0 is 0 because the transfer itself went through.
        QTest::newRow("listing, HTTP 500") << "cdPc private" << 500 << j("{'code':0}") << 0 << "cdNetError"
                                           << QVariantMap{{"arg0", 0}};
        // An empty body counts as unreadable, with the same result as the HTML page above.
        QTest::newRow("listing, empty 200") << "cd" << 200 << QByteArray() << 0 << "cdReply"
                                            << QVariantMap{{"code", -1}, {"msg", ""}};
        // The letter é becomes its two UTF-8 bytes, %C3%A9, and the blank %20. An empty address
        // stays empty, and the result code keeps its sign.
        QTest::newRow("file record")
            << "fetchFile"
            << 200 << j("{'code':0,'file':{'fileurl':'http://h/a b.pdf','filepath':'/a b.pdf',"
                                       "'transurl':'http://h/t/é.pdf','trans_zip_url':'','trans_status':3,"
                                       "'trans_result_code':-7}}") << 0
            << "fetchFileReply"
            << QVariantMap{{"code", 0}, {"file.fileurl", "http://h/a%20b.pdf"}, {"file.transurl", "http://h/t/%C3%A9.pdf"},
                           {"file.trans_zip_url", ""}, {"file.trans_status", 3}, {"file.trans_result_code", -7}};
        QTest::newRow("file, HTTP 404") << "fetchFile" << 404 << QByteArray("") << 0 << "fetchFileNetError"
                                        << QVariantMap{{"arg0", 0}};
        // file_path is a path on the disk and no address, so its Chinese characters stay as they
        // are.
        QTest::newRow("registration") << "uploadFile"
                                      << 200 << j("{'code':0,'msg':'held','file_path':'/截图/a.png'}") << 0
                                      << "uploadFileReply"
                                      << QVariantMap{{"code", 0}, {"msg", "held"}, {"file_path", "/截图/a.png"}};
        // The empty map leaves the arguments unchecked; what counts is that the failure comes on
        // the signal that belongs to the upload.
        QTest::newRow("registration, HTTP 502") << "uploadFile" << 502 << QByteArray("") << 0 << "uploadFileNetError"
                                                << QVariantMap{};
        QTest::newRow("create, refused") << "createDir" << 200 << j("{'code':9,'msg':'exists'}") << 0
                                         << "createDirReply" << QVariantMap{{"code", 9}, {"msg", "exists"}};
        QTest::newRow("transcode, HTTP 500") << "transCode" << 500 << QByteArray("") << 0 << "transCodeNetError"
                                             << QVariantMap{{"arg0", 0}};
        // A refused move reaches the consumer with its code.
        QTest::newRow("move, code 7") << "moveFile" << 200 << j("{'code':7,'msg':'login'}") << 0
                                      << "moveFileReply" << QVariantMap{{"code", 7}, {"msg", "login"}};
        QTest::newRow("move, HTTP 500") << "moveFile" << 500 << QByteArray("") << 0 << "moveFileNetError"
                                        << QVariantMap{};
    }

    void replies()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, gzip);
        QFETCH(QString, signal);
        QFETCH(QVariantMap, checks);
        // For gzip 1 the body is compressed here and the server sends it like any other bytes, so
        // the helper can only tell from the content. For gzip 2 the body goes in plain and the
        // server does the compressing.
        HttpScript script = HttpScript::text(status, gzip == 1 ? HttpServer::gzipCompress(body) : body);
        script.gzip = gzip == 2;
        scriptAll(script);
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        invoke(helper, operation);
        verifyOneSignal(watch, signal, checks);
    }

    void transferFailure()
    {
        // The answer stops half-way: the transfer itself fails, with the HTTP library's code.
        HttpScript stall = HttpScript::text(200, j("{'code':0,'msg':'long enough'}"));
        // Five bytes are sent and then nothing more. No status or closed connection ends the
        // transfer, only the low speed limit set below.
        stall.stallAfter = 5;
        scriptAll(stall);
        // With one second the stalled transfer gives up well within the ten seconds allowed below.
        // The manager is shared by the process, so the setting outlasts this test unless it is put
        // back.
        VX::GlobalNetworkManager::instance()->setLowSpeedTimeSeconds(1);
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        // Makes this delete the last one of its batch, so that its answer has to bring
        // deleteTaskFinished.
        helper.deleteTaskCount = 1;
        QSignalSpy finished(&helper, &FileSystemHttpHelper::deleteTaskFinished);
        helper.delFile(QStringLiteral("/a.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 10000);
        VX::GlobalNetworkManager::instance()->setLowSpeedTimeSeconds(30);
        // A failed delete is an answer too.
        QCOMPARE(finished.count(), 1);
        QVariantMap args;
        QCOMPARE(watch.only(&args), QStringLiteral("delFileNetError"));
        // Not 0, unlike a bad HTTP status, which arrives with arg0 equal to 0. This is how a
        // consumer tells a broken transfer from a refusing server.
        QVERIFY(args.value("arg0").toInt() != 0);
        QVERIFY(!args.value("arg1").toString().isEmpty());
    }

    void logsBodiesRedacted()
    {
        // The token is a member of the body here, not part of an address as in
        // logsFileUrlsWithoutTokens.
        scriptAll(HttpScript::text(200, j("{'code':0,'token':'s3cret','file_path':'/a.png'}")));
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        invoke(helper, "uploadFile");
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
        // Exactly one logged body is demanded first; otherwise the next check would also hold if
        // nothing had been logged.
        QVERIFY(LogCapture::count("byteResp=") == 1);
        QVERIFY(!LogCapture::text().contains("s3cret"));
    }

    // File addresses in the replies carry tokens: the logged reply masks each token and keeps
    // the rest of the address and of the body.
    void logsFileUrlsWithoutTokens_data()
    {
        // kept lists pieces that must survive in the logged line. Without them, a log that dropped
        // the whole body would pass as well.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("kept");
        // Three places for a token: ended by "&", written in capitals and ended by "#", and after
        // a "#" where the closing quote ends it. In each, only the value turns into "***", and the
        // path beside the addresses stays whole.
        QTest::newRow("listing") << "cd"
                                 << j("{'code':0,'cd_dir':'/','files':[{'fileurl':'http://h/f/a.pdf?token=t0ken1&v=2',"
                                      "'filepath':'/a.pdf','transurl':'http://h/t/a/?x=1&TOKEN=t0ken2#p',"
                                      "'trans_zip_url':'http://h/z.zip#frag?token=t0ken3'}]}")
                                 << QStringList{"a.pdf?token=***&v=2", "&TOKEN=***#p", "z.zip#frag?token=***",
                                                "\"filepath\":\"/a.pdf\""};
        QTest::newRow("one file") << "fetchFile"
                                  << j("{'code':0,'file':{'fileurl':'https://h/f/x.pdf?token=t0ken1','filepath':'/x.pdf'}}")
                                  << QStringList{"x.pdf?token=***", "\"code\":0"};
        // Masking must not depend on the body being JSON, since unreadable answers are logged as
        // well.
        QTest::newRow("not json") << "delDir" << QByteArray("oops http://h/a?token=t0ken1")
                                  << QStringList{"oops http://h/a?token=***"};
    }

    void logsFileUrlsWithoutTokens()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, kept);
        scriptAll(HttpScript::text(200, body));
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        invoke(helper, operation);
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
        const QStringList lines = LogCapture::linesWith(QStringLiteral("byteResp="));
        // One line only, which makes first() valid and rules out a second, unmasked copy of the
        // body.
        QCOMPARE(lines.size(), 1);
        // "t0ken" is the common start of the token values in the rows, so a single search covers
        // t0ken1 to t0ken3.
        QVERIFY2(!lines.first().contains(QStringLiteral("t0ken")), qPrintable(lines.first()));
        for (const QString& part : kept)
            QVERIFY2(lines.first().contains(part), qPrintable(part + QStringLiteral(" in ") + lines.first()));
    }

    void deleteCounter_data()
    {
        // A number below 100 is the code inside a 200 answer, one from 100 up is an HTTP status.
        // The expected signal name also decides which delete is called.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("expected");
        // 200 with code 0, 200 with a refusal, and a failed transfer, in several orders.
        QTest::newRow("success, refusal, failure") << QList<int>{0, 5, 500}
                                                   << QStringList{"delDirReply", "delFileReply", "delDirNetError"};
        QTest::newRow("failure first") << QList<int>{500, 0, 5}
                                       << QStringList{"delDirNetError", "delFileReply", "delDirReply"};
        QTest::newRow("all refused") << QList<int>{3, 3, 3} << QStringList{"delDirReply", "delFileReply", "delDirReply"};
    }

    void deleteCounter()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, expected);
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        QSignalSpy finished(&helper, &FileSystemHttpHelper::deleteTaskFinished);
        // The caller sets the size of the batch before the first delete. Each answer, good or bad,
        // takes one off, and the one that reaches 0 brings deleteTaskFinished.
        helper.deleteTaskCount = 3;
        for (int i = 0; i < 3; ++i) {
            const int answer = statuses[i];
            const HttpScript script = answer >= 100 ? HttpScript::text(answer, "")
                                                    : HttpScript::text(200, j("{'code':%1}").replace("%1", QByteArray::number(answer)));
            // The server's script is replaced on every pass. This works because the wait below has
            // seen the previous answer before the next pass starts.
            scriptAll(script);
            // Matches delDirReply as well as delDirNetError; any other name in the rows belongs to
            // a file delete.
            const bool dir = expected[i].startsWith("delDir");
            if (dir)
                helper.delDir(QStringLiteral("/d%1/").arg(i));
            else
                helper.delFile(QStringLiteral("/f%1.pdf").arg(i));
            QTRY_COMPARE_WITH_TIMEOUT(watch.total(), i + 1, 5000);
            // Earlier passes may have brought the same signal. In "all refused" the third pass
            // expects delDirReply 1 + 1 = 2 times, as the first pass already gave one.
            QCOMPARE(watch.count(expected[i]), 1 + expected.mid(0, i).count(expected[i]));
            // The count runs 2, 1, 0 over the three passes.
            QCOMPARE(helper.deleteTaskCount, 2 - i);
            // Not before every answer is in.
            QCOMPARE(finished.count(), i == 2 ? 1 : 0);
        }
        // Gives a wrongly repeated signal the time to arrive before the final count.
        QTest::qWait(30);
        QCOMPARE(finished.count(), 1);
    }

    void senderThatIsNoReply()
    {
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        helper.deleteTaskCount = 1;
        // Called directly, the slot has no HttpReply as its sender. invokeMethod returning true
        // only shows that the slot was found and called; the checks below show that it did
        // nothing.
        QVERIFY(QMetaObject::invokeMethod(&helper, "slotDelDirResponse"));
        QVERIFY(QMetaObject::invokeMethod(&helper, "slotCDResponse"));
        QCOMPARE(watch.total(), 0);
        // Such a call is no answer to a delete, so it must not take one off the batch.
        QCOMPARE(helper.deleteTaskCount, 1);
    }

    // Listings are read on a worker: a long one answered first still reaches the consumer
    // first, and a failure keeps its place between them.
    void listingAnswersKeepTheirOrder()
    {
        FileSystemHttpHelper helper;
        QStringList order;
        // Each answer is noted as folder and number of files, for example "/long/40000", so one
        // text shows both whose answer it is and that it was read to the end.
        QObject::connect(&helper, &FileSystemHttpHelper::cdReply, &helper,
                         [&order](QSharedPointer<VX::FSCDResponse> r) { order << r->cd_dir + QString::number(r->files.size()); });
        QObject::connect(&helper, &FileSystemHttpHelper::cdNetError, &helper,
                         [&order](int code, const QString&) { order << QStringLiteral("error %1").arg(code); });
        // 40000 entries, compressed, keep the worker busy while the two answers behind it are
        // already there. The later ones need next to no time and would win if each were delivered
        // when ready.
        auto* longOne = answeredReply(&helper, 200, HttpServer::gzipCompress(longListing(40000)));
        auto* failed = answeredReply(&helper, 500, QByteArray());
        auto* shortOne = answeredReply(&helper, 200, j("{'code':0,'cd_dir':'/short/','files':[{'filepath':'/short/a.pdf'}]}"));
        // The three slots run right here, one after the other, because an emit to an object of the
        // same thread is a direct call. The order of these lines is therefore the order of
        // arrival.
        emit longOne->finished();
        emit failed->finished();
        emit shortOne->finished();
        // Nothing jumps the queue while the long one is still being read.
        QVERIFY(order.isEmpty());
        // The results are delivered through the event loop, which runs only while this line waits.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 20000);
        // The failed answer has no listing to read and yet stays second. Its 0 is the transfer
        // code given in answeredReply, not the status 500.
        QCOMPARE(order, (QStringList{"/long/40000", "error 0", "/short/1"}));
    }

    // A helper that goes while its listing is read answers nothing, and nothing breaks.
    void listingReadAfterTheHelperWentIsDropped()
    {
        auto* helper = new FileSystemHttpHelper;
        // The context of both connections is an object that outlives the helper, so an answer
        // would still find someone to count it.
        QObject receiver;
        int answers = 0;
        QObject::connect(helper, &FileSystemHttpHelper::cdReply, &receiver, [&answers] { ++answers; });
        QObject::connect(helper, &FileSystemHttpHelper::cdNetError, &receiver, [&answers] { ++answers; });
        // Starts the reading; the emit returns while the listing is still with the worker.
        emit answeredReply(helper, 200, longListing(20000))->finished();
        // Also deletes the reply, which is a child of the helper. The reading must not need either
        // of them from here on.
        delete helper;
        // Lets the worker finish after the helper is gone, and the wait that follows gives events
        // it posted their turn. Without both, the count could be checked before a wrong answer had
        // a chance to arrive.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QCOMPARE(answers, 0);
    }

    // The listing reader agrees with the reading through a whole parsed document on every
    // shape of body: odd value kinds, missing and repeated keys, bad JSON, huge numbers.
    void listingReadsAsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray entry = j("{'fileurl':'http://h/课 件.pdf','filepath':'/课 件.pdf','transurl':'',"
                                   "'trans_status':2,'create_time':1700000100,'file_size':4294967295,'upload_status':2,"
                                   "'trans_result_code':-7,'trans_zip_url':'https://z/p q.zip','public':true}");
        // files and dirs are pasted in as raw JSON, so they need not be lists: listing("5") gives
        // "files":5. Files come before dirs in the text, so folders missing from the record show
        // that the walk ended among the files.
        auto listing = [](const QByteArray& files, const QByteArray& dirs = "[]") {
            return "{\"code\":0,\"msg\":\"ok\",\"cd_dir\":\"/a/\",\"public\":true,\"files\":" + files + ",\"dirs\":" + dirs + "}";
        };
        // The odd member sits in the first entry and a plain entry follows, which shows whether
        // the reading went on after it.
        auto file = [](const QByteArray& member) { return "[{\"filepath\":\"/a.pdf\"," + member + "},{\"filepath\":\"/b.pdf\"}]"; };
        auto dir = [](const QByteArray& member) { return "[{\"dir\":\"/d/\"," + member + "},{\"dir\":\"/e/\"}]"; };
        QTest::newRow("typical") << listing("[" + entry + "," + entry + "]",
                                            j("[{'dir':'/a/b/','create_time':-5,'public':false},{'dir':'/c/'}]"));
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("spaced") << QByteArray(" \n\t{ \"code\" : 0 , \"files\" : [ { } ] }\r\n ");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
        QTest::newRow("array") << j("[{'code':0}]");
        QTest::newRow("number") << QByteArray("5");
        QTest::newRow("null") << QByteArray("null");
        // Sixty bytes end right after the brace that opens the first entry: 58 up to and including
        // "files":, then "[" and "{".
        QTest::newRow("cut short") << listing("[" + entry + "]").left(60);
        QTest::newRow("trailing word") << j("{'code':0} x");
        QTest::newRow("two objects") << j("{'code':0}{'code':1}");
        // The length is given because the text holds a zero byte, where a plain C string would
        // end. Ten bytes of object, the zero and a brace make 12.
        QTest::newRow("NUL after") << QByteArray("{\"code\":0}\0{", 12);
        QTest::newRow("NUL inside") << QByteArray("{\"code\":0,\0\"msg\":\"m\"}", 21);
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"code\":0}");
        QTest::newRow("trailing comma") << j("{'code':0,'files':[{'filepath':'/a'},],}");
        QTest::newRow("comment") << QByteArray("{\"code\":0 /* c */}");
        // Does not go through j, so the single quotes reach the reader and the text is not JSON.
        QTest::newRow("single quotes") << QByteArray("{'code':0}");
        // Covers numbers in texts, fractions, one step beyond each end of a signed int (2147483648
        // and -2147483649), values no double can hold such as 1e400, and spellings JSON does not
        // allow, such as 01, +1 and .5.
        for (const char* code : {"'7'", "' 7 '", "1.5", "-0", "1.0", "1e2", "2147483648", "-2147483649", "true", "null",
                                 "{}", "[1]", "99999999999999999999", "1e400", "-1e400", "1e-400", "01", "+1", ".5", "0x10"}) {
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(QLatin1String(code))))
                << j(qPrintable(QStringLiteral("{'code':%1,'msg':'m','files':[{'filepath':'/a'}]}").arg(QLatin1String(code))));
        }
        for (const char* value : {"5", "true", "null", "{}", "['a']", "1.5"}) {
            const QByteArray v(value);
            QTest::newRow(qPrintable("msg " + v)) << j("{'code':0,'msg':" + v + ",'cd_dir':'/x/'}");
            // Only cd_dir holds the quoted text "/a/", so the replacement hits that value and
            // leaves the entry alone.
            QTest::newRow(qPrintable("cd_dir " + v)) << listing("[" + entry + "]").replace("\"/a/\"", v);
            QTest::newRow(qPrintable("public " + v)) << j("{'code':0,'public':" + v + ",'files':[{'filepath':'/a'}]}");
            // For the list value the row becomes an empty object followed by a text, so the wrong
            // kind comes second, after an entry that can be read.
            QTest::newRow(qPrintable("files " + v)) << listing(v == "['a']" ? j("[{}, 'a']") : v);
            QTest::newRow(qPrintable("dirs " + v)) << listing("[" + entry + "]", v);
        }
        QTest::newRow("public 'true'") << j("{'code':0,'public':'true'}");
        QTest::newRow("files of arrays") << listing("[[]]");
        QTest::newRow("files of nulls") << listing("[null]");
        QTest::newRow("no files, no dirs") << j("{'code':0,'cd_dir':'/'}");
        for (const char* member : {"'fileurl':5", "'fileurl':true", "'fileurl':[]", "'fileurl':{}", "'fileurl':null",
                                   "'filepath':1.5", "'file_size':'12'", "'file_size':' 12 '", "'file_size':'x'",
                                   "'file_size':1.0", "'file_size':1e3", "'file_size':-1", "'file_size':4294967296",
                                   "'file_size':18446744073709551615", "'file_size':18446744073709551616",
                                   "'file_size':99999999999999999999999", "'file_size':1e400", "'file_size':-0",
                                   "'file_size':true", "'file_size':null", "'file_size':[]",
                                   "'trans_result_code':-2147483649", "'trans_result_code':2147483647",
                                   "'trans_result_code':-2147483648", "'trans_status':-1", "'create_time':0.5",
                                   "'public':'yes'", "'public':1", "'public':null", "'public':{}",
                                   "'other':{'a':[1,{'b':null}],'c':1e999}", "'other':[[[[]]]]", "'other':1e400",
                                   "'other':18446744073709551616", "'other':'\\ud800'",
                                   "'fileurl':'a','fileurl':'b'", "'file_size':1,'file_size':2", "'file_size':null,'file_size':3",
                                   "'fil\\u0065url':'http://h/e s'", "'fileurl\\u0000':'x'", "'FILEURL':'x'"}) {
            QTest::newRow(qPrintable(QStringLiteral("file %1").arg(QString::fromUtf8(member)))) << listing(file(j(member)));
        }
        // A folder's time is signed: -2147483648 still fits an int, while -2147483649 and
        // 2147483648 do not.
        for (const char* member : {"'dir':5", "'dir':null", "'create_time':-2147483648", "'create_time':-2147483649",
                                   "'create_time':2147483648", "'create_time':'3'", "'public':0", "'public':true",
                                   "'dir':'a','dir':'b'"}) {
            QTest::newRow(qPrintable(QStringLiteral("dir %1").arg(QString::fromUtf8(member)))) << listing("[]", dir(j(member)));
        }
        // With a repeated key both readings have to settle on the same value; the rows name no
        // winner, the document reading decides.
        QTest::newRow("code twice") << j("{'code':1,'code':2,'files':[{'filepath':'/a'}]}");
        QTest::newRow("files twice") << j("{'code':0,'files':[{'filepath':'/a'}],'files':[{'filepath':'/b'}]}");
        QTest::newRow("files null then list") << j("{'code':0,'files':null,'files':[{'filepath':'/b'}]}");
        // Known names inside unknown members must not be taken for the listing's own: the 5 under
        // "x" is not its code, and the 1 under "z" is not the file's address.
        QTest::newRow("unknown keys nested") << j("{'x':{'code':5,'files':[1]},'code':0,'y':[{'files':{}}],"
                                                  "'files':[{'filepath':'/a','z':{'fileurl':1}}]}");
        QTest::newRow("nested 60") << "{\"code\":0,\"x\":" + nested(60) + ",\"files\":[{\"filepath\":\"/a\"}]}";
        QTest::newRow("nested 100") << "{\"code\":0,\"x\":" + nested(100) + ",\"files\":[{\"filepath\":\"/a\"}]}";
        // Deeper than the 1024 levels that Qt's JSON parser accepts, while 60 and 100 stay below.
        // The depth sits in an unknown member, so even skipped values count.
        QTest::newRow("nested 2000") << "{\"code\":0,\"x\":" + nested(2000) + ",\"files\":[{\"filepath\":\"/a\"}]}";
        // Texts: escapes, surrogates, non-characters, bytes that are no UTF-8.
        for (const char* text : {"\\u00e9\\u8bfe", "\\ud83d\\ude00", "\\ud800", "\\udc00", "\\ud800x", "\\ud83d\\u0041",
                                 "\\u0000", "\\ufffe", "\\uffff", "\\ufdd0", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
                                 "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xED\x9F\xBF",
                                 "\xFF", "\xC0\xAF", "\xE8\xAF", "\x01", "\x7F", "tab\there", "\\\\/\\/\\\"\\b\\f\\n\\r\\t",
                                 "\\u", "\\u12", "\\x"}) {
            // The same text goes into the message, a path, an address and a folder name, since
            // these are stored differently and addresses are encoded as well. It is pasted in raw,
            // so the reader gets the escapes and broken bytes unchanged.
            QByteArray body = "{\"code\":0,\"msg\":\"" + QByteArray(text) + "\",\"files\":[{\"filepath\":\"/"
                              + QByteArray(text) + "\",\"fileurl\":\"http://h/" + QByteArray(text) + "\"}],"
                              + "\"dirs\":[{\"dir\":\"" + QByteArray(text) + "\"}]}";
            // Row names are percent-encoded because some texts are control characters or no valid
            // UTF-8. The backslash is exempt, which keeps the escapes readable.
            QTest::newRow(qPrintable("text " + QByteArray(text).toPercentEncoding("\\"))) << body;
        }
        // The benchmark's shape at a smaller size.
        QByteArray many = "{\"code\":0,\"msg\":\"\",\"cd_dir\":\"/课件/\",\"public\":false,\"dirs\":[";
        // The comma goes before each entry except the first. Every seventh folder, starting with
        // number 0, is public.
        for (int i = 0; i < 50; ++i)
            many += (i ? "," : "") + j((QStringLiteral("{'dir':'/课件/文件夹 %1/','create_time':%2,'public':%3}")
                                                      .arg(i).arg(1600000000 + i * 37).arg(i % 7 ? "false" : "true")).toUtf8().constData());
        many += "],\"files\":[";
        // Sizes grow by 104729 up to 20841071 for the last file, which still fits an int, and the
        // status runs through 0 to 4.
        for (int i = 0; i < 200; ++i)
            many += (i ? "," : "") + j((QStringLiteral("{'fileurl':'https://files.example.com/u/第 %1 课.pdf','filepath':"
                                                                 "'/课件/第 %1 课.pdf','transurl':'','trans_status':%2,'create_time':%3,"
                                                                 "'file_size':%4,'upload_status':2,'trans_result_code':0,"
                                                                 "'trans_zip_url':'','public':false}")
                                                      .arg(i).arg(i % 5).arg(1600000000 + i).arg(i * 104729)).toUtf8().constData());
        many += "]}";
        QTest::newRow("many entries") << many;
    }

    void listingReadsAsTheDocument()
    {
        QFETCH(QByteArray, body);
        // The rows give only a body. What it should read as comes from the document reading, so a
        // new shape needs no expected record.
        VX::FSCDResponse read;
        VX::FSCDResponse expected;
        VX::parseCDResponse(body, &read);
        VX::parseCDResponseFromDocument(body, &expected);
        // Both records are turned into lines first, so a failure shows the differing field or
        // entry as text.
        QCOMPARE(listingLines(read), listingLines(expected));
        // Into a record that already holds entries: they stay, the new ones follow.
        VX::FSCDResponse readOnto = filledListing();
        VX::FSCDResponse expectedOnto = filledListing();
        VX::parseCDResponse(body, &readOnto);
        VX::parseCDResponseFromDocument(body, &expectedOnto);
        QCOMPARE(listingLines(readOnto), listingLines(expectedOnto));
    }

    // The listing's own URL encoding agrees with the general one on every shape of address.
    void listingUrlsEncodeAsEverywhere_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "https://files.example.com/a/b.pdf";
        QTest::newRow("chinese and blanks") << QString::fromUtf8("https://files.example.com/课件/第 1 课.pptx");
        QTest::newRow("symbols") << "http://h.example.com/a+b/c,d;e=f(g)[h]{i}'j'!k*l$m&n@o^p|q\"r<s>`t.mp4";
        QTest::newRow("port") << "http://files.example.com:8080/x y.png";
        // A port with a leading zero, an over-long one, an empty one and the pair 65535 and 65536
        // show whether the listing treats ports as the general encoding does.
        QTest::newRow("port zero first") << "http://files.example.com:080/x y.png";
        QTest::newRow("upper-case host") << "https://Files.Example.COM/x y.png";
        QTest::newRow("upper-case scheme") << "HTTPS://files.example.com/x y.png";
        QTest::newRow("numeric host") << "http://123/x y.png";
        QTest::newRow("address") << "http://10.0.0.1/x y.png";
        QTest::newRow("hex address") << "http://0x7f.1/x y.png";
        // Holds a percent sign that already belongs to an escape. The listing must leave or encode
        // it just as the general encoding does.
        QTest::newRow("already encoded") << "https://files.example.com/a%20b.pdf";
        QTest::newRow("query and fragment") << "https://files.example.com/a b.pdf?v=1 2#p 3";
        QTest::newRow("no path") << "https://files.example.com";
        QTest::newRow("user") << "https://u:p@files.example.com/a b.pdf";
        QTest::newRow("trailing blank") << "https://files.example.com/a b.pdf ";
        QTest::newRow("trailing wide blank") << QString::fromUtf8("https://files.example.com/a b\u3000");
        QTest::newRow("trailing no-break blank") << QString::fromUtf8("https://files.example.com/a b\u00a0");
        QTest::newRow("blank inside") << QString::fromUtf8("https://files.example.com/a\u3000b.pdf");
        QTest::newRow("control character") << QString::fromUtf8("https://files.example.com/a\u0085b\u0001.pdf");
        QTest::newRow("long port") << "http://files.example.com:1234567/x y.png";
        QTest::newRow("port too high") << "http://files.example.com:65536/x y.png";
        QTest::newRow("highest port") << "http://files.example.com:65535/x y.png";
        QTest::newRow("empty port") << "http://files.example.com:/x y.png";
        QTest::newRow("host ends in a digit") << "http://files.example.c0m1/x y.png";
        QTest::newRow("host with xn--") << "http://a.xn--p1ai.example.com/x y.png";
        QTest::newRow("host with two dots") << "http://a..example.com/x y.png";
        QTest::newRow("nothing to encode") << "https://files.example.com/a/b-c_d.e~f.pdf";
        QTest::newRow("empty") << "";
        QTest::newRow("scheme only") << "https://";
        QTest::newRow("emoji") << QString::fromUtf8("https://files.example.com/\xF0\x9F\x98\x80.png");
        QTest::newRow("two-byte letters") << QString::fromUtf8("https://files.example.com/Ünïcødé.pdf");
        QTest::newRow("idn host") << QString::fromUtf8("https://bücher.example/a b.pdf");
        // The same host as in the row above, in the ASCII form that international names have in
        // DNS.
        QTest::newRow("punycode host") << "https://xn--bcher-kva.example/a b.pdf";
        QTest::newRow("ftp") << "ftp://files.example.com/a b.pdf";
        QTest::newRow("relative") << "a b.pdf";
    }

    void listingUrlsEncodeAsEverywhere()
    {
        QFETCH(QString, url);
        // One address in all three address fields, so a field that went through another encoding
        // would stand out. QJsonDocument writes the body and thereby escapes quotes and control
        // characters.
        QJsonObject file{{"filepath", "/a.pdf"}, {"fileurl", url}, {"transurl", url}, {"trans_zip_url", url}};
        const QByteArray body =
            QJsonDocument(QJsonObject{{"code", 0}, {"files", QJsonArray{file}}}).toJson(QJsonDocument::Compact);
        VX::FSCDResponse listing;
        VX::parseCDResponse(body, &listing);
        // Must come before the entries are used: with no file read, files[0] would be out of
        // range.
        QCOMPARE(listing.files.size(), 1);
        const QString expected = VX::encodeUrlPath(url);
        QCOMPARE(listing.files[0].fileurl, expected);
        QCOMPARE(listing.files[0].transurl, expected);
        QCOMPARE(listing.files[0].trans_zip_url, expected);
    }

    void pendingRequestsGoWithTheHelper()
    {
        HttpScript stall = HttpScript::text(200, j("{'code':0}"));
        // The answer stops after two bytes, so the request is still open when the helper is
        // deleted.
        stall.stallAfter = 2;
        scriptAll(stall);
        auto* helper = new FileSystemHttpHelper;
        QList<QPointer<QObject>> replies;
        // Collects guarded pointers to the objects created during the call. The helper hands out
        // no reply, so this is how the test gets hold of it.
        const auto made = VX::Test::guardedObjectsMadeBy([helper] { helper->cd(QStringLiteral("/")); });
        for (const QPointer<QObject>& object : made) {
            if (qobject_cast<VX::HttpReply*>(object.data()))
                replies << object;
        }
        QCOMPARE(replies.size(), 1);
        // The deletion has to hit a request that is really under way, not one that has not yet
        // left.
        QVERIFY(m_server.waitForRequests(1, 5000));
        delete helper;
        // A QPointer turns null when its object is destroyed, so this shows that the open reply
        // went with the helper and was not left behind.
        QVERIFY(VX::Test::allGone(replies));
    }
};

// The moc output is included after this line because the Q_OBJECT class is declared in a source
// file. Without it the class would have no meta-object, and QtTest could not find the slots.
VX_TEST_MAIN(TestFileSystemHttpHelper)
#include "tst_filesystemhttphelper.moc"
