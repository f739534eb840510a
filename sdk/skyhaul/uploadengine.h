#pragma once

#include "sdk/skyhaul/skyhaul.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace skyhaul {

struct Endpoints {
    std::string askAuth;
    std::string tryUpload;
    std::string upload;
    std::string fetchMeta;
};

// True for https, and for plain http to a loopback host only.
bool isAcceptableEndpoint(const std::string& url);
// A header the caller may send: a token name that is not one of ours, a value without
// control characters.
bool isSendableHeader(const std::string& name, const std::string& value);
bool hasControlCharacters(const std::string& text);

// The queue and the worker thread behind the exported functions.
class UploadEngine {
public:
    using Reporter = std::function<void(const std::string& path, int value)>;

    UploadEngine(Endpoints endpoints, TrackInfo track, std::string env, Reporter reporter);
    ~UploadEngine();
    UploadEngine(const UploadEngine&) = delete;
    UploadEngine& operator=(const UploadEngine&) = delete;

    enum class Cancelled { None, Running, Queued };

    int enqueue(const std::string& path, const std::map<std::string, std::string>& headers);
    // A queued upload is dropped without a report: the caller reports it, outside its locks.
    Cancelled cancel(const std::string& path);
    // Aborts the running transfer, drops the queue and joins the worker.
    void stop();

    // The libcurl code of the latest request (0 before any), for diagnostics.
    int lastTransferCode() const { return m_lastTransferCode.load(); }
    void setConnectTimeoutMs(long ms) { m_connectTimeoutMs = ms; }
    void setLowSpeedTimeSeconds(long seconds) { m_lowSpeedSeconds = seconds; }

    struct Job;

private:
    struct Response;

    void run();
    int process(Job& job);
    bool post(Job& job, const std::string& url, const std::string& token, const std::string* json,
              bool sendFile, Response& response);
    void report(const std::string& path, int value);

    const Endpoints m_endpoints;
    const TrackInfo m_track;
    const std::string m_env;
    const Reporter m_reporter;
    std::atomic<long> m_connectTimeoutMs{10000};
    std::atomic<long> m_lowSpeedSeconds{30};
    std::atomic<int> m_lastTransferCode{0};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_active;
    std::atomic<bool> m_stopping{false};
    std::thread m_worker;
};

} // namespace skyhaul
