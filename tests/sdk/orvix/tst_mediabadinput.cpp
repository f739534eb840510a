// Bad input on the media path: a fake media server speaking the signalling the library uses
// (Janus's JSON, one message a packet on a Unix socket of its own) answers with descriptions
// and candidates that do not parse, replies that are not JSON or lack their fields, or goes
// away. Each time the stream says why in a clear log line and starts again, and the class's
// room goes on.
// Nothing here needs media to flow, but webrtcbin gathers candidates on every interface, so
// the streams run inside a private network namespace (skipped, saying why, where none can be
// made); the checks of descriptions and candidates run anywhere.

#include "fakesignalling.h"
#include "mediatestsupport.h"
#include "orvixdriver.h"
#include "orvixeventrecorder.h"
#include "privatenetworktest.h"
#include "testenvironment.h"

#include "sdk/orvix/media/sessioncheck.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/zoneframe.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

using namespace OrvixSdk;
using VX::Test::FakeJanus;
using VX::Test::logged;
using VX::Test::testLog;

namespace {

// What the fake server does wrong.
enum class Fault {
    // This and the next four faults are played by events() in reply to a publish, so create,
    // attach and join are answered properly before the stream meets them.
    AnswerNotADescription,
    AnswerCandidateBad,
    AnswerWithoutDescription,
    AnswerOfAnotherType,
    TrickledCandidateBad,
    // Needs a stream that plays: only a subscriber's join is answered with an offer.
    OfferWithoutMedia,
    // This and the next two are played by replaced(), which stands in for the reply to a create or
    // attach request. EventsNotJson goes through events() again, at the publisher's join.
    CreateNotJson,
    CreateWithoutSession,
    AttachWithoutHandle,
    EventsNotJson,
    Quiet, // takes everything, answers the publication never
};

// A session description good enough for the library's checks, with `extra` lines at the end.
std::string description(const std::string& extra = std::string())
{
    // The text ends inside the video section, so a candidate line passed as extra belongs to that
    // section. Callers bring their own line ends; nothing is added after extra.
    return "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
           "c=IN IP4 10.0.0.1\r\na=rtpmap:96 VP8/90000\r\n"
        + extra;
}

// The media server's signalling, as far as a publisher and a subscriber use it, on its own
// socket in a folder of the test's, with its fault.
class FakeMediaServer {
public:
    explicit FakeMediaServer(Fault fault, const QString& folder)
        : m_fault(fault)
        , m_path(QDir(folder).filePath(QStringLiteral("janus.sock")).toStdString())
    {
        // Both callbacks capture this, so the object must stay where it was built. A test that
        // needs a second server builds a new one instead of moving this one.
        m_janus.onRequest = [this](const rapidjson::Document& request) { return replaced(request); };
        m_janus.onMessage = [this](uint64_t session, uint64_t handle, const rapidjson::Value& body) {
            return events(session, handle, body);
        };
    }

    bool start() { return m_socket.start(m_path); }
    void stop() { m_socket.stop(); }

    MediaGrant grant() const
    {
        // The room number is the one the joined and attached events below name. It is the media
        // server's own room, apart from the class's room number.
        MediaGrant g;
        g.address = m_socket.address();
        g.room = 77;
        g.token = "member-token";
        return g;
    }

    // Counts belong to this object, so a new server starts again from zero. An attempt that starts
    // over opens a new session, so a second create shows that the stream has tried again.
    int creates() const { return m_janus.count("create"); }
    int publishes() const { return m_janus.count("publish"); }

private:
    // Answers a request in place of FakeJanus, or gives nullopt to leave the usual reply to it.
    // The fault is fixed for the object's life, so each retry meets the same one.
    std::optional<FakeJanus::Replies> replaced(const rapidjson::Document& request) const
    {
        const std::string kind = VX::Test::textIn(request, "janus");
        // Echoes the transaction so that the client can match the reply to its request, and closes
        // the object the literals below leave open. For transaction t1 a create gives
        // {"janus":"success","data":{},"transaction":"t1"}: valid JSON that lacks just the
        // session's id.
        const std::string tail = ",\"transaction\":\"" + VX::Test::textIn(request, "transaction") + "\"}";
        // Sent without the tail: the reply has to fail as JSON before a transaction can be looked
        // for.
        if (kind == "create" && m_fault == Fault::CreateNotJson)
            return FakeJanus::Replies {"<html>busy</html>"};
        if (kind == "create" && m_fault == Fault::CreateWithoutSession)
            return FakeJanus::Replies {R"({"janus":"success","data":{})" + tail};
        // Here the data object is absent altogether, where the create above has an empty one, so
        // both shapes of a missing id are tried.
        if (kind == "attach" && m_fault == Fault::AttachWithoutHandle)
            return FakeJanus::Replies {R"({"janus":"success")" + tail};
        return std::nullopt;
    }

