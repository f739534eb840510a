/*
 * Replaces files whole, so that a crash or a full disk leaves the old content or the new, not a
 * mix. The free write and the Writer class, which takes content in pieces, both fill a temporary
 * file beside the target, sync it, check its size, close it and rename it over the target, then
 * sync the folder. Reading accepts plain files within a size bound. Other functions set files
 * aside under a free name, make owner-only folders, word system errors for people and clear
 * temporaries of earlier runs. Errors travel as errno values in an optional Failure.
 */
#include "localservice/keptfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace LocalService::KeptFile {

namespace {

// Built at first use, so logging works even while other statics are being set up. No lock guards
// it: set the logger before other threads log.
std::function<void(const std::string&)>& loggerSlot()
{
    static std::function<void(const std::string&)> logger;
    return logger;
}

void log(const std::string& line)
{
    if (loggerSlot())
        loggerSlot()(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::string errorText(int error)
{
    char buffer[256];
    // The GNU form: the text may or may not be put into the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Returns false so that a caller can fill the failure and leave in one statement; `failure` may be
// null.
bool fail(Failure* failure, int error, const std::string& what)
{
    if (failure) {
        failure->error = error;
        failure->what = what;
    }
    return false;
}

// "a/b.json" gives "a", "/b.json" gives "/", and a bare "b.json" gives ".", so the result can
// always be opened as a folder.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel may take less than asked: if 4 of 10 bytes go out, the next round writes 6 from
// offset 4. An interrupted call is repeated; a length of zero succeeds without writing.
bool writeAll(int fd, const char* data, size_t length, int* error)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full device all the same.
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool closeChecked(int fd, int* error)
{
    // On Linux the descriptor is gone even when close reports EINTR, so that counts as closed;
    // closing again could hit a descriptor another thread has just been given.
    if (::close(fd) != 0 && errno != EINTR) {
        *error = errno;
        return false;
    }
    return true;
}

// A temporary file of the owner only beside `path`; -1 with errno set when none can be made.
int makeTemporary(const std::string& path, std::string* temp)
{
    // In the target's own folder, so the later rename stays within one file system and replaces
    // the target in one step. mkostemp overwrites the six X's in place, hence the writable buffer.
    std::string pattern = path + ".new-XXXXXX";
    const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (fd >= 0)
        *temp = pattern;
    return fd;
}

// Exact to the second, so two calls can give the same text; moveAside adds a number when that
// happens.
std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

} // namespace

// An empty function sends the lines to standard error again.
void setLogger(std::function<void(const std::string&)> logger) { loggerSlot() = std::move(logger); }

// Up to the rename just the temporary file is touched, so any failure leaves `path` with its old
// content. Errors are handed to refuse by value, before logging can change errno.
bool write(const std::string& path, const std::string& bytes, Failure* failure)
{
    const auto refuse = [&](int error, const std::string& step) {
        const std::string what = "kept file " + path + " not written (" + step + "): " + errorText(error)
                                 + "; the file stays as it was";
        log(what);
        return fail(failure, error, what);
    };
    std::string temp;
    const int fd = makeTemporary(path, &temp);
    if (fd < 0)
        return refuse(errno, "no temporary file");
    int error = 0;
    struct stat written {};
    bool ok = writeAll(fd, bytes.data(), bytes.size(), &error);
    const char* step = "write";
    // The data must be on the disk before the rename: otherwise a crash could leave the new name
    // in place with content that never arrived.
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
        step = "sync";
    }
    // fstat can succeed and show a wrong size, which sets no errno; cleared here, that case is
    // reported as EIO instead of a stale error.
    errno = 0;
    if (ok && (::fstat(fd, &written) != 0 || written.st_size != off_t(bytes.size()))) {
        error = errno ? errno : EIO;
        ok = false;
        step = "size check";
    }
    // closeChecked stands first in the condition so that the descriptor is closed even after a
    // failed step.
    if (!closeChecked(fd, &error) && ok) {
        ok = false;
        step = "close";
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ok = false;
        step = "rename";
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return refuse(error, step);
    }
    // The new content is whole and in place; only the rename's own durability is left.
    Failure folder;
    if (!syncFolderOf(path, &folder))
        log("kept file " + path + " written, but its folder not synced: " + folder.what);
    return true;
}

namespace {

// `bytes` holds content just for Whole and is empty otherwise. Missing leaves `failure` untouched,
// so a caller can tell a first start from a damaged file. Errors found here without a system cause
// carry code 0.
Read readOpened(const std::string& path, int flags, size_t maxBytes, std::string* bytes, Failure* failure)
{
    bytes->clear();
    // O_NOFOLLOW refuses a symbolic link as the last part of the path; the open fails and the file
    // counts as Unreadable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | flags);
    if (fd < 0) {
        if (errno == ENOENT)
            return Read::Missing;
        fail(failure, errno, path + " cannot be opened: " + errorText(errno));
        return Read::Unreadable;
    }
    struct stat info {};
    Read result = Read::Whole;
    // Type and size are taken from the open descriptor, so they belong to the very file read
    // below, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        fail(failure, errno, path + " cannot be read: " + errorText(errno));
        result = Read::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        fail(failure, 0, path + " is not a plain file");
        // A file of exactly maxBytes is still read. Checking before the resize keeps a huge file
        // from claiming memory.
        result = Read::Unreadable;
    } else if (size_t(info.st_size) > maxBytes) {
        fail(failure, 0, path + " is larger than such a file can be (" + std::to_string(info.st_size) + " bytes)");
        result = Read::Unreadable;
    } else {
        bytes->resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, &(*bytes)[done], bytes->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the file ended before the size taken above, so it was cut short
            // meanwhile; no errno belongs to that.
            if (n <= 0) {
                fail(failure, n < 0 ? errno : 0, path + " cannot be read whole");
                result = Read::Unreadable;
                break;
            }
            done += size_t(n);
        }
        // A file grown since its size was taken is not what was written either.
        char more = 0;
        if (result == Read::Whole && ::read(fd, &more, 1) > 0) {
            fail(failure, 0, path + " changed while it was read");
            result = Read::Unreadable;
        }
    }
    ::close(fd);
    if (result != Read::Whole)
        bytes->clear();
    return result;
}

} // namespace

