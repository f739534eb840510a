// The file store of the upload library: ask_auth, try_upload, upload, fetch_meta.
// Stored files get generated names in the service's own folder; nothing of
// the request names a file. A stored file that the drive expects (the
// "X-Vorda-Filepath" of the upload, registered through /netdisk/upload_file)
// becomes that drive entry.
//
// Who may upload. An upload slot is for the signed-in user of the request's
// "vx-uid"/"vx-token" pair; a tracking record's uid that names anyone else is
// refused. A signed-in user may upload anything within the size cap. The log
// uploader has no signed-in user and sends uid 0; such
// an anonymous upload is taken only when it is a log upload as that program
// sends it: for the log service ("Forward-Service-Name" "default"), of a log
// kind ("X-File-Type" 4 text log, 11 dump, 16 crash report), under a file key
// that is one plain file name, with none of the cloud-drive headers, and within
// the smaller log cap. It lands in the "logs" folder beside the other uploads,
// on a slot budget of its own, so anonymous callers can neither place drive
// files nor use up the slots of signed-in users. A signed-in user's slot ends
// with the sign-in it was opened with (signed off, or signed in elsewhere).

#include "localservice/api/apicontext.h"
#include "localservice/databudget.h"
#include "localservice/keptfile.h"

#include "base/updateutility.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>

namespace LocalService {

namespace {

// Above the drive's 100 MiB: the upload library is also driven directly, with bigger files.
constexpr qint64 kMaxUploadBytes = 256 * 1024 * 1024;
constexpr qint64 kMaxLogUploadBytes = 32 * 1024 * 1024;
constexpr int kMaxFileKeyLength = 1024;
constexpr int kUploadFailed = 25;
// A body for a slot that has one on its way or stored.
constexpr int kSlotTaken = 28;

// The upload slot of the request's "X-Upload-Token"; the refusal is written when none.
bool uploadSlot(ApiContext& api, const httplib::Request& request, httplib::Response& response, QString* token,
                ServiceState::Upload* slot)
{
    *token = QString::fromStdString(request.get_header_value("X-Upload-Token"));
    if (token->isEmpty() || !api.state.upload(*token, slot)) {
        replyCode(response, 3, QStringLiteral("上传凭证无效"));
        return false;
    }
    return true;
}

// The upload of a client log or dump without a user, as the log uploader sends it.
bool isAnonymousLogUpload(const httplib::Request& request, const QString& fileKey, qint64 size)
{
    if (request.get_header_value("Forward-Service-Name") != "default")
        return false;
    const std::string kind = request.get_header_value("X-File-Type");
    if (kind != "4" && kind != "11" && kind != "16")
        return false;
    for (const char* driveHeader : {"X-Key-Uid", "X-Vorda-Filepath", "X-Status-Notify"}) {
        if (request.has_header(driveHeader))
            return false;
    }
    return VX::IsSafeFileName(fileKey) && size <= kMaxLogUploadBytes;
}

// Whether the file at `path` holds exactly `size` bytes with that MD5 (read back from the disk).
bool storedAsReceived(const QString& path, qint64 size, const QByteArray& md5)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != size)
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    return hash.addData(&file) && hash.result() == md5;
}

} // namespace

