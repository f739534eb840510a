/*
 * Serves scripted HTTP answers on the loopback address, plain or over TLS, from a thread with its
 * own event loop. start() runs serve() on that thread and waits for the port; there a worker
 * accepts sockets and gives each an HttpConnection, which parses a request, has record() log it
 * and pick the script, then writes the answer through respond() and pump(). Scripts, requests and
 * counters are shared with the test's thread under m_mutex. Sockets are touched on the server's
 * thread only, so release() and stop() reach it as tasks through a queue and a pipe.
 */
#include "httpserver.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace VX::Test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Other codes still get a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

constexpr qint64 kMaxRequestHead = 64 * 1024;
constexpr qint64 kMaxRequestBody = 64 * 1024 * 1024;
// pump() stops filling the socket once this much is unsent, so a large generated body is not built
// up in memory.
constexpr qint64 kWriteWindow = 256 * 1024;

} // namespace

HttpScript HttpScript::text(int status, const QByteArray& body)
{
    HttpScript script;
    script.status = status;
    script.body = body;
    script.headers << "Content-Type: application/json";
    return script;
}

HttpScript HttpScript::media(const QByteArray& contentType, const QByteArray& body)
{
    HttpScript script;
    script.body = body;
    script.headers << "Content-Type: " + contentType;
    // Lets withRange() cut slices out of the body.
    script.ranges = true;
    return script;
}

// Gives the values in the order they arrived, one for each matching line, and an empty list when
// the header is missing. Names match in any case: "range: bytes=0-" answers to "Range".
QList<QByteArray> RecordedRequest::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const QByteArray& line : headerLines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            values << line.mid(colon + 1).trimmed();
    }
    return values;
}

