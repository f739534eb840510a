#pragma once

#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"

#include <QObject>
#include <QPointer>

namespace VX {

class HttpHelperBase;
class HttpThread;

// Value of netWorkStateChanged.
enum HttpState {
    HttpStateOk = 0,
    HttpStateError = 1,
};

// The one entry point of HTTP: owns the worker thread, queues replies and delivers their
// ends on its own (the GUI) thread.
class GlobalNetworkManager : public QObject {
    Q_OBJECT
public:
    static GlobalNetworkManager* instance();
    ~GlobalNetworkManager() override;

    HttpReply* createReply(const HttpRequest& request, int method);
    HttpReply* get(const HttpRequest& request);
    HttpReply* post(const HttpRequest& request);
    HttpProgressReply* getWithProgress(const HttpRequest& request);
    // Queues a reply made by createReply. Chunks and progress are emitted by the worker as soon
    // as the reply is queued: connect to them before calling this.
    HttpReply* queue(HttpReply* reply);

    // Send with the default headers and route the reply to the helper.
    static void getUrlRequest(const QString& url, HttpHelperBase* receiver);
    static void postJsonRequest(const QString& url, const QByteArray& body, HttpHelperBase* receiver);
    // True when the last response of the reply declares a gzip content encoding.
    static bool ifCompressedEncoding(HttpReply* reply);

    void startThread();
    // Stops the worker, which completes every waiting and running reply with an error,
    // and joins it. A second call does nothing.
    void exitThread();

    void setConnectTimeoutMs(int ms);
    void setLowSpeedTimeSeconds(int seconds);

signals:
    void netWorkStateChanged(int state);
    void httpFatalErrorOccurred();

private:
    GlobalNetworkManager();

    void onHttpReplyTerminated(HttpReply* reply, int reason);
    void checkNetworkState(int curlCode);
    static void routeToHelper(HttpReply* reply, HttpHelperBase* receiver);

    QPointer<HttpThread> m_thread;
    bool m_threadStarted = false;
    bool m_threadExited = false;
    bool m_netError = false;
    int m_connectTimeoutMs = 2000;
    int m_lowSpeedTimeSeconds = 30;
};

} // namespace VX
