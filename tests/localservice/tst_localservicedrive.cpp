// The cloud drive of the local service through the client's own pieces: the
// netdisk API and its records, the folder model, the upload list over the
// upload library and the status notices on the push channel; and who gets a
// drive file's body: its owner, and a class its owner put it in.

#include "clientfixture.h"
#include "localservicefixture.h"
#include "signedinclient.h"
#include "smallvolume.h"
#include "testenvironment.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/notifier/filesystemnotifier.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using namespace VX;
using VX::Test::LocalServiceProcess;
using VX::Test::SignedIn;

namespace {

// These accounts have the uids 10001, 20001 and 20002 in this order; the expected addresses and
// log lines below use those numbers.
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000011");
const QString kOtherStudentPhone = QStringLiteral("13800000012");
// Folder paths end in "/" here, because a listing asked for without it is refused with 16.
const QString kShared = QStringLiteral("/共享资源/");
constexpr quint32 kLiveRoom = 880001; // the live maths class: teacher 10001, students 20001 and 20002

// Folders come first, then files, each in the order received, so comparing with a literal list
// checks the order of the listing as well as its content.
QStringList pathsOf(const FSCDResponse& listing)
{
    QStringList paths;
    for (const FSDirResponse& dir : listing.dirs)
        paths << dir.dir;
    for (const FSFileResponse& file : listing.files)
        paths << file.filepath;
    return paths;
}

// A status of 0 means that no HTTP answer came, for example after a timeout or a failed
// connection.
struct Fetched {
    int status = 0;
    QByteArray type;
    QByteArray body;
};

// One GET of a URL the drive hands out, optionally for a byte range ("bytes=a-b") and as a
// signed-in user.
Fetched fetch(const QString& url, const QByteArray& range = QByteArray(), const SignedIn* user = nullptr)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    // The sign-in travels in these two headers. Without a user the request is anonymous, which the
    // 401 checks rely on.
    if (user) {
        request.setRawHeader("vx-uid", QByteArray::number(user->uid));
        request.setRawHeader("vx-token", user->token.toLatin1());
    }
    QNetworkReply* reply = network.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The wait runs the event loop that the request needs to make progress. Its result is not
    // looked at: after a timeout the status stays 0 and the caller's comparison fails.
    done.wait(VX::Test::scaledTimeout(10000));
    Fetched out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.body = reply->readAll();
    delete reply;
    return out;
}

// A GET sent as written (no client tidies the path first), as a signed-in user.
Fetched rawGet(const QString& authority, const QString& address, const SignedIn& user)
{
    QTcpSocket socket;
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    socket.connectToHost(authority.left(colon), quint16(authority.mid(colon + 1).toUInt()));
    Fetched out;
    if (!socket.waitForConnected(VX::Test::scaledTimeout(5000)))
        return out;
    // Slash, colon and percent are left alone, so "%2E%2E" is not encoded a second time and ".."
    // goes out as written, while Chinese names become percent-encoded UTF-8. The request line
    // stays plain ASCII.
    socket.write("GET " + QUrl::toPercentEncoding(address, "/:%") + " HTTP/1.1\r\nHost: " + authority.toLatin1()
                 + "\r\nvx-uid: " + QByteArray::number(user.uid) + "\r\nvx-token: " + user.token.toLatin1()
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The request asks for the connection to be closed, so the loop can read until the service
    // hangs up and needs no Content-Length.
    while (socket.waitForReadyRead(VX::Test::scaledTimeout(5000)))
        answer += socket.readAll();
    answer += socket.readAll();
    // From "HTTP/1.1 404 Not Found" the second word gives 404. An answer without a second word
    // gives 0.
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    out.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    out.body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return out;
}

// The result points into the listing itself, so the caller has to keep the listing alive while
// using it. Null means that no file has exactly this path.
const FSFileResponse* fileIn(const FSCDResponse& listing, const QString& path)
{
    for (const FSFileResponse& file : listing.files) {
        if (file.filepath == path)
            return &file;
    }
    return nullptr;
}

} // namespace

// One service process serves the whole run, so a change to a drive or to the class's board is seen
// by later tests. Test functions run in the order they are declared, and several expected listings
// and refusals depend on that.
class TstLocalServiceDrive : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    std::unique_ptr<GlobalWebSocketManager> m_push;
    // Who the client is signed in as.
    SignedIn m_user;
    QTemporaryDir m_files;
    // Where the service keeps uploaded files.
    QTemporaryDir m_uploads;

    // The client signed in as that account, its push channel connected.
    bool signInAs(const QString& phone)
    {
        // The old connection is dropped before the new sign-in starts. Assignment alone would keep
        // it until the new one is ready, leaving two accounts connected at once.
        m_push.reset();
        m_push = VX::Test::signInClient(m_service, phone, &m_user);
        return m_push != nullptr;
    }

    // Record is named by the caller, the two signal types are deduced. A refusal by the service
    // still arrives as a record carrying its code; null means a network failure or no answer
    // within 10 seconds.
    template <typename Record, typename Reply, typename Failure>
    QSharedPointer<Record> ask(Reply reply, Failure failure, const std::function<void(FileSystemHttpHelper&)>& call)
    {
        FileSystemHttpHelper helper;
        QSharedPointer<Record> answer;
        bool failed = false;
        connect(&helper, reply, this, [&answer](QSharedPointer<Record> r) { answer = r; });
        connect(&helper, failure, this, [&failed] { failed = true; });
        call(helper);
        // Either signal ends the wait, so a network failure does not cost the full timeout. The
        // lambda is there because the macro returns without a value.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer || failed, 10000); }();
        return answer;
    }

    // The folder is sent unchanged, which lets refusedListings pass malformed paths through here.
    // The pointer is null when the request itself failed.
    QSharedPointer<FSCDResponse> list(const QString& folder, bool isPublic = false)
    {
        return ask<FSCDResponse>(&FileSystemHttpHelper::cdReply, &FileSystemHttpHelper::cdNetError,
                                 [&](FileSystemHttpHelper& h) { h.cdPc(folder, isPublic); });
    }

    // One handler is connected to seven reply signals, so whichever request the caller makes ends
    // up in the same code. The handler takes the common base record, to which the specific replies
    // convert.
    int codeOf(const std::function<void(FileSystemHttpHelper&)>& call)
    {
        FileSystemHttpHelper helper;
        // Stands for "no answer yet". After a timeout it is returned as it is and matches no code
        // the tests expect.
        int code = -100;
        auto take = [&code](const QSharedPointer<FSCommonResponse>& r) { code = r->code; };
        connect(&helper, &FileSystemHttpHelper::delDirReply, this, take);
        connect(&helper, &FileSystemHttpHelper::delFileReply, this, take);
        connect(&helper, &FileSystemHttpHelper::createDirReply, this, take);
        connect(&helper, &FileSystemHttpHelper::transCodeReply, this, take);
        connect(&helper, &FileSystemHttpHelper::moveFileReply, this, take);
        connect(&helper, &FileSystemHttpHelper::uploadFileReply, this, take);
        connect(&helper, &FileSystemHttpHelper::fetchFileReply, this, take);
        call(helper);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(code != -100, 10000); }();
        return code;
    }

