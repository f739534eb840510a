/*
 * Serves small I420 pictures to TCP clients that open with a hello naming the hosts they want. The
 * peer and watch tables have no lock and belong to the object's own thread; decoded pictures
 * arrive on a source's thread and cross over through the mutex in Latest. updateWatches() turns
 * the peers' host lists into open streams, and sendPicturesTo() sends a stream's newest picture or
 * a plain one, skipping what the peer's own record says it has. A timer round drops peers first,
 * then refreshes the watches, then sends, so a peeker whose sign-in ended gets nothing more.
 */
#include "localservice/peek/peekserver.h"

#include "sdk/orvix/peekframe.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace LocalService {

namespace {

// Compared with the socket's unsent bytes before each picture, so the queue can pass this by one
// picture. Once it is passed, the remaining hosts of that peeker wait for a later round.
constexpr qint64 kMaxWaitingBytes = 4 * 1024 * 1024;
// A plain picture goes out again after this many frame intervals.
constexpr int kPlainRepeatIntervals = 4;
// A host whose small layer brought nothing for this many frame intervals is shown plain.
constexpr int kGoneIntervals = 25;
// The hello's answers: a hello not of this protocol, and a peeker not let in.
constexpr uint32_t kBadHello = 1;
// Sent only when the hello itself was well formed; an admitted peeker is answered with 0.
constexpr uint32_t kNotAdmitted = 2;

} // namespace

// The newest small picture of a host, written by the stream's thread.
struct PeekServer::Latest {
    std::mutex mutex;
    std::string i420;
    int width = 0;
    int height = 0;
    // Being unique across hosts and streams, a reopened stream cannot repeat a number that a peer
    // noted in sentSerial for the stream before it.
    quint64 serial = 0; // 0 until the first picture; unique among all hosts' pictures
    std::chrono::steady_clock::time_point at; // when it came
    bool refused = false; // a picture larger than the small layer came
    bool refusalLogged = false;
};

// What one connection asked for and what it was already sent. The three hashes are the peer's
// memory of its pictures: a flush empties them, and a stopped class takes its host out of all
// three. The id and ticket are kept because admission is asked again at each round.
struct PeekServer::Peer {
    QTcpSocket* socket = nullptr;
    std::unique_ptr<OrvixSdk::PeekFrameDecoder> decoder;
    bool greeted = false;
    quint32 selfId = 0;
    std::string ticket;
    QVector<quint32> hosts;
    QHash<quint32, quint32> roomsShown; // host -> room of the pictures sent
    QHash<quint32, quint64> sentSerial; // host -> serial of the small picture sent last
    QHash<quint32, qint64> plainAtMs; // host -> when a plain picture went last
    std::chrono::steady_clock::time_point since; // when it connected
    quint64 order = 0;                            // order of connecting
};

// The timer gets its interval here but runs only after listen() succeeds. The releaser starts now
// because a watch may have to be let go at any time after this.
PeekServer::PeekServer(std::function<quint32(quint32)> roomOfHost, QObject* parent)
    : QObject(parent)
    , m_roomOfHost(std::move(roomOfHost))
    , m_server(new QTcpServer(this))
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &PeekServer::sendPictures);
    connect(m_server, &QTcpServer::newConnection, this, &PeekServer::onNewConnection);
    m_releaser.start();
}

PeekServer::~PeekServer()
{
    // Cutting the signals first keeps the disconnected handlers from touching m_peers and
    // m_watched while the object is being torn down.
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        it.key()->disconnect(this);
    // The handles are handed over while the releaser still runs, so this has to stay before
    // stop().
    for (auto it = m_watched.begin(); it != m_watched.end(); ++it)
        release(it.key(), it.value());
    m_watched.clear();
    m_releaser.stop();
}

void PeekServer::setPictureSource(PictureSource source)
{
    m_source = std::move(source);
    // Peekers that connected before there was a source get their streams opened now. Streams
    // already open from an earlier source stay until their host is no longer wanted or changes
    // room.
    updateWatches();
}

bool PeekServer::listen(const QString& host, quint16 port)
{
    if (!m_server->listen(QHostAddress(host), port))
        return false;
    m_timer.start();
    return true;
}

