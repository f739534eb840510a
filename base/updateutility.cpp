/*
 * Reads update manifests and hotfix descriptions, judges whether they are usable, compares
 * versions and restarts the client. Parsing and checking are separate: the Parse functions are
 * lenient and turn odd values into defaults, while the Check functions refuse them and give a
 * reason. ParseVersionInfo does not call CheckVersionInfo, which works on the same raw JSON, so a
 * caller that wants strictness must run both. For a hotfix the order is fixed: ParseHotfixInfo
 * fills the structure and refuses bad file names, then CheckHotfixInfo judges the remaining
 * fields. IsVersionText and IsSafeRelativePath are the common rules beneath these checks.
 */
#include "base/updateutility.h"

#include "base/appchannel.h"
#include "base/constants.h"
#include "base/logfront.h"
#include "base/processhelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cmath>

namespace VX {

namespace {

constexpr int kMaxRelativePathLength = 4096;
// A version file holds one short line.
constexpr qint64 kMaxVersionFileSize = 1024;

// Optional in an entry, but JSON strings when present. checkEntry demands only the version.
const QStringList kEntryTextKeys = {ManifestKeyVersion,   ManifestKeyDate,      ManifestKeyInstaller,
                                    ManifestKeyDiffPatch, ManifestKeyTotalPatch, ManifestKeyMd5File,
                                    ManifestKeyConfigUrl, ManifestKeyUpdateLog};
// The entry keys that name a file of the release folder.
const QStringList kEntryFileKeys = {ManifestKeyDiffPatch, ManifestKeyConfigUrl, ManifestKeyInstaller};
const QStringList kEntrySizeKeys = {ManifestKeyDiffPatchSize, ManifestKeyTotalPatchSize};
const QStringList kEntryFlagKeys = {ManifestKeyForceUpdate, ManifestKeyTotalUpdate};

// Going through QVariant also accepts numbers and booleans, so 5 becomes "5". A missing value,
// null, an array or an object gives an empty string.
QString textOf(const QJsonValue& value)
{
    return value.toVariant().toString();
}

// Takes a number or decimal text: " 1024 " gives 1024, "12kb" gives 0. A result of 0 can therefore
// mean zero, missing or unusable.
quint64 sizeOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // 2^64 itself does not fit.
        if (!std::isfinite(number) || number < 0 || number >= 18446744073709551616.0)
            return 0;
        // The range test above must come first, because converting a double outside the target's
        // range is undefined in C++. A fraction is cut off.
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
        // Text counts as set unless it is empty, "0" or "false" in any case, so "no" is true.
        return !text.isEmpty() && text != QLatin1String("0")
               && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return false;
}

// A missing part counts as 0, which makes 1.2 equal to 1.2.0 in CompareVersion. A part that is not
// a number counts as 0 too.
qint64 versionPart(const QStringList& parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qint64 number = parts.at(index).trimmed().toLongLong(&ok, 10);
    return ok ? number : 0;
}

// Upper-case digits are refused, so sums that pass can be compared as plain text with lower-case
// ones.
bool isLowerHex(const QString& text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// The result is always false, so a check can give its reason and fail in one return statement. A
// null reason is allowed.
bool refuse(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

bool isSizeValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound is 2^53; beyond it a double no longer holds every whole number. Fractions fail
        // the floor test, and NaN fails each comparison.
        return number >= 0 && number <= 9007199254740992.0 && number == std::floor(number);
    }
    if (value.isString()) {
        // Even nineteen nines stay below 2^64, so sizeOf can convert whatever passes here without
        // overflow.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
        return digits.match(value.toString().trimmed()).hasMatch();
    }
    return false;
}

// Stricter than flagOf: texts such as "true" and numbers other than 0 and 1 are refused.
bool isFlagValue(const QJsonValue& value)
{
    return value.isBool() || (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1));
}

