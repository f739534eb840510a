/*
 * Lays a folder tree over the installation and can undo it. apply() prepares an empty backup
 * folder and walks the source through copyTree(), which hands each file to copyOne(); both note
 * their changes as relative paths in three lists, and rollback() works through those lists
 * backwards. m_open marks a transaction that is not settled yet: apply() sets it, while commit()
 * and rollback() clear it.
 */
#include "refitter/installtransaction.h"

#include "base/fileutility.h"
#include "base/logfront.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace VX {

namespace {

enum class Kind { Missing, File, Folder, Other };

// lstat() looks at a link itself and not at its goal, so a link to a folder is Other and is not
// walked into. A path that cannot be examined is Other as well, so it is not taken for a free
// place.
Kind kindOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    if (S_ISREG(info.st_mode))
        return Kind::File;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

bool moveEntry(const QString& from, const QString& to)
{
    // rename() moves a link as a link and replaces an existing file, which QFile::rename() would
    // refuse. It fails across file systems, hence a backup folder inside the installation.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

const QString InstallTransaction::BackupFolderName = QStringLiteral(".update_backup");

InstallTransaction::InstallTransaction(const QString& appDir)
    : m_appDir(QDir(appDir).absolutePath()),
      m_backupDir(m_appDir + QLatin1Char('/') + BackupFolderName)
{
}

InstallTransaction::~InstallTransaction()
{
    if (m_open)
        rollback();
}

QString InstallTransaction::target(const QString& relative) const
{
    return m_appDir + QLatin1Char('/') + relative;
}

QString InstallTransaction::backup(const QString& relative) const
{
    return m_backupDir + QLatin1Char('/') + relative;
}

bool InstallTransaction::apply(const QString& sourceDir, QString* error)
{
    // Set before the first check, so that a failure at any step below still gets settled.
    m_open = true;
    if (kindOf(m_appDir) != Kind::Folder)
        return fail(error, QStringLiteral("installation folder missing"));
    // A backup left by an interrupted run belongs to nobody now.
    if (kindOf(m_backupDir) != Kind::Missing && !FileUtility::RemoveDir(m_backupDir))
        return fail(error, QStringLiteral("old backup folder cannot be removed"));
    if (!QDir().mkdir(m_backupDir))
        return fail(error, QStringLiteral("backup folder cannot be made"));
    if (kindOf(sourceDir) != Kind::Folder)
        return fail(error, QStringLiteral("unpacked folder missing"));
    return copyTree(QDir(sourceDir).absolutePath(), QString(), error);
}

bool InstallTransaction::copyTree(const QString& sourceDir, const QString& relative, QString* error)
{
    // Hidden and System are needed because QDir leaves such entries out by default. System also
    // lists broken links and special files, which are then refused instead of being silently
    // dropped.
    const QStringList names = QDir(sourceDir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Only the top level matters: there the package's files would mix with the backups, while
        // a deeper folder of this name does not collide.
        if (relative.isEmpty() && name == BackupFolderName)
            return fail(error, QStringLiteral("package carries the backup folder"));
        const QString source = sourceDir + QLatin1Char('/') + name;
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        switch (kindOf(source)) {
        case Kind::Folder:
            switch (kindOf(target(path))) {
            case Kind::Missing:
                if (!QDir().mkdir(target(path)))
                    return fail(error, QStringLiteral("folder cannot be made: ") + path);
                // A parent is noted before its child, "a" before "a/b", so going backwards removes
                // the child first.
                m_createdDirs << path;
                break;
            case Kind::Folder:
                break;
            default:
                return fail(error, QStringLiteral("not a folder in the installation: ") + path);
            }
            if (!copyTree(source, path, error))
                return false;
            break;
        case Kind::File:
            if (!copyOne(source, path, error))
                return false;
            break;
        default:
            return fail(error, QStringLiteral("neither file nor folder in the package: ") + path);
        }
    }
    return true;
}

bool InstallTransaction::copyOne(const QString& source, const QString& relative, QString* error)
{
    const QString to = target(relative);
    switch (kindOf(to)) {
    case Kind::Missing:
        break;
    case Kind::Folder:
        return fail(error, QStringLiteral("a folder where the package has a file: ") + relative);
    default: {
        // A file or a link: kept aside as it is.
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        // For "bin/app" slash is 3 and "bin" is made in the backup; for "app" it is -1 and the
        // backup folder itself will do.
        if (slash > 0 && !QDir().mkpath(backup(relative.left(slash))))
            return fail(error, QStringLiteral("backup folder cannot be made for ") + relative);
        if (!moveEntry(to, backup(relative)))
            return fail(error, QStringLiteral("cannot back up ") + relative);
        // Noted only once the move has worked: rollback() deletes the file at this path before it
        // fetches the backup, and without a backup that would lose the original.
        m_replaced << relative;
        break;
    }
    }
    // QFile::copy() does not overwrite, so it depends on the move above having emptied the place.
    if (!QFile::copy(source, to)) {
        // A partial copy may be there; rollback removes it.
        if (kindOf(to) != Kind::Missing && !m_replaced.contains(relative))
            m_createdFiles << relative;
        return fail(error, QStringLiteral("cannot copy ") + relative);
    }
    // A path goes into one list only, as a replaced file is restored from its backup and a new one
    // is just deleted.
    if (!m_replaced.contains(relative))
        m_createdFiles << relative;
    // A program must stay a program.
    if (!QFile::setPermissions(to, QFile::permissions(source)))
        return fail(error, QStringLiteral("cannot set permissions of ") + relative);
    return true;
}

bool InstallTransaction::rollback()
{
    if (!m_open)
        return true;
    m_open = false;
    bool restored = true;
    for (auto it = m_createdFiles.crbegin(); it != m_createdFiles.crend(); ++it) {
        if (!QFile::remove(target(*it))) {
            VXLOG_CRITICAL("new file not removed", *it);
            restored = false;
        }
    }
    for (auto it = m_replaced.crbegin(); it != m_replaced.crend(); ++it) {
        const QString to = target(*it);
        // A failed copy may have left nothing here, so the removal is not checked; the move below
        // decides whether the file counts as restored.
        if (kindOf(to) == Kind::File)
            QFile::remove(to);
        if (!moveEntry(backup(*it), to)) {
            VXLOG_CRITICAL("replaced file not restored", *it);
            restored = false;
        }
    }
    // Folders come after the files, because rmdir() takes only empty ones.
    for (auto it = m_createdDirs.crbegin(); it != m_createdDirs.crend(); ++it) {
        if (!QDir().rmdir(target(*it))) {
            VXLOG_CRITICAL("new folder not removed", *it);
            restored = false;
        }
    }
    // Backups that could not go back stay where they are for a later look.
    if (restored)
        FileUtility::RemoveDir(m_backupDir);
    m_replaced.clear();
    m_createdFiles.clear();
    m_createdDirs.clear();
    return restored;
}

void InstallTransaction::commit()
{
    if (!m_open)
        return;
    m_open = false;
    // Only a warning, since the new files are in place and the next apply() clears a leftover
    // backup.
    if (!FileUtility::RemoveDir(m_backupDir))
        VXLOG_WARNING("backup folder not removed", m_backupDir);
    m_replaced.clear();
    m_createdFiles.clear();
    m_createdDirs.clear();
}

} // namespace VX
