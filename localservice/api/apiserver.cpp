#include "localservice/api/apiserver.h"

#include "sdk/orvix/orvixsdk.h"

#include <QDateTime>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace LocalService {

namespace {

// JSON bodies of the API are small; only the upload takes more.
constexpr size_t kMaxJsonBody = 1u << 20;
// Connections taken per turn of the front end's loop, so what those already in sent is read
// between a flood's connections; and the listener's rest when no descriptor is left.
constexpr int kAcceptsPerTurn = 64;
// Connections waiting to be taken: room for a flood's burst, so an honest caller's connect is
// not dropped and tried again a second later.
constexpr int kListenBacklog = 4096;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

} // namespace

bool requestObject(const httplib::Request& request, QJsonObject* out)
{
    *out = QJsonObject();
    if (request.body.size() > kMaxJsonBody)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

bool watches(const ServiceState& state, const DemoAccount& user, const DemoCourse& course)
{
    // The account's own standing, whichever of its sign-ins asks.
    AccessGate::Caller caller;
    caller.signIn = AccessGate::SignIn::Live;
    caller.uid = user.uid;
    caller.account = &user;
    AccessGate::Target target;
    target.course = &course;
    return (state.gate().relationsOf(caller, target) & AccessGate::Watching) != 0;
}

bool takeCourseRequest(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                       CourseRequest* out, const QString& idKey, CourseAccess access)
{
    out->user = signedInUser(api, request, response, &out->caller);
    if (!out->user)
        return false;
    requestObject(request, &out->body);
    out->course = api.state.data().courseById(out->body.value(idKey).toString());
    if (!out->course) {
        replyCode(response, kCourseNotFound, QStringLiteral("没有这门课程"));
        return false;
    }
    AccessGate::Target target;
    target.course = out->course;
    const AccessGate::Kind kind =
        access == CourseAccess::MembersAndWatchers ? AccessGate::Kind::LiveClass : AccessGate::Kind::Course;
    if (!api.state.gate().mayReach(out->caller, kind, target)) {
        replyCode(response, kPermissionDenied, QStringLiteral("不是这门课程的成员"));
        return false;
    }
    return true;
}

void replyJson(httplib::Response& response, const QJsonObject& body)
{
    response.status = 200;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void replyCode(httplib::Response& response, int code, const QString& msg)
{
    replyJson(response, QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}});
}

// The answers put aside until they are ready: their wake-ups reach the front end while it runs.
class WaitingAnswers {
public:
    void setWake(std::function<void(const std::string& key)> wake)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake = std::move(wake);
    }
    void wake(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wake)
            m_wake(key);
    }

private:
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_wake;
};

namespace {

// Set by a route on the worker serving its request.
thread_local bool t_closeAfterAnswer = false;

// What a route asked of the request in hand: an answer put aside until it is ready.
struct AsideRequest {
    std::function<void()> silence; // what httplib writes for the request then goes nowhere
    bool canWait = false;
    bool asked = false;
    std::string key;
    int maxWaitMs = 0;
    std::function<bool()> ready;
    std::function<void(httplib::Response&)> answer;
};
thread_local AsideRequest* t_aside = nullptr;

bool answerPutAside() { return t_aside && t_aside->asked; }

} // namespace

void answerWhenReady(httplib::Response& response, const QString& key, int maxWaitMs, std::function<bool()> ready,
                     std::function<void(httplib::Response&)> answer)
{
    if (!t_aside || !t_aside->canWait || t_aside->asked || ready()) {
        answer(response);
        return;
    }
    t_aside->asked = true;
    t_aside->key = key.toStdString();
    t_aside->maxWaitMs = maxWaitMs;
    t_aside->ready = std::move(ready);
    t_aside->answer = std::move(answer);
    t_aside->silence();
    response.status = 200;
}

void wakeWaitingAnswers(const std::weak_ptr<WaitingAnswers>& waiting, const QString& key)
{
    if (const std::shared_ptr<WaitingAnswers> answers = waiting.lock())
        answers->wake(key.toStdString());
}

void closeAfterAnswer(httplib::Response& response)
{
    response.set_header("Connection", "close");
    t_closeAfterAnswer = true;
}

