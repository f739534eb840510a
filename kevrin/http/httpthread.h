#pragma once

#include "kevrin/http/httpreply.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace VX {

struct CurlApi;

// The one thread that runs every HTTP transfer, over libcurl's multi interface.
class HttpThread : public QThread {
    Q_OBJECT
public:
    // libcurl's global state and the multi handle, set up by the worker with its first task
    // (libcurl's loading and set-up take long enough to hold up the start) and released with
    // the thread.
    struct GlobalHttpInfo {
        GlobalHttpInfo() = default;
        ~GlobalHttpInfo();
        GlobalHttpInfo(const GlobalHttpInfo&) = delete;
        GlobalHttpInfo& operator=(const GlobalHttpInfo&) = delete;
        void init();

        // Set by init when libcurl could be loaded.
        const CurlApi* curl = nullptr;
        bool initTried = false;
        bool globalInit = false;
        // Read by other threads to wake the worker: null until the worker made it.
        std::atomic<void*> multi{nullptr};
    };

    explicit HttpThread(QObject* parent = nullptr);
    ~HttpThread() override;

    // Ends the loop; the thread completes every waiting and running reply with an error.
    void requestStop();
    // Makes the loop look at the queue at once (new work posted).
    void wakeUp();

    void setConnectTimeoutMs(int ms);
    // API calls (GET, POST) abort when less than 1 byte/s arrives for this long.
    void setLowSpeedTimeSeconds(int seconds);

    // Result given to replies that the thread drops when it stops.
    static int shutdownResult();

    // One running transfer; defined beside the libcurl callbacks.
    struct Transfer;

signals:
    void taskDone(int httpCode);

protected:
    void run() override;
    virtual std::shared_ptr<HttpReplyLink> takeTask();
    virtual bool noTask();

private:
    // libcurl is set up with the first request rather than at the start: loading it holds the
    // process's library lock, which threads being started and plug-ins being loaded wait for.
    // False when asked to stop first.
    bool awaitFirstTask();
    void prepareHttpRequest();
    void sendMultiData();
    bool addEasyHandle(Transfer* transfer, const QString& url);
    void readMultiMsg();
    void handleCurlDone(void* easy, int result);
    void releaseTransfer(void* easy);
    void* takeEasyHandle();
    void keepEasyHandle(void* easy);
    void completeWithoutTransfer(const std::shared_ptr<HttpReplyLink>& link, int result);
    void abortAll();

    GlobalHttpInfo m_info;
    int m_running = 0;
    std::map<void*, std::unique_ptr<Transfer>> m_transfers;
    // Easy handles of finished transfers, kept for the next ones: a new handle costs more than
    // the rest of a small request's set-up.
    static constexpr size_t kMaxSpareHandles = 4;
    std::vector<void*> m_spareHandles;
    std::atomic<bool> m_stop{false};
    std::mutex m_startMutex;
    std::condition_variable m_startWake;
    std::atomic<int> m_connectTimeoutMs{2000};
    std::atomic<int> m_lowSpeedTimeSeconds{30};
};

} // namespace VX