void registerUploadRoutes(ApiContext& api)
{
    api.server.Post("/filesys/ask_auth", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("请求内容有误"));
        // -1 for anything but a whole number that fits a uid.
        const double uid = wholeNumber(body.value(QLatin1String("uid")), 0, 4294967295.0, -1);
        // Who uploads is the request's signed-in user; only the log uploader comes without one.
        const DemoAccount* user = nullptr;
        if (request.has_header("vx-uid") || request.has_header("vx-token")) {
            user = signedInUser(api, request, response);
            if (!user)
                return;
            if (body.contains(QLatin1String("uid")) && uid != double(user->uid)) {
                api.log(QStringLiteral("upload slot refused: uid %1 asked for one as uid %2")
                            .arg(user->uid)
                            .arg(body.value(QLatin1String("uid")).toVariant().toString().left(16)));
                return replyCode(response, kPermissionDenied, QStringLiteral("不能以其他用户的身份上传"));
            }
        } else if (uid != 0) {
            api.log(QStringLiteral("upload slot refused: no sign-in"));
            return replyCode(response, 1, QStringLiteral("缺少登录凭证或用户编号"));
        }
        ServiceState::Upload upload;
        upload.uid = user ? user->uid : 0;
        // The slot lasts as long as the sign-in it was opened with.
        if (user)
            upload.signIn = QCryptographicHash::hash(QByteArray::fromStdString(request.get_header_value("vx-token")),
                                                     QCryptographicHash::Sha256);
        upload.fileKey = body.value(QLatin1String("file_key")).toString();
        upload.size = static_cast<qint64>(wholeNumber(body.value(QLatin1String("size")), 0, kMaxUploadBytes, -1));
        const bool known = user != nullptr;
        upload.anonymousLog = !user && isAnonymousLogUpload(request, upload.fileKey, upload.size);
        // Where the drive would keep it; only a registered upload gets there.
        const QString netPath = QString::fromStdString(request.get_header_value("X-Vorda-Filepath"));
        if (known && DemoDrive::isFilePath(netPath))
            upload.netPath = netPath;
        if ((!known && !upload.anonymousLog) || upload.fileKey.isEmpty() || upload.fileKey.size() > kMaxFileKeyLength
            || upload.size < 0) {
            if (!user)
                api.log(QStringLiteral("anonymous upload refused"));
            return replyCode(response, kInvalidParam, QStringLiteral("上传被拒绝"));
        }
        QString full;
        if (api.state.budget && !api.state.budget->roomFor(upload.size, &full)) {
            api.log(QStringLiteral("upload of uid %1 refused: %2").arg(upload.uid).arg(full));
            return replyCode(response, kUploadFailed, QStringLiteral("无法保存文件：%1").arg(full));
        }
        const QString token = api.state.beginUpload(upload);
        if (token.isEmpty())
            return replyCode(response, kUploadFailed, QStringLiteral("上传名额已用完"));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("token"), token}});
    });

    api.server.Post("/filesys/try_upload", [&api](const httplib::Request& request, httplib::Response& response) {
        QString token;
        ServiceState::Upload slot;
        if (!uploadSlot(api, request, response, &token, &slot))
            return;
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("exists"), slot.stored}});
    });

    // The body goes to the file as it arrives, hashed on the way: nothing holds it whole. A body
    // left unread (refused, or not taken to its end) ends its connection: the rest of it must
    // never be read as a next request. A slot takes one body: while one is on its way or stored,
    // another is refused, so the MD5 a slot names is always that of the bytes it holds.
    api.server.Post("/upload", [&api](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& content) {
        QString token;
        ServiceState::Upload slot;
        if (!uploadSlot(api, request, response, &token, &slot)) {
            closeAfterAnswer(response);
            return;
        }
        // One user's bodies on their way hold at most an eighth of the data folder's bound (at
        // least one body of the largest size), so no user holds all of it.
        const qint64 share = api.state.budget ? std::max(api.state.budget->limit() / 8, kMaxUploadBytes) : -1;
        const ServiceState::BodyClaim claim = api.state.claimUploadBody(token, &slot, share);
        if (claim == ServiceState::BodyClaim::Crowded) {
            closeAfterAnswer(response);
            api.log(QStringLiteral("upload of uid %1 refused: its uploads on their way hold its share").arg(slot.uid));
            return replyCode(response, kUploadFailed, QStringLiteral("同时上传的文件过多，请稍后再试"));
        }
        if (claim != ServiceState::BodyClaim::Claimed) {
            closeAfterAnswer(response);
            api.log(QStringLiteral("upload of uid %1 refused: its slot already takes a body").arg(slot.uid));
            return replyCode(response, kSlotTaken, QStringLiteral("该上传凭证已用过"));
        }
        // Whatever ends this body without storing it frees the slot for the next try.
        bool stored = false;
        const auto releaseSlot = qScopeGuard([&] {
            if (!stored)
                api.state.releaseUploadBody(token);
        });
        const QString target = QDir(api.state.uploadDir()).filePath(slot.storedName);
        KeptFile::Failure failure;
        QString full;
        // Its share of the data folder's bound is held from now until its bytes are on the disk.
        DataBudget::Reservation room;
        if (api.state.budget && !api.state.budget->reserve(slot.size, &room, &full)) {
            closeAfterAnswer(response);
            api.log(QStringLiteral("upload of uid %1 refused: %2").arg(slot.uid).arg(full));
            return replyCode(response, kUploadFailed, QStringLiteral("无法保存文件：%1").arg(full));
        }
        KeptFile::Writer file;
        QCryptographicHash hash(QCryptographicHash::Md5);
        qint64 received = 0;
        bool written = KeptFile::makeFolder(QFileInfo(target).absolutePath(), &failure)
                       && file.open(KeptFile::local(target), &failure);
        bool leftUnread = false;
        content([&](const char* data, size_t length) {
            received += qint64(length);
            if (!written || received > slot.size) {
                leftUnread = true;
                return false;
            }
            hash.addData(data, int(length));
            written = file.write(data, length);
            room.landed(file.written());
            leftUnread = !written;
            return written;
        });
        if (leftUnread)
            closeAfterAnswer(response);
        // A store that failed stopped the reading: its body's size says nothing then.
        if (written && received != slot.size)
            return replyCode(response, kUploadFailed, QStringLiteral("文件大小与声明的不一致"));
        // Answered only once the whole body is on the disk and reads back as it came.
        const QByteArray md5 = hash.result();
        if (written && !file.sync(&failure))
            written = false;
        if (written && !storedAsReceived(QFile::decodeName(QByteArray::fromStdString(file.temporaryPath())), slot.size, md5)) {
            failure = KeptFile::Failure{EIO, "the stored upload does not read back as it was received"};
            written = false;
        }
        if (written && !file.commit(&failure))
            written = false;
        if (!written) {
            if (failure.what.empty())
                failure = KeptFile::Failure{file.error(), "write of " + KeptFile::local(target) + " came short"};
            file.abort();
            api.log(QStringLiteral("upload of uid %1 not stored: %2").arg(slot.uid).arg(KeptFile::whatOf(failure)));
            return replyCode(response, kUploadFailed, QStringLiteral("无法保存文件：%1").arg(KeptFile::reasonOf(failure)));
        }
        stored = true;
        api.state.markStored(token, md5.toHex());
        if (slot.anonymousLog)
            api.log(QStringLiteral("log upload of %1 stored, %2 bytes").arg(slot.fileKey).arg(slot.size));
        else
            api.log(QStringLiteral("upload of uid %1 stored, %2 bytes").arg(slot.uid).arg(slot.size));
        replyCode(response, 0, QStringLiteral("ok"));
    });

    api.server.Post("/filesys/fetch_meta", [&api](const httplib::Request& request, httplib::Response& response) {
        QString token;
        ServiceState::Upload slot;
        if (!uploadSlot(api, request, response, &token, &slot))
            return;
        if (!slot.stored)
            return replyCode(response, 26, QStringLiteral("文件未保存"));
        // A file for the drive is answered once its entry is kept.
        if (!slot.netPath.isEmpty() && api.state.markDelivered(token)) {
            const int code = deliverToDrive(api, slot, request);
            if (code != DriveOk) {
                api.state.unmarkDelivered(token);
                api.log(QStringLiteral("upload of uid %1 not placed in the drive: %2").arg(slot.uid).arg(slot.netPath));
                return replyCode(response, code,
                                 code == DriveFull
                                     ? DemoDrive::lastFullReason()
                                     : QStringLiteral("云盘的改动未能保存：%1").arg(DemoDrive::lastNotKeptReason()));
            }
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("size"), double(slot.size)},
                                        {QStringLiteral("md5"), QString::fromLatin1(slot.md5)}});
    });
}

} // namespace LocalService
