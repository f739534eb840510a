/*
 * Unpacks a zip archive into a folder, one entry after another, within limits on entry count and
 * total bytes. Unpack() opens the archive and hands it to an Unpacking, which has CheckEntry()
 * decode and judge each entry's name and type before it makes folders or writes a file. The first
 * entry that fails ends the run, and the target folder is then removed. The reason travels back as
 * text, is logged, and reaches the caller through the error pointer.
 */
#include "base/zipunpacker.h"

#include "base/logfront.h"
#include "base/updateutility.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VX {

namespace {

// Host number in the upper byte of an entry's version-made-by field. Only with this host are the
// upper 16 bits of the external attributes read as a Unix mode.
constexpr quint32 kHostUnix = 3;
constexpr quint32 kDosFolderBit = 0x10;
constexpr int kReadChunk = 64 * 1024;

// Closes the archive on every way out.
class Archive {
public:
    explicit Archive(const QString& path)
    {
        int code = 0;
        // On failure libzip gives only a number here, which has to be put into a zip_error_t to
        // get its text. The text is copied before zip_error_fini() releases it.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!m_zip) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            m_openError = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
        }
    }
    ~Archive()
    {
        // Discarding fits an archive opened for reading only: there are no changes to write back.
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* get() const { return m_zip; }
    QString openError() const { return m_openError; }

private:
    zip_t* m_zip = nullptr;
    QString m_openError;
};

// Owns the handle of one opened entry, null if opening failed. It must go before the archive it
// reads from, as it does in writeFile(), and it cannot be copied because two owners would close
// the handle twice.
class EntryData {
public:
    EntryData(zip_t* archive, zip_uint64_t index) : m_file(zip_fopen_index(archive, index, 0)) {}
    ~EntryData()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;
    zip_file_t* get() const { return m_file; }

private:
    zip_file_t* m_file;
};

// Owns a file descriptor. The destructor closes it on the failure paths, while the success path
// calls close() to learn the result.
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
        // The member is cleared first, so the destructor does not close the same number again,
        // even when this close fails.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Repeats because write() may take less than it was given: of 65536 bytes it may accept 40000, and
// the next round offers the remaining 25536. A call interrupted by a signal is tried again; any
// other error ends the attempt.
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
        // The path grows by one component per round: for a/b below /t, first /t/a and then /t/a/b
        // is checked or made.
        path += QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        // lstat() reports a link as a link, even one that points to a folder, so the S_ISDIR test
        // turns it down.
        if (::lstat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        // EEXIST is accepted because something else may have made the path since the first
        // lstat(). The second lstat() then checks that what stands there now is a real folder.
        if (errno != ENOENT || (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST))
            return false;
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

// Holds the state of one run: the root folder, the limits and the bytes written so far. The
// options are kept by reference and must outlive the object.
class Unpacking {
public:
    Unpacking(const QString& root, const ZipUnpacker::Options& options)
        : m_root(root), m_limits(options.limits), m_options(options)
    {
    }

    bool run(zip_t* archive, QString* error)
    {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        // A negative count is libzip's sign of an error. An archive with exactly maxEntries
        // entries still passes.
        if (count < 0 || count > m_limits.maxEntries)
            return fail(error, QStringLiteral("too many entries: %1").arg(count));
        for (zip_int64_t index = 0; index < count; ++index) {
            if (stopRequested())
                return fail(error, QStringLiteral("stopped"));
            if (!unpackEntry(archive, zip_uint64_t(index), error))
                return false;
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

    // Checks everything the archive's directory tells about an entry before anything is created
    // for it: name and type, then encryption, compression method and size. A refused entry is not
    // skipped but fails the whole archive.
    bool unpackEntry(zip_t* archive, zip_uint64_t index, QString* error)
    {
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
        zip_stat_t info;
        zip_stat_init(&info);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // libzip marks in info.valid which fields it filled in. The size is required because the
        // limit check and writeFile() both compare against it.
        if (!raw || !strict || zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &info) != 0
            || !(info.valid & ZIP_STAT_SIZE)
            || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return fail(error, QStringLiteral("entry %1 unreadable").arg(index));
        ZipUnpacker::Entry entry;
        entry.name = QByteArray(raw);
        // libzip converts an unmarked name from CP437, so an unchanged name is marked UTF-8
        // (or plain ASCII, which every rule reads alike).
        entry.nameMarkedUtf8 = qstrcmp(raw, strict) == 0;
        // Puts the host number back into the upper byte, where CheckEntry() and UnixPermissions()
        // look for it: 3 becomes 0x0300. The lower byte stays 0 and is not read here.
        entry.versionMadeBy = quint32(system) << 8;
        entry.externalAttributes = attributes;
        entry.uncompressedSize = quint64(info.size);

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
        if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE)
            return fail(error, QStringLiteral("encrypted entry: ") + relative);
        if (!(info.valid & ZIP_STAT_COMP_METHOD) || !zip_compression_method_supported(info.comp_method, 0))
            return fail(error, QStringLiteral("compression method not supported: ") + relative);
        // Compares with what is left instead of adding, since a huge announced size could overflow
        // a sum. With a limit of 100 and 70 written, an entry of 40 is refused because only 30
        // remain.
        if (entry.uncompressedSize > quint64(m_limits.maxBytes - m_written))
            return fail(error, QStringLiteral("size limit passed by ") + relative);
        // An archive may list a file without an entry for its folder, so a/b/c.txt first makes
        // a/b.
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !makeFolders(m_root, relative.left(slash)))
            return fail(error, QStringLiteral("folder cannot be made for ") + relative);
        return writeFile(archive, index, entry, relative, error);
    }

    // Streams one entry into its file in chunks, so memory use does not grow with the entry's
    // size. A failure can leave a partial file behind, which Unpack() removes along with the
    // target folder.
    bool writeFile(zip_t* archive, zip_uint64_t index, const ZipUnpacker::Entry& entry, const QString& relative,
                   QString* error)
    {
        const QByteArray target = QFile::encodeName(m_root + QLatin1Char('/') + relative);
        struct stat existing {};
        // An existing regular file is overwritten, as happens when a name occurs twice in the
        // archive. A link, folder or device in its place is an error.
        if (::lstat(target.constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
            return fail(error, QStringLiteral("not a file in the target: ") + relative);
        // O_NOFOLLOW makes the open fail if the last component has become a link since the lstat()
        // above.
        Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0)
            return fail(error, QStringLiteral("cannot write %1: %2").arg(relative, QString::fromLocal8Bit(strerror(errno))));
        EntryData data(archive, index);
        if (!data.get())
            return fail(error, QStringLiteral("entry data unreadable: %1: %2")
                                   .arg(relative, QString::fromUtf8(zip_strerror(archive))));
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        quint64 written = 0;
        for (;;) {
            // Asked before each chunk too, so a large entry does not delay a stop until its end.
            if (stopRequested())
                return fail(error, QStringLiteral("stopped while writing ") + relative);
            const zip_int64_t count = zip_fread(data.get(), chunk.data(), zip_uint64_t(chunk.size()));
            if (count < 0) {
                // libzip checks the CRC and the size once the entry's end is read.
                zip_error_t* why = zip_file_get_error(data.get());
                if (zip_error_code_zip(why) == ZIP_ER_CRC)
                    return fail(error, QStringLiteral("CRC mismatch in ") + relative);
                return fail(error, QStringLiteral("entry data unreadable: %1: %2")
                                       .arg(relative, QString::fromUtf8(zip_error_strerror(why))));
            }
            if (count == 0)
                break;
            written += quint64(count);
            // The header's size is not trusted: what is written counts.
            if (written > entry.uncompressedSize || qint64(written) > m_limits.maxBytes - m_written)
                return fail(error, QStringLiteral("entry larger than announced: ") + relative);
            // Comes after the size test, so no byte beyond the announced size or the limit reaches
            // the disk.
            if (!writeAll(out.get(), chunk.constData(), count))
                return fail(error, QStringLiteral("cannot write ") + relative);
        }
        // The loop has already refused more than the announced size, so a difference here means
        // too few bytes.
        if (written != entry.uncompressedSize)
            return fail(error, QStringLiteral("entry shorter than announced: ") + relative);
        // Added once per complete file. The loop tests its own count against the rest of the
        // limit, so the total cannot pass maxBytes.
        m_written += qint64(written);
        const int permissions = ZipUnpacker::UnixPermissions(entry);
        // The owner can always read and write the result: 0444 becomes 0644, and 0755 stays.
        // fchmod() ignores the umask, unlike the mode given to open(). A value of 0 means no mode
        // is known, and the file keeps the one it was created with.
        if (permissions != 0 && ::fchmod(out.get(), mode_t(permissions | S_IRUSR | S_IWUSR)) != 0)
            return fail(error, QStringLiteral("cannot set permissions of ") + relative);
        // Closed by hand, since the destructor would drop an error reported only now.
        if (!out.close())
            return fail(error, QStringLiteral("cannot write ") + relative);
        return true;
    }

    // Without a callback the answer is always no.
    bool stopRequested() const { return m_options.stopRequested && m_options.stopRequested(); }

    const QString m_root;
    const ZipLimits m_limits;
    const ZipUnpacker::Options& m_options;
    qint64 m_written = 0;
};

bool decodeUtf8(const QByteArray& bytes, QString* text)
{
    // The state object makes the codec count errors. remainingChars catches a name cut off inside
    // a character, such as two bytes of a three-byte sequence. The text is written even when the
    // result is false.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Qt's GBK codec (ICU) replaces what it cannot read instead of counting it, so the byte
// structure is checked here: ASCII, or a lead 0x81-0xFE with a trail 0x40-0xFE but 0x7F.
bool decodeGbk(const QByteArray& bytes, QString* text)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar lead = uchar(bytes.at(i));
        if (lead < 0x80)
            continue;
        // A lead byte at the very end has no trail byte, so the name cannot be GBK.
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size())
            return false;
        // Steps over the trail byte, so the loop goes on at the next character: C4 E3 is read as
        // one pair.
        const uchar trail = uchar(bytes.at(++i));
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    const QTextCodec* codec = QTextCodec::codecForName("GBK");
    if (!codec)
        return false;
    *text = codec->toUnicode(bytes);
    // A pair can have the right form and still stand for no character; the codec then puts in the
    // replacement character, and the name is passed on to the next encoding.
    return !text->contains(QChar::ReplacementCharacter);
}

// Names marked UTF-8 are UTF-8. Unmarked ones come from tools that write the local code
// page: UTF-8 when they read as such, else GBK (Chinese Windows), else CP437.
bool decodeName(const ZipUnpacker::Entry& entry, QString* name)
{
    if (decodeUtf8(entry.name, name))
        return true;
    if (entry.nameMarkedUtf8)
        return false;
    if (decodeGbk(entry.name, name))
        return true;
    // Comes last because CP437 has a character for every byte value and so cannot turn a name
    // down.
    const QTextCodec* cp437 = QTextCodec::codecForName("IBM437");
    if (!cp437)
        return false;
    *name = cp437->toUnicode(entry.name);
    return true;
}

} // namespace

// Judges an entry from its name and attributes alone, without touching the disk. The path is set
// only for an accepted entry and the reason only for a refused one; either pointer may be null.
ZipUnpacker::EntryType ZipUnpacker::CheckEntry(const Entry& entry, QString* relativePath, QString* reason,
                                               bool backslashSeparates)
{
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return EntryType::Refused;
    };
    QString name;
    if (!decodeName(entry, &name))
        return refuse(QStringLiteral("entry name is not UTF-8"));
    // Done before the path check, so that the check sees the same separators the file will be
    // written with.
    if (backslashSeparates)
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool madeOnUnix = (entry.versionMadeBy >> 8) == kHostUnix;
    const quint32 mode = entry.externalAttributes >> 16;
    // A mode of 0 means none was recorded, so there is no file type to judge.
    if (madeOnUnix && mode != 0) {
        const quint32 kind = mode & S_IFMT;
        if (kind == S_IFLNK)
            return refuse(QStringLiteral("link entry: ") + name);
        // A mode may hold permission bits without a type, which counts as ordinary. Devices, pipes
        // and sockets end up refused here.
        if (kind != 0 && kind != S_IFREG && kind != S_IFDIR)
            return refuse(QStringLiteral("special file entry: ") + name);
    }
    // Either sign is enough: a name ending in a slash, or the folder bit in the attributes,
    // whatever the host. One closing slash is then cut off, so docs/ is checked and returned as
    // docs.
    const bool folder = name.endsWith(QLatin1Char('/')) || (entry.externalAttributes & kDosFolderBit);
    const QString path = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    if (!IsSafeRelativePath(path))
        return refuse(QStringLiteral("entry name refused: ") + name);
    if (relativePath)
        *relativePath = path;
    return folder ? EntryType::Folder : EntryType::File;
}

