// Messages per second and round-trip latency of the reliable channel over
// loopback, beside a plain blocking TCP echo of the same bodies in the same run.
// Both keep at most kWindow messages in flight.

#include "reliable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindow = 32;
constexpr int kLatencyRounds = 2000;

uint32_t get32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool read_all(int fd, void* buf, size_t len)
{
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        const ssize_t n = ::recv(fd, p, len, 0);
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool write_all(int fd, const void* buf, size_t len)
{
    auto* p = static_cast<const char*>(buf);
    while (len > 0) {
        const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

void no_delay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

int listen_loopback(uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 1);
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    *port = ntohs(address.sin_port);
    return fd;
}

// Answers the hello and echoes every application frame back on channel 1.
void frame_echo_server(int listen_fd)
{
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    ::close(listen_fd);
    if (fd < 0)
        return;
    no_delay(fd);
    std::vector<unsigned char> frame(16 + 16384);
    for (;;) {
        if (!read_all(fd, frame.data(), 4))
            break;
        const uint32_t length = get32(frame.data());
        if (length < 12 || length > 16384 || !read_all(fd, frame.data() + 4, length))
            break;
        const uint16_t msgid = uint16_t(frame[4] << 8 | frame[5]);
        if (msgid == 16) {
            unsigned char answer[20] = {};
            put32(answer, 16);
            answer[5] = 17;
            answer[7] = 1;
            if (!write_all(fd, answer, sizeof(answer)))
                break;
        } else if (msgid > 17) {
            frame[6] = 0;
            frame[7] = 1;
            if (!write_all(fd, frame.data(), length + 4))
                break;
        }
    }
    ::close(fd);
}

// Echoes length-prefixed bodies.
void plain_echo_server(int listen_fd)
{
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    ::close(listen_fd);
    if (fd < 0)
        return;
    no_delay(fd);
    std::vector<unsigned char> buf(4 + 65536);
    for (;;) {
        if (!read_all(fd, buf.data(), 4))
            break;
        const uint32_t length = get32(buf.data());
        if (length > 65536 || !read_all(fd, buf.data() + 4, length)
            || !write_all(fd, buf.data(), length + 4))
            break;
    }
    ::close(fd);
}

struct Result {
    double per_second = 0;
    double median_us = 0;
    double p99_us = 0;
};

Result summarise(double seconds, int count, std::vector<double>& latencies)
{
    std::sort(latencies.begin(), latencies.end());
    Result r;
    r.per_second = count / seconds;
    r.median_us = latencies[latencies.size() / 2];
    r.p99_us = latencies[latencies.size() * 99 / 100];
    return r;
}

class Counter : public IReliableEvent {
public:
    void on_connect(int) override { bump(connected); }
    void on_disconnect() override {}
    void on_reconnect(int) override {}
    void on_error(int code) override { std::fprintf(stderr, "channel error %d\n", code); }
    void on_message(unsigned short, const char*, unsigned) override { bump(received); }
    void get_heartbeat(char*, int, unsigned short* len) override { *len = 0; }

    void wait_for(const std::atomic<long>& value, long target)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return value.load() >= target; });
    }
    std::atomic<long> connected{0};
    std::atomic<long> received{0};

private:
    void bump(std::atomic<long>& value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++value;
        }
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
};

Result run_reliable(int body_size, int count)
{
    uint16_t port = 0;
    const int listen_fd = listen_loopback(&port);
    std::thread server(frame_echo_server, listen_fd);
    Counter counter;
    if (reliable_init(&counter, nullptr, "127.0.0.1", port) != 0) {
        std::fprintf(stderr, "reliable_init failed\n");
        server.join();
        return {};
    }
    counter.wait_for(counter.connected, 1);
    std::vector<unsigned char> body(size_t(body_size), 'r');
    auto send_one = [&]() {
        while (reliable_send_message(300, body.data(), unsigned(body.size())) != 0)
            std::this_thread::yield();
    };

    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        counter.wait_for(counter.received, i - kWindow + 1);
        send_one();
    }
    counter.wait_for(counter.received, count);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    for (int i = 0; i < kLatencyRounds; ++i) {
        const long target = counter.received.load() + 1;
        const auto t0 = Clock::now();
        send_one();
        counter.wait_for(counter.received, target);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reliable_destroy();
    server.join();
    return summarise(seconds, count, latencies);
}

Result run_plain(int body_size, int count)
{
    uint16_t port = 0;
    const int listen_fd = listen_loopback(&port);
    std::thread server(plain_echo_server, listen_fd);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    no_delay(fd);
    std::vector<unsigned char> message(size_t(body_size) + 4, 'p');
    put32(message.data(), uint32_t(body_size));
    std::vector<unsigned char> echo(message.size());

    std::atomic<long> received{0};
    std::mutex mutex;
    std::condition_variable cv;
    const auto start = Clock::now();
    std::thread reader([&]() {
        for (int i = 0; i < count; ++i) {
            if (!read_all(fd, echo.data(), echo.size()))
                break;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++received;
            }
            cv.notify_all();
        }
    });
    for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return received.load() >= i - kWindow + 1; });
        lock.unlock();
        write_all(fd, message.data(), message.size());
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    for (int i = 0; i < kLatencyRounds; ++i) {
        const auto t0 = Clock::now();
        write_all(fd, message.data(), message.size());
        read_all(fd, echo.data(), echo.size());
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    ::close(fd);
    server.join();
    return summarise(seconds, count, latencies);
}

} // namespace

int main()
{
    // "8 KiB": the largest body whose frame fits the channel's 8,192-byte send buffer.
    const struct {
        const char* name;
        int size;
        int count;
    } cases[] = {{"100 B", 100, 200000}, {"8 KiB", 8176, 40000}};
    for (const auto& c : cases) {
        const Result channel = run_reliable(c.size, c.count);
        const Result plain = run_plain(c.size, c.count);
        std::printf("%-6s reliable: %9.0f msg/s  rtt median %7.1f us  p99 %7.1f us\n", c.name,
                    channel.per_second, channel.median_us, channel.p99_us);
        std::printf("%-6s plain tcp: %9.0f msg/s  rtt median %7.1f us  p99 %7.1f us\n", c.name,
                    plain.per_second, plain.median_us, plain.p99_us);
        std::printf("%-6s ratio reliable/plain: throughput %.2f, median latency %.2f\n", c.name,
                    channel.per_second / plain.per_second, channel.median_us / plain.median_us);
    }
    return 0;
}
