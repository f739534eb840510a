/*
 * Drives the update window from the manifest check to the restarted client. checkUpdate() reads
 * the manifest and compareWithLocalVersion() picks the first newer entry of m_entries; once the
 * client has gone, startUpdate() fetches either one installer or the patches in turn. Each patch
 * is applied under m_transaction, an optional configuration program follows, and finishEntry()
 * commits and moves on. A failed step ends in failUpdate(), which undoes the current entry but not
 * those already finished. Signals drive it all, with one transfer and one configuration process at
 * a time.
 */
#include "refitter/updater.h"

#include "base/appchannel.h"
#include "base/constants.h"
#include "base/fileutility.h"
#include "base/httptransfer.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/singleapplication.h"
#include "refitter/clientexitwait.h"
#include "refitter/installtransaction.h"
#include "refitter/myprogress.h"
#include "refitter/ziputility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace VX {

namespace {

const QString kShellSuffix = QStringLiteral(".sh");
const QString kShell = QStringLiteral("/bin/sh");
constexpr qint64 kMaxManifestSize = 4 * 1024 * 1024;
constexpr int kFirstCheckDelayMs = 500;

QString text(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Style sheets select widgets by object name, as the #lbResultIcon rules in updateResult() do, so
// changing a name drops its styling.
QLabel* label(const char* name, QWidget* parent)
{
    auto* item = new QLabel(parent);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* item = new QPushButton(caption, parent);
    item->setObjectName(QString::fromLatin1(name));
    item->setCursor(Qt::PointingHandCursor);
    return item;
}

} // namespace

Updater::Updater(const StartRecord& record, QWidget* parent)
    : QMainWindow(parent),
      m_manager(new QNetworkAccessManager(this)),
      m_watchdog(new QTimer(this)),
      m_configTimer(new QTimer(this)),
      m_clientWaitMs(ClientExitWait::DefaultTimeoutMs)
{
    // A folder that is given ends with "/" from here on, so file names are appended directly, as
    // for m_versionFile below.
    m_appDir = AppDirFromArgument(record.appDir);
    m_env = record.env;
    m_updateInfoPath = record.updateInfoPath;
    m_baseUrl = ServerUrlTable::GetInstance()->RedirectUrl(UpdateBaseUrl);
    if (m_env == QLatin1String("RD"))
        m_baseUrl += UpdateDebugFolder;
    m_downloadFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + UpdatePatchFolder;
    // Transfers write into this folder, which may not exist on a first run; mkpath() also succeeds
    // when it is already there.
    QDir().mkpath(m_downloadFolder);
    m_versionFile = m_appDir + QStringLiteral("version");
    VXLOG_DEBUG(QStringLiteral("m_strInstallPath is :") + m_appDir);

    // Measures silence, not total time: each received chunk starts it again, so a slow but steady
    // download is not cut off.
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        VXLOG_CRITICAL("download stalled");
        if (m_transfer)
            m_transfer->abort();
    });
    // Limits the whole run of the configuration program; unlike the watchdog, it is not extended
    // along the way.
    m_configTimer->setSingleShot(true);
    connect(m_configTimer, &QTimer::timeout, this, [this] {
        VXLOG_CRITICAL("configuration program still running, stopped");
        finishConfigProgram(false);
    });
    initWindow();
}

Updater::~Updater()
{
    // A window closed half-way leaves the last complete version.
    if (m_configProcess) {
        // Disconnected first, or waitForFinished() would emit finished() and lead
        // finishConfigProgram() into a window that is being destroyed.
        m_configProcess->disconnect(this);
        m_configProcess->kill();
        m_configProcess->waitForFinished(1000);
    }
    // Destroying an open transaction rolls it back. This comes after the kill, so that the script
    // is not working in the folder while files are put back.
    m_transaction.reset();
    // The transfer has no parent and must be deleted by hand. It goes before m_manager, which it
    // was given and which is deleted later as a child of this window.
    delete m_transfer;
}

