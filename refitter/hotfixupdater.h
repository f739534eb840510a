#pragma once

#include "base/updateutility.h"

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QTimer;

namespace VX {

class CHttpTransfer;
class InstallTransaction;

// Hotfix mode of the updater: reads the hotfix description, fetches the package (or takes
// the one already there when its MD5 is right), unpacks it, copies it over the client whole
// or not at all, and starts the client again. Every way ends in finishAndRestart.
class HotfixUpdater : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultStallTimeoutMs = 30000;

    explicit HotfixUpdater(const QString& appDir);
    ~HotfixUpdater() override;

    void start(const QString& infoPath);

    QString packagePath() const;
    QString hotfixDir() const;

    // Where packages land; the updater's own folder unless set (ends with "/").
    void setUpdaterDir(const QString& dir);
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }
    void setClientWaitMs(int ms) { m_clientWaitMs = ms; }

signals:
    // The client was started again (or shown); the process may end.
    void finished();

public slots:
    void downloadPackage(const QString& url, const QString& folder);
    void installPackage(const QString& packagePath);
    void onDownloadTimeout();
    void finishAndRestart();

private:
    void copyOverClient();

    QNetworkAccessManager* m_manager = nullptr;
    CHttpTransfer* m_transfer = nullptr;
    QString m_appDir;
    HotfixInfo m_info;
    QTimer* m_watchdog = nullptr;

    QString m_updaterDir;
    QString m_unpackedDir;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    int m_clientWaitMs;
    bool m_finishing = false;
};

} // namespace VX