Read read(const std::string& path, size_t maxBytes, std::string* bytes, Failure* failure)
{
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the pipe is then refused
    // as not a plain file.
    return readOpened(path, O_NONBLOCK, maxBytes, bytes, failure);
}

Read readWaiting(const std::string& path, size_t maxBytes, std::string* bytes, Failure* failure)
{
    // Without O_NONBLOCK the open itself may block, so this is for callers that can afford to
    // wait.
    return readOpened(path, 0, maxBytes, bytes, failure);
}

// Tries the stamped name, then the same with "-2" up to "-100". Returns the name taken, or an
// empty string when the file stays where it is.
std::string moveAside(const std::string& path, const std::string& why, const std::string& label)
{
    const std::string base = path + "." + label + "-" + utcStamp();
    for (int n = 1; n <= 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // RENAME_NOREPLACE makes the kernel refuse a taken name, so a file set aside earlier is
        // not overwritten; EEXIST moves on to the next number.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            Failure ignored;
            syncFolderOf(target, &ignored);
            log(path + " (" + why + ") kept aside as " + target);
            return target;
        }
        if (errno == EEXIST)
            continue;
        // A file system without the flag: the name is checked first instead.
        struct stat taken {};
        // The order matters: errno is compared with EINVAL before lstat changes it, and lstat must
        // then fail with ENOENT, which shows the name is free.
        if (errno == EINVAL && ::lstat(target.c_str(), &taken) != 0 && errno == ENOENT
            && ::rename(path.c_str(), target.c_str()) == 0) {
            log(path + " (" + why + ") kept aside as " + target);
            return target;
        }
        break;
    }
    log(path + " (" + why + ") could not be moved aside: " + errorText(errno) + "; it is left where it is");
    return std::string();
}

