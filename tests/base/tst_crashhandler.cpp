/*
 * Checks crash handling by crashing a separate helper process and inspecting what it leaves
 * behind. crashHelper() starts the helper and returns its process id, log path and exit status;
 * the tests then look in the default log folder for the dump, its ".pending" marker and the
 * closing log lines. Creating a Log afterwards plays the next program start, which has to turn the
 * marker into upload records once and only once. Only installing and removing the handler is
 * tested inside this process. All tests share the log folder, which init() deletes beforehand.
 */
#include "testpaths.h"
#include "base/crashhandlerlinux.h"
#include "base/log.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

using VX::Log;
using VX::LogUploadRecord;

namespace {
// Stands in for a crash callback where the handler is installed but no crash is provoked.
void ignoreCrash(const char*, const char*) {}

// An unreadable file gives an empty array, so the contains() checks that follow fail cleanly.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestCrashHandler : public QObject {
    Q_OBJECT

private:
    QString m_folder;

    // The defaults describe a helper that never started; NormalExit then fails the callers'
    // CrashExit check, so crashHelper() needs no error result of its own.
    struct CrashRun {
        qint64 pid = 0;
        QString logPath;
        QProcess::ExitStatus status = QProcess::NormalExit;
        int exitCode = 0;
    };

    CrashRun crashHelper(const QStringList& args)
    {
        CrashRun run;
        QProcess helper;
        // Standard output is searched for the log path, so error output must not be mixed into it.
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        // In a sanitizer build the helper's own handler, not AddressSanitizer's, must meet the fault.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Options already set are kept and the new ones appended: "detect_leaks=0" becomes
        // "detect_leaks=0:handle_segv=0:" and so on.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            asan += QLatin1Char(':');
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0"));
        helper.setProcessEnvironment(env);
        helper.start(VX::Test::built(VX_PROCESS_HELPER), QStringList{QStringLiteral("crash")} + args);
        if (!helper.waitForStarted())
            return run;
        // Has to be read while the helper runs, because QProcess reports 0 once it has ended.
        run.pid = helper.processId();
        // The result needs no check: a helper still running after 30 seconds keeps the exit status
        // NormalExit, which the callers reject.
        helper.waitForFinished(30000);
        run.status = helper.exitStatus();
        run.exitCode = helper.exitCode();
        const QString out = QString::fromUtf8(helper.readAllStandardOutput());
        // The dot does not match a newline, so the capture is the rest of that line. Without a
        // match captured(1) is empty, which the crash test checks.
        const auto match = QRegularExpression(QStringLiteral("log:(.*)\\n")).match(out);
        run.logPath = match.captured(1);
        return run;
    }

    QStringList dumps() const
    {
        // The pattern must match the whole name, so "x.dmp.pending" markers are not counted as
        // dumps.
        return QDir(m_folder).entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
    }

private slots:
    void init()
    {
        m_folder = Log::DefaultLogFolder();
        // Also runs before every data row, so each crash starts with no dumps, markers or records
        // from the one before.
        QDir(m_folder).removeRecursively();
    }

