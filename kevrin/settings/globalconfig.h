#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QSettings;

namespace VX {

class SecretStore;

// Machine-wide settings in "userdata.ini". Every access runs under one lock, so any
// thread may use it; the login-info calls talk to the keyring and belong to the GUI thread.
class GlobalConfig {
public:
    // One mounted volume as the data folder choice sees it.
    struct DataVolume {
        QString rootPath;
        qint64 bytesAvailable = 0;
        bool readOnly = false;
        QString fileSystemType;
        bool removable = false;
        bool system = false; // holds the application data location
    };
    using VolumeLister = std::function<QList<DataVolume>()>;

    static GlobalConfig* GetInstance();

    // A config over its own file; an empty lister means the mounted volumes.
    GlobalConfig(const QString& iniPath, std::shared_ptr<SecretStore> secrets,
                 VolumeLister volumes = VolumeLister());
    ~GlobalConfig();
    GlobalConfig(const GlobalConfig&) = delete;
    GlobalConfig& operator=(const GlobalConfig&) = delete;

    QString GetDataCacheDir();
    void SetDataCacheDir(const QString& dir);
    QString GetMediaCacheDir();
    void SetMediaCacheDir(const QString& dir);
    QString GetNormalCacheDir();
    void SetNormalCacheDir(const QString& dir);
    QString GetUploadOpenDir();
    void SetUploadOpenDir(const QString& dir);
    QString GetCamera();
    void SetCamera(const QString& name);
    QString GetMic();
    void SetMic(const QString& name);
    QString GetSpeaker();
    void SetSpeaker(const QString& name);
    int GetDeviceDetectedFlag();
    void SetDeviceDetectedFlag(int flag);
    int GetHighestSuperSwine();
    void SetHighestSuperSwine(int score);
    bool GetAutoOpenGL();
    void SetAutoOpenGL(bool on);
    bool GetFaceBeautyEnabled();
    void SetFaceBeautyEnabled(bool on);
    bool GetFaceMirror();
    void SetFaceMirror(bool on);
    bool GetHighDpiScaling();
    void SetHighDpiScaling(bool on);
    QString GetAvatar();
    void SetAvatar(const QString& avatar);
    QString GetNickName();
    void SetNickName(const QString& nickName);

    // Account and flag live in the file, the password in the secret store. Without an
    // answer from the store the password is not remembered: empty, with flag 0.
    void GetLoginInfo(QString& account, QByteArray& pwd, int& flag);
    void SetLoginInfo(const QString& account, const QByteArray& pwd, int flag);

    // Settles DATACACHEDIR, MEDIACACHEDIR and NORMAL_CACHE_DIR_KEY. The data folder stays in
    // the user's own data or cache location; one on a volume with no room left is kept and
    // reported, never swapped for a folder elsewhere.
    void InitDataSaveDir();

    QString SettingsPath() const;

    // Volumes that may hold the data folder: writable, persistent, not removable.
    static bool IsEligibleVolume(const DataVolume& volume);
    // Whether `dir` lies inside the user's own data or cache location.
    static bool IsUserDataFolder(const QString& dir);
    // The listed volume that holds `dir` (the longest root that contains it); null when none.
    static const DataVolume* VolumeOf(const QList<DataVolume>& volumes, const QString& dir);
    static QList<DataVolume> MountedVolumes();

private:
    QVariant value(const QString& group, const QString& key, const QVariant& defaultValue);
    void setValue(const QString& group, const QString& key, const QVariant& value, bool sync);

    QMutex m_lock;
    std::unique_ptr<QSettings> m_settings;
    std::shared_ptr<SecretStore> m_secrets;
    VolumeLister m_volumes;
};

} // namespace VX
