#pragma once

// One feed of a member through the media server's VideoRoom: its sound (Opus
// at 48 kHz) or one of its pictures (VP8), either sent (a publisher) or
// received (a subscriber), each one webrtcbin in a pipeline of its own.
// Signalling is the VideoRoom's, through the room service on the member's room connection (or
// the media server's own socket for the service's streams); sound levels come
// from GStreamer's `level` element after the volume.

#include "sdk/orvix/media/janusclient.h"
#include "sdk/orvix/mediaengine.h"

#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/app/gstappsink.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace OrvixSdk::Media {

class WebRtcStream : public IAudioStream, public IVideoStream {
public:
    enum class Role { Publish, Play };
    enum class Kind { Sound, Picture };

    // `feed` is the publisher's: this member's own when publishing, the one received else.
    // `device`: the sound server's source or sink; empty its default.
    WebRtcStream(Role role, Kind kind, MediaGrant grant, uint64_t feed, std::string device, MediaLog log);
    ~WebRtcStream() override;

    void start();

    MediaState state() const override { return m_state.load(); }
    std::string failure() const override;
    // A level not measured for a while is silence: nothing arrives (the sender muted or gone).
    int level() const override;
    static constexpr int kLevelStaleMs = 400;
    void setVolume(int volume) override;
    // The sound server moves the open stream (the worker asks it, holding nothing of ours).
    bool moveTo(const std::string& device) override;
    bool pushPicture(int width, int height, const uint8_t* i420, size_t size) override;

    // Pictures: the most sent a second, and where received ones go.
    int frameRate = sentPicture(PICTURE_CAMERA).frameRate;
    // What a sent picture's encoder aims at, in bits a second (a played one's reports are sized
    // by it), and the most pictures between two key pictures: its row of kSentPictures.
    int bitrate = sentPicture(PICTURE_CAMERA).bitrate;
    int keyframeDistance = sentPicture(PICTURE_CAMERA).keyframeDistance;
    PictureSink pictureSink;
    // Where received ones go lent as decoded, when set (instead of pictureSink).
    SharedPictureSink sharedPictureSink;

    // How long a subscriber waits between joins while the member does not send yet.
    static constexpr int kJoinRetryMs = 250;
    // Its time limits and the microphone's processing (MediaSettings): after a loss it starts
    // again after a pause doubling from retryFirstMs up to retryLastMs; a played picture (its
    // sender repeats a still picture twice a second) or sound (50 packets a second, silence
    // included) that brings nothing for its stall limit is lost; an attempt that stays
    // connecting past connectMs (a player's from when the member sends) starts again.
    MediaSettings settings;

private:
    void run();
    // Called by the worker with the lock held; may let it go for a while.
    void repeatStillPicture(std::unique_lock<std::mutex>& lock);
    // A sound sender's worker, with the lock held, asks now and then for the loss the media
    // server reports; the encoder's redundancy follows it (onStats).
    void askLoss(std::unique_lock<std::mutex>& lock);
    // webrtcbin's statistics, answered to `onReply` with this stream; called with the lock held.
    void askStats(std::unique_lock<std::mutex>& lock, GstPromiseChangeFunc onReply);
    // A picture sender's worker, with the lock held, asks now and then whether the media server
    // has reported receiving it (onSendReport): a sender it never hears from starts again.
    void askSendReport(std::unique_lock<std::mutex>& lock);
    // Session, handles and the join; false with the reason.
    bool attempt(std::string* error);
    void tearDown();
    bool sendJoin(std::string* error);
    // The media room and its admission, for a grant that names them.
    void addRoom(rapidjson::Document& body) const;
    void onEvent(const rapidjson::Value& event);
    void onParticipantEvent(const rapidjson::Value& event);
    // A candidate the server trickled: checked, then handed to webrtcbin.
    void addRemoteCandidate(const rapidjson::Value& event);
    // Failed for `why`; a permanent failure is not tried again.
    void fail(const std::string& why, bool permanent = false);
    // The played stream's watchdog, with the lock held: the wait in ms that ran out when it gave
    // up on the stream, else 0.
    int mediaStalled();
    // The sent picture's, with the lock held: the ms since it first sent a picture live when the
    // media server has not reported receiving it within the picture stall limit, else 0.
    // A sent sound whose source stopped delivering while live: the limit passed, else 0.
    int captureStalled() const;
    int sendingUnheard() const;
    // The attempt's bound on connecting, with the lock held: the ms it took when it ran out, else 0.
    int connectOverdue() const;
    // How long the worker may sleep, with the lock held: a played stream's only timed duties are
    // its watchdogs, so it sleeps until the nearer of them is due; a sender looks in often.
    int sleepMs() const;
    void log(int level, const std::string& text) const;
    bool buildPipeline(std::string* error);
    bool startPipeline(std::string* error);
    void setRemote(GstWebRTCSDPType type, const std::string& sdp);
    void sendJsep(const char* request, GstWebRTCSessionDescription* description);
    void addDecoder(GstPad* pad);
    void applyVolume();
    // The chosen device onto the stream's pulsesrc or pulsesink, if it has one; called without
    // the lock, again until no newer choice came meanwhile.
    void applyDevice();
    std::string device() const;
    // webrtcbin, referenced, while the stream runs; null else. GStreamer is called with no lock
    // of ours held: a call may post on the bus at once, and the bus handler takes the lock.
    GstElement* webrtcRef() const;

