#pragma once

// WebRTC peers of the tests' own, a webrtcbin each in this process, signalling as a member
// through its raw room connection: a publisher of tones that renegotiates with the mids of
// its offer as it likes (a second tone on a new m-line), and a subscriber of every stream of a
// feed that counts the RTP packets it gets (after their decryption, before any decoding), so a
// test sees whether a single packet of a muted stream came through. Header-only; the
// including test links GStreamer (webrtc, sdp).

#include "rawmediamember.h"
#include "testtime.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QThread>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace VX::Test {

class RawWebRtcPeer {
public:
    RawWebRtcPeer() { gst_init(nullptr, nullptr); }
    virtual ~RawWebRtcPeer()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }
    RawWebRtcPeer(const RawWebRtcPeer&) = delete;
    RawWebRtcPeer& operator=(const RawWebRtcPeer&) = delete;

    // Whether the connection to the server is up (ICE connected or completed).
    bool connected() const
    {
        if (!m_webrtc)
            return false;
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(m_webrtc, "ice-connection-state", &state, nullptr);
        return state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
    }
    // The RTP packets received so far, of every stream.
    int packets() const { return m_packets.load(); }

    // `sdp` with the mid of its m-line i set to mids[i], and its bundle group made of them.
    static QString withMids(const QString& sdp, const QStringList& mids)
    {
        QStringList lines = sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        int section = -1;
        for (QString& line : lines) {
            if (line.startsWith(QLatin1String("m=")))
                ++section;
            else if (line.startsWith(QLatin1String("a=mid:")) && section >= 0 && section < mids.size())
                line = QStringLiteral("a=mid:") + mids.at(section);
            else if (line.startsWith(QLatin1String("a=group:BUNDLE")))
                line = QStringLiteral("a=group:BUNDLE ") + mids.join(QLatin1Char(' '));
        }
        return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }
    // The mids of `sdp`, m-line by m-line.
    static QStringList midsOf(const QString& sdp)
    {
        QStringList out;
        for (const QString& line : sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("a=mid:")))
                out.append(line.mid(6));
        return out;
    }

protected:
    static QJsonObject dataOf(const QJsonObject& event)
    {
        return event.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
    }
    static QString text(const QJsonObject& object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    void makePipeline()
    {
        m_pipeline = gst_pipeline_new(nullptr);
        m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!m_webrtc)
            return;
        gst_util_set_object_arg(G_OBJECT(m_webrtc), "bundle-policy", "max-bundle");
        gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
        GObject* ice = nullptr;
        g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            GObject* agent = nullptr;
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
                g_object_get(ice, "agent", &agent, nullptr);
            // No searches for routers on every network.
            if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                g_object_set(agent, "upnp", FALSE, nullptr);
            if (agent)
                g_object_unref(agent);
            g_object_unref(ice);
        }
        g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(onCandidate), this);
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(onPad), this);
    }

    // A description given to webrtcbin: empty when it took it, else why not.
    QString describe(const char* which, GstWebRTCSDPType type, const QString& sdp)
    {
        GstSDPMessage* message = nullptr;
        if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK)
            return QStringLiteral("not a description: ") + sdp;
        GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, which, description, promise);
        const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
        const GstStructure* reply = replied ? gst_promise_get_reply(promise) : nullptr;
        GError* error = nullptr;
        if (reply && gst_structure_has_field(reply, "error"))
            gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        QString why;
        if (error) {
            why = QStringLiteral("%1 refused: %2").arg(QLatin1String(which), QString::fromUtf8(error->message));
            g_error_free(error);
        }
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(description);
        return why;
    }

    // webrtcbin's offer or answer, set as its local description; empty when none was made.
    QString made(bool offer)
    {
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
        GstWebRTCSessionDescription* description = nullptr;
        if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(promise))
            gst_structure_get(gst_promise_get_reply(promise), offer ? "offer" : "answer",
                GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        gst_promise_unref(promise);
        if (!description)
            return QString();
        promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "set-local-description", description, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gchar* sdp = gst_sdp_message_as_text(description->sdp);
        const QString out = QString::fromUtf8(sdp);
        g_free(sdp);
        gst_webrtc_session_description_free(description);
        return out;
    }

    // The candidates webrtcbin found since the last call, each to the server through `member`,
    // then (once it has found all) the end of them.
    void trickle(RawMediaMember& member, double session, double handle)
    {
        QDeadlineTimer deadline(scaledTimeout(10000));
        for (bool complete = false; !complete && !deadline.hasExpired();) {
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
            complete = state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
            std::vector<std::pair<int, std::string>> found;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                found.assign(m_candidates.begin() + long(m_trickled), m_candidates.end());
                m_trickled = m_candidates.size();
            }
            for (const auto& [line, candidate] : found)
                send(member, session, handle,
                    {{QStringLiteral("candidate"), QString::fromStdString(candidate)}, {QStringLiteral("sdpMLineIndex"), line}});
            if (!complete)
                QThread::msleep(20);
        }
        send(member, session, handle, {{QStringLiteral("completed"), true}});
    }

    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr; // owned by the pipeline

