/*
 * Runs both ends of a local stream socket in one process. UnixStreamServer and the UnixStream
 * objects it hands out work through the event loop, while connectTo and writeAll act directly on a
 * file descriptor that the test has to close. As both ends share a thread, the server side notices
 * nothing until a QTRY macro or qWait lets the loop run. The tests cover the socket file, paths
 * that cannot be used, delivery in order up to the end of the stream, and writing to a peer that
 * has gone.
 */
#include "base/unixstream.h"

#include "testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using VX::UnixSocket::connectTo;
using VX::UnixSocket::writeAll;
using VX::UnixStream;
using VX::UnixStreamServer;

class TestUnixStream : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void aStaleFileIsReplacedAndTheSocketIsTheUsersAlone()
    {
        const QString path = m_dir.filePath(QStringLiteral("stale"));
        // An ordinary file stands in for a socket left over from an earlier run; listen has to
        // replace it, as binding to an existing path fails.
        QFile leftover(path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        UnixStreamServer server;
        QString error;
        QVERIFY2(server.listen(path, &error), qPrintable(error));
        const QFileInfo info(path);
        QVERIFY(info.exists());
        // Reading and writing must be closed to the group and to others; the owner's bits are not
        // looked at.
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                       | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // No event loop runs here. The system completes the connection from the listen queue
        // before the server accepts it.
        const int fd = connectTo(path, 1000, &error);
        QVERIFY2(fd >= 0, qPrintable(error));
        ::close(fd);

        server.close();
        // Closing the server also removes the file, so the connection tried next finds nothing at
        // the path.
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(connectTo(path, 100, &error), -1);
        QVERIFY(!error.isEmpty());
    }

    void pathsThatCannotBeSocketsFailSoftly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        // A socket address on Linux holds 108 bytes for the path, and the file name alone has 120.
        QTest::newRow("longer than a socket address") << m_dir.filePath(QString(120, QLatin1Char('x')));
        QTest::newRow("folder missing") << m_dir.filePath(QStringLiteral("missing/socket"));
    }

    void pathsThatCannotBeSocketsFailSoftly()
    {
        QFETCH(QString, path);
        UnixStreamServer server;
        // Each call has its own error text, so the message of one cannot hide that the other left
        // none.
        QString listenError;
        QVERIFY(!server.listen(path, &listenError));
        QVERIFY(!listenError.isEmpty());
        QString connectError;
        QCOMPARE(connectTo(path, 100, &connectError), -1);
        QVERIFY(!connectError.isEmpty());
    }

    void aMessageArrivesWholeAndItsEndIsSeen()
    {
        const QString path = m_dir.filePath(QStringLiteral("message"));
        UnixStreamServer server;
        QString error;
        QVERIFY2(server.listen(path, &error), qPrintable(error));
        QList<UnixStream*> streams;
        connect(&server, &UnixStreamServer::newConnection, this, [&streams](UnixStream* stream) { streams << stream; });

        // Larger than one read, written in two parts.
        const QByteArray first(6000, 'a');
        const QByteArray second(3000, 'b');
        const int fd = connectTo(path, 1000, &error);
        QVERIFY2(fd >= 0, qPrintable(error));
        // Nothing reads yet. The 6000 bytes fit into the socket's buffer, otherwise this call
        // would wait for a reader in its own thread.
        QVERIFY(writeAll(fd, first, 1000, &error));
        QTRY_COMPARE(streams.size(), 1);
        UnixStream* stream = streams.first();
        // Attached before the descriptor is closed, so the signal cannot be missed.
        QSignalSpy ended(stream, &UnixStream::disconnected);
        QByteArray received;
        connect(stream, &UnixStream::readyRead, this, [&] { received += stream->readAll(); });
        // What came before the connection above.
        received += stream->readAll();
        QTRY_COMPARE(received.size(), first.size());
        // A pause between two writes must not be taken for the end of the stream.
        QVERIFY(stream->isOpen());
        QVERIFY(writeAll(fd, second, 1000, &error));
        ::close(fd);
        QTRY_COMPARE(ended.count(), 1);
        // Compared without waiting again: the 6000 and 3000 bytes must all have been delivered, in
        // order, before disconnected is sent.
        QCOMPARE(received, first + second);
        QVERIFY(!stream->isOpen());
    }

    void writingToAClosedPeerFailsWithoutASignal()
    {
        const QString path = m_dir.filePath(QStringLiteral("closed"));
        UnixStreamServer server;
        QString error;
        QVERIFY(server.listen(path, &error));
        connect(&server, &UnixStreamServer::newConnection, this, [](UnixStream* stream) { stream->abort(); });
        const int fd = connectTo(path, 1000, &error);
        QVERIFY(fd >= 0);
        // Once the server has dropped the connection, a write fails instead of raising SIGPIPE.
        bool failed = false;
        QElapsedTimer waited;
        waited.start();
        // The first writes may succeed, because the server accepts and drops the connection only
        // while qWait runs the loop. Hence the repetition, for at most five seconds.
        while (!failed && waited.elapsed() < 5000) {
            QTest::qWait(20);
            failed = !writeAll(fd, QByteArray(1024, 'c'), 1000, &error);
        }
        ::close(fd);
        QVERIFY(failed);
        QVERIFY(!error.isEmpty());
    }
};

VX_TEST_CORE_MAIN(TestUnixStream)
#include "tst_unixstream.moc"