bool makeFolder(const std::string& path, Failure* failure)
{
    if (path.empty())
        return fail(failure, EINVAL, "no folder named");
    // Parents first, each made as the process's mask says; the folder itself owner-only.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a" and "/a/b" here and
        // "/a/b/c" below. Parents that exist are left as they are.
        const std::string parent = path.substr(0, at);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(failure, errno, "cannot make the folder " + parent + ": " + errorText(errno));
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(failure, errno, "cannot make the folder " + path + ": " + errorText(errno));
    // mkdir says EEXIST for a plain file too, so the type is checked. stat follows links, so a
    // link to a folder is accepted.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(failure, ENOTDIR, path + " is not a folder");
    // A folder that was already there may be open to others: 0755 & 077 is 055, not zero, so it is
    // set to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return fail(failure, errno, "cannot make " + path + " owner-only: " + errorText(errno));
    return true;
}

bool syncFile(const std::string& path, Failure* failure)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return fail(failure, errno, path + " cannot be opened to sync: " + errorText(errno));
    int error = 0;
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        error = errno;
    ::close(fd);
    return synced || fail(failure, error, path + " not synced: " + errorText(error));
}

// A rename changes the folder, not the file, so the new name survives a power loss for certain
// once the folder itself is synced.
bool syncFolderOf(const std::string& path, Failure* failure)
{
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(failure, errno, "folder " + folder + " cannot be opened: " + errorText(errno));
    int error = 0;
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        error = errno;
    ::close(fd);
    return synced || fail(failure, error, "folder " + folder + " not synced: " + errorText(error));
}

// Replaces `to` if it exists. A failed folder sync is logged and the result is still true, because
// the new name already holds.
bool rename(const std::string& from, const std::string& to, Failure* failure)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(failure, errno, from + " not renamed to " + to + ": " + errorText(errno));
    Failure folder;
    if (!syncFolderOf(to, &folder))
        log(to + " renamed, but its folder not synced: " + folder.what);
    return true;
}

// The wording is for users: a reason by error code with the system's own text in brackets. Code 0
// has no system text, so the general reason stands alone.
std::string reasonFor(const Failure& failure)
{
    if (failure.error == 0)
        return "文件无法写入";
    std::string reason;
    switch (failure.error) {
    case ENOSPC:
    case EDQUOT:
        reason = "磁盘空间不足";
        break;
    case EACCES:
    case EPERM:
        reason = "没有写入权限";
        break;
    case EROFS:
        reason = "磁盘为只读";
        break;
    case EIO:
        reason = "磁盘读写出错";
        break;
    default:
        reason = "文件无法写入";
        break;
    }
    return reason + "（" + errorText(failure.error) + "）";
}

// Finds the code again from a text that contains the system's wording: one with ENOSPC's text in
// it gets the reason for a full disk. Both texts must be in the same language to match; an
// unmatched one is quoted whole.
std::string reasonForErrorText(const std::string& systemErrorText)
{
    for (int error : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EIO}) {
        if (systemErrorText.find(errorText(error)) != std::string::npos)
            return reasonFor(Failure{error, systemErrorText});
    }
    return "文件无法写入（" + systemErrorText + "）";
}

// removeTemporariesIn deletes by this answer, so the form is kept narrow: "a.json.new-Ab12Cd"
// passes, while ".new-Ab12Cd" with nothing before the mark and "a.new-note" with four characters
// after it do not.
bool isTemporaryName(const std::string& name)
{
    // mkostemp's six characters, or the sixteen hex digits of a body taken into the drive.
    static const std::string mark = ".new-";
    const size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0)
        return false;
    const size_t tail = name.size() - at - mark.size();
    if (tail != 6 && tail != 16)
        return false;
    // ASCII ranges are compared directly, so the locale has no say in what counts as a letter.
    for (size_t i = at + mark.size(); i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

namespace {

// Takes over folderFd: closedir closes it, or the branch for a failed fdopendir does. `where`
// serves the log lines; files are reached through the open folder.
int removeTemporariesIn(int folderFd, const std::string& where, int depth, long long* bytes)
{
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // Links are seen as links, so they are neither followed nor removed.
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Goes down at most 16 levels below the starting folder, which bounds the recursion and
        // the folders held open at once.
        if (S_ISDIR(info.st_mode) && depth < 16) {
            const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                removed += removeTemporariesIn(child, where + "/" + name, depth + 1, bytes);
        } else if (S_ISREG(info.st_mode) && isTemporaryName(name)) {
            if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
                ++removed;
                // Added to the caller's value without resetting it, and just for files really
                // removed.
                if (bytes)
                    *bytes += (long long)info.st_size;
                log("temporary " + where + "/" + name + " of an earlier run removed (" + std::to_string(info.st_size)
                    + " bytes)");
            } else {
                log("temporary " + where + "/" + name + " of an earlier run cannot be removed: " + errorText(errno));
            }
        }
    }
    ::closedir(dir);
    return removed;
}

} // namespace

