/*
 * Stores one request with its answer and guards the reply's lifetime against the worker thread
 * that fills it. The worker reaches a reply through the shared HttpReplyLink, whose pointer is
 * cleared under the link's mutex when the reply is destroyed. Result codes and progress counts are
 * atomics, so they can be read while the transfer runs. The progress variant can also carry a
 * descriptor for a body file, which belongs to the reply until takeBodyFile() hands it over.
 */
#include "kevrin/http/httpreply.h"

#include "kevrin/http/curlapi.h"

#include <fcntl.h>
#include <unistd.h>

namespace VX {

HttpReply::HttpReply(QObject* parent)
    : QObject(parent), m_link(std::make_shared<HttpReplyLink>())
{
    m_link->reply = this;
}

HttpReply::~HttpReply()
{
    detachFromWorker();
}

// Taking the lock waits until the worker has finished with the reply. The mutex is recursive, so a
// slot called by the worker under that lock may delete the reply without a deadlock.
void HttpReply::detachFromWorker()
{
    std::lock_guard<std::recursive_mutex> lock(m_link->mutex);
    m_link->reply = nullptr;
}

const HttpRequest& HttpReply::request() const
{
    return m_request;
}

void HttpReply::setRequest(const HttpRequest& request)
{
    // The client lines are added to the reply's own copy, so the caller's request can be reused
    // without gathering them twice.
    m_request = request;
    appendClientHeaders(m_request.m_headers);
}

int HttpReply::method() const
{
    return m_method;
}

void HttpReply::setMethod(int method)
{
    m_method = method;
}

QByteArray HttpReply::resp() const
{
    return m_resp;
}

void HttpReply::setResp(const QByteArray& body)
{
    m_resp = body;
}

QByteArray HttpReply::headerText() const
{
    return m_headerText;
}

int HttpReply::curlError() const
{
    return m_curlError.load();
}

QString HttpReply::curlErrorString() const
{
    const CurlApi* api = CurlApi::get();
    return api ? QString::fromUtf8(api->easy_strerror(static_cast<CURLcode>(m_curlError.load())))
               : QStringLiteral("libcurl not loaded");
}

int HttpReply::httpError() const
{
    return m_httpStatus.load();
}

// An abort by callback is not an error in itself, but the status must still be 200. Curl code 0
// with status 404 is an error, code 42 (aborted by callback) with 200 is not. A new reply holds 0
// and 200, so the answer means something once setResult() has run.
bool HttpReply::hasError() const
{
    const int code = m_curlError.load();
    return (code != CURLE_OK && code != CURLE_ABORTED_BY_CALLBACK) || m_httpStatus.load() != 200;
}

bool HttpReply::isSuccess() const
{
    return !hasError();
}

bool HttpReply::succeeded() const
{
    return !hasError();
}

void HttpReply::setStopped(bool stopped)
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopped = stopped;
}

bool HttpReply::isStopped() const
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    return m_stopped;
}

void HttpReply::appendData(const char* data, size_t length)
{
    m_resp.append(data, int(length));
}

void HttpReply::appendHeader(const char* data, size_t length)
{
    m_headerText.append(data, int(length));
}

void HttpReply::setResult(int curlCode, int httpStatus)
{
    m_curlError.store(curlCode);
    m_httpStatus.store(httpStatus);
}

std::shared_ptr<HttpReplyLink> HttpReply::link() const
{
    return m_link;
}

HttpProgressReply::HttpProgressReply(QObject* parent) : HttpReply(parent) {}

HttpProgressReply::~HttpProgressReply()
{
    // Must happen here and not just in the base destructor: by then the members of this class are
    // gone, and the worker could still be calling appendData().
    detachFromWorker();
    // Still here when the worker never took it over.
    const int fd = m_bodyFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

qint64 HttpProgressReply::totalBytes() const
{
    return m_totalBytes.load();
}

qint64 HttpProgressReply::receivedBytes() const
{
    return m_receivedBytes.load();
}

void HttpProgressReply::setProgress(qint64 received, qint64 total)
{
    m_receivedBytes.store(received);
    m_totalBytes.store(total);
}

void HttpProgressReply::appendData(const char* data, size_t length)
{
    // Replaces the previous chunk, so memory use stays at one chunk however long the body is.
    m_resp.clear();
    m_resp.append(data, int(length));
}

bool HttpProgressReply::setBodyFile(int fd)
{
    // The duplicate shares the file offset with the caller's descriptor and is closed on exec. On
    // failure a file set earlier stays in place.
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0)
        return false;
    const int previous = m_bodyFd.exchange(own);
    if (previous >= 0)
        ::close(previous);
    return true;
}

void HttpProgressReply::setBodyLimit(qint64 bytes)
{
    m_bodyLimit.store(bytes);
}

int HttpProgressReply::bodyFileError() const
{
    return m_bodyFileError.load();
}

bool HttpProgressReply::bodyLimitExceeded() const
{
    return m_bodyLimitExceeded.load();
}

int HttpProgressReply::takeBodyFile()
{
    // The exchange leaves -1 behind, so the descriptor has one owner: whoever takes it closes it,
    // and the destructor finds nothing to close.
    return m_bodyFd.exchange(-1);
}

qint64 HttpProgressReply::bodyLimit() const
{
    return m_bodyLimit.load();
}

void HttpProgressReply::setBodyFileError(int error)
{
    m_bodyFileError.store(error);
}

void HttpProgressReply::setBodyLimitExceeded()
{
    m_bodyLimitExceeded.store(true);
}

} // namespace VX
