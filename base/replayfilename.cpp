/*
 * Chooses between a readable and a hashed file name for a course id, without touching the disk.
 */
#include "base/replayfilename.h"

#include <QCryptographicHash>

namespace VX {

namespace {

constexpr int kMaxPlainIdLength = 64;

bool isPlainId(const QString& id)
{
    // An empty id is hashed as well, so it still gets a name.
    if (id.isEmpty() || id.size() > kMaxPlainIdLength)
        return false;
    for (const QChar c : id) {
        // Plain ASCII ranges, so "é" counts as not plain.
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QString replayFileName(const QString& courseId)
{
    if (isPlainId(courseId))
        return courseId + QStringLiteral(".rec");
    const QByteArray digest = QCryptographicHash::hash(courseId.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest) + QStringLiteral(".rec");
}

} // namespace VX
