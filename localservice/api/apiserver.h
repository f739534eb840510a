#pragma once

// The HTTP API of the local service (cpp-httplib), on its own thread.

#include "localservice/api/apicontext.h"

#include <memory>
#include <thread>

namespace LocalService {

struct ApiLimits {
    size_t maxBodyBytes = 256u << 20; // the largest upload
    time_t readTimeoutSeconds = 10;
    time_t writeTimeoutSeconds = 10;
    size_t keepAliveMaxCount = 100;
    time_t keepAliveTimeoutSeconds = 5;
    // A request's head: at most this many header lines, each at most `maxHeaderLineBytes`,
    // all of it at most `maxHeadBytes` (431 beyond), and all of it in within the deadline (408).
    size_t maxHeaderCount = 100;
    size_t maxHeaderLineBytes = 8192;
    size_t maxHeadBytes = 64u << 10;
    int headDeadlineMs = 5000;
    // Connections held at once; the workers that answer requests whose head (and small body)
    // one accepting thread has read, so a slow client never holds a worker while it sends them.
    size_t maxConnections = 512;
    size_t workers = 16;
    // A large body or answer slower than this on average, after the first read timeout, is cut off.
    size_t minBytesPerSecond = 64u << 10;
};

class ApiServer {
public:
    ApiServer(ServiceState& state, std::function<void(const QString&)> log, const ApiLimits& limits = ApiLimits());
    ~ApiServer();

    bool start(const QString& host, int port, QString* error);
    void stop();
    int port() const { return m_port; }

private:
    // The routes and their handling, fed requests by the front end below.
    class HttpServer : public httplib::Server {
    public:
        using httplib::Server::process_request;
        // The routes' streamed answers go on while this holds a socket (INVALID_SOCKET: stopping).
        void setListening(socket_t socket) { svr_sock_ = socket; }
    };
    class Front;

    const ApiLimits m_limits;
    HttpServer m_server;
    ApiContext m_context;
    std::unique_ptr<Front> m_front;
    int m_port = 0;
};

} // namespace LocalService
