/*
 * Checks how secret stores behave when storage is missing or switched off, and how the login
 * settings cope with that. The in-memory store is tested directly, while the keyring store runs
 * against a bus address without a listener or a module path that cannot be used. Failure must show
 * in the return value, leave the caller's buffer alone and end within a bounded time.
 * initTestCase() sets the bus address for the whole process before the first keyring store is
 * made, and its folder also holds the fake library file.
 */
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"

#include "base/logfront.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "testpaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using VX::KeychainSecretStore;
using VX::MemorySecretStore;
using VX::Test::LogCapture;

namespace {
// Computed before main() runs, hence without an application object.
const QString kModule = VX::Test::built(VX_KEYRING_MODULE);
}

class TstSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A session bus nobody listens on: no secret service answers.
        m_busDir.reset(new QTemporaryDir);
        QVERIFY(m_busDir->isValid());
        // The socket file named here is never created, so a connection attempt finds nothing at
        // that path.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_busDir->filePath(QStringLiteral("bus"))));
    }

    void memoryStore()
    {
        MemorySecretStore store;
        QByteArray out("x");
        QVERIFY(!store.readSecret(QStringLiteral("k"), &out));
        // An explicit length of 8 keeps the leading zero byte, which would otherwise end the
        // string at once.
        QVERIFY(store.writeSecret(QStringLiteral("k"), QByteArray("\x00\x01secret", 8)));
        QVERIFY(store.readSecret(QStringLiteral("k"), &out));
        QCOMPARE(out, QByteArray("\x00\x01secret", 8));
        QVERIFY(store.writeSecret(QStringLiteral("k"), QByteArray("other")));
        QVERIFY(store.readSecret(QStringLiteral("k"), &out));
        QCOMPARE(out, QByteArray("other"));
        QVERIFY(store.writeSecret(QStringLiteral("k2"), QByteArray("two")));
        // Two and not three: the second write to k replaced its value and added no entry.
        QCOMPARE(store.count(), 2);
        QVERIFY(store.deleteSecret(QStringLiteral("k")));
        // Removing an unknown key succeeds and leaves the count alone, which is why one entry
        // remains below.
        QVERIFY(store.deleteSecret(QStringLiteral("absent")));
        QVERIFY(!store.readSecret(QStringLiteral("k"), &out));
        QCOMPARE(store.count(), 1);

        // While unavailable, the store refuses all three operations but keeps its contents: k2 is
        // readable again once it is switched back on.
        store.setAvailable(false);
        QVERIFY(!store.writeSecret(QStringLiteral("k3"), QByteArray("3")));
        QVERIFY(!store.readSecret(QStringLiteral("k2"), &out));
        QVERIFY(!store.deleteSecret(QStringLiteral("k2")));
        store.setAvailable(true);
        QVERIFY(store.readSecret(QStringLiteral("k2"), &out));
        QCOMPARE(out, QByteArray("two"));
    }

    void keyringWithoutSecretService()
    {
        KeychainSecretStore store(QStringLiteral("classroom-test"), kModule);
        store.setTimeoutMs(3000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!store.writeSecret(QStringLiteral("13800138000"), QByteArray("pw")));
        QByteArray out("untouched");
        QVERIFY(!store.readSecret(QStringLiteral("13800138000"), &out));
        // A failed read must not clear or overwrite the output buffer, so callers may keep a
        // default in it.
        QCOMPARE(out, QByteArray("untouched"));
        QVERIFY(!store.deleteSecret(QStringLiteral("13800138000")));
        // Each call gives up by its time limit at the latest.
        QVERIFY2(clock.elapsed() < 3 * store.timeoutMs() + 2000, QByteArray::number(clock.elapsed()));
    }

    void settingsWithoutSecretService()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("userdata.ini"));
        // The test keeps its own pointer to the shared store, yet sets the time limit before the
        // config can make a call on it.
        auto store = std::make_shared<KeychainSecretStore>(QStringLiteral("classroom-test"), kModule);
        store->setTimeoutMs(3000);
        VX::GlobalConfig config(ini, store);
        config.SetLoginInfo(QStringLiteral("13800138000"), QByteArray("remember-me"), 1);
        QString account;
        QByteArray pwd;
        int flag = -1;
        config.GetLoginInfo(account, pwd, flag);
        // The account survives although the password could not be stored. The flag was saved as 1
        // but reads back as 0, so no caller expects a remembered password that is not there.
        QCOMPARE(account, QStringLiteral("13800138000"));
        QVERIFY(pwd.isEmpty());
        QCOMPARE(flag, 0);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The ini must not serve as a fallback for the password in plain text.
        QVERIFY(!file.readAll().contains("remember-me"));
    }

    void keyringModuleNotLoaded_data()
    {
        QTest::addColumn<QString>("modulePath");
        QTest::addColumn<QString>("loaderError");
        const QString folder = m_busDir->path();
        // The absent subfolder is never created, so the loader fails on the path itself.
        QTest::newRow("no file") << folder + QStringLiteral("/absent/libkeyringstore.so")
                                 << QStringLiteral("No such file");
        QFile text(folder + QStringLiteral("/libtext.so"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // 14 bytes repeated ten times give 140, more than an ELF header needs. The loader
        // therefore complains about the content and not about a file that is too short.
        text.write(QByteArray("not a library\n").repeated(10));
        QTest::newRow("not a library") << text.fileName() << QStringLiteral("invalid ELF header");
        // This library loads without trouble but lacks the entry function, so the expected log
        // text is the name of the missing symbol.
        QTest::newRow("no entry") << QStringLiteral(VX_QTCORE_LIBRARY)
                                  << QString::fromLatin1(VX::kMakeKeyringStoreSymbol);
    }

    // Every call fails softly, and the log says once why.
    void keyringModuleNotLoaded()
    {
        QFETCH(QString, modulePath);
        QFETCH(QString, loaderError);
        LogCapture::clear();
        VX::setLogSink(&LogCapture::sink);
        // A failing check returns from the function early, and the guard takes the sink out on
        // that path too.
        const auto restoreSink = qScopeGuard([] { VX::setLogSink(nullptr); });
        KeychainSecretStore store(QStringLiteral("classroom-test"), modulePath);
        QByteArray out("untouched");
        QVERIFY(!store.readSecret(QStringLiteral("13800138000"), &out));
        QVERIFY(!store.writeSecret(QStringLiteral("13800138000"), QByteArray("pw")));
        QVERIFY(!store.readSecret(QStringLiteral("13800138000"), &out));
        QCOMPARE(out, QByteArray("untouched"));
        QVERIFY(!store.deleteSecret(QStringLiteral("13800138000")));
        const QStringList lines = LogCapture::linesWith(QStringLiteral("keyring module not loaded"));
        // Four calls on one store give a single line, so a failed load is not reported again by
        // later calls.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(modulePath) && lines.first().contains(loaderError),
                 qPrintable(lines.first()));
        QCOMPARE(LogCapture::levelOf(QStringLiteral("keyring module not loaded")), int(VX::LOG_LEVEL_WARNING));
    }

private:
    // Lives as long as the test object, because the bus address and the text file of the data rows
    // point into it.
    std::unique_ptr<QTemporaryDir> m_busDir;
};

// The moc output included below holds the meta-object of the class, which is declared in this
// source file and not in a header.
VX_TEST_CORE_MAIN(TstSecretStore)
#include "tst_secretstore.moc"
