#include "localservice/push/pushcodec.h"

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
    return u32(quint32(12 + body.size())) + u16(msgid) + u16(channel) + u32(uid) + u32(seq) + body;
}

bool takeFrames(QByteArray& buffer, QList<Frame>* frames)
{
    int offset = 0;
    bool ok = true;
    while (buffer.size() - offset >= 4) {
        const char* p = buffer.constData() + offset;
        const quint32 length = qFromBigEndian<quint32>(p);
        if (length < 12 || length > kMaxFrameLength) {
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
    buffer.remove(0, offset);
    return ok;
}

} // namespace LocalService::Push
