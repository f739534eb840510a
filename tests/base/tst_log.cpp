/*
 * Tests for the log writer, which queues records and writes them to a file from its own thread,
 * and for the upload records and uploader process tied to it. Most tests start a log through
 * startLog(), feed it by LogMsg(), LogPrintf(), Qt's messages or the front end, and call Stop() to
 * drain the queue before they read the file back. init() deletes the log folder first, so files
 * and records can be counted from nothing. What happens at process exit and in debug mode is
 * tested in a helper process.
 */
#include "testpaths.h"
#include "base/constants.h"
#include "base/log.h"
#include "base/logfront.h"
#include "base/loguploadrecord.h"

#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QThread>

#include <atomic>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using VX::Log;

namespace {
// Not owned. It is set before the sink is installed, and the sink is removed before the log it
// points to is stopped.
Log* g_sinkTarget = nullptr;

// Stands in for the program's own sink: front-end records go to the writer under test.
void forwardToLog(int level, const char* utf8Line)
{
    // Levels above 3 are lowered to 3, so such front-end records are written with the error tag,
    // whereas LogPrintf(4, ...) writes a line without a tag.
    if (g_sinkTarget)
        g_sinkTarget->LogMsg(static_cast<VX::LogLevel>(level > 3 ? 3 : level), QString::fromUtf8(utf8Line));
}

// Gives empty bytes when the file cannot be opened, and leaves it to the caller's own check to
// fail.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The descriptors of this process open on the file at path (not on an unlinked one).
QList<int> descriptorsOf(const QString& path)
{
    // The kernel's links hold resolved paths, so the wanted path is resolved too before the
    // comparison.
    const QByteArray wanted = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    QList<int> found;
    const long limit = sysconf(_SC_OPEN_MAX);
    // The process limit can be very large, so the scan stops at 65536 in that case.
    for (int fd = 0; fd < limit && fd < 65536; ++fd) {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof(target));
        // readlink() adds no terminating NUL, so the returned length marks the end. The link of an
        // unlinked file has a suffix after the path and therefore does not match.
        if (n > 0 && QByteArray(target, int(n)) == wanted)
            found << fd;
    }
    return found;
}

void makeFileAged(const QString& path, int days)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    // The byte has to be out of the buffer before the time is set. Written later, on close, it
    // would turn the modification time back to now.
    file.flush();
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
    file.close();
}
} // namespace

class TestLog : public QObject {
    Q_OBJECT

private:
    // The default log folder, set and emptied by init() and created again by whatever first needs
    // it.
    QString m_folder;

    // A file limit of 0 keeps the default.
    std::unique_ptr<Log> startLog(qint64 maxFileSize = 0)
    {
        // The prefix, the uploader path and the limit are set before Init(), which opens the file.
        // The uploader path names a file that does not exist, so these tests start no process.
        auto log = std::make_unique<Log>();
        log->SetFilePrefix(QStringLiteral("Classroom"));
        log->SetUploaderPath(m_folder + QStringLiteral("/no-uploader"));
        if (maxFileSize > 0)
            log->SetMaxFileSize(maxFileSize);
        log->Init();
        return log;
    }

    // An executable shell script in the test folder that runs `line`; empty when it cannot be made.
    QString writeFakeUploader(const QByteArray& line)
    {
        const QString script = m_folder + QStringLiteral("/fake-uploader");
        QFile file(script);
        if (!QDir().mkpath(m_folder) || !file.open(QIODevice::WriteOnly))
            return QString();
        file.write("#!/bin/sh\n" + line + "\n");
        // Closed so that the whole script is on disk before it is made executable and run.
        file.close();
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return QString();
        return script;
    }

private slots:
    void init()
    {
        m_folder = Log::DefaultLogFolder();
        // Leftovers of an earlier test would upset the counts of files and records. Tests that put
        // files here before starting a log have to create the folder again.
        QDir(m_folder).removeRecursively();
        VX::setLogSink(nullptr);
        g_sinkTarget = nullptr;
    }

