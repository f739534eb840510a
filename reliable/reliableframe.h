#pragma once

#include "commonsocket.h"
#include "messageparser.h"
#include "reliable.h"
#include "reliablecore.h"
#include "reliableinterfaces.h"
#include "reliablewindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ReliableSdk {

// The single channel object: state machine, send side and event raising.
//
// Locking: one frame lock guards socket, window, token and status. Callbacks of
// IReliableEvent are never raised under it: each call gathers its events while
// it holds the lock and raises them, in order, on its own thread after letting
// go. A callback may therefore call any library function without deadlock.
class ReliableFrame : public IReliableFrame,
                      public IMessageRecver,
                      public ISocketStatusCallBack,
                      public IReliableWindowStatusCallBack {
public:
    enum Status { kCreated = 0, kConnecting = 1, kConnected = 2, kSynchronised = 3,
                  kReconnecting = 4, kReconnectSent = 5, kClosing = 6 };

    // Largest application body: the frame must fit the socket's send buffer
    // (which is smaller than the send work area).
    static constexpr unsigned kMaxBody =
        unsigned(CCommonSocket::kSendBufferSize) - kHeaderSize - kLengthFieldSize;

    ReliableFrame();
    ~ReliableFrame() override;
    ReliableFrame(const ReliableFrame&) = delete;
    ReliableFrame& operator=(const ReliableFrame&) = delete;

    int init(IReliableEvent* event, void (*log)(int, const char*), const char* host,
             unsigned short port, int reserved) override;
    void destroy() override;
    void set_status(int status) override;
    int send_message(int msgid, const char* data, unsigned len) override;
    int update() override;
    void flush() override;
    void send_heartbeat() override;
    int set_token(const char* token, unsigned len) override;
    IReliableEvent* event() override;

    int on_message(unsigned short msgid, const char* data, unsigned len) override;
    int on_socket_status(int status) override;
    int on_window_status(int status) override;

    // Intervals; change them before init.
    Timing& timing() { return m_timing; }
    int status();
    // After this no callback is raised any more (used once the channel is torn down).
    void mute() { m_muted.store(true); }
    // Waits up to ms for input on the socket (or just sleeps without one).
    void wait_for_input(int ms);

private:
    struct Event {
        enum Kind { kConnect, kDisconnect, kReconnect, kError, kMessage } kind;
        int code = 0;
        unsigned short msgid = 0;
        std::string body;
    };
    using Events = std::vector<Event>;

    // Holds the frame lock and collects the events raised meanwhile.
    class Locked {
    public:
        Locked(ReliableFrame* frame, Events* events);
        ~Locked();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        ReliableFrame* m_frame;
        std::unique_lock<std::mutex> m_lock;
    };

    void raise(Event::Kind kind, int code = 0);
    void dispatch(const Events& events);
    void change_status(int status);
    int update_steps(Events* events);
    int receive_frames();
    void send_reconnect_frame();

    IReliableEvent* m_event = nullptr;
    std::mutex m_lock;
    std::unique_ptr<CMessageParser> m_parser;
    std::unique_ptr<CCommonSocket> m_socket;
    std::unique_ptr<CReliableWindow> m_window;
    std::vector<char> m_send_area;
    std::vector<char> m_recv_area;
    int m_status = kCreated;
    bool m_closed = false;
    bool m_init_busy = false;
    int m_token_len = 0;
    char m_token[512] = {};
    Timing m_timing;
    Events* m_events = nullptr;
    std::atomic<bool> m_muted{false};
    bool m_handed_on = false; // the receive path stopped at a message with more maybe behind it
    int m_frames_left = 0; // frames the current update may still read
    bool m_attempted = false;
    int64_t m_last_attempt_ms = 0;
};

} // namespace ReliableSdk
