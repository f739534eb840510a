#include "localservice/peek/peekserver.h"

#include "sdk/orvix/peekframe.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>

#include <cmath>

namespace LocalService {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr qint64 kMaxWaitingBytes = 4 * 1024 * 1024;

// 3 x 5 digits, one row of three bits per line.
const unsigned char kDigits[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 2, 0, 2, 0}, // ':'
};

void drawText(QByteArray& y, const QString& text, int x0, int y0, int scale, unsigned char luma)
{
    int x = x0;
    for (QChar c : text) {
        const int glyph = c == ':' ? 10 : (c.isDigit() ? c.digitValue() : -1);
        if (glyph >= 0) {
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col) {
                    if (!(kDigits[glyph][row] & (4 >> col)))
                        continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = x + col * scale + dx;
                            const int py = y0 + row * scale + dy;
                            if (px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                                y[py * kWidth + px] = char(luma);
                        }
                }
        }
        x += 4 * scale;
    }
}

} // namespace

struct PeekServer::Peer {
    QTcpSocket* socket = nullptr;
    std::unique_ptr<OrvixSdk::PeekFrameDecoder> decoder;
    bool greeted = false;
    QVector<quint32> hosts;
    QHash<quint32, quint32> roomsShown; // host -> room of the pictures sent
};

PeekServer::PeekServer(std::function<quint32(quint32)> roomOfHost, QObject* parent)
    : QObject(parent)
    , m_roomOfHost(std::move(roomOfHost))
    , m_server(new QTcpServer(this))
{
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &PeekServer::sendPictures);
    connect(m_server, &QTcpServer::newConnection, this, &PeekServer::onNewConnection);
}

PeekServer::~PeekServer()
{
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        it.key()->disconnect(this);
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
    const QList<QTcpSocket*> sockets = m_peers.keys();
    m_peers.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

quint16 PeekServer::port() const
{
    return m_server->serverPort();
}

QByteArray PeekServer::pictureOf(quint32 uid, qint64 msecs, int* width, int* height)
{
    *width = kWidth;
    *height = kHeight;
    const int chromaSize = (kWidth / 2) * (kHeight / 2);
    // The colour of the uid: a hue from its bits, as U and V around the grey middle.
    const double hue = double((uid * 2654435761u) % 360u) * M_PI / 180.0;
    const auto u = char(128 + int(std::lround(90 * std::cos(hue))));
    const auto v = char(128 + int(std::lround(90 * std::sin(hue))));
    QByteArray picture(kWidth * kHeight, char(110));
    picture.append(QByteArray(chromaSize, u));
    picture.append(QByteArray(chromaSize, v));
    QByteArray luma = picture.left(kWidth * kHeight);
    // A clock hand going round once a minute.
    const double angle = double(msecs % 60000) / 60000.0 * 2 * M_PI;
    for (int r = 0; r < 70; ++r) {
        const int px = kWidth / 2 + int(std::lround(r * std::sin(angle)));
        const int py = kHeight / 2 - int(std::lround(r * std::cos(angle)));
        for (int d = -1; d <= 1; ++d)
            if (px + d >= 0 && px + d < kWidth && py >= 0 && py < kHeight)
                luma[py * kWidth + px + d] = char(235);
    }
    const QTime time = QDateTime::fromMSecsSinceEpoch(msecs).time();
    drawText(luma, time.toString(QStringLiteral("hh:mm:ss")), 12, 12, 4, 235);
    drawText(luma, QString::number(uid), 12, kHeight - 40, 5, 16);
    picture.replace(0, luma.size(), luma);
    return picture;
}

void PeekServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto peer = std::make_shared<Peer>();
        peer->socket = socket;
        peer->decoder = std::make_unique<OrvixSdk::PeekFrameDecoder>(OrvixSdk::PeekDirection::ToService);
        m_peers.insert(socket, peer);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_peers.remove(socket);
            socket->deleteLater();
        });
    }
}

void PeekServer::onReadyRead(QTcpSocket* socket)
{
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
    while (peer->decoder->next(&frame)) {
        if (!peer->greeted) {
            OrvixSdk::PeekHello hello;
            const bool ok = OrvixSdk::decodePeekHello(frame, &hello) && hello.magic == OrvixSdk::kPeekProtocolMagic
                            && hello.version == OrvixSdk::kPeekProtocolVersion;
            const std::string answer = OrvixSdk::encodePeekHelloAnswer(ok ? 0 : 1);
            socket->write(answer.data(), qint64(answer.size()));
            if (!ok) {
                emit logLine(QStringLiteral("peek: bad hello, connection closed"));
                socket->disconnectFromHost();
                return;
            }
            peer->greeted = true;
            peer->hosts = QVector<quint32>(hello.uids.begin(), hello.uids.end());
            emit logLine(QStringLiteral("peek: peeker %1 watches %2 host(s)").arg(hello.selfId).arg(peer->hosts.size()));
            sendPicturesTo(*peer);
            continue;
        }
        OrvixSdk::PeekUsers users;
        if (!OrvixSdk::decodePeekUsers(frame, &users)) {
            emit logLine(QStringLiteral("peek: bad frame, connection closed"));
            socket->abort();
            return;
        }
        peer->hosts = QVector<quint32>(users.uids.begin(), users.uids.end());
        if (users.flush) {
            peer->roomsShown.clear();
            sendPicturesTo(*peer);
        }
    }
}

void PeekServer::sendPictures()
{
    for (const std::shared_ptr<Peer>& peer : qAsConst(m_peers)) {
        if (peer->greeted)
            sendPicturesTo(*peer);
    }
}

void PeekServer::sendPicturesTo(Peer& peer)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (quint32 uid : qAsConst(peer.hosts)) {
        const quint32 room = m_roomOfHost ? m_roomOfHost(uid) : 0;
        const quint32 shown = peer.roomsShown.value(uid, 0);
        if (room == 0) {
            if (shown != 0) {
                const std::string stopped = OrvixSdk::encodePeekStopped(uid, shown);
                peer.socket->write(stopped.data(), qint64(stopped.size()));
                peer.roomsShown.remove(uid);
            }
            continue;
        }
        // A peeker that does not read gets no more pictures until it does.
        if (peer.socket->bytesToWrite() > kMaxWaitingBytes)
            return;
        OrvixSdk::PeekPicture picture;
        picture.uid = uid;
        picture.roomId = room;
        const QByteArray planes = pictureOf(uid, now, &picture.width, &picture.height);
        picture.yStride = picture.width;
        picture.uStride = picture.vStride = picture.width / 2;
        const int ySize = picture.width * picture.height;
        const int cSize = ySize / 4;
        picture.y.assign(planes.constData(), size_t(ySize));
        picture.u.assign(planes.constData() + ySize, size_t(cSize));
        picture.v.assign(planes.constData() + ySize + cSize, size_t(cSize));
        const std::string frame = OrvixSdk::encodePeekPicture(picture);
        peer.socket->write(frame.data(), qint64(frame.size()));
        peer.roomsShown.insert(uid, room);
    }
}

} // namespace LocalService
