// The local service's media server: the real Janus program, started by the
// service inside this test's private network namespace, one VideoRoom room per
// class behind the service's own secrets, and a token per member that only its
// class's room admits.

#include "mediaserviceprocess.h"
#include "privatenetworktest.h"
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

namespace {

using Service = VX::Test::MediaServiceProcess;
using SignedIn = VX::Test::MediaSignIn;
using VX::Test::postJsonTo;
using JanusClient = VX::Test::JanusTestClient;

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
        QStringLiteral("^Media: Janus VideoRoom at (http://127\\.0\\.0\\.1:\\d+/janus) \\(pid (\\d+)\\), ICE on "
                       "vxmedia0 \\(10\\.99\\.0\\.1\\), no STUN/TURN; log (\\S+)$"));
    const QRegularExpressionMatch media = mediaPattern.match(service.mediaLine());
    QVERIFY2(media.hasMatch(), qPrintable(service.banner()));
    const QString apiUrl = media.captured(1);
    const qint64 janusPid = media.captured(2).toLongLong();
    QVERIFY(processAlive(janusPid));
    // Its own configuration folder and log, not /etc/janus.
    const QString configs = argumentOf(janusPid, QStringLiteral("--configs-folder="));
    QVERIFY2(configs.startsWith(QDir::tempPath()), qPrintable(configs));
    QCOMPARE(QFileInfo(media.captured(3)).absolutePath(), configs);
    QTRY_VERIFY(QFileInfo(media.captured(3)).size() > 0);

    const SignedIn teacher = service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
    const SignedIn student = service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
    QCOMPARE(teacher.uid, 10001u);
    QCOMPARE(student.uid, 20002u);

    const QJsonObject teacherAnswer = service.roomConnect(teacher, kMathsRoom);
    const QJsonObject studentAnswer = service.roomConnect(student, kMathsRoom);
    const QJsonObject studentElsewhere = service.roomConnect(student, kRewardsRoom);
    for (const QJsonObject& answer : {teacherAnswer, studentAnswer, studentElsewhere}) {
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY(answer.value(QLatin1String("data")).toString().startsWith(QLatin1String("orvix://")));
        const QJsonObject grant = answer.value(QLatin1String("media")).toObject();
        QCOMPARE(grant.value(QLatin1String("address")).toString(), apiUrl);
        QVERIFY(grant.value(QLatin1String("ice_servers")).isArray());
        QVERIFY(grant.value(QLatin1String("ice_servers")).toArray().isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(grant.value(QLatin1String("token")).toString())
                    .hasMatch());
    }
    const QJsonObject teacherGrant = teacherAnswer.value(QLatin1String("media")).toObject();
    const QJsonObject studentGrant = studentAnswer.value(QLatin1String("media")).toObject();
    const QJsonObject elsewhereGrant = studentElsewhere.value(QLatin1String("media")).toObject();
    // One media room per class, under a number that is not the class's.
    const double mediaRoom = teacherGrant.value(QLatin1String("room")).toDouble();
    QCOMPARE(studentGrant.value(QLatin1String("room")).toDouble(), mediaRoom);
    QVERIFY(mediaRoom >= 1 && mediaRoom != double(kMathsRoom));
    QVERIFY(elsewhereGrant.value(QLatin1String("room")).toDouble() != mediaRoom);
    QVERIFY(teacherGrant.value(QLatin1String("token")) != studentGrant.value(QLatin1String("token")));
    QVERIFY(studentGrant.value(QLatin1String("token")) != elsewhereGrant.value(QLatin1String("token")));
    // Entering again keeps the member's token.
    QCOMPARE(service.roomConnect(student, kMathsRoom).value(QLatin1String("media")).toObject(), studentGrant);
    // A token is a secret: it never reaches the service's log.
    const QByteArray log = service.log();
    QVERIFY(log.contains("media room 880001 made"));
    QVERIFY(!log.contains(teacherGrant.value(QLatin1String("token")).toString().toLatin1()));

    JanusClient client(apiUrl);
    QVERIFY(client.open());
    const QJsonObject exists
        = client.request({{QStringLiteral("request"), QStringLiteral("exists")}, {QStringLiteral("room"), mediaRoom}});
    QCOMPARE(exists.value(QLatin1String("exists")).toBool(), true);
    // Rooms are the service's: no one else makes, ends or opens them up.
    const QJsonObject made = client.request({{QStringLiteral("request"), QStringLiteral("create")},
        {QStringLiteral("room"), 4242}, {QStringLiteral("permanent"), false}});
    QVERIFY2(made.contains(QLatin1String("error_code")), qPrintable(QJsonDocument(made).toJson()));
    for (const QJsonObject& secret :
        {QJsonObject {}, QJsonObject {{QStringLiteral("secret"), QStringLiteral("guess")}}}) {
        QJsonObject destroy = secret;
        destroy.insert(QStringLiteral("request"), QStringLiteral("destroy"));
        destroy.insert(QStringLiteral("room"), mediaRoom);
        QVERIFY(client.request(destroy).contains(QLatin1String("error_code")));
        QJsonObject allow = secret;
        allow.insert(QStringLiteral("request"), QStringLiteral("allowed"));
        allow.insert(QStringLiteral("room"), mediaRoom);
        allow.insert(QStringLiteral("action"), QStringLiteral("disable"));
        QVERIFY(client.request(allow).contains(QLatin1String("error_code")));
    }
    QCOMPARE(
        client.request({{QStringLiteral("request"), QStringLiteral("exists")}, {QStringLiteral("room"), mediaRoom}})
            .value(QLatin1String("exists"))
            .toBool(),
        true);

    // Joining takes a token of that very room.
    struct Join {
        const char* name;
        QJsonValue token;
        bool admitted;
    };
    const Join joins[] = {{"no token", QJsonValue(), false},
        {"made-up token", QStringLiteral("0123456789abcdef0123456789abcdef"), false},
        {"another class's token", elsewhereGrant.value(QLatin1String("token")), false},
        {"own token", teacherGrant.value(QLatin1String("token")), true}};
    for (const Join& join : joins) {
        JanusClient member(apiUrl);
        QVERIFY(member.open());
        QJsonObject body {{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QStringLiteral("publisher")}, {QStringLiteral("room"), mediaRoom},
            {QStringLiteral("id"), double(teacher.uid)}};
        if (!join.token.isNull())
            body.insert(QStringLiteral("token"), join.token);
        const QJsonObject event = member.requestEvent(body);
        QVERIFY2(!event.isEmpty(), join.name);
        const bool joined = event.value(QLatin1String("videoroom")).toString() == QLatin1String("joined");
        QVERIFY2(joined == join.admitted,
            qPrintable(QStringLiteral("%1: %2").arg(
                QLatin1String(join.name), QString::fromUtf8(QJsonDocument(event).toJson()))));
    }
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
    const QString apiUrl = media.captured(1);
    const qint64 firstPid = media.captured(2).toLongLong();
    const QString configs = argumentOf(firstPid, QStringLiteral("--configs-folder="));
    QVERIFY(QFileInfo::exists(configs));

    const SignedIn student = service->signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
    const QJsonObject grant = service->roomConnect(student, kMathsRoom).value(QLatin1String("media")).toObject();
    QVERIFY(!grant.isEmpty());

    QCOMPARE(::kill(pid_t(firstPid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(service->log().contains("media server back on port"), 15000);
    QVERIFY(service->log().contains("media server ended by itself"));
    QVERIFY(!processAlive(firstPid) || argumentOf(firstPid, QStringLiteral("--configs-folder=")).isEmpty());

    // The room is back with the token the member already holds.
    JanusClient member(apiUrl);
    QVERIFY(member.open());
    const QJsonObject event = member.requestEvent(
        {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")},
            {QStringLiteral("room"), grant.value(QLatin1String("room"))}, {QStringLiteral("id"), double(student.uid)},
            {QStringLiteral("token"), grant.value(QLatin1String("token"))}});
    QCOMPARE(event.value(QLatin1String("videoroom")).toString(), QStringLiteral("joined"));

    // Find the new server by its folder, then stop the service.
    qint64 secondPid = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && pid != firstPid && argumentOf(pid, QStringLiteral("--configs-folder=")) == configs)
            secondPid = pid;
    }
    QVERIFY(processAlive(secondPid));
    service->stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        !processAlive(secondPid) || argumentOf(secondPid, QStringLiteral("--configs-folder=")).isEmpty(), 5000);
    QVERIFY(!QFileInfo::exists(configs));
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
        const int backBefore = service.log().count("media server back on port");
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(service.log().count("media server back on port") == backBefore + 1, 15000);
        QVERIFY2(service.log().contains(QStringLiteral("starting it again in %1 ms").arg(delay).toUtf8()),
            service.log().right(800).constData());
        const qint64 previous = pid;
        QTRY_VERIFY_WITH_TIMEOUT((pid = current()) > 0 && pid != previous, 5000);
    }
    QCOMPARE(service.log().count("starting it again in 1000 ms"), 1);
}

VX_PRIVATE_NETWORK_CORE_MAIN(TestLocalServiceMedia)

#include "tst_localservicemedia.moc"
