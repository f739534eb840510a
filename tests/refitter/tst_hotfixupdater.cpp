/*
 * Runs HotfixUpdater from start() to its finished signal against a local HTTP server and a
 * throwaway installation, then judges the run by the files on disk, the requests the server
 * counted and whether the client was started. A test scripts the server's reply, writes a
 * description to m_infoPath, builds an updater and lets it run. The package bytes, the
 * description's MD5 and the snapshot of the installation share the fixture's fields, so a test
 * that changes one of them must do so before the updater starts.
 */
#include "refitter/hotfixupdater.h"

#include "httpserver.h"
#include "installationfixture.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using VX::HotfixUpdater;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::Installation;
using VX::Test::ZipItem;

namespace {

// Must stay above the 400 ms between pieces in slowDownloadIsNotAborted() and below the length of
// that whole download, or the test no longer tells a slow server from a silent one.
const int kStallMs = 1000;

// Random bytes do not shrink under compression, so a package made with them keeps at least about
// the size asked for.
QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// The one file entry carries "0" as its checksum, which is not the MD5 of the packaged library.
// Tests with this description still expect an installation, so they rest on package_md5 alone.
QByteArray description(const QString& version, const QString& url, const QString& md5)
{
    return QJsonDocument(QJsonObject{{"target_version", version},
                                     {"package_url", url},
                                     {"package_md5", md5},
                                     {"file_info", QJsonArray{QJsonObject{{"file_name", "lib/fix.so"},
                                                                          {"file_md5", "0"}}}}})
        .toJson();
}

} // namespace

class TestHotfixUpdater : public QObject {
    Q_OBJECT

private:
    // Started once and shared by the tests, hence the cleared request log in init(): requests
    // counted for an earlier test would upset the requestCount() checks.
    HttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_temp;
    // Ends in a slash, like m_updaterDir, because file names are appended directly. The space in
    // the folder name makes a path that is split at blanks fail.
    QString m_appDir;
    QString m_updaterDir;
    QString m_infoPath;
    Installation m_installation;
    QByteArray m_package;
    // What verifyUnchanged() compares with. It has to be taken after the last change a test makes
    // to the installation.
    QStringList m_before;

    // A package that replaces the version file and adds a library in a new folder.
    QByteArray makePackage(const QString& name, const QByteArray& payload = QByteArray())
    {
        // The zip is written beside the installation and the updater's folder, not inside them, so
        // it does not show up in the checks on either.
        const QString path = m_temp->path() + QLatin1Char('/') + name;
        // Without a payload, payload.bin is still in the package as an empty file;
        // failedCopyRestoresTheInstallation() relies on that entry.
        VX::Test::writeZip(path, {ZipItem::file("version", "1.5.0.11"), ZipItem::file("lib/fix.so", "fixed"),
                                  ZipItem::file("payload.bin", payload)});
        return VX::Test::readFile(path);
    }

    // A failed QVERIFY returns from this helper alone: the test counts as failed, but the caller's
    // next lines still run.
    void writeDescription(const QByteArray& json) { QVERIFY(VX::Test::writeFile(m_infoPath, json)); }

    std::unique_ptr<HotfixUpdater> makeUpdater()
    {
        auto updater = std::make_unique<HotfixUpdater>(m_appDir);
        // The same folder that init() creates and the verify methods list; with another one their
        // checks for leftovers would look in the wrong place.
        updater->setUpdaterDir(m_updaterDir);
        updater->setStallTimeoutMs(kStallMs);
        updater->setClientWaitMs(300);
        return updater;
    }

    // Runs the installer to its end; the client must then have been started again.
    void runToEnd(HotfixUpdater& updater)
    {
        QSignalSpy finished(&updater, &HotfixUpdater::finished);
        updater.start(m_infoPath);
        // A run that is refused early may emit the signal inside start(). wait() looks for a new
        // emission and would then sit out its timeout, so the count is checked first.
        QVERIFY(finished.count() == 1 || finished.wait(VX::Test::scaledTimeout(20000)));
        QStringList arguments;
        QVERIFY(m_installation.clientStarted(&arguments));
        // The same argument is expected after an installed hotfix and after a refused one.
        QCOMPARE(arguments, QStringList{"noCheckUpdate=1"});
    }

    QStringList installedTree() const
    {
        QStringList tree = VX::Test::treeOf(m_appDir);
        tree.removeAll(QStringLiteral("payload.bin=") + QString::fromUtf8(m_package));
        return tree;
    }

