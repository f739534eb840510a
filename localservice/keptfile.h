#pragma once

// How the service keeps a file of its data folder, one way for every such file.
//
// A file is written whole beside its place (a temporary file of the owner only), every
// write checked to have taken all it was given, flushed to the disk (fsync) and only then
// renamed over the old one, and the folder synced. Whatever fails on the way, the old file
// stays as it was and the caller is told why; nothing is reported kept that is not on disk.
// (Qt 5.15's QSaveFile::commit() reports success on a full disk and leaves an empty file.)
//
// A kept file that is there but cannot be taken in (not a plain file, too large, not what the
// service writes) is never written over: it is moved aside under a name that says so, with
// the time, and the log says where.
//
// Plain C++: the rooms use it too. Every function may be called from any thread; failures and
// files moved aside are logged through the logger set at start.

#include <cstddef>
#include <functional>
#include <string>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#endif

namespace LocalService::KeptFile {

// Why something could not be kept: the system's error number (0 when the cause is not one)
// and a line for the log that names the file.
struct Failure {
    int error = 0;
    std::string what;
};

// Where failures and moved files are told; set once before other threads run. Without one,
// standard error.
void setLogger(std::function<void(const std::string& line)> logger);

// Writes `bytes` as the whole new content of `path` (0600). False, with the old file as it
// was and the failure logged, when any step fails.
bool write(const std::string& path, const std::string& bytes, Failure* failure = nullptr);

enum class Read {
    Missing,    // no file there
    Whole,      // read
    Unreadable, // there, but not a plain file, larger than allowed or not readable
};
// Reads a kept file of at most maxBytes; never waits on anything but a plain file.
Read read(const std::string& path, size_t maxBytes, std::string* bytes, Failure* failure = nullptr);
// The same, but opening waits on whatever stands there (a slow device, a pipe): for threads
// of their own only, never the rooms'.
Read readWaiting(const std::string& path, size_t maxBytes, std::string* bytes, Failure* failure = nullptr);

// Moves a file (or whatever stands at `path`) aside as "<path>.<label>-<UTC time>", never over
// anything; logs where and why. The new path, empty when it could not be moved (logged too).
std::string moveAside(const std::string& path, const std::string& why, const std::string& label = "unreadable");

// A folder of the data folder (and its parents), owner-only (0700); one that was there is made
// owner-only.
bool makeFolder(const std::string& path, Failure* failure = nullptr);

// A file written another way (a record) made durable: its bytes synced, then, after a rename
// into place, its folder.
bool syncFile(const std::string& path, Failure* failure = nullptr);
bool syncFolderOf(const std::string& path, Failure* failure = nullptr);
// Renames `from` over `to` and syncs the folder.
bool rename(const std::string& from, const std::string& to, Failure* failure = nullptr);

// A short reason a member is shown (Chinese), from a failure or from the text of a system
// error (strerror) another writer reported.
std::string reasonFor(const Failure& failure);
std::string reasonForErrorText(const std::string& systemErrorText);

// The temporary files a killed run left below `folder` (those write, Writer and the drive's
// bodies make beside their places: "<name>.new-XXXXXX") are removed, never following a link;
// how many, and their bytes. For the start, before anything writes there.
int removeTemporaries(const std::string& folder, long long* bytes = nullptr);
// Whether a file name is one of those temporaries.
bool isTemporaryName(const std::string& name);

// A large kept file written as it arrives (an upload): a temporary file beside its place,
// synced and checked, then renamed into place. Dropped without commit, it leaves nothing.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool open(const std::string& path, Failure* failure = nullptr);
    // False once any write came short (error() says why); the rest is ignored then.
    bool write(const char* data, size_t length);
    int error() const { return m_error; }
    // Synced, and holding exactly what was written; the temporary file can be read back.
    bool sync(Failure* failure = nullptr);
    const std::string& temporaryPath() const { return m_temp; }
    long long written() const { return m_written; }
    // Into its place (after sync).
    bool commit(Failure* failure = nullptr);
    void abort();

private:
    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
    long long m_written = 0;
    bool m_failed = false;
    int m_error = 0;
    bool m_synced = false;
};

#ifdef QT_CORE_LIB
inline std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }
inline bool write(const QString& path, const QByteArray& bytes, Failure* failure = nullptr)
{
    return write(local(path), bytes.toStdString(), failure);
}
inline Read read(const QString& path, size_t maxBytes, QByteArray* bytes, Failure* failure = nullptr)
{
    std::string raw;
    const Read result = read(local(path), maxBytes, &raw, failure);
    *bytes = QByteArray::fromStdString(raw);
    return result;
}
inline QString moveAside(const QString& path, const QString& why, const QString& label = QStringLiteral("unreadable"))
{
    return QFile::decodeName(QByteArray::fromStdString(moveAside(local(path), why.toStdString(), label.toStdString())));
}
inline bool makeFolder(const QString& path, Failure* failure = nullptr) { return makeFolder(local(path), failure); }
inline QString reasonOf(const Failure& failure) { return QString::fromStdString(reasonFor(failure)); }
inline QString whatOf(const Failure& failure) { return QString::fromStdString(failure.what); }

// A kept JSON object file taken in: true with its object (empty when there is no file). A file
// that is there but cannot be read, is no JSON object or is refused by `valid` is moved aside,
// `warning` saying where. False, with `error`, only when such a file cannot be moved aside: it
// is never written over, so the caller must not go on keeping that file.
inline bool takeInObject(const QString& file, size_t maxBytes, const std::function<bool(const QJsonObject&)>& valid,
                         QJsonObject* out, QString* warning, QString* error)
{
    *out = QJsonObject();
    QByteArray bytes;
    Failure failure;
    const Read got = read(file, maxBytes, &bytes, &failure);
    if (got == Read::Missing)
        return true;
    QString why = whatOf(failure);
    if (got == Read::Whole) {
        QJsonParseError parsed{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
        if (doc.isObject() && (!valid || valid(doc.object()))) {
            *out = doc.object();
            return true;
        }
        why = doc.isObject() ? QStringLiteral("not what the service writes there")
                             : QStringLiteral("no JSON object: ") + parsed.errorString();
    }
    const QString aside = moveAside(file, why);
    if (aside.isEmpty()) {
        *error = QStringLiteral("%1 cannot be read (%2) nor moved aside; it is left as it is and the service "
                                "does not start")
                     .arg(file, why);
        return false;
    }
    const QString line = QStringLiteral("%1 not read (%2); kept aside as %3").arg(file, why, aside);
    if (warning)
        *warning += (warning->isEmpty() ? QString() : QStringLiteral("; ")) + line;
    return true;
}
#endif

} // namespace LocalService::KeptFile
