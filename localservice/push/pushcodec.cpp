/*
 * Builds and cuts the push channel's frames without keeping any state. The answer helpers all go
 * through encode(); takeFrames() does the reverse on a receive buffer that the caller keeps
 * between reads, leaving an unfinished frame at its front.
 */
#include "localservice/push/pushcodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace LocalService::Push {

QByteArray u16(quint16 value)
{
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray u32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray encode(quint16 msgid, quint16 channel, quint32 uid, quint32 seq, const QByteArray& body)
{
    // The length does not count its own four bytes: a 4-byte body gives 16, and 20 bytes on the
    // wire.
    return u32(quint32(12 + body.size())) + u16(msgid) + u16(channel) + u32(uid) + u32(seq) + body;
}

bool takeFrames(QByteArray& buffer, QList<Frame>* frames, quint32 maxLength)
{
    int offset = 0;
    bool ok = true;
    while (buffer.size() - offset >= 4) {
        const char* p = buffer.constData() + offset;
        const quint32 length = qFromBigEndian<quint32>(p);
        // Checked before waiting for the rest, so a bad length fails at once. Below 12 the body
        // size would come out negative.
        if (length < 12 || length > maxLength) {
            ok = false;
            break;
        }
        if (quint32(buffer.size() - offset) < length + 4)
            break;
        Frame frame;
        frame.msgid = qFromBigEndian<quint16>(p + 4);
        frame.channel = qFromBigEndian<quint16>(p + 6);
        frame.uid = qFromBigEndian<quint32>(p + 8);
        frame.seq = qFromBigEndian<quint32>(p + 12);
        frame.body = buffer.mid(offset + 16, int(length) - 12);
        frames->append(frame);
        offset += int(length) + 4;
    }
    // On failure the bad length stays at the front, so another call would fail again.
    buffer.remove(0, offset);
    return ok;
}

bool acknowledgedSeq(const Frame& ack, quint32* seq)
{
    const QJsonDocument doc = QJsonDocument::fromJson(ack.body);
    if (doc.isObject()) {
        const QJsonValue data = doc.object().value(QLatin1String("msgdata"));
        // The value of msgdata is a string that holds JSON itself, hence the second parse. A JSON
        // object without a usable number is not tried as binary.
        const QJsonValue named = QJsonDocument::fromJson(data.toString().toUtf8()).object().value(QLatin1String("seq"));
        if (!named.isDouble() || named.toDouble() < 0 || named.toDouble() > 4294967295.0)
            return false;
        *seq = quint32(named.toDouble());
        return true;
    }
    if (ack.body.size() < 4)
        return false;
    *seq = qFromBigEndian<quint32>(ack.body.constData());
    return true;
}

QByteArray helloAnswer(quint32 uid, bool refused)
{
    return encode(HelloAnswer, NoticeChannel, uid, 0, u32(refused ? 1 : 0));
}

QByteArray heartbeatAnswer(quint32 uid)
{
    return encode(HeartbeatAnswer, NoticeChannel, uid, 0, QByteArray());
}

QByteArray reconnectAnswer(quint32 uid, quint32 startSeq)
{
    return encode(ReconnectAnswer, NoticeChannel, uid, 0, u32(0) + u32(startSeq));
}

QByteArray loginAnswer(quint32 uid, const QByteArray& body, quint32 startSeq, quint16 channel)
{
    // The appended number counts as body: 100 bytes of JSON give a length of 116.
    return encode(LoginAnswer, channel, uid, 0, body + u32(startSeq));
}

QByteArray closeNotice()
{
    return encode(CloseNotice, NoticeChannel, 0, 0, QByteArray());
}

} // namespace LocalService::Push
