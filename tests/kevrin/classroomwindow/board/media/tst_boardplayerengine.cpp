#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerrenderer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideosurface.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/globalconfig.h"

#include "base/logfront.h"
#include "logcapture.h"
#include "mediatestsupport.h"
#include "testenvironment.h"

#include <QGraphicsRectItem>
#include <QGraphicsWidget>
#include <QImageReader>
#include <QAbstractVideoSurface>
#include <QThread>
#include <QVideoFrame>

#include <functional>

using VX::BoardPlayerCapture;
using VX::BoardPlayerEngine;
using VX::Test::LogCapture;

// Takes one frame from the second second on slowly, on the GUI thread as every frame.
class SlowSurface : public QAbstractVideoSurface {
public:
    bool slowed = false;
    QImage last;
    // Run on the GUI thread once the slow frame has been taken, before the player hears of it.
    std::function<void()> afterSlow;

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32};
    }
    bool present(const QVideoFrame& frame) override
    {
        last = frame.image().copy();
        if (!slowed && frame.startTime() >= 1000000) {
            slowed = true;
            QThread::msleep(1000);
            if (afterSlow)
                afterSlow();
        }
        return true;
    }
};

// A frame's pixels in memory, counting how often they are read.
class CountingBuffer : public QAbstractVideoBuffer {
public:
    CountingBuffer(const QImage& image, int* maps)
        : QAbstractVideoBuffer(NoHandle)
        , m_image(image)
        , m_maps(maps)
    {
    }
    MapMode mapMode() const override { return m_mode; }
    uchar* map(MapMode mode, int* numBytes, int* bytesPerLine) override
    {
        ++*m_maps;
        m_mode = mode;
        *numBytes = int(m_image.sizeInBytes());
        *bytesPerLine = m_image.bytesPerLine();
        return m_image.bits();
    }
    void unmap() override { m_mode = NotMapped; }

private:
    QImage m_image;
    int* m_maps;
    MapMode m_mode = NotMapped;
};

// How long a wait for the player may take: starting a stream takes seconds on a loaded machine.
constexpr int kWaitMs = 30000;

class TestBoardPlayerEngine : public QObject {
    Q_OBJECT

private:
    ServedMedia m_media;
    QTemporaryDir m_work;
    QString m_cacheDir;

