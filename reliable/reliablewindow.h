/*
 * Declares the receiving half of the channel: frames go in through on_recv_message, which tracks
 * their numbers and calls back with bodies and status changes. It also holds the hello record and
 * the next send number for its owner to read.
 */
#pragma once

#include "messageparser.h"
#include "reliableinterfaces.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace ReliableSdk {

// Receive-side reliability: control messages, acknowledgements, duplicates and
// in-sequence delivery. Driven by the frame's worker under the frame lock.
class CReliableWindow {
public:
    enum Status { kCreated = 0, kHelloSent = 1, kHelloAccepted = 2, kReconnectSent = 3,
                  kReconnectAnswered = 4, kSynchronised = 5 };
    enum Result { kHandled = 0, kCloseNotice = 1, kHelloRefused = 2 };

    // Bounds on what a peer can make the window hold.
    static constexpr size_t kMaxPending = 4096;
    static constexpr size_t kMaxSeen = 4096;

    CReliableWindow(ISocketHandler* socket, IMessageRecver* receiver,
                    IReliableWindowStatusCallBack* status_sink, CMessageParser* parser);
    virtual ~CReliableWindow() = default;
    CReliableWindow(const CReliableWindow&) = delete;
    CReliableWindow& operator=(const CReliableWindow&) = delete;

    int on_recv_message(const void* frame, int len);
    void send_hello();
    int send_ack(uint32_t seq, uint16_t channel, uint32_t uid);
    void reset_start_seq(uint32_t seq);

    // Sends a control frame already built in the parser's worker buffer.
    int send_worker_frame();

    // Without report the sink is not told, and the change shows only through status().
    void set_status(int status, bool report);
    int status() const { return m_status; }
    uint32_t uid() const { return m_uid; }
    uint32_t expected_seq() const { return m_expected; }
    uint32_t next_send_seq() const { return m_next_send; }
    // The window neither uses this number for its own frames nor resets it with the receive
    // sequence; only this call moves it on.
    void advance_send_seq() { ++m_next_send; }
    int64_t last_hello_time() const { return m_last_hello; }
    int hello_count() const { return m_hello_count; }
    size_t pending_count() const { return m_pending.size(); }
    size_t seen_count() const { return m_seen.size(); }
    std::vector<uint32_t> pending_seqs() const;
    void set_heartbeat_answer_watch(int seconds) { m_answer_watch = seconds; }

private:
    struct Pending {
        MessageHeader header;
        std::vector<char> body; // body bytes plus a NUL byte
    };

    void deliver(uint16_t msgid, const char* body, unsigned len);
    void handle_channel(const MessageHeader& header, char* body, unsigned len);
    void handle_reliable_sequence(const MessageHeader& header, const char* body, unsigned len);
    void dispatch_sequence();

    // These four are borrowed and never freed here. The parser is used unchecked and must not be
    // null; the other three are tested before use.
    ISocketHandler* m_socket;
    IMessageRecver* m_receiver;
    IReliableWindowStatusCallBack* m_status_sink;
    CMessageParser* m_parser;
    // Next sequence number to deliver; lower ones are acknowledged and dropped.
    uint32_t m_expected = 1;
    uint32_t m_uid = 0;
    int m_status = kCreated;
    uint32_t m_next_send = 1;
    int64_t m_last_hello = 0;
    int m_hello_count = 0;
    // Kept in order of arrival, not sorted, so the size cap drops the numbers that came in first.
    std::deque<uint32_t> m_seen;
    std::map<uint32_t, Pending> m_pending;
    std::vector<char> m_body;
    bool m_answer_time_set = false;
    int64_t m_last_answer = 0;
    int m_answer_watch = 240;
};

} // namespace ReliableSdk
