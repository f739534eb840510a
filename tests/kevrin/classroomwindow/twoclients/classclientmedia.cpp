#include "classclientmedia.h"

#include "base/logfront.h"
#include "base/widgets/customroundedprogressbar.h"
#include "base/widgets/videodisplaygdiwidget.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/replayplayer.h"

#include <cstdio>
#include <cstring>

namespace ClassClientMedia {

namespace {

// On any thread: one whole line per call.
void printStreamLine(int, const char* utf8Line)
{
    static const char kLead[] = "ORVIXSDK: ";
    const char* text = utf8Line ? std::strstr(utf8Line, kLead) : nullptr;
    if (!text)
        return;
    text += sizeof kLead - 1;
    if (std::strncmp(text, "picture ", 8) != 0 && std::strncmp(text, "sound ", 6) != 0)
        return;
    const char* end = std::strchr(text, ']');
    std::printf("media %.*s\n", int(end ? end - text : int(std::strlen(text))), text);
    std::fflush(stdout);
}

} // namespace

void forwardMediaLog()
{
    VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
    VX::setLogSink(&printStreamLine);
}

int meterBlocks(const VX::PeerView* tile)
{
    const VX::CustomRoundedProgressBar* meter = tile ? tile->volumeBar() : nullptr;
    if (!meter || !meter->isVisibleTo(tile) || meter->maximum() <= meter->minimum())
        return 0;
    // As the meter draws them: eight blocks over its range.
    return 8 * (meter->value() - meter->minimum()) / (meter->maximum() - meter->minimum());
}

bool handleMediaCommand(const QStringList& words)
{
    const QString command = words.value(0);
    bool uidOk = false;
    const uint uid = words.value(1).toUInt(&uidOk);
    if (!uidOk || uid == 0)
        return false;
    const QString state = words.value(2);
    if (command == QLatin1String("media-mic") && (state == QLatin1String("on") || state == QLatin1String("off"))) {
        PUserManager::getInstance()->setUserMicState(uid, state == QLatin1String("on"));
        return true;
    }
    if (command == QLatin1String("media-listen")) {
        OrvixSdk::IZoneFrame* frame = VX::ZoneFrameWrapper::getInstance()->getZoneFrame();
        return frame && frame->PlayRemoteAudio(uid) == OrvixSdk::RESULT_OK;
    }
    if (command == QLatin1String("media-grab") && words.size() == 3) {
        VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance();
        VX::PeerView* tile = tiles ? tiles->findPeerView(uid) : nullptr;
        VX::VideoDisplayGDIWidget* picture = tile ? tile->videoWidget() : nullptr;
        if (!picture || !picture->isVisible() || !picture->grab().save(words.value(2), "PNG"))
            return false;
        const QSize frame = picture->frameSize();
        std::printf("grabbed %s\ntileframe %u %dx%d\n", qPrintable(words.value(2)), uid, frame.width(), frame.height());
        // In a replay, where its clock stood when the picture was taken.
        VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
        if (auto* player = dynamic_cast<OrvixSdk::ReplayPlayer*>(window ? window->replayPlayer() : nullptr)) {
            const OrvixSdk::ReplayClock clock = player->mediaClock();
            std::printf("replayclock %u running %d\n", clock.positionMs, clock.running ? 1 : 0);
        }
        std::fflush(stdout);
        return true;
    }
    return false;
}

} // namespace ClassClientMedia
