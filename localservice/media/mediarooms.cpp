/*
 * Keeps a VideoRoom room per class on the media server, hands members what they need to enter it,
 * and holds what they send to the right recorded for them. admit() gives a room its number and
 * secrets once and has makeRoom() create it; setRight() records a decision and, when the room is
 * live, has enforceLocked() compare it with the server's participants, which enforce() repeats for
 * the live rooms. A room is live while its generation equals the endpoint's, so a server restart
 * makes it stale without touching it, and remakeRooms() creates it again from the kept numbers and
 * tokens. Methods that call the server read the endpoint before taking m_mutex and hold that mutex
 * across the calls; makeRoom() and the Locked helpers expect it to be held already.
 */
#include "localservice/media/mediarooms.h"

#include "localservice/media/janusapi.h"
#include "localservice/media/janusserver.h"

#include <QDir>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace LocalService {

namespace {

// admit() reads this answer as a room lost with a restart and makes the room again instead of
// failing.
constexpr int kNoSuchRoom = 426;
// Not a failure for a kick: a feed that is not there is already where the kick wants it.
constexpr int kNoSuchFeed = 428;

// The feeds a member sends under: its sound, its camera, its shared screen and its camera's
// small layer.
constexpr quint64 kFeedKinds = 4;
// The kind sits above the 32 bits of the uid: uid 7 with kind 2 gives 8589934599, and kind 0 gives
// the uid itself. enforceLocked() takes the number apart the same way.
quint64 feedOf(quint32 uid, quint64 kind) { return (kind << 32) | uid; }

// Whole numbers up to 2^53 survive JSON's doubles exactly.
quint64 randomRoomNumber() { return 1 + (QRandomGenerator::system()->generate64() & ((quint64(1) << 53) - 2)); }

// Gives 32 hexadecimal characters from 16 random bytes of the system's generator, used for room
// secrets and for tokens alike.
QString randomSecret()
{
    QByteArray raw(16, '\0');
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

} // namespace

// The room number becomes a JSON number, which is exact because randomRoomNumber() stays below
// 2^53.
QJsonObject MediaGrant::toJson() const
{
    return QJsonObject {{QStringLiteral("address"), address}, {QStringLiteral("room"), double(room)},
        {QStringLiteral("token"), token}, {QStringLiteral("ice_servers"), iceServers}};
}

// The compact form has no line breaks, so the message is a single line: the prefix with its
// closing blank, then the JSON.
QByteArray MediaGrant::toMessage() const
{
    return QByteArray(kMessagePrefix) + QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Only a reference is kept, so the server object must outlive this one.
MediaRooms::MediaRooms(const JanusServer& server)
    : m_server(server)
{
}

// Grants already handed out keep the list they were filled with; the next admit() or watchGrant()
// uses this one.
void MediaRooms::setIceServers(const QJsonArray& servers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iceServers = servers;
}

// The callers in this class hold m_mutex here, so a logger must not call back into a method that
// takes it: the mutex is not recursive and the thread would wait for itself.
void MediaRooms::log(const QString& line) const
{
    if (m_logger)
        m_logger(line);
}

// Creates the room under the number, secret and tokens it already has, so that a room made a
// second time fits the grants members hold. Needs m_mutex held and the room's secrets filled in by
// admit().
bool MediaRooms::makeRoom(
    quint32 classRoom, Room& room, int generation, quint16 port, const QString& adminKey, QString* error)
{
    // The tokens travel with the creation itself, so an admit() that ends up here needs no
    // separate request to add the new one.
    QJsonArray allowed {room.ownToken};
    for (const QString& token : room.tokens)
        allowed.append(token);
    const JanusApi api(port);
    QJsonObject data;
    QJsonObject body {{QStringLiteral("request"), QStringLiteral("create")}, {QStringLiteral("admin_key"), adminKey},
                            {QStringLiteral("room"), double(room.number)},
                            {QStringLiteral("description"), QStringLiteral("class %1").arg(classRoom)},
                            {QStringLiteral("secret"), room.secret}, {QStringLiteral("is_private"), true},
                            {QStringLiteral("permanent"), false}, {QStringLiteral("publishers"), kMaxPublishers},
                            {QStringLiteral("audiocodec"), QStringLiteral("opus")},
                            {QStringLiteral("videocodec"), QStringLiteral("vp8")}, {QStringLiteral("bitrate"), 1500000},
                            {QStringLiteral("fir_freq"), 10},
                            // Joining needs one of these tokens; subscribing, the private id of a
                            // participant that joined with one (the plugin checks no token there).
                            {QStringLiteral("allowed"), allowed}, {QStringLiteral("require_pvtid"), true}};
    // The callback runs with m_mutex held and must not call back into this object. Its answer
    // counts at creation: nothing else here turns recording on for a room that was made without
    // it.
    if (!m_recordFolder.isEmpty() && m_recorded && m_recorded(classRoom)) {
        const QString folder = recordingFolderOf(classRoom);
        // An existing folder is fine. When it cannot be made the whole creation fails, so a class
        // that is to be recorded gets no room rather than an unrecorded one.
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot make the media record folder %1").arg(folder);
            return false;
        }
        body.insert(QStringLiteral("record"), true);
        body.insert(QStringLiteral("rec_dir"), folder);
    }
    const bool made = api.videoRoom(body, &data, error);
    if (!made)
        return false;
    // Set only after the server agreed. A failed creation leaves the room stale, and the next
    // admit() or remakeRooms() tries it again.
    room.generation = generation;
    log(QStringLiteral("media room %1 made").arg(classRoom));
    return true;
}

// A uid admitted before gets the same token again, and no request is sent for it while the room is
// live. The grant is written only on success; on failure the reason is in error.
bool MediaRooms::admit(quint32 classRoom, quint32 uid, MediaGrant* out, QString* error)
{
    const JanusEndpoint endpoint = m_server.endpoint();
    if (!endpoint.running) {
        *error = QStringLiteral("the media server is not running");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // This makes an entry for an unknown class, which stays even if the admission fails. Until its
    // secret is filled in, the other methods pass over it.
    Room& room = m_rooms[classRoom];
    // A uid without an entry reads as 0, which is Publish, so only a recorded kick refuses here.
    if (room.rights.value(uid) == int(Right::Kicked)) {
        *error = QStringLiteral("kicked out of the class");
        return false;
    }
    if (room.secret.isEmpty()) {
        room.secret = randomSecret();
        room.ownToken = randomSecret();
        room.number = randomRoomNumber();
    }
    // A new token goes into the map before the server is asked, because makeRoom() builds its list
    // of allowed tokens from that map.
    const bool newToken = !room.tokens.contains(uid);
    if (newToken)
        room.tokens.insert(uid, randomSecret());
    const QString token = room.tokens.value(uid);
    const JanusApi api(endpoint.port);
    bool ok = true;
    // A room that was never made has generation 0 and takes this branch too.
    if (room.generation != endpoint.generation) {
        // First entry, or the server was restarted and lost its rooms.
        ok = makeRoom(classRoom, room, endpoint.generation, endpoint.port, endpoint.adminKey, error);
    } else if (newToken) {
        // Adds this one token to the live room; the tokens of members admitted earlier are not
        // touched.
        QJsonObject data;
        int code = 0;
        ok = api.videoRoom(
            {{QStringLiteral("request"), QStringLiteral("allowed")}, {QStringLiteral("secret"), room.secret},
                {QStringLiteral("action"), QStringLiteral("add")}, {QStringLiteral("room"), double(room.number)},
                {QStringLiteral("allowed"), QJsonArray {token}}},
            &data, error, &code);
        // A server restarted between two looks: make the room again with every token.
        if (!ok && code == kNoSuchRoom)
            ok = makeRoom(classRoom, room, m_server.endpoint().generation, endpoint.port, endpoint.adminKey, error);
    }
    if (!ok) {
        // Only a token minted in this call is taken back. A member admitted earlier keeps its
        // token even when this request failed.
        if (newToken)
            room.tokens.remove(uid);
        return false;
    }
    out->address = endpoint.apiUrl;
    out->room = room.number;
    out->token = token;
    out->iceServers = m_iceServers;
    return true;
}

// Makes nothing and asks the server nothing: it succeeds only for a room already made in the
// current run, and hands out the service's own token instead of a member's.
bool MediaRooms::watchGrant(quint32 classRoom, MediaGrant* out) const
{
    const JanusEndpoint endpoint = m_server.endpoint();
    if (!endpoint.running)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_rooms.constFind(classRoom);
    if (it == m_rooms.constEnd() || it->secret.isEmpty() || it->generation != endpoint.generation)
        return false;
    out->address = endpoint.apiUrl;
    out->room = it->number;
    out->token = it->ownToken;
    out->iceServers = m_iceServers;
    return true;
}

// Rooms are made one by one with the mutex held, so admissions wait meanwhile. One that fails is
// logged and stays stale, and does not stop the others.
void MediaRooms::remakeRooms()
{
    const JanusEndpoint endpoint = m_server.endpoint();
    if (!endpoint.running)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
        // An empty secret marks an entry that setRight() made before anybody was admitted; it has
        // no number to create a room under.
        if (it.value().generation == endpoint.generation || it.value().secret.isEmpty())
            continue;
        QString error;
        if (!makeRoom(it.key(), it.value(), endpoint.generation, endpoint.port, endpoint.adminKey, &error))
            log(QStringLiteral("media room %1 not made again: %2").arg(it.key()).arg(error));
    }
}

// The class is forgotten first, with its tokens and rights, and the server is asked afterwards. A
// refusal is therefore just logged, and a later admit() for the same class begins with a new
// number and new secrets.
void MediaRooms::closeRoom(quint32 classRoom)
{
    const JanusEndpoint endpoint = m_server.endpoint();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_rooms.find(classRoom);
    if (it == m_rooms.end())
        return;
    // Copied, because erasing the entry destroys the number and secret that the request below
    // still needs.
    const Room room = it.value();
    m_rooms.erase(it);
    // A room of an earlier server run went with that run, so there is nothing to destroy.
    if (!endpoint.running || room.secret.isEmpty() || room.generation != endpoint.generation)
        return;
    QJsonObject data;
    QString error;
    if (JanusApi(endpoint.port)
            .videoRoom(
                {{QStringLiteral("request"), QStringLiteral("destroy")}, {QStringLiteral("room"), double(room.number)},
                    {QStringLiteral("secret"), room.secret}, {QStringLiteral("permanent"), false}},
                &data, &error))
        log(QStringLiteral("media room %1 ended").arg(classRoom));
    else
        log(QStringLiteral("media room %1 could not be ended: %2").arg(classRoom).arg(error));
}

void MediaRooms::setRecordFolder(const QString& folder, std::function<bool(quint32)> recorded)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordFolder = folder;
    m_recorded = std::move(recorded);
}