// One client connection: reads requests and writes the scripted answers.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer* server, QTcpSocket* socket, QObject* parent)
        : QObject(parent), m_server(server), m_socket(socket)
    {
        // Ties the socket's life to this connection instead of to the listening socket that made
        // it.
        m_socket->setParent(this);
        m_server->connectionOpened();
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { pump(false); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(&m_slowTimer, &QTimer::timeout, this, [this] { pump(true); });
    }

    ~HttpConnection() override
    {
        // The socket is a child and is destroyed after this body has run; its signals must not
        // reach a half-destroyed connection by then.
        m_socket->disconnect(this);
        m_slowTimer.stop();
        if (!m_closed) {
            m_closed = true;
            m_server->connectionClosed();
        }
    }

    // Sends the held answer when it waits under the tag.
    bool releaseHeld(const QByteArray& tag)
    {
        if (!m_holding || m_heldScript.holdTag != tag || m_closed)
            return false;
        m_holding = false;
        m_server->holdChanged(tag, -1);
        HttpScript script = m_heldScript;
        // Without the tag respond() writes the answer; with it the answer would be held again.
        script.holdTag.clear();
        respond(script);
        return true;
    }

    // Place in the order of holding, or -1 when nothing is held; release() sorts by it.
    qint64 heldSince() const { return m_holding ? m_heldOrder : -1; }

    void closeNow()
    {
        // abort() can emit disconnected and so run finish() already; the second call then does
        // nothing, thanks to m_closed.
        m_socket->abort();
        finish();
    }

private:
    // Counts the connection out exactly once, whichever way it ends. Deletion is deferred because
    // callers such as onReadyRead() are still running in this object.
    void finish()
    {
        if (m_closed)
            return;
        if (m_holding) {
            m_holding = false;
            m_server->holdChanged(m_heldScript.holdTag, -1);
        }
        m_closed = true;
        m_slowTimer.stop();
        m_server->connectionClosed();
        deleteLater();
    }

    // Collects bytes until a whole request is there, then answers it. Further requests on the same
    // connection wait in m_in while m_responding is set, so answers keep the order of the
    // requests.
    void onReadyRead()
    {
        m_in += m_socket->readAll();
        while (!m_responding && !m_closed) {
            const int headEnd = m_in.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                // The limit applies while the end of the head has not been seen; the connection is
                // then dropped without an answer.
                if (m_in.size() > kMaxRequestHead)
                    closeNow();
                return;
            }
            RecordedRequest request;
            const QList<QByteArray> lines = m_in.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3) {
                closeNow();
                return;
            }
            request.method = requestLine[0];
            request.target = requestLine[1];
            request.version = requestLine[2];
            const int query = request.target.indexOf('?');
            // Scripts are looked up by this path: "/a?x=1" finds the script for "/a", while target
            // keeps the query.
            request.path = query < 0 ? request.target : request.target.left(query);
            for (int i = 1; i < lines.size(); ++i) {
                QByteArray line = lines[i];
                // The split at '\n' leaves the '\r' on each line but the last, whose line end was
                // cut off with the head.
                if (line.endsWith('\r'))
                    line.chop(1);
                request.headerLines << line;
            }
            // A request without Content-Length counts as having no body.
            qint64 length = 0;
            const QList<QByteArray> lengths = request.headerValues("Content-Length");
            if (!lengths.isEmpty()) {
                bool ok = false;
                length = lengths.first().toLongLong(&ok);
                // The upper limit also keeps the int casts below in range.
                if (!ok || length < 0 || length > kMaxRequestBody) {
                    closeNow();
                    return;
                }
            }
            // Nothing has been removed from m_in yet, so the next readyRead parses the request
            // again from its start.
            if (m_in.size() < headEnd + 4 + length)
                return;
            request.body = m_in.mid(headEnd + 4, int(length));
            m_in.remove(0, int(headEnd + 4 + length));

            m_keepAlive = request.version == "HTTP/1.1";
            for (const QByteArray& value : request.headerValues("Connection")) {
                if (value.toLower() == "close")
                    m_keepAlive = false;
            }
            // The request is logged before its answer starts, so a test sees it even when the
            // answer is held or stalls.
            respond(withRange(m_server->record(request), request));
        }
    }

    // A script that serves byte ranges answers "Range: bytes=a-" and "bytes=a-b" with 206 and the
    // slice; other ranges get the whole body.
    static HttpScript withRange(HttpScript script, const RecordedRequest& request)
    {
        // Slices are cut from script.body as it stands, so compressed, chunked, generated and
        // non-200 answers are left as they are.
        if (!script.ranges || script.gzip || script.chunked || script.generatedSize >= 0 || script.status != 200)
            return script;
        script.headers << "Accept-Ranges: bytes";
        const QList<QByteArray> ranges = request.headerValues("Range");
        if (ranges.isEmpty() || !ranges.first().trimmed().startsWith("bytes="))
            return script;
        const QByteArray spec = ranges.first().trimmed().mid(6);
        const int dash = spec.indexOf('-');
        // Turns down "-500", which has no start, and lists of several ranges.
        if (dash <= 0 || spec.contains(','))
            return script;
        bool ok = false;
        const qint64 total = script.body.size();
        const qint64 from = spec.left(dash).toLongLong(&ok);
        if (!ok || from >= total)
            return script;
        qint64 to = total - 1;
        if (dash + 1 < spec.size()) {
            // With 1000 bytes, "200-299" gives 100 bytes, "900-" ends at 999, and "900-2000" is
            // clipped to 999 as well. A start at or past the end falls back to the whole body with
            // 200.
            to = qMin(total - 1, spec.mid(dash + 1).toLongLong(&ok));
            if (!ok || to < from)
                return script;
        }
        script.status = 206;
        script.headers << "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                              + QByteArray::number(total);
        script.body = script.body.mid(int(from), int(to - from + 1));
        // The stall point counts from the start of the whole body. A stall at 500 with a slice
        // from 200 comes after 300 bytes of the slice; with a slice from 600 no body byte goes
        // out.
        if (script.stallAfter >= 0)
            script.stallAfter = qMax<qint64>(0, script.stallAfter - from);
        return script;
    }

    // Starts an answer, or parks it when the script has a hold tag. A parked answer has written
    // nothing, not even its head, and m_responding keeps later requests waiting behind it.
    void respond(const HttpScript& script)
    {
        m_responding = true;
        if (!script.holdTag.isEmpty()) {
            // Shared by the threads of every server a test runs.
            static std::atomic<qint64> order{0};
            m_holding = true;
            m_heldOrder = ++order;
            m_heldScript = script;
            m_server->holdChanged(script.holdTag, 1);
            return;
        }
        m_script = script;
        QByteArray head;
        QByteArray body = script.body;
        int status = script.status;
        // A redirect replaces the script's status and body but keeps its headers.
        if (!script.redirectTo.isEmpty()) {
            status = 302;
            body = "moved";
        }
        // Compressed before the length is taken, so Content-Length counts the bytes on the wire.
        if (script.gzip)
            body = HttpServer::gzipCompress(body);
        head += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        if (!script.redirectTo.isEmpty())
            head += "Location: " + script.redirectTo + "\r\n";
        for (const QByteArray& line : script.headers)
            head += line + "\r\n";
        if (script.gzip)
            head += script.encodingHeader + "\r\n";
        m_bodyLength = script.generatedSize >= 0 ? script.generatedSize : body.size();
        if (script.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(m_bodyLength) + "\r\n";
        head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += "\r\n";
        m_body = body;
        m_sent = 0;
        // A stalled answer still announces its full length. With 1000 bytes and a stall at 400 the
        // client gets 400 and waits for the rest on an open connection.
        m_limit = script.stallAfter >= 0 ? qMin(script.stallAfter, m_bodyLength) : m_bodyLength;
        m_trailerSent = false;
        m_socket->write(head);
        // A slow body sends its first piece after the first interval, not together with the head.
        if (script.slowIntervalMs > 0)
            m_slowTimer.start(script.slowIntervalMs);
        else
            pump(false);
    }

    // Generated bytes depend on their offset alone, so the body is the same however it is cut into
    // pieces.
    QByteArray piece(qint64 from, qint64 size) const
    {
        if (m_script.generatedSize < 0)
            return m_body.mid(int(from), int(size));
        QByteArray out(int(size), Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            out[int(i)] = HttpServer::generatedByte(from + i);
        return out;
    }

    void writePiece(const QByteArray& data)
    {
        // A chunk is its size in hexadecimal, the data and a line end: 26 bytes start with "1a".
        // The data must not be empty, since a chunk of size 0 ends the body.
        if (m_script.chunked)
            m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        else
            m_socket->write(data);
    }

    // Writes as much as the script allows now; a slow body moves on its timer only.
    void pump(bool tick)
    {
        // bytesWritten also fires for the tail of a finished answer, when there is nothing to move
        // on.
        if (!m_responding || m_closed)
            return;
        const bool slow = m_script.slowIntervalMs > 0;
        // At least 1, or the loop below would make no progress and write empty chunks.
        const qint64 step = qMax(1, m_script.chunkSize);
        if (slow) {
            if (tick && m_sent < m_limit) {
                const qint64 size = qMin(step, m_limit - m_sent);
                writePiece(piece(m_sent, size));
                m_sent += size;
            }
        } else {
            // Leaves off when the window is full; bytesWritten calls pump() again as the socket
            // drains.
            while (m_sent < m_limit && m_socket->bytesToWrite() < kWriteWindow) {
                // Chunks on the wire have the script's size, the last one possibly less; a plain
                // body goes in blocks of 64 KiB.
                const qint64 size = qMin<qint64>(m_script.chunked ? step : 64 * 1024, m_limit - m_sent);
                writePiece(piece(m_sent, size));
                m_sent += size;
            }
        }
        if (m_sent < m_bodyLength)
            return;  // more to come, or stalled on purpose
        m_slowTimer.stop();
        // pump() comes by again while the last bytes drain, so the flag keeps the end chunk from
        // being sent twice.
        if (m_script.chunked && !m_trailerSent) {
            m_trailerSent = true;
            m_socket->write("0\r\n\r\n");
        }
        // The answer counts as done only when the socket has taken everything; bytesWritten leads
        // back here.
        if (m_socket->bytesToWrite() > 0)
            return;
        m_responding = false;
        if (!m_keepAlive) {
            // The disconnected signal that follows runs finish().
            m_socket->disconnectFromHost();
            return;
        }
        // Bytes that came in during the answer raise no new readyRead, so they are parsed from
        // here. The call is queued to keep a run of waiting requests from nesting ever deeper.
        if (!m_in.isEmpty())
            QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
    }

    HttpServer* m_server;
    QTcpSocket* m_socket;
    QTimer m_slowTimer;
    // Bytes received and not yet used up by a request.
    QByteArray m_in;
    HttpScript m_script;
    QByteArray m_body;
    qint64 m_bodyLength = 0;
    qint64 m_sent = 0;
    // While an answer is written, m_sent <= m_limit <= m_bodyLength; a limit below the length
    // means a stall.
    qint64 m_limit = 0;
    bool m_trailerSent = false;
    bool m_responding = false;
    bool m_keepAlive = false;
    bool m_closed = false;
    bool m_holding = false;
    qint64 m_heldOrder = 0;
    HttpScript m_heldScript;
};

// Hands out sockets that first do the server side of a TLS handshake.
class TlsTcpServer : public QTcpServer {
public:
    TlsTcpServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
        : QTcpServer(parent), m_certificate(certificate), m_key(key)
    {
    }

protected:
    // Takes the place of the base class's socket creation, so it must queue the socket itself for
    // nextPendingConnection(). A descriptor that cannot be adopted is dropped without a
    // connection.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        // The client is not asked for a certificate.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// Lives in the server thread; owns the listening socket and the connections.
class HttpServerWorker : public QObject {
public:
    explicit HttpServerWorker(HttpServer* server) : m_server(server) {}

    // Returns the port, or 0 when the certificate or key cannot be read or listening fails. An
    // empty certificate selects plain HTTP.
    quint16 listen(const QByteArray& certificatePem, const QByteArray& keyPem)
    {
        if (certificatePem.isEmpty()) {
            m_tcp = new QTcpServer(this);
        } else {
            const QSslCertificate certificate(certificatePem, QSsl::Pem);
            // Read as an EC key, the kind makeSelfSignedCertificate() writes; another kind gives a
            // null key and the start fails.
            const QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
            if (certificate.isNull() || key.isNull())
                return 0;
            m_tcp = new TlsTcpServer(certificate, key, this);
        }
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            // The worker is the parent, which is how release() and shutdown() find the
            // connections.
            while (QTcpSocket* socket = m_tcp->nextPendingConnection())
                new HttpConnection(m_server, socket, this);
        });
        // Port 0 lets the system pick a free one.
        if (!m_tcp->listen(QHostAddress::LocalHost, 0))
            return 0;
        return m_tcp->serverPort();
    }

    int release(const QByteArray& tag)
    {
        auto connections = findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly);
        // Answers held under one tag go out oldest first. Connections holding nothing sort to the
        // front with -1 and are passed over by releaseHeld().
        std::sort(connections.begin(), connections.end(), [](HttpConnection* a, HttpConnection* b) {
            return a->heldSince() < b->heldSince();
        });
        int released = 0;
        for (HttpConnection* connection : connections)
            released += connection->releaseHeld(tag) ? 1 : 0;
        return released;
    }

    // The loop that serves; quitLoop() ends it.
    void setLoop(QEventLoop* loop) { m_loop = loop; }
    void quitLoop()
    {
        if (m_loop)
            m_loop->quit();
    }

    // Closes the listening socket and every connection.
    void shutdown()
    {
        if (m_tcp)
            m_tcp->close();
        const auto connections = findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly);
        // Deleted directly, because the event loop has ended by now and would not carry out a
        // deferred deletion.
        for (HttpConnection* connection : connections)
            delete connection;
    }

