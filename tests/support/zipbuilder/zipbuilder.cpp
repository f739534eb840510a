/*
 * Writes zip archives entry by entry through minizip, including deliberately inconsistent ones,
 * and lists a folder tree as sorted strings for comparison. The ZipItem factories fill in mode
 * bits and flags, and writeZip turns them into header fields. Ordinary entries are deflated and
 * minizip works out their size and checksum; faulty ones take the raw path, where the caller
 * supplies both.
 */
#include "zipbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>

#include <sys/stat.h>

namespace VX::Test {

namespace {
// The high byte names the host system, 3 for Unix, and the low byte the format version, 20 for
// 2.0.
constexpr uLong kMadeOnUnix = (3u << 8) | 20u;
constexpr uLong kMadeOnDos = 20u;
constexpr uLong kUtf8NameFlag = 0x800;
} // namespace

ZipItem ZipItem::file(const QByteArray& name, const QByteArray& data, int permissions)
{
    ZipItem item;
    item.name = name;
    item.data = data;
    item.unixMode = S_IFREG | permissions;
    return item;
}

ZipItem ZipItem::folder(const QByteArray& name)
{
    ZipItem item;
    item.name = name;
    item.unixMode = S_IFDIR | 0755;
    item.dosFolderBit = true;
    return item;
}

ZipItem ZipItem::link(const QByteArray& name, const QByteArray& target)
{
    ZipItem item;
    item.name = name;
    item.data = target;
    item.unixMode = S_IFLNK | 0777;
    return item;
}

bool writeZip(const QString& path, const ZipItems& items)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        // The Unix mode sits in the upper 16 bits and the DOS attributes in the lowest byte: a
        // folder with 040755 (0x41ED) and the folder bit 0x10 gives 0x41ED0010.
        info.external_fa = (item.unixMode >= 0 ? uLong(item.unixMode) << 16 : 0) | (item.dosFolderBit ? 0x10 : 0);
        const bool raw = item.badCrc || item.announcedSize >= 0;
        const int method = raw ? 0 : Z_DEFLATED;
        if (zipOpenNewFileInZip4_64(zip, item.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_BEST_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                    0, item.unixMode >= 0 ? kMadeOnUnix : kMadeOnDos, kUtf8NameFlag, 0)
            != ZIP_OK) {
            ok = false;
            break;
        }
        if (!item.data.isEmpty()
            && zipWriteInFileInZip(zip, item.data.constData(), unsigned(item.data.size())) != ZIP_OK)
            ok = false;
        if (raw) {
            uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(item.data.constData()), uInt(item.data.size()));
            if (item.badCrc)
                crc ^= 0x5A5A5A5A;
            // Only the uncompressed size is replaced: five bytes of data announced as 1000 are
            // still five stored bytes.
            const qint64 size = item.announcedSize >= 0 ? item.announcedSize : item.data.size();
            // The close call stands before "&& ok" so that the entry is closed even after a failed
            // write.
            ok = zipCloseFileInZipRaw64(zip, ZPOS64_T(size), crc) == ZIP_OK && ok;
        } else {
            ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        }
        if (!ok)
            break;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

QStringList treeOf(const QString& dir)
{
    QStringList tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString root = QDir(dir).absolutePath() + QLatin1Char('/');
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = path.mid(root.size());
        // Links are tested first because isDir follows them, and a link to a folder would be
        // listed as a folder.
        if (info.isSymLink()) {
            tree << relative + QLatin1Char('@');
        } else if (info.isDir()) {
            tree << relative + QLatin1Char('/');
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const bool executable = info.permission(QFile::ExeOwner);
            tree << relative + (executable ? QStringLiteral("*") : QString()) + QLatin1Char('=')
                    + QString::fromUtf8(file.readAll());
        }
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    tree.sort();
    return tree;
}

} // namespace VX::Test
