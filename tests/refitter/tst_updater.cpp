/*
 * Drives the real updater window against a local HTTP server and a temporary installation, then
 * compares the file tree, the requests received and the page shown with what is expected. A test
 * lists releases oldest first; publish() turns them into a manifest on disk and matching server
 * replies, and openWindow() starts the updater on that manifest. The server address reaches the
 * updater through an environment variable, so the server has to be up before a window exists.
 * init() rebuilds the installation and download folder for each row, and cleanup() deletes
 * leftover windows before their folder goes.
 */
#include "refitter/updater.h"

#include "base/fileutility.h"
#include "base/locale.h"
#include "refitter/ziputility.h"

#include "httpserver.h"
#include "installationfixture.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using VX::Updater;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::Installation;
using VX::Test::ZipItem;
using VX::Test::ZipItems;

namespace {

const QByteArray kStore = "/client/classroom-pc/";

// One published release: the files it names and what the manifest says of them.
struct Release {
    QString version;
    ZipItems patch;          // empty: no patch
    QByteArray config;       // empty: no configuration program
    QString configName;
    QByteArray installer;    // empty: none
    QString installerName;
    // One forced release among the newer ones is enough to start the whole update without asking,
    // even if an earlier one in the chain is not forced.
    bool force = false;
    // Switches from patches to an installer, which is taken from the last release even if the flag
    // stands on an earlier one.
    bool total = false;
    // False leaves the sha256 object out of the manifest altogether instead of writing an empty
    // one.
    bool checksums = true;
    // Has to match a name passed to the server exactly. The file is still served intact; its
    // listed checksum is well formed but belongs to other bytes.
    QString wrongChecksumFor;  // a file whose listed checksum is wrong
    QString patchName() const { return QStringLiteral("patch_%1.zip").arg(version); }
};

// The archive takes a detour through a temporary folder because writeZip() works on a path; the
// folder is removed on return and just the bytes remain.
QByteArray zipBytes(const ZipItems& items)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    VX::Test::writeZip(path, items);
    return VX::Test::readFile(path);
}

QString fileArea(const QString& version, const QString& name) { return version + QLatin1Char('/') + name; }

} // namespace

// Qt Test calls initTestCase() once and wraps init() and cleanup() around every data row, so a row
// can change the installation freely. The private functions are helpers and are not run as tests.
class TestUpdater : public QObject {
    Q_OBJECT

private:
    // One server serves the whole run, as its address is handed to the updater a single time
    // through the environment.
    HttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_temp;
    // Ends in a slash, so file names are appended without one. The folder name contains a space,
    // which takes paths with spaces through each update and started program.
    QString m_appDir;
    QString m_manifestPath;
    Installation m_installation;
    // The tree as init() leaves it, for tests that expect an untouched installation. A test that
    // edits the installation itself needs its own snapshot.
    QStringList m_before;

    QString downloadFolder() const
    {
        // init() deletes this folder with all its contents, so the path must never point at
        // anything worth keeping.
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/update/update_patch/");
    }

    // Writes the manifest (newest release first, as the store lists them) and publishes the files.
    void publish(const QList<Release>& releases, HttpServer& server, const QByteArray& prefix = kStore)
    {
        QJsonArray patches;
        for (const Release& release : releases) {
            QJsonObject entry{{"version", release.version}, {"date", "2024-05-01"}, {"updateLog", "notes " + release.version}};
            QJsonObject sums;
            // Keeps three things in step for one file: its name in the manifest entry, the
            // server's reply at its address and its checksum under the same name. A test that
            // wants a faulty download replaces the reply after publish(), since an earlier one
            // would be overwritten here.
            const auto add = [&](const char* key, const QString& name, const QByteArray& bytes) {
                entry.insert(QString::fromLatin1(key), name);
                server.setReply(prefix + fileArea(release.version, name).toUtf8(), HttpScript::text(200, bytes));
                sums.insert(name, release.wrongChecksumFor == name ? VX::Test::sha256Of("other") : VX::Test::sha256Of(bytes));
            };
            // Without a patch the entry has size 0 and no diffPatch key, which is how a release
            // with nothing to unpack is described.
            if (!release.patch.isEmpty()) {
                const QByteArray bytes = zipBytes(release.patch);
                add("diffPatch", release.patchName(), bytes);
                entry.insert("diffPatchSize", bytes.size());
            } else {
                entry.insert("diffPatchSize", 0);
            }
            if (!release.config.isEmpty())
                add("configUrl", release.configName, release.config);
            if (!release.installer.isEmpty())
                add("installer", release.installerName, release.installer);
            if (release.checksums)
                entry.insert("sha256", sums);
            entry.insert("forceUpdate", release.force);
            entry.insert("totalUpdate", release.total);
            patches.prepend(entry);
        }
        // The newest version is the last argument; an empty list falls back to the version init()
        // installs.
        const QString latest = releases.isEmpty() ? QStringLiteral("1.5.0.11") : releases.last().version;
        writeManifest(QJsonDocument(QJsonObject{{"latestVer", latest}, {"installer", ""}, {"patches", patches}}).toJson());
    }

