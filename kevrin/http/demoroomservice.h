#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VX {

struct CurlApi;

// Reply of DemoRoomService::createRoom.
struct DemoCreateRoomReply {
    int statusCode = -1;
    int success = 0;
    std::string msg;
    std::uint32_t roomid = 0;
};

// What DemoRoomService::getRoomInfo reads from the room's "data".
struct DemoRoomStatus {
    // 0 or 1; any other value the service sends leaves it alone.
    int status = 0;
    std::vector<std::uint32_t> uids;
};

// A plain client of the room service over blocking libcurl transfers and RapidJSON, apart
// from the Qt network layer. Each call reports success by its result and says what
// happened in a "DEMO:" message. One caller at a time: the collected texts are not guarded.
class DemoRoomService {
public:
    explicit DemoRoomService(const std::string& baseUrl = std::string());
    ~DemoRoomService();
    DemoRoomService(const DemoRoomService&) = delete;
    DemoRoomService& operator=(const DemoRoomService&) = delete;

    // Requests go to "<base>/<operation>".
    void setBaseUrl(const std::string& baseUrl) { m_baseUrl = baseUrl; }
    const std::string& baseUrl() const { return m_baseUrl; }

    // Limits of one transfer; a silent or endless peer must not hold the caller forever.
    void setConnectTimeoutMs(long ms) { m_connectTimeoutMs = ms; }
    void setTransferTimeoutMs(long ms) { m_transferTimeoutMs = ms; }
    void setMaxResponseBytes(std::size_t bytes) { m_maxResponseBytes = bytes; }
    long connectTimeoutMs() const { return m_connectTimeoutMs; }
    long transferTimeoutMs() const { return m_transferTimeoutMs; }
    std::size_t maxResponseBytes() const { return m_maxResponseBytes; }

    // connParam is the room's connection string: a secret, never logged.
    bool connectRoom(int roomid, std::uint32_t uid, const std::string& data, std::string& connParam,
                     std::string& message);
    bool createRoom(int tid, std::uint32_t uid, const std::string& orderid, DemoCreateRoomReply& reply);
    bool destroyRoom(int roomid, std::string& message);
    bool getRoomInfo(int roomid, DemoRoomStatus& status, std::string& message);
    bool sendMessage(int roomid, const std::vector<std::uint32_t>& uids, const std::string& content,
                     std::string& message);

    // Posts body to "<base>/<path>"; on success the body of the answer goes to response.
    // Returns the libcurl result code.
    int doHttpPost(const std::string& path, const std::string& body, std::string& response);

    static constexpr long kDefaultConnectTimeoutMs = 2000;
    static constexpr long kDefaultTransferTimeoutMs = 30000;
    static constexpr std::size_t kDefaultMaxResponseBytes = 1024 * 1024;
    // Longest message; the rest is cut.
    static constexpr std::size_t kMaxMessageLength = 4095;

private:
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    std::size_t append(std::string& target, const char* data, std::size_t bytes);

    std::string m_baseUrl;
    std::string m_header;
    std::string m_body;
    long m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    long m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    std::size_t m_maxResponseBytes = kDefaultMaxResponseBytes;
    const CurlApi* m_curl = nullptr;
    bool m_curlReady = false;
};

} // namespace VX
