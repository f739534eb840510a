// The self-update end to end, under Xvfb against the local service: the built
// client and updater, installed at the built version, find the next version the
// service publishes as a forced update, install it and come back after the
// result button is pressed; a package that does not match its checksum is
// refused, the installation stays as it was and the old client still starts.

#include "testpaths.h"
#include "endprogram.h"
#include "installationfixture.h"
#include "keyringsession.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "base/constants.h"
#include "base/locale.h"
#include "localservice/updatestore.h"
#include "refitter/updater.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using LocalService::UpdateStore;
using VX::Test::ClientHome;
using VX::Test::LocalServiceProcess;
using VX::Test::readFile;
using VX::Test::writeFile;

namespace {

// ClientHome gets this account's password and signedInLine() its uid, so both have to use the same
// account.
const QString kPhone = QStringLiteral("13800000011");

// Every entry below a folder: its SHA-256, "*" for an executable file, "/" for a folder.
QMap<QString, QString> treeOf(const QString& dir)
{
    QMap<QString, QString> tree;
    // Hidden entries are listed too, so a temporary file left under a dotted name shows up as a
    // difference.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(relative, QStringLiteral("/"));
            continue;
        }
        // The mark is part of the value, so a file that keeps its content but loses its execute
        // permission no longer compares equal.
        tree.insert(relative, VX::Test::sha256Of(readFile(path))
                                  + (it.fileInfo().isExecutable() ? QStringLiteral("*") : QString()));
    }
    return tree;
}

// Returns the trimmed standard output. If the tool cannot be started or has to be killed after 10
// s, the result is empty or cut short, and pressResultUntil() simply goes on to its next round.
QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

} // namespace

// One update runs through three programs: the service publishes it, the client finds it and starts
// the updater, and the updater replaces files and brings the client back. The test follows them
// through the service's log, the installed files and messages to the running programs, since the
// updater and the client it starts are not its own child processes.
class TstUpdateEndToEnd : public QObject {
    Q_OBJECT

private:
    VX::Test::KeyringSession m_keyring;
    // Relative to the updater's window, as "mousemove --window" expects; wherever the window
    // appears, the point stays valid.
    QPoint m_resultButton;
    QString m_built;
    QString m_next;
    std::unique_ptr<LocalServiceProcess> m_service;
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<ClientHome> m_home;
    QString m_appDir;
    // The client this test started itself. One started by the updater is another process and is
    // reached through m_home.
    std::unique_ptr<QProcess> m_client;

    // Where the result button sits in the updater's window: measured on a window of the same
    // code with the same style sheet, never shown on screen.
    QPoint measureResultButton()
    {
        QFile skin(QStringLiteral(":/Updater/Resources/skin.css"));
        // The null point returned here, or when a widget is not found, is caught by
        // initTestCase().
        if (!skin.open(QIODevice::ReadOnly | QIODevice::Text))
            return QPoint();
        // Style sheet and texts both influence the layout, so they are loaded before the window is
        // built.
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Updater/Resources/Locales/zh-CN.txt"));
        VX::Updater::StartRecord record;
        // Needs m_temp, which initTestCase() therefore creates before it calls this method.
        record.appDir = m_temp->path();
        auto* window = new VX::Updater(record);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        auto* pages = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        auto* button = window->findChild<QPushButton*>(QStringLiteral("btnResult"));
        QPoint centre;
        if (pages && button) {
            // A stacked widget lays out the current page, so the button has no dependable position
            // until its page is in front.
            pages->setCurrentWidget(button->parentWidget());
            // Delivers the pending layout requests now; without it the button might be measured at
            // its old place.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            centre = button->mapTo(window, button->rect().center());
        }
        delete window;
        // The style sheet applies to the whole application and would stay in force after the
        // measurement.
        qApp->setStyleSheet(QString());
        return centre;
    }

