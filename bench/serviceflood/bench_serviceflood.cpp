// The local service while one caller floods it, beside an honest member: the service's CPU
// (utime+stime of its process, per second of wall time) and the honest member's sign-in and
// room ticket times (median, p95, slowest, refusals), its Janus VideoRoom started as the
// service starts it, in a private network namespace as the media tests run it. Phases, each
// measured once its flood is up:
//   idle                          the honest member alone: the baseline
//   (a) session/handle flood      one student's media sessions and handles through its room
//                                 connection as fast as answered: up to its bound, two handles
//                                 each, refused past it, all given back, again and again
//   (b) idle room connections     1,000 connections to the room port that never say hello
//   (c) half requests             700 HTTP connections sending half a request head
//   (d) signalling at the rate    one member's configure requests at its media rate
// Without a private network namespace (a) and (d) are left out, saying why, and the service
// runs without its media server.
//
// Options: --seconds S of each measured window (10).

#include "mediaservice/connectionflood.h"
#include "mediaserviceprocess.h"
#include "privatenetwork.h"
#include "rawmediamember.h"

#include "../eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using BenchWait::cpuSecondsOf;
using BenchWait::loadAverage;
using BenchWait::spin;
using BenchWait::waitUntil;
using Clock = std::chrono::steady_clock;

constexpr quint32 kMathsRoom = 880001; // the demo maths class, on now
// The room host's media signalling rate per member (RoomHostLimits::mediaPerSecond).
constexpr int kMediaRate = 200;
constexpr int kIdleRoomConnections = 1000;
constexpr int kHalfRequests = 700;

struct Account {
    quint32 uid;
    const char* phone;
    const char* password;
};
constexpr Account kHonest {20002, "13800000012", "learn1234"};
constexpr Account kSessionFlooder {20001, "13800000011", "learn1234"};
constexpr Account kRateFlooder {3000000001u, "13800000013", "learn1234"};

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// What a media flood's member did, counted on its thread.
struct FloodCount {
    std::atomic<long> sent {0};
    std::atomic<long> answered {0};
    std::atomic<long> refused {0};
};

// A media flood: a member in the maths class on a raw room connection, run on a thread of
// its own until stopped.
class MediaFlood {
public:
    using Run = std::function<void(VX::Test::RawMediaMember&, const std::atomic<bool>& stop, FloodCount&)>;

    // False when the member could not enter.
    bool start(VX::Test::MediaServiceProcess& service, const Account& account, Run run)
    {
        const VX::Test::MediaSignIn user
            = service.signIn(QLatin1String(account.phone), QLatin1String(account.password));
        const QString connection = service.roomConnect(user, kMathsRoom).value(QLatin1String("data")).toString();
        if (!m_member.connect(connection, kMathsRoom, account.uid))
            return false;
        m_thread = std::thread([this, run] { run(m_member, m_stop, m_count); });
        return true;
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        m_member.close();
    }
    ~MediaFlood() { stop(); }
    const FloodCount& count() const { return m_count; }

private:
    VX::Test::RawMediaMember m_member;
    std::atomic<bool> m_stop {false};
    FloodCount m_count;
    std::thread m_thread;
};

bool isError(const QJsonObject& answer) { return answer.value(QLatin1String("janus")).toString() == QLatin1String("error"); }

// (a): sessions up to the member's bound, two handles in each; once refused, all given back.
void sessionFlood(VX::Test::RawMediaMember& member, const std::atomic<bool>& stop, FloodCount& count)
{
    std::vector<double> sessions;
    const auto tally = [&count](const QJsonObject& answer) {
        ++count.sent;
        if (!answer.isEmpty())
            ++count.answered;
        if (isError(answer))
            ++count.refused;
        return answer;
    };
    while (!stop.load()) {
        const QJsonObject created = tally(member.call({{QStringLiteral("janus"), QStringLiteral("create")}}, false, 5000));
        const double session = created.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble();
        if (session > 0) {
            sessions.push_back(session);
            for (int i = 0; i < 2 && !stop.load(); ++i)
                tally(member.call({{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("session_id"), session},
                                      {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}},
                    false, 5000));
            continue;
        }
        member.seen.clear();
        for (double id : sessions)
            tally(member.call({{QStringLiteral("janus"), QStringLiteral("destroy")}, {QStringLiteral("session_id"), id}},
                false, 5000));
        sessions.clear();
    }
}

