#include "sdk/orvix/peeker.h"

#include "sdk/orvix/peekframe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OrvixSdk {

namespace {
std::mutex g_peekerMutex;
std::unique_ptr<Peeker> g_peeker;
std::atomic<Peeker*> g_currentPeeker{nullptr};
} // namespace

Peeker::Peeker()
{
    m_thread.start();
}

Peeker::~Peeker()
{
    stopNetwork();
    m_thread.stop();
}

namespace {

constexpr int kFirstBackoffMs = 250;
constexpr int kLongestBackoffMs = 8000;
constexpr int kConnectTimeoutMs = 3000;
constexpr int kAnswerTimeoutMs = 5000;

// A TCP connection to host:port within the timeout; -1 when none.
int connectTo(const std::string& host, unsigned short port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            bool ok = false;
            if (errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int error = 0;
                socklen_t length = sizeof(error);
                ok = ::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                     && error == 0;
            }
            if (!ok) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    freeaddrinfo(found);
    return fd;
}

} // namespace

void Peeker::startNetwork()
{
    stopNetwork();
    m_stopNetwork = false;
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wakePipe[0] = m_wakePipe[1] = -1;
        return;
    }
    m_network = std::thread([this] { runNetwork(); });
}

void Peeker::stopNetwork()
{
    if (!m_network.joinable())
        return;
    m_stopNetwork = true;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
    }
    m_waitCondition.notify_all();
    wake();
    m_network.join();
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_wakePipe[0] = m_wakePipe[1] = -1;
    m_connected = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outgoing.clear();
}

void Peeker::wake()
{
    if (m_wakePipe[1] >= 0) {
        const char c = 1;
        (void)!::write(m_wakePipe[1], &c, 1);
    }
}

bool Peeker::sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size() && !m_stopNetwork) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) < 0)
                return false;
            continue;
        }
        return false;
    }
    return sent == bytes.size();
}

void Peeker::logRefused(int count)
{
    m_refusedPictures += count;
    const auto now = std::chrono::steady_clock::now();
    // At most one line in ten seconds.
    if (now - m_lastRefusalLog < std::chrono::seconds(10))
        return;
    m_lastRefusalLog = now;
    std::fprintf(stderr, "peeker: %d picture(s) refused for their sizes\n", m_refusedPictures.load());
}

bool Peeker::connectOnce(int* fdOut, bool reconnecting, PeekFrameDecoder* decoderOut)
{
    std::string host;
    unsigned short port = 0;
    PeekHello hello;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        host = m_host;
        port = m_port;
        hello.selfId = m_selfId;
        hello.ticket = m_ticket;
        hello.uids.assign(m_users.begin(), m_users.end());
        m_outgoing.clear();
    }
    const int fd = connectTo(host, port, kConnectTimeoutMs);
    if (fd < 0)
        return false;
    if (!sendAll(fd, encodePeekHello(hello))) {
        ::close(fd);
        return false;
    }
    // The answer comes first; what arrived with it stays in the decoder for serve().
    PeekFrameDecoder& decoder = *decoderOut;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    PeekFrame frame;
    while (!decoder.next(&frame)) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count());
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        ssize_t n = -1;
        if (left > 0 && !m_stopNetwork && ::poll(&p, 1, std::min(left, 200)) >= 0)
            n = (p.revents & (POLLIN | POLLHUP | POLLERR)) ? ::recv(fd, buffer, sizeof(buffer), 0) : -2;
        if (n == -2)
            continue;
        if (n <= 0 || !decoder.feed(buffer, size_t(n))) {
            ::close(fd);
            return false;
        }
    }
    uint32_t result = 1;
    if (!decodePeekHelloAnswer(frame, &result) || result != 0) {
        ::close(fd);
        if (!reconnecting)
            post([](IPeekEvent* e, unsigned int code, unsigned int) { e->on_connect_notify(code); },
                 result ? result : static_cast<unsigned int>(RESULT_CONNECT_INVALID), 0);
        return false;
    }
    m_connected = true;
    if (reconnecting)
        post([](IPeekEvent* e, unsigned int, unsigned int) { e->on_reconnect_notify(); }, 0, 0);
    else
        post([](IPeekEvent* e, unsigned int code, unsigned int) { e->on_connect_notify(code); }, RESULT_OK, 0);
    *fdOut = fd;
    return true;
}

