#pragma once

// A session of the media server's signalling, on the transport the grant names: the member's
// room connection, or the media server's own socket. Requests carry a transaction and wait
// for the answer that names it (read on the transport's thread); events are handed, in order,
// to the handle they are for on a thread of the session.

#include "sdk/orvix/media/signaltransport.h"
#include "sdk/orvix/mediaengine.h"

#include <rapidjson/document.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace OrvixSdk::Media {

class JanusClient {
public:
    using EventHandler = std::function<void(const rapidjson::Value& event)>;

    JanusClient();
    ~JanusClient();
    JanusClient(const JanusClient&) = delete;
    JanusClient& operator=(const JanusClient&) = delete;

    // A session on the grant's path; false with the reason when there is none or the server
    // does not answer.
    bool open(const MediaGrant& grant, std::string* error);
    // A handle on the VideoRoom plugin; its events go to `handler` on the session's thread.
    uint64_t attach(EventHandler handler, std::string* error);
    // A plugin message, with an optional JSEP ({"type", "sdp"}); true once the server took it.
    bool message(uint64_t handle, const rapidjson::Value& body, const rapidjson::Value* jsep, std::string* error);
    // Candidates are sent without waiting for the server's acknowledgement.
    bool trickle(uint64_t handle, unsigned mline, const std::string& candidate);
    bool trickleDone(uint64_t handle);
    // Called once, on the session's thread, when the path to the server is lost.
    void setLostHandler(std::function<void(const std::string&)> handler);
    // Ends the session: its destroy is waited on for closeWaitMs at most, then dropped.
    void close();
    // Wakes a request that waits and refuses further ones until close() (any thread).
    void interrupt();

    int requestTimeoutMs = 5000;
    int closeWaitMs = 300;
    // A session on the media server's own socket ends after a minute without a word.
    int keepAliveMs = 25000;
    // Events held for the session's thread before the session counts as lost.
    static constexpr size_t kMaxQueuedEvents = 1024;

private:
    // Sends `body` with a transaction (and the session and handle, when not 0); with `answer`,
    // waits up to timeoutMs for the answer that names it.
    bool request(rapidjson::Document& body, uint64_t handle, rapidjson::Document* answer, int timeoutMs,
        std::string* error);
    void receive(const std::string& text);
    void lose(const std::string& why);
    void run();
    // close() without forgetting an interrupt.
    void end();

    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::condition_variable m_wake; // the session's thread
    std::shared_ptr<SignalTransport> m_transport;
    uint64_t m_session = 0;
    std::map<uint64_t, EventHandler> m_handlers;
    // Requests waiting, by transaction: null until answered.
    std::map<std::string, std::unique_ptr<rapidjson::Document>> m_answers;
    std::deque<std::unique_ptr<rapidjson::Document>> m_events;
    std::function<void(const std::string&)> m_lostHandler;
    std::string m_lostWhy; // not empty once lost
    bool m_lostTold = false;
    bool m_stop = false;
    bool m_interrupted = false;
    std::thread m_thread;
};

// Text of a JSON value.
std::string jsonText(const rapidjson::Value& value);

} // namespace OrvixSdk::Media