// Turns "/opt/app", with or without enclosing quotes, into /opt/app/. An empty value, or a bare
// pair of quotes, stays empty and does not become "/", so callers can still tell that no folder
// was given.
QString Updater::AppDirFromArgument(const QString& value)
{
    QString dir = value;
    if (dir.size() >= 2 && dir.startsWith(QLatin1Char('"')) && dir.endsWith(QLatin1Char('"')))
        dir = dir.mid(1, dir.size() - 2);
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void Updater::buildWidgets()
{
    setObjectName(QStringLiteral("Updater"));
    resize(680, 397);
    // The size is fixed because the check and result pages place their widgets by coordinates.
    setFixedSize(680, 397);
    // Without a frame there is no title bar, so the two buttons below and the mouse handlers take
    // over closing, minimizing and moving.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    // Replaced in initWindow() by the name from the locale texts.
    setWindowTitle(QCoreApplication::translate("Updater", "FerndocUpdate"));

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto* verticalLayout = new QVBoxLayout(m_centralWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(15);
    horizontalLayout->setContentsMargins(0, 0, 25, 11);
    // The expanding spacer takes up the free width and pushes the two buttons to the right edge.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnMin = button("btnMin", QString(), m_centralWidget);
    m_btnMin->setFixedSize(25, 25);
    m_btnClose = button("btnClose", QString(), m_centralWidget);
    m_btnClose->setFixedSize(25, 25);
    horizontalLayout->addWidget(m_btnMin);
    horizontalLayout->addWidget(m_btnClose);
    verticalLayout->addLayout(horizontalLayout);

    // Shows one page at a time; the slots move the window through check, update and result by
    // switching the current page.
    m_stackedWidget = new QStackedWidget(m_centralWidget);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    verticalLayout->addWidget(m_stackedWidget);

    // Check page: fixed places.
    m_stCheckUpdate = new QWidget();
    m_stCheckUpdate->setObjectName(QStringLiteral("stCheckUpdate"));
    m_lbLogo = label("lbLogo", m_stCheckUpdate);
    m_lbLogo->setGeometry(260, 70, 151, 50);
    m_lbName = label("lbName", m_stCheckUpdate);
    m_lbName->setGeometry(225, 160, 230, 20);
    m_lbName->setAlignment(Qt::AlignCenter);
    m_lbUpdateInfo = label("lbUpdateInfo", m_stCheckUpdate);
    m_lbUpdateInfo->setGeometry(145, 190, 390, 41);
    m_lbUpdateInfo->setAlignment(Qt::AlignCenter);
    m_btnNotUpdate = button("btnNotUpdate", QStringLiteral("暂不更新"), m_stCheckUpdate);
    m_btnNotUpdate->setGeometry(154, 260, 151, 51);
    m_btnUpdate = button("btnUpdate", QStringLiteral("立即升级"), m_stCheckUpdate);
    m_btnUpdate->setGeometry(370, 260, 151, 51);
    // Overlaps the other two buttons: it spans 250 to 430, they span 154 to 305 and 370 to 521.
    // That works because showCheckingState() hides all three before either set is shown.
    m_btnReCheckUpdate = button("btnReCheckUpdate", QStringLiteral("重新检测"), m_stCheckUpdate);
    m_btnReCheckUpdate->setGeometry(250, 260, 180, 48);
    // The stack takes ownership of the page, which was made without a parent; the other two pages
    // are handed over the same way.
    m_stackedWidget->addWidget(m_stCheckUpdate);

    // Updating page: laid out.
    m_stUpdating = new QWidget();
    m_stUpdating->setObjectName(QStringLiteral("stUpdating"));
    auto* verticalLayout_3 = new QVBoxLayout(m_stUpdating);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    auto* verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    // Side margins of 90 leave 500 of the 680 pixels for the bar and the texts.
    verticalLayout_2->setContentsMargins(90, 60, 90, 0);
    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    // Equal expanding spacers on both sides keep the icon in the middle.
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_lbBigIcon = label("lbBigIcon", m_stUpdating);
    m_lbBigIcon->setMinimumSize(146, 48);
    horizontalLayout_2->addWidget(m_lbBigIcon);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2->addLayout(horizontalLayout_2);
    verticalLayout_2->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_lbUpdateText = label("lbUpdateText", m_stUpdating);
    m_lbUpdateText->setAlignment(Qt::AlignCenter);
    m_lbUpdateText->setText(QStringLiteral("正在更新：0%"));
    verticalLayout_2->addWidget(m_lbUpdateText);
    verticalLayout_2->addItem(new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_progressBar = new MyProgress(m_stUpdating);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    verticalLayout_2->addWidget(m_progressBar);
    verticalLayout_2->addItem(new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_lbUpdatePercent = label("lbUpdatePercent", m_stUpdating);
    m_lbUpdatePercent->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(m_lbUpdatePercent);
    verticalLayout_2->addItem(new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));
    // The object name does not follow the member's name here, so a style rule has to use
    // lb_update_text.
    m_lbUpdateLog = label("lb_update_text", m_stUpdating);
    m_lbUpdateLog->setMinimumHeight(60);
    // AutoText lets the update log from the manifest be either plain or rich text.
    m_lbUpdateLog->setTextFormat(Qt::AutoText);
    m_lbUpdateLog->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lbUpdateLog->setWordWrap(true);
    verticalLayout_2->addWidget(m_lbUpdateLog);
    verticalLayout_2->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));
    verticalLayout_3->addLayout(verticalLayout_2);
    m_stackedWidget->addWidget(m_stUpdating);

    // Result page: fixed places.
    m_stUpdateResult = new QWidget();
    m_stUpdateResult->setObjectName(QStringLiteral("stUpdateResult"));
    m_lbResultIcon = label("lbResultIcon", m_stUpdateResult);
    m_lbResultIcon->setGeometry(130, 50, 106, 106);
    m_lbUpdateResult = label("lbUpdateResult", m_stUpdateResult);
    m_lbUpdateResult->setGeometry(280, 70, 191, 41);
    m_lbResultText = label("lbResultText", m_stUpdateResult);
    m_lbResultText->setGeometry(280, 130, 331, 21);
    m_btnResult = button("btnResult", QString(), m_stUpdateResult);
    m_btnResult->setGeometry(258, 252, 161, 51);
    m_stackedWidget->addWidget(m_stUpdateResult);

    setCentralWidget(m_centralWidget);
}

void Updater::initWindow()
{
    buildWidgets();
    setWindowTitle(text("IDS_APP_NAME"));
    setWindowIcon(QIcon(QStringLiteral(":/Updater/Resources/Icon/logo.ico")));
    m_stackedWidget->setCurrentWidget(m_stCheckUpdate);
    m_lbName->setText(text("IDS_APP_NAME"));
    m_progressBar->setFixedHeight(4);
    // The range matches the percent values that OnDownloadProgress() passes on unchanged, and
    // MyProgress reckons its fill from 0.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    connect(m_btnMin, &QPushButton::clicked, this, &Updater::OnMinBtnClicked);
    connect(m_btnClose, &QPushButton::clicked, this, &Updater::OnCloseBtnClicked);
    connect(m_btnNotUpdate, &QPushButton::clicked, this, &Updater::OnNotUpdateBtnClicked);
    connect(m_btnUpdate, &QPushButton::clicked, this, &Updater::OnUpdateBtnClicked);
    connect(m_btnReCheckUpdate, &QPushButton::clicked, this, &Updater::OnReCheckBtnClicked);
    connect(m_btnResult, &QPushButton::clicked, this, &Updater::OnUpdateReusultBtnClicked);
    // A second run of the program sends AppShowMessage instead of opening a window of its own;
    // this brings the existing window up.
    if (SingleApplication* single = SingleApplication::instance()) {
        connect(single, &SingleApplication::messageAvailable, this, [this](const QString& message) {
            if (message != AppShowMessage)
                return;
            // show() alone would leave a minimized window minimized.
            if (isMinimized()) {
                showNormal();
            } else {
                show();
                activateWindow();
            }
        });
    }
    // close() therefore also ends the object, along with the waits it owns, and the destructor
    // then takes back a patch that is still open.
    setAttribute(Qt::WA_DeleteOnClose);
    showCheckingState();
}

void Updater::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again when the window is hidden and shown; only the first one starts a
    // check.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // The delay gives the window time to appear, as checkUpdate() reads and parses in the GUI
    // thread.
    QTimer::singleShot(kFirstCheckDelayMs, this, &Updater::checkUpdate);
}

