#pragma once

#include "base/updateutility.h"

#include <QMainWindow>
#include <QPoint>
#include <QSharedPointer>
#include <QString>

#include <memory>

class QLabel;
class QNetworkAccessManager;
class QProcess;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;
class MyProgress;

namespace VX {

class CHttpTransfer;
class InstallTransaction;

// The update window: reads the manifest the client fetched, compares it with the installed
// version and either starts the full installer or applies each newer release's patch and
// configuration program in turn, each release whole or not at all; then restarts the client.
class Updater : public QMainWindow {
    Q_OBJECT

public:
    struct StartRecord {
        QString appDir;
        QString env;
        QString updateInfoPath;
    };

    static constexpr int DefaultStallTimeoutMs = 30000;
    static constexpr int ConfigProgramTimeoutMs = 30000;

    explicit Updater(const StartRecord& record, QWidget* parent = nullptr);
    // The client folder as the command line gives it: without enclosing quotes, ending with "/".
    static QString AppDirFromArgument(const QString& value);
    ~Updater() override;

    QString baseUrl() const { return m_baseUrl; }
    // Address of the update file store, ending with "/"; derived from the start record unless set.
    void setBaseUrl(const QString& url) { m_baseUrl = url; }
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }
    void setClientWaitMs(int ms) { m_clientWaitMs = ms; }
    void setConfigTimeoutMs(int ms) { m_configTimeoutMs = ms; }
    bool lastUpdateSucceeded() const { return m_lastUpdateSucceeded; }

private slots:
    void OnGetpatchSucc(QString filePath);
    void OnGetconfigSucc(QString filePath);
    void OnDownloadFailed(int code, QString errMsg);
    void OnGetInstallerSucc(QString filePath);
    void OnDownloadProgress(int percent);
    void OnMinBtnClicked();
    void OnCloseBtnClicked();
    void OnNotUpdateBtnClicked();
    void OnUpdateBtnClicked();
    void OnReCheckBtnClicked();
    void OnUpdateReusultBtnClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void checkUpdate();
    void compareWithLocalVersion(const UpdateVersionInfo& info);
    void downloadInstaller();
    void downLoadPatchs();
    void downLoadConfig(const QString& url);
    void updateResult(bool succeeded);
    void showCheckingState();
    void initWindow();
    void buildWidgets();

    // Starts the download of one file of an entry; false (and the failure page) when it
    // cannot be fetched safely.
    bool download(const QString& url, const QString& expectedSha256, void (Updater::*onSuccess)(QString));
    // The downloaded file matches its listed checksum (or none was listed); a mismatch is deleted.
    bool verifyDownload(const QString& filePath);
    void releaseTransfer();
    void startUpdate();
    void runConfigProgram(const QString& filePath);
    void finishConfigProgram(bool succeeded);
    void finishEntry();
    void failUpdate();
    void restartClientAndClose();

    // Widgets, as the style sheet names them.
    QWidget* m_centralWidget = nullptr;
    QPushButton* m_btnMin = nullptr;
    QPushButton* m_btnClose = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    QWidget* m_stCheckUpdate = nullptr;
    QLabel* m_lbLogo = nullptr;
    QLabel* m_lbName = nullptr;
    QLabel* m_lbUpdateInfo = nullptr;
    QPushButton* m_btnNotUpdate = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    QPushButton* m_btnReCheckUpdate = nullptr;
    QWidget* m_stUpdating = nullptr;
    QLabel* m_lbBigIcon = nullptr;
    QLabel* m_lbUpdateText = nullptr;
    MyProgress* m_progressBar = nullptr;
    QLabel* m_lbUpdatePercent = nullptr;
    QLabel* m_lbUpdateLog = nullptr;
    QWidget* m_stUpdateResult = nullptr;
    QLabel* m_lbResultIcon = nullptr;
    QLabel* m_lbUpdateResult = nullptr;
    QLabel* m_lbResultText = nullptr;
    QPushButton* m_btnResult = nullptr;

    bool m_firstShow = true;
    bool m_installerMode = false;
    QString m_baseUrl;
    QString m_appDir;
    QString m_env;
    QString m_updateInfoPath;
    QNetworkAccessManager* m_manager = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
    QString m_downloadFolder;
    QString m_versionFile;
    QString m_latestVer;
    QString m_installer;
    QList<QSharedPointer<UpdateEntry>> m_entries;
    int m_currentIndex = -1;
    bool m_lastUpdateSucceeded = false;

    CHttpTransfer* m_transfer = nullptr;
    QString m_expectedSha256;
    QTimer* m_watchdog = nullptr;
    std::unique_ptr<InstallTransaction> m_transaction;
    QProcess* m_configProcess = nullptr;
    QTimer* m_configTimer = nullptr;
    bool m_waitingForClient = false;
    bool m_updating = false;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    int m_clientWaitMs;
    int m_configTimeoutMs = ConfigProgramTimeoutMs;
};

} // namespace VX
