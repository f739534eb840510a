// Bad input on the media path: a fake media server speaking the signalling the library uses
// (Janus's JSON over HTTP, events by long poll) answers with descriptions and candidates that
// do not parse, replies that are not JSON or lack their fields, or goes away. Each time the
// stream says why in a clear log line and starts again, and the class's room goes on.
// Nothing here needs media to flow, but webrtcbin gathers candidates on every interface, so
// the streams run inside a private network namespace (skipped, saying why, where none can be
// made); the checks of descriptions and candidates run anywhere.

#include "mediatestsupport.h"
#include "orvixdriver.h"
#include "orvixeventrecorder.h"
#include "privatenetworktest.h"
#include "testenvironment.h"

#include "sdk/orvix/media/sessioncheck.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/zoneframe.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace OrvixSdk;
using VX::Test::logged;
using VX::Test::testLog;

namespace {

constexpr uint64_t kSession = 1111;
constexpr uint64_t kFirstHandle = 2222;

// What the fake server does wrong.
enum class Fault {
    AnswerNotADescription,
    AnswerCandidateBad,
    AnswerWithoutDescription,
    AnswerOfAnotherType,
    TrickledCandidateBad,
    OfferWithoutMedia,
    CreateNotJson,
    CreateWithoutSession,
    AttachWithoutHandle,
    EventsNotJson,
    Quiet, // takes everything, answers the publication never
};

std::string jsonOf(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// A session description good enough for the library's checks, with `extra` lines at the end.
std::string description(const std::string& extra = std::string())
{
    return "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
           "c=IN IP4 10.0.0.1\r\na=rtpmap:96 VP8/90000\r\n"
        + extra;
}

// The media server's signalling, as far as a publisher and a subscriber use it, on
// 127.0.0.1 in a thread of its own.
class FakeMediaServer {
public:
    explicit FakeMediaServer(Fault fault)
        : m_fault(fault)
    {
        m_server.Post("/janus", [this](const httplib::Request&, httplib::Response& res) {
            m_creates.fetch_add(1);
            if (m_fault == Fault::CreateNotJson)
                res.set_content("<html>busy</html>", "text/html");
            else if (m_fault == Fault::CreateWithoutSession)
                res.set_content(R"({"janus":"success","data":{}})", "application/json");
            else
                res.set_content(R"({"janus":"success","data":{"id":)" + std::to_string(kSession) + "}}",
                                "application/json");
        });
        m_server.Post(R"(/janus/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            rapidjson::Document body;
            body.Parse(req.body.c_str());
            const std::string kind = body.IsObject() && body.HasMember("janus") && body["janus"].IsString()
                ? body["janus"].GetString()
                : "";
            if (kind == "attach" && m_fault == Fault::AttachWithoutHandle) {
                res.set_content(R"({"janus":"success"})", "application/json");
            } else if (kind == "attach") {
                const uint64_t handle = kFirstHandle + m_attaches.fetch_add(1);
                res.set_content(R"({"janus":"success","data":{"id":)" + std::to_string(handle) + "}}",
                                "application/json");
            } else {
                res.set_content(R"({"janus":"success"})", "application/json");
            }
        });
        m_server.Post(R"(/janus/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            handleMessage(std::stoull(req.matches[2].str()), req.body);
            res.set_content(R"({"janus":"ack"})", "application/json");
        });
        m_server.Get(R"(/janus/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            if (m_fault == Fault::EventsNotJson) {
                res.set_content("[{\"janus\":", "application/json");
                return;
            }
            // A long poll, kept short.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(300), [this] { return !m_events.empty() || m_ending; });
            std::string body = "[";
            while (!m_events.empty()) {
                body += (body.size() > 1 ? "," : "") + m_events.front();
                m_events.pop_front();
            }
            res.set_content(body + "]", "application/json");
        });
    }

    ~FakeMediaServer() { stop(); }

    // On a free port, or on `port`.
    bool start(int port = 0)
    {
        m_port = port ? (m_server.bind_to_port("127.0.0.1", port) ? port : -1) : m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Bound already: requests wait in the backlog until it listens.
        return true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    MediaGrant grant() const
    {
        MediaGrant g;
        g.address = "http://127.0.0.1:" + std::to_string(m_port) + "/janus";
        g.room = 77;
        g.token = "member-token";
        return g;
    }

    int creates() const { return m_creates.load(); }
    int port() const { return m_port; }

private:
    void push(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }

    // A VideoRoom event for a handle, with an optional JSEP.
    static std::string event(uint64_t handle, const std::string& data, const std::string& jsep = std::string())
    {
        return R"({"janus":"event","sender":)" + std::to_string(handle)
            + R"(,"plugindata":{"plugin":"janus.plugin.videoroom","data":)" + data + "}"
            + (jsep.empty() ? std::string() : ",\"jsep\":" + jsep) + "}";
    }

    static std::string jsep(const char* type, const std::string& sdp)
    {
        rapidjson::Document j(rapidjson::kObjectType);
        j.AddMember("type", rapidjson::StringRef(type), j.GetAllocator());
        j.AddMember("sdp", rapidjson::Value(sdp.c_str(), j.GetAllocator()), j.GetAllocator());
        return jsonOf(j);
    }

    void handleMessage(uint64_t handle, const std::string& text)
    {
        rapidjson::Document message;
        message.Parse(text.c_str());
        if (!message.IsObject() || !message.HasMember("janus") || !message["janus"].IsString()
            || std::string(message["janus"].GetString()) != "message" || !message.HasMember("body")
            || !message["body"].IsObject())
            return;
        const rapidjson::Value& body = message["body"];
        const std::string request
            = body.HasMember("request") && body["request"].IsString() ? body["request"].GetString() : "";
        const std::string ptype = body.HasMember("ptype") && body["ptype"].IsString() ? body["ptype"].GetString() : "";
        if (request == "join" && ptype == "publisher") {
            push(event(handle, R"({"videoroom":"joined","room":77,"id":1,"private_id":4242,"publishers":[]})"));
        } else if (request == "join" && ptype == "subscriber") {
            const std::string offer = m_fault == Fault::OfferWithoutMedia
                ? std::string("v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\n")
                : description();
            push(event(handle, R"({"videoroom":"attached","room":77,"id":5})", jsep("offer", offer)));
        } else if (request == "publish") {
            switch (m_fault) {
            case Fault::AnswerNotADescription:
                push(event(handle, R"({"videoroom":"event","configured":"ok"})", jsep("answer", "not a description")));
                break;
            case Fault::AnswerCandidateBad:
                push(event(handle, R"({"videoroom":"event","configured":"ok"})",
                           jsep("answer", description("a=candidate:1 1 udp 2013266431 10.0.0.1 99999 typ host\r\n"))));
                break;
            case Fault::AnswerWithoutDescription:
                push(event(handle, R"({"videoroom":"event","configured":"ok"})", R"({"type":"answer"})"));
                break;
            case Fault::AnswerOfAnotherType:
                push(event(handle, R"({"videoroom":"event","configured":"ok"})", jsep("offer", description())));
                break;
            case Fault::TrickledCandidateBad:
                push(R"({"janus":"trickle","sender":)" + std::to_string(handle)
                     + R"(,"candidate":{"candidate":"candidate:1 1 udp 2013266431 $(reboot) 5000 typ host",)"
                       R"("sdpMLineIndex":0}})");
                break;
            default:
                break;
            }
        }
    }

    const Fault m_fault;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_creates {0};
    std::atomic<uint64_t> m_attaches {0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_events;
    bool m_ending = false;
};

// A small I420 picture, so a publisher has something to offer.
std::vector<uint8_t> grey(int width, int height) { return std::vector<uint8_t>(size_t(width) * height * 3 / 2, 128); }

} // namespace

