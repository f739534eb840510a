/*
 * Runs one channel as a state machine over the socket and the window, from connecting and hello to
 * connected, and through reconnects back to synchronised. The worker drives it with flush, update
 * and send_heartbeat, while other threads may send or set the token; m_lock guards the state they
 * share. Socket and window report status changes and messages while the lock is held, and these
 * are only collected in an Events list. Each public step hands its list to dispatch after the lock
 * is released, so callbacks can call back in. Connects also run unlocked, with the result adopted
 * under the lock afterwards.
 */
#include "reliableframe.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace ReliableSdk {

// Pairs the lock with an event list: as long as this object lives, raise and on_message append to
// the given list. It must go out of scope before dispatch is called, or a callback that calls back
// in would deadlock.
ReliableFrame::Locked::Locked(ReliableFrame* frame, Events* events)
    : m_frame(frame)
    , m_lock(frame->m_lock)
{
    m_frame->m_events = events;
}

ReliableFrame::Locked::~Locked()
{
    // The body of a destructor runs before the members are destroyed, so the list is detached
    // while the lock is still held and the next holder cannot write to a dead one.
    m_frame->m_events = nullptr;
}

// The window is handed raw pointers to the socket and the parser, so both must be made before it.
// Timing is copied here; later changes to default_timing do not reach this frame.
ReliableFrame::ReliableFrame()
    : m_parser(std::make_unique<CMessageParser>())
    , m_socket(std::make_unique<CCommonSocket>(this))
    , m_window(std::make_unique<CReliableWindow>(m_socket.get(), this, this, m_parser.get()))
    , m_send_area(kWorkAreaSize, 0)
    , m_recv_area(kWorkAreaSize, 0)
    , m_timing(default_timing())
{
    m_window->set_heartbeat_answer_watch(m_timing.heartbeat_answer_watch_s);
}

ReliableFrame::~ReliableFrame() = default;

void ReliableFrame::raise(Event::Kind kind, int code)
{
    // Without a Locked scope there is no list, and the event is dropped.
    if (m_events)
        m_events->push_back(Event{kind, code, 0, {}});
}

void ReliableFrame::dispatch(const Events& events)
{
    for (const Event& e : events) {
        // Tested again for each event, so a mute from another thread also stops the rest of a list
        // already being delivered.
        if (m_muted.load() || !m_event)
            return;
        switch (e.kind) {
        case Event::kConnect:
            m_event->on_connect(e.code);
            break;
        case Event::kDisconnect:
            m_event->on_disconnect();
            break;
        case Event::kReconnect:
            m_event->on_reconnect(e.code);
            break;
        case Event::kError:
            m_event->on_error(e.code);
            break;
        case Event::kMessage:
            // std::string keeps a NUL after its bytes.
            m_event->on_message(e.msgid, e.body.c_str(), unsigned(e.body.size()));
            break;
        }
    }
}

void ReliableFrame::change_status(int status)
{
    if (status != m_status)
        log(0, "reliable frame update status:%d old status:%d", status, m_status);
    m_status = status;
}

int ReliableFrame::status()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status;
}

// Takes the lock twice, with the connect in between; m_init_busy turns away a second init during
// that gap. Returns 0 on success, -1 when already started and -2 when the connection is not
// adopted.
int ReliableFrame::init(IReliableEvent* event, void (*logger)(int, const char*), const char* host,
                        unsigned short port, int /*reserved*/)
{
    Events events;
    int result = 0;
    {
        Locked locked(this, &events);
        if (m_status != kCreated || m_init_busy) {
            log(1, "sdk already inited");
            return -1;
        }
        m_init_busy = true;
        set_log_callback(logger);
        m_event = event;
    }
    // The connect may take seconds; it runs without the lock.
    const CCommonSocket::Connection connection =
        CCommonSocket::open_connection(host, port, m_timing.connect_timeout_s);
    {
        Locked locked(this, &events);
        m_init_busy = false;
        if (!m_socket->adopt(connection, host, port)) {
            result = -2;
        } else {
            m_socket->clear_buffers();
            m_socket->set_reconnect_flag(false);
            m_socket->set_reconnect_count(0);
            log(0, " common socket CreateSuccess status:%d", int(CCommonSocket::kConnected));
            m_socket->change_status(CCommonSocket::kConnected);
            // Set before the hello, so that a status change the hello brings about is not
            // overwritten by kConnecting.
            change_status(kConnecting);
            m_window->send_hello();
        }
    }
    dispatch(events);
    return result;
}