private:
    HttpServer* m_server;
    QTcpServer* m_tcp = nullptr;
    QEventLoop* m_loop = nullptr;
};

// Work for the server's thread. A task is queued under a mutex, and a byte on a pipe wakes the
// thread's event loop, which runs whatever is queued.
class HttpServerTasks {
public:
    HttpServerTasks()
    {
        // Non-blocking, so draining stops at an empty pipe and post() does not hang on a full one.
        // Close-on-exec keeps the descriptors out of programs started by the test.
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }

    ~HttpServerTasks()
    {
        for (int fd : m_pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // A copy would close the same descriptors twice.
    HttpServerTasks(const HttpServerTasks&) = delete;
    HttpServerTasks& operator=(const HttpServerTasks&) = delete;

    bool isValid() const { return m_pipe[0] >= 0; }
    int wakeDescriptor() const { return m_pipe[0]; }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Queued before the byte is written; the other way round, the loop could use up the
            // wake-up and find no task.
            m_queue.push_back(std::move(task));
        }
        // A full pipe already holds a wake-up.
        const char byte = 1;
        while (::write(m_pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }

    // On the server's thread. The pipe is emptied first, so a task queued while this runs
    // either runs here or leaves a byte that wakes the loop again.
    void runPending()
    {
        char buffer[64];
        while (::read(m_pipe[0], buffer, sizeof buffer) > 0) {
        }
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty())
                    return;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Run without the lock, so other threads can go on posting and a task may post as
            // well.
            task();
        }
    }

private:
    int m_pipe[2] = {-1, -1};
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

namespace {

// Runs `work` on the server's thread and waits for its result.
template <typename T, typename Work>
T runOnWorker(HttpServerTasks& tasks, Work work)
{
    std::promise<T> done;
    std::future<T> result = done.get_future();
    // Capturing locals by reference works because get() below blocks until the task has run. For
    // the same reason this must not be called on the server's thread, which would wait for itself.
    tasks.post([&done, &work] { done.set_value(work()); });
    return result.get();
}

} // namespace

HttpServer::HttpServer()
{
    // The answer for paths without a script, until setDefaultReply() changes it.
    m_defaultScript.status = 404;
    m_defaultScript.body = "not found";
}

HttpServer::~HttpServer()
{
    // Destroying a std::thread that is still joinable would end the program.
    stop();
}

bool HttpServer::startTls(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    // A running server cannot change over to TLS, so this fails where start() would report
    // success.
    if (m_thread.joinable())
        return false;
    // Read by serve() on the new thread. stop() leaves them set, so a later start() serves TLS
    // again.
    m_certificatePem = certificatePem;
    m_keyPem = keyPem;
    return start();
}

// Has the openssl tool write an unencrypted EC key and a certificate that names the loopback
// address, the host authority() uses. On failure, including a missing tool, both outputs stay
// untouched.
bool HttpServer::makeSelfSignedCertificate(QByteArray* certificatePem, QByteArray* keyPem)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Also false when the program could not be started.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return false;
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return false;
    *keyPem = keyFile.readAll();
    *certificatePem = certificateFile.readAll();
    return true;
}

