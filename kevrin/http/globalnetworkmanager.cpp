/*
 * Turns requests into replies, hands them to the worker thread through GlobalHttpTaskHolder and
 * translates the way each transfer ended into the reply's public signals. The worker's
 * terminated() signal arrives in onHttpReplyTerminated(), which emits finished(),
 * progressStopped() or netError() and then updates the shared online/offline state. For helper
 * objects, routeToHelper() connects those signals to the helper and unpacks gzip bodies on the
 * way. Receivers must be connected before queue(), and after exitThread() new requests are failed
 * instead of sent.
 */
#include "kevrin/http/globalnetworkmanager.h"

#include "base/logfront.h"
#include "kevrin/http/globalhttptaskholder.h"
#include "kevrin/http/httphelperbase.h"
#include "kevrin/http/httpthread.h"
#include "kevrin/http/httputil.h"

#include <QMetaObject>

#include <curl/curl.h>

namespace VX {

GlobalNetworkManager* GlobalNetworkManager::instance()
{
    static GlobalNetworkManager manager;
    return &manager;
}

GlobalNetworkManager::GlobalNetworkManager()
{
    // Made first, so the queue outlives this manager at exit.
    GlobalHttpTaskHolder::instance();
    m_thread = new HttpThread(this);
    // Looked at on the worker thread, so that only a 401 costs a trip to this thread.
    connect(m_thread, &HttpThread::taskDone, this, [this](int httpCode) {
        if (httpCode == 401)
            QMetaObject::invokeMethod(this, &GlobalNetworkManager::httpFatalErrorOccurred, Qt::QueuedConnection);
    }, Qt::DirectConnection);
}

GlobalNetworkManager::~GlobalNetworkManager()
{
    exitThread();
}

// Makes the reply without queueing it, which leaves the caller time to connect. The progress
// method is the one that yields an HttpProgressReply; getWithProgress() relies on that for its
// cast.
HttpReply* GlobalNetworkManager::createReply(const HttpRequest& request, int method)
{
    HttpReply* reply = method == HttpMethodGetWithProgress ? new HttpProgressReply : new HttpReply;
    reply->setRequest(request);
    reply->setMethod(method);
    // The reply is the context: an end that arrives after the reply was deleted is dropped.
    connect(reply, &HttpReply::terminated, reply, [this, reply](int reason) {
        onHttpReplyTerminated(reply, reason);
    });
    return reply;
}

HttpReply* GlobalNetworkManager::queue(HttpReply* reply)
{
    if (m_threadExited) {
        // Nothing runs transfers any more; fail it once the caller has connected.
        VXLOG_WARNING("http thread has exited, request refused", reply->request().url());
        reply->setResult(HttpThread::shutdownResult(), 0);
        // A direct emit would fire before the caller has the pointer and could connect, so the
        // signal is posted to the reply's event loop. If the reply is deleted first, Qt drops the
        // call.
        QMetaObject::invokeMethod(reply, [reply] { emit reply->terminated(HttpTerminatedFailed); },
                                  Qt::QueuedConnection);
        return reply;
    }
    // The entry goes in before the wake-up, so that the woken worker finds it in the queue.
    GlobalHttpTaskHolder::instance()->addTask(reply);
    if (m_thread)
        m_thread->wakeUp();
    return reply;
}

HttpReply* GlobalNetworkManager::get(const HttpRequest& request)
{
    return queue(createReply(request, HttpMethodGet));
}

HttpReply* GlobalNetworkManager::post(const HttpRequest& request)
{
    return queue(createReply(request, HttpMethodPost));
}

HttpProgressReply* GlobalNetworkManager::getWithProgress(const HttpRequest& request)
{
    return static_cast<HttpProgressReply*>(queue(createReply(request, HttpMethodGetWithProgress)));
}

void GlobalNetworkManager::getUrlRequest(const QString& url, HttpHelperBase* receiver)
{
    HttpRequest request;
    request.setUrl(url);
    request.setDefaultHeaders();
    GlobalNetworkManager* manager = instance();
    HttpReply* reply = manager->createReply(request, HttpMethodGet);
    // Connected before queueing, so the helper is in place whatever the speed of the transfer.
    routeToHelper(reply, receiver);
    manager->queue(reply);
}

void GlobalNetworkManager::postJsonRequest(const QString& url, const QByteArray& body, HttpHelperBase* receiver)
{
    HttpRequest request;
    request.setUrl(url);
    request.setDefaultHeaders();
    request.setBody(body);
    GlobalNetworkManager* manager = instance();
    HttpReply* reply = manager->createReply(request, HttpMethodPost);
    routeToHelper(reply, receiver);
    manager->queue(reply);
}

// Both lambdas hold the helper through a QPointer, so a helper destroyed during the transfer is
// skipped. After a failed transfer netError comes first and finished second; the reply is released
// in the finished step, either here or by handleReply().
void GlobalNetworkManager::routeToHelper(HttpReply* reply, HttpHelperBase* receiver)
{
    const QPointer<HttpHelperBase> target(receiver);
    connect(reply, &HttpReply::netError, reply, [reply, target] {
        if (target)
            target->handleNetError(reply);
    });
    connect(reply, &HttpReply::finished, reply, [reply, target] {
        if (!target) {
            // Nobody is left to take it.
            reply->deleteLater();
            return;
        }
        const QString url = reply->request().url();
        VXLOG_INFO("http reply finished", url);
        if (reply->method() == HttpMethodPost) {
            const int status = reply->httpError();
            VXLOG_INFO("http post status", status);
        }
        // Only a complete 200 answer carries a whole gzip body.
        if (reply->curlError() == CURLE_OK && reply->httpError() == 200 && ifCompressedEncoding(reply))
            reply->setResp(gunzip(reply->resp()));
        target->handleReply(reply);
    });
}

// Looks for gzip among the codings of the last header block, without regard to case. With a 302
// block followed by a 200 block, a Content-Encoding line in the 302 block is ignored.
bool GlobalNetworkManager::ifCompressedEncoding(HttpReply* reply)
{
    if (!reply)
        return false;
    const QByteArray text = reply->headerText();
    // Only the last response counts: after a redirect the header text holds every block.
    const QList<QByteArray> lines = text.split('\n');
    int start = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("HTTP/"))
            start = i + 1;
    }
    bool ok = false;
    for (int i = start; i < lines.size() && !ok; ++i) {
        const QByteArray& line = lines[i];
        const int colon = line.indexOf(':');
        // Lines without a name before a colon are passed over, which covers the blank line that
        // closes a block.
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "content-encoding")
            continue;
        // The value may be a list: "br, gzip" gives "br" and " gzip", and the trimmed second one
        // matches.
        for (const QByteArray& coding : line.mid(colon + 1).split(',')) {
            if (coding.trimmed().toLower() == "gzip")
                ok = true;
        }
    }
    const QString url = reply->request().url();
    const int bodySize = reply->resp().size();
    const int headerSize = text.size();
    VXLOG_INFO("ifCompressedEncoding", ok, url, bodySize, headerSize);
    return ok;
}

