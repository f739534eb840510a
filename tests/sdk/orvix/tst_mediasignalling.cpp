// Media signalling on its two paths, against real peers: the media server's own Unix socket
// (a fake speaking its JSON, one message a packet) and a member's room connection (a fake room
// service on a real TCP port answering MediaSignal frames with MediaSignalEvent frames).
// Answers are matched by transaction, events reach only their own session and handle, a lost
// path is told once, and closing never waits long on a server that does not answer.

#include "fakesignalling.h"
#include "localservicefixture.h"
#include "mediatestsupport.h"
#include "orvixeventrecorder.h"

#include "sdk/orvix/media/janusclient.h"
#include "sdk/orvix/networkroomtransport.h"
#include "sdk/orvix/orvixsdk.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <vector>

using namespace OrvixSdk;
using OrvixSdk::Media::JanusClient;
using VX::Test::FakeJanus;
using VX::Test::FakeJanusSocket;
using VX::Test::FakeRoomService;

namespace {

constexpr quint32 kRoom = 880001;
constexpr quint32 kStudent = 20001;
constexpr quint32 kTeacher = 10001;

// What the handlers of a session were told, a line each.
class Told {
public:
    JanusClient::EventHandler handler(const std::string& name)
    {
        return [this, name](const rapidjson::Value& event) {
            add(name + " " + VX::Test::textIn(event, "janus") + " "
                + (event.HasMember("plugindata") ? VX::Test::jsonOf(event["plugindata"]["data"]) : std::string()));
        };
    }
    std::function<void(const std::string&)> lost(const std::string& name)
    {
        return [this, name](const std::string& why) { add(name + " lost: " + why); };
    }
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList all;
        for (const std::string& line : m_lines)
            all << QString::fromStdString(line);
        return all;
    }
    int count(const QString& part) const { return lines().filter(part).size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A message to the plugin with {"request": what}.
bool ask(JanusClient& client, uint64_t handle, const char* what, std::string* error)
{
    rapidjson::Document body(rapidjson::kObjectType);
    body.AddMember("request", rapidjson::StringRef(what), body.GetAllocator());
    return client.message(handle, body, nullptr, error);
}

// The fake's plugin: "ping" is answered by a "pong" event for the handle that asked, one for
// the same handle number in another session, and one for another handle; "refuse" by an error.
void pingPong(FakeJanus* janus)
{
    janus->onMessage = [](uint64_t session, uint64_t handle, const rapidjson::Value& body) {
        if (VX::Test::textIn(body, "request") != "ping")
            return FakeJanus::Replies();
        return FakeJanus::Replies {FakeJanus::event(session + 100, handle, R"({"pong":"elsewhere"})"),
            FakeJanus::event(session, handle + 1000, R"({"pong":"unknown handle"})"),
            FakeJanus::event(session, handle, "{\"pong\":" + std::to_string(handle) + "}")};
    };
    janus->onRequest = [](const rapidjson::Document& request) -> std::optional<FakeJanus::Replies> {
        if (!request.HasMember("body") || VX::Test::textIn(request["body"], "request") != "refuse")
            return std::nullopt;
        return FakeJanus::Replies {R"({"janus":"error","transaction":")" + VX::Test::textIn(request, "transaction")
            + R"(","error":{"code":456,"reason":"not this one"}})"};
    };
}

// The room library in the fake room as `uid`, handed a "room" grant on entry; left,
// uninitialised and destroyed when this goes.
class GrantedFrame {
public:
    ~GrantedFrame()
    {
        if (!frame)
            return;
        frame->LeaveRoom();
        frame->Uninit();
        destroy_zone_frame();
    }

