/*
 * Drives GlobalConfig through ini files made for each case and an in-memory secret store, then
 * checks the outcome from outside with a raw QSettings, the file's bytes or the store. A table of
 * getter and setter pairs feeds the data-driven default and round-trip cases, so a plain setting
 * is covered by adding a row. The login cases follow a password into the store and back and look
 * for traces of it in the file. The folder cases hand GlobalConfig made-up volumes, so their
 * outcome does not hang on the machine's mounts. The cases share one temporary directory and a
 * counter that keeps their paths apart.
 */
#include "base/xorwithkey.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

using VX::GlobalConfig;
using VX::MemorySecretStore;

namespace {

// One plain setting in a form the data-driven cases can walk over: QVariant hides whether the
// getter and setter deal in strings, ints or bools.
struct Accessor {
    const char* name;
    const char* group;
    const char* key;
    QVariant defaultValue;
    // Differs from defaultValue in each row; otherwise a setter that stored nothing would still
    // read back correctly.
    QVariant sample;
    // Marks the rows whose raw value roundTrip() also compares while the config object is still
    // alive. The other rows are compared only after it is destroyed.
    bool sync;
    std::function<QVariant(GlobalConfig&)> get;
    std::function<void(GlobalConfig&, const QVariant&)> set;
};

// The getter's name, turned into a string, becomes the test row's name. The lambdas capture
// nothing and take the config as an argument, so one row serves a new GlobalConfig in each case.
#define VX_STRING_ACCESSOR(getter, setter, group, key, sample, sync)                     \
    Accessor{#getter, group, key, QString(), QStringLiteral(sample), sync,                \
             [](GlobalConfig& c) { return QVariant(c.getter()); },                       \
             [](GlobalConfig& c, const QVariant& v) { c.setter(v.toString()); }}
#define VX_INT_ACCESSOR(getter, setter, group, key, sample, sync)                        \
    Accessor{#getter, group, key, 0, sample, sync,                                        \
             [](GlobalConfig& c) { return QVariant(c.getter()); },                       \
             [](GlobalConfig& c, const QVariant& v) { c.setter(v.toInt()); }}
// Takes the default instead of a sample, since a bool has just one other value: a default of true
// gives the sample false.
#define VX_BOOL_ACCESSOR(getter, setter, group, key, defaultValue, sync)                 \
    Accessor{#getter, group, key, defaultValue, !(defaultValue), sync,                    \
             [](GlobalConfig& c) { return QVariant(c.getter()); },                       \
             [](GlobalConfig& c, const QVariant& v) { c.setter(v.toBool()); }}

// The list is built on the first call and stays unchanged, so an index stored in a test row by
// defaults_data() still names the same entry when the test function looks it up.
const QList<Accessor>& accessors()
{
    // Several samples hold quotes, commas, semicolons, equals signs, backslashes or non-ASCII text
    // on purpose. These matter to the ini syntax: an unquoted comma, for instance, would make
    // QSettings return a string list instead of one string.
    static const QList<Accessor> list{
        VX_STRING_ACCESSOR(GetDataCacheDir, SetDataCacheDir, "DATACACHEDIR", "DATACACHEDIR", "/data/x/", false),
        VX_STRING_ACCESSOR(GetMediaCacheDir, SetMediaCacheDir, "MEDIACACHEDIR", "MEDIACACHEDIR", "/m", false),
        VX_STRING_ACCESSOR(GetNormalCacheDir, SetNormalCacheDir, "NORMAL_CACHE_DIR_KEY", "NORMAL_CACHE_DIR_KEY",
                           "/c", false),
        VX_STRING_ACCESSOR(GetUploadOpenDir, SetUploadOpenDir, "UPLOAD_OPEN_DIR", "UPLOAD_OPEN_DIR",
                           "/home/a b/=;\"q\"", false),
        VX_STRING_ACCESSOR(GetCamera, SetCamera, "DEVICE", "CAMERA", "USB Cam [2], \"HD\"; x=y", false),
        VX_STRING_ACCESSOR(GetMic, SetMic, "DEVICE", "MIC", "Mic \xc3\xbc\\ \xe9\xba\xa6", false),
        VX_STRING_ACCESSOR(GetSpeaker, SetSpeaker, "DEVICE", "SPEAKER", "Speakers #1", false),
        VX_INT_ACCESSOR(GetDeviceDetectedFlag, SetDeviceDetectedFlag, "DEVICE", "DEVICE_DETECTED_FLAG", 7, false),
        VX_INT_ACCESSOR(GetHighestSuperSwine, SetHighestSuperSwine, "HIGHEST_SUPER_SWINE", "HIGHEST_SUPER_SWINE",
                        123456, false),
        VX_BOOL_ACCESSOR(GetAutoOpenGL, SetAutoOpenGL, "AUTO_OPENGL_V4", "AUTO_OPENGL_V4", false, true),
        VX_BOOL_ACCESSOR(GetFaceBeautyEnabled, SetFaceBeautyEnabled, "FACE_BEAUTY", "FACE_BEAUTY_ENABLE_V2", true,
                         false),
        VX_BOOL_ACCESSOR(GetFaceMirror, SetFaceMirror, "FACE_MIRROR", "FACE_MIRROR", false, true),
        VX_BOOL_ACCESSOR(GetHighDpiScaling, SetHighDpiScaling, "HIGH_DPI_SCALING", "HIGH_DPI_SCALING", false, true),
        VX_STRING_ACCESSOR(GetAvatar, SetAvatar, "user_info", "avatar", "https://cdn.example.com/a.png", false),
        VX_STRING_ACCESSOR(GetNickName, SetNickName, "user_info", "nick_name", "Teacher \xe7\x8e\x8b", false),
    };
    return list;
}

// Asked for at each call and not kept in a static, because Qt derives the path from the
// application's names, which are set at run time.
QString dataLocation() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

} // namespace

