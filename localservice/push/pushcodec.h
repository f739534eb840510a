#pragma once

// The push channel's frame: a 4-byte big-endian length (12 + body), then
// message id (u16), channel (u16), uid (u32), sequence number (u32) and the body.
// Both ends of the local service's push peer and the test peer build and cut
// frames here.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace LocalService::Push {

constexpr quint32 kMaxFrameLength = 1u << 20;

enum ControlId : quint16 {
    Ack = 10, Reconnect = 11, ReconnectAnswer = 12, Heartbeat = 13, HeartbeatAnswer = 14,
    CloseNotice = 15, Hello = 16, HelloAnswer = 17, Login = 100, LoginAnswer = 101, SignOff = 103
};

// 1 plain notice, 2 acknowledged with duplicates dropped, 3 acknowledged and in order.
enum Channel : quint16 { NoticeChannel = 1, ReliableChannel = 2, SequenceChannel = 3 };

struct Frame {
    quint16 msgid = 0;
    quint16 channel = 0;
    quint32 uid = 0;
    quint32 seq = 0;
    QByteArray body;
};

QByteArray u16(quint16 value);
QByteArray u32(quint32 value);
QByteArray encode(quint16 msgid, quint16 channel, quint32 uid, quint32 seq, const QByteArray& body);

// Takes whole frames off the front of `buffer`. False when a length field
// cannot be a frame; the frames before it are still taken, the stream is broken.
// Frames longer than `maxLength` break it too.
bool takeFrames(QByteArray& buffer, QList<Frame>* frames, quint32 maxLength = kMaxFrameLength);

// The sequence number an acknowledgement names: the library's binary form
// (u32 seq, u16 channel) or the job layer's JSON form ("msgdata" holding
// {"channel", "seq"}). False when it names none.
bool acknowledgedSeq(const Frame& ack, quint32* seq);

// The answers of the control messages.
QByteArray helloAnswer(quint32 uid, bool refused);
QByteArray heartbeatAnswer(quint32 uid);
QByteArray reconnectAnswer(quint32 uid, quint32 startSeq);
// The sign-in answer carries its start sequence number twice: in the JSON the
// client's job layer reads and after it, where the library takes it off.
QByteArray loginAnswer(quint32 uid, const QByteArray& body, quint32 startSeq, quint16 channel = NoticeChannel);
QByteArray closeNotice();

} // namespace LocalService::Push
