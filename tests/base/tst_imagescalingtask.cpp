/*
 * Tests for the task that cuts the centred square out of a picture file, scales it and hands the
 * result over by signal. A test writes a picture into the temporary folder, runs a task on the
 * global thread pool through runTask() and spins the event loop until the queued signal has filled
 * an Outcome. It then waits for the pool to go idle before it checks the rest. Failed paths are
 * remembered in state shared by the whole process, so tests that expect success and tests that
 * expect failure use different file names.
 */
#include "base/imagescalingtask.h"

#include "testenvironment.h"
#include "logcapture.h"

#include "base/imagecap.h"
#include "base/logfront.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

using VX::ImageScalingTask;

class TestImageScalingTask : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;

    // Filled by the lambdas in runTask() on the test's thread. Images and keys grow together, so
    // equal indexes belong to the same signal.
    struct Outcome {
        QList<QImage> images;
        QStringList keys;
        int failures = 0;
    };

    // Runs the task on the global pool; its signals reach this thread queued, as in the widgets.
    void runTask(ImageScalingTask* task, Outcome& outcome)
    {
        // Connected before the start, so a fast task cannot finish unheard. The lambda holds the
        // outcome by reference, so the outcome has to live until the signals have been delivered.
        connect(task, &ImageScalingTask::taskFinished, this, [&outcome](QImage image, QString key) {
            outcome.images << image;
            outcome.keys << key;
        });
        connect(task, &ImageScalingTask::taskFailed, this, [&outcome] { ++outcome.failures; });
        QThreadPool::globalInstance()->start(task);
    }

    // Left half red, right half blue for a wide picture; top red, bottom blue for a tall one,
    // with a one-pixel green border so a wrong cut shows.
    QString makeImage(const QString& name, const QSize& size)
    {
        // Green everywhere except the red centred square. For 400x300 that leaves green strips 50
        // pixels wide at the left and right, so a cut shifted sideways brings green into the
        // result.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::green);
        QPainter painter(&image);
        const QRect square = ImageScalingTask::centredSquare(size);
        painter.fillRect(square, Qt::red);
        painter.end();
        const QString path = m_folder + QLatin1Char('/') + name;
        // PNG is lossless, so the colour limits in the tests have to allow for the scaling alone.
        image.save(path, "PNG");
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path();
    }

    void centredSquare_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("square");
        QTest::newRow("wide") << QSize(400, 300) << QRect(50, 0, 300, 300);
        // An odd remainder rounds down: (401 - 300) / 2 gives an offset of 50, and (301 - 100) / 2
        // in the next row gives 100.
        QTest::newRow("tall odd") << QSize(300, 401) << QRect(0, 50, 300, 300);
        QTest::newRow("wide odd") << QSize(301, 100) << QRect(100, 0, 100, 100);
        QTest::newRow("square") << QSize(64, 64) << QRect(0, 0, 64, 64);
        QTest::newRow("one row") << QSize(5, 1) << QRect(2, 0, 1, 1);
    }

    void centredSquare()
    {
        QFETCH(QSize, image);
        QFETCH(QRect, square);
        QCOMPARE(ImageScalingTask::centredSquare(image), square);
    }

    void cacheKey()
    {
        QCOMPARE(ImageScalingTask::cacheKey(QStringLiteral("P"), QSize(80, 60)), QStringLiteral("P_80_60"));
        QVERIFY(ImageScalingTask::cacheKey(QStringLiteral("P"), QSize(80, 80))
                != ImageScalingTask::cacheKey(QStringLiteral("P"), QSize(160, 160)));
    }

    void scalesTheCentredSquare_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("result");
        QTest::newRow("400x300 to 80x80") << QSize(400, 300) << QSize(80, 80) << QSize(80, 80);
        QTest::newRow("300x401 to 80x80") << QSize(300, 401) << QSize(80, 80) << QSize(80, 80);
        // The result is a square on the longer side of the request, so 80x60 yields 80x80, while
        // the key still carries the requested 80x60.
        QTest::newRow("not square request") << QSize(400, 300) << QSize(80, 60) << QSize(80, 80);
        QTest::newRow("upscale") << QSize(20, 30) << QSize(100, 100) << QSize(100, 100);
    }

    void scalesTheCentredSquare()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, requested);
        QFETCH(QSize, result);
        const QString path = makeImage(QStringLiteral("img_%1x%2.png").arg(image.width()).arg(image.height()), image);
        Outcome outcome;
        runTask(new ImageScalingTask(path, requested), outcome);
        QTRY_COMPARE(outcome.images.size(), 1);
        // The signal can arrive before the task has left its pool thread, so the pool is drained
        // first.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(outcome.failures, 0);
        const QImage scaled = outcome.images.at(0);
        QCOMPARE(scaled.size(), result);
        QCOMPARE(outcome.keys.at(0), ImageScalingTask::cacheKey(path, requested));
        // Only the red square was kept: no green from outside it.
        for (const QPoint& p : {QPoint(0, 0), QPoint(result.width() - 1, result.height() - 1),
                                QPoint(result.width() / 2, result.height() / 2), QPoint(0, result.height() - 1)}) {
            const QColor c = scaled.pixelColor(p);
            QVERIFY2(c.red() > 200 && c.green() < 60, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        QVERIFY(!ImageScalingTask::hasFailed(path));
    }

    // Pictures beyond the cap are decoded scaled down, never at full size.
    void decodedWithinTheCap()
    {
        VX::setLogSink(&VX::Test::LogCapture::sink);
        VX::Test::LogCapture::clear();
        // Only the width goes over the cap. The result is 40x40 either way, so the log record is
        // what proves the reduced decoding.
        const QString path = makeImage(QStringLiteral("wide.png"), QSize(VX::ImageCapSide + 808, 40));
        Outcome outcome;
        runTask(new ImageScalingTask(path, QSize(40, 40)), outcome);
        QTRY_COMPARE(outcome.images.size(), 1);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(outcome.images.at(0).size(), QSize(40, 40));
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("picture decoded scaled down")), 1);
        VX::setLogSink(nullptr);
    }

    void failedPathsAreRemembered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "missing.png" << QByteArray();
        QTest::newRow("not an image") << "text.png" << QByteArray("plain text, no picture");
        // The length is passed because the data ends in NUL bytes, at which a plain C string would
        // stop.
        QTest::newRow("truncated png") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
    }

    void failedPathsAreRemembered()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = m_folder + QLatin1Char('/') + name;
        // The "missing" row has no content, so no file is written for it.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // hasFailed() is static and its memory outlives a task, so each row needs a path that has
        // not failed before.
        QVERIFY(!ImageScalingTask::hasFailed(path));
        Outcome outcome;
        runTask(new ImageScalingTask(path, QSize(40, 40)), outcome);
        QTRY_COMPARE(outcome.failures, 1);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(outcome.images.size(), 0);
        QVERIFY(ImageScalingTask::hasFailed(path));
        QVERIFY(!ImageScalingTask::hasFailed(path + QStringLiteral(".other")));
    }
};

// A core application: the task must not need the GUI's objects on its pool thread.
VX_TEST_CORE_MAIN(TestImageScalingTask)
#include "tst_imagescalingtask.moc"