    // Plays the video room's side of a message sent to a handle: a join is answered by role, a
    // publish by fault. An empty list means that no event is sent.
    FakeJanus::Replies events(uint64_t session, uint64_t handle, const rapidjson::Value& body) const
    {
        const std::string request = VX::Test::textIn(body, "request");
        const std::string ptype = VX::Test::textIn(body, "ptype");
        // Fills in the session and handle the message came on, so the event goes back to the
        // stream that asked. The jsep part stays empty for events that carry no description.
        const auto event = [&](const std::string& data, const std::string& jsep = std::string()) {
            return FakeJanus::Replies {FakeJanus::event(session, handle, data, jsep)};
        };
        // Has to come before the plain publisher join below, which matches the same request and
        // would hide this fault. The text is an array cut off after its first key.
        if (request == "join" && ptype == "publisher" && m_fault == Fault::EventsNotJson)
            return FakeJanus::Replies {"[{\"janus\":"};
        if (request == "join" && ptype == "publisher")
            return event(R"({"videoroom":"joined","room":77,"id":1,"private_id":4242,"publishers":[]})");
        if (request == "join" && ptype == "subscriber") {
            // The faulty offer still has its version line, so it passes that check and is refused
            // for the missing media section alone.
            const std::string offer = m_fault == Fault::OfferWithoutMedia
                ? std::string("v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\n")
                : description();
            // The directions are reversed for a subscriber: the server makes the offer, already in
            // the reply to the join, and the stream would answer it.
            return event(R"({"videoroom":"attached","room":77,"id":5})", FakeJanus::jsep("offer", offer));
        }
        // Past this point the request is a publish. Anything else, including a join with some
        // other ptype, gets no event.
        if (request != "publish")
            return {};
        // The event around each answer is well formed, so what the stream complains of can only be
        // the description part beside it.
        const std::string configured = R"({"videoroom":"event","configured":"ok"})";
        switch (m_fault) {
        case Fault::AnswerNotADescription:
            return event(configured, FakeJanus::jsep("answer", "not a description"));
        case Fault::AnswerCandidateBad:
            // Only the port is wrong: 99999 is above 65535, the highest a port can be. The rest of
            // the description passes, so the check has to reach the candidate line.
            return event(configured,
                FakeJanus::jsep("answer", description("a=candidate:1 1 udp 2013266431 10.0.0.1 99999 typ host\r\n")));
        case Fault::AnswerWithoutDescription:
            // Written by hand because the sdp field itself must be absent, not merely empty or
            // wrong.
            return event(configured, R"({"type":"answer"})");
        case Fault::AnswerOfAnotherType:
            // The description is a good one; the type alone makes it unusable as an answer.
            return event(configured, FakeJanus::jsep("offer", description()));
        case Fault::TrickledCandidateBad:
            // No answer is sent, so the candidate reaches a stream still waiting for one. With
            // session 5 and handle 6 the message reads
            // {"janus":"trickle","session_id":5,"sender":6,"candidate":{...}}; its address field
            // is the part that does not parse.
            return {R"({"janus":"trickle","session_id":)" + std::to_string(session) + R"(,"sender":)"
                + std::to_string(handle)
                + R"(,"candidate":{"candidate":"candidate:1 1 udp 2013266431 $(reboot) 5000 typ host",)"
                  R"("sdpMLineIndex":0}})"};
        // Quiet ends here, and the publication stays unanswered. A fault added to the enum without
        // a case above would behave like Quiet at this point, with no warning from the switch.
        default:
            return {};
        }
    }

