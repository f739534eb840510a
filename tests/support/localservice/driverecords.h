#pragma once

// Drive files as the service hands their addresses out, and the board records that name them.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <string>

namespace VX {
namespace Test {

// The path the drive hands out for a file: "/files/drive%3A<owner><path>".
inline QByteArray driveFilePath(quint32 owner, const QString& path)
{
    return "/files/" + QUrl::toPercentEncoding(QStringLiteral("drive:%1%2").arg(owner).arg(path), "/");
}

// The whole address of a drive file on the service at `authority`.
inline QString driveFileUrl(const QString& authority, quint32 owner, const QString& path)
{
    return QStringLiteral("http://") + authority + QString::fromLatin1(driveFilePath(owner, path));
}

// A picture on the main board whose address is `address`, as a board's event sender stores it.
inline std::string boardPictureRecord(quint16 objectId, quint32 creator, const QString& address)
{
    const QJsonObject detail{{QStringLiteral("object_type"), 2}, {QStringLiteral("z"), 0},
                             {QStringLiteral("page"), 0},        {QStringLiteral("object_id"), objectId},
                             {QStringLiteral("creator_id"), double(creator)},
                             {QStringLiteral("pos_x"), 100},     {QStringLiteral("pos_y"), 100},
                             {QStringLiteral("width"), 400},     {QStringLiteral("height"), 300},
                             {QStringLiteral("path"), address},  {QStringLiteral("angle"), 0}};
    const QJsonObject data{{QStringLiteral("cw_id"), 1}, {QStringLiteral("cw_cmd_type"), 1},
                           {QStringLiteral("cw_zorder"), 0}, {QStringLiteral("detail"), detail}};
    return QJsonDocument(QJsonObject{{QStringLiteral("ver"), 1}, {QStringLiteral("type"), 5},
                                     {QStringLiteral("to_uid"), 0}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

} // namespace Test
} // namespace VX