uint32_t identityOf(Role role)
{
    switch (role) {
    case Role::Teacher: return OrvixSdk::IDENTITY_TEACHER;
    case Role::Assistant: return OrvixSdk::IDENTITY_ASSISTANT;
    case Role::Student: return OrvixSdk::IDENTITY_STUDENT;
    }
    return OrvixSdk::IDENTITY_OBSERVER;
}

double wholeNumber(const QJsonValue& value, double low, double high, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return std::floor(d) == d && d >= low && d <= high ? d : fallback;
}

AccessGate::Caller callerOf(const ApiContext& api, const httplib::Request& request)
{
    return api.state.gate().identityOf(QString::fromStdString(request.get_header_value("vx-uid")),
                                       QString::fromStdString(request.get_header_value("vx-token")));
}

AccessGate::Caller signedCallerOf(const ApiContext& api, const httplib::Request& request, const QString& path)
{
    if (!request.has_param("sign"))
        return callerOf(api, request);
    bool ok = false;
    const quint32 uid = QString::fromStdString(request.get_param_value("uid")).toUInt(&ok);
    const std::string signature = request.get_param_value("sign");
    AccessGate::Caller caller = api.state.gate().identityOfSigned(ok ? uid : 0u, path, QString::fromStdString(signature));
    // A signature that is no signature still presented one.
    if (caller.signIn == AccessGate::SignIn::None)
        caller.signIn = AccessGate::SignIn::Ended;
    return caller;
}

bool publishedFetch(ApiContext& api, const httplib::Request& request, httplib::Response& response)
{
    if (api.state.gate().mayReach(callerOf(api, request), AccessGate::Kind::Published))
        return true;
    response.status = 401;
    response.set_content("sign-in needed", "text/plain");
    return false;
}

const DemoAccount* signedInUser(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                                AccessGate::Caller* callerOut)
{
    const AccessGate::Caller caller = callerOf(api, request);
    if (callerOut)
        *callerOut = caller;
    if (caller.signIn == AccessGate::SignIn::None) {
        replyCode(response, 1, QStringLiteral("缺少登录凭证或用户编号"));
        return nullptr;
    }
    if (!api.state.gate().mayReach(caller, AccessGate::Kind::OwnAccount)) {
        api.log(QStringLiteral("request to %1 refused: token not valid for uid %2, token length %3")
                    .arg(QString::fromStdString(request.path), QString::fromStdString(request.get_header_value("vx-uid")))
                    .arg(request.get_header_value("vx-token").size()));
        replyCode(response, 3, QStringLiteral("登录已失效，请重新登录"));
        return nullptr;
    }
    return caller.account;
}

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, std::max(0, timeoutMs));
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The body a request head (lower case) declares: its Content-Length, and whether a
// Transfer-Encoding stands. False when the framing is not one to trust: a folded line, white
// space before a field's colon, a Content-Length that is not a plain number, two that differ,
// or one beside a Transfer-Encoding. The same length twice counts as one.
bool bodyFraming(const std::string& head, size_t* length, bool* encoded)
{
    *length = 0;
    *encoded = false;
    bool sized = false;
    size_t from = head.find("\r\n");
    while (from != std::string::npos) {
        from += 2;
        const size_t eol = head.find("\r\n", from);
        const size_t end = eol == std::string::npos ? head.size() : eol;
        if (end == from)
            break;
        if (head[from] == ' ' || head[from] == '\t')
            return false;
        const size_t colon = head.find(':', from);
        if (colon != std::string::npos && colon < end) {
            const std::string name = head.substr(from, colon - from);
            if (name.find_first_of(" \t") != std::string::npos)
                return false;
            if (name == "content-length") {
                size_t first = colon + 1;
                size_t last = end;
                while (first < last && (head[first] == ' ' || head[first] == '\t'))
                    ++first;
                while (last > first && (head[last - 1] == ' ' || head[last - 1] == '\t'))
                    --last;
                if (first == last || last - first > 18
                    || !std::all_of(head.begin() + long(first), head.begin() + long(last),
                                    [](char c) { return c >= '0' && c <= '9'; }))
                    return false;
                const size_t value = size_t(std::strtoull(head.c_str() + first, nullptr, 10));
                if (sized && value != *length)
                    return false;
                sized = true;
                *length = value;
            } else if (name == "transfer-encoding") {
                *encoded = true;
            }
        }
        from = eol;
    }
    return !(sized && *encoded);
}