void Updater::showCheckingState()
{
    m_lbUpdateInfo->setText(text("IDS_CHECKING_UPDATE"));
    m_btnNotUpdate->hide();
    m_btnUpdate->hide();
    m_btnReCheckUpdate->hide();
}

void Updater::checkUpdate()
{
    VXLOG_INFO("check update");
    m_stackedWidget->setCurrentWidget(m_stCheckUpdate);
    // This runs again on each recheck, so the buttons of the previous outcome are hidden first.
    showCheckingState();
    QFile file(m_updateInfoPath);
    QByteArray content;
    QString reason;
    UpdateVersionInfo info;
    // A file over the limit is refused unread, so parsing does not see a manifest cut short.
    bool ok = file.open(QIODevice::ReadOnly) && file.size() <= kMaxManifestSize;
    if (ok) {
        content = file.read(kMaxManifestSize);
        // The check comes first and can name a reason; content that fails it is not parsed.
        ok = CheckVersionInfo(content, &reason) && ParseVersionInfo(content, info);
    } else {
        reason = QStringLiteral("unreadable");
    }
    if (!ok) {
        VXLOG_CRITICAL("update manifest refused", m_updateInfoPath, reason);
        m_lbUpdateInfo->setText(text("IDS_CHECK_UPDATE_FAILED"));
        m_btnReCheckUpdate->show();
        return;
    }
    compareWithLocalVersion(info);
}

