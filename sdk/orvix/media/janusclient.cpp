#include "sdk/orvix/media/janusclient.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <random>

namespace OrvixSdk::Media {

namespace {

std::string transaction()
{
    static std::mt19937_64 generator {std::random_device {}()};
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    return std::to_string(generator());
}

uint64_t idOf(const rapidjson::Document& answer)
{
    if (!answer.IsObject() || !answer.HasMember("data") || !answer["data"].IsObject())
        return 0;
    const rapidjson::Value& data = answer["data"];
    return data.HasMember("id") && data["id"].IsUint64() ? data["id"].GetUint64() : 0;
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

bool JanusClient::open(const std::string& address, std::string* error)
{
    const std::string scheme = "http://";
    if (address.compare(0, scheme.size(), scheme) != 0) {
        *error = "the media address is not http://";
        return false;
    }
    const std::string rest = address.substr(scheme.size());
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    m_path = slash == std::string::npos ? std::string("/janus") : rest.substr(slash);
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        *error = "the media address has no port";
        return false;
    }
    m_host = authority.substr(0, colon);
    try {
        m_port = std::stoi(authority.substr(colon + 1));
    } catch (...) {
        m_port = 0;
    }
    if (m_port <= 0 || m_port > 65535) {
        *error = "the media address has no valid port";
        return false;
    }
    m_requests = std::make_unique<httplib::Client>(m_host, m_port);
    m_requests->set_connection_timeout(std::chrono::seconds(3));
    m_requests->set_read_timeout(std::chrono::seconds(5));
    m_requests->set_keep_alive(true);
    rapidjson::Document create(rapidjson::kObjectType);
    create.AddMember("janus", "create", create.GetAllocator());
    rapidjson::Document answer;
    if (!post(m_path, create, &answer, error))
        return false;
    m_session = idOf(answer);
    if (!m_session) {
        *error = "the media server gave no session";
        return false;
    }
    m_poller = std::make_unique<httplib::Client>(m_host, m_port);
    m_poller->set_connection_timeout(std::chrono::seconds(3));
    // The server answers a poll within 30 s, with a keep-alive when nothing happened.
    m_poller->set_read_timeout(std::chrono::seconds(40));
    m_stop.store(false);
    m_thread = std::thread([this] { poll(); });
    return true;
}

bool JanusClient::post(
    const std::string& path, rapidjson::Document& body, rapidjson::Document* answer, std::string* error)
{
    body.AddMember("transaction", rapidjson::Value(transaction().c_str(), body.GetAllocator()), body.GetAllocator());
    // One request at a time on the kept-alive connection.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_requests) {
        *error = "closed";
        return false;
    }
    httplib::Result result = m_requests->Post(path.c_str(), jsonText(body), "application/json");
    lock.unlock();
    if (!result || result->status != 200) {
        *error = result ? "media server answered HTTP " + std::to_string(result->status)
                        : "media server does not answer (" + httplib::to_string(result.error()) + ")";
        return false;
    }
    answer->Parse(result->body.c_str());
    if (answer->HasParseError() || !answer->IsObject() || !answer->HasMember("janus")
        || !(*answer)["janus"].IsString()) {
        *error = "media server answer does not parse";
        return false;
    }
    const std::string kind = (*answer)["janus"].GetString();
    if (kind == "error") {
        const rapidjson::Value* reason
            = answer->HasMember("error") && (*answer)["error"].IsObject() && (*answer)["error"].HasMember("reason")
            ? &(*answer)["error"]["reason"]
            : nullptr;
        *error = "media server refused: " + (reason && reason->IsString() ? std::string(reason->GetString()) : "?");
        return false;
    }
    return true;
}

uint64_t JanusClient::attach(EventHandler handler, std::string* error)
{
    rapidjson::Document body(rapidjson::kObjectType);
    body.AddMember("janus", "attach", body.GetAllocator());
    body.AddMember("plugin", "janus.plugin.videoroom", body.GetAllocator());
    rapidjson::Document answer;
    if (!post(m_path + "/" + std::to_string(m_session), body, &answer, error))
        return 0;
    const uint64_t handle = idOf(answer);
    if (!handle) {
        *error = "the media server gave no handle";
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[handle] = std::move(handler);
    return handle;
}

bool JanusClient::message(
    uint64_t handle, const rapidjson::Value& body, const rapidjson::Value* jsep, std::string* error)
{
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("janus", "message", a);
    request.AddMember("body", rapidjson::Value(body, a), a);
    if (jsep)
        request.AddMember("jsep", rapidjson::Value(*jsep, a), a);
    rapidjson::Document answer;
    return post(m_path + "/" + std::to_string(m_session) + "/" + std::to_string(handle), request, &answer, error);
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
    rapidjson::Document answer;
    std::string error;
    return post(m_path + "/" + std::to_string(m_session) + "/" + std::to_string(handle), request, &answer, &error);
}

bool JanusClient::trickleDone(uint64_t handle)
{
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("janus", "trickle", a);
    rapidjson::Value value(rapidjson::kObjectType);
    value.AddMember("completed", true, a);
    request.AddMember("candidate", value, a);
    rapidjson::Document answer;
    std::string error;
    return post(m_path + "/" + std::to_string(m_session) + "/" + std::to_string(handle), request, &answer, &error);
}

void JanusClient::poll()
{
    const std::string path = m_path + "/" + std::to_string(m_session) + "?maxev=10";
    while (!m_stop.load()) {
        httplib::Result result = m_poller->Get(path.c_str());
        if (m_stop.load())
            return;
        if (!result || result->status != 200) {
            const std::string why = result ? "media server answered HTTP " + std::to_string(result->status)
                                           : "media server lost (" + httplib::to_string(result.error()) + ")";
            if (m_lost)
                m_lost(why);
            return;
        }
        rapidjson::Document events;
        events.Parse(result->body.c_str());
        if (events.HasParseError() || !(events.IsObject() || events.IsArray())) {
            // A server that sends what does not parse cannot be followed: treated as lost, so
            // the stream starts again (and no tight loop of polls).
            if (m_lost)
                m_lost("media server event does not parse");
            return;
        }
        const auto deliver = [this](const rapidjson::Value& event) {
            if (!event.IsObject() || !event.HasMember("sender") || !event["sender"].IsUint64())
                return;
            EventHandler handler;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_handlers.find(event["sender"].GetUint64());
                if (it != m_handlers.end())
                    handler = it->second;
            }
            if (handler)
                handler(event);
        };
        if (events.IsArray()) {
            for (const rapidjson::Value& event : events.GetArray())
                deliver(event);
        } else {
            deliver(events);
        }
    }
}

void JanusClient::close()
{
    m_stop.store(true);
    if (m_session) {
        rapidjson::Document body(rapidjson::kObjectType);
        body.AddMember("janus", "destroy", body.GetAllocator());
        rapidjson::Document answer;
        std::string error;
        post(m_path + "/" + std::to_string(m_session), body, &answer, &error);
        m_session = 0;
    }
    if (m_poller)
        m_poller->stop();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers.clear();
    m_requests.reset();
    m_poller.reset();
}

} // namespace OrvixSdk::Media