    // Plays to the end; the values of every posChanged on the way.
    static QList<int> playToEnd(BoardPlayerEngine& engine, int timeoutMs = 15000)
    {
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        engine.play();
        if (!finished.wait(VX::Test::scaledTimeout(timeoutMs)))
            return {-100};
        QList<int> values;
        for (const auto& args : positions)
            values << args.at(0).toInt();
        return values;
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(&LogCapture::sink);
        QVERIFY(m_work.isValid());
        QVERIFY(m_media.make());
        m_cacheDir = m_work.filePath("mediacache");
        VX::GlobalConfig::GetInstance()->SetMediaCacheDir(m_cacheDir);
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase() { VX::GlobalNetworkManager::instance()->exitThread(); }

    void init()
    {
        LogCapture::clear();
        QDir(m_cacheDir).removeRecursively();
        m_media.server().clearRequests();
    }

    void reportsSecondsAndOneEnd()
    {
        BoardPlayerEngine engine;
        QSignalSpy durations(&engine, &BoardPlayerEngine::timeChanged);
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        engine.setFile(m_media.url("/clip.mp4"));
        QCOMPARE(engine.currentMedia(), QUrl(m_media.url("/clip.mp4")));
        const QList<int> positions = playToEnd(engine);
        QVERIFY2(!positions.contains(-100), "no end of playback");
        QVERIFY(!durations.isEmpty());
        QCOMPARE(durations.last().at(0).toInt(), 2);
        QVERIFY(!positions.isEmpty());
        for (int position : positions)
            QVERIFY2(position >= 0 && position <= 2, qPrintable(QString::number(position)));
        QVERIFY(!engine.isPlaying());
        // One end only, and nothing more turns up afterwards.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
    }

    void audioIsCachedThenPlayedFromTheCache_data()
    {
        QTest::addColumn<QString>("urlPath");
        QTest::newRow("wav") << "/tone.wav";
        QTest::newRow("MP3 in capitals") << "/Tone.MP3";
    }

    void audioIsCachedThenPlayedFromTheCache()
    {
        QFETCH(QString, urlPath);
        const QString url = m_media.url(urlPath);
        const QString cachePath = BoardPlayerEngine::cachePathFor(url);
        QVERIFY(cachePath.startsWith(m_cacheDir));
        QVERIFY(cachePath.endsWith(".media"));
        {
            BoardPlayerEngine engine;
            engine.setFile(url);
            // Streams from the network while the copy downloads.
            QCOMPARE(engine.currentMedia(), QUrl(url));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cachePath), kWaitMs);
            QCOMPARE(QFileInfo(cachePath).size(), m_media.bytes(urlPath.endsWith("wav") ? "tone.wav" : "tone.mp3").size());
            // Nothing left under a temporary name.
            QCOMPARE(QDir(m_cacheDir).entryList(QDir::Files).size(), 1);
        }
        m_media.server().clearRequests();
        BoardPlayerEngine engine;
        engine.setFile(url);
        QCOMPARE(engine.currentMedia(), QUrl::fromLocalFile(cachePath));
        QVERIFY(!playToEnd(engine).contains(-100));
        QCOMPARE(m_media.server().requestCount(), 0);
    }

    void downloadEndingWhilePausedSwapsQuietly()
    {
        const QString url = m_media.url("/tone.wav");
        VX::Test::HttpScript held = m_media.script("tone.wav", "audio/wav");
        held.holdTag = "wav";
        m_media.server().setReply("/tone.wav", held);

        BoardPlayerEngine engine;
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        engine.setFile(url);
        engine.play();
        engine.pause();
        engine.setPosition(1);
        QVERIFY(m_media.server().waitForRequests(1, 5000));
        // Later requests are answered at once.
        m_media.serve("/tone.wav", "tone.wav", "audio/wav");
        m_media.server().release("wav");
        const QString cachePath = BoardPlayerEngine::cachePathFor(url);
        QTRY_COMPARE_WITH_TIMEOUT(engine.currentMedia(), QUrl::fromLocalFile(cachePath), kWaitMs);
        QTest::qWait(300);
        QVERIFY(!engine.isActuallyPlaying());
        QCOMPARE(finished.count(), 0);

        // The kept position is where the next start begins.
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 5000);
        QCOMPARE(positions.first().at(0).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    }

    void seekBeforeStartIsAppliedOnStart()
    {
        BoardPlayerEngine engine;
        engine.setFile(m_media.url("/long.mp4"));
        engine.setPosition(2);
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 8000);
        QVERIFY2(positions.first().at(0).toInt() >= 2, qPrintable(QString::number(positions.first().at(0).toInt())));
    }

    void notTheActiveIdPausesItself()
    {
        BoardPlayerEngine engine;
        engine.setMediaId(5);
        engine.setActiveId(6);
        engine.setFile(m_media.url("/long.mp4"));
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 8000);
        QTRY_COMPARE(engine.player()->state(), QMediaPlayer::PausedState);
        QVERIFY(engine.isPlaying());
        QVERIFY(!engine.isActuallyPlaying());
    }

    void stallReloadsAtTheKeptPosition()
    {
        const QByteArray clip = m_media.bytes("long.mp4");
        VX::Test::HttpScript stalling = m_media.script("long.mp4", "video/mp4");
        stalling.stallAfter = clip.size() * 7 / 10;
        m_media.server().setReply("/long.mp4", stalling);

        BoardPlayerEngine engine;
        engine.setStallTimeout(1500);
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        engine.setFile(m_media.url("/long.mp4"));
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toInt() >= 1, kWaitMs);
        const int before = m_media.requestsFor("/long.mp4");
        m_media.serve("/long.mp4", "long.mp4", "video/mp4");
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count("stalled") >= 1, kWaitMs);
        const int kept = positions.last().at(0).toInt();
        QVERIFY(kept >= 1);
        positions.clear();
        QTRY_VERIFY_WITH_TIMEOUT(m_media.requestsFor("/long.mp4") > before, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), kWaitMs);
        QVERIFY2(positions.first().at(0).toInt() >= kept, qPrintable(QString::number(positions.first().at(0).toInt())));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    }

    // A jump to the creator's position whose seek stalls (its data does not come) reloads the
    // media where the jump went, not where the player stood before it.
    void stallAfterFollowReloadsAtTheFollowedPosition()
    {
        BoardPlayerEngine engine;
        engine.setStallTimeout(500);
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        engine.setFile(m_media.url("/long.mp4"));
        engine.play();
        // Playing, and reported before the second the jump goes to.
        QTRY_VERIFY_WITH_TIMEOUT(engine.player()->position() > 0 && !positions.isEmpty()
                                     && engine.player()->mediaStatus() == QMediaPlayer::BufferedMedia,
                                 kWaitMs);
        QVERIFY(positions.last().at(0).toInt() < 2);

        // A busy GUI thread: the player's position reports wait until the reload is under way.
        engine.player()->setNotifyInterval(60000);
        // The seek's range request gets no answer; whatever is asked after it is answered.
        VX::Test::HttpScript held = m_media.script("long.mp4", "video/mp4");
        held.holdTag = "follow";
        m_media.server().setReply("/long.mp4", held);
        const int before = m_media.requestsFor("/long.mp4");
        QVERIFY(engine.follow(2600, 300));
        QTRY_VERIFY_WITH_TIMEOUT(m_media.requestsFor("/long.mp4") > before, kWaitMs);
        m_media.serve("/long.mp4", "long.mp4", "video/mp4");

        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count("stalled") >= 1, kWaitMs);
        positions.clear();
        engine.player()->setNotifyInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), kWaitMs);
        QVERIFY2(positions.first().at(0).toInt() >= 2, qPrintable(QString::number(positions.first().at(0).toInt())));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        m_media.server().release("follow");
    }

    // A start that takes longer than the stall time-out (a slow machine, a slow first answer) is
    // still loading, not stalled: the media is not reloaded from scratch meanwhile and plays to
    // its end.
    void slowStartIsNoStall()
    {
        VX::Test::HttpScript held = m_media.script("clip.mp4", "video/mp4");
        held.holdTag = "clip";
        m_media.server().setReply("/clip.mp4", held);

        BoardPlayerEngine engine;
        engine.setStallTimeout(1000);
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        QSignalSpy failed(&engine, &BoardPlayerEngine::loadFailed);
        engine.setFile(m_media.url("/clip.mp4"));
        engine.play();
        QVERIFY(m_media.server().waitForRequests(1, VX::Test::scaledTimeout(5000)));
        // Twice the stall time-out without an answer, within the start time-out.
        QTest::qWait(2 * 1000);
        QCOMPARE(LogCapture::count("stalled"), 0);
        QCOMPARE(m_media.requestsFor("/clip.mp4"), 1);
        m_media.serve("/clip.mp4", "clip.mp4", "video/mp4");
        QCOMPARE(m_media.server().release("clip"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QCOMPARE(failed.count(), 0);
    }

    // Media that cannot be had is a load failure, once, and never an end of playback; the next
    // play loads it again and plays it once it is there.
    void loadFailureIsNoEnd_data()
    {
        QTest::addColumn<QByteArray>("urlPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("video not found") << QByteArray("/missing.mp4") << 404 << QByteArray("Not Found");
        QTest::newRow("audio not found") << QByteArray("/missing.mp3") << 404 << QByteArray("Not Found");
        QTest::newRow("not media") << QByteArray("/garbage.mp4") << 200 << QByteArray(4096, 'x');
    }

    void loadFailureIsNoEnd()
    {
        QFETCH(QByteArray, urlPath);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        VX::Test::HttpScript broken;
        broken.status = status;
        broken.body = body;
        broken.headers << "Content-Type: video/mp4";
        m_media.server().setReply(urlPath, broken);

        BoardPlayerEngine engine;
        QSignalSpy failed(&engine, &BoardPlayerEngine::loadFailed);
        QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
        engine.setFile(m_media.url(QString::fromLatin1(urlPath)));
        engine.play();
        QVERIFY(failed.wait(kWaitMs));
        QTest::qWait(500);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(engine.hasLoadFailed());
        QVERIFY(!engine.isActuallyPlaying());
        QVERIFY(LogCapture::count("could not be loaded") >= 1);

        // Tried again while still broken: one more failure, still no end.
        engine.play();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, kWaitMs);
        QCOMPARE(finished.count(), 0);

        // Once the media is there the same engine plays it to its end.
        m_media.serve(urlPath, urlPath.endsWith(".mp3") ? "tone.mp3" : "clip.mp4",
                      urlPath.endsWith(".mp3") ? "audio/mpeg" : "video/mp4");
        engine.play();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QCOMPARE(failed.count(), 2);
        QVERIFY(!engine.hasLoadFailed());
    }

    void refusedPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("local file") << "/etc/hosts";
        QTest::newRow("file url") << "file:///etc/hosts";
        QTest::newRow("device") << "/dev/zero";
        QTest::newRow("fifo-like") << "/tmp/pipe.mp3";
        QTest::newRow("ftp") << "ftp://127.0.0.1/tone.mp3";
        QTest::newRow("no host") << "http:///tone.mp3";
        QTest::newRow("empty") << "";
    }

    void refusedPaths()
    {
        QFETCH(QString, path);
        BoardPlayerEngine engine;
        engine.setFile(path);
        QVERIFY(engine.currentMedia().isEmpty());
        QVERIFY(engine.player()->media().isNull());
        QCOMPARE(LogCapture::count("refused media path"), 1);
        QVERIFY(!QDir(m_cacheDir).exists() || QDir(m_cacheDir).entryList(QDir::Files).isEmpty());
    }

    void urlsAreLoggedWithoutUserInfoOrQuery()
    {
        BoardPlayerEngine engine;
        QString url = m_media.url("/clip.mp4?token=s3cret");
        url.replace("http://", "http://user:pw@");
        engine.setFile(url);
        QVERIFY(LogCapture::count("clip.mp4") >= 1);
        QCOMPARE(LogCapture::count("s3cret"), 0);
        QCOMPARE(LogCapture::count("pw@"), 0);
    }

    void lastFrameStaysAfterTheEnd()
    {
        QGraphicsWidget player;
        auto* renderer = new VX::BoardPlayerRenderer(&player);
        renderer->setAspectSize(QSize(16, 9));
        renderer->resizeRenderer(QSizeF(800, 600));
        QCOMPARE(renderer->graphicsItem()->boundingRect(), QRectF(0, 0, 800, 450));
        BoardPlayerEngine engine;
        engine.setRenderer(renderer);
        engine.setFile(m_media.url("/clip.mp4"));
        QVERIFY(!playToEnd(engine).contains(-100));
        QTest::qWait(200);
        const QImage image = renderer->graphicsItem()->image();
        QVERIFY(!image.isNull());
        const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
        QVERIFY2(nearColour(centre, Qt::blue), qPrintable(QColor(centre).name()));
    }

    // A frame that the GUI thread takes longer than Qt's video sink waits for (a loaded machine)
    // fails the pipeline: the engine resumes where it was, the clip plays to its end and its last
    // frame stays.
    void slowFrameIsNoFailure()
    {
        SlowSurface surface;
        BoardPlayerEngine engine;
        engine.player()->setVideoOutput(&surface);
        engine.setFile(m_media.url("/long.mp4"));
        QSignalSpy failed(&engine, &BoardPlayerEngine::loadFailed);
        const QList<int> positions = playToEnd(engine);
        QVERIFY(surface.slowed);
        QVERIFY2(!positions.contains(-100), "no end of playback");
        QCOMPARE(failed.count(), 0);
        QVERIFY(!surface.last.isNull());
        const QRgb centre = surface.last.pixel(surface.last.width() / 2, surface.last.height() / 2);
        QVERIFY2(nearColour(centre, Qt::yellow, 60), qPrintable(QColor(centre).name()));
    }

    // Qt's video sink fails the pipeline when present runs past its wait: present only keeps
    // the frame. Its pixels are read afterwards on the surface's thread, once, for the newest of
    // the frames given before that thread got to them.
    void surfaceReadsPixelsAfterPresent()
    {
        VX::BoardVideoSurface surface;
        QList<QImage> shown;
        connect(&surface, &VX::BoardVideoSurface::frameReady, this, [&](const QImage& image) { shown << image; });
        int maps = 0;
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        for (const QColor& colour : colours) {
            QImage pixels(64, 36, QImage::Format_RGB32);
            pixels.fill(colour);
            QVERIFY(surface.present(QVideoFrame(new CountingBuffer(pixels, &maps), pixels.size(), QVideoFrame::Format_RGB32)));
        }
        // A flush.
        QVERIFY(surface.present(QVideoFrame()));
        QCOMPARE(maps, 0);
        QCOMPARE(surface.framesPresented(), 3);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(maps, 1);
        QCOMPARE(shown.first().size(), QSize(64, 36));
        QVERIFY2(nearColour(shown.first().pixel(32, 18), Qt::blue), qPrintable(QColor(shown.first().pixel(32, 18)).name()));

        // The next frame is delivered in its turn; one given once the surface stopped accepting is not.
        QImage pixels(64, 36, QImage::Format_RGB32);
        pixels.fill(Qt::yellow);
        QVERIFY(surface.present(QVideoFrame(new CountingBuffer(pixels, &maps), pixels.size(), QVideoFrame::Format_RGB32)));
        QTRY_COMPARE(shown.size(), 2);
        QVERIFY(nearColour(shown.last().pixel(32, 18), Qt::yellow));
        // A frame kept when the surface stops accepting (the capture has its picture) is dropped
        // unread, as is one given after.
        QVERIFY(surface.present(QVideoFrame(new CountingBuffer(pixels, &maps), pixels.size(), QVideoFrame::Format_RGB32)));
        surface.setAccepting(false);
        QVERIFY(surface.present(QVideoFrame(new CountingBuffer(pixels, &maps), pixels.size(), QVideoFrame::Format_RGB32)));
        QTest::qWait(50);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(maps, 2);
    }

    // Paused when the frame was taken late: the break-off is a load failure, as before resuming
    // existed; the media does not start again by itself.
    void pausedBreakOffStaysPaused()
    {
        SlowSurface surface;
        BoardPlayerEngine engine;
        surface.afterSlow = [&engine] { engine.pause(); };
        engine.player()->setVideoOutput(&surface);
        engine.setFile(m_media.url("/long.mp4"));
        QSignalSpy failed(&engine, &BoardPlayerEngine::loadFailed);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(surface.slowed, VX::Test::scaledTimeout(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1 || engine.isActuallyPlaying(), VX::Test::scaledTimeout(kWaitMs));
        QTest::qWait(VX::Test::scaledTimeout(1500));
        QVERIFY(!engine.isActuallyPlaying());
        QCOMPARE(failed.count(), 1);
    }

    void thumbnailCrop_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("scaled");
        QTest::newRow("portrait 1080 x 1920") << QSize(1080, 1920) << QSize(512, 910);
        QTest::newRow("16:9") << QSize(1920, 1080) << QSize(512, 288);
        QTest::newRow("very wide") << QSize(2000, 500) << QSize(1152, 288);
        QTest::newRow("small square") << QSize(100, 100) << QSize(512, 512);
    }

    // Each source pixel carries its own row in red and column in green (scaled to 0..255), so the
    // thumbnail shows which part of the picture it took.
    void thumbnailCrop()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, scaled);
        QImage picture(source, QImage::Format_ARGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                picture.setPixel(x, y, qRgb(y * 255 / (source.height() - 1), x * 255 / (source.width() - 1), 0));

        const QImage thumbnail = BoardPlayerCapture::makeThumbnail(picture);
        QCOMPARE(thumbnail.size(), QSize(512, 288));
        // Rounded corners are transparent, the middle is opaque.
        QCOMPARE(qAlpha(thumbnail.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(thumbnail.pixel(511, 287)), 0);
        QCOMPARE(qAlpha(thumbnail.pixel(256, 144)), 255);

        const int top = (scaled.height() - 288) / 2;
        const int left = (scaled.width() - 512) / 2;
        const QRgb row = thumbnail.pixel(256, 20);
        const QRgb column = thumbnail.pixel(20, 144);
        const int expectedRed = (top + 20) * 255 / (scaled.height() - 1);
        const int expectedGreen = (left + 20) * 255 / (scaled.width() - 1);
        QVERIFY2(qAbs(qRed(row) - expectedRed) <= 3, qPrintable(QString("%1 vs %2").arg(qRed(row)).arg(expectedRed)));
        QVERIFY2(qAbs(qGreen(column) - expectedGreen) <= 3,
                 qPrintable(QString("%1 vs %2").arg(qGreen(column)).arg(expectedGreen)));
    }

    void snapshotOfARealClipOnTheGuiThread()
    {
        const QString folder = m_work.filePath("snapshots");
        auto* engine = new BoardPlayerEngine(this);
        auto* capture = new BoardPlayerCapture(this);
        capture->setFolder(folder);
        QString file;
        bool onGuiThread = false;
        connect(capture, &BoardPlayerCapture::finished, this, [&](const QString& path) {
            file = path;
            onGuiThread = QThread::currentThread() == qApp->thread();
        });
        engine->setCapture(capture);
        QVERIFY(engine->player()->isMuted());
        engine->setFile(m_media.url("/clip.mp4"));
        engine->play();
        QTRY_VERIFY_WITH_TIMEOUT(!file.isEmpty(), kWaitMs);
        QVERIFY(onGuiThread);
        QVERIFY(QFileInfo(file).fileName().startsWith("VideoSnapshot_"));
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(folder).absolutePath());
        QImageReader reader(file);
        QCOMPARE(QByteArray(reader.format()), QByteArray("png"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(512, 288));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY2(nearColour(image.pixel(256, 144), Qt::red), qPrintable(QColor(image.pixel(256, 144)).name()));
        delete engine;
        delete capture;
    }

    void noSnapshotForAudioOnly()
    {
        BoardPlayerEngine engine;
        BoardPlayerCapture capture;
        capture.setFolder(m_work.filePath("audio-snapshots"));
        QSignalSpy captured(&capture, &BoardPlayerCapture::finished);
        engine.setCapture(&capture);
        engine.setFile(m_media.url("/tone.wav"));
        QVERIFY(!playToEnd(engine).contains(-100));
        QCOMPARE(captured.count(), 0);
        QCOMPARE(capture.framesPresented(), 0);
    }

    void twoSnapshotsInOneSecondGetTwoNames()
    {
        const QString folder = m_work.filePath("names");
        QVERIFY(QDir().mkpath(folder));
        const QString first = BoardPlayerCapture::snapshotPath(folder);
        QFile taken(first);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        const QString second = BoardPlayerCapture::snapshotPath(folder);
        QVERIFY(second != first);
        QVERIFY(!QFileInfo::exists(second));
    }
};

VX_TEST_MAIN(TestBoardPlayerEngine)
#include "tst_boardplayerengine.moc"
