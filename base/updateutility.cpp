#include "base/updateutility.h"

#include "base/appchannel.h"
#include "base/constants.h"
#include "base/logfront.h"
#include "base/processhelper.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace VX {

namespace {

constexpr int kMaxRelativePathLength = 4096;

QString textOf(const QJsonValue& value)
{
    return value.toVariant().toString();
}

quint64 sizeOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // 2^64 itself does not fit.
        if (!std::isfinite(number) || number < 0 || number >= 18446744073709551616.0)
            return 0;
        return quint64(number);
    }
    if (value.isString()) {
        bool ok = false;
        const quint64 number = value.toString().trimmed().toULongLong(&ok, 10);
        return ok ? number : 0;
    }
    return 0;
}

bool flagOf(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString();
        return !text.isEmpty() && text != QLatin1String("0")
               && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return false;
}

qint64 versionPart(const QStringList& parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qint64 number = parts.at(index).trimmed().toLongLong(&ok, 10);
    return ok ? number : 0;
}

} // namespace

bool ParseVersionInfo(const QByteArray& json, UpdateVersionInfo& info)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    info.latestVer = textOf(root.value(ManifestKeyLatestVer));
    info.installer = textOf(root.value(ManifestKeyInstaller));
    info.patches.clear();
    const QJsonArray patches = root.value(ManifestKeyPatches).toArray();
    for (const QJsonValue& element : patches) {
        QJsonDocument entryDoc(element.toObject());
        auto entry = QSharedPointer<UpdateEntry>::create();
        ParseUpdateEntry(entryDoc, *entry);
        info.patches.prepend(entry);
    }
    return true;
}

bool ParseUpdateEntry(QJsonDocument& doc, UpdateEntry& entry)
{
    if (!doc.isObject()) {
        VXLOG_CRITICAL("parseLocalVerJson jsonDoc is not Object.");
        return false;
    }
    const QJsonObject object = doc.object();
    entry.version = textOf(object.value(ManifestKeyVersion));
    entry.date = textOf(object.value(ManifestKeyDate));
    entry.installer = textOf(object.value(ManifestKeyInstaller));
    entry.diffPatch = textOf(object.value(ManifestKeyDiffPatch));
    entry.diffPatchSize = sizeOf(object.value(ManifestKeyDiffPatchSize));
    entry.totalPatch = textOf(object.value(ManifestKeyTotalPatch));
    entry.totalPatchSize = sizeOf(object.value(ManifestKeyTotalPatchSize));
    entry.md5File = textOf(object.value(ManifestKeyMd5File));
    entry.configUrl = textOf(object.value(ManifestKeyConfigUrl));
    entry.updateLog = textOf(object.value(ManifestKeyUpdateLog));
    entry.forceUpdate = flagOf(object.value(ManifestKeyForceUpdate));
    entry.totalUpdate = flagOf(object.value(ManifestKeyTotalUpdate));
    return true;
}

bool ParseHotfixInfo(const QByteArray& json, HotfixInfo& info)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject root = doc.object();
    info.target_version = root.value(QLatin1String("target_version")).toString();
    info.package_url = root.value(QLatin1String("package_url")).toString();
    info.package_md5 = root.value(QLatin1String("package_md5")).toString();
    info.file_info.clear();
    const QJsonArray files = root.value(QLatin1String("file_info")).toArray();
    if (files.isEmpty())
        return false;
    for (const QJsonValue& element : files) {
        const QJsonObject object = element.toObject();
        HotfixFileInfo file;
        file.file_name = object.value(QLatin1String("file_name")).toString();
        file.file_md5 = object.value(QLatin1String("file_md5")).toString();
        if (!IsSafeRelativePath(file.file_name)) {
            const QString name = file.file_name;
            VXLOG_CRITICAL("hotfix file name refused", name);
            info.file_info.clear();
            return false;
        }
        info.file_info.append(file);
    }
    return true;
}

int CompareVersion(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList right = b.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const int count = qMax(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const qint64 x = versionPart(left, i);
        const qint64 y = versionPart(right, i);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool IsSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.size() > kMaxRelativePathLength)
        return false;
    if (path.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(path))
        return false;
    // Backslashes and drive letters are separators and roots to the Windows build of the
    // updater; a leading colon is a resource path to Qt.
    if (path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    const QStringList components = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".")
            || component == QLatin1String(".."))
            return false;
    }
    return true;
}

void RestartMainApp(const QString& appDir)
{
    if (AppChannel::IsRunning(ClientProcessName)) {
        AppChannel::SendAppMsg(ClientProcessName, AppShowMessage);
        return;
    }
    const QString program = QDir::toNativeSeparators(appDir + ClientProcessName);
    const QString workingDir = QDir::toNativeSeparators(appDir);
    const QStringList arguments{ClientArgNoCheckUpdate + QStringLiteral("=1")};
    // Both starts are the same here, so a failed one is not tried again the plain way.
    if (!RunAsMediumIntegrity(program, arguments, workingDir))
        VXLOG_CRITICAL("client restart failed", program);
}

} // namespace VX
