/*
 * Keeps the program's settings in an INI file and settles which folders hold its data, media and
 * cache. Single-value getters and setters go through value() and setValue(), which open a group,
 * touch one key and close the group under one lock. Login data is split: account and flag go to
 * the file, the password to the secret store, which is called with that lock released. The shared
 * instance runs InitDataSaveDir() once on first use; it tests the stored folder with
 * IsUserDataFolder(), falls back to the application data location and derives the media and cache
 * folders from the result.
 */
#include "kevrin/settings/globalconfig.h"

#include "base/logfront.h"
#include "kevrin/settings/secretstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>

namespace VX {

namespace {

const QString kUserInfoGroup = QStringLiteral("user_info");
const QString kAccountKey = QStringLiteral("account");
// Used here only to remove the entry from the file; SetLoginInfo() hands the password itself to
// the secret store.
const QString kPwdKey = QStringLiteral("pwd");
const QString kFlagKey = QStringLiteral("flag");

QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString nativeSeparator() { return QString(QDir::separator()); }

// The keyring module beside the program. The instance is made before the application object,
// so the program's folder comes from the link the kernel keeps, as Qt finds it on Linux.
QString keyringModulePath()
{
    // Following the link gives the real executable, so a program started through a symlink in
    // another folder still looks for the module beside the real file.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(program).absolutePath() + QLatin1Char('/')
           + QLatin1String(VX::KeychainSecretStore::kModuleFileName);
}

// mkpath() also returns true when the folder is already there, so false means it could not be
// made.
bool makePath(const QString& path)
{
    return QDir().mkpath(path);
}

// The removable flag of the whole disk a block device belongs to.
bool isRemovableDevice(const QByteArray& device)
{
    // Sources such as "tmpfs" or a network share have no device node under /dev and count as not
    // removable.
    if (!device.startsWith("/dev/"))
        return false;
    // Names such as those under /dev/mapper are links; sysfs lists the device by its kernel name,
    // so the link is followed before the last part is taken.
    const QString node = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (node.isEmpty())
        return false;
    // The entries in /sys/class/block are links too. Resolved, sda1 ends in ".../block/sda/sda1",
    // which makes the parent folder the disk itself.
    const QString sysPath =
        QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(node).fileName()).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    // A partition has no flag of its own; its disk is the parent folder.
    for (const QString& dir : {sysPath, QFileInfo(sysPath).absolutePath()}) {
        // The first "removable" file that opens decides. For sda1 the file is missing in its own
        // folder, so the one in ".../block/sda" is read; its text is "1" or "0" with a newline,
        // hence the trim.
        QFile flag(dir + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.read(8).trimmed() == "1";
    }
    return false;
}

} // namespace

GlobalConfig* GlobalConfig::GetInstance()
{
    // The file path and the keyring service name are both taken from the application's names here,
    // once, so those names must be set before the first call. Later changes to them have no effect
    // on this instance.
    static GlobalConfig instance(dataLocation() + nativeSeparator() + QStringLiteral("userdata.ini"),
                                 std::make_shared<KeychainSecretStore>(QCoreApplication::applicationName(),
                                                                       keyringModulePath()));
    // A second static makes the folder setup run once, after the instance is built, and threads
    // arriving meanwhile wait for it. InitDataSaveDir() must not call GetInstance() itself, since
    // that would re-enter this initialisation.
    static const bool settled = (instance.InitDataSaveDir(), true);
    Q_UNUSED(settled);
    return &instance;
}

GlobalConfig::GlobalConfig(const QString& iniPath, std::shared_ptr<SecretStore> secrets,
                           VolumeLister volumes)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)),
      m_secrets(std::move(secrets)),
      m_volumes(std::move(volumes))
{
    // With no store given, passwords last only as long as the memory store, and the other methods
    // can use m_secrets without a null check.
    if (!m_secrets)
        m_secrets = std::make_shared<MemorySecretStore>();
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
GlobalConfig::~GlobalConfig() = default;

QString GlobalConfig::SettingsPath() const { return m_settings->fileName(); }

QVariant GlobalConfig::value(const QString& group, const QString& key, const QVariant& defaultValue)
{
    // The open group is state inside the shared QSettings object. Without the lock around begin
    // and end, another thread's key could land under this group. The mutex is not recursive, so
    // callers must not hold it.
    QMutexLocker locker(&m_lock);
    m_settings->beginGroup(group);
    const QVariant result = m_settings->value(key, defaultValue);
    m_settings->endGroup();
    return result;
}

void GlobalConfig::setValue(const QString& group, const QString& key, const QVariant& value, bool sync)
{
    QMutexLocker locker(&m_lock);
    m_settings->beginGroup(group);
    m_settings->setValue(key, value);
    m_settings->endGroup();
    // Without sync the new value is visible to readers at once, but QSettings writes it to disk
    // later, from the event loop or when it is destroyed.
    if (sync)
        m_settings->sync();
}

QString GlobalConfig::GetDataCacheDir()
{
    return value(QStringLiteral("DATACACHEDIR"), QStringLiteral("DATACACHEDIR"), QString()).toString();
}

void GlobalConfig::SetDataCacheDir(const QString& dir)
{
    setValue(QStringLiteral("DATACACHEDIR"), QStringLiteral("DATACACHEDIR"), dir, false);
}

QString GlobalConfig::GetMediaCacheDir()
{
    return value(QStringLiteral("MEDIACACHEDIR"), QStringLiteral("MEDIACACHEDIR"), QString()).toString();
}

void GlobalConfig::SetMediaCacheDir(const QString& dir)
{
    setValue(QStringLiteral("MEDIACACHEDIR"), QStringLiteral("MEDIACACHEDIR"), dir, false);
}

QString GlobalConfig::GetNormalCacheDir()
{
    return value(QStringLiteral("NORMAL_CACHE_DIR_KEY"), QStringLiteral("NORMAL_CACHE_DIR_KEY"), QString())
        .toString();
}

void GlobalConfig::SetNormalCacheDir(const QString& dir)
{
    setValue(QStringLiteral("NORMAL_CACHE_DIR_KEY"), QStringLiteral("NORMAL_CACHE_DIR_KEY"), dir, false);
}

QString GlobalConfig::GetUploadOpenDir()
{
    return value(QStringLiteral("UPLOAD_OPEN_DIR"), QStringLiteral("UPLOAD_OPEN_DIR"), QString()).toString();
}

void GlobalConfig::SetUploadOpenDir(const QString& dir)
{
    setValue(QStringLiteral("UPLOAD_OPEN_DIR"), QStringLiteral("UPLOAD_OPEN_DIR"), dir, false);
}

QString GlobalConfig::GetCamera()
{
    return value(QStringLiteral("DEVICE"), QStringLiteral("CAMERA"), QString()).toString();
}

void GlobalConfig::SetCamera(const QString& name)
{
    setValue(QStringLiteral("DEVICE"), QStringLiteral("CAMERA"), name, false);
}

QString GlobalConfig::GetMic()
{
    return value(QStringLiteral("DEVICE"), QStringLiteral("MIC"), QString()).toString();
}

void GlobalConfig::SetMic(const QString& name)
{
    setValue(QStringLiteral("DEVICE"), QStringLiteral("MIC"), name, false);
}

QString GlobalConfig::GetSpeaker()
{
    return value(QStringLiteral("DEVICE"), QStringLiteral("SPEAKER"), QString()).toString();
}

void GlobalConfig::SetSpeaker(const QString& name)
{
    setValue(QStringLiteral("DEVICE"), QStringLiteral("SPEAKER"), name, false);
}

int GlobalConfig::GetDeviceDetectedFlag()
{
    return value(QStringLiteral("DEVICE"), QStringLiteral("DEVICE_DETECTED_FLAG"), 0).toInt();
}

void GlobalConfig::SetDeviceDetectedFlag(int flag)
{
    setValue(QStringLiteral("DEVICE"), QStringLiteral("DEVICE_DETECTED_FLAG"), flag, false);
}

int GlobalConfig::GetHighestSuperSwine()
{
    return value(QStringLiteral("HIGHEST_SUPER_SWINE"), QStringLiteral("HIGHEST_SUPER_SWINE"), 0).toInt();
}

void GlobalConfig::SetHighestSuperSwine(int score)
{
    setValue(QStringLiteral("HIGHEST_SUPER_SWINE"), QStringLiteral("HIGHEST_SUPER_SWINE"), score, false);
}

bool GlobalConfig::GetAutoOpenGL()
{
    return value(QStringLiteral("AUTO_OPENGL_V4"), QStringLiteral("AUTO_OPENGL_V4"), false).toBool();
}

void GlobalConfig::SetAutoOpenGL(bool on)
{
    // Synced at once, so the choice does not wait for the delayed write of QSettings.
    setValue(QStringLiteral("AUTO_OPENGL_V4"), QStringLiteral("AUTO_OPENGL_V4"), on, true);
}

bool GlobalConfig::GetFaceBeautyEnabled()
{
    // The default of 1 converts to true, so the feature is on until a value has been stored.
    return value(QStringLiteral("FACE_BEAUTY"), QStringLiteral("FACE_BEAUTY_ENABLE_V2"), 1).toBool();
}

void GlobalConfig::SetFaceBeautyEnabled(bool on)
{
    setValue(QStringLiteral("FACE_BEAUTY"), QStringLiteral("FACE_BEAUTY_ENABLE_V2"), on, false);
}

bool GlobalConfig::GetFaceMirror()
{
    return value(QStringLiteral("FACE_MIRROR"), QStringLiteral("FACE_MIRROR"), 0).toBool();
}

void GlobalConfig::SetFaceMirror(bool on)
{
    setValue(QStringLiteral("FACE_MIRROR"), QStringLiteral("FACE_MIRROR"), on, true);
}

bool GlobalConfig::GetHighDpiScaling()
{
    return value(QStringLiteral("HIGH_DPI_SCALING"), QStringLiteral("HIGH_DPI_SCALING"), false).toBool();
}

void GlobalConfig::SetHighDpiScaling(bool on)
{
    setValue(QStringLiteral("HIGH_DPI_SCALING"), QStringLiteral("HIGH_DPI_SCALING"), on, true);
}

QString GlobalConfig::GetAvatar()
{
    return value(kUserInfoGroup, QStringLiteral("avatar"), QString()).toString();
}

void GlobalConfig::SetAvatar(const QString& avatar)
{
    setValue(kUserInfoGroup, QStringLiteral("avatar"), avatar, false);
}

QString GlobalConfig::GetNickName()
{
    return value(kUserInfoGroup, QStringLiteral("nick_name"), QString()).toString();
}

void GlobalConfig::SetNickName(const QString& nickName)
{
    setValue(kUserInfoGroup, QStringLiteral("nick_name"), nickName, false);
}

void GlobalConfig::GetLoginInfo(QString& account, QByteArray& pwd, int& flag)
{
    {
        // The block ends the lock before the secret store is asked; account and flag are read
        // together, so they belong to the same save.
        QMutexLocker locker(&m_lock);
        m_settings->beginGroup(kUserInfoGroup);
        account = m_settings->value(kAccountKey, QString()).toString();
        flag = m_settings->value(kFlagKey, 0).toInt();
        m_settings->endGroup();
    }
    // Cleared first, so the caller's old bytes do not survive when the condition below stops
    // before the store is read.
    pwd.clear();
    // The keyring may spin an event loop: never under the settings lock.
    if (flag == 0 || account.isEmpty() || !m_secrets->readSecret(account, &pwd) || pwd.isEmpty()) {
        pwd.clear();
        flag = 0;
    }
}

void GlobalConfig::SetLoginInfo(const QString& account, const QByteArray& pwd, int flag)
{
    // The previous account must be read before the new one overwrites it, as it is the key under
    // which the old secret is stored.
    QString previousAccount;
    {
        QMutexLocker locker(&m_lock);
        m_settings->beginGroup(kUserInfoGroup);
        previousAccount = m_settings->value(kAccountKey, QString()).toString();
        m_settings->endGroup();
    }

    // Becomes true only when the store confirms the write; flag 0, an empty password or an empty
    // account leaves it false. With an account given, the first two also delete its stored secret.
    bool remembered = false;
    if (flag != 0 && !pwd.isEmpty() && !account.isEmpty())
        remembered = m_secrets->writeSecret(account, pwd);
    else if (!account.isEmpty())
        m_secrets->deleteSecret(account);
    // On a change from "anna" to "ben" the secret of "anna" is deleted, so one account at most
    // stays remembered by this call. The inequality keeps the secret just written for an unchanged
    // account.
    if (!previousAccount.isEmpty() && previousAccount != account)
        m_secrets->deleteSecret(previousAccount);
    if (flag != 0 && !remembered)
        VXLOG_WARNING("password not remembered, no secret store answered");

    // Locked again only now that the keyring calls are over, for the same reason as in
    // GetLoginInfo().
    QMutexLocker locker(&m_lock);
    m_settings->beginGroup(kUserInfoGroup);
    m_settings->setValue(kAccountKey, account);
    m_settings->remove(kPwdKey); // older files kept it here
    // The flag follows the result of the write: flag 1 with a failed write is saved as 0, so the
    // file does not promise a password the store does not have.
    m_settings->setValue(kFlagKey, remembered ? flag : 0);
    m_settings->endGroup();
    m_settings->sync();
}

bool GlobalConfig::IsEligibleVolume(const DataVolume& volume)
{
    // These file systems live in memory and lose their content at a restart.
    static const QStringList kVolatile{QStringLiteral("tmpfs"), QStringLiteral("devtmpfs"),
                                      QStringLiteral("ramfs")};
    // The last test turns down a full volume with 0 bytes and also a negative size, which
    // QStorageInfo uses for an unknown one.
    return !volume.rootPath.isEmpty() && !volume.readOnly && !volume.removable
        && !kVolatile.contains(volume.fileSystemType) && volume.bytesAvailable > 0;
}

namespace {

// The canonical form of a folder, or of its nearest existing parent with the rest appended,
// so a folder still to be made is compared through the same links as an existing one.
QString resolvedPath(const QString& dir)
{
    // Made absolute and cleaned first, so a trailing slash or ".." does not disturb the climb
    // through the parents.
    QString probe = QDir::cleanPath(QDir(dir).absolutePath());
    QString rest;
    // Climbs to the first existing folder and collects the names passed. With "/home/u" a link to
    // "/data/u" and "/home/u/new/x" not there yet, rest grows from "x" to "new/x", and the result
    // is "/data/u/new/x".
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return QDir::cleanPath(QDir(dir).absolutePath());
        rest = QFileInfo(probe).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        probe = parent;
    }
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    return rest.isEmpty() ? canonical : canonical + QLatin1Char('/') + rest;
}

bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // The closing slash keeps the match on whole names: "/home/user2" is not inside "/home/user".
    // A folder "/" already ends in one and is left alone.
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path == folder || path.startsWith(root);
}

} // namespace