void ReliableFrame::destroy()
{
    Events events;
    {
        Locked locked(this, &events);
        // kClosing has to be set before the socket goes down: on_socket_status keeps quiet about a
        // close while the status is kReconnecting, and the caller would miss on_disconnect.
        change_status(kClosing);
        log(0, "ReliableFrame::destroy status:%d", m_status);
        m_socket->do_destroy(false, 0);
    }
    dispatch(events);
}

void ReliableFrame::set_status(int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    log(0, "reliable frame update status:%d old status:%d", status, m_status);
    m_status = status;
}

// Takes messages only in kConnected and kSynchronised; in other states, during a reconnect for
// instance, it returns -1 and keeps nothing for later, so the caller has to send again.
int ReliableFrame::send_message(int msgid, const char* data, unsigned len)
{
    if (msgid < 0 || msgid > 0xFFFF || (len > 0 && !data))
        return -1;
    if (len > kMaxBody) {
        log(0, "send_message body too large msgid:%d len:%u", msgid, len);
        return -1;
    }
    Events events;
    int result = -1;
    {
        Locked locked(this, &events);
        if (m_status == kConnected || m_status == kSynchronised) {
            // The sequence number is only taken once the frame is queued, so a
            // refused send leaves no gap.
            MessageBuffer& out = m_parser->caller_buffer();
            if (CMessageParser::build_application(out, uint16_t(msgid), m_window->next_send_seq(),
                                                  data, len)) {
                // Fits, because build_application refuses frames above kWorkAreaSize, which is the
                // size of m_send_area.
                std::memcpy(m_send_area.data(), out.data(), out.length());
                if (m_socket->write_buffer(m_send_area.data(), int(out.length()))) {
                    m_window->advance_send_seq();
                    result = 0;
                }
            }
        }
    }
    dispatch(events);
    return result;
}