void Peeker::serve(int fd, PeekFrameDecoder& decoder)
{
    std::vector<char> buffer(256 * 1024);
    // Frames that came with the hello answer are delivered before anything is read.
    bool buffered = true;
    while (!m_stopNetwork) {
        std::string outgoing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            outgoing.swap(m_outgoing);
        }
        if (!outgoing.empty() && !sendAll(fd, outgoing))
            return;
        if (buffered) {
            buffered = false;
        } else {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
            if (::poll(p, 2, 500) < 0 && errno != EINTR)
                return;
            if (p[1].revents & POLLIN) {
                char drain[64];
                while (::read(m_wakePipe[0], drain, sizeof(drain)) > 0) {
                }
            }
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !decoder.feed(buffer.data(), size_t(n)))
                return;
        }
        if (const int refused = decoder.takeRefusedPictures())
            logRefused(refused);
        PeekFrame frame;
        while (decoder.next(&frame)) {
            if (frame.kind == PeekFrameKind::Picture) {
                PeekPicture picture;
                if (!decodePeekPicture(frame, &picture)) {
                    logRefused(1);
                    continue;
                }
                VideoFrame video;
                video.y_plane = reinterpret_cast<const unsigned char*>(picture.y.data());
                video.u_plane = reinterpret_cast<const unsigned char*>(picture.u.data());
                video.v_plane = reinterpret_cast<const unsigned char*>(picture.v.data());
                video.width = picture.width;
                video.height = picture.height;
                video.y_stride = picture.yStride;
                video.u_stride = picture.uStride;
                video.v_stride = picture.vStride;
                deliverPeekVideo(picture.uid, picture.roomId, video);
            } else if (frame.kind == PeekFrameKind::Stopped) {
                uint32_t uid = 0;
                uint32_t roomId = 0;
                if (decodePeekStopped(frame, &uid, &roomId))
                    reportPeekStopped(uid, roomId);
            }
        }
    }
}

void Peeker::runNetwork()
{
    int backoffMs = kFirstBackoffMs;
    bool everConnected = false;
    while (!m_stopNetwork) {
        int fd = -1;
        PeekFrameDecoder decoder(PeekDirection::ToPeeker);
        if (connectOnce(&fd, everConnected, &decoder)) {
            everConnected = true;
            backoffMs = kFirstBackoffMs;
            serve(fd, decoder);
            ::close(fd);
            m_connected = false;
            if (m_stopNetwork)
                break;
            post([](IPeekEvent* e, unsigned int, unsigned int) { e->on_disconnect_notify(); }, 0, 0);
        }
        // Back off before the next try, longer each time.
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_waitCondition.wait_for(lock, std::chrono::milliseconds(backoffMs), [this] { return m_stopNetwork.load(); });
        backoffMs = std::min(backoffMs * 2, kLongestBackoffMs);
    }
}

Peeker* Peeker::current()
{
    return g_currentPeeker.load();
}

bool Peeker::post(void (*call)(IPeekEvent*, unsigned int, unsigned int), unsigned int a, unsigned int b)
{
    return m_thread.post([this, call, a, b] {
        IPeekEvent* event = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            event = m_event;
        }
        if (event)
            call(event, a, b);
    });
}

void Peeker::set_peek_event(IPeekEvent* event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_event = event;
}

bool Peeker::is_peeking()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peeking;
}

