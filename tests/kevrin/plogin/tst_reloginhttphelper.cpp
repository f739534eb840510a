/*
 * Runs sign-ins from remembered credentials against a local HTTP server and checks the request
 * sent, the signal emitted and the user state left behind. rememberLogin writes through the
 * registered GlobalConfig, relogin reads the record back and posts it, and the scripted reply ends
 * in reloginSucceed or reloginFailed. The config is registered as a raw pointer, so it must be
 * unregistered before its object goes away. Replies arrive through the event loop, so spies are
 * set up before relogin is called and then waited on.
 */
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/reloginhttphelper.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;

namespace {

const QByteArray kPath = "/user/auth/login";
const QString kPhone = QStringLiteral("13800138000");
// MD5 of "123456" and of "", worked out apart.
const QString kDigest123456 = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");
const QString kDigestEmpty = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// The uid is 2^31 + 1, too large for a signed 32-bit integer, so a signed step on its way into the
// user state would show.
QByteArray okReply(const QByteArray& token)
{
    return "{\"code\":0,\"uid\":2147483649,\"phoneno\":\"13800138000\",\"token\":\"" + token
        + "\",\"nick_name\":\"Again\"}";
}

} // namespace

class TstReloginHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    QString m_ini;
    // Shared with the config, so a test can look at the stored secrets directly and keep them when
    // the config is replaced.
    std::shared_ptr<VX::MemorySecretStore> m_secrets;
    std::unique_ptr<VX::GlobalConfig> m_config;

    // An index with no request yields a default one, whose empty body parses to an empty object.
    // The comparisons then fail in a readable way instead of reading out of range.
    QJsonObject sentBody(int index = 0) const
    {
        return QJsonDocument::fromJson(m_server.requests().value(index).body).object();
    }

