#include "kevrin/http/httpthread.h"

#include "base/logfront.h"
#include "kevrin/http/curlapi.h"
#include "kevrin/http/globalhttptaskholder.h"
#include "kevrin/http/httputil.h"

#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <chrono>

#include <unistd.h>

namespace VX {

struct HttpThread::Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (bodyFd >= 0)
            ::close(bodyFd);
    }

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::shared_ptr<HttpReplyLink> link;
    int method = HttpMethodGet;
    QByteArray url;
    // Keeps the POST data alive for libcurl, whatever happens to the reply.
    QByteArray body;
    // A progress reply's body file, written here; closed with the transfer.
    int bodyFd = -1;
    qint64 bodyLimit = 0;
    qint64 written = 0;
    // The body file could not take the body (a failed write, the limit passed): the transfer
    // ends as stopped, the reply says why.
    bool endedLocally = false;
    // With a body file: when progress was last reported, and the bytes it reported.
    std::chrono::steady_clock::time_point reportedAt;
    qint64 reported = -1;
};

namespace {

constexpr int kBusyPollMs = 500;
constexpr int kIdlePollMs = 1000;
constexpr long kBodyFileBufferBytes = 256 * 1024;

// The chunk goes to the reply's body file. False, and the reply told why, when it cannot.
bool writeBodyFile(HttpThread::Transfer* transfer, HttpProgressReply* reply, const char* data, size_t length)
{
    if (transfer->bodyLimit > 0 && transfer->written + qint64(length) > transfer->bodyLimit) {
        reply->setBodyLimitExceeded();
        return false;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(transfer->bodyFd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            VXLOG_CRITICAL("download body file cannot be written", transfer->url, error);
            reply->setBodyFileError(error);
            return false;
        }
        done += size_t(n);
    }
    transfer->written += qint64(length);
    return true;
}

size_t headerFunc(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<HttpThread::Transfer*>(user);
    const size_t length = size * count;
    std::lock_guard<std::recursive_mutex> lock(transfer->link->mutex);
    HttpReply* reply = transfer->link->reply;
    if (!reply)
        return 0;  // the reply is gone: end the transfer
    reply->appendHeader(data, length);
    return length;
}

size_t writeFunc(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<HttpThread::Transfer*>(user);
    const size_t length = size * count;
    std::lock_guard<std::recursive_mutex> lock(transfer->link->mutex);
    HttpReply* reply = transfer->link->reply;
    if (!reply)
        return 0;
    if (transfer->bodyFd >= 0) {
        // Nothing crosses to the caller's thread: the bytes go to the file from here.
        if (writeBodyFile(transfer, static_cast<HttpProgressReply*>(reply), data, length))
            return length;
        transfer->endedLocally = true;
        return 0;
    }
    reply->appendData(data, length);
    // Only this chunk travels, so a large body costs no copy per chunk.
    emit reply->modify(QByteArray(data, int(length)));
    return length;
}

int progressFunc(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<HttpThread::Transfer*>(user);
    std::lock_guard<std::recursive_mutex> lock(transfer->link->mutex);
    auto* reply = static_cast<HttpProgressReply*>(transfer->link->reply);
    if (!reply)
        return 1;
    if (reply->isStopped()) {
        VXLOG_INFO("progress stopped", transfer->url);
        return 1;
    }
    if (transfer->bodyFd >= 0 && transfer->bodyLimit > 0 && qint64(downloadTotal) > transfer->bodyLimit) {
        // A body announced beyond the limit is not fetched at all.
        reply->setBodyLimitExceeded();
        transfer->endedLocally = true;
        return 1;
    }
    reply->setProgress(qint64(downloaded), qint64(downloadTotal));
    if (transfer->bodyFd >= 0) {
        // Reported at a bounded rate; the final counts come with the end.
        const auto now = std::chrono::steady_clock::now();
        if (transfer->reported >= 0
            && now - transfer->reportedAt < std::chrono::milliseconds(HttpProgressReply::bodyFileProgressIntervalMs))
            return 0;
        transfer->reportedAt = now;
        transfer->reported = qint64(downloaded);
    }
    emit reply->progressChanged();
    return 0;
}

QString hostOf(const QString& url)
{
    const QUrl parsed(url);
    return parsed.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        + QLatin1Char('/');
}

} // namespace

