/*
 * Builds a folder of update files and resolves requested paths inside it. Publishing writes the
 * optional patch package first, then a copy in the debug folder, and last the two manifests that
 * name it with its size and SHA-256. The manifests start from the built version, and a next
 * release is put in front of it. Lookups read the same folder afresh each time and hand back a
 * path only for an existing file inside it.
 */
#include "localservice/updatestore.h"

#include "localservice/keptfile.h"

#include "base/constants.h"
#include "base/updateutility.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <minizip/zip.h>
#include <zlib.h>

#include <sys/stat.h>

namespace LocalService {

namespace {

const QString kHotfixFolder = QStringLiteral("hotfix");
// The zip "made by" field: the high byte 3 means Unix and the low byte 20 means format 2.0, giving
// 788. Without the Unix mark, unpackers need not read the permission bits set on each entry.
constexpr uLong kMadeOnUnix = (3u << 8) | 20u;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, QStringLiteral("cannot make the folder of ") + path);
    KeptFile::Failure failure;
    // The error text is filled in only when the write failed, since fail always returns false.
    return KeptFile::write(path, bytes, &failure) || fail(error, KeptFile::whatOf(failure));
}


// Hashes the file as it lies on disk; an empty string means it could not be opened.
QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject entry(const QString& version)
{
    return QJsonObject{{VX::ManifestKeyVersion, version},
                       {VX::ManifestKeyDate, QDate::currentDate().toString(Qt::ISODate)},
                       {VX::ManifestKeyInstaller, QString()},
                       {VX::ManifestKeyDiffPatch, QString()},
                       {VX::ManifestKeyDiffPatchSize, 0},
                       {VX::ManifestKeyConfigUrl, QString()},
                       {VX::ManifestKeyUpdateLog, QStringLiteral("Version ") + version},
                       {VX::ManifestKeyForceUpdate, false},
                       {VX::ManifestKeyTotalUpdate, false},
                       {VX::ManifestKeySha256, QJsonObject()}};
}

} // namespace

// A zip of plain files, each readable by all and written by its owner.
bool writePackage(const QString& path, const QList<QPair<QByteArray, QByteArray>>& files, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, QStringLiteral("cannot make the folder of ") + path);
    // Made beside its place and renamed there once whole and on the disk.
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    zipFile zip = zipOpen64(QFile::encodeName(temp).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return fail(error, QStringLiteral("cannot create ") + temp);
    const QDateTime now = QDateTime::currentDateTime();
    bool ok = true;
    for (const auto& file : files) {
        zip_fileinfo info{};
        // The year goes in whole, but zip_fileinfo counts months from 0 while QDate counts from 1,
        // so March is passed as 2.
        info.tmz_date.tm_year = uInt(now.date().year());
        info.tmz_date.tm_mon = uInt(now.date().month() - 1);
        info.tmz_date.tm_mday = uInt(now.date().day());
        info.tmz_date.tm_hour = uInt(now.time().hour());
        info.tmz_date.tm_min = uInt(now.time().minute());
        info.tmz_date.tm_sec = uInt(now.time().second());
        // Unix mode bits sit in the upper 16 bits of the attributes: 0100644 is 0x81A4, stored as
        // 0x81A40000.
        info.external_fa = uLong(S_IFREG | 0644) << 16;
        // The negative window size asks for raw deflate without a zlib header, as zip entries
        // need. The chain stops at the first step that fails.
        ok = zipOpenNewFileInZip4_64(zip, file.first.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     kMadeOnUnix, 0, 0)
                 == ZIP_OK
             && zipWriteInFileInZip(zip, file.second.constData(), unsigned(file.second.size())) == ZIP_OK
             && zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    // The close comes first in the condition so that it also runs after a failed entry; it writes
    // the central directory and frees the handle.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    KeptFile::Failure failure;
    // Synced before the rename, so the final name never stands for bytes not yet on disk. On
    // failure only the temporary file goes, and a package already at the path stays.
    if (!ok || !KeptFile::syncFile(KeptFile::local(temp), &failure)
        || !KeptFile::rename(KeptFile::local(temp), KeptFile::local(path), &failure)) {
        QFile::remove(temp);
        return fail(error, QStringLiteral("cannot write the package %1 %2").arg(path, KeptFile::whatOf(failure)));
    }
    return true;
}

// Made absolute once, so a later change of working directory does not move the store.
UpdateStore::UpdateStore(const QString& root) : m_root(QDir(root).absolutePath()) {}

QString UpdateStore::builtVersion()
{
    return VX::DefaultInstalledVersion;
}

// Raises only the last part, with no carry: "1.2.9" becomes "1.2.10". A last part that is not a
// number counts as 0 and becomes 1.
QString UpdateStore::nextVersion(const QString& version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toLongLong() + 1);
    return parts.join(QLatin1Char('.'));
}