    const Fault m_fault;
    const std::string m_path;
    FakeJanus m_janus;
    // Holds a pointer to m_janus, so it must be declared after it: members are destroyed in
    // reverse order, and the socket goes before the object it hands messages to.
    VX::Test::FakeJanusSocket m_socket {&m_janus};
};

// A small I420 picture, so a publisher has something to offer.
std::vector<uint8_t> grey(int width, int height) { return std::vector<uint8_t>(size_t(width) * height * 3 / 2, 128); }

} // namespace

// Lets a Fault travel through addColumn and QFETCH, which store values by meta type. It has to
// stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(Fault)

class TstMediaBadInput : public QObject {
    Q_OBJECT

private:
    // Set by engine() and null until then, so a function that runs streams calls engine() first
    // and skips when it returns false. This class never deletes it.
    IMediaEngine* m_engine = nullptr;

private slots:
    // The engine, for the functions that run streams; they skip without a private network.
    bool engine()
    {
        // Qt Test runs only slots that return void, so this one is not taken for a test of its
        // own. It reports by its result because QSKIP leaves just the function it stands in; the
        // caller has to skip.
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
        // Empty means the candidate is accepted. Otherwise it is the whole text of the problem,
        // compared exactly, so rewording a message in the library means changing these rows too.
        QTest::addColumn<QString>("problem");
        QTest::newRow("host") << "candidate:1 1 udp 2013266431 10.99.0.1 40001 typ host" << "";
        // The a= prefix, a carriage return left from the line's end and a transport in capitals
        // are all accepted.
        QTest::newRow("as an attribute line") << "a=candidate:4 1 UDP 2013266431 10.99.0.1 40001 typ host\r" << "";
        // A foundation may hold plus signs and slashes, and fields after the type do not make the
        // candidate fail.
        QTest::newRow("relay with more") << "candidate:a+b/9 1 udp 16777215 203.0.113.9 3478 typ relay raddr 0.0.0.0 "
                                            "rport 0" << "";
        QTest::newRow("IPv6") << "candidate:7 2 tcp 1 fd00::2 9 typ host tcptype active" << "";
        // Browsers hide local addresses behind such .local names, so a host name of this form has
        // to pass where an address is expected.
        QTest::newRow("mDNS") << "candidate:8 1 udp 2113937151 0f3e5d2a-1b2c-4d5e-8f90-123456789abc.local 54321 typ "
                                 "host" << "";
        // From here on each row breaks one thing in an otherwise plausible candidate, so the
        // problem named shows which check refused it.
        QTest::newRow("no prefix") << "1 1 udp 2013266431 10.99.0.1 40001 typ host" << "no \"candidate:\"";
        QTest::newRow("cut short") << "candidate:1 1 udp 2013266431 10.99.0.1" << "too few fields";
        QTest::newRow("component 0") << "candidate:1 0 udp 1 10.99.0.1 40001 typ host" << "bad component";
        QTest::newRow("other transport") << "candidate:1 1 sctp 1 10.99.0.1 40001 typ host" << "bad transport";
        // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold.
        QTest::newRow("priority too big") << "candidate:1 1 udp 4294967296 10.99.0.1 40001 typ host" << "bad priority";
        QTest::newRow("shell in the address") << "candidate:1 1 udp 1 $(reboot) 40001 typ host" << "bad address";
        // One above the highest port, 65535.
        QTest::newRow("port too big") << "candidate:1 1 udp 1 10.99.0.1 65536 typ host" << "bad port";
        // The word has to match whole: "type" does not pass for "typ".
        QTest::newRow("no typ") << "candidate:1 1 udp 1 10.99.0.1 40001 type host" << "no \"typ\"";
        QTest::newRow("unknown type") << "candidate:1 1 udp 1 10.99.0.1 40001 typ magic" << "unknown type";
        // ICE allows a foundation of up to 32 characters; this one has 33.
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
        // Told in the same words as plain text: with no lines at all, the version line is what is
        // missed.
        QTest::newRow("empty") << QByteArray() << "no version line";
        QTest::newRow("no media") << QByteArray("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")
                                  << "no media section";
        // The candidate's own problem is carried in brackets, so the two checks' texts are joined
        // here and both are fixed by this row.
        QTest::newRow("a bad candidate") << QByteArray::fromStdString(
            description("a=candidate:1 1 udp 1 10.99.0.1 99999 typ host\r\n"))
                                         << "a candidate does not parse (bad port)";
        // The filler alone is as long as the limit, so the lines description() puts before it take
        // the whole past it.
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
        // True runs a publisher, whose log lines begin "picture out"; false runs a player of
        // member 9, whose lines begin "picture of 9". The expected text has to agree with the
        // choice.
        QTest::addColumn<bool>("publish");
        QTest::addColumn<QString>("told");
        QTest::newRow("answer not a description") << Fault::AnswerNotADescription << true
                                                  << "picture out: the media server's answer does not parse: no "
                                                     "version line";
        // Three layers show in one line: the stream's prefix, the description's problem and, in
        // brackets, the candidate's.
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
                                         << "picture out: media server message does not parse";
        QTest::newRow("create without a session") << Fault::CreateWithoutSession << true
                                                  << "picture out: the media server gave no session";
        QTest::newRow("attach without a handle") << Fault::AttachWithoutHandle << false
                                                 << "picture of 9: the media server gave no handle";
        // The same words as for a create that is not JSON, though this one breaks later, once the
        // session exists and the publisher joins.
        QTest::newRow("events not JSON") << Fault::EventsNotJson << true
                                         << "picture out: media server message does not parse";
    }