// A short answer with the service's normal error body, written as far as the socket takes it;
// the caller then lets the connection go.
void answer(int fd, int status, const char* reason, int code, const QString& msg)
{
    const std::string body =
        QJsonDocument(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One connection's bytes for the request handling: first what the front end read, then the
// socket. Reads and writes give up when the peer is slower than the limits allow.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string buffered, const ApiLimits& limits)
        : m_fd(fd)
        , m_buffer(std::move(buffered))
        , m_limits(limits)
        , m_start(Clock::now())
    {
    }

    bool is_readable() const override
    {
        return m_pos < m_buffer.size() || waitFor(m_fd, POLLIN, waitMs(m_limits.readTimeoutSeconds));
    }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, waitMs(m_limits.writeTimeoutSeconds)); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_pos >= m_buffer.size()) {
            m_buffer.clear();
            m_pos = 0;
            if (!waitFor(m_fd, POLLIN, waitMs(m_limits.readTimeoutSeconds)))
                return -1;
            char chunk[16384];
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return n;
            m_moved += size_t(n);
            m_buffer.assign(chunk, size_t(n));
        }
        const size_t n = std::min(size, m_buffer.size() - m_pos);
        std::memcpy(ptr, m_buffer.data() + m_pos, n);
        m_pos += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_silent)
            return ssize_t(size);
        if (!waitFor(m_fd, POLLOUT, waitMs(m_limits.writeTimeoutSeconds)))
            return -1;
        const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        if (n > 0)
            m_moved += size_t(n);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    socket_t socket() const override { return m_fd; }

    // What was read beyond the request (a next request of the connection).
    std::string leftover() const { return m_pos < m_buffer.size() ? m_buffer.substr(m_pos) : std::string(); }
    // Writes go nowhere from now on (the answer is given later).
    void silence() { m_silent = true; }

private:
    // The wait for the next bytes: the timeout, but never past the time the bytes moved so
    // far allow at the lowest rate.
    int waitMs(time_t timeoutSeconds) const
    {
        const double allowedSecs =
            double(timeoutSeconds) + double(m_moved) / double(std::max<size_t>(1, m_limits.minBytesPerSecond));
        const auto allowedUntil = m_start + std::chrono::milliseconds(qint64(allowedSecs * 1000));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(allowedUntil - Clock::now()).count();
        return int(std::min<qint64>(left, qint64(timeoutSeconds) * 1000));
    }

    void address(bool local, std::string& ip, int& port) const
    {
        sockaddr_storage addr{};
        socklen_t length = sizeof(addr);
        const int rc = local ? ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length)
                             : ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        if (rc == 0
            && ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof(host), service, sizeof(service),
                             NI_NUMERICHOST | NI_NUMERICSERV)
                == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    const int m_fd;
    std::string m_buffer;
    size_t m_pos = 0;
    const ApiLimits& m_limits;
    const Clock::time_point m_start;
    size_t m_moved = 0;
    bool m_silent = false;
};

// An answer put aside with its connection: what it waits for and how it is given.
struct Aside {
    std::string key;
    Clock::time_point deadline;
    Clock::time_point since;
    std::function<bool()> ready;
    std::function<void(httplib::Response&)> answer;
    bool closing = false;
    QString request; // method and path, for the log
};

