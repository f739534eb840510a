/*
 * Exercises downloads end to end: DownloadHelper asks, GlobalDownloadManager keeps one running
 * DownloadTask per target path, and the HTTP thread of GlobalNetworkManager fetches the body from
 * a local server. The body grows in a file named path + ".tmp" and takes the final name at a
 * successful end, so the tests watch that name for progress and check that a failure removes it
 * and leaves an older file as it was. End signals mostly arrive through this thread's event loop,
 * which is why the tests wait on signal spies. Each test gets a fresh folder, while the server and
 * the HTTP thread are shared.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "kevrin/http/downloadhelper.h"
#include "kevrin/http/downloadtask.h"
#include "kevrin/http/globaldownloadmanager.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <sys/resource.h>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// Builds the bytes the server sends for a script with generatedSize, from the same generatedByte()
// function, so a file can be compared without keeping a copy of the body. The size has to fit an
// int.
QByteArray generated(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = HttpServer::generatedByte(i);
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one, so tests that care about absence ask
    // QFile::exists() as well.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // QVERIFY returns from this helper alone; the calling test goes on, with the failure recorded.
    // The destructor closes the file, so the data is written out before the caller continues.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A body sent in 1000-byte pieces with a pause between them, which gives a test time to act in
// mid-transfer: 60000 bytes at 20 ms make 60 pieces and take about 1.2 s.
HttpScript slowScript(int size, int interval = 20)
{
    HttpScript script;
    script.generatedSize = size;
    script.chunkSize = 1000;
    script.slowIntervalMs = interval;
    return script;
}

} // namespace

class TestDownloadQueue : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Held by pointer so that init() can make a new folder for every test and data row, and
    // cleanup() can delete it with its files.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_dir;
    // Filled by a slot in lastReferenceDroppedAtTheEndIsSafe(). A member, because the slot runs
    // after the block that connects it has ended.
    QString m_seenAtTheEnd;

    QString url(const QString& path) const { return m_server.url(path); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_dir = m_folder->path();
        m_server.clearRequests();
        // Set anew each time because stalledBodyHitsTheInactivityGuard() lowers it and may return
        // at a failed check before it puts the value back.
        VX::DownloadTask::setDefaultInactivityInterval(10000);
    }

    void cleanup() { m_folder.reset(); }

    void cleanupTestCase()
    {
        // The HTTP thread ends before the server stops, so no transfer is left to see its
        // connection break.
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    void fileIsServedAndWritten()
    {
        HttpScript script;
        script.generatedSize = 300000;
        m_server.setReply("/files/a.bin", script);
        const QString path = m_dir + QStringLiteral("/a.bin");
        VX::DownloadHelper helper;
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy progress(&helper, &VX::DownloadHelper::signal_downloadFileProgress);
        helper.DownloadFile(url(QStringLiteral("/files/a.bin")), path);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(succeed.at(0).at(0).toString(), path);
        QCOMPARE(readAll(path), generated(300000));
        // The temporary name is gone because the finished file was moved to its real name.
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        QVERIFY(!progress.isEmpty());
        // Arguments 1 and 2 are the bytes received and the total; in the last report both equal
        // the size of the body.
        QCOMPARE(progress.last().at(1).value<qint64>(), qint64(300000));
        QCOMPARE(progress.last().at(2).value<qint64>(), qint64(300000));

        // Once it ended, the same path downloads anew.
        QVERIFY(VX::GlobalDownloadManager::instance()->download(url(QStringLiteral("/files/a.bin")), path));
        // A second request proves that the manager dropped the ended task; while a task for the
        // path is running, the call would have joined it without a new request.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 2, 5000);
    }

    // The HTTP thread writes the body into the temporary file itself: the file fills while this
    // thread runs no event loop at all.
    void bodyReachesTheFileWithoutTheCallersLoop()
    {
        HttpScript script;
        script.generatedSize = 3000000;
        m_server.setReply("/files/busy.bin", script);
        const QString path = m_dir + QStringLiteral("/busy.bin");
        const auto task = VX::GlobalDownloadManager::instance()->download(url(QStringLiteral("/files/busy.bin")), path);
        QVERIFY(task);
        // Created after the start, yet it cannot miss the end: the signal comes from this thread's
        // event loop, which first runs in done.wait() below.
        QSignalSpy done(task.data(), &VX::DownloadTask::finished);
        QElapsedTimer clock;
        clock.start();
        // A new QFileInfo is built for each look because an existing one caches the size. A file
        // that does not exist yet counts as size 0, so the loop simply goes on.
        while (QFileInfo(path + QStringLiteral(".tmp")).size() < script.generatedSize
               && clock.elapsed() < VX::Test::scaledTimeout(10000))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The whole body still sits under the temporary name, since the move waits until this
        // thread handles events again.
        QCOMPARE(QFileInfo(path + QStringLiteral(".tmp")).size(), script.generatedSize);
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(readAll(path), generated(script.generatedSize));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    // Progress comes at most once an interval while the body arrives, and once more with the
    // final counts before the end.
    void progressComesAtABoundedRate()
    {
        m_server.setReply("/files/paced.bin", slowScript(100000, 5));
        const QString path = m_dir + QStringLiteral("/paced.bin");
        QElapsedTimer clock;
        // Started before the download, so the measured time covers the whole transfer and the
        // bound derived from it is not too tight.
        clock.start();
        const auto task = VX::GlobalDownloadManager::instance()->download(url(QStringLiteral("/files/paced.bin")), path);
        QVERIFY(task);
        QSignalSpy progress(task.data(), &VX::DownloadTask::progressChanged);
        QSignalSpy done(task.data(), &VX::DownloadTask::finished);
        QVERIFY(done.wait(VX::Test::scaledTimeout(10000)));
        const qint64 took = clock.elapsed();
        // One report per full interval, plus room for the final report and for rounding at the
        // edges. Were the interval 100 ms, a transfer of 550 ms would allow 550 / 100 + 3 = 8
        // reports.
        const qint64 most = took / VX::HttpProgressReply::bodyFileProgressIntervalMs + 3;
        // The lower bound asks for a report during the body as well as the final one.
        QVERIFY2(progress.count() >= 2 && progress.count() <= most,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(progress.count()).arg(took)));
        QCOMPARE(progress.last().at(1).value<qint64>(), qint64(100000));
        QCOMPARE(progress.last().at(2).value<qint64>(), qint64(100000));
        QCOMPARE(readAll(path), generated(100000));
    }

    // The connection breaks in the middle of the body: the part written is thrown away, the
    // older file stays, the task reports the transfer's error.
    void brokenConnectionMidBody()
    {
        // A server of its own, because stopping it is how the connection gets broken; m_server has
        // to survive for the tests that follow.
        HttpServer cut;
        QVERIFY(cut.start());
        HttpScript script;
        script.generatedSize = 100000;
        // Sends 30000 of the announced 100000 bytes and then holds still, so the break comes at a
        // known point.
        script.stallAfter = 30000;
        cut.setReply("/files/cut.bin", script);
        const QString path = m_dir + QStringLiteral("/cut.bin");
        writeFile(path, "older copy");
        VX::DownloadHelper helper;
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy progress(&helper, &VX::DownloadHelper::signal_downloadFileProgress);
        helper.DownloadFile(cut.url(QStringLiteral("/files/cut.bin")), path);
        // Waits until the whole first part has been reported, so the size check below has an exact
        // value and the break surely falls inside the body.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(1).value<qint64>() == 30000, 5000);
        QCOMPARE(QFileInfo(path + QStringLiteral(".tmp")).size(), qint64(30000));
        cut.stop();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(failed.at(0).at(1).toInt(), 18);  // the body ended short
        QCOMPARE(succeed.count(), 0);
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        QCOMPARE(readAll(path), QByteArray("older copy"));
    }

    // Two helpers and a direct call ask for the same path while its task runs. They share one
    // task, so the server sees one request, and both helpers hear of the success.
    void samePathIsJoinedByTwoHelpers()
    {
        m_server.setReply("/files/shared.bin", slowScript(20000));
        const QString path = m_dir + QStringLiteral("/shared.bin");
        VX::DownloadHelper first;
        VX::DownloadHelper second;
        QSignalSpy firstDone(&first, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy secondDone(&second, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy secondProgress(&second, &VX::DownloadHelper::signal_downloadFileProgress);
        first.DownloadFile(url(QStringLiteral("/files/shared.bin")), path);
        second.DownloadFile(url(QStringLiteral("/files/shared.bin")), path);
        // Joins the task as well and gets a non-null pointer to it, not a refusal.
        const auto running = VX::GlobalDownloadManager::instance()->download(url(QStringLiteral("/files/shared.bin")), path);
        QVERIFY(running);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone.count() == 1 && secondDone.count() == 1, 10000);
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(!secondProgress.isEmpty());
        QCOMPARE(readAll(path), generated(20000));
    }

    // A helper stopping (or going) while another shares its task: the other still gets the
    // whole file, downloaded again; a helper asking again before its own stop came the same.
    void stopOfASharedTask_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the other cancels") << QStringLiteral("cancel");
        QTest::newRow("the other goes") << QStringLiteral("destroy");
        QTest::newRow("asked again after its own stop") << QStringLiteral("again");
    }

    void stopOfASharedTask()
    {
        QFETCH(QString, how);
        m_server.setReply("/files/shared.bin", slowScript(60000));
        const QString path = m_dir + QStringLiteral("/shared.bin");
        const QString from = url(QStringLiteral("/files/shared.bin"));
        auto first = std::make_unique<VX::DownloadHelper>();
        VX::DownloadHelper second;
        QSignalSpy firstStopped(first.get(), &VX::DownloadHelper::signal_downloadFileStopped);
        first->DownloadFile(from, path);
        // The helper that has to end up with the file: the second one when the first cancels or
        // goes, and the first itself when it asks again after its own cancel.
        VX::DownloadHelper* wanting = &second;
        if (how == QLatin1String("again"))
            wanting = first.get();
        else
            second.DownloadFile(from, path);
        // The spies sit on the wanting helper, which should see one success and neither a stop nor
        // an error, although the task it shared was stopped.
        QSignalSpy done(wanting, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy stopped(wanting, &VX::DownloadHelper::signal_downloadFileStopped);
        QSignalSpy failed(wanting, &VX::DownloadHelper::signal_downloadFileNetError);
        // Bytes on the disk mean that the transfer is under way, so the stop hits a running task
        // and not one still waiting to start.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path + QStringLiteral(".tmp")).size() > 0, 5000);
        if (how == QLatin1String("destroy")) {
            first.reset();
        } else {
            first->cancel();
            // Asked again in the same breath, before the event loop has delivered the stop of the
            // first request.
            if (how == QLatin1String("again"))
                first->DownloadFile(from, path);
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(done.at(0).at(0).toString(), path);
        QCOMPARE(readAll(path), generated(60000));
        // One request for the stopped transfer and one for the download that replaced it.
        QCOMPARE(m_server.requestCount(), 2);
        // Leaves time for a late or doubled signal, which the counts below would then show.
        QTest::qWait(100);
        QCOMPARE(stopped.count() + failed.count(), 0);
        QCOMPARE(done.count(), 1);
        if (how == QLatin1String("cancel"))
            QCOMPARE(firstStopped.count(), 1);  // the one that asked hears of its stop
    }

    // Between another's stop reaching it and its download again: a cancel stops it, a new
    // request for the path takes the download's place.
    void betweenStopAndDownloadAgain_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("asked again") << false;
    }

    void betweenStopAndDownloadAgain()
    {
        QFETCH(bool, cancel);
        m_server.setReply("/files/shared.bin", slowScript(60000));
        const QString path = m_dir + QStringLiteral("/shared.bin");
        const QString from = url(QStringLiteral("/files/shared.bin"));
        VX::DownloadHelper first;
        VX::DownloadHelper second;
        first.DownloadFile(from, path);
        second.DownloadFile(from, path);
        QSignalSpy done(&second, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy stopped(&second, &VX::DownloadHelper::signal_downloadFileStopped);
        QSignalSpy failed(&second, &VX::DownloadHelper::signal_downloadFileNetError);
        // A third request for the path returns the running task instead of starting another, which
        // gives the test a handle on its stopped signal.
        const QSharedPointer<VX::DownloadTask> shared = VX::GlobalDownloadManager::instance()->download(from, path);
        QVERIFY(shared);
        // Runs right after the helpers heard of the stop.
        connect(shared.data(), &VX::DownloadTask::stopped, &second, [&second, cancel, from, path] {
            // Slots run in the order they were connected, and the helpers connected theirs in
            // DownloadFile() above. By now the second helper knows that its download was stopped
            // by another, but its repeat has not started.
            if (cancel)
                second.cancel();
            else
                second.DownloadFile(from, path);
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path + QStringLiteral(".tmp")).size() > 0, 5000);
        // The first helper's cancel stops the shared task for both, and that opens the gap under
        // test.
        first.cancel();
        if (cancel) {
            QVERIFY(stopped.wait(VX::Test::scaledTimeout(5000)));
            QCOMPARE(stopped.at(0).at(0).toString(), path);
            // Long enough for a repeat to reach the server if the cancel had failed to call it
            // off; the request count has to stay at 1.
            QTest::qWait(300);
            QCOMPARE(done.count(), 0);
            QCOMPARE(m_server.requestCount(), 1);
            QVERIFY(!QFile::exists(path));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
            QCOMPARE(readAll(path), generated(60000));
            QTest::qWait(300);
            QCOMPARE(done.count(), 1);
            QCOMPARE(stopped.count(), 0);
            // Two and not three: the new request takes the place of the pending repeat instead of
            // running beside it.
            QCOMPARE(m_server.requestCount(), 2);
        }
        QCOMPARE(failed.count(), 0);
    }

    // Stopped by others again and again: a few downloads again, then a failure the owner hears.
    void stoppedByOthersAgainAndAgain()
    {
        // The wanting helper survives three stops with a new download each time and fails at the
        // fourth. That makes four requests: the first one and three repeats.
        m_server.setReply("/files/shared.bin", slowScript(60000));
        const QString path = m_dir + QStringLiteral("/shared.bin");
        const QString from = url(QStringLiteral("/files/shared.bin"));
        VX::DownloadHelper wanting;
        QSignalSpy done(&wanting, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy stopped(&wanting, &VX::DownloadHelper::signal_downloadFileStopped);
        QSignalSpy failed(&wanting, &VX::DownloadHelper::signal_downloadFileNetError);
        wanting.DownloadFile(from, path);
        for (int round = 1; round <= 4; ++round) {
            // The download under way is the wanting helper's round-th.
            QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), round, 5000);
            // The other helper has to join a transfer that is really running; otherwise its cancel
            // would not count as a stop of this round.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path + QStringLiteral(".tmp")).size() > 0, 5000);
            // Lives for one round: it joins the task by path, cancels it and is destroyed before
            // the next repeat is awaited.
            VX::DownloadHelper other;
            other.DownloadFile(from, path);
            other.cancel();
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(failed.at(0).at(0).toString(), path);
        // The helper never cancelled anything itself, so it hears an error with the stop code and
        // not a stopped signal.
        QCOMPARE(failed.at(0).at(1).toInt(), int(VX::DownloadTask::StoppedCode));
        QTest::qWait(300);
        // Checked after a pause, to show that the helper has really given up and no fifth request
        // follows.
        QCOMPARE(m_server.requestCount(), 4);
        QCOMPARE(done.count() + stopped.count(), 0);
        QVERIFY(!QFile::exists(path));
    }

    void notFoundKeepsTheOlderFile_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("older file kept") << true;
        QTest::newRow("no file made") << false;
    }

    void notFoundKeepsTheOlderFile()
    {
        QFETCH(bool, older);
        const QString path = m_dir + QStringLiteral("/missing.bin");
        if (older)
            writeFile(path, "older copy");
        VX::DownloadHelper helper;
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        // No answer is scripted for this path, so the server replies 404, and that HTTP status is
        // passed on as the error code.
        helper.DownloadFile(url(QStringLiteral("/files/missing.bin")), path);
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(failed.at(0).at(0).toString(), path);
        QCOMPARE(failed.at(0).at(1).toInt(), 404);
        QCOMPARE(failed.at(0).at(2).toString(), QStringLiteral("task net error"));
        QCOMPARE(succeed.count(), 0);
        // Neither the error page nor a leftover temporary file stays behind, whether or not an
        // older file exists.
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        if (older)
            QCOMPARE(readAll(path), QByteArray("older copy"));
        else
            QVERIFY(!QFile::exists(path));
    }

    void coverExisted()
    {
        const QString path = m_dir + QStringLiteral("/cover.bin");
        writeFile(path, "older copy");
        m_server.setReply("/files/cover.bin", HttpScript::text(200, "fresh"));
        VX::DownloadHelper helper;
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        // With covering off, a file already at the path counts as the result: success is signalled
        // at once and the network is not used.
        helper.setCoverExisted(false);
        helper.DownloadFile(url(QStringLiteral("/files/cover.bin")), path);
        QCOMPARE(succeed.count(), 1);  // from inside the call
        QCOMPARE(readAll(path), QByteArray("older copy"));
        // Gives a request that should not exist the time to reach the server before the count is
        // read.
        QTest::qWait(100);
        QCOMPARE(m_server.requestCount(), 0);

        helper.setCoverExisted(true);
        helper.DownloadFile(url(QStringLiteral("/files/cover.bin")), path);
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(readAll(path), QByteArray("fresh"));
    }

    void stopLeavesNoTemporaryFile()
    {
        // 200 pieces at 20 ms take about 4 s, so the cancel comes long before the natural end.
        m_server.setReply("/files/big.bin", slowScript(200000));
        const QString path = m_dir + QStringLiteral("/big.bin");
        writeFile(path, "older copy");
        VX::DownloadHelper helper;
        QSignalSpy stopped(&helper, &VX::DownloadHelper::signal_downloadFileStopped);
        QSignalSpy progress(&helper, &VX::DownloadHelper::signal_downloadFileProgress);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        helper.DownloadFile(url(QStringLiteral("/files/big.bin")), path);
        // Stopped in the middle of the body, part of it written.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path + QStringLiteral(".tmp")).size() > 0 && !progress.isEmpty(), 5000);
        helper.cancel();
        QVERIFY(stopped.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(stopped.at(0).at(0).toString(), path);
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        // The partial body went to the temporary file, so the older copy was not touched at any
        // point.
        QCOMPARE(readAll(path), QByteArray("older copy"));
        QTest::qWait(100);
        QCOMPARE(succeed.count() + failed.count(), 0);
        helper.cancel();  // nothing left to stop
    }

    // Tries the limit with a length known in advance and with a chunked body, which carries no
    // length, so that an excess shows up only as the bytes come in. The limit is inclusive: 100000
    // bytes fit a limit of 100000.
    void byteLimit_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("announced beyond the limit") << false << 300000 << false;
        QTest::newRow("unannounced beyond the limit") << true << 300000 << false;
        QTest::newRow("exactly the limit") << false << 100000 << true;
        QTest::newRow("unannounced, exactly the limit") << true << 100000 << true;
    }

    void byteLimit()
    {
        QFETCH(bool, chunked);
        QFETCH(int, size);
        QFETCH(bool, fits);
        HttpScript script;
        // Sent as a fixed body and not through generatedSize, but with the same bytes, so
        // generated() still gives the expected file.
        script.body = generated(size);
        script.chunked = chunked;
        script.chunkSize = 8000;
        m_server.setReply("/files/limited.bin", script);
        const QString path = m_dir + QStringLiteral("/limited.bin");
        writeFile(path, "older copy");
        VX::DownloadHelper helper;
        helper.setByteLimit(100000);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        helper.DownloadFile(url(QStringLiteral("/files/limited.bin")), path);
        // Waits for either end, so a wrong outcome fails at the checks below and not by running
        // into the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(succeed.count() + failed.count(), 1, 10000);
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        if (fits) {
            QCOMPARE(succeed.count(), 1);
            QCOMPARE(readAll(path), generated(size));
            return;
        }
        QCOMPARE(failed.at(0).at(1).toInt(), VX::DownloadTask::TooLargeCode);
        QCOMPARE(readAll(path), QByteArray("older copy"));
        QTest::qWait(50);
        // A refused download reports once, even if more of the body was on its way when the limit
        // was passed.
        QCOMPARE(succeed.count() + failed.count(), 1);
    }

    void stalledBodyHitsTheInactivityGuard()
    {
        HttpScript stall;
        stall.generatedSize = 100000;
        stall.stallAfter = 3000;
        m_server.setReply("/files/stall.bin", stall);
        // Has to be set before the task is created, because the task takes over the default, as
        // the check on its own interval shows.
        VX::DownloadTask::setDefaultInactivityInterval(1500);
        const QString path = m_dir + QStringLiteral("/stall.bin");
        auto task = VX::GlobalDownloadManager::instance()->download(url(QStringLiteral("/files/stall.bin")), path);
        QVERIFY(task);
        QCOMPARE(task->inactivityInterval(), 1500);
        QSignalSpy failed(task.data(), &VX::DownloadTask::taskNetError);
        QSignalSpy finished(task.data(), &VX::DownloadTask::finished);
        QSignalSpy stopped(task.data(), &VX::DownloadTask::stopped);
        QVERIFY(failed.wait(VX::Test::scaledTimeout(10000)));
        // The guard reports code 0, which sets it apart from the HTTP status and the curl codes
        // seen in other failures.
        QCOMPARE(failed.at(0).at(1).toInt(), 0);
        QCOMPARE(failed.at(0).at(2).toString(), QStringLiteral("task net error"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        // The abandoned transfer is stopped and cannot report to the task again.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 5000);
        QTest::qWait(200);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(finished.count() + stopped.count(), 0);
        // The queue forgot it: the path can be downloaded again.
        m_server.setReply("/files/stall.bin", HttpScript::text(200, "done"));
        // Back to the long guard before the second task is made, so a slow machine does not fail
        // the repeat.
        VX::DownloadTask::setDefaultInactivityInterval(10000);
        auto again = VX::GlobalDownloadManager::instance()->download(url(QStringLiteral("/files/stall.bin")), path);
        // A different object shows that the failed task is not handed out again.
        QVERIFY(again != task);
        QSignalSpy done(again.data(), &VX::DownloadTask::finished);
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(readAll(path), QByteArray("done"));
    }

    void missingFolderIsAFileError()
    {
        m_server.setReply("/files/x.bin", HttpScript::text(200, "data"));
        // The temporary file belongs in the same folder, so it cannot be created. The download
        // fails at that point, which is why the server sees no request at all.
        const QString path = m_dir + QStringLiteral("/no/such/folder/x.bin");
        VX::DownloadHelper helper;
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        helper.DownloadFile(url(QStringLiteral("/files/x.bin")), path);
        QCOMPARE(failed.count(), 0);  // reported from the event loop
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(failed.at(0).at(1).toInt(), int(VX::DownloadTask::FileErrorCode));
        QTest::qWait(100);
        QCOMPARE(succeed.count(), 0);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void failedMoveIsAFileError()
    {
        m_server.setReply("/files/blocked", HttpScript::text(200, "data"));
        const QString path = m_dir + QStringLiteral("/blocked");
        // A non-empty folder where the file should go cannot be replaced by it.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        VX::DownloadHelper helper;
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        // The body arrives in full beside the folder, and it is the final move that fails. The
        // temporary file still has to go, and the folder has to stay a folder.
        helper.DownloadFile(url(QStringLiteral("/files/blocked")), path);
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(failed.at(0).at(1).toInt(), int(VX::DownloadTask::FileErrorCode));
        QCOMPARE(succeed.count(), 0);
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        QVERIFY(QFileInfo(path).isDir());
    }

    void failedWriteIsAFileError()
    {
        HttpScript script;
        script.generatedSize = 2000000;
        m_server.setReply("/files/huge.bin", script);
        const QString path = m_dir + QStringLiteral("/huge.bin");
        // Files may not grow past 64 KiB for a moment: writes beyond fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process.
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        // Lowers the soft limit alone. The hard limit stays, so an unprivileged process may raise
        // the value again afterwards.
        limited.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        VX::DownloadHelper helper;
        QSignalSpy failed(&helper, &VX::DownloadHelper::signal_downloadFileNetError);
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        helper.DownloadFile(url(QStringLiteral("/files/huge.bin")), path);
        // The outcome is stored and checked later, because a failing QVERIFY returns at once and
        // the limit holds for the whole process, the following tests included.
        const bool reported = failed.wait(VX::Test::scaledTimeout(10000));
        setrlimit(RLIMIT_FSIZE, &previous);
        QVERIFY(reported);
        QCOMPARE(failed.at(0).at(1).toInt(), int(VX::DownloadTask::FileErrorCode));
        QCOMPARE(succeed.count(), 0);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void taskRegistrationRefusesARunningPath()
    {
        m_server.setReply("/files/slow.bin", slowScript(5000));
        const QString path = m_dir + QStringLiteral("/slow.bin");
        auto* manager = VX::GlobalDownloadManager::instance();
        // Two separate tasks for one path. The manager compares paths and not objects, so the
        // second is refused while the first runs.
        auto first = QSharedPointer<VX::DownloadTask>::create(path, url(QStringLiteral("/files/slow.bin")));
        auto second = QSharedPointer<VX::DownloadTask>::create(path, url(QStringLiteral("/files/slow.bin")));
        QVERIFY(!manager->download(QSharedPointer<VX::DownloadTask>()));
        QVERIFY(manager->download(first));
        QVERIFY(!manager->download(second));
        // Asking by address and path hands back the registered task, even though the caller
        // created it.
        QCOMPARE(manager->download(url(QStringLiteral("/files/slow.bin")), path), first);
        QSignalSpy done(first.data(), &VX::DownloadTask::finished);
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        // The refused task must not have sent a request of its own.
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(first->getUrl().endsWith(QStringLiteral("/files/slow.bin")));
    }

    void lastReferenceDroppedAtTheEndIsSafe()
    {
        m_server.setReply("/files/alone.bin", HttpScript::text(200, "alone"));
        const QString path = m_dir + QStringLiteral("/alone.bin");
        // Declared outside the block, so the helper keeps the task going once the caller's pointer
        // has gone.
        VX::DownloadHelper helper;
        QSignalSpy succeed(&helper, &VX::DownloadHelper::signal_downloadFileSucceed);
        {
            // A task of the caller's own, with a plain deleter; the helper and the queue
            // both let go of it inside its end signal.
            auto task = QSharedPointer<VX::DownloadTask>::create(path, url(QStringLiteral("/files/alone.bin")));
            // The helper and the queue take their own references here, so leaving the block drops
            // the caller's without ending the download.
            helper.DownloadFile(task);
            // Connected last: runs only when the task outlived the slots before it.
            connect(task.data(), &VX::DownloadTask::finished, this,
                    [this, raw = task.data()] { m_seenAtTheEnd = raw->getDownloadFilePath(); });
        }
        // The slot above holds a raw pointer on purpose, as a shared one would keep the task alive
        // and defeat the test. It can read the path only while the task still exists, so
        // m_seenAtTheEnd shows that the object outlived its end signal.
        QVERIFY(succeed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(succeed.count(), 1);
        QCOMPARE(m_seenAtTheEnd, path);
        QCOMPARE(readAll(path), QByteArray("alone"));
        QTest::qWait(50);  // the deferred release runs here
    }
};

// As in any .cpp file that declares a Q_OBJECT class, the moc output has to follow the class
// definition.
VX_TEST_CORE_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