void HttpThread::GlobalHttpInfo::init()
{
    if (initTried)
        return;
    initTried = true;
    curl = CurlApi::get();
    if (!curl)
        return;
    const CurlApi& api = *curl;
    if (api.global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        VXLOG_CRITICAL("curl global init failed");
        return;
    }
    globalInit = true;
    CURLM* made = api.multi_init();
    multi.store(made);
    if (made)
        VXLOG_INFO("init curl multi handle succeed");
    else
        VXLOG_CRITICAL("init curl multi handle failed");
    const QString version = QString::fromUtf8(api.version());
    VXLOG_DEBUG("libcurl", version);
}

HttpThread::GlobalHttpInfo::~GlobalHttpInfo()
{
    if (void* made = multi.load())
        curl->multi_cleanup(static_cast<CURLM*>(made));
    if (globalInit)
        curl->global_cleanup();
}

HttpThread::HttpThread(QObject* parent) : QThread(parent)
{
    setObjectName(QStringLiteral("http"));
}

HttpThread::~HttpThread()
{
    // The owner joins before deleting; this only frees what a never-run thread left.
    requestStop();
    wait();
    // Pairs with the lock run() takes as it ends: what the loop did is ordered before what
    // follows in the standard library's terms too, which ThreadSanitizer follows (QThread's
    // own join is inside uninstrumented Qt).
    { std::lock_guard<std::mutex> ended(m_startMutex); }
    abortAll();
}

void HttpThread::requestStop()
{
    m_stop.exchange(true);
    wakeUp();
}

void HttpThread::wakeUp()
{
    if (void* multi = m_info.multi.load()) {
        m_info.curl->multi_wakeup(static_cast<CURLM*>(multi));
        return;
    }
    // Before the handle exists the worker waits for its first task, or sets libcurl up and
    // then looks at the queue before it first polls.
    std::lock_guard<std::mutex> lock(m_startMutex);
    m_startWake.notify_all();
}

bool HttpThread::awaitFirstTask()
{
    std::unique_lock<std::mutex> lock(m_startMutex);
    m_startWake.wait(lock, [this] { return m_stop.load() || !noTask(); });
    return !m_stop.load();
}

void HttpThread::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs.store(ms);
}

void HttpThread::setLowSpeedTimeSeconds(int seconds)
{
    m_lowSpeedTimeSeconds.store(seconds);
}

int HttpThread::shutdownResult()
{
    return CURLE_FAILED_INIT;
}

std::shared_ptr<HttpReplyLink> HttpThread::takeTask()
{
    return GlobalHttpTaskHolder::instance()->takeFirst();
}

bool HttpThread::noTask()
{
    return GlobalHttpTaskHolder::instance()->isEmpty();
}

void HttpThread::run()
{
    // Taken as the loop ends, whichever way; the destructor takes it after wait().
    struct Ending {
        std::mutex& mutex;
        ~Ending() { std::lock_guard<std::mutex> ended(mutex); }
    } ending{m_startMutex};
    if (!awaitFirstTask()) {
        abortAll();
        return;
    }
    m_info.init();
    if (!m_info.multi.load()) {
        // Nothing can be transferred: fail whatever comes until asked to stop.
        while (!m_stop.load()) {
            while (!noTask())
                completeWithoutTransfer(takeTask(), CURLE_FAILED_INIT);
            msleep(100);
        }
        return;
    }
    while (!m_stop.load())
        sendMultiData();
    abortAll();
}

void HttpThread::sendMultiData()
{
    const CurlApi& api = *m_info.curl;
    auto* multi = static_cast<CURLM*>(m_info.multi.load());
    prepareHttpRequest();
    api.multi_perform(multi, &m_running);
    readMultiMsg();
    if (m_stop.load())
        return;
    int descriptors = 0;
    const CURLMcode waited = api.multi_poll(multi, nullptr, 0, m_transfers.empty() ? kIdlePollMs : kBusyPollMs,
                                             &descriptors);
    if (waited != CURLM_OK)
        VXLOG_CRITICAL("curl multi wait error.res", int(waited));
}

