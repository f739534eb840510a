/*
 * Keeps one cloud drive per user in memory, as a map sorted by path in which folder keys end in
 * "/", beside a shared area that users can read but not change. A change checks its paths, takes
 * m_mutex, gets the drive from driveOf, copies it, edits it and hands the copy to saveLocked,
 * which writes the user's JSON file or puts the copy back. Kept changes are then published to a
 * second map of file digests with a mutex of its own, which contentOf reads. An upload takes two
 * calls: registerUpload notes what is coming and completeUpload enters it. Until keepIn has named
 * a folder, changes live in memory alone.
 */
#include "localservice/demodrive.h"

#include "localservice/keptfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace LocalService {

const QString DemoDrive::kPublicFolder = QStringLiteral("/共享资源/");

namespace {

constexpr qint64 kDay = 24 * 3600;

// Backslash is refused with the control characters, so "/" stays the one separator the path code
// has to know.
bool hasBadCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return true;
    }
    return false;
}

// The segments between the first and last "/" of a path: at least one.
bool segmentsValid(const QString& inner)
{
    // Empty parts are kept by the split, so doubled slashes are caught: "/a//b" gives "a", "",
    // "b", and "//" gives a single empty segment.
    const QStringList segments = inner.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

// Either letter case passes, because the digest is stored in lower case and compared without
// regard to case.
bool isMd5Text(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    return true;
}

// Kinds the service converts before use: documents, slide decks and packages, media.
bool isConvertible(const QString& path)
{
    static const QStringList suffixes{
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
        QStringLiteral("pptm"), QStringLiteral("zip"),  QStringLiteral("mp4"),  QStringLiteral("mov"),
        QStringLiteral("avi"),  QStringLiteral("flv"),  QStringLiteral("wmv"),  QStringLiteral("webm"),
        QStringLiteral("mp3"),  QStringLiteral("wav"),  QStringLiteral("aac"),  QStringLiteral("m4a"),
    };
    // The dot must come after the last "/", or a folder's name would decide: in "/a.zip/readme"
    // the dot is at 2 and the slash at 6, so the file has no suffix. A path without a dot gives -1
    // and fails the same test.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > path.lastIndexOf(QLatin1Char('/')) && suffixes.contains(path.mid(dot + 1).toLower());
}

// Fields not set here keep the defaults of DriveEntry; the same holds for the upload status and
// digest in fileEntry.
DriveEntry folderEntry(const QString& path, qint64 createTime, bool isPublic = false)
{
    DriveEntry entry;
    entry.path = path;
    entry.folder = true;
    entry.isPublic = isPublic;
    entry.createTime = createTime;
    return entry;
}

DriveEntry fileEntry(const QString& path, qint64 createTime, qint64 size, int transStatus, bool isPublic = false)
{
    DriveEntry entry;
    entry.path = path;
    entry.isPublic = isPublic;
    entry.createTime = createTime;
    entry.size = size;
    entry.transStatus = transStatus;
    return entry;
}

// The key is taken from the entry itself, so its path must be final before this call. An entry
// already at that path is replaced.
void add(QMap<QString, DriveEntry>& drive, const DriveEntry& entry) { drive.insert(entry.path, entry); }

// The direct children of a folder, folders first.
QVector<DriveEntry> childrenOf(const QMap<QString, DriveEntry>& drive, const QString& folder)
{
    QVector<DriveEntry> folders;
    QVector<DriveEntry> files;
    // Keys that share a prefix lie together in the sorted map, so the walk starts at the folder's
    // own key and stops at the first key outside it.
    for (auto it = drive.lowerBound(folder); it != drive.constEnd() && it.key().startsWith(folder); ++it) {
        const QString rest = it.key().mid(folder.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        // Skips the folder itself and whatever lies deeper. Under "/a/", the rest "b.txt" has no
        // slash and "b/" has it at the end, so both are children; "b/c.txt" has it at 1 of 7
        // characters and is left out.
        if (rest.isEmpty() || (slash >= 0 && slash != rest.size() - 1))
            continue;
        (it->folder ? folders : files).append(*it);
    }
    return folders + files;
}

// The root has no entry in the map, so it is answered for without a lookup.
bool holdsFolder(const QMap<QString, DriveEntry>& drive, const QString& folder)
{
    return folder == QLatin1String("/") || (drive.contains(folder) && drive.value(folder).folder);
}

} // namespace

// Judges the form alone, not whether the folder exists. The root is let through first because it
// has no segment between two slashes for segmentsValid to accept.
bool DemoDrive::isFolderPath(const QString& path)
{
    if (path == QLatin1String("/"))
        return true;
    return path.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/')) && path.size() <= kMaxPathLength
        && !hasBadCharacter(path) && segmentsValid(path.mid(1, path.size() - 2));
}

// A file path may not end in "/" and a folder path must, so one string can never pass as both and
// files and folders can share a map.
bool DemoDrive::isFilePath(const QString& path)
{
    return path.size() > 1 && path.startsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('/'))
        && path.size() <= kMaxPathLength && !hasBadCharacter(path) && segmentsValid(path.mid(1));
}

