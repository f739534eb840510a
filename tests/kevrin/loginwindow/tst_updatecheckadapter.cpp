/*
 * Runs the update check adapter with its real checker against a local HTTP server and watches the
 * signals it passes on. The network thread starts after the server and ends before it. The single
 * test makes three checks in turn and changes the server's default reply in between, so the signal
 * counts add up from step to step.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginshared/updatecheckadapter.h"
#include "kevrin/updatecheck/updatechecker.h"

#include <QSignalSpy>
#include <QtTest>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

// The adapter hands the real checker's answers on. Only answers that start no updater are
// provoked here: a missing manifest, an unreadable one, a missing hotfix description.
class TstUpdateCheckAdapter : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    void forwardsTheAnswers()
    {
        VX::UpdateCheckAdapter adapter;
        // Two different paths, so that the path of a request tells which of the checks sent it.
        adapter.checker()->setBaseUrls(m_server.url(QStringLiteral("/update/")),
                                       m_server.url(QStringLiteral("/hotfix/")));
        QSignalSpy updated(&adapter, &VX::IUpdateCheck::sig_checkUpdateSucceed);
        QSignalSpy updateFailed(&adapter, &VX::IUpdateCheck::sig_checkUpdateFailed);
        QSignalSpy hotfixFailed(&adapter, &VX::IUpdateCheck::checkHotfixFailed);

        // Nothing published: 404.
        adapter.CheckUpdate(2);
        // Still zero right after the call: the failure is reported later, from the event loop.
        QCOMPARE(updateFailed.count(), 0);
        QTRY_COMPARE(updateFailed.count(), 1);
        QCOMPARE(updateFailed.at(0).at(0).toInt(), 5);
        QVERIFY(m_server.requests().first().path.startsWith("/update/"));

        // A manifest that does not parse: nothing to do.
        m_server.setDefaultReply(HttpScript::text(200, "not a manifest"));
        adapter.CheckUpdate(2);
        QTRY_COMPARE(updated.count(), 1);
        // An unreadable manifest counts as a check that succeeded, with false as its result, and
        // not as a failure.
        QCOMPARE(updated.at(0).at(0).toBool(), false);

        m_server.setDefaultReply(HttpScript::text(404, "gone"));
        // Without this, first() below would return the request of the first update check.
        m_server.clearRequests();
        adapter.CheckHotfix();
        QTRY_COMPARE(hotfixFailed.count(), 1);
        QVERIFY(m_server.requests().first().path.startsWith("/hotfix/"));
        // The failed hotfix check must not show up in the update signals, so both counts stay as
        // the earlier steps left them.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updateFailed.count(), 1);
    }
};

VX_TEST_CORE_MAIN(TstUpdateCheckAdapter)
#include "tst_updatecheckadapter.moc"
