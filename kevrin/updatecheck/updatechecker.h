#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace VX {

class DownloadHelper;

// Asks the update host for a newer release or a hotfix of the installed one and, when
// something is to be installed, starts a copy of the updater out of the installation.
// A "true" result always means the updater really started.
class UpdateChecker : public QObject {
    Q_OBJECT

public:
    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    // env: 1 test, 2 production.
    void CheckUpdate(int env);
    void CheckHotfix();
    QString localVersion() const;

    // The installation folder (ends with "/"); the executable's folder unless set.
    QString appDir() const { return m_appDir; }
    void setAppDir(const QString& dir);
    // Where the manifest and the hotfix description are fetched from (both end with "/").
    void setBaseUrls(const QString& updateBase, const QString& hotfixBase);

signals:
    void sig_checkUpdateSucceed(bool need_update);
    void sig_checkUpdateFailed(int code, QString errMsg);
    void checkHotfixSucceed(bool needUpdate);
    void checkHotfixFailed();

private slots:
    void slt_GetversionSucc(QString filePath);
    void slt_GetversionFailed(QString filePath, int code, QString errMsg);
    void onFetchHotfixInfoSucceed(QString filePath);
    void onFetchHotfixInfoFailed(QString filePath, int code, QString msg);

private:
    bool startUpdater(const QString& updateInfoPath);
    bool startHotfixUpdater(const QString& hotfixInfoPath);
    // Copies the updater into dest and starts it there with the pairs joined by "&&".
    bool launchUpdaterCopy(const QString& dest, const QStringList& pairs);
    void rewireDownloader();

    DownloadHelper* m_downloader = nullptr;
    QString m_updateFolder;
    QString m_appDir;
    QString m_updateBaseUrl;
    QString m_hotfixBaseUrl;
};

} // namespace VX
