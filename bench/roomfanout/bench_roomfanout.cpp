// Fan-out through the local service: one room, a teacher and 300 students
// (room-library transports in this process) on loopback, the teacher sending
// ink records. Latency from send to each student (p50, p99), deliveries per
// second paced at 60 records/s and saturating with the service's limits
// raised, service CPU per delivered record and its peak RSS; beside a plain
// loopback TCP relay (a forked process copying length-prefixed frames to every
// receiver) carrying the same records in the same run. The saturating phase
// goes in short rounds, service and relay taking turns, each round's ratio of
// CPU per delivery counted. Every record must reach every student on both sides: a paced
// phase with records missing gives no figure, a saturating round with records missing is lost.
// Each member checks every record it receives against the one the teacher sent, on both sides:
// its number next in order and every byte of it, and through the service the sender it names;
// a record that differs (cut, altered, out of order, twice, from another sender) gives no
// figure and the first one is named.
// Goals (bench/goal.h): paced p99 below 50 ms, saturating CPU per delivery within 3x.
//
// Options: --students N (300), --seconds S of the paced phase (10),
// --burst N records of the saturating phase over all its rounds (40000),
// --rounds N of the saturating phase (10).

#include "localservicefixture.h"

#include "../goal.h"
#include "../rounds.h"

#include "sdk/orvix/networkroomtransport.h"
#include "sdk/orvix/roomsocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace OrvixSdk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRoom = 700001;
constexpr uint32_t kTeacherUid = 1;
constexpr uint32_t kFirstStudentUid = 1000;
constexpr int kRecordBytes = 160; // an ink record of a short stroke
constexpr int kPacedRate = 60;
constexpr double kCostGoal = 3.0; // service CPU per delivery against the relay's, saturating
constexpr double kPacedP99GoalMs = 50;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The bytes of record `counter` after its time and number.
char fillerByte(uint32_t counter, size_t at) { return char('a' + (counter * 31u + uint32_t(at) * 7u) % 26u); }

// A record: the send time, its number, then filler of its own up to kRecordBytes.
std::string makeRecord(uint32_t counter)
{
    std::string record(kRecordBytes, 'i');
    for (size_t at = sizeof(int64_t) + sizeof(uint32_t); at < record.size(); ++at)
        record[at] = fillerByte(counter, at);
    const int64_t sent = nowNs();
    std::memcpy(&record[0], &sent, sizeof(sent));
    std::memcpy(&record[sizeof(sent)], &counter, sizeof(counter));
    return record;
}

int64_t sentAt(const char* record)
{
    int64_t sent = 0;
    std::memcpy(&sent, record, sizeof(sent));
    return sent;
}

// CPU seconds a process has used, from /proc.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long peakRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// What one member received in a phase; its records come on one thread.
struct Latencies {
    std::vector<int64_t> ns;
    std::atomic<int> count{0};
    uint32_t next = 0; // the number the next record must carry
    long wrong = 0;
    std::string firstWrong;

    // A record as received: counted when it is the record sent next, byte for byte, from the
    // teacher (the relay's frames name no sender).
    void take(const char* data, size_t size, uint32_t sender = kTeacherUid)
    {
        std::string why;
        uint32_t counter = 0;
        if (sender != kTeacherUid) {
            why = "sent by " + std::to_string(sender);
        } else if (size != size_t(kRecordBytes)) {
            why = std::to_string(size) + " bytes";
        } else {
            std::memcpy(&counter, data + sizeof(int64_t), sizeof(counter));
            if (counter != next)
                why = "number " + std::to_string(counter);
            for (size_t at = sizeof(int64_t) + sizeof(counter); why.empty() && at < size; ++at) {
                if (data[at] != fillerByte(counter, at))
                    why = "byte " + std::to_string(at) + " differs";
            }
        }
        if (!why.empty()) {
            if (wrong++ == 0)
                firstWrong = "record " + std::to_string(next) + " arrived as " + why;
            // Counted as come, so the phase ends without waiting for it.
            ++next;
            count.fetch_add(1);
            return;
        }
        ++next;
        ns.push_back(nowNs() - sentAt(data));
        count.fetch_add(1);
    }
};

struct Result {
    double p50Ms = 0;
    double p99Ms = 0;
    double deliveriesPerSecond = 0;
    double cpuUsPerDelivery = 0;
    long missing = 0;
    long wrong = 0;
    std::string firstWrong;
};