void HttpThread::prepareHttpRequest()
{
    const CurlApi& api = *m_info.curl;
    while (!noTask() && !m_stop.load()) {
        std::shared_ptr<HttpReplyLink> link = takeTask();
        if (!link)
            continue;
        auto transfer = std::make_unique<Transfer>();
        transfer->link = link;
        // The request's description is built only when it is written anywhere.
        const bool described = logEnabled(LOG_LEVEL_INFO);
        QString url;
        QString routing;
        {
            std::lock_guard<std::recursive_mutex> lock(link->mutex);
            HttpReply* reply = link->reply;
            if (!reply)
                continue;  // deleted while it waited
            const HttpRequest& request = reply->request();
            transfer->method = reply->method();
            if (transfer->method == HttpMethodGetWithProgress) {
                auto* progress = static_cast<HttpProgressReply*>(reply);
                transfer->bodyFd = progress->takeBodyFile();
                transfer->bodyLimit = progress->bodyLimit();
            }
            url = request.url();
            if (described)
                routing = request.routing();
            transfer->url = url.toUtf8();
            transfer->body = request.body();
            for (const QByteArray& line : request.header())
                transfer->headers = api.slist_append(transfer->headers, line.constData());
        }
        CURL* easy = static_cast<CURL*>(takeEasyHandle());
        if (!easy) {
            VXLOG_CRITICAL("curl easy init failed", url);
            api.slist_free_all(transfer->headers);
            completeWithoutTransfer(link, CURLE_FAILED_INIT);
            continue;
        }
        transfer->easy = easy;
        if (transfer->method == HttpMethodPost) {
            api.easy_setopt(easy, CURLOPT_POST, 1L);
            api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->body.size()));
            api.easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.constData());
        }
        api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        api.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        api.easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &headerFunc);
        api.easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeFunc);
        api.easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs.load()));
        api.easy_setopt(easy, CURLOPT_HEADER, 0L);
        api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        api.easy_setopt(easy, CURLOPT_URL, transfer->url.constData());
        // Peers and host names are checked against the system's certificate store.
        api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Nothing older than TLS 1.2, whatever the system allows.
        api.easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        api.easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        if (transfer->method == HttpMethodGetWithProgress) {
            api.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            api.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progressFunc);
            api.easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
            // A file's body is read and written in large pieces: fewer calls for both.
            if (transfer->bodyFd >= 0)
                api.easy_setopt(easy, CURLOPT_BUFFERSIZE, long(kBodyFileBufferBytes));
        } else {
            // A stalled server must not hold an API call for ever.
            api.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            api.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(m_lowSpeedTimeSeconds.load()));
        }

        if (described) {
            const QString host = hostOf(url);
            const QByteArray body = bodyForLog(transfer->body);
            VXLOG_INFO("http request", host, url, routing, body);
        }
        Transfer* raw = transfer.get();
        m_transfers.emplace(easy, std::move(transfer));
        if (addEasyHandle(raw, url)) {
            const QByteArray firstHeader = raw->headers ? QByteArray(raw->headers->data) : QByteArray();
            VXLOG_INFO("first header line", firstHeader);
        }
    }
}

bool HttpThread::addEasyHandle(Transfer* transfer, const QString& url)
{
    const CurlApi& api = *m_info.curl;
    const CURLMcode added = api.multi_add_handle(static_cast<CURLM*>(m_info.multi.load()), transfer->easy);
    if (added != CURLM_OK) {
        VXLOG_CRITICAL("curl multi add handle error", int(added), url);
        std::shared_ptr<HttpReplyLink> link = transfer->link;
        releaseTransfer(transfer->easy);
        completeWithoutTransfer(link, CURLE_FAILED_INIT);
        return false;
    }
    VXLOG_INFO("multi add handle suc", url);
    return true;
}

void HttpThread::readMultiMsg()
{
    const CurlApi& api = *m_info.curl;
    int queued = 0;
    while (CURLMsg* message = api.multi_info_read(static_cast<CURLM*>(m_info.multi.load()), &queued)) {
        if (message->msg != CURLMSG_DONE) {
            VXLOG_WARNING("CURL info read error :", int(message->msg));
            continue;
        }
        CURL* easy = message->easy_handle;
        const int result = message->data.result;
        handleCurlDone(easy, result);
        releaseTransfer(easy);
    }
}

