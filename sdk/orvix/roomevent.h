#pragma once

// What a room tells one member, as plain data, so that it can travel over
// any transport and be replayed on the member's event thread.

#include "sdk/orvix/orvixsdk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OrvixSdk {

enum class RoomEventKind {
    Connect,         // a: result, b: identity, c: state bits, d: room mode, e: room state
    Disconnect,
    AddUser,         // user
    DelUser,         // user
    OpenLocalMic,
    CloseLocalMic,
    OpenRemoteMic,   // a: uid
    CloseRemoteMic,  // a: uid
    MicQueue,        // ids
    CtrlMessage,     // a: sender, b: receiver, c: priority, d: sender group, bytes
    ChatMessage,     // a: sender, b: receiver, c: priority, d: sender group, bytes
    RoomState,       // a: room id, b: room mode, c: room state
    UserState,       // a: uid, b: state bit, c: set
    Kickout,         // a: uid
    Error,           // a: code
    Lock,
    GraphData,       // a: sender, bytes; c: kept in the ink history (to an observer only)
    GraphSync,       // a: status, b: key (creator), bytes
    KVOp,            // a: operation, b: key, bytes
    KVSync,          // a: status, b: key, bytes
    ClassOver,
    AtomicId,        // a: type, b: base, c: limit
    VchStartRecord,  // a: picture, b: result
    VchStopRecord,   // a: picture
    VchStartPlay,    // a: picture, b: uid
    VchStopPlay,     // a: picture, b: uid
    Video,           // a: publisher, b: picture, c: width, d: height, bytes: packed I420 (never an Event frame)
    Reconnect,       // a: 0 the link is being taken up again, else it is back (the member's own, never a frame)
    ChatUnsent,      // a: receiver, c: priority, d: sender group, bytes: a chat of ours the room never took,
                     // told as the link is given up (the member's own, never a frame)
    GraphRefused,    // bytes: an ink record of ours the room refused (the member's own, never a frame)
};

struct RoomEvent {
    RoomEventKind kind = RoomEventKind::Error;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    uint32_t e = 0;
    std::string bytes;
    UserInfo user;
    std::vector<uint32_t> ids;

    static RoomEvent make(RoomEventKind kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
                          uint32_t d = 0, uint32_t e = 0)
    {
        RoomEvent ev;
        ev.kind = kind;
        ev.a = a;
        ev.b = b;
        ev.c = c;
        ev.d = d;
        ev.e = e;
        return ev;
    }
};

// Receives the events a room sends to one member. Called with the room's
// lock held: it must only queue, never call back into the room.
class IRoomSink {
public:
    virtual ~IRoomSink() = default;
    virtual void deliver(const RoomEvent& event) = 0;
};

} // namespace OrvixSdk