private slots:
    void initTestCase()
    {
        // Checked before the service starts, because the path of the upload folder is passed on
        // its command line.
        QVERIFY(m_files.isValid() && m_uploads.isValid());
        // The 1500 for the conversion leaves uploadEndToEnd time to list the drive again between
        // the notice of the upload and the notice of the conversion.
        QVERIFY(m_service.start({QStringLiteral("--convert-ms"), QStringLiteral("1500"), QStringLiteral("--upload-dir"),
                                 m_uploads.path()}));
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        TimeCalibrator::instance()->setUtc8Available(true);
    }

    void cleanupTestCase()
    {
        // The class members hold connections to the service, so they are released while it is
        // still running.
        m_inClass.clear();
        m_push.reset();
        FileSystemUploader::release();
        UserConfig::DestroyInstance();
        VX::Test::stopClient();
        m_service.stop();
    }

    void rootListing()
    {
        QVERIFY(signInAs(kTeacherPhone));
        // The root is asked for as public, yet the answer is expected to say it is not: the flag
        // in the request does not decide the one in the reply.
        const auto root = list(QStringLiteral("/"), true);
        QVERIFY(root);
        QCOMPARE(root->code, 0);
        QCOMPARE(root->cd_dir, QStringLiteral("/"));
        QVERIFY(!root->is_public);
        // The shared folder first, then the user's own.
        QCOMPARE(pathsOf(*root), (QStringList{kShared, "/截图/", "/课件/", "/说明.txt"}));
        QVERIFY(root->dirs[0].is_public);
        QVERIFY(!root->dirs[1].is_public);
        QVERIFY(root->dirs[2].create_time > 0);

        const auto lessons = list(QStringLiteral("/课件/"));
        QCOMPARE(lessons->code, 0);
        QCOMPARE(lessons->files.size(), 10);
        // Files of every type, one converting, one failed at a page.
        const FSFileResponse* broken = fileIn(*lessons, QStringLiteral("/课件/损坏的课件.pptx"));
        QVERIFY(broken);
        // Across these tests a trans_status of 2 is a converted file, 3 a failed one and 4 one
        // being converted. The failed one also carries a result code.
        QCOMPARE(broken->trans_status, 3u);
        QCOMPARE(broken->trans_result_code, 1003);
        QCOMPARE(fileIn(*lessons, QStringLiteral("/课件/作业.docx"))->trans_status, 4u);
        const FSFileResponse* deck = fileIn(*lessons, QStringLiteral("/课件/第一课 分数.pptx"));
        QCOMPARE(deck->trans_status, 2u);
        QCOMPARE(deck->upload_status, 2u);
        // A file of the user's own drive is offered under its owner.
        QVERIFY(deck->fileurl.endsWith(QStringLiteral("/files/drive%3A10001/%E8%AF%BE%E4%BB%B6/%E7%AC%AC%E4%B8%80%E8%AF%BE%20"
                                                      "%E5%88%86%E6%95%B0.pptx")));
        // The converted copy has an address of its own, apart from that of the uploaded file.
        QVERIFY(!deck->transurl.isEmpty());

        const auto shared = list(kShared, true);
        QCOMPARE(shared->code, 0);
        QVERIFY(shared->is_public);
        QVERIFY(!shared->files.isEmpty());
        for (const FSFileResponse& file : shared->files)
            QVERIFY(file.is_public);
    }

    // A malformed path gets 16, while 34 is for a well-formed path with no folder behind it. "/课件"
    // is refused although the same folder with its closing slash lists normally.
    void refusedListings_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("code");
        QTest::newRow("missing") << "/nowhere/" << 34;
        QTest::newRow("empty") << "" << 16;
        QTest::newRow("no slash at the end") << "/课件" << 16;
        QTest::newRow("dot dot") << "/课件/../" << 16;
        QTest::newRow("double slash") << "//" << 16;
        QTest::newRow("control character") << "/a\nb/" << 16;
    }

    void refusedListings()
    {
        QFETCH(QString, folder);
        QFETCH(int, code);
        QVERIFY(signInAs(kTeacherPhone));
        const auto answer = list(folder);
        // A refusal has to arrive as a record with a code and an empty listing; a null answer
        // would mean the request itself had failed.
        QVERIFY(answer);
        QCOMPARE(answer->code, code);
        QVERIFY(answer->files.isEmpty());
    }

    void signInIsChecked()
    {
        // The uid belongs to a real account and only the token is wrong, so a refusal here depends
        // on the token.
        const SignedIn forged{20001u, QStringLiteral("not-a-token")};
        for (const char* path : {"/netdisk/cd", "/netdisk/cd_pc", "/netdisk/file", "/netdisk/dir/del", "/netdisk/file/del",
                                 "/netdisk/dir/create", "/netdisk/trans_code", "/netdisk/upload_file", "/netdisk/file/move"}) {
            // The same body goes to the nine paths, although cd_dir is not what, say, a file move
            // needs. Getting 1 or 3 regardless shows that the sign-in is judged before the
            // request's own fields.
            QCOMPARE(m_service.post(QString::fromLatin1(path), {{"cd_dir", "/"}}).value("code").toInt(), 1);
            QCOMPARE(m_service.post(QString::fromLatin1(path), {{"cd_dir", "/"}}, &forged).value("code").toInt(), 3);
        }
        // Big bodies go to the upload only.
        int status = 0;
        // 2 << 20 is 2,097,152 characters. This refusal is an HTTP status, not a code in the body,
        // and it comes although nobody is signed in.
        m_service.post(QStringLiteral("/netdisk/cd"), {{"cd_dir", QString(2 << 20, QLatin1Char('a'))}}, nullptr, &status);
        QCOMPARE(status, 413);
    }

    void fileRecord()
    {
        QVERIFY(signInAs(kTeacherPhone));
        const auto answer = ask<FSGetFileResponse>(&FileSystemHttpHelper::fetchFileReply,
                                                   &FileSystemHttpHelper::fetchFileNetError,
                                                   [](FileSystemHttpHelper& h) { h.fetchFile(QStringLiteral("/课件/讲义.pdf")); });
        QCOMPARE(answer->code, 0);
        QCOMPARE(answer->file.filepath, QStringLiteral("/课件/讲义.pdf"));
        QCOMPARE(answer->file.file_size, 1048576u);
        // "drive%3A10001" is "drive:10001" with its colon encoded, and %E8%AF%BE%E4%BB%B6 is 课件 in
        // UTF-8. The slashes between the parts stay plain.
        QVERIFY(answer->file.fileurl.endsWith(QStringLiteral("/files/drive%3A10001/%E8%AF%BE%E4%BB%B6/%E8%AE%B2%E4%B9%89.pdf")));
        // A well-formed path without a file gives 26; a folder path, with its closing slash, is
        // refused as malformed with 16.
        QCOMPARE(codeOf([](FileSystemHttpHelper& h) { h.fetchFile(QStringLiteral("/课件/none.pdf")); }), 26);
        QCOMPARE(codeOf([](FileSystemHttpHelper& h) { h.fetchFile(QStringLiteral("/课件/")); }), 16);
    }

    // Drive video and audio point at real clips the service serves, whole and by byte range.
    void mediaIsServed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("video") << "/课件/" << "/课件/实验视频.mp4" << QByteArray("video/mp4");
        QTest::newRow("audio") << "/课件/" << "/课件/朗读.mp3" << QByteArray("audio/mpeg");
        QTest::newRow("shared video") << kShared << kShared + "教学视频.mp4" << QByteArray("video/mp4");
    }

    void mediaIsServed()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        QVERIFY(signInAs(kTeacherPhone));
        const auto listing = list(folder, folder == kShared);
        QVERIFY(listing);
        const FSFileResponse* file = fileIn(*listing, path);
        QVERIFY(file);
        QCOMPARE(file->trans_status, 2u);
        // The converted media the client plays, and the file itself (a file of the user's own
        // drive only to a signed-in member).
        if (folder != kShared)
            QCOMPARE(fetch(file->fileurl).status, 401);
        // The converted copy and the file itself go through the same checks. The user is sent for
        // both, as the file of a private drive needs it.
        for (const QString& url : {file->transurl, file->fileurl}) {
            const Fetched whole = fetch(url, QByteArray(), &m_user);
            QVERIFY2(whole.status == 200, qPrintable(url));
            QCOMPARE(whole.type, type);
            // An MP4 file begins with a four-byte box size, so its "ftyp" mark is looked for at
            // offset 4. The MP3 clips begin directly with their ID3 tag.
            if (type == "video/mp4")
                QCOMPARE(whole.body.mid(4, 4), QByteArray("ftyp"));
            else
                QCOMPARE(whole.body.left(3), QByteArray("ID3"));
            // Makes sure there is a real clip behind the address, and that bytes 100 to 199 lie
            // well inside it.
            QVERIFY(whole.body.size() > 10000);
            const Fetched part = fetch(url, "bytes=100-199", &m_user);
            QCOMPARE(part.status, 206);
            QCOMPARE(part.body, whole.body.mid(100, 100));
        }
        // Other kinds still have no body.
        QCOMPARE(fetch(file->fileurl.left(file->fileurl.lastIndexOf('.')) + ".txt", QByteArray(), &m_user).status, 404);

        // The board's player loads what a class opens (the converted media) and plays it.
        GlobalConfig::GetInstance()->SetMediaCacheDir(m_files.filePath(QStringLiteral("media")));
        BoardPlayerEngine engine;
        // The spies are attached before setFile, so a duration or failure reported during loading
        // is not missed.
        QSignalSpy durations(&engine, &BoardPlayerEngine::timeChanged);
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        QSignalSpy failed(&engine, &BoardPlayerEngine::loadFailed);
        engine.setFile(file->transurl);
        engine.play();
        // A load failure ends the wait as well, so the next check reports it without waiting out
        // the 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty() || !failed.isEmpty(), 30000);
        QVERIFY(failed.isEmpty());
        QCOMPARE(durations.last().at(0).toInt(), 20);
        // A duration only shows that the clip was loaded; a position of at least 1 shows that
        // playback moves.
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toInt() >= 1, 30000);
        QVERIFY(failed.isEmpty());
    }

    // The steps build on each other, so their order matters. The codes seen are 0 for done, 17 for
    // deleting the root, 23 for a folder that exists or has a bad name, 26 for a missing file, 27
    // for touching the shared folder and 34 for a missing parent or folder.
    void foldersAndFiles()
    {
        // A drive of its own: the other tests keep theirs as they found them.
        QVERIFY(signInAs(kOtherStudentPhone));
        auto code = [this](const std::function<void(FileSystemHttpHelper&)>& call) { return codeOf(call); };
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/新建/")); }), 0);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/新建/")); }), 23);
        // As the netdisk page asks: the same folder without its closing "/".
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/新建")); }), 23);
        // Created without the closing slash and deleted with it: both spellings name the same
        // folder.
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/新建/内层")); }), 0);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.delDir(QStringLiteral("/新建/内层/")); }), 0);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/none/sub/")); }), 34);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/共享资源/mine/")); }), 27);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.createDir(QStringLiteral("/a:b/")); }), 23);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.moveFile(QStringLiteral("/说明.txt"), QStringLiteral("/新建/说明.txt")); }), 0);
        // The file was moved away by the step before, so its old path no longer exists and the
        // answer is 26.
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.moveFile(QStringLiteral("/说明.txt"), QStringLiteral("/新建/x.txt")); }), 26);
        QCOMPARE(code([](FileSystemHttpHelper& h) {
                     h.moveFile(QStringLiteral("/共享资源/教学视频.mp4"), QStringLiteral("/新建/v.mp4"));
                 }),
                 27);
        // Holds exactly the moved file, so the two refused moves left nothing behind.
        QCOMPARE(pathsOf(*list(QStringLiteral("/新建/"))), QStringList{"/新建/说明.txt"});
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.delFile(QStringLiteral("/共享资源/教学视频.mp4")); }), 27);
        QCOMPARE(code([](FileSystemHttpHelper& h) { h.delDir(QStringLiteral("/")); }), 17);

        // A batch of deletes ends once every answer is in, the refusal too.
        FileSystemHttpHelper helper;
        QSignalSpy finished(&helper, &FileSystemHttpHelper::deleteTaskFinished);
        // Set before the requests go out and equal to their number, three; one signal is expected
        // for the whole batch.
        helper.deleteTaskCount = 3;
        helper.delFile(QStringLiteral("/新建/说明.txt"));
        helper.delFile(QStringLiteral("/no such file.txt"));
        helper.delDir(QStringLiteral("/新建/"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // 34 shows that the folder itself is gone, so the refused delete in the middle did not
        // stop the one after it.
        QCOMPARE(list(QStringLiteral("/新建/"))->code, 34);
    }

    void conversionNotices()
    {
        QVERIFY(signInAs(kOtherStudentPhone));
        FileSystemNotifier notifier;
        QSignalSpy notices(&notifier, &FileSystemNotifier::fileStatusUpdated);
        // Of these three requests only the failed deck is accepted; the other two are refused with
        // 22 and 18.
        QCOMPARE(codeOf([](FileSystemHttpHelper& h) { h.transCode(QStringLiteral("/课件/讲义.pdf")); }), 22);
        QCOMPARE(codeOf([](FileSystemHttpHelper& h) { h.transCode(QStringLiteral("/课件/作业.docx")); }), 18);
        QCOMPARE(codeOf([](FileSystemHttpHelper& h) { h.transCode(QStringLiteral("/课件/损坏的课件.pptx")); }), 0);
        // Exactly two notices are expected, both for the accepted deck: status 4 when the
        // conversion starts, then 2 when it is done. The refused requests announce nothing.
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 2, 10000);
        const auto converting = notices[0].first().value<FileStatusInfo>();
        const auto converted = notices[1].first().value<FileStatusInfo>();
        QCOMPARE(converting.filePath, QStringLiteral("/课件/损坏的课件.pptx"));
        QCOMPARE(converting.transStatus, 4);
        // The result code of the earlier failure is expected to be back at 0 once the new
        // conversion begins.
        QCOMPARE(converting.transResultCode, 0);
        QCOMPARE(converted.transStatus, 2);
        QVERIFY(!converted.transUrl.isEmpty());
    }

    // Registration only announces a file, and 24 means that its bytes still have to be sent. The
    // reply repeats folder and name joined, even for a refusal: "/../etc" and "x.pdf" give
    // "/../etc/x.pdf".
    void registrations_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("filePath");
        // A digest of 32 hex digits, in small and capital letters on purpose, as both are
        // accepted.
        const QString md5 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
        QTest::newRow("not held") << "/" << "new.pdf" << md5 << 24 << "/new.pdf";
        QTest::newRow("into a folder") << "/课件" << "new.pdf" << md5 << 24 << "/课件/new.pdf";
        // No such folder is in the root listing, yet the registration is accepted, whereas
        // createDir under a missing parent is refused with 34.
        QTest::newRow("folder made") << "/截屏" << "shot.png" << md5 << 24 << "/截屏/shot.png";
        QTest::newRow("bad name") << "/" << "a?b.pdf" << md5 << 35 << "/a?b.pdf";
        QTest::newRow("shared folder") << "/共享资源" << "x.pdf" << md5 << 27 << "/共享资源/x.pdf";
        QTest::newRow("bad digest") << "/" << "x.pdf" << QStringLiteral("xyz") << 16 << "/x.pdf";
        QTest::newRow("bad folder") << "/../etc" << "x.pdf" << md5 << 16 << "/../etc/x.pdf";
    }

    void registrations()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, md5);
        QFETCH(int, code);
        QFETCH(QString, filePath);
        QVERIFY(signInAs(kTeacherPhone));
        FSUploadFileRequest request;
        request.upload_dir = folder;
        request.filename = name;
        request.md5 = md5;
        // No bytes are sent in this test, so the size and digest need not match a real file.
        request.file_size = 1234;
        const auto answer = ask<FSUploadFileResponse>(&FileSystemHttpHelper::uploadFileReply,
                                                      &FileSystemHttpHelper::uploadFileNetError,
                                                      [&](FileSystemHttpHelper& h) { h.uploadFile(request); });
        QCOMPARE(answer->code, code);
        QCOMPARE(answer->file_path, filePath);
    }

    // The whole way: list "/", upload a file, see the notices mark it uploaded, then converted.
    void uploadEndToEnd()
    {
        QVERIFY(signInAs(kStudentPhone));
        FileSystemTableModel model;
        QSignalSpy listed(&model, &FileSystemTableModel::pathChanged);
        model.cdRoot();
        QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
        // The shared folder, two folders and a text file. This needs the student's root to be
        // untouched by the tests before it.
        QCOMPARE(model.rowCount(), 4);

        const QString local = m_files.filePath(QStringLiteral("期中复习.pptx"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(700000, 'p') + "end") > 0);
        // Closed before the upload, so that the buffered bytes are on disk when the upload list
        // reads the file.
        file.close();

        FileSystemNotifier notifier;
        QSignalSpy notices(&notifier, &FileSystemNotifier::fileStatusUpdated);
        FileSystemUploadTableModel uploads;
        uploads.createConnections();
        QSignalSpy finished(&uploads, &FileSystemUploadTableModel::oneTaskFinished);
        uploads.addTask(QStringLiteral("/"), local);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(uploads.taskAt(0)->netPath(), QStringLiteral("/期中复习.pptx"));
        QVERIFY(uploads.taskAt(0)->isValid());

        // Uploaded, converting.
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() >= 1, 10000);
        const auto uploaded = notices[0].first().value<FileStatusInfo>();
        QCOMPARE(uploaded.filePath, QStringLiteral("/期中复习.pptx"));
        QCOMPARE(uploaded.uploadStatus, 2);
        QCOMPARE(uploaded.transStatus, 4);

        // The listing now holds it; the next notice marks its row converted.
        model.cdRoot();
        QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 2, 10000);
        // The row is looked up by path, since its place depends on the order of the listing.
        int row = -1;
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.itemAt(r)->path == QStringLiteral("/期中复习.pptx"))
                row = r;
        }
        QVERIFY(row >= 0);
        QCOMPARE(model.itemAt(row)->uploadStatus, 2);
        // 700,003 bytes divided by 1024 is about 683.6, but the expected text is "683.0KB": the
        // fraction is dropped before the number is formatted.
        QCOMPARE(model.itemAt(row)->sizeText, QStringLiteral("683.0KB"));
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 2, 10000);
        const auto converted = notices[1].first().value<FileStatusInfo>();
        QCOMPARE(converted.transStatus, 2);
        // Read only after the second notice has arrived. The third column carries the status and
        // shows no text once the file is converted.
        QCOMPARE(model.data(model.index(row, 2), FileSystemTableModel::TransStatusRole).toUInt(), 2u);
        QCOMPARE(model.data(model.index(row, 2), Qt::DisplayRole).toString(), QString());

        // Registered again with the same bytes: the drive holds it already.
        QSignalSpy again(&uploads, &FileSystemUploadTableModel::oneTaskFinished);
        // Still reported as finished, but the log line checked below stays at one, so the bytes
        // were not sent a second time.
        uploads.addTask(QStringLiteral("/"), local);
        QTRY_COMPARE_WITH_TIMEOUT(again.count(), 1, 10000);
        QVERIFY(m_service.log().count("upload of uid 20001 stored") == 1);
    }

    // The service has no room for a file: its transfer fails, its row in the upload list offers
    // a retry as after a network error, and nothing of it reaches the drive. Once there is room
    // again, the retry sends the whole file.
    void refusedUploadIsRetried()
    {
        // The test needs to mount a small volume, so it is skipped where that is not possible.
        VX_SKIP_WITHOUT_MOUNTS();
        QVERIFY(signInAs(kTeacherPhone));
        const QString local = m_files.filePath(QStringLiteral("讲义全本.pdf"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Far more than the volume below holds, and more than a socket's buffers take at once.
        QVERIFY(file.write(QByteArray(3 * 1024 * 1024, 'r')) > 0);
        file.close();

        // The volume covers the service's upload folder and holds 256 KiB, against a file of 3
        // MiB. The service keeps the same path and simply runs out of room.
        QVERIFY(VX::Test::mountSmallVolume(m_uploads.path(), "256k", VX::Test::VolumeStart::Empty));
        bool mounted = true;
        // A failed check returns from the test at once; the guard then still removes the volume,
        // which would otherwise cover the upload folder for the tests that follow. The flag keeps
        // it from unmounting again after the normal unmount below.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                VX::Test::unmountSmallVolume(m_uploads.path());
        });
        FileSystemUploadTableModel uploads;
        uploads.createConnections();
        // Row 0 is the only task in this list, so just the column and the role vary.
        const auto cell = [&uploads](int column, int role) { return uploads.data(uploads.index(0, column), role); };
        uploads.addTask(QStringLiteral("/"), local);
        // Waits for the task to turn invalid, as oneTaskFinished is relied on only for the
        // successful retry.
        QTRY_VERIFY_WITH_TIMEOUT(!uploads.taskAt(0)->isValid(), 20000);
        QCOMPARE(uploads.taskAt(0)->errorType(), int(UploadErrorNetwork));
        QCOMPARE(cell(FileSystemUploadTableModel::ColumnSize, Qt::DisplayRole).toString(), QStringLiteral("网络错误，请重试"));
        // Column 0 offers its action through the role after Qt::UserRole; here it has to be the
        // retry.
        QCOMPARE(cell(0, Qt::UserRole + 1).toInt(), int(FileSystemUploadTableModel::ActionRetry));
        QVERIFY2(m_service.log().contains("not stored"), m_service.log().right(2000).constData());
        auto root = list(QStringLiteral("/"));
        QVERIFY(root);
        // A transfer that broke off must leave no record in the drive, or the file would be listed
        // without its bytes.
        QVERIFY(!fileIn(*root, QStringLiteral("/讲义全本.pdf")));

        // Unmounting uncovers the folder underneath, which has room for the file.
        VX::Test::unmountSmallVolume(m_uploads.path());
        mounted = false;
        // Attached after the failure, so it can only count the retry.
        QSignalSpy finished(&uploads, &FileSystemUploadTableModel::oneTaskFinished);
        uploads.retryTask(0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(uploads.taskAt(0)->isValid());
        QCOMPARE(cell(FileSystemUploadTableModel::ColumnPercent, Qt::DisplayRole).toString(), QStringLiteral("100%"));
        root = list(QStringLiteral("/"));
        QVERIFY(root);
        const FSFileResponse* stored = fileIn(*root, QStringLiteral("/讲义全本.pdf"));
        QVERIFY(stored);
        const Fetched back = fetch(stored->fileurl, QByteArray(), &m_user);
        // Read back from the drive: the full 3,145,728 bytes show that the retry began anew and
        // did not carry on from the broken part.
        QCOMPARE(back.body.size(), 3 * 1024 * 1024);
    }

    // An upload slot is the signed-in user's: a tracking record naming someone else is refused,
    // as is a request that names a user without signing in; an accepted one lands in the
    // signed-in user's drive.
    void uploadSlotIsTheSignedInUsers_data()
    {
        QTest::addColumn<QString>("sign");    // "own", "none" or "forged"
        QTest::addColumn<QString>("bodyUid"); // "own", "other" or "" (none)
        QTest::addColumn<int>("code");
        // 27 refuses a signed-in user who names somebody else, 1 a request without a sign-in and 3
        // a wrong token.
        QTest::newRow("own uid") << "own" << "own" << 0;
        QTest::newRow("no uid in the body") << "own" << "" << 0;
        QTest::newRow("someone else's uid") << "own" << "other" << 27;
        QTest::newRow("a uid without a sign-in") << "none" << "other" << 1;
        QTest::newRow("forged token") << "forged" << "other" << 3;
    }

    // The way of an upload by hand: register the file, ask for a slot, send the bytes with the
    // slot's token, then close with fetch_meta. The refused rows stop after the second step and
    // check that nothing was stored.
    void uploadSlotIsTheSignedInUsers()
    {
        QFETCH(QString, sign);
        QFETCH(QString, bodyUid);
        QFETCH(int, code);
        const SignedIn student =
            m_service.signIn(kOtherStudentPhone, LocalServiceProcess::demoAccount(kOtherStudentPhone).value("password").toString());
        const SignedIn teacher =
            m_service.signIn(kTeacherPhone, LocalServiceProcess::demoAccount(kTeacherPhone).value("password").toString());
        QVERIFY(student.uid && teacher.uid);
        // The row's name is part of the bytes, so digest and file name differ from row to row and
        // no row finds its file already stored by an earlier one.
        const QByteArray bytes = QByteArray("slot ") + QTest::currentDataTag() + QByteArray(3000, 's');
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        const QString name = QStringLiteral("slot-%1.pdf").arg(QString::fromLatin1(md5.left(8).toLatin1()));
        // The same path registered in both drives: only the signed-in user's may receive it.
        for (const SignedIn* user : {&student, &teacher}) {
            QCOMPARE(m_service.post(QStringLiteral("/netdisk/upload_file"),
                                    {{QStringLiteral("upload_dir"), QStringLiteral("/")}, {QStringLiteral("filename"), name},
                                     {QStringLiteral("md5"), md5}, {QStringLiteral("file_size"), double(bytes.size())}},
                                    user)
                         .value(QLatin1String("file_path")).toString(),
                     QLatin1Char('/') + name);
        }
        QList<QPair<QByteArray, QByteArray>> headers{{"X-Vorda-Filepath", ("/" + name).toUtf8()}};
        // For "none" neither branch runs, so the request goes out with the path as its only
        // header.
        if (sign == QLatin1String("own"))
            headers << qMakePair(QByteArray("vx-uid"), QByteArray::number(student.uid))
                    << qMakePair(QByteArray("vx-token"), student.token.toLatin1());
        else if (sign == QLatin1String("forged"))
            headers << qMakePair(QByteArray("vx-uid"), QByteArray::number(student.uid))
                    << qMakePair(QByteArray("vx-token"), QByteArray("not-a-token"));
        QJsonObject ask{{QStringLiteral("file_key"), name}, {QStringLiteral("size"), double(bytes.size())}};
        if (!bodyUid.isEmpty())
            ask.insert(QStringLiteral("uid"), double(bodyUid == QLatin1String("own") ? student.uid : teacher.uid));
        const QByteArray refusedLine = "upload slot refused";
        // Earlier rows may have logged the same line, so the wait below is for one more than the
        // count taken here.
        const int refusedBefore = m_service.log().count(refusedLine);
        const QJsonObject answer = m_service.postBytes(QStringLiteral("/filesys/ask_auth"),
                                                       QJsonDocument(ask).toJson(QJsonDocument::Compact), headers);
        // The default of -1 keeps an answer without a code from passing as 0.
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), code);
        const QByteArray token = answer.value(QLatin1String("token")).toString().toLatin1();
        // Asks for the file with that user's own sign-in, so the question always concerns that
        // user's drive.
        const auto holds = [&](const SignedIn& user) {
            return m_service.post(QStringLiteral("/netdisk/file"), {{QStringLiteral("filepath"), QLatin1Char('/') + name}}, &user)
                       .value(QLatin1String("code")).toInt(-1) == 0;
        };
        if (code != 0) {
            QVERIFY(token.isEmpty());
            // The forged token is turned away with 3, and no refusal line is waited for in that
            // case.
            if (code == 27 || code == 1)
                QVERIFY(m_service.waitForLog(refusedLine, refusedBefore + 1));
            QVERIFY(!holds(teacher));
            return;
        }
        // The token alone identifies the two requests that follow; they carry neither uid nor
        // sign-in.
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_service.postBytes(QStringLiteral("/upload"), bytes, {{"X-Upload-Token", token}})
                     .value(QLatin1String("code")).toInt(-1), 0);
        QCOMPARE(m_service.postBytes(QStringLiteral("/filesys/fetch_meta"), QByteArray(), {{"X-Upload-Token", token}})
                     .value(QLatin1String("code")).toInt(-1),
                 0);
        // Polled, because the record may appear a little after the last answer.
        QTRY_VERIFY_WITH_TIMEOUT(holds(student), 10000);
        QVERIFY(!holds(teacher));
    }

    // An uploaded file (a screenshot of a student's) goes, as uploaded, to its owner, and to
    // the members of a class only once its owner put it on that class's board; a classmate who
    // puts it there himself gets nothing by that.
    void uploadedFilesGoOnlyToTheirClass_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shownBy"); // who put it on the board before: nobody, a classmate, its owner
        QTest::addColumn<int>("status");
        // The order of these rows matters. They share one uploaded picture, and what is put on the
        // board stays known to the service, so the "never shown" rows have to run before the ones
        // that place it. 403 is for a signed-in user without a right to the file, 401 for no valid
        // sign-in.
        QTest::newRow("owner") << kStudentPhone << QString() << 200;
        QTest::newRow("classmate, never shown") << kOtherStudentPhone << QString() << 403;
        QTest::newRow("teacher of the class, never shown") << kTeacherPhone << QString() << 403;
        QTest::newRow("classmate who put it on the board") << kOtherStudentPhone << kOtherStudentPhone << 403;
        QTest::newRow("teacher, after the classmate put it on the board") << kTeacherPhone << kOtherStudentPhone << 403;
        QTest::newRow("teacher of the class") << kTeacherPhone << kStudentPhone << 200;
        QTest::newRow("classmate") << kOtherStudentPhone << kStudentPhone << 200;
        QTest::newRow("assistant of the class") << "13800000002" << kStudentPhone << 200;
        QTest::newRow("teacher of another class") << "13800000004" << kStudentPhone << 403;
        QTest::newRow("nobody signed in") << QString() << kStudentPhone << 401;
        QTest::newRow("forged token") << "forged" << kStudentPhone << 401;
    }

    void uploadedFilesGoOnlyToTheirClass()
    {
        QFETCH(QString, phone);
        QFETCH(QString, shownBy);
        QFETCH(int, status);
        QString url;
        QByteArray bytes;
        QVERIFY(uploadedPicture(&url, &bytes));
        // The owner's and the "never shown" rows leave the board alone, so the answer depends on
        // the drive only.
        if (!shownBy.isEmpty())
            QVERIFY(putOnBoard(shownBy, url));
        SignedIn user;
        if (phone == QLatin1String("forged")) {
            user = SignedIn{20001u, QStringLiteral("not-a-token")};
        } else if (!phone.isEmpty()) {
            user = m_service.signIn(phone, LocalServiceProcess::demoAccount(phone).value("password").toString());
            QVERIFY(user.uid != 0);
        }
        // No user at all differs from a wrong one: the null pointer sends no sign-in headers, the
        // forged user sends a real uid with a bad token.
        const Fetched whole = fetch(url, QByteArray(), phone.isEmpty() ? nullptr : &user);
        QCOMPARE(whole.status, status);
        if (status != 200) {
            // The picture's first 64 bytes serve as its fingerprint, so a refusal that still
            // carried the file would be noticed.
            QVERIFY(!whole.body.contains(bytes.left(64)));
            return;
        }
        QCOMPARE(whole.type, QByteArray("image/png"));
        QCOMPARE(whole.body, bytes);
        // 10 to 49 with both ends included is 40 bytes from offset 10.
        const Fetched part = fetch(url, "bytes=10-49", &user);
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, bytes.mid(10, 40));
    }

    // Addresses beside the uploaded file's: nothing of it, and nothing outside the drive.
    void uploadedFileAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        const QString name = QStringLiteral("/截图/截图-1.png");
        // Without the "drive:" part there is no owner to look under, so the address leads nowhere.
        QTest::newRow("without its owner") << "/files" + name << 404;
        // Another owner's drive is not the requester's to ask about, there or not.
        QTest::newRow("under another owner") << "/files/drive:20002" + name << 403;
        QTest::newRow("owner unknown") << "/files/drive:99999" + name << 404;
        // 99999999999 exceeds 4294967295, the largest 32-bit value. It has to be refused as
        // unknown, not cut down to some other owner's number.
        QTest::newRow("owner beyond 32 bits") << "/files/drive:99999999999" + name << 404;
        QTest::newRow("owner not a number") << "/files/drive:abc" + name << 404;
        // Resolved, this would be the address of the real picture, so the 404 shows that ".." is
        // refused and not followed.
        QTest::newRow("dot dot") << "/files/drive:20001/截图/../截图/截图-1.png" << 404;
        QTest::newRow("encoded dot dot") << "/files/drive:20001/%2E%2E/%2E%2E/etc/passwd" << 404;
        QTest::newRow("folder") << "/files/drive:20001/截图/" << 404;
        QTest::newRow("not there") << "/files/drive:20001/截图/none.png" << 404;
    }

    void uploadedFileAddresses()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QString url;
        QByteArray bytes;
        QVERIFY(uploadedPicture(&url, &bytes));
        const SignedIn owner = m_service.signIn(kStudentPhone, LocalServiceProcess::demoAccount(kStudentPhone)
                                                                   .value("password")
                                                                   .toString());
        // The owner signs in, so a refusal comes from the address and not from a missing right.
        // The raw request is needed because a URL class could resolve the ".." rows before sending
        // them.
        const Fetched got = rawGet(m_service.httpAuthority(), address, owner);
        QCOMPARE(got.status, status);
        QVERIFY(!got.body.contains(bytes.left(64)));
    }

    // The drive's demo picture shows the demo diagram to the owner's class once the teacher put
    // it on the board (and to the supervisor watching the live class), and to nobody else; the
    // rest of the teacher's drive stays his.
    void demoPictureOfTheDrive()
    {
        QVERIFY(signInAs(kTeacherPhone));
        const auto lessons = list(QStringLiteral("/课件/"));
        QVERIFY(lessons);
        const FSFileResponse* picture = fileIn(*lessons, QStringLiteral("/课件/示意图.png"));
        const FSFileResponse* handout = fileIn(*lessons, QStringLiteral("/课件/讲义.pdf"));
        QVERIFY(picture && handout);
        const SignedIn student = m_service.signIn(kStudentPhone, LocalServiceProcess::demoAccount(kStudentPhone)
                                                                    .value("password")
                                                                    .toString());
        // Checked before the picture is placed, so the 200 below can only come from placing it. No
        // earlier test may put this picture on the board.
        QCOMPARE(fetch(picture->fileurl, QByteArray(), &student).status, 403);
        QVERIFY(putOnBoard(kTeacherPhone, picture->fileurl));
        const Fetched shown = fetch(picture->fileurl, QByteArray(), &student);
        QCOMPARE(shown.status, 200);
        QCOMPARE(shown.type, QByteArray("image/png"));
        const QImage diagram = QImage::fromData(shown.body);
        QCOMPARE(diagram.size(), QSize(400, 280));
        // One pixel of a known colour shows that the diagram was really drawn, which its size
        // alone would not.
        QCOMPARE(diagram.pixelColor(120, 140), QColor(240, 140, 30));
        const QString supervisorPhone = QStringLiteral("13800000003");
        const SignedIn supervisor =
            m_service.signIn(supervisorPhone, LocalServiceProcess::demoAccount(supervisorPhone).value("password").toString());
        QCOMPARE(fetch(picture->fileurl, QByteArray(), &supervisor).status, 200);
        const QString other = QStringLiteral("13800000004");
        const SignedIn stranger = m_service.signIn(other, LocalServiceProcess::demoAccount(other).value("password").toString());
        QCOMPARE(fetch(picture->fileurl, QByteArray(), &stranger).status, 403);
        QCOMPARE(fetch(picture->fileurl).status, 401);
        // The teacher's handout was never shown.
        QCOMPARE(fetch(handout->fileurl, QByteArray(), &student).status, 403);
    }

    // The client's own download sends the sign-in to the service, so a member gets the picture.
    void clientDownloadsAClassmatesPicture()
    {
        QString url;
        QByteArray bytes;
        QVERIFY(uploadedPicture(&url, &bytes));
        QVERIFY(putOnBoard(kStudentPhone, url));
        // Comes after uploadedPicture, which may itself sign the client in as the student. The
        // download has to run as the classmate.
        QVERIFY(signInAs(kOtherStudentPhone));
        const QString target = m_files.filePath(QStringLiteral("fetched.png"));
        DownloadHelper download;
        QSignalSpy done(&download, &DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy failed(&download, &DownloadHelper::signal_downloadFileNetError);
        download.DownloadFile(url, target);
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !failed.isEmpty(), 10000);
        QVERIFY(failed.isEmpty());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

private:
    // Empty until the picture has been uploaded; uploadedPicture uses this to tell whether the
    // work is still to be done.
    QString m_pictureUrl;
    QByteArray m_pictureBytes;
    int m_objectsPut = 0;

    // Members in the live class, each entered once and kept there for the test's run: a member
    // entering again at once could find its earlier connection still holding its place.
    std::map<QString, std::unique_ptr<VX::Test::RoomClient>> m_inClass;

    // Brings the account into the live class, or returns the member already there. It is null when
    // a step fails, and as nothing is stored then, the next call tries again from the start.
    VX::Test::RoomClient* inClass(const QString& phone)
    {
        // The reference stays valid although the call for the teacher below may add an entry to
        // the same map, because inserting into a std::map does not move its elements.
        std::unique_ptr<VX::Test::RoomClient>& member = m_inClass[phone];
        if (member)
            return member.get();
        const SignedIn user = m_service.signIn(phone, LocalServiceProcess::demoAccount(phone).value("password").toString());
        auto entering = std::make_unique<VX::Test::RoomClient>();
        // The member counts as entered only when its board is in step: the room is joined, the
        // connection stands and the graph sync has reported complete.
        if (entering->enter(user.uid, kLiveRoom, m_service.roomConnection(user, kLiveRoom)) != 0
            || entering->waitConnected() != 0 || !entering->waitForEvent([](const OrvixSdk::RoomEvent& ev) {
                   return ev.kind == OrvixSdk::RoomEventKind::GraphSync && ev.a == OrvixSdk::SYNC_STATUS_COMPLETE;
               }))
            return nullptr;
        // A student draws with the pen the teacher gives it.
        if (phone != kTeacherPhone) {
            // This calls the method again just once, since the teacher's own entry skips this
            // block.
            VX::Test::RoomClient* teacher = inClass(kTeacherPhone);
            // The order is needed: the teacher first sees the student join, then gives the pen,
            // and the student waits for the event with its own uid and the pen switched on.
            // Drawing sooner could come before the right to do so.
            if (!teacher || !teacher->waitForEvent([&](const OrvixSdk::RoomEvent& ev) {
                    return ev.kind == OrvixSdk::RoomEventKind::AddUser && ev.user.uid == user.uid;
                })
                || teacher->transport().userControl(OrvixSdk::USER_CONTROL_SET_STATE, user.uid, OrvixSdk::USER_STATE_PEN) != 0
                || !entering->waitForEvent([&](const OrvixSdk::RoomEvent& ev) {
                       return ev.kind == OrvixSdk::RoomEventKind::UserState && ev.a == user.uid
                           && ev.b == OrvixSdk::USER_STATE_PEN && ev.c == 1;
                   }))
                return nullptr;
        }
        // Stored only after the last step, so a half-entered member is not reused.
        member = std::move(entering);
        return member.get();
    }

    // The member puts a picture of that address on the live class's board, as its board does;
    // true once another member in the class has it.
    bool putOnBoard(const QString& phone, const QString& address)
    {
        // Somebody other than the placing member has to watch: the other student when the student
        // places, otherwise the student.
        const QString watcherPhone = phone == kStudentPhone ? kOtherStudentPhone : kStudentPhone;
        VX::Test::RoomClient* placing = inClass(phone);
        // The watcher enters before the picture is placed, so it can receive the change as an
        // event of its own.
        VX::Test::RoomClient* watching = inClass(watcherPhone);
        if (!placing || !watching)
            return false;
        VX::BoardPictureSyncEvent picture;
        picture.cw_id = 1;
        // The counter gives a new id for each picture, 0x101 and then 0x102, so two placements do
        // not share a key.
        picture.object_id = qint16(0x100 + ++m_objectsPut);
        picture.creator_id = LocalServiceProcess::demoAccount(phone).value("uid").toVariant().toUInt();
        picture.width = 400;
        picture.height = 280;
        picture.path = address;
        const quint32 key = VX::KVKeyPlan::boardObjectKey(quint16(picture.object_id));
        // Success needs both the accepted write and the watcher's event for this very key. The key
        // is new each time, so an event of an earlier picture cannot be taken for it.
        return placing->transport().kvSet(key, VX::serializeSyncCmd(picture).toStdString()) == 0
            && watching->waitForEvent([key](const OrvixSdk::RoomEvent& ev) {
                   return ev.kind == OrvixSdk::RoomEventKind::KVOp && ev.a == OrvixSdk::KV_OPERATION_SET && ev.b == key;
               });
    }

    // A picture uploaded by the student into the screenshot folder, once.
    bool uploadedPicture(QString* url, QByteArray* bytes)
    {
        // Later calls reuse the first upload and leave the client's sign-in as it is; only the
        // first signs in as the student.
        if (m_pictureUrl.isEmpty()) {
            if (!signInAs(kStudentPhone))
                return false;
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(QColor(12, 200, 90));
            const QString local = m_files.filePath(QStringLiteral("截图-1.png"));
            if (!picture.save(local))
                return false;
            FileSystemUploadTableModel uploads;
            uploads.createConnections();
            QSignalSpy finished(&uploads, &FileSystemUploadTableModel::oneTaskFinished);
            uploads.addTask(QStringLiteral("/截图/"), local);
            // wait returns false when no signal comes in time. The validity check then covers a
            // task that ended with an error.
            if (!finished.wait(VX::Test::scaledTimeout(20000)) || !uploads.taskAt(0)->isValid())
                return false;
            const auto listing = list(QStringLiteral("/截图/"));
            // The address is taken from the drive's listing, as a client would get it, and not put
            // together here.
            const FSFileResponse* file = listing ? fileIn(*listing, QStringLiteral("/截图/截图-1.png")) : nullptr;
            QFile body(local);
            if (!file || !body.open(QIODevice::ReadOnly))
                return false;
            // Saved only after the other steps have succeeded, so a failed attempt leaves the
            // address empty and the next call uploads again.
            m_pictureUrl = file->fileurl;
            m_pictureBytes = body.readAll();
        }
        *url = m_pictureUrl;
        *bytes = m_pictureBytes;
        return true;
    }
};

// The moc code for the class above has to be included after it, as the class is defined in this
// source file.
VX_MOUNT_TEST_MAIN(QApplication, TstLocalServiceDrive)
#include "tst_localservicedrive.moc"