// Relies on the entries being in ascending order, because the first newer one becomes the start
// and all after it are installed too. With 1.2 installed and 1.1, 1.2, 1.3 and 1.4 listed,
// m_currentIndex becomes 2, and 1.3 and then 1.4 are due.
void Updater::compareWithLocalVersion(const UpdateVersionInfo& info)
{
    QString installed;
    if (!ReadInstalledVersion(m_appDir, &installed)) {
        m_lbUpdateInfo->setText(text("IDS_CHECK_UPDATE_FAILED"));
        m_btnReCheckUpdate->show();
        return;
    }
    // Reset for each check; -1 means that nothing newer was found.
    m_currentIndex = -1;
    m_latestVer = info.latestVer;
    m_installer = info.installer;
    m_entries = info.patches;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (CompareVersion(m_entries.at(i)->version, installed) == 1) {
            m_currentIndex = i;
            break;
        }
    }
    if (m_currentIndex < 0) {
        VXLOG_INFO("no update");
        m_lbUpdateInfo->setText(text("IDS_NO_UPDATE"));
        // Nothing is left to decide, so the client is started again without a click.
        restartClientAndClose();
        return;
    }
    VXLOG_INFO("find new version");
    m_lbUpdateInfo->setText(text("IDS_FIND_UPDATE"));
    // The flags of all pending entries count, not just those of the first. A single total update
    // among them switches to the installer, and a single forced one starts the update without
    // asking.
    bool total = false;
    bool force = false;
    for (int i = m_currentIndex; i < m_entries.size(); ++i) {
        total = total || m_entries.at(i)->totalUpdate;
        force = force || m_entries.at(i)->forceUpdate;
    }
    if (total) {
        m_installerMode = true;
        OnUpdateBtnClicked();
    } else if (force) {
        OnUpdateBtnClicked();
    } else {
        m_btnNotUpdate->show();
        m_btnUpdate->show();
    }
}