// Stops at the first fault. The type checks run before the content checks because toString() turns
// a value of the wrong type into an empty string, which the file name check would let through as a
// missing name.
bool checkEntry(const QJsonValue& element, int index, QString* reason)
{
    // The index counts from 0, in the order of the manifest and not in the reversed order of the
    // parsed list.
    const QString where = QStringLiteral("patch %1: ").arg(index);
    if (!element.isObject())
        return refuse(reason, where + QStringLiteral("not an object"));
    const QJsonObject object = element.toObject();
    for (const QString& key : kEntryTextKeys) {
        if (object.contains(key) && !object.value(key).isString())
            return refuse(reason, where + key + QStringLiteral(" is not a text"));
    }
    for (const QString& key : kEntrySizeKeys) {
        if (object.contains(key) && !isSizeValue(object.value(key)))
            return refuse(reason, where + key + QStringLiteral(" is not a size"));
    }
    for (const QString& key : kEntryFlagKeys) {
        if (object.contains(key) && !isFlagValue(object.value(key)))
            return refuse(reason, where + key + QStringLiteral(" is not a flag"));
    }
    // A missing version reads as empty text, which the pattern refuses, so this also makes the key
    // mandatory.
    if (!IsVersionText(object.value(ManifestKeyVersion).toString()))
        return refuse(reason, where + QStringLiteral("no usable version"));
    for (const QString& key : kEntryFileKeys) {
        const QString name = object.value(key).toString();
        // An absent or empty name passes; an entry need not name every file.
        if (!name.isEmpty() && !IsSafeFileName(name))
            return refuse(reason, where + key + QStringLiteral(" is not one file name"));
    }
    if (object.contains(ManifestKeySha256)) {
        const QJsonValue sums = object.value(ManifestKeySha256);
        if (!sums.isObject())
            return refuse(reason, where + QStringLiteral("sha256 is not an object"));
        const QJsonObject table = sums.toObject();
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            // Each key is a file name and each value its SHA-256 sum, 32 bytes written as 64 hex
            // digits. One bad pair refuses the whole manifest.
            if (!IsSafeFileName(it.key()) || !it.value().isString() || !isLowerHex(it.value().toString(), 64))
                return refuse(reason, where + QStringLiteral("sha256 of %1 unusable").arg(it.key()));
        }
    }
    return true;
}

} // namespace

bool ParseVersionInfo(const QByteArray& json, UpdateVersionInfo& info)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Nothing has been written to info yet, so it keeps its former content on failure.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    info.latestVer = textOf(root.value(ManifestKeyLatestVer));
    info.installer = textOf(root.value(ManifestKeyInstaller));
    info.patches.clear();
    // A missing value or one that is not an array gives an empty list, and the call still
    // succeeds.
    const QJsonArray patches = root.value(ManifestKeyPatches).toArray();
    for (const QJsonValue& element : patches) {
        // An element that is not an object turns into an empty one and still takes a place in the
        // list, with empty texts and zero sizes.
        QJsonDocument entryDoc(element.toObject());
        auto entry = QSharedPointer<UpdateEntry>::create();
        ParseUpdateEntry(entryDoc, *entry);
        // Prepending reverses the order: A, B, C in the manifest becomes C, B, A in the list.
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
    // Cleared so that a reused entry does not keep sums from an earlier manifest.
    entry.sha256.clear();
    const QJsonObject sums = object.value(ManifestKeySha256).toObject();
    for (auto it = sums.constBegin(); it != sums.constEnd(); ++it)
        entry.sha256.insert(it.key(), it.value().toString());
    return true;
}

bool ParseHotfixInfo(const QByteArray& json, HotfixInfo& info)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    // A document that is an array gives an empty object here and fails below for want of files.
    const QJsonObject root = doc.object();
    info.target_version = root.value(QLatin1String("target_version")).toString();
    info.package_url = root.value(QLatin1String("package_url")).toString();
    info.package_md5 = root.value(QLatin1String("package_md5")).toString();
    info.file_info.clear();
    const QJsonArray files = root.value(QLatin1String("file_info")).toArray();
    // Unlike a manifest without patches, a hotfix without files is a failure. The three fields
    // above have been overwritten by then, so info must not be used after false.
    if (files.isEmpty())
        return false;
    for (const QJsonValue& element : files) {
        const QJsonObject object = element.toObject();
        HotfixFileInfo file;
        file.file_name = object.value(QLatin1String("file_name")).toString();
        file.file_md5 = object.value(QLatin1String("file_md5")).toString();
        // One bad name refuses the whole hotfix, and the names already collected are dropped, so
        // no partial list is left.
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

// Compares part by part as numbers, not as text: 1.10 is newer than 1.9 because 10 > 9. The first
// differing part decides, giving 1 when a is newer, -1 when b is, and 0 for equal versions.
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

// Judges the text alone and looks at no file. A path passes when it is relative, uses plain
// slashes and has no component that is empty or climbs up: "lib/a.so" passes, "lib/../a.so" does
// not.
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
    // Empty parts are kept on purpose: "a//b" and "a/" then yield an empty component and are
    // refused.
    const QStringList components = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".")
            || component == QLatin1String(".."))
            return false;
    }
    return true;
}

