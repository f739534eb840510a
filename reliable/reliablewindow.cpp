/*
 * Parses each incoming frame, handles control messages itself and passes application bodies on by
 * channel: notifications go straight to the receiver, reliable ones are acknowledged and filtered
 * for duplicates, sequenced ones wait until the numbers before them have arrived. Login and
 * reconnect answers set the number the sequence continues from. Reading control bodies and
 * building outgoing frames share the parser's worker buffer, so values must be taken out of it
 * before anything is sent.
 */
#include "reliablewindow.h"

#include "reliablecore.h"

#include <algorithm>
#include <string>

namespace ReliableSdk {

CReliableWindow::CReliableWindow(ISocketHandler* socket, IMessageRecver* receiver,
                                 IReliableWindowStatusCallBack* status_sink, CMessageParser* parser)
    : m_socket(socket)
    , m_receiver(receiver)
    , m_status_sink(status_sink)
    , m_parser(parser)
    , m_body(kWorkAreaSize, 0)
{
}

// The status is stored before the sink is called, so a callback that reads status() sees the new
// value.
void CReliableWindow::set_status(int status, bool report)
{
    m_status = status;
    if (report && m_status_sink)
        m_status_sink->on_window_status(status);
}

std::vector<uint32_t> CReliableWindow::pending_seqs() const
{
    std::vector<uint32_t> seqs;
    for (const auto& entry : m_pending)
        seqs.push_back(entry.first);
    return seqs;
}

int CReliableWindow::send_worker_frame()
{
    MessageBuffer& out = m_parser->worker_buffer();
    if (!m_socket || out.length() > kWorkAreaSize)
        return -1;
    return m_socket->send_message(out.data(), int(out.length()));
}

// Count and time advance even when the send fails, so they tell of attempts, not of frames queued.
void CReliableWindow::send_hello()
{
    set_status(kHelloSent, false);
    CMessageParser::build_hello(m_parser->worker_buffer(), m_uid);
    send_worker_frame();
    m_last_hello = library_time();
    ++m_hello_count;
}

int CReliableWindow::send_ack(uint32_t seq, uint16_t channel, uint32_t uid)
{
    CMessageParser::build_ack(m_parser->worker_buffer(), seq, channel, uid);
    return send_worker_frame();
}

void CReliableWindow::deliver(uint16_t msgid, const char* body, unsigned len)
{
    if (m_receiver)
        m_receiver->on_message(msgid, body, len);
}

// Ignored and malformed frames also return kHandled; only a close notice or a refused hello gives
// the caller something to act on.
int CReliableWindow::on_recv_message(const void* frame, int len)
{
    if (!frame || len <= 0)
        return kHandled;
    MessageHeader header;
    unsigned body_len = 0;
    // One byte stays free for the NUL after the body.
    const unsigned short parsed = m_parser->parse(frame, unsigned(len), &header, m_body.data(),
                                                  unsigned(m_body.size() - 1), &body_len);
    log(0,
        "on recv message msgid:%d total_len:%u uid:%u channel:%d seq:%u buf_len:%d body_len:%u "
        "parse res:%d",
        header.msgid, header.total_len, header.uid, header.channel, header.seq, len, body_len,
        parsed);
    if (parsed == kParseError) {
        log(3, "on recv message malformed frame dropped msgid:%d", header.msgid);
        return kHandled;
    }
    body_len = parsed;

    const int64_t now = library_time();
    // The first parsed frame starts the watch, so the time before any traffic does not count as a
    // late answer. Lateness is only logged.
    if (!m_answer_time_set) {
        m_answer_time_set = true;
        m_last_answer = now;
    }
    if (now > m_last_answer + m_answer_watch)
        log(0, "HeartBeat_CheckResponse_Interval:%d", m_answer_watch);

    MessageBuffer& in = m_parser->worker_buffer();
    switch (header.msgid) {
    // The start sequence is the last four body bytes, highest byte first: 00 00 01 2C gives 300.
    // They are cut off and the rest goes on through handle_channel, so a 10-byte body continues as
    // 6 bytes.
    case kMsgLoginAnswer: {
        if (body_len < 4) {
            // No start sequence to take; nothing to re-synchronise or deliver.
            log(3, "login answer without start seq dropped body_len:%u", body_len);
            return kHandled;
        }
        m_uid = header.uid;
        const auto* tail = reinterpret_cast<const unsigned char*>(m_body.data() + body_len - 4);
        const uint32_t start = (uint32_t(tail[0]) << 24) | (uint32_t(tail[1]) << 16)
            | (uint32_t(tail[2]) << 8) | tail[3];
        reset_start_seq(start);
        set_status(kSynchronised, true);
        m_hello_count = 0;
        body_len -= 4;
        break;
    }
    case kMsgReconnectAnswer: {
        m_uid = header.uid;
        in.reset();
        in.append(m_body.data(), body_len);
        // The first number is read only to step over it; the second is the start. Both are read
        // before set_status, whose callback could send and overwrite the worker buffer.
        in.read_u32();
        const uint32_t start = in.read_u32();
        reset_start_seq(start);
        set_status(kReconnectAnswered, true);
        // The sink hears only of the reconnect answer; the window then settles in kSynchronised,
        // which status() returns afterwards.
        set_status(kSynchronised, false);
        return kHandled;
    }
    case kMsgHeartbeatAnswer:
        m_last_answer = now;
        return kHandled;
    case kMsgCloseNotice:
        return kCloseNotice;
    case kMsgHelloAnswer: {
        in.reset();
        in.append(m_body.data(), body_len);
        // On refusal the status stays as it was and the caller learns of it from the result alone.
        if (in.read_u32() == 1)
            return kHelloRefused;
        set_status(kHelloAccepted, true);
        return kHandled;
    }
    default:
        break;
    }
    handle_channel(header, m_body.data(), body_len);
    return kHandled;
}

void CReliableWindow::handle_channel(const MessageHeader& header, char* body, unsigned len)
{
    body[len] = '\0';
    switch (header.channel) {
    case kChannelNotify:
        // The body may carry private data: only its size is logged.
        log(0, "handle noti msgid:%d buf_len:%u", header.msgid, len);
        deliver(header.msgid, body, len);
        break;
    case kChannelReliable: {
        log(0, "handle reliable msgid:%d seq:%u", header.msgid, header.seq);
        // Duplicates are acknowledged too, since the peer may be repeating a message whose
        // acknowledgement was lost.
        send_ack(header.seq, header.channel, header.uid);
        if (std::find(m_seen.begin(), m_seen.end(), header.seq) != m_seen.end())
            break;
        deliver(header.msgid, body, len);
        m_seen.push_back(header.seq);
        // Number 1000 gives a floor of 700, so 700 and above stay remembered. The test keeps the
        // unsigned subtraction from wrapping for small numbers.
        if (header.seq > 300) {
            const uint32_t floor = header.seq - 300;
            m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                                        [floor](uint32_t seen) { return seen < floor; }),
                         m_seen.end());
        }
        while (m_seen.size() > kMaxSeen)
            m_seen.pop_front();
        break;
    }
    case kChannelSequence:
        handle_reliable_sequence(header, body, len);
        break;
    default:
        break;
    }
}