// Also called directly for total and forced updates, so it cannot assume that a button was
// visible.
void Updater::OnUpdateBtnClicked()
{
    VXLOG_INFO("update now.");
    // A second click would begin another run on the same m_transfer and m_currentIndex.
    if (m_waitingForClient || m_updating)
        return;
    // Must be set before the wait starts: with the client already gone, the callback runs inside
    // start() and clears the flag, and setting it afterwards would block later clicks.
    m_waitingForClient = true;
    // Started by the client, which closes right after: give it the time to go.
    ClientExitWait::start(this, m_clientWaitMs, [this](bool gone) {
        m_waitingForClient = false;
        if (!gone) {
            m_lbUpdateInfo->setText(text("IDS_APP_NAME") + text("IDS_APP_RUNNING"));
            return;
        }
        startUpdate();
    });
}

void Updater::startUpdate()
{
    // A running log uploader is asked to exit, but the update goes on without waiting for it.
    if (AppChannel::IsRunning(LogUploaderInstanceKey))
        AppChannel::SendAppMsg(LogUploaderInstanceKey, AppExitMessage);
    m_updating = true;
    m_progressBar->setValue(0);
    m_lbUpdatePercent->hide();
    m_stackedWidget->setCurrentWidget(m_stUpdating);
    if (m_installerMode)
        downloadInstaller();
    else
        downLoadPatchs();
}

void Updater::downloadInstaller()
{
    VXLOG_INFO("update::downloadInstaller");
    // Only the last entry's installer is used, wherever m_currentIndex stands.
    if (m_entries.isEmpty() || m_entries.last()->installer.isEmpty()) {
        VXLOG_CRITICAL("no installer named");
        failUpdate();
        return;
    }
    const UpdateEntry& last = *m_entries.last();
    m_lbUpdateLog->setText(last.updateLog);
    // A file without a listed checksum gives an empty string here, which download() accepts for
    // https alone.
    download(m_baseUrl + last.version + QLatin1Char('/') + last.installer, last.sha256.value(last.installer),
             &Updater::OnGetInstallerSucc);
}

// One turn of the loop over the entries; finishEntry() calls it again for the next. Running past
// the end is the normal finish and shows success. An entry with a patch starts with that and gets
// its configuration afterwards, one with only a configuration goes straight to it, and one with
// neither is passed over.
void Updater::downLoadPatchs()
{
    VXLOG_INFO("FerndocUpdate::downLoadPatchs");
    if (m_currentIndex < 0 || m_currentIndex >= m_entries.size()) {
        m_updating = false;
        updateResult(true);
        return;
    }
    const UpdateEntry& entry = *m_entries.at(m_currentIndex);
    // A size of 0 means no patch, even when a name is given.
    if (entry.diffPatchSize != 0 && !entry.diffPatch.isEmpty()) {
        m_lbUpdateLog->setText(entry.updateLog);
        download(m_baseUrl + entry.version + QLatin1Char('/') + entry.diffPatch, entry.sha256.value(entry.diffPatch),
                 &Updater::OnGetpatchSucc);
    } else if (!entry.configUrl.isEmpty()) {
        downLoadConfig(m_baseUrl + entry.version + QLatin1Char('/') + entry.configUrl);
    } else {
        ++m_currentIndex;
        downLoadPatchs();
    }
}

void Updater::downLoadConfig(const QString& url)
{
    VXLOG_INFO(QStringLiteral("FerndocUpdate::downLoadConfig configUrl = ") + url);
    if (url.isEmpty() || m_currentIndex < 0 || m_currentIndex >= m_entries.size())
        return;
    const UpdateEntry& entry = *m_entries.at(m_currentIndex);
    // The checksums are keyed by the name in the manifest, so the lookup uses configUrl and not
    // the full address.
    download(url, entry.sha256.value(entry.configUrl), &Updater::OnGetconfigSucc);
}