// With the folder /rec, class 12 gets /rec/12. Takes no lock, because makeRoom() and
// finishRecording() call it with the mutex already held.
QString MediaRooms::recordingFolderOf(quint32 classRoom) const
{
    return m_recordFolder.isEmpty() ? QString() : QDir(m_recordFolder).filePath(QString::number(classRoom));
}

// Asks the server to stop only when the room is live. A refusal is logged and the folder is still
// returned.
QString MediaRooms::finishRecording(quint32 classRoom)
{
    const JanusEndpoint endpoint = m_server.endpoint();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recordFolder.isEmpty() || !m_recorded || !m_recorded(classRoom))
        return QString();
    const auto it = m_rooms.find(classRoom);
    if (it != m_rooms.end() && endpoint.running && !it->secret.isEmpty() && it->generation == endpoint.generation) {
        // Turning the recording off closes the server's files; what it wrote stays.
        QJsonObject data;
        QString error;
        if (!JanusApi(endpoint.port)
                 .videoRoom({{QStringLiteral("request"), QStringLiteral("enable_recording")},
                                {QStringLiteral("room"), double(it->number)}, {QStringLiteral("secret"), it->secret},
                                {QStringLiteral("record"), false}},
                     &data, &error))
            log(QStringLiteral("media recording of room %1 not stopped: %2").arg(classRoom).arg(error));
    }
    // Looked up even when the server was not asked, so files written in an earlier server run are
    // found too.
    const QString folder = recordingFolderOf(classRoom);
    return QDir(folder).exists() ? folder : QString();
}

