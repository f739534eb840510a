/*
 * Checks how a remembered login is saved, read back, forgotten and moved from older records, and
 * what applying a login reply sets up. The account and a flag stay in the ini file, while the
 * secret goes to a separate store that both the tests and GlobalConfig hold. Tests write through
 * the login functions or plant an old record by hand, then compare loadStoredLogin with the raw
 * file and the store. A planted record needs a fixed order: drop the config, write the file,
 * reopen. Captured log lines show whether a move took place and that no secret was logged.
 */
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/loginresponse.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"
#include "sdk/orvix/zoneframe.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using VX::GlobalConfig;
using VX::MemorySecretStore;

namespace {

QStringList g_logLines;

// Copies the line into g_logLines, which is searched both for expected messages and for secrets
// that must not appear.
void captureLog(int, const char* line) { g_logLines.append(QString::fromUtf8(line)); }

const QString kPhone = QStringLiteral("13800138000");
// MD5 of "123456", worked out apart.
const QString kDigest123456 = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");

} // namespace

class TstStoredLogin : public QObject {
    Q_OBJECT

private:
    QString m_ini;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<GlobalConfig> m_config;

    // Reads the raw bytes on disk instead of going through QSettings, so a secret is found under
    // whatever key it was written. A file that cannot be opened counts as empty.
    QByteArray fileText() const
    {
        QFile file(m_ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Acts like a program restart: a new config over the same file and the same store, so secrets
    // survive. The pointer is unregistered first, because the assignment destroys the old config.
    void reopen()
    {
        VX::setStoredLoginConfig(nullptr);
        m_config = std::make_unique<GlobalConfig>(m_ini, m_secrets);
        VX::setStoredLoginConfig(m_config.get());
    }

    // Plants a record in the old layout, with the secret in the ini file. QSettings writes it out
    // when it is destroyed at the end, so the caller can reopen right after.
    void writeOldRecord(const QString& account, const QByteArray& pwd, int flag)
    {
        QSettings raw(m_ini, QSettings::IniFormat);
        raw.setValue(QStringLiteral("user_info/account"), account);
        raw.setValue(QStringLiteral("user_info/pwd"), pwd);
        raw.setValue(QStringLiteral("user_info/flag"), flag);
    }

private slots:
    void initTestCase()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QSettings raw(data + QStringLiteral("/userdata.ini"), QSettings::IniFormat);
        raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), data + QStringLiteral("/cache/"));
        raw.sync();
        QVERIFY(QDir().mkpath(data + QStringLiteral("/cache")));
        // A file of its own, apart from userdata.ini, so that init can delete it without losing
        // the cache directory setting.
        m_ini = data + QStringLiteral("/stored.ini");
        VX::setLogSink(captureLog);
    }

    void cleanupTestCase()
    {
        // The sink goes first, so the teardown below is not captured. The zone frame is shut down
        // before the wrapper that owns access to it is destroyed.
        VX::setLogSink(nullptr);
        VX::setStoredLoginConfig(nullptr);
        VX::UserConfig::DestroyInstance();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
    }

    void init()
    {
        VX::setStoredLoginConfig(nullptr);
        // The config is gone before its file is removed, so it cannot write old values back
        // afterwards.
        m_config.reset();
        QFile::remove(m_ini);
        m_secrets = std::make_shared<MemorySecretStore>();
        reopen();
        // Cleared last, so lines logged while opening the config do not count for the test.
        g_logLines.clear();
    }

    void rememberKeepsOnlyTheDigestInTheStore()
    {
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        QByteArray secret;
        QVERIFY(m_secrets->readSecret(kPhone, &secret));
        QCOMPARE(secret, kDigest123456.toLatin1());

        const QByteArray text = fileText();
        QVERIFY(text.contains(kPhone.toLatin1()));
        QVERIFY(!text.contains("123456\n"));
        // Neither the password nor its digest may reach the file; only the account and flag 2 do.
        QVERIFY(!text.contains(kDigest123456.toLatin1()));
        QSettings raw(m_ini, QSettings::IniFormat);
        QVERIFY(!raw.contains(QStringLiteral("user_info/pwd")));
        QCOMPARE(raw.value(QStringLiteral("user_info/flag")).toInt(), 2);

        // Read back in a fresh object over the same file and store.
        reopen();
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, kPhone);
        QCOMPARE(login.password, kDigest123456);
        // The flag is a plain int and the constant an enumerator, while QCOMPARE wants equal
        // types.
        QCOMPARE(login.flag, int(VX::StoredLoginDigest));
        QVERIFY(login.isDigest());
        // The digest logs in unchanged.
        QCOMPARE(VX::LoginData(login.account, login.password, login.isDigest()).password, kDigest123456);
    }

    void rememberWithAnEmptyPartWritesNothing_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty account") << "" << "pw";
        QTest::newRow("empty password") << "13900000000" << "";
    }

    // A complete login is remembered first, so the test shows that an incomplete call leaves it
    // whole. With "13900000000" and no password, even the account must stay unchanged.
    void rememberWithAnEmptyPartWritesNothing()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        VX::rememberLogin(account, password);
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, kPhone);
        QCOMPARE(login.password, kDigest123456);
    }

    void forgetKeepsTheAccountOnly()
    {
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        VX::forgetPassword(kPhone);
        // The secret is removed from the store itself, not just hidden by the flag.
        QCOMPARE(m_secrets->count(), 0);
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, kPhone);
        QVERIFY(login.password.isEmpty());
        QCOMPARE(login.flag, int(VX::StoredLoginNone));
    }

    // A digest is accepted only as 32 hex digits in either case. "e10adc39" has 8, and the "z" row
    // has the right length but a bad first character.
    void codeLoginDigest_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("kept");
        QTest::newRow("digest") << kDigest123456 << true;
        QTest::newRow("upper-case digest") << kDigest123456.toUpper() << true;
        QTest::newRow("too short") << "e10adc39" << false;
        QTest::newRow("not hex") << "z10adc3949ba59abbe56e057f20f883e" << false;
        QTest::newRow("empty") << "" << false;
    }

    void codeLoginDigest()
    {
        QFETCH(QString, digest);
        QFETCH(bool, kept);
        // Somebody else was remembered before this code login.
        VX::rememberLogin(QStringLiteral("13900000000"), QStringLiteral("old12345"));
        // The account changes even when the digest is refused, and the earlier user's secret must
        // go with it. Otherwise the new account could be paired with the old password.
        VX::rememberLoginDigest(kPhone, digest);
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, kPhone);
        QCOMPARE(login.isDigest(), kept);
        // An accepted digest comes back as given, so the upper-case one stays upper-case.
        QCOMPARE(login.password, kept ? digest : QString());
        QCOMPARE(m_secrets->count(), kept ? 1 : 0);
        // Every text contains the empty string, so the empty row has to skip this check.
        QVERIFY(digest.isEmpty() || !fileText().contains(digest.toLatin1()));
    }

    void noStoreMeansNothingRemembered()
    {
        // Without a store the account is still written, but the secret is dropped rather than
        // falling back to the ini file, and the flag becomes 0.
        m_secrets->setAvailable(false);
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        QVERIFY(!fileText().contains(kDigest123456.toLatin1()));
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, kPhone);
        QVERIFY(login.password.isEmpty());
        QCOMPARE(login.flag, 0);
    }

    // Each row gives an old record and what must be left of it. Flag 1 is unscrambled with the
    // account and digested, flag 2 is taken over if it looks like a digest, and an unknown flag
    // such as 5 is treated as a plain password. A scrambled secret without its account, or "abc"
    // in place of a digest, is given up with flag 0.
    void oldRecordsAreMovedOutOfTheFile_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("pwd");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("flagAfter");
        QTest::newRow("scrambled password") << kPhone << VX::xorWithKey(kPhone.toUtf8(), "123456") << 1
                                            << kDigest123456 << 2;
        QTest::newRow("digest of a code login") << kPhone << kDigest123456.toLatin1() << 2 << kDigest123456 << 2;
        QTest::newRow("unknown kind, plain") << kPhone << QByteArray("123456") << 5 << kDigest123456 << 2;
        QTest::newRow("forgotten") << kPhone << QByteArray() << 0 << QString() << 0;
        QTest::newRow("no account") << QString() << QByteArray("abc") << 1 << QString() << 0;
        QTest::newRow("junk in place of a digest") << kPhone << QByteArray("abc") << 2 << QString() << 0;
    }

    void oldRecordsAreMovedOutOfTheFile()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, pwd);
        QFETCH(int, flag);
        QFETCH(QString, password);
        QFETCH(int, flagAfter);

        // Destroyed before the record is planted, so that the old config cannot overwrite it and
        // the new one reads it from disk.
        m_config.reset();
        writeOldRecord(account, pwd, flag);
        reopen();

        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, account);
        QCOMPARE(login.password, password);
        QCOMPARE(login.flag, flagAfter);

        QSettings raw(m_ini, QSettings::IniFormat);
        QVERIFY(!raw.contains(QStringLiteral("user_info/pwd")));
        // An empty pwd would be found in any text, so the forgotten row is left out.
        if (!pwd.isEmpty())
            QVERIFY(!fileText().contains(pwd));
        // A record that ends with flag 2 has exactly one secret in the store; the others must
        // leave nothing behind.
        QCOMPARE(m_secrets->count(), flagAfter == 2 ? 1 : 0);

        // Done once: a second read gives the same without touching the file.
        g_logLines.clear();
        const VX::StoredLogin again = VX::loadStoredLogin();
        QCOMPARE(again.password, password);
        QCOMPARE(again.flag, flagAfter);
        QVERIFY(!g_logLines.join(QLatin1Char('\n')).contains(QStringLiteral("moving the remembered secret")));
    }

    // The old secret leaves the file even when there is nowhere to put it. The password is then
    // lost and the user has to type it again, but the account remains.
    void oldRecordLeavesTheFileWithoutAStore()
    {
        m_config.reset();
        writeOldRecord(kPhone, VX::xorWithKey(kPhone.toUtf8(), "123456"), 1);
        reopen();
        m_secrets->setAvailable(false);
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.account, kPhone);
        QVERIFY(login.password.isEmpty());
        QSettings raw(m_ini, QSettings::IniFormat);
        QVERIFY(!raw.contains(QStringLiteral("user_info/pwd")));
    }

    void scrambledSecretInTheStoreIsUnscrambled()
    {
        // A kind-1 record: the stored bytes give the password back with the same account.
        m_config->SetLoginInfo(kPhone, VX::xorWithKey(kPhone.toUtf8(), QByteArray("pässwort")), 1);
        const VX::StoredLogin login = VX::loadStoredLogin();
        QCOMPARE(login.flag, 1);
        QCOMPARE(login.password, QStringLiteral("pässwort"));
        QVERIFY(!login.isDigest());
    }

    // Goes through a move, a new password and a refused digest, then searches the whole log for
    // both passwords and their digests.
    void secretsStayOutOfTheLog()
    {
        m_config.reset();
        writeOldRecord(kPhone, VX::xorWithKey(kPhone.toUtf8(), "123456"), 1);
        reopen();
        VX::loadStoredLogin();
        VX::rememberLogin(kPhone, QStringLiteral("654321"));
        VX::rememberLoginDigest(kPhone, QStringLiteral("bad"));
        const QString log = g_logLines.join(QLatin1Char('\n'));
        // Checked first, because the searches for absent text prove nothing unless the log was
        // captured and the move really ran.
        QVERIFY(log.contains(QStringLiteral("moving the remembered secret")));
        QVERIFY(!log.contains(QStringLiteral("123456")));
        QVERIFY(!log.contains(QStringLiteral("654321")));
        QVERIFY(!log.contains(kDigest123456));
        QVERIFY(!log.contains(VX::passwordDigest(QStringLiteral("654321"))));
    }

    // The first row relies on the config defaults, beauty on and mirror off; the second uses the
    // opposite. The third has no zone frame, and the remaining steps must still work.
    void applyLoginRunsTheSignInSteps_data()
    {
        QTest::addColumn<bool>("withZoneFrame");
        QTest::addColumn<bool>("beauty");
        QTest::addColumn<bool>("mirror");
        QTest::newRow("room library, defaults") << true << true << false;
        QTest::newRow("room library, switched") << true << false << true;
        QTest::newRow("no room library") << false << true << false;
    }

    void applyLoginRunsTheSignInSteps()
    {
        QFETCH(bool, withZoneFrame);
        QFETCH(bool, beauty);
        QFETCH(bool, mirror);

        VX::ZoneFrameWrapper* wrapper = VX::ZoneFrameWrapper::getInstance();
        // The wrapper outlives a single row, so it is started or shut down here to match what the
        // row asks for.
        if (withZoneFrame && !wrapper->getZoneFrame())
            QVERIFY(wrapper->Init());
        if (!withZoneFrame)
            wrapper->Uninit();
        QCOMPARE(wrapper->getZoneFrame() != nullptr, withZoneFrame);
        // The defaults row writes nothing, so it tests what a fresh config returns and not a value
        // saved here.
        if (QTest::currentDataTag() != QLatin1String("room library, defaults")) {
            m_config->SetFaceBeautyEnabled(beauty);
            m_config->SetFaceMirror(mirror);
        }
        if (auto* frame = static_cast<OrvixSdk::ZoneFrame*>(wrapper->getZoneFrame())) {
            // The opposite of what the sign-in must set.
            frame->SetBeautyEnabled(!beauty);
            frame->SetFaceMirror(!mirror);
        }

        // Removes a user left by an earlier row, so the one found below was created by this
        // applyLogin.
        VX::UserConfig::DestroyInstance();
        VX::LoginResponse reply;
        reply.code = 0;
        // 2^31 + 2 does not fit a signed 32-bit integer, so the uid has to stay unsigned up to the
        // log line checked last.
        reply.uid = 2147483650u;
        reply.phoneno = kPhone;
        reply.token = QStringLiteral("tok");
        reply.nick_name = QStringLiteral("Dee");
        VX::applyLogin(reply);

        QCOMPARE(m_config->GetNickName(), QStringLiteral("Dee"));
        const VX::UserConfig* user = VX::UserConfig::GetInstance();
        QVERIFY(user);
        QCOMPARE(user->GetUid(), 2147483650u);
        QCOMPARE(user->GetAccount(), kPhone);
        if (auto* frame = static_cast<OrvixSdk::ZoneFrame*>(wrapper->getZoneFrame())) {
            QCOMPARE(frame->isBeautyEnabled(), beauty);
            QCOMPARE(frame->isFaceMirrored(), mirror);
        }
        // The log writer learns the user.
        QVERIFY(g_logLines.join(QLatin1Char('\n')).contains(QStringLiteral("uid=2147483650,user_account=13800138000")));
    }
};

VX_TEST_CORE_MAIN(TstStoredLogin)
#include "tst_storedlogin.moc"
