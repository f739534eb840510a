#include "base/fileutility.h"

#include "base/logfront.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace VX {

namespace {

constexpr qint64 kMd5ChunkSize = 4096;

// True for anything at the path, a dangling link included.
bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Renames the entry itself (a link stays a link) and never replaces an existing one.
bool renameEntry(const QString& from, const QString& to)
{
    if (entryExists(to))
        return false;
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Puts something at target through place(). With overwrite an existing target is moved
// aside first and only dropped once place() succeeded; on failure it comes back.
bool placeWithBackup(const QString& target, bool overwrite, const std::function<bool()>& place)
{
    const QString backup =
        target + QLatin1Char('.') + QString::number(QDateTime::currentSecsSinceEpoch());
    bool backedUp = false;
    if (overwrite && entryExists(target)) {
        backedUp = renameEntry(target, backup);
        if (!backedUp)
            VXLOG_WARNING("cannot move old target aside", target, backup);
    }
    // Never write through whatever is still in the way (a dangling link would lead outside).
    if (entryExists(target))
        return false;
    if (place()) {
        if (backedUp && !QFile::remove(backup))
            VXLOG_WARNING("cannot remove backup", backup);
        return true;
    }
    if (backedUp && !renameEntry(backup, target))
        VXLOG_CRITICAL("cannot restore backup", backup, target);
    return false;
}

// The link's own target text, relative links kept relative.
bool readLinkTarget(const QString& link, QByteArray* target)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length =
        ::readlink(QFile::encodeName(link).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0 || length >= buffer.size())
        return false;
    buffer.truncate(int(length));
    *target = buffer;
    return true;
}

bool copyLink(const QString& source, const QString& target, bool overwrite)
{
    QByteArray linkTarget;
    if (!readLinkTarget(source, &linkTarget)) {
        VXLOG_WARNING("cannot read link", source);
        return false;
    }
    return placeWithBackup(target, overwrite, [&]() {
        return ::symlink(linkTarget.constData(), QFile::encodeName(target).constData()) == 0;
    });
}

// Where the folder is or would be, links resolved; empty when its parent is missing.
QString resolvedFolderPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString parent = info.absoluteDir().canonicalPath();
    if (parent.isEmpty())
        return QString();
    return parent + QLatin1Char('/') + info.fileName();
}

// Lower-case hex digest of the file's bytes; empty when it cannot be read whole.
QString fileHash(const QString& path, QCryptographicHash::Algorithm algorithm)
{
    const QString name = algorithm == QCryptographicHash::Md5 ? QStringLiteral("md5") : QStringLiteral("sha256");
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        VXLOG_CRITICAL(QStringLiteral("get file %1 failed because file cannot open").arg(name));
        return QString();
    }
    QCryptographicHash hash(algorithm);
    QByteArray chunk(int(kMd5ChunkSize), Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(chunk.data(), kMd5ChunkSize);
        if (count < 0) {
            // A half-read file must not pass for a checksum.
            VXLOG_CRITICAL(QStringLiteral("get file %1 failed because file cannot be read").arg(name), path);
            return QString();
        }
        if (count == 0)
            break;
        hash.addData(chunk.constData(), int(count));
    }
    file.close();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString FileUtility::GetFileMd5(const QString& path)
{
    return fileHash(path, QCryptographicHash::Md5);
}

QString FileUtility::GetFileSha256(const QString& path)
{
    return fileHash(path, QCryptographicHash::Sha256);
}

QString FileUtility::GetMd5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

bool FileUtility::CheckFileMd5(const QString& path, const QString& md5)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (info.isDir())
        return true;
    // An unreadable file gives an empty checksum, which must not match an empty expectation.
    const QString actual = GetFileMd5(path);
    return !actual.isEmpty() && md5 == actual;
}

bool FileUtility::CopyFile(const QString& source, const QString& target, bool overwrite)
{
    QString to = target;
    to.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (source == to)
        return true;
    if (!QFileInfo::exists(source))
        return false;
    return placeWithBackup(to, overwrite, [&]() { return QFile::copy(source, to); });
}

bool FileUtility::CopyDir(const QString& source, const QString& target, bool overwrite)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir()) {
        VXLOG_WARNING("copy dir failed because source is no folder", source);
        return false;
    }
    // A tree onto itself is already there; into itself it would never end.
    const QString sourcePath = sourceInfo.canonicalFilePath();
    const QString targetPath = resolvedFolderPath(target);
    if (targetPath == sourcePath)
        return true;
    if (!targetPath.isEmpty() && targetPath.startsWith(sourcePath + QLatin1Char('/'))) {
        VXLOG_WARNING("copy dir failed because target is inside source", source, target);
        return false;
    }

    const QDir targetDir(target);
    if (!targetDir.exists() && !QDir().mkdir(QFileInfo(target).absoluteFilePath()))
        return false;

    const QFileInfoList entries = QDir(source).entryInfoList();
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString to = targetDir.filePath(name);
        bool ok = false;
        if (entry.isSymLink()) {
            ok = copyLink(entry.filePath(), to, overwrite);
        } else if (entry.isDir()) {
            if (QFileInfo(to).isSymLink()) {
                VXLOG_WARNING("copy dir failed because target folder is a link", to);
                return false;
            }
            ok = CopyDir(entry.filePath(), to, overwrite);
        } else {
            ok = CopyFile(entry.filePath(), to, overwrite);
        }
        if (!ok)
            return false;
    }
    return true;
}

bool FileUtility::RemoveDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A link is removed as a link; what it points at stays.
    if (info.isSymLink())
        return QFile::remove(path);
    if (!QDir(path).exists())
        return true;

    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.filePath());
        else
            RemoveDir(entry.filePath());
    }
    return QDir().rmdir(info.absoluteFilePath());
}

bool FileUtility::MakePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QDir(path).exists())
        return true;
    return QDir().mkpath(path);
}

} // namespace VX
