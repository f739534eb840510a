/*
 * Runs real requests against a local test server and observes at which point libcurl appears in
 * the process. The slots depend on their declared order, which Qt Test follows: the checks that
 * libcurl is absent must come before the slot that sends requests. The global thread started in
 * the second slot serves the third and is ended in cleanupTestCase.
 */
#include "testenvironment.h"

#include "httpserver.h"
#include "libraryloaded.h"

#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httpthread.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// Asks by shared-object name, major version included, so a libcurl installed under another name
// would not be noticed.
bool libcurlLoaded()
{
    return VX::Test::libraryLoaded("libcurl.so.4");
}

} // namespace

// libcurl comes into the process with the HTTP thread's first request, not with the program or
// the thread's start. One process: once loaded it stays.
class TestHttpLateCurl : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setReply("/api/ping", HttpScript::text(200, "{\"code\":0}"));
        QVERIFY(!libcurlLoaded());
    }

    void threadsStartAndStopWithoutLibcurl()
    {
        // A private thread covers start and stop without any request, leaving the global one
        // untouched.
        VX::HttpThread idle;
        idle.start();
        QTest::qWait(100);
        QVERIFY(idle.isRunning());
        QElapsedTimer clock;
        clock.start();
        idle.requestStop();
        // An idle thread has to react to the stop request promptly: the wait may last the scaled
        // timeout, but from 1000 ms on the next check fails.
        QVERIFY(idle.wait(VX::Test::scaledTimeout(2000)));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        VX::GlobalNetworkManager::instance()->startThread();
        QTest::qWait(100);
        QVERIFY(!libcurlLoaded());
    }

    // The first requests arrive together, while the thread sets libcurl up: every one is
    // answered once, none waits for a later wake-up.
    void firstRequestsLoadLibcurlAndAreAllAnswered()
    {
        constexpr int kRequests = 20;
        std::vector<std::unique_ptr<VX::HttpReply>> replies;
        std::vector<std::unique_ptr<QSignalSpy>> finished;
        for (int i = 0; i < kRequests; ++i) {
            VX::HttpRequest request;
            request.setUrl(m_server.url(QStringLiteral("/api/ping")));
            request.setBody("{}");
            replies.emplace_back(VX::GlobalNetworkManager::instance()->post(request));
            // A spy counts only signals emitted after it is built, so it is attached right after
            // the post and before this thread runs its event loop.
            finished.push_back(std::make_unique<QSignalSpy>(replies.back().get(), &VX::HttpReply::finished));
        }
        for (int i = 0; i < kRequests; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(finished[i]->count(), 1, 5000);
            QVERIFY2(!replies[i]->hasError(), qPrintable(replies[i]->curlErrorString()));
            QCOMPARE(replies[i]->resp(), QByteArray("{\"code\":0}"));
        }
        QVERIFY(libcurlLoaded());
        // Exactly 20 requests at the server means none was lost and none was sent twice.
        QCOMPARE(m_server.requests().size(), kRequests);

        // Later requests go through the running transfer loop.
        VX::HttpRequest request;
        request.setUrl(m_server.url(QStringLiteral("/api/ping")));
        std::unique_ptr<VX::HttpReply> later(VX::GlobalNetworkManager::instance()->get(request));
        QSignalSpy laterFinished(later.get(), &VX::HttpReply::finished);
        QVERIFY(laterFinished.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(!later->hasError());
        // By now the event loop has run through another full request, so a repeated finished
        // signal from the first reply would show as 2.
        QCOMPARE(finished.front()->count(), 1);
    }

    void cleanupTestCase() { VX::GlobalNetworkManager::instance()->exitThread(); }
};

VX_TEST_CORE_MAIN(TestHttpLateCurl)
#include "tst_httplatecurl.moc"
