/*
 * Checks the pieces an update is built from: reading the manifest and the hotfix list, judging
 * file names, comparing versions, reading the installed version and restarting the client. The
 * parsers fill a structure and return whether the text was usable; small helpers turn the
 * structure into string lists that fit a table column, and QTEST compares a value with the column
 * of the current row. For the restart tests a recorder program is copied into a fresh folder under
 * the client's name and writes its arguments and working directory to the file named by
 * VX_ARG_RECORD. One of them plays the running client itself by listening on its single-instance
 * socket.
 */
#include "testpaths.h"
#include "base/singleapplication.h"
#include "base/updateutility.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// A missing file or a text that is not an object gives an empty object, so a failure shows in the
// caller's comparisons.
QJsonObject readRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Keeps the order of the list, which is how the reversal done by the parser becomes visible.
QStringList versionsOf(const VX::UpdateVersionInfo& info)
{
    QStringList versions;
    for (const auto& entry : info.patches)
        versions << entry->version;
    return versions;
}

// Keeps repeated names and their order, so the table can tell whether the parser merged any.
QStringList namesOf(const VX::HotfixInfo& info)
{
    QStringList names;
    for (const auto& file : info.file_info)
        names << file.file_name;
    return names;
}

} // namespace

class TestUpdateUtility : public QObject {
    Q_OBJECT

private slots:
    void manifestParses_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("latestVer");
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QStringList>("versions");

