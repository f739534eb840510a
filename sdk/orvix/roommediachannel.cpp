/*
 * Passes media signalling text between a sender callback, set only while the connection is up, and
 * a map of listeners. Each side has its own mutex, so a listener can call send() from its
 * callback, but must not call listen() or unlisten() there.
 */
#include "sdk/orvix/roommediachannel.h"

#include "sdk/orvix/roomframe.h"

namespace OrvixSdk {

void RoomMediaChannel::open(Sender sender)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_sender = std::move(sender);
}

void RoomMediaChannel::lose(const std::string& why)
{
    {
        // The scope frees the send lock before listeners run. An empty sender means the loss was
        // already told, or nothing was opened.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (!m_sender)
            return;
        m_sender = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_listenMutex);
    for (const auto& entry : m_listeners) {
        if (entry.second.lost)
            entry.second.lost(why);
    }
}

void RoomMediaChannel::receive(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_listenMutex);
    for (const auto& entry : m_listeners) {
        if (entry.second.message)
            entry.second.message(message);
    }
}

bool RoomMediaChannel::send(const std::string& message, std::string* error)
{
    // A message of exactly the limit passes. Each refusal writes to error, so it must not be null.
    if (message.size() > kMaxMediaSignalBytes) {
        *error = "media request of " + std::to_string(message.size()) + " bytes is too long";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!m_sender) {
        *error = "no room connection for media";
        return false;
    }
    if (!m_sender(message)) {
        *error = "the room connection does not take media requests now";
        return false;
    }
    return true;
}

uint64_t RoomMediaChannel::listen(Listener listener)
{
    std::lock_guard<std::mutex> lock(m_listenMutex);
    // Ids are not reused after unlisten(), so an old id cannot remove a newer listener.
    const uint64_t id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void RoomMediaChannel::unlisten(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_listenMutex);
    m_listeners.erase(id);
}

} // namespace OrvixSdk
