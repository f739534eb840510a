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
};

class ApiServer {
public:
    ApiServer(ServiceState& state, std::function<void(const QString&)> log, const ApiLimits& limits = ApiLimits());
    ~ApiServer();

    bool start(const QString& host, int port, QString* error);
    void stop();
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    ApiContext m_context;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace LocalService
