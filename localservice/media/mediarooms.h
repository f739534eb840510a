#pragma once

// The media side of the classes: one VideoRoom room per class on the service's
// Janus server, made with the server's admin key and a room secret that only
// this service knows, under a random room number that only the class's
// members are given (the plugin checks no token on a subscription, so the
// number itself keeps other programs out), and a token per member that the
// room asks of everyone who joins to send. Rooms lost with a restarted server
// are made again under the same number. Safe from any thread.

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

namespace LocalService {

class JanusServer;

// What a member of a class is handed with its room ticket.
struct MediaGrant {
    QString address; // the media server's API
    quint64 room = 0; // the VideoRoom room of the class
    QString token; // admits this member to that room only; secret
    QJsonArray iceServers; // [{"urls": ...}], empty on one machine
    // {"address", "room", "token", "ice_servers"}
    QJsonObject toJson() const;
    // The service message that hands it to the member's room library over the room
    // connection: kMessagePrefix and the JSON above.
    QByteArray toMessage() const;
    static constexpr char kMessagePrefix[] = "orvix-media ";
};

class MediaRooms {
public:
    explicit MediaRooms(const JanusServer& server);

    // The ICE servers named to members (a deployment's STUN/TURN); empty by default.
    void setIceServers(const QJsonArray& servers);
    void setLogger(std::function<void(const QString&)> logger) { m_logger = std::move(logger); }

    // Makes the class's room when needed and admits uid to it. False (with the reason) when
    // the media server is not there or refuses.
    bool admit(quint32 classRoom, quint32 uid, MediaGrant* out, QString* error);
    // The service's own grant for the class's media room, to receive what its members send
    // (supervision). False while the room is not made in the running server: nobody was admitted
    // yet, or the server restarted and the room is not made again yet.
    bool watchGrant(quint32 classRoom, MediaGrant* out) const;
    // After the server restarted: makes every known room again with the tokens already
    // handed out, so members get back in with what they hold.
    void remakeRooms();
    // Ends the class's room and forgets its tokens.
    void closeRoom(quint32 classRoom);

    // With a folder, the room of each class `recorded` names is made with the server recording
    // every stream sent in it, into a folder of the class's own below this one (see
    // recordingFolderOf). Set before the first admission.
    void setRecordFolder(const QString& folder, std::function<bool(quint32 classRoom)> recorded);
    QString recordingFolderOf(quint32 classRoom) const;
    // Has the server close the class's recordings, so its files are whole; the folder that
    // holds them (empty when the class was never recorded).
    QString finishRecording(quint32 classRoom);

    // Who may send sound and pictures is the room's decision; the server is made to follow it.
    // A member that may not publish has whatever it sends muted by the server; a kicked one is
    // put out of the media room and its token no longer admits it.
    enum class Right { Publish = 0, Listen = 1, Kicked = 2 };
    void setRight(quint32 classRoom, quint32 uid, Right right);
    // Looks at who publishes in every class's media room now: a member that may not is muted,
    // one that may again is let through, a sender that is no member's feed is put out. Run
    // from time to time, as a client that ignores the room may join at any moment.
    void enforce();

    // The most members publishing at once in one class.
    static constexpr int kMaxPublishers = 100;

private:
    struct Room {
        quint64 number = 0; // the room's number on the server, random
        QString secret;
        QString ownToken; // admits this service, to see what each feed sends
        QMap<quint32, QString> tokens; // by uid
        int generation = 0; // of the server run it was made in; 0 not made
        // What the room said of each member that entered it; one that never entered, and so
        // is played by no member, is not held back.
        QMap<quint32, int> rights; // Right by uid
        QSet<quint64> muted; // feeds this service muted
    };
    bool makeRoom(quint32 classRoom, Room& room, int generation, quint16 port, const QString& adminKey, QString* error);
    void log(const QString& line) const;
    // Under the lock, on the room as made in the current server run.
    void enforceLocked(quint32 classRoom, Room& room, quint16 port);
    // The streams (their mids) each feed sends now; false when they could not be had.
    bool streamsLocked(const Room& room, quint16 port, QMap<quint64, QStringList>* out, QString* error);
    void putOutLocked(quint32 classRoom, Room& room, quint32 uid, quint16 port);

    const JanusServer& m_server;
    std::function<void(const QString&)> m_logger;
    mutable std::mutex m_mutex; // held across the server calls: admissions of a class run one at a time
    QMap<quint32, Room> m_rooms;
    QJsonArray m_iceServers;
    QString m_recordFolder;
    std::function<bool(quint32)> m_recorded;
};

} // namespace LocalService
