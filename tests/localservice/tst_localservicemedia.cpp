// The local service's media server: the real Janus program, started by the
// service inside this test's private network namespace, reached only through
// a socket of the service's own, one VideoRoom room per class; members get
// nothing of it but their class's room number to signal for.

#include "mediaserviceprocess.h"
#include "privatenetworktest.h"
#include "rawmediamember.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

using Service = VX::Test::MediaServiceProcess;
using SignedIn = VX::Test::MediaSignIn;
using VX::Test::postJsonTo;

bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// The argument a running process was started with that begins with `prefix`.
QString argumentOf(qint64 pid, const QString& prefix)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& argument : file.readAll().split('\0'))
        if (argument.startsWith(prefix.toUtf8()))
            return QString::fromUtf8(argument.mid(prefix.size()));
    return QString();
}

constexpr quint32 kMathsRoom = 880001; // teacher 10001, students 20001, 20002
constexpr quint32 kRewardsRoom = 880004; // teacher 10004, student 20002

} // namespace

class TestLocalServiceMedia : public QObject {
    Q_OBJECT

private slots:
    void withoutMedia_data();
    void withoutMedia();
    void roomsAndTokens();
    void serverRestartsAndStopsWithService();
    void aServerEndingSoonAgainWaitsLonger();
};

void TestLocalServiceMedia::withoutMedia_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("turned off") << QStringList {QStringLiteral("--media-interface"), QStringLiteral("off")}
                                << QStringLiteral("turned off");
    QTest::newRow("no janus program") << QStringList {QStringLiteral("--janus"), QStringLiteral("/nonexistent/janus")}
                                      << QStringLiteral("no Janus program");
    QTest::newRow("no plugins") << QStringList {QStringLiteral("--janus-lib"), QStringLiteral("/nonexistent")}
                                << QStringLiteral("no plugins/libjanus_videoroom.so");
    QTest::newRow("loopback only") << QStringList {QStringLiteral("--media-interface"), QStringLiteral("lo")}
                                   << QStringLiteral("Janus offers no ICE candidates on loopback");
    QTest::newRow("unknown interface") << QStringList {QStringLiteral("--media-interface"), QStringLiteral("nosuch9")}
                                       << QStringLiteral("no interface nosuch9");
}

// Where no media can run the service says why at start, and classes are entered as before.
void TestLocalServiceMedia::withoutMedia()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    Service service;
    QVERIFY2(service.start(arguments), qPrintable(service.banner()));
    const QString media = service.mediaLine();
    QVERIFY2(media.startsWith(QLatin1String("Media: off (")), qPrintable(service.banner()));
    QVERIFY2(media.contains(reason), qPrintable(media));
    QVERIFY(media.contains(QLatin1String("without sound or pictures")));

    const SignedIn teacher = service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
    QVERIFY(teacher.uid == 10001);
    const QJsonObject answer = service.roomConnect(teacher, kMathsRoom);
    QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
    QVERIFY(answer.value(QLatin1String("data")).toString().startsWith(QLatin1String("orvix://")));
    QVERIFY(!answer.contains(QLatin1String("media")));
}

void TestLocalServiceMedia::roomsAndTokens()
{
    VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so this is not run");
    Service service;
    QVERIFY2(service.start(VX::Test::mediaServiceArguments()), qPrintable(service.banner() + service.log()));
    static const QRegularExpression mediaPattern(
        QStringLiteral("^Media: Janus VideoRoom at unix:(\\S+) \\(pid (\\d+)\\), ICE on "
                       "vxmedia0 \\(10\\.99\\.0\\.1\\), no STUN/TURN; log (\\S+)$"));
    const QRegularExpressionMatch media = mediaPattern.match(service.mediaLine());
    QVERIFY2(media.hasMatch(), qPrintable(service.banner()));
    const QString socketPath = media.captured(1);
    const qint64 janusPid = media.captured(2).toLongLong();
    QVERIFY(processAlive(janusPid));
    // Its own configuration folder, not /etc/janus; its socket inside, reached by this user only.
    const QString configs = argumentOf(janusPid, QStringLiteral("--configs-folder="));
    QVERIFY2(configs.startsWith(QDir::tempPath()), qPrintable(configs));
    QCOMPARE(QFileInfo(socketPath).absolutePath(), configs);
    QTRY_VERIFY(QFileInfo::exists(socketPath));
    QCOMPARE(QFileInfo(configs).permissions() & 0x0077, QFileDevice::Permissions());
    struct stat socketStat {};
    QCOMPARE(::stat(QFile::encodeName(socketPath).constData(), &socketStat), 0);
    QVERIFY(S_ISSOCK(socketStat.st_mode));
    QCOMPARE(socketStat.st_mode & 0077, 0u);
    // No other way in: the HTTP transport is not loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(janusPid));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    QVERIFY(loaded.contains("libjanus_pfunix"));
    QVERIFY(!loaded.contains("libjanus_http"));
    QVERIFY(!loaded.contains("libjanus_websockets"));
    // Its log is kept beside the service's data, not in the folder that goes at stop.
    QVERIFY(!media.captured(3).startsWith(configs));

    const SignedIn teacher = service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
    const SignedIn student = service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
    QCOMPARE(teacher.uid, 10001u);
    QCOMPARE(student.uid, 20002u);

    const QJsonObject teacherAnswer = service.roomConnect(teacher, kMathsRoom);
    const QJsonObject studentAnswer = service.roomConnect(student, kMathsRoom);
    const QJsonObject studentElsewhere = service.roomConnect(student, kRewardsRoom);
    // Members signal on their room connection: no server address, no room number, no token.
    for (const auto& [answer, room] : {std::make_pair(teacherAnswer, kMathsRoom), std::make_pair(studentAnswer, kMathsRoom),
             std::make_pair(studentElsewhere, kRewardsRoom)}) {
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY(answer.value(QLatin1String("data")).toString().startsWith(QLatin1String("orvix://")));
        const QJsonObject grant = answer.value(QLatin1String("media")).toObject();
        QCOMPARE(grant.value(QLatin1String("address")).toString(), QStringLiteral("room"));
        QCOMPARE(grant.value(QLatin1String("room")).toDouble(), double(room));
        QVERIFY(grant.value(QLatin1String("ice_servers")).isArray());
        QVERIFY(grant.value(QLatin1String("ice_servers")).toArray().isEmpty());
        QVERIFY(!grant.contains(QLatin1String("token")));
    }
    // One media room per class, made once a member asked, under a number that is not the class's.
    QTRY_VERIFY(service.log().contains("media room 880001 made"));
    QTRY_VERIFY(service.log().contains("media room 880004 made"));
    QVERIFY(!service.log().contains("videoroom error"));
}