// Reads frames in rounds and delivers events between them. With three messages buffered,
// update_steps hands on the first, the loop the second and third, and a last round finds nothing,
// returns 0 and ends it. The result then stays 1, so the worker goes round again without waiting.
int ReliableFrame::update()
{
    Events events;
    {
        // One budget of frames for the whole update, however often the reading stops.
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames_left = m_timing.max_frames_per_update;
    }
    int result = update_steps(&events);
    dispatch(events);
    // Frames still buffered behind a message handed on are read the same way, one at a time.
    for (;;) {
        events.clear();
        int more = 0;
        {
            Locked locked(this, &events);
            if (!m_handed_on)
                break;
            m_handed_on = false;
            if (m_frames_left <= 0)
                break;
            // The callbacks just ran without the lock and may have changed the state, so it is
            // checked again before each further read.
            if (m_socket && !m_closed
                && (m_status == kConnecting || m_status == kConnected || m_status == kSynchronised
                    || m_status == kReconnectSent))
                more = receive_frames();
        }
        dispatch(events);
        if (more != 0)
            result = more;
        if (more <= 0)
            break;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_handed_on = false;
    return result;
}

// Does one step for the current status and returns 1 after work, 0 when idle, -1 without a socket
// and -2 when the channel is over. Only kReconnecting leaves the switch and goes on to the connect
// below.
int ReliableFrame::update_steps(Events* events)
{
    std::string host;
    int port = 0;
    {
        Locked locked(this, events);
        if (!m_socket) {
            log(0, " frame update socket null");
            return -1;
        }
        if (m_closed) {
            change_status(kClosing);
            return -2;
        }
        switch (m_status) {
        case kCreated:
            return 0;
        case kClosing:
            return -2;
        case kConnecting:
            // Counted in whole seconds: with an interval of 2 and the last hello at second 4, the
            // next is due at second 7.
            if (library_time() > m_window->last_hello_time() + m_timing.hello_interval_s)
                m_window->send_hello();
            // With a limit of 5 this fires once the count reads 6. The -2 ends the worker loop,
            // which then tears the channel down.
            if (m_window->hello_count() > m_timing.hello_limit) {
                raise(Event::kError, 1);
                return -2;
            }
            return receive_frames();
        case kReconnecting:
            break;
        default:
            return receive_frames();
        }
        const int64_t now = monotonic_ms();
        // The first attempt goes out at once. Later ones are paced from the start of the previous
        // attempt: after one at 10,000 ms the next is due at 12,000 ms.
        if (m_attempted && now < m_last_attempt_ms + int64_t(m_timing.reconnect_interval_s) * 1000)
            return 0;
        log(0, " common socket do reconnect");
        m_socket->set_reconnect_count(m_socket->get_reconnect_count() + 1);
        m_attempted = true;
        m_last_attempt_ms = now;
        // Copied under the lock, because the connect below runs without it and the socket's own
        // strings may change meanwhile.
        host = m_socket->remembered_host();
        port = m_socket->remembered_port();
    }
    const CCommonSocket::Connection connection =
        CCommonSocket::open_connection(host.c_str(), port, m_timing.reconnect_timeout_s);
    Locked locked(this, events);
    // The status may have changed during the unlocked connect. The new handle then belongs to
    // nobody yet and has to be closed here, or it would leak.
    if (m_status != kReconnecting || m_closed) {
        if (connection.fd >= 0)
            ::close(connection.fd);
        return 0;
    }
    if (!m_socket->adopt(connection, host.c_str(), port)) {
        m_socket->forget_handle();
        // Reporting kLost again comes back through on_socket_status, which keeps the status at
        // kReconnecting and compares the attempt count with the error limit.
        m_socket->change_status(CCommonSocket::kLost);
        return 0;
    }
    log(0, " common socket do reconnect success");
    m_socket->set_reconnect_flag(false);
    m_socket->set_reconnect_count(0);
    log(0, " common socket CreateSuccess status:%d", int(CCommonSocket::kReconnected));
    // This report makes on_socket_status send the reconnect frame, so the flag and the count are
    // cleared before it.
    m_socket->change_status(CCommonSocket::kReconnected);
    return receive_frames();
}

// Reads frames until the socket has no whole one, the budget runs out or an event is waiting.
// Returns 1 if it handled a frame or the budget is used up, and 0 if there was nothing to read.
// The caller holds the lock.
int ReliableFrame::receive_frames()
{
    bool handled = false;
    for (; m_frames_left > 0; --m_frames_left) {
        if (!m_socket) {
            log(0, " frame update socket check 111");
            return -1;
        }
        // Passes the capacity in and gets the frame length back, so it has to be set afresh on
        // every round.
        int size = int(m_recv_area.size());
        if (!m_socket->recv_msg(m_recv_area.data(), &size))
            return handled ? 1 : 0;
        handled = true;
        const int result = m_window->on_recv_message(m_recv_area.data(), size);
        if (result == CReliableWindow::kCloseNotice) {
            raise(Event::kError, 2);
            // The status stays as it is for now; the next update_steps sees m_closed, moves to
            // kClosing and returns -2.
            m_closed = true;
            return 1;
        }
        if (result == CReliableWindow::kHelloRefused) {
            raise(Event::kError, 3);
            change_status(kClosing);
            return 1;
        }
        // A message goes to the caller before the next frame is read, and the lock is let
        // go meanwhile, so the caller's sends go out between frames (update reads on).
        if (m_events && !m_events->empty()) {
            m_handed_on = true;
            // The return skips the loop's own decrement, so this frame is charged to the budget
            // here.
            --m_frames_left;
            return 1;
        }
    }
    return 1;
}

void ReliableFrame::flush()
{
    Events events;
    {
        Locked locked(this, &events);
        if (!m_closed && m_socket)
            m_socket->flush();
    }
    dispatch(events);
}

void ReliableFrame::send_heartbeat()
{
    if (!m_window)
        return;
    char text[512] = {};
    unsigned short len = 0;
    // Called without the lock, so the caller may send or set the token from inside get_heartbeat.
    if (m_event && !m_muted.load())
        m_event->get_heartbeat(text, int(sizeof(text)), &len);
    // The length comes from the caller; cutting it to 512 keeps build_heartbeat from reading past
    // text.
    if (len > sizeof(text)) {
        log(0, "send_heartbeat text length cut:%u", unsigned(len));
        len = sizeof(text);
    }
    Events events;
    {
        Locked locked(this, &events);
        MessageBuffer& out = m_parser->worker_buffer();
        if (CMessageParser::build_heartbeat(out, m_window->uid(), m_token, unsigned(m_token_len),
                                            text, len)
            && m_window->send_worker_frame() != 0) {
            log(0,
                "send_heartbeat send_message faild:socket_status:%d,reconnect_count:%d,"
                "socket_out_buf_len:%d",
                m_socket->get_status(), m_socket->get_reconnect_count(),
                m_socket->get_out_buf_len());
        }
    }
    dispatch(events);
}

// Stores the token for the heartbeat and reconnect frames built later; nothing is sent now. A
// length of 0 clears it, and a length equal to the buffer size is already refused.
int ReliableFrame::set_token(const char* token, unsigned len)
{
    if (len >= sizeof(m_token) || (len > 0 && !token))
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    if (len > 0)
        std::memcpy(m_token, token, len);
    m_token_len = int(len);
    return 0;
}

IReliableEvent* ReliableFrame::event()
{
    return m_event;
}

int ReliableFrame::on_message(unsigned short msgid, const char* data, unsigned len)
{
    log(0, "reliable frame on message call back to app layer msgid:%d", msgid);
    if (m_events) {
        // Copies the body, because the event is delivered after the lock is released, when the
        // receive buffers may be in use again.
        Event e{Event::kMessage, 0, msgid, std::string(data, len)};
        m_events->push_back(std::move(e));
    }
    return 0;
}

void ReliableFrame::send_reconnect_frame()
{
    MessageBuffer& out = m_parser->worker_buffer();
    if (CMessageParser::build_reconnect(out, m_window->uid(), m_token, unsigned(m_token_len)))
        m_window->send_worker_frame();
}

// Runs inside socket calls with m_lock already held, so it must not call methods that take the
// lock, such as status(), and it leaves callbacks to dispatch.
int ReliableFrame::on_socket_status(int status)
{
    log(0, "reliable frame on socket status:%d, frame_status:%d", status, m_status);
    switch (status) {
    case CCommonSocket::kLost:
        change_status(kReconnecting);
        log(0, "reliable frame on socket status:%d, frame_status:%d reconnect count:%d", status,
            m_status, m_socket->get_reconnect_count());
        // With a limit of 120, a loss reported at a count of 121 or more raises the error;
        // attempts go on regardless.
        if (m_socket->get_reconnect_count() > m_timing.reconnect_error_after)
            raise(Event::kError, 1);
        break;
    case CCommonSocket::kReconnected:
        log(0, "reliable frame on_socket_status reconnected");
        m_window->set_status(CReliableWindow::kReconnectSent, true);
        send_reconnect_frame();
        break;
    case CCommonSocket::kClosed:
        // While reconnecting, a close is just one more failed attempt, so the caller is not told
        // of a disconnect again.
        if (m_status != kReconnecting)
            raise(Event::kDisconnect);
        break;
    default:
        break;
    }
    return 0;
}

// Turns window statuses into frame statuses and caller events. An accepted hello gives
// on_connect(0) and an answered reconnect on_reconnect(1). kReconnectSent also holds back
// send_message until the session is synchronised again.
int ReliableFrame::on_window_status(int status)
{
    log(0, "reliable frame on_window_status status:%d", status);
    switch (status) {
    case CReliableWindow::kHelloAccepted:
        change_status(kConnected);
        raise(Event::kConnect, 0);
        break;
    case CReliableWindow::kReconnectSent:
        change_status(kReconnectSent);
        break;
    case CReliableWindow::kReconnectAnswered:
        change_status(kSynchronised);
        raise(Event::kReconnect, 1);
        break;
    case CReliableWindow::kSynchronised:
        change_status(kSynchronised);
        break;
    default:
        break;
    }
    return 0;
}

void ReliableFrame::wait_for_input(int ms)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the handle is read under the lock; waiting with it held would block senders for the
        // whole time.
        fd = m_socket ? m_socket->handle() : -1;
    }
    if (fd < 0) {
        // Without a handle there is nothing to poll, and the sleep keeps the worker from spinning
        // between reconnect attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, ms);
}

} // namespace ReliableSdk