    void verifyInstalled()
    {
        QCOMPARE(VX::Test::readFile(m_appDir + QStringLiteral("lib/fix.so")), QByteArray("fixed"));
        // The package has no "classroom" entry, so the program must have come through the
        // installation with its execute permission.
        QVERIFY(QFileInfo(m_appDir + QStringLiteral("classroom")).isExecutable());
        // Package and unpacked tree are gone; nothing else was left beside them.
        QCOMPARE(QDir(m_updaterDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"hotfix_info"});
    }

    // Also demands that the updater's folder holds the description alone, so a partial download or
    // unpacked files left there fail the test.
    void verifyUnchanged()
    {
        QCOMPARE(VX::Test::treeOf(m_appDir), m_before);
        QCOMPARE(QDir(m_updaterDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"hotfix_info"});
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        // Comes first, as the paths below are built from the new folder.
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_appDir = m_temp->path() + QStringLiteral("/install dir/");
        m_updaterDir = m_temp->path() + QStringLiteral("/hotfix/temp/");
        QVERIFY(QDir().mkpath(m_updaterDir));
        m_infoPath = m_updaterDir + QStringLiteral("hotfix_info");
        QVERIFY(m_installation.create(m_appDir, "1.5.0.11", m_temp->path() + QStringLiteral("/client.txt")));
        m_package = makePackage(QStringLiteral("hotfix_1.5.0.11.zip"));
        // Taken once the installation is complete; a snapshot before create() would make an
        // untouched installation look changed.
        m_before = VX::Test::treeOf(m_appDir);
        m_server.clearRequests();
        // A path without a reply of its own gets a 404, so a request for a wrong address ends in a
        // failed download.
        m_server.setDefaultReply(HttpScript::text(404, "not found"));
    }

    void cleanup() { m_temp.reset(); }

    void packageAlreadyThereIsInstalledWithoutRequest()
    {
        // Both the file name and the MD5 agree with the description, which is what makes the
        // download needless.
        QVERIFY(VX::Test::writeFile(m_updaterDir + QStringLiteral("hotfix_1.5.0.11.zip"), m_package));
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        runToEnd(*updater);
        QCOMPARE(m_server.requestCount(), 0);
        verifyInstalled();
    }

    void packageWithWrongMd5IsFetchedAgain()
    {
        QVERIFY(VX::Test::writeFile(m_updaterDir + QStringLiteral("hotfix_1.5.0.11.zip"), "stale"));
        m_server.setReply("/hotfix/hotfix_1.5.0.11.zip", HttpScript::text(200, m_package));
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        runToEnd(*updater);
        // One request shows that the stale file was not accepted and that the good package was not
        // fetched twice.
        QCOMPARE(m_server.requestCount(), 1);
        verifyInstalled();
    }

