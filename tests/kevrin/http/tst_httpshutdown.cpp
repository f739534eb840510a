/*
 * Takes the process-wide network manager through one start and one stop of its HTTP thread and
 * checks what a reply sees before, during and after. Qt Test runs the private slots in declaration
 * order and these cases depend on it: the first starts the thread, the second stops it, the others
 * post to a stopped one. The server records requests over the whole run, so later counts include
 * those of earlier cases.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httpthread.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

// Stopping the HTTP thread; one process, since the thread does not come back.
class TestHttpShutdown : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    std::unique_ptr<VX::HttpReply> post(const QString& path)
    {
        VX::HttpRequest request;
        request.setUrl(m_server.url(path));
        request.setBody("{}");
        return std::unique_ptr<VX::HttpReply>(VX::GlobalNetworkManager::instance()->post(request));
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void repliesWaitUntilTheThreadStarts()
    {
        m_server.setReply("/early", HttpScript::text(200, "{}"));
        auto reply = post(QStringLiteral("/early"));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        // 300 ms without finished shows that the post only queued the reply; startThread has to
        // come after this check.
        QVERIFY(!finished.wait(300));
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(!reply->hasError());
    }

    void exitCompletesRunningAndWaitingReplies()
    {
        HttpScript stall;
        stall.body = QByteArray(1000, 'x');
        // The server stops sending early in the 1000-byte body, so the transfer is still running
        // when exitThread is called.
        stall.stallAfter = 5;
        m_server.setReply("/stall", stall);
        auto running = post(QStringLiteral("/stall"));
        QVERIFY(m_server.waitForRequests(2, 5000));  // the earlier one and this

        QSignalSpy runningNetError(running.get(), &VX::HttpReply::netError);
        QSignalSpy runningFinished(running.get(), &VX::HttpReply::finished);

        QElapsedTimer clock;
        clock.start();
        VX::GlobalNetworkManager::instance()->exitThread();
        // The worker wakes at once for the stop instead of sitting out its wait.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));

        // The signals may need the event loop after exitThread has returned, hence a retry instead
        // of a direct comparison.
        QTRY_COMPARE_WITH_TIMEOUT(runningFinished.count(), 1, 2000);
        QCOMPARE(runningNetError.count(), 1);
        QCOMPARE(running->curlError(), VX::HttpThread::shutdownResult());
        QVERIFY(running->hasError());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 2000);
    }

    void postAfterExitFailsAfterReturning()
    {
        auto reply = post(QStringLiteral("/late"));
        QSignalSpy netError(reply.get(), &VX::HttpReply::netError);
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QCOMPARE(finished.count(), 0);  // nothing before post returned
        QVERIFY(finished.wait(VX::Test::scaledTimeout(2000)));
        QCOMPARE(netError.count(), 1);
        QVERIFY(reply->hasError());
        // Still the two requests of /early and /stall: the late post failed without reaching the
        // server.
        QCOMPARE(m_server.requests().size(), 2);
    }

    void secondExitDoesNothing()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        // startThread after an exit does not revive the thread, so the next post ends with an
        // error as well.
        VX::GlobalNetworkManager::instance()->startThread();
        auto reply = post(QStringLiteral("/later"));
        QSignalSpy finished(reply.get(), &VX::HttpReply::finished);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(2000)));
        QVERIFY(reply->hasError());
    }

    void cleanupTestCase() { m_server.stop(); }
};

VX_TEST_CORE_MAIN(TestHttpShutdown)
#include "tst_httpshutdown.moc"
