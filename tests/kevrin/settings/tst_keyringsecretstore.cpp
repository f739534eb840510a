/*
 * Checks secret storage end to end: the store alone first, then the settings class that puts
 * remembered passwords into it. initTestCase() starts a private keyring session, points this
 * process at it and waits until a probe entry can be written. The test functions share that
 * session, so each deletes the entries it made. Account names serve as entry keys.
 */
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"

#include "keyringsession.h"
#include "testenvironment.h"
#include "testpaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using VX::KeychainSecretStore;

namespace {
// Set during static initialisation, so built() has to work before an application object exists.
const QString kModule = VX::Test::built(VX_KEYRING_MODULE);
}

// Runs against a real gnome-keyring on a private session bus.
class TstKeyringSecretStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VX::Test::KeyringSession m_keyring;

private slots:
    void initTestCase()
    {
        if (!VX::Test::KeyringSession::available())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_keyring.start());
        // Has to follow start() and precede the first store, which would otherwise talk to another
        // session's bus.
        m_keyring.useInThisProcess();

        // The keyring answers writes, not only its name.
        KeychainSecretStore probe(QStringLiteral("classroom-test"), kModule);
        probe.setTimeoutMs(2000);
        // The daemon may own its bus name before it can store anything, so the write is retried
        // for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(probe.writeSecret(QStringLiteral("probe"), QByteArray("1")), 15000);
        QVERIFY(probe.deleteSecret(QStringLiteral("probe")));
    }

    void cleanupTestCase() { m_keyring.stop(); }

    void roundTrip()
    {
        KeychainSecretStore store(QStringLiteral("classroom-test"), kModule);
        // The length is explicit because the data starts with a zero byte: 2 raw bytes, 7 for the
        // blank and word, 1 newline and 6 letters make 16.
        const QByteArray secret("\x00\xff binary\nsecret", 16);
        QByteArray out;
        QVERIFY(!store.readSecret(QStringLiteral("13800138000"), &out));
        QVERIFY(store.writeSecret(QStringLiteral("13800138000"), secret));
        QVERIFY(store.readSecret(QStringLiteral("13800138000"), &out));
        QCOMPARE(out, secret);
        QVERIFY(store.writeSecret(QStringLiteral("13800138000"), QByteArray("second")));
        QVERIFY(store.readSecret(QStringLiteral("13800138000"), &out));
        QCOMPARE(out, QByteArray("second"));

        // Another service name is another entry.
        KeychainSecretStore other(QStringLiteral("classroom-other"), kModule);
        QVERIFY(!other.readSecret(QStringLiteral("13800138000"), &out));

        QVERIFY(store.deleteSecret(QStringLiteral("13800138000")));
        QVERIFY(!store.readSecret(QStringLiteral("13800138000"), &out));
        // Deleting an entry that is already gone still counts as success.
        QVERIFY(store.deleteSecret(QStringLiteral("13800138000")));
    }

    void rememberedLoginSurvivesRestart()
    {
        const QString ini = m_dir.filePath(QStringLiteral("userdata.ini"));
        const QByteArray pwd("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
        {
            // This config lives in an inner scope, so it is destroyed before the ini is read and
            // reopened, as in a restart.
            VX::GlobalConfig config(ini,
                                    std::make_shared<KeychainSecretStore>(QStringLiteral("classroom-test"), kModule));
            config.SetLoginInfo(QStringLiteral("13900139000"), pwd, 2);
        }
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("13900139000"));
        // Looking for the first eight characters also catches a password stored only in part.
        QVERIFY(!content.contains(pwd.left(8)));

        VX::GlobalConfig reopened(ini,
                                  std::make_shared<KeychainSecretStore>(QStringLiteral("classroom-test"), kModule));
        QString account;
        QByteArray readPwd;
        int flag = -1;
        reopened.GetLoginInfo(account, readPwd, flag);
        QCOMPARE(account, QStringLiteral("13900139000"));
        QCOMPARE(readPwd, pwd);
        QCOMPARE(flag, 2);

        // An empty password with flag 0 must also remove the entry that the earlier login left in
        // the keyring.
        reopened.SetLoginInfo(QStringLiteral("13900139000"), QByteArray(), 0);
        KeychainSecretStore store(QStringLiteral("classroom-test"), kModule);
        QVERIFY(!store.readSecret(QStringLiteral("13900139000"), &readPwd));
    }
};

VX_TEST_CORE_MAIN(TstKeyringSecretStore)
#include "tst_keyringsecretstore.moc"