// Returns 0 when the entry was not made on Unix or has no permission bits. The mask drops
// set-user-id, set-group-id and sticky: a mode of 0104755 gives 0755.
int ZipUnpacker::UnixPermissions(const Entry& entry)
{
    if ((entry.versionMadeBy >> 8) != kHostUnix)
        return 0;
    return int((entry.externalAttributes >> 16) & 0777);
}

// Sets only the limits; the other options keep their defaults.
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
        // The block closes the archive before the outcome is logged and returned.
        Archive archive(zipPath);
        if (!archive.get()) {
            reason = QStringLiteral("zip not readable: ") + archive.openError();
        } else if (!QDir().mkpath(targetDir)) {
            reason = QStringLiteral("target folder cannot be made");
        } else {
            // An absolute root keeps the paths valid if the working folder changes during the run.
            Unpacking unpacking(QDir(targetDir).absolutePath(), options);
            // After a failed run the target folder is removed whole, including whatever it held
            // before. If the archive could not be opened or the folder could not be made, nothing
            // is removed.
            ok = unpacking.run(archive.get(), &reason);
            // Hidden entries too; links are removed as links.
            if (!ok)
                QDir(targetDir).removeRecursively();
        }
    }
    // The log level depends on the wording: both stop messages, in run() and in writeFile(), begin
    // with "stopped" and must keep doing so.
    if (!ok) {
        // A stop asked for (the task ended, the program quits) is no fault.
        if (reason.startsWith(QLatin1String("stopped")))
            VXLOG_INFO("zip unpacking stopped", zipPath, reason);
        else
            VXLOG_CRITICAL("zip not unpacked", zipPath, reason);
        if (error)
            *error = reason;
    }
    return ok;
}

} // namespace VX
