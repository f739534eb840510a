#pragma once

// Where a media signalling session's messages go: the member's room connection (the grant's
// channel) or the media server's own Unix socket (SOCK_SEQPACKET, one JSON message a packet,
// its events pushed on the same socket). Both carry the media server's JSON unchanged.

#include "sdk/orvix/mediaengine.h"

#include <functional>
#include <memory>
#include <string>

namespace OrvixSdk::Media {

class SignalTransport {
public:
    using Receive = std::function<void(const std::string& message)>;
    using Lost = std::function<void(const std::string& why)>;

    virtual ~SignalTransport() = default;
    // Starts: each message, and once the loss, reach these on a thread of the transport until
    // close(); false with the reason when it cannot start.
    virtual bool open(Receive receive, Lost lost, std::string* error) = 0;
    // From any thread; false with the reason when the message did not go.
    virtual bool send(const std::string& message, std::string* error) = 0;
    // Once it returns, nothing more is received. Never from the transport's own thread.
    virtual void close() = 0;
    // Sessions on it end unless kept alive by the member (the media server's own socket).
    virtual bool needsKeepAlive() const = 0;
    // Who is at the other end: transports with the same peer reach the same server.
    virtual std::string peer() const = 0;
};

// The transport a grant names: "room" (its channel) or "unix:PATH"; null with the reason else.
std::unique_ptr<SignalTransport> makeSignalTransport(const MediaGrant& grant, std::string* error);

} // namespace OrvixSdk::Media
