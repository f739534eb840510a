/*
 * Downloads a release manifest or a hotfix description, compares it with the installed copy and,
 * when that calls for it, starts a copy of the updater from a folder under the application data.
 * Both checks share one download helper whose signals are rewired at the start of each, so
 * starting one check detaches the slots of the other: let one finish before the next. Every
 * download result that reaches a slot ends in a single signal with the outcome.
 */
#include "kevrin/updatecheck/updatechecker.h"

#include "base/constants.h"
#include "base/fileutility.h"
#include "base/logfront.h"
#include "base/processhelper.h"
#include "base/serverurltable.h"
#include "base/updateutility.h"
#include "kevrin/http/downloadhelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace VX {

namespace {

const QString kHotfixTempFolder = QStringLiteral("update/hotfix/temp/");
const QString kUpdateTempFolder = QStringLiteral("update/temp/");

// Published files are small; anything far larger is not a manifest.
constexpr qint64 kMaxInfoFileSize = 4 * 1024 * 1024;

// These values travel as the int code of sig_checkUpdateFailed, so receivers depend on the
// numbers.
enum CheckFailure {
    CheckFailureOther = 4,
    CheckFailureNotPublished = 5,
};

// The path has no trailing slash, so whatever is appended must begin with one.
QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Returns false both for a file that cannot be opened and for one over the limit, leaving content
// untouched in either case. A file of exactly limit bytes is still read.
bool readSmallFile(const QString& path, qint64 limit, QByteArray* content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > limit) {
        VXLOG_CRITICAL("file too large, not read", path, file.size());
        return false;
    }
    *content = file.read(limit);
    file.close();
    return true;
}

QString withOverride(const QString& url)
{
    return ServerUrlTable::GetInstance()->RedirectUrl(url);
}

} // namespace

// URL overrides are looked up once, here; addresses given later through setBaseUrls() are used as
// they are. A folder that cannot be made is only logged.
UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent),
      m_updateFolder(appDataFolder() + UpdatePatchFolder),
      m_appDir(QCoreApplication::applicationDirPath() + QLatin1Char('/')),
      m_updateBaseUrl(withOverride(UpdateBaseUrl)),
      m_hotfixBaseUrl(withOverride(HotfixBaseUrl))
{
    if (!QDir().mkpath(m_updateFolder))
        VXLOG_CRITICAL("update folder cannot be made", m_updateFolder);
}

UpdateChecker::~UpdateChecker() = default;

// File names are appended to m_appDir directly, so the slash must be there: "C:/App" is stored as
// "C:/App/".
void UpdateChecker::setAppDir(const QString& dir)
{
    m_appDir = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

void UpdateChecker::setBaseUrls(const QString& updateBase, const QString& hotfixBase)
{
    m_updateBaseUrl = updateBase;
    m_hotfixBaseUrl = hotfixBase;
}

// Dropping the old connections matters because the helper is reused: without it a second
// CheckUpdate() would run its slots twice for one reply, and a hotfix reply would also reach the
// update slots.
void UpdateChecker::rewireDownloader()
{
    if (!m_downloader)
        m_downloader = new DownloadHelper(this);
    else
        disconnect(m_downloader, nullptr, this, nullptr);
}

void UpdateChecker::CheckUpdate(int env)
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO("", env, m_downloader);
    rewireDownloader();
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &UpdateChecker::slt_GetversionSucc);
    connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this, &UpdateChecker::slt_GetversionFailed);
    QString target;
    QString url;
    // Any value other than ENV_RD, even an unknown one, takes the release manifest.
    if (env == ServerUrlTable::ENV_RD) {
        target = m_updateFolder + UpdateInfoQaFileName;
        url = m_updateBaseUrl + UpdateDebugFolder + UpdateInfoQaFileName;
    } else {
        target = m_updateFolder + UpdateInfoFileName;
        url = m_updateBaseUrl + UpdateInfoFileName;
    }
    m_downloader->DownloadFile(url, target);
}

void UpdateChecker::CheckHotfix()
{
    VXLOG_TRACE_FUNC();
    rewireDownloader();
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &UpdateChecker::onFetchHotfixInfoSucceed);
    connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this, &UpdateChecker::onFetchHotfixInfoFailed);
    // The description lands in the same folder into which startHotfixUpdater() later copies the
    // updater.
    const QString folder = appDataFolder() + QLatin1Char('/') + kHotfixTempFolder;
    if (!QDir().mkpath(folder))
        VXLOG_CRITICAL("hotfix folder cannot be made", folder);
    m_downloader->DownloadFile(m_hotfixBaseUrl + HotfixInfoFileName, folder + HotfixInfoFileName);
}

QString UpdateChecker::localVersion() const
{
    QString version;
    // Empty for a malformed file: both checks then fail.
    if (!ReadInstalledVersion(m_appDir, &version))
        return QString();
    return version;
}

