#pragma once

#include "kevrin/common/sensitywordtree.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace VX {

class DownloadHelper;

// Fetches the sensitive-word list (the embedded copy when that fails), loads it on its own
// thread and then names the first listed word of a chat text.
class SensityWordUtility : public QThread {
    Q_OBJECT

public:
    static const QString EmbeddedListPath;

    explicit SensityWordUtility(QObject* parent = nullptr);
    // Stops a running load and waits for it.
    ~SensityWordUtility() override;

    // Starts the download; with nobody signed in the embedded list is loaded at once.
    void init();
    // Empty while no list is loaded.
    QString findSensitiveWord(const QString& text) const;
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    // Asks a running load to end early and waits for the thread.
    void stop();

protected:
    void run() override;

private slots:
    void onDownloadSucceed(QString filePath);
    void onDownloadFailed(QString filePath, int code, QString msg);

private:
    void startLoading(const QString& filePath);

    // Written once by the loading thread after the tree is complete (release); readers
    // acquire it before they touch m_tree.
    std::atomic<bool> m_loaded{false};
    QString m_filePath;
    std::shared_ptr<Base::SensityWordTree> m_tree;
    DownloadHelper* m_downloader = nullptr;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace VX