    void secondInstallIsRefused()
    {
        VX::CrashHandlerLinux first;
        VX::CrashHandlerLinux second;
        // Kept for the comparison after Uninstall(), since the handler in place beforehand is not
        // necessarily the default one.
        struct sigaction before;
        QVERIFY(sigaction(SIGSEGV, nullptr, &before) == 0);
        QVERIFY(first.Install("/tmp/first", &ignoreCrash));
        // The process has one set of signal handlers, so a second install is refused both on the
        // same object and on another one.
        QVERIFY(!first.Install("/tmp/again", &ignoreCrash));
        QVERIFY(!second.Install("/tmp/second", &ignoreCrash));
        struct sigaction current;
        QVERIFY(sigaction(SIGSEGV, nullptr, &current) == 0);
        // SA_ONSTACK runs the handler on the alternate stack, which is what lets it work after a
        // stack overflow. SA_SIGINFO passes the details that include the fault address.
        QVERIFY(current.sa_flags & SA_ONSTACK);
        QVERIFY(current.sa_flags & SA_SIGINFO);
        QVERIFY(current.sa_sigaction != before.sa_sigaction);
        first.Uninstall();
        // The handler found before (the default one, or a sanitizer's) is back.
        QVERIFY(sigaction(SIGSEGV, nullptr, &current) == 0);
        QCOMPARE(current.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
        QVERIFY(current.sa_sigaction == before.sa_sigaction);
        // Uninstalling the first object frees the place, so the object refused before can now
        // install.
        QVERIFY(second.Install("/tmp/second", &ignoreCrash));
        second.Uninstall();
    }

    void dumpNameCarriesSecondAndProcess()
    {
        const QString name = QString::fromStdString(VX::CrashHandlerLinux::DumpFileNameNow());
        const auto match = QRegularExpression(QStringLiteral("^(\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2})_(\\d+)\\.dmp$"))
                               .match(name);
        QVERIFY2(match.hasMatch(), qPrintable(name));
        QCOMPARE(match.captured(2).toLongLong(), QCoreApplication::applicationPid());
        const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
        // The name holds whole seconds only, and some time passes before the comparison, hence the
        // slack.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 5);
    }

    void crashLeavesDumpAndIsRegisteredAtNextStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("signalName");
        QTest::newRow("segv signed in") << "segv" << "user" << "main" << "SIGSEGV";
        QTest::newRow("segv on worker") << "segv" << "nouser" << "thread" << "SIGSEGV";
        QTest::newRow("abort") << "abort" << "nouser" << "main" << "SIGABRT";
        QTest::newRow("fpe") << "fpe" << "user" << "main" << "SIGFPE";
        // A fatal Qt message ends in abort(), so it is expected as SIGABRT just like the direct
        // abort.
        QTest::newRow("qt fatal") << "fatal" << "nouser" << "main" << "SIGABRT";
    }

    void crashLeavesDumpAndIsRegisteredAtNextStart()
    {
        QFETCH(QString, how);
        QFETCH(QString, user);
        QFETCH(QString, where);
        QFETCH(QString, signalName);

        const CrashRun run = crashHelper({how, user, where});
        // The handler must let the signal end the process after writing the dump; leaving through
        // exit() would be reported as a normal exit.
        QCOMPARE(run.status, QProcess::CrashExit);
        QVERIFY(!run.logPath.isEmpty());

        const QStringList found = dumps();
        QCOMPARE(found.size(), 1);
        // The id must be the helper's, which proves that the crashed process itself named the
        // dump.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_%1\\.dmp$").arg(run.pid))
                     .match(found[0]).hasMatch(),
                 qPrintable(found[0]));
        const QString dumpPath = m_folder + QLatin1Char('/') + found[0];
        const QByteArray dump = readAll(dumpPath);
        // The number comes from this platform's headers, so number and name are checked together,
        // for example "11 (SIGSEGV)" on Linux.
        QVERIFY2(dump.contains("Unhandled signal: " + QByteArray::number(
                                   signalName == "SIGSEGV" ? SIGSEGV : signalName == "SIGFPE" ? SIGFPE : SIGABRT)
                               + " (" + signalName.toLatin1() + ")"),
                 dump.left(300).constData());
        QVERIFY(dump.contains("Fault address: 0x"));
        QVERIFY(dump.contains("\nBacktrace:\n"));
        QVERIFY(dump.contains("\nLoaded modules:\n"));
        QVERIFY(dump.contains("vx_processhelper"));
        // The helper's segmentation fault is expected at address zero; the other signals are only
        // required to report some address.
        if (how == QLatin1String("segv"))
            QVERIFY(dump.contains("Fault address: 0x0\n"));

        // The line written just before the crash must have reached the disk although the process
        // never shut its log down.
        const QByteArray log = readAll(run.logPath);
        QVERIFY(log.contains("[INFO]:before crash\r\n"));
        QVERIFY2(log.contains("[ERROR]:!!!Crash happens, file:" + QFile::encodeName(dumpPath) + "\r\n"), log.constData());
        if (how == QLatin1String("fatal"))
            QVERIFY(log.contains("[ERROR]:File:(") && log.contains("fatal message from helper\r\n"));
        // The marker beside the dump is what tells the next start that this dump still has to be
        // registered.
        QVERIFY(QFile::exists(dumpPath + QStringLiteral(".pending")));