void HttpServer::serve(std::promise<quint16>* listening)
{
    // The loop comes first: it gives this thread the event dispatcher that sockets and timers need.
    QEventLoop loop;
    // Made on this thread, so its slots, sockets and connections belong to it. It is destroyed
    // before the loop declared above it.
    HttpServerWorker worker(this);
    QSocketNotifier wake(m_tasks->wakeDescriptor(), QSocketNotifier::Read);
    QObject::connect(&wake, &QSocketNotifier::activated, &worker, [this] { m_tasks->runPending(); });
    const quint16 port = worker.listen(m_certificatePem, m_keyPem);
    // Set before the promise, so it is in place when start() returns.
    m_worker = port != 0 ? &worker : nullptr;
    // Lets start() go on. The promise is a local of start(), so it must not be touched after this.
    listening->set_value(port);
    if (port == 0)
        return;
    worker.setLoop(&loop);
    // A stop() that comes before the loop runs is not lost: its task waits in the queue, and the
    // byte in the pipe wakes the loop once it is running.
    loop.exec();
    worker.shutdown();
}

// A joinable m_thread is what counts as running, so a second call returns true and starts nothing.
bool HttpServer::start()
{
    if (m_thread.joinable())
        return true;
    // Fresh for each start and made before the thread, since serve() uses it at once.
    m_tasks = std::make_unique<HttpServerTasks>();
    if (!m_tasks->isValid())
        return false;
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    m_thread = std::thread([this, &listening] { serve(&listening); });
    m_port = port.get();
    if (m_port == 0) {
        // Joined here, so m_thread is free again and another start can be tried.
        m_thread.join();
        return false;
    }
    return true;
}