void HttpThread::handleCurlDone(void* easy, int result)
{
    const CurlApi& api = *m_info.curl;
    long status = 0;
    api.easy_getinfo(static_cast<CURL*>(easy), CURLINFO_RESPONSE_CODE, &status);
    const auto found = m_transfers.find(easy);
    Transfer* transfer = found != m_transfers.end() ? found->second.get() : nullptr;
    // A body file that could not take the body stopped the transfer here, not the network.
    if (transfer && transfer->endedLocally)
        result = CURLE_ABORTED_BY_CALLBACK;
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        // Stopped by us (a cancel, or the program ending): no fault.
        VXLOG_INFO("CURL transfer stopped, code:", result);
    } else {
        if (result != CURLE_OK)
            VXLOG_CRITICAL("CURL error Code:", result);
        if (status != 200)
            VXLOG_CRITICAL("Http Status Code:", int(status));
    }
    if (transfer) {
        HttpReplyLink& link = *transfer->link;
        std::lock_guard<std::recursive_mutex> lock(link.mutex);
        if (HttpReply* reply = link.reply) {
            if (transfer->bodyFd >= 0 && result == CURLE_OK && transfer->reported != transfer->written) {
                // The final counts, before the end.
                auto* progress = static_cast<HttpProgressReply*>(reply);
                progress->setProgress(transfer->written, progress->totalBytes());
                emit progress->progressChanged();
            }
            reply->setResult(result, int(status));
            const int reason = result == CURLE_OK                      ? HttpTerminatedDone
                               : result == CURLE_ABORTED_BY_CALLBACK   ? HttpTerminatedStopped
                                                                       : HttpTerminatedFailed;
            emit reply->terminated(reason);
        }
    }
    emit taskDone(int(status));
}

void HttpThread::releaseTransfer(void* easy)
{
    const auto found = m_transfers.find(easy);
    if (found == m_transfers.end())
        return;
    const CurlApi& api = *m_info.curl;
    api.multi_remove_handle(static_cast<CURLM*>(m_info.multi.load()), static_cast<CURL*>(easy));
    keepEasyHandle(easy);
    api.slist_free_all(found->second->headers);
    m_transfers.erase(found);
}

void* HttpThread::takeEasyHandle()
{
    const CurlApi& api = *m_info.curl;
    if (m_spareHandles.empty())
        return api.easy_init();
    void* easy = m_spareHandles.back();
    m_spareHandles.pop_back();
    return easy;
}

void HttpThread::keepEasyHandle(void* easy)
{
    const CurlApi& api = *m_info.curl;
    // Reset to libcurl's defaults: every option a transfer needs is set again when it is taken.
    if (m_spareHandles.size() < kMaxSpareHandles && !m_stop.load()) {
        api.easy_reset(static_cast<CURL*>(easy));
        m_spareHandles.push_back(easy);
    } else {
        api.easy_cleanup(static_cast<CURL*>(easy));
    }
}

void HttpThread::completeWithoutTransfer(const std::shared_ptr<HttpReplyLink>& link, int result)
{
    if (!link)
        return;
    std::lock_guard<std::recursive_mutex> lock(link->mutex);
    if (HttpReply* reply = link->reply) {
        reply->setResult(result, 0);
        emit reply->terminated(HttpTerminatedFailed);
    }
}

void HttpThread::abortAll()
{
    int dropped = 0;
    while (!m_transfers.empty()) {
        void* easy = m_transfers.begin()->first;
        std::shared_ptr<HttpReplyLink> link = m_transfers.begin()->second->link;
        releaseTransfer(easy);
        completeWithoutTransfer(link, shutdownResult());
        ++dropped;
    }
    while (!noTask()) {
        completeWithoutTransfer(takeTask(), shutdownResult());
        ++dropped;
    }
    if (dropped > 0)
        VXLOG_INFO("http thread stopped, replies completed with an error", dropped);
    for (void* easy : m_spareHandles)
        m_info.curl->easy_cleanup(static_cast<CURL*>(easy));
    m_spareHandles.clear();
    m_running = 0;
}

} // namespace VX
