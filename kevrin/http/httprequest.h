#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace VX {

// "name:value", no blank after the colon.
QString httpHeaderLine(const QString& name, const QString& value);
// The header line for a standard header number; empty for a number without a name.
QString standardHeaderLine(int headerNumber, const QString& value);
// True for a line that may go on the wire: a token name, a colon, and no control
// characters other than a tab anywhere.
bool isValidHeaderLine(const QByteArray& line);

// One request: URL, body and raw header lines in the order they are sent.
class HttpRequest {
public:
    HttpRequest();

    void setUrl(const QString& url);
    QString url() const;
    void setBody(const QByteArray& body);
    QByteArray body() const;

    // Appends one "name:value" line in Latin-1; a malformed line, or one carrying control
    // characters, is refused, logged by name only and false is returned.
    bool addHeader(const QString& line);
    // The signed-in user's lines (vx-uid, vx-token when not empty), then the JSON content type.
    void setDefaultHeaders();
    // Only the signed-in user's lines (uid and token), for a GET of the service's own files.
    void addUserHeaders();
    const QList<QByteArray>& header() const;

    // Last path segment of the URL, fully decoded, without the query.
    QString routing() const;
    // The server environment noted when the request was made.
    int env() const;

private:
    friend class HttpReply;
    QList<QByteArray> m_headers;
    QByteArray m_body;
    QString m_url;
    int m_env = 0;
};

// Appends the client identification lines that every request carries.
void appendClientHeaders(QList<QByteArray>& headers);

} // namespace VX
