// Messages per second and round-trip latency of the reliable channel over
// loopback, beside a plain blocking TCP echo of the same bodies in the same run.
// Both keep at most kWindow messages in flight. The two sides take turns in
// short rounds, so a burst of load on the machine falls on both. Every body carries its number
// and a pattern; each side checks every echo it receives against the body it sent (length,
// number next in order, every byte), and an echo that differs gives no figure.

#include "reliable.h"

#include "../goal.h"
#include "../rounds.h"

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
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindow = 32;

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

// A body: its number (set per message by fillBody), then a pattern.
std::vector<unsigned char> patternBody(size_t size)
{
    std::vector<unsigned char> body(size);
    for (size_t i = 4; i < body.size(); ++i)
        body[i] = uint8_t(i * 7 + 3);
    return body;
}

void fillBody(std::vector<unsigned char>& body, uint32_t number) { put32(body.data(), number); }

// Empty when `data` is the body of message `number` of `size` bytes; else how it differs.
std::string checkEcho(const unsigned char* data, size_t length, size_t size, uint32_t number)
{
    if (length != size)
        return "message " + std::to_string(number) + " came back with " + std::to_string(length) + " bytes of "
            + std::to_string(size);
    if (size >= 4 && get32(data) != number)
        return "message " + std::to_string(number) + " came back as number " + std::to_string(get32(data));
    for (size_t i = 4; i < size; ++i) {
        if (data[i] != uint8_t(i * 7 + 3))
            return "message " + std::to_string(number) + " came back with byte " + std::to_string(i) + " changed";
    }
    return std::string();
}

// The echoes that differed from their bodies, over all rounds of a side.
struct Wrong {
    std::atomic<long> count{0};
    std::string first; // written once, by the thread that counted the first

    void add(const std::string& why)
    {
        if (count.fetch_add(1) == 0)
            first = why;
    }
};

class Counter : public IReliableEvent {
public:
    explicit Counter(size_t size) : m_size(size) {}
    void on_connect(int) override { bump(connected); }
    void on_disconnect() override {}
    void on_reconnect(int) override {}
    void on_error(int code) override { std::fprintf(stderr, "channel error %d\n", code); }
    void on_message(unsigned short msgid, const char* data, unsigned length) override
    {
        const std::string why = msgid != 300
            ? "message " + std::to_string(m_next) + " came back as message id " + std::to_string(msgid)
            : checkEcho(reinterpret_cast<const unsigned char*>(data), length, m_size, m_next);
        if (!why.empty())
            wrong.add(why);
        ++m_next;
        bump(received);
    }
    void get_heartbeat(char*, int, unsigned short* len) override { *len = 0; }

    // False when the target was not reached within the time.
    bool wait_for(const std::atomic<long>& value, long target)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return value.load() >= target; });
    }
    std::atomic<long> connected{0};
    std::atomic<long> received{0};
    Wrong wrong;

private:
    const size_t m_size;
    uint32_t m_next = 0; // the number of the echo to come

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

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The reliable channel to a frame echo server, open for every round of one body size.
class ReliableSide {
public:
    explicit ReliableSide(int body_size) : m_body(patternBody(size_t(body_size))), m_counter(size_t(body_size)) {}
    ~ReliableSide()
    {
        if (m_open)
            reliable_destroy();
        if (m_server.joinable())
            m_server.join();
    }

    bool open()
    {
        uint16_t port = 0;
        m_server = std::thread(frame_echo_server, listen_loopback(&port));
        m_open = reliable_init(&m_counter, nullptr, "127.0.0.1", port) == 0;
        return m_open && m_counter.wait_for(m_counter.connected, 1);
    }

    // Messages per second of `count` sent with at most kWindow in flight; 0 when it stalled or
    // an echo differed.
    double throughput(int count)
    {
        const long base = m_counter.received.load();
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            if (!m_counter.wait_for(m_counter.received, base + i - kWindow + 1) || !send_one())
                return 0;
        }
        if (!m_counter.wait_for(m_counter.received, base + count))
            return 0;
        const double rate = count / seconds_since(start);
        return m_counter.wrong.count.load() > 0 ? 0 : rate;
    }

    // Median round trip of `count` messages sent one at a time, in microseconds.
    double round_trip(int count)
    {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            const long target = m_counter.received.load() + 1;
            const auto start = Clock::now();
            if (!send_one() || !m_counter.wait_for(m_counter.received, target))
                return 0;
            times.push_back(seconds_since(start) * 1e6);
        }
        return m_counter.wrong.count.load() > 0 ? 0 : BenchRounds::median(times);
    }

    const Wrong& wrong() const { return m_counter.wrong; }

private:
    bool send_one()
    {
        fillBody(m_body, m_sent++);
        // The send buffer holds one large frame: the next waits until the last has left.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (reliable_send_message(300, m_body.data(), unsigned(m_body.size())) != 0) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<unsigned char> m_body;
    uint32_t m_sent = 0;
    Counter m_counter;
    std::thread m_server;
    bool m_open = false;
};

