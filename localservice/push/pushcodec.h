#pragma once

// The push channel's frame: a 4-byte big-endian length (12 + body), then
// message id (u16), channel (u16), uid (u32), sequence number (u32) and the body.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace LocalService::Push {

constexpr quint32 kMaxFrameLength = 1u << 20;

enum ControlId : quint16 {
    Ack = 10, Reconnect = 11, ReconnectAnswer = 12, Heartbeat = 13, HeartbeatAnswer = 14,
    CloseNotice = 15, Hello = 16, HelloAnswer = 17, Login = 100, LoginAnswer = 101
};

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

// Takes whole frames off the front of `buffer`. False when the length field
// cannot be a frame; the stream is broken then.
bool takeFrames(QByteArray& buffer, QList<Frame>* frames);

} // namespace LocalService::Push