QString UpdateStore::patchName(const QString& version)
{
    return QStringLiteral("patch_%1.zip").arg(version);
}

bool UpdateStore::publish(Release release, bool force, QString* error) const
{
    const QDir root(m_root);
    if (!root.mkpath(kHotfixFolder))
        return fail(error, QStringLiteral("cannot make the update store in ") + m_root);
    const QString built = builtVersion();
    // The manifest lists the newest release first.
    QJsonArray patches{entry(built)};
    if (release == Release::Next) {
        const QString next = nextVersion(built);
        const QString name = patchName(next);
        const QString package = root.filePath(next + QLatin1Char('/') + name);
        if (!writePackage(package, {{QByteArrayLiteral("version"), next.toUtf8()}}, error))
            return false;
        const QString debugCopy = root.filePath(VX::UpdateDebugFolder + next + QLatin1Char('/') + name);
        // The copy is made from the finished package, so the one size and hash in the manifest
        // hold for both.
        QFile made(package);
        if (!made.open(QIODevice::ReadOnly) || !writeFile(debugCopy, made.readAll(), error))
            return fail(error, QStringLiteral("cannot write ") + debugCopy);
        QJsonObject newest = entry(next);
        newest.insert(VX::ManifestKeyDiffPatch, name);
        newest.insert(VX::ManifestKeyDiffPatchSize, double(QFileInfo(package).size()));
        newest.insert(VX::ManifestKeySha256, QJsonObject{{name, sha256Of(package)}});
        // Must go in front: the force flag and the latest version below are both taken from the
        // first entry.
        patches.prepend(newest);
    }
    if (force) {
        // A QJsonArray hands out copies, so the changed entry has to be put back. Without a next
        // release, this marks the built version's own entry.
        QJsonObject newest = patches.first().toObject();
        newest.insert(VX::ManifestKeyForceUpdate, true);
        patches.replace(0, newest);
    }
    const QJsonObject manifest{{VX::ManifestKeyLatestVer, patches.first().toObject().value(VX::ManifestKeyVersion)},
                               {VX::ManifestKeyInstaller, QString()},
                               {VX::ManifestKeyPatches, patches}};
    const QByteArray json = QJsonDocument(manifest).toJson();
    // Written last, so a failure while packaging leaves the earlier manifests standing. The second
    // is tried only once the first is written.
    return writeFile(root.filePath(VX::UpdateInfoFileName), json, error)
        && writeFile(root.filePath(VX::UpdateDebugFolder + VX::UpdateInfoQaFileName), json, error);
}

QString UpdateStore::filePath(const QString& relative) const
{
    if (!VX::IsSafeRelativePath(relative))
        return QString();
    const QFileInfo file(QDir(m_root).filePath(relative));
    // Canonical paths resolve symbolic links, so a link in the store that leads outside is
    // refused. The added slash keeps a root "/a/up" from matching "/a/upper/x". An empty root is
    // refused because the prefix would shrink to "/", which any absolute path starts with.
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    if (!file.isFile() || canonicalRoot.isEmpty()
        || !file.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')))
        return QString();
    return file.canonicalFilePath();
}

} // namespace LocalService
