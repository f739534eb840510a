#pragma once

#include "reliableinterfaces.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ReliableSdk {

// Host names that are not dotted IPv4 addresses must pass this before they are resolved.
bool is_valid_host_name(const char* host);

// Framed TCP client: fixed send buffer holding whole frames, receive ring, status reports.
class CCommonSocket : public ISocketHandler {
public:
    static constexpr int kSendBufferSize = 8192;
    static constexpr int kRingSize = 65536;
    static constexpr uint32_t kMaxFrameLength = 16384;

    enum Status { kCreated = 0, kLost = 1, kConnected = 2, kReconnected = 3, kClosed = 4 };

    // Result of a connect made without touching the object (so it can run unlocked).
    struct Connection {
        int fd = -1;
        bool made_socket = false; // a failure after this point counts as a close
    };

    explicit CCommonSocket(ISocketStatusCallBack* sink);
    ~CCommonSocket() override;
    CCommonSocket(const CCommonSocket&) = delete;
    CCommonSocket& operator=(const CCommonSocket&) = delete;

    static Connection open_connection(const char* host, int port, int timeout_seconds);
    // open_connection plus adopt.
    bool connect_server(const char* host, int port, int timeout_seconds);
    // Takes over a connected handle and remembers the first host and port that worked;
    // a failed connection that had made a socket closes this one (status 4 reported).
    bool adopt(const Connection& connection, const char* host, int port);

    void close_socket();
    void do_destroy(bool reconnect, int reason);
    bool write_buffer(const void* data, int len);
    bool flush();
    bool recv_to_buffer();
    bool recv_msg(void* dst, int* size);

    int send_message(const void* data, int len) override;
    int get_status() override { return m_status; }
    int get_reconnect_count() override { return m_reconnect_count; }
    int get_out_buf_len() override { return m_queued - m_head_sent; }

    // Sets the status and reports it to the sink.
    void change_status(int status);
    void clear_buffers();
    int handle() const { return m_fd; }
    int buffered() const { return m_count; }
    bool reconnect_flag() const { return m_reconnect; }
    void set_reconnect_flag(bool on) { m_reconnect = on; }
    void set_reconnect_count(int count) { m_reconnect_count = count; }
    void forget_handle() { m_fd = -1; }
    const std::string& remembered_host() const { return m_host; }
    int remembered_port() const { return m_port; }

private:
    void drop_sent(int bytes);
    void empty_ring();

    int m_fd = -1;
    std::vector<uint8_t> m_out;
    int m_queued = 0;    // bytes in m_out, whole frames only
    int m_head_sent = 0; // bytes of the first frame already handed to the kernel
    std::deque<int> m_frame_lengths;
    std::vector<uint8_t> m_ring;
    int m_count = 0;
    int m_read = 0;
    std::string m_host;
    int m_port = 0;
    bool m_reconnect = false;
    int m_reconnect_count = 0;
    int m_status = kCreated;
    ISocketStatusCallBack* m_sink = nullptr;
};

} // namespace ReliableSdk
