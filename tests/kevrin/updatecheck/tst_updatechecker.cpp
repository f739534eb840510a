/*
 * Runs the update and hotfix checks against a local HTTP server and a throwaway installation
 * folder, in which a recorder program takes the updater's place. A check fetches its manifest,
 * compares it with the installed version or files, and starts the updater if there is something to
 * do. The tests see this through the checker's signals and through the record the started program
 * writes with its argument and working folder. init() builds the folder, points the recorder at
 * its record file and clears old working folders, so a test only changes what its case needs
 * before preparing a checker.
 */
#include "testpaths.h"
#include "httpserver.h"
#include "testenvironment.h"

#include "base/fileutility.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/updatecheck/updatechecker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using VX::UpdateChecker;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// The checker is given base URLs only and has to add the last parts itself, such as
// "debug/update_info_qa" for the test environment. These full paths pin down the result.
const QByteArray kUpdatePath = "/client/classroom-pc/update_info";
const QByteArray kUpdateQaPath = "/client/classroom-pc/debug/update_info_qa";
const QByteArray kHotfixPath = "/client/classroom-pc/hotfix/hotfix_info";

// The same version always gives the same bytes, so a test can call this again to compare with what
// was saved on disk.
QByteArray manifest(const QString& latest)
{
    return QJsonDocument(QJsonObject{{"latestVer", latest},
                                     {"patches", QJsonArray{QJsonObject{{"version", latest}}}}})
        .toJson();
}

// Each entry of files names a file relative to the installation folder and, in most cases, the MD5
// it should have. The "00" used in these tests can never equal a real MD5, so such an entry counts
// as wrong whatever is on disk.
QByteArray hotfix(const QString& target, const QJsonArray& files)
{
    return QJsonDocument(QJsonObject{{"target_version", target},
                                     {"package_url", "https://update.example/p.zip"},
                                     {"package_md5", "00"},
                                     {"file_info", files}})
        .toJson();
}

