/*
 * Turns values, scopes and messages into one-line log records and hands them to a replaceable
 * sink, and offers the text filters that keep secrets and line breaks out of logs. LogScopeTracer
 * and LogLineCollector both end in writeLog, which drops records below the minimum level, wraps
 * the fields chosen by the flags, escapes the joined line and calls the sink. With no sink set,
 * records are discarded, so setLogSink has to come before the first record that matters. Level,
 * flags, wrappers and sink are plain globals without a lock. The redaction and masking functions
 * keep no such state, and writeLog does not call them: callers apply them first.
 */
#include "logfront.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

namespace VX {

namespace {
// Written once at start-up on the GUI thread, read without a lock afterwards.
int g_minLevel = LOG_LEVEL_DEBUG;
const int g_traceLevel = LOG_LEVEL_INFO;
int g_flags = 63;
QString g_prefix = QStringLiteral("[");
QString g_suffix = QStringLiteral("]");
LogSink g_sink = nullptr;
} // namespace

void setLogSink(LogSink sink) { g_sink = sink; }

// A sink that feeds Qt's own logging, and so whatever message handler is installed. Levels from
// LOG_LEVEL_CRITICAL up, LOG_LEVEL_FATAL included, go to qCritical, because qFatal would end the
// process. noquote() keeps QDebug from quoting the line and escaping it a second time.
void qtMessageSink(int level, const char* utf8Line)
{
    if (!utf8Line)
        return;
    const QString line = QString::fromUtf8(utf8Line);
    if (level >= LOG_LEVEL_CRITICAL)
        qCritical().noquote() << line;
    else if (level == LOG_LEVEL_WARNING)
        qWarning().noquote() << line;
    else if (level == LOG_LEVEL_INFO)
        qInfo().noquote() << line;
    else
        qDebug().noquote() << line;
}
LogSink logSink() { return g_sink; }
void setLogFlags(int flags) { g_flags = flags; }
int logFlags() { return g_flags; }
void setLogMinLevel(int level) { g_minLevel = level; }
int logMinLevel() { return g_minLevel; }
// False without a sink too, so a caller can skip formatting values that nobody would receive.
bool logEnabled(int level) { return level >= g_minLevel && g_sink; }
int logTraceLevel() { return g_traceLevel; }

void setLogFieldWrappers(const QString& prefix, const QString& suffix)
{
    g_prefix = prefix;
    g_suffix = suffix;
}

QString logLevelName(int level)
{
    switch (level) {
    case LOG_LEVEL_DEBUG: return QStringLiteral("LOG_LEVEL_DEBUG");
    case LOG_LEVEL_INFO: return QStringLiteral("LOG_LEVEL_INFO");
    case LOG_LEVEL_WARNING: return QStringLiteral("LOG_LEVEL_WARNING");
    case LOG_LEVEL_CRITICAL: return QStringLiteral("LOG_LEVEL_CRITICAL");
    case LOG_LEVEL_FATAL: return QStringLiteral("LOG_LEVEL_FATAL");
    default: return QStringLiteral("unknow log level");
    }
}

QString wrapLogField(const QString& text) { return g_prefix + text + g_suffix; }

// Fields come out in the fixed order of the tests below, whatever the flags, and the message field
// is always last and always present.
void writeLog(const QString& message, const QString& function, const QString& file,
              const QString& line, int level)
{
    // Tested here as well as in logEnabled, because the tracer and the collector call this
    // directly.
    if (level < g_minLevel)
        return;
    const int flags = g_flags;
    QStringList fields;
    if (flags & LOG_FIELD_TIME)
        fields << wrapLogField(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss:zzz")));
    if (flags & LOG_FIELD_FILE)
        fields << wrapLogField(QStringLiteral("F:") + file);
    if (flags & LOG_FIELD_LINE)
        fields << wrapLogField(QStringLiteral("LN:") + line);
    if (flags & LOG_FIELD_LEVEL)
        fields << wrapLogField(QStringLiteral("LV:") + logLevelName(level));
    if (flags & LOG_FIELD_FUNCTION)
        fields << wrapLogField(QStringLiteral("FUN:") + function);
    if (flags & LOG_FIELD_THREAD)
        fields << wrapLogField(QStringLiteral("TID:%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    fields << wrapLogField(QStringLiteral("C:") + message);

    // One read serves both the null test and the call.
    const LogSink sink = g_sink;
    if (!sink)
        return;
    // Escaping the joined line covers the file, function and wrapper texts as well as the message,
    // so one record stays one line.
    const QByteArray utf8 = escapeLogControls(fields.join(QStringLiteral("  "))).toUtf8();
    // The pointer refers to a local buffer that dies on return; a sink that keeps the text has to
    // copy it.
    sink(level, utf8.constData());
}

LogScopeTracer::LogScopeTracer(const QString& function, const QString& file, const QString& line)
    : m_function(function), m_file(file), m_line(line)
{
    writeLog(QStringLiteral("Enter"), m_function, m_file, m_line, g_traceLevel);
    // Taken after "Enter" is written, so the time spent logging that line is not counted in the
    // duration.
    m_start = QTime::currentTime();
}

LogScopeTracer::~LogScopeTracer()
{
    const int elapsed = m_start.msecsTo(QTime::currentTime());
    writeLog(QStringLiteral("Leave,%1ms").arg(elapsed), m_function, m_file, m_line, g_traceLevel);
}

LogLineCollector::LogLineCollector(const QString& function, const QString& file, const QString& line)
    : m_function(function), m_file(file), m_line(line)
{
}

// Writes only what no flush has written yet; a collector that is empty at this point leaves no
// record.
LogLineCollector::~LogLineCollector()
{
    if (!m_parts.isEmpty())
        writeLog(m_parts.join(QLatin1Char(',')), m_function, m_file, m_line, LOG_LEVEL_INFO);
}

void LogLineCollector::append(const QString& part) { m_parts << part; }

// Unlike the destructor, this writes a record even when no parts were collected. The new line
// number stays in force for later output, and clearing the parts keeps the destructor from
// repeating them.
void LogLineCollector::flush(const QString& line)
{
    m_line = line;
    writeLog(m_parts.join(QLatin1Char(',')), m_function, m_file, m_line, LOG_LEVEL_INFO);
    m_parts.clear();
}

QString logValueToString(const QStringList& value)
{
    return QStringLiteral("(") + value.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString logValueToString(const QByteArray& value)
{
    QString text;
    QDebug(&text).noquote().nospace() << value;
    // QDebug quotes byte arrays even with noquote(); drop the outer pair.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

QString logValueToString(const std::string& value)
{
    return QStringLiteral("(%1").arg(QString::fromLatin1(value.c_str()));
}

// data() is null once the widget has been destroyed, so a stale pointer is printed as null and not
// dereferenced.
QString logValueToString(const QPointer<QWidget>& value)
{
    QString text;
    QDebug(&text).noquote().nospace() << value.data();
    return text;
}

// The count precedes the items: two widgets give "c2(first,second)".
QString logValueToString(const QList<QPointer<QWidget>>& value)
{
    QStringList parts;
    for (const auto& widget : value)
        parts << logValueToString(widget);
    return QStringLiteral("c%1(%2)").arg(value.size()).arg(parts.join(QLatin1Char(',')));
}

namespace detail {

// Splits the source text of an argument list at its top-level commas, ignoring those inside quotes
// or brackets: a, f(b, c), "x,y" gives three names. Blank or null input gives an empty list, not
// one empty name.
QStringList splitLogExpressions(const char* expressions)
{
    QStringList names;
    const QString text = QString::fromUtf8(expressions ? expressions : "");
    if (text.trimmed().isEmpty())
        return names;
    int depth = 0;
    // A null QChar means the scan is outside quotes; otherwise it holds the character that will
    // close the literal.
    QChar quote;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            current += c;
            // The character after a backslash is taken along unseen, so an escaped quote does not
            // end the literal.
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text.at(++i);
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            names << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    names << current.trimmed();
    return names;
}

// The values set the number of pairs: surplus names are ignored, and a missing name becomes empty
// because value(i) tolerates an index out of range. Lead "open" with a=1 and b=2 gives
// "open:a=1,b=2"; an empty part drops the colon too.
QString composeLogMessage(const QString& lead, const QStringList& names, const QStringList& values)
{
    QStringList pairs;
    for (int i = 0; i < values.size(); ++i)
        pairs << names.value(i) + QLatin1Char('=') + values.at(i);
    if (pairs.isEmpty())
        return lead;
    if (lead.isEmpty())
        return pairs.join(QLatin1Char(','));
    return lead + QLatin1Char(':') + pairs.join(QLatin1Char(','));
}

} // namespace detail

namespace {

const QString kMask = QStringLiteral("***");

// Keys whose value is secret whatever its type.
bool isAlwaysSecret(const QString& key)
{
    return key == QLatin1String("pwd") || key == QLatin1String("password")
        || key == QLatin1String("token") || key == QLatin1String("verify_code");
}

// "code" is a verification code only when sent as text (status codes are numbers);
// "data" is a room connection string only when it is text (elsewhere it wraps a payload).
bool isSecretWhenText(const QString& key)
{
    return key == QLatin1String("code") || key == QLatin1String("data");
}

// Declared ahead because objects and arrays nest in each other, so the two functions call one
// another.
QJsonValue redactValue(const QJsonValue& value);

QJsonObject redactObject(const QJsonObject& object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        // Null stays visible, since it shows that no value was sent. Objects and arrays are walked
        // and their inner keys decide: {"code":200,"data":{"pwd":1}} becomes
        // {"code":200,"data":{"pwd":"***"}}.
        if (isAlwaysSecret(it.key()) && !v.isObject() && !v.isArray() && !v.isNull())
            out.insert(it.key(), kMask);
        else if (isSecretWhenText(it.key()) && v.isString())
            out.insert(it.key(), kMask);
        else
            out.insert(it.key(), redactValue(v));
    }
    return out;
}

QJsonValue redactValue(const QJsonValue& value)
{
    if (value.isObject())
        return redactObject(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(redactValue(v));
        return out;
    }
    return value;
}

} // namespace

// Valid JSON is parsed, masked and written again in compact form, so spacing may differ from the
// input. Other text is masked by pattern and otherwise keeps its layout.
QByteArray redactSecrets(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        if (doc.isObject())
            return QJsonDocument(redactObject(doc.object())).toJson(QJsonDocument::Compact);
        return QJsonDocument(redactValue(doc.array()).toArray()).toJson(QJsonDocument::Compact);
    }
    // Not JSON (truncated or form data): mask quoted values and bare numbers by key.
    static const QRegularExpression quoted(
        QStringLiteral("(\"(?:pwd|password|token|verify_code|code|data)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"?"));
    // Leaves out "code" and "data", whose unquoted values are not secret. The lookahead skips
    // quoted values, which the other pattern handles.
    static const QRegularExpression bare(
        QStringLiteral("(\"(?:pwd|password|token|verify_code)\"\\s*:\\s*)(?!\")[^,}\\]\\s]+"));
    QString text = QString::fromUtf8(body);
    // The closing quote is optional in this pattern, so a value cut off in the middle is masked
    // too: {"pwd":"ab becomes {"pwd":"***".
    text.replace(quoted, QStringLiteral("\\1\"***\""));
    text.replace(bare, QStringLiteral("\\1\"***\""));
    return text.toUtf8();
}

// "?Token=abc&x=1" becomes "?Token=***&x=1": the captured name keeps its spelling. "?mytoken=abc"
// is untouched, because the separator must stand directly before the name.
QString redactUrl(const QString& url)
{
    // Items start after "?", "&" or "#"; the value runs to the next item or fragment mark.
    static const QRegularExpression token(QStringLiteral("([?&#]token=)[^&#]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString text = url;
    text.replace(token, QStringLiteral("\\1***"));
    return text;
}

// Masks runs of exactly 11 ASCII digits that start with 1 followed by 3 to 9. The whole run is
// measured first, so a longer number that merely contains such a sequence is kept.
QString maskPhoneNumbers(const QString& text)
{
    const int size = text.size();
    const QChar* chars = text.constData();
    const auto isDigit = [chars](int at) { return chars[at] >= QLatin1Char('0') && chars[at] <= QLatin1Char('9'); };
    QString out;
    // End of the input already dealt with in out. Still 0 at the end means nothing matched, since
    // a match ends at 11 or later.
    int copied = 0;
    int i = 0;
    while (i < size) {
        if (!isDigit(i)) {
            ++i;
            continue;
        }
        int end = i;
        while (end < size && isDigit(end))
            ++end;
        if (end - i == 11 && chars[i] == QLatin1Char('1') && chars[i + 1] >= QLatin1Char('3')
            && chars[i + 1] <= QLatin1Char('9')) {
            out.append(chars + copied, i - copied);
            out.append(QLatin1String("***"));
            copied = end;
        }
        i = end;
    }
    if (copied == 0)
        return text;
    out.append(chars + copied, size - copied);
    return out;
}

// A limit of 0 or less means no limit. The note comes on top of maxChars: 5000 characters with a
// limit of 4096 keep 4096 and add "...(904 more characters)". Log's fileText calls this after
// masking, so the cut cannot split a phone number before it is recognised.
QString boundLogText(const QString& text, int maxChars)
{
    if (maxChars <= 0 || text.size() <= maxChars)
        return text;
    // Cutting after a high surrogate would leave half a character, so the cut moves one unit back
    // and the note counts that unit as dropped.
    const int kept = text.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars;
    return text.left(kept) + QStringLiteral("...(%1 more characters)").arg(text.size() - kept);
}

QString escapeLogControls(const QString& text)
{
    const auto isControl = [](ushort c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // Text without control characters is returned as it came, without building a new string.
    int first = 0;
    while (first < text.size() && !isControl(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (int i = first; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (!isControl(c))
            out += QChar(c);
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\t')
            out += QLatin1String("\\t");
        else if (c <= 0xFF)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace VX