    // Progress keeps the watchdog quiet, also when the length is unknown and no percent comes.
    void slowDownloadIsNotAborted_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("slow, length known") << false;
        QTest::newRow("slow, no length") << true;
    }

    void slowDownloadIsNotAborted()
    {
        QFETCH(bool, chunked);
        // About 3 s in all, a piece every 400 ms: longer than the watchdog, never silent that long.
        m_package = makePackage(QStringLiteral("slow.zip"), randomBytes(6000));
        // 6000 random bytes in pieces of 1024 make at least six pieces. Five pauses of 400 ms
        // already take 2000 ms, twice kStallMs.
        HttpScript script = HttpScript::text(200, m_package);
        script.chunked = chunked;
        script.chunkSize = 1024;
        script.slowIntervalMs = 400;
        m_server.setReply("/hotfix/hotfix_1.5.0.11.zip", script);
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        runToEnd(*updater);
        verifyInstalled();
    }

    void stalledDownloadRestartsTheClient()
    {
        HttpScript script = HttpScript::text(200, m_package);
        // The headers of a zip with three entries alone take more than 100 bytes, so the download
        // cannot be complete at this point.
        script.stallAfter = 100;
        m_server.setReply("/hotfix/hotfix_1.5.0.11.zip", script);
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        runToEnd(*updater);
        // A stalled download is given up after one request, not tried again.
        QCOMPARE(m_server.requestCount(), 1);
        verifyUnchanged();
    }

    void downloadedPackageWithWrongMd5IsNotInstalled()
    {
        m_server.setReply("/hotfix/hotfix_1.5.0.11.zip", HttpScript::text(200, m_package));
        // A well-formed MD5 of other content: the description is accepted and the mismatch shows
        // once the package has arrived.
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of("something else")));
        auto updater = makeUpdater();
        runToEnd(*updater);
        verifyUnchanged();
    }

    // The tree is taken from where the package was really unpacked, and cleaned up there.
    void packageWithAnotherNameIsInstalled()
    {
        m_server.setReply("/hotfix/fix_pack.zip", HttpScript::text(200, m_package));
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/fix_pack.zip"), VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        // Before start() no description has been read, so the folder name ends after "hotfix_"
        // with no version behind it.
        QCOMPARE(updater->hotfixDir(), m_updaterDir + QStringLiteral("hotfix_"));
        runToEnd(*updater);
        verifyInstalled();
    }

    void badDescriptionSendsNoRequest_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QString url = QStringLiteral("http://127.0.0.1:1/hotfix/hotfix_1.5.0.11.zip");
        // 32 lower-case hex digits, so that a row is refused for its own defect and not for this
        // field.
        const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("not JSON") << QByteArray("{\"target_version\":");
        QTest::newRow("version of the wrong type")
            << QJsonDocument(QJsonObject{{"target_version", 15}, {"package_url", url}, {"package_md5", md5},
                                         {"file_info", QJsonArray{QJsonObject{{"file_name", "a"}}}}})
                   .toJson();
        // Begins like a version but carries path parts, which would lead out of a folder if the
        // version were joined to a path.
        QTest::newRow("version not a version") << description("1.5.0.11/..", url, md5);
        // Exactly 32 characters long, so a check of the length alone would let it through.
        QTest::newRow("md5 not hex") << description("1.5.0.11", url, "not-an-md5-value-at-all-but-32ch");
        // The same value as the accepted form; just the letter case differs, and that is enough to
        // refuse it.
        QTest::newRow("md5 in capitals") << description("1.5.0.11", url, md5.toUpper());
        QTest::newRow("url without a file name") << description("1.5.0.11", "http://127.0.0.1:1/hotfix/", md5);
        QTest::newRow("url not http") << description("1.5.0.11", "file:///etc/passwd", md5);
        QTest::newRow("no file list")
            << QJsonDocument(QJsonObject{{"target_version", "1.5.0.11"}, {"package_url", url}, {"package_md5", md5}})
                   .toJson();
    }

    void badDescriptionSendsNoRequest()
    {
        QFETCH(QByteArray, json);
        writeDescription(json);
        auto updater = makeUpdater();
        // A refused description must still end with the client started, which runToEnd() checks.
        runToEnd(*updater);
        QCOMPARE(m_server.requestCount(), 0);
        verifyUnchanged();
    }

    void unreadableDescriptionRestartsTheClient()
    {
        m_infoPath = m_temp->path() + QStringLiteral("/missing/hotfix_info");
        auto updater = makeUpdater();
        runToEnd(*updater);
        QCOMPARE(m_server.requestCount(), 0);
        // verifyUnchanged() does not fit here: it expects hotfix_info in the updater's folder, and
        // this test writes none.
        QCOMPARE(VX::Test::treeOf(m_appDir), m_before);
    }

    // Plain http goes to loopback hosts only.
    void remotePlainHttpIsRefused()
    {
        // Version, file name and MD5 are as in the tests that install, which leaves the remote
        // host as the reason for the refusal.
        writeDescription(description("1.5.0.11", "http://update.classroom.example.com/hotfix/hotfix_1.5.0.11.zip",
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        runToEnd(*updater);
        verifyUnchanged();
    }

    // CI runs as root: a folder where the package has a file makes the copy fail.
    void failedCopyRestoresTheInstallation()
    {
        QVERIFY(QDir().mkpath(m_appDir + QStringLiteral("payload.bin")));
        QVERIFY(VX::Test::writeFile(m_appDir + QStringLiteral("version"), "1.5.0.10"));
        // The snapshot from init() lacks the folder and the older version just written.
        m_before = VX::Test::treeOf(m_appDir);
        m_server.setReply("/hotfix/hotfix_1.5.0.11.zip", HttpScript::text(200, m_package));
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        runToEnd(*updater);
        verifyUnchanged();
    }

    void clientStillRunningGetsNothingInstalled()
    {
        VX::Test::RunningClient client;
        QVERIFY(client.start());
        m_server.setReply("/hotfix/hotfix_1.5.0.11.zip", HttpScript::text(200, m_package));
        writeDescription(description("1.5.0.11", m_server.url("/hotfix/hotfix_1.5.0.11.zip"),
                                     VX::Test::md5Of(m_package)));
        auto updater = makeUpdater();
        // runToEnd() cannot be used, because it demands that the installed client was started, and
        // here it must not be.
        QSignalSpy finished(updater.get(), &HotfixUpdater::finished);
        updater->start(m_infoPath);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(20000)));
        // The running client is only brought to the front.
        QTRY_COMPARE(client.messages(), QByteArrayList{"app_show"});
        QVERIFY(m_installation.clientStayedAway());
        verifyUnchanged();
    }
};

VX_TEST_MAIN(TestHotfixUpdater)
#include "tst_hotfixupdater.moc"