    // Empty once it is in the room; otherwise why not.
    QString enter(FakeRoomService* room, quint32 uid)
    {
        RoomEvent grant = RoomEvent::make(RoomEventKind::CtrlMessage, 0, uid);
        grant.bytes = "orvix-media {\"address\":\"room\",\"room\":880001,\"ice_servers\":[]}";
        room->onEntry = {grant};
        frame = create_zone_frame();
        if (!frame || frame->Init(&events, VX::Test::captureLog, &events, 1) != RESULT_OK)
            return QStringLiteral("no room object");
        param.uid = uid;
        param.room_id = kRoom;
        param.connection_string = room->connectionString();
        param.nick_name = "member";
        if (frame->EnterRoom(param) != RESULT_OK || !events.waitFor("on_connect_notify", 10000))
            return QStringLiteral("not in the room");
        return QString();
    }

    VX::Test::OrvixEventRecorder events;
    IZoneFrame* frame = nullptr;
    RoomParam param;
};

} // namespace

class TstMediaSignalling : public QObject {
    Q_OBJECT

private slots:
    // On the media server's own socket: a session, two handles, answers and events each where
    // they belong, keep-alives, a refusal with its reason, and the server's loss told once.
    void onTheMediaServersSocket()
    {
        QTemporaryDir folder;
        FakeJanus janus;
        pingPong(&janus);
        FakeJanusSocket server(&janus);
        QVERIFY(server.start(folder.filePath(QStringLiteral("janus.sock")).toStdString()));
        MediaGrant grant;
        grant.address = server.address();
        grant.room = 77;
        grant.token = "service-token";
        Told told;
        JanusClient client;
        client.keepAliveMs = 100;
        client.setLostHandler(told.lost("session"));
        std::string error;
        QVERIFY2(client.open(grant, &error), error.c_str());
        const uint64_t first = client.attach(told.handler("first"), &error);
        const uint64_t second = client.attach(told.handler("second"), &error);
        QVERIFY2(first && second && first != second, error.c_str());
        QVERIFY2(ask(client, first, "ping", &error), error.c_str());
        QVERIFY2(ask(client, second, "ping", &error), error.c_str());
        QTRY_COMPARE(told.count(QStringLiteral("pong")), 2);
        QCOMPARE(told.lines(),
            QStringList({QStringLiteral("first event {\"pong\":%1}").arg(first),
                QStringLiteral("second event {\"pong\":%1}").arg(second)}));
        QVERIFY(!ask(client, first, "refuse", &error));
        QCOMPARE(QString::fromStdString(error), QStringLiteral("media server refused: not this one"));
        // Every request names its session and handle as the socket needs.
        for (const std::string& text : janus.requests()) {
            rapidjson::Document request;
            request.Parse(text.c_str());
            const std::string kind = VX::Test::textIn(request, "janus");
            QVERIFY2(!VX::Test::textIn(request, "transaction").empty(), text.c_str());
            QVERIFY2(kind == "create" || VX::Test::numberIn(request, "session_id") == 1111, text.c_str());
            QVERIFY2(kind != "message" || VX::Test::numberIn(request, "handle_id") >= 2222, text.c_str());
        }
        QTRY_VERIFY(janus.count("keepalive") >= 2);

        server.stop();
        QTRY_COMPARE(told.count(QStringLiteral("session lost: media server lost")), 1);
        QVERIFY(!ask(client, first, "ping", &error));
        QVERIFY2(QString::fromStdString(error).startsWith(QLatin1String("media server lost")), error.c_str());
        QTest::qWait(300);
        QCOMPARE(told.count(QStringLiteral("lost")), 1);
        client.close();
    }