// A short JSON answer of a route, written whole.
bool writeAnswer(httplib::Stream& stream, const httplib::Response& response, bool closing)
{
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + (response.status == 200 ? " OK" : " Error") + "\r\n";
    for (const auto& header : response.headers) {
        const std::string name = lowered(header.first);
        if (name != "content-length" && name != "connection")
            out += header.first + ": " + header.second + "\r\n";
    }
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += closing ? "Connection: close\r\n\r\n" : "Connection: Keep-Alive\r\n\r\n";
    out += response.body;
    for (size_t sent = 0; sent < out.size();) {
        const ssize_t n = stream.write(out.data() + sent, out.size() - sent);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

} // namespace

// Accepts connections and reads each request's head, and a small body, on one thread with
// poll; only a request read whole goes to a worker. A head that grows too large or takes too
// long is answered here and the connection closed.
class ApiServer::Front {
public:
    Front(HttpServer& server, const ApiLimits& limits, std::function<void(const QString&)> log,
          std::shared_ptr<WaitingAnswers> waiting)
        : m_server(server)
        , m_limits(limits)
        , m_log(std::move(log))
        , m_waiting(std::move(waiting))
    {
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Front()
    {
        stop();
        if (m_listen >= 0)
            ::close(m_listen);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    bool listen(const std::string& host, int port, int* bound)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
            return false;
        for (addrinfo* a = found; a && m_listen < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd < 0)
                continue;
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0)
                m_listen = fd;
            else
                ::close(fd);
        }
        ::freeaddrinfo(found);
        if (m_listen < 0)
            return false;
        sockaddr_storage addr{};
        socklen_t length = sizeof(addr);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
        *bound = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        return true;
    }

    void start()
    {
        m_stop.store(false);
        m_server.setListening(m_listen);
        m_waiting->setWake([this](const std::string& key) { resume(key); });
        for (size_t i = 0; i < std::max<size_t>(1, m_limits.workers); ++i)
            m_workers.emplace_back([this] { work(); });
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        m_waiting->setWake(nullptr);
        if (!m_thread.joinable())
            return;
        m_stop.store(true);
        m_server.setListening(INVALID_SOCKET);
        wake();
        m_thread.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Requests in hand end at once.
            for (int fd : m_busy)
                ::shutdown(fd, SHUT_RDWR);
        }
        m_ready.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
        for (auto& entry : m_conns)
            ::close(entry.first);
        m_conns.clear();
        for (auto& entry : m_lingering)
            ::close(entry.first);
        m_lingering.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Conn& c : m_queue)
            ::close(c.fd);
        m_queue.clear();
        for (Conn& c : m_back)
            ::close(c.fd);
        m_back.clear();
        // Answers still waiting are not given.
        for (Conn& c : m_aside)
            ::close(c.fd);
        m_aside.clear();
    }

