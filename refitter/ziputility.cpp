/*
 * Derives the target folder from the package path, hands both to the unpacker with the caller's
 * limits, and reports an unpacking failure in the log and as false.
 */
#include "refitter/ziputility.h"

#include "base/logfront.h"

#include <QFileInfo>

namespace VX {

bool zipUncompress(QString zipPath, QString& outDir, const ZipLimits& limits)
{
    const QFileInfo info(zipPath);
    if (!info.isFile() || info.suffix().toLower() != QLatin1String("zip"))
        return false;
    const QString folder = zipPath.left(zipPath.lastIndexOf(QLatin1Char('.')));
    // "x/.zip" would unpack into x itself.
    if (info.completeBaseName().isEmpty() || folder.endsWith(QLatin1Char('/')))
        return false;
    // Set before unpacking, so outDir names the folder even when Unpack fails.
    outDir = folder;
    QString error;
    if (!ZipUnpacker::Unpack(zipPath, outDir, limits, &error)) {
        qCritical().noquote() << error;
        return false;
    }
    return true;
}

} // namespace VX