    void badSignallingIsToldAndTriedAgain()
    {
        if (!engine())
            QSKIP("streams need a private network and the media engine");
        QFETCH(Fault, fault);
        QFETCH(bool, publish);
        QFETCH(QString, told);
        QTemporaryDir folder;
        // Declared after the folder and before the stream, so a check that fails and returns early
        // still ends the stream first, then the server, then the folder its socket lies in.
        FakeMediaServer server(fault, folder.path());
        QVERIFY(server.start());
        // 64 by 48 in I420 is 3072 bytes of brightness and 1536 of colour, 4608 in all. The size
        // passed to pushPicture must match the width and height given with it.
        const std::vector<uint8_t> picture = grey(64, 48);
        // The player's callback does nothing, since no picture can arrive from a server that
        // carries only signalling.
        std::unique_ptr<IVideoStream> stream = publish
            ? m_engine->publishVideo(server.grant(), 1, 15, testLog())
            : m_engine->playVideo(server.grant(), 9, [](int, int, const uint8_t*, size_t) {}, testLog());
        QVERIFY(stream);
        if (publish)
            stream->pushPicture(64, 48, picture.data(), picture.size());
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(told), qPrintable(logged()), 10000);
        // Tried again from the start after the first pause.
        QTRY_VERIFY2_WITH_TIMEOUT(server.creates() >= 2, qPrintable(logged()), 10000);
        // Checked after the retry has begun: neither the failed attempt nor the new one may count
        // as connected.
        QVERIFY(stream->state() != MediaState::Live);
        // Ended before the server stops, so that the stream does not meet the stop as a lost
        // server and start retrying.
        stream.reset();
        server.stop();
    }

    // A server that goes away while a stream waits on it: lost at once, said so, tried again
    // and again, and found when it is back on its address.
    void aServerThatClosesIsLostThenFoundAgain()
    {
        if (!engine())
            QSKIP("streams need a private network and the media engine");
        QTemporaryDir folder;
        // Held by pointer so that the server can be destroyed in mid-stream and another built in
        // its place.
        auto server = std::make_unique<FakeMediaServer>(Fault::Quiet, folder.path());
        QVERIFY(server->start());
        // Taken once and kept: the stream is never given another grant, so it can only find the
        // second server if that one listens on the same path.
        const MediaGrant grant = server->grant();
        const std::vector<uint8_t> picture = grey(64, 48);
        std::unique_ptr<IVideoStream> stream = m_engine->publishVideo(grant, 11, 15, testLog());
        stream->pushPicture(64, 48, picture.data(), picture.size());
        QTRY_VERIFY_WITH_TIMEOUT(server->creates() >= 1, 10000);
        // Joined and offered: waiting on an answer that never comes.
        QTRY_VERIFY2_WITH_TIMEOUT(server->publishes() >= 1, qPrintable(logged()), 10000);
        QCOMPARE(stream->state(), MediaState::Connecting);
        const QString lost = QStringLiteral("picture out: media server lost");
        // The log may already hold such a line, so the test waits for the count to grow, not for
        // the text to be there.
        const int before = logged().count(lost);
        // Destroying the server closes its socket while the stream still waits for an answer,
        // which is the loss being tried.
        server.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(logged().count(lost) > before, qPrintable(logged()), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(QLatin1String("picture out: trying again")), qPrintable(logged()),
                                  10000);
        // Back on the same address: the stream opens a session there by itself.
        server = std::make_unique<FakeMediaServer>(Fault::Quiet, folder.path());
        QVERIFY(server->start());
        // The new server has counted nothing yet, so a single create proves that the stream came
        // back. The longer limit leaves room for a pause between attempts that is already running.
        QTRY_VERIFY2_WITH_TIMEOUT(server->creates() >= 1, qPrintable(logged()), 40000);
        stream.reset();
    }

    // The class goes on while its media fails: the room's grant points at a server that answers
    // nonsense; the teacher's camera is published, and ink and key-values still cross.
    void theClassGoesOnWhileMediaFails()
    {
        if (!engine())
            QSKIP("streams need a private network and the media engine");
        QTemporaryDir folder;
        // This fault lets the stream get as far as its offer before it fails, so the media path is
        // well under way when the class is tested.
        FakeMediaServer server(Fault::AnswerNotADescription, folder.path());
        QVERIFY(server.start());
        constexpr uint32_t kRoom = 616;
        constexpr uint32_t kTeacher = 1000;
        constexpr uint32_t kStudent = 4000;
        // Set before the frame is created, and cleared by the guard below so that it does not
        // reach later tests.
        qputenv("VX_TEST_CAMERA", "1");
        VX::Test::OrvixDriver driver(kRoom);
        driver.setIdentity(kTeacher, IDENTITY_TEACHER);
        QCOMPARE(driver.join(kStudent, IDENTITY_STUDENT), int(RESULT_OK));
        VX::Test::OrvixEventRecorder events;
        IZoneFrame* frame = create_zone_frame();
        QVERIFY(frame);
        // Declared after the recorder and the driver, so it runs before they are destroyed, also
        // when a failed check returns early. The frame therefore goes while the recorder it
        // reports to still exists.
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
        // Waits until the room's state has come in, so the grants below reach a member who has
        // fully entered.
        QVERIFY(events.waitFor("on_graph_sync_data", 10000));
        // The in-process room carries no media signalling: a grant through it is refused.
        QVERIFY(driver.room().sendServiceMessage(kTeacher, "orvix-media {\"address\":\"room\",\"room\":616}"));
        QTRY_VERIFY2(logged().contains(QLatin1String("media grant refused: this room carries no media signalling")),
            qPrintable(logged()));
        // The path is pasted into the JSON as it is, so it must hold no quotes or backslashes.
        // This grant comes after a refused one, which shows that a refusal does not block the
        // next.
        const MediaGrant grant = server.grant();
        QVERIFY(driver.room().sendServiceMessage(kTeacher,
            "orvix-media {\"address\":\"" + grant.address + "\",\"room\":77,\"token\":\"member-token\"}"));
        const Rect size {0, 0, 320, 180};
        QCOMPARE(frame->SetLocalVideoSize(size), int(RESULT_OK));
        QCOMPARE(frame->StartCameraCapture(size), int(RESULT_OK));
        QCOMPARE(frame->StartVchRecord(PICTURE_CAMERA), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(QLatin1String("the media server's answer does not parse")),
                                  qPrintable(logged()), 15000);
        // A second session means that the media has failed and started over; what follows is
        // therefore checked while the stream is still in trouble.
        QTRY_VERIFY2_WITH_TIMEOUT(server.creates() >= 2, qPrintable(logged()), 10000);

        // The room carries on both ways.
        QCOMPARE(frame->SendGraphData(true, reinterpret_cast<const unsigned char*>("ink"), 3), int(RESULT_OK));
        // Teacher to student: the ink counts as delivered only when the other member has received
        // it, not when the send returns.
        QTRY_VERIFY(!driver.member(kStudent)->received(RoomEventKind::GraphData).isEmpty());
        const int before = events.count();
        QCOMPARE(driver.sendCtrl(kStudent, kTeacher, "still here"), int(RESULT_OK));
        QTRY_VERIFY(events.count() > before);
        // Leaving comes before Uninit, and the guard destroys the frame after both.
        QCOMPARE(frame->LeaveRoom(), int(RESULT_OK));
        frame->Uninit();
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstMediaBadInput)

#include "tst_mediabadinput.moc"