private:
    struct Conn {
        int fd = -1;
        std::string buffer;
        Clock::time_point deadline;
        size_t served = 0;
        size_t needed = 0; // bytes of head and body once the head is in; 0 before
        bool closing = false; // handed back only to be let go
        bool streamed = false; // its body is read by the worker
        uint64_t order = 0; // when it began waiting for its request, in turn
        std::shared_ptr<Aside> aside; // its answer waits (buffer: what came behind the request)
    };

    // Ends a connection gracefully: no more is sent, what the peer still sends is read and
    // dropped for a while, so it gets the answer rather than a reset.
    void linger(int fd)
    {
        ::shutdown(fd, SHUT_WR);
        m_lingering[fd] = Clock::now() + kLinger;
    }

    static constexpr auto kLinger = std::chrono::seconds(2);

    void wake()
    {
        const uint64_t one = 1;
        (void)::write(m_wake, &one, sizeof(one));
    }

    void run()
    {
        std::vector<pollfd> fds;
        while (!m_stop.load()) {
            fds.clear();
            fds.push_back({m_wake, POLLIN, 0});
            const bool acceptPaused = Clock::now() < m_acceptPausedUntil;
            fds.push_back({acceptPaused ? -1 : m_listen, POLLIN, 0});
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            if (acceptPaused)
                next = std::min(next, m_acceptPausedUntil);
            for (const auto& entry : m_conns) {
                fds.push_back({entry.first, POLLIN, 0});
                next = std::min(next, entry.second.deadline);
            }
            const size_t firstLingering = fds.size();
            for (const auto& entry : m_lingering) {
                fds.push_back({entry.first, POLLIN, 0});
                next = std::min(next, entry.second);
            }
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            if (::poll(fds.data(), fds.size(), int(std::max<qint64>(0, waitMs) + 1)) < 0 && errno != EINTR)
                break;
            if (fds[0].revents) {
                uint64_t count = 0;
                (void)::read(m_wake, &count, sizeof(count));
            }
            if (fds[1].revents & POLLIN)
                acceptAll();
            for (size_t i = 2; i < firstLingering; ++i) {
                if (fds[i].revents)
                    readFrom(fds[i].fd);
            }
            for (size_t i = firstLingering; i < fds.size(); ++i) {
                if (fds[i].revents)
                    drain(fds[i].fd);
            }
            takeBack();
            expire();
        }
    }

    void drain(int fd)
    {
        char chunk[16384];
        while (true) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            ::close(fd);
            m_lingering.erase(fd);
            return;
        }
    }

    size_t connectionCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_conns.size() + m_lingering.size() + m_busy.size() + m_queue.size() + m_back.size() + m_aside.size();
    }

    void acceptAll()
    {
        for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    noteRefusal(QStringLiteral("no descriptor for a new connection, %1 held").arg(connectionCount()));
                    m_acceptPausedUntil = Clock::now() + kAcceptPause;
                }
                return;
            }
            if (connectionCount() >= m_limits.maxConnections && !makeRoom()) {
                noteRefusal(QStringLiteral("connection refused: %1 held already").arg(m_limits.maxConnections));
                answer(fd, 503, "Service Unavailable", 49, QStringLiteral("连接过多，请稍后再试"));
                ::close(fd);
                continue;
            }
            Conn c;
            c.fd = fd;
            c.deadline = Clock::now() + std::chrono::milliseconds(m_limits.headDeadlineMs);
            c.order = m_nextOrder++;
            m_conns.emplace(fd, std::move(c));
            // A request sent right behind the connect is taken at once.
            readFrom(fd);
        }
    }

    // At the cap a new connection takes the place of one that has not sent its request whole:
    // one being let go first, then the oldest unfinished head or idle keep-alive, then the
    // oldest body still coming. A request read whole, or in a worker's hands, is never dropped.
    bool makeRoom()
    {
        if (!m_lingering.empty()) {
            const auto oldest = std::min_element(m_lingering.begin(), m_lingering.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            ::close(oldest->first);
            m_lingering.erase(oldest);
            return true;
        }
        const auto rank = [](const Conn& c) { return std::make_pair(c.needed != 0, c.order); };
        const auto victim = std::min_element(m_conns.begin(), m_conns.end(), [&](const auto& a, const auto& b) {
            return rank(a.second) < rank(b.second);
        });
        if (victim == m_conns.end())
            return false;
        noteRefusal(QStringLiteral("connection let go for a new one at the cap of %1: %2 bytes of its request in")
                        .arg(m_limits.maxConnections)
                        .arg(victim->second.buffer.size()));
        if (!victim->second.buffer.empty())
            answer(victim->first, 503, "Service Unavailable", 49, QStringLiteral("连接过多，请稍后再试"));
        ::close(victim->first);
        m_conns.erase(victim);
        return true;
    }

    void readFrom(int fd)
    {
        auto it = m_conns.find(fd);
        if (it == m_conns.end())
            return;
        Conn& c = it->second;
        char chunk[16384];
        bool ended = false;
        while (true) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n > 0) {
                c.buffer.append(chunk, size_t(n));
                if (c.buffer.size() > m_limits.maxHeadBytes + (1u << 20) + sizeof(chunk))
                    break;
                continue;
            }
            ended = n == 0 || (errno != EAGAIN && errno != EINTR);
            break;
        }
        // A peer that sent its request and closed its side still gets the answer.
        examine(it);
        if (ended) {
            it = m_conns.find(fd);
            if (it != m_conns.end()) {
                ::close(fd);
                m_conns.erase(it);
            }
        }
    }

    // Decides on what a connection has sent so far: wait for more, answer it, or hand it on.
    void examine(std::map<int, Conn>::iterator it)
    {
        Conn& c = it->second;
        if (c.needed == 0) {
            const size_t end = c.buffer.find("\r\n\r\n");
            const size_t head = end == std::string::npos ? c.buffer.size() : end + 4;
            // Lines so far: too many, one too long, or too many bytes end it.
            size_t lines = 0;
            size_t longest = 0;
            for (size_t from = 0; from < head;) {
                const size_t eol = c.buffer.find("\r\n", from);
                const size_t stop = eol == std::string::npos || eol >= head ? head : eol;
                longest = std::max(longest, stop - from);
                ++lines;
                from = stop + 2;
            }
            if (head > m_limits.maxHeadBytes || longest > m_limits.maxHeaderLineBytes
                || lines > m_limits.maxHeaderCount + 2) {
                noteRefusal(QStringLiteral("request head refused: %1 bytes, %2 lines").arg(head).arg(lines));
                answer(c.fd, 431, "Request Header Fields Too Large", kInvalidParam,
                       QStringLiteral("请求头过大"));
                linger(c.fd);
                m_conns.erase(it);
                return;
            }
            if (end == std::string::npos)
                return;
            // A small body of known length is read here too; anything else is read by the worker.
            const std::string headText = lowered(c.buffer.substr(0, head));
            size_t length = 0;
            bool encoded = false;
            if (!bodyFraming(headText, &length, &encoded)) {
                noteRefusal(QStringLiteral("request refused: its body's length is not clear"));
                answer(c.fd, 400, "Bad Request", kInvalidParam, QStringLiteral("请求格式错误"));
                linger(c.fd);
                m_conns.erase(it);
                return;
            }
            const bool streamed = encoded || headText.find("\r\nexpect:") != std::string::npos || length > kMaxJsonBody;
            c.needed = head + (streamed ? 0 : length);
            c.streamed = streamed;
            c.deadline = Clock::now() + std::chrono::seconds(m_limits.readTimeoutSeconds);
        }
        if (c.buffer.size() < c.needed)
            return;
        Conn ready = std::move(c);
        m_conns.erase(it);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(ready));
        }
        m_ready.notify_one();
    }

    void takeBack()
    {
        std::deque<Conn> back;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            back.swap(m_back);
        }
        for (Conn& c : back) {
            if (c.closing) {
                linger(c.fd);
                continue;
            }
            c.needed = 0;
            c.streamed = false;
            c.deadline = Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeoutSeconds);
            c.order = m_nextOrder++;
            const int fd = c.fd;
            auto it = m_conns.emplace(fd, std::move(c)).first;
            // A request sent right behind the last one may be in already.
            if (!it->second.buffer.empty())
                examine(it);
        }
    }

    void expire()
    {
        const Clock::time_point now = Clock::now();
        for (auto it = m_conns.begin(); it != m_conns.end();) {
            Conn& c = it->second;
            if (now < c.deadline) {
                ++it;
                continue;
            }
            if (c.buffer.empty()) {
                ::close(c.fd); // an idle connection, nothing to say
            } else {
                noteRefusal(QStringLiteral("request not in within its time: %1 bytes").arg(c.buffer.size()));
                answer(c.fd, 408, "Request Timeout", kInvalidParam, QStringLiteral("请求超时"));
                linger(c.fd);
            }
            it = m_conns.erase(it);
        }
        for (auto it = m_lingering.begin(); it != m_lingering.end();) {
            if (now < it->second) {
                ++it;
                continue;
            }
            ::close(it->first);
            it = m_lingering.erase(it);
        }
        // Answers that waited as long as they may are given as things stand.
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_aside.begin(); it != m_aside.end();) {
                if (now < it->aside->deadline) {
                    ++it;
                    continue;
                }
                m_queue.push_back(std::move(*it));
                it = m_aside.erase(it);
                due = true;
            }
        }
        if (due)
            m_ready.notify_all();
    }

    // The answers waiting under `key` go to a worker, which asks whether they are ready.
    void resume(const std::string& key)
    {
        bool woken = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_aside.begin(); it != m_aside.end();) {
                if (it->aside->key != key) {
                    ++it;
                    continue;
                }
                m_queue.push_back(std::move(*it));
                it = m_aside.erase(it);
                woken = true;
            }
        }
        if (woken)
            m_ready.notify_all();
    }

    // A connection whose answer waits: no worker holds it meanwhile.
    void putAside(Conn c)
    {
        const std::string key = c.aside->key;
        const std::function<bool()> ready = c.aside->ready;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy.erase(c.fd);
            if (m_stop.load()) {
                ::close(c.fd);
                return;
            }
            m_aside.push_back(std::move(c));
        }
        // Ready meanwhile: no wake-up comes for it any more.
        if (ready())
            resume(key);
    }

    // The next request a worker may take: any whose body is in, and one whose body it still
    // has to read only while fewer than half the workers read bodies (slow senders of big
    // bodies cannot take every worker).
    std::deque<Conn>::iterator nextEligible()
    {
        const size_t streamingSlots = std::max<size_t>(1, m_limits.workers / 2);
        return std::find_if(m_queue.begin(), m_queue.end(),
                            [&](const Conn& c) { return !c.streamed || m_streaming < streamingSlots; });
    }

    void work()
    {
        while (true) {
            Conn c;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stop.load() || nextEligible() != m_queue.end(); });
                if (m_stop.load())
                    return;
                const auto it = nextEligible();
                c = std::move(*it);
                m_queue.erase(it);
                m_busy.insert(c.fd);
                m_streaming += c.streamed ? 1 : 0;
            }
            const bool streamed = c.streamed;
            serve(std::move(c));
            if (streamed) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    --m_streaming;
                }
                m_ready.notify_all();
            }
        }
    }

    size_t asideCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aside.size();
    }

    // Gives an answer that waited, once it is ready or may wait no longer; false when it waits on.
    bool giveAside(Conn& c)
    {
        // Stopping: it goes unanswered (what it would run, a push, no longer has its thread).
        if (m_stop.load()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_busy.erase(c.fd);
            }
            ::close(c.fd);
            return false;
        }
        if (Clock::now() < c.aside->deadline && !c.aside->ready()) {
            putAside(std::move(c));
            return false;
        }
        httplib::Response response;
        c.aside->answer(response);
        ConnectionStream stream(c.fd, std::string(), m_limits);
        const bool ok = writeAnswer(stream, response, c.aside->closing);
        m_log(QStringLiteral("%1 -> %2, answered after %3 ms")
                  .arg(c.aside->request)
                  .arg(response.status)
                  .arg(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.aside->since).count()));
        c.closing = !ok || c.aside->closing;
        c.aside.reset();
        if (c.closing)
            c.buffer.clear();
        return true;
    }

    void serve(Conn c)
    {
        // The worker reads and writes blocking, within the stream's own waits.
        const int flags = ::fcntl(c.fd, F_GETFL);
        ::fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
        if (c.aside) {
            if (!giveAside(c))
                return;
        } else {
            ConnectionStream stream(c.fd, std::move(c.buffer), m_limits);
            const bool last = c.served + 1 >= m_limits.keepAliveMaxCount || m_stop.load();
            bool closed = false;
            t_closeAfterAnswer = false;
            AsideRequest aside;
            aside.silence = [&stream] { stream.silence(); };
            aside.canWait = asideCount() < std::max<size_t>(1, m_limits.maxConnections / 4);
            std::string request;
            t_aside = &aside;
            const bool ok = m_server.process_request(stream, last, closed, [&](httplib::Request& r) {
                stream.get_remote_ip_and_port(r.remote_addr, r.remote_port);
                request = r.method + " " + r.path;
            });
            t_aside = nullptr;
            ++c.served;
            c.closing = !ok || closed || last || t_closeAfterAnswer;
            c.buffer = c.closing ? std::string() : stream.leftover();
            if (aside.asked) {
                auto waiting = std::make_shared<Aside>();
                waiting->key = aside.key;
                waiting->since = Clock::now();
                waiting->deadline = waiting->since + std::chrono::milliseconds(std::max(0, aside.maxWaitMs));
                waiting->ready = std::move(aside.ready);
                waiting->answer = std::move(aside.answer);
                waiting->closing = c.closing;
                waiting->request = QString::fromStdString(request);
                c.aside = std::move(waiting);
                putAside(std::move(c));
                return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy.erase(c.fd);
            if (!m_stop.load()) {
                // Kept for its next request, or let go by the front end.
                ::fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
                m_back.push_back(std::move(c));
                c.fd = -1;
            }
        }
        if (c.fd >= 0)
            ::close(c.fd);
        else
            wake();
    }

    // Refusals are told at most once a second, with their count.
    void noteRefusal(const QString& what)
    {
        ++m_refusals;
        const Clock::time_point now = Clock::now();
        if (now - m_lastRefusalLog < std::chrono::seconds(1))
            return;
        m_log(QStringLiteral("%1 (%2 refused since the last line)").arg(what).arg(m_refusals));
        m_refusals = 0;
        m_lastRefusalLog = now;
    }

    HttpServer& m_server;
    const ApiLimits& m_limits;
    std::function<void(const QString&)> m_log;
    const std::shared_ptr<WaitingAnswers> m_waiting;
    int m_listen = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
    // The front end's own connections: only its thread touches them.
    std::map<int, Conn> m_conns;
    std::map<int, Clock::time_point> m_lingering;
    uint64_t m_nextOrder = 0;
    Clock::time_point m_acceptPausedUntil;
    uint64_t m_refusals = 0;
    Clock::time_point m_lastRefusalLog;
    // Handed to the workers, in their hands, and handed back.
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Conn> m_queue;
    size_t m_streaming = 0;
    std::set<int> m_busy;
    std::deque<Conn> m_back;
    std::vector<Conn> m_aside; // answers waiting, without a worker
};

