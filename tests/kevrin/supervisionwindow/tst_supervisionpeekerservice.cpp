/*
 * Checks when SupervisionPeekerService starts, retargets and ends the process-wide Peeker, and
 * which hosts it asks that peeker to watch. The service needs two things, a usable address from
 * initHostInfo and a non-empty page from the manager's signals, and the tests supply them in
 * either order. Pages are made up by page() and emitted by hand, and the result is read back
 * through Peeker::current(). Further tests cover later page changes, events crossing threads and
 * the peeker ending with its service.
 */
#include "logcapture.h"
#include "spywait.h"

#include "base/logfront.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "sdk/orvix/peeker.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <thread>

using OrvixSdk::Peeker;
using VX::SupervisionCourseInfo;
using VX::SupervisionCourseManager;
using VX::SupervisionPeekerService;
using VX::Test::LogCapture;

namespace {

// Rooms are derived from the uid so that they differ from it: uid 31 gets room 31 % 1000 + 1 = 32
// and course "c31".
QList<SupervisionCourseInfo> page(const QList<unsigned int>& uids)
{
    QList<SupervisionCourseInfo> out;
    for (unsigned int uid : uids) {
        SupervisionCourseInfo c;
        c.host_uid = uid;
        c.room_id = static_cast<int>(uid % 1000) + 1;
        c.course_id = QStringLiteral("c%1").arg(uid);
        c.course_time = 1;
        out.append(c);
    }
    return out;
}

// Returns an empty list when no peeker exists, so an empty result alone does not tell a missing
// peeker from one without hosts.
std::vector<unsigned int> peekedUids()
{
    std::vector<unsigned int> uids;
    if (Peeker* p = Peeker::current())
        p->get_peek_users(&uids);
    return uids;
}

} // namespace

