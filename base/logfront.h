#pragma once

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <string>

namespace VX {

enum LogFrontLevel {
    LOG_LEVEL_DEBUG = 0,
    LOG_LEVEL_INFO = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_CRITICAL = 3,
    LOG_LEVEL_FATAL = 4,
};

enum LogFieldFlag {
    LOG_FIELD_FILE = 1,
    LOG_FIELD_TIME = 2,
    LOG_FIELD_THREAD = 4,
    LOG_FIELD_LINE = 8,
    LOG_FIELD_FUNCTION = 16,
    LOG_FIELD_LEVEL = 32,
};

using LogSink = void (*)(int level, const char* utf8Line);

void writeLog(const QString& message, const QString& function, const QString& file,
              const QString& line, int level);

void setLogSink(LogSink sink);
// A sink for the programs without a log file of their own: Qt's message output.
void qtMessageSink(int level, const char* utf8Line);
LogSink logSink();
void setLogFlags(int flags);
int logFlags();
void setLogMinLevel(int level);
int logMinLevel();
// True when a record of this level reaches the sink; values built only for a log line can be
// skipped otherwise.
bool logEnabled(int level);
int logTraceLevel();
void setLogFieldWrappers(const QString& prefix, const QString& suffix);

QString logLevelName(int level);
QString wrapLogField(const QString& text);

// Replaces secret values in a JSON request or reply body before it is logged.
QByteArray redactSecrets(const QByteArray& body);
// A URL for a log line: the value of every "token" query item masked, also in a query that
// follows the fragment.
QString redactUrl(const QString& url);

// Every mobile phone number (11 digits, "1" then 3-9, not part of a longer number) replaced by
// "***", as the other secrets are.
QString maskPhoneNumbers(const QString& text);
// A text cut to at most maxChars characters, with a note of how much was left out.
QString boundLogText(const QString& text, int maxChars);
// Control characters (C0 with tab, DEL, C1, line and paragraph separators) written as escapes
// ("\n", "\r", "\t", "\xHH", "\uHHHH"), so that one logged text stays one line of the file.
QString escapeLogControls(const QString& text);

// Logs "Enter" when made and "Leave,<n>ms" when destroyed.
class LogScopeTracer {
public:
    LogScopeTracer(const QString& function, const QString& file, const QString& line);
    ~LogScopeTracer();
    LogScopeTracer(const LogScopeTracer&) = delete;
    LogScopeTracer& operator=(const LogScopeTracer&) = delete;

private:
    QString m_function;
    QString m_file;
    QString m_line;
    QTime m_start;
};

// Gathers several parts and logs them as one record.
class LogLineCollector {
public:
    LogLineCollector(const QString& function, const QString& file, const QString& line);
    ~LogLineCollector();
    LogLineCollector(const LogLineCollector&) = delete;
    LogLineCollector& operator=(const LogLineCollector&) = delete;

    void append(const QString& part);
    void flush(const QString& line);

private:
    QString m_function;
    QString m_file;
    QString m_line;
    QStringList m_parts;
};

template <typename T>
QString logValueToString(const T& value)
{
    QString text;
    QDebug(&text).noquote().nospace() << value;
    return text;
}

inline QString logValueToString(const QString& value) { return value; }
inline QString logValueToString(const char* value) { return QString::fromUtf8(value); }
inline QString logValueToString(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString logValueToString(int value) { return QString::number(value); }
inline QString logValueToString(unsigned int value) { return QString::number(value); }
QString logValueToString(const QStringList& value);
QString logValueToString(const QByteArray& value);
QString logValueToString(const std::string& value);
QString logValueToString(const QPointer<QWidget>& value);
QString logValueToString(const QList<QPointer<QWidget>>& value);

template <typename T>
QString logValueToString(const QSharedPointer<T>& value)
{
    return QStringLiteral("QSharedPointer(0x%1)")
        .arg(reinterpret_cast<quintptr>(value.data()), 0, 16);
}

namespace detail {
QStringList splitLogExpressions(const char* expressions);
QString composeLogMessage(const QString& lead, const QStringList& names, const QStringList& values);

template <typename... Args>
QString buildLogMessage(const QString& lead, const char* expressions, const Args&... args)
{
    const QStringList values{logValueToString(args)...};
    return composeLogMessage(lead, splitLogExpressions(expressions), values);
}

inline QString buildLogMessage(const QString& lead, const char*) { return lead; }
} // namespace detail

} // namespace VX

// VXLOG_INFO("lead text", expr1, expr2) logs "lead text:expr1=<v>,expr2=<v>".
// Wrap an expression holding a top-level comma (templates) in parentheses.
#define VX_LOG_AT(level, lead, ...)                                                     \
    do {                                                                                \
        if (::VX::logEnabled(level))                                                    \
            ::VX::writeLog(::VX::detail::buildLogMessage(QString(lead), #__VA_ARGS__,  \
                                                         ##__VA_ARGS__),                \
                           QString::fromUtf8(Q_FUNC_INFO), QStringLiteral(__FILE__),    \
                           QString::number(__LINE__), (level));                         \
    } while (0)

#define VXLOG_DEBUG(lead, ...) VX_LOG_AT(::VX::LOG_LEVEL_DEBUG, lead, ##__VA_ARGS__)
#define VXLOG_INFO(lead, ...) VX_LOG_AT(::VX::LOG_LEVEL_INFO, lead, ##__VA_ARGS__)
#define VXLOG_WARNING(lead, ...) VX_LOG_AT(::VX::LOG_LEVEL_WARNING, lead, ##__VA_ARGS__)
#define VXLOG_CRITICAL(lead, ...) VX_LOG_AT(::VX::LOG_LEVEL_CRITICAL, lead, ##__VA_ARGS__)
#define VXLOG_FATAL(lead, ...) VX_LOG_AT(::VX::LOG_LEVEL_FATAL, lead, ##__VA_ARGS__)

#define VXLOG_CONCAT_(a, b) a##b
#define VXLOG_CONCAT(a, b) VXLOG_CONCAT_(a, b)
#define VXLOG_TRACE_FUNC()                                                                  \
    ::VX::LogScopeTracer VXLOG_CONCAT(vxScopeTracer_, __LINE__)(                            \
        QString::fromUtf8(Q_FUNC_INFO), QStringLiteral(__FILE__), QString::number(__LINE__))

#define VXLOG_COLLECTOR(name)                                                               \
    ::VX::LogLineCollector name(QString::fromUtf8(Q_FUNC_INFO), QStringLiteral(__FILE__),   \
                                QString::number(__LINE__))

// A failed soft assertion logs its text and lets the caller take its failure branch.
#define VX_SOFT_ASSERT(cond)                                                                \
    ((cond) ? true                                                                          \
            : (::VX::writeLog(QStringLiteral("assert failed: " #cond),                      \
                              QString::fromUtf8(Q_FUNC_INFO), QStringLiteral(__FILE__),     \
                              QString::number(__LINE__), ::VX::LOG_LEVEL_CRITICAL),         \
               false))