// (d): a publisher of its own sound feed, then configure requests (each one a request to the
// media server) paced at the member's media rate, their answers read as they come.
void rateFlood(VX::Test::RawMediaMember& member, const std::atomic<bool>& stop, FloodCount& count)
{
    double session = 0, handle = 0;
    if (!member.openHandle(&session, &handle))
        return;
    member.message(session, handle,
        {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")},
            {QStringLiteral("id"), double(kRateFlooder.uid)}});
    const auto begin = Clock::now();
    for (long i = 0; !stop.load(); ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1000000 / kMediaRate));
        member.signal({{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), session},
            {QStringLiteral("handle_id"), handle}, {QStringLiteral("transaction"), QStringLiteral("c%1").arg(i)},
            {QStringLiteral("body"), QJsonObject {{QStringLiteral("request"), QStringLiteral("configure")},
                                           {QStringLiteral("bitrate"), 256000}}}});
        ++count.sent;
        // Every answer and event there is now, none waited for.
        for (;;) {
            const QJsonObject message = member.waitFor([](const QJsonObject&) { return true; }, 0);
            if (message.isEmpty())
                break;
            const QString kind = message.value(QLatin1String("janus")).toString();
            if (kind == QLatin1String("event"))
                ++count.answered;
            else if (kind == QLatin1String("error"))
                ++count.refused;
        }
        member.seen.clear();
    }
}

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0;
};
Percentiles percentiles(std::vector<double> values)
{
    Percentiles out;
    if (values.empty())
        return out;
    std::sort(values.begin(), values.end());
    out.p50 = values[values.size() / 2];
    out.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    out.max = values.back();
    return out;
}

// One measured window: the service's (and its media server's) CPU per second of wall time,
// and the honest member signing in and asking for a ticket again and again.
struct Window {
    double serviceCpu = 0; // share of one core
    double janusCpu = -1;
    std::vector<double> signInMs, ticketMs;
    int rounds = 0, refused = 0;
    double seconds = 0;
};

Window measure(VX::Test::MediaServiceProcess& service, qint64 janusPid, int seconds)
{
    Window out;
    const double serviceBefore = cpuSecondsOf(service.pid());
    const double janusBefore = cpuSecondsOf(janusPid);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000) {
        ++out.rounds;
        QElapsedTimer step;
        step.start();
        const VX::Test::MediaSignIn user = service.signIn(QLatin1String(kHonest.phone), QLatin1String(kHonest.password));
        const double signIn = step.nsecsElapsed() / 1e6;
        step.restart();
        const bool ticket = user.uid != 0 && service.roomConnect(user, kMathsRoom).value(QLatin1String("code")).toInt(-1) == 0;
        const double ticketMs = step.nsecsElapsed() / 1e6;
        if (!ticket) {
            ++out.refused;
        } else {
            out.signInMs.push_back(signIn);
            out.ticketMs.push_back(ticketMs);
        }
        // Its log read on, so the service never waits on a full pipe.
        service.log();
        spin(100);
    }
    out.seconds = wall.elapsed() / 1000.0;
    out.serviceCpu = (cpuSecondsOf(service.pid()) - serviceBefore) / out.seconds;
    if (janusPid > 0)
        out.janusCpu = (cpuSecondsOf(janusPid) - janusBefore) / out.seconds;
    return out;
}

// A window measured during a media flood, and what the flood did in it.
Window measureFlood(
    VX::Test::MediaServiceProcess& service, qint64 janusPid, int seconds, MediaFlood& flood, FloodCount* during)
{
    const long sent = flood.count().sent.load();
    const long answered = flood.count().answered.load();
    const long refused = flood.count().refused.load();
    const Window w = measure(service, janusPid, seconds);
    during->sent = flood.count().sent.load() - sent;
    during->answered = flood.count().answered.load() - answered;
    during->refused = flood.count().refused.load() - refused;
    flood.stop();
    return w;
}

QString describe(const QString& phase, const Window& w)
{
    const Percentiles signIn = percentiles(w.signInMs);
    const Percentiles ticket = percentiles(w.ticketMs);
    return QStringLiteral("%1  service CPU %2%  Janus CPU %3  sign-in ms %4/%5/%6  ticket ms %7/%8/%9  served %10 of %11")
        .arg(phase, -28)
        .arg(100 * w.serviceCpu, 5, 'f', 1)
        .arg(w.janusCpu < 0 ? QStringLiteral("   -  ") : QStringLiteral("%1%").arg(100 * w.janusCpu, 5, 'f', 1))
        .arg(signIn.p50, 0, 'f', 1)
        .arg(signIn.p95, 0, 'f', 1)
        .arg(signIn.max, 0, 'f', 1)
        .arg(ticket.p50, 0, 'f', 1)
        .arg(ticket.p95, 0, 'f', 1)
        .arg(ticket.max, 0, 'f', 1)
        .arg(w.rounds - w.refused)
        .arg(w.rounds);
}

QString describe(const FloodCount& count, double seconds)
{
    return QStringLiteral("    the flood: %1 requests sent (%2/s), %3 answered, %4 refused")
        .arg(count.sent.load())
        .arg(count.sent.load() / seconds, 0, 'f', 0)
        .arg(count.answered.load())
        .arg(count.refused.load());
}

} // namespace