Q_DECLARE_METATYPE(Fault)

class TstMediaBadInput : public QObject {
    Q_OBJECT

private:
    IMediaEngine* m_engine = nullptr;

private slots:
    // The engine, for the functions that run streams; they skip without a private network.
    bool engine()
    {
        if (!VX::Test::inPrivateNetwork()) {
            qInfo("%s", qPrintable(VX::Test::noPrivateNetworkMessage(QStringLiteral("streams are not tried"))));
            return false;
        }
        std::string why;
        m_engine = mediaEngine(&why);
        if (!m_engine)
            qWarning("no media engine: %s", why.c_str());
        return m_engine != nullptr;
    }

    // The checks themselves, on the forms the server sends and on what must be refused.
    void candidates_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("problem");
        QTest::newRow("host") << "candidate:1 1 udp 2013266431 10.99.0.1 40001 typ host" << "";
        QTest::newRow("as an attribute line") << "a=candidate:4 1 UDP 2013266431 10.99.0.1 40001 typ host\r" << "";
        QTest::newRow("relay with more") << "candidate:a+b/9 1 udp 16777215 203.0.113.9 3478 typ relay raddr 0.0.0.0 "
                                            "rport 0" << "";
        QTest::newRow("IPv6 and mDNS") << "candidate:7 2 tcp 1 fd00::2 9 typ host tcptype active" << "";
        QTest::newRow("no prefix") << "1 1 udp 2013266431 10.99.0.1 40001 typ host" << "no \"candidate:\"";
        QTest::newRow("cut short") << "candidate:1 1 udp 2013266431 10.99.0.1" << "too few fields";
        QTest::newRow("component 0") << "candidate:1 0 udp 1 10.99.0.1 40001 typ host" << "bad component";
        QTest::newRow("other transport") << "candidate:1 1 sctp 1 10.99.0.1 40001 typ host" << "bad transport";
        QTest::newRow("priority too big") << "candidate:1 1 udp 4294967296 10.99.0.1 40001 typ host" << "bad priority";
        QTest::newRow("shell in the address") << "candidate:1 1 udp 1 $(reboot) 40001 typ host" << "bad address";
        QTest::newRow("port too big") << "candidate:1 1 udp 1 10.99.0.1 65536 typ host" << "bad port";
        QTest::newRow("no typ") << "candidate:1 1 udp 1 10.99.0.1 40001 type host" << "no \"typ\"";
        QTest::newRow("unknown type") << "candidate:1 1 udp 1 10.99.0.1 40001 typ magic" << "unknown type";
        QTest::newRow("foundation too long") << "candidate:" + QString(33, QLatin1Char('f'))
                + " 1 udp 1 10.99.0.1 40001 typ host" << "bad foundation";
    }

    void candidates()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, problem);
        QCOMPARE(QString::fromStdString(Media::candidateProblem(candidate.toStdString())), problem);
    }

    void descriptions_data()
    {
        QTest::addColumn<QByteArray>("sdp");
        QTest::addColumn<QString>("problem");
        QTest::newRow("good") << QByteArray::fromStdString(description()) << "";
        QTest::newRow("good, with a candidate") << QByteArray::fromStdString(
            description("a=candidate:1 1 udp 2013266431 10.99.0.1 40001 typ host\r\n")) << "";
        QTest::newRow("text") << QByteArray("not a description") << "no version line";
        QTest::newRow("empty") << QByteArray() << "no version line";
        QTest::newRow("no media") << QByteArray("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")
                                  << "no media section";
        QTest::newRow("a bad candidate") << QByteArray::fromStdString(
            description("a=candidate:1 1 udp 1 10.99.0.1 99999 typ host\r\n"))
                                         << "a candidate does not parse (bad port)";
        QTest::newRow("too long") << QByteArray::fromStdString(
            description(std::string(Media::kMaxSessionDescription, 'a'))) << "too long";
    }

    void descriptions()
    {
        QFETCH(QByteArray, sdp);
        QFETCH(QString, problem);
        QCOMPARE(QString::fromStdString(Media::sessionProblem(sdp.toStdString())), problem);
    }

    // Against the fake server: the stream fails with a clear line, and starts again from a new
    // session after its pause.
    void badSignallingIsToldAndTriedAgain_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("publish");
        QTest::addColumn<QString>("told");
        QTest::newRow("answer not a description") << Fault::AnswerNotADescription << true
                                                  << "picture out: the media server's answer does not parse: no "
                                                     "version line";
        QTest::newRow("candidate in the answer") << Fault::AnswerCandidateBad << true
                                                 << "picture out: the media server's answer does not parse: a "
                                                    "candidate does not parse (bad port)";
        QTest::newRow("answer without a description") << Fault::AnswerWithoutDescription << true
                                                      << "picture out: the media server's answer does not parse: it "
                                                         "has no session description";
        QTest::newRow("an offer for an answer") << Fault::AnswerOfAnotherType << true
                                                << "picture out: the media server's answer does not parse: its type "
                                                   "is not \"answer\"";
        QTest::newRow("trickled candidate") << Fault::TrickledCandidateBad << true
                                            << "picture out: a candidate from the media server does not parse: bad "
                                               "address";
        QTest::newRow("offer without media") << Fault::OfferWithoutMedia << false
                                             << "picture of 9: the media server's offer does not parse: no media "
                                                "section";
        QTest::newRow("create not JSON") << Fault::CreateNotJson << true
                                         << "picture out: media server answer does not parse";
        QTest::newRow("create without a session") << Fault::CreateWithoutSession << true
                                                  << "picture out: the media server gave no session";
        QTest::newRow("attach without a handle") << Fault::AttachWithoutHandle << false
                                                 << "picture of 9: the media server gave no handle";
        QTest::newRow("events not JSON") << Fault::EventsNotJson << true
                                         << "picture out: media server event does not parse";
    }

    void badSignallingIsToldAndTriedAgain()
    {
        if (!engine())
            QSKIP("streams need a private network and the media engine");
        QFETCH(Fault, fault);
        QFETCH(bool, publish);
        QFETCH(QString, told);
        FakeMediaServer server(fault);
        QVERIFY(server.start());
        const std::vector<uint8_t> picture = grey(64, 48);
        std::unique_ptr<IVideoStream> stream = publish
            ? m_engine->publishVideo(server.grant(), 1, 15, testLog())
            : m_engine->playVideo(server.grant(), 9, [](int, int, const uint8_t*, size_t) {}, testLog());
        QVERIFY(stream);
        if (publish)
            stream->pushPicture(64, 48, picture.data(), picture.size());
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(told), qPrintable(logged()), 10000);
        // Tried again from the start after the first pause.
        QTRY_VERIFY2_WITH_TIMEOUT(server.creates() >= 2, qPrintable(logged()), 10000);
        QVERIFY(stream->state() != MediaState::Live);
        stream.reset();
        server.stop();
    }

    // A server that goes away while a stream waits on it: lost at once, said so, tried again
    // and again, and found when it is back on its address.
    void aServerThatClosesIsLostThenFoundAgain()
    {
        if (!engine())
            QSKIP("streams need a private network and the media engine");
        auto server = std::make_unique<FakeMediaServer>(Fault::Quiet);
        QVERIFY(server->start());
        const MediaGrant grant = server->grant();
        const int port = server->port();
        const std::vector<uint8_t> picture = grey(64, 48);
        std::unique_ptr<IVideoStream> stream = m_engine->publishVideo(grant, 11, 15, testLog());
        stream->pushPicture(64, 48, picture.data(), picture.size());
        QTRY_VERIFY_WITH_TIMEOUT(server->creates() >= 1, 10000);
        QTest::qWait(500); // joined, offered, and waiting on its long poll
        QCOMPARE(stream->state(), MediaState::Connecting);
        const QString lost = QStringLiteral("picture out: media server lost");
        const int before = logged().count(lost);
        server.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(logged().count(lost) > before, qPrintable(logged()), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(QLatin1String("picture out: trying again")), qPrintable(logged()),
                                  10000);
        // Back on the same address: the stream opens a session there by itself.
        server = std::make_unique<FakeMediaServer>(Fault::Quiet);
        QVERIFY(server->start(port));
        QTRY_VERIFY2_WITH_TIMEOUT(server->creates() >= 1, qPrintable(logged()), 40000);
        stream.reset();
    }

    // The class goes on while its media fails: the room's grant points at a server that answers
    // nonsense; the teacher's camera is published, and ink and key-values still cross.
    void theClassGoesOnWhileMediaFails()
    {
        if (!engine())
            QSKIP("streams need a private network and the media engine");
        FakeMediaServer server(Fault::AnswerNotADescription);
        QVERIFY(server.start());
        constexpr uint32_t kRoom = 616;
        constexpr uint32_t kTeacher = 1000;
        constexpr uint32_t kStudent = 4000;
        qputenv("VX_TEST_CAMERA", "1");
        VX::Test::OrvixDriver driver(kRoom);
        driver.setIdentity(kTeacher, IDENTITY_TEACHER);
        QCOMPARE(driver.join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        VX::Test::OrvixEventRecorder events;
        IZoneFrame* frame = create_zone_frame();
        QVERIFY(frame);
        const auto end = qScopeGuard([] {
            destroy_zone_frame();
            qunsetenv("VX_TEST_CAMERA");
        });
        QCOMPARE(frame->Init(&events, VX::Test::captureLog, &events, 1), int(RESULT_OK));
        RoomParam param;
        param.uid = kTeacher;
        param.room_id = kRoom;
        param.course_id = "course-media";
        param.connection_string = "conn";
        param.nick_name = "teacher";
        QCOMPARE(frame->EnterRoom(param), int(RESULT_OK));
        QVERIFY(events.waitFor("on_graph_sync_data", 10000));
        const MediaGrant grant = server.grant();
        QVERIFY(driver.room().sendServiceMessage(kTeacher,
            "orvix-media {\"address\":\"" + grant.address + "\",\"room\":77,\"token\":\"member-token\"}"));
        const Rect size {0, 0, 320, 180};
        QCOMPARE(frame->SetLocalVideoSize(size), int(RESULT_OK));
        QCOMPARE(frame->StartCameraCapture(size), int(RESULT_OK));
        QCOMPARE(frame->StartVchRecord(PICTURE_CAMERA), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(QLatin1String("the media server's answer does not parse")),
                                  qPrintable(logged()), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(server.creates() >= 2, qPrintable(logged()), 10000);

        // The room carries on both ways.
        QCOMPARE(frame->SendGraphData(true, reinterpret_cast<const unsigned char*>("ink"), 3), int(RESULT_OK));
        QTRY_VERIFY(!driver.member(kStudent)->received(RoomEventKind::GraphData).isEmpty());
        const int before = events.count();
        QCOMPARE(driver.sendCtrl(kStudent, kTeacher, "still here"), int(RESULT_OK));
        QTRY_VERIFY(events.count() > before);
        QCOMPARE(frame->LeaveRoom(), int(RESULT_OK));
        frame->Uninit();
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstMediaBadInput)

#include "tst_mediabadinput.moc"
