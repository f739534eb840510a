#pragma once

// The media side of the service: its Janus server, one VideoRoom room per
// class, and the members' media signalling. Members never reach Janus: they
// send their signalling on their room connection, and this class makes every
// Janus request itself under ids of its own, deciding feed ids (the member's
// uid and the kind), display names, rooms, tokens, the `configure` fields
// passed on and the subscriptions allowed. A member's media sessions live
// while it is in the room; who may send follows the room's rights, and a
// member without the right has its feeds muted by the server.
//
// Everything Janus-related runs on a thread of its own with time-outs: the
// public methods hand work over and return (finishRecording alone waits, and
// never on the service's main thread).

#include "localservice/media/janusserver.h"
#include "localservice/recording/mediaserverrecordings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QThread;

namespace LocalService {

class RoomHost;

// What a member of a class is handed with its room ticket: its signalling goes on its room
// connection ("address": "room"), for the class's room.
struct MediaGrant {
    QString address;
    quint64 room = 0;
    QString token; // only in the service's own grant; secret
    QJsonArray iceServers; // [{"urls": ...}], empty on one machine
    // {"address", "room", ["token",] "ice_servers"}
    QJsonObject toJson() const;
    // The service message that hands it to the member's room library over the room
    // connection: kMessagePrefix and the JSON above.
    QByteArray toMessage() const;
    static constexpr char kMessagePrefix[] = "orvix-media ";
};

using MediaRecording = RecordedMedia;

struct MediaSettings {
    JanusSettings janus;
    QJsonArray iceServers; // a deployment's STUN/TURN
    // With a folder, the room of each class `recorded` names records every stream into a
    // folder of the class's own below this one.
    QString recordFolder;
    std::function<bool(quint32 classRoom)> recorded;
    // A member's display name, from the service's records.
    std::function<QString(quint32 uid)> displayOf;
};

// What one member may hold, and how long a Janus request may take.
struct MediaLimits {
    // Its own feeds (sound, camera, screen, thumbnail) need one session each; each stream it
    // plays one more, with a second handle (the listener it subscribes through). Played
    // streams are counted against the feeds sent in its class now (at least `minFeeds`), twice
    // over so a stream started again may hold its old session a moment.
    int ownFeeds = 4;
    int minFeeds = 8;
    int maxSessions = 208;
    int handlesPerSession = 2;
    int requestTimeoutMs = 3000;
    // The most streams one subscription takes, and the largest description.
    int maxStreams = 16;
    int maxSdpBytes = 48 << 10;
    // The highest bitrate a publisher may ask for.
    int bitrateCap = 1500000;
};

class MediaService {
public:
    enum class Right { Publish, Listen, Kicked, Absent };
    using Logger = std::function<void(const QString& line)>;
    // How a member is reached on its room connection: a media event (JSON), and a service
    // message. Called on the media thread; must not wait.
    using EventSink = std::function<void(quint32 classRoom, quint32 uid, const std::string& json)>;

    explicit MediaService(const MediaLimits& limits = MediaLimits());
    ~MediaService();
    MediaService(const MediaService&) = delete;
    MediaService& operator=(const MediaService&) = delete;

    void setLogger(Logger logger) { m_logger = std::move(logger); }
    void setMemberSinks(EventSink events, EventSink messages);
    // Takes the members' rights and signalling from `rooms` and answers them there. Before
    // rooms.start(); stop() lets go of it.
    void serve(RoomHost& rooms);

    // Starts the server (waits for it); false with the reason, nothing left running.
    bool start(const MediaSettings& settings, QString* why);
    void stop();
    // For the service's banner.
    QString description() const;
    JanusEndpoint endpoint() const;

    // The grant of a member asking for a ticket; false when it was put out of the class. Its
    // class's room is made meanwhile.
    bool memberGrant(quint32 classRoom, quint32 uid, MediaGrant* out);
    // The service's own grant to the class's room, to receive what its members send
    // (supervision); false while the room is not made in the running server.
    bool watchGrant(quint32 classRoom, MediaGrant* out) const;

    // From the room: a member's right as it stands (entered, changed, left, kicked).
    void setRight(quint32 classRoom, quint32 uid, Right right);
    // A member's signalling request, from its room connection.
    void signal(quint32 classRoom, quint32 uid, const std::string& json);
    // The class is over: its members' media ends, its recording is closed, its room ended.
    void closeRoom(quint32 classRoom);
    // Has the server close the class's recordings; where they are (empty folder when the
    // class was never recorded). Waits for the media thread: not for the main thread.
    MediaRecording finishRecording(quint32 classRoom);
    QString recordingFolderOf(quint32 classRoom) const;

    // The members' signalling waiting for the media thread now: requests, and their bytes.
    QPair<int, qint64> waitingSignalling() const;

    // The most members publishing at once in one class.
    static constexpr int kMaxPublishers = 100;

    class Worker;

private:
    void log(const QString& line) const;
    // Runs `work` on the media thread.
    void post(std::function<void(Worker&)> work);

    const MediaLimits m_limits;
    Logger m_logger;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Worker> m_worker;
    QString m_description;
    QString m_socketPath;
    QString m_recordFolder;
    QJsonArray m_iceServers;
    // What other threads read without asking the media thread.
    mutable std::mutex m_mutex;
    EventSink m_events;
    EventSink m_messages;
    struct Shown {
        quint64 number = 0;
        QString token;
        bool made = false; // in the running server
    };
    QMap<quint32, Shown> m_shown; // by class room
    QSet<QPair<quint32, quint32>> m_kicked; // (class room, uid)
    // Signalling waiting for the media thread, by member (class room, uid), and in all.
    struct Queued {
        int requests = 0;
        qint64 bytes = 0;
    };
    QHash<QPair<quint32, quint32>, Queued> m_queued;
    qint64 m_queuedBytes = 0;
    // Counts the worker's lives: what was handed to one that has gone is neither run nor counted.
    quint64 m_workerLife = 0;
    static constexpr int kMaxQueuedRequests = 64;
    static constexpr qint64 kMaxQueuedBytes = 1 << 20;
    static constexpr qint64 kMaxQueuedBytesAll = 32 << 20;
    friend class Worker;
};

} // namespace LocalService