void PeekServer::close()
{
    m_timer.stop();
    m_server->close();
    // The socket list is copied and the table emptied before any abort. With no peers left, the
    // single updateWatches() at the end finds nothing wanted and lets every stream go.
    const QList<QTcpSocket*> sockets = m_peers.keys();
    m_peers.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    updateWatches();
}

quint16 PeekServer::port() const
{
    return m_server->serverPort();
}

QList<quint32> PeekServer::watchedHosts() const
{
    QList<quint32> hosts;
    for (auto it = m_watched.begin(); it != m_watched.end(); ++it) {
        // An entry without a handle is a failed attempt waiting for its retry time, not a stream
        // being received.
        if (it.value().handle)
            hosts.append(it.key());
    }
    return hosts;
}

// Returns the Y, U and V planes packed one after another, with an even brightness of 110. U and V
// are points on a circle of radius 40 around 128, so they stay within 88 to 168. For uid 1 the
// product modulo 360 is 241 degrees, which gives U = 128 - 19 = 109 and V = 128 - 35 = 93.
QByteArray PeekServer::pictureOf(quint32 uid, int* width, int* height)
{
    *width = OrvixSdk::kThumbnailWidth;
    *height = OrvixSdk::kThumbnailHeight;
    const int lumaSize = *width * *height;
    const int chromaSize = lumaSize / 4;
    // The colour of the uid: a hue from its bits, as U and V around the grey middle.
    const double hue = double((uid * 2654435761u) % 360u) * M_PI / 180.0;
    QByteArray picture(lumaSize, char(110));
    picture.append(QByteArray(chromaSize, char(128 + int(std::lround(40 * std::cos(hue))))));
    picture.append(QByteArray(chromaSize, char(128 + int(std::lround(40 * std::sin(hue))))));
    return picture;
}

// The signals are cut before abort(), which would otherwise run the disconnected handler. No
// watches are refreshed here: a peer without its hello contributes none, and a caller dropping a
// greeted one would have to call updateWatches() itself.
void PeekServer::dropPeer(QTcpSocket* socket)
{
    m_peers.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void PeekServer::onNewConnection()
{
    // Takes all connections that are waiting, as several may have queued up by the time this runs.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_peers.size() >= kMaxPeers) {
            // The oldest connection still without its hello makes room; peekers let in stay.
            QTcpSocket* oldest = nullptr;
            quint64 oldestOrder = 0;
            for (const std::shared_ptr<Peer>& peer : qAsConst(m_peers)) {
                if (!peer->greeted && (!oldest || peer->order < oldestOrder)) {
                    oldest = peer->socket;
                    oldestOrder = peer->order;
                }
            }
            // With all places held by greeted peers nobody is pushed out, and the newcomer is the
            // one turned away.
            if (!oldest) {
                emit logLine(QStringLiteral("peek: connection refused, %1 peekers in").arg(m_peers.size()));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            emit logLine(QStringLiteral("peek: a connection without its hello let go at the cap of %1").arg(kMaxPeers));
            dropPeer(oldest);
        }
        auto peer = std::make_shared<Peer>();
        peer->socket = socket;
        peer->since = std::chrono::steady_clock::now();
        peer->order = ++m_nextOrder;
        peer->decoder = std::make_unique<OrvixSdk::PeekFrameDecoder>(OrvixSdk::PeekDirection::ToService);
        m_peers.insert(socket, peer);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Runs when the other side leaves and also when onReadyRead() aborts the socket. Only a
        // greeted peer can have caused watches, so the others need no refresh. The socket is still
        // emitting this signal, hence deleteLater().
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const std::shared_ptr<Peer> gone = m_peers.take(socket);
            socket->deleteLater();
            if (gone && gone->greeted)
                updateWatches();
        });
    }
}