int main(int argc, char** argv)
{
    // First, before any thread exists.
    std::string why;
    const bool privateNetwork = VX::Test::PrivateNetwork::enter(&why);
    QCoreApplication app(argc, argv);
    int seconds = 10;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--seconds"))
            seconds = std::max(3, arguments[i + 1].toInt());
    }
    // The floods hold some 1,700 sockets of this process.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < rlim_t(kIdleRoomConnections + kHalfRequests + 100)) {
        print(QStringLiteral("bench_serviceflood: not run: this process may open only %1 descriptors").arg(limit.rlim_cur));
        return 0;
    }

    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/bench-serviceflood-XXXXXX"));
    QStringList serviceArguments {QStringLiteral("--data-folder"), data.path(), QStringLiteral("--upload-dir"),
        data.filePath(QStringLiteral("uploads"))};
    serviceArguments << QStringLiteral("--media-interface")
                     << (privateNetwork ? QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface)
                                        : QStringLiteral("off"));
    VX::Test::MediaServiceProcess service;
    if (!service.start(serviceArguments)) {
        print(QStringLiteral("bench_serviceflood: the local service did not start\n") + service.banner()
            + QString::fromUtf8(service.log()));
        return 1;
    }
    static const QRegularExpression janusPattern(QStringLiteral("\\(pid (\\d+)\\)"));
    const qint64 janusPid = janusPattern.match(service.mediaLine()).captured(1).toLongLong();
    if (privateNetwork && janusPid <= 0) {
        print(QStringLiteral("bench_serviceflood: the service runs without its media server: ") + service.mediaLine());
        return 1;
    }
    // The room port, from a ticket's connection string.
    const VX::Test::MediaSignIn honest = service.signIn(QLatin1String(kHonest.phone), QLatin1String(kHonest.password));
    OrvixSdk::RoomEndpoint endpoint;
    if (!OrvixSdk::parseRoomConnectionString(
            service.roomConnect(honest, kMathsRoom).value(QLatin1String("data")).toString().toStdString(), &endpoint)) {
        print(QStringLiteral("bench_serviceflood: no room ticket for the honest member"));
        return 1;
    }
    const QString roomAuthority = QStringLiteral("%1:%2").arg(QString::fromStdString(endpoint.host)).arg(endpoint.port);

    print(QStringLiteral("bench_serviceflood: the local service under one caller's floods, %1 s each; an honest member "
                         "signs in and asks for a room ticket every 100 ms (ms: median/p95/slowest); load %2")
              .arg(seconds)
              .arg(loadAverage()));
    if (!privateNetwork)
        print(QStringLiteral("(a) and (d) not run: no private network namespace here (%1); the media server offers no "
                             "ICE candidates on loopback, so the service runs without it")
                  .arg(QString::fromStdString(why)));
    // Between phases the service lets go of what the last flood left.
    const auto settle = [] { spin(2000); };

    print(describe(QStringLiteral("idle"), measure(service, janusPid, seconds)));

    // One member's media flood, measured once it runs steadily.
    const auto mediaPhase
        = [&](const QString& phase, const Account& account, const MediaFlood::Run& run, const std::function<bool()>& steady) {
              if (!privateNetwork)
                  return;
              MediaFlood flood;
              if (!flood.start(service, account, run)) {
                  print(phase + QStringLiteral(": not run, the flooding member did not enter"));
                  return;
              }
              waitUntil(steady, 20000);
              spin(1000);
              FloodCount during;
              const Window w = measureFlood(service, janusPid, seconds, flood, &during);
              print(describe(phase, w));
              print(describe(during, w.seconds));
              settle();
          };
    // Past the member's burst, at its steady rate.
    mediaPhase(QStringLiteral("(a) session/handle flood"), kSessionFlooder, sessionFlood,
        [&service] { return service.log().contains("over its media rate"); });

    // A flood of one caller's connections, measured once all of them are open.
    const auto connectionPhase = [&](const QString& phase, const QString& authority, int count, bool halfRequests) {
        VX::Test::ConnectionFlood flood(authority, count, halfRequests);
        flood.start();
        const bool filled = waitUntil([&flood] { return flood.filled(); }, 20000);
        spin(1000);
        const quint64 openedBefore = flood.opened();
        print(describe(phase, measure(service, janusPid, seconds)));
        print(QStringLiteral("    the flood: %1 open at once, %2 connections opened again after the service closed them")
                  .arg(filled ? QStringLiteral("all %1").arg(count) : QStringLiteral("never all %1").arg(count))
                  .arg(flood.opened() - openedBefore));
        flood.stop();
        settle();
    };
    connectionPhase(QStringLiteral("(b) 1,000 idle room conns"), roomAuthority, kIdleRoomConnections, false);
    connectionPhase(QStringLiteral("(c) 700 half HTTP requests"), service.httpAuthority(), kHalfRequests, true);

    // Paced from its start.
    mediaPhase(QStringLiteral("(d) signalling at its rate"), kRateFlooder, rateFlood, [] { return true; });
    const QByteArray log = service.log();
    print(QStringLiteral("service log: %1 lines, %2 \"over its media rate\"")
              .arg(log.count('\n'))
              .arg(log.count("over its media rate")));
    service.stop();
    return 0;
}
