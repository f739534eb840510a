/*
 * Turns a package of member records into the flat bytes kept in the store and back, and edits or
 * lists its members. A written record has the uid in bytes 0 to 3, the group in byte 4 and the
 * points in bytes 5 and 6; parse reads the same offsets but can step by a longer record.
 */
#include "kevrin/classroomwindow/gadget/pk/pkkvpackage.h"

#include <QtEndian>

namespace VX {

QByteArray PKKVPackage::serialize() const
{
    QByteArray buffer(kBufferLength, '\0');
    int offset = 0;
    for (const PKUserInfo& user : users) {
        // 128 records fill 896 of the 900 bytes; a 129th would end at 903 and is left out.
        if (offset + kRecordLength > kBufferLength)
            break;
        auto* at = reinterpret_cast<uchar*>(buffer.data() + offset);
        qToLittleEndian<quint32>(user.uid, at);
        at[4] = user.group;
        qToLittleEndian<quint16>(user.praise_count, at + 5);
        offset += kRecordLength;
    }
    buffer.truncate(offset);
    return buffer;
}

bool PKKVPackage::addPoint(quint32 uid, PKUserInfo& out)
{
    auto it = users.find(uid);
    if (it == users.end())
        return false;
    it->praise_count = quint16(it->praise_count + 1);
    out = *it;
    return true;
}

bool PKKVPackage::updateUser(const PKUserInfo& info)
{
    auto it = users.find(info.uid);
    if (it == users.end() || it->praise_count == info.praise_count)
        return false;
    *it = info;
    return true;
}

QVector<quint32> PKKVPackage::uidsOfGroup(int group) const
{
    QVector<quint32> uids;
    for (const PKUserInfo& user : users) {
        if (user.group == group)
            uids.append(user.uid);
    }
    return uids;
}

bool PKKVPackage::parse(const QByteArray& bytes, int recordLength, QVector<PKUserInfo>* records, QString* error)
{
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (recordLength <= 0)
        recordLength = kRecordLength;
    if (recordLength < kRecordLength || recordLength > kMaxRecordLength)
        return refuse(QStringLiteral("record length %1 out of range").arg(recordLength));
    // Integer division counts whole records only: 24 bytes at length 7 give 3 records and a rest
    // of 3.
    const int count = bytes.size() / recordLength;
    if (count > kCapacity)
        return refuse(QStringLiteral("%1 records, more than %2").arg(count).arg(kCapacity));
    QVector<PKUserInfo> read;
    read.reserve(count);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (int i = 0; i < count; ++i) {
        // With a record length of 10 the third record starts at byte 20, and the bytes after its
        // first seven are skipped.
        const uchar* at = data + i * recordLength;
        PKUserInfo record;
        record.uid = qFromLittleEndian<quint32>(at);
        record.group = at[4];
        record.praise_count = qFromLittleEndian<quint16>(at + 5);
        read.append(record);
    }
    if (records)
        *records = read;
    // The text is also written on success, empty or naming the rest, so callers must judge failure
    // by the return value.
    if (error) {
        const int rest = bytes.size() - count * recordLength;
        *error = rest ? QStringLiteral("%1 trailing bytes left out").arg(rest) : QString();
    }
    return true;
}

} // namespace VX
