// A class member in a process of its own, through the room library: enters the
// room with a connection string, selects a microphone and opens it (with "-"
// only enters); with "camera" it also captures the generated camera at 640x360
// and publishes it. Then it stays until its standard input closes; meanwhile a
// line "chat TEXT" or "ink TEXT" sends that to the room, and the chat and ink it
// receives are printed as "heard chat TEXT" / "heard ink TEXT".
//   vx_mediamember UID ROOM CONNECTION MICROPHONE|- [camera]
// With "forge" it ignores the room's rules: it enters on a room connection of its own, takes
// the media grant the room hands over, sends the sound server's source (empty: its default) as
// the member's sound through it whatever the room says, and prints "forged live" once the
// stream is up and carries sound, or "forged failed <why>".
//   vx_mediamember forge UID ROOM CONNECTION [SOURCE]

#include "orvixeventrecorder.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/networkroomtransport.h"
#include "sdk/orvix/orvixsdk.h"

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The room connection of a forger: its entry and the grant the room hands over.
class ForgerRoom : public OrvixSdk::IRoomSink {
public:
    void deliver(const OrvixSdk::RoomEvent& event) override
    {
        static const std::string prefix = "orvix-media ";
        std::lock_guard<std::mutex> lock(m_mutex);
        if (event.kind == OrvixSdk::RoomEventKind::Connect)
            m_entered = int(event.a);
        else if (event.kind == OrvixSdk::RoomEventKind::CtrlMessage && event.a == 0
            && event.bytes.compare(0, prefix.size(), prefix) == 0)
            m_grant = event.bytes.substr(prefix.size());
        m_changed.notify_all();
    }

    // The grant's JSON once the room entered and handed it over; empty after 15 s.
    std::string waitForGrant()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(15), [this] { return !m_grant.empty() || m_entered > 0; });
        return m_grant;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = -1;
    std::string m_grant;
};

int forge(int argc, char** argv)
{
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: vx_mediamember forge UID ROOM CONNECTION [SOURCE]\n");
        return 2;
    }
    OrvixSdk::RoomParam param;
    param.uid = unsigned(std::strtoul(argv[2], nullptr, 10));
    param.room_id = unsigned(std::strtoul(argv[3], nullptr, 10));
    param.connection_string = argv[4];
    param.nick_name = "forger";
    OrvixSdk::NetworkRoomTransport room;
    ForgerRoom sink;
    const std::string text = room.connect(param, &sink) == OrvixSdk::RESULT_OK ? sink.waitForGrant() : std::string();
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (text.empty() || doc.HasParseError() || !doc.IsObject() || !doc.HasMember("room") || !doc["room"].IsUint64()) {
        std::printf("forged failed no media grant from the room\n");
        return 1;
    }
    OrvixSdk::MediaGrant grant;
    grant.address = doc.HasMember("address") && doc["address"].IsString() ? doc["address"].GetString() : "";
    grant.room = doc["room"].GetUint64();
    if (doc.HasMember("ice_servers") && doc["ice_servers"].IsArray()) {
        for (const auto& server : doc["ice_servers"].GetArray())
            if (server.IsObject() && server.HasMember("urls") && server["urls"].IsString())
                grant.iceServers.emplace_back(server["urls"].GetString());
    }
    grant.channel = room.mediaChannel();
    std::string why;
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine(&why);
    if (!engine) {
        std::printf("forged failed %s\n", why.c_str());
        return 1;
    }
    const auto log = [](int, const std::string& text) { std::fprintf(stderr, "forged: %s\n", text.c_str()); };
    std::unique_ptr<OrvixSdk::IAudioStream> sound
        = engine->publishAudio(grant, param.uid, argc == 6 ? argv[5] : std::string(), log);
    sound->setVolume(255);
    // Told once; the stream then goes on until standard input closes.
    std::thread watch([&sound] {
        for (int i = 0; i < 300; ++i) {
            if (!sound->failure().empty()) {
                std::printf("forged failed %s\n", sound->failure().c_str());
                break;
            }
            if (sound->state() == OrvixSdk::MediaState::Live && sound->level() > 20) {
                std::printf("forged live\n");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fflush(stdout);
    });
    while (std::getchar() != EOF) { }
    watch.join();
    sound.reset();
    room.disconnect();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "forge") == 0)
        return forge(argc, argv);
    const bool camera = argc == 6 && std::strcmp(argv[5], "camera") == 0;
    if (argc != 5 && !camera) {
        std::fprintf(stderr, "usage: vx_mediamember UID ROOM CONNECTION MICROPHONE|- [camera]\n");
        return 2;
    }
    // The member's camera is the generated test camera.
    if (camera)
        setenv("VX_TEST_CAMERA", "1", 1);
    VX::Test::OrvixEventRecorder events;
    events.setHook([](const VX::Test::OrvixCall& call) {
        const char* what = call.name == "on_chat_message" ? "chat" : call.name == "on_graph_data" ? "ink" : nullptr;
        if (!what)
            return;
        std::printf("heard %s %s\n", what, call.data.constData());
        std::fflush(stdout);
    });
    OrvixSdk::IZoneFrame* frame = OrvixSdk::create_zone_frame();
    const auto log = [](int, const char* text) { std::fprintf(stderr, "member: %s\n", text); };
    if (!frame || frame->Init(&events, log, &events, 1) != OrvixSdk::RESULT_OK)
        return 1;
    OrvixSdk::RoomParam param;
    param.uid = unsigned(std::strtoul(argv[1], nullptr, 10));
    param.room_id = unsigned(std::strtoul(argv[2], nullptr, 10));
    param.connection_string = argv[3];
    param.nick_name = "member";
    const std::string mic = argv[4];
    const bool listenOnly = mic == "-";
    if (!listenOnly && frame->SelectMic(mic.c_str(), int(mic.size())) != OrvixSdk::RESULT_OK)
        std::fprintf(stderr, "member: no microphone %s\n", mic.c_str());
    if (frame->EnterRoom(param) != OrvixSdk::RESULT_OK || !events.waitFor("on_connect_notify", 10000))
        return 1;
    if (listenOnly) {
        std::printf("in room\n");
    } else {
        frame->SetMicVolume(255);
        if (frame->OpenLocalMic() != OrvixSdk::RESULT_OK)
            return 1;
        std::printf("mic open\n");
    }
    std::fflush(stdout);
    if (camera) {
        OrvixSdk::Rect size;
        size.width = 640;
        size.height = 360;
        if (frame->SetLocalVideoSize(size) != OrvixSdk::RESULT_OK || frame->StartCameraCapture(size) != OrvixSdk::RESULT_OK
            || frame->StartVchRecord(OrvixSdk::PICTURE_CAMERA) != OrvixSdk::RESULT_OK)
            return 1;
        std::printf("camera on\n");
    }
    std::fflush(stdout);
    char line[512];
    while (std::fgets(line, sizeof(line), stdin)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        if (text.rfind("chat ", 0) == 0)
            frame->SendChatMsg(0, 0, bytes + 5, unsigned(text.size() - 5), 0);
        else if (text.rfind("ink ", 0) == 0)
            frame->SendGraphData(false, bytes + 4, int(text.size() - 4));
    }
    frame->LeaveRoom();
    frame->Uninit();
    OrvixSdk::destroy_zone_frame();
    return 0;
}