// Works in a fixed order: record the right, put a newly kicked member out, forget its token, then
// bring the live room in line. With no live room the right is kept and takes effect in a later
// pass.
void MediaRooms::setRight(quint32 classRoom, quint32 uid, Right right)
{
    const JanusEndpoint endpoint = m_server.endpoint();
    std::lock_guard<std::mutex> lock(m_mutex);
    Room& room = m_rooms[classRoom];
    // Worked out before the right is stored, so a second kick of the same member does not repeat
    // the requests.
    const bool kickedNow = right == Right::Kicked && room.rights.value(uid) != int(Right::Kicked);
    // A kicked member stays out.
    if (room.rights.value(uid) != int(Right::Kicked))
        room.rights.insert(uid, int(right));
    const bool live = endpoint.running && !room.secret.isEmpty() && room.generation == endpoint.generation;
    if (kickedNow) {
        if (live)
            putOutLocked(classRoom, room, uid, endpoint.port);
        // Comes after putOutLocked(), which needs the token to withdraw it. It also happens when
        // the room is not live, so a room made again later no longer lists the token.
        room.tokens.remove(uid);
    }
    if (live)
        enforceLocked(classRoom, room, endpoint.port);
}

// Withdraws the token before kicking the feeds; in the other order a client could join again
// between the two. A failed step is logged and the rest still runs.
void MediaRooms::putOutLocked(quint32 classRoom, Room& room, quint32 uid, quint16 port)
{
    const JanusApi api(port);
    QJsonObject data;
    QString error;
    int code = 0;
    if (room.tokens.contains(uid)
        && !api.videoRoom({{QStringLiteral("request"), QStringLiteral("allowed")},
                              {QStringLiteral("secret"), room.secret}, {QStringLiteral("action"), QStringLiteral("remove")},
                              {QStringLiteral("room"), double(room.number)},
                              {QStringLiteral("allowed"), QJsonArray {room.tokens.value(uid)}}},
            &data, &error))
        log(QStringLiteral("media token of uid %1 in room %2 not withdrawn: %3").arg(uid).arg(classRoom).arg(error));
    // Tries the four possible feeds without asking which exist. For uid 7 these are 7, 4294967303,
    // 8589934599 and 12884901895.
    for (quint64 kind = 0; kind < kFeedKinds; ++kind) {
        const quint64 feed = feedOf(uid, kind);
        if (!api.videoRoom({{QStringLiteral("request"), QStringLiteral("kick")}, {QStringLiteral("secret"), room.secret},
                               {QStringLiteral("room"), double(room.number)}, {QStringLiteral("id"), double(feed)}},
                &data, &error, &code)
            && code != kNoSuchFeed)
            log(QStringLiteral("media feed %1 of room %2 not put out: %3").arg(feed).arg(classRoom).arg(error));
    }
    log(QStringLiteral("uid %1 put out of media room %2").arg(uid).arg(classRoom));
}

