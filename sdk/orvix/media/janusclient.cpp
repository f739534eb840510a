/*
 * Speaks the Janus signalling protocol over a transport: it opens a session, attaches handles and
 * sends requests on them. A request registers its transaction in m_answers and waits on
 * m_answered; receive(), called by the transport, fills in the answer and wakes it. Events take
 * another path, through the m_events queue to run() on the session's thread, which calls the
 * handlers, reports a loss and sends keepalives. One mutex guards this state and is released
 * around handlers and transport sends. open() must succeed before attach(), and attach() before
 * messages or candidates for its handle.
 */
#include "sdk/orvix/media/janusclient.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <random>

namespace OrvixSdk::Media {

namespace {

std::string transaction()
{
    // One generator serves the clients of the whole process, hence the lock. The number only has
    // to tell one request's answer from another's.
    static std::mt19937_64 generator {std::random_device {}()};
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    return std::to_string(generator());
}

// Reads the id from the answer to a create or attach. Zero stands for "none" here and in the
// checks on sessions and handles.
uint64_t idOf(const rapidjson::Value& answer)
{
    if (!answer.HasMember("data") || !answer["data"].IsObject())
        return 0;
    const rapidjson::Value& data = answer["data"];
    return data.HasMember("id") && data["id"].IsUint64() ? data["id"].GetUint64() : 0;
}

// Also a marker: end() compares the error with this text to tell a silent server from other
// failures.
const char* const kNoAnswerInTime = "media server does not answer in time";

uint64_t uintOf(const rapidjson::Value& message, const char* key)
{
    return message.HasMember(key) && message[key].IsUint64() ? message[key].GetUint64() : 0;
}

// Servers that let a session's destroy go unanswered, and when: the next sessions closed on
// them do not wait at all for a while, so many streams end at once.
constexpr auto kHungMemory = std::chrono::seconds(5);
std::mutex g_hungMutex;
std::map<std::string, std::chrono::steady_clock::time_point> g_hung;

bool recentlyHung(const std::string& peer)
{
    std::lock_guard<std::mutex> lock(g_hungMutex);
    const auto it = g_hung.find(peer);
    // Marked at second 0, a server is not waited for at second 3 but is again at second 6. end()
    // does not renew the mark while it holds, so the server gets another chance after five
    // seconds.
    return it != g_hung.end() && std::chrono::steady_clock::now() - it->second < kHungMemory;
}

void markHung(const std::string& peer, bool hung)
{
    std::lock_guard<std::mutex> lock(g_hungMutex);
    if (hung)
        g_hung[peer] = std::chrono::steady_clock::now();
    else
        g_hung.erase(peer);
}

} // namespace

std::string jsonText(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

JanusClient::JanusClient() = default;

JanusClient::~JanusClient() { close(); }

void JanusClient::setLostHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lostHandler = std::move(handler);
}

bool JanusClient::open(const MediaGrant& grant, std::string* error)
{
    // Ends an earlier session first. This does not clear an interrupt, so after interrupt() the
    // create request below fails with "closed" until close() is called.
    end();
    std::shared_ptr<SignalTransport> transport = makeSignalTransport(grant, error);
    if (!transport)
        return false;
    if (!transport->open([this](const std::string& text) { receive(text); },
            [this](const std::string& why) { lose(why); }, error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_transport = transport;
        m_stop = false;
        m_lostWhy.clear();
        m_lostTold = false;
    }
    // A failure after this point leaves the thread and the transport running; close(), the
    // destructor or the next open() takes them down.
    m_thread = std::thread([this] { run(); });
    rapidjson::Document create(rapidjson::kObjectType);
    create.AddMember("janus", "create", create.GetAllocator());
    rapidjson::Document answer;
    if (!request(create, 0, &answer, requestTimeoutMs, error))
        return false;
    const uint64_t session = idOf(answer);
    if (!session) {
        *error = "the media server gave no session";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_session = session;
    return true;
}

bool JanusClient::request(
    rapidjson::Document& body, uint64_t handle, rapidjson::Document* answer, int timeoutMs, std::string* error)
{
    auto& a = body.GetAllocator();
    const std::string id = transaction();
    std::shared_ptr<SignalTransport> transport;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_transport || m_stop || m_interrupted || !m_lostWhy.empty()) {
            *error = !m_lostWhy.empty() ? m_lostWhy : std::string("closed");
            return false;
        }
        transport = m_transport;
        if (m_session)
            body.AddMember("session_id", m_session, a);
        // Registered before sending, because the answer can arrive on the transport's thread
        // before this one starts to wait.
        if (answer)
            m_answers[id] = nullptr;
    }
    body.AddMember("transaction", rapidjson::Value(id.c_str(), a), a);
    if (handle)
        body.AddMember("handle_id", handle, a);
    const bool sent = transport->send(jsonText(body), error);
    if (!answer)
        return sent;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (sent) {
        m_answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return m_answers[id] || m_stop || m_interrupted || !m_lostWhy.empty();
        });
    }
    std::unique_ptr<rapidjson::Document> got = std::move(m_answers[id]);
    m_answers.erase(id);
    if (!sent)
        return false;
    // The answer is looked at before the other flags, so one that came in just as the session was
    // lost or closed still counts.
    if (!got) {
        *error = !m_lostWhy.empty() ? m_lostWhy
            : m_stop || m_interrupted ? std::string("closed")
                                      : std::string(kNoAnswerInTime);
        return false;
    }
    lock.unlock();
    // receive() has already checked that "janus" is a string, so it can be read directly.
    if (std::string((*got)["janus"].GetString()) == "error") {
        const rapidjson::Value* reason
            = got->HasMember("error") && (*got)["error"].IsObject() && (*got)["error"].HasMember("reason")
            ? &(*got)["error"]["reason"]
            : nullptr;
        *error = "media server refused: " + (reason && reason->IsString() ? std::string(reason->GetString()) : "?");
        return false;
    }
    // Swapping moves the allocator along with the values, so nothing is copied and the result does
    // not depend on the local document.
    answer->Swap(*got);
    return true;
}