// Each private slot is a test case, and a slot ending in _data supplies the rows for the slot of
// the same name without the suffix. One object runs them all, so the members below last across
// cases and rows.
class TstGlobalConfig : public QObject {
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed. Folders that cases make under
    // dataLocation() lie outside it and are not covered by that.
    QTemporaryDir m_dir;
    // Raised before each use, so no two paths built from it within a run are the same, even when a
    // data-driven case runs many times.
    int m_count = 0;

    // Gives a path only, such as ini1/userdata.ini; neither the file nor its folder exists yet.
    // defaults() relies on that to see whether a read creates the file.
    QString freshIni() { return m_dir.filePath(QStringLiteral("ini%1/userdata.ini").arg(++m_count)); }

    // Unlike freshIni(), creates the folder before returning its path.
    QString freshFolder(const QString& name)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1/%2").arg(++m_count).arg(name));
        QDir().mkpath(path);
        return path;
    }

    // A missing or unreadable file gives an empty array, for which a "does not contain" check
    // holds as well. Pair such a check with one that shows the file was written.
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // A failure here makes Qt Test skip the remaining cases, which could not place their files
    // without the directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void defaults_data()
    {
        // The row carries an index and not the Accessor itself, so the struct need not be known to
        // Qt's metatype system.
        QTest::addColumn<int>("index");
        for (int i = 0; i < accessors().size(); ++i)
            QTest::newRow(accessors().at(i).name) << i;
    }

    void defaults()
    {
        QFETCH(int, index);
        const Accessor& accessor = accessors().at(index);
        const QString ini = freshIni();
        GlobalConfig config(ini, std::make_shared<MemorySecretStore>());
        QCOMPARE(accessor.get(config), accessor.defaultValue);
        // Checked while config is still alive, so it covers the constructor and the getter.
        QVERIFY2(!QFile::exists(ini), "a read wrote the file");
    }

    // Fills the table of the running case with the same rows, so both cases cover the same
    // settings.
    void roundTrip_data() { defaults_data(); }

    void roundTrip()
    {
        QFETCH(int, index);
        const Accessor& accessor = accessors().at(index);
        const QString ini = freshIni();
        {
            // The block ends this object's life before the file is examined and reopened, so the
            // later read goes through a new GlobalConfig and not through state held in this one.
            GlobalConfig config(ini, std::make_shared<MemorySecretStore>());
            accessor.set(config, accessor.sample);
            QCOMPARE(accessor.get(config), accessor.sample);
            if (accessor.sync) {
                // Forced to disk at once: another reader sees it while we still live.
                QSettings raw(ini, QSettings::IniFormat);
                // Both sides are compared as text because an ini file holds text: a stored bool
                // comes back as the string "true", not as a bool.
                QCOMPARE(raw.value(QStringLiteral("%1/%2").arg(accessor.group, accessor.key)).toString(),
                         accessor.sample.toString());
            }
        }
        QSettings raw(ini, QSettings::IniFormat);
        // Comparing the whole key list also catches a setter that writes to the wrong group or
        // leaves a second key behind. For GetCamera the list must be exactly DEVICE/CAMERA.
        QCOMPARE(raw.allKeys(), QStringList{QStringLiteral("%1/%2").arg(accessor.group, accessor.key)});
        GlobalConfig reopened(ini, std::make_shared<MemorySecretStore>());
        QCOMPARE(accessor.get(reopened), accessor.sample);
    }

    // Text that is not a number reads as 0, which is also the flag's default. The string "0" is a
    // usable bool, though: it reads as false even for FACE_BEAUTY_ENABLE_V2, whose default is
    // true, so a readable value wins over the default.
    void wrongTypesReadAsDefaults()
    {
        const QString ini = freshIni();
        {
            QSettings raw(ini, QSettings::IniFormat);
            raw.setValue(QStringLiteral("DEVICE/DEVICE_DETECTED_FLAG"), QStringLiteral("abc"));
            raw.setValue(QStringLiteral("FACE_MIRROR/FACE_MIRROR"), QStringLiteral("0"));
            raw.setValue(QStringLiteral("FACE_BEAUTY/FACE_BEAUTY_ENABLE_V2"), QStringLiteral("0"));
        }
        GlobalConfig config(ini, std::make_shared<MemorySecretStore>());
        QCOMPARE(config.GetDeviceDetectedFlag(), 0);
        QCOMPARE(config.GetFaceMirror(), false);
        QCOMPARE(config.GetFaceBeautyEnabled(), false);
    }

    void xorWithKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        // The key starts again after its last byte: 0x10 xor 0x01 is 0x11, 0x10 xor 0x02 is 0x12,
        // then 0x11 again. The odd length of five makes the data end in the middle of the key.
        QTest::newRow("repeated key") << QByteArray("\x01\x02", 2) << QByteArray("\x10\x10\x10\x10\x10", 5)
                                      << QByteArray("\x11\x12\x11\x12\x11", 5);
        // Only as many key bytes are used as there is data, so "ab" meets "ab" and gives two zero
        // bytes. The explicit length 2 is needed because a QByteArray built from a plain literal
        // would end at the first zero.
        QTest::newRow("longer key") << QByteArray("abcdef") << QByteArray("ab") << QByteArray("\0\0", 2);
        QTest::newRow("same byte gives zero") << QByteArray("k") << QByteArray("kkk") << QByteArray(3, '\0');
        // An empty key gives an empty result, not the data unchanged, so a caller has to expect a
        // result shorter than its input.
        QTest::newRow("empty key") << QByteArray() << QByteArray("data") << QByteArray();
        QTest::newRow("empty data") << QByteArray("key") << QByteArray() << QByteArray();
    }

    void xorWithKey()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        // The VX:: is required: inside this class the bare name finds the slot, which takes no
        // arguments.
        QCOMPARE(VX::xorWithKey(key, data), expected);
    }

    void xorWithAccountRoundTrip()
    {
        const QByteArray account("13800138000");
        // Longer than the 11-byte account, so the key has to repeat, and with a non-ASCII letter,
        // so bytes above 0x7f are covered too.
        const QByteArray password("p\xc3\xa4ss word-and-a-long-tail-longer-than-the-key");
        const QByteArray stored = VX::xorWithKey(account, password);
        QVERIFY(stored != password);
        // Xor with the same key undoes itself, so one function serves both directions.
        QCOMPARE(VX::xorWithKey(account, stored), password);
        // This account differs in two digits, 8 against 9, which is enough to spoil the bytes at
        // those places in each repeat of the key.
        QVERIFY(VX::xorWithKey(QByteArray("13900139000"), stored) != password);
    }

    void loginInfoGoesToSecretStore_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("pwd");
        QTest::addColumn<int>("flag");
        const QString account = QStringLiteral("13800138000");
        // The account and the text both have 3 as their second character, so the second byte of
        // pwd is zero. A store or setter that treated pwd as a C string would cut it after one
        // byte, and the comparison at the end would show it.
        QTest::newRow("xor form") << account << VX::xorWithKey(account.toUtf8(), "S3cret-Pa55") << 1;
        QTest::newRow("md5 form") << account << QByteArray("0f1e2d3c4b5a69788796a5b4c3d2e1f0") << 2;
    }

    void loginInfoGoesToSecretStore()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, pwd);
        QFETCH(int, flag);
        const QString ini = freshIni();
        // Held by shared_ptr and handed to both config objects, so it outlives the first one, as a
        // system store would outlive a run of the program.
        auto store = std::make_shared<MemorySecretStore>();
        {
            GlobalConfig config(ini, store);
            config.SetLoginInfo(account, pwd, flag);
            // Synced at once.
            QSettings raw(ini, QSettings::IniFormat);
            QCOMPARE(raw.value(QStringLiteral("user_info/account")).toString(), account);
            QCOMPARE(raw.value(QStringLiteral("user_info/flag")).toInt(), flag);
            QVERIFY(!raw.contains(QStringLiteral("user_info/pwd")));
        }
        const QByteArray file = fileBytes(ini);
        // Undoes the xor, so for the first row this is the readable password, which must not be in
        // the file either. For the second row it is just another byte string to look for.
        const QByteArray plain = VX::xorWithKey(account.toUtf8(), pwd);
        for (const QByteArray& secret : {pwd, plain}) {
            // A secret could reach the file in an encoded form that a search for the raw bytes
            // would miss, so the usual encodings are tried too. The six-byte prefix finds a copy
            // that is cut short or escaped further on.
            for (const QByteArray& form : {secret, secret.toBase64(), secret.toHex(), secret.toPercentEncoding(),
                                           secret.left(6)}) {
                QVERIFY2(!file.contains(form), file.constData());
            }
        }
        // Not even the key's name may appear, so an empty pwd entry fails as well.
        QVERIFY(!file.contains("pwd"));
        QCOMPARE(store->count(), 1);

        GlobalConfig reopened(ini, store);
        QString readAccount;
        QByteArray readPwd;
        // Starts at a value that neither row uses, so the comparison shows that GetLoginInfo()
        // really set it.
        int readFlag = -1;
        reopened.GetLoginInfo(readAccount, readPwd, readFlag);
        QCOMPARE(readAccount, account);
        QCOMPARE(readPwd, pwd);
        QCOMPARE(readFlag, flag);
    }

    // When the store cannot take the password, the account name is still kept, but the flag is
    // saved as 0 although the caller passed 1. The password is dropped and does not fall back to
    // the file.
    void noStoreMeansNotRemembered()
    {
        const QString ini = freshIni();
        auto store = std::make_shared<MemorySecretStore>();
        store->setAvailable(false);
        GlobalConfig config(ini, store);
        config.SetLoginInfo(QStringLiteral("13800138000"), QByteArray("secret-bytes"), 1);
        QString account;
        // Filled beforehand to show that GetLoginInfo() clears the output when there is no
        // password, instead of leaving the caller's old bytes in it.
        QByteArray pwd("junk");
        int flag = -1;
        config.GetLoginInfo(account, pwd, flag);
        QCOMPARE(account, QStringLiteral("13800138000"));
        QVERIFY(pwd.isEmpty());
        QCOMPARE(flag, 0);
        QSettings raw(ini, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("user_info/flag")).toInt(), 0);
        QVERIFY(!fileBytes(ini).contains("secret-bytes"));
    }

    void lostSecretMeansNotRemembered()
    {
        const QString ini = freshIni();
        auto store = std::make_shared<MemorySecretStore>();
        GlobalConfig config(ini, store);
        config.SetLoginInfo(QStringLiteral("a1"), QByteArray("pw"), 1);
        // Success here also shows that SetLoginInfo() filed the secret under the account name.
        // From now on the saved flag of 1 has no secret behind it, and GetLoginInfo() must report
        // 0.
        QVERIFY(store->deleteSecret(QStringLiteral("a1")));
        QString account;
        QByteArray pwd;
        int flag = -1;
        config.GetLoginInfo(account, pwd, flag);
        QCOMPARE(account, QStringLiteral("a1"));
        QVERIFY(pwd.isEmpty());
        QCOMPARE(flag, 0);
    }

    void forgettingAndSwitchingAccounts()
    {
        const QString ini = freshIni();
        auto store = std::make_shared<MemorySecretStore>();
        GlobalConfig config(ini, store);
        config.SetLoginInfo(QStringLiteral("a1"), QByteArray("pw1"), 1);
        // Saving a second account must remove the first one's secret, so the store does not gather
        // passwords of accounts that the file no longer names.
        config.SetLoginInfo(QStringLiteral("a2"), QByteArray("pw2"), 1);
        QByteArray secret;
        QVERIFY(!store->readSecret(QStringLiteral("a1"), &secret));
        QVERIFY(store->readSecret(QStringLiteral("a2"), &secret));
        QCOMPARE(secret, QByteArray("pw2"));

        // An empty password with flag 0 means forget: the secret goes, but the account name stays
        // and is still returned.
        config.SetLoginInfo(QStringLiteral("a2"), QByteArray(), 0);
        QCOMPARE(store->count(), 0);
        QString account;
        QByteArray pwd;
        int flag = -1;
        config.GetLoginInfo(account, pwd, flag);
        QCOMPARE(account, QStringLiteral("a2"));
        QVERIFY(pwd.isEmpty());
        QCOMPARE(flag, 0);

        // A password with flag 0 is not remembered either.
        config.SetLoginInfo(QStringLiteral("a2"), QByteArray("pw3"), 0);
        QCOMPARE(store->count(), 0);
    }

    // A password found in the ini file is not handed out, and the flag of 1 beside it reads as 0
    // because the store holds nothing for that account.
    void olderFilePasswordIsDropped()
    {
        const QString ini = freshIni();
        {
            QSettings raw(ini, QSettings::IniFormat);
            raw.setValue(QStringLiteral("user_info/account"), QStringLiteral("a1"));
            raw.setValue(QStringLiteral("user_info/pwd"), QByteArray("legacy-secret"));
            raw.setValue(QStringLiteral("user_info/flag"), 1);
        }
        auto store = std::make_shared<MemorySecretStore>();
        GlobalConfig config(ini, store);
        QString account;
        QByteArray pwd;
        int flag = -1;
        config.GetLoginInfo(account, pwd, flag);
        QVERIFY(pwd.isEmpty());
        QCOMPARE(flag, 0);
        // The next save must remove the old pwd entry. The file's bytes are read while config is
        // still alive, so SetLoginInfo() has to have rewritten the file by the time it returns.
        config.SetLoginInfo(QStringLiteral("a1"), QByteArray("new"), 1);
        QVERIFY(!fileBytes(ini).contains("legacy-secret"));
        QVERIFY(!fileBytes(ini).contains("pwd"));
    }

    // The rows spell out the rule: a stored folder is kept only if it is an existing directory
    // that really lies in the user's data or cache location; otherwise the classroom folder in the
    // data location is used. Free space does not move the choice, it only decides whether a
    // warning is given.
    void dataFolderChoice_data()
    {
        // Volumes as "name:bytes": "data" holds the user's data location, any other name is a
        // volume elsewhere (a folder of the test's own).
        QTest::addColumn<QStringList>("volumes");
        // "" none, "data"/"cache" a folder in the user's data or cache location, "elsewhere" a
        // folder outside them (where an older version put it), "gone", "file", "link" a link
        // in the data location to a folder elsewhere, "dotdot" a path that climbs out of it.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // "appdata" or "stored"
        QTest::addColumn<bool>("reportedFull");

        QTest::newRow("first start") << QStringList{"data:100"} << "" << "appdata" << false;
        // The other volume has 9000 times the free space and still is not picked.
        QTest::newRow("larger volume elsewhere not taken")
            << QStringList{"data:100", "big:900000"} << "" << "appdata" << false;
        QTest::newRow("no volumes") << QStringList{} << "" << "appdata" << false;
        QTest::newRow("kept in data location") << QStringList{"data:100", "big:900"} << "data" << "stored" << false;
        QTest::newRow("kept in cache location") << QStringList{"data:100"} << "cache" << "stored" << false;
        QTest::newRow("older choice elsewhere left")
            << QStringList{"data:100", "big:900"} << "elsewhere" << "appdata" << false;
        QTest::newRow("stored gone") << QStringList{"data:100"} << "gone" << "appdata" << false;
        QTest::newRow("stored is a file") << QStringList{"data:100"} << "file" << "appdata" << false;
        QTest::newRow("link out of the data location") << QStringList{"data:100"} << "link" << "appdata" << false;
        QTest::newRow("path climbing out") << QStringList{"data:100"} << "dotdot" << "appdata" << false;
        QTest::newRow("full data volume reported, not escaped")
            << QStringList{"data:0", "big:900"} << "" << "appdata" << true;
        QTest::newRow("full data volume, stored folder kept and reported")
            << QStringList{"data:0", "big:900"} << "data" << "stored" << true;
    }

    void dataFolderChoice()
    {
        QFETCH(QStringList, volumes);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, reportedFull);

        // The plain file and the link below are created directly in this folder, so it has to
        // exist first.
        QVERIFY(QDir().mkpath(dataLocation()));
        const QString base = freshFolder(QStringLiteral("volumes"));
        QList<GlobalConfig::DataVolume> list;
        for (const QString& entry : volumes) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            GlobalConfig::DataVolume volume;
            const bool data = parts.at(0) == QLatin1String("data");
            // For example, "big:900" becomes a folder named big under base with 900 bytes free,
            // while "data:100" stands for the real data location.
            volume.rootPath = data ? dataLocation() : base + QLatin1Char('/') + parts.at(0);
            volume.bytesAvailable = parts.at(1).toLongLong();
            volume.fileSystemType = QStringLiteral("ext4");
            volume.system = data;
            QVERIFY(QDir().mkpath(volume.rootPath));
            list.append(volume);
        }

        const QString ini = freshIni();
        const QString tag = QString::number(++m_count);
        QString storedDir;
        if (stored == QLatin1String("data")) {
            storedDir = dataLocation() + QStringLiteral("/kept%1/").arg(tag);
            QVERIFY(QDir().mkpath(storedDir));
        } else if (stored == QLatin1String("cache")) {
            storedDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                        + QStringLiteral("/kept%1/").arg(tag);
            QVERIFY(QDir().mkpath(storedDir));
        } else if (stored == QLatin1String("elsewhere")) {
            // Lies inside the folder of the volume named big, so the last check of this case
            // expects classroom as the only entry there.
            storedDir = base + QStringLiteral("/big/classroom/");
            QVERIFY(QDir().mkpath(storedDir));
        } else if (stored == QLatin1String("gone")) {
            // Deliberately not created: the path is in an allowed place, so only its absence can
            // rule it out.
            storedDir = dataLocation() + QStringLiteral("/gone%1/classroom/").arg(tag);
        } else if (stored == QLatin1String("file")) {
            storedDir = dataLocation() + QStringLiteral("/plain%1").arg(tag);
            QFile file(storedDir);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (stored == QLatin1String("link")) {
            const QString target = freshFolder(QStringLiteral("target"));
            // By its text the path lies in the data location, but it resolves to the target
            // outside. A check that compared path prefixes without resolving links would accept
            // it. The slash is added after the link is made, since it is not part of the link's
            // name.
            storedDir = dataLocation() + QStringLiteral("/link%1").arg(tag);
            QVERIFY(QFile::link(target, storedDir));
            storedDir += QLatin1Char('/');
        } else if (stored == QLatin1String("dotdot")) {
            const QString outside = freshFolder(QStringLiteral("climbed"));
            // One "/.." for each slash leads up to the root: a location /a/b/c has three slashes
            // and needs three steps. The absolute path of the outside folder then follows.
            storedDir = dataLocation() + QString(QStringLiteral("/..")).repeated(dataLocation().count(QLatin1Char('/')))
                        + outside + QLatin1Char('/');
            // Makes sure the path leads to a real folder, so that it is refused for where it lies
            // and not for being missing.
            QVERIFY(QFileInfo(storedDir).isDir());
        }
        {
            QSettings raw(ini, QSettings::IniFormat);
            // With nothing stored, the key is left out altogether, as on a first start, instead of
            // being written as an empty string.
            if (!storedDir.isEmpty())
                raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), storedDir);
            // A media folder that does not fit the chosen data folder; InitDataSaveDir() must
            // replace it even when the data folder itself is kept.
            raw.setValue(QStringLiteral("MEDIACACHEDIR/MEDIACACHEDIR"), QStringLiteral("/old/Medias"));
        }

        // Static because a message handler is a plain function pointer: the lambda below cannot
        // capture, but it can reach a static. The list therefore survives from row to row and has
        // to be cleared.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                    const QString& message) {
            if (type == QtWarningMsg)
                warnings.append(message);
        });
        GlobalConfig config(ini, std::make_shared<MemorySecretStore>(), [&] { return list; });
        config.InitDataSaveDir();
        // Restored before the first comparison, because a failing QCOMPARE returns from the
        // function and would leave the collecting handler installed for later cases.
        qInstallMessageHandler(previous);
        // Asks for exactly one warning on a full volume, so repeating it for the media and cache
        // folders would fail.
        QCOMPARE(warnings.filter(QStringLiteral("is on a full volume")).size(), reportedFull ? 1 : 0);

        // Both alternatives end in a slash, which is why the subfolder names below are appended
        // without one.
        const QString want =
            expected == QLatin1String("stored") ? storedDir : dataLocation() + QStringLiteral("/classroom/");
        QCOMPARE(config.GetDataCacheDir(), want);
        QVERIFY(QFileInfo(want).isDir());
        QVERIFY(GlobalConfig::IsUserDataFolder(want));
        QCOMPARE(config.GetMediaCacheDir(), want + QStringLiteral("Medias"));
        QCOMPARE(config.GetNormalCacheDir(), want + QStringLiteral("cache"));
        // Its users make those two.
        QVERIFY(!QFileInfo::exists(want + QStringLiteral("Medias")));
        // Nothing was made on the other volumes.
        QCOMPARE(QDir(base + QStringLiteral("/big")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 stored == QLatin1String("elsewhere") ? QStringList{QStringLiteral("classroom")} : QStringList());
    }

    // A start that finds the folders already settled leaves the file as it is: it is not
    // written again (a rewrite replaces the file, so its inode would change).
    void settledStartDoesNotRewrite()
    {
        const QString ini = freshIni();
        const QString volume = freshFolder(QStringLiteral("settled"));
        const auto volumes = [&] {
            GlobalConfig::DataVolume v;
            v.rootPath = volume;
            v.bytesAvailable = 10;
            return QList<GlobalConfig::DataVolume>{v};
        };
        const QString want = dataLocation() + QStringLiteral("/classroom");
        {
            GlobalConfig first(ini, std::make_shared<MemorySecretStore>(), volumes);
            first.InitDataSaveDir();
        }
        struct stat before {};
        // Taken after the first object is gone, so that nothing it had left to write can change
        // the file between the two readings.
        QCOMPARE(::stat(QFile::encodeName(ini).constData(), &before), 0);
        const QByteArray content = fileBytes(ini);
        // Shows that the first start did save the folders; without this, two empty readings would
        // also compare equal.
        QVERIFY(content.contains("Medias"));
        {
            GlobalConfig second(ini, std::make_shared<MemorySecretStore>(), volumes);
            second.InitDataSaveDir();
            QCOMPARE(second.GetMediaCacheDir(), want + QStringLiteral("/Medias"));
            QCOMPARE(second.GetNormalCacheDir(), want + QStringLiteral("/cache"));
        }
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(ini).constData(), &after), 0);
        // The inode reveals a rewrite that produces the same bytes, which comparing the content
        // alone would miss.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(fileBytes(ini), content);

        // A folder that moved is still written.
        {
            QSettings raw(ini, QSettings::IniFormat);
            raw.setValue(QStringLiteral("MEDIACACHEDIR/MEDIACACHEDIR"), QStringLiteral("/old/Medias"));
        }
        {
            // Only the media entry was changed, so skipping the write must depend on comparing
            // each folder, not just on the data folder being settled.
            GlobalConfig third(ini, std::make_shared<MemorySecretStore>(), volumes);
            third.InitDataSaveDir();
        }
        QSettings check(ini, QSettings::IniFormat);
        QCOMPARE(check.value(QStringLiteral("MEDIACACHEDIR/MEDIACACHEDIR")).toString(), want + QStringLiteral("/Medias"));
    }

    void writableCheckOfStoredFolder()
    {
        const QString dir = dataLocation() + QStringLiteral("/readonly%1").arg(++m_count);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // A process with root rights can write regardless of the permission bits, so the folder
        // would not count as read-only and the case would prove nothing.
        const bool stillWritable = QFileInfo(dir).isWritable();
        if (stillWritable) {
            // The rights are given back before QSKIP, which leaves the function at once; otherwise
            // the folder would stay read-only.
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("running with rights that write into read-only folders");
        }
        const QString ini = freshIni();
        {
            QSettings raw(ini, QSettings::IniFormat);
            raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), dir + QLatin1Char('/'));
        }
        GlobalConfig config(ini, std::make_shared<MemorySecretStore>(), [] { return QList<GlobalConfig::DataVolume>(); });
        config.InitDataSaveDir();
        // Again done before the comparison, so a failure does not leave a read-only folder behind
        // in the data location.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(config.GetDataCacheDir(), dataLocation() + QStringLiteral("/classroom/"));
    }

    // One free byte is enough for a volume to be eligible and zero is not, so there is no larger
    // minimum size. The memory-backed types are refused by their type name even when they are
    // writable and have space.
    void eligibility_data()
    {
        QTest::addColumn<QString>("fsType");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("eligible");
        QTest::newRow("ext4") << "ext4" << false << false << qint64(1) << true;
        QTest::newRow("overlay") << "overlay" << false << false << qint64(1) << true;
        QTest::newRow("tmpfs") << "tmpfs" << false << false << qint64(1) << false;
        QTest::newRow("devtmpfs") << "devtmpfs" << false << false << qint64(1) << false;
        QTest::newRow("read-only") << "ext4" << true << false << qint64(1) << false;
        QTest::newRow("removable") << "vfat" << false << true << qint64(1) << false;
        QTest::newRow("full") << "ext4" << false << false << qint64(0) << false;
    }

    void eligibility()
    {
        QFETCH(QString, fsType);
        QFETCH(bool, readOnly);
        QFETCH(bool, removable);
        QFETCH(qint64, bytes);
        QFETCH(bool, eligible);
        GlobalConfig::DataVolume volume;
        volume.rootPath = QStringLiteral("/mnt/x");
        volume.fileSystemType = fsType;
        volume.readOnly = readOnly;
        volume.removable = removable;
        volume.bytesAvailable = bytes;
        QCOMPARE(GlobalConfig::IsEligibleVolume(volume), eligible);
    }

    // Uses the machine's real mounts, so it checks only what can be expected anywhere: some
    // volume, no empty root path, and at least one marked as system.
    void realVolumesAreListed()
    {
        const QList<GlobalConfig::DataVolume> volumes = GlobalConfig::MountedVolumes();
        QVERIFY(!volumes.isEmpty());
        int system = 0;
        for (const GlobalConfig::DataVolume& volume : volumes) {
            QVERIFY(!volume.rootPath.isEmpty());
            system += volume.system ? 1 : 0;
        }
        QVERIFY(system >= 1); // a root mounted over twice is listed twice
    }

    void instanceUsesDataLocation()
    {
        const QString kept = dataLocation() + QStringLiteral("/instance/");
        QVERIFY(QDir().mkpath(kept));
        const QString ini = dataLocation() + QStringLiteral("/userdata.ini");
        {
            // Must be in place before the first GetInstance() call in the process, since later
            // calls return the same object. The other cases here build their own GlobalConfig and
            // so do not create the instance early.
            QSettings raw(ini, QSettings::IniFormat);
            raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), kept);
        }
        GlobalConfig* config = GlobalConfig::GetInstance();
        QVERIFY(config);
        QCOMPARE(GlobalConfig::GetInstance(), config);
        QCOMPARE(QFileInfo(config->SettingsPath()).absoluteFilePath(), QFileInfo(ini).absoluteFilePath());
        QCOMPARE(config->GetDataCacheDir(), kept);
        // InitDataSaveDir() is not called here, so obtaining the instance has to be enough to
        // settle the media folder.
        QCOMPARE(config->GetMediaCacheDir(), kept + QStringLiteral("Medias"));
    }

    void concurrentAccess()
    {
        const QString ini = freshIni();
        GlobalConfig config(ini, std::make_shared<MemorySecretStore>());
        constexpr int kRounds = 3000;
        // The threads count bad readings instead of using QCOMPARE, whose return on failure would
        // only leave the lambda and not the test case.
        std::atomic<int> bad{0};
        std::atomic<bool> go{false};

        auto writerA = [&] {
            // Both threads wait here until go is set, so that their loops overlap; otherwise the
            // first could be done before the second has started.
            while (!go) {
            }
            for (int i = 0; i < kRounds; ++i) {
                config.SetCamera(QStringLiteral("cam%1").arg(i));
                const QString mic = config.GetMic();
                // Empty is allowed because the other thread may not have written yet. Anything
                // else must be a whole value from that thread and not a mix with another setting.
                if (!mic.isEmpty() && !mic.startsWith(QLatin1String("mic")))
                    ++bad;
                // The mask keeps the value within 0 to 7, so 9 is stored as 1, and writerB can
                // tell a stray value by its range.
                config.SetDeviceDetectedFlag(i & 7);
            }
        };
        auto writerB = [&] {
            while (!go) {
            }
            for (int i = 0; i < kRounds; ++i) {
                config.SetMic(QStringLiteral("mic%1").arg(i));
                config.SetHighestSuperSwine(i);
                const QString camera = config.GetCamera();
                if (!camera.isEmpty() && !camera.startsWith(QLatin1String("cam")))
                    ++bad;
                const int flag = config.GetDeviceDetectedFlag();
                if (flag < 0 || flag > 7)
                    ++bad;
            }
        };
        std::thread a(writerA);
        std::thread b(writerB);
        go = true;
        // Both joins must come before the checks and before the locals go away, since the lambdas
        // hold them by reference.
        a.join();
        b.join();

        QCOMPARE(bad.load(), 0);
        // Each key has a single writer, so its final value is certain however the threads
        // interleave: the last round, 2999, leaves cam2999.
        QCOMPARE(config.GetCamera(), QStringLiteral("cam%1").arg(kRounds - 1));
        QCOMPARE(config.GetMic(), QStringLiteral("mic%1").arg(kRounds - 1));
        QCOMPARE(config.GetHighestSuperSwine(), kRounds - 1);
        config.SetAutoOpenGL(true); // syncs
        QSettings raw(ini, QSettings::IniFormat);
        QStringList keys = raw.allKeys();
        keys.sort();
        // Any stray or garbled key would lengthen this list. The outer parentheses are needed
        // because the preprocessor would otherwise split the braces' contents at the commas into
        // extra macro arguments.
        QCOMPARE(keys, (QStringList{"AUTO_OPENGL_V4/AUTO_OPENGL_V4", "DEVICE/CAMERA", "DEVICE/DEVICE_DETECTED_FLAG",
                                    "DEVICE/MIC", "HIGHEST_SUPER_SWINE/HIGHEST_SUPER_SWINE"}));
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file,
// so its generated code has to be compiled as part of it.
VX_TEST_CORE_MAIN(TstGlobalConfig)
#include "tst_globalconfig.moc"
