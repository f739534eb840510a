#include "sdk/orvix/peeker.h"

#include <algorithm>
#include <atomic>
#include <memory>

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
    m_thread.stop();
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
    const std::string hostText(host);
    const bool reachable = !hostText.empty() && port != 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_selfId = self_id;
        m_host = hostText;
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
    post([](IPeekEvent* e, unsigned int code, unsigned int) { e->on_connect_notify(code); }, RESULT_OK, 0);
    return RESULT_OK;
}

int Peeker::stop_peek()
{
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
