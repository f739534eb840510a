#include "base/zipunpacker.h"

#include "base/logfront.h"
#include "base/updateutility.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <minizip/unzip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VX {

namespace {

constexpr quint32 kHostUnix = 3;
constexpr quint32 kDosFolderBit = 0x10;
constexpr quint32 kEncryptedFlag = 0x1;
constexpr int kReadChunk = 64 * 1024;

// Closes the archive on every way out.
class Archive {
public:
    explicit Archive(const QString& path) : m_file(unzOpen64(QFile::encodeName(path).constData())) {}
    ~Archive()
    {
        if (m_file)
            unzClose(m_file);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return m_file; }

private:
    unzFile m_file;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Close reports late write errors too.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Creates the folders of relative below root one by one, never through a link or a file.
bool makeFolders(const QString& root, const QString& relative)
{
    if (relative.isEmpty())
        return true;
    QString path = root;
    const QStringList components = relative.split(QLatin1Char('/'));
    for (const QString& component : components) {
        path += QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (errno != ENOENT || (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST))
            return false;
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

class Unpacking {
public:
    Unpacking(const QString& root, const ZipUnpacker::Options& options)
        : m_root(root), m_limits(options.limits), m_options(options)
    {
    }

    bool run(unzFile archive, QString* error)
    {
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(archive, &global) != UNZ_OK)
            return fail(error, QStringLiteral("unzGetGlobalInfo64 failed"));
        if (qint64(global.number_entry) > m_limits.maxEntries || qint64(global.number_entry) < 0)
            return fail(error, QStringLiteral("too many entries: %1").arg(global.number_entry));
        if (global.number_entry == 0)
            return true;
        if (unzGoToFirstFile(archive) != UNZ_OK)
            return fail(error, QStringLiteral("first entry unreadable"));
        for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
            if (stopRequested())
                return fail(error, QStringLiteral("stopped"));
            if (!unpackCurrent(archive, error))
                return false;
            if (index + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK)
                return fail(error, QStringLiteral("entry %1 unreadable").arg(index + 1));
        }
        return true;
    }

private:
    static bool fail(QString* error, const QString& text)
    {
        if (error)
            *error = text;
        return false;
    }

    bool unpackCurrent(unzFile archive, QString* error)
    {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(error, QStringLiteral("entry information unreadable"));
        ZipUnpacker::Entry entry;
        entry.name.resize(int(info.size_filename));
        if (unzGetCurrentFileInfo64(archive, &info, entry.name.data(), uLong(entry.name.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(error, QStringLiteral("entry name unreadable"));
        entry.versionMadeBy = quint32(info.version);
        entry.externalAttributes = quint32(info.external_fa);
        entry.uncompressedSize = quint64(info.uncompressed_size);

        QString relative;
        QString reason;
        const ZipUnpacker::EntryType type =
            ZipUnpacker::CheckEntry(entry, &relative, &reason, m_options.backslashSeparates);
        if (type == ZipUnpacker::EntryType::Refused)
            return fail(error, reason);
        if (type == ZipUnpacker::EntryType::Folder) {
            if (!makeFolders(m_root, relative))
                return fail(error, QStringLiteral("folder cannot be made: ") + relative);
            return true;
        }
        if (info.flag & kEncryptedFlag)
            return fail(error, QStringLiteral("encrypted entry: ") + relative);
        if (entry.uncompressedSize > quint64(m_limits.maxBytes - m_written))
            return fail(error, QStringLiteral("size limit passed by ") + relative);
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !makeFolders(m_root, relative.left(slash)))
            return fail(error, QStringLiteral("folder cannot be made for ") + relative);
        return writeFile(archive, entry, relative, error);
    }

    bool writeFile(unzFile archive, const ZipUnpacker::Entry& entry, const QString& relative,
                   QString* error)
    {
        const QByteArray target = QFile::encodeName(m_root + QLatin1Char('/') + relative);
        struct stat existing {};
        if (::lstat(target.constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
            return fail(error, QStringLiteral("not a file in the target: ") + relative);
        Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0)
            return fail(error, QStringLiteral("cannot write %1: %2").arg(relative, QString::fromLocal8Bit(strerror(errno))));
        if (unzOpenCurrentFile(archive) != UNZ_OK)
            return fail(error, QStringLiteral("entry data unreadable: ") + relative);
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        quint64 written = 0;
        for (;;) {
            if (stopRequested()) {
                unzCloseCurrentFile(archive);
                return fail(error, QStringLiteral("stopped while writing ") + relative);
            }
            const int count = unzReadCurrentFile(archive, chunk.data(), unsigned(chunk.size()));
            if (count < 0) {
                unzCloseCurrentFile(archive);
                return fail(error, QStringLiteral("entry data unreadable: ") + relative);
            }
            if (count == 0)
                break;
            written += quint64(count);
            // The header's size is not trusted: what is written counts.
            if (written > entry.uncompressedSize || qint64(written) > m_limits.maxBytes - m_written) {
                unzCloseCurrentFile(archive);
                return fail(error, QStringLiteral("entry larger than announced: ") + relative);
            }
            if (!writeAll(out.get(), chunk.constData(), count)) {
                unzCloseCurrentFile(archive);
                return fail(error, QStringLiteral("cannot write ") + relative);
            }
        }
        // The CRC is only checked by minizip once the announced size was read.
        if (written != entry.uncompressedSize) {
            unzCloseCurrentFile(archive);
            return fail(error, QStringLiteral("entry shorter than announced: ") + relative);
        }
        if (unzCloseCurrentFile(archive) != UNZ_OK)
            return fail(error, QStringLiteral("CRC mismatch in ") + relative);
        m_written += qint64(written);
        const int permissions = ZipUnpacker::UnixPermissions(entry);
        if (permissions != 0 && ::fchmod(out.get(), mode_t(permissions | S_IRUSR | S_IWUSR)) != 0)
            return fail(error, QStringLiteral("cannot set permissions of ") + relative);
        if (!out.close())
            return fail(error, QStringLiteral("cannot write ") + relative);
        return true;
    }

    bool stopRequested() const { return m_options.stopRequested && m_options.stopRequested(); }

    const QString m_root;
    const ZipLimits m_limits;
    const ZipUnpacker::Options& m_options;
    qint64 m_written = 0;
};

// minizip opens no archive without entries: one that is only its end record.
bool isEmptyArchive(const QString& path)
{
    constexpr qint64 kEndRecordSize = 22;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kEndRecordSize || file.size() > kEndRecordSize + 0xFFFF)
        return false;
    const QByteArray bytes = file.readAll();
    const auto number = [&bytes](int at) {
        return int(uchar(bytes.at(at))) | (int(uchar(bytes.at(at + 1))) << 8);
    };
    return bytes.startsWith(QByteArrayLiteral("PK\x05\x06")) && number(8) == 0 && number(10) == 0
        && number(20) == bytes.size() - kEndRecordSize;
}

} // namespace

ZipUnpacker::EntryType ZipUnpacker::CheckEntry(const Entry& entry, QString* relativePath, QString* reason,
                                               bool backslashSeparates)
{
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return EntryType::Refused;
    };
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    QString name = QTextCodec::codecForName("UTF-8")->toUnicode(entry.name.constData(), entry.name.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return refuse(QStringLiteral("entry name is not UTF-8"));
    if (backslashSeparates)
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool madeOnUnix = (entry.versionMadeBy >> 8) == kHostUnix;
    const quint32 mode = entry.externalAttributes >> 16;
    if (madeOnUnix && mode != 0) {
        const quint32 kind = mode & S_IFMT;
        if (kind == S_IFLNK)
            return refuse(QStringLiteral("link entry: ") + name);
        if (kind != 0 && kind != S_IFREG && kind != S_IFDIR)
            return refuse(QStringLiteral("special file entry: ") + name);
    }
    const bool folder = name.endsWith(QLatin1Char('/')) || (entry.externalAttributes & kDosFolderBit);
    const QString path = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    if (!IsSafeRelativePath(path))
        return refuse(QStringLiteral("entry name refused: ") + name);
    if (relativePath)
        *relativePath = path;
    return folder ? EntryType::Folder : EntryType::File;
}

int ZipUnpacker::UnixPermissions(const Entry& entry)
{
    if ((entry.versionMadeBy >> 8) != kHostUnix)
        return 0;
    return int((entry.externalAttributes >> 16) & 0777);
}

bool ZipUnpacker::Unpack(const QString& zipPath, const QString& targetDir, const ZipLimits& limits,
                         QString* error)
{
    Options options;
    options.limits = limits;
    return Unpack(zipPath, targetDir, options, error);
}

bool ZipUnpacker::Unpack(const QString& zipPath, const QString& targetDir, const Options& options, QString* error)
{
    QString reason;
    bool ok = false;
    {
        Archive archive(zipPath);
        if (!archive.get() && isEmptyArchive(zipPath)) {
            ok = QDir().mkpath(targetDir);
            if (!ok)
                reason = QStringLiteral("target folder cannot be made");
        } else if (!archive.get()) {
            reason = QStringLiteral("unzOpen file failed");
        } else if (!QDir().mkpath(targetDir)) {
            reason = QStringLiteral("target folder cannot be made");
        } else {
            Unpacking unpacking(QDir(targetDir).absolutePath(), options);
            ok = unpacking.run(archive.get(), &reason);
            // Hidden entries too; links are removed as links.
            if (!ok)
                QDir(targetDir).removeRecursively();
        }
    }
    if (!ok) {
        VXLOG_CRITICAL("zip not unpacked", zipPath, reason);
        if (error)
            *error = reason;
    }
    return ok;
}

} // namespace VX
