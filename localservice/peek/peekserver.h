#pragma once

#include <QHash>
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

// The supervision peek service: a peeker connects, names the hosts it watches, and gets a
// generated picture of each host whose class runs (colour of the uid, the uid, a moving
// clock), a few times a second; a host whose class ends is reported stopped.
class PeekServer : public QObject {
    Q_OBJECT
public:
    // roomOfHost: the room of the running class the uid hosts, 0 when none.
    explicit PeekServer(std::function<quint32(quint32 uid)> roomOfHost, QObject* parent = nullptr);
    ~PeekServer() override;

    bool listen(const QString& host, quint16 port);
    quint16 port() const;
    void setFrameInterval(int ms) { m_timer.setInterval(ms); }
    // Stops listening and drops every peeker (a service going away).
    void close();

    // The I420 picture of a host at a moment (320 x 240), as the peeker receives it.
    static QByteArray pictureOf(quint32 uid, qint64 msecsSinceEpoch, int* width, int* height);

signals:
    void logLine(QString line);

private:
    struct Peer;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void sendPictures();
    void sendPicturesTo(Peer& peer);

    std::function<quint32(quint32)> m_roomOfHost;
    QTcpServer* m_server = nullptr;
    QTimer m_timer;
    QHash<QTcpSocket*, std::shared_ptr<Peer>> m_peers;
};

} // namespace LocalService