// Stricter than the path checks, and meant for one segment: with "/" forbidden, a name cannot
// smuggle in further folders. It is applied to the last segment of a new folder or move target and
// to an upload's name; the folders above are held only to the path rules.
bool DemoDrive::isValidName(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    if (name.isEmpty() || name.size() > kMaxNameLength || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Keeps the closing slash: "/a/b.txt" gives "/a/" and "/b.txt" gives "/". For the parent of a
// folder, drop its closing slash first, since "/a/b/" would give itself.
QString DemoDrive::folderOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The prefix includes the closing slash, so the shared folder and its content match but a longer
// name that merely begins alike does not.
bool DemoDrive::inPublicArea(const QString& path) { return path.startsWith(kPublicFolder); }

void DemoDrive::seedPublic()
{
    // Filled once, under the m_mutex that driveOf's callers hold; the ages below count back from
    // that moment.
    if (!m_public.isEmpty())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    add(m_public, folderEntry(kPublicFolder, now - 30 * kDay, true));
    add(m_public, fileEntry(kPublicFolder + QStringLiteral("公开课 示例.pptx"), now - 20 * kDay, 2457600, 2, true));
    add(m_public, fileEntry(kPublicFolder + QStringLiteral("教学视频.mp4"), now - 12 * kDay, 31457280, 2, true));
    add(m_public, fileEntry(kPublicFolder + QStringLiteral("阅读材料.pdf"), now - 9 * kDay, 524288, 0, true));
}

namespace {

// The drive every user starts with.
QMap<QString, DriveEntry> demoContent()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QMap<QString, DriveEntry> drive;
    const QString lessons = QStringLiteral("/课件/");
    add(drive, folderEntry(lessons, now - 10 * kDay));
    add(drive, folderEntry(QStringLiteral("/截图/"), now - 9 * kDay));
    add(drive, fileEntry(lessons + QStringLiteral("第一课 分数.pptx"), now - 8 * kDay, 3145728, 2));
    add(drive, fileEntry(lessons + QStringLiteral("讲义.pdf"), now - 8 * kDay, 1048576, 0));
    // Status 4 is what startConversion sets, so this file is converting from the outset until
    // finishConversion is called for it.
    add(drive, fileEntry(lessons + QStringLiteral("作业.docx"), now - 2 * 3600, 65536, 4));
    // Status 3 is not among the states startConversion turns away for being under way, so this
    // failed file can be sent for conversion again.
    DriveEntry broken = fileEntry(lessons + QStringLiteral("损坏的课件.pptx"), now - 3 * kDay, 4194304, 3);
    // Page 3 could not be converted.
    broken.transResultCode = 1003;
    add(drive, broken);
    add(drive, fileEntry(lessons + QStringLiteral("实验视频.mp4"), now - 6 * kDay, 20971520, 2));
    add(drive, fileEntry(lessons + QStringLiteral("朗读.mp3"), now - 5 * kDay, 2097152, 2));
    add(drive, fileEntry(lessons + QStringLiteral("示意图.png"), now - 4 * kDay, 204800, 0));
    add(drive, fileEntry(lessons + QStringLiteral("互动网页.html"), now - 4 * kDay, 10240, 0));
    add(drive, fileEntry(lessons + QStringLiteral("上次的板书.bs"), now - kDay, 40960, 0));
    add(drive, fileEntry(lessons + QStringLiteral("资料包.zip"), now - kDay, 8388608, 2));
    add(drive, fileEntry(QStringLiteral("/说明.txt"), now - 10 * kDay, 512, 0));
    return drive;
}

// Folders are left out, so making or removing an empty folder changes nothing that contentOf or
// the file listener can see.
QHash<QString, QString> contentsOf(const QMap<QString, DriveEntry>& drive)
{
    QHash<QString, QString> contents;
    for (const DriveEntry& entry : drive) {
        if (!entry.folder)
            contents.insert(entry.path, entry.md5);
    }
    return contents;
}

// The files of a drive not made yet: the demo content's.
const QHash<QString, QString>& demoContents()
{
    // Built once and shared by users who have no drive yet. Two calls of demoContent differ in
    // their times, but only paths and digests are held here, so this copy also matches a drive
    // made later.
    static const QHash<QString, QString> contents = contentsOf(demoContent());
    return contents;
}

// Belongs to the thread that was refused, so a caller must ask for it on that same thread after
// getting DriveFull. A later success does not clear it.
thread_local QString t_full;

int refuseFull(const QString& why)
{
    t_full = why;
    return DriveFull;
}

int fullOfEntries()
{
    return refuseFull(QStringLiteral("云盘文件数已达上限（%1 个）").arg(DemoDrive::kMaxEntriesPerDrive));
}

} // namespace

QString DemoDrive::lastFullReason() { return t_full; }

// The caller must hold m_mutex. A user seen for the first time gets the demo content in memory; no
// file is written for it until a change goes through saveLocked.
QMap<QString, DriveEntry>& DemoDrive::driveOf(quint32 uid)
{
    seedPublic();
    auto it = m_drives.find(uid);
    if (it != m_drives.end())
        return *it;
    QMap<QString, DriveEntry>& drive = *m_drives.insert(uid, demoContent());
    // The new drive equals demoContents in paths and digests, so this first publishing reports no
    // file as ended.
    publishLocked(uid);
    return drive;
}

void DemoDrive::setFileEnded(std::function<void(quint32, const QString&)> ended)
{
    // The callback later runs while m_mutex is held, and that mutex is not recursive: it must not
    // call list, file or another method that locks it. contentOf is open to it, as m_contentMutex
    // has been released by then.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileEnded = std::move(ended);
}

// Takes m_contentMutex alone, so a reader does not wait while another thread writes a drive file
// under m_mutex. It makes no drive for an unknown user but answers from the demo content. Paths of
// the shared area are not found here.
bool DemoDrive::contentOf(quint32 uid, const QString& path, QString* md5) const
{
    std::lock_guard<std::mutex> lock(m_contentMutex);
    const auto drive = m_contents.constFind(uid);
    const QHash<QString, QString>& contents = drive == m_contents.constEnd() ? demoContents() : *drive;
    const auto it = contents.constFind(path);
    if (it == contents.constEnd())
        return false;
    *md5 = *it;
    return true;
}

// The caller holds m_mutex, and m_contentMutex is taken inside it; taking them in the opposite
// order elsewhere could deadlock. Call this once a change is final, since listeners are told at
// once and a rollback would not be announced.
void DemoDrive::publishLocked(quint32 uid)
{
    QHash<QString, QString> now = contentsOf(m_drives.value(uid));
    QHash<QString, QString> before;
    {
        // The lock covers just the exchange of the two maps and ends before the callbacks run,
        // which lets them call contentOf.
        std::lock_guard<std::mutex> lock(m_contentMutex);
        const auto it = m_contents.find(uid);
        before = it == m_contents.end() ? demoContents() : *it;
        m_contents.insert(uid, now);
    }
    if (!m_fileEnded)
        return;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto kept = now.constFind(it.key());
        // A file has ended when its path is gone or holds other content. Moving "/a.pdf" to
        // "/b.pdf" reports "/a.pdf" alone; uploading the same digest again to one path reports
        // nothing.
        if (kept == now.constEnd() || *kept != *it)
            m_fileEnded(uid, it.key());
    }
}

