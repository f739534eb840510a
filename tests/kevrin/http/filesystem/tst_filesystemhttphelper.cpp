#include "apitestserver.h"
#include "httpserver.h"
#include "jsontext.h"
#include "logcapture.h"
#include "objecttracker.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QMetaMethod>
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

QVariantMap fileMap(const VX::FSFileResponse& f, const QString& prefix)
{
    return {{prefix + "fileurl", f.fileurl},           {prefix + "filepath", f.filepath},
            {prefix + "transurl", f.transurl},         {prefix + "trans_zip_url", f.trans_zip_url},
            {prefix + "trans_status", f.trans_status}, {prefix + "create_time", f.create_time},
            {prefix + "file_size", f.file_size},       {prefix + "upload_status", f.upload_status},
            {prefix + "trans_result_code", f.trans_result_code}, {prefix + "public", f.is_public}};
}

QVariantMap common(const VX::FSCommonResponse& r) { return {{"code", r.code}, {"msg", r.msg}}; }

// Every signal of the helper, the records flattened into maps of text.
class FSWatch : public VX::Test::HelperSignalWatch {
public:
    explicit FSWatch(FileSystemHttpHelper* h)
    {
        // Records are read below; the end of a delete batch is counted by the tests.
        spyOn(h, [](const QMetaMethod& signal) {
            return !signal.name().endsWith("Reply") && signal.name() != "deleteTaskFinished";
        });
        using H = FileSystemHttpHelper;
        QObject::connect(h, &H::cdReply, h, [this](QSharedPointer<VX::FSCDResponse> r) {
            QVariantMap m = common(*r);
            m.insert({{"cd_dir", r->cd_dir}, {"files", r->files.size()}, {"dirs", r->dirs.size()}, {"public", r->is_public}});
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

    int count(const QString& name) const { return names().count(name); }
};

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
        request.file_size = 4294967295u;
        h.uploadFile(request);
    } else if (operation == "moveFile")
        h.moveFile(QStringLiteral("/a/x.pdf"), QStringLiteral("/b/x.pdf"));
    else
        QFAIL(qPrintable("unknown operation " + operation));
}

QByteArray indented(const char* json) { return QJsonDocument::fromJson(j(json)).toJson(QJsonDocument::Indented); }

} // namespace

class TestFileSystemHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    void scriptAll(const HttpScript& script)
    {
        for (int id = 39; id <= 47; ++id)
            m_server.setReply(apiPath(id), script);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startApiServer(m_server));
        VX::setLogSink(&LogCapture::sink);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000001")));
        VX::UserConfig::GetInstance()->SetUid(4000000001u);
        VX::UserConfig::GetInstance()->SetToken(QStringLiteral("tok"));
        VX::UserConfig::GetInstance()->SetBizType(3);
    }

    void cleanupTestCase()
    {
        stopApiServer(m_server);
        VX::UserConfig::DestroyInstance();
    }

    void init()
    {
        m_server.clearRequests();
        scriptAll(HttpScript::text(200, j("{'code':0}")));
        LogCapture::clear();
    }

    void requests_data()
    {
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
        QTest::newRow("cdPc empty") << "cdPc empty" << 40 << QByteArray("/netdisk/cd_pc")
                                    << QByteArray("{\"cd_dir\":\"\",\"public\":0}") << QString();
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
        QTest::newRow("uploadFile") << "uploadFile" << 46 << QByteArray("/netdisk/upload_file")
                                    << indented("{'upload_dir':'/截图','filename':'a.png',"
                                                "'md5':'0123456789abcdef0123456789abcdef','file_size':4294967295}")
                                    << "ufreq.upload_dir=/截图,ufreq.filename=a.png,"
                                       "ufreq.md5=0123456789abcdef0123456789abcdef";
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
        QCOMPARE(apiPath(urlId), path);

        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        invoke(helper, operation);
        VX::Test::RecordedRequest request;
        verifyOnePost(m_server, path, body, &request);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(request.headerValues("vx-uid").contains("4000000001"));
        QVERIFY(request.headerValues("Content-Type").value(0).contains("application/json"));
        if (!logLine.isEmpty())
            QCOMPARE(LogCapture::count(logLine), 1);
        // Every operation answers once, on its reply signal.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
        QVERIFY(watch.names().first().endsWith("Reply"));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("gzip");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantMap>("checks");

        const QByteArray listing = j(
            "{'code':0,'msg':'ok','cd_dir':'/a/','public':true,"
            "'dirs':[{'dir':'/a/b/','create_time':1700000000,'public':false},{'dir':'/a/c/','create_time':0}],"
            "'files':[{'fileurl':'http://h:8/f/课 件.pdf','filepath':'/a/课 件.pdf','transurl':'',"
            "'trans_status':2,'create_time':1700000100,'file_size':2048,'upload_status':2,"
            "'trans_result_code':0,'trans_zip_url':'https://z/p q.zip','public':true},"
            "{'filepath':'/a/n.mp4','file_size':4294967295,'trans_status':4}]}");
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
        QTest::newRow("listing, not JSON") << "cdPc private" << 200 << QByteArray("<html>busy</html>") << 0 << "cdReply"
                                           << QVariantMap{{"code", -1}, {"msg", ""}, {"files", 0}};
        QTest::newRow("listing, refused") << "cdPc private" << 200 << j("{'code':5,'msg':'no'}") << 0
                                          << "cdReply" << QVariantMap{{"code", 5}, {"msg", "no"}};
        QTest::newRow("listing, code as a word")
            << "cdPc private" << 200 << j("{'code':'zero','msg':'m','cd_dir':'/q/'}") << 0 << "cdReply"
            << QVariantMap{{"code", -1}, {"msg", ""}, {"cd_dir", "/q/"}};
        QTest::newRow("listing, HTTP 500") << "cdPc private" << 500 << j("{'code':0}") << 0 << "cdNetError"
                                           << QVariantMap{{"arg0", 0}};
        QTest::newRow("listing, empty 200") << "cd" << 200 << QByteArray() << 0 << "cdReply"
                                            << QVariantMap{{"code", -1}, {"msg", ""}};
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
        QTest::newRow("registration") << "uploadFile"
                                      << 200 << j("{'code':0,'msg':'held','file_path':'/截图/a.png'}") << 0
                                      << "uploadFileReply"
                                      << QVariantMap{{"code", 0}, {"msg", "held"}, {"file_path", "/截图/a.png"}};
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
        stall.stallAfter = 5;
        scriptAll(stall);
        VX::GlobalNetworkManager::instance()->setLowSpeedTimeSeconds(1);
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        helper.deleteTaskCount = 1;
        QSignalSpy finished(&helper, &FileSystemHttpHelper::deleteTaskFinished);
        helper.delFile(QStringLiteral("/a.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 10000);
        VX::GlobalNetworkManager::instance()->setLowSpeedTimeSeconds(30);
        // A failed delete is an answer too.
        QCOMPARE(finished.count(), 1);
        QVariantMap args;
        QCOMPARE(watch.only(&args), QStringLiteral("delFileNetError"));
        QVERIFY(args.value("arg0").toInt() != 0);
        QVERIFY(!args.value("arg1").toString().isEmpty());
    }

    void logsBodiesRedacted()
    {
        scriptAll(HttpScript::text(200, j("{'code':0,'token':'s3cret','file_path':'/a.png'}")));
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        invoke(helper, "uploadFile");
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
        QVERIFY(LogCapture::count("byteResp=") == 1);
        QVERIFY(!LogCapture::text().contains("s3cret"));
    }

    void deleteCounter_data()
    {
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
        helper.deleteTaskCount = 3;
        for (int i = 0; i < 3; ++i) {
            const int answer = statuses[i];
            const HttpScript script = answer >= 100 ? HttpScript::text(answer, "")
                                                    : HttpScript::text(200, j("{'code':%1}").replace("%1", QByteArray::number(answer)));
            scriptAll(script);
            const bool dir = expected[i].startsWith("delDir");
            if (dir)
                helper.delDir(QStringLiteral("/d%1/").arg(i));
            else
                helper.delFile(QStringLiteral("/f%1.pdf").arg(i));
            QTRY_COMPARE_WITH_TIMEOUT(watch.total(), i + 1, 5000);
            QCOMPARE(watch.count(expected[i]), 1 + expected.mid(0, i).count(expected[i]));
            QCOMPARE(helper.deleteTaskCount, 2 - i);
            // Not before every answer is in.
            QCOMPARE(finished.count(), i == 2 ? 1 : 0);
        }
        QTest::qWait(30);
        QCOMPARE(finished.count(), 1);
    }

    void senderThatIsNoReply()
    {
        FileSystemHttpHelper helper;
        FSWatch watch(&helper);
        helper.deleteTaskCount = 1;
        QVERIFY(QMetaObject::invokeMethod(&helper, "slotDelDirResponse"));
        QVERIFY(QMetaObject::invokeMethod(&helper, "slotCDResponse"));
        QCOMPARE(watch.total(), 0);
        QCOMPARE(helper.deleteTaskCount, 1);
    }

    void pendingRequestsGoWithTheHelper()
    {
        HttpScript stall = HttpScript::text(200, j("{'code':0}"));
        stall.stallAfter = 2;
        scriptAll(stall);
        auto* helper = new FileSystemHttpHelper;
        QList<QPointer<QObject>> replies;
        const auto made = VX::Test::guardedObjectsMadeBy([helper] { helper->cd(QStringLiteral("/")); });
        for (const QPointer<QObject>& object : made) {
            if (qobject_cast<VX::HttpReply*>(object.data()))
                replies << object;
        }
        QCOMPARE(replies.size(), 1);
        QVERIFY(m_server.waitForRequests(1, 5000));
        delete helper;
        QVERIFY(VX::Test::allGone(replies));
    }
};

VX_TEST_MAIN(TestFileSystemHttpHelper)
#include "tst_filesystemhttphelper.moc"
