/*
 * Checks the per-user configuration: one process-wide object that is created for an account or
 * from a login reply, owns that account's folders and turns picture addresses into cache file
 * paths. Account names and addresses come from outside, so many rows check that neither can lead
 * out of the data folder. initTestCase() must write the data folder into the global ini before
 * anything asks for the global settings. The user object outlives a test function unless
 * destroyed, so cleanup() removes it and the log sink after each function and data row.
 */
#include "base/logfront.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/loginresponse.h"
#include "kevrin/settings/userconfig.h"

#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using VX::LoginResponse;
using VX::UserConfig;

namespace {

// Global because captureLog() is a plain function with no context argument to carry a list.
QStringList g_logLines;

void captureLog(int, const char* line) { g_logLines.append(QString::fromUtf8(line)); }

// The path depends on the application's name, so it is asked for on each call and not kept in a
// constant that would be set before the application exists.
QString dataLocation() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// The numbers differ from one another and from zero, so a field that is skipped or swapped while
// copying shows up in the comparison.
LoginResponse sampleReply(const QString& phone)
{
    LoginResponse reply;
    reply.phoneno = phone;
    reply.uid = 4000000000u; // above the signed range
    reply.token = QStringLiteral("tok-123");
    reply.photo_url = QStringLiteral("https://cdn.example.com/p.png");
    reply.nick_name = QStringLiteral("Nick");
    reply.biz_role = 2;
    reply.biz_type = 3;
    reply.monitor = 1;
    return reply;
}

} // namespace