// One to eight groups of one to nine digits: 1.2.3 passes, v1.2 and 1..2 do not. Nine digits fit
// easily into the qint64 that versionPart reads.
bool IsVersionText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    return pattern.match(text).hasMatch();
}

bool IsSafeFileName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && IsSafeRelativePath(name);
}

bool ReadInstalledVersion(const QString& appDir, QString* version)
{
    // Joined without a separator, so appDir has to end with a slash.
    const QString path = appDir + QStringLiteral("version");
    const QFileInfo info(path);
    // A link whose target is missing does not "exist" either. The second test sends it on to the
    // error below, so the default version stands for a file that is really absent.
    if (!info.exists() && !info.isSymLink()) {
        *version = DefaultInstalledVersion;
        return true;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        VXLOG_CRITICAL("version file unreadable", path);
        return false;
    }
    // One byte more than allowed is requested, which tells a file of exactly 1024 bytes from a
    // longer one.
    const QByteArray content = file.read(kMaxVersionFileSize + 1);
    if (content.size() > kMaxVersionFileSize) {
        VXLOG_CRITICAL("version file too large", path);
        return false;
    }
    // Trimming takes off the newline that usually ends such a file, which is not part of the
    // version.
    const QString text = QString::fromUtf8(content).trimmed();
    if (!IsVersionText(text)) {
        VXLOG_CRITICAL("version file malformed", path, text);
        return false;
    }
    *version = text;
    return true;
}

bool CheckVersionInfo(const QByteArray& json, QString* reason)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(reason, QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    for (const QString& key : {ManifestKeyLatestVer, ManifestKeyInstaller}) {
        if (root.contains(key) && !root.value(key).isString())
            return refuse(reason, key + QStringLiteral(" is not a text"));
    }
    if (root.contains(ManifestKeyLatestVer) && !IsVersionText(root.value(ManifestKeyLatestVer).toString()))
        return refuse(reason, QStringLiteral("latestVer is not a version"));
    // Patches are optional, and so are the two texts above: an empty object passes.
    if (!root.contains(ManifestKeyPatches))
        return true;
    if (!root.value(ManifestKeyPatches).isArray())
        return refuse(reason, QStringLiteral("patches is not an array"));
    const QJsonArray patches = root.value(ManifestKeyPatches).toArray();
    // The first bad entry ends the check, and its reason is the one reported.
    for (int i = 0; i < patches.size(); ++i) {
        if (!checkEntry(patches.at(i), i, reason))
            return false;
    }
    return true;
}

bool CheckHotfixInfo(const HotfixInfo& info, QString* reason)
{
    if (!IsVersionText(info.target_version))
        return refuse(reason, QStringLiteral("target_version is not a version"));
    // An MD5 sum is 16 bytes, hence 32 hex digits.
    if (!isLowerHex(info.package_md5, 32))
        return refuse(reason, QStringLiteral("package_md5 is not a lower-case MD5"));
    const QUrl url(info.package_url);
    // QUrl gives the scheme in lower case, so HTTPS in the address matches as well.
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return refuse(reason, QStringLiteral("package_url is not an http(s) address"));
    // The path is split while still encoded and decoded afterwards. An encoded slash thus stays
    // inside the last segment: a%2Fb.zip becomes a/b.zip, which IsSafeFileName refuses. A path
    // ending in a slash leaves an empty name, refused as well.
    const QString path = url.path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    if (!IsSafeFileName(name))
        return refuse(reason, QStringLiteral("package_url names no usable file"));
    return true;
}

void RestartMainApp(const QString& appDir)
{
    // A running client is asked to show itself instead of being started a second time.
    if (AppChannel::IsRunning(ClientProcessName)) {
        AppChannel::SendAppMsg(ClientProcessName, AppShowMessage);
        return;
    }
    // As with the version file, appDir must end with a separator.
    const QString program = QDir::toNativeSeparators(appDir + ClientProcessName);
    const QString workingDir = QDir::toNativeSeparators(appDir);
    const QStringList arguments{ClientArgNoCheckUpdate + QStringLiteral("=1")};
    // Both starts are the same here, so a failed one is not tried again the plain way.
    if (!RunAsMediumIntegrity(program, arguments, workingDir))
        VXLOG_CRITICAL("client restart failed", program);
}

} // namespace VX
