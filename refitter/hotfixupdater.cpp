/*
 * Runs a hotfix from its description to the restarted client as a chain of steps in the event
 * loop. start() reads and checks the description, then reaches installPackage() either directly,
 * with a package already on disk, or through downloadPackage() and the transfer's success signal.
 * After a wait for the client, copyOverClient() does the copying. m_info and m_unpackedDir carry
 * the state from step to step and also tell finishAndRestart() what to clean up.
 */
#include "refitter/hotfixupdater.h"

#include "base/fileutility.h"
#include "base/httptransfer.h"
#include "base/logfront.h"
#include "refitter/clientexitwait.h"
#include "refitter/installtransaction.h"
#include "refitter/ziputility.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

namespace VX {

namespace {
// A hotfix description is a few lines.
constexpr qint64 kMaxInfoSize = 1024 * 1024;
} // namespace

HotfixUpdater::HotfixUpdater(const QString& appDir)
    : m_manager(new QNetworkAccessManager(this)),
      m_appDir(appDir),
      m_watchdog(new QTimer(this)),
      m_updaterDir(QCoreApplication::applicationDirPath() + QLatin1Char('/')),
      m_clientWaitMs(ClientExitWait::DefaultTimeoutMs)
{
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, &HotfixUpdater::onDownloadTimeout);
}

HotfixUpdater::~HotfixUpdater() = default;

void HotfixUpdater::setUpdaterDir(const QString& dir)
{
    m_updaterDir = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString HotfixUpdater::packagePath() const
{
    return m_updaterDir + CHttpTransfer::localFileName(QUrl(m_info.package_url));
}

QString HotfixUpdater::hotfixDir() const
{
    return m_updaterDir + QStringLiteral("hotfix_") + m_info.target_version;
}

void HotfixUpdater::start(const QString& infoPath)
{
    VXLOG_INFO("hotfix start", infoPath);
    QFile file(infoPath);
    // The size is tested before reading, so a larger file is refused rather than cut at the limit
    // and parsed in part.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxInfoSize) {
        VXLOG_CRITICAL("hotfix description unreadable", infoPath);
        finishAndRestart();
        return;
    }
    QString reason;
    if (!ParseHotfixInfo(file.read(kMaxInfoSize), m_info) || !CheckHotfixInfo(m_info, &reason)) {
        VXLOG_CRITICAL("hotfix description refused", infoPath, reason);
        // Nothing of it is used from here on.
        m_info = HotfixInfo();
        // The emptied package_url keeps the cleanup from deleting a file named by a refused
        // description.
        finishAndRestart();
        return;
    }
    const QString package = packagePath();
    if (QFileInfo::exists(package)) {
        if (QFileInfo(package).isFile() && FileUtility::CheckFileMd5(package, m_info.package_md5)) {
            installPackage(package);
            return;
        }
        // Whatever else holds the package's name, even a folder, must go first to clear the place
        // for the download.
        const bool removed = QFileInfo(package).isDir() ? FileUtility::RemoveDir(package) : QFile::remove(package);
        if (!removed) {
            VXLOG_CRITICAL("old hotfix package cannot be removed", package);
            finishAndRestart();
            return;
        }
    }
    downloadPackage(m_info.package_url, m_updaterDir);
}

void HotfixUpdater::downloadPackage(const QString& url, const QString& folder)
{
    // Made and connected once; connecting again on a second call would run each handler twice.
    if (!m_transfer) {
        m_transfer = new CHttpTransfer(m_manager, this);
        connect(m_transfer, &CHttpTransfer::sig_downloadSucc, this, &HotfixUpdater::installPackage);
        // Any byte shows the download is alive, whether or not its length is known.
        connect(m_transfer, &CHttpTransfer::sig_downloadBytes, this,
                [this] { m_watchdog->start(m_stallTimeoutMs); });
        connect(m_transfer, &CHttpTransfer::sig_downloadFailed, this, [this](int code, const QString& message) {
            VXLOG_CRITICAL("hotfix download failed", code, message);
            finishAndRestart();
        });
    }
    if (!m_transfer->httpDownload(url, folder)) {
        VXLOG_CRITICAL("hotfix download not started", url);
        finishAndRestart();
        return;
    }
    // Started here as well as on each chunk, so a server that sends nothing at all is noticed too.
    m_watchdog->start(m_stallTimeoutMs);
}

void HotfixUpdater::onDownloadTimeout()
{
    VXLOG_CRITICAL("hotfix download stalled");
    if (m_transfer)
        m_transfer->abort();
}

void HotfixUpdater::installPackage(const QString& packagePath)
{
    m_watchdog->stop();
    // This is the one check for a fresh download; a package found on disk was already checked in
    // start() and is hashed a second time.
    if (!FileUtility::CheckFileMd5(packagePath, m_info.package_md5)) {
        VXLOG_CRITICAL("hotfix package md5 mismatch", packagePath);
        finishAndRestart();
        return;
    }
    QString unpacked;
    if (!zipUncompress(packagePath, unpacked)) {
        VXLOG_CRITICAL("hotfix package not unpacked", packagePath);
        finishAndRestart();
        return;
    }
    // Stored before the wait, because both the later copy and the cleanup work from this member.
    m_unpackedDir = unpacked;
    ClientExitWait::start(this, m_clientWaitMs, [this](bool gone) {
        if (!gone) {
            VXLOG_CRITICAL("client still running, hotfix not installed");
            finishAndRestart();
            return;
        }
        copyOverClient();
    });
}

void HotfixUpdater::copyOverClient()
{
    InstallTransaction transaction(m_appDir);
    QString error;
    if (transaction.apply(m_unpackedDir, &error)) {
        transaction.commit();
        VXLOG_INFO("hotfix installed", m_info.target_version);
    } else {
        // The rollback happens inside this log statement, which also records its result.
        VXLOG_CRITICAL("hotfix copy failed, installation restored", error, transaction.rollback());
    }
    finishAndRestart();
}

void HotfixUpdater::finishAndRestart()
{
    // The first call wins; a later one would clean up and start the client a second time.
    if (m_finishing)
        return;
    m_finishing = true;
    m_watchdog->stop();
    if (!m_info.package_url.isEmpty())
        QFile::remove(packagePath());
    if (!m_unpackedDir.isEmpty())
        FileUtility::RemoveDir(m_unpackedDir);
    // The result of the wait is ignored, so the client is started even when the time runs out. If
    // the wait before the copy timed out too, the defaults add up to 20 seconds.
    ClientExitWait::start(this, m_clientWaitMs, [this](bool) {
        RestartMainApp(m_appDir);
        emit finished();
    });
}

} // namespace VX
