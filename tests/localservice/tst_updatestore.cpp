// The update file store of the local service: the client's own update and
// hotfix checks read it through the server override, the published packages
// match their manifests, and nothing outside the store's folder is served.

#include "testpaths.h"
#include "installationfixture.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "base/constants.h"
#include "base/fileutility.h"
#include "base/serverurltable.h"
#include "base/updateutility.h"
#include "base/zipunpacker.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/updatecheck/updatechecker.h"
#include "localservice/updatestore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using LocalService::UpdateStore;
using VX::UpdateChecker;
using VX::Test::LocalServiceProcess;
using VX::Test::readFile;
using VX::Test::writeFile;

namespace {

constexpr int kTestEnv = VX::ServerUrlTable::ENV_RD;
constexpr int kProductionEnv = VX::ServerUrlTable::ENV_PD;

// Looked up on each call, so it follows the application name and test mode in force at that
// moment. init() empties its update folder, and the tests then read from it what the checker
// downloaded.
QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The address prefix under which the service serves the store. It ends in a slash, so a path
// relative to the store can be appended as it stands.
const QByteArray kStorePath = "/client/classroom-pc/";

} // namespace

// One service process runs for the whole class and all tests share its store, so a test that
// publishes or adds files changes what the next would see. init() gives each test row a fresh
// install folder and an empty download folder, and cleanup() publishes the built version again.
class TstUpdateStore : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    // Parent of the store folder. A file placed directly in it is "../secret" seen from the store,
    // which storePaths() relies on.
    QTemporaryDir m_outside;
    QString m_store;
    std::unique_ptr<QTemporaryDir> m_temp;
    // Ends in a slash, since file names are appended to it directly.
    QString m_appDir;
    // Where the recorder copied in as the updater writes its arguments as JSON. The file's absence
    // means that no updater has run in this test.
    QString m_record;

    // The stand-in updater's single argument, once it ran.
    bool updaterArgument(QString* argument) const
    {
        // The updater is a process of its own, so its record appears some time after the checker's
        // signal.
        if (!QTest::qWaitFor([this] { return QFile::exists(m_record); }, 10000))
            return false;
        // Unreadable or incomplete JSON gives an empty array here, which the size check below
        // turns into false.
        const QJsonArray args = QJsonDocument::fromJson(readFile(m_record)).object().value("args").toArray();
        if (args.size() != 1)
            return false;
        *argument = args.at(0).toString();
        return true;
    }

    // The package an entry names, fetched from the store, checked against the entry and
    // unpacked: it holds the version's "version" file alone.
    void checkPackage(const VX::UpdateEntry& entry, int env, const QString& expectedVersion)
    {
        int status = 0;
        // The folder of the test environment goes before the version and brings its own separator;
        // production packages sit directly under the store's root.
        const QByteArray package = m_service.get(
            kStorePath + (env == kTestEnv ? VX::UpdateDebugFolder.toUtf8() : QByteArray()) + entry.version.toUtf8()
                + '/' + entry.diffPatch.toUtf8(),
            &status);
        QCOMPARE(status, 200);
        QCOMPARE(quint64(package.size()), entry.diffPatchSize);
        // The digests are keyed by file name. An entry that lacks its own package's key yields an
        // empty value and fails here too.
        QCOMPARE(entry.sha256.value(entry.diffPatch), VX::Test::sha256Of(package));
        const QString zip = m_temp->filePath(entry.diffPatch);
        QVERIFY(writeFile(zip, package));
        const QString unpacked = m_temp->filePath(QStringLiteral("unpacked"));
        QVERIFY(VX::ZipUnpacker::Unpack(zip, unpacked));
        // Hidden entries are listed as well, so a stray dot file in the package also fails the
        // comparison.
        QCOMPARE(QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("version")});
        QString installed;
        QVERIFY(VX::ReadInstalledVersion(unpacked + QLatin1Char('/'), &installed));
        QCOMPARE(installed, expectedVersion);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_outside.isValid());
        m_store = m_outside.filePath(QStringLiteral("store"));
        QVERIFY(m_service.start({QStringLiteral("--update-store"), m_store}));
        QVERIFY(m_service.banner().contains(QStringLiteral("Update store: ") + m_store));
        // The address comes from the started service, so this has to follow start(), and it must
        // be set before the first checker sends a request.
        qputenv("VX_SERVER_OVERRIDE", m_service.httpAuthority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        // Delivers what is still queued for this thread's objects while the network thread and the
        // service are both still there.
        QCoreApplication::sendPostedEvents();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_service.stop();
    }

    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_appDir = m_temp->filePath(QStringLiteral("install")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_appDir));
        // The recorder takes the updater's file name in the install folder, so when the checker
        // launches the updater, the recorder runs and notes its argument.
        QVERIFY(QFile::copy(VX::Test::built(VX_ARG_RECORDER), m_appDir + VX::UpdaterProcessName));
        // The installed version equals the built one: publishing the built release therefore
        // offers no update, and publishing the next one does.
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), UpdateStore::builtVersion().toUtf8()));
        m_record = m_temp->filePath(QStringLiteral("record.json"));
        // Passed through the environment, which the updater process inherits from this one.
        qputenv("VX_ARG_RECORD", QFile::encodeName(m_record));
        // Removes manifests and hotfix files downloaded by an earlier test, so whatever is read
        // there later was fetched by the current one.
        QDir(appData() + QStringLiteral("/update")).removeRecursively();
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        // What the service published at its start.
        QVERIFY(UpdateStore(m_store).publish(UpdateStore::Release::Built, false, nullptr));
        // Publishing is not relied on to remove this file, so it is deleted here, before another
        // test can find it.
        QFile::remove(m_store + QStringLiteral("/hotfix/hotfix_info"));
        m_temp.reset();
    }

    void publishedRelease_data()
    {
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("env");
        QTest::newRow("built version, production") << false << false << kProductionEnv;
        QTest::newRow("built version, test environment") << false << false << kTestEnv;
        QTest::newRow("next version, production") << true << false << kProductionEnv;
        QTest::newRow("next version forced, test environment") << true << true << kTestEnv;
    }

    void publishedRelease()
    {
        QFETCH(bool, next);
        QFETCH(bool, force);
        QFETCH(int, env);
        // The store is the service's folder: published into while the service runs.
        QVERIFY(UpdateStore(m_store).publish(next ? UpdateStore::Release::Next : UpdateStore::Release::Built, force,
                                             nullptr));
        UpdateChecker checker;
        checker.setAppDir(m_appDir);
        // Both spies are attached before the check starts, so no signal can be missed.
        QSignalSpy succeed(&checker, &UpdateChecker::sig_checkUpdateSucceed);
        QSignalSpy failed(&checker, &UpdateChecker::sig_checkUpdateFailed);
        checker.CheckUpdate(env);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        // The signal's first argument tells whether an update is available, which is the case just
        // for the next version.
        QCOMPARE(succeed.at(0).at(0).toBool(), next);
        QCOMPARE(failed.count(), 0);

        const QString fileName = env == kTestEnv ? VX::UpdateInfoQaFileName : VX::UpdateInfoFileName;
        const QString storePath = (env == kTestEnv ? VX::UpdateDebugFolder : QString()) + fileName;
        // The service's own log shows that the request reached it and which manifest was asked
        // for. It is waited for because the line may arrive after the checker's signal.
        QVERIFY(m_service.waitForLog("GET " + kStorePath + storePath.toUtf8() + " -> 200"));
        const QString manifestPath = appData() + VX::UpdatePatchFolder + fileName;
        const QByteArray manifest = readFile(manifestPath);
        // The downloaded copy must match the store byte for byte, before any parsing.
        QCOMPARE(manifest, readFile(m_store + QLatin1Char('/') + storePath));
        QString reason;
        QVERIFY2(VX::CheckVersionInfo(manifest, &reason), qPrintable(reason));
        VX::UpdateVersionInfo info;
        QVERIFY(VX::ParseVersionInfo(manifest, info));
        const QString built = UpdateStore::builtVersion();
        const QString nextVersion = UpdateStore::nextVersion(built);
        QCOMPARE(info.latestVer, next ? nextVersion : built);
        // Read oldest first, as the updater walks them.
        QCOMPARE(info.patches.size(), next ? 2 : 1);
        // The oldest entry is the built version, with a patch size of 0 as there is nothing to
        // download for it. With a single entry, first and last are the same one.
        QCOMPARE(info.patches.first()->version, built);
        QCOMPARE(info.patches.first()->diffPatchSize, quint64(0));
        QCOMPARE(info.patches.last()->forceUpdate, force);
        if (!next) {
            // That no updater starts can only be observed over time, so one launched by mistake
            // gets 300 ms to leave its record.
            QTest::qWait(300);
            QVERIFY(!QFile::exists(m_record));
            return;
        }
        QCOMPARE(nextVersion.section(QLatin1Char('.'), 0, 2), built.section(QLatin1Char('.'), 0, 2));
        QCOMPARE(VX::CompareVersion(nextVersion, built), 1);
        // Forcing applies to the newest entry alone, even in the forced row.
        QVERIFY(!info.patches.first()->forceUpdate);
        QString argument;
        QVERIFY(updaterArgument(&argument));
        // The updater gets one argument of parts joined by "&&". The last part must name the
        // manifest just downloaded, since that is the file it is to work from.
        QVERIFY2(argument.endsWith(QStringLiteral("&&updateInfoPath=") + manifestPath), qPrintable(argument));
        const VX::UpdateEntry& newest = *info.patches.last();
        QCOMPARE(newest.version, nextVersion);
        QCOMPARE(newest.diffPatch, UpdateStore::patchName(nextVersion));
        checkPackage(newest, env, nextVersion);
    }

    // A hotfix description a test put into the store reaches the client's hotfix check.
    void hotfixFromTheStore()
    {
        // The target version is the one init() wrote into the install folder.
        const QJsonObject description{
            {"target_version", UpdateStore::builtVersion()},
            {"package_url", VX::ServerUrlTable::GetInstance()->RedirectUrl(VX::HotfixBaseUrl) + QStringLiteral("hotfix_")
                                + UpdateStore::builtVersion() + QStringLiteral(".zip")},
            {"package_md5", VX::FileUtility::GetMd5("package")},
            {"file_info", QJsonArray{QJsonObject{{"file_name", "version"}, {"file_md5", VX::FileUtility::GetMd5("x")}}}}};
        // Kept as bytes, so the final comparison is with exactly what was stored and not with JSON
        // written out anew.
        const QByteArray bytes = QJsonDocument(description).toJson();
        QVERIFY(writeFile(m_store + QStringLiteral("/hotfix/hotfix_info"), bytes));
        UpdateChecker checker;
        checker.setAppDir(m_appDir);
        QSignalSpy succeed(&checker, &UpdateChecker::checkHotfixSucceed);
        checker.CheckHotfix();
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.at(0).at(0).toBool(), true);
        QString argument;
        QVERIFY(updaterArgument(&argument));
        // A hotfix launch ends in this part, where an update launch ends in the manifest's path.
        QVERIFY2(argument.endsWith(QStringLiteral("&&ut=1")), qPrintable(argument));
        QCOMPARE(readFile(appData() + QStringLiteral("/update/hotfix/temp/hotfix_info")), bytes);
    }

    void storePaths_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("served");
        QTest::newRow("manifest") << "update_info" << true;
        QTest::newRow("test environment manifest") << "debug/update_info_qa" << true;
        QTest::newRow("file a test put in") << "hotfix/hotfix_info" << true;
        // Together with the last row this shows that a link is judged by where it leads, not
        // refused for being a link.
        QTest::newRow("link to a file inside") << "hotfix/link-in" << true;
        QTest::newRow("missing") << "hotfix/none" << false;
        QTest::newRow("folder") << "hotfix" << false;
        QTest::newRow("parent") << "../secret" << false;
        // Resolved, this would be update_info, which the first row serves. It is refused all the
        // same: a parent component is enough, whether or not the path leaves the store.
        QTest::newRow("parent inside") << "debug/../update_info" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("empty component") << "debug//update_info_qa" << false;
        QTest::newRow("backslash") << "debug\\update_info_qa" << false;
        QTest::newRow("link to a file outside") << "hotfix/link-out" << false;
    }

    void storePaths()
    {
        QFETCH(QString, relative);
        QFETCH(bool, served);
        const QByteArray secret = "beside the store";
        QVERIFY(writeFile(m_outside.filePath(QStringLiteral("secret")), secret));
        QVERIFY(writeFile(m_store + QStringLiteral("/hotfix/hotfix_info"), "hotfix"));
        // cleanup() leaves the links in place and QFile::link() fails on an existing name, so each
        // row removes them first. On the first row there is nothing to remove, and the result is
        // ignored.
        QFile::remove(m_store + QStringLiteral("/hotfix/link-in"));
        QFile::remove(m_store + QStringLiteral("/hotfix/link-out"));
        QVERIFY(QFile::link(m_store + QStringLiteral("/update_info"), m_store + QStringLiteral("/hotfix/link-in")));
        QVERIFY(QFile::link(m_outside.filePath(QStringLiteral("secret")), m_store + QStringLiteral("/hotfix/link-out")));

        const UpdateStore store(m_store);
        const QString path = store.filePath(relative);
        // An empty path is the store's answer for a refused name as well as for a missing file or
        // a folder.
        QCOMPARE(!path.isEmpty(), served);
        // Every separator and dot percent-encoded, so the path reaches the service as written.
        int status = 0;
        // The dot is added to the characters encoded by default: "../secret" is sent as
        // "%2E%2E%2Fsecret". Left plain, the parent step could be resolved on the client's side
        // and never be tested.
        const QByteArray body = m_service.get(kStorePath + QUrl::toPercentEncoding(relative, QByteArray(), "."), &status);
        QCOMPARE(status, served ? 200 : 404);
        if (served)
            QCOMPARE(body, readFile(path));
        // Checked for every row, so an error reply must not carry the outside file's content
        // either.
        QVERIFY(!body.contains(secret));
    }

    void badStoreStopsTheService_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // The value "file" is replaced in the test by the path of a real file, so the store's
        // folder cannot be created there.
        QTest::newRow("store is a file") << "--update-store" << "file" << "cannot make the update store";
        QTest::newRow("unknown release") << "--update-publish" << "latest" << "--update-publish must be";
    }

    void badStoreStopsTheService()
    {
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const QString file = m_temp->filePath(QStringLiteral("file"));
        QVERIFY(writeFile(file, "not a folder"));
        LocalServiceProcess service;
        // Here a failed start is the expected result; the exit code and the logged message then
        // show that the service ended for the intended reason.
        QVERIFY(!service.start({option, value == QLatin1String("file") ? file : value}));
        QCOMPARE(service.exitCode(), 1);
        service.stop();
        QVERIFY2(service.log().contains(message.toUtf8()), service.log().constData());
    }
};

VX_TEST_MAIN(TstUpdateStore)
#include "tst_updatestore.moc"