int DemoDrive::list(quint32 uid, const QString& folder, QVector<DriveEntry>* entries, bool* isPublic)
{
    if (!isFolderPath(folder))
        return DriveInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Called for shared folders as well, because driveOf is also what fills m_public.
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    *isPublic = inPublicArea(folder);
    const QMap<QString, DriveEntry>& area = *isPublic ? m_public : drive;
    if (!holdsFolder(area, folder))
        return DriveInvalidDir;
    *entries = childrenOf(area, folder);
    // The shared folder shows in every root.
    if (folder == QLatin1String("/"))
        entries->prepend(m_public.value(kPublicFolder));
    return DriveOk;
}

// Hands out a copy, so the caller holds nothing that points into the map once the lock is gone.
int DemoDrive::file(quint32 uid, const QString& path, DriveEntry* out)
{
    if (!isFilePath(path))
        return DriveInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    const QMap<QString, DriveEntry>& area = inPublicArea(path) ? m_public : driveOf(uid);
    auto it = area.constFind(path);
    if (it == area.constEnd() || it->folder)
        return DriveNotFound;
    *out = *it;
    return DriveOk;
}

int DemoDrive::createDir(quint32 uid, const QString& asked)
{
    // The netdisk page names a new folder without the closing "/" ("/a/new").
    const QString path = asked.endsWith(QLatin1Char('/')) ? asked : asked + QLatin1Char('/');
    if (!isFolderPath(path) || path == QLatin1String("/"))
        return DriveInvalidParam;
    if (inPublicArea(path))
        return DrivePermissionDenied;
    // For "/a/new" asked, path is "/a/new/" and inner "/a/new", which gives the name "new" and the
    // parent "/a/". That parent must exist: unlike registerUpload, this makes one level at a time.
    const QString inner = path.left(path.size() - 1);
    if (!isValidName(inner.mid(inner.lastIndexOf(QLatin1Char('/')) + 1)))
        return DriveInvalidDirName;
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    if (!holdsFolder(drive, folderOf(inner)))
        return DriveInvalidDir;
    // A folder that is already there is answered as a bad name, not as success.
    if (drive.contains(path))
        return DriveInvalidDirName;
    if (drive.size() >= kMaxEntriesPerDrive)
        return fullOfEntries();
    // Must be taken before the first edit, since saveLocked restores it on failure. QMap shares
    // its data until one side changes, so the copy costs little up to that point.
    const QMap<QString, DriveEntry> before = drive;
    add(drive, folderEntry(path, QDateTime::currentSecsSinceEpoch()));
    return saveLocked(uid, before);
}

