#pragma once

#include "kevrin/http/httprequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace VX {

class HttpReply;

// What the worker thread holds of a reply: the pointer, cleared when the reply goes away,
// and the lock under which the worker fills and signals it.
struct HttpReplyLink {
    std::recursive_mutex mutex;
    HttpReply* reply = nullptr;
};

enum HttpMethod {
    HttpMethodGet = 0,
    HttpMethodPost = 1,
    HttpMethodGetWithProgress = 2,
};

// How a transfer ended, as carried by terminated().
enum HttpTerminateReason {
    HttpTerminatedDone = 0,
    HttpTerminatedStopped = 1,
    HttpTerminatedFailed = 2,
};

// One request and its answer. Made on the posting thread, filled by the HTTP worker thread.
// Deleting it while its transfer runs is safe: the worker drops the transfer.
class HttpReply : public QObject {
    Q_OBJECT
public:
    explicit HttpReply(QObject* parent = nullptr);
    ~HttpReply() override;

    const HttpRequest& request() const;
    // Takes the request's lines, body and URL, then appends the client headers.
    void setRequest(const HttpRequest& request);
    int method() const;
    void setMethod(int method);

    QByteArray resp() const;
    void setResp(const QByteArray& body);
    // Response header lines as received, status lines included.
    QByteArray headerText() const;

    int curlError() const;
    QString curlErrorString() const;
    int httpError() const;
    bool hasError() const;
    bool isSuccess() const;
    bool succeeded() const;

    void setStopped(bool stopped);
    bool isStopped() const;

    // Worker thread only.
    virtual void appendData(const char* data, size_t length);
    virtual void appendHeader(const char* data, size_t length);
    void setResult(int curlCode, int httpStatus);
    std::shared_ptr<HttpReplyLink> link() const;

    QByteArray m_resp;

signals:
    void modify(QByteArray data);
    void finished();
    void netError();
    void progressStopped();
    void terminated(int reason);

protected:
    // Cuts the worker off; every destructor of the family calls it first.
    void detachFromWorker();

private:
    HttpRequest m_request;
    QByteArray m_headerText;
    int m_method = HttpMethodGet;
    std::atomic<int> m_curlError{0};
    std::atomic<int> m_httpStatus{200};
    mutable std::mutex m_stopMutex;
    bool m_stopped = false;
    std::shared_ptr<HttpReplyLink> m_link;
};

// A GET that reports progress; the body holds only the latest chunk.
//
// A caller that wants the body in a file hands the reply the open file before it is queued
// (setBodyFile): the HTTP thread then writes each chunk there itself, emits no modify() and
// keeps no chunk in resp(), and emits progressChanged() at most once every
// bodyFileProgressIntervalMs and once more, with the final counts, before the end.
class HttpProgressReply : public HttpReply {
    Q_OBJECT
public:
    static constexpr int bodyFileProgressIntervalMs = 100;

    explicit HttpProgressReply(QObject* parent = nullptr);
    ~HttpProgressReply() override;

    qint64 totalBytes() const;
    qint64 receivedBytes() const;
    void setProgress(qint64 received, qint64 total);

    void appendData(const char* data, size_t length) override;

    // The body goes to the file open on `fd` (written at its current offset). The reply keeps
    // a descriptor of its own, so the caller may close its own at any time. False when it
    // could not be duplicated. Call before the reply is queued.
    bool setBodyFile(int fd);
    // With a body file: the transfer ends with an error, and nothing more is written, once
    // the body is announced or received beyond this many bytes; 0 (the default) for no limit.
    void setBodyLimit(qint64 bytes);
    // Set by the HTTP thread when the transfer ended because of the body file: the errno of
    // the failed write (0 when none), and whether the body passed its limit.
    int bodyFileError() const;
    bool bodyLimitExceeded() const;

    // HTTP thread only: takes the body file over (-1 without one) and reports on it.
    int takeBodyFile();
    qint64 bodyLimit() const;
    void setBodyFileError(int error);
    void setBodyLimitExceeded();

signals:
    void progressChanged();

private:
    std::atomic<qint64> m_totalBytes{0};
    std::atomic<qint64> m_receivedBytes{0};
    std::atomic<int> m_bodyFd{-1};
    std::atomic<qint64> m_bodyLimit{0};
    std::atomic<int> m_bodyFileError{0};
    std::atomic<bool> m_bodyLimitExceeded{false};
};

} // namespace VX