// Starts a transfer and sends its success to the given slot. When it returns false, failUpdate()
// has already run, so callers can ignore the result.
bool Updater::download(const QString& url, const QString& expectedSha256, void (Updater::*onSuccess)(QString))
{
    // Without a checksum only a verified https peer vouches for the file.
    if (expectedSha256.isEmpty() && QUrl(url).scheme() != QLatin1String("https")) {
        VXLOG_CRITICAL("no checksum for a download outside https, refused", url);
        failUpdate();
        return false;
    }
    // Ends the previous transfer first, because m_transfer and m_expectedSha256 describe a single
    // download.
    releaseTransfer();
    m_expectedSha256 = expectedSha256;
    m_transfer = new CHttpTransfer(m_manager, nullptr);
    // Queued, so that the slot runs after the transfer's own code has returned; it may unpack,
    // copy and start the next download.
    connect(m_transfer, &CHttpTransfer::sig_downloadSucc, this, onSuccess, Qt::QueuedConnection);
    connect(m_transfer, &CHttpTransfer::sig_downloadPro, this, &Updater::OnDownloadProgress);
    connect(m_transfer, &CHttpTransfer::sig_downloadFailed, this, &Updater::OnDownloadFailed);
    connect(m_transfer, &CHttpTransfer::sig_downloadBytes, this, [this] { m_watchdog->start(m_stallTimeoutMs); });
    if (!m_transfer->httpDownload(url, m_downloadFolder)) {
        VXLOG_CRITICAL("download not started", url);
        releaseTransfer();
        failUpdate();
        return false;
    }
    // Started without waiting for a first byte, so a server that does not answer counts as stalled
    // too.
    m_watchdog->start(m_stallTimeoutMs);
    return true;
}

void Updater::releaseTransfer()
{
    m_watchdog->stop();
    if (!m_transfer)
        return;
    // The deletion waits for the event loop, and until then a late signal would be taken for one
    // of the next download.
    m_transfer->disconnect(this);
    // It may be the sender of the signal being handled.
    m_transfer->deleteLater();
    m_transfer = nullptr;
}

bool Updater::verifyDownload(const QString& filePath)
{
    // Nothing to compare with: download() let such a file through only because it came over https.
    if (m_expectedSha256.isEmpty())
        return true;
    if (FileUtility::GetFileSha256(filePath) == m_expectedSha256)
        return true;
    VXLOG_CRITICAL("checksum mismatch, file deleted", filePath);
    QFile::remove(filePath);
    return false;
}

void Updater::OnGetpatchSucc(QString filePath)
{
    VXLOG_INFO(QStringLiteral("slt_GetpatchSucc filePath : ") + filePath);
    // Also stops the watchdog, which has nothing left to watch while the package is unpacked and
    // copied.
    releaseTransfer();
    if (!verifyDownload(filePath)) {
        failUpdate();
        return;
    }
    QString unpacked;
    QString error;
    bool ok = zipUncompress(filePath, unpacked);
    if (ok) {
        // A member and not a local, because it stays open while the configuration program is
        // fetched and run; a failure there still takes the patch back.
        m_transaction = std::make_unique<InstallTransaction>(m_appDir);
        ok = m_transaction->apply(unpacked, &error);
    }
    // The manifest beside them stays for a later check.
    QFile::remove(filePath);
    // Tested by itself and not through ok, so a folder is removed even when the copy out of it
    // failed.
    if (!unpacked.isEmpty())
        FileUtility::RemoveDir(unpacked);
    if (!ok) {
        VXLOG_CRITICAL("zipUncompress or updateFile failed.", error);
        // The copy may have stopped half-way; this call rolls it back.
        failUpdate();
        return;
    }
    VXLOG_INFO("zipUncompress and updateFile succ.");
    const UpdateEntry& entry = *m_entries.at(m_currentIndex);
    if (!entry.configUrl.isEmpty())
        downLoadConfig(m_baseUrl + entry.version + QLatin1Char('/') + entry.configUrl);
    else
        finishEntry();
}