    // Closing sends the session's destroy and waits a moment for it, never a request's full
    // time: a teacher's many streams end at once with the server hung.
    void closingWaitsLittleOnAServerThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers") << true;
        QTest::newRow("hung") << false;
    }

    void closingWaitsLittleOnAServerThatDoesNotAnswer()
    {
        QFETCH(bool, answers);
        QTemporaryDir folder;
        FakeJanus janus;
        if (!answers) {
            janus.onRequest = [](const rapidjson::Document& request) -> std::optional<FakeJanus::Replies> {
                if (VX::Test::textIn(request, "janus") == "destroy")
                    return FakeJanus::Replies();
                return std::nullopt;
            };
        }
        FakeJanusSocket server(&janus);
        QVERIFY(server.start(folder.filePath(QStringLiteral("janus.sock")).toStdString()));
        MediaGrant grant;
        grant.address = server.address();
        grant.token = "t";
        grant.room = 1;
        JanusClient client;
        client.requestTimeoutMs = 60000;
        std::string error;
        QVERIFY2(client.open(grant, &error), error.c_str());
        QElapsedTimer took;
        took.start();
        client.close();
        QVERIFY2(took.elapsed() < client.requestTimeoutMs / 6, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(janus.count("destroy"), 1);
    }

    // On the member's room connection: two sessions share it, each gets only its own answers
    // and events; the connection's loss or the member put out fails both at once; entered
    // again, a session opens.
    void onTheRoomConnection_data()
    {
        QTest::addColumn<bool>("putOut");
        QTest::addColumn<QString>("told");
        QTest::newRow("connection lost") << false << "lost: the room connection ended";
        QTest::newRow("put out") << true << "lost: put out of the room";
    }

    void onTheRoomConnection()
    {
        QFETCH(bool, putOut);
        QFETCH(QString, told);
        FakeJanus janus;
        pingPong(&janus);
        FakeRoomService room(&janus);
        QVERIFY(room.start());
        VX::Test::RoomClient member;
        QCOMPARE(member.enter(kStudent, kRoom, QString::fromStdString(room.connectionString())), int(RESULT_OK));
        QCOMPARE(member.waitConnected(), int(RESULT_OK));
        MediaGrant grant;
        grant.address = "room";
        grant.room = kRoom;
        grant.channel = member.transport().mediaChannel();
        QVERIFY(grant.channel);

        Told heard;
        JanusClient a;
        JanusClient b;
        a.setLostHandler(heard.lost("a"));
        b.setLostHandler(heard.lost("b"));
        std::string error;
        QVERIFY2(a.open(grant, &error), error.c_str());
        QVERIFY2(b.open(grant, &error), error.c_str());
        const uint64_t handleA = a.attach(heard.handler("a"), &error);
        const uint64_t handleB = b.attach(heard.handler("b"), &error);
        QVERIFY2(handleA && handleB, error.c_str());
        QVERIFY2(ask(a, handleA, "ping", &error), error.c_str());
        QVERIFY2(ask(b, handleB, "ping", &error), error.c_str());
        QTRY_COMPARE(heard.count(QStringLiteral("pong")), 2);
        QStringList lines = heard.lines();
        lines.sort(); // each session on a thread of its own
        QCOMPARE(lines,
            QStringList({QStringLiteral("a event {\"pong\":%1}").arg(handleA),
                QStringLiteral("b event {\"pong\":%1}").arg(handleB)}));
        // Each request went as one MediaSignal frame, and nothing as a room request.
        QCOMPARE(room.framesOf(RoomFrameKind::MediaSignal), int(janus.requests().size()));
        QVERIFY(!ask(a, handleA, "refuse", &error));
        QCOMPARE(QString::fromStdString(error), QStringLiteral("media server refused: not this one"));

        if (putOut)
            room.pushAll(encodeEvent(RoomEvent::make(RoomEventKind::Kickout, kStudent)));
        else
            room.dropPeers();
        QTRY_COMPARE(heard.count(told), 2);
        JanusClient c;
        QVERIFY(!c.open(grant, &error));
        QCOMPARE(QString::fromStdString(error), QStringLiteral("no room connection for media"));

        member.clear();
        QCOMPARE(member.enter(kStudent, kRoom, QString::fromStdString(room.connectionString())), int(RESULT_OK));
        QCOMPARE(member.waitConnected(), int(RESULT_OK));
        QVERIFY2(c.open(grant, &error), error.c_str());
        QCOMPARE(janus.count("create"), 3);
        c.close();
        a.close();
        b.close();
    }

    // A grant of the room's makes the room library's streams signal on its room connection:
    // the session, the handles and a listener's join, which names no media room and no token.
    void aRoomGrantSignalsOnTheRoomConnection()
    {
        std::string why;
        if (!mediaEngine(&why))
            QSKIP(qPrintable(QStringLiteral("no media engine: %1").arg(QString::fromStdString(why))));
        FakeJanus janus;
        FakeRoomService room(&janus);
        QVERIFY(room.start());
        GrantedFrame student;
        const QString entered = student.enter(&room, kStudent);
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        IZoneFrame* frame = student.frame;
        QCOMPARE(frame->PlayRemoteAudio(kTeacher), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(janus.count("join") >= 1, qPrintable(VX::Test::logged()), 15000);
        QVERIFY(janus.count("create") >= 1);
        bool sawJoin = false;
        for (const std::string& text : janus.requests()) {
            rapidjson::Document request;
            request.Parse(text.c_str());
            if (!request.HasMember("body") || VX::Test::textIn(request["body"], "request") != "join")
                continue;
            sawJoin = true;
            const rapidjson::Value& body = request["body"];
            QVERIFY2(!body.HasMember("room") && !body.HasMember("token"), text.c_str());
            QCOMPARE(VX::Test::textIn(body, "ptype"), std::string("publisher"));
        }
        QVERIFY(sawJoin);
        QVERIFY(VX::Test::logged().contains(QLatin1String("media grant for room 880001")));

        // The room connection goes: the stream fails with it, and starts again once the member is
        // back in the room.
        room.dropPeers();
        QTRY_VERIFY2_WITH_TIMEOUT(VX::Test::logged().contains(QStringLiteral("sound of %1: the room connection ended")
                                                                  .arg(kTeacher)),
            qPrintable(VX::Test::logged()), 10000);
        QTRY_VERIFY(!student.events.named("on_disconnect_notify").isEmpty());
        const int creates = janus.count("create");
        QCOMPARE(frame->EnterRoom(student.param), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(janus.count("create") > creates, qPrintable(VX::Test::logged()), 15000);
    }

    // A teacher playing many members stops them all and leaves at once while the media service
    // answers nothing: the first session's destroy is waited on a moment, the others not.
    void manyStreamsEndAtOnceWithTheMediaServiceHung()
    {
        std::string why;
        if (!mediaEngine(&why))
            QSKIP(qPrintable(QStringLiteral("no media engine: %1").arg(QString::fromStdString(why))));
        FakeJanus janus;
        // Sessions and handles are made; nothing after that is ever answered.
        janus.onRequest = [](const rapidjson::Document& request) -> std::optional<FakeJanus::Replies> {
            const std::string kind = VX::Test::textIn(request, "janus");
            if (kind == "create" || kind == "attach")
                return std::nullopt;
            return FakeJanus::Replies();
        };
        FakeRoomService room(&janus);
        QVERIFY(room.start());
        GrantedFrame teacher;
        const QString entered = teacher.enter(&room, kTeacher);
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        IZoneFrame* frame = teacher.frame;
        constexpr int kMembers = 15;
        for (quint32 uid = 20001; uid < 20001 + kMembers; ++uid)
            QCOMPARE(frame->PlayRemoteAudio(uid), int(RESULT_OK));
        // Every stream waits on its listener's join.
        QTRY_VERIFY2_WITH_TIMEOUT(janus.count("join") >= kMembers, qPrintable(VX::Test::logged()), 20000);
        QElapsedTimer took;
        took.start();
        for (quint32 uid = 20001; uid < 20001 + kMembers; ++uid)
            QCOMPARE(frame->StopRemoteAudio(uid), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(janus.count("destroy") >= kMembers, 3000);
        frame->LeaveRoom();
        frame->Uninit();
        QVERIFY2(took.elapsed() < VX::Test::scaledTimeout(3000), qPrintable(QString::number(took.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TstMediaSignalling)

#include "tst_mediasignalling.moc"
