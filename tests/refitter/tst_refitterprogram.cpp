// The updater as a program: single instance, argument dispatch and refused arguments.
#include "testpaths.h"
#include "installationfixture.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using VX::Test::Installation;

// Tests run the built updater as a child process on a fresh installation and judge it by its exit
// code, its output and whether the installed client was started.
class TestRefitterProgram : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_appDir;
    // Exists and can be read but is valid in neither mode. The message with which it is refused
    // therefore tells which mode the updater took.
    QString m_manifest;
    Installation m_installation;

    // Runs the updater to its end; false when it did not end in time.
    bool run(QProcess& process, const QStringList& arguments, const QString& program = VX::Test::built(VX_REFITTER))
    {
        // Messages written to standard error then arrive in readAllStandardOutput() too.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        return process.waitForFinished(VX::Test::scaledTimeout(20000));
    }

    // Packs the pairs into one program argument: {"appDir=/x y/", "ut=1"} becomes "appDir=/x
    // y/&&ut=1". As QProcess passes it on unsplit, the space in the folder name needs no quoting.
    static QString pairs(const QStringList& items) { return items.join(QStringLiteral("&&")); }

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_appDir = m_temp->path() + QStringLiteral("/install dir/");
        QVERIFY(m_installation.create(m_appDir, "1.5.0.11", m_temp->path() + QStringLiteral("/client.txt")));
        m_manifest = m_temp->path() + QStringLiteral("/update_info");
        QVERIFY(VX::Test::writeFile(m_manifest, "not a manifest"));
    }

    void cleanup() { m_temp.reset(); }

    void secondStartOnlyShowsTheFirst()
    {
        // This test holds the updater's key, as a running updater does.
        QLocalServer first;
        const QString name = VX::SingleApplication::serverName(QStringLiteral("refitter"));
        // A socket file left by a run that crashed would make listen() fail.
        QLocalServer::removeServer(name);
        QVERIFY(first.listen(name));
        QByteArray received;
        connect(&first, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* socket = first.nextPendingConnection();
            // Appends, since a message may arrive in more than one part.
            connect(socket, &QLocalSocket::readyRead, this, [&received, socket] { received += socket->readAll(); });
        });
        QProcess second;
        second.start(VX::Test::built(VX_REFITTER),
                     {pairs({"appDir=" + m_appDir, "updateInfoPath=" + m_manifest, "ut=1"})});
        // The local server lives in this thread and needs its event loop to accept the connection.
        // A blocking waitForFinished() would not run that loop while the second program waits to
        // be heard.
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // Handing over to the running updater counts as success, not as an error.
        QCOMPARE(second.exitCode(), 0);
        // The last bytes may be delivered after the process has ended, so the comparison is
        // repeated until they are there.
        QTRY_COMPARE(received, QByteArray("app_show"));
        QVERIFY(m_installation.clientStayedAway());
    }

    void withoutArgumentsTheClientBesideItStarts()
    {
        // The updater finds the client in its own folder.
        const QString program = m_appDir + QStringLiteral("refitter");
        QVERIFY(QFile::copy(VX::Test::built(VX_REFITTER), program));
        QProcess process;
        QVERIFY(run(process, {}, program));
        QCOMPARE(process.exitCode(), 0);
        // The expected list is empty, so the variable starts with a value that differs. Otherwise
        // a list that clientStarted() left untouched would pass.
        QStringList arguments{"unset"};
        QVERIFY(m_installation.clientStarted(&arguments));
        QCOMPARE(arguments, QStringList{});
    }

    // Help prints the usage and starts nothing, without a display too.
    void helpPrintsUsage_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("long") << QStringLiteral("--help");
        QTest::newRow("short") << QStringLiteral("-h");
    }

    void helpPrintsUsage()
    {
        QFETCH(QString, option);
        const QString program = m_appDir + QStringLiteral("refitter");
        // Placed beside a client, where a start without arguments launches that client; if the
        // option were ignored, clientStayedAway() below would notice.
        QVERIFY(QFile::copy(VX::Test::built(VX_REFITTER), program));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Removed as well because it could name a platform plugin that needs no display, and the
        // missing display would then prove nothing.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        // Started without run(), which merges the channels: here the usage has to arrive on
        // standard output itself.
        process.start(program, {option});
        QVERIFY(process.waitForFinished(VX::Test::scaledTimeout(20000)));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QByteArray usage = process.readAllStandardOutput();
        QVERIFY2(usage.startsWith("Usage: refitter"), usage.constData());
        QVERIFY(usage.contains("appDir") && usage.contains("updateInfoPath") && usage.contains("--help"));
        QVERIFY(m_installation.clientStayedAway());
    }

    // Only "ut" = 1 selects hotfix mode; the window stays up on a manifest it cannot use.
    void updateTypeSelectsTheMode_data()
    {
        QTest::addColumn<QString>("type");  // empty: no "ut" pair
        QTest::addColumn<bool>("window");
        QTest::newRow("ut=1") << "1" << false;
        QTest::newRow("ut=2") << "2" << true;
        QTest::newRow("no ut") << "" << true;
        QTest::newRow("ut not a number") << "one" << true;
    }

    void updateTypeSelectsTheMode()
    {
        QFETCH(QString, type);
        QFETCH(bool, window);
        QStringList items{"appDir=" + m_appDir, "updateInfoPath=" + m_manifest, "env=PD"};
        // The "no ut" row leaves the pair out altogether instead of sending "ut=" with nothing
        // behind it.
        if (!type.isEmpty())
            items << "ut=" + type;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(VX::Test::built(VX_REFITTER), {pairs(items)});
        if (window) {
            QByteArray output;
            // A read takes the output out of the process, and the message may be split between two
            // reads, so the pieces are collected over the retries.
            QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("update manifest refused"), 10000);
            // Gives an updater that would quit right after the refusal time to do so before its
            // state is checked.
            QTest::qWait(300);
            QCOMPARE(process.state(), QProcess::Running);
            QVERIFY(m_installation.clientStayedAway(0));
            // The window would stay open until somebody closes it, so the test ends the process;
            // its exit code means nothing here.
            process.kill();
            process.waitForFinished(5000);
        } else {
            QVERIFY(process.waitForFinished(VX::Test::scaledTimeout(20000)));
            QCOMPARE(process.exitCode(), 0);
            // This text belongs to hotfix mode, as "update manifest refused" above belongs to the
            // window.
            QVERIFY(process.readAllStandardOutput().contains("hotfix description refused"));
            QStringList arguments;
            QVERIFY(m_installation.clientStarted(&arguments));
            QCOMPARE(arguments, QStringList{"noCheckUpdate=1"});
        }
    }

    void refusedInstallationFolder_data()
    {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("type");
        QTest::newRow("relative") << "install dir/" << "1";
        QTest::newRow("missing") << "/nonexistent/install/" << "1";
        QTest::newRow("a file") << "@manifest" << "2";
        QTest::newRow("empty") << "" << "2";
    }

    void refusedInstallationFolder()
    {
        QFETCH(QString, appDir);
        QFETCH(QString, type);
        if (appDir == QLatin1String("@manifest"))
            appDir = m_manifest;
        const QStringList before = VX::Test::treeOf(m_appDir);
        QProcess process;
        // "install dir/" does exist below this folder, so the "relative" row is refused for being
        // relative and not for being missing.
        process.setWorkingDirectory(m_temp->path());
        // The rows with "ut=2" must end by themselves too; a window left open would run into the
        // timeout and fail here.
        QVERIFY(run(process, {pairs({"appDir=" + appDir, "updateInfoPath=" + m_manifest, "ut=" + type})}));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Unlike a refused description, a refused folder starts no client, not even in hotfix
        // mode.
        QVERIFY(m_installation.clientStayedAway());
        QCOMPARE(VX::Test::treeOf(m_appDir), before);
    }

    void unreadableHotfixDescriptionRestartsTheClient()
    {
        QProcess process;
        // The installation folder is valid and just the description is absent, so the updater
        // still knows which client to start.
        QVERIFY(run(process, {pairs({"appDir=" + m_appDir, "updateInfoPath=" + m_temp->path() + "/gone", "ut=1"})}));
        QCOMPARE(process.exitCode(), 0);
        QStringList arguments;
        QVERIFY(m_installation.clientStarted(&arguments));
        QCOMPARE(arguments, QStringList{"noCheckUpdate=1"});
    }
};

VX_TEST_CORE_MAIN(TestRefitterProgram)
#include "tst_refitterprogram.moc"