    // A failed QVERIFY returns from this helper only. The test is marked as failed, but the caller
    // carries on with its next line.
    void writeManifest(const QByteArray& json) { QVERIFY(VX::Test::writeFile(m_manifestPath, json)); }

    // Every patch made here carries a version file, since that file is what tells the next check
    // how far the installation has come. With no extra items the patch changes nothing but the
    // version.
    static Release release(const QString& version, const ZipItems& extra = {})
    {
        Release r;
        r.version = version;
        r.patch = ZipItems{ZipItem::file("version", version.toUtf8())} + extra;
        return r;
    }

    // Returns a QPointer because the updater can close and delete itself; the pointer then becomes
    // null, and tests wait for that. The default arguments lead to the shared server, while
    // baseUrl points a single window elsewhere.
    QPointer<Updater> openWindow(const QString& env = QStringLiteral("PD"), const QString& baseUrl = QString())
    {
        Updater::StartRecord record;
        record.appDir = m_appDir;
        record.env = env;
        record.updateInfoPath = m_manifestPath;
        QPointer<Updater> window = new Updater(record);
        if (!baseUrl.isEmpty())
            window->setBaseUrl(baseUrl);
        // Short limits keep the failure rows quick: a program that sleeps for 30 seconds or a
        // download that stops halfway is given up after 800 ms. They are set before the window is
        // shown and before the event loop runs again.
        window->setClientWaitMs(300);
        window->setStallTimeoutMs(800);
        window->setConfigTimeoutMs(800);
        window->show();
        return window;
    }

    // Identifies the page by object name, so tests do not depend on page order. The window must
    // still exist, because the lookup result is used without a null check.
    static QString page(Updater* window)
    {
        return window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
    }

