/*
 * Checks that one process per user and session owns a key, and that later starts reach it with
 * short text messages. The owner is either this test process, watched through a signal spy, or a
 * helper program that reports on its standard output. SingleApplication takes or joins a key,
 * while AppChannel asks and sends from outside without creating an instance. The cases cover a
 * normal second start, a killed owner, separate runtime folders and peers that send too much or
 * nothing.
 */
#include "testpaths.h"
#include "base/appchannel.h"
#include "base/singleapplication.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using VX::AppChannel;
using VX::SingleApplication;

class TestSingleApplication : public QObject {
    Q_OBJECT

private:
    QString m_key;
    int m_round = 0;

    // Reads the helper's output until the wanted line comes, dropping the lines before it.
    // Successive calls therefore check order too: a line that came too early is already gone when
    // a later call looks for it. Gives up when the time is over or the process has ended with no
    // full line left.
    bool waitForLine(QProcess& process, const QByteArray& line, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray seen;
        while (timer.elapsed() < ms) {
            // Buffered lines are looked at first, since waitForReadyRead() waits for new data and
            // would not report what has already arrived.
            if (process.canReadLine() || process.waitForReadyRead(100)) {
                while (process.canReadLine()) {
                    seen = process.readLine().trimmed();
                    if (seen == line)
                        return true;
                }
            }
            // An ended process may still have unread lines, so its last output is used up before
            // this counts as a failure.
            if (process.state() == QProcess::NotRunning && !process.canReadLine())
                return false;
        }
        return false;
    }

private slots:
    void init()
    {
        // A fresh key per case, so no case sees what an earlier one left.
        m_key = QStringLiteral("classroom_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_round);
    }

    // createInstance() hands back an existing instance whatever key it is given, so one left
    // behind would make the next case run with the old key. QTest calls this after a failed case
    // as well.
    void cleanup() { SingleApplication::destroyInstance(); }

    // The user id is appended to the key, so user 1000 gets classroom_1000, and the server name is
    // a full path ending in that name.
    void namesArePerUser()
    {
        const QString name = SingleApplication::userScopedName(QStringLiteral("classroom"));
        QCOMPARE(name, QStringLiteral("classroom_%1").arg(getuid()));
        QVERIFY(SingleApplication::serverName(QStringLiteral("classroom")).endsWith(QLatin1Char('/') + name));
    }

    void secondStartShowsTheFirstAndEnds()
    {
        SingleApplication* first = SingleApplication::createInstance(m_key);
        // False means that no other process held the key, so this one is now the owner. An owner
        // has nobody to send to, which is why sendMessage() fails below.
        QVERIFY(!first->isRunning());
        QCOMPARE(SingleApplication::instance(), first);
        QCOMPARE(SingleApplication::createInstance(QStringLiteral("other")), first);
        QVERIFY(!first->sendMessage(QStringLiteral("app_show")));
        QVERIFY(AppChannel::IsRunning(m_key));

        // The server accepts only its user.
        const QFileInfo socketInfo(SingleApplication::serverName(m_key));
        QVERIFY(socketInfo.exists());
        QVERIFY(!(socketInfo.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)));

        // The spy is in place before the second process starts, so its message can't be missed.
        QSignalSpy messages(first, &SingleApplication::messageAvailable);
        QProcess second;
        second.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-second"), m_key});
        QVERIFY(second.waitForStarted());
        // QTRY keeps this process's event loop turning while it waits. A blocking
        // waitForFinished() would hold up the instance here just when the second process wants to
        // reach it.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("app_show"));
        // The second start wrote no log.
        QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log"))
                     .exists());
    }

    void appExitReachesTheOwnerBeforeItsLoopEnds()
    {
        QProcess owner;
        owner.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-owner"), m_key});
        QVERIFY(owner.waitForStarted());
        // Waits for the helper's own word that it is ready; a check made right after the start
        // could come before it holds the key.
        QVERIFY(waitForLine(owner, "ready"));
        QVERIFY(AppChannel::IsRunning(m_key));

        // The helper holds the key, so the instance made here is a client and its sendMessage()
        // works.
        SingleApplication* here = SingleApplication::createInstance(m_key);
        QVERIFY(here->isRunning());
        QVERIFY(here->sendMessage(QStringLiteral("app_show")));
        QVERIFY(waitForLine(owner, "message:app_show"));

        QVERIFY(AppChannel::SendAppMsg(m_key, QStringLiteral("app_exit")));
        // The two waits depend on their order: had the loop ended before the message was
        // delivered, the first wait would have dropped that line and the second would fail.
        QVERIFY(waitForLine(owner, "message:app_exit"));
        QVERIFY(waitForLine(owner, "loop ended"));
        QVERIFY(owner.waitForFinished(VX::Test::scaledTimeout(10000)));
        QCOMPARE(owner.exitCode(), 0);
        // With the owner gone the key is free again, and sending reports failure instead of
        // dropping the message silently.
        QVERIFY(!AppChannel::IsRunning(m_key));
        QVERIFY(!AppChannel::SendAppMsg(m_key, QStringLiteral("app_show")));
    }

    void leftoversOfAKilledOwnerAreTakenOver()
    {
        QProcess owner;
        owner.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-owner"), m_key});
        QVERIFY(owner.waitForStarted());
        QVERIFY(waitForLine(owner, "ready"));
        ::kill(pid_t(owner.processId()), SIGKILL);
        // Waits until the process is really gone, since kill() returns before that is certain.
        QVERIFY(owner.waitForFinished(VX::Test::scaledTimeout(10000)));
        // The socket file and the segment are still there, but nobody answers.
        QVERIFY(QFileInfo::exists(SingleApplication::serverName(m_key)));
        // The socket file is still there, so its presence alone must not count as a running owner.
        QVERIFY(!AppChannel::IsRunning(m_key));

        SingleApplication* next = SingleApplication::createInstance(m_key);
        QVERIFY(!next->isRunning());
        QSignalSpy messages(next, &SingleApplication::messageAvailable);
        // A second start shows that the new owner really receives messages, and does not just
        // believe that it holds the key.
        QProcess second;
        second.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-second"), m_key});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(messages.count(), 1);
    }

    // A program of the same user in another session (its own runtime folder) holds the key
    // while sharing this process's temporary folder, or the other way round: only the runtime
    // folder decides whether it is "the running one" here.
    void theRuntimeFolderDecidesWhoRuns_data()
    {
        QTest::addColumn<bool>("sameRuntime");
        QTest::addColumn<bool>("sameTemporary");
        QTest::newRow("other session, shared temporary folder") << false << true;
        QTest::newRow("other session, other temporary folder") << false << false;
        QTest::newRow("same session, other temporary folder") << true << false;
        QTest::newRow("same session, same temporary folder") << true << true;
    }

    void theRuntimeFolderDecidesWhoRuns()
    {
        QFETCH(bool, sameRuntime);
        QFETCH(bool, sameTemporary);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString otherRuntime = elsewhere.filePath(QStringLiteral("runtime"));
        const QString otherTemporary = elsewhere.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(otherRuntime) && QDir().mkpath(otherTemporary));
        // The XDG rules want a runtime folder open to its owner alone, and Qt checks this when it
        // looks the folder up.
        QVERIFY(QFile::setPermissions(otherRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner));

        // The changes go into the helper's environment alone; this process keeps its own folders,
        // which makes the two look like separate sessions.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!sameRuntime)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
        if (!sameTemporary)
            env.insert(QStringLiteral("TMPDIR"), otherTemporary);
        QProcess owner;
        owner.setProcessEnvironment(env);
        owner.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-owner"), m_key});
        QVERIFY(owner.waitForStarted());
        QVERIFY(waitForLine(owner, "ready"));
        // An empty second argument stands for this process's own runtime folder; otherwise the
        // owner is looked for in the folder it was given.
        QCOMPARE(AppChannel::IsRunning(m_key, sameRuntime ? QString() : otherRuntime), true);

        SingleApplication* here = SingleApplication::createInstance(m_key);
        // The temporary folder has no say: with the same runtime folder this process becomes a
        // client, with another it owns the key itself, even if both share a temporary folder.
        QCOMPARE(here->isRunning(), sameRuntime);
        // Either this process serves the key here, or the message reaches the owner.
        QVERIFY(AppChannel::IsRunning(m_key));
        if (sameRuntime) {
            QVERIFY(here->sendMessage(QStringLiteral("app_show")));
            QVERIFY(waitForLine(owner, "message:app_show"));
        } else {
            // Two owners of the same key exist now. A message sent without a folder must arrive
            // here, and the helper must still answer in its own folder.
            QSignalSpy messages(here, &SingleApplication::messageAvailable);
            QVERIFY(AppChannel::SendAppMsg(m_key, QStringLiteral("app_show")));
            QTRY_COMPARE(messages.count(), 1);
            // The other session's owner still serves its own.
            QVERIFY(AppChannel::IsRunning(m_key, otherRuntime));
        }
        SingleApplication::destroyInstance();
        // Addressed to the helper's runtime folder, or it would not be found from here when the
        // sessions differ. Exit code 0 then shows that it ended by the message and was not killed.
        QVERIFY(AppChannel::SendAppMsg(m_key, QStringLiteral("app_exit"), sameRuntime ? QString() : otherRuntime));
        QVERIFY(owner.waitForFinished(VX::Test::scaledTimeout(10000)));
        QCOMPARE(owner.exitCode(), 0);
    }

    void messagesStopAtTheFirstZeroAndLongOnesAreRefused()
    {
        SingleApplication* first = SingleApplication::createInstance(m_key);
        QSignalSpy messages(first, &SingleApplication::messageAvailable);
        // The text is cut at the zero character, so the receiver sees app_show without the tail.
        QVERIFY(AppChannel::SendAppMsg(m_key, QStringLiteral("app_show") + QChar(0) + QStringLiteral("tail")));
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("app_show"));

        QLocalSocket flood;
        flood.connectToServer(SingleApplication::serverName(m_key));
        QVERIFY(flood.waitForConnected(1000));
        // Far longer than a real message. The server must close the connection instead of
        // collecting the bytes, and must not pass on a shortened text.
        flood.write(QByteArray(100000, 'a'));
        flood.waitForBytesWritten(1000);
        QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);
        // Gives a wrongly accepted message time to arrive; without the pause the unchanged count
        // would prove little.
        QTest::qWait(50);
        QCOMPARE(messages.count(), 1);

        // A silent peer is dropped and the server keeps working.
        QLocalSocket silent;
        silent.connectToServer(SingleApplication::serverName(m_key));
        QVERIFY(silent.waitForConnected(1000));
        // The peer sends nothing, so it is the server that has to end the connection, within five
        // seconds. The message after it shows that neither bad peer has blocked the way for
        // others.
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 5000);
        QVERIFY(AppChannel::SendAppMsg(m_key, QStringLiteral("app_show")));
        QTRY_COMPARE(messages.count(), 2);
    }
};

VX_TEST_CORE_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