// Call it before writing starts in the folder: a temporary still being filled has the same form of
// name and would be removed. A folder that cannot be opened counts as nothing removed.
int removeTemporaries(const std::string& folder, long long* bytes)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return removeTemporariesIn(fd, folder, 0, bytes);
}

// ---------------------------------------------------------------------------

Writer::~Writer() { abort(); }

// Starts a new file, dropping an uncommitted one first. The order of use is open, any number of
// writes, optionally sync, then commit; without commit the target stays untouched.
bool Writer::open(const std::string& path, Failure* failure)
{
    abort();
    m_path = path;
    m_written = 0;
    m_failed = false;
    m_error = 0;
    m_synced = false;
    m_fd = makeTemporary(path, &m_temp);
    if (m_fd < 0) {
        const int error = errno;
        const std::string what = "kept file " + path + " not written (no temporary file): " + errorText(error);
        log(what);
        return fail(failure, error, what);
    }
    return true;
}

bool Writer::write(const char* data, size_t length)
{
    // After one failed write the rest are refused too, since the content would have a hole;
    // m_error keeps the first cause for sync to report.
    if (m_fd < 0 || m_failed)
        return false;
    if (!writeAll(m_fd, data, length, &m_error)) {
        m_failed = true;
        return false;
    }
    m_written += (long long)length;
    return true;
}

// Any failure here removes the temporary file through abort. Call it once per file: after a
// success the descriptor is closed, so a second call fails with EBADF and discards what was
// synced.
bool Writer::sync(Failure* failure)
{
    const auto refuse = [&](int error, const char* step) {
        const std::string what
            = "kept file " + m_path + " not written (" + step + "): " + errorText(error) + "; nothing of it is kept";
        log(what);
        abort();
        return fail(failure, error, what);
    };
    if (m_fd < 0)
        return refuse(EBADF, "not open");
    if (m_failed)
        return refuse(m_error, "write");
    if (::fsync(m_fd) != 0)
        return refuse(errno, "sync");
    struct stat info {};
    errno = 0;
    // Compares the size with the bytes counted by write; a mismatch without an errno becomes EIO.
    if (::fstat(m_fd, &info) != 0 || (long long)info.st_size != m_written)
        return refuse(errno ? errno : EIO, "size check");
    int error = 0;
    const bool closed = closeChecked(m_fd, &error);
    // Cleared whether or not close succeeded, so that abort does not close a number that may
    // already belong to another file.
    m_fd = -1;
    if (!closed)
        return refuse(error, "close");
    m_synced = true;
    return true;
}

bool Writer::commit(Failure* failure)
{
    // Syncs first unless the caller already did. A second commit, or one without an open file,
    // fails in sync with EBADF.
    if (!m_synced && !sync(failure))
        return false;
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        const int error = errno;
        const std::string what = "kept file " + m_path + " not written (rename): " + errorText(error);
        log(what);
        abort();
        return fail(failure, error, what);
    }
    // The temporary name is gone after the rename; forgetting it keeps a later abort from
    // unlinking anything under it.
    m_temp.clear();
    m_synced = false;
    Failure folder;
    if (!syncFolderOf(m_path, &folder))
        log("kept file " + m_path + " written, but its folder not synced: " + folder.what);
    return true;
}

// May be called at any time and repeatedly, as it acts just on what is still open or named. After
// a commit it does nothing to the file.
void Writer::abort()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    m_synced = false;
}

} // namespace LocalService::KeptFile