    // Clicks the updater's result button, once a second, until `done` holds.
    bool pressResultUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        // Checked between rounds, so the last round can run somewhat past the timeout.
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // No window is found while the updater is still starting; the loop then waits and
            // searches again. The pattern is anchored, so a longer class name that contains
            // "refitter" does not match.
            const QStringList windows =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                         QStringLiteral("^refitter$")})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!windows.isEmpty()) {
                xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windows.last(),
                         QString::number(m_resultButton.x()), QString::number(m_resultButton.y()),
                         QStringLiteral("click"), QStringLiteral("1")});
            }
            // Waits up to a second but returns as soon as the condition holds. A click that came
            // before the result page was shown is made up for by the next one.
            if (QTest::qWaitFor(done, 1000))
                return true;
        }
        return false;
    }

    // The installed client, started as the user or the updater starts it.
    bool startClient(const QStringList& arguments)
    {
        m_client = std::make_unique<QProcess>();
        // Takes the service and the keyring as they are, so both must have been started before.
        m_client->setProcessEnvironment(m_home->environment(*m_service, m_keyring));
        m_client->setStandardOutputFile(QProcess::nullDevice());
        m_client->setStandardErrorFile(QProcess::nullDevice());
        m_client->start(m_appDir + VX::ClientProcessName, arguments);
        return m_client->waitForStarted(10000);
    }

    QByteArray signedInLine() const
    {
        const QJsonObject account = LocalServiceProcess::demoAccount(kPhone);
        // The JSON value is a double and is turned into an integer before printing: as a double,
        // 12345678 would come out as 1.23457e+07 and not match the log.
        return "uid " + QByteArray::number(qint64(account.value(QLatin1String("uid")).toDouble()))
            + " signed in with a password";
    }

    // Ends whatever of the home still runs, by its own message.
    void endHomePrograms()
    {
        // There is no home yet when init() gave up at an earlier step.
        if (!m_home)
            return;
        for (const QString& key : {VX::ClientProcessName, VX::UpdaterProcessName, VX::LogUploaderInstanceKey}) {
            // Gives a warning rather than a failure, so that the remaining programs and the rest
            // of cleanup() still get their turn.
            if (!VX::Test::endProgram(key, m_home->runtimeFolder()))
                qWarning("%s did not end", qPrintable(key));
        }
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so the missing tools are found before
        // anything is started.
        if (!VX::Test::KeyringSession::available())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QVERIFY(m_keyring.start());
        m_temp = std::make_unique<QTemporaryDir>();
        m_resultButton = measureResultButton();
        // A null point is 0,0, which measureResultButton() returns when it could not find the
        // button.
        QVERIFY(!m_resultButton.isNull());
        m_built = UpdateStore::builtVersion();
        m_next = UpdateStore::nextVersion(m_built);
    }

    void cleanupTestCase() { m_keyring.stop(); }

    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_home = std::make_unique<ClientHome>();
        QVERIFY(m_home->create(kPhone, LocalServiceProcess::demoAccount(kPhone).value("password").toString()));
        m_appDir = m_temp->filePath(QStringLiteral("install")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_appDir));
        const QString built = QFileInfo(VX::Test::built(VX_CLASSROOM_PROGRAM)).absolutePath() + QLatin1Char('/');
        // The two programs and what the client's sign-in loads beside it (the remembered password).
        const QStringList files{VX::ClientProcessName, VX::UpdaterProcessName, QStringLiteral("libkeyringstore.so")};
        // The programs are copied because the updater will replace files in this folder; the build
        // folder stays as it is.
        for (const QString& file : files)
            QVERIFY(QFile::copy(built + file, m_appDir + file));
        QVERIFY(writeFile(m_appDir + QStringLiteral("version"), m_built.toUtf8()));
    }

    void cleanup()
    {
        // The order matters: programs are asked to end while their runtime folder exists, then the
        // client is killed if it still runs, then the service stops. The folders are deleted last,
        // as the programs work in them.
        endHomePrograms();
        if (m_client && m_client->state() != QProcess::NotRunning) {
            m_client->kill();
            m_client->waitForFinished(5000);
        }
        m_client.reset();
        if (m_service)
            m_service->stop();
        m_service.reset();
        m_home.reset();
        m_temp.reset();
    }

    void update_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<bool>("corrupted");
        QTest::newRow("production") << "pd" << false;
        QTest::newRow("test environment") << "rd" << false;
        QTest::newRow("corrupted package") << "pd" << true;
    }

    void update()
    {
        QFETCH(QString, env);
        QFETCH(bool, corrupted);
        const QString storeFolder = m_temp->filePath(QStringLiteral("store"));
        m_service = std::make_unique<LocalServiceProcess>();
        QVERIFY(m_service->start({QStringLiteral("--update-store"), storeFolder, QStringLiteral("--update-publish"),
                                  QStringLiteral("next"), QStringLiteral("--update-force")}));
        // For "pd" the prefix is empty, so manifest and package lie at the top of the store; for
        // "rd" both lie below the debug folder and the manifest has its QA name.
        const QString prefix = env == QLatin1String("rd") ? VX::UpdateDebugFolder : QString();
        const QString manifest = prefix + (prefix.isEmpty() ? VX::UpdateInfoFileName : VX::UpdateInfoQaFileName);
        const QString package = prefix + m_next + QLatin1Char('/') + UpdateStore::patchName(m_next);
        if (corrupted) {
            QByteArray bytes = readFile(storeFolder + QLatin1Char('/') + package);
            // Flips four bits of the middle byte (0x00 becomes 0x55), so the byte surely changes
            // while the file keeps its size. The damage shows in the checksum, not in the length.
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x55);
            QVERIFY(writeFile(storeFolder + QLatin1Char('/') + package, bytes));
        }
        QVERIFY(writeFile(m_appDir + QStringLiteral("config"), "ENV=" + env.toLatin1() + "\n"));
        // Taken after the config file is written; otherwise that file would later count as a
        // change made by the update.
        const QMap<QString, QString> before = treeOf(m_appDir);
        const QByteArray signedIn = signedInLine();
        // Sign-ins are counted from here, so a later line belongs to a client started below.
        const int signedInBefore = m_service->log().count(signedIn);
        const QByteArray packageServed = "GET /client/classroom-pc/" + package.toUtf8() + " -> 200";

        // The client finds the forced update, starts the updater and leaves.
        QVERIFY(startClient(QStringList()));
        QVERIFY(m_client->waitForFinished(VX::Test::scaledTimeout(30000)));
        QCOMPARE(m_client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_client->exitCode(), 0);
        // The name of the manifest that was fetched shows that the client followed the environment
        // in its config file.
        QVERIFY(m_service->waitForLog("GET /client/classroom-pc/" + manifest.toUtf8() + " -> 200"));
        QVERIFY(m_service->waitForLog(packageServed, 1, 30000));
        const QString downloads = m_home->dataFolder() + VX::UpdatePatchFolder;

        if (!corrupted) {
            // The updater works on in its own process after the download, so the version file is
            // polled until the new text is there.
            QTRY_COMPARE_WITH_TIMEOUT(readFile(m_appDir + QStringLiteral("version")), m_next.toUtf8(), 30000);
            // "Try it now" brings the client back, signed in.
            QVERIFY(pressResultUntil([&] { return m_service->log().count(signedIn) > signedInBefore; }));
            QVERIFY(m_home->isRunning(VX::ClientProcessName));
            QTRY_VERIFY_WITH_TIMEOUT(!m_home->isRunning(VX::UpdaterProcessName), 10000);
            // This client was started by the updater, so the test has no QProcess for it and ends
            // it by message.
            QVERIFY(m_home->sendMessage(VX::ClientProcessName, VX::AppExitMessage));
            QTRY_VERIFY_WITH_TIMEOUT(!m_home->isRunning(VX::ClientProcessName), 15000);

            QMap<QString, QString> expected = before;
            // The version file is the one difference allowed. An added file, a lost one or a
            // changed execute permission makes the comparison fail.
            expected.insert(QStringLiteral("version"), VX::Test::sha256Of(m_next.toUtf8()));
            QCOMPARE(treeOf(m_appDir), expected);
            // The package went; the manifest beside it stays.
            QVERIFY(QDir(downloads).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
            QVERIFY(QFile::exists(downloads + QFileInfo(manifest).fileName()));
            return;
        }

        // The failure page: its button checks again, which fetches the package once more.
        QVERIFY(pressResultUntil([&] { return m_service->log().count(packageServed) >= 2; }));
        // Polled, because the second copy may still be on its way or being checked when the log
        // shows the request.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(downloads).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty(), 10000);
        QVERIFY(m_home->sendMessage(VX::UpdaterProcessName, VX::AppExitMessage));
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->isRunning(VX::UpdaterProcessName), 10000);
        // No client has signed in so far: after a refused package the updater stays on its page
        // instead of starting the client.
        QCOMPARE(m_service->log().count(signedIn), signedInBefore);
        QCOMPARE(treeOf(m_appDir), before);

        // The old client still starts, as the updater would start it.
        QVERIFY(startClient({VX::ClientArgNoCheckUpdate + QStringLiteral("=1")}));
        QVERIFY(m_service->waitForLog(signedIn, signedInBefore + 1, 30000));
        QVERIFY(m_home->sendMessage(VX::ClientProcessName, VX::AppExitMessage));
        QVERIFY(m_client->waitForFinished(VX::Test::scaledTimeout(15000)));
        QCOMPARE(m_client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_client->exitCode(), 0);
        // Compared once more, because the old client has now run in that folder and must not have
        // picked up parts of the refused update.
        QCOMPARE(treeOf(m_appDir), before);
    }
};

VX_TEST_MAIN(TstUpdateEndToEnd)
#include "tst_updateendtoend.moc"
