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
class HttpProgressReply : public HttpReply {
    Q_OBJECT
public:
    explicit HttpProgressReply(QObject* parent = nullptr);
    ~HttpProgressReply() override;

    qint64 totalBytes() const;
    qint64 receivedBytes() const;
    void setProgress(qint64 received, qint64 total);

    void appendData(const char* data, size_t length) override;

signals:
    void progressChanged();

private:
    std::atomic<qint64> m_totalBytes{0};
    std::atomic<qint64> m_receivedBytes{0};
};

} // namespace VX
