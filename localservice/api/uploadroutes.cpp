// The file store of the upload library: ask_auth, try_upload, upload, fetch_meta.
// Stored files get generated names in the service's own folder; nothing of
// the request names a file.

#include "localservice/api/apicontext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace LocalService {

namespace {

constexpr qint64 kMaxUploadBytes = 64 * 1024 * 1024;
constexpr int kMaxFileKeyLength = 1024;
constexpr int kUploadFailed = 25;

// The upload slot of the request's "X-Upload-Token"; the refusal is written when none.
bool uploadSlot(ApiContext& api, const httplib::Request& request, httplib::Response& response, QString* token,
                ServiceState::Upload* slot)
{
    *token = QString::fromStdString(request.get_header_value("X-Upload-Token"));
    if (token->isEmpty() || !api.state.upload(*token, slot)) {
        replyCode(response, 3, QStringLiteral("upload token invalid"));
        return false;
    }
    return true;
}

} // namespace

void registerUploadRoutes(ApiContext& api)
{
    api.server.Post("/filesys/ask_auth", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("bad request body"));
        ServiceState::Upload upload;
        upload.uid = static_cast<quint32>(wholeNumber(body.value(QLatin1String("uid")), 1, 4294967295.0, 0));
        upload.fileKey = body.value(QLatin1String("file_key")).toString();
        upload.size = static_cast<qint64>(wholeNumber(body.value(QLatin1String("size")), 0, kMaxUploadBytes, -1));
        if (!api.state.data().accountByUid(upload.uid) || upload.fileKey.isEmpty()
            || upload.fileKey.size() > kMaxFileKeyLength || upload.size < 0)
            return replyCode(response, kInvalidParam, QStringLiteral("upload refused"));
        const QString token = api.state.beginUpload(upload);
        if (token.isEmpty())
            return replyCode(response, kUploadFailed, QStringLiteral("no upload slots left"));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("token"), token}});
    });

    api.server.Post("/filesys/try_upload", [&api](const httplib::Request& request, httplib::Response& response) {
        QString token;
        ServiceState::Upload slot;
        if (!uploadSlot(api, request, response, &token, &slot))
            return;
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("exists"), slot.stored}});
    });

    api.server.Post("/upload", [&api](const httplib::Request& request, httplib::Response& response) {
        QString token;
        ServiceState::Upload slot;
        if (!uploadSlot(api, request, response, &token, &slot))
            return;
        if (qint64(request.body.size()) != slot.size)
            return replyCode(response, kUploadFailed, QStringLiteral("size differs from the announced one"));
        QDir().mkpath(api.state.uploadDir());
        QSaveFile file(QDir(api.state.uploadDir()).filePath(slot.storedName));
        if (!file.open(QIODevice::WriteOnly) || file.write(request.body.data(), qint64(request.body.size())) != slot.size
            || !file.commit())
            return replyCode(response, kUploadFailed, QStringLiteral("cannot store the file"));
        const QByteArray md5 =
            QCryptographicHash::hash(QByteArray::fromStdString(request.body), QCryptographicHash::Md5).toHex();
        api.state.markStored(token, md5);
        api.log(QStringLiteral("upload of uid %1 stored, %2 bytes").arg(slot.uid).arg(slot.size));
        replyCode(response, 0, QStringLiteral("ok"));
    });

    api.server.Post("/filesys/fetch_meta", [&api](const httplib::Request& request, httplib::Response& response) {
        QString token;
        ServiceState::Upload slot;
        if (!uploadSlot(api, request, response, &token, &slot))
            return;
        if (!slot.stored)
            return replyCode(response, 26, QStringLiteral("file not stored"));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("size"), double(slot.size)},
                                        {QStringLiteral("md5"), QString::fromLatin1(slot.md5)}});
    });
}

} // namespace LocalService