// A media server that dies is started again on the same address with the classes' rooms
// and tokens; it ends with the service, its private folder with it.
void TestLocalServiceMedia::serverRestartsAndStopsWithService()
{
    VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so this is not run");
    auto service = std::make_unique<Service>();
    QVERIFY2(service->start(VX::Test::mediaServiceArguments()), qPrintable(service->banner()));
    static const QRegularExpression mediaPattern(QStringLiteral("at (\\S+) \\(pid (\\d+)\\)"));
    const QRegularExpressionMatch media = mediaPattern.match(service->mediaLine());
    QVERIFY2(media.hasMatch(), qPrintable(service->banner()));
    const qint64 firstPid = media.captured(2).toLongLong();
    const QString configs = argumentOf(firstPid, QStringLiteral("--configs-folder="));
    QVERIFY(QFileInfo::exists(configs));

    const SignedIn student = service->signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));

    // A member in the room holds a media session when the server dies.
    VX::Test::RawMediaMember member;
    QVERIFY(member.connect(service->roomConnect(student, kMathsRoom).value("data").toString(), kMathsRoom, student.uid));
    const double before = member.create();
    QVERIFY(before > 0);

    QCOMPARE(::kill(pid_t(firstPid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(service->log().contains("media server back on"), 30000);
    QVERIFY(service->log().contains("media server ended by itself"));
    QVERIFY(!processAlive(firstPid) || argumentOf(firstPid, QStringLiteral("--configs-folder=")).isEmpty());
    // It is told its session ended, and the room is back: it joins again.
    QVERIFY(!member.waitFor([&](const QJsonObject& m) {
        return m.value("janus").toString() == QLatin1String("timeout") && m.value("session_id").toDouble() == before;
    }).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(service->log().count("media room 880001 made") == 2, 30000);
    const double session = member.create();
    const double handle = member.attach(session);
    QVERIFY(session > 0 && handle > 0);
    const QJsonObject event = member.message(session, handle,
        {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")},
            {QStringLiteral("id"), double(student.uid)}});
    QCOMPARE(event.value("plugindata").toObject().value("data").toObject().value("videoroom").toString(),
        QStringLiteral("joined"));

    // Find the new server by its folder, then stop the service.
    qint64 secondPid = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && pid != firstPid && argumentOf(pid, QStringLiteral("--configs-folder=")) == configs)
            secondPid = pid;
    }
    QVERIFY(processAlive(secondPid));
    static const QRegularExpression logPattern(QStringLiteral("; log (\\S+)$"));
    const QString log = logPattern.match(service->mediaLine()).captured(1);
    service->stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        !processAlive(secondPid) || argumentOf(secondPid, QStringLiteral("--configs-folder=")).isEmpty(), 15000);
    QVERIFY(!QFileInfo::exists(configs));
    // The server's log is kept after the service stops: what both runs said.
    QFile kept(log);
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(log));
    QVERIFY(kept.readAll().count("Starting Meetecho Janus") >= 2);
}

// A media server that ends again soon after each restart is not started again every second
// for ever: each quick end doubles the wait before the next start.
void TestLocalServiceMedia::aServerEndingSoonAgainWaitsLonger()
{
    VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so this is not run");
    Service service;
    QVERIFY2(service.start(VX::Test::mediaServiceArguments()), qPrintable(service.banner()));
    static const QRegularExpression pidPattern(QStringLiteral("\\(pid (\\d+)\\)"));
    const qint64 firstPid = pidPattern.match(service.mediaLine()).captured(1).toLongLong();
    const QString configs = argumentOf(firstPid, QStringLiteral("--configs-folder="));
    QVERIFY(!configs.isEmpty());
    const auto current = [&configs] {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const qint64 pid = entry.toLongLong();
            if (pid > 0 && argumentOf(pid, QStringLiteral("--configs-folder=")) == configs)
                return pid;
        }
        return qint64(0);
    };
    qint64 pid = firstPid;
    for (const int delay : {1000, 2000}) {
        const int backBefore = service.log().count("media server back on");
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(service.log().count("media server back on") == backBefore + 1, 30000);
        QVERIFY2(service.log().contains(QStringLiteral("starting it again in %1 ms").arg(delay).toUtf8()),
            service.log().right(800).constData());
        const qint64 previous = pid;
        QTRY_VERIFY_WITH_TIMEOUT((pid = current()) > 0 && pid != previous, 15000);
    }
    QCOMPARE(service.log().count("starting it again in 1000 ms"), 1);
}

VX_PRIVATE_NETWORK_CORE_MAIN(TestLocalServiceMedia)

#include "tst_localservicemedia.moc"
