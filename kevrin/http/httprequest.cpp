/*
 * Builds the header lines, URL and body of an HTTP request and checks header lines before they are
 * accepted. A caller fills an HttpRequest, and appendClientHeaders() later adds the lines that
 * identify program, user, device and network type. Program and device lines are built once and
 * cached, the network type is cached for a second, and the user lines are read anew on each call.
 * Lines are kept as Latin-1 bytes in the form name:value, without a line end.
 */
#include "kevrin/http/httprequest.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/systeminfo.h"
#include "kevrin/http/requestconstants.h"
#include "kevrin/settings/userconfig.h"

#include <QUrl>

#include <atomic>
#include <chrono>
#include <limits>

namespace VX {

namespace {

const QString kClientVersion = QStringLiteral("1.5.0.11");

// Accepts the characters HTTP allows in a header name. The ranges are spelled out because
// isalnum() depends on the locale.
bool isTokenChar(char c)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return QByteArrayLiteral("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray headerName(const QByteArray& line)
{
    const int colon = line.indexOf(':');
    return colon < 0 ? QByteArray("<no name>") : line.left(colon);
}

// Appends a line when it is sound; the value never reaches the log.
bool appendChecked(QList<QByteArray>& headers, const QByteArray& line)
{
    if (!isValidHeaderLine(line)) {
        // Cut to 64 bytes, so that a malformed line cannot flood the log.
        const QByteArray name = headerName(line).left(64);
        VXLOG_WARNING("header line refused", name);
        return false;
    }
    headers.append(line);
    return true;
}

// Adds nothing when there is no user configuration. The uid line is added even without a token,
// while an empty token gets no line.
void appendUserLines(QList<QByteArray>& headers)
{
    const UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    appendChecked(headers, httpHeaderLine(QStringLiteral("vx-uid"), QString::number(user->GetUid())).toLatin1());
    const QString token = user->GetToken();
    if (!token.isEmpty())
        appendChecked(headers, httpHeaderLine(QStringLiteral("vx-token"), token).toLatin1());
}

// The identification lines that stay as they are while the program runs, made and checked
// once: they go out with every request.
struct ClientLines {
    QList<QByteArray> program;
    QList<QByteArray> device;
    QList<QByteArray> closing;
};

const ClientLines& clientLines()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the list is constant afterwards, so it can be read without a lock.
    static const ClientLines lines = [] {
        ClientLines made;
        appendChecked(made.program, httpHeaderLine(QStringLiteral("vx-version"), kClientVersion).toLatin1());
        appendChecked(made.program, httpHeaderLine(QStringLiteral("vx-appid"), QStringLiteral("2")).toLatin1());
        appendChecked(made.device, httpHeaderLine(QStringLiteral("vx-brand"),
                                                  QString::fromStdString(SystemInfo::GetBrand())).toLatin1());
        appendChecked(made.device, httpHeaderLine(QStringLiteral("vx-model"),
                                                  QString::fromStdString(SystemInfo::GetModel())).toLatin1());
        appendChecked(made.device, httpHeaderLine(QStringLiteral("vx-type"), QStringLiteral("1")).toLatin1());
        appendChecked(made.closing,
                      standardHeaderLine(HeaderContentType, QStringLiteral("application/json")).toLatin1());
        appendChecked(made.closing, standardHeaderLine(HeaderConnection, QStringLiteral("close")).toLatin1());
        return made;
    }();
    return lines;
}

// Wireless or not, looked up again once the last look is a second old: reading the network
// interfaces for every request cost more than the rest of the request's set-up.
QByteArray netTypeLine()
{
    constexpr qint64 kRecheckMs = 1000;
    static std::atomic<qint64> checkedAtMs{std::numeric_limits<qint64>::min()};
    static std::atomic<bool> wireless{false};
    const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    const qint64 checked = checkedAtMs.load(std::memory_order_acquire);
    // The first-call marker is tested before the subtraction, since taking the minimum value away
    // from nowMs would overflow. With a look at 5000 ms, a call at 5999 uses the stored answer and
    // one at 6000 looks again. Threads that arrive together may both look.
    if (checked == std::numeric_limits<qint64>::min() || nowMs - checked >= kRecheckMs) {
        wireless.store(SystemInfo::GetWifiInfo(), std::memory_order_relaxed);
        // Stored after the answer with release order, so a thread that loads this time with
        // acquire order also sees the answer belonging to it.
        checkedAtMs.store(nowMs, std::memory_order_release);
    }
    return wireless.load(std::memory_order_relaxed) ? QByteArrayLiteral("vx-nettype:5")
                                                    : QByteArrayLiteral("vx-nettype:6");
}

} // namespace

QString httpHeaderLine(const QString& name, const QString& value)
{
    return name + QLatin1Char(':') + value;
}

QString standardHeaderLine(int headerNumber, const QString& value)
{
    const auto& names = standardHeaderNames();
    const auto it = names.constFind(headerNumber);
    // An unknown header number gives an empty line, which isValidHeaderLine() would refuse.
    if (it == names.constEnd())
        return QString();
    return httpHeaderLine(it.value(), value);
}

// Requires a non-empty name of token characters before the first colon; later colons belong to the
// value, which may be empty. "vx-uid:7" passes, ":7" and "vx uid:7" do not. Control characters
// other than tab are refused in the value, because a CR or LF there would end the line and start
// another header.
bool isValidHeaderLine(const QByteArray& line)
{
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; ++i) {
        if (!isTokenChar(line.at(i)))
            return false;
    }
    for (int i = colon + 1; i < line.size(); ++i) {
        // Unsigned, so that Latin-1 bytes from 0x80 up are not taken for negative values and
        // refused as control characters.
        const unsigned char c = static_cast<unsigned char>(line.at(i));
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

HttpRequest::HttpRequest()
{
    m_headers.append(standardHeaderLine(HeaderConnection, QStringLiteral("close")).toLatin1());
    // Taken at construction: a later change of environment does not alter a request already made.
    m_env = ServerUrlTable::GetInstance()->GetEnv();
}

void HttpRequest::setUrl(const QString& url)
{
    m_url = url;
}

QString HttpRequest::url() const
{
    return m_url;
}

void HttpRequest::setBody(const QByteArray& body)
{
    m_body = body;
}

QByteArray HttpRequest::body() const
{
    return m_body;
}

// Returns false and leaves the header list unchanged when the line is refused, so a caller that
// needs the header must look at the result.
bool HttpRequest::addHeader(const QString& line)
{
    // A character outside Latin-1 would silently become '?'; refuse it instead.
    for (const QChar c : line) {
        if (c.unicode() > 0xff) {
            const QByteArray name = headerName(line.toUtf8()).left(64);
            VXLOG_WARNING("header line refused", name);
            return false;
        }
    }
    return appendChecked(m_headers, line.toLatin1());
}

void HttpRequest::setDefaultHeaders()
{
    appendUserLines(m_headers);
    m_headers.append(standardHeaderLine(HeaderContentType, QStringLiteral("application/json")).toLatin1());
}

void HttpRequest::addUserHeaders() { appendUserLines(m_headers); }

const QList<QByteArray>& HttpRequest::header() const
{
    return m_headers;
}

QString HttpRequest::routing() const
{
    // The last path segment, percent-decoded and without the query: a path of "/api/list?page=2"
    // gives "list". A path that ends in a slash gives an empty key.
    return QUrl(m_url).fileName(QUrl::FullyDecoded);
}

int HttpRequest::env() const
{
    return m_env;
}

// Appends to what the list already holds, in a fixed order: program, user, device, network type,
// closing lines. As the user lines are not cached, a token that changed after a login is used from
// the next call on.
void appendClientHeaders(QList<QByteArray>& headers)
{
    const ClientLines& lines = clientLines();
    headers += lines.program;
    appendUserLines(headers);
    headers += lines.device;
    headers += netTypeLine();
    headers += lines.closing;
}

} // namespace VX
