#pragma once

#include "sdk/orvix/eventthread.h"
#include "sdk/orvix/mediaengine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace OrvixSdk {
class PeekFrameDecoder;
}

namespace LocalService {

// The supervision peek service: a peeker connects with the ticket of its supervisor's sign-in,
// names the hosts it watches (one page of classes), and gets the small picture each host's camera sends to its class's media room, a
// few times a second; a host whose class sends none yet gets a plain picture now and then, and
// a host whose class ends is reported stopped. The service receives the small pictures of the
// hosts some peeker watches now, at most kMaxWatchedPerPeeker of each peeker's and kMaxWatched
// in all, and lets go of a host's as soon as no peeker watches it.
class PeekServer : public QObject {
    Q_OBJECT
public:
    // roomOfHost: the room of the running class the uid hosts, 0 when none.
    explicit PeekServer(std::function<quint32(quint32 uid)> roomOfHost, QObject* parent = nullptr);
    ~PeekServer() override;

    // Receives the small picture of host `uid` in class `room`: each decoded picture (I420,
    // planes packed) goes to `sink`, on any thread, until the handle returned is let go. Null
    // when the class has no media to receive from now.
    using PictureSource
        = std::function<std::shared_ptr<void>(quint32 uid, quint32 room, OrvixSdk::PictureSink sink)>;
    void setPictureSource(PictureSource source);

    // Whether a hello's self id and ticket are a supervisor's sign-in that may peek now; asked
    // at the hello and again at every round of pictures, so a peeker whose sign-in ended is
    // let go. Without it, no peeker is let in.
    using Admission = std::function<bool(quint32 selfId, const std::string& ticket)>;
    void setAdmission(Admission admission) { m_admission = std::move(admission); }

    bool listen(const QString& host, quint16 port);
    quint16 port() const;
    // How often pictures go out; a plain picture is sent again after four of these, and in
    // place of a host's small picture when none came for 25 of them (its camera stopped).
    void setFrameInterval(int ms) { m_timer.setInterval(ms); }
    // Stops listening and drops every peeker (a service going away).
    void close();

    // The hosts whose small pictures are received now.
    QList<quint32> watchedHosts() const;

    // The plain I420 picture of a host whose class sends no picture (kThumbnailWidth x
    // kThumbnailHeight): the colour of the uid and nothing else.
    static QByteArray pictureOf(quint32 uid, int* width, int* height);

    static constexpr int kMaxWatchedPerPeeker = 100;
    static constexpr int kMaxWatched = 200;
    // Connections at once; at the cap a new one takes the place of the oldest without a hello.
    static constexpr int kMaxPeers = 256;
    // A connection that sent no hello within this long is let go.
    static constexpr int kHelloWaitMs = 5000;

    // A class whose media could not be had is asked again after this long.
    static constexpr int kRetryMs = 3000;

signals:
    void logLine(QString line);

private:
    struct Peer;
    struct Latest;
    struct Watch {
        quint32 room = 0;
        std::shared_ptr<void> handle;
        std::shared_ptr<Latest> latest;
        qint64 triedAtMs = 0;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void sendPictures();
    void sendPicturesTo(Peer& peer);
    // Receives what the peekers watch now and lets go of the rest.
    void updateWatches();
    void release(quint32 uid, Watch& watch);
    void dropPeer(QTcpSocket* socket);

    std::function<quint32(quint32)> m_roomOfHost;
    PictureSource m_source;
    Admission m_admission;
    QTcpServer* m_server = nullptr;
    QTimer m_timer;
    QHash<QTcpSocket*, std::shared_ptr<Peer>> m_peers;
    quint64 m_nextOrder = 0;
    QHash<quint32, Watch> m_watched;
    // Letting go of a stream waits for its threads and the media server: done here.
    OrvixSdk::EventThread m_releaser;
};

} // namespace LocalService
