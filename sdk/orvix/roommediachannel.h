#pragma once

// A member's media signalling on its room connection: requests go out as MediaSignal frames,
// the service's MediaSignalEvent frames reach every listener (each session takes its own). The
// room transport opens it once the member is in the room and loses it with the connection.

#include "sdk/orvix/mediaengine.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace OrvixSdk {

class RoomMediaChannel : public IMediaSignalChannel {
public:
    // Queues one frame on the room connection; false when it cannot.
    using Sender = std::function<bool(const std::string& message)>;

    // The room connection is up: requests go to `sender`.
    void open(Sender sender);
    // The room connection is gone: every listener is told, requests are refused until the
    // next open. Once it returns, the last sender is not called again.
    void lose(const std::string& why);
    // A message from the service, to every listener.
    void receive(const std::string& message);

    bool send(const std::string& message, std::string* error) override;
    uint64_t listen(Listener listener) override;
    void unlisten(uint64_t id) override;

private:
    std::mutex m_sendMutex; // held while the sender runs
    Sender m_sender;
    std::mutex m_listenMutex; // held while a listener runs
    std::map<uint64_t, Listener> m_listeners;
    uint64_t m_nextListener = 1;
};

} // namespace OrvixSdk