// Ends the loop through a task and waits for the thread, so it must be called from another thread.
// Logged requests and scripts are kept.
void HttpServer::stop()
{
    if (!m_thread.joinable())
        return;
    HttpServerWorker* worker = m_worker;
    // From here on release() returns 0 instead of posting to a worker that is going.
    m_worker = nullptr;
    m_tasks->post([worker] { worker->quitLoop(); });
    m_thread.join();
    m_port = 0;
}

quint16 HttpServer::port() const
{
    return m_port;
}

QString HttpServer::authority() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

// The path needs its leading slash; none is added.
QString HttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://%2%3").arg(isTls() ? QStringLiteral("https") : QStringLiteral("http"), authority(), path);
}

void HttpServer::setReply(const QByteArray& path, const HttpScript& script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier script for the path. A script is not used up, so it answers each later
    // request until it is replaced.
    m_scripts.insert(path, script);
}

void HttpServer::setDefaultReply(const HttpScript& script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultScript = script;
}

HttpScript HttpServer::record(const RecordedRequest& request)
{
    // The reply is chosen under the same lock, so a test woken by this request and changing the
    // scripts cannot change the answer to it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests << request;
    m_recorded.notify_all();
    // Returned as a copy, so the connection works on it without the lock.
    return m_scripts.value(request.path, m_defaultScript);
}