int Peeker::start_peek(unsigned int self_id, const char* host, unsigned short port, int count,
                       const unsigned int* uids, IPeekerFilter* filter)
{
    if (!host || count < 0 || count > kMaxPeekUsers || (count > 0 && !uids))
        return RESULT_INVALID_PARAM;
    // "ticket@host": the service's ticket goes in the hello, the rest is the host.
    std::string hostText(host);
    std::string ticket;
    const size_t at = hostText.rfind('@');
    if (at != std::string::npos) {
        ticket = hostText.substr(0, at);
        hostText.erase(0, at + 1);
    }
    const bool reachable = !hostText.empty() && port != 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_selfId = self_id;
        m_host = hostText;
        m_ticket = ticket;
        m_port = port;
        m_filter = filter;
        m_users.assign(uids, uids + count);
        m_peeking = reachable;
    }
    if (!reachable) {
        post([](IPeekEvent* e, unsigned int code, unsigned int) { e->on_connect_notify(code); },
             RESULT_CONNECT_INVALID, 0);
        post([](IPeekEvent* e, unsigned int, unsigned int) { e->on_disconnect_notify(); }, 0, 0);
        return RESULT_CONNECT_INVALID;
    }
    // The connection reports itself when it is made.
    startNetwork();
    return RESULT_OK;
}

int Peeker::stop_peek()
{
    stopNetwork();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peeking = false;
    m_users.clear();
    m_filter = nullptr;
    return RESULT_OK;
}

int Peeker::get_peek_users(std::vector<unsigned int>* uids)
{
    if (!uids)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    *uids = m_users;
    return RESULT_OK;
}

int Peeker::update_peek_users(bool flush, int count, const unsigned int* uids)
{
    if (count < 0 || count > kMaxPeekUsers || (count > 0 && !uids))
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_peeking)
        return RESULT_ROOM_STATE_ERROR;
    m_users.assign(uids, uids + count);
    m_lastFlush = flush;
    PeekUsers users;
    users.flush = flush;
    users.uids.assign(uids, uids + count);
    m_outgoing += encodePeekUsers(users);
    wake();
    return RESULT_OK;
}

bool Peeker::deliverPeekVideo(unsigned int uid, unsigned int roomId, const VideoFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 || !frame.y_plane || !frame.u_plane || !frame.v_plane ||
        frame.y_stride < frame.width || frame.u_stride < (frame.width + 1) / 2 ||
        frame.v_stride < (frame.width + 1) / 2)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_peeking || !m_filter || std::find(m_users.begin(), m_users.end(), uid) == m_users.end())
            return false;
    }
    auto copy = std::make_shared<VideoFrame>(frame);
    return m_thread.post([this, uid, roomId, copy] {
        IPeekerFilter* filter = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_peeking && std::find(m_users.begin(), m_users.end(), uid) != m_users.end())
                filter = m_filter;
        }
        if (filter)
            filter->on_peek_video(uid, roomId, copy.get());
    });
}

void Peeker::reportPeekStopped(unsigned int uid, unsigned int roomId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_users.erase(std::remove(m_users.begin(), m_users.end(), uid), m_users.end());
    }
    post([](IPeekEvent* e, unsigned int u, unsigned int r) { e->on_peek_stopped(u, r); }, uid, roomId);
}

bool Peeker::waitIdle(int timeoutMs)
{
    return m_thread.waitIdle(timeoutMs);
}

std::string Peeker::host() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_host;
}

unsigned short Peeker::port() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}

unsigned int Peeker::selfId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selfId;
}

bool Peeker::lastFlush() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFlush;
}

IPeekFrameWork* create_peeker()
{
    std::lock_guard<std::mutex> lock(g_peekerMutex);
    if (!g_peeker) {
        g_peeker = std::make_unique<Peeker>();
        g_currentPeeker.store(g_peeker.get());
    }
    return g_peeker.get();
}

void destroy_peeker()
{
    std::unique_ptr<Peeker> peeker;
    {
        std::lock_guard<std::mutex> lock(g_peekerMutex);
        peeker = std::move(g_peeker);
        g_currentPeeker.store(nullptr);
    }
    peeker.reset();
}

} // namespace OrvixSdk
