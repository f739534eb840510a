/*
 * Checks the download manager of the course cards against the loopback server: one transfer for
 * equal requests, the report of a failure, and addresses for which nothing is started. download()
 * hands back a tag whose signals tell the outcome, or null when it starts nothing. Each test makes
 * its own manager, but the server and its request log are shared, so a test either uses a path of
 * its own or clears the log first.
 */
#include "testenvironment.h"

#include "clientfixture.h"

#include "kevrin/mainwindow/schedule/courseinfobox/coursedownloadmanager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using VX::CourseDownloadManager;
using VX::CourseDownloadTag;
using VX::Test::HttpScript;

// The course cards' file downloads against the loopback server.
class TstCourseDownloadManager : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    QTemporaryDir m_dir;

    QString url(const char* path)
    {
        return QStringLiteral("http://%1%2").arg(m_service.server().authority(), QLatin1String(path));
    }

    int requestsFor(const QByteArray& path)
    {
        return VX::Test::requestsTo(m_service.server(), path).size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.start());
    }

    void cleanupTestCase() { m_service.stop(); }

    void twoRequestsShareOneTransfer()
    {
        HttpScript photo = HttpScript::text(200, "PNGDATA");
        // Keeps the transfer open until the spies are attached and the test has seen the request
        // arrive.
        photo.holdTag = "photo";
        m_service.server().setReply("/t/photo.png", photo);
        CourseDownloadManager manager;
        // The users folder does not exist in the new temporary directory; the download has to
        // create it.
        const QString local = m_dir.filePath(QStringLiteral("users/photo.png"));
        CourseDownloadTag* first = manager.download(url("/t/photo.png"), local);
        // The same address and local file give the same tag while the transfer runs, so one pair
        // of spies sees the outcome for both callers.
        CourseDownloadTag* second = manager.download(url("/t/photo.png"), local);
        QVERIFY(first);
        QCOMPARE(second, first);
        QSignalSpy finished(first, &CourseDownloadTag::downloadFinished);
        QSignalSpy failed(first, &CourseDownloadTag::downloadNetError);
        // Turns null when the manager deletes the tag. A caller must not keep the plain pointer
        // after the transfer has ended.
        QPointer<CourseDownloadTag> alive = first;
        QVERIFY(m_service.server().waitForRequests(1, 5000));
        QTRY_COMPARE(m_service.server().heldCount("photo"), 1);
        QCOMPARE(m_service.server().release("photo"), 1);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(requestsFor("/t/photo.png"), 1);
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("PNGDATA"));
        // The transfer no longer counts as running once its finish is reported, though the tag
        // itself lives a little longer.
        QCOMPARE(manager.runningCount(), 0);
        // Gone after the event loop; a new request is a new transfer.
        QTRY_VERIFY(!alive);
        m_service.server().setReply("/t/photo.png", HttpScript::text(200, "PNGDATA2"));
        CourseDownloadTag* again = manager.download(url("/t/photo.png"), local);
        QVERIFY(again);
        QSignalSpy againDone(again, &CourseDownloadTag::downloadFinished);
        QVERIFY(againDone.wait(VX::Test::scaledTimeout(5000)));
        // The log was not cleared, so two means one request for each transfer. The file already on
        // disk did not save the second one.
        QCOMPARE(requestsFor("/t/photo.png"), 2);
    }

    void failedTransfer()
    {
        m_service.server().setReply("/t/missing.png", HttpScript::text(404, "no"));
        CourseDownloadManager manager;
        CourseDownloadTag* tag = manager.download(url("/t/missing.png"), m_dir.filePath(QStringLiteral("missing.png")));
        QVERIFY(tag);
        QSignalSpy failed(tag, &CourseDownloadTag::downloadNetError);
        QSignalSpy finished(tag, &CourseDownloadTag::downloadFinished);
        // An answer with status 404 ends in the same signal as a broken connection would, and
        // never in downloadFinished as well.
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(finished.size(), 0);
        QCOMPARE(manager.runningCount(), 0);
    }

    void nothingStarted_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        // The scheme is accepted elsewhere, but the address has no host between the slashes.
        QTest::newRow("no host") << QStringLiteral("http:///x.png");
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/x.png");
    }

    void nothingStarted()
    {
        QFETCH(QString, address);
        // Earlier tests left their requests in the log, and the count below must be zero.
        m_service.server().clearRequests();
        CourseDownloadManager manager;
        // The refusal is the null result itself. With no tag there is no signal either, so callers
        // have to check the pointer before they connect.
        QCOMPARE(manager.download(address, m_dir.filePath(QStringLiteral("x.png"))), nullptr);
        QCOMPARE(manager.runningCount(), 0);
        QTest::qWait(20);
        QCOMPARE(m_service.server().requestCount(), 0);
    }
};

QTEST_MAIN(TstCourseDownloadManager)
#include "tst_coursedownloadmanager.moc"