bool GlobalConfig::IsUserDataFolder(const QString& dir)
{
    // A relative path would be resolved against the current directory, so its answer could change
    // between starts; it is refused.
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        return false;
    const QString path = resolvedPath(dir);
    for (const auto location : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation,
                                QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // Both sides are resolved, so a home folder reached through a link still matches. An empty
        // location is skipped, since an empty path would resolve to the current directory.
        if (!folder.isEmpty() && isInside(path, resolvedPath(folder)))
            return true;
    }
    return false;
}

// The result points into the caller's list and is valid only while that list lives unchanged.
const GlobalConfig::DataVolume* GlobalConfig::VolumeOf(const QList<DataVolume>& volumes, const QString& dir)
{
    const QString path = resolvedPath(dir);
    const DataVolume* found = nullptr;
    for (const DataVolume& volume : volumes) {
        if (volume.rootPath.isEmpty())
            continue;
        const QString root = resolvedPath(volume.rootPath);
        // For "/home/u/x" both "/" and "/home" match, and "/home" wins with 5 characters against
        // 1. Of equally long roots the first in the list stays.
        if (isInside(path, root) && (!found || root.size() > resolvedPath(found->rootPath).size()))
            found = &volume;
    }
    return found;
}

QList<GlobalConfig::DataVolume> GlobalConfig::MountedVolumes()
{
    // The data location may not exist yet: its nearest existing folder tells the volume.
    QString probe = dataLocation();
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    // QStorageInfo needs an existing path to find the volume, hence the climb above.
    const QString systemRoot = QStorageInfo(probe).rootPath();

    QList<DataVolume> result;
    const QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& storage : mounted) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        DataVolume volume;
        volume.rootPath = storage.rootPath();
        volume.bytesAvailable = storage.bytesAvailable();
        volume.readOnly = storage.isReadOnly();
        volume.fileSystemType = QString::fromLatin1(storage.fileSystemType());
        volume.removable = isRemovableDevice(storage.device());
        // Both strings come from QStorageInfo, so plain equality is enough to mark the volume of
        // the data location.
        volume.system = volume.rootPath == systemRoot;
        result.append(volume);
    }
    return result;
}

