#include "base/log.h"

#include "base/constants.h"
#include "base/crashhandlerlinux.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/signalsafetext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace VX {

namespace {

const QString kProgramVersion = QStringLiteral("1.5.0.11");
const QString kPendingSuffix = QStringLiteral(".pending");
const int kMaxMarkerBytes = 4096;

// The log writer that Qt's handler and the crash callback write to.
std::atomic<Log*> g_active{nullptr};

// Prepared outside the signal handler for the crash callback.
std::atomic<int> g_logFd{-1};
char g_logPathForCrash[1024];

const char* levelTag(int level)
{
    switch (level) {
    case LogDebug: return "[DEBUG]";
    case LogInfo: return "[INFO]";
    case LogWarning: return "[WARNING]";
    case LogError: return "[ERROR]";
    default: return "";
    }
}

// The instance GetInstance made, until its destructor runs: records that come later (from
// destructors of other statics at exit) are dropped instead of reaching a destroyed object.
std::atomic<Log*> g_instance{nullptr};

// "yyyy-MM-dd hh:mm:ss.zzz" for now. Local time costs a time-zone lookup under a global
// lock, so each thread redoes it only when the second changes. The cache is plain bytes:
// nothing of it is destroyed before the last line a thread writes at exit.
// A logged text as the file gets it: one line, phone numbers masked, bounded.
QString fileText(const QString& text)
{
    return boundLogText(maskPhoneNumbers(escapeLogControls(text)), Log::MaxTextChars);
}

QString currentStamp()
{
    thread_local qint64 cachedSecond = -1;
    thread_local char cachedPrefix[32];
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = msecs / 1000;
    if (second != cachedSecond) {
        const QByteArray prefix =
            QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.")).toLatin1();
        const size_t size = qMin(size_t(prefix.size()), sizeof(cachedPrefix) - 1);
        memcpy(cachedPrefix, prefix.constData(), size);
        cachedPrefix[size] = '\0';
        cachedSecond = second;
    }
    return QLatin1String(cachedPrefix) + QStringLiteral("%1").arg(int(msecs % 1000), 3, 10, QLatin1Char('0'));
}

void setCrashLogPath(const QString& path, int fd)
{
    const QByteArray bytes = QFile::encodeName(path);
    memset(g_logPathForCrash, 0, sizeof(g_logPathForCrash));
    if (bytes.size() < int(sizeof(g_logPathForCrash)))
        memcpy(g_logPathForCrash, bytes.constData(), size_t(bytes.size()));
    g_logFd.store(fd);
}

} // namespace

Log* Log::GetInstance()
{
    static Log instance;
    static const bool published = (g_instance.store(&instance), true);
    Q_UNUSED(published);
    return &instance;
}

bool Log::Write(LogLevel level, const QString& text)
{
    Log* log = g_instance.load();
    return log && log->LogMsg(level, text);
}

Log::Log() : m_logFolder(DefaultLogFolder()) {}

Log::~Log()
{
    Log* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    Stop();
    if (m_crashHandler)
        m_crashHandler->Uninstall();
}

QString Log::DefaultLogFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log");
}

void Log::SetLogFolder(const QString& folder) { m_logFolder = folder; }
void Log::SetMaxFileSize(qint64 bytes) { m_maxFileSize = bytes; }
void Log::SetMaxAgeDays(int days) { m_maxAgeDays = days; }
void Log::SetUploaderPath(const QString& path) { m_uploaderPath = path; }

void Log::SetFilePrefix(const QString& prefix)
{
    m_filePrefix = prefix;
    if (m_uploadRecords)
        m_uploadRecords->SetFilePrefix(prefix);
}