// Compares the server's list of publishers with the recorded rights: feeds that belong to no
// admitted member are kicked, those of members who may not publish are muted, and those muted
// earlier are released once their member may publish again.
void MediaRooms::enforceLocked(quint32 classRoom, Room& room, quint16 port)
{
    const JanusApi api(port);
    QJsonObject data;
    QString error;
    if (!api.videoRoom({{QStringLiteral("request"), QStringLiteral("listparticipants")},
                           {QStringLiteral("room"), double(room.number)}},
            &data, &error)) {
        log(QStringLiteral("media room %1 not looked at: %2").arg(classRoom).arg(error));
        return;
    }
    const QJsonArray participants = data.value(QStringLiteral("participants")).toArray();
    // Every publisher seen is noted here, so that the end of the pass can drop muted marks of
    // feeds that are gone.
    QSet<quint64> sending;
    QMap<quint64, QStringList> streams;
    bool haveStreams = false;
    for (const QJsonValue& value : participants) {
        const QJsonObject participant = value.toObject();
        if (!participant.value(QStringLiteral("publisher")).toBool())
            continue;
        const quint64 feed = quint64(participant.value(QStringLiteral("id")).toDouble());
        const quint32 uid = quint32(feed & 0xffffffffu);
        sending.insert(feed);
        int code = 0;
        // A member with a token but no recorded right counts as one that may publish.
        const int right = room.rights.value(uid, int(Right::Publish));
        if ((feed >> 32) >= kFeedKinds || !room.tokens.contains(uid) || right == int(Right::Kicked)) {
            // Not the feed of a member: whoever sends it has no business here.
            if (!api.videoRoom({{QStringLiteral("request"), QStringLiteral("kick")},
                                   {QStringLiteral("secret"), room.secret}, {QStringLiteral("room"), double(room.number)},
                                   {QStringLiteral("id"), double(feed)}},
                    &data, &error, &code)
                && code != kNoSuchFeed)
                log(QStringLiteral("media feed %1 of room %2 not put out: %3").arg(feed).arg(classRoom).arg(error));
            else
                log(QStringLiteral("media feed %1 of no member put out of room %2").arg(feed).arg(classRoom));
            continue;
        }
        const bool allowed = right == int(Right::Publish);
        // A stream sent again comes unmuted: a member that may not publish is muted each time.
        if (allowed && !room.muted.contains(feed))
            continue;
        // Fetched at most once per pass, and only when a feed has to be muted or released, since
        // it costs a join of the room. On failure the pass ends with the muted marks as they were,
        // so the next one tries again.
        if (!haveStreams && !(haveStreams = streamsLocked(room, port, &streams, &error))) {
            log(QStringLiteral("media room %1: what its feeds send is not known: %2").arg(classRoom).arg(error));
            return;
        }
        bool done = true;
        for (const QString& mid : streams.value(feed)) {
            if (!api.videoRoom({{QStringLiteral("request"), QStringLiteral("moderate")},
                                   {QStringLiteral("secret"), room.secret},
                                   {QStringLiteral("room"), double(room.number)}, {QStringLiteral("id"), double(feed)},
                                   {QStringLiteral("mid"), mid}, {QStringLiteral("mute"), !allowed}},
                    &data, &error, &code)) {
                done = false;
                log(QStringLiteral("media feed %1 of room %2 not moderated: %3").arg(feed).arg(classRoom).arg(error));
            }
        }
        // A feed missing from the stream list, such as one that started between the two looks, or
        // one with a failed request keeps its old mark. Without this test an empty list would
        // count as successfully muted.
        if (!done || !streams.contains(feed))
            continue;
        if (allowed) {
            room.muted.remove(feed);
            log(QStringLiteral("media feed %1 of room %2 let through").arg(feed).arg(classRoom));
        } else if (!room.muted.contains(feed)) {
            // The mute request goes out on each pass, but the mark and the log line are made only
            // the first time.
            room.muted.insert(feed);
            log(QStringLiteral("media feed %1 of room %2 muted: uid %3 may not publish").arg(feed).arg(classRoom).arg(uid));
        }
    }
    // A feed gone is sent unmuted when it comes back.
    for (auto it = room.muted.begin(); it != room.muted.end();)
        it = sending.contains(*it) ? std::next(it) : room.muted.erase(it);
}