QList<RecordedRequest> HttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int HttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void HttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Counts the requests logged since the last clearRequests(), and returns at once if there are
// enough. More than count also satisfies it. A negative timeout waits without limit.
bool HttpServer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto enough = [this, count] { return m_requests.size() >= count; };
    if (timeoutMs < 0) {
        m_recorded.wait(lock, enough);
        return true;
    }
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), enough);
}

int HttpServer::release(const QByteArray& holdTag)
{
    if (!m_worker)
        return 0;
    HttpServerWorker* worker = m_worker;
    // Logging and parking a request are one step on the server's thread, so a release() right
    // after waitForRequests() finds the answer held, although heldCount() may still read 0 at that
    // moment.
    return runOnWorker<int>(*m_tasks, [worker, &holdTag] { return worker->release(holdTag); });
}

int HttpServer::heldCount(const QByteArray& holdTag) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A tag not seen so far reads as 0.
    return m_held.value(holdTag);
}

void HttpServer::holdChanged(const QByteArray& holdTag, int delta)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held[holdTag] += delta;
}

int HttpServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openConnections;
}

void HttpServer::connectionOpened()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_openConnections;
}

void HttpServer::connectionClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_openConnections;
}

// Takes a free port from the system and lets it go again, so a connection to it is refused as long
// as nobody else starts listening there. Returns 0 when no port was to be had.
quint16 HttpServer::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

char HttpServer::generatedByte(qint64 index)
{
    // Indexes 0, 1 and 4 give 'a', 'h' and 'c'. The first term alone repeats every 26 bytes; the
    // second shifts the pattern by one letter every 4093 bytes, so 4093 gives 'a' instead of 'z'.
    // The index must not be negative.
    return char('a' + (index * 7 + index / 4093) % 26);
}

QByteArray HttpServer::gzipCompress(const QByteArray& data)
{
    z_stream stream{};
    // In zlib a window value of 31 means the largest window, 15, plus 16 for a gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // Room for the worst case, so a single deflate() call with Z_FINISH can complete the stream.
    out.resize(int(deflateBound(&stream, uLong(data.size()))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    // A stream that did not reach its end gives an empty array, as a failed set-up does.
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace VX::Test

#include "httpserver.moc"
