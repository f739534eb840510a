/*
 * Checks when the event statistic sends a report and what the report holds. PostEvent hands
 * nothing back to these tests, so they judge it by the requests the loopback server has recorded.
 * A user config instance must exist before an event is posted, or nothing goes out; cleanup
 * destroys it after every test so that the next one starts without a user. An open classroom
 * window changes part of the body, which the two rows of reportBody compare.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/statistic.h"
#include "kevrin/settings/userconfig.h"

#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

class TestStatistic : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    // The uid is above 2147483647, so it would come out negative if it passed through a signed
    // 32-bit integer. Fields left unset here appear in the expected body as empty strings or 0.
    static VX::Statistic::EventData sample()
    {
        VX::Statistic::EventData data;
        data.id = 10020;
        data.uid = 4000000001u;
        data.roomId = 11;
        data.classId = 12;
        data.courseId = QStringLiteral("c-1");
        data.param1 = QStringLiteral("https://cdn.example.com/a.pdf");
        return data;
    }

private slots:
    void initTestCase()
    {
        // Started first because the override below is built from the server's authority.
        QVERIFY(m_server.start());
        // Every URL of the table goes to the loopback server.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        m_server.setReply("/event/report", HttpScript::text(200, "{\"code\":0}"));
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        VX::UserConfig::DestroyInstance();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    void cleanup()
    {
        VX::UserConfig::DestroyInstance();
        m_server.clearRequests();
    }

    void nothingIsSentWithoutAUser()
    {
        VX::Statistic::instance()->PostEvent(sample());
        // Passes only when the wait runs out, so the 300 ms are spent on every good run.
        QVERIFY(!m_server.waitForRequests(1, 300));
    }

    void reportBody_data()
    {
        QTest::addColumn<bool>("openClass");
        QTest::addColumn<QByteArray>("body");
        // The body is compared byte for byte: keys in alphabetical order, no blanks, and empty
        // fields written out.
        QTest::newRow("no class open")
            << false
            << QByteArray("{\"ClassID\":12,\"CourseID\":\"c-1\",\"EventID\":10020,\"ExtraData\":\"\","
                          "\"Param1\":\"https://cdn.example.com/a.pdf\",\"Param2\":\"\",\"Param3\":\"\","
                          "\"Result\":0,\"RoomID\":11,\"UID\":4000000001}");
        // The open class replaces two of the sample's values: RoomID 11 becomes 77 and CourseID
        // "c-1" becomes "c-open". ClassID stays 12.
        QTest::newRow("class open")
            << true
            << QByteArray("{\"ClassID\":12,\"CourseID\":\"c-open\",\"EventID\":10020,\"ExtraData\":\"\","
                          "\"Param1\":\"https://cdn.example.com/a.pdf\",\"Param2\":\"\",\"Param3\":\"\","
                          "\"Result\":0,\"RoomID\":77,\"UID\":4000000001}");
    }

    void reportBody()
    {
        QFETCH(bool, openClass);
        QFETCH(QByteArray, body);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13700000000")));
        VX::UserConfig::GetInstance()->SetUid(4000000001u);
        VX::UserConfig::GetInstance()->SetToken(QStringLiteral("tok"));
        // Declared outside the block so that the registered object lives until it is unregistered
        // after the checks.
        std::unique_ptr<QObject> window;
        if (openClass) {
            window = std::make_unique<QObject>();
            VX::registerClassroomWindow(window.get(), [] { return VX::ClassroomIds{77, QStringLiteral("c-open")}; });
        }
        VX::Statistic::instance()->PostEvent(sample());
        QVERIFY(m_server.waitForRequests(1, 5000));
        const VX::Test::RecordedRequest request = m_server.requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/event/report"));
        QCOMPARE(request.body, body);
        // The vx-uid header is expected twice in one request, so the number of values is checked
        // here.
        QCOMPARE(request.headerValues("vx-uid").size(), 2);
        QCOMPARE(request.headerValues("vx-token").value(0), QByteArray("tok"));
        QCOMPARE(request.headerValues("Content-Type").value(0), QByteArray("application/json"));
        if (window)
            VX::unregisterClassroomWindow(window.get());
        // Holds for both rows and shows that no registration is left for later tests.
        QVERIFY(!VX::hasClassroomWindow());
    }

    void failedReportIsOnlyLogged()
    {
        // Neither uid nor token is set: the instance alone is enough for the event to be sent.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13700000000")));
        m_server.setReply("/event/report", HttpScript::text(500, "{}"));
        VX::Statistic::instance()->PostEvent(sample());
        QVERIFY(m_server.waitForRequests(1, 5000));
        // The request is recorded before its answer has been handled, so this leaves time for the
        // 500 to come back while the test is still running.
        QTest::qWait(100);
        // The server is shared, so the normal answer is put back for whatever runs next.
        m_server.setReply("/event/report", HttpScript::text(200, "{\"code\":0}"));
    }
};

VX_TEST_CORE_MAIN(TestStatistic)
#include "tst_statistic.moc"
