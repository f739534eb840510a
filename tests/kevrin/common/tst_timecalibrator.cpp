/*
 * Tests how TimeCalibrator corrects the local clock, first with server times passed in directly on
 * a manual clock, then through the keep-alive request answered by a local HTTP server. The offset
 * is server time minus local time, and it is applied from six seconds upwards in either direction.
 * Captured log lines tell the tests when an answer has arrived and what was written about it. The
 * tests share the server, the network thread and the manual time m_now, which init sets back
 * before each test.
 */
#include "httpserver.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <mutex>

using VX::TimeCalibrator;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// 2024-03-01T00:00:00Z
constexpr qint64 kLocalNow = 1709251200;

// Guards g_lines. The sink runs on whichever thread logs, which may be the network thread while a
// test is reading.
std::mutex g_linesMutex;
QStringList g_lines;

void captureLine(int, const char* line)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines << QString::fromUtf8(line);
}

// Returns a joined copy, so the caller can search it without holding the lock.
QString capturedText()
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    return g_lines.join(QLatin1Char('\n'));
}

} // namespace

class TestTimeCalibrator : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    qint64 m_now = kLocalNow;

    // The lambda reads m_now at each call, so a test moves the calibrator's clock just by changing
    // the member.
    void useManualClock(TimeCalibrator& calibrator)
    {
        calibrator.setClock([this] { return m_now; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // Before anything builds the URL table: every endpoint goes to the loopback server.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toUtf8());
        VX::GlobalNetworkManager::instance()->startThread();
        // The lowest level lets detailed lines through: answersOfTheService waits for the response
        // line and checks that the token appears in none of them.
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::setLogSink(&captureLine);
    }

    void cleanupTestCase()
    {
        // Taken out first, so lines logged during shutdown no longer reach g_lines.
        VX::setLogSink(nullptr);
        QCoreApplication::sendPostedEvents();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    void init()
    {
        m_now = kLocalNow;
        m_server.clearRequests();
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_lines.clear();
    }

    void cleanup()
    {
        VX::UserConfig::DestroyInstance();
        QCoreApplication::sendPostedEvents();
    }

    // Both sides of the limit, in both directions. The names speak of the local clock: "5 s
    // behind" means that the server is 5 seconds ahead.
    void offsetKeptFromSixSeconds_data()
    {
        QTest::addColumn<qint64>("difference");
        QTest::addColumn<bool>("calibrated");
        QTest::newRow("5 s behind") << qint64(5) << false;
        QTest::newRow("6 s behind") << qint64(6) << true;
        QTest::newRow("5 s ahead") << qint64(-5) << false;
        QTest::newRow("6 s ahead") << qint64(-6) << true;
        QTest::newRow("1 hour ahead") << qint64(-3600) << true;
        QTest::newRow("same") << qint64(0) << false;
    }

    void offsetKeptFromSixSeconds()
    {
        QFETCH(qint64, difference);
        QFETCH(bool, calibrated);
        TimeCalibrator calibrator;
        useManualClock(calibrator);
        calibrator.calibrateLocalTimeByServerTime(kLocalNow + difference);
        QCOMPARE(calibrator.isCalibrated(), calibrated);
        // The difference is stored even when it is too small to be applied: 5 gives an offset of
        // 5, while the time below stays at 1709251200. With 6 it becomes 1709251206.
        QCOMPARE(calibrator.offset(), difference);
        const QDateTime expected =
            QDateTime::fromSecsSinceEpoch(kLocalNow + (calibrated ? difference : 0), QTimeZone("UTC+08:00"));
        QCOMPARE(calibrator.currentDateTime(), expected);
        // QDateTime values compare equal when they mean the same instant, whatever their zone, so
        // the zone needs a check of its own.
        QCOMPARE(calibrator.currentDateTime().offsetFromUtc(), 8 * 3600);
        // The clock moves on; the offset stays.
        m_now += 100;
        QCOMPARE(calibrator.currentDateTime(), expected.addSecs(100));
    }

    void timesAreInTheServiceZone()
    {
        TimeCalibrator calibrator;
        useManualClock(calibrator);
        const QDateTime now = calibrator.currentDateTimeUtc8();
        QCOMPARE(now.toSecsSinceEpoch(), kLocalNow);
        QCOMPARE(now.offsetFromUtc(), 8 * 3600);
        QCOMPARE(now.toString(Qt::ISODate), QStringLiteral("2024-03-01T08:00:00+08:00"));
        QCOMPARE(calibrator.fromTimeT(0).toString(Qt::ISODate), QStringLiteral("1970-01-01T08:00:00+08:00"));
        // Beyond 32 bits.
        QCOMPARE(calibrator.fromTimeT(4102444800LL).toString(Qt::ISODate),
                 QStringLiteral("2100-01-01T08:00:00+08:00"));
        // The offset itself, 4102444800 - 1709251200 = 2393193600, is already too large for a
        // signed 32-bit number.
        calibrator.calibrateLocalTimeByServerTime(4102444800LL);
        QCOMPARE(calibrator.currentDateTime().toSecsSinceEpoch(), 4102444800LL);
    }

    void withoutTheZoneLocalTimeIsUsed()
    {
        TimeCalibrator calibrator;
        useManualClock(calibrator);
        // Plays a system without the UTC+08:00 zone.
        calibrator.setUtc8Available(false);
        calibrator.calibrateLocalTimeByServerTime(kLocalNow + 60);
        // Just the kind of time is checked, because the actual offset depends on the machine. The
        // seconds since the epoch are the same in any zone.
        QCOMPARE(calibrator.currentDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(calibrator.currentDateTime().toSecsSinceEpoch(), kLocalNow + 60);
        QCOMPARE(calibrator.fromTimeT(1000).timeSpec(), Qt::LocalTime);
        QCOMPARE(calibrator.fromTimeT(1000).toSecsSinceEpoch(), qint64(1000));
        // The uncorrected time still asks for the service zone.
        QCOMPARE(calibrator.currentDateTimeUtc8().offsetFromUtc(), 8 * 3600);
    }

    void zeroOrNegativeServerTimeIgnored()
    {
        TimeCalibrator calibrator;
        useManualClock(calibrator);
        calibrator.calibrateLocalTimeByServerTime(kLocalNow + 60);
        // An unusable time must neither replace the earlier offset of 60 nor switch the correction
        // off.
        calibrator.calibrateLocalTimeByServerTime(0);
        calibrator.calibrateLocalTimeByServerTime(-5);
        QVERIFY(calibrator.isCalibrated());
        QCOMPARE(calibrator.offset(), qint64(60));
    }

    void nobodySignedInSendsNothing()
    {
        TimeCalibrator calibrator;
        calibrator.requestServerTime();
        // A request that should not come cannot be waited for, so one that was sent by mistake
        // gets a moment to arrive.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // Each row starts from a calibrator that is already corrected by 60 seconds, so "true, 60"
    // means that the answer changed nothing. The usable times replace it: 1709251320 gives 120,
    // and 1709251202 gives 2, which is below the limit and ends the correction.
    void answersOfTheService_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<qint64>("offset");  // after an earlier offset of 60
        QTest::newRow("service 2 minutes ahead")
            << 200 << QByteArray("{\"code\":0,\"server_now_ts\":1709251320,\"token\":\"renewed-secret\"}") << true << qint64(120);
        QTest::newRow("service on time")
            << 200 << QByteArray("{\"code\":0,\"server_now_ts\":1709251202,\"token\":\"renewed-secret\"}") << false << qint64(2);
        QTest::newRow("error code")
            << 200 << QByteArray("{\"code\":1001,\"server_now_ts\":1709251320,\"token\":\"renewed-secret\"}") << true << qint64(60);
        QTest::newRow("no code") << 200 << QByteArray("{\"server_now_ts\":1709251320}") << true << qint64(60);
        QTest::newRow("no time") << 200 << QByteArray("{\"code\":0,\"token\":\"renewed-secret\"}") << true << qint64(60);
        QTest::newRow("zero time") << 200 << QByteArray("{\"code\":0,\"server_now_ts\":0}") << true << qint64(60);
        // Valid JSON, but far beyond what a 64-bit count of seconds can hold.
        QTest::newRow("absurd time") << 200 << QByteArray("{\"code\":0,\"server_now_ts\":1e300}") << true << qint64(60);
        QTest::newRow("not json") << 200 << QByteArray("<html>busy</html>") << true << qint64(60);
        // A failed request differs from a bad answer: the correction goes off, while the stored
        // offset stays.
        QTest::newRow("server error") << 500 << QByteArray("{\"token\":\"renewed-secret\"}") << false << qint64(60);
    }

    void answersOfTheService()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, calibrated);
        QFETCH(qint64, offset);
        m_server.setReply("/user/auth/keepalive", HttpScript::text(status, body));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000000")));
        // Larger than a signed 32-bit number can hold, so a wrong conversion on the way would show
        // up in the body or the header.
        VX::UserConfig::GetInstance()->SetUid(4000000000u);
        TimeCalibrator calibrator;
        useManualClock(calibrator);
        calibrator.calibrateLocalTimeByServerTime(kLocalNow + 60);

        calibrator.requestServerTime();
        QVERIFY(m_server.waitForRequests(1, 5000));
        // The answer is handled from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(capturedText().contains(QStringLiteral("HTTP RESPONSE")), 5000);
        // The response line may be logged before the answer has been worked through, so the event
        // loop gets a little more time.
        QTest::qWait(50);
        QCOMPARE(calibrator.isCalibrated(), calibrated);
        QCOMPARE(calibrator.offset(), offset);

        const auto request = m_server.requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // JSON numbers are doubles in Qt, and a double holds this id exactly.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"uid", 4000000000.0}}));
        const QList<QByteArray> uids = request.headerValues("vx-uid");
        QVERIFY(!uids.isEmpty());
        for (const QByteArray& uid : uids)
            QCOMPARE(uid, QByteArray("4000000000"));
        QVERIFY(!capturedText().contains(QStringLiteral("renewed-secret")));
    }

    void failedRequestTurnsCorrectionOff()
    {
        // Nobody listens on the keep-alive address after the server is gone.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000001")));
        TimeCalibrator calibrator;
        useManualClock(calibrator);
        calibrator.calibrateLocalTimeByServerTime(kLocalNow + 60);
        QVERIFY(calibrator.isCalibrated());
        // Stopped after the first calibration, so the correction is known to be on before the
        // request fails.
        m_server.stop();
        calibrator.requestServerTime();
        QTRY_VERIFY_WITH_TIMEOUT(!calibrator.isCalibrated(), 10000);
        // With the correction off both calls return the plain clock, and as the manual clock
        // stands still they are equal to the second.
        QCOMPARE(calibrator.currentDateTime(), calibrator.currentDateTimeUtc8());
        // The server is shared, so it is brought back for whatever runs after this test.
        QVERIFY(m_server.start());
    }

    void oneInstancePerProcess()
    {
        QVERIFY(TimeCalibrator::instance());
        QCOMPARE(TimeCalibrator::instance(), TimeCalibrator::instance());
    }
};

VX_TEST_MAIN(TestTimeCalibrator)
#include "tst_timecalibrator.moc"
