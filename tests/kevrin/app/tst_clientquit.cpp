// Clients of the local service quit after their main windows fetched the course cards' files
// (the teacher's photo through the course cards' download manager, the pre-download of the
// main courseware): each ends with exit code 0. The transfers' helpers are process-wide
// statics of the class parts; they end before the log and the HTTP thread, never as statics
// after main has returned (which logged into a log that was gone and broke the heap).

#include "keyringsession.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QtTest>

using VX::Test::ClientProcess;
using VX::Test::KeyringSession;
using VX::Test::LocalServiceProcess;

class TstClientQuit : public QObject {
    Q_OBJECT

private slots:
    void quitsCleanly_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::newRow("student") << QStringLiteral("13800000011") << QStringLiteral("learn1234");
        QTest::newRow("second student") << QStringLiteral("13800000012") << QStringLiteral("learn1234");
        QTest::newRow("teacher") << QStringLiteral("13800000001") << QStringLiteral("teach1234");
    }

    void quitsCleanly()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        if (!KeyringSession::available())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        KeyringSession keyring;
        QVERIFY(keyring.start());
        LocalServiceProcess service;
        QVERIFY(service.start());
        ClientProcess client;
        QVERIFY(client.start(service, keyring, phone, password));
        // The course cards asked for the teacher's photo: the download manager exists and has
        // had a transfer.
        QTRY_VERIFY_WITH_TIMEOUT(client.log().contains("avatar_wang"), 30000);
        QCOMPARE(client.quit(), 0);
        // Signing in, showing the pages and quitting are routine: no error lines.
        const QList<QByteArray> lines = client.log().split('\n');
        for (const QByteArray& line : lines)
            QVERIFY2(!line.contains("[ERROR]"), line.constData());
    }
};

VX_TEST_MAIN(TstClientQuit)
#include "tst_clientquit.moc"