ApiServer::ApiServer(ServiceState& state, std::function<void(const QString&)> log, const ApiLimits& limits)
    : m_limits(limits)
    , m_context{m_server, state, std::move(log), std::make_shared<WaitingAnswers>()}
{
    m_server.set_payload_max_length(limits.maxBodyBytes);
    // Only the upload streams a big body; every other body is refused before it is read.
    m_server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        const QByteArray length = QByteArray::fromStdString(request.get_header_value("Content-Length"));
        bool ok = false;
        const bool small = !request.has_header("Transfer-Encoding")
            && (length.isEmpty() || (length.toULongLong(&ok) <= kMaxJsonBody && ok));
        if (request.path == "/upload" || small)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 413;
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server.set_read_timeout(limits.readTimeoutSeconds, 0);
    m_server.set_write_timeout(limits.writeTimeoutSeconds, 0);
    m_server.set_keep_alive_max_count(limits.keepAliveMaxCount);
    m_server.set_keep_alive_timeout(limits.keepAliveTimeoutSeconds);
    // Paths and bodies only; headers and queries hold tokens, so they stay out of the log.
    m_server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        // Told once it is given.
        if (answerPutAside())
            return;
        m_context.log(QStringLiteral("%1 %2 -> %3, %4 bytes")
                          .arg(QString::fromStdString(request.method), QString::fromStdString(request.path))
                          .arg(response.status)
                          .arg(request.body.size()));
    });
    for (auto registrar : {registerAccountRoutes, registerUserRoutes, registerCourseRoutes, registerPastCourseRoutes,
                           registerRoomRoutes, registerEventRoutes, registerDemoRoomRoutes, registerUploadRoutes,
                           registerCoursewareRoutes, registerScoreRoutes, registerScenarioRoutes,
                           registerUpdateStoreRoutes, registerNetdiskRoutes, registerCoursewareSourceRoutes,
                           registerDeviceRoutes, registerClassToolRoutes, registerMonitorRoutes, registerChatRoutes,
                           registerMemberRoutes, registerReplayRoutes})
        registrar(m_context);
}

ApiServer::~ApiServer()
{
    stop();
}

bool ApiServer::start(const QString& host, int port, QString* error)
{
    m_front = std::make_unique<Front>(m_server, m_limits, m_context.log, m_context.waiting);
    if (!m_front->listen(host.toStdString(), port, &m_port)) {
        m_front.reset();
        m_port = -1;
        *error = QStringLiteral("cannot listen for HTTP on %1:%2").arg(host).arg(port);
        return false;
    }
    const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    m_context.state.setPublicBase(QStringLiteral("http://%1:%2").arg(hostPart).arg(m_port));
    m_front->start();
    return true;
}

void ApiServer::stop()
{
    if (m_front)
        m_front->stop();
}

} // namespace LocalService
