#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"

#include "testenvironment.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using VX::KeychainSecretStore;

// Runs against a real gnome-keyring on a private session bus started here.
class TstKeyringSecretStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private slots:
    void initTestCase()
    {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busDaemon.isEmpty() || keyringDaemon.isEmpty())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        QVERIFY(m_dir.isValid());

        // No service folders: nothing is started on demand, only our keyring answers.
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile config(configPath);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=");
        config.write(QFile::encodeName(socket));
        config.write("</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();

        m_bus.setProcessChannelMode(QProcess::SeparateChannels);
        m_bus.start(busDaemon, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted(5000));
        QVERIFY(m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY2(address.startsWith("unix:"), address.constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(address));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.start(keyringDaemon, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                                        QStringLiteral("--foreground")});
        QVERIFY(m_keyring.waitForStarted(5000));
        m_keyring.write("test-keyring-password");
        m_keyring.closeWriteChannel();

        // Until the daemon owns its name every call fails at once.
        KeychainSecretStore probe(QStringLiteral("classroom-test"));
        probe.setTimeoutMs(2000);
        QTRY_VERIFY_WITH_TIMEOUT(probe.writeSecret(QStringLiteral("probe"), QByteArray("1")), 15000);
        QVERIFY(probe.deleteSecret(QStringLiteral("probe")));
    }

    void cleanupTestCase()
    {
        stop(m_keyring);
        stop(m_bus);
    }

    void roundTrip()
    {
        KeychainSecretStore store(QStringLiteral("classroom-test"));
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
        KeychainSecretStore other(QStringLiteral("classroom-other"));
        QVERIFY(!other.readSecret(QStringLiteral("13800138000"), &out));

        QVERIFY(store.deleteSecret(QStringLiteral("13800138000")));
        QVERIFY(!store.readSecret(QStringLiteral("13800138000"), &out));
        QVERIFY(store.deleteSecret(QStringLiteral("13800138000")));
    }

    void rememberedLoginSurvivesRestart()
    {
        const QString ini = m_dir.filePath(QStringLiteral("userdata.ini"));
        const QByteArray pwd("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
        {
            VX::GlobalConfig config(ini, std::make_shared<KeychainSecretStore>(QStringLiteral("classroom-test")));
            config.SetLoginInfo(QStringLiteral("13900139000"), pwd, 2);
        }
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("13900139000"));
        QVERIFY(!content.contains(pwd.left(8)));

        VX::GlobalConfig reopened(ini, std::make_shared<KeychainSecretStore>(QStringLiteral("classroom-test")));
        QString account;
        QByteArray readPwd;
        int flag = -1;
        reopened.GetLoginInfo(account, readPwd, flag);
        QCOMPARE(account, QStringLiteral("13900139000"));
        QCOMPARE(readPwd, pwd);
        QCOMPARE(flag, 2);

        reopened.SetLoginInfo(QStringLiteral("13900139000"), QByteArray(), 0);
        KeychainSecretStore store(QStringLiteral("classroom-test"));
        QVERIFY(!store.readSecret(QStringLiteral("13900139000"), &readPwd));
    }
};

VX_TEST_CORE_MAIN(TstKeyringSecretStore)
#include "tst_keyringsecretstore.moc"