int DemoDrive::removeDir(quint32 uid, const QString& path)
{
    if (!isFolderPath(path))
        return DriveInvalidParam;
    if (path == QLatin1String("/"))
        return DriveCannotRemove;
    if (inPublicArea(path))
        return DrivePermissionDenied;
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    if (!holdsFolder(drive, path))
        return DriveNotFound;
    const QMap<QString, DriveEntry> before = drive;
    // The folder's own key comes first and its whole content follows directly. As the prefix ends
    // in "/", removing "/a/" takes "/a/b.txt" and "/a/b/c.txt" but leaves "/ab.txt".
    auto it = drive.lowerBound(path);
    while (it != drive.end() && it.key().startsWith(path))
        it = drive.erase(it);
    return saveLocked(uid, before);
}

// The common gate for changes to one file; the caller must hold m_mutex. The iterator is meant for
// looking at the entry: once the drive has been copied for rollback, edits have to go through the
// map again. On refusal it is left unset.
int DemoDrive::ownFile(quint32 uid, const QString& path, QMap<QString, DriveEntry>::iterator* out)
{
    if (!isFilePath(path))
        return DriveInvalidParam;
    if (inPublicArea(path))
        return DrivePermissionDenied;
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    auto it = drive.find(path);
    if (it == drive.end() || it->folder)
        return DriveNotFound;
    *out = it;
    return DriveOk;
}

int DemoDrive::removeFile(quint32 uid, const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>::iterator it;
    const int code = ownFile(uid, path, &it);
    if (code != DriveOk)
        return code;
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    const QMap<QString, DriveEntry> before = drive;
    // Removed by key and not through the iterator, which by now points into data shared with the
    // rollback copy.
    drive.remove(path);
    return saveLocked(uid, before);
}

