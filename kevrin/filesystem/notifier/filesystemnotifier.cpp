/*
 * Turns raw push messages into FileStatusInfo records. The dispatcher's signal feeds parseMsgData,
 * which checks the message id, parses the JSON, fills a record and filters it by the folder in
 * m_notifiedPath. What passes leaves through fileStatusUpdated.
 */
#include "kevrin/filesystem/notifier/filesystemnotifier.h"

#include "base/logfront.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace VX {

namespace {

// A missing key leaves the field at its default, so partial notices are accepted.
void readString(const QJsonObject& object, const QString& key, QString* out)
{
    if (object.contains(key))
        *out = jsonString(object.value(key));
}

void readInt(const QJsonObject& object, const QString& key, qint32* out)
{
    if (object.contains(key))
        *out = jsonInt(object.value(key));
}

// The folder of a file path, ending with "/"; null for an empty path.
QString folderOf(const QString& filePath)
{
    if (filePath.isEmpty())
        return QString();
    // Folders compare equal only with the closing slash: "/a/b.txt" gives "/a" and needs one
    // added, while "/b.txt" gives "/", which has it already.
    QString folder = QFileInfo(filePath).path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

FileSystemNotifier::FileSystemNotifier(QObject* parent) : QObject(parent)
{
    // Queued signals can carry the record only once its type is registered; the static makes that
    // happen once.
    static const int registered = qRegisterMetaType<FileStatusInfo>();
    Q_UNUSED(registered);
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::fileSysNotify, this,
            &FileSystemNotifier::parseMsgData);
}

void FileSystemNotifier::setNotifiedPath(const QString& path) { m_notifiedPath = path; }

void FileSystemNotifier::parseMsgData(int id, QString msgData)
{
    if (id != WS_MSG_FILE_TRANS_NOTIFY)
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(msgData.toUtf8(), &error);
    // After a failed parse this is an empty object, so looking up the path before the error check
    // does no harm.
    const QJsonObject object = document.object();
    const QJsonValue filePathValue = object.value(QStringLiteral("filepath"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !filePathValue.isString()
        || filePathValue.toString().isEmpty()) {
        const int bytes = msgData.size();
        VXLOG_WARNING("file status notice dropped, no object with a file path", id, bytes);
        return;
    }

    FileStatusInfo info;
    readString(object, QStringLiteral("filepath"), &info.filePath);
    readInt(object, QStringLiteral("trans_status"), &info.transStatus);
    readInt(object, QStringLiteral("upload_status"), &info.uploadStatus);
    readInt(object, QStringLiteral("trans_result_code"), &info.transResultCode);
    readString(object, QStringLiteral("trans_url"), &info.transUrl);
    readString(object, QStringLiteral("trans_result_msg"), &info.transResultMsg);
    readString(object, QStringLiteral("trans_zip_url"), &info.transZipUrl);

    // With "/a/" set, "/a/b/c.txt" lies in "/a/b/" and is dropped, unless its status is 3:
    // failures pass from any folder.
    if (!m_notifiedPath.isEmpty() && folderOf(info.filePath) != m_notifiedPath && info.transStatus != 3) {
        VXLOG_INFO(QStringLiteral("fs notify is not cur path : "), m_notifiedPath);
        return;
    }
    emit fileStatusUpdated(info);
}

} // namespace VX