// An unreadable manifest counts as "no update", while an unreadable installed version is a
// failure, because without it nothing can be compared. The manifest's path is handed on to the
// updater, so the file must stay in place after this slot returns.
void UpdateChecker::slt_GetversionSucc(QString filePath)
{
    QByteArray content;
    UpdateVersionInfo info;
    if (!readSmallFile(filePath, kMaxInfoFileSize, &content) || !ParseVersionInfo(content, info)) {
        VXLOG_WARNING("update manifest unreadable", filePath);
        emit sig_checkUpdateSucceed(false);
        return;
    }
    const QString local = localVersion();
    const QString latest = info.latestVer;
    VXLOG_INFO("update manifest read", local, latest);
    if (local.isEmpty()) {
        emit sig_checkUpdateFailed(CheckFailureOther, QStringLiteral("installed version unreadable"));
        return;
    }
    // Only -1, taken here as installed older than published, leads on to the updater; an equal or
    // newer installation reports false.
    if (CompareVersion(local, latest) != -1) {
        emit sig_checkUpdateSucceed(false);
        return;
    }
    if (!startUpdater(filePath)) {
        emit sig_checkUpdateFailed(CheckFailureOther, QStringLiteral("updater did not start"));
        return;
    }
    emit sig_checkUpdateSucceed(true);
}

void UpdateChecker::slt_GetversionFailed(QString filePath, int code, QString errMsg)
{
    VXLOG_WARNING("update manifest download failed", filePath, code, errMsg);
    // An HTTP 404 becomes code 5, "not published"; any other error, such as 500, becomes 4.
    emit sig_checkUpdateFailed(code == 404 ? CheckFailureNotPublished : CheckFailureOther, errMsg);
}

void UpdateChecker::onFetchHotfixInfoSucceed(QString filePath)
{
    QByteArray content;
    if (!VX_SOFT_ASSERT(readSmallFile(filePath, kMaxInfoFileSize, &content))) {
        VXLOG_INFO("UpdateChecker::onFetchHotfixInfoSucceed opne file failed");
        emit checkHotfixFailed();
        return;
    }
    HotfixInfo info;
    if (!VX_SOFT_ASSERT(ParseHotfixInfo(content, info))) {
        VXLOG_INFO("UpdateChecker::onFetchHotfixInfoSucceed parse file failed");
        emit checkHotfixFailed();
        return;
    }
    const QString local = localVersion();
    if (local.isEmpty()) {
        emit checkHotfixFailed();
        return;
    }
    // A hotfix applies to exactly one version, compared as text: one made for 1.2.3 does nothing
    // on 1.2.4.
    if (info.target_version != local) {
        emit checkHotfixSucceed(false);
        return;
    }
    // The first file whose MD5 differs settles it, since the updater receives the whole
    // description: if the first matches and the second differs, the third is not hashed. An empty
    // list, or one where all match, reports false.
    for (const HotfixFileInfo& file : qAsConst(info.file_info)) {
        const QString path = m_appDir + file.file_name;
        if (FileUtility::CheckFileMd5(path, file.file_md5))
            continue;
        VXLOG_INFO("installed file differs from the hotfix", path);
        if (!startHotfixUpdater(filePath)) {
            emit checkHotfixFailed();
            return;
        }
        emit checkHotfixSucceed(true);
        return;
    }
    emit checkHotfixSucceed(false);
}

void UpdateChecker::onFetchHotfixInfoFailed(QString filePath, int code, QString msg)
{
    VXLOG_WARNING("hotfix description download failed", filePath, code, msg);
    emit checkHotfixFailed();
}

bool UpdateChecker::startUpdater(const QString& updateInfoPath)
{
    const QString dest = appDataFolder() + QLatin1Char('/') + kUpdateTempFolder;
    return launchUpdaterCopy(dest, {UpdaterArgAppDir + QLatin1Char('=') + m_appDir,
                                    UpdaterArgEnv + QLatin1Char('=') + ServerUrlTable::GetInstance()->GetEnvName(),
                                    UpdaterArgUpdateInfoPath + QLatin1Char('=') + updateInfoPath});
}

// Unlike startUpdater(), this passes no environment and adds the update type 1.
bool UpdateChecker::startHotfixUpdater(const QString& hotfixInfoPath)
{
    const QString dest = appDataFolder() + QLatin1Char('/') + kHotfixTempFolder;
    return launchUpdaterCopy(dest, {UpdaterArgAppDir + QLatin1Char('=') + m_appDir,
                                    UpdaterArgUpdateInfoPath + QLatin1Char('=') + hotfixInfoPath,
                                    UpdaterArgUpdateType + QStringLiteral("=1")});
}

bool UpdateChecker::launchUpdaterCopy(const QString& dest, const QStringList& pairs)
{
    // The updater splits its argument at "&&" and each pair at "=": a value holding either
    // would reach it as something else.
    for (const QString& pair : pairs) {
        // Each pair has one "=" of its own, so an installation folder such as C:/a=b/ raises the
        // count to 2 and the start is refused before anything is copied.
        if (pair.contains(QLatin1String("&&")) || pair.count(QLatin1Char('=')) != 1) {
            VXLOG_CRITICAL("updater argument refused", pair);
            return false;
        }
    }
    if (!QDir().mkpath(dest)) {
        VXLOG_CRITICAL("updater folder cannot be made", dest);
        return false;
    }
    // Running a copy from dest leaves the updater in the installation folder free to be replaced.
    // All pairs then travel as a single argument of the form a=1&&b=2.
    const QString source = m_appDir + UpdaterProcessName;
    const QString copy = dest + UpdaterProcessName;
    if (!FileUtility::CopyFile(source, copy, true)) {
        VXLOG_CRITICAL("updater cannot be copied", source, copy);
        return false;
    }
    // The system's Qt serves the copy; no runtime libraries travel with it.
    return RunAsAdmin(copy, {pairs.join(QStringLiteral("&&"))}, dest);
}

} // namespace VX
