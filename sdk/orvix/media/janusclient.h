#pragma once

// A session on the media server's HTTP API: requests are posted, events are
// read by a long poll on a thread of the session and handed to the handle
// they are for. A lost server shows as a failed poll at once.

#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Client;
}

namespace OrvixSdk::Media {

class JanusClient {
public:
    using EventHandler = std::function<void(const rapidjson::Value& event)>;

    JanusClient();
    ~JanusClient();
    JanusClient(const JanusClient&) = delete;
    JanusClient& operator=(const JanusClient&) = delete;

    // "http://host:port/path"; false with the reason when it is not such an address or the
    // server does not answer.
    bool open(const std::string& address, std::string* error);
    // A handle on the VideoRoom plugin; its events go to `handler` on the poll thread.
    uint64_t attach(EventHandler handler, std::string* error);
    // A plugin message, with an optional JSEP ({"type", "sdp"}); true once the server took it.
    bool message(uint64_t handle, const rapidjson::Value& body, const rapidjson::Value* jsep, std::string* error);
    bool trickle(uint64_t handle, unsigned mline, const std::string& candidate);
    bool trickleDone(uint64_t handle);
    // Called once, on the poll thread, when the server stops answering.
    void setLostHandler(std::function<void(const std::string&)> handler) { m_lost = std::move(handler); }
    void close();

private:
    bool post(const std::string& path, rapidjson::Document& body, rapidjson::Document* answer, std::string* error);
    void poll();

    std::string m_host;
    int m_port = 0;
    std::string m_path;
    uint64_t m_session = 0;
    std::mutex m_mutex; // the handlers and the request client
    std::unique_ptr<httplib::Client> m_requests;
    std::unique_ptr<httplib::Client> m_poller;
    std::map<uint64_t, EventHandler> m_handlers;
    std::function<void(const std::string&)> m_lost;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Text of a JSON value.
std::string jsonText(const rapidjson::Value& value);

} // namespace OrvixSdk::Media