void CReliableWindow::handle_reliable_sequence(const MessageHeader& header, const char* body,
                                               unsigned len)
{
    log(0, "handle reliable sequence msgid:%d seq:%u", header.msgid, header.seq);
    if (header.seq < m_expected) {
        log(0, "handle reliable sequence recvd delay msgid:%d seq:%u just ack & ignore",
            header.msgid, header.seq);
        send_ack(header.seq, header.channel, header.uid);
        return;
    }
    if (m_pending.count(header.seq)) {
        send_ack(header.seq, header.channel, header.uid);
        return;
    }
    // The expected number is let in even when the map is full, because it is the one that lets the
    // waiting messages drain; refusing it would stall delivery.
    if (m_pending.size() >= kMaxPending && header.seq != m_expected) {
        // Not acknowledged, so the peer sends it again once the gap is filled.
        log(3, "handle reliable sequence too many pending, dropped seq:%u", header.seq);
        return;
    }
    // The body is copied because the caller's buffer is reused for the next frame. Even a message
    // that arrives in order passes through m_pending, so dispatch_sequence alone delivers
    // sequenced messages.
    Pending entry;
    entry.header = header;
    entry.body.assign(body, body + len);
    entry.body.push_back('\0');
    m_pending.emplace(header.seq, std::move(entry));
    send_ack(header.seq, header.channel, header.uid);
    dispatch_sequence();
}

void CReliableWindow::dispatch_sequence()
{
    // Relies on the map being sorted by number. With 5 expected and 5, 6 and 8 pending, 5 and 6
    // are delivered, the expected number becomes 7 and 8 waits.
    while (!m_pending.empty() && m_pending.begin()->first == m_expected) {
        // Taken out of the map before the callback, so the entry stays valid even if m_pending
        // changes meanwhile.
        auto node = m_pending.extract(m_pending.begin());
        Pending& entry = node.mapped();
        deliver(entry.header.msgid, entry.body.data(), unsigned(entry.body.size() - 1));
        ++m_expected;
    }
    std::string line = "sequnece expected: " + std::to_string(m_expected) + ", seq list :";
    // The log cuts lines at 1,023 characters; building more is wasted work.
    for (auto it = m_pending.begin(); it != m_pending.end() && line.size() < 1024; ++it)
        line += "," + std::to_string(it->first);
    log(0, "%s", line.c_str());
}

void CReliableWindow::reset_start_seq(uint32_t seq)
{
    // A start of 0 or 1 begins the numbering afresh. Remembered numbers must go, or new messages
    // that reuse them would be taken for duplicates.
    if (seq == 0 || seq == 1) {
        m_seen.clear();
        m_pending.clear();
    } else {
        m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                                    [seq](uint32_t seen) { return seen <= seq; }),
                     m_seen.end());
        for (auto it = m_pending.begin(); it != m_pending.end() && it->first <= seq;)
            it = m_pending.erase(it);
    }
    m_expected = seq;
    log(0, "reset start seq:%u", seq);
}

} // namespace ReliableSdk
