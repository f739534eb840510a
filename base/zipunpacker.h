#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace VX {

// Caps on what one archive may unpack; tests lower them.
struct ZipLimits {
    qint64 maxEntries = 65536;
    qint64 maxBytes = Q_INT64_C(4) * 1024 * 1024 * 1024;
};

// Unpacks zip archives (update packages, courseware packages) into one folder. Every entry
// passes CheckEntry first; one bad entry fails the whole archive.
class ZipUnpacker {
public:
    ZipUnpacker() = delete;

    // What the central directory says about one entry.
    struct Entry {
        QByteArray name;                // raw bytes, read whole
        bool nameMarkedUtf8 = false;    // flag bit 11 or Info-ZIP's Unicode path field
        quint32 versionMadeBy = 0;      // high byte: host system (3 = Unix)
        quint32 externalAttributes = 0; // Unix mode in the high 16 bits when made on Unix
        quint64 uncompressedSize = 0;
    };

    enum class EntryType { Refused, Folder, File };

    // How an archive is read. The defaults are the strict ones of update packages.
    struct Options {
        ZipLimits limits;
        // "\" separates folders, as in packages made by Windows tools.
        bool backslashSeparates = false;
        // Asked before every chunk; true ends the unpacking as a failure.
        std::function<bool()> stopRequested;
    };

    // Folder when the name ends with "/" or the DOS folder bit 0x10 is set. A name not marked
    // UTF-8 that is not valid UTF-8 is read as GBK, else as CP437. Refused: a name marked
    // UTF-8 that is not, absolute, with a drive letter, "." or ".." or empty components,
    // backslashes (unless they separate folders) or control characters; links and other
    // special files. relativePath gets the checked path without a trailing "/".
    static EntryType CheckEntry(const Entry& entry, QString* relativePath, QString* reason,
                                bool backslashSeparates = false);

    // The rwx bits an entry made on Unix carries (0 when it carries none).
    static int UnixPermissions(const Entry& entry);

    // Unpacks every entry below targetDir, which is created when missing (read with libzip:
    // Zip64, deflate, bzip2). False for an archive that cannot be read, a refused entry, an
    // encrypted entry or a compression method libzip lacks, a CRC or size mismatch, a write
    // error or a limit passed; targetDir is then removed.
    static bool Unpack(const QString& zipPath, const QString& targetDir,
                       const ZipLimits& limits = ZipLimits(), QString* error = nullptr);
    static bool Unpack(const QString& zipPath, const QString& targetDir, const Options& options,
                       QString* error = nullptr);
};

} // namespace VX
