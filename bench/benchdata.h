#pragma once

// The local service's demo data with members of a benchmark's own, written to a file the
// service is started with (--data): each simulated member signs in and enters its class
// under a uid of its own. The including target defines VX_DEMO_DATA (the demo data file).

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace BenchData {

constexpr char kPassword[] = "bench1234";

// A bench account's phone: 139 and eight digits of its own.
inline QString phoneOf(int index) { return QStringLiteral("139%1").arg(70000000 + index); }

inline QJsonObject account(quint32 uid, int index, const QString& role, const QString& nickName)
{
    return {{QStringLiteral("uid"), double(uid)}, {QStringLiteral("phone"), phoneOf(index)},
        {QStringLiteral("password"), QString::fromLatin1(kPassword)}, {QStringLiteral("nick_name"), nickName},
        {QStringLiteral("role"), role}, {QStringLiteral("photo_url"), QString()}};
}

// Writes the demo data to `path` with `accounts` added and its courses changed by `courses`.
inline bool write(const QString& path, const QJsonArray& accounts, const std::function<void(QJsonArray&)>& courses,
    QString* error)
{
    QFile source(QStringLiteral(VX_DEMO_DATA));
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(source.fileName());
        return false;
    }
    QJsonObject data = QJsonDocument::fromJson(source.readAll()).object();
    QJsonArray all = data.value(QLatin1String("accounts")).toArray();
    for (const QJsonValue& added : accounts)
        all.append(added);
    QJsonArray list = data.value(QLatin1String("courses")).toArray();
    courses(list);
    data.insert(QStringLiteral("accounts"), all);
    data.insert(QStringLiteral("courses"), list);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(data).toJson()) <= 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace BenchData