Result summarise(std::vector<std::unique_ptr<Latencies>>& members, int64_t elapsedNs, double cpu, int expectedEach)
{
    std::vector<int64_t> all;
    long delivered = 0;
    Result r;
    for (auto& m : members) {
        all.insert(all.end(), m->ns.begin(), m->ns.end());
        delivered += long(m->ns.size());
        r.missing += std::max(0L, long(expectedEach) - long(m->ns.size()));
        if (m->wrong > 0 && r.wrong == 0)
            r.firstWrong = m->firstWrong;
        r.wrong += m->wrong;
        m->ns.clear();
        m->count.store(0);
        m->next = 0;
        m->wrong = 0;
        m->firstWrong.clear();
    }
    if (all.empty())
        return r;
    std::sort(all.begin(), all.end());
    r.p50Ms = all[all.size() / 2] / 1e6;
    r.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1e6;
    r.deliveriesPerSecond = delivered / (elapsedNs / 1e9);
    r.cpuUsPerDelivery = cpu * 1e6 / double(delivered);
    return r;
}

bool waitAll(std::vector<std::unique_ptr<Latencies>>& members, int expectedEach, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        bool done = true;
        for (auto& m : members)
            done = done && m->count.load() >= expectedEach;
        if (done)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Sends `count` records: paced at `rate` per second, or as fast as they go when rate is 0.
// Returns the time from the first send to the last delivery.
template <typename Send>
int64_t runPhase(Send send, std::vector<std::unique_ptr<Latencies>>& members, int count, int rate)
{
    const int64_t start = nowNs();
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (rate > 0)
            std::this_thread::sleep_until(begin + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
        while (!send(makeRecord(uint32_t(i))))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    waitAll(members, count, 60000);
    return nowNs() - start;
}

// ---------------------------------------------------------------------------
// The room-library side

class Member : public IRoomSink {
public:
    explicit Member(Latencies* latencies) : m_latencies(latencies) {}
    void deliver(const RoomEvent& event) override
    {
        if (event.kind == RoomEventKind::Connect)
            m_connect.store(int(event.a));
        if (event.kind == RoomEventKind::GraphData && m_latencies)
            m_latencies->take(event.bytes.data(), event.bytes.size(), event.a);
    }
    int connectResult() const { return m_connect.load(); }
    NetworkRoomTransport transport;

private:
    Latencies* m_latencies;
    std::atomic<int> m_connect{-1};
};

QString writeDemoData(const QTemporaryDir& dir, int students)
{
    QJsonArray accounts{QJsonObject{{"uid", double(kTeacherUid)}, {"phone", "13700000001"}, {"password", "bench"},
                                    {"nick_name", "Teacher"}, {"role", "teacher"}, {"photo_url", ""}}};
    QJsonArray ids;
    for (int i = 0; i < students; ++i) {
        const uint32_t uid = kFirstStudentUid + uint32_t(i);
        accounts.append(QJsonObject{{"uid", double(uid)}, {"phone", QStringLiteral("1390%1").arg(i, 7, 10, QLatin1Char('0'))},
                                    {"password", "bench"}, {"nick_name", QStringLiteral("Student %1").arg(i)},
                                    {"role", "student"}, {"photo_url", ""}});
        ids.append(double(uid));
    }
    const QJsonObject course{{"course_id", "bench"}, {"course_name", "Fan-out"}, {"room_id", double(kRoom)},
                             {"teacher", double(kTeacherUid)}, {"assistant", 0}, {"students", ids},
                             {"groups", QJsonArray()}, {"start_offset_minutes", -5}, {"duration_minutes", 600},
                             {"invitation_code", "1234567"}, {"stagecount", 6}, {"class_type", 1},
                             {"classmode", 0}, {"allow_praise", false}, {"praise_total", 0}};
    QFile file(dir.filePath(QStringLiteral("bench.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"accounts", accounts}, {"courses", QJsonArray{course}}}).toJson());
    return file.fileName();
}

// One service with the members entered, for one or more phases.
class ServiceRoom {
public:
    bool open(const QStringList& arguments, int students)
    {
        if (!m_service.start(arguments)) {
            std::fprintf(stderr, "roomfanout: the local service did not start\n%s\n", m_service.log().constData());
            return false;
        }
        if (!enter(m_teacher, QStringLiteral("13700000001"), kTeacherUid))
            return false;
        for (int i = 0; i < students; ++i) {
            m_latencies.push_back(std::make_unique<Latencies>());
            m_members.push_back(std::make_unique<Member>(m_latencies.back().get()));
            if (!enter(*m_members.back(), QStringLiteral("1390%1").arg(i, 7, 10, QLatin1Char('0')),
                       kFirstStudentUid + uint32_t(i)))
                return false;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (auto& m : m_members) {
            while (m->connectResult() < 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (m->connectResult() != RESULT_OK)
                return false;
        }
        // Entry syncs settle before the clock starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

    // The library threads end before their records are read.
    void close()
    {
        for (auto& m : m_members)
            m->transport.disconnect();
        m_teacher.transport.disconnect();
    }

    Result phase(int count, int rate)
    {
        for (auto& l : m_latencies)
            l->ns.reserve(size_t(count));
        const pid_t pid = pid_t(m_service.pid());
        const double cpuBefore = cpuSeconds(pid);
        Member& teacher = m_teacher;
        const int64_t elapsed = runPhase(
            [&teacher](const std::string& record) { return teacher.transport.sendGraph(true, record) == RESULT_OK; },
            m_latencies, count, rate);
        const double cpu = cpuSeconds(pid) - cpuBefore;
        return summarise(m_latencies, elapsed, cpu, count);
    }

    long peakRss() { return peakRssKb(pid_t(m_service.pid())); }

private:
    bool enter(Member& member, const QString& phone, uint32_t uid)
    {
        const VX::Test::SignedIn user = m_service.signIn(phone, QStringLiteral("bench"));
        const QString connection = m_service.roomConnection(user, kRoom);
        RoomParam param;
        param.uid = uid;
        param.room_id = kRoom;
        param.connection_string = connection.toStdString();
        return member.transport.connect(param, &member) == RESULT_OK;
    }

    VX::Test::LocalServiceProcess m_service;
    std::vector<std::unique_ptr<Latencies>> m_latencies;
    std::vector<std::unique_ptr<Member>> m_members;
    Member m_teacher{nullptr};
};

// ---------------------------------------------------------------------------
// The plain TCP relay

void setNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// The relay's loop, in the forked child: whatever arrives from senders goes to every receiver.
[[noreturn]] void relayMain(int senderListen, int receiverListen)
{
    struct Out {
        int fd;
        std::string pending;
        size_t sent = 0; // of pending
    };
    std::vector<Out> receivers;
    std::vector<int> senders;
    std::string inbox;
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> fds{{senderListen, POLLIN, 0}, {receiverListen, POLLIN, 0}};
        for (int fd : senders)
            fds.push_back({fd, POLLIN, 0});
        for (const Out& r : receivers)
            fds.push_back({r.fd, short(r.sent < r.pending.size() ? POLLOUT : 0), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(senderListen, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd >= 0) {
                setNoDelay(fd);
                senders.push_back(fd);
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(receiverListen, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd >= 0) {
                setNoDelay(fd);
                receivers.push_back({fd, std::string(), 0});
            }
        }
        for (size_t i = 0; i < senders.size(); ++i) {
            if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(senders[i], buffer, sizeof(buffer), 0);
            if (n > 0) {
                inbox.append(buffer, size_t(n));
            } else if (n == 0 || errno != EAGAIN) {
                ::close(senders[i]);
                senders[i] = -1;
            }
        }
        const size_t firstReceiver = 2 + senders.size();
        for (size_t i = 0; i < receivers.size(); ++i) {
            if (fds[firstReceiver + i].revents & (POLLHUP | POLLERR)) {
                ::close(receivers[i].fd);
                receivers[i].fd = -1;
            }
        }
        senders.erase(std::remove(senders.begin(), senders.end(), -1), senders.end());
        receivers.erase(std::remove_if(receivers.begin(), receivers.end(), [](const Out& r) { return r.fd < 0; }),
                        receivers.end());
        // Whole frames go out to everyone.
        size_t whole = 0;
        while (inbox.size() - whole >= 4) {
            uint32_t length = 0;
            std::memcpy(&length, inbox.data() + whole, 4);
            length = ntohl(length);
            if (inbox.size() - whole < 4 + length)
                break;
            whole += 4 + length;
        }
        if (whole > 0) {
            for (Out& r : receivers)
                r.pending.append(inbox, 0, whole);
            inbox.erase(0, whole);
        }
        for (Out& r : receivers) {
            while (r.sent < r.pending.size()) {
                const ssize_t n = ::send(r.fd, r.pending.data() + r.sent, r.pending.size() - r.sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                r.sent += size_t(n);
            }
            if (r.sent == r.pending.size()) {
                r.pending.clear();
                r.sent = 0;
            }
        }
    }
}

int connectTo(uint16_t port)
{
    ConnectOutcome outcome;
    const int fd = connectTcp("127.0.0.1", port, 3000, &outcome);
    if (fd < 0)
        return -1;
    // Blocking from here on: plain reads and writes.
    ::fcntl(fd, F_SETFL, 0);
    setNoDelay(fd);
    return fd;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

void receiverLoop(int fd, Latencies* latencies)
{
    std::string inbox;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        inbox.append(buffer, size_t(n));
        size_t offset = 0;
        while (inbox.size() - offset >= 4) {
            uint32_t length = 0;
            std::memcpy(&length, inbox.data() + offset, 4);
            length = ntohl(length);
            if (inbox.size() - offset < 4 + length)
                break;
            latencies->take(inbox.data() + offset + 4, length);
            offset += 4 + length;
        }
        inbox.erase(0, offset);
    }
}

// Receivers and a sender connected to the forked relay, for one or more phases.
class PlainRoom {
public:
    explicit PlainRoom(pid_t relay) : m_relay(relay) {}
    ~PlainRoom() { close(); }

    bool open(uint16_t senderPort, uint16_t receiverPort, int students)
    {
        for (int i = 0; i < students; ++i) {
            m_latencies.push_back(std::make_unique<Latencies>());
            const int fd = connectTo(receiverPort);
            if (fd < 0)
                return false;
            m_fds.push_back(fd);
            m_threads.emplace_back(receiverLoop, fd, m_latencies.back().get());
        }
        m_sender = connectTo(senderPort);
        if (m_sender < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

    void close()
    {
        if (m_sender >= 0)
            ::close(m_sender);
        m_sender = -1;
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }

    Result phase(int count, int rate)
    {
        for (auto& l : m_latencies)
            l->ns.reserve(size_t(count));
        const double cpuBefore = cpuSeconds(m_relay);
        const int sender = m_sender;
        const int64_t elapsed = runPhase(
            [sender](const std::string& record) {
                const uint32_t length = htonl(uint32_t(record.size()));
                return writeAll(sender, std::string(reinterpret_cast<const char*>(&length), 4) + record);
            },
            m_latencies, count, rate);
        const double cpu = cpuSeconds(m_relay) - cpuBefore;
        return summarise(m_latencies, elapsed, cpu, count);
    }

private:
    pid_t m_relay;
    std::vector<std::unique_ptr<Latencies>> m_latencies;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
    int m_sender = -1;
};

// The round whose CPU per delivery is the median of those taken.
Result medianRound(std::vector<Result> results)
{
    if (results.empty())
        return Result();
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.cpuUsPerDelivery < b.cpuUsPerDelivery; });
    return results[results.size() / 2];
}

void print(const char* what, const Result& r)
{
    std::printf("  %-15s p50 %7.2f ms  p99 %7.2f ms  %9.0f deliveries/s  %6.2f us CPU per delivery%s\n", what,
                r.p50Ms, r.p99Ms, r.deliveriesPerSecond, r.cpuUsPerDelivery,
                r.missing ? (" (" + std::to_string(r.missing) + " missing)").c_str() : "");
}

} // namespace

int main(int argc, char* argv[])
{
    int students = 300;
    int seconds = 10;
    int burst = 40000;
    int rounds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--students")
            students = std::max(1, value);
        else if (option == "--seconds")
            seconds = std::max(1, value);
        else if (option == "--burst")
            burst = std::max(1, value);
        else if (option == "--rounds")
            rounds = std::max(1, value);
    }

    // The relay is forked before any thread exists.
    uint16_t senderPort = 0, receiverPort = 0;
    std::string error;
    const int senderListen = listenTcp("127.0.0.1", 0, &senderPort, &error);
    const int receiverListen = listenTcp("127.0.0.1", 0, &receiverPort, &error);
    if (senderListen < 0 || receiverListen < 0) {
        std::fprintf(stderr, "roomfanout: %s\n", error.c_str());
        return 1;
    }
    const pid_t relay = ::fork();
    if (relay == 0)
        relayMain(senderListen, receiverListen);
    ::close(senderListen);
    ::close(receiverListen);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString data = writeDemoData(dir, students);
    const int pacedCount = seconds * kPacedRate;
    const int perRound = std::max(1, burst / rounds);
    std::printf("roomfanout: 1 teacher, %d students, %d-byte ink records\n", students, kRecordBytes);

    const QStringList base{QStringLiteral("--data"), data};
    // Raised: the ink rate far above the burst, and queues that hold the whole burst.
    const QStringList raised = base + QStringList{QStringLiteral("--ink-rate"), QStringLiteral("10000000"),
                                                  QStringLiteral("--max-queue"), QStringLiteral("268435456")};
    Result servicePaced, plainPaced;
    long rssPaced = 0, rssBurst = 0;
    BenchRounds::Rounds cost; // CPU per delivery of each saturating round, service and relay
    std::vector<Result> serviceBursts, plainBursts;
    bool ok = false;
    {
        PlainRoom plain(relay);
        ServiceRoom paced;
        ok = paced.open(base, students) && plain.open(senderPort, receiverPort, students);
        if (ok) {
            servicePaced = paced.phase(pacedCount, kPacedRate);
            plainPaced = plain.phase(pacedCount, kPacedRate);
            rssPaced = paced.peakRss();
        }
        paced.close();
        ServiceRoom saturated;
        ok = ok && saturated.open(raised, students);
        if (ok) {
            // The two sides take turns, so a burst of load on the machine falls on both.
            const auto round = [perRound](auto& side, std::vector<Result>& results) {
                results.push_back(side.phase(perRound, 0));
                return results.back().missing || results.back().wrong ? 0.0 : results.back().cpuUsPerDelivery;
            };
            cost = BenchRounds::alternate(
                rounds, [&] { return round(saturated, serviceBursts); }, [&] { return round(plain, plainBursts); });
            rssBurst = saturated.peakRss();
        }
        saturated.close();
    }
    const long relayRss = peakRssKb(relay);
    ::kill(relay, SIGTERM);
    ::waitpid(relay, nullptr, 0);
    BenchGoal::Verdicts goals("bench_roomfanout");
    const char* pacedGoal = "paced p99, send to each student";
    const char* costGoal = "saturating CPU per delivery / plain TCP relay";
    if (!ok) {
        std::fprintf(stderr, "roomfanout: a phase failed\n");
        goals.none(pacedGoal, "a phase could not run: the local service, the plain relay or a member's connection failed");
        goals.none(costGoal, "a phase could not run");
        return goals.finish();
    }

    std::printf("paced, %d records/s for %d s (%d records, default limits):\n", kPacedRate, seconds, pacedCount);
    print("local service", servicePaced);
    print("plain TCP relay", plainPaced);
    std::printf("saturating, %d rounds of %d records as fast as they go (limits raised), the median round:\n",
                rounds, perRound);
    print("local service", medianRound(serviceBursts));
    print("plain TCP relay", medianRound(plainBursts));
    std::printf("peak RSS: local service %ld MB (paced run), %ld MB (saturating run); plain relay %ld MB\n",
                rssPaced / 1024, rssBurst / 1024, relayRss / 1024);
    std::printf("CPU per delivery, service / plain, paced: %.2fx\n",
                servicePaced.cpuUsPerDelivery / std::max(1e-9, plainPaced.cpuUsPerDelivery));
    BenchRounds::report("CPU per delivery, saturating", "service", "plain", "us", cost);
    const long lostService = std::count_if(serviceBursts.begin(), serviceBursts.end(), [](const Result& r) { return r.missing > 0; });
    const long lostPlain = std::count_if(plainBursts.begin(), plainBursts.end(), [](const Result& r) { return r.missing > 0; });
    // The first record that reached a member otherwise than sent, over all phases of a side.
    std::string serviceWrong = servicePaced.firstWrong;
    std::string plainWrong = plainPaced.firstWrong;
    for (const Result& r : serviceBursts)
        serviceWrong = serviceWrong.empty() ? r.firstWrong : serviceWrong;
    for (const Result& r : plainBursts)
        plainWrong = plainWrong.empty() ? r.firstWrong : plainWrong;
    const std::string wrong = !serviceWrong.empty() ? "through the service, " + serviceWrong
        : !plainWrong.empty()                       ? "through the relay, " + plainWrong
                                                    : std::string();
    if (!wrong.empty())
        std::printf("records received otherwise than sent: %s\n", wrong.c_str());
    if (servicePaced.wrong > 0 || plainPaced.wrong > 0)
        goals.none(pacedGoal, "a record received otherwise than sent, " + wrong);
    else if (servicePaced.missing > 0 || plainPaced.missing > 0)
        goals.none(pacedGoal, std::to_string(servicePaced.missing) + " deliveries missing from the service, "
                                  + std::to_string(plainPaced.missing) + " from the relay");
    else
        goals.below(pacedGoal, servicePaced.p99Ms, kPacedP99GoalMs, " ms");
    if (!wrong.empty())
        goals.none(costGoal, "a record received otherwise than sent, " + wrong);
    else if (!cost.enough())
        goals.none(costGoal, BenchRounds::verdict(cost, false) + " (" + std::to_string(lostService) + " service and "
                                 + std::to_string(lostPlain) + " relay rounds with deliveries missing)");
    else
        goals.atMost(costGoal, cost.ratio(), kCostGoal, "x");
    return goals.finish();
}