void PeekServer::onReadyRead(QTcpSocket* socket)
{
    // The copied pointer keeps the Peer alive to the end of this call, even when abort() below
    // runs the disconnected handler and takes it out of m_peers.
    const std::shared_ptr<Peer> peer = m_peers.value(socket);
    if (!peer)
        return;
    const QByteArray bytes = socket->readAll();
    if (!peer->decoder->feed(bytes.constData(), size_t(bytes.size()))) {
        emit logLine(QStringLiteral("peek: %1, connection closed").arg(QString::fromStdString(peer->decoder->error())));
        socket->abort();
        return;
    }
    OrvixSdk::PeekFrame frame;
    // One read can complete several frames, so the decoder is emptied. The first frame has to be
    // the hello; those after it have to be host lists.
    while (peer->decoder->next(&frame)) {
        if (!peer->greeted) {
            OrvixSdk::PeekHello hello;
            const bool ok = OrvixSdk::decodePeekHello(frame, &hello) && hello.magic == OrvixSdk::kPeekProtocolMagic
                            && hello.version == OrvixSdk::kPeekProtocolVersion;
            // Admission is not asked about a malformed hello, and with no admission set nobody
            // gets in.
            const bool admitted = ok && m_admission && m_admission(hello.selfId, hello.ticket);
            const std::string answer = OrvixSdk::encodePeekHelloAnswer(admitted ? 0 : (ok ? kNotAdmitted : kBadHello));
            socket->write(answer.data(), qint64(answer.size()));
            if (!admitted) {
                emit logLine(ok ? QStringLiteral("peek: peeker %1 not let in, connection closed").arg(hello.selfId)
                                : QStringLiteral("peek: bad hello, connection closed"));
                // Unlike abort(), this lets the answer just written go out before the connection
                // closes.
                socket->disconnectFromHost();
                return;
            }
            peer->greeted = true;
            peer->selfId = hello.selfId;
            peer->ticket = hello.ticket;
            peer->hosts = QVector<quint32>(hello.uids.begin(), hello.uids.end());
            emit logLine(QStringLiteral("peek: peeker %1 watches %2 host(s)").arg(hello.selfId).arg(peer->hosts.size()));
            // Streams are asked for before the first pictures go out. A stream opened just now has
            // usually decoded nothing yet, so the first picture of its host tends to be a plain
            // one.
            updateWatches();
            sendPicturesTo(*peer);
            continue;
        }
        OrvixSdk::PeekUsers users;
        if (!OrvixSdk::decodePeekUsers(frame, &users)) {
            emit logLine(QStringLiteral("peek: bad frame, connection closed"));
            socket->abort();
            return;
        }
        // The new list replaces the old one whole. Without a flush its pictures go out with the
        // next timer round, and pictures already sent are not repeated.
        peer->hosts = QVector<quint32>(users.uids.begin(), users.uids.end());
        updateWatches();
        if (users.flush) {
            // With the record forgotten, the current picture of each running host goes out again
            // at once, even if it has not changed.
            peer->roomsShown.clear();
            peer->sentSerial.clear();
            peer->plainAtMs.clear();
            sendPicturesTo(*peer);
        }
    }
}

