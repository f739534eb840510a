#pragma once

// The supervision peeker: keeps the set of peeked hosts and hands their
// pictures to the filter on the peeker's own thread.

#include "sdk/orvix/eventthread.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/peekframe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OrvixSdk {

class Peeker : public IPeekFrameWork {
public:
    Peeker();
    ~Peeker() override;

    // The process's peeker while one exists (create_peeker), else null.
    static Peeker* current();

    void set_peek_event(IPeekEvent* event) override;
    bool is_peeking() override;
    int start_peek(unsigned int self_id, const char* host, unsigned short port, int count,
                   const unsigned int* uids, IPeekerFilter* filter) override;
    int stop_peek() override;
    int get_peek_users(std::vector<unsigned int>* uids) override;
    int update_peek_users(bool flush, int count, const unsigned int* uids) override;

    // A picture of a peeked host, copied and handed to the filter; false
    // when the host is not peeked or the frame is not a whole I420 picture.
    bool deliverPeekVideo(unsigned int uid, unsigned int roomId, const VideoFrame& frame);
    // The peek of one host stopped (it leaves the peeked set).
    void reportPeekStopped(unsigned int uid, unsigned int roomId);
    bool waitIdle(int timeoutMs);
    // True while the connection to the peek service is up.
    bool isConnected() const { return m_connected.load(); }
    // Pictures refused for their sizes so far.
    int refusedPictures() const { return m_refusedPictures.load(); }
    std::string host() const;
    unsigned short port() const;
    unsigned int selfId() const;
    // The flush flag of the last update of the peeked set.
    bool lastFlush() const;

private:
    static constexpr int kMaxPeekUsers = 1024;
    void startNetwork();
    void stopNetwork();
    void runNetwork();
    // One connection: false when it could not be made or was refused.
    bool connectOnce(int* fd, bool reconnecting, PeekFrameDecoder* decoder);
    // Serves an open connection until it drops or the peeker stops.
    void serve(int fd, PeekFrameDecoder& decoder);
    bool sendAll(int fd, const std::string& bytes);
    void wake();
    void logRefused(int count);
    bool post(void (*call)(IPeekEvent*, unsigned int, unsigned int), unsigned int a, unsigned int b);

    EventThread m_thread;
    mutable std::mutex m_mutex;
    IPeekEvent* m_event = nullptr;
    IPeekerFilter* m_filter = nullptr;
    std::vector<unsigned int> m_users;
    std::string m_host;
    std::string m_ticket; // never logged
    unsigned short m_port = 0;
    unsigned int m_selfId = 0;
    bool m_peeking = false;
    bool m_lastFlush = false;

    // The connection to the peek service, on a thread of its own.
    std::thread m_network;
    std::atomic<bool> m_stopNetwork{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_refusedPictures{0};
    int m_wakePipe[2] = {-1, -1};
    std::string m_outgoing; // frames waiting for the network thread, under m_mutex
    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
    std::chrono::steady_clock::time_point m_lastRefusalLog;
};

} // namespace OrvixSdk