    void cleanup()
    {
        VX::setLogSink(nullptr);
        g_sinkTarget = nullptr;
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        const QString stamp = QStringLiteral("2021-11-02 20:44:05.007");
        QTest::newRow("debug") << 0 << stamp + "[DEBUG]:text\r\n";
        QTest::newRow("info") << 1 << stamp + "[INFO]:text\r\n";
        QTest::newRow("warning") << 2 << stamp + "[WARNING]:text\r\n";
        QTest::newRow("error") << 3 << stamp + "[ERROR]:text\r\n";
        // Levels outside 0 to 3 are written without a tag, leaving the colon right after the time
        // stamp.
        QTest::newRow("above error has no tag") << 4 << stamp + ":text\r\n";
        QTest::newRow("negative has no tag") << -1 << stamp + ":text\r\n";
    }

    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, expected);
        // Seconds and milliseconds below their full width show the padding: 5 becomes 05 and 7
        // becomes 007.
        const QDateTime time(QDate(2021, 11, 2), QTime(20, 44, 5, 7));
        QCOMPARE(Log::FormatLine(level, QStringLiteral("text"), time), expected);
    }

    void writesNamedFileWithoutDebugLines()
    {
        const QDateTime before = QDateTime::currentDateTime();
        auto log = startLog();
        const QString path = log->FilePath();
        const QRegularExpression name(QStringLiteral(
            "^Classroom_(\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{3})\\.txt$"));
        const auto match = name.match(QFileInfo(path).fileName());
        QVERIFY2(match.hasMatch(), qPrintable(path));
        // The time in the file name is parsed back and has to lie within five seconds of the time
        // taken before the start.
        const QDateTime opened =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz"));
        QVERIFY(qAbs(opened.msecsTo(before)) < 5000);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath());

        // Debug lines are refused at the call, and LogMsg() says so by returning false.
        QVERIFY(!log->LogMsg(VX::LogDebug, QStringLiteral("debug line")));
        log->LogMsg(VX::LogInfo, QStringLiteral("info line"));
        log->LogMsg(VX::LogError, QStringLiteral("error line \u4e2d"));
        // Level 4 gives the form without a tag, so the pattern below expects the colon right
        // behind the milliseconds.
        log->LogPrintf(4, "printf %d %s", 42, "done");
        // While a log runs, Qt's messages go into its file too, with the source file and line in
        // front of the text.
        qWarning("qt warning %d", 7);
        qCritical("qt critical");
        // Stop() writes what is still queued, so the file is complete when it is read.
        log->Stop();

        const QByteArray content = readAll(path);
        QVERIFY(!content.contains("debug line"));
        // The file is UTF-8 without a byte order mark.
        QVERIFY(!content.startsWith("\xEF\xBB\xBF"));
        const QRegularExpression info(QStringLiteral(
            "(^|\\n)\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\[INFO\\]:info line\\r\\n"));
        QVERIFY2(info.match(QString::fromUtf8(content)).hasMatch(), content.constData());
        QVERIFY(content.contains(QStringLiteral("[ERROR]:error line \u4e2d\r\n").toUtf8()));
        QVERIFY(QRegularExpression(QStringLiteral("\\.\\d{3}:printf 42 done\\r\\n"))
                    .match(QString::fromUtf8(content)).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("\\[WARNING\\]:File:\\(.*\\) Line:\\(\\d+\\)  qt warning 7\\r\\n"))
                    .match(QString::fromUtf8(content)).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("\\[ERROR\\]:File:\\(.*\\) Line:\\(\\d+\\)  qt critical\\r\\n"))
                    .match(QString::fromUtf8(content)).hasMatch());
        QVERIFY(content.contains(" version:"));
        // Routine facts of the start are not errors.
        QVERIFY(QRegularExpression(QStringLiteral("\\[INFO\\]:File:\\(.*\\) Line:\\(\\d+\\)   version:"))
                    .match(QString::fromUtf8(content)).hasMatch());
    }

    void frontEndRecordsReachTheFile()
    {
        auto log = startLog();
        g_sinkTarget = log.get();
        VX::setLogFlags(61);
        VX::setLogSink(&forwardToLog);
        const int ret = 5;
        // The macro writes the variable's name with its value, so ret becomes "ret=5" behind the
        // text.
        VXLOG_INFO("Start log process", ret);
        VXLOG_DEBUG("never written");
        // The sink is removed before the log stops, so no front-end record is sent to a log on its
        // way out.
        VX::setLogSink(nullptr);
        VX::setLogFlags(63);
        log->Stop();
        const QString content = QString::fromUtf8(readAll(log->FilePath()));
        QVERIFY(QRegularExpression(QStringLiteral("\\[INFO\\]:\\[F:[^\\]]*tst_log.cpp\\]  \\[LN:\\d+\\]  "
                                                  "\\[LV:LOG_LEVEL_INFO\\]  \\[FUN:[^\\]]*\\]  \\[TID:\\d+\\]  "
                                                  "\\[C:Start log process:ret=5\\]\\r\\n"))
                    .match(content).hasMatch());
        QVERIFY(!content.contains(QStringLiteral("never written")));
    }

    void printfIsCutAtItsBuffer()
    {
        auto log = startLog();
        const QByteArray longText(10000, 'a');
        log->LogPrintf(1, "%s", longText.constData());
        log->Stop();
        const QByteArray content = readAll(log->FilePath());
        const int start = content.indexOf("[INFO]:aaaa");
        QVERIFY(start >= 0);
        const int end = content.indexOf("\r\n", start);
        // "[INFO]:" is 7 characters long, so the count starts behind it. Of the 10000 characters
        // 4095 remain, as many as fit a buffer of 4096 with its closing NUL. That is below the
        // 4096 at which a line gets its "more characters" note, so none is added.
        QCOMPARE(end - (start + 7), 4095);
    }

    void linesAreBoundedAndPhonesMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("account") << QStringLiteral("user_account=13800000000,uid=7")
                                 << QStringLiteral("user_account=***,uid=7");
        QTest::newRow("in JSON") << QStringLiteral("{\"phone\":\"13912345678\"}") << QStringLiteral("{\"phone\":\"***\"}");
        QTest::newRow("two") << QStringLiteral("13800000001 to 15000000002.") << QStringLiteral("*** to ***.");
        // A phone number is masked only when it stands alone. The order number starts with
        // 13800000000, which would match, but more digits follow, so all 19 digits stay.
        QTest::newRow("longer number kept") << QStringLiteral("ms=1765702334123 order=1380000000020240506")
                                            << QStringLiteral("ms=1765702334123 order=1380000000020240506");
        QTest::newRow("not a mobile prefix") << QStringLiteral("id 12000000000") << QStringLiteral("id 12000000000");
        // The first 4096 characters are kept and the rest is counted: 5000 - 4096 = 904.
        QTest::newRow("long line cut") << QString(5000, QLatin1Char('b'))
                                       << QString(4096, QLatin1Char('b')) + QStringLiteral("...(904 more characters)");
    }

    void linesAreBoundedAndPhonesMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        auto log = startLog();
        log->LogMsg(VX::LogInfo, text);
        // The same text is sent through Qt as well, to show that the masking covers both ways into
        // the file.
        qInfo("%s", qPrintable(text));
        log->Stop();
        const QString content = QString::fromUtf8(readAll(log->FilePath()));
        QVERIFY2(content.contains(QStringLiteral("[INFO]:") + written + QStringLiteral("\r\n")), qPrintable(content));
        // Qt's messages too (the short ones end as they began).
        if (text.size() < 100)
            QVERIFY(content.contains(QStringLiteral("  ") + written + QStringLiteral("\r\n")));
        // A text that was masked or cut must not appear whole anywhere in the file, whichever way
        // it came.
        if (written != text)
            QVERIFY(!content.contains(text));
    }

    // One logged text is one line of the file, whichever way it comes: no forged lines, no NUL.
    void controlCharactersStayOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
        // Unescaped, the CR LF would start a second line that looks like a genuine error record
        // with its own time stamp.
        QTest::newRow("forged line") << QStringLiteral("ok\r\n2026-12-15 10:00:00.000[ERROR]:forged")
                                     << QStringLiteral("ok\\r\\n2026-12-15 10:00:00.000[ERROR]:forged");
        QTest::newRow("NUL") << QStringLiteral("x") + QChar(0) + QStringLiteral("y") << QStringLiteral("x\\x00y");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
        QTest::newRow("escape, DEL, C1 line break") << QStringLiteral("\x1b[31m\x7f\u0085")
                                                    << QStringLiteral("\\x1b[31m\\x7f\\x85");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
        // Backslashes are not doubled, so the escaping cannot be undone: a \n in the file may be
        // an escaped line feed or two characters of the text.
        QTest::newRow("backslashes as they are") << QStringLiteral("C:\\dir\\n") << QStringLiteral("C:\\dir\\n");
    }

    void controlCharactersStayOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        auto log = startLog();
        log->LogMsg(VX::LogInfo, text);
        // Streamed, because passing the text through "%s" would end it at the NUL. noquote() keeps
        // QDebug from adding quotes and escapes of its own.
        qInfo().noquote() << text;
        g_sinkTarget = log.get();
        VX::setLogSink(&forwardToLog);
        VXLOG_INFO(text);
        VX::setLogSink(nullptr);
        log->Stop();
        const QByteArray content = readAll(log->FilePath());
        QVERIFY(!content.contains('\0'));
        const QString lines = QString::fromUtf8(content);
        // The three checks tell the ways apart by what precedes the text: the tag for LogMsg(),
        // two blanks for Qt's message and "[C:" for the front end.
        QVERIFY2(lines.contains(QStringLiteral("[INFO]:") + written + QStringLiteral("\r\n")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("  ") + written + QStringLiteral("\r\n")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("[C:") + written + QStringLiteral("]\r\n")), qPrintable(lines));
        // Every line is a whole record that begins with its time stamp.
        const QRegularExpression record(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}[^\\r\\n]*\\r$"));
        const QStringList each = lines.split(QLatin1Char('\n'));
        // The file ends in a line feed, so the last piece of the split is empty and the loop below
        // leaves it out.
        QCOMPARE(each.last(), QString());
        for (int i = 0; i + 1 < each.size(); ++i)
            QVERIFY2(record.match(each.at(i)).hasMatch(), qPrintable(each.at(i)));
    }

    // Records that come after the log has stopped, from threads and from destructors of
    // statics made before and after the log, are dropped: the process ends normally.
    void recordsAfterTheLogAreDropped()
    {
        // Run in a process of its own, because what is tested happens while statics are destroyed
        // after main().
        QProcess helper;
        helper.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("exit-logging")});
        QVERIFY(helper.waitForFinished(30000));
        const QString out = QString::fromUtf8(helper.readAllStandardOutput());
        const QString err = QString::fromUtf8(helper.readAllStandardError());
        // A crash during exit shows here, before the exit code is looked at.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QVERIFY2(helper.exitCode() == 0, qPrintable(err));
        // The helper prints the path of its log behind "log:", and everything after that mark is
        // taken.
        const QString path = out.section(QStringLiteral("log:"), 1).trimmed();
        const QByteArray content = readAll(path);
        QVERIFY2(content.contains("C:running") && content.contains("C:from a thread"), content.constData());
        QVERIFY(!content.contains("static ends"));
    }

    void oldLogsAndDumpsArePruned_data()
    {
        QTest::addColumn<bool>("deferred");
        QTest::newRow("uploader at start") << false;
        // The folder's scan waits for the records, as the uploader does.
        QTest::newRow("deferred uploader") << true;
    }

    void oldLogsAndDumpsArePruned()
    {
        QFETCH(bool, deferred);
        QVERIFY(QDir().mkpath(m_folder));
        // The limit lies between seven and eight days: files eight days old go and those of seven
        // days stay. The age alone does not decide, as the 30-day-old .ini file stays as well.
        makeFileAged(m_folder + "/old.txt", 8);
        makeFileAged(m_folder + "/old.dmp", 8);
        makeFileAged(m_folder + "/week.txt", 7);
        makeFileAged(m_folder + "/week.dmp", 7);
        makeFileAged(m_folder + "/old.ini", 30);
        makeFileAged(m_folder + "/new.txt", 0);
        std::unique_ptr<Log> log;
        if (deferred) {
            log = std::make_unique<Log>();
            log->SetFilePrefix(QStringLiteral("Classroom"));
            log->SetUploaderPath(m_folder + QStringLiteral("/no-uploader"));
            QVERIFY(log->Init(Log::UploaderStart::Later));
            // With the uploader deferred, Init() has to leave the folder unscanned.
            QVERIFY(QFile::exists(m_folder + "/old.txt"));
            // The uploader does not exist, so the call returns false, but the folder is scanned
            // all the same.
            QVERIFY(!log->StartUploadProcOnce());
        } else {
            log = startLog();
        }
        // Checked before Stop(), so the pruning cannot be left to the end of the run.
        QVERIFY(!QFile::exists(m_folder + "/old.txt"));
        log->Stop();
        QVERIFY(!QFile::exists(m_folder + "/old.txt"));
        QVERIFY(!QFile::exists(m_folder + "/old.dmp"));
        QVERIFY(QFile::exists(m_folder + "/week.txt"));
        QVERIFY(QFile::exists(m_folder + "/week.dmp"));
        QVERIFY(QFile::exists(m_folder + "/old.ini"));
        QVERIFY(QFile::exists(m_folder + "/new.txt"));
    }

    void fileStartsOverAtItsLimit()
    {
        auto log = startLog(2000);
        // A line takes 82 bytes: 23 for the time stamp, 7 for the tag, 50 for the text and 2 for
        // CR LF. 200 lines make 16400 bytes, so the limit of 2000 is passed several times.
        for (int i = 0; i < 200; ++i)
            log->LogMsg(VX::LogInfo, QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(40, 'z'));
        log->Stop();
        const QByteArray content = readAll(log->FilePath());
        const int lineSize = Log::FormatLine(1, QStringLiteral("line 0000 ") + QString(40, 'z'), QDateTime::currentDateTime()).size();
        QVERIFY(content.size() > 0);
        // The file may run over its limit by less than one line, here to below 2082 bytes.
        QVERIFY(content.size() < 2000 + lineSize);
        QVERIFY(content.contains("line 0199 "));
        // Starting over discards what was written before, so the newest line is there and the
        // oldest is gone.
        QVERIFY(!content.contains("line 0000 "));
        QVERIFY(content.endsWith("\r\n"));
        // Every line in the file is whole.
        const QList<QByteArray> lines = content.split('\n');
        // The records written at the start are gone too, so each remaining line has to be one of
        // this test's, with its beginning intact.
        for (int i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith('\r') && lines[i].contains("[INFO]:line "), lines[i].constData());
    }

    // The crash path may write to the published descriptor at any moment: on a restart the
    // new file is open before the old one closes, so the number never names a closed file.
    void restartOpensTheNewFileBeforeClosingTheOld()
    {
        // The small limit brings a restart after a few lines, as each one takes close to 140
        // bytes.
        auto log = startLog(400);
        const QString path = log->FilePath();
        log->LogMsg(VX::LogInfo, QStringLiteral("first ") + QString(100, 'a'));
        // The writer works on its own thread, so the test waits until the line has reached the
        // file.
        QTRY_VERIFY(readAll(path).contains("first "));
        const QList<int> before = descriptorsOf(path);
        // Exactly one descriptor is open on the file, and its number is the one to compare later.
        QCOMPARE(before.size(), 1);

        // Every free number below the log's is taken, so a file opened after the old one
        // closed would get the old number back.
        std::vector<int> fillers;
        int fd = -1;
        // open() returns the lowest free number. The loop ends with the first number above the
        // log's, by which time the lower ones are taken.
        while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < before.first())
            fillers.push_back(fd);
        // The number above the log's is given back, which leaves it free for the new file.
        QVERIFY(fd > before.first());
        ::close(fd);

        // One line at a time until exactly one restart has happened: a second restart could
        // take the old file's number again once it was closed.
        for (int i = 0; i < 20 && readAll(path).contains("first "); ++i) {
            const QString next = QStringLiteral("next %1 ").arg(i);
            log->LogMsg(VX::LogInfo, next + QString(100, 'b'));
            // Waiting for each line keeps the writer from working through several lines, and
            // possibly a second restart, before the test looks again.
            QTRY_VERIFY(readAll(path).contains(next.toUtf8()));
        }
        QVERIFY(!readAll(path).contains("first "));
        // Taken while the fillers are still open. A single result shows that the old descriptor
        // has been closed by now.
        const QList<int> after = descriptorsOf(path);
        for (const int filler : fillers)
            ::close(filler);
        QCOMPARE(after.size(), 1);
        // An equal number would mean that the old file was closed before the new one was opened.
        QVERIFY(after.first() != before.first());

        // The crash line lands in the new file.
        const QByteArray dump = QFile::encodeName(m_folder + QStringLiteral("/crash.dmp"));
        // The handler is static and is called while the log still runs, so its line goes straight
        // to the file beside the writer's thread.
        Log::OnCrashHandler("", dump.constData());
        QVERIFY(readAll(path).contains("!!!Crash happens, file:" + dump));
        log->Stop();
    }

    void stopDrainsTheQueueWhileOthersLog()
    {
        // The default limit applies here. A restart would throw away the first lines and break the
        // runs that are counted from #0.
        auto log = startLog();
        const int threads = 4;
        std::atomic<bool> go{true};
        // Sized once, because atomics can be neither copied nor moved. Each worker writes to its
        // own element.
        std::vector<std::atomic<int>> accepted(threads);
        // Standard threads: their join is what the thread sanitizer follows.
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&log, &go, &accepted, t] {
                for (int i = 0; go.load(); ++i) {
                    // The number after the last accepted line is stored, so it is also a count:
                    // with #41 as the last one accepted, 42 is kept.
                    if (log->LogMsg(VX::LogInfo, QStringLiteral("T%1 #%2").arg(t).arg(i)))
                        accepted[size_t(t)].store(i + 1);
                }
            });
        }
        QThread::msleep(200);
        QElapsedTimer timer;
        timer.start();
        // The workers go on logging during the call, so Stop() has to come to an end although new
        // lines keep being offered.
        log->Stop();
        const qint64 stopMs = timer.elapsed();
        // The results are taken now but checked after the joins. A failed check returns from the
        // test, and destroying a thread that was not joined ends the process.
        const bool stillRunning = log->isRunning();
        go = false;
        for (std::thread& worker : workers)
            worker.join();
        QVERIFY(stopMs < 10000);
        QVERIFY(!stillRunning);

        // Each thread's lines are an unbroken run from #0 to its last accepted line.
        const QList<QByteArray> lines = readAll(log->FilePath()).split('\n');
        // The number expected next for each worker, which at the end is the count of its lines in
        // the file.
        std::vector<int> next(threads, 0);
        // A single digit names the worker, so the pattern serves up to ten of them. Other lines,
        // such as those of the start, do not match and are skipped.
        const QRegularExpression pattern(QStringLiteral("\\[INFO\\]:T(\\d) #(\\d+)\\r$"));
        for (const QByteArray& line : lines) {
            const auto match = pattern.match(QString::fromUtf8(line));
            if (!match.hasMatch())
                continue;
            const int t = match.captured(1).toInt();
            // A gap, a repeat or a swapped pair of one worker's lines fails here. The order
            // between workers is left open.
            QCOMPARE(match.captured(2).toInt(), next[t]);
            ++next[t];
        }
        for (int t = 0; t < threads; ++t) {
            QVERIFY(next[t] > 0);
            // Lines that were accepted have been written, and lines that were refused have not.
            QCOMPARE(next[t], accepted[size_t(t)].load());
        }
        // After Stop nothing more is written.
        const qint64 size = QFileInfo(log->FilePath()).size();
        QVERIFY(!log->LogMsg(VX::LogError, QStringLiteral("late")));
        QCOMPARE(QFileInfo(log->FilePath()).size(), size);
    }

    void currentLogBecomesReadyAtStop()
    {
        auto log = startLog();
        log->SetUserInfo(12, QStringLiteral("13800000000"), QStringLiteral("Han Meimei"));
        log->SetLogOrderId(QStringLiteral("order-1"));
        QVector<VX::LogUploadRecord::UploadRecord> records;
        QVERIFY(log->UploadRecords()->GetRecord(records));
        // The running log is recorded once the user is known, and its flag stays 0 while it is
        // being written.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].filePath, log->FilePath());
        QCOMPARE(records[0].flag, 0);
        QCOMPARE(records[0].v1, QStringLiteral("order-1"));
        QCOMPARE(records[0].logType, QStringLiteral("4"));

        log->LogMsg(VX::LogInfo, QStringLiteral("copied line"));
        log->UploadLogFile();
        // The copy's name is the log's with "_u" before the extension: the last 4 characters,
        // ".txt", are cut off and "_u.txt" is added.
        const QString copy = log->FilePath().left(log->FilePath().size() - 4) + QStringLiteral("_u.txt");
        // Read at once, without waiting, so the line logged just before has to be in the copy when
        // UploadLogFile() returns.
        QVERIFY(readAll(copy).contains("copied line"));
        records.clear();
        QVERIFY(log->UploadRecords()->GetRecord(records));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1].filePath, copy);
        // The copy is finished and therefore ready at once, while the log itself stays pending
        // until Stop().
        QCOMPARE(records[1].flag, 1);
        QCOMPARE(records[1].fileName, QFileInfo(copy).fileName());
        log->Stop();

        // A second reader sees what was stored, which shows that the new flag was saved and not
        // just held by the log.
        VX::LogUploadRecord reader;
        QVERIFY(reader.Init());
        records.clear();
        QVERIFY(reader.GetRecord(records));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].flag, 1);
    }

    void pendingLogsOfEarlierRunsBecomeReady()
    {
        QVERIFY(QDir().mkpath(m_folder));
        {
            // The block ends the earlier run's access to the records before the log opens them
            // itself.
            VX::LogUploadRecord earlier;
            QVERIFY(earlier.Init());
            earlier.SetUserInfo(1, QStringLiteral("a"), QStringLiteral("b"));
            QVERIFY(earlier.AddLogFile(m_folder + "/Classroom_old.txt", 4, 0, QString()));
        }
        auto log = startLog();
        QVector<VX::LogUploadRecord::UploadRecord> records;
        QVERIFY(log->UploadRecords()->GetRecord(records));
        // Just the earlier run's log is listed. This log has no user information yet, so it has no
        // record of its own.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].flag, 1);
        log->Stop();
    }

    // With the uploader deferred, Init leaves the upload records (a SQLite file) closed; the
    // first of the calls that need them opens them and does what Init used to: an earlier
    // run's pending log becomes ready, and the call itself is recorded.
    void deferredStartOpensTheRecordsOnFirstNeed_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("uploader start") << QStringLiteral("uploader");
        QTest::newRow("sign-in") << QStringLiteral("user");
        QTest::newRow("order id") << QStringLiteral("order");
        QTest::newRow("stop") << QStringLiteral("stop");
    }

    void deferredStartOpensTheRecordsOnFirstNeed()
    {
        QFETCH(QString, trigger);
        QVERIFY(QDir().mkpath(m_folder));
        const QString earlierLog = m_folder + QStringLiteral("/Classroom_earlier.txt");
        {
            VX::LogUploadRecord earlier;
            QVERIFY(earlier.Init());
            earlier.SetUserInfo(1, QStringLiteral("a"), QStringLiteral("b"));
            QVERIFY(earlier.AddLogFile(earlierLog, 4, VX::LogUploadRecord::FlagPending, QString()));
        }
        // The block above has to have removed its connection, otherwise the check after Init()
        // would prove nothing.
        QVERIFY(!QSqlDatabase::contains(VX::LogUploadConnectionName));

        auto log = std::make_unique<Log>();
        log->SetFilePrefix(QStringLiteral("Classroom"));
        log->SetUploaderPath(m_folder + QStringLiteral("/no-uploader"));
        QVERIFY(log->Init(Log::UploaderStart::Later));
        // Writing to the log file does not need the records, so the connection is still absent
        // after this line.
        log->LogMsg(VX::LogError, QStringLiteral("written before the records"));
        QVERIFY(!QSqlDatabase::contains(VX::LogUploadConnectionName));

        // The uploader's path is missing, so the start fails, but the records are opened before
        // that and the earlier log is made ready.
        if (trigger == QLatin1String("uploader"))
            QVERIFY(!log->StartUploadProcOnce());
        else if (trigger == QLatin1String("user"))
            log->SetUserInfo(7, QStringLiteral("13800000007"), QStringLiteral("Li Lei"));
        else if (trigger == QLatin1String("order"))
            log->SetLogOrderId(QStringLiteral("order-7"));
        else
            log->Stop();

        QVector<VX::LogUploadRecord::UploadRecord> records;
        if (trigger == QLatin1String("stop")) {
            // After Stop() the stored records are read through an object of their own and not
            // through the log.
            VX::LogUploadRecord reader;
            QVERIFY(reader.Init());
            QVERIFY(reader.GetRecord(records));
        } else {
            QVERIFY(QSqlDatabase::contains(VX::LogUploadConnectionName));
            QVERIFY(log->UploadRecords()->GetRecord(records));
        }
        QVERIFY(!records.isEmpty());
        QCOMPARE(records[0].filePath, earlierLog);
        QCOMPARE(records[0].flag, int(VX::LogUploadRecord::FlagReady));
        // Signing in also records the running log, behind the earlier one and still pending.
        if (trigger == QLatin1String("user")) {
            QCOMPARE(records.size(), 2);
            QCOMPARE(records[1].filePath, log->FilePath());
            QCOMPARE(records[1].flag, int(VX::LogUploadRecord::FlagPending));
        }
        // In the "stop" row this is the second call, which has to be harmless.
        log->Stop();
        // The line logged while the records were still closed has reached the file.
        QVERIFY(readAll(log->FilePath()).contains("written before the records"));
    }

    void debugModeWritesNothingToDisk()
    {
        QProcess helper;
        // Debug mode is switched on by a command line argument, so it needs a process of its own.
        helper.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("debug-log"), QStringLiteral("-debug")});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), 0);
        const QString out = QString::fromUtf8(helper.readAllStandardOutput());
        const QString err = QString::fromUtf8(helper.readAllStandardError());
        // The log reports debug mode, an empty file path and no upload records.
        QVERIFY2(out.contains(QStringLiteral("debug:1 path: records:0")), qPrintable(out));
        // Debug lines, which a log file leaves out, do appear on standard error here.
        QVERIFY2(QRegularExpression(QStringLiteral("\\[DEBUG\\]:debug level line")).match(err).hasMatch(), qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("[INFO]:info level line")));
        // init() has emptied the folder, so a text file in it could come only from the helper.
        const QStringList logs = QDir(m_folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
        QVERIFY2(logs.isEmpty(), qPrintable(logs.join(',')));
    }

    void startsTheUploaderByPath()
    {
        const QString marker = m_folder + QStringLiteral("/uploader-ran");
        // The path is put in single quotes so that the shell takes it as one word even with blanks
        // in it.
        const QString script = writeFakeUploader("touch '" + QFile::encodeName(marker) + "'");
        QVERIFY(!script.isEmpty());

        Log log;
        log.SetUploaderPath(script);
        // Starting the uploader needs nothing but its path, so this log is not initialised.
        QVERIFY(log.StartUploadProc());
        // The script runs in a process of its own, so its marker may appear some time after the
        // call has returned.
        QTRY_VERIFY(QFile::exists(marker));
        log.SetUploaderPath(m_folder + QStringLiteral("/missing"));
        QVERIFY(!log.StartUploadProc());
    }

    // A start that defers the uploader runs it once, on the first of its later calls; a failed
    // start is tried again.
    void startsADeferredUploaderOnce()
    {
        const QString runs = m_folder + QStringLiteral("/uploader-runs");
        // Each run appends one line, so the number of line feeds is the number of runs.
        const QString script = writeFakeUploader("echo run >> '" + QFile::encodeName(runs) + "'");
        QVERIFY(!script.isEmpty());
        auto runCount = [&runs] {
            QFile counted(runs);
            // Before the first run the file does not exist, which counts as 0.
            return counted.open(QIODevice::ReadOnly) ? counted.readAll().count('\n') : 0;
        };

        Log log;
        log.SetFilePrefix(QStringLiteral("Classroom"));
        log.SetUploaderPath(m_folder + QStringLiteral("/missing"));
        QVERIFY(log.Init(Log::UploaderStart::Later));
        // The failed start does not use up the one start, so the call after the path is corrected
        // still runs the script.
        QVERIFY(!log.StartUploadProcOnce());
        log.SetUploaderPath(script);
        // Nothing ran at Init or on the failed call.
        QCOMPARE(runCount(), 0);
        QVERIFY(log.StartUploadProcOnce());
        QTRY_COMPARE(runCount(), 1);
        // Once the uploader has been started, further calls return true without starting it again.
        QVERIFY(log.StartUploadProcOnce());
        QVERIFY(log.StartUploadProcOnce());
        // Only an unconditional start adds a run now.
        QVERIFY(log.StartUploadProc());
        QTRY_COMPARE(runCount(), 2);
        log.Stop();
    }
};

VX_TEST_CORE_MAIN(TestLog)
#include "tst_log.moc"
