// A class member in a process of its own, through the room library: enters the
// room with a connection string, selects a microphone and opens it (with "-"
// only enters); with "camera" it also captures the generated camera at 640x360
// and publishes it. Then it stays until its standard input closes; meanwhile a
// line "chat TEXT" or "ink TEXT" sends that to the room, and the chat and ink it
// receives are printed as "heard chat TEXT" / "heard ink TEXT".
//   vx_mediamember UID ROOM CONNECTION MICROPHONE|- [camera]
// With "forge" it ignores the room: it sends the sound server's source (empty: its default)
// as the member's sound straight to the media server, with the grant in its environment
// (VX_MEDIA_ADDRESS, VX_MEDIA_ROOM, VX_MEDIA_TOKEN), and prints "forged live" once the
// stream is up and carries sound, or "forged failed <why>".
//   vx_mediamember forge UID [SOURCE]

#include "orvixeventrecorder.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

int forge(int argc, char** argv)
{
    const char* address = std::getenv("VX_MEDIA_ADDRESS");
    const char* room = std::getenv("VX_MEDIA_ROOM");
    const char* token = std::getenv("VX_MEDIA_TOKEN");
    if (argc < 3 || argc > 4 || !address || !room || !token) {
        std::fprintf(stderr, "usage: VX_MEDIA_ADDRESS=.. VX_MEDIA_ROOM=.. VX_MEDIA_TOKEN=.. vx_mediamember forge UID [SOURCE]\n");
        return 2;
    }
    OrvixSdk::MediaGrant grant;
    grant.address = address;
    grant.room = std::strtoull(room, nullptr, 10);
    grant.token = token;
    std::string why;
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine(&why);
    if (!engine) {
        std::printf("forged failed %s\n", why.c_str());
        return 1;
    }
    const auto log = [](int, const std::string& text) { std::fprintf(stderr, "forged: %s\n", text.c_str()); };
    std::unique_ptr<OrvixSdk::IAudioStream> sound = engine->publishAudio(
        grant, unsigned(std::strtoul(argv[2], nullptr, 10)), argc == 4 ? argv[3] : std::string(), log);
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
