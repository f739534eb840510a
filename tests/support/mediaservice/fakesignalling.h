#pragma once

// Fakes of the media signalling's far ends, on real sockets, each on a thread of its own: the
// media server's signalling as the library uses it (FakeJanus), reached on a Unix socket of
// its own (FakeJanusSocket, SOCK_SEQPACKET as the media server's pfunix transport) or through
// a room service's port (FakeRoomService: a member's hello, its room events, its MediaSignal
// frames answered by MediaSignalEvent frames). Header-only; the including test links orvix_sdk.

#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roomsocket.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace VX::Test {

inline std::string jsonOf(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

inline std::string textIn(const rapidjson::Value& object, const char* key)
{
    return object.IsObject() && object.HasMember(key) && object[key].IsString() ? object[key].GetString() : "";
}

inline uint64_t numberIn(const rapidjson::Value& object, const char* key)
{
    return object.IsObject() && object.HasMember(key) && object[key].IsUint64() ? object[key].GetUint64() : 0;
}

// The media server's answers: sessions and handles numbered from 1111 and 2222, every request
// answered as the server does; the plugin's events for a message come from `onMessage`, and
// `onRequest` may answer any request in its place. Thread-safe.
class FakeJanus {
public:
    using Replies = std::vector<std::string>;
    // The events that follow a plugin message's ack.
    std::function<Replies(uint64_t session, uint64_t handle, const rapidjson::Value& body)> onMessage;
    // Replies in place of the standard ones; nothing for the standard ones.
    std::function<std::optional<Replies>(const rapidjson::Document& request)> onRequest;

    // A VideoRoom event of a handle, with an optional JSEP.
    static std::string event(uint64_t session, uint64_t handle, const std::string& data,
        const std::string& jsep = std::string())
    {
        return R"({"janus":"event","session_id":)" + std::to_string(session) + R"(,"sender":)"
            + std::to_string(handle) + R"(,"plugindata":{"plugin":"janus.plugin.videoroom","data":)" + data + "}"
            + (jsep.empty() ? std::string() : ",\"jsep\":" + jsep) + "}";
    }

    static std::string jsep(const char* type, const std::string& sdp)
    {
        rapidjson::Document j(rapidjson::kObjectType);
        j.AddMember("type", rapidjson::StringRef(type), j.GetAllocator());
        j.AddMember("sdp", rapidjson::Value(sdp.c_str(), j.GetAllocator()), j.GetAllocator());
        return jsonOf(j);
    }

    Replies reply(const std::string& text)
    {
        rapidjson::Document request;
        request.Parse(text.c_str(), text.size());
        const std::string kind = textIn(request, "janus");
        const std::string transaction = textIn(request, "transaction");
        const uint64_t session = numberIn(request, "session_id");
        const uint64_t handle = numberIn(request, "handle_id");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(text);
            ++m_counts[kind];
            if (kind == "message" && request.HasMember("body"))
                ++m_counts[textIn(request["body"], "request")];
        }
        if (onRequest) {
            if (std::optional<Replies> replies = onRequest(request))
                return *replies;
        }
        const std::string tail = ",\"transaction\":\"" + transaction + "\"}";
        if (kind == "create")
            return {R"({"janus":"success","data":{"id":)" + std::to_string(1111 + m_sessions++) + "}" + tail};
        if (kind == "attach")
            return {R"({"janus":"success","session_id":)" + std::to_string(session) + R"(,"data":{"id":)"
                + std::to_string(2222 + m_handles++) + "}" + tail};
        if (kind == "message") {
            Replies replies {R"({"janus":"ack","session_id":)" + std::to_string(session) + tail};
            if (onMessage && request.HasMember("body")) {
                for (std::string& event : onMessage(session, handle, request["body"]))
                    replies.push_back(std::move(event));
            }
            return replies;
        }
        if (kind == "trickle" || kind == "keepalive")
            return {R"({"janus":"ack","session_id":)" + std::to_string(session) + tail};
        return {R"({"janus":"success","session_id":)" + std::to_string(session) + tail};
    }

    // How many requests of a kind came ("create", "destroy"...), and of a plugin request
    // ("join", "publish"...).
    int count(const std::string& kind) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_counts.find(kind);
        return it == m_counts.end() ? 0 : it->second;
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::map<std::string, int> m_counts;
    std::atomic<uint64_t> m_sessions {0};
    std::atomic<uint64_t> m_handles {0};
};

// Serves peers on a thread of its own: `serve` is called for each readable peer until it
// says the peer is done. The base of the two fakes below.
class FakePeerLoop {
public:
    virtual ~FakePeerLoop() { stopLoop(); }

    // Messages to every peer.
    void pushAll(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_peers)
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    int peersAccepted() const { return m_accepted.load(); }

    // Closes every peer's connection; the listener stays.
    void dropPeers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_peers)
            ::shutdown(fd, SHUT_RDWR);
    }