// Adds to the map it is given. The join uses the room's own token, which no member is handed.
bool MediaRooms::streamsLocked(const Room& room, quint16 port, QMap<quint64, QStringList>* out, QString* error)
{
    // The publishers a joining participant is shown carry their streams; this service joins
    // for a moment, sending nothing, and leaves with its session.
    QJsonObject data;
    if (!JanusApi(port).videoRoomEvent({{QStringLiteral("request"), QStringLiteral("join")},
                                           {QStringLiteral("ptype"), QStringLiteral("publisher")},
                                           {QStringLiteral("room"), double(room.number)},
                                           {QStringLiteral("token"), room.ownToken},
                                           {QStringLiteral("display"), QStringLiteral("service")}},
            &data, error))
        return false;
    for (const QJsonValue& value : data.value(QStringLiteral("publishers")).toArray()) {
        const QJsonObject publisher = value.toObject();
        // Makes the entry even if no stream is kept below, so the caller can tell a feed with
        // nothing to mute from a feed it has not seen.
        QStringList& mids = (*out)[quint64(publisher.value(QStringLiteral("id")).toDouble())];
        for (const QJsonValue& stream : publisher.value(QStringLiteral("streams")).toArray()) {
            const QString mid = stream.toObject().value(QStringLiteral("mid")).toString();
            if (!mid.isEmpty() && !stream.toObject().value(QStringLiteral("disabled")).toBool())
                mids.append(mid);
        }
    }
    return true;
}

// Stale rooms are passed over, as the running server does not have them. The mutex is held for the
// whole walk, so admissions and changes of rights wait for it.
void MediaRooms::enforce()
{
    const JanusEndpoint endpoint = m_server.endpoint();
    if (!endpoint.running)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
        if (!it.value().secret.isEmpty() && it.value().generation == endpoint.generation)
            enforceLocked(it.key(), it.value(), endpoint.port);
    }
}

} // namespace LocalService