    static void onNegotiationNeeded(GstElement* webrtc, gpointer self);
    static void onOfferCreated(GstPromise* promise, gpointer self);
    static void onRemoteSet(GstPromise* promise, gpointer self);
    static void onAnswerApplied(GstPromise* promise, gpointer self);
    static void onAnswerCreated(GstPromise* promise, gpointer self);
    static void onStats(GstPromise* promise, gpointer self);
    static void onSendReport(GstPromise* promise, gpointer self);
    static void onIceCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer self);
    static void onGatheringState(GstElement* webrtc, GParamSpec*, gpointer self);
    static void onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer self);
    static GstPadProbeReturn onSoundPacket(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn onSoundLost(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer self);
    // A transport's receiving bin: its packets go on past its queue when they can.
    static void onWebrtcElementAdded(GstBin* webrtc, GstElement* element, gpointer self);
    static void onNewTransceiver(GstElement* webrtc, GstWebRTCRTPTransceiver* transceiver, gpointer self);
    static void onNewJitterBuffer(GstElement* rtpbin, GstElement* jitterBuffer, guint session, guint ssrc, gpointer);
    static GstFlowReturn onPicture(GstAppSink* appsink, gpointer self);
    // A buffer of a packed I420 picture in GStreamer's own I420 layout; null when none can be had.
    static GstBuffer* i420Buffer(int width, int height, const uint8_t* packed);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    const Role m_role;
    const Kind m_kind;
    const MediaGrant m_grant;
    const uint64_t m_member;
    std::string m_device; // m_mutex; changed by moveTo
    uint64_t m_deviceChoice = 0; // m_mutex: counts moveTo's changes
    const MediaLog m_log;

    JanusClient m_janus;
    uint64_t m_handle = 0;
    // A subscriber first joins as a participant that sends nothing: that join checks the
    // member's token, and its private id is what the room asks of subscriptions.
    uint64_t m_participant = 0;
    uint64_t m_privateId = 0;

    mutable std::mutex m_mutex;
    std::mutex m_pushMutex; // taken before m_mutex
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_rejoin = false;
    bool m_joinNow = false;
    bool m_moveDevice = false;
    bool m_retuneLatency = false; // the decoder's delay changed: the pipeline's is worked out again
    bool m_permanent = false;
    std::string m_failure;
    std::atomic<MediaState> m_state {MediaState::Connecting};
    std::atomic<int> m_level {0};
    std::atomic<int64_t> m_levelAtMs {0}; // steady clock
    std::atomic<int> m_volume {255};
    // Steady-clock ms when the attempt started connecting, when the stream went live and when a
    // played picture or sound packet last came; a stream that carried media since it went live
    // starts its next retry from the first pause.
    std::atomic<int64_t> m_connectingAtMs {0};
    std::atomic<int64_t> m_liveAtMs {0};
    std::atomic<int64_t> m_mediaAtMs {0};
    // The worker's wait for the first media after going live: doubles each time none came
    // (a starved sender or machine), back to the stall limit once some comes. 0: not yet set.
    int m_firstMediaWaitMs = 0;
    // Played sound: whether the jitter buffer has given up on a packet. From then on, for good (a
    // rebuilt pipeline too), the decoder mends a lost packet from the next one's redundancy,
    // holding one packet back: a clean link does not wait for it.
    std::atomic<bool> m_lossSeen {false};
    // The loss the sent sound's encoder is set for, in percent, and when it was last asked for.
    std::atomic<int> m_lossPercent {-1};
    int64_t m_lossAskedAtMs = 0;
    // Steady-clock ms of the media server's first report on the sent pictures since the stream
    // went live (0: none yet), and when it was last asked for.
    std::atomic<int64_t> m_sendReportAtMs {0};
    int64_t m_sendReportAskedAtMs = 0;
    int64_t m_firstSentAtMs = 0; // m_mutex: the first picture pushed since going live; 0: none yet
    std::thread m_thread;

    GstElement* m_pipeline = nullptr; // only while m_mutex allows: made once, ended by the destructor
    GstElement* m_webrtc = nullptr;
    GstElement* m_volumeElement = nullptr;
    GstElement* m_appsrc = nullptr; // a picture publisher's input, owned by the pipeline
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    // The last picture given, sent again while the source stands still.
    std::vector<uint8_t> m_lastPicture;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    std::chrono::steady_clock::time_point m_lastPush;
};

} // namespace OrvixSdk::Media