protected:
    // False when the peer is done (closed, or a fault).
    virtual bool serve(int fd) = 0;
    virtual void forget(int fd) { (void)fd; }

    bool startLoop(int listener)
    {
        if (listener < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_wake) != 0)
            return false;
        m_listener = listener;
        m_stop = false;
        m_thread = std::thread([this] { loop(); });
        return true;
    }

    void stopLoop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        ::send(m_wake[1], "x", 1, MSG_NOSIGNAL);
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        ::close(m_listener);
        m_listener = -1;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_peers)
            ::close(fd);
        m_peers.clear();
    }

    void sendTo(int fd, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

private:
    void loop()
    {
        while (!m_stop) {
            std::vector<pollfd> fds {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (int fd : m_peers)
                    fds.push_back({fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 200) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_peers.push_back(fd);
                    ++m_accepted;
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || serve(fds[i].fd))
                    continue;
                forget(fds[i].fd);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_peers.erase(std::remove(m_peers.begin(), m_peers.end(), fds[i].fd), m_peers.end());
                ::close(fds[i].fd);
            }
        }
    }

    std::mutex m_mutex; // the peers, and sends to them
    std::vector<int> m_peers;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_accepted {0};
    std::thread m_thread;
};

// The media server's own socket: one JSON message a packet, answers and events on the
// connection that asked.
class FakeJanusSocket : public FakePeerLoop {
public:
    explicit FakeJanusSocket(FakeJanus* janus)
        : m_janus(janus)
    {
    }
    ~FakeJanusSocket() override { stop(); }

    // Listens at `path` (a file in a folder of the test's).
    bool start(const std::string& path)
    {
        m_path = path;
        ::unlink(path.c_str());
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(fd, 16) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        return startLoop(fd);
    }

    // Gone: its connections closed, its path removed.
    void stop()
    {
        stopLoop();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    std::string address() const { return "unix:" + m_path; }

protected:
    bool serve(int fd) override
    {
        std::string buffer(OrvixSdk::kMaxMediaSignalEventBytes, '\0');
        const ssize_t n = ::recv(fd, &buffer[0], buffer.size(), 0);
        if (n <= 0)
            return false;
        for (const std::string& reply : m_janus->reply(buffer.substr(0, size_t(n))))
            sendTo(fd, reply);
        return true;
    }

private:
    FakeJanus* const m_janus;
    std::string m_path;
};

// A room service's port for one room: every hello is taken (with the Connect event that says
// the member is in, and `onEntry`'s events after it), MediaSignal frames go to the FakeJanus
// and its replies come back as MediaSignalEvent frames.
class FakeRoomService : public FakePeerLoop {
public:
    explicit FakeRoomService(FakeJanus* janus)
        : m_janus(janus)
    {
    }
    ~FakeRoomService() override { stopLoop(); }

    // Events sent to a member after its entry (a media grant, say).
    std::vector<OrvixSdk::RoomEvent> onEntry;

    bool start()
    {
        uint16_t port = 0;
        std::string error;
        const int fd = OrvixSdk::listenTcp("127.0.0.1", 0, &port, &error);
        m_port = port;
        return startLoop(fd);
    }

    std::string connectionString() const
    {
        return OrvixSdk::makeRoomConnectionString("127.0.0.1", m_port, std::string(32, 't'));
    }

    static std::string signalFrame(const std::string& json)
    {
        std::string frame;
        const uint32_t length = uint32_t(json.size() + 1);
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back(char((length >> shift) & 0xFF));
        frame.push_back(char(OrvixSdk::RoomFrameKind::MediaSignalEvent));
        return frame + json;
    }

    // A media message to every member.
    void pushSignal(const std::string& json) { pushAll(signalFrame(json)); }

    int hellos() const { return m_hellos.load(); }
    // Frames of kinds the fake does not serve, by kind.
    int framesOf(OrvixSdk::RoomFrameKind kind) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_frames.find(uint8_t(kind));
        return it == m_frames.end() ? 0 : it->second;
    }

protected:
    bool serve(int fd) override
    {
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        OrvixSdk::RoomFrameDecoder* decoder = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_decoders.find(fd);
            if (it == m_decoders.end())
                it = m_decoders.emplace(fd, OrvixSdk::RoomFrameDecoder(OrvixSdk::RoomFrameDirection::ToService)).first;
            decoder = &it->second;
        }
        if (!decoder->feed(buffer, size_t(n)))
            return false;
        OrvixSdk::RoomFrame frame;
        while (decoder->next(&frame)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_frames[uint8_t(frame.kind)];
            }
            if (frame.kind == OrvixSdk::RoomFrameKind::Hello) {
                ++m_hellos;
                std::string bytes = OrvixSdk::encodeHelloAnswer(OrvixSdk::HelloAnswer())
                    + OrvixSdk::encodeEvent(OrvixSdk::RoomEvent::make(OrvixSdk::RoomEventKind::Connect, 0));
                for (const OrvixSdk::RoomEvent& event : onEntry)
                    bytes += OrvixSdk::encodeEvent(event);
                sendTo(fd, bytes);
            } else if (frame.kind == OrvixSdk::RoomFrameKind::MediaSignal) {
                for (const std::string& reply : m_janus->reply(frame.payload))
                    sendTo(fd, signalFrame(reply));
            }
        }
        return true;
    }

    void forget(int fd) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_decoders.erase(fd);
    }

private:
    FakeJanus* const m_janus;
    uint16_t m_port = 0;
    std::atomic<int> m_hellos {0};
    mutable std::mutex m_mutex; // decoders and counts
    std::map<int, OrvixSdk::RoomFrameDecoder> m_decoders;
    std::map<uint8_t, int> m_frames;
};

} // namespace VX::Test