private slots:
    void initTestCase()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QSettings raw(data + QStringLiteral("/userdata.ini"), QSettings::IniFormat);
        raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), data + QStringLiteral("/cache/"));
        // Writes the setting to disk now, since the QSettings object itself lives until the end of
        // the function.
        raw.sync();
        QVERIFY(QDir().mkpath(data + QStringLiteral("/cache")));

        QVERIFY(startApiServer(m_server));
        m_ini = data + QStringLiteral("/relogin.ini");
    }

    void cleanupTestCase()
    {
        // Drops the registered pointer while m_config is still alive; the object itself goes with
        // the test class.
        VX::setStoredLoginConfig(nullptr);
        VX::UserConfig::DestroyInstance();
        stopApiServer(m_server);
    }

    // Gives each test, and each data row, an empty ini file, an empty secret store and no
    // signed-in user.
    void init()
    {
        m_server.clearRequests();
        VX::UserConfig::DestroyInstance();
        // The pointer is cleared before the object behind it is destroyed, and the file is removed
        // only after that, so the old config cannot write into the fresh one.
        VX::setStoredLoginConfig(nullptr);
        m_config.reset();
        QFile::remove(m_ini);
        m_secrets = std::make_shared<VX::MemorySecretStore>();
        m_config = std::make_unique<VX::GlobalConfig>(m_ini, m_secrets);
        VX::setStoredLoginConfig(m_config.get());
    }

    void succeeds()
    {
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        // Puts a user with an outdated token in place, so that finding "fresh-token" later proves
        // the sign-in replaced it.
        VX::LoginResponse old;
        old.phoneno = kPhone;
        old.token = QStringLiteral("dead-token");
        QVERIFY(VX::UserConfig::InitFromLogin(old));

        m_server.setReply(kPath, HttpScript::text(200, okReply("fresh-token")));
        VX::ReloginHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::ReloginHttpHelper::reloginSucceed);
        QSignalSpy failed(&helper, &VX::ReloginHttpHelper::reloginFailed);
        helper.relogin();
        // The flag is already set when relogin returns; the reply is only handled once wait runs
        // the event loop.
        QVERIFY(helper.isRelogging());
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(failed.count(), 0);
        QVERIFY(!helper.isRelogging());

        // The remembered digest is sent as it is, not digested again.
        const QJsonObject body = sentBody();
        QCOMPARE(body.value(QStringLiteral("phone")).toString(), kPhone);
        QCOMPARE(body.value(QStringLiteral("pwd")).toString(), kDigest123456);

        const VX::UserConfig* user = VX::UserConfig::GetInstance();
        QVERIFY(user);
        QCOMPARE(user->GetToken(), QStringLiteral("fresh-token"));
        QCOMPARE(user->GetUid(), 2147483649u);
        QCOMPARE(m_config->GetNickName(), QStringLiteral("Again"));
        // The reply has to reach the login record as well as UserConfig, with the same unsigned
        // uid.
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().uid, 2147483649u);
    }

    // Different refusal codes must all end in the same signal, including those that mean an
    // expired token or a sign-out elsewhere.
    void refusalIsReported_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("wrong password") << 11;
        QTest::newRow("token expired") << 4;
        QTest::newRow("sign-out code 56") << 56;
    }

    void refusalIsReported()
    {
        QFETCH(int, code);
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        // For the first row this builds {"code":11}, a reply with status 200, so the refusal comes
        // from the body and not from the transport.
        m_server.setReply(kPath, HttpScript::text(200, "{\"code\":" + QByteArray::number(code) + "}"));
        VX::ReloginHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::ReloginHttpHelper::reloginSucceed);
        QSignalSpy failed(&helper, &VX::ReloginHttpHelper::reloginFailed);
        helper.relogin();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(succeed.count(), 0);
        QVERIFY(!helper.isRelogging());

        // The next notice may try again.
        helper.relogin();
        // wait needs a further emission, so the failure already recorded does not satisfy it. This
        // proves that the first refusal cleared the running state.
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(m_server.waitForRequests(2, 2000));
        QCOMPARE(m_server.requestCount(), 2);
    }

    // Three calls in a row must lead to one request and one signal, because a call is ignored
    // while another is running.
    void secondCallWhileRunningIsIgnored()
    {
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        m_server.setReply(kPath, HttpScript::text(200, okReply("t")));
        VX::ReloginHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::ReloginHttpHelper::reloginSucceed);
        helper.relogin();
        helper.relogin();
        helper.relogin();
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        // Allows 300 ms for a second request that must not come; the lines after it confirm that
        // the first one did arrive.
        QVERIFY(!m_server.waitForRequests(2, 300));
        QVERIFY(m_server.waitForRequests(1, 2000));
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(succeed.count(), 1);
    }

    void transportFailure()
    {
        VX::rememberLogin(kPhone, QStringLiteral("123456"));
        HttpScript script;
        // The server answers with a redirect to a port where nobody listens, so the connection
        // fails after the first request was seen and counted here.
        script.redirectTo = QStringLiteral("http://127.0.0.1:%1/gone").arg(HttpServer::closedPort()).toLatin1();
        m_server.setReply(kPath, script);
        VX::ReloginHttpHelper helper;
        QSignalSpy failed(&helper, &VX::ReloginHttpHelper::reloginFailed);
        helper.relogin();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        // The inherited one-time resend ran first.
        QVERIFY(m_server.waitForRequests(2, 2000));
        QCOMPARE(m_server.requestCount(), 2);
        // Two attempts are made, but the caller hears of one failure.
        QCOMPARE(failed.count(), 1);
        QVERIFY(!helper.isRelogging());
    }

    void oldScrambledRecordIsMigrated()
    {
        {
            // The inner scope destroys this QSettings, which writes the record to the file before
            // the config below opens it.
            QSettings raw(m_ini, QSettings::IniFormat);
            raw.setValue(QStringLiteral("user_info/account"), kPhone);
            // Old layout: the password is scrambled with the phone number as key and kept in the
            // ini file under flag 1.
            raw.setValue(QStringLiteral("user_info/pwd"), VX::xorWithKey(kPhone.toUtf8(), "123456"));
            raw.setValue(QStringLiteral("user_info/flag"), 1);
        }
        m_config = std::make_unique<VX::GlobalConfig>(m_ini, m_secrets);
        // The pointer registered in init refers to the config just replaced, so the new one must
        // be registered before relogin reads it.
        VX::setStoredLoginConfig(m_config.get());

        m_server.setReply(kPath, HttpScript::text(200, okReply("t")));
        VX::ReloginHttpHelper helper;
        QSignalSpy succeed(&helper, &VX::ReloginHttpHelper::reloginSucceed);
        helper.relogin();
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(sentBody().value(QStringLiteral("pwd")).toString(), kDigest123456);

        QSettings raw(m_ini, QSettings::IniFormat);
        QVERIFY(!raw.contains(QStringLiteral("user_info/pwd")));
        // After the sign-in the flag is 2, the ini entry is gone and the store holds the digest of
        // "123456" under the phone number.
        QCOMPARE(raw.value(QStringLiteral("user_info/flag")).toInt(), 2);
        QByteArray secret;
        QVERIFY(m_secrets->readSecret(kPhone, &secret));
        QCOMPARE(secret, kDigest123456.toLatin1());
    }

    // With no record the request is still sent, with an empty phone and the digest of an empty
    // password, and the server's refusal is what gets reported.
    void nothingRemembered()
    {
        m_server.setReply(kPath, HttpScript::text(200, "{\"code\":8}"));
        VX::ReloginHttpHelper helper;
        QSignalSpy failed(&helper, &VX::ReloginHttpHelper::reloginFailed);
        helper.relogin();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(sentBody().value(QStringLiteral("phone")).toString(), QString());
        QCOMPARE(sentBody().value(QStringLiteral("pwd")).toString(), kDigestEmpty);
    }
};

VX_TEST_CORE_MAIN(TstReloginHttpHelper)
#include "tst_reloginhttphelper.moc"
