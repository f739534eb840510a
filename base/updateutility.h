#pragma once

// The update manifest and the hotfix description, shared by the client and the updater.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace VX {

struct UpdateEntry {
    QString version;
    QString date;
    QString installer;
    QString diffPatch;
    quint64 diffPatchSize = 0;
    QString totalPatch;
    quint64 totalPatchSize = 0;
    QString md5File;
    QString configUrl;
    QString updateLog;
    bool forceUpdate = false;
    bool totalUpdate = false;
    // "sha256": file name (as in diffPatch, configUrl, installer) -> lower-case hex SHA-256.
    QHash<QString, QString> sha256;
};

struct UpdateVersionInfo {
    QString latestVer;
    QString installer;
    // Newest release first: the reverse of the file's order.
    QList<QSharedPointer<UpdateEntry>> patches;
};

struct HotfixFileInfo {
    QString file_name;
    QString file_md5;
};

struct HotfixInfo {
    QString target_version;
    QString package_url;
    QString package_md5;
    QVector<HotfixFileInfo> file_info;
};

// What an installation without a "version" file counts as.
inline const QString DefaultInstalledVersion = QStringLiteral("1.5.0.11");

bool ParseVersionInfo(const QByteArray& json, UpdateVersionInfo& info);
bool ParseUpdateEntry(QJsonDocument& doc, UpdateEntry& entry);
// Fails for an empty file list and for a file name that would leave the installation.
bool ParseHotfixInfo(const QByteArray& json, HotfixInfo& info);

// 1 when a is newer, -1 when b is newer, 0 when equal. Parts compare numerically from the
// left; a missing part reads as 0, so "1.6" is newer than "1.5.0.11".
int CompareVersion(const QString& a, const QString& b);

// A relative path that stays inside the folder it is joined to: not empty, not absolute,
// no "." or ".." components, no backslashes, no control characters.
bool IsSafeRelativePath(const QString& path);

// Dotted decimal numbers: one to eight parts of one to nine digits.
bool IsVersionText(const QString& text);

// One path component that IsSafeRelativePath accepts.
bool IsSafeFileName(const QString& name);

// The installed version: appDir + "version", trimmed. A missing file gives
// DefaultInstalledVersion; an unreadable, oversized or malformed one gives false.
bool ReadInstalledVersion(const QString& appDir, QString* version);

// The strict reading the updater acts on. A manifest passes when it is a JSON object whose
// keys have their documented types, whose entries carry versions, whose file names are one
// safe component each and whose "sha256" values are 64 lower-case hex digits.
bool CheckVersionInfo(const QByteArray& json, QString* reason);
// A hotfix description passes with a version, a 32-digit lower-case MD5 and an http(s)
// package URL whose last segment is one safe file name.
bool CheckHotfixInfo(const HotfixInfo& info, QString* reason);

// Brings a running client to the front, or starts the one in appDir (which ends with "/")
// with "noCheckUpdate=1".
void RestartMainApp(const QString& appDir);

} // namespace VX