void GlobalNetworkManager::onHttpReplyTerminated(HttpReply* reply, int reason)
{
    // Read before any signal goes out, because a connected slot may delete the reply.
    const int curlCode = reply->curlError();
    const QPointer<HttpReply> guard(reply);
    switch (reason) {
    case HttpTerminatedDone:
        emit reply->finished();
        break;
    case HttpTerminatedStopped:
        emit reply->progressStopped();
        break;
    case HttpTerminatedFailed:
        emit reply->netError();
        // A netError slot may have deleted the reply; the guard is null then and finished() is
        // left out.
        if (guard)
            emit reply->finished();
        break;
    default:
        break;
    }
    checkNetworkState(curlCode);
}

// Signals changes, not single results: curl codes 7, 7, 0 give one HttpStateError and one
// HttpStateOk. A transfer aborted by its callback says nothing about the network and leaves the
// state alone. The HTTP status plays no part, so a 500 answer still counts as a working network.
void GlobalNetworkManager::checkNetworkState(int curlCode)
{
    if (curlCode != CURLE_OK && curlCode != CURLE_ABORTED_BY_CALLBACK && !m_netError) {
        m_netError = true;
        emit netWorkStateChanged(HttpStateError);
    } else if (curlCode == CURLE_OK && m_netError) {
        m_netError = false;
        emit netWorkStateChanged(HttpStateOk);
    }
}

// Starts the worker once; later calls return at the flag. The timeouts are handed over before
// start(), so that the first transfer already runs with them.
void GlobalNetworkManager::startThread()
{
    if (!m_thread || m_threadStarted)
        return;
    m_thread->setConnectTimeoutMs(m_connectTimeoutMs);
    m_thread->setLowSpeedTimeSeconds(m_lowSpeedTimeSeconds);
    m_threadStarted = true;
    m_thread->start(QThread::InheritPriority);
    VXLOG_INFO("start http thread");
}

void GlobalNetworkManager::exitThread()
{
    if (!m_thread)
        return;
    HttpThread* thread = m_thread;
    // Cleared before the wait, so the destructor's call after an explicit exitThread() returns at
    // once and queue() sees the exited flag.
    m_thread = nullptr;
    m_threadExited = true;
    thread->requestStop();
    if (!thread->wait(2000)) {
        // The worker wakes at once for a stop; should it not, it is still joined.
        VXLOG_CRITICAL("http thread did not end within 2000 ms, waiting");
        // Deleting a QThread that still runs is fatal, hence the second wait without a time limit.
        thread->wait();
    }
    VXLOG_INFO("exit http thread ");
    delete thread;
}

// The value is kept for startThread() and also passed on at once, so it can be set before or after
// the start.
void GlobalNetworkManager::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = ms;
    if (m_thread)
        m_thread->setConnectTimeoutMs(ms);
}

void GlobalNetworkManager::setLowSpeedTimeSeconds(int seconds)
{
    m_lowSpeedTimeSeconds = seconds;
    if (m_thread)
        m_thread->setLowSpeedTimeSeconds(seconds);
}

} // namespace VX