// Works in three steps: collect the wanted hosts with their rooms, let go of streams no longer
// wanted, then open the missing ones. Letting go comes first so that a host whose room changed
// gets a fresh entry, which is opened without waiting for the retry time.
void PeekServer::updateWatches()
{
    // What the peekers watch now, each peeker's first hosts whose class runs.
    QHash<quint32, quint32> wanted;
    for (const std::shared_ptr<Peer>& peer : qAsConst(m_peers)) {
        if (!peer->greeted)
            continue;
        int taken = 0;
        for (quint32 uid : qAsConst(peer->hosts)) {
            // Hosts without a running class do not use up a peeker's share, and a host wanted by
            // two peekers counts once in the total. With three peekers of 100 different running
            // hosts each, whichever comes third in the hash gets no streams, and its hosts are
            // shown plain.
            if (taken >= kMaxWatchedPerPeeker || wanted.size() >= kMaxWatched)
                break;
            const quint32 room = m_roomOfHost ? m_roomOfHost(uid) : 0;
            if (room == 0)
                continue;
            ++taken;
            wanted.insert(uid, room);
        }
    }
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        // A host nobody wants yields 0 here. That never equals a stored room, since entries are
        // made only for rooms other than 0, so this one test covers both an unwanted host and a
        // changed room.
        if (wanted.value(it.key()) != it.value().room) {
            release(it.key(), it.value());
            it = m_watched.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_source)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        Watch& watch = m_watched[it.key()];
        // The time is noted before the source is asked, so a null answer is not asked for again on
        // each round. At the default 200 ms interval that means about one try in 15 rounds.
        if (watch.handle || (watch.triedAtMs != 0 && now - watch.triedAtMs < kRetryMs))
            continue;
        watch.room = it.value();
        watch.triedAtMs = now;
        auto latest = std::make_shared<Latest>();
        // The sink may run on any thread, so it touches nothing but its Latest. It shares
        // ownership of it, so a picture that arrives after the watch was let go still lands in
        // valid memory.
        watch.handle = m_source(it.key(), it.value(), [latest](int width, int height, const uint8_t* i420, size_t size) {
            std::lock_guard<std::mutex> lock(latest->mutex);
            // Only the small layer is taken: anything larger is not what the host should send.
            if (width <= 0 || height <= 0 || width > OrvixSdk::kThumbnailWidth || height > OrvixSdk::kThumbnailHeight
                || size < size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2)) {
                latest->refused = true;
                return;
            }
            static std::atomic<quint64> serials{0};
            latest->i420.assign(reinterpret_cast<const char*>(i420), size);
            latest->width = width;
            latest->height = height;
            // Counts from 1, which leaves 0 to mean that no picture has come.
            latest->serial = ++serials;
            latest->at = std::chrono::steady_clock::now();
        });
        // On a null handle the entry stays, with its room and time but no Latest, to hold back the
        // next try.
        if (watch.handle) {
            watch.latest = latest;
            emit logLine(QStringLiteral("peek: receiving the small picture of host %1 in room %2").arg(it.key()).arg(it.value()));
        }
    }
}

// Moving the handle out leaves the watch empty, so a second call does nothing. If the releaser
// does not take the job, the handle is let go on the calling thread.
void PeekServer::release(quint32 uid, Watch& watch)
{
    if (!watch.handle)
        return;
    emit logLine(QStringLiteral("peek: let go of the small picture of host %1 in room %2").arg(uid).arg(watch.room));
    std::shared_ptr<void> handle = std::move(watch.handle);
    if (!m_releaser.post([handle]() mutable { handle.reset(); }))
        handle.reset();
}