// The target is judged before the source, so with both at fault the caller hears about the target.
// The creation time, digest and conversion state move along; a file still converting must then be
// finished under its new path.
int DemoDrive::moveFile(quint32 uid, const QString& source, const QString& target)
{
    if (!isFilePath(target))
        return DriveInvalidParam;
    if (inPublicArea(target))
        return DrivePermissionDenied;
    if (!isValidName(target.mid(target.lastIndexOf(QLatin1Char('/')) + 1)))
        return DriveInvalidFileName;
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>::iterator it;
    const int code = ownFile(uid, source, &it);
    if (code != DriveOk)
        return code;
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    if (!holdsFolder(drive, folderOf(target)))
        return DriveInvalidDir;
    // Comes after the source was found, so moving a missing file onto itself is still refused. It
    // must also come before the next test, which would take the file for a name already in use.
    if (source == target)
        return DriveOk;
    if (drive.contains(target))
        return DriveInvalidFileName;
    // Copied out while the iterator is good, before the map is shared with the rollback copy and
    // the source removed.
    DriveEntry moved = *it;
    const QMap<QString, DriveEntry> before = drive;
    drive.remove(source);
    moved.path = target;
    add(drive, moved);
    return saveLocked(uid, before);
}

int DemoDrive::startConversion(quint32 uid, const QString& path, DriveEntry* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>::iterator it;
    const int code = ownFile(uid, path, &it);
    if (code != DriveOk)
        return code;
    if (!isConvertible(path))
        return DriveNoNeedToConvert;
    // Needs a finished upload and no conversion under way. A file already converted (2) or failed
    // (3) may be converted again.
    if (it->uploadStatus != 2 || it->transStatus == 1 || it->transStatus == 4)
        return DriveConvertState;
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    const QMap<QString, DriveEntry> before = drive;
    // Looked up anew after the copy: operator[] separates the drive from `before`, while writing
    // through the older iterator would change the rollback copy too.
    DriveEntry& entry = drive[path];
    entry.transStatus = 4;
    entry.transResultCode = 0;
    entry.transResultMsg.clear();
    // Copied before saving, because a failed save assigns the old map back and the reference would
    // then point at an entry that is gone.
    const DriveEntry converting = entry;
    const int saved = saveLocked(uid, before);
    if (saved == DriveOk)
        *out = converting;
    return saved;
}

// Nothing here starts it by timer; the caller decides when a conversion is done. A file not in
// status 4 gives false, so a second call for one conversion changes nothing.
bool DemoDrive::finishConversion(quint32 uid, const QString& path, DriveEntry* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    const auto it = drive.constFind(path);
    if (it == drive.constEnd() || it->transStatus != 4)
        return false;
    const QMap<QString, DriveEntry> before = drive;
    DriveEntry& entry = drive[path];
    entry.transStatus = 2;
    const DriveEntry converted = entry;
    // Not kept: the file stays converting, and is finished when it is asked for again.
    if (saveLocked(uid, before) != DriveOk)
        return false;
    *out = converted;
    return true;
}

// DriveFileNotHeld is the answer that asks for the upload: the registration is noted and
// completeUpload may follow. DriveOk means the same content is already held and nothing need be
// sent. The path is given out even when the call is refused.
int DemoDrive::registerUpload(quint32 uid, const QString& folder, const QString& name, const QString& md5,
                              qint64 size, QString* netPath)
{
    const QString target = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    *netPath = target + name;
    if (!isValidName(name))
        return DriveInvalidFileName;
    if (!isFolderPath(target) || !isMd5Text(md5) || size <= 0 || size > kMaxFileSize)
        return DriveInvalidParam;
    if (inPublicArea(target))
        return DrivePermissionDenied;
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    // Size and digest must both match a finished upload at this very path; the same content under
    // another path is not looked for.
    auto held = drive.constFind(*netPath);
    if (held != drive.constEnd() && !held->folder && held->uploadStatus == 2 && held->size == size
        && held->md5.compare(md5, Qt::CaseInsensitive) == 0)
        return DriveOk;
    // Uploads into a folder that is not there yet make it, as a screenshot folder in class.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList made;
    // Starts after the leading "/" and cuts at each further one: "/a/b/" yields "/a/" and then
    // "/a/b/", parents first. For the root the loop does not run.
    for (int slash = target.indexOf(QLatin1Char('/'), 1); slash > 0; slash = target.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString step = target.left(slash + 1);
        if (!drive.contains(step))
            made << step;
    }
    // Room for the folders and the file itself.
    if (drive.size() + made.size() + (held == drive.constEnd() ? 1 : 0) > kMaxEntriesPerDrive)
        return fullOfEntries();
    // The folders are saved now, on their own, so they stay even if the upload never arrives.
    if (!made.isEmpty()) {
        const QMap<QString, DriveEntry> before = drive;
        for (const QString& step : qAsConst(made))
            add(drive, folderEntry(step, now));
        const int saved = saveLocked(uid, before);
        if (saved != DriveOk)
            return saved;
    }
    QVector<Registration>& pending = m_registrations[uid];
    // One registration per path: a newer one for the same path replaces the older, whose size or
    // digest would no longer be accepted.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [netPath](const Registration& r) { return r.netPath == *netPath; }),
                  pending.end());
    // Drops the oldest so a user's list stays bounded; an upload that was waiting on it is then
    // refused with DriveNotFound and must register again.
    if (pending.size() >= kMaxRegistrations)
        pending.removeFirst();
    pending.append({*netPath, md5.toLower(), size});
    return DriveFileNotHeld;
}