class TestSupervisionPeekerService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The address tests count log lines, so the sink has to be in place before a service is
        // created.
        VX::setLogSink(&LogCapture::sink);
        // Four classes a page.
        VX::SupervisionWindow::setAvailableSizeSource([] { return QSize(332, 344); });
        // The cap of four hosts checked in updates() follows from this page size.
        QCOMPARE(VX::SupervisionWindow::pageSize(), 4);
    }

    // Runs before each data row too, so the log counts of 0 or 1 belong to a single row.
    void init() { LogCapture::clear(); }
    // Runs once the test's local objects are gone, so a peeker that outlives its service fails the
    // test that left it behind.
    void cleanup() { QVERIFY(!Peeker::current()); }

    // The last two columns are independent: wrongFormat is about the shape of the text, starts
    // about whether host and port are usable. "8801" has no colon, so it is logged as wrong, yet
    // it serves as both host and port and the peeker starts. "h:0" has the right shape but its
    // port is refused.
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("wrongFormat");
        QTest::addColumn<bool>("starts");
        QTest::newRow("host and port") << "10.1.2.3:8801" << "10.1.2.3" << 8801 << false << true;
        QTest::newRow("name and top port") << "monitor.local:65535" << "monitor.local" << 65535 << false << true;
        QTest::newRow("colon first") << ":8801" << "" << 8801 << true << false;
        QTest::newRow("no colon") << "monitor.local" << "monitor.local" << 0 << true << false;
        QTest::newRow("no colon, a number") << "8801" << "8801" << 8801 << true << true;
        QTest::newRow("port zero") << "h:0" << "h" << 0 << false << false;
        // The parsed port is kept as the full number 65536. Cut to 16 bits it would become 0.
        QTest::newRow("port too large") << "h:65536" << "h" << 65536 << false << false;
        QTest::newRow("port not a number") << "h:abc" << "h" << 0 << false << false;
        QTest::newRow("negative port") << "h:-1" << "h" << -1 << false << false;
        QTest::newRow("empty") << "" << "" << 0 << true << false;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, wrongFormat);
        QFETCH(bool, starts);
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager);
        service.initHostInfo(address);
        QCOMPARE(service.host(), host);
        QCOMPARE(service.port(), port);
        QCOMPARE(LogCapture::count("initHostInfo: wrong address"), wrongFormat ? 1 : 0);
        // The address alone starts nothing; this first page with hosts makes the service try, and
        // a bad address is then logged a second time under initPeeker.
        emit manager.pageMateUpdated(0, 1, page({7, 8}));
        QCOMPARE(service.isPeekerRunning(), starts);
        QCOMPARE(Peeker::current() != nullptr, starts);
        if (starts) {
            QCOMPARE(QString::fromStdString(Peeker::current()->host()), host);
            QCOMPARE(int(Peeker::current()->port()), port);
            QCOMPARE(peekedUids(), (std::vector<unsigned int>{7, 8}));
        } else {
            // Never a wrapped port on the wire: nothing starts.
            QCOMPARE(LogCapture::count("initPeeker: wrong address"), 1);
        }
    }

    // The reverse order of addresses(): the page comes first, so the service has to remember its
    // hosts until an address makes a start possible.
    void startsWhenTheAddressArrives()
    {
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager);
        emit manager.pageMateUpdated(0, 1, page({11, 12, 13}));
        QVERIFY(!Peeker::current());
        service.initHostInfo(QStringLiteral("127.0.0.1:9100"));
        QVERIFY(service.isPeekerRunning());
        QCOMPARE(Peeker::current()->port(), 9100);
        QCOMPARE(peekedUids(), (std::vector<unsigned int>{11, 12, 13}));
        // Nobody signed in: the self id is the current time.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Both sides are widened to qint64 before subtracting, so a self id slightly below the
        // present time gives a small negative number and not a huge unsigned one. The day of slack
        // leaves room for a slow run.
        QVERIFY(qAbs(qint64(Peeker::current()->selfId()) - now) < 24 * 3600);

        // A new address restarts the peeker there with the same hosts.
        service.initHostInfo(QStringLiteral("127.0.0.2:9200"));
        // The peeker is fetched anew through current() after the restart; a pointer kept from
        // before the address change should not be relied on.
        QCOMPARE(QString::fromStdString(Peeker::current()->host()), QStringLiteral("127.0.0.2"));
        QCOMPARE(Peeker::current()->port(), 9200);
        QCOMPARE(peekedUids(), (std::vector<unsigned int>{11, 12, 13}));
        QVERIFY(Peeker::current()->is_peeking());
        service.destroyPeeker();
        QVERIFY(!Peeker::current());
        QVERIFY(!service.isPeekerRunning());
    }

    // A valid address with an empty page must not start a peeker, and the start must still happen
    // when hosts turn up later through a different signal.
    void emptyFirstPage()
    {
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager);
        service.initHostInfo(QStringLiteral("127.0.0.1:9100"));
        emit manager.pageMateUpdated(0, 0, {});
        QVERIFY(!Peeker::current());
        // Any of the page signals may bring the first classes.
        emit manager.currentPageUpdatedWithoutAdvance(page({21}));
        QVERIFY(Peeker::current());
        QCOMPARE(peekedUids(), std::vector<unsigned int>{21});
    }

    // Each signal replaces the whole host list, so {5, 6} leaves nothing of {1, 2, 3, 4}. The
    // flush flag tells the signals apart: it is set after pageMateUpdated and currentPageUpdated,
    // and clear after currentPageUpdatedWithoutAdvance.
    void updates()
    {
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager);
        service.initHostInfo(QStringLiteral("127.0.0.1:9100"));
        emit manager.pageMateUpdated(0, 2, page({1, 2, 3, 4}));
        emit manager.currentPageUpdated(page({5, 6}));
        QCOMPARE(peekedUids(), (std::vector<unsigned int>{5, 6}));
        QVERIFY(Peeker::current()->lastFlush());
        emit manager.currentPageUpdatedWithoutAdvance(page({5}));
        QCOMPARE(peekedUids(), std::vector<unsigned int>{5});
        QVERIFY(!Peeker::current()->lastFlush());
        emit manager.pageMateUpdated(0, 1, page({9, 10}));
        QCOMPARE(peekedUids(), (std::vector<unsigned int>{9, 10}));
        QVERIFY(Peeker::current()->lastFlush());
        // Never more hosts than a page holds.
        emit manager.currentPageUpdated(page({1, 2, 3, 4, 5, 6}));
        // Six hosts are cut to the page size of four, keeping the first ones in order.
        QCOMPARE(peekedUids(), (std::vector<unsigned int>{1, 2, 3, 4}));
    }

    void eventsArriveQueued()
    {
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager);
        service.initHostInfo(QStringLiteral("127.0.0.1:9100"));
        emit manager.pageMateUpdated(0, 1, page({31, 32}));
        QThread* receivedOn = nullptr;
        unsigned int stoppedUid = 0;
        // Passing this as the context object ties the lambda to the test's thread, so a signal
        // emitted on another thread is queued to it and not run there.
        connect(&service, &SupervisionPeekerService::singleUserPeekStopped, this,
                [&](unsigned int uid, unsigned int) {
                    receivedOn = QThread::currentThread();
                    stoppedUid = uid;
                });
        // Created before the report, so the signal cannot slip past it.
        VX::Test::QueuedSignalSpy stopped(&service, &SupervisionPeekerService::singleUserPeekStopped);
        Peeker::current()->reportPeekStopped(31, 32);
        QVERIFY(VX::Test::waitForSignals(stopped, 1, 5000));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stoppedUid, 31u);
        // The second value must come through unchanged; 32 is also the room page() gives host 31.
        QCOMPARE(stopped.at(0).at(1).toUInt(), 32u);
        QCOMPARE(receivedOn, QThread::currentThread());
        // The stopped host 31 is dropped from the watched list while its neighbour stays.
        QCOMPARE(peekedUids(), std::vector<unsigned int>{32});

        // QSignalSpy records directly on the emitting thread, while the lambda below waits for
        // this thread's event loop. Using both shows the emission and the delivery separately.
        QSignalSpy lost(&service, &SupervisionPeekerService::disconnected);
        QThread* lostOn = nullptr;
        connect(&service, &SupervisionPeekerService::disconnected, this, [&] { lostOn = QThread::currentThread(); });
        std::thread other([&service] { service.on_disconnect_notify(); });
        // Once joined, the emission is over, so the count can be read without a race. No events
        // have been processed here since, which is why lostOn is still null until the QTRY wait
        // runs the loop.
        other.join();
        // Emitted on the other thread, delivered to this one through the event loop.
        QCOMPARE(lost.count(), 1);
        QVERIFY(!lostOn);
        QTRY_COMPARE_WITH_TIMEOUT(lostOn, QThread::currentThread(), 5000);
    }

    void destroyedWithTheService()
    {
        SupervisionCourseManager manager;
        {
            // The inner scope ends the service while its manager is still alive, with no call to
            // destroyPeeker, so the destructor alone has to end the peeker.
            SupervisionPeekerService service(&manager);
            service.initHostInfo(QStringLiteral("127.0.0.1:9100"));
            emit manager.pageMateUpdated(0, 1, page({41}));
            QVERIFY(Peeker::current());
        }
        QVERIFY(!Peeker::current());
    }
};

QTEST_MAIN(TestSupervisionPeekerService)
#include "tst_supervisionpeekerservice.moc"