        // The next start registers the dump and the crashed run's log, both ready.
        {
            // The block destroys this Log before the later one is created, as two separate program
            // starts would.
            Log next;
            next.SetFilePrefix(QStringLiteral("Classroom"));
            // With a path that does not exist no upload program can be started, so the records
            // stay as registered.
            next.SetUploaderPath(QStringLiteral("/nonexistent"));
            next.Init();
            QVector<LogUploadRecord::UploadRecord> records;
            QVERIFY(next.UploadRecords()->GetRecord(records));
            QCOMPARE(records.size(), 2);
            // A record that matches neither path is not counted, so reaching 2 means one dump and
            // one log.
            int seen = 0;
            for (const auto& record : records) {
                QCOMPARE(record.flag, 1);
                if (record.filePath == dumpPath) {
                    QCOMPARE(record.logType, QStringLiteral("11"));
                    QCOMPARE(record.fileName, found[0]);
                    ++seen;
                } else if (record.filePath == run.logPath) {
                    QCOMPARE(record.logType, QStringLiteral("4"));
                    // The crashed run's sign-in state decides the number: a helper without a user
                    // must get the fixed substitute.
                    QCOMPARE(record.userPhoneNum,
                             user == QLatin1String("user") ? QStringLiteral("13800000000") : QStringLiteral("88888888"));
                    ++seen;
                }
            }
            QCOMPARE(seen, 2);
            QVERIFY(!QFile::exists(dumpPath + QStringLiteral(".pending")));
            // Before sign-in this run still may not register plain logs.
            QVERIFY(!next.UploadRecords()->AddLogFile(next.FilePath(), 4, 0, QString()));
            next.Stop();
        }
        // A later start adds nothing twice.
        {
            Log later;
            later.SetUploaderPath(QStringLiteral("/nonexistent"));
            // Init() runs again over the same folder, where dump and log still lie but the marker
            // is gone; the count must stay at 2.
            later.Init();
            QVector<LogUploadRecord::UploadRecord> records;
            QVERIFY(later.UploadRecords()->GetRecord(records));
            QCOMPARE(records.size(), 2);
            later.Stop();
        }
    }

    void twoCrashesKeepTwoDumps()
    {
        // Both runs may crash within the same second, in which case only the process id keeps the
        // second dump from replacing the first.
        const CrashRun first = crashHelper({QStringLiteral("abort"), QStringLiteral("nouser"), QStringLiteral("main")});
        const CrashRun second = crashHelper({QStringLiteral("abort"), QStringLiteral("nouser"), QStringLiteral("main")});
        QCOMPARE(first.status, QProcess::CrashExit);
        QCOMPARE(second.status, QProcess::CrashExit);
        QCOMPARE(dumps().size(), 2);
    }

    void markerOutsideTheFolderIsNotFollowed()
    {
        QVERIFY(QDir().mkpath(m_folder));
        // absoluteFilePath() does not resolve "..", so the text still begins with the log folder
        // while the file lies beside it. A plain comparison of the path's beginning would accept
        // it.
        const QString outside = QDir(m_folder).absoluteFilePath(QStringLiteral("../outside.txt"));
        QFile secret(outside);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.close();
        // The marker is written by hand and no dump of that name exists; its content is the only
        // path on offer.
        QFile marker(m_folder + QStringLiteral("/2020_01_01_00_00_00_1.dmp.pending"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(QFile::encodeName(outside));
        marker.close();

        Log log;
        log.SetUploaderPath(QStringLiteral("/nonexistent"));
        log.Init();
        QVector<LogUploadRecord::UploadRecord> records;
        QVERIFY(log.UploadRecords()->GetRecord(records));
        QCOMPARE(records.size(), 0);
        // The rejected marker is removed as well, so it does not come up again at every start.
        QVERIFY(!QFile::exists(marker.fileName()));
        log.Stop();
        // The file lies beside the folder that init() clears, so it has to be removed separately.
        QFile::remove(outside);
    }
};

VX_TEST_CORE_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
