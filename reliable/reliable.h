#pragma once

// Public face of the push message channel: four channel functions, two frame
// functions and the event interface the caller implements. No Qt in here.

#if defined(RELIABLE_BUILDING)
#define RELIABLE_EXPORT __attribute__((visibility("default")))
#else
#define RELIABLE_EXPORT
#endif

// Implemented by the caller, who keeps it alive until reliable_destroy has
// returned (or the channel has ended by itself); the library never deletes it.
//
// Threads: callbacks come from the library's worker thread, except that a
// failed connect inside reliable_init and a failed send inside
// reliable_send_message raise on_disconnect (and, past the reconnect limit,
// on_error(1)) on the calling thread before that call returns. No library lock
// is held while any callback runs, so a callback may call every function here.
// reliable_destroy from inside a worker callback only asks the worker to stop;
// the teardown and its on_disconnect follow once the callback has returned.
// From any other thread reliable_destroy joins the worker: after it returns no
// callback runs.
class IReliableEvent {
public:
    virtual ~IReliableEvent() = default;
    virtual void on_connect(int result) = 0;
    virtual void on_disconnect() = 0;
    virtual void on_reconnect(int code) = 0;
    virtual void on_error(int code) = 0;
    // data holds len bytes and a NUL byte after them; valid during the call only.
    virtual void on_message(unsigned short msgid, const char* data, unsigned int len) = 0;
    // buf is zero-filled and size bytes long; write the heartbeat text and its length.
    virtual void get_heartbeat(char* buf, int size, unsigned short* len) = 0;
};

namespace ReliableSdk {

class IReliableFrame {
public:
    virtual ~IReliableFrame() = default;
    virtual int init(IReliableEvent* event, void (*log)(int, const char*), const char* host,
                     unsigned short port, int reserved) = 0;
    virtual void destroy() = 0;
    virtual void set_status(int status) = 0;
    virtual int send_message(int msgid, const char* data, unsigned len) = 0;
    virtual int update() = 0;
    virtual void flush() = 0;
    virtual void send_heartbeat() = 0;
    virtual int set_token(const char* token, unsigned len) = 0;
    virtual IReliableEvent* event() = 0;
};

extern "C" {
RELIABLE_EXPORT IReliableFrame* create_reliable_frame();
RELIABLE_EXPORT void destroy_reliable_frame();
}

} // namespace ReliableSdk

extern "C" {
RELIABLE_EXPORT int reliable_init(IReliableEvent* event, void (*log)(int level, const char* text),
                                  const char* host, unsigned short port);
RELIABLE_EXPORT int reliable_destroy();
RELIABLE_EXPORT int reliable_send_message(unsigned short msgid, unsigned char* data,
                                          unsigned int len);
RELIABLE_EXPORT int reliable_set_token(const unsigned char* token, unsigned int len);
}