QString Log::FormatLine(int level, const QString& text, const QDateTime& time)
{
    return composeLine(level, text, time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

QString Log::composeLine(int level, const QString& text, const QString& stamp)
{
    QString line;
    line.reserve(stamp.size() + text.size() + 16);
    line += stamp;
    line += QLatin1String(levelTag(level));
    line += QLatin1Char(':');
    line += text;
    line += QLatin1String("\r\n");
    return line;
}

bool Log::Init(UploaderStart uploader)
{
    if (QCoreApplication::arguments().contains(QStringLiteral("-debug"))) {
        m_debug = true;
    } else {
        // A deferred start leaves the folder's scan to the records' opening too.
        if (uploader == UploaderStart::AtInit)
            RemoveOldLogs(m_logFolder, m_maxAgeDays);
        else
            m_oldLogsDue = true;
        OpenLogFile(m_logFolder);
        {
            std::unique_lock<std::mutex> locker(m_queueLock);
            m_running = true;
            m_accepting = m_file != nullptr;
        }
        start(QThread::InheritPriority);
        g_active.store(this);
        qInstallMessageHandler(&Log::MessageHandler);
    }

    // Routine start-up facts: info, not error.
    qInfo() << " version:" << kProgramVersion << __DATE__ << __TIME__;
    CreateConnections();

    auto handler = std::make_shared<CrashHandlerLinux>();
    if (handler->Install(QFile::encodeName(m_logFolder).toStdString(), &Log::OnCrashHandler))
        m_crashHandler = handler;
    else
        VXLOG_WARNING("crash handler not installed, another one is active");

    // The records are a SQLite file: with a later uploader they are opened when it starts,
    // after the first window, or when something is recorded before that.
    m_uploadRecordsDue = true;
    if (uploader == UploaderStart::AtInit)
        StartUploadProc();
    return true;
}

QSharedPointer<LogUploadRecord> Log::UploadRecords()
{
    EnsureUploadRecords();
    return m_uploadRecords;
}

void Log::EnsureUploadRecords()
{
    if (!m_uploadRecordsDue)
        return;
    m_uploadRecordsDue = false;
    // Old logs and dumps go before the records register what crashed runs left.
    if (std::exchange(m_oldLogsDue, false))
        RemoveOldLogs(m_logFolder, m_maxAgeDays);
    InitUploadRecord();
}

void Log::CreateConnections()
{
    m_guiThreadId = QThread::currentThreadId();
    qInfo() << "CreateConnections QThread::currentThreadId()  " << m_guiThreadId;
}

void Log::InitUploadRecord()
{
    m_uploadRecords = QSharedPointer<LogUploadRecord>::create();
    m_uploadRecords->SetFilePrefix(m_filePrefix);
    m_uploadRecords->SetEnvName(ServerUrlTable::GetInstance()->GetEnvName());
    m_uploadRecords->SetVersion(kProgramVersion);
    if (m_uploadRecords->Init()) {
        m_uploadRecords->MarkPendingReady();
        RegisterCrashLeftovers();
    }
}

bool Log::OpenLogFile(const QString& folder)
{
    QDir().mkpath(folder);
    m_filePath = folder + QLatin1Char('/') + m_filePrefix + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz")) + QStringLiteral(".txt");
    auto file = std::make_unique<QFile>(m_filePath);
    if (!file->open(QIODevice::WriteOnly)) {
        setCrashLogPath(QString(), -1);
        return false;
    }
    std::lock_guard<std::mutex> locker(m_fileLock);
    m_file = std::move(file);
    m_fileBytes = 0;
    setCrashLogPath(m_filePath, m_file->handle());
    return true;
}

void Log::RemoveOldLogs(const QString& folder, int days)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.txt"), QStringLiteral("*.dmp")},
                                                    QDir::Files, QDir::Name);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified().daysTo(now) > days)
            QFile::remove(entry.absoluteFilePath());
    }
}

bool Log::LogMsg(LogLevel level, const QString& text)
{
    if (m_debug) {
        qDebug() << composeLine(level, fileText(text), currentStamp());
        return true;
    }
    // Stopped: nothing is formatted any more (this also runs from destructors at exit).
    if (level <= LogDebug || !m_accepting.load(std::memory_order_relaxed))
        return false;
    const QString line = composeLine(level, fileText(text), currentStamp());
    std::unique_lock<std::mutex> locker(m_queueLock);
    if (!m_accepting)
        return false;
    m_queue.append(line);
    m_queueSignal.notify_all();
    return true;
}

void Log::LogPrintf(int level, const char* format, ...)
{
    char buffer[4096];
    memset(buffer, 0, sizeof(buffer));
    va_list args;
    va_start(args, format);
    // vsnprintf never writes past the buffer; a longer text is cut.
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    LogMsg(static_cast<LogLevel>(level), QString::fromUtf8(buffer));
}

void Log::MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    int level;
    switch (type) {
    case QtDebugMsg: level = LogDebug; break;
    case QtInfoMsg: level = LogInfo; break;
    case QtWarningMsg: level = LogWarning; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = LogError; break;
    default: return;
    }
    Log* log = g_active.load();
    if (!log)
        return;
    const QString text = QStringLiteral("File:(%1) Line:(%2)")
                             .arg(QString::fromUtf8(context.file ? context.file : ""))
                             .arg(context.line)
        + QStringLiteral("  ") + message;
    if (type == QtFatalMsg) {
        // Qt aborts right after this returns: write it now, with what is still queued.
        log->WriteDirect(composeLine(level, fileText(text), currentStamp()));
        return;
    }
    log->LogMsg(static_cast<LogLevel>(level), text);
}