// Replaces the old content, and reports a partial write as a failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that cannot be opened or parsed gives an empty object. It has no args, so
// updaterStarted() then returns false.
QJsonObject readRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// This folder lies outside m_temp, so files written there outlast a test unless init() removes
// them.
QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_temp;
    // Ends with a slash, because file names are appended to it directly.
    QString m_appDir;
    // Its existence is the sign that the updater was started.
    QString m_record;

    // Call this before any check. Both URLs end with a slash, as the checker appends to them.
    void prepareChecker(UpdateChecker& checker) const
    {
        checker.setAppDir(m_appDir);
        checker.setBaseUrls(m_server.url(QStringLiteral("/client/classroom-pc/")),
                            m_server.url(QStringLiteral("/client/classroom-pc/hotfix/")));
    }

    // The stand-in updater wrote its record: its single argument and where it ran.
    bool updaterStarted(QString* argument, QString* folder)
    {
        // The updater is a separate process, so its record can appear some time after the success
        // signal.
        if (!QTest::qWaitFor([this] { return QFile::exists(m_record); }, 10000))
            return false;
        const QJsonObject seen = readRecord(m_record);
        const QJsonArray args = seen.value("args").toArray();
        // The whole instruction must arrive as one argument. The blank in the folder name would
        // split it into several if it were passed unquoted.
        if (args.size() != 1)
            return false;
        *argument = args.at(0).toString();
        *folder = QDir(seen.value("cwd").toString()).canonicalPath();
        return true;
    }

    // An absence cannot be awaited, so a fixed 300 ms gives a wrongly started recorder the time to
    // leave its record.
    bool updaterStayedAway()
    {
        QTest::qWait(300);
        return !QFile::exists(m_record);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // The thread is started once for all tests and ended in cleanupTestCase(), after the last
        // downloads have let go.
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        // Ended downloads drop their last reference from the event loop; let that run here,
        // not while the application object is torn down.
        QCoreApplication::sendPostedEvents();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    void init()
    {
        // A new folder per test means that no version file, updater or record carries over.
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        // An installation folder with a blank in its path.
        m_appDir = m_temp->path() + QStringLiteral("/install dir/");
        QVERIFY(QDir().mkpath(m_appDir));
        // The recorder is installed under the updater's name. QFile::copy keeps the permissions,
        // so the copy can be run, but it fails if the target already exists.
        QVERIFY(QFile::copy(VX::Test::built(VX_ARG_RECORDER), m_appDir + QStringLiteral("refitter")));
        // The baseline version that the manifests in the tests are measured against.
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), "1.5.0.11"));
        m_record = m_temp->path() + QStringLiteral("/record.json");
        // A started process inherits the environment, which is how the recorder learns where to
        // write.
        qputenv("VX_ARG_RECORD", QFile::encodeName(m_record));
        m_server.clearRequests();
        m_server.setDefaultReply(HttpScript::text(404, "not found"));
        // Without this, a copied updater from an earlier test could pass for the one this test
        // expects.
        QDir(appData() + QStringLiteral("/update/temp")).removeRecursively();
        QDir(appData() + QStringLiteral("/update/hotfix/temp")).removeRecursively();
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        m_temp.reset();
    }

    void localVersionFromTheInstallation()
    {
        UpdateChecker checker;
        prepareChecker(checker);
        // The version is read anew at each call: the same checker follows every change made to the
        // file below.
        QCOMPARE(checker.localVersion(), QStringLiteral("1.5.0.11"));
        // Read trimmed, as the updater reads it.
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), "1.6.0.2\r\n"));
        QCOMPARE(checker.localVersion(), QStringLiteral("1.6.0.2"));
        // A part that is not a number makes the whole version invalid, which shows as an empty
        // string.
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), "1.6.x"));
        QCOMPARE(checker.localVersion(), QString());
        // A missing file is treated differently from a malformed one: it falls back to 1.5.0.11.
        // That happens to equal the version init() writes, but the file last held "1.6.x", so the
        // value cannot come from there.
        QVERIFY(QFile::remove(m_appDir + QStringLiteral("version")));
        QCOMPARE(checker.localVersion(), QStringLiteral("1.5.0.11"));
        // The manifest folder exists from the start.
        QVERIFY(QFileInfo(appData() + QStringLiteral("/update/update_patch")).isDir());
    }

    void manifestWithoutNewerVersion_data()
    {
        QTest::addColumn<QByteArray>("installed");  // empty: no version file
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("same version, line break in the file") << QByteArray("1.5.0.11\n") << manifest("1.5.0.11");
        // Parts compare as numbers: 9 is below 11, so the server is older. Compared as text, "9"
        // would come after "11" and the update would start.
        QTest::newRow("server older") << QByteArray("1.5.0.11") << manifest("1.5.0.9");
        // Missing parts count as zero, so 1.6 equals 1.6.0.0.
        QTest::newRow("more parts, same value") << QByteArray("1.6.0.0") << manifest("1.6");
        QTest::newRow("no version file") << QByteArray() << manifest("1.5.0.11");
        // An unreadable manifest means "no update" and not a failure. The installed 1.0 is low on
        // purpose: the 9.9 in the next row would be newer if the array were accepted.
        QTest::newRow("manifest not json") << QByteArray("1.0") << QByteArray("{\"latestVer\":");
        QTest::newRow("manifest is an array") << QByteArray("1.0") << QByteArray("[\"9.9\"]");
    }

    void manifestWithoutNewerVersion()
    {
        QFETCH(QByteArray, installed);
        QFETCH(QByteArray, body);
        if (installed.isEmpty())
            QVERIFY(QFile::remove(m_appDir + QStringLiteral("version")));
        else
            QVERIFY(writeFile(m_appDir + QStringLiteral("version"), installed));
        m_server.setReply(kUpdatePath, HttpScript::text(200, body));
        UpdateChecker checker;
        prepareChecker(checker);
        // Both spies exist before the check starts, so no signal can slip past them.
        QSignalSpy succeed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::sig_checkUpdateFailed);
        checker.CheckUpdate(2);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        // The argument tells whether an update was started. False still means that the check
        // itself went through.
        QCOMPARE(succeed.at(0).at(0).toBool(), false);
        QCOMPARE(failed.count(), 0);
        QVERIFY(updaterStayedAway());
    }

    // The environment number selects both the path on the server and the name under which the
    // manifest is saved: 2 is production, 1 is the test environment.
    void updateStartsTheUpdaterCopy_data()
    {
        QTest::addColumn<int>("env");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("production") << 2 << kUpdatePath << "update_info";
        QTest::newRow("test environment") << 1 << kUpdateQaPath << "update_info_qa";
    }

    void updateStartsTheUpdaterCopy()
    {
        QFETCH(int, env);
        QFETCH(QByteArray, path);
        QFETCH(QString, fileName);
        // Numerically newer although it has fewer parts.
        m_server.setReply(path, HttpScript::text(200, manifest("1.6")));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        checker.CheckUpdate(env);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.at(0).at(0).toBool(), true);
        QCOMPARE(m_server.requests().at(0).path, path);

        // The manifest stays on disk because the updater receives its path, not its content.
        const QString manifestPath = appData() + QStringLiteral("/update/update_patch/") + fileName;
        QString argument;
        QString folder;
        QVERIFY(updaterStarted(&argument, &folder));
        // The argument says env=PD in both rows, also when the manifest came from the test
        // environment.
        QCOMPARE(argument, QStringLiteral("appDir=%1&&env=PD&&updateInfoPath=%2").arg(m_appDir, manifestPath));
        // The updater runs from a copy in the working folder, not from the installation. Both
        // sides are canonical paths, so a symbolic link on the way does not matter.
        QCOMPARE(folder, QDir(appData() + QStringLiteral("/update/temp")).canonicalPath());
        QCOMPARE(VX::FileUtility::GetFileMd5(appData() + QStringLiteral("/update/temp/refitter")),
                 VX::FileUtility::GetFileMd5(m_appDir + QStringLiteral("refitter")));
        QFile saved(manifestPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The manifest must be saved byte for byte as it was received.
        QCOMPARE(saved.readAll(), manifest("1.6"));
    }

    void manifestDownloadFailures_data()
    {
        QTest::addColumn<int>("status");  // 0: nobody listens
        QTest::addColumn<int>("code");
        // Only 404 has a code of its own, 5. Every other failure here, including a refused
        // connection, reports 4.
        QTest::newRow("not published") << 404 << 5;
        QTest::newRow("server error") << 500 << 4;
        QTest::newRow("forbidden") << 403 << 4;
        QTest::newRow("connection refused") << 0 << 4;
    }

    void manifestDownloadFailures()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        UpdateChecker checker;
        prepareChecker(checker);
        if (status == 0) {
            // Replaces the URLs set by prepareChecker() with a port on which nothing listens, so
            // that no HTTP status comes back at all.
            const QString closed = QStringLiteral("http://127.0.0.1:%1/client/classroom-pc/").arg(HttpServer::closedPort());
            checker.setBaseUrls(closed, closed + QStringLiteral("hotfix/"));
        } else {
            m_server.setReply(kUpdatePath, HttpScript::text(status, "failure page"));
        }
        QSignalSpy succeed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::sig_checkUpdateFailed);
        checker.CheckUpdate(2);
        QVERIFY(failed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(failed.at(0).at(0).toInt(), code);
        // The second argument is a message. Its wording is left open, but it must not be empty.
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QCOMPARE(succeed.count(), 0);
        QVERIFY(updaterStayedAway());
    }

    // In every row the manifest does offer a newer version. What fails is the step after it, so
    // success must not be reported on the strength of the manifest alone.
    void updaterThatCannotStartIsAFailure_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("updater missing") << "missing";
        QTest::newRow("updater not executable") << "plain";
        QTest::newRow("updater not a program") << "garbage";
        QTest::newRow("separator in the folder name") << "separator";
    }

    void updaterThatCannotStartIsAFailure()
    {
        QFETCH(QString, how);
        const QString updater = m_appDir + QStringLiteral("refitter");
        if (how == QLatin1String("missing")) {
            QVERIFY(QFile::remove(updater));
        } else if (how == QLatin1String("plain")) {
            // Read and write rights only: the file exists but may not be executed.
            QVERIFY(QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (how == QLatin1String("garbage")) {
            QVERIFY(QFile::remove(updater));
            // Marked executable below, but its content is no program, so the failure shows only
            // when the system tries to run it.
            QVERIFY(writeFile(updater, QByteArray(100, '\x01')));
            QVERIFY(QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            // The updater reads its argument as pairs joined by "&&".
            const QString odd = m_temp->path() + QStringLiteral("/a&&env=RD/");
            // Passed on as it is, this folder would give "appDir=.../a&&env=RD/&&env=PD", which
            // splits into a cut-off folder and an additional env pair. The checker has to refuse
            // the start.
            QVERIFY(QDir().mkpath(odd));
            QVERIFY(QFile::copy(updater, odd + QStringLiteral("refitter")));
            m_appDir = odd;
        }
        m_server.setReply(kUpdatePath, HttpScript::text(200, manifest("9.0")));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::sig_checkUpdateFailed);
        checker.CheckUpdate(2);
        QVERIFY(failed.wait(VX::Test::scaledTimeout(10000)));
        // The same code as for a failed download.
        QCOMPARE(failed.at(0).at(0).toInt(), 4);
        QCOMPARE(succeed.count(), 0);
        QVERIFY(updaterStayedAway());
    }

    void hotfixStartsTheUpdaterInHotfixMode()
    {
        // The first listed file is right and the second is missing, so one wrong file is enough to
        // start the hotfix.
        QVERIFY(writeFile(m_appDir + QStringLiteral("good.dll"), "good"));
        const QJsonArray files{
            QJsonObject{{"file_name", "good.dll"}, {"file_md5", VX::FileUtility::GetMd5("good")}},
            QJsonObject{{"file_name", "plugins/missing.dll"}, {"file_md5", "00"}}};
        m_server.setReply(kHotfixPath, HttpScript::text(200, hotfix("1.5.0.11", files)));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::checkHotfixSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::checkHotfixFailed);
        checker.CheckHotfix();
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.at(0).at(0).toBool(), true);
        QCOMPARE(failed.count(), 0);

        const QString infoPath = appData() + QStringLiteral("/update/hotfix/temp/hotfix_info");
        QString argument;
        QString folder;
        QVERIFY(updaterStarted(&argument, &folder));
        // Unlike the update's argument, this one has no env pair and ends with ut=1, which marks
        // the hotfix mode.
        QCOMPARE(argument, QStringLiteral("appDir=%1&&updateInfoPath=%2&&ut=1").arg(m_appDir, infoPath));
        // The hotfix has its own working folder, where its manifest is saved too.
        QCOMPARE(folder, QDir(appData() + QStringLiteral("/update/hotfix/temp")).canonicalPath());
    }

    void hotfixNotNeeded_data()
    {
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("md5");
        // The version matches, so the files are compared, and none needs replacing.
        QTest::newRow("every file right") << QByteArray("1.5.0.11") << "1.5.0.11" << VX::FileUtility::GetMd5("good");
        // The MD5 is wrong here, so the files would call for a hotfix. Only the different target
        // version holds it back.
        QTest::newRow("other version") << QByteArray("1.5.0.11") << "1.5.0.10" << "00";
        QTest::newRow("other version, line break in the file") << QByteArray("1.5.0.11\n") << "1.5.0.10" << "00";
    }

    void hotfixNotNeeded()
    {
        QFETCH(QByteArray, installed);
        QFETCH(QString, target);
        QFETCH(QString, md5);
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), installed));
        QVERIFY(writeFile(m_appDir + QStringLiteral("good.dll"), "good"));
        m_server.setReply(kHotfixPath, HttpScript::text(200, hotfix(target, {QJsonObject{{"file_name", "good.dll"}, {"file_md5", md5}}})));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::checkHotfixSucceed);
        checker.CheckHotfix();
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.at(0).at(0).toBool(), false);
        QVERIFY(updaterStayedAway());
    }

    void hotfixFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The bad name comes second, after an ordinary file that is missing from the folder and so
        // already calls for a hotfix. The checker must go through the whole list and not stop at
        // the first wrong file.
        const auto named = [](const QString& name) {
            return hotfix("1.5.0.11", {QJsonObject{{"file_name", "good.dll"}, {"file_md5", "00"}},
                                       QJsonObject{{"file_name", name}, {"file_md5", "00"}}});
        };
        QTest::newRow("not published") << 404 << QByteArray("none");
        // Broken JSON is a failure here, while the update check reports it as "no update".
        QTest::newRow("not json") << 200 << QByteArray("{\"file_info\":");
        // An empty list is refused too, and not taken to mean that every file is right.
        QTest::newRow("empty file list") << 200 << hotfix("1.5.0.11", {});
        QTest::newRow("name climbing out") << 200 << named("../outside.dll");
        // Starts inside the installation folder but ends outside it: into bin, back out, then one
        // level higher. Looking only at the start of the name would miss it.
        QTest::newRow("name climbing inside") << 200 << named("bin/../../outside.dll");
        // An absolute name would ignore the installation folder altogether.
        QTest::newRow("absolute name") << 200 << named(QDir::tempPath() + "/elsewhere.dll");
    }

    void hotfixFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server.setReply(kHotfixPath, HttpScript::text(status, body));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::checkHotfixSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::checkHotfixFailed);
        checker.CheckHotfix();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.count(), 0);
        QVERIFY(updaterStayedAway());
    }

    void hotfixUpdaterThatCannotStartIsAFailure()
    {
        QVERIFY(QFile::remove(m_appDir + QStringLiteral("refitter")));
        // The listed file does not exist, so a hotfix is due and the check gets as far as starting
        // the updater, which init() had installed and this test has removed.
        m_server.setReply(kHotfixPath, HttpScript::text(200, hotfix("1.5.0.11", {QJsonObject{{"file_name", "gone.dll"}}})));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::checkHotfixSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::checkHotfixFailed);
        checker.CheckHotfix();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.count(), 0);
    }

    // A version file that is not a version fails both checks; nothing is started.
    void malformedInstalledVersionFailsBothChecks()
    {
        // Trimming removes blanks at the ends only, so the inner one and the word after it stay
        // and make the version invalid.
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), "1.5.0.11 beta"));
        // Both replies would lead to a start with a valid version: 9.0 is newer, and gone.dll is
        // missing. The failures can therefore only come from the version file.
        m_server.setReply(kUpdatePath, HttpScript::text(200, manifest("9.0")));
        m_server.setReply(kHotfixPath, HttpScript::text(200, hotfix("1.5.0.11", {QJsonObject{{"file_name", "gone.dll"}}})));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy updateSucceed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        QSignalSpy updateFailed(&checker, &UpdateChecker::sig_checkUpdateFailed);
        checker.CheckUpdate(2);
        QVERIFY(updateFailed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(updateFailed.at(0).at(0).toInt(), 4);
        QSignalSpy hotfixSucceed(&checker, &UpdateChecker::checkHotfixSucceed);
        QSignalSpy hotfixFailed(&checker, &UpdateChecker::checkHotfixFailed);
        checker.CheckHotfix();
        QVERIFY(hotfixFailed.wait(VX::Test::scaledTimeout(10000)));
        // Adding the two counts checks in one step that neither check reported success.
        QCOMPARE(updateSucceed.count() + hotfixSucceed.count(), 0);
        QVERIFY(updaterStayedAway());
    }

    // The version file is read trimmed: a line break does not keep a hotfix away.
    void hotfixAppliesDespiteLineBreakInVersion()
    {
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), "1.5.0.11\r\n"));
        m_server.setReply(kHotfixPath, HttpScript::text(200, hotfix("1.5.0.11", {QJsonObject{{"file_name", "gone.dll"}}})));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy succeed(&checker, &UpdateChecker::checkHotfixSucceed);
        checker.CheckHotfix();
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.at(0).at(0).toBool(), true);
        QString argument;
        QString folder;
        QVERIFY(updaterStarted(&argument, &folder));
        // The ending is enough to tell the hotfix mode; the full argument is compared in
        // hotfixStartsTheUpdaterInHotfixMode().
        QVERIFY(argument.endsWith(QStringLiteral("&&ut=1")));
    }

    void checksFollowOneAnotherOnOneDownloader()
    {
        // The login window's order: the update check, then the hotfix check.
        m_server.setReply(kUpdatePath, HttpScript::text(200, manifest("1.5.0.11")));
        QVERIFY(writeFile(m_appDir + QStringLiteral("good.dll"), "good"));
        m_server.setReply(kHotfixPath, HttpScript::text(200, hotfix("1.5.0.11", {QJsonObject{{"file_name", "good.dll"}, {"file_md5", VX::FileUtility::GetMd5("good")}}})));
        UpdateChecker checker;
        prepareChecker(checker);
        QSignalSpy updateSucceed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        QSignalSpy hotfixSucceed(&checker, &UpdateChecker::checkHotfixSucceed);
        QSignalSpy hotfixFailed(&checker, &UpdateChecker::checkHotfixFailed);
        checker.CheckUpdate(2);
        QVERIFY(updateSucceed.wait(VX::Test::scaledTimeout(10000)));
        // Started only once the first check has reported, on the same checker, so nothing left
        // over from the first download may disturb the second.
        checker.CheckHotfix();
        QVERIFY(hotfixSucceed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(hotfixSucceed.at(0).at(0).toBool(), false);
        // Still 1 after the hotfix check: its end must not trigger the update signal again.
        QCOMPARE(updateSucceed.count(), 1);
        QCOMPARE(hotfixFailed.count(), 0);
        // One request per check: nothing is repeated, and no package is fetched when there is
        // nothing to install.
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(m_server.requests().at(1).path, kHotfixPath);
    }
};

VX_TEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
