#include "classclientmedia.h"

#include "base/logfront.h"
#include "base/widgets/customroundedprogressbar.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomwindow/canvas/mm/mmqtmediaplayer.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/replayplayer.h"
#include "sdk/orvix/zoneframe.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <cstddef>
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

// The generated camera's counter in the top strip of a picture: light squares are ones, the
// lowest bit leftmost; -1 on a picture too small to carry it.
long long counterOf(const OrvixSdk::VideoFrame& frame)
{
    constexpr int block = OrvixSdk::ZoneFrame::kCounterBlock;
    constexpr int bits = OrvixSdk::ZoneFrame::kCounterBits;
    if (!frame.y_plane || frame.width < block * bits || frame.height < 2 * block)
        return -1;
    long long counter = 0;
    const unsigned char* row = frame.y_plane + std::ptrdiff_t(block / 2) * frame.y_stride;
    for (int bit = 0; bit < bits; ++bit) {
        if (row[bit * block + block / 2] > 128)
            counter |= 1LL << bit;
    }
    return counter;
}

// After each jump of a replay's clock, the first camera picture of one member as the room
// library hands it on. The jumps are read when the picture comes: a seek made while the replay
// plays may let a picture of the old position through first.
class JumpPictures : public OrvixSdk::IRemoteVideoFilter {
public:
    void watch(OrvixSdk::ZoneFrame* frame, uint32_t uid)
    {
        m_frame.store(frame);
        const auto player = frame->replayPlayer();
        m_seen.store(player ? player->mediaClock().jumps : 0);
        m_uid.store(uid);
    }

    void on_remote_video(unsigned int uid, unsigned char stream, const OrvixSdk::VideoFrame& frame) override
    {
        OrvixSdk::ZoneFrame* zone = m_frame.load();
        if (stream != 0 || uid != m_uid.load() || !zone)
            return;
        const auto player = zone->replayPlayer();
        if (!player)
            return;
        const uint64_t jumps = player->mediaClock().jumps;
        if (m_seen.exchange(jumps) == jumps)
            return;
        std::printf("jumppicture %u jump %llu counter %lld\n", uid, static_cast<unsigned long long>(jumps),
                    counterOf(frame));
        std::fflush(stdout);
    }

private:
    std::atomic<OrvixSdk::ZoneFrame*> m_frame{nullptr};
    std::atomic<uint32_t> m_uid{0};
    std::atomic<uint64_t> m_seen{0};
};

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
    if (command == QLatin1String("media-http") && words.size() == 2) {
        // The courseware player, made and fed as a medium opened in class is.
        static QPointer<VX::MMQtMediaPlayer> player;
        delete player.data();
        player = new VX::MMQtMediaPlayer(qApp);
        player->play(words.value(1));
        return true;
    }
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
    if (command == QLatin1String("media-watch")) {
        // The room library drops its filters when it ends; this one outlives it.
        static JumpPictures pictures;
        auto* frame = dynamic_cast<OrvixSdk::ZoneFrame*>(VX::ZoneFrameWrapper::getInstance()->getZoneFrame());
        if (!frame || !frame->replayPlayer())
            return false;
        pictures.watch(frame, uid);
        if (frame->AddRemoteVideoFilter(&pictures) != OrvixSdk::RESULT_OK)
            return false;
        std::printf("watching %u\n", uid);
        std::fflush(stdout);
        return true;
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
