#pragma once

// An `openssl s_server` on 127.0.0.1 with a self-signed certificate made for
// the run. Debian's OpenSSL refuses TLS 1.1 by itself, so a test of a client's
// own floor runs the client under a permissive OpenSSL configuration
// (MinProtocol TLSv1, security level 0): then a refusal is the client's own.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace VX::Test {

class TlsTestServer {
public:
    // Server options of the two cases every client is tried with.
    static QStringList tls11Only();
    static QStringList tls12();
    // The curl codes a client with a TLS 1.2 floor ends with: no common
    // protocol, and a certificate it does not trust.
    static constexpr int kCurlHandshakeFailed = 35;
    static constexpr int kCurlCertificateRefused = 60;

    ~TlsTestServer();

    // Writes the permissive configuration and the certificate, and points this
    // process at the configuration: before the first TLS use of the process.
    bool prepare();
    // Starts s_server with `options` and waits until it accepts connections.
    bool start(const QStringList& options);
    void stop();
    quint16 port() const { return m_port; }
    QString url(const QString& path = QString()) const;

private:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
};

} // namespace VX::Test
