#pragma once

// One connection of the push channel: the socket, the bytes not yet cut into
// frames and a count of what was written. Its owner decides when to read, so
// a peer can serve connections in the order it chooses.

#include "localservice/push/pushcodec.h"

#include <QMap>
#include <QPointer>
#include <QTcpSocket>



namespace LocalService::Push {

class PushConnection {
public:
    // Takes the socket over; it goes with the connection.
    explicit PushConnection(QTcpSocket* socket);
    ~PushConnection();
    PushConnection(const PushConnection&) = delete;
    PushConnection& operator=(const PushConnection&) = delete;

    QTcpSocket* socket() const { return m_socket.data(); }
    // Connected, and not closed for writing by us.
    bool isOpen() const;
    bool isGone() const;

    // Reads what the socket holds and cuts whole frames. False when the
    // stream is broken; the bytes after the fault are dropped.
    bool readFrames(QList<Frame>* frames, quint32 maxLength = kMaxFrameLength);

    // Nothing goes out once the connection is closed for writing.
    void send(const QByteArray& bytes);
    // Bytes handed to the socket so far.
    qint64 bytesSent() const { return m_sent; }
    // Bytes the socket has not taken yet.
    qint64 bytesWaiting() const;

    // Everything written goes out, then the write half closes; reads go on.
    void closeGracefully();
    // A reset instead of an orderly close.
    void closeHard();

private:
    QPointer<QTcpSocket> m_socket;
    QByteArray m_inbox;
    qint64 m_sent = 0;
    bool m_halfClosed = false;
};

// Messages of the acknowledged channels, kept under their sequence numbers
// until acknowledged, at most `limit` of them (the oldest goes first).
class ReliableOutbox {
public:
    explicit ReliableOutbox(int limit = 1000) : m_limit(limit) {}

    // The sequence number the message got.
    quint32 add(quint16 msgid, quint16 channel, const QByteArray& body);
    void acknowledge(quint32 seq) { m_kept.remove(seq); }
    void setNextSeq(quint32 seq) { m_nextSeq = seq; }
    // Where a resumed stream starts: the oldest unacknowledged message, else the next one.
    quint32 resumeSeq() const { return m_kept.isEmpty() ? m_nextSeq : m_kept.firstKey(); }
    int size() const { return m_kept.size(); }
    // The frame of one kept message, and of all of them in order.
    QByteArray frameOf(quint32 seq, quint32 uid) const;
    QByteArray frames(quint32 uid) const;

private:
    struct Kept {
        quint16 msgid = 0;
        quint16 channel = 0;
        QByteArray body;
    };

    int m_limit;
    quint32 m_nextSeq = 1;
    QMap<quint32, Kept> m_kept;
};

} // namespace LocalService::Push