void Updater::OnGetconfigSucc(QString filePath)
{
    VXLOG_INFO(QStringLiteral("Updater::slt_GetconfigSucc filePath = ") + filePath);
    releaseTransfer();
    if (!verifyDownload(filePath)) {
        failUpdate();
        return;
    }
    // A file of another kind counts as done without being run: "setup.exe" is deleted and the
    // entry is finished. The installer path treats the same case as a failure.
    if (!filePath.endsWith(kShellSuffix)) {
        VXLOG_INFO("configuration program not run", filePath);
        QFile::remove(filePath);
        finishEntry();
        return;
    }
    runConfigProgram(filePath);
}

void Updater::runConfigProgram(const QString& filePath)
{
    m_configProcess = new QProcess(this);
    // The path travels with the process, so finishConfigProgram() can delete the file when the run
    // is over.
    m_configProcess->setProperty("file", filePath);
    m_configProcess->setWorkingDirectory(m_appDir);
    m_configProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_configProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || code != 0)
                    VXLOG_CRITICAL("configuration program failed", code, int(status));
                finishConfigProgram(status == QProcess::NormalExit && code == 0);
            });
    // A program that could not start emits no finished(), so that case is handled here. Other
    // errors are left alone, as a crash also arrives through finished().
    connect(m_configProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            VXLOG_CRITICAL("configuration program did not start", int(error));
            finishConfigProgram(false);
        }
    });
    // Started before the process, so that a start failure reported at once finds the timer already
    // running and stops it.
    m_configTimer->start(m_configTimeoutMs);
    // Passed to the shell as an argument, so the downloaded file needs no execute permission.
    m_configProcess->start(kShell, {filePath});
}

void Updater::finishConfigProgram(bool succeeded)
{
    // The end can be reported by finished(), by errorOccurred() or by the time limit. The first to
    // arrive takes the process, and the null pointer turns the others away.
    if (!m_configProcess)
        return;
    m_configTimer->stop();
    QProcess* process = m_configProcess;
    m_configProcess = nullptr;
    // Cut off before the kill, so that the forced end is not reported as a second result.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    // Deleted only now, as the shell may read its script while running it.
    QFile::remove(process->property("file").toString());
    // The process may be the sender of the signal being handled, so it cannot be deleted on the
    // spot.
    process->deleteLater();
    if (!succeeded) {
        VXLOG_CRITICAL("slt_GetconfigSucc run confProcess exception.");
        failUpdate();
        return;
    }
    finishEntry();
}

void Updater::finishEntry()
{
    // Null when the entry had a configuration but no patch. Committing before the next entry means
    // that a later failure goes back to this version and no further.
    if (m_transaction) {
        m_transaction->commit();
        m_transaction.reset();
    }
    ++m_currentIndex;
    downLoadPatchs();
}

void Updater::OnGetInstallerSucc(QString filePath)
{
    VXLOG_INFO("installer downloaded", filePath);
    releaseTransfer();
    if (!verifyDownload(filePath)) {
        failUpdate();
        return;
    }
    if (!filePath.endsWith(kShellSuffix)) {
        VXLOG_CRITICAL("installer refused, not a shell script", filePath);
        QFile::remove(filePath);
        failUpdate();
        return;
    }
    // Detached, so that the script outlives this program, which closes right after. The file is
    // left in place because the shell still has to read it, and the client is not started from
    // here.
    if (!QProcess::startDetached(kShell, {filePath}, m_appDir)) {
        VXLOG_CRITICAL("installer did not start", filePath);
        failUpdate();
        return;
    }
    close();
}

void Updater::OnDownloadProgress(int percent)
{
    m_progressBar->setValue(percent);
    m_lbUpdateText->setText(text("IDS_APP_UPDATING"));
    m_lbUpdatePercent->setText(QString::number(percent) + QLatin1Char('%'));
    // The figure is hidden at 0 and at 100; in between, 42 shows as "42%".
    m_lbUpdatePercent->setVisible(percent != 0 && percent != 100);
}

