// The cloud drive: listings, one file's record, folders, deletes, moves,
// conversions and the registration of uploads, over the drive of the signed-in
// user. Status changes go to the owner as notice 119.
//
// File bodies. A file of a user's drive is offered under
// "/files/drive:<owner uid><path>" and served only to a signed-in member who
// may see it: its owner, or, once the owner placed that file in a class (on a
// board or as a courseware, as the room took it: driveplacements.h), a member
// of that class or a supervisor watching it while it is live. An uploaded
// file is served as it was uploaded; the demo content the drive starts with
// has no body of its own and is answered with the demo body of its kind. The shared folder's files, and
// the courses' main courseware, are offered under "/files<path>" to anyone,
// with the demo body of their kind.

#include "localservice/api/apicontext.h"
#include "localservice/driveplacements.h"
#include "localservice/keptfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <initializer_list>
#include <memory>

#include <unistd.h>

namespace LocalService {

namespace {

constexpr int kFileStatusNotice = 119;
constexpr int kAskedConversionTimes = 3;
// A body is sent in pieces of this size.
constexpr qint64 kBodyChunk = 64 * 1024;

QString messageOf(int code)
{
    switch (code) {
    case DriveOk:
        return QStringLiteral("ok");
    case DriveInvalidParam:
        return QStringLiteral("参数有误");
    case DriveCannotRemove:
        return QStringLiteral("根目录不能删除");
    case DriveConvertState:
        return QStringLiteral("该文件现在不能转码");
    case DriveNoNeedToConvert:
        return QStringLiteral("该文件无需转码");
    case DriveInvalidDirName:
        return QStringLiteral("文件夹名称无效或已存在");
    case DriveFileNotHeld:
        return QStringLiteral("服务器上没有该文件，请上传");
    case DriveNotFound:
        return QStringLiteral("文件或文件夹不存在");
    case DrivePermissionDenied:
        return QStringLiteral("共享文件夹只读");
    case DriveInvalidDir:
        return QStringLiteral("文件夹不存在");
    case DriveInvalidFileName:
        return QStringLiteral("文件名无效");
    case DriveNotKept:
        return QStringLiteral("云盘的改动未能保存：%1").arg(DemoDrive::lastNotKeptReason());
    case DriveFull:
        return DemoDrive::lastFullReason();
    default:
        return QStringLiteral("请求被拒绝");
    }
}

// The address files are offered under: the one the client reached the service by.
QString baseUrl(const httplib::Request& request)
{
    static const QRegularExpression hostText(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$"));
    const QString host = QString::fromStdString(request.get_header_value("Host"));
    return QStringLiteral("http://") + (hostText.match(host).hasMatch() ? host : QStringLiteral("127.0.0.1"));
}

bool hasSuffix(const QString& path, std::initializer_list<const char*> suffixes)
{
    for (const char* suffix : suffixes) {
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

const std::initializer_list<const char*> kVideoSuffixes{".mp4", ".mov", ".avi", ".flv", ".wmv", ".webm"};
const std::initializer_list<const char*> kAudioSuffixes{".mp3", ".wav", ".aac", ".m4a"};
const std::initializer_list<const char*> kPictureSuffixes{".png", ".jpg", ".jpeg", ".gif", ".bmp"};

// The demo file that stands for a drive file's body, by its kind; empty for kinds without one:
// documents the demo PDF, board data files the demo board, video and audio the demo clips,
// pictures the demo diagram.
QString demoBodyOf(const QString& path)
{
    if (hasSuffix(path, {".pdf"}))
        return QStringLiteral("lesson.pdf");
    if (hasSuffix(path, {".bs"}))
        return QStringLiteral("board.bs");
    if (hasSuffix(path, kVideoSuffixes))
        return QStringLiteral("demo.mp4");
    if (hasSuffix(path, kAudioSuffixes))
        return QStringLiteral("demo.mp3");
    if (hasSuffix(path, kPictureSuffixes))
        return QStringLiteral("diagram.png");
    return QString();
}

// The type a body is sent with. Anything not named here goes out as bytes, so an uploaded
// page or script is never run as the service's own.
const char* contentTypeOf(const QString& path)
{
    static const std::initializer_list<std::pair<const char*, const char*>> types{
        {".pdf", "application/pdf"}, {".mp4", "video/mp4"},  {".mp3", "audio/mpeg"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".bmp", "image/bmp"},
    };
    for (const auto& type : types) {
        if (path.endsWith(QLatin1String(type.first), Qt::CaseInsensitive))
            return type.second;
    }
    return "application/octet-stream";
}

bool isMd5Hex(const QString& text)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    return md5.match(text).hasMatch();
}

// Uploaded bodies are kept by their MD5 beside the uploads: a file keeps its body through moves,
// and the same bytes uploaded again are one body.
QString bodyPathOf(const ApiContext& api, const QString& md5)
{
    return QDir(api.state.uploadDir()).filePath(QStringLiteral("drive/") + md5);
}

// The address of a file's body: a file of the shared folder as it is, any other under its owner.
QString fileUrlOf(const DriveEntry& entry, quint32 owner, const QString& base)
{
    if (entry.isPublic)
        return base + QStringLiteral("/files") + entry.path;
    return base + QStringLiteral("/files/drive:") + QString::number(owner) + entry.path;
}

// The drive's URLs only name where the files would be, except that converted documents and
// slide decks are the demo courseware's PDF, deck page and packages (a zip package plays the
// HTML game), and converted video and audio the demo clips. Of the files' own bodies the drive
// serves its PDFs (the demo PDF), board data files (the demo board) and media (the demo clips),
// under their file URLs.
QJsonObject fileRecord(const DriveEntry& entry, quint32 owner, const QString& base)
{
    const bool converted = entry.transStatus == 2;
    const bool document = hasSuffix(entry.path, {".doc", ".docx"});
    const bool deck = hasSuffix(entry.path, {".ppt", ".pptx", ".pptm", ".zip"});
    const bool media = hasSuffix(entry.path, kVideoSuffixes) || hasSuffix(entry.path, kAudioSuffixes);
    QString transUrl;
    if (converted)
        transUrl = document ? base + QStringLiteral("/courseware/lesson.pdf")
                   : deck   ? base + QStringLiteral("/courseware/deck.html")
                   : media  ? base + QStringLiteral("/courseware/") + demoBodyOf(entry.path)
                            : base + QStringLiteral("/converted") + entry.path;
    const QString package = hasSuffix(entry.path, {".zip"}) ? QStringLiteral("/courseware/game.zip")
                                                            : QStringLiteral("/courseware/deck.zip");
    return QJsonObject{
        {QStringLiteral("fileurl"), fileUrlOf(entry, owner, base)},
        {QStringLiteral("filepath"), entry.path},
        {QStringLiteral("transurl"), transUrl},
        {QStringLiteral("trans_status"), entry.transStatus},
        {QStringLiteral("create_time"), double(entry.createTime)},
        {QStringLiteral("file_size"), double(entry.size)},
        {QStringLiteral("upload_status"), entry.uploadStatus},
        {QStringLiteral("trans_result_code"), entry.transResultCode},
        {QStringLiteral("trans_zip_url"), converted && deck ? base + package : QString()},
        {QStringLiteral("public"), entry.isPublic},
    };
}

QJsonObject statusNotice(const DriveEntry& entry, quint32 owner, const QString& base)
{
    const QJsonObject record = fileRecord(entry, owner, base);
    return QJsonObject{
        {QStringLiteral("filepath"), entry.path},
        {QStringLiteral("trans_status"), entry.transStatus},
        {QStringLiteral("upload_status"), entry.uploadStatus},
        {QStringLiteral("trans_result_code"), entry.transResultCode},
        {QStringLiteral("trans_url"), record.value(QLatin1String("transurl"))},
        {QStringLiteral("trans_result_msg"), entry.transResultMsg},
        {QStringLiteral("trans_zip_url"), record.value(QLatin1String("trans_zip_url"))},
    };
}

void notify(ApiContext& api, quint32 uid, const DriveEntry& entry, const QString& base)
{
    if (!api.state.pushToUser)
        return;
    const bool reached = api.state.pushToUser(
        uid, kFileStatusNotice, QJsonDocument(statusNotice(entry, uid, base)).toJson(QJsonDocument::Compact));
    api.log(QStringLiteral("netdisk notice to uid %1: %2 upload %3 conversion %4%5")
                .arg(uid)
                .arg(entry.path)
                .arg(entry.uploadStatus)
                .arg(entry.transStatus)
                .arg(reached ? QString() : QStringLiteral(", not reached")));
}

// Ends a conversion after delayMs and announces it; nothing when it ended before.
void finishLater(ApiContext& api, quint32 uid, const QString& path, const QString& base, int delayMs)
{
    ApiContext* context = &api;
    auto finish = [context, uid, path, base] {
        DriveEntry done;
        if (context->state.drive().finishConversion(uid, path, &done))
            notify(*context, uid, done, base);
    };
    if (api.state.runLater)
        api.state.runLater(delayMs, finish);
    else
        finish();
}

// Announces a file converting now and, after the drive's conversion time, converted.
void announceConversion(ApiContext& api, quint32 uid, const DriveEntry& entry, const QString& base)
{
    notify(api, uid, entry, base);
    finishLater(api, uid, entry.path, base, api.state.convertMs);
}

// The signed-in user and the request's object; false with the refusal written.
bool takeRequest(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                 const DemoAccount** user, QJsonObject* body)
{
    *user = signedInUser(api, request, response);
    if (!*user)
        return false;
    if (!requestObject(request, body)) {
        replyCode(response, DriveInvalidParam, messageOf(DriveInvalidParam));
        return false;
    }
    return true;
}

QString text(const QJsonObject& body, const char* key) { return body.value(QLatin1String(key)).toString(); }

void replyDrive(httplib::Response& response, int code) { replyCode(response, code, messageOf(code)); }

void listing(ApiContext& api, const httplib::Request& request, httplib::Response& response)
{
    const DemoAccount* user = nullptr;
    QJsonObject body;
    if (!takeRequest(api, request, response, &user, &body))
        return;
    const QString folder = text(body, "cd_dir");
    QVector<DriveEntry> entries;
    bool isPublic = false;
    const int code = api.state.drive().list(user->uid, folder, &entries, &isPublic);
    if (code != DriveOk)
        return replyDrive(response, code);
    const QString base = baseUrl(request);
    QJsonArray dirs;
    QJsonArray files;
    for (const DriveEntry& entry : qAsConst(entries)) {
        if (entry.folder) {
            dirs.append(QJsonObject{{QStringLiteral("dir"), entry.path},
                                    {QStringLiteral("create_time"), double(entry.createTime)},
                                    {QStringLiteral("public"), entry.isPublic}});
        } else {
            files.append(fileRecord(entry, user->uid, base));
        }
    }
    replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                    {QStringLiteral("msg"), messageOf(DriveOk)},
                                    {QStringLiteral("cd_dir"), folder},
                                    {QStringLiteral("public"), isPublic},
                                    {QStringLiteral("dirs"), dirs},
                                    {QStringLiteral("files"), files}});
}

// The body of an upload goes to its place by MD5 (a second name of the stored file, or a copy
// where the folder cannot link); false when it cannot be kept. The MD5 is that of the bytes the
// slot stored, so the stored file takes the name even where one stands: a body kept there
// earlier under a name it did not hash to never outlives the genuine one.
bool keepBody(ApiContext& api, const ServiceState::Upload& upload, const QString& md5)
{
    const QString target = bodyPathOf(api, md5);
    const QString stored = QDir(api.state.uploadDir()).filePath(upload.storedName);
    if (upload.storedName.isEmpty() || !KeptFile::makeFolder(QFileInfo(target).absolutePath()))
        return false;
    const QString next = target + QStringLiteral(".new-") + ServiceState::randomHex(8);
    const bool placed = ::link(QFile::encodeName(stored).constData(), QFile::encodeName(next).constData()) == 0
                        || (QFile::copy(stored, next) && KeptFile::syncFile(KeptFile::local(next)));
    if (placed && KeptFile::rename(KeptFile::local(next), KeptFile::local(target)))
        return true;
    QFile::remove(next);
    api.log(QStringLiteral("upload of uid %1 not kept for the drive: %2").arg(upload.uid).arg(upload.netPath));
    return false;
}

void refuseFile(httplib::Response& response, int status, const char* why)
{
    response.status = status;
    response.set_content(why, "text/plain");
}

// Whether the caller may fetch that file of the owner's: the gate's drive-file rule.
bool mayFetch(const ServiceState& state, const AccessGate::Caller& caller, quint32 owner, const QString& path)
{
    AccessGate::Target target;
    target.owner = owner;
    target.path = path;
    return state.gate().mayReach(caller, AccessGate::Kind::DriveFile, target);
}

// One uploaded file of the owner's drive, streamed from its body.
void serveDriveFile(ApiContext& api, const httplib::Request& request, httplib::Response& response, quint32 owner,
                    const QString& path)
{
    AccessGate::Caller caller;
    const DemoAccount* user = signedInUser(api, request, response, &caller);
    if (!user)
        return refuseFile(response, 401, "sign-in needed");
    if (!DemoDrive::isFilePath(path) || !api.state.data().accountByUid(owner))
        return refuseFile(response, 404, "no such file");
    if (!mayFetch(api.state, caller, owner, path)) {
        api.log(QStringLiteral("file of uid %1 refused to uid %2").arg(owner).arg(user->uid));
        return refuseFile(response, 403, "not yours to fetch");
    }
    DriveEntry entry;
    if (api.state.drive().file(owner, path, &entry) != DriveOk)
        return refuseFile(response, 404, "no such file");
    // Byte ranges are answered by the server, so a player can seek in a stream.
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("X-Content-Type-Options", "nosniff");
    auto body = std::make_shared<QFile>(isMd5Hex(entry.md5) ? bodyPathOf(api, entry.md5) : QString());
    if (!isMd5Hex(entry.md5) || !body->open(QIODevice::ReadOnly)) {
        const QString demo = entry.md5.isEmpty() ? demoBodyOf(path) : QString();
        QByteArray bytes;
        if (demo.isEmpty() || !api.state.coursewareFile(demo, &bytes))
            return refuseFile(response, 404, "no such file");
        response.set_content(bytes.toStdString(), contentTypeOf(demo));
        return;
    }
    response.set_content_provider(size_t(body->size()), contentTypeOf(path),
                                  [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                      if (!body->seek(qint64(offset)))
                                          return false;
                                      const QByteArray chunk = body->read(qMin(qint64(length), kBodyChunk));
                                      if (chunk.isEmpty())
                                          return false;
                                      return sink.write(chunk.constData(), size_t(chunk.size()));
                                  });
}

} // namespace

int deliverToDrive(ApiContext& api, const ServiceState::Upload& upload, const httplib::Request& request)
{
    const QString md5 = QString::fromLatin1(upload.md5).toLower();
    if (!isMd5Hex(md5))
        return DriveOk;
    if (!keepBody(api, upload, md5))
        return DriveNotKept;
    DriveEntry entry;
    int code = DriveOk;
    if (!api.state.drive().completeUpload(upload.uid, upload.netPath, md5, upload.size, &entry, &code))
        return code == DriveNotFound ? int(DriveOk) : code;
    api.log(QStringLiteral("upload of uid %1 reached the drive: %2").arg(upload.uid).arg(upload.netPath));
    announceConversion(api, upload.uid, entry, baseUrl(request));
    return DriveOk;
}

void registerNetdiskRoutes(ApiContext& api)
{
    // Other names under "/files" are the photos' and gifts'.
    api.server.Get("/files/(.+)", [&api](const httplib::Request& request, httplib::Response& response) {
        static const QRegularExpression ownerForm(QStringLiteral("^drive:([0-9]{1,10})(/.*)$"));
        const QString path = QString::fromStdString(request.matches[1]);
        if (path.startsWith(QLatin1String("drive:"))) {
            const QRegularExpressionMatch owned = ownerForm.match(path);
            bool ok = false;
            const quint32 owner = owned.hasMatch() ? owned.captured(1).toUInt(&ok) : 0;
            serveDriveFile(api, request, response, ok ? owner : 0, owned.captured(2));
            return;
        }
        // The demo content: anyone may fetch it, as from a CDN. Pictures are only ever a
        // member's own, under their owner.
        if (!publishedFetch(api, request, response))
            return;
        const QString body = hasSuffix(path, kPictureSuffixes) ? QString() : demoBodyOf(path);
        QByteArray bytes;
        if (!DemoDrive::isFilePath(QLatin1Char('/') + path) || body.isEmpty()
            || !api.state.coursewareFile(body, &bytes))
            return refuseFile(response, 404, "no such file");
        // Byte ranges are answered by the server, so a player can seek in a stream.
        response.set_header("Accept-Ranges", "bytes");
        response.set_content(bytes.toStdString(), contentTypeOf(body));
    });
    api.server.Post("/netdisk/cd", [&api](const httplib::Request& request, httplib::Response& response) {
        listing(api, request, response);
    });
    // The folder itself decides whether it is the shared one, whatever "public" says.
    api.server.Post("/netdisk/cd_pc", [&api](const httplib::Request& request, httplib::Response& response) {
        listing(api, request, response);
    });

    api.server.Post("/netdisk/file", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (!takeRequest(api, request, response, &user, &body))
            return;
        DriveEntry entry;
        const int code = api.state.drive().file(user->uid, text(body, "filepath"), &entry);
        if (code != DriveOk)
            return replyDrive(response, code);
        const QString base = baseUrl(request);
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), messageOf(DriveOk)},
                                        {QStringLiteral("file"), fileRecord(entry, user->uid, base)}});
        // A file someone waits for (the demo document converting since the drive was made)
        // is converted a few conversion times later, and its owner hears it by notice.
        if (entry.transStatus == 4 && !entry.isPublic)
            finishLater(api, user->uid, entry.path, base, kAskedConversionTimes * api.state.convertMs);
    });

    api.server.Post("/netdisk/dir/del", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (takeRequest(api, request, response, &user, &body))
            replyDrive(response, api.state.drive().removeDir(user->uid, text(body, "del_dir")));
    });

    api.server.Post("/netdisk/file/del", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (takeRequest(api, request, response, &user, &body))
            replyDrive(response, api.state.drive().removeFile(user->uid, text(body, "file_path")));
    });

    api.server.Post("/netdisk/dir/create", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (takeRequest(api, request, response, &user, &body))
            replyDrive(response, api.state.drive().createDir(user->uid, text(body, "create_dir")));
    });

    api.server.Post("/netdisk/file/move", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (takeRequest(api, request, response, &user, &body))
            replyDrive(response,
                       api.state.drive().moveFile(user->uid, text(body, "src_path"), text(body, "dest_path")));
    });

    api.server.Post("/netdisk/trans_code", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (!takeRequest(api, request, response, &user, &body))
            return;
        DriveEntry entry;
        const int code = api.state.drive().startConversion(user->uid, text(body, "file_path"), &entry);
        replyDrive(response, code);
        if (code == DriveOk)
            announceConversion(api, user->uid, entry, baseUrl(request));
    });

    api.server.Post("/netdisk/upload_file", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = nullptr;
        QJsonObject body;
        if (!takeRequest(api, request, response, &user, &body))
            return;
        const qint64 size = qint64(wholeNumber(body.value(QLatin1String("file_size")), 0, 4294967295.0, -1));
        QString netPath;
        const int code = api.state.drive().registerUpload(user->uid, text(body, "upload_dir"), text(body, "filename"),
                                                          text(body, "md5"), size, &netPath);
        replyJson(response, QJsonObject{{QStringLiteral("code"), code},
                                        {QStringLiteral("msg"), messageOf(code)},
                                        {QStringLiteral("file_path"), netPath}});
    });
}

} // namespace LocalService
