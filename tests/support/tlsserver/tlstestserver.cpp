/*
 * Runs the openssl command line tool as a local HTTPS server for client tests. prepare comes
 * first, since start passes the configuration, key and certificate it wrote to the server process.
 * start can then be called repeatedly with different protocol options; each call ends the previous
 * server and picks a new port, so url must be asked again afterwards.
 */
#include "tlstestserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace VX::Test {

QStringList TlsTestServer::tls11Only()
{
    return {QStringLiteral("-tls1_1"), QStringLiteral("-cipher"), QStringLiteral("DEFAULT:@SECLEVEL=0")};
}

QStringList TlsTestServer::tls12()
{
    return {QStringLiteral("-tls1_2")};
}

TlsTestServer::~TlsTestServer()
{
    stop();
}

bool TlsTestServer::prepare()
{
    if (!m_dir.isValid())
        return false;
    QFile conf(path("openssl.cnf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = defaults\n"
               "[defaults]\nMinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n");
    conf.close();
    // Set for this process too, not just for the server: OpenSSL reads its configuration once,
    // when it initialises.
    qputenv("OPENSSL_CONF", path("openssl.cnf").toLocal8Bit());
    QProcess req;
    req.start(QStringLiteral("openssl"),
              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
               QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-days"),
               QStringLiteral("1"), QStringLiteral("-keyout"), path("key.pem"), QStringLiteral("-out"), path("cert.pem")});
    return req.waitForFinished(30000) && req.exitStatus() == QProcess::NormalExit && req.exitCode() == 0;
}

bool TlsTestServer::start(const QStringList& options)
{
    stop();
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    // Listening without a port number lets the system choose a free one; the probe is closed so
    // that s_server can bind it.
    m_port = probe.serverPort();
    probe.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OPENSSL_CONF"), path("openssl.cnf"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                               QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-cert"), path("cert.pem"),
                               QStringLiteral("-key"), path("key.pem"), QStringLiteral("-www")}
                       + options);
    if (!m_server.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(10000);
    // A started process is not yet a listening one, so connections are tried, up to 200 ms each
    // with 20 ms between, until one succeeds or ten seconds have passed.
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void TlsTestServer::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Waiting after the kill matters because QProcess refuses to start again while its process
    // still runs.
    m_server.kill();
    m_server.waitForFinished(5000);
}

QString TlsTestServer::url(const QString& path) const
{
    // The path goes in last, so percent sequences in it are not taken for placeholders.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

} // namespace VX::Test