void PeekServer::sendPictures()
{
    // A peeker whose sign-in ended, or that may no longer peek, goes before anything is sent.
    QList<QTcpSocket*> ended;
    QList<QTcpSocket*> silent;
    const auto helloDue = std::chrono::steady_clock::now() - std::chrono::milliseconds(kHelloWaitMs);
    for (const std::shared_ptr<Peer>& peer : qAsConst(m_peers)) {
        // Sockets are only collected in this loop, because dropping one changes the table being
        // walked. Without an admission function, all greeted peers are let go.
        if (peer->greeted && !(m_admission && m_admission(peer->selfId, peer->ticket)))
            ended.append(peer->socket);
        else if (!peer->greeted && peer->since < helloDue)
            silent.append(peer->socket);
    }
    if (!silent.isEmpty())
        emit logLine(QStringLiteral("peek: %1 connection(s) without a hello in %2 ms let go")
                         .arg(silent.size())
                         .arg(kHelloWaitMs));
    for (QTcpSocket* socket : qAsConst(silent))
        dropPeer(socket);
    for (QTcpSocket* socket : qAsConst(ended)) {
        // The id is read from the table, so this line has to come before the removal.
        emit logLine(QStringLiteral("peek: peeker %1 let go, its sign-in ended").arg(m_peers.value(socket)->selfId));
        m_peers.remove(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // Classes start and end, and sources that had no media may have some now.
    updateWatches();
    for (const std::shared_ptr<Peer>& peer : qAsConst(m_peers)) {
        if (peer->greeted)
            sendPicturesTo(*peer);
    }
}

// Each host takes one of three ways: a class that ended is reported once, a fresh stream gives its
// newest picture if this peer lacks it, and otherwise a plain picture goes out at a slower pace.
void PeekServer::sendPicturesTo(Peer& peer)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At the default 200 ms interval a plain picture repeats after 800 ms, and a stream counts as
    // gone after 5 seconds without a picture.
    const qint64 plainRepeatMs = qint64(m_timer.interval()) * kPlainRepeatIntervals;
    const auto gone = std::chrono::milliseconds(qint64(m_timer.interval()) * kGoneIntervals);
    for (quint32 uid : qAsConst(peer.hosts)) {
        const quint32 room = m_roomOfHost ? m_roomOfHost(uid) : 0;
        const quint32 shown = peer.roomsShown.value(uid, 0);
        if (room == 0) {
            // A stop is told only for a host this peer was shown, and forgetting the host
            // afterwards keeps it from being told again each round.
            if (shown != 0) {
                const std::string stopped = OrvixSdk::encodePeekStopped(uid, shown);
                peer.socket->write(stopped.data(), qint64(stopped.size()));
                peer.roomsShown.remove(uid);
                peer.sentSerial.remove(uid);
                peer.plainAtMs.remove(uid);
            }
            continue;
        }
        // A peeker that does not read gets no more pictures until it does.
        if (peer.socket->bytesToWrite() > kMaxWaitingBytes)
            return;
        OrvixSdk::PeekPicture picture;
        picture.uid = uid;
        picture.roomId = room;
        bool real = false;
        const auto watched = m_watched.constFind(uid);
        // The room was asked just now, while the stream may still be one opened for an earlier
        // room; its pictures must not go out under the new room's number.
        if (watched != m_watched.constEnd() && watched->latest && watched->room == room) {
            Latest& latest = *watched->latest;
            std::lock_guard<std::mutex> lock(latest.mutex);
            if (latest.refused && !latest.refusalLogged) {
                latest.refusalLogged = true;
                emit logLine(QStringLiteral("peek: host %1 sends pictures larger than %2x%3 as its small picture; refused")
                                 .arg(uid)
                                 .arg(OrvixSdk::kThumbnailWidth)
                                 .arg(OrvixSdk::kThumbnailHeight));
            }
            // A camera that stopped leaves no still picture behind: the plain one again.
            if (latest.serial != 0 && std::chrono::steady_clock::now() - latest.at < gone) {
                real = true;
                // The stream is alive but has nothing new for this peer, so neither a repeat nor a
                // plain picture is sent.
                if (latest.serial == peer.sentSerial.value(uid))
                    continue;
                peer.sentSerial.insert(uid, latest.serial);
                picture.width = latest.width;
                picture.height = latest.height;
                picture.yStride = latest.width;
                picture.uStride = picture.vStride = (latest.width + 1) / 2;
                // The planes are packed, and odd sizes round up for the chroma. For 5x3 the Y
                // plane has 15 bytes and U and V have 3 * 2 = 6 each, starting at 15 and 21.
                const size_t ySize = size_t(latest.width) * latest.height;
                const size_t cSize = size_t(picture.uStride) * ((latest.height + 1) / 2);
                picture.y.assign(latest.i420, 0, ySize);
                picture.u.assign(latest.i420, ySize, cSize);
                picture.v.assign(latest.i420, ySize + cSize, cSize);
            }
        }
        if (!real) {
            // No picture of the class yet: a plain one, now and then.
            const auto plainAt = peer.plainAtMs.constFind(uid);
            if (plainAt != peer.plainAtMs.constEnd() && now - *plainAt < plainRepeatMs)
                continue;
            peer.plainAtMs.insert(uid, now);
            const QByteArray planes = pictureOf(uid, &picture.width, &picture.height);
            picture.yStride = picture.width;
            picture.uStride = picture.vStride = picture.width / 2;
            const int ySize = picture.width * picture.height;
            const int cSize = ySize / 4;
            picture.y.assign(planes.constData(), size_t(ySize));
            picture.u.assign(planes.constData() + ySize, size_t(cSize));
            picture.v.assign(planes.constData() + ySize + cSize, size_t(cSize));
        }
        const std::string frame = OrvixSdk::encodePeekPicture(picture);
        peer.socket->write(frame.data(), qint64(frame.size()));
        // Noted for plain pictures as well, so that the end of a class that never sent media is
        // still reported.
        peer.roomsShown.insert(uid, room);
    }
}

} // namespace LocalService