    template <typename T>
    static T* part(Updater* window, const char* name)
    {
        // Searches all descendants and gives null if the name or the type does not match. Callers
        // use the result directly, so a renamed widget shows up as a crash rather than a failed
        // comparison.
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    static QString infoText(Updater* window) { return part<QLabel>(window, "lbUpdateInfo")->text(); }

    // Expected texts come from the same string table as the window's, so rewording a translation
    // does not break a test.
    static QString text(const char* key) { return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

    // Waits for the result page and tells whether it reports success.
    static bool finishedWith(Updater* window, bool succeeded)
    {
        // Keeps the event loop running while it waits, for at most 20 seconds. It reads the window
        // on each pass, so it is unsuited to outcomes where the updater closes itself; those wait
        // for the QPointer to become null.
        if (!QTest::qWaitFor([window] { return page(window) == QLatin1String("stUpdateResult"); }, 20000))
            return false;
        // The stored result and the label must agree. With succeeded false this checks for a
        // reported failure; a timeout also returns false, so it cannot pass for one.
        return window->lastUpdateSucceeded() == succeeded
            && part<QLabel>(window, "lbUpdateResult")->text()
                   == text(succeeded ? "IDS_UPDATE_SUCCEED" : "IDS_UPDATE_FAILED");
    }

    QList<QByteArray> requestedPaths(const HttpServer& server) const
    {
        QList<QByteArray> paths;
        for (const auto& request : server.requests())
            paths << request.path;
        return paths;
    }

    // The installation as it is after applying the given releases' patches to the first state.
    QStringList treeAfter(const QList<Release>& releases)
    {
        // Works on a copy of m_appDir, so it has to be called before the updater touches the
        // installation. It applies patches only and runs no configuration program. An empty list
        // means a step failed, which callers should rule out before comparing.
        QTemporaryDir reference;
        const QString dir = reference.path() + QStringLiteral("/app");
        if (!VX::FileUtility::CopyDir(m_appDir, dir, true))
            return {};
        for (const Release& r : releases) {
            const QString zip = reference.filePath(r.patchName());
            VX::Test::writeZip(zip, r.patch);
            QString unpacked;
            if (!VX::zipUncompress(zip, unpacked) || !VX::FileUtility::CopyDir(unpacked, dir, true))
                return {};
        }
        return VX::Test::treeOf(dir);
    }

private slots:
    void initTestCase()
    {
        // Comes first because the next step needs the address the server is listening on.
        QVERIFY(m_server.start());
        // Read once, when the URL table is made: every update address goes to the local server.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Updater/Resources/Locales/zh-CN.txt"));
        // Set on the application, so every window opened later gets the same look, including those
        // saved as pictures.
        QFile skin(QStringLiteral(":/Updater/Resources/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    }

    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_appDir = m_temp->path() + QStringLiteral("/install dir/");
        // The client's record file lies beside the installation, not inside it, so a started
        // client does not alter the tree that tests compare.
        QVERIFY(m_installation.create(m_appDir, "1.5.0.11", m_temp->path() + QStringLiteral("/client.txt")));
        QVERIFY(VX::Test::writeFile(m_appDir + QStringLiteral("lib/core.so"), "core 11"));
        // Leftovers from an earlier row would spoil the checks that this folder holds nothing but
        // update_info at the end.
        QDir(downloadFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(downloadFolder()));
        m_manifestPath = downloadFolder() + QStringLiteral("update_info");
        // Taken last, once lib/core.so has been added, so the snapshot includes it.
        m_before = VX::Test::treeOf(m_appDir);
        // Tests compare exact request counts and lists, so the requests of the previous row have
        // to go.
        m_server.clearRequests();
        m_server.setDefaultReply(HttpScript::text(404, "not found"));
    }

    void cleanup()
    {
        // Windows still open, say after a failed check, go before the folder they work in.
        // topLevelWidgets() returns a list by value, so deleting inside the loop does not disturb
        // the iteration.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<Updater*>(widget))
                delete widget;
        }
        m_temp.reset();
    }

    // Which release the update starts from, and whether it asks first.
    void selection_data()
    {
        QTest::addColumn<QByteArray>("installed");     // null: no version file
        QTest::addColumn<QStringList>("releases");     // oldest first; ":f" force, ":t" installer, ":e" nothing to fetch
        QTest::addColumn<QString>("outcome");          // ask, auto, none, failed
        QTest::addColumn<QByteArray>("firstRequest");

        const QStringList three{"1.5.0.10", "1.5.0.12:f", "1.5.0.13"};
        QTest::newRow("starts at the first newer release")
            << QByteArray("1.5.0.11") << three << "auto" << QByteArray("1.5.0.12/patch_1.5.0.12.zip");
        QTest::newRow("no version file counts as 1.5.0.11")
            << QByteArray() << three << "auto" << QByteArray("1.5.0.12/patch_1.5.0.12.zip");
        QTest::newRow("version file with a line break")
            << QByteArray("1.5.0.12\n") << QStringList{"1.5.0.12", "1.5.0.13:f"} << "auto"
            << QByteArray("1.5.0.13/patch_1.5.0.13.zip");
        QTest::newRow("force on a later release")
            << QByteArray("1.5.0.11") << QStringList{"1.5.0.12", "1.5.0.13:f"} << "auto"
            << QByteArray("1.5.0.12/patch_1.5.0.12.zip");
        QTest::newRow("release without patch or program is skipped")
            << QByteArray("1.5.0.11") << QStringList{"1.5.0.12:e", "1.5.0.13:f"} << "auto"
            << QByteArray("1.5.0.13/patch_1.5.0.13.zip");
        QTest::newRow("installer of the last release")
            << QByteArray("1.5.0.11") << QStringList{"1.5.0.12", "1.5.0.13:t", "1.5.0.14"} << "auto"
            << QByteArray("1.5.0.14/setup_1.5.0.14.sh");
        QTest::newRow("asks without force") << QByteArray("1.5.0.11") << QStringList{"1.5.0.12", "1.5.0.13"}
                                            << "ask" << QByteArray("1.5.0.12/patch_1.5.0.12.zip");
        QTest::newRow("nothing newer") << QByteArray("1.5.0.13") << three << "none" << QByteArray();
        QTest::newRow("version file not a version") << QByteArray("1.5.0.x") << three << "failed" << QByteArray();
    }

    void selection()
    {
        QFETCH(QByteArray, installed);
        QFETCH(QStringList, releases);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, firstRequest);
        // isNull() tells "no version file" apart from an empty one. init() has already written the
        // file, so this case must remove it.
        if (installed.isNull())
            QVERIFY(QFile::remove(m_appDir + QStringLiteral("version")));
        else
            QVERIFY(VX::Test::writeFile(m_appDir + QStringLiteral("version"), installed));
        // m_before no longer fits, as the version file has just been changed.
        const QStringList before = VX::Test::treeOf(m_appDir);
        QList<Release> list;
        for (const QString& item : releases) {
            const QStringList parts = item.split(QLatin1Char(':'));
            Release r = release(parts.first());
            const QString flags = parts.value(1);
            r.force = flags.contains(QLatin1Char('f'));
            r.total = flags.contains(QLatin1Char('t'));
            if (flags.contains(QLatin1Char('e')))
                r.patch.clear();
            // Every release offers an installer, so a row that expects a patch also shows that the
            // installer is left alone unless asked for.
            r.installer = "#!/bin/sh\n";
            r.installerName = QStringLiteral("setup_%1.sh").arg(r.version);
            list << r;
        }
        publish(list, m_server);
        // Nothing is served: the download fails right after the request shows the choice.
        m_server.setDefaultReply(HttpScript::text(404, "not found"));
        // Runs after publish() because it replaces the good replies set there. The first download
        // then ends the run, and the first request is all the row needs to judge.
        for (const Release& r : list)
            for (const QString& name : {r.patchName(), r.installerName})
                m_server.setReply(kStore + fileArea(r.version, name).toUtf8(), HttpScript::text(404, "gone"));

        QPointer<Updater> window = openWindow();
        // With nothing to install the updater closes and starts the client with noCheckUpdate=1,
        // without contacting the server.
        if (outcome == QLatin1String("none")) {
            QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
            QStringList arguments;
            QVERIFY(m_installation.clientStarted(&arguments));
            QCOMPARE(arguments, QStringList{"noCheckUpdate=1"});
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        if (outcome == QLatin1String("failed")) {
            QTRY_COMPARE_WITH_TIMEOUT(infoText(window), text("IDS_CHECK_UPDATE_FAILED"), 10000);
            QVERIFY(part<QPushButton>(window, "btnReCheckUpdate")->isVisible());
            QVERIFY(m_installation.clientStayedAway());
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        if (outcome == QLatin1String("ask")) {
            QTRY_COMPARE_WITH_TIMEOUT(infoText(window), text("IDS_FIND_UPDATE"), 10000);
            QVERIFY(part<QPushButton>(window, "btnUpdate")->isVisible());
            QVERIFY(part<QPushButton>(window, "btnNotUpdate")->isVisible());
            // Gives a download that wrongly starts before the click time to reach the server; a
            // count taken at once would be zero either way.
            QTest::qWait(300);
            QCOMPARE(m_server.requestCount(), 0);
            QTest::mouseClick(part<QPushButton>(window, "btnUpdate"), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount() >= 1, 10000);
        QCOMPARE(m_server.requests().first().path, kStore + firstRequest);
        QVERIFY(finishedWith(window, false));
        // The first download failed, so not a single file may have changed.
        QCOMPARE(VX::Test::treeOf(m_appDir), before);
    }

    void patchesAndProgramRunInOrder()
    {
        // The patched client stays a program that records how it is started.
        const QByteArray client = VX::Test::readFile(m_appDir + QStringLiteral("classroom")) + "# 1.5.0.12\n";
        // Mode 0755 keeps the replaced client executable, since the updater starts it at the end
        // of this test.
        Release first = release("1.5.0.12", {ZipItem::file("classroom", client, 0755),
                                             ZipItem::file("lib/core.so", "core 12"), ZipItem::file("lib/new12.so", "12")});
        // Both files are written with relative names, so finding them in the installation shows
        // where the program ran. The log is appended to, so a second run would leave two lines
        // instead of one.
        first.config = "#!/bin/sh\npwd > config_cwd.txt\necho 12 >> config_log.txt\n";
        first.configName = QStringLiteral("setup_12.sh");
        Release second = release("1.5.0.13", {ZipItem::file("lib/new13.so", "13")});
        second.force = true;
        publish({first, second}, m_server);

        // The log uploader is asked to leave before files change.
        QLocalServer uploader;
        // Removes a socket left behind by an earlier run that ended abnormally; listen() would
        // fail on it.
        QLocalServer::removeServer(VX::SingleApplication::serverName(QStringLiteral("classroom_uploader")));
        QVERIFY(uploader.listen(VX::SingleApplication::serverName(QStringLiteral("classroom_uploader"))));
        QByteArray uploaderMessage;
        connect(&uploader, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* socket = uploader.nextPendingConnection();
            // Appends, because a local socket may deliver one message in several pieces.
            connect(socket, &QLocalSocket::readyRead, this, [&uploaderMessage, socket] { uploaderMessage += socket->readAll(); });
        });

        QPointer<Updater> window = openWindow();
        QVERIFY(finishedWith(window, true));
        QCOMPARE(uploaderMessage, QByteArray("app_exit"));
        QCOMPARE(requestedPaths(m_server),
                 (QList<QByteArray>{kStore + "1.5.0.12/patch_1.5.0.12.zip", kStore + "1.5.0.12/setup_12.sh",
                                    kStore + "1.5.0.13/patch_1.5.0.13.zip"}));
        // pwd prints no trailing slash, while m_appDir has one; absolutePath() drops it.
        const QString appPath = QDir(m_appDir).absolutePath();
        // lib/core.so keeps the content of the first patch because the second does not contain it,
        // while version holds the value of the second. The configuration program itself must not
        // be left in the installation.
        QCOMPARE(VX::Test::treeOf(m_appDir),
                 (QStringList{"classroom*=" + QString::fromUtf8(client), "config_cwd.txt=" + appPath + "\n",
                              "config_log.txt=12\n", "lib/", "lib/core.so=core 12", "lib/new12.so=12",
                              "lib/new13.so=13", "version=1.5.0.13"}));
        // Packages and programs went; the manifest stays for a later check.
        QCOMPARE(QDir(downloadFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"update_info"});

        // After a success this button starts the client and closes the window.
        QTest::mouseClick(part<QPushButton>(window, "btnResult"), Qt::LeftButton);
        QStringList arguments;
        QVERIFY(m_installation.clientStarted(&arguments));
        QCOMPARE(arguments, QStringList{"noCheckUpdate=1"});
        QTRY_VERIFY(!window);
    }

    // A release that fails leaves the installation at the last complete one.
    void failedReleaseLeavesTheLastCompleteOne_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("copy fails") << "copy";
        QTest::newRow("checksum wrong") << "checksum";
        QTest::newRow("program fails") << "exit";
        QTest::newRow("program crashes") << "crash";
        QTest::newRow("program runs too long") << "sleep";
        QTest::newRow("download stalls") << "stall";
        QTest::newRow("download refused") << "404";
    }

    void failedReleaseLeavesTheLastCompleteOne()
    {
        QFETCH(QString, fault);
        Release first = release("1.5.0.12", {ZipItem::file("lib/core.so", "core 12")});
        Release second = release("1.5.0.13", {ZipItem::file("lib/core.so", "core 13"), ZipItem::file("data.bin", "d"),
                                              ZipItem::file("lib/new13.so", "13")});
        second.force = true;
        // The package lists lib/core.so before data.bin, so a file may already have been replaced
        // when the copy fails. The tree comparison shows that it is put back.
        if (fault == QLatin1String("copy")) {
            // As root nothing is read-only: a folder stands where the package has a file.
            QVERIFY(QDir().mkpath(m_appDir + QStringLiteral("data.bin")));
            m_before = VX::Test::treeOf(m_appDir);
        } else if (fault == QLatin1String("checksum")) {
            second.wrongChecksumFor = second.patchName();
        } else if (fault == QLatin1String("exit") || fault == QLatin1String("crash") || fault == QLatin1String("sleep")) {
            second.configName = QStringLiteral("setup_13.sh");
            // Covers a non-zero exit code, death by signal and a run past the 800 ms limit. exec
            // replaces the shell with sleep, so ending the process leaves no sleeping child
            // behind.
            second.config = fault == QLatin1String("exit") ? "#!/bin/sh\nexit 3\n"
                : fault == QLatin1String("crash")          ? "#!/bin/sh\nkill -SEGV $$\n"
                                                           : "#!/bin/sh\nexec sleep 30\n";
        }
        publish({first, second}, m_server);
        const QByteArray secondPatch = kStore + "1.5.0.13/patch_1.5.0.13.zip";
        // Has to follow publish(), which would otherwise put the good reply back. The stall is set
        // after 10 bytes, far short of the archive, so the 800 ms stall limit ends the download.
        if (fault == QLatin1String("stall")) {
            HttpScript script = HttpScript::text(200, zipBytes(second.patch));
            script.stallAfter = 10;
            m_server.setReply(secondPatch, script);
        } else if (fault == QLatin1String("404")) {
            m_server.setReply(secondPatch, HttpScript::text(404, "gone"));
        }
        // Computed before the window opens, while the installation is still unpatched. The folder
        // made for the copy fault is part of it and has to survive.
        const QStringList expected = treeAfter({first});
        QVERIFY(!expected.isEmpty());

        QPointer<Updater> window = openWindow();
        QVERIFY(finishedWith(window, false));
        QCOMPARE(part<QLabel>(window, "lbResultText")->text(), text("IDS_RE_UPDATE"));
        QCOMPARE(VX::Test::treeOf(m_appDir), expected);
        QCOMPARE(QDir(downloadFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"update_info"});
        QVERIFY(m_installation.clientStayedAway(0));

        // The result button checks again and starts from the first release still missing.
        m_server.clearRequests();
        QTest::mouseClick(part<QPushButton>(window, "btnResult"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount() >= 1, 10000);
        QCOMPARE(m_server.requests().first().path, secondPatch);
    }

    void checksumAndTransport_data()
    {
        // Plain HTTP needs a checksum even on loopback, and without one the run fails before any
        // request. Verified HTTPS may do without, but a checksum does not make up for an
        // unverified peer.
        QTest::addColumn<QString>("transport");  // http, https, untrusted
        QTest::addColumn<bool>("checksums");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("requests");
        QTest::newRow("no checksum over loopback http") << "http" << false << false << 0;
        QTest::newRow("checksum over loopback http") << "http" << true << true << 1;
        QTest::newRow("no checksum over verified https") << "https" << false << true << 1;
        QTest::newRow("https peer not verified") << "untrusted" << true << false << 0;
    }

    void checksumAndTransport()
    {
        QFETCH(QString, transport);
        QFETCH(bool, checksums);
        QFETCH(bool, succeeds);
        QFETCH(int, requests);
        HttpServer tls;
        QString baseUrl;
        HttpServer* server = &m_server;
        if (transport != QLatin1String("http")) {
            QByteArray certificate;
            QByteArray key;
            QVERIFY(HttpServer::makeSelfSignedCertificate(&certificate, &key));
            QVERIFY(tls.startTls(certificate, key));
            if (transport == QLatin1String("https")) {
                // The default configuration applies to connections made afterwards in this
                // process, so the certificate is added before the window opens. The untrusted row
                // skips this, and its self-signed peer fails verification.
                QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
                ssl.addCaCertificate(QSslCertificate(certificate, QSsl::Pem));
                QSslConfiguration::setDefaultConfiguration(ssl);
            }
            // Files are published on this server and requests counted on it, so it must be the one
            // the window is given.
            server = &tls;
            baseUrl = tls.url(QString::fromLatin1(kStore));
        }
        Release only = release("1.5.0.12", {ZipItem::file("lib/core.so", "core 12")});
        only.force = true;
        only.checksums = checksums;
        publish({only}, *server);
        // Worked out before the update runs. A refused transport must leave the installation
        // exactly as init() made it.
        const QStringList expected = succeeds ? treeAfter({only}) : m_before;
        QPointer<Updater> window = openWindow(QStringLiteral("PD"), baseUrl);
        QVERIFY(finishedWith(window, succeeds));
        QCOMPARE(VX::Test::treeOf(m_appDir), expected);
        // A refused peer never sees a request line.
        QCOMPARE(server->requestCount(), requests);
    }

    void clientRunningSendsNoRequest()
    {
        // Lives until the end of the test, so the client counts as running for the whole check.
        VX::Test::RunningClient client;
        QVERIFY(client.start());
        Release only = release("1.5.0.12");
        // A forced update would start by itself if the client were not running, which gives the
        // zero request count below its meaning.
        only.force = true;
        publish({only}, m_server);
        QPointer<Updater> window = openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(infoText(window), text("IDS_APP_NAME") + text("IDS_APP_RUNNING"), 10000);
        QTest::qWait(300);
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(page(window), QStringLiteral("stCheckUpdate"));
        QVERIFY(!part<QPushButton>(window, "btnUpdate")->isVisible());
        QCOMPARE(VX::Test::treeOf(m_appDir), m_before);
    }

    void testEnvironmentReadsTheDebugFolder()
    {
        Release only = release("1.5.0.12");
        only.force = true;
        // The RD environment puts debug/ between the store path and the version folder, so the
        // files are published there and the exact request path is compared.
        publish({only}, m_server, kStore + "debug/");
        QPointer<Updater> window = openWindow(QStringLiteral("RD"));
        QVERIFY(finishedWith(window, true));
        QCOMPARE(requestedPaths(m_server), QList<QByteArray>{kStore + "debug/1.5.0.12/patch_1.5.0.12.zip"});
    }

    void badManifestSendsNoRequest_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Starts from one plausible release and overwrites or adds the given keys, so each row
        // differs from it by a single fault.
        const auto entry = [](const QJsonObject& extra) {
            QJsonObject object{{"version", "1.5.0.12"}, {"diffPatch", "p.zip"}, {"diffPatchSize", 10}, {"forceUpdate", true}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                object.insert(it.key(), it.value());
            return QJsonDocument(QJsonObject{{"latestVer", "1.5.0.12"}, {"patches", QJsonArray{object}}}).toJson();
        };
        QTest::newRow("not JSON") << QByteArray("{\"patches\": [");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("patches not an array") << QByteArray("{\"patches\": {}}");
        QTest::newRow("version of the wrong type") << entry({{"version", 1.5}});
        // The version becomes part of the download address, and this value would climb out of its
        // folder.
        QTest::newRow("version not a version") << entry({{"version", "1.5.0.12/../../x"}});
        // latestVer is checked even when there are no patches to apply.
        QTest::newRow("latest version not a version") << QByteArray("{\"latestVer\": \"new\", \"patches\": []}");
        QTest::newRow("patch name with a folder") << entry({{"diffPatch", "../p.zip"}});
        QTest::newRow("program name with a folder") << entry({{"configUrl", "bin/setup.sh"}});
        QTest::newRow("size not a number") << entry({{"diffPatchSize", "ten"}});
        QTest::newRow("flag of the wrong type") << entry({{"forceUpdate", "yes"}});
        QTest::newRow("checksums not an object") << entry({{"sha256", "abc"}});
        // The right length and digits, so the letter case alone is wrong; lower case is required.
        QTest::newRow("checksum in capitals")
            << entry({{"sha256", QJsonObject{{"p.zip", VX::Test::sha256Of("x").toUpper()}}}});
        QTest::newRow("checksum too short") << entry({{"sha256", QJsonObject{{"p.zip", "abcd"}}}});
    }

    void badManifestSendsNoRequest()
    {
        QFETCH(QByteArray, json);
        writeManifest(json);
        QPointer<Updater> window = openWindow();
        // The message matters as much as the count: an entry without checksums sends no request
        // over HTTP either, but it fails later, on the result page.
        QTRY_COMPARE_WITH_TIMEOUT(infoText(window), text("IDS_CHECK_UPDATE_FAILED"), 10000);
        QVERIFY(part<QPushButton>(window, "btnReCheckUpdate")->isVisible());
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // "#x" passes as a name but leaves the address without a file to save.
    void addressWithoutFileNameFails()
    {
        // In an address # starts the fragment, so the path ends at the version folder's slash. A
        // checksum is listed, so the failure cannot come from a missing one.
        writeManifest(QJsonDocument(QJsonObject{{"patches", QJsonArray{QJsonObject{
                          {"version", "1.5.0.12"}, {"diffPatch", "#x"}, {"diffPatchSize", 10}, {"forceUpdate", true},
                          {"sha256", QJsonObject{{"#x", VX::Test::sha256Of("x")}}}}}}})
                          .toJson());
        QPointer<Updater> window = openWindow();
        QVERIFY(finishedWith(window, false));
        QCOMPARE(m_server.requestCount(), 0);
    }

    void installer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("started");
        QTest::newRow("shell script") << "setup_1.5.0.13.sh" << true;
        QTest::newRow("anything else") << "setup_1.5.0.13.exe" << false;
    }

    void installer()
    {
        QFETCH(QString, name);
        QFETCH(bool, started);
        // Lies outside the installation, so a started installer leaves the compared tree
        // unchanged.
        const QString record = m_temp->path() + QStringLiteral("/installer.txt");
        Release last = release("1.5.0.13");
        last.total = true;
        last.installerName = name;
        // The script records its working directory, which should be the installation folder. The
        // quotes keep a path with spaces in one piece.
        last.installer = "#!/bin/sh\npwd > \"" + QFile::encodeName(record) + "\"\n";
        publish({release("1.5.0.12"), last}, m_server);
        QPointer<Updater> window = openWindow();
        // The window closes once the installer is launched. The installer is a process of its own
        // and may write its record later, hence the second wait.
        if (started) {
            QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
            QTRY_VERIFY(QFile::exists(record));
            QCOMPARE(VX::Test::readFile(record), QDir(m_appDir).absolutePath().toUtf8() + "\n");
        } else {
            QVERIFY(finishedWith(window, false));
            // Leaves time for an installer started by mistake to write its record.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(record));
        }
        QCOMPARE(requestedPaths(m_server), QList<QByteArray>{kStore + "1.5.0.13/" + name.toUtf8()});
        QCOMPARE(VX::Test::treeOf(m_appDir), m_before);
        QVERIFY(m_installation.clientStayedAway(0));
    }

    void percentLabel_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("shown");
        // The label is hidden at both ends of the range and shown in between.
        QTest::newRow("0") << 0 << false;
        QTest::newRow("37") << 37 << true;
        QTest::newRow("100") << 100 << false;
    }

    void percentLabel()
    {
        QFETCH(int, percent);
        QFETCH(bool, shown);
        // A manifest that cannot be read keeps the updater from downloading, so the progress value
        // comes from the call below alone.
        writeManifest("not a manifest");
        QPointer<Updater> window = openWindow();
        // Calls the slot by name, so its access level does not matter. The result is false if no
        // slot with this name and an int argument exists.
        QVERIFY(QMetaObject::invokeMethod(window, "OnDownloadProgress", Q_ARG(int, percent)));
        // The updating page is not the current one here, so isVisible() would be false for every
        // row. isVisibleTo() asks whether the label would show if its page did.
        QCOMPARE(part<QLabel>(window, "lbUpdatePercent")->isVisibleTo(part<QWidget>(window, "stUpdating")), shown);
        QCOMPARE(part<QLabel>(window, "lbUpdatePercent")->text(), QString::number(percent) + "%");
        QCOMPARE(part<QLabel>(window, "lbUpdateText")->text(), text("IDS_APP_UPDATING"));
    }

    // The window's pages as pictures in the build folder.
    void pagesArePictured()
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/updater_pages/");
        QVERIFY(QDir().mkpath(folder));
        // Pending layout and paint events are handled before the grab. The size is compared in
        // device pixels, so it holds at a scale factor of 1. A failed check leaves just this
        // lambda, and the test goes on.
        const auto save = [&](Updater* window, const QString& name) {
            QCoreApplication::processEvents();
            const QImage picture = window->grab().toImage();
            QCOMPARE(picture.size(), QSize(680, 397));
            QVERIFY(picture.save(folder + name));
        };
        // Random bytes hardly compress, so the archive stays near 40,000 bytes. At 4000 bytes
        // every 200 ms that makes about ten chunks and two seconds, enough to catch the window in
        // mid-download.
        QByteArray noise(40000, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char(QRandomGenerator::global()->bounded(256));
        Release first = release("1.5.0.12", {ZipItem::file("lib/core.so", noise)});
        first.force = false;
        publish({first}, m_server);
        HttpScript slow = HttpScript::text(200, zipBytes(first.patch));
        slow.slowIntervalMs = 200;
        slow.chunkSize = 4000;
        // Replaces the immediate reply that publish() set for the same address.
        m_server.setReply(kStore + "1.5.0.12/patch_1.5.0.12.zip", slow);
        QPointer<Updater> window = openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>(window, "btnUpdate")->isVisible(), 10000);
        save(window, QStringLiteral("updater_check.png"));
        QTest::mouseClick(part<QPushButton>(window, "btnUpdate"), Qt::LeftButton);
        // The label is hidden at 0 percent, so its appearance means that the download is under
        // way.
        QTRY_VERIFY_WITH_TIMEOUT(part<QLabel>(window, "lbUpdatePercent")->isVisible(), 10000);
        save(window, QStringLiteral("updater_updating.png"));
        QVERIFY(finishedWith(window, true));
        save(window, QStringLiteral("updater_result_success.png"));
        delete window;

        writeManifest("not json");
        window = openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>(window, "btnReCheckUpdate")->isVisible(), 10000);
        save(window, QStringLiteral("updater_check_failed.png"));
        Release broken = release("1.5.0.13");
        broken.force = true;
        broken.wrongChecksumFor = broken.patchName();
        // The window stays open while the manifest is replaced; the check button makes it read the
        // file again.
        publish({broken}, m_server);
        QTest::mouseClick(part<QPushButton>(window, "btnReCheckUpdate"), Qt::LeftButton);
        QVERIFY(finishedWith(window, false));
        save(window, QStringLiteral("updater_result_failure.png"));
    }
};

// The test class has Q_OBJECT in a .cpp file, so the generated moc code is included below; without
// it the class would lack its meta-object and fail to link.
VX_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
