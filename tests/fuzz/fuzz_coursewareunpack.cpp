// Courseware package unpacking on arbitrary bytes, read as the courseware cache reads them
// ("\" separates folders) with small caps: it never writes outside its folder, and a
// refused package leaves no folder.

#include "base/fileutility.h"
#include "base/logfront.h"
#include "base/zipunpacker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        VX::setLogMinLevel(VX::LOG_LEVEL_FATAL + 1);
        return true;
    }();
    (void)quiet;
    if (size > 256 * 1024)
        return 0;
    QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QString package = root.filePath(QStringLiteral("p.zip"));
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        return 0;
    file.close();

    VX::ZipUnpacker::Options options;
    options.backslashSeparates = true;
    options.limits.maxEntries = 256;
    options.limits.maxBytes = 8 * 1024 * 1024;
    const QString target = root.filePath(QStringLiteral("unpacked"));
    const bool unpacked = VX::ZipUnpacker::Unpack(package, target, options);

    // Beside the package only the folder of a package that was accepted.
    const QStringList entries = QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList expected = unpacked ? QStringList{QStringLiteral("p.zip"), QStringLiteral("unpacked")}
                                          : QStringList{QStringLiteral("p.zip")};
    if (entries != expected)
        __builtin_trap();
    return 0;
}
