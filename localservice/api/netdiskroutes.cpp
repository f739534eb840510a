// The cloud drive: listings, one file's record, folders, deletes, moves,
// conversions and the registration of uploads, over the drive of the signed-in
// user. Status changes go to the owner as notice 119.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <initializer_list>

namespace LocalService {

namespace {

constexpr int kFileStatusNotice = 119;
constexpr int kAskedConversionTimes = 3;

QString messageOf(int code)
{
    switch (code) {
    case DriveOk:
        return QStringLiteral("ok");
    case DriveInvalidParam:
        return QStringLiteral("invalid parameter");
    case DriveCannotRemove:
        return QStringLiteral("the root cannot be removed");
    case DriveConvertState:
        return QStringLiteral("the file cannot be converted now");
    case DriveNoNeedToConvert:
        return QStringLiteral("the file needs no conversion");
    case DriveInvalidDirName:
        return QStringLiteral("invalid or existing folder name");
    case DriveFileNotHeld:
        return QStringLiteral("file not held, send it");
    case DriveNotFound:
        return QStringLiteral("no such file or folder");
    case DrivePermissionDenied:
        return QStringLiteral("the shared folder is read-only");
    case DriveInvalidDir:
        return QStringLiteral("no such folder");
    case DriveInvalidFileName:
        return QStringLiteral("invalid file name");
    default:
        return QStringLiteral("refused");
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

// The drive's URLs only name where the files would be, except that converted documents and
// slide decks are the demo courseware's PDF, deck page and packages (a zip package plays the
// HTML game). Of the files' own bodies the drive serves only its PDFs (the demo PDF) and board
// data files (the demo board), under their file URLs.
QJsonObject fileRecord(const DriveEntry& entry, const QString& base)
{
    const bool converted = entry.transStatus == 2;
    const bool document = hasSuffix(entry.path, {".doc", ".docx"});
    const bool deck = hasSuffix(entry.path, {".ppt", ".pptx", ".pptm", ".zip"});
    QString transUrl;
    if (converted)
        transUrl = document ? base + QStringLiteral("/courseware/lesson.pdf")
                   : deck   ? base + QStringLiteral("/courseware/deck.html")
                            : base + QStringLiteral("/converted") + entry.path;
    const QString package = hasSuffix(entry.path, {".zip"}) ? QStringLiteral("/courseware/game.zip")
                                                            : QStringLiteral("/courseware/deck.zip");
    return QJsonObject{
        {QStringLiteral("fileurl"), base + QStringLiteral("/files") + entry.path},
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

QJsonObject statusNotice(const DriveEntry& entry, const QString& base)
{
    const QJsonObject record = fileRecord(entry, base);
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
        uid, kFileStatusNotice, QJsonDocument(statusNotice(entry, base)).toJson(QJsonDocument::Compact));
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
            files.append(fileRecord(entry, base));
        }
    }
    replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                    {QStringLiteral("msg"), messageOf(DriveOk)},
                                    {QStringLiteral("cd_dir"), folder},
                                    {QStringLiteral("public"), isPublic},
                                    {QStringLiteral("dirs"), dirs},
                                    {QStringLiteral("files"), files}});
}

} // namespace

void deliverToDrive(ApiContext& api, const ServiceState::Upload& upload, const httplib::Request& request)
{
    DriveEntry entry;
    if (!api.state.drive().completeUpload(upload.uid, upload.netPath, QString::fromLatin1(upload.md5), upload.size,
                                          &entry))
        return;
    api.log(QStringLiteral("upload of uid %1 reached the drive: %2").arg(upload.uid).arg(upload.netPath));
    announceConversion(api, upload.uid, entry, baseUrl(request));
}

void registerNetdiskRoutes(ApiContext& api)
{
    // Anyone may fetch them, as from a CDN; other names under "/files" are the photos'.
    api.server.Get("/files/(.+)", [&api](const httplib::Request& request, httplib::Response& response) {
        const QString path = QString::fromStdString(request.matches[1]);
        const bool pdf = hasSuffix(path, {".pdf"});
        const bool board = hasSuffix(path, {".bs"});
        QByteArray bytes;
        if (!DemoDrive::isFilePath(QLatin1Char('/') + path) || !(pdf || board)
            || !api.state.coursewareFile(pdf ? QStringLiteral("lesson.pdf") : QStringLiteral("board.bs"), &bytes)) {
            response.status = 404;
            response.set_content("no such file", "text/plain");
            return;
        }
        response.set_content(bytes.toStdString(), pdf ? "application/pdf" : "application/octet-stream");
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
                                        {QStringLiteral("file"), fileRecord(entry, base)}});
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