void Updater::OnDownloadFailed(int code, QString errMsg)
{
    Q_UNUSED(code);
    VXLOG_CRITICAL(QStringLiteral("slt_DownloadFailed failed errMsg:") + errMsg);
    // Comes first so that the watchdog is stopped before the result page shows.
    releaseTransfer();
    failUpdate();
}

void Updater::failUpdate()
{
    // Null when the failure came before a patch was applied or while fetching an installer; then
    // there is nothing to undo.
    if (m_transaction) {
        if (!m_transaction->rollback())
            VXLOG_CRITICAL("installation not fully restored");
        m_transaction.reset();
    }
    // Cleared so that a retry from the result page is not turned away in OnUpdateBtnClicked().
    m_updating = false;
    updateResult(false);
}

void Updater::updateResult(bool succeeded)
{
    m_stackedWidget->setCurrentWidget(m_stUpdateResult);
    // Tells the result button what to do: start the client after a success, check again after a
    // failure.
    m_lastUpdateSucceeded = succeeded;
    if (succeeded) {
        VXLOG_INFO("FerndocUpdate::updateResult succ.");
        m_lbUpdateResult->setText(text("IDS_UPDATE_SUCCEED"));
        QString result = text("IDS_UPDATE_SUCCEED");
        // arg() warns when the text has no placeholder, so the name goes in only where %1 is
        // present.
        if (result.contains(QLatin1String("%1")))
            result = result.arg(text("IDS_APP_NAME"));
        m_lbResultText->setText(result);
        m_btnResult->setText(text("IDS_EXPERIENCE_IMMEDIATELY"));
        m_lbResultIcon->setStyleSheet(QStringLiteral(
            "QLabel#lbResultIcon{background-image: url(:/Updater/Resources/image/bg_succ.png);}"));
    } else {
        VXLOG_CRITICAL("FerndocUpdate::updateResult failed.");
        m_lbUpdateResult->setText(text("IDS_UPDATE_FAILED"));
        m_lbResultText->setText(text("IDS_RE_UPDATE"));
        m_btnResult->setText(text("IDS_CONFIRM"));
        m_lbResultIcon->setStyleSheet(QStringLiteral(
            "QLabel#lbResultIcon{background-image: url(:/Updater/Resources/image/bg_failed.png);}"));
    }
}

void Updater::OnUpdateReusultBtnClicked()
{
    if (m_lastUpdateSucceeded) {
        restartClientAndClose();
        return;
    }
    m_stackedWidget->setCurrentWidget(m_stCheckUpdate);
    // Reads the manifest and the installed version anew, so the retry starts from what is on disk
    // now.
    checkUpdate();
}

void Updater::restartClientAndClose()
{
    // The client is started even when the wait times out. The wait belongs to this window, so
    // closing the window meanwhile drops the restart.
    ClientExitWait::start(this, m_clientWaitMs, [this](bool) {
        RestartMainApp(m_appDir);
        close();
    });
}

void Updater::OnNotUpdateBtnClicked()
{
    VXLOG_INFO("not update know.");
    restartClientAndClose();
}

void Updater::OnReCheckBtnClicked()
{
    VXLOG_INFO("btnReCheckUpdate.");
    checkUpdate();
}

void Updater::OnCloseBtnClicked()
{
    VXLOG_INFO("Updater::btnCloseClicked");
    // During an update this leaves the undoing to the destructor, and the client is not started
    // again.
    close();
}

void Updater::OnMinBtnClicked()
{
    showMinimized();
}

void Updater::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Remembers where in the window the press was. Pressed at (500, 300) with the window at
        // (400, 250), the offset is (100, 50); moving to (520, 310) then puts the window at (420,
        // 260).
        m_dragOffset = event->globalPos() - pos();
    }
    QMainWindow::mousePressEvent(event);
}

void Updater::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with only another button held do not drag, since the flag is set by the left button
    // alone.
    if (m_dragging)
        move(event->globalPos() - m_dragOffset);
    QMainWindow::mouseMoveEvent(event);
}

void Updater::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QMainWindow::mouseReleaseEvent(event);
}

} // namespace VX