void Log::WriteDirect(const QString& line)
{
    // The file lock comes first, so these lines cannot overtake a batch being written.
    std::lock_guard<std::mutex> fileLocker(m_fileLock);
    QStringList pending;
    {
        std::unique_lock<std::mutex> locker(m_queueLock);
        pending.swap(m_queue);
    }
    if (!line.isEmpty())
        pending.append(line);
    WriteLinesLocked(pending);
}

bool Log::ReopenFile()
{
    // A crash on another thread may write to the published descriptor at any moment, so
    // it must never name a closed number: the new file is opened and published first, and
    // only then is the old one closed. The old one goes on as an unlinked file until then.
    QFile::remove(m_filePath);
    auto file = std::make_unique<QFile>(m_filePath);
    const bool opened = file->open(QIODevice::WriteOnly);
    g_logFd.store(opened ? file->handle() : -1);
    m_file->close();
    if (opened)
        m_file = std::move(file);
    m_fileBytes = 0;
    return opened;
}

void Log::WriteLinesLocked(const QStringList& lines)
{
    if (!m_file || !m_file->isOpen())
        return;
    for (const QString& line : lines) {
        if (m_fileBytes >= m_maxFileSize && !ReopenFile())
            return;
        const QByteArray bytes = line.toUtf8();
        if (m_file->write(bytes) == bytes.size())
            m_fileBytes += bytes.size();
    }
    m_file->flush();
}

void Log::run()
{
    for (;;) {
        bool running;
        {
            std::unique_lock<std::mutex> locker(m_queueLock);
            m_queueSignal.wait(locker, [this] { return !m_queue.isEmpty() || !m_running; });
            running = m_running;
        }
        // Takes the whole queue, or what a direct write left of it.
        WriteDirect(QString());
        if (!running)
            break;
    }
}

void Log::Stop()
{
    if (g_active.load() == this) {
        qInstallMessageHandler(nullptr);
        g_active.store(nullptr);
    }
    {
        std::unique_lock<std::mutex> locker(m_queueLock);
        m_accepting = false;
        m_running = false;
        m_queueSignal.notify_all();
    }
    // The writer empties the queue before it ends.
    wait();
    CloseFile();
    EnsureUploadRecords();
    if (!m_filePath.isEmpty() && m_uploadRecords)
        m_uploadRecords->UpdateRecordFlag(m_filePath, LogUploadRecord::FlagReady);
    if (m_uploadRecords)
        m_uploadRecords->Close();
}

void Log::CloseFile()
{
    std::lock_guard<std::mutex> locker(m_fileLock);
    if (!m_file)
        return;
    setCrashLogPath(QString(), -1);
    m_file->close();
    m_file.reset();
}

void Log::SetUserInfo(unsigned int uid, const QString& user_account, const QString& user_name)
{
    const QSharedPointer<LogUploadRecord>& log_upload_record_ = m_uploadRecords;
    EnsureUploadRecords();
    VXLOG_INFO("", uid, user_account, user_name, log_upload_record_);
    if (!m_uploadRecords)
        return;
    m_uploadRecords->SetUserInfo(uid, user_account, user_name);
    if (!m_filePath.isEmpty())
        m_uploadRecords->AddLogFile(m_filePath, LogUploadRecord::LogTypeText, LogUploadRecord::FlagPending,
                                    QString());
}

void Log::SetLogOrderId(const QString& orderId)
{
    EnsureUploadRecords();
    if (m_uploadRecords)
        m_uploadRecords->UpdateRecordOrderId(m_filePath, orderId);
}

void Log::UploadLogFile()
{
    if (!m_filePath.isEmpty() && QFile::exists(m_filePath)) {
        // Everything logged before this call goes into the copy.
        WriteDirect(QString());
        const QString copyPath = m_filePath.left(m_filePath.size() - 4) + QStringLiteral("_u.txt");
        const QString copyName = LogUploadRecord::FileNameFromPath(copyPath);
        QFile::remove(copyPath);
        if (!QFile::copy(m_filePath, copyPath))
            VXLOG_CRITICAL("copy failed  ", copyPath);
        EnsureUploadRecords();
        if (m_uploadRecords)
            m_uploadRecords->AddLogFile(copyPath, LogUploadRecord::LogTypeText, LogUploadRecord::FlagReady, copyName);
    }
    StartUploadProc();
}

