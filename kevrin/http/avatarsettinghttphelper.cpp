/*
 * Sends the four profile requests and turns each reply into typed signals. A request method builds
 * the body, posts it through the shared network manager, and makes the reply a child of the
 * helper; when the reply finishes, a handler logs a redacted copy of the body, parses the
 * unredacted one, emits the result and schedules the reply for deletion. The two changes, avatar
 * and nick name, pass their input along with the answer, while the two fetches find their reply
 * through sender(). The static parsers keep no state and can be called on their own.
 */
#include "kevrin/http/avatarsettinghttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httputil.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/http/servererrortext.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <limits>

namespace VX {

namespace {

constexpr int kUploadPhotoUrlId = 7;
constexpr int kNicknameUrlId = 8;
constexpr int kUserInfoUrlId = 9;
constexpr int kGroupInfoUrlId = 24;
// Sent as the code of signal_uploadAvatarNetError when no request was made; libcurl's own error
// codes are not negative, so the two cannot be confused.
constexpr int kRefusedBeforeSending = -1;

// Runs once during static initialisation. Queued connections can carry the response pointers only
// if their types are registered with Qt's meta-type system.
const int kRegistered = [] {
    qRegisterMetaType<QSharedPointer<UploadAvatarResponse>>();
    qRegisterMetaType<QSharedPointer<UpdateNickResponse>>();
    qRegisterMetaType<QSharedPointer<UserInfoResponse>>();
    qRegisterMetaType<QSharedPointer<UserGroupInfoResponse>>();
    return 0;
}();

// An integral JSON number within the signed 32-bit range, else the fallback.
int strictInt(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. 2147483648 and 3.5 both give the fallback, as does the text "0", which already
    // failed the type test above.
    if (!std::isfinite(d) || std::floor(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(d);
}

QJsonObject bodyObject(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Broken JSON and a top-level array both end up as an empty object. The parsers then find no
    // "code" and report -1, so such a body can't pass for success.
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray uidArray(const QVector<quint32>& uids)
{
    QJsonArray array;
    // Widened to a signed 64-bit value so that ids above 2147483647 stay positive in the JSON.
    for (const quint32 uid : uids)
        array.append(static_cast<qint64>(uid));
    return array;
}

HttpRequest profileRequest(int urlId)
{
    HttpRequest request;
    request.setUrl(ServerUrlTable::GetInstance()->GetUrl(urlId));
    request.setDefaultHeaders();
    return request;
}

QString suffixOf(const QString& filePath)
{
    // Only the file name is searched, so a dot in a folder name doesn't count. "a.tar.gz" gives
    // "gz", ".png" gives "png", and both "photo" and "photo." give an empty suffix.
    const QString name = QFileInfo(filePath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

AvatarSettingHttpHelper::AvatarSettingHttpHelper(QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(kRegistered);
}

bool AvatarSettingHttpHelper::isSafeSuffix(const QString& suffix)
{
    // Accepts 0x21 to 0x7e, which keeps out the line breaks that would end a header line early. An
    // empty suffix passes, so a file without one can still be uploaded.
    for (const QChar c : suffix) {
        const ushort u = c.unicode();
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

QString AvatarSettingHttpHelper::avatarFileKey(const QString& filePath, const QByteArray& data)
{
    // The key depends on the content and the suffix, not on the path: the same bytes saved as
    // "a.png" and "b.png" share one key. Without a suffix the key ends in the dot.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    return QStringLiteral("avatar_") + QString::fromLatin1(digest) + QLatin1Char('.') + suffixOf(filePath);
}

QSharedPointer<UploadAvatarResponse> AvatarSettingHttpHelper::parseUploadAvatarResponse(const QByteArray& body)
{
    const QJsonObject object = bodyObject(body);
    auto response = QSharedPointer<UploadAvatarResponse>::create();
    // A missing, fractional or textual code becomes -1, which keeps it apart from the 0 of
    // success.
    response->code = strictInt(object.value(QStringLiteral("code")), -1);
    response->msg = jsonString(object.value(QStringLiteral("msg")));
    response->url = jsonString(object.value(QStringLiteral("url")));
    response->errorText = serverErrorText(response->code, response->msg);
    return response;
}

QSharedPointer<UpdateNickResponse> AvatarSettingHttpHelper::parseUpdateNickResponse(const QByteArray& body)
{
    const QJsonObject object = bodyObject(body);
    auto response = QSharedPointer<UpdateNickResponse>::create();
    response->code = strictInt(object.value(QStringLiteral("code")), -1);
    response->msg = jsonString(object.value(QStringLiteral("msg")));
    response->errorText = serverErrorText(response->code, response->msg);
    return response;
}

QSharedPointer<UserInfoResponse> AvatarSettingHttpHelper::parseUserInfoResponse(const QByteArray& body)
{
    const QJsonObject object = bodyObject(body);
    auto response = QSharedPointer<UserInfoResponse>::create();
    response->code = strictInt(object.value(QStringLiteral("code")), -1);
    // A missing or mistyped "infos" gives an empty list, not an error; callers tell the cases
    // apart by the code.
    const QJsonArray infos = object.value(QStringLiteral("infos")).toArray();
    for (const QJsonValue& element : infos) {
        // An element that is not an object reads as an empty one and still adds a record, so the
        // list stays as long as the array received.
        const QJsonObject item = element.toObject();
        UserProfileInfo info;
        info.uid = jsonUid(item.value(QStringLiteral("uid")));
        info.photo_url = jsonString(item.value(QStringLiteral("photo_url")));
        info.nick_name = jsonString(item.value(QStringLiteral("nick_name")));
        response->infos.append(info);
    }
    return response;
}

QSharedPointer<UserGroupInfoResponse> AvatarSettingHttpHelper::parseUserGroupInfoResponse(const QByteArray& body)
{
    const QJsonObject object = bodyObject(body);
    auto response = QSharedPointer<UserGroupInfoResponse>::create();
    response->code = strictInt(object.value(QStringLiteral("code")), -1);
    const QJsonArray infos = object.value(QStringLiteral("infos")).toArray();
    for (const QJsonValue& element : infos) {
        const QJsonObject item = element.toObject();
        UserGroupInfo info;
        info.uid = jsonUid(item.value(QStringLiteral("uid")));
        // An unusable group id falls back to 0, the default of the struct, unlike the code, which
        // falls back to -1.
        info.group_id = strictInt(item.value(QStringLiteral("group_id")), 0);
        info.group_name = jsonString(item.value(QStringLiteral("group_name")));
        response->infos.append(info);
    }
    return response;
}

void AvatarSettingHttpHelper::UploadAvatar(const QString& filePath, const QByteArray& data)
{
    VXLOG_INFO("", filePath);
    const QString suffix = suffixOf(filePath);
    HttpRequest request = profileRequest(kUploadPhotoUrlId);
    // The suffix is tested first, so the key is built and added as a header only once its one
    // variable part is known to fit. A header that addHeader() turns down ends in the same
    // refusal.
    if (!isSafeSuffix(suffix)
        || !request.addHeader(httpHeaderLine(QStringLiteral("X-Key-Filekey"), avatarFileKey(filePath, data)))) {
        VXLOG_WARNING("avatar file name cannot travel in a header, upload refused", filePath);
        // Answered later, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this]() { emit signal_uploadAvatarNetError(kRefusedBeforeSending, QStringLiteral("bad file name")); },
            Qt::QueuedConnection);
        return;
    }
    request.setBody(data);
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Owned here too, so a helper that goes first takes its replies along.
    reply->setParent(this);
    // The path is captured by value because the caller's string may be gone when the reply
    // arrives. Uploads running side by side each keep their own path. With the helper as context,
    // the lambda is not called after the helper is destroyed.
    connect(reply, &HttpReply::finished, this, [this, reply, filePath]() { onUploadAvatarReply(reply, filePath); });
}

// Only transport failures go out as a net error. A refusal by the service arrives as a normal
// response with a non-zero code and its errorText filled in.
void AvatarSettingHttpHelper::onUploadAvatarReply(HttpReply* reply, const QString& filePath)
{
    if (reply->hasError()) {
        VXLOG_WARNING(QStringLiteral("UploadAvatar error:%1 msg:%2").arg(reply->curlError()).arg(reply->curlErrorString()));
        emit signal_uploadAvatarNetError(reply->curlError(), reply->curlErrorString());
    } else {
        const QByteArray response = redactSecrets(reply->resp());
        VXLOG_INFO("", response);
        emit signal_uploadAvatarResponse(parseUploadAvatarResponse(reply->resp()), filePath);
    }
    // This runs inside the reply's own finished signal, so the reply must outlive the call;
    // deleteLater() waits for the event loop.
    reply->deleteLater();
}

void AvatarSettingHttpHelper::UpdateNickName(const QString& nickName)
{
    VXLOG_INFO("", nickName);
    HttpRequest request = profileRequest(kNicknameUrlId);
    QJsonObject body;
    // Building the body through QJsonObject escapes quotes and backslashes in the name.
    body.insert(QStringLiteral("nick_name"), nickName);
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Owned here too, so a helper that goes first takes its replies along.
    reply->setParent(this);
    connect(reply, &HttpReply::finished, this, [this, reply, nickName]() { onUpdateNickReply(reply, nickName); });
}

void AvatarSettingHttpHelper::onUpdateNickReply(HttpReply* reply, const QString& nickName)
{
    if (reply->hasError()) {
        VXLOG_WARNING(QStringLiteral("UpdateNickName error:%1 msg:%2").arg(reply->curlError()).arg(reply->curlErrorString()));
        emit signal_updateNicknameNetError(reply->curlError(), reply->curlErrorString());
    } else {
        const QByteArray response = redactSecrets(reply->resp());
        VXLOG_INFO("", response);
        emit signal_updateNicknameResponse(parseUpdateNickResponse(reply->resp()), nickName);
    }
    reply->deleteLater();
}

void AvatarSettingHttpHelper::fetchUserInfo(const QVector<quint32>& uids)
{
    VXLOG_TRACE_FUNC();
    HttpRequest request = profileRequest(kUserInfoUrlId);
    QJsonObject body;
    body.insert(QStringLiteral("uids"), uidArray(uids));
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Owned here too, so a helper that goes first takes its replies along.
    reply->setParent(this);
    connect(reply, &HttpReply::finished, this, &AvatarSettingHttpHelper::slotFetchUserInfoResponse);
}

void AvatarSettingHttpHelper::fetchUserGroupInfo(const QVector<quint32>& uids, const QString& courseId)
{
    QString uidText;
    QDebug(&uidText).nospace() << uids;
    // Passing both strings to one arg() call fills the markers in a single pass, so a "%1" inside
    // the course id is not expanded again.
    VXLOG_INFO(QStringLiteral("uids=%1,course_id=%2").arg(uidText, courseId));
    HttpRequest request;
    request.setUrl(QUrl(ServerUrlTable::GetInstance()->GetUrl(kGroupInfoUrlId), QUrl::TolerantMode).toString());
    request.setDefaultHeaders();
    QJsonObject body;
    body.insert(QStringLiteral("uids"), uidArray(uids));
    body.insert(QStringLiteral("courseid"), courseId);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Indented);
    VXLOG_FATAL("", json);
    request.setBody(json);
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Owned here too, so a helper that goes first takes its replies along.
    reply->setParent(this);
    connect(reply, &HttpReply::finished, this, &AvatarSettingHttpHelper::slotFetchUserGroupInfoResponse);
}

void AvatarSettingHttpHelper::slotFetchUserInfoResponse()
{
    // sender() is set only while a signal is being delivered to this slot; a direct call finds no
    // reply and returns.
    auto* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    if (reply->hasError()) {
        VXLOG_WARNING(QStringLiteral("AvatarSettingHttpHelper::slotFetchUserInfoResponse failed: ") + reply->curlErrorString());
        emit signal_fetchUserInfoNetError(reply->curlError(), reply->curlErrorString());
        reply->deleteLater();
        return;
    }
    // The body is unpacked once, and both the log copy and the parser work from the result.
    const QByteArray body = gunzip(reply->resp());
    const QByteArray response = redactSecrets(body);
    VXLOG_INFO("", response);
    QSharedPointer<UserInfoResponse> parsed = parseUserInfoResponse(body);
    // Listeners of signal_fetchUserInfoResponse therefore see only code 0.
    if (parsed->code != 0)
        handleResponseError(parsed->code, nullptr, QString());
    else
        emit signal_fetchUserInfoResponse(parsed);
    reply->deleteLater();
}

void AvatarSettingHttpHelper::slotFetchUserGroupInfoResponse()
{
    auto* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    // Unpacked and logged before the error test, so whatever body came with a failed transfer is
    // in the log too.
    const QByteArray body = gunzip(reply->resp());
    const QByteArray response = redactSecrets(body);
    VXLOG_INFO("", response);
    if (reply->hasError()) {
        VXLOG_WARNING(QStringLiteral("AvatarSettingHttpHelper::slotFetchUserGroupInfoResponse failed: ")
                      + reply->curlErrorString());
        emit signal_fetchUserGroupInfoNetError(reply->curlError(), reply->curlErrorString());
        reply->deleteLater();
        return;
    }
    QSharedPointer<UserGroupInfoResponse> parsed = parseUserGroupInfoResponse(body);
    if (parsed->code != 0) {
        handleResponseError(parsed->code, nullptr, QString());
        // The code in this signal can thus be a transport error or the service's own, including
        // the -1 of an unreadable body. The response struct has no message field, so the text is
        // made from the code with an empty message.
        emit signal_fetchUserGroupInfoNetError(parsed->code, serverErrorText(parsed->code, QString()));
    } else {
        emit signal_fetchUserGroupInfoResponse(parsed);
    }
    reply->deleteLater();
}

} // namespace VX