// A plain blocking TCP connection to an echo server of length-prefixed bodies.
class PlainSide {
public:
    explicit PlainSide(int body_size)
        : m_body(patternBody(size_t(body_size)))
        , m_message(size_t(body_size) + 4, 'p')
        , m_echo(m_message.size())
    {
        put32(m_message.data(), uint32_t(body_size));
        std::memcpy(m_message.data() + 4, m_body.data(), m_body.size());
    }

    const Wrong& wrong() const { return m_wrong; }
    ~PlainSide()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_server.joinable())
            m_server.join();
    }

    bool open()
    {
        uint16_t port = 0;
        m_server = std::thread(plain_echo_server, listen_loopback(&port));
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        no_delay(m_fd);
        return true;
    }

    double throughput(int count)
    {
        std::atomic<long> received{0};
        std::atomic<bool> broken{false};
        std::mutex mutex;
        std::condition_variable cv;
        const auto start = Clock::now();
        const uint32_t first = m_sent;
        std::thread reader([&]() {
            for (int i = 0; i < count; ++i) {
                if (!read_all(m_fd, m_echo.data(), m_echo.size())) {
                    broken.store(true);
                    break;
                }
                check(first + uint32_t(i));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++received;
                }
                cv.notify_all();
            }
            cv.notify_all();
        });
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return broken.load() || received.load() >= i - kWindow + 1; });
            lock.unlock();
            if (!broken.load())
                put32(m_message.data() + 4, m_sent++);
            ok = !broken.load() && write_all(m_fd, m_message.data(), m_message.size());
        }
        reader.join();
        if (!ok || broken.load())
            return 0;
        const double rate = count / seconds_since(start);
        return m_wrong.count.load() > 0 ? 0 : rate;
    }

    double round_trip(int count)
    {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            put32(m_message.data() + 4, m_sent);
            if (!write_all(m_fd, m_message.data(), m_message.size()) || !read_all(m_fd, m_echo.data(), m_echo.size()))
                return 0;
            check(m_sent++);
            times.push_back(seconds_since(start) * 1e6);
        }
        return m_wrong.count.load() > 0 ? 0 : BenchRounds::median(times);
    }

private:
    // The echo just read, against the body of message `number`.
    void check(uint32_t number)
    {
        const std::string why = get32(m_echo.data()) != m_body.size()
            ? "message " + std::to_string(number) + " came back with a length of " + std::to_string(get32(m_echo.data()))
            : checkEcho(m_echo.data() + 4, m_echo.size() - 4, m_body.size(), number);
        if (!why.empty())
            m_wrong.add(why);
    }

    std::vector<unsigned char> m_body;
    uint32_t m_sent = 0;
    Wrong m_wrong;
    std::vector<unsigned char> m_message;
    std::vector<unsigned char> m_echo;
    std::thread m_server;
    int m_fd = -1;
};

} // namespace

int main()
{
    // "8 KiB": the largest body whose frame fits the channel's 8,192-byte send buffer.
    const struct {
        const char* name;
        int size;
        int perRound; // messages per throughput round
        double goal;  // throughput at least this share of plain TCP's
    } cases[] = {{"100 B", 100, 5000, 1.0}, {"8 KiB", 8176, 1000, 0.9}};
    constexpr int kRounds = 40;
    constexpr int kPingsPerRound = 100;
    BenchGoal::Verdicts goals("bench_reliable");
    for (const auto& c : cases) {
        ReliableSide channel(c.size);
        PlainSide plain(c.size);
        if (!channel.open() || !plain.open()) {
            std::fprintf(stderr, "%s: the connections did not open\n", c.name);
            return 1;
        }
        const BenchRounds::Rounds throughput = BenchRounds::alternate(
            kRounds, [&] { return channel.throughput(c.perRound); }, [&] { return plain.throughput(c.perRound); });
        const BenchRounds::Rounds latency = BenchRounds::alternate(
            kRounds, [&] { return channel.round_trip(kPingsPerRound); },
            [&] { return plain.round_trip(kPingsPerRound); });
        char what[64];
        std::snprintf(what, sizeof(what), "%s throughput, %d messages a round", c.name, c.perRound);
        BenchRounds::report(what, "reliable", "plain", "msg/s", throughput);
        std::snprintf(what, sizeof(what), "%s round trip, median of %d a round", c.name, kPingsPerRound);
        BenchRounds::report(what, "reliable", "plain", "us", latency);
        const std::string goal = std::string(c.name) + " throughput / plain TCP";
        const std::string wrong = channel.wrong().count.load() > 0 ? "the channel: " + channel.wrong().first
            : plain.wrong().count.load() > 0                       ? "plain TCP: " + plain.wrong().first
                                                                   : std::string();
        if (!wrong.empty())
            goals.none(goal, "an echo differs from the body sent, " + wrong);
        else if (throughput.enough())
            goals.atLeast(goal, throughput.ratio(), c.goal, "x");
        else
            goals.none(goal, BenchRounds::verdict(throughput, false));
        if (!latency.enough())
            goals.none(std::string(c.name) + " round trip (a figure only)", BenchRounds::verdict(latency, false));
    }
    return goals.finish();
}