void JanusClient::receive(const std::string& text)
{
    auto message = std::make_unique<rapidjson::Document>();
    message->Parse(text.c_str(), text.size());
    if (message->HasParseError() || !message->IsObject() || !message->HasMember("janus")
        || !(*message)["janus"].IsString()) {
        // A server that sends what does not parse cannot be followed: lost, so the stream
        // starts again.
        lose("media server message does not parse");
        return;
    }
    const std::string kind = (*message)["janus"].GetString();
    const uint64_t session = uintOf(*message, "session_id");
    // Taken only after parsing, and after the call to lose(), which locks the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((kind == "success" || kind == "ack" || kind == "error") && message->HasMember("transaction")
        && (*message)["transaction"].IsString()) {
        auto waiting = m_answers.find((*message)["transaction"].GetString());
        // Only the first answer to a transaction is kept. Those nobody waits for, such as
        // acknowledgements of candidates and keepalives or answers after a timeout, are dropped.
        if (waiting != m_answers.end() && !waiting->second) {
            waiting->second = std::move(message);
            m_answered.notify_all();
        }
        return;
    }
    // On a room connection every session's events pass: only this one's are taken.
    if (!m_session || session != m_session)
        return;
    if (kind == "timeout") {
        // Set here directly because lose() would lock the mutex this thread already holds.
        m_lostWhy = "the media session ended";
        m_answered.notify_all();
        m_wake.notify_all();
        return;
    }
    if (!m_handlers.count(uintOf(*message, "sender")))
        return;
    // With 1024 events waiting, the next one is dropped and the session counts as lost, since
    // skipping a single event would leave the handlers with a gap they cannot see.
    if (m_events.size() >= kMaxQueuedEvents) {
        m_lostWhy = "media events pile up unread";
        m_answered.notify_all();
        m_wake.notify_all();
        return;
    }
    m_events.push_back(std::move(message));
    m_wake.notify_all();
}

void JanusClient::lose(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_lostWhy.empty())
        return;
    m_lostWhy = why;
    m_answered.notify_all();
    m_wake.notify_all();
}

void JanusClient::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point keepAliveAt = Clock::now() + std::chrono::milliseconds(keepAliveMs);
    while (!m_stop) {
        m_wake.wait_until(lock, keepAliveAt,
            [this] { return m_stop || !m_events.empty() || (!m_lostWhy.empty() && !m_lostTold); });
        if (m_stop)
            break;
        // Events go before the loss report, so handlers see what was queued before the lost
        // handler is told.
        if (!m_events.empty()) {
            std::unique_ptr<rapidjson::Document> event = std::move(m_events.front());
            m_events.pop_front();
            const auto it = m_handlers.find(uintOf(*event, "sender"));
            EventHandler handler = it != m_handlers.end() ? it->second : EventHandler();
            // Handlers run unlocked on a copy, so they may send requests and wait: answers arrive
            // on the transport's thread. They must not call close(), which joins this thread.
            lock.unlock();
            if (handler)
                handler(*event);
            lock.lock();
            continue;
        }
        if (!m_lostWhy.empty() && !m_lostTold) {
            m_lostTold = true;
            const auto handler = m_lostHandler;
            const std::string why = m_lostWhy;
            lock.unlock();
            if (handler)
                handler(why);
            lock.lock();
            continue;
        }
        if (Clock::now() >= keepAliveAt) {
            // The next deadline counts from now, not from the old one, so a late wake-up does not
            // cause a burst of keepalives.
            keepAliveAt = Clock::now() + std::chrono::milliseconds(keepAliveMs);
            if (m_session && m_transport && m_transport->needsKeepAlive()) {
                lock.unlock();
                rapidjson::Document body(rapidjson::kObjectType);
                body.AddMember("janus", "keepalive", body.GetAllocator());
                std::string error;
                // No answer is asked for, so the session's thread does not block here and goes
                // back to its events.
                request(body, 0, nullptr, 0, &error);
                lock.lock();
            }
        }
    }
}

