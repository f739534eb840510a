/*
 * Checks how a config file selects an environment, how a numeric id becomes an address in that
 * environment, and how a local override replaces the server part. Most cases write a small config
 * file, build their own table from it and compare the result with a row of expected values. Those
 * tables take their override as a constructor argument and are not affected by the environment
 * variable set in initTestCase(). That variable serves the shared instance, which the last case
 * examines.
 */
#include "base/serverurltable.h"

#include "testenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using VX::ServerUrlTable;

class TstServerUrlTable : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_fileCount = 0;

    // Gives each call a new file name, so several tables in one case can have different configs.
    // The file is closed when the local QFile goes out of scope, before the caller reads the path.
    // QVERIFY can't be used here because it returns without a value, hence qFatal.
    QString writeConfig(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("config%1").arg(++m_fileCount));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the config file");
        file.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the first GetInstance, which reads it once.
        qputenv("VX_SERVER_OVERRIDE", "127.0.0.1:18080");
    }

    // Environment 1 is chosen by the exact key ENV with the exact value rd, after blanks around
    // both are dropped. The other rows expect 2, which is both the production value and the
    // fallback for input that can't be understood.
    void configEnvironment_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("env");

        QTest::newRow("blanks around") << QByteArray("ENV = rd\n") << 1;
        QTest::newRow("no blanks") << QByteArray("ENV=rd") << 1;
        QTest::newRow("tabs and crlf") << QByteArray("\tENV\t=\trd \r\n") << 1;
        QTest::newRow("production") << QByteArray("ENV = pd\n") << 2;
        QTest::newRow("capital RD") << QByteArray("ENV = RD\n") << 2;
        QTest::newRow("capital key") << QByteArray("env = rd\n") << 2;
        // A line with two equals signs is not read as key and value, so rd is not picked up from
        // it.
        QTest::newRow("two equals") << QByteArray("ENV = rd = x\n") << 2;
        QTest::newRow("no equals") << QByteArray("ENV rd\n") << 2;
        QTest::newRow("comment") << QByteArray("//ENV = rd\n") << 2;
        QTest::newRow("blank before comment") << QByteArray(" //ENV = rd\n") << 2;
        // A repeated key takes its last value, so the order of the two lines decides: pd then rd
        // gives 1, rd then pd gives 2.
        QTest::newRow("last line wins rd") << QByteArray("ENV = pd\nENV = rd\n") << 1;
        QTest::newRow("last line wins pd") << QByteArray("ENV = rd\nENV = pd\n") << 2;
        QTest::newRow("empty lines go on") << QByteArray("\n\n\nENV = rd\n") << 1;
        QTest::newRow("other keys") << QByteArray("FOO = bar\nENV = rd\nX=\n") << 1;
        QTest::newRow("empty value") << QByteArray("ENV =\n") << 2;
        // The literal is split because a hex escape takes in as many hex digits as follow, and the
        // E of ENV would become part of the last one. The mark is not skipped, so the key is not
        // recognised and the result is 2.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "ENV = rd\n") << 2;
        QTest::newRow("empty file") << QByteArray() << 2;
        // The length is given because the first byte is zero; without it the array would end there
        // and this row would repeat the empty file.
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe=\x01\n", 6) << 2;
    }

    void configEnvironment()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, env);
        const QString path = writeConfig(content);
        // The same content goes through the two static steps and then through the constructor, so
        // the two routes can't drift apart.
        QCOMPARE(ServerUrlTable::EnvFromConfig(ServerUrlTable::ReadConfigFile(path)), env);
        QCOMPARE(ServerUrlTable(path, QString()).GetEnv(), env);
    }

    // Six lines leave three keys. The later A replaces the earlier one, B==3 is dropped for its
    // second equals sign, and a line with nothing before the sign is stored under the empty key. A
    // commented setting can survive as the key //ENV, which does no harm because the lookup wants
    // ENV exactly. The blank inside the last value is kept.
    void configKeys()
    {
        const QString path = writeConfig("// ENV = rd\n //ENV = rd\nA = 1\nA = 2\nB==3\n = empty key\n");
        const QHash<QString, QString> config = ServerUrlTable::ReadConfigFile(path);
        QCOMPARE(config.value(QStringLiteral("//ENV")), QStringLiteral("rd"));
        QCOMPARE(config.value(QStringLiteral("A")), QStringLiteral("2"));
        QVERIFY(!config.contains(QStringLiteral("B")));
        QVERIFY(!config.contains(QStringLiteral("// ENV")));
        QCOMPARE(config.value(QString()), QStringLiteral("empty key"));
        QCOMPARE(config.size(), 3);
    }

    void missingOrOversizedConfig()
    {
        QCOMPARE(ServerUrlTable(m_dir.filePath(QStringLiteral("absent")), QString()).GetEnv(), 2);
        // The valid rd line comes first, so a reader that took just the start of the file would
        // answer 1. The expected 2 means that a file of this size, 131081 bytes, is not used even
        // in part.
        QByteArray huge("ENV = rd\n");
        huge.append(QByteArray(128 * 1024, 'x'));
        QCOMPARE(ServerUrlTable(writeConfig(huge), QString()).GetEnv(), 2);
    }

    // Covers the shapes an entry can take: with a path, with a port, with no path, with an open
    // query, and id 65, which is host and port without a scheme. Id 67 is the same in both
    // environments. Ids outside the table, such as 66, -1 and 68, give an empty string.
    void urls_data()
    {
        QTest::addColumn<int>("env");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("url");

        QTest::newRow("rd 0") << 1 << 0 << "https://api-rd.classroom.example.com/rtc/room/connect";
        QTest::newRow("pd 0") << 2 << 0 << "https://api.classroom.example.com/rtc/room/connect";
        QTest::newRow("rd 55") << 1 << 55 << "https://api-rd.classroom.example.com/event/report";
        QTest::newRow("pd 57") << 2 << 57 << "https://files.classroom.example.com:23620/upload";
        QTest::newRow("pd 60") << 2 << 60 << "https://pushweb.classroom.example.com:8180/destroyRoomData";
        QTest::newRow("rd 61") << 1 << 61 << "https://eyewar-rd.classroom.example.com";
        QTest::newRow("rd 64") << 1 << 64 << "https://drawguess-rd.classroom.example.com/index.html?";
        QTest::newRow("pd 64") << 2 << 64 << "https://drawguess.classroom.example.com/index.html?";
        QTest::newRow("rd 65") << 1 << 65 << "push-rd.classroom.example.com:9669";
        QTest::newRow("pd 65") << 2 << 65 << "push.classroom.example.com:9669";
        QTest::newRow("rd 67") << 1 << 67 << "https://cdn.classroom.example.com/client/sensi_words.txt";
        QTest::newRow("pd 67") << 2 << 67 << "https://cdn.classroom.example.com/client/sensi_words.txt";
        QTest::newRow("rd unknown 66") << 1 << 66 << QString();
        QTest::newRow("pd unknown -1") << 2 << -1 << QString();
        QTest::newRow("pd unknown 68") << 2 << 68 << QString();
    }

    void urls()
    {
        QFETCH(int, env);
        QFETCH(int, id);
        QFETCH(QString, url);
        // The environment goes in through the config file rather than SetEnv, so the row covers
        // the whole way from file to address.
        const QString path = writeConfig(env == 1 ? "ENV = rd\n" : "ENV = pd\n");
        ServerUrlTable table(path, QString());
        QCOMPARE(table.GetEnv(), env);
        QCOMPARE(table.GetUrl(id), url);
    }

    // Sweeps a range wider than the table to tie the two environments together. An id must be
    // known in both or in neither, and taking -rd out of the test address must give the production
    // one, as api-rd.classroom.example.com becomes api.classroom.example.com. A new entry has to
    // follow this pattern and raise the count at the end.
    void everyEntryInBothForms()
    {
        ServerUrlTable rd(writeConfig("ENV=rd"), QString());
        ServerUrlTable pd(writeConfig("ENV=pd"), QString());
        int count = 0;
        for (int id = -5; id < 200; ++id) {
            const QString test = rd.GetUrl(id);
            const QString production = pd.GetUrl(id);
            QCOMPARE(test.isEmpty(), production.isEmpty());
            if (test.isEmpty())
                continue;
            ++count;
            QVERIFY2(!production.contains(QLatin1String("-rd")), qPrintable(production));
            // Works on a copy, because remove() changes the string in place and the original is
            // needed for the check below.
            QCOMPARE(QString(test).remove(QStringLiteral("-rd")), production);
            // Id 67 has one address for both environments, so it carries no marker to look for.
            if (id != 67)
                QVERIFY2(test.contains(QLatin1String("-rd.")), qPrintable(test));
        }
        QCOMPARE(count, 67); // ids 0..65 and 67
    }

    // The row with 7 fixes what an unknown environment does: GetEnv() gives the number back and
    // the name is a question mark, but the lower-case name, the netdisk name and the addresses are
    // those of production.
    void environmentNames_data()
    {
        QTest::addColumn<int>("env");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("netdisk");
        QTest::addColumn<bool>("test");
        QTest::newRow("rd") << 1 << "RD" << "rd" << "kevrin_netdisk" << true;
        QTest::newRow("pd") << 2 << "PD" << "pd" << "brenlo_netdisk_pd" << false;
        QTest::newRow("other") << 7 << "?" << "pd" << "brenlo_netdisk_pd" << false;
    }

    void environmentNames()
    {
        QFETCH(int, env);
        QFETCH(QString, name);
        QFETCH(QString, lower);
        QFETCH(QString, netdisk);
        QFETCH(bool, test);
        // The config file is absent, so the table starts at 2 and the value under test comes from
        // SetEnv alone.
        ServerUrlTable table(m_dir.filePath(QStringLiteral("absent")), QString());
        table.SetEnv(env);
        QCOMPARE(table.GetEnv(), env);
        QCOMPARE(table.GetEnvName(), name);
        QCOMPARE(table.GetEnvNameLower(), lower);
        QCOMPARE(table.GetNetdiskAppName(), netdisk);
        QCOMPARE(table.IsTestEnv(), test);
        // The upload name stays pd in each row, even when the environment is rd.
        QCOMPARE(table.GetUploadEnvName(), QStringLiteral("pd"));
        QCOMPARE(table.GetUrl(0).contains(QLatin1String("-rd")), test);
    }

    // An override is a host and a port from 1 to 65535, with nothing before, between or after
    // them. A scheme, path, user name, blank or line end makes it invalid, and so does a missing
    // host or port.
    void overrideParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("authority");
        QTest::newRow("ipv4") << "127.0.0.1:8080" << true << "127.0.0.1:8080";
        QTest::newRow("name") << "localhost:1" << true << "localhost:1";
        // The port is read as a number and written out again, so 0080 comes back as 80.
        QTest::newRow("leading zeros") << "127.0.0.1:0080" << true << "127.0.0.1:80";
        QTest::newRow("ipv6") << "[::1]:65535" << true << "[::1]:65535";
        QTest::newRow("port zero") << "127.0.0.1:0" << false << QString();
        QTest::newRow("port too big") << "127.0.0.1:65536" << false << QString();
        QTest::newRow("no port") << "127.0.0.1" << false << QString();
        QTest::newRow("empty port") << "127.0.0.1:" << false << QString();
        QTest::newRow("no host") << ":8080" << false << QString();
        QTest::newRow("with scheme") << "http://127.0.0.1:8080" << false << QString();
        QTest::newRow("with path") << "127.0.0.1:8080/x" << false << QString();
        QTest::newRow("user info") << "evil@127.0.0.1:8080" << false << QString();
        QTest::newRow("blank") << "127.0.0.1 :8080" << false << QString();
        QTest::newRow("newline") << "127.0.0.1:8080\n" << false << QString();
        QTest::newRow("empty") << "" << false << QString();
    }

    void overrideParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, authority);
        QString parsed;
        QCOMPARE(ServerUrlTable::ParseServerOverride(text, &parsed), valid);
        // For refused text only the return value is checked, so callers should not rely on what
        // the output string holds then.
        if (valid)
            QCOMPARE(parsed, authority);
    }

    void overrideRewrite_data()
    {
        QTest::addColumn<int>("env");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("url");
        QTest::newRow("pd 0") << 2 << 0 << "http://127.0.0.1:8080/rtc/room/connect";
        QTest::newRow("rd 0") << 1 << 0 << "http://127.0.0.1:8080/rtc/room/connect";
        QTest::newRow("pd 57 port replaced") << 2 << 57 << "http://127.0.0.1:8080/upload";
        QTest::newRow("pd 61 no path") << 2 << 61 << "http://127.0.0.1:8080";
        QTest::newRow("rd 64 query kept") << 1 << 64 << "http://127.0.0.1:8080/index.html?";
        QTest::newRow("pd 65 bare") << 2 << 65 << "127.0.0.1:8080";
        QTest::newRow("rd 67") << 1 << 67 << "http://127.0.0.1:8080/client/sensi_words.txt";
        QTest::newRow("unknown") << 2 << 66 << QString();
    }

    void overrideRewrite()
    {
        QFETCH(int, env);
        QFETCH(int, id);
        QFETCH(QString, url);
        ServerUrlTable table(writeConfig(env == 1 ? "ENV=rd" : "ENV=pd"), QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(table.GetUrl(id), url);
    }

    // Removing -rd for production must not touch the override. If it were removed from the
    // finished address, my-rdhost:9000 would become myhost:9000.
    void overrideHostKeepsItsRdMarker()
    {
        ServerUrlTable table(writeConfig("ENV=pd"), QStringLiteral("my-rdhost:9000"));
        QCOMPARE(table.GetUrl(2), QStringLiteral("http://my-rdhost:9000/user/auth/keepalive"));
    }

    // The text has a scheme and a path, so it is refused as an override and the table's own
    // address is used.
    void badOverrideIsIgnored()
    {
        ServerUrlTable table(writeConfig("ENV=pd"), QStringLiteral("http://evil.example.com/"));
        QCOMPARE(table.GetUrl(0), QStringLiteral("https://api.classroom.example.com/rtc/room/connect"));
    }

    // The third constructor argument affects id 65 alone. When it is empty or malformed, id 65
    // follows the server override like the other entries, and a push override without a server
    // override leaves the API address as the table has it.
    void pushOverrideTakesThePushEntryAlone_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("push");
        QTest::addColumn<QString>("pushUrl");
        QTest::addColumn<QString>("apiUrl");
        const QString api = QStringLiteral("https://api.classroom.example.com/user/auth/keepalive");
        const QString localApi = QStringLiteral("http://127.0.0.1:8080/user/auth/keepalive");
        QTest::newRow("both") << QStringLiteral("127.0.0.1:8080") << QStringLiteral("127.0.0.1:9669")
                              << QStringLiteral("127.0.0.1:9669") << localApi;
        QTest::newRow("server only") << QStringLiteral("127.0.0.1:8080") << QString()
                                     << QStringLiteral("127.0.0.1:8080") << localApi;
        QTest::newRow("push only") << QString() << QStringLiteral("[::1]:9669") << QStringLiteral("[::1]:9669") << api;
        QTest::newRow("bad push ignored") << QStringLiteral("127.0.0.1:8080") << QStringLiteral("tcp://x:1")
                                          << QStringLiteral("127.0.0.1:8080") << localApi;
    }

    void pushOverrideTakesThePushEntryAlone()
    {
        QFETCH(QString, server);
        QFETCH(QString, push);
        QFETCH(QString, pushUrl);
        QFETCH(QString, apiUrl);
        ServerUrlTable table(writeConfig("ENV=pd"), server, push);
        QCOMPARE(table.GetUrl(65), pushUrl);
        QCOMPARE(table.GetUrl(2), apiUrl);
    }

    // Applies the override to an address that has no id. Without an override the text comes back
    // unchanged; with one, the path is kept up to its closing slash.
    void addressesOutsideTheTableFollowTheOverride()
    {
        const QString update = QStringLiteral("https://update.classroom.example.com/client/classroom-pc/");
        ServerUrlTable plain(writeConfig("ENV=pd"), QString());
        QCOMPARE(plain.RedirectUrl(update), update);
        ServerUrlTable local(writeConfig("ENV=pd"), QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(local.RedirectUrl(update), QStringLiteral("http://127.0.0.1:8080/client/classroom-pc/"));
    }

    // The service's own hosts: host and port of a table entry, http or https only.
    void serviceHosts_data()
    {
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("own");
        // The host is read from the table itself, so these rows keep their meaning if the entry's
        // host changes.
        const QString api = QUrl(ServerUrlTable(writeConfig("ENV=pd"), QString()).GetUrl(37)).host();
        QTest::newRow("table host") << QString() << "https://" + api + "/page?a=1" << true;
        QTest::newRow("table host, any case") << QString() << "https://" + api.toUpper() + "/page" << true;
        // Without a port in the address the scheme's default counts, 443 for https. That is why
        // 8443 fails here, and why plain http, with port 80, fails in the next row.
        QTest::newRow("table host, other port") << QString() << "https://" + api + ":8443/page" << false;
        QTest::newRow("table host over http") << QString() << "http://" + api + "/page" << false;
        QTest::newRow("other host") << QString() << "https://pages.example.org/page" << false;
        // The host must match as a whole; a comparison by prefix would accept this foreign domain.
        QTest::newRow("host as a prefix") << QString() << "https://" + api + ".example.org/page" << false;
        QTest::newRow("override") << "127.0.0.1:18080" << "http://127.0.0.1:18080/courseware/x.html" << true;
        QTest::newRow("override, other port") << "127.0.0.1:18080" << "http://127.0.0.1:18081/x.html" << false;
        // Once an override is set, the table's hosts no longer count as the service's own.
        QTest::newRow("override, table host") << "127.0.0.1:18080" << "https://" + api + "/page" << false;
        QTest::newRow("not http") << "127.0.0.1:18080" << "ftp://127.0.0.1:18080/x" << false;
        QTest::newRow("no url") << "127.0.0.1:18080" << "" << false;
    }

    void serviceHosts()
    {
        QFETCH(QString, override);
        QFETCH(QString, url);
        QFETCH(bool, own);
        ServerUrlTable table(writeConfig("ENV=pd"), override);
        QCOMPARE(table.IsServiceHost(QUrl(url)), own);
    }

    // Relies on initTestCase() having set the variable and on no earlier case calling
    // GetInstance(). Changing the variable afterwards has no effect: the port stays 18080 and does
    // not become 19090.
    void instanceReadsOverrideOnce()
    {
        ServerUrlTable* table = ServerUrlTable::GetInstance();
        QVERIFY(table);
        QCOMPARE(ServerUrlTable::GetInstance(), table);
        QCOMPARE(table->GetUrl(3), QStringLiteral("http://127.0.0.1:18080/user/auth/login"));
        qputenv("VX_SERVER_OVERRIDE", "127.0.0.1:19090");
        QCOMPARE(ServerUrlTable::GetInstance()->GetUrl(3), QStringLiteral("http://127.0.0.1:18080/user/auth/login"));
    }
};

VX_TEST_CORE_MAIN(TstServerUrlTable)
#include "tst_serverurltable.moc"
