#pragma once

// One member's connection to its room. The room object talks to the room
// only through this; the in-process room service is one implementation, a
// network connection to a room service can be another.

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/roomevent.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace OrvixSdk {

class IRoomTransport {
public:
    virtual ~IRoomTransport() = default;

    // Where the transport's own log lines go (level as LogLevel).
    using Logger = std::function<void(int level, const std::string& text)>;
    virtual void setLogger(Logger logger) { (void)logger; }

    // Returns RESULT_OK when the entry was taken; the outcome and every later
    // event of the room reach `sink`.
    virtual int connect(const RoomParam& param, IRoomSink* sink) = 0;
    virtual int disconnect() = 0;
    // Entered and still a member of the room.
    virtual bool isConnected() const = 0;
    virtual uint32_t roomId() const = 0;
    virtual uint32_t uid() const = 0;
    virtual std::string courseId() const = 0;

    virtual int userControl(int op, uint32_t uid, uint32_t mask) = 0;
    virtual int kvSet(uint32_t key, const std::string& value) = 0;
    virtual int kvDelete(uint32_t key) = 0;
    virtual int kvGet(uint32_t key, std::string* value) const = 0;
    virtual int kvGetAll(std::map<uint32_t, std::string>* entries) const = 0;
    virtual int sendCtrl(uint32_t dst, unsigned short priv, const std::string& bytes) = 0;
    virtual int sendChat(uint32_t dst, unsigned short priv, const std::string& bytes, uint32_t senderGroup) = 0;
    virtual int sendGraph(bool keep, const std::string& bytes) = 0;
    virtual int requestAtomicIds(unsigned char type, unsigned int count) = 0;
    virtual int setPublishing(unsigned char picture, bool on) = 0;
    // One picture of a published stream, packed (sdk/orvix/packedpicture.h), for
    // a room that carries pictures itself (the in-process one); over a network
    // pictures go only through the media server, and this is refused.
    virtual bool carriesPictures() const { return false; }
    virtual int sendVideo(unsigned char picture, int width, int height, const std::string& packed)
    {
        (void)picture, (void)width, (void)height, (void)packed;
        return RESULT_REQUEST_DENIED;
    }

    // The member's media signalling path to the room service, for the media grants the room
    // hands over; null where the room carries none (the in-process one).
    virtual std::shared_ptr<IMediaSignalChannel> mediaChannel() const { return nullptr; }

    virtual int memberInfo(uint32_t uid, UserInfo* out) const = 0;
    virtual int otherMembers(std::map<uint32_t, UserInfo>* out) const = 0;
    virtual int memberIds(std::list<uint32_t>* out) const = 0;
    virtual int groups(std::map<int, std::string>* out) const = 0;
    virtual int stageSeatCount() const = 0;
};

} // namespace OrvixSdk