// Enters the file only if path, size and digest agree with a pending registration. `code` may be
// null, and `out` is written on success alone.
bool DemoDrive::completeUpload(quint32 uid, const QString& netPath, const QString& md5, qint64 size, DriveEntry* out,
                               int* code)
{
    const auto refuse = [code](int why) {
        if (code)
            *code = why;
        return false;
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<Registration>& pending = m_registrations[uid];
    const auto it = std::find_if(pending.begin(), pending.end(), [&](const Registration& r) {
        return r.netPath == netPath && r.size == size && r.md5.compare(md5, Qt::CaseInsensitive) == 0;
    });
    if (it == pending.end())
        return refuse(DriveNotFound);
    QMap<QString, DriveEntry>& drive = driveOf(uid);
    // Checked again because the drive may have grown since the registration. Replacing a file
    // already at the path needs no new place, so it passes even in a full drive.
    if (!drive.contains(netPath) && drive.size() >= kMaxEntriesPerDrive)
        return refuse(fullOfEntries());
    const QMap<QString, DriveEntry> before = drive;
    // A fresh entry, so a replaced file loses its old conversion result and creation time. It
    // starts in status 4 whatever its kind, and finishConversion takes it to 2.
    DriveEntry entry = fileEntry(netPath, QDateTime::currentSecsSinceEpoch(), size, 4);
    entry.md5 = md5.toLower();
    add(drive, entry);
    const int saved = saveLocked(uid, before);
    // A registration whose entry could not be written stays, so the upload may reach it again.
    if (saved != DriveOk)
        return refuse(saved);
    // Saving does not touch the registrations, so the iterator is still good here.
    pending.erase(it);
    *out = entry;
    if (code)
        *code = DriveOk;
    return true;
}

namespace {

// A drive file far bigger than the demo's accounts could fill was not written here.
constexpr qint64 kMaxDriveFile = 64 * 1024 * 1024;

// Times and sizes go out as doubles, which JSON numbers are in Qt, exact up to 2^53. The public
// flag is not written because shared entries are never part of a user's drive.
QJsonObject entryJson(const DriveEntry& e)
{
    return QJsonObject{{QStringLiteral("path"), e.path},
                       {QStringLiteral("folder"), e.folder},
                       {QStringLiteral("create_time"), double(e.createTime)},
                       {QStringLiteral("size"), double(e.size)},
                       {QStringLiteral("trans_status"), e.transStatus},
                       {QStringLiteral("upload_status"), e.uploadStatus},
                       {QStringLiteral("trans_result_code"), e.transResultCode},
                       {QStringLiteral("trans_result_msg"), e.transResultMsg},
                       {QStringLiteral("md5"), e.md5}};
}

// An entry as the file holds it; false for anything the drive would not have made.
bool entryFrom(const QJsonObject& o, DriveEntry* out)
{
    DriveEntry e;
    e.path = o.value(QLatin1String("path")).toString();
    e.folder = o.value(QLatin1String("folder")).toBool();
    // The flag and the form of the path must agree. The root is refused because the drive holds no
    // entry for it.
    if (e.folder ? !DemoDrive::isFolderPath(e.path) || e.path == QLatin1String("/") : !DemoDrive::isFilePath(e.path))
        return false;
    // Paths under the shared folder are looked up in m_public, so an entry kept for one user there
    // could not be reached.
    if (e.path.startsWith(DemoDrive::kPublicFolder))
        return false;
    e.createTime = qint64(o.value(QLatin1String("create_time")).toDouble());
    e.size = qint64(o.value(QLatin1String("size")).toDouble());
    e.transStatus = o.value(QLatin1String("trans_status")).toInt();
    // A record without this field counts as fully uploaded; a missing transcoding status becomes
    // 0.
    e.uploadStatus = o.value(QLatin1String("upload_status")).toInt(2);
    e.transResultCode = o.value(QLatin1String("trans_result_code")).toInt();
    e.transResultMsg = o.value(QLatin1String("trans_result_msg")).toString();
    e.md5 = o.value(QLatin1String("md5")).toString();
    if (e.size < 0 || e.size > DemoDrive::kMaxFileSize || e.transStatus < 0 || e.transStatus > 4 || e.md5.size() > 32
        || e.transResultMsg.size() > 1024)
        return false;
    *out = e;
    return true;
}

} // namespace

namespace {

QJsonArray entriesJson(const QMap<QString, DriveEntry>& drive)
{
    QJsonArray entries;
    for (const DriveEntry& entry : drive)
        entries.append(entryJson(entry));
    return entries;
}

// An entry that fails the checks is dropped and the rest are kept. A value that is no object turns
// into an empty one and fails for its empty path; of two entries with one path, the later wins.
QMap<QString, DriveEntry> entriesFrom(const QJsonArray& array)
{
    QMap<QString, DriveEntry> drive;
    for (const QJsonValue& value : array) {
        DriveEntry entry;
        if (entryFrom(value.toObject(), &entry))
            drive.insert(entry.path, entry);
    }
    return drive;
}

} // namespace

// User 42 gets "42.json" in the folder, a name that the pattern in keepIn must go on recognising.
QString DemoDrive::fileOf(quint32 uid) const
{
    return m_folder + QLatin1Char('/') + QString::number(uid) + QStringLiteral(".json");
}

// Reads into `kept` first and installs it under the lock at the end, so a false return leaves the
// drives in memory as they were. Afterwards saveLocked writes to this folder.
bool DemoDrive::keepIn(const QString& folder, const QString& legacyFile, QString* warning, QString* error)
{
    KeptFile::Failure failure;
    if (!KeptFile::makeFolder(folder, &failure)) {
        *error = KeptFile::whatOf(failure);
        return false;
    }
    QMap<quint32, QMap<QString, DriveEntry>> kept;
    // No leading zeros, so a user has exactly one possible file name. Ten digits can still exceed
    // 32 bits, as 9999999999 does, hence the range test below.
    static const QRegularExpression name(QStringLiteral("^([1-9][0-9]{0,9})\\.json$"));
    const QDir dir(folder);
    // Folders, hidden and special entries are listed too, so whatever bears a drive's name is put
    // to takeInObject instead of being passed over.
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QRegularExpressionMatch match = name.match(entry);
        bool ok = false;
        const qulonglong uid = match.hasMatch() ? match.captured(1).toULongLong(&ok) : 0;
        if (!ok || uid == 0 || uid > 4294967295ULL)
            continue;
        QJsonObject doc;
        const auto valid = [uid](const QJsonObject& o) {
            // The uid inside must agree with the name, so a file copied to another user's name
            // does not pass as that user's drive.
            return o.value(QLatin1String("uid")).toDouble() == double(uid) && o.value(QLatin1String("entries")).isArray();
        };
        if (!KeptFile::takeInObject(dir.filePath(entry), size_t(kMaxUserDriveFile), valid, &doc, warning, error))
            return false;
        // An empty document adds no drive: unless the older file below has one, that user starts
        // from the demo content.
        if (!doc.isEmpty())
            kept.insert(quint32(uid), entriesFrom(doc.value(QLatin1String("entries")).toArray()));
    }
    // The single file of an older service: its drives are split into files of their own.
    bool legacyTaken = true;
    if (!legacyFile.isEmpty()) {
        QJsonObject legacy;
        if (!KeptFile::takeInObject(legacyFile, kMaxDriveFile,
                                    [](const QJsonObject& o) { return o.value(QLatin1String("drives")).isObject(); },
                                    &legacy, warning, error))
            return false;
        const QJsonObject byUid = legacy.value(QLatin1String("drives")).toObject();
        for (auto it = byUid.begin(); it != byUid.end(); ++it) {
            bool ok = false;
            const quint32 uid = it.key().toUInt(&ok);
            // A drive with a file of its own is newer than its copy in the older file and wins.
            // This also makes it harmless to read the older file again after a split that was not
            // completed.
            if (!ok || uid == 0 || kept.contains(uid))
                continue;
            const QMap<QString, DriveEntry> drive = entriesFrom(it.value().toArray());
            kept.insert(uid, drive);
            const QJsonObject own{{QStringLiteral("uid"), double(uid)}, {QStringLiteral("entries"), entriesJson(drive)}};
            // A drive too big for a file of its own stays in the older file.
            const QByteArray text = QJsonDocument(own).toJson(QJsonDocument::Compact);
            // The earlier result stands last so that one failure does not stop the later drives
            // from being written. With three drives and the second failing, the third is still
            // written and the flag ends false.
            legacyTaken = text.size() <= kMaxUserDriveFile
                          && KeptFile::write(dir.filePath(QString::number(uid) + QStringLiteral(".json")), text)
                          && legacyTaken;
        }
        if (!legacy.isEmpty()) {
            // The older file goes only when every drive taken from it was written, since until
            // then it may hold the sole copy on disk.
            if (legacyTaken && QFile::remove(legacyFile)) {
                KeptFile::syncFolderOf(KeptFile::local(legacyFile));
            } else if (warning) {
                *warning += (warning->isEmpty() ? QString() : QStringLiteral("; "))
                            + QStringLiteral("%1 not yet split into %2; it is read again at the next start")
                                  .arg(legacyFile, folder);
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folder = folder;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        m_drives.insert(it.key(), it.value());
        // A listener set before this call hears of demo files that the kept drive lacks, because
        // the comparison starts from the demo content.
        publishLocked(it.key());
    }
    return true;
}

namespace {

// Why the last change refused on this thread could not be kept.
thread_local QString t_notKept;

} // namespace

// Like lastFullReason, it speaks for the calling thread and is not cleared by a success; ask after
// DriveNotKept.
QString DemoDrive::lastNotKeptReason() { return t_notKept; }

// The last step of a change: the caller holds m_mutex, has edited the drive and passes its state
// from before. On DriveOk the change is kept and published; on DriveFull or DriveNotKept the drive
// is as it was and listeners hear nothing.
int DemoDrive::saveLocked(quint32 uid, const QMap<QString, DriveEntry>& before)
{
    QMap<QString, DriveEntry>& drive = m_drives[uid];
    if (m_folder.isEmpty()) {
        publishLocked(uid);
        return DriveOk;
    }
    // The whole drive is written for each change, with m_mutex held, so changes by other users
    // wait for the disk too.
    const QJsonObject own{{QStringLiteral("uid"), double(uid)}, {QStringLiteral("entries"), entriesJson(drive)}};
    const QByteArray text = QJsonDocument(own).toJson(QJsonDocument::Compact);
    // Nothing is written that the next start would refuse to read.
    if (text.size() > kMaxUserDriveFile) {
        // Assigning the old map back invalidates references and iterators into the drive, so
        // callers must not use theirs after a failed save.
        drive = before;
        return refuseFull(QStringLiteral("云盘记录已达上限（%1 MiB），请删除一些文件或文件夹").arg(kMaxUserDriveFile / (1024 * 1024)));
    }
    KeptFile::Failure failure;
    if (KeptFile::write(fileOf(uid), text, &failure)) {
        // Published after the write has succeeded, so a file is not reported as ended while the
        // drive on disk still lists it.
        publishLocked(uid);
        return DriveOk;
    }
    t_notKept = KeptFile::reasonOf(failure);
    drive = before;
    return DriveNotKept;
}

} // namespace LocalService