class TstUserConfig : public QObject {
    Q_OBJECT

private:
    // Ends with a slash, so the tests append account names to it directly.
    QString m_dataDir;

private slots:
    void initTestCase()
    {
        // The data folder is taken only inside the user's own data or cache locations.
        m_dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/userconfig-data/");
        QVERIFY(QDir().mkpath(m_dataDir));
        // The global settings settle on this folder at their first use.
        QSettings raw(dataLocation() + QStringLiteral("/userdata.ini"), QSettings::IniFormat);
        // The value reaches the disk at the latest when raw goes out of scope at the end of this
        // function, before the first test runs.
        raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), m_dataDir);
    }

    // The sink is taken out before the list is cleared, so no late line gets into the next test.
    void cleanup()
    {
        UserConfig::DestroyInstance();
        VX::setLogSink(nullptr);
        g_logLines.clear();
    }

    void nobodySignedIn()
    {
        QVERIFY(!UserConfig::GetInstance());
        QVERIFY(UserConfig::LocalPathForUrl(QUrl(QStringLiteral("https://cdn.example.com/a.png"))).isEmpty());
        // Destroying without an object is harmless; cleanup() relies on this after tests that
        // never created one.
        UserConfig::DestroyInstance();
        QVERIFY(!UserConfig::GetInstance());
    }

    void createMakesFolders()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800138000")));
        UserConfig* config = UserConfig::GetInstance();
        QVERIFY(config);
        // Proves that the folder written by initTestCase() was accepted. Had it been refused, the
        // path checks below would compare against the wrong base.
        QCOMPARE(VX::GlobalConfig::GetInstance()->GetDataCacheDir(), m_dataDir);
        const QString accountDir = m_dataDir + QStringLiteral("13800138000/");
        QCOMPARE(config->GetAccount(), QStringLiteral("13800138000"));
        // Creating by account alone leaves uid 0 and an empty token; these arrive with a login
        // reply or the setters.
        QCOMPARE(config->GetUid(), 0u);
        QVERIFY(config->GetToken().isEmpty());
        // The user folder lies in the application's data location, while the other three lie under
        // the configurable data folder.
        QCOMPARE(config->GetUserDir(), dataLocation() + QStringLiteral("/13800138000"));
        // Only the courseware path ends with a slash. Code that appends a file name to the replay
        // or temp path has to add its own.
        QCOMPARE(config->GetCoursewareDir(), accountDir + QStringLiteral("coursewares/"));
        QCOMPARE(config->GetReplayDir(), accountDir + QStringLiteral("replays"));
        QCOMPARE(config->GetTempDir(), accountDir + QStringLiteral("temp"));
        for (const QString& dir : {config->GetUserDir(), config->GetCoursewareDir(), config->GetReplayDir(),
                                   config->GetTempDir()})
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
    }

    void secondCreateKeepsFirst()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("first")));
        UserConfig* first = UserConfig::GetInstance();
        first->SetToken(QStringLiteral("t1"));
        // Returns true although nothing is created: success means that an object exists, not that
        // it belongs to the account passed in.
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("second")));
        QCOMPARE(UserConfig::GetInstance(), first);
        QCOMPARE(first->GetAccount(), QStringLiteral("first"));
        QCOMPARE(first->GetToken(), QStringLiteral("t1"));
        // The ignored account must not leave a folder behind either.
        QVERIFY(!QFileInfo::exists(m_dataDir + QStringLiteral("second")));
    }

    void initFromLoginCopiesReply()
    {
        QVERIFY(UserConfig::InitFromLogin(sampleReply(QStringLiteral("13900139000"))));
        UserConfig* config = UserConfig::GetInstance();
        QVERIFY(config);
        QCOMPARE(config->GetAccount(), QStringLiteral("13900139000"));
        // Read as a signed 32-bit number this uid would be -294967296, so the unsigned type has to
        // hold all the way from the reply.
        QCOMPARE(config->GetUid(), 4000000000u);
        QCOMPARE(config->GetToken(), QStringLiteral("tok-123"));
        QCOMPARE(config->GetPhotoUrl(), QStringLiteral("https://cdn.example.com/p.png"));
        QCOMPARE(config->GetNickName(), QStringLiteral("Nick"));
        QCOMPARE(config->GetBizRole(), 2);
        QCOMPARE(config->GetBizType(), 3);
        QCOMPARE(config->GetMonitor(), 1);
        QCOMPARE(config->GetTempDir(), m_dataDir + QStringLiteral("13900139000/temp"));
    }

    // With an object already present, a login reply updates the fields in place. The account
    // becomes newer, but the folders stay those of older and the group id 5 survives, since the
    // reply sets neither.
    void initFromLoginKeepsFoldersOfFirstAccount()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("older")));
        UserConfig* config = UserConfig::GetInstance();
        config->SetGroupId(5);
        QVERIFY(UserConfig::InitFromLogin(sampleReply(QStringLiteral("newer"))));
        QCOMPARE(UserConfig::GetInstance(), config);
        QCOMPARE(config->GetAccount(), QStringLiteral("newer"));
        QCOMPARE(config->GetTempDir(), m_dataDir + QStringLiteral("older/temp"));
        QCOMPARE(config->GetGroupId(), 5);

        // A re-sign-in destroys first and so builds a fresh object.
        UserConfig::DestroyInstance();
        QVERIFY(UserConfig::InitFromLogin(sampleReply(QStringLiteral("newer"))));
        QCOMPARE(UserConfig::GetInstance()->GetTempDir(), m_dataDir + QStringLiteral("newer/temp"));
        // Back to 0, which shows that the second object took nothing over from the destroyed one.
        QCOMPARE(UserConfig::GetInstance()->GetGroupId(), 0);
    }

    void setters()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("s1")));
        UserConfig* config = UserConfig::GetInstance();
        config->SetToken(QStringLiteral("renewed"));
        config->SetNickName(QStringLiteral("N2"));
        config->SetPhotoUrl(QStringLiteral("u2"));
        config->SetGroupId(9);
        config->SetGroupName(QStringLiteral("Group A"));
        // The largest 32-bit value, which would turn into -1 in a signed field.
        config->SetUid(0xFFFFFFFFu);
        QCOMPARE(config->GetToken(), QStringLiteral("renewed"));
        QCOMPARE(config->GetNickName(), QStringLiteral("N2"));
        QCOMPARE(config->GetPhotoUrl(), QStringLiteral("u2"));
        QCOMPARE(config->GetGroupId(), 9);
        QCOMPARE(config->GetGroupName(), QStringLiteral("Group A"));
        QCOMPARE(config->GetUid(), 0xFFFFFFFFu);
    }

    void groupFlagIsLogged()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("g1")));
        // Installed after CreateInstance(), so the list holds what is logged from here on and not
        // the lines of the creation.
        VX::setLogSink(&captureLog);
        UserConfig::GetInstance()->SetGroupFlag(1);
        QCOMPARE(UserConfig::GetInstance()->GetGroupFlag(), 1);
        bool found = false;
        // Searches for a part of the line, because the log may put other text around the message.
        for (const QString& line : qAsConst(g_logLines))
            found = found || line.contains(QLatin1String("PCourse:flag=1"));
        QVERIFY2(found, qPrintable(g_logLines.join(QLatin1Char('\n'))));
    }

    // Each row is an account that must not become a folder name: path steps, separators of either
    // kind, control characters or too great a length.
    void hostileAccountsRefused_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("empty") << QString();
        // A single dot would name the data folder itself, so the account's files would land among
        // the folders of others.
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("parent path") << "../../etc";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("absolute") << "/tmp/x";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("newline") << "138\n000";
        QTest::newRow("tab") << "\t";
        // Put together from QChar because a zero in a C string literal would end the text after
        // the a.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        QTest::newRow("delete char") << QString(QStringLiteral("a") + QChar(0x7f));
        // 0x85 lies in the second control block, 0x80 to 0x9F, which a test for values below 0x20
        // would miss.
        QTest::newRow("c1 control") << QString(QStringLiteral("a") + QChar(0x85));
        // 300 characters are more than the 255 bytes that common file systems allow for one name.
        QTest::newRow("too long") << QString(300, QLatin1Char('1'));
    }

    void hostileAccountsRefused()
    {
        QFETCH(QString, account);
        // Taken before the calls, so that the comparison below proves the refusal came before any
        // folder was made.
        const QStringList before = QDir(m_dataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(!UserConfig::IsSafePathComponent(account));
        QVERIFY(!UserConfig::CreateInstance(account));
        QVERIFY(!UserConfig::GetInstance());
        QVERIFY(!UserConfig::InitFromLogin(sampleReply(account)));
        QVERIFY(!UserConfig::GetInstance());
        QCOMPARE(QDir(m_dataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

        // Nor does a signed-in user take such a number from a later reply.
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("h1")));
        QVERIFY(!UserConfig::InitFromLogin(sampleReply(account)));
        QCOMPARE(UserConfig::GetInstance()->GetAccount(), QStringLiteral("h1"));
        // The token of the refused reply must not arrive either: the account is checked before any
        // field is copied.
        QVERIFY(UserConfig::GetInstance()->GetToken().isEmpty());
    }

    void ordinaryNamesAccepted_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("digits") << "13800138000";
        QTest::newRow("plus") << "+8613800138000";
        // Two dots are harmful only as the whole name; inside a longer one they are ordinary
        // characters.
        QTest::newRow("dots inside") << "a..b";
        QTest::newRow("unicode") << QStringLiteral("\u738b\u5c0f\u660e");
        QTest::newRow("blank inside") << "a b";
    }

    void ordinaryNamesAccepted()
    {
        QFETCH(QString, account);
        QVERIFY(UserConfig::CreateInstance(account));
        QVERIFY(QFileInfo(m_dataDir + account + QStringLiteral("/temp")).isDir());
        // The parent of the account's path must be the data folder itself, so the name formed
        // exactly one level. absolutePath() drops the final slash, hence the one added here.
        QCOMPARE(QFileInfo(m_dataDir + account).absolutePath() + QLatin1Char('/'), m_dataDir);
    }

    // The name column is the part after the digest prefix. Percent codes count in decoded form, so
    // a character hidden in one is judged like a plain one.
    void localPathForUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("plain") << "https://cdn.example.com/img/a.png" << "a.png";
        // The query and fragment vanish from the name but still count in the digest.
        QTest::newRow("query dropped") << "https://cdn.example.com/a.png?x=1#f" << "a.png";
        QTest::newRow("decoded") << "https://cdn.example.com/my%20pic.png" << "my pic.png";
        QTest::newRow("unicode") << "https://cdn.example.com/%E7%8E%8B.png" << QStringLiteral("\u738b.png");
        // Decoded, the path ends in /../../evil. Only the piece after the last slash is used, so
        // the result is a harmless evil inside the temp folder.
        QTest::newRow("encoded slash") << "https://cdn.example.com/x/..%2F..%2Fevil" << "evil";
        QTest::newRow("encoded dot dot") << "https://cdn.example.com/x/%2E%2E" << "";
        // A backslash does not split the path here, so it stays in the last piece and the whole
        // name is refused.
        QTest::newRow("encoded backslash") << "https://cdn.example.com/..%5C..%5Cevil" << "";
        QTest::newRow("encoded newline") << "https://cdn.example.com/a%0Ab.png" << "";
        QTest::newRow("encoded nul") << "https://cdn.example.com/a%00b.png" << "";
        // Nothing follows the last slash, so there is no file name to use.
        QTest::newRow("folder url") << "https://cdn.example.com/dir/" << "";
        QTest::newRow("host only") << "https://cdn.example.com" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("plain http") << "http://cdn.example.com/a.png" << "a.png";
        // QUrl turns the scheme into lower case, and the expected digest is computed from the same
        // normalised address.
        QTest::newRow("upper-case scheme") << "HTTPS://cdn.example.com/a.png" << "a.png";
        // Only http and https addresses get a cache path; the rows from here on fail on their
        // scheme, not on their file name.
        QTest::newRow("file url") << "file:///etc/passwd" << "";
        QTest::newRow("ftp url") << "ftp://cdn.example.com/a.png" << "";
        QTest::newRow("no scheme") << "a.png" << "";
    }

    void localPathForUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("p1")));
        const QString path = UserConfig::LocalPathForUrl(QUrl(url));
        if (name.isEmpty()) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            // The name alone is refused too, so the empty path does not come from a missing user
            // folder.
            QVERIFY(UserConfig::CacheFileName(QUrl(url)).isEmpty());
        } else {
            // The prefix is the first 16 hex digits of the SHA-1 of the fully encoded address,
            // recomputed here independently of the class.
            const QString digest = QString::fromLatin1(
                QCryptographicHash::hash(QUrl(url).toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha1)
                    .toHex()
                    .left(16));
            QCOMPARE(path, m_dataDir + QStringLiteral("p1/temp/") + digest + QLatin1Char('_') + name);
            // The folder part must be exactly temp, so the name brought in no further separator.
            QCOMPARE(QFileInfo(path).absolutePath(), m_dataDir + QStringLiteral("p1/temp"));
        }
    }

    // Two addresses with one file name get two files; one address always the same.
    void cacheNamesKeepAddressesApart()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("p2")));
        const QString a = UserConfig::LocalPathForUrl(QUrl(QStringLiteral("https://a.example.com/x/gift.png")));
        const QString b = UserConfig::LocalPathForUrl(QUrl(QStringLiteral("https://b.example.com/y/gift.png")));
        // Differs from the first address in its query only, which must be enough for a file of its
        // own.
        const QString q = UserConfig::LocalPathForUrl(QUrl(QStringLiteral("https://a.example.com/x/gift.png?v=2")));
        QVERIFY(a.endsWith(QStringLiteral("_gift.png")));
        QVERIFY(a != b && a != q && b != q);
        QCOMPARE(UserConfig::LocalPathForUrl(QUrl(QStringLiteral("https://a.example.com/x/gift.png"))), a);
        const QUrl first(QStringLiteral("https://a.example.com/x/gift.png"));
        QCOMPARE(UserConfig::CacheFileName(first), QFileInfo(a).fileName());
        QCOMPARE(UserConfig::CachePathIn(QStringLiteral("/x"), first),
                 QStringLiteral("/x/") + UserConfig::CacheFileName(first));
        // Without a folder the result is empty and not a path that starts at the file system's
        // root.
        QVERIFY(UserConfig::CachePathIn(QString(), first).isEmpty());
        // The file's own name comes back from a cache name; anything else is left as it is.
        QCOMPARE(UserConfig::FileNameOfCacheName(UserConfig::CacheFileName(first)), QStringLiteral("gift.png"));
        QCOMPARE(UserConfig::FileNameOfCacheName(QStringLiteral("gift.png")), QStringLiteral("gift.png"));
        // Sixteen hex digits and an underscore, but in upper case. The digests are written in
        // lower case, so this is not taken for a prefix and stays whole.
        QCOMPARE(UserConfig::FileNameOfCacheName(QStringLiteral("0123456789ABCDEF_x")),
                 QStringLiteral("0123456789ABCDEF_x"));
        // A name that would pass 255 bytes only with the digest is refused.
        const QString longName = QString(240, QLatin1Char('n'));
        // 240 bytes pass as a name, but 16 digits and an underscore bring it to 257, over the
        // limit of 255.
        QVERIFY(UserConfig::IsSafePathComponent(longName));
        QVERIFY(UserConfig::CacheFileName(QUrl(QStringLiteral("https://a.example.com/") + longName)).isEmpty());
    }

    void perUserConfigIni()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("c1")));
        UserConfig* config = UserConfig::GetInstance();
        // The key is not there yet, so the default given by the caller comes back.
        QCOMPARE(config->GetConfigValue(QStringLiteral("K"), 7).toInt(), 7);
        config->SetConfigValue(QStringLiteral("K"), 42);
        QCOMPARE(config->GetConfigValue(QStringLiteral("K")).toInt(), 42);
        // A second reader checks the storage from outside: an ini file called configIni in the
        // account's folder, with the key at top level.
        QSettings raw(m_dataDir + QStringLiteral("c1/configIni"), QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("K")).toInt(), 42);
    }
};

VX_TEST_CORE_MAIN(TstUserConfig)
#include "tst_userconfig.moc"