void GlobalConfig::InitDataSaveDir()
{
    // Runs without holding m_lock, because the getters and setters it calls each take it.
    const QString separator = nativeSeparator();
    QString dir = GetDataCacheDir();
    const QFileInfo stored(dir);
    // A folder an older version chose on another volume is left to the user; ours goes back
    // to the user's own location.
    if (dir.isEmpty() || !stored.isDir() || !stored.isWritable() || !IsUserDataFolder(dir)) {
        const QString appName = QCoreApplication::applicationName();
        dir = dataLocation() + separator + appName + separator;
        const bool made = makePath(dir);
        qInfo().noquote() << "Data save dir: " + dir + " result: " + (made ? "true" : "false");
        // Stored even when the folder could not be made; the next start then finds no folder there
        // and tries again.
        SetDataCacheDir(dir);
    }
    // Room left where the folder lives; -1 when that is not known.
    qint64 room = -1;
    QString volumeRoot;
    if (m_volumes) {
        // The list must outlive the pointer from VolumeOf(), so it is kept in a local variable for
        // as long as the pointer is used.
        const QList<DataVolume> volumes = m_volumes();
        if (const DataVolume* volume = VolumeOf(volumes, dir)) {
            room = volume->bytesAvailable;
            volumeRoot = volume->rootPath;
        }
    } else {
        // A folder that could not be made is asked about through its nearest existing parent.
        QString probe = dir;
        while (!QFileInfo::exists(probe) && QFileInfo(probe).absolutePath() != probe)
            probe = QFileInfo(probe).absolutePath();
        const QStorageInfo storage(probe);
        if (storage.isValid() && storage.isReady()) {
            room = storage.bytesAvailable();
            volumeRoot = storage.rootPath();
        }
    }
    // Only a known size of 0 gives the warning; -1 stays silent. The folder setting is kept in
    // both cases.
    if (room == 0)
        qWarning().noquote() << "Data save dir " + dir + " is on a full volume (" + volumeRoot +
                                    "): nothing more can be kept until room is made there";
    // The stored folder ends in a separator already.
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir;
    // Set again only when they differ: an unchanged file is not rewritten, and synced to disk
    // on the GUI thread, at every start.
    const QString mediaDir = base + QStringLiteral("/Medias");
    if (GetMediaCacheDir() != mediaDir)
        SetMediaCacheDir(mediaDir);
    const QString normalDir = base + QStringLiteral("/cache");
    if (GetNormalCacheDir() != normalDir)
        SetNormalCacheDir(normalDir);
}

} // namespace VX