bool Log::StartUploadProc()
{
    // The uploader reads the records.
    EnsureUploadRecords();
    const QString path = m_uploaderPath.isEmpty()
        ? QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/') + LogUploaderProcessName)
        : m_uploaderPath;
    bool ret = false;
    if (QFileInfo(path).isExecutable())
        ret = QProcess::startDetached(path, QStringList());
    else
        VXLOG_WARNING("log uploader not found", path);
    VXLOG_INFO("Start log process", ret);
    m_uploaderStarted = m_uploaderStarted || ret;
    return ret;
}

bool Log::StartUploadProcOnce()
{
    return m_uploaderStarted || StartUploadProc();
}

void Log::OnCrashHandler(const char* report, const char* dumpPath)
{
    (void)report;
    const int fd = g_logFd.load();
    if (fd >= 0) {
        char buffer[1400];
        SignalSafeText line(buffer, sizeof(buffer));
        const SignalSafeTime t = SignalSafeLocalTime();
        line.appendNumber(t.year, 4).append("-").appendNumber(t.month, 2).append("-").appendNumber(t.day, 2);
        line.append(" ").appendNumber(t.hour, 2).append(":").appendNumber(t.minute, 2).append(":");
        line.appendNumber(t.second, 2).append(".").appendNumber(t.millisecond, 3);
        line.append("[ERROR]:!!!Crash happens, file:").append(dumpPath).append("\r\n");
        SignalSafeWriteAll(fd, line.data(), line.size());
    }
    // The next start registers the dump and this run's log; the marker names the log.
    char markerPath[1100];
    SignalSafeText marker(markerPath, sizeof(markerPath));
    marker.append(dumpPath).append(".pending");
    const int out = open(marker.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out >= 0) {
        SignalSafeWriteAll(out, g_logPathForCrash, strlen(g_logPathForCrash));
        close(out);
    }
}

int Log::RegisterCrashLeftovers()
{
    if (!m_uploadRecords || !m_uploadRecords->IsOpened())
        return 0;
    const QDir dir(m_logFolder);
    const QString folder = QFileInfo(m_logFolder).canonicalFilePath();
    const QFileInfoList markers = dir.entryInfoList({QStringLiteral("*.dmp") + kPendingSuffix},
                                                    QDir::Files | QDir::System, QDir::Name);
    if (markers.isEmpty())
        return 0;
    QVector<LogUploadRecord::UploadRecord> records;
    m_uploadRecords->GetRecord(records);
    auto registered = [&records](const QString& path) {
        for (const auto& record : records) {
            if (record.filePath == path)
                return true;
        }
        return false;
    };
    auto addReady = [this, &records](const QString& path, int logType) {
        LogUploadRecord::UploadRecord record =
            m_uploadRecords->MakeRecord(path, logType, LogUploadRecord::FlagReady, QString());
        if (record.userPhoneNum.isEmpty())
            record.userPhoneNum = QStringLiteral("88888888");
        if (m_uploadRecords->AddRecord(record))
            records.append(record);
    };
    // Only plain files directly in the log folder are taken; anything else is left alone.
    auto isOwnFile = [&folder](const QString& path, const QString& suffix) {
        const QFileInfo info(path);
        return !info.isSymLink() && info.isFile() && info.fileName().endsWith(suffix)
            && QFileInfo(info.absolutePath()).canonicalFilePath() == folder;
    };

    int count = 0;
    for (const QFileInfo& markerInfo : markers) {
        const QString markerPath = markerInfo.absoluteFilePath();
        const QString dumpPath = markerPath.left(markerPath.size() - kPendingSuffix.size());
        QString crashedLog;
        if (!markerInfo.isSymLink()) {
            QFile markerFile(markerPath);
            if (markerFile.open(QIODevice::ReadOnly))
                crashedLog = QFile::decodeName(markerFile.read(kMaxMarkerBytes)).trimmed();
        }
        if (isOwnFile(dumpPath, QStringLiteral(".dmp")) && !registered(dumpPath)) {
            addReady(dumpPath, LogUploadRecord::LogTypeDump);
            ++count;
        }
        if (!crashedLog.isEmpty() && crashedLog != m_filePath && isOwnFile(crashedLog, QStringLiteral(".txt"))
            && !registered(crashedLog)) {
            addReady(crashedLog, LogUploadRecord::LogTypeText);
            ++count;
        }
        if (!QFile::remove(markerPath))
            VXLOG_WARNING("cannot remove crash marker", markerPath);
    }
    VXLOG_INFO("crash leftovers registered", count);
    return count;
}

} // namespace VX