        // The manifest lists A, B, C and the parsed list runs C, B, A. Code that walks the patches
        // by index depends on this order.
        QTest::newRow("patches reversed")
            << QByteArray("{\"latestVer\":\"1.6.0.2\",\"installer\":\"setup.exe\",\"patches\":"
                          "[{\"version\":\"A\"},{\"version\":\"B\"},{\"version\":\"C\"}]}")
            << true << "1.6.0.2" << "setup.exe" << QStringList{"C", "B", "A"};
        QTest::newRow("no patches key") << QByteArray("{\"latestVer\":\"2\"}") << true << "2"
                                        << "" << QStringList{};
        // A wrong type is treated like a missing list: the parse succeeds and there are no
        // patches.
        QTest::newRow("patches not an array")
            << QByteArray("{\"latestVer\":\"2\",\"patches\":{\"version\":\"A\"}}") << true << "2"
            << "" << QStringList{};
        // A number is accepted where a text is expected and is written out, 15 as "15" and 2.5 as
        // "2.5".
        QTest::newRow("numbers become text") << QByteArray("{\"latestVer\":15,\"installer\":2.5}")
                                             << true << "15" << "2.5" << QStringList{};
        // An element that is no object still takes a place in the list, with an empty version, so
        // the number of entries matches the manifest. A missing latestVer is no failure either.
        QTest::newRow("string element kept empty")
            << QByteArray("{\"patches\":[\"text\",{\"version\":\"B\"}]}") << true << "" << ""
            << QStringList{"B", ""};
        // The document itself must be an object, even if an array holds a fitting one.
        QTest::newRow("array document") << QByteArray("[{\"latestVer\":\"1\"}]") << false << ""
                                        << "" << QStringList{};
        QTest::newRow("not json") << QByteArray("{\"latestVer\":") << false << "" << ""
                                  << QStringList{};
        QTest::newRow("empty") << QByteArray() << false << "" << "" << QStringList{};
    }

    void manifestParses()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        VX::UpdateVersionInfo info;
        // The structure is fresh, so the rows that fail also show that nothing was filled in.
        QCOMPARE(VX::ParseVersionInfo(json, info), ok);
        QTEST(info.latestVer, "latestVer");
        QTEST(info.installer, "installer");
        QTEST(versionsOf(info), "versions");
    }

    void manifestEntryConversions_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("version");
        QTest::addColumn<quint64>("diffPatchSize");
        QTest::addColumn<quint64>("totalPatchSize");
        QTest::addColumn<bool>("forceUpdate");
        QTest::addColumn<bool>("totalUpdate");

        // 5000000000 is above 4294967295, so a size cut to 32 bits would show.
        QTest::newRow("native types")
            << QByteArray("{\"version\":\"1.6\",\"diffPatchSize\":4096,\"totalPatchSize\":"
                          "5000000000,\"forceUpdate\":true,\"totalUpdate\":false}")
            << "1.6" << quint64(4096) << quint64(5000000000ULL) << true << false;
        // Text sizes must be numbers as a whole: "1024" is read, "12x" gives 0. As a flag the text
        // "yes" is true, while "false" is not simply taken as a filled text.
        QTest::newRow("sizes as text, flags as text")
            << QByteArray("{\"diffPatchSize\":\"1024\",\"totalPatchSize\":\"12x\","
                          "\"forceUpdate\":\"false\",\"totalUpdate\":\"yes\"}")
            << "" << quint64(1024) << quint64(0) << false << true;
        // Any spelling of "false" in upper and lower case counts as false.
        QTest::newRow("flags as numbers and odd case")
            << QByteArray("{\"forceUpdate\":1,\"totalUpdate\":\"FaLsE\"}") << "" << quint64(0)
            << quint64(0) << true << false;
        QTest::newRow("zero text and zero number")
            << QByteArray("{\"forceUpdate\":\"0\",\"totalUpdate\":0}") << "" << quint64(0)
            << quint64(0) << false << false;
        // Sizes are unsigned, so -5 must become 0 and not wrap around to a huge number. It is
        // tried both as a number and as text.
        QTest::newRow("negative sizes, empty text flag")
            << QByteArray("{\"diffPatchSize\":-5,\"totalPatchSize\":\"-5\",\"forceUpdate\":\"\"}")
            << "" << quint64(0) << quint64(0) << false << false;
        // Null and an array are neither true nor an error; the flag is false.
        QTest::newRow("numeric version, null flags")
            << QByteArray("{\"version\":2,\"forceUpdate\":null,\"totalUpdate\":[1]}") << "2"
            << quint64(0) << quint64(0) << false << false;
    }

    void manifestEntryConversions()
    {
        QFETCH(QByteArray, element);
        VX::UpdateVersionInfo info;
        // The element is wrapped in a manifest, so the conversions are checked on the path the
        // program takes for a whole document.
        QVERIFY(VX::ParseVersionInfo("{\"patches\":[" + element + "]}", info));
        // Stops the test before the first entry is used when there is none.
        QCOMPARE(info.patches.size(), 1);
        const VX::UpdateEntry& entry = *info.patches.first();
        QTEST(entry.version, "version");
        QTEST(entry.diffPatchSize, "diffPatchSize");
        QTEST(entry.totalPatchSize, "totalPatchSize");
        QTEST(entry.forceUpdate, "forceUpdate");
        QTEST(entry.totalUpdate, "totalUpdate");
    }

    void manifestEntryKeepsAllTexts()
    {
        // Every text is different, so two fields filled from each other's key would be noticed.
        QJsonDocument doc(QJsonObject{{"version", "1.6"},
                                      {"date", "2024-05-01"},
                                      {"installer", "setup.exe"},
                                      {"diffPatch", "diff.zip"},
                                      {"totalPatch", "all.zip"},
                                      {"md5File", "md5.txt"},
                                      {"configUrl", "conf.exe"},
                                      {"updateLog", "notes"}});
        VX::UpdateEntry entry;
        QVERIFY(VX::ParseUpdateEntry(doc, entry));
        QCOMPARE(entry.date, QStringLiteral("2024-05-01"));
        QCOMPARE(entry.installer, QStringLiteral("setup.exe"));
        QCOMPARE(entry.diffPatch, QStringLiteral("diff.zip"));
        QCOMPARE(entry.totalPatch, QStringLiteral("all.zip"));
        QCOMPARE(entry.md5File, QStringLiteral("md5.txt"));
        QCOMPARE(entry.configUrl, QStringLiteral("conf.exe"));
        QCOMPARE(entry.updateLog, QStringLiteral("notes"));

        // Not an object: refused, and the entry stays as it was.
        QJsonDocument array(QJsonArray{1, 2});
        QVERIFY(!VX::ParseUpdateEntry(array, entry));
        QCOMPARE(entry.version, QStringLiteral("1.6"));
        QCOMPARE(entry.updateLog, QStringLiteral("notes"));
    }

    void hotfixParses_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("names");

        // Deliberately left open: each row adds the list and the closing brace.
        const QByteArray head = "{\"target_version\":\"1.5.0.11\",\"package_url\":\"https://h/p.zip\","
                                "\"package_md5\":\"abc\",\"file_info\":";
        QTest::newRow("two files, duplicates kept")
            << head + "[{\"file_name\":\"bin/a.dll\",\"file_md5\":\"11\"},{\"file_name\":\"b.dll\"},"
                      "{\"file_name\":\"b.dll\"}]}"
            << true << "1.5.0.11" << QStringList{"bin/a.dll", "b.dll", "b.dll"};
        // An empty list makes the parse fail, but target_version has been stored by then and stays
        // readable.
        QTest::newRow("empty list") << head + "[]}" << false << "1.5.0.11" << QStringList{};
        QTest::newRow("list not an array") << head + "{}}" << false << "1.5.0.11" << QStringList{};
        QTest::newRow("no list") << QByteArray("{\"target_version\":\"1.5.0.11\"}") << false
                                 << "1.5.0.11" << QStringList{};
        // Unlike in the update manifest, a number is not turned into text here. The target stays
        // empty, and the parse succeeds because the list is usable.
        QTest::newRow("numeric target reads empty")
            << QByteArray("{\"target_version\":15,\"file_info\":[{\"file_name\":\"a\"}]}") << true
            << "" << QStringList{"a"};
        QTest::newRow("not json") << QByteArray("{") << false << "" << QStringList{};
        QTest::newRow("absolute name") << head + "[{\"file_name\":\"/etc/passwd\"}]}" << false
                                       << "1.5.0.11" << QStringList{};
        // bin/../../evil goes down one folder and up two, so it ends outside the target. The good
        // name before it is dropped as well: one refused name empties the whole list, so nobody
        // can work with half of it.
        QTest::newRow("climbing name")
            << head + "[{\"file_name\":\"ok.dll\"},{\"file_name\":\"bin/../../evil\"}]}" << false
            << "1.5.0.11" << QStringList{};
        // Four backslashes here are two in the JSON and one in the decoded name, ..\evil.dll,
        // which climbs where the backslash separates folders.
        QTest::newRow("backslash climb") << head + "[{\"file_name\":\"..\\\\evil.dll\"}]}" << false
                                         << "1.5.0.11" << QStringList{};
        QTest::newRow("drive letter") << head + "[{\"file_name\":\"C:/Windows/evil.dll\"}]}"
                                      << false << "1.5.0.11" << QStringList{};
        // A missing name reads as an empty one, which is refused like any other unusable path.
        QTest::newRow("missing name") << head + "[{\"file_md5\":\"11\"}]}" << false << "1.5.0.11"
                                      << QStringList{};
    }

    void hotfixParses()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        VX::HotfixInfo info;
        QCOMPARE(VX::ParseHotfixInfo(json, info), ok);
        QTEST(info.target_version, "target");
        QTEST(namesOf(info), "names");
    }

    void hotfixKeepsTextsOfAFailedParse()
    {
        VX::HotfixInfo info;
        // The list is empty, so the parse fails, yet the address and checksum of the package must
        // still be there afterwards.
        QVERIFY(!VX::ParseHotfixInfo("{\"target_version\":\"1.2\",\"package_url\":\"u\","
                                     "\"package_md5\":\"m\",\"file_info\":[]}",
                                     info));
        QCOMPARE(info.package_url, QStringLiteral("u"));
        QCOMPARE(info.package_md5, QStringLiteral("m"));

        QVERIFY(VX::ParseHotfixInfo("{\"file_info\":[{\"file_name\":\"a.dll\",\"file_md5\":"
                                    "\"d41d8cd98f00b204e9800998ecf8427e\"}]}",
                                    info));
        // The failed attempt before does not get in the way of using the same structure again.
        QCOMPARE(info.file_info.size(), 1);
        QCOMPARE(info.file_info.at(0).file_md5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    }

    void safeRelativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "a.dll" << true;
        QTest::newRow("nested") << "plugins/platforms/q.dll" << true;
        // Only a part that consists of nothing but two dots climbs; dots within a longer name are
        // ordinary.
        QTest::newRow("dots inside a name") << "a..b/c.d" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/a" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("parent inside") << "a/../../b" << false;
        // Stays inside the folder but is refused too, so a file has a single accepted spelling
        // here.
        QTest::newRow("current") << "./a" << false;
        // The doubled slash leaves an empty part between its neighbours, and a trailing slash
        // leaves one at the end.
        QTest::newRow("double slash") << "a//b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
        // Refused on every platform, though only Windows takes the backslash as a separator.
        QTest::newRow("backslash") << "a\\b" << false;
        // On Windows C:a is relative to the current folder of drive C, so it leaves the target
        // without any slash.
        QTest::newRow("drive") << "C:a" << false;
        // Qt opens paths that start with :/ from the program's built-in resources and not from the
        // disk.
        QTest::newRow("resource") << ":/x" << false;
        QTest::newRow("control") << QStringLiteral("a\nb") << false;
        // Put together with QChar(0), since a plain literal would end at the NUL. System calls end
        // there too and would see only "a".
        QTest::newRow("nul") << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("too long") << QString(5000, QLatin1Char('a')) << false;
    }

    void safeRelativePaths()
    {
        QFETCH(QString, path);
        QTEST(VX::IsSafeRelativePath(path), "safe");
    }

    void versionsCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        // The parts are compared from the left and the first difference decides: 6 is above 5,
        // whatever follows.
        QTest::newRow("fewer parts but newer") << "1.6" << "1.5.0.11" << 1;
        QTest::newRow("more parts but older") << "1.5.0.11" << "1.6" << -1;
        QTest::newRow("missing parts are zero") << "1.5" << "1.5.0.0" << 0;
        QTest::newRow("extra non-zero part") << "1.5.0.1" << "1.5" << 1;
        // As text "10" would sort before "9".
        QTest::newRow("numeric not textual") << "1.5.0.10" << "1.5.0.9" << 1;
        QTest::newRow("leading zero") << "1.5.0.011" << "1.5.0.11" << 0;
        QTest::newRow("not a number reads 0") << "1.5.0.x" << "1.5.0.0" << 0;
        QTest::newRow("both empty") << "" << "" << 0;
        // A line break at the end, as left by reading a file, must not make the versions differ.
        QTest::newRow("trailing newline") << "1.5.0.11" << "1.5.0.11\n" << 0;
        QTest::newRow("older major") << "1.9.9" << "2.0" << -1;
        // The empty middle part reads as 0, so the 2 stays in third place and does not move up.
        QTest::newRow("empty parts") << "1..2" << "1.0.2" << 0;
        QTest::newRow("negative part") << "1.-1" << "1.0" << -1;
        // The part does not fit into 32 bits. Reading it as 0 or letting it wrap around could make
        // it older than 2.
        QTest::newRow("huge part") << "1.99999999999" << "1.2" << 1;
    }

    void versionsCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(VX::CompareVersion(a, b), result);
        // Swapping the arguments must turn the sign, so each row also checks the opposite
        // direction.
        QCOMPARE(VX::CompareVersion(b, a), -result);
    }

    void installedVersion_data()
    {
        QTest::addColumn<QByteArray>("content");  // null: no file
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("version");
        // No file counts as a successful read and gives the built-in version.
        QTest::newRow("missing file") << QByteArray() << true << "1.5.0.11";
        QTest::newRow("plain") << QByteArray("1.6.0.2") << true << "1.6.0.2";
        QTest::newRow("line break and blanks") << QByteArray(" 1.6.0.2\r\n") << true << "1.6.0.2";
        // An empty array is not a null one, so this row does write a file, one without content.
        // Unlike a missing file it is an error.
        QTest::newRow("empty") << QByteArray("") << false << "";
        QTest::newRow("letters") << QByteArray("1.6.0.x") << false << "";
        // Slashes are refused, so a version read from the file cannot act as a path.
        QTest::newRow("path inside") << QByteArray("1.6/../..") << false << "";
        // Digits only, so it is the length that gets this one refused.
        QTest::newRow("too large") << QByteArray(2000, '1') << false << "";
    }

    void installedVersion()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, read);
        QFETCH(QString, version);
        QTemporaryDir dir;
        // The slash at the end is needed, because the file name is appended directly.
        const QString appDir = dir.path() + QLatin1Char('/');
        if (!content.isNull()) {
            QFile file(appDir + QStringLiteral("version"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so the content is written out before it
            // is read back.
            file.write(content);
        }
        // A value no file contains: it must still be there after a failed read.
        QString seen = QStringLiteral("unchanged");
        QCOMPARE(VX::ReadInstalledVersion(appDir, &seen), read);
        QCOMPARE(seen, read ? version : QStringLiteral("unchanged"));
    }

    void entryChecksumsAreRead()
    {
        // 64 hexadecimal digits, the length of a SHA-256 sum.
        const QByteArray sum(64, 'a');
        const QByteArray json = "{\"patches\":[{\"version\":\"1.5.0.12\",\"diffPatch\":\"p.zip\","
                                "\"sha256\":{\"p.zip\":\"" + sum + "\"}},{\"version\":\"1.5.0.13\"}]}";
        VX::UpdateVersionInfo info;
        QVERIFY(VX::ParseVersionInfo(json, info));
        QVERIFY(VX::CheckVersionInfo(json, nullptr));
        QCOMPARE(info.patches.size(), 2);
        // The patches are reversed while parsing, so the first entry of the text is at index 1.
        QCOMPARE(info.patches.at(1)->sha256.value(QStringLiteral("p.zip")), QString::fromLatin1(sum));
        // An entry without checksums is accepted and simply has an empty table.
        QVERIFY(info.patches.at(0)->sha256.isEmpty());
    }

    void restartStartsTheClient()
    {
        // A folder with a blank in its name, holding a stand-in client.
        const QString appDir = QDir::tempPath() + QStringLiteral("/vx restart ")
                               + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('/');
        // An earlier run with the same process number may have left the folder behind, and an old
        // record would end the wait below too early.
        QDir(appDir).removeRecursively();
        QVERIFY(QDir().mkpath(appDir));
        // RestartMainApp looks for a program called classroom in the folder, so the recorder is
        // copied under that name.
        QVERIFY(QFile::copy(VX::Test::built(VX_ARG_RECORDER), appDir + QStringLiteral("classroom")));
        const QString record = appDir + QStringLiteral("record.json");
        // The started program inherits the environment and learns from it where to write.
        qputenv("VX_ARG_RECORD", QFile::encodeName(record));

        // Nobody may answer on the client's single-instance socket at this point. Otherwise the
        // running client would only be shown, as in the next test, and no record would appear.
        VX::RestartMainApp(appDir);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        const QJsonObject seen = readRecord(record);
        // The one argument tells the restarted client not to look for updates again.
        QCOMPARE(seen.value("args").toArray(), QJsonArray{QStringLiteral("noCheckUpdate=1")});
        // Both sides are made canonical, as the temporary folder may be reached through a link and
        // appDir ends in a slash.
        QCOMPARE(QDir(seen.value("cwd").toString()).canonicalPath(), QDir(appDir).canonicalPath());
        QDir(appDir).removeRecursively();
    }

    void restartOnlyShowsARunningClient()
    {
        const QString appDir = QDir::tempPath() + QStringLiteral("/vxshow")
                               + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('/');
        QDir(appDir).removeRecursively();
        QVERIFY(QDir().mkpath(appDir));
        // The program is there and could be started, so a missing record later means that it was
        // left alone on purpose.
        QVERIFY(QFile::copy(VX::Test::built(VX_ARG_RECORDER), appDir + QStringLiteral("classroom")));
        const QString record = appDir + QStringLiteral("record.json");
        qputenv("VX_ARG_RECORD", QFile::encodeName(record));

        // The running client is whoever answers on the client's single-instance socket.
        QLocalServer client;
        const QString name = VX::SingleApplication::serverName(QStringLiteral("classroom"));
        // A socket file left by a run that crashed would make listen fail.
        QLocalServer::removeServer(name);
        QVERIFY(client.listen(name));
        QByteArray received;
        connect(&client, &QLocalServer::newConnection, &client, [&] {
            while (QLocalSocket* socket = client.nextPendingConnection()) {
                // Connected with the socket as context, so the function goes away together with
                // it. The data may already have arrived by now, hence the direct read after it.
                connect(socket, &QLocalSocket::readyRead, socket, [&received, socket] { received += socket->readAll(); });
                received += socket->readAll();
            }
        });

        VX::RestartMainApp(appDir);
        QTRY_VERIFY_WITH_TIMEOUT(received.contains("app_show"), 5000);
        // The wait above ends as soon as the word is seen; this makes sure nothing else was sent
        // with it.
        QCOMPARE(received, QByteArray("app_show"));
        // A program started by mistake needs a moment to write its record, so the check for the
        // file is put off a little.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(record));
        QDir(appDir).removeRecursively();
    }

    void restartWithoutClientProgramStartsNothing()
    {
        const QString appDir = QDir::tempPath() + QStringLiteral("/vxnone")
                               + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('/');
        QDir(appDir).removeRecursively();
        QVERIFY(QDir().mkpath(appDir));
        VX::RestartMainApp(appDir);  // no program: logged, nothing thrown or started
        // The folder was empty before the call and must still be.
        QVERIFY(QDir(appDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QDir(appDir).removeRecursively();
    }
};

VX_TEST_MAIN(TestUpdateUtility)
#include "tst_updateutility.moc"