private:
    void send(RawMediaMember& member, double session, double handle, const QJsonObject& candidate)
    {
        member.signal({{QStringLiteral("janus"), QStringLiteral("trickle")}, {QStringLiteral("session_id"), session},
            {QStringLiteral("handle_id"), handle}, {QStringLiteral("candidate"), candidate},
            {QStringLiteral("transaction"), QStringLiteral("c%1").arg(++m_trickles)}});
    }
    static void onCandidate(GstElement*, guint line, gchar* candidate, gpointer data)
    {
        auto* self = static_cast<RawWebRtcPeer*>(data);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_candidates.emplace_back(int(line), std::string(candidate));
    }
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<RawWebRtcPeer*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
            self->m_packets += int(gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info)));
        else
            ++self->m_packets;
        return GST_PAD_PROBE_OK;
    }
    // What the server sends: counted, then dropped.
    static void onPad(GstElement*, GstPad* pad, gpointer data)
    {
        auto* self = static_cast<RawWebRtcPeer*>(data);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(self->m_pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onBuffer,
            self, nullptr);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_candidates;
    size_t m_trickled = 0;
    std::atomic<int> m_packets {0};
    int m_trickles = 0;
};

// A subscriber of every stream of one feed.
class RtpSubscriber : public RawWebRtcPeer {
public:
    // Subscribes `member`, in the room, to every stream of `feed` and starts taking them: empty
    // once the server started sending, otherwise why not.
    QString subscribe(RawMediaMember& member, double feed)
    {
        const double session = member.create();
        const double listener = session > 0 ? member.attach(session) : 0;
        const double handle = listener > 0 ? member.attach(session) : 0;
        if (handle <= 0)
            return QStringLiteral("no session or handles");
        const QJsonObject joined = member.message(session, listener,
            {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")}});
        const double privateId = dataOf(joined).value(QLatin1String("private_id")).toDouble();
        if (privateId <= 0)
            return QStringLiteral("no private id: ") + text(joined);
        const QJsonObject attached = member.message(session, handle,
            {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                {QStringLiteral("private_id"), privateId},
                {QStringLiteral("streams"), QJsonArray {QJsonObject {{QStringLiteral("feed"), feed}}}}});
        const QString offer = attached.value(QLatin1String("jsep")).toObject().value(QLatin1String("sdp")).toString();
        if (offer.isEmpty())
            return QStringLiteral("no offer: ") + text(attached);
        m_streams = dataOf(attached).value(QLatin1String("streams")).toArray();
        makePipeline();
        if (!m_webrtc)
            return QStringLiteral("no webrtcbin");
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        QString why = describe("set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer);
        const QString answer = why.isEmpty() ? made(false) : QString();
        if (answer.isEmpty())
            return why.isEmpty() ? QStringLiteral("webrtcbin made no answer to: ") + offer : why;
        const QJsonObject started = member.message(session, handle, {{QStringLiteral("request"), QStringLiteral("start")}},
            {{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), answer}});
        if (dataOf(started).value(QLatin1String("started")).toString() != QLatin1String("ok"))
            return QStringLiteral("not started: ") + text(started);
        trickle(member, session, handle);
        return QString();
    }
    // The streams of the subscription as the server listed them.
    QJsonArray streams() const { return m_streams; }

private:
    QJsonArray m_streams;
};

// A publisher of tones under a member's sound feed, one m-line each, on one connection.
class TonePublisher : public RawWebRtcPeer {
public:
    // Joins as `uid`'s sound and publishes one tone: empty once the server answered, otherwise
    // why not.
    QString publish(RawMediaMember& member, quint32 uid)
    {
        m_member = &member;
        m_session = member.create();
        m_handle = m_session > 0 ? member.attach(m_session) : 0;
        if (m_handle <= 0)
            return QStringLiteral("no session or handle");
        const QJsonObject joined = member.message(m_session, m_handle,
            {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")},
                {QStringLiteral("id"), double(uid)}});
        if (dataOf(joined).value(QLatin1String("videoroom")).toString() != QLatin1String("joined"))
            return QStringLiteral("not joined: ") + text(joined);
        makePipeline();
        if (!m_webrtc)
            return QStringLiteral("no webrtcbin");
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        QString why = addTone(440);
        if (!why.isEmpty())
            return why;
        why = negotiate(QStringLiteral("publish"), QStringList());
        if (why.isEmpty())
            trickle(member, m_session, m_handle);
        return why;
    }
    // A second tone on a new m-line, offered with the mids `mids` in place of webrtcbin's, m-line
    // by m-line: empty once the server answered, otherwise why not.
    QString renegotiate(const QStringList& mids)
    {
        const QString why = addTone(660);
        return why.isEmpty() ? negotiate(QStringLiteral("configure"), mids) : why;
    }
    // The mids webrtcbin gave the m-lines of its last offer.
    QStringList mids() const { return m_mids; }
    // The plugin's part of the server's answer to the last offer.
    QJsonObject configured() const { return m_configured; }

private:
    QString addTone(int hertz)
    {
        GError* error = nullptr;
        GstElement* tone = gst_parse_bin_from_description(
            QStringLiteral("audiotestsrc is-live=true freq=%1 ! audioconvert ! audioresample ! "
                           "audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 frame-size=20 ! rtpopuspay pt=111 ! "
                           "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\"")
                .arg(hertz)
                .toUtf8()
                .constData(),
            TRUE, &error);
        if (!tone) {
            const QString why = QString::fromUtf8(error ? error->message : "no tone");
            g_clear_error(&error);
            return why;
        }
        gst_bin_add(GST_BIN(m_pipeline), tone);
        GstPad* source = gst_element_get_static_pad(tone, "src");
        GstPad* sink = gst_element_request_pad_simple(m_webrtc, "sink_%u");
        const bool linked = gst_pad_link(source, sink) == GST_PAD_LINK_OK;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            gst_object_unref(transceiver);
        }
        gst_element_sync_state_with_parent(tone);
        // Offered once its caps (its SSRC among them) reached webrtcbin.
        QDeadlineTimer deadline(scaledTimeout(5000));
        while (!gst_pad_has_current_caps(sink) && !deadline.hasExpired())
            QThread::msleep(10);
        const bool flowing = gst_pad_has_current_caps(sink);
        gst_object_unref(source);
        gst_object_unref(sink);
        if (!linked)
            return QStringLiteral("tone not linked");
        return flowing ? QString() : QStringLiteral("no tone reaches webrtcbin");
    }
    QString negotiate(const QString& request, const QStringList& mids)
    {
        const QString offer = made(true);
        if (offer.isEmpty())
            return QStringLiteral("webrtcbin made no offer");
        m_mids = midsOf(offer);
        const QJsonObject event = m_member->message(m_session, m_handle, {{QStringLiteral("request"), request}},
            {{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), mids.isEmpty() ? offer : withMids(offer, mids)}});
        m_configured = dataOf(event);
        const QString answer = event.value(QLatin1String("jsep")).toObject().value(QLatin1String("sdp")).toString();
        if (answer.isEmpty())
            return QStringLiteral("no answer: ") + text(event);
        // The answer under the mids webrtcbin made.
        return describe("set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, withMids(answer, m_mids));
    }

    RawMediaMember* m_member = nullptr;
    double m_session = 0;
    double m_handle = 0;
    QStringList m_mids;
    QJsonObject m_configured;
};

} // namespace VX::Test
