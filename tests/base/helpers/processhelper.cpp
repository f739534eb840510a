// Child process for the tests of the log writer, crash handler, upload store and single
// instance. The first argument picks what it does.
#include "base/log.h"
#include "base/logfront.h"
#include "base/loguploadrecord.h"
#include "base/singleapplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>

namespace {

bool lineOnDisk(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

void say(const QString& text)
{
    QTextStream out(stdout);
    out << text << '\n';
    out.flush();
}

volatile int* g_nowhere = nullptr;

// The faults here are made on purpose: the sanitizer build must let them reach the signal
// handler under test instead of reporting them itself.
__attribute__((no_sanitize("undefined"))) void crashWith(const QString& how)
{
    if (how == QLatin1String("segv"))
        *g_nowhere = 1;
    else if (how == QLatin1String("abort"))
        abort();
    else if (how == QLatin1String("fpe"))
        raise(SIGFPE);
    else if (how == QLatin1String("fatal"))
        qFatal("fatal message from helper");
}

int runCrash(const QStringList& args)
{
    const QString how = args.value(2);
    // No core files from crashes made on purpose.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    VX::Log* log = VX::Log::GetInstance();
    log->SetFilePrefix(QStringLiteral("Classroom"));
    log->SetUploaderPath(QStringLiteral("/nonexistent/logcourier"));
    log->Init();
    if (args.value(3) == QLatin1String("user"))
        log->SetUserInfo(4000000000u, QStringLiteral("13800000000"), QStringLiteral("helper"));
    log->LogMsg(VX::LogInfo, QStringLiteral("before crash"));
    say(QStringLiteral("log:") + log->FilePath());
    // The writer thread puts the line on disk in its own time: wait for it, so the crash line
    // follows it whatever the machine's load.
    QElapsedTimer waited;
    waited.start();
    while (!lineOnDisk(log->FilePath(), "before crash") && waited.elapsed() < 10000)
        QThread::msleep(10);
    if (args.value(4) == QLatin1String("thread")) {
        QThread* worker = QThread::create([how] { crashWith(how); });
        worker->start();
        worker->wait();
        delete worker;
    } else {
        crashWith(how);
    }
    return 0;
}

// Started with "-debug": lines go to the debug output, nothing to disk.
int runDebugLog()
{
    VX::Log* log = VX::Log::GetInstance();
    log->SetFilePrefix(QStringLiteral("Classroom"));
    log->SetUploaderPath(QStringLiteral("/nonexistent/logcourier"));
    log->Init();
    log->LogMsg(VX::LogDebug, QStringLiteral("debug level line"));
    log->LogMsg(VX::LogInfo, QStringLiteral("info level line"));
    log->SetUserInfo(5, QStringLiteral("13800000000"), QStringLiteral("helper"));
    log->UploadLogFile();
    QVector<VX::LogUploadRecord::UploadRecord> records;
    if (log->UploadRecords())
        log->UploadRecords()->GetRecord(records);
    say(QStringLiteral("debug:%1 path:%2 records:%3")
            .arg(log->IsDebugMode())
            .arg(log->FilePath())
            .arg(records.size()));
    log->Stop();
    return 0;
}

// A process-wide object whose destructor logs, as a download helper held by a function-local
// static does when the program ends.
struct LogsWhenDestroyed {
    ~LogsWhenDestroyed() { VXLOG_INFO("static ends", 1); }
};

void forwardToLog(int level, const char* line)
{
    VX::Log::Write(level >= VX::LOG_LEVEL_CRITICAL ? VX::LogError : static_cast<VX::LogLevel>(level),
                   QString::fromUtf8(line));
}

// The client's way out: the log stops before main returns; objects made before and after the
// log then end among the statics, and log on their way.
int runExitLogging()
{
    static LogsWhenDestroyed madeBefore;
    VX::Log* log = VX::Log::GetInstance();
    log->SetFilePrefix(QStringLiteral("Classroom"));
    log->SetUploaderPath(QStringLiteral("/nonexistent/logcourier"));
    log->Init();
    VX::setLogSink(&forwardToLog);
    static LogsWhenDestroyed madeAfter;
    VXLOG_INFO("running");
    QThread* worker = QThread::create([] { VXLOG_INFO("from a thread"); });
    worker->start();
    worker->wait();
    delete worker;
    say(QStringLiteral("log:") + log->FilePath());
    log->Stop();
    return 0;
}

int runStoreWriter(const QStringList& args)
{
    const int count = args.value(2).toInt();
    const QString tag = args.value(3);
    VX::LogUploadRecord store;
    store.SetUserInfo(7, QStringLiteral("account"), QStringLiteral("writer"));
    if (!store.Init())
        return 2;
    say(QStringLiteral("open"));
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!store.AddLogFile(QStringLiteral("%1_%2.txt").arg(tag).arg(i), 4, 0, QString()))
            ++failed;
    }
    store.Close();
    return failed == 0 ? 0 : 3;
}

int runSingleSecond(const QStringList& args)
{
    VX::SingleApplication* single = VX::SingleApplication::createInstance(args.value(2));
    if (single->isRunning()) {
        const bool sent = single->sendMessage(QStringLiteral("app_show"));
        VX::SingleApplication::destroyInstance();
        return sent ? 0 : 4;
    }
    VX::SingleApplication::destroyInstance();
    return 3;
}

int runSingleOwner(QCoreApplication& app, const QStringList& args)
{
    VX::SingleApplication* single = VX::SingleApplication::createInstance(args.value(2));
    if (single->isRunning())
        return 3;
    QObject::connect(single, &VX::SingleApplication::messageAvailable,
                     [](const QString& message) { say(QStringLiteral("message:") + message); });
    say(QStringLiteral("ready"));
    const int code = app.exec();
    say(QStringLiteral("loop ended"));
    VX::SingleApplication::destroyInstance();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("crash"))
        return runCrash(args);
    if (mode == QLatin1String("debug-log"))
        return runDebugLog();
    if (mode == QLatin1String("exit-logging"))
        return runExitLogging();
    if (mode == QLatin1String("store-writer"))
        return runStoreWriter(args);
    if (mode == QLatin1String("single-second"))
        return runSingleSecond(args);
    if (mode == QLatin1String("single-owner"))
        return runSingleOwner(app, args);
    return 1;
}
