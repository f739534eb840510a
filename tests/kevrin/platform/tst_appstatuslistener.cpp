/*
 * Checks two ways of noticing that the system has resumed from sleep: logind's PrepareForSleep
 * signal on D-Bus, and a jump in a clock that a timer watches. For the first, initTestCase()
 * starts a private dbus-daemon and keeps its address; one connection then plays logind while
 * another carries the listener. The timer test replaces the clock with a number it moves by hand.
 * The remaining tests check which of the two listeners create() picks and that the boot clock
 * runs.
 */
#include "kevrin/platform/session/appstatuslistener.h"

#include "testenvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <atomic>

using VX::AppStatusListener;
using VX::AppStatusListenerLogind;
using VX::AppStatusListenerTimer;

class TestAppStatusListener : public QObject {
    Q_OBJECT

private:
    QProcess m_daemon;
    QString m_address;

    // The argument follows logind's meaning: true before the system sleeps, false after it has
    // woken. The listener is expected to report the false one.
    void sendPrepareForSleep(QDBusConnection& bus, bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QVERIFY(bus.send(signal));
    }

private slots:
    void initTestCase()
    {
        // A private bus stands in for the system bus.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is needed (package dbus)");
        // Without forking, the daemon stays the direct child of m_daemon, so terminate() reaches
        // it. It prints its address on standard output, where readLine() picks it up and trimmed()
        // removes the line end.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon.waitForStarted());
        QVERIFY(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        // Named connections stay registered in Qt until they are disconnected by name, even after
        // the local QDBusConnection objects are gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void logindResumeIsReported()
    {
        QDBusConnection logind = QDBusConnection::connectToBus(m_address, QStringLiteral("logind"));
        QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
        QVERIFY(logind.isConnected());
        QVERIFY(client.isConnected());
        QVERIFY(!AppStatusListenerLogind::isAvailable(client));
        // Owning this name is what makes the connection count as logind; the checks before and
        // after show isAvailable() following it.
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(AppStatusListenerLogind::isAvailable(client));

        AppStatusListenerLogind listener(client);
        QVERIFY(listener.isListening());
        QSignalSpy resumed(&listener, &AppStatusListener::systemResume);

        sendPrepareForSleep(logind, true);
        sendPrepareForSleep(logind, false);
        QTRY_COMPARE(resumed.count(), 1);
        sendPrepareForSleep(logind, true);
        sendPrepareForSleep(logind, false);
        QTRY_COMPARE(resumed.count(), 2);
        // Leaves time for a surplus signal to arrive, which the QTRY_COMPARE above would not
        // notice.
        QTest::qWait(100);
        QCOMPARE(resumed.count(), 2);

        // The same signal from a peer that is not logind is ignored.
        QDBusConnection other = QDBusConnection::connectToBus(m_address, QStringLiteral("other"));
        // Sends false because that is the value which would be counted if the sender were not
        // checked.
        sendPrepareForSleep(other, false);
        QTest::qWait(200);
        QCOMPARE(resumed.count(), 2);
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    void clockGapIsReported()
    {
        AppStatusListenerTimer listener;
        std::atomic<qint64> now{1000};
        listener.setClock([&now] { return now.load(); });
        listener.setInterval(10);
        QSignalSpy resumed(&listener, &AppStatusListener::systemResume);
        QTest::qWait(60);
        QCOMPARE(resumed.count(), 0);
        // The limit lies between 180 and 181: the step from 1000 to 1180 is tolerated, the one
        // from 1180 to 1361 is reported. The wait in between lets the listener see 1180 first.
        now += 180;
        QTest::qWait(60);
        QCOMPARE(resumed.count(), 0);
        now += 181;
        QTRY_COMPARE(resumed.count(), 1);
        // The clock now stands still, so a second report would mean that the old reading was still
        // used for comparison.
        QTest::qWait(60);
        QCOMPARE(resumed.count(), 1);
    }

    void createGivesAListenerOwnedByItsParent()
    {
        QObject parent;
        AppStatusListener* listener = AppStatusListener::create(&parent);
        QVERIFY(listener);
        QCOMPARE(listener->parent(), &parent);
        // The result depends on the machine: with logind on the system bus the D-Bus listener is
        // expected, otherwise the timer one.
        const bool logind = AppStatusListenerLogind::isAvailable(QDBusConnection::systemBus());
        QCOMPARE(qobject_cast<AppStatusListenerLogind*>(listener) != nullptr, logind);
        QCOMPARE(qobject_cast<AppStatusListenerTimer*>(listener) != nullptr, !logind);
    }

    void bootClockAdvances()
    {
        const qint64 first = AppStatusListenerTimer::bootSeconds();
        QVERIFY(first > 0);
        // Both readings may fall in the same second, so equality is allowed.
        QVERIFY(AppStatusListenerTimer::bootSeconds() >= first);
    }
};

VX_TEST_CORE_MAIN(TestAppStatusListener)
#include "tst_appstatuslistener.moc"