uint64_t JanusClient::attach(EventHandler handler, std::string* error)
{
    rapidjson::Document body(rapidjson::kObjectType);
    body.AddMember("janus", "attach", body.GetAllocator());
    body.AddMember("plugin", "janus.plugin.videoroom", body.GetAllocator());
    rapidjson::Document answer;
    if (!request(body, 0, &answer, requestTimeoutMs, error))
        return 0;
    const uint64_t handle = idOf(answer);
    if (!handle) {
        *error = "the media server gave no handle";
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The handler can be filed only now, as the server chooses the handle. It stays until end()
    // clears the map.
    m_handlers[handle] = std::move(handler);
    return handle;
}

bool JanusClient::message(
    uint64_t handle, const rapidjson::Value& body, const rapidjson::Value* jsep, std::string* error)
{
    // This local hides the member function of the same name, hence the this-> in the call below.
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("janus", "message", a);
    request.AddMember("body", rapidjson::Value(body, a), a);
    if (jsep)
        request.AddMember("jsep", rapidjson::Value(*jsep, a), a);
    rapidjson::Document answer;
    // An "ack" satisfies the wait as well as a "success", so true means the message was accepted;
    // what the plugin makes of it may come later as an event.
    return this->request(request, handle, &answer, requestTimeoutMs, error);
}

bool JanusClient::trickle(uint64_t handle, unsigned mline, const std::string& candidate)
{
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("janus", "trickle", a);
    rapidjson::Value value(rapidjson::kObjectType);
    value.AddMember("candidate", rapidjson::Value(candidate.c_str(), a), a);
    value.AddMember("sdpMLineIndex", mline, a);
    request.AddMember("candidate", value, a);
    std::string error;
    // True says only that the transport took the candidate.
    return this->request(request, handle, nullptr, 0, &error);
}

bool JanusClient::trickleDone(uint64_t handle)
{
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("janus", "trickle", a);
    rapidjson::Value value(rapidjson::kObjectType);
    // This marker takes the place of a candidate and tells the server that no more will follow.
    value.AddMember("completed", true, a);
    request.AddMember("candidate", value, a);
    std::string error;
    return this->request(request, handle, nullptr, 0, &error);
}

void JanusClient::interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    // Only waiting requests need waking: run() does not look at this flag.
    m_answered.notify_all();
}

void JanusClient::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared first, because end() skips the destroy while an interrupt is set and request()
        // would refuse it.
        m_interrupted = false;
    }
    end();
}

void JanusClient::end()
{
    std::string peer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // No destroy is sent without a session, after a loss or during an interrupt; peer then
        // stays empty and only the local teardown runs.
        if (m_session && m_transport && m_lostWhy.empty() && !m_interrupted)
            peer = m_transport->peer();
    }
    if (!peer.empty()) {
        // A server that does not answer at once is not waited for: the session is dropped,
        // and the next ones closed on it soon after are not waited for at all.
        rapidjson::Document body(rapidjson::kObjectType);
        body.AddMember("janus", "destroy", body.GetAllocator());
        rapidjson::Document answer;
        std::string error;
        const bool hung = recentlyHung(peer);
        // On a silent server, ten sessions closed one after another within five seconds cost one
        // wait of 300 ms instead of ten: the first marks the peer, and the others send their
        // destroy without asking for an answer.
        const bool answered = request(body, 0, hung ? nullptr : &answer, closeWaitMs, &error);
        if (!hung)
            markHung(peer, !answered && error == kNoAnswerInTime);
    }
    std::shared_ptr<SignalTransport> transport;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        transport = m_transport;
        m_answered.notify_all();
        m_wake.notify_all();
    }
    // Called without the lock, since the transport's callbacks take it and could otherwise block
    // against a close that waits for them.
    if (transport)
        transport->close();
    if (m_thread.joinable())
        m_thread.join();
    // State is cleared only once the thread has ended. m_stop stays set until the next open(), and
    // calling this again with nothing open does no harm.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transport.reset();
    m_session = 0;
    m_handlers.clear();
    m_answers.clear();
    m_events.clear();
}

} // namespace OrvixSdk::Media
