/*
 * Tests the animation views together with the shared renderer that supplies their frames. Each
 * test writes a small generated animation to the temporary folder and opens a view on it. Painting
 * is what moves a view forward, so a subclass notes the frame before each paint and the tests
 * compare the recorded sequence. Frames become available some time after a view is registered,
 * which is why the tests wait for signals, frame numbers or images instead of assuming that they
 * are ready.
 */
#include "kevrin/common/batchrenderer.h"
#include "kevrin/common/lottieview.h"
#include "kevrin/common/simplelottieview.h"

#include "testenvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>

namespace {

// A 20 x 20 animation whose left half is a red rectangle. Written by hand: the renderer
// wants "ty" before the other keys of a shape, as exported files have it.
QByteArray animation(int fr, int ip, int op)
{
    const QString fill = QStringLiteral(
        "{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100},"
        "\"r\":1,\"nm\":\"fill\"}");
    // The rectangle is 10 x 20 around its own origin. The layer below moves it to (5, 10), so it
    // covers x from 0 to 10 and the full height.
    const QString rect = QStringLiteral(
        "{\"ty\":\"rc\",\"d\":1,\"s\":{\"a\":0,\"k\":[10,20]},\"p\":{\"a\":0,\"k\":[0,0]},"
        "\"r\":{\"a\":0,\"k\":0},\"nm\":\"rect\"}");
    const QString transform = QStringLiteral(
        "{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[0,0]},\"a\":{\"a\":0,\"k\":[0,0]},"
        "\"s\":{\"a\":0,\"k\":[100,100]},\"r\":{\"a\":0,\"k\":0},\"o\":{\"a\":0,\"k\":100}}");
    const QString layer = QStringLiteral(
        "{\"ddd\":0,\"ind\":1,\"ty\":4,\"nm\":\"r\",\"sr\":1,"
        "\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},"
        "\"p\":{\"a\":0,\"k\":[5,10,0]},\"a\":{\"a\":0,\"k\":[0,0,0]},"
        "\"s\":{\"a\":0,\"k\":[100,100,100]}},\"ao\":0,"
        "\"shapes\":[{\"ty\":\"gr\",\"it\":[%1,%2,%3],\"nm\":\"g\"}],"
        "\"ip\":%4,\"op\":%5,\"st\":0,\"bm\":0}")
                              .arg(rect, fill, transform)
                              .arg(ip)
                              .arg(op + 1);
    const QString rate = fr >= 0 ? QStringLiteral("\"fr\":%1,").arg(fr) : QString();
    return QStringLiteral("{\"v\":\"5.5.2\",%1\"ip\":%2,\"op\":%3,\"w\":20,\"h\":20,"
                          "\"nm\":\"t\",\"ddd\":0,\"assets\":[],\"layers\":[%4]}")
        .arg(rate)
        .arg(ip)
        .arg(op)
        .arg(layer)
        .toUtf8();
}

// Records which frame each paint showed.
class RecordingView : public VX::LottieView {
public:
    RecordingView(const QString& file, int flags)
        : VX::LottieView(file, flags, nullptr)
    {
    }
    QList<int> painted;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The base class moves to the next frame while painting, so the number is read first. A
        // paint that leaves the frame unchanged, for instance because its image is not ready, is
        // not recorded.
        const int before = currentFrame();
        VX::LottieView::paintEvent(e);
        if (currentFrame() != before)
            painted.append(before);
    }
};

} // namespace

class TestLottieView : public QObject {
    Q_OBJECT
private:
    QString m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        m_dir = QDir::tempPath();
        QVERIFY(QDir(m_dir).exists());
        // Catches a slip in the hand-written JSON here, where it is easier to recognise than as a
        // view that stays blank.
        QVERIFY(!QJsonDocument::fromJson(animation(25, 0, 10)).isNull());
    }

    void frameRateGivesInterval_data()
    {
        QTest::addColumn<int>("fr");
        QTest::addColumn<int>("interval");
        // 1000 / 25 gives 40 ms, and 1000 / 60 is cut down to 16. A rate of 0 or a missing one
        // also gives 16.
        QTest::newRow("25 fps") << 25 << 40;
        QTest::newRow("60 fps") << 60 << 16;
        QTest::newRow("fr 0") << 0 << 16;
        QTest::newRow("no fr") << -1 << 16;
    }

    void frameRateGivesInterval()
    {
        QFETCH(int, fr);
        QFETCH(int, interval);
        VX::LottieView view(write("rate.json", animation(fr, 0, 10)), 0, nullptr);
        QCOMPARE(view.frameInterval(), interval);
        QCOMPARE(view.startFrame(), 0);
        QCOMPARE(view.endFrame(), 10);
        QCOMPARE(view.size(), QSize(20, 20));
        QCOMPARE(view.currentFrame(), 0);
        // Without the 0x4 flag the view has its file loaded and is registered, but does not play.
        QVERIFY(!view.isPlaying());
        QVERIFY(qobject_cast<VX::ILottie*>(&view) != nullptr);
        QVERIFY(VX::BatchRenderer::instance()->isRegistered(&view));
    }

    void playOnceFinishes()
    {
        // 0x2 limits the view to one loop and 0x4 starts it on construction. At 100 frames a
        // second each frame lasts 10 ms.
        RecordingView view(write("once.json", animation(100, 0, 10)), 0x2 | 0x4);
        QCOMPARE(view.loops(), 1);
        QVERIFY(view.isPlaying());
        QSignalSpy finished(&view, &VX::LottieView::finished);
        view.show();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(view.painted, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QVERIFY(!view.isPlaying());
        // Both ends are shown, eleven frames from 0 to 10, and the view comes to rest one past the
        // last.
        QCOMPARE(view.currentFrame(), 11);
        QTest::qWait(50);
        // The wait gives a finished view the chance to signal again, which it must not do.
        QCOMPARE(finished.count(), 1);

        // stop makes it playable again from the first frame.
        view.stop();
        QCOMPARE(view.currentFrame(), 0);
        QCOMPARE(view.loopCount(), 0);
        view.painted.clear();
        view.play();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(view.painted.first(), 0);
        QCOMPARE(view.painted.last(), 10);
    }

    void deletesItselfWhenAsked()
    {
        QPointer<VX::LottieView> view =
            new VX::LottieView(write("gone.json", animation(100, 0, 4)), 0x46, nullptr);
        QSignalSpy finished(view.data(), &VX::LottieView::finished);
        view->show();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(5000)));
        // The deletion may come after the signal, so events are processed until the pointer turns
        // null.
        QTRY_VERIFY(view.isNull());
    }

    void endlessViewWraps()
    {
        RecordingView view(write("loop.json", animation(100, 2, 6)), 0x4);
        QSignalSpy finished(&view, &VX::LottieView::finished);
        view.show();
        // "ip" is 2: playing starts there, not at frame 0, and wraps after "op".
        QCOMPARE(view.currentFrame(), 2);
        // Frames 2 to 6 make five a round, so nine paints cover one full round and four frames of
        // the next.
        QTRY_VERIFY_WITH_TIMEOUT(view.painted.size() >= 9, 5000);
        QCOMPARE(view.painted.mid(0, 9), (QList<int>{2, 3, 4, 5, 6, 2, 3, 4, 5}));
        QCOMPARE(finished.count(), 0);
    }

    void endlessViewWrapsFromStart()
    {
        RecordingView view(write("loop2.json", animation(100, 2, 6)), 0);
        QSignalSpy finished(&view, &VX::LottieView::finished);
        view.show();
        // These flags do not start the view by themselves. The stop puts it at its first frame,
        // and play then has to run the same sequence as the 0x4 flag does.
        view.stop();
        view.play();
        QTRY_VERIFY_WITH_TIMEOUT(view.painted.size() >= 9, 5000);
        QCOMPARE(view.painted.mid(0, 9), (QList<int>{2, 3, 4, 5, 6, 2, 3, 4, 5}));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(view.loopCount(), 0);
    }

    void pauseAndHideKeepPosition()
    {
        // Fifty frames of 10 ms leave room before the view wraps, as a wrap would upset the
        // comparisons with earlier positions below.
        RecordingView view(write("pause.json", animation(100, 0, 50)), 0x4);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.painted.size() >= 3, 5000);
        view.pause();
        QVERIFY(!view.isPlaying());
        const int at = view.currentFrame();
        // Long enough for about six frames, had the pause not taken effect.
        QTest::qWait(60);
        QCOMPARE(view.currentFrame(), at);
        view.play();
        QVERIFY(view.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(view.currentFrame() > at, 5000);
        view.hide();
        QVERIFY(!view.isPlaying());
        const int hiddenAt = view.currentFrame();
        // Hiding a stopped view changes nothing.
        view.hide();
        QCOMPARE(view.currentFrame(), hiddenAt);
        view.show();
        // Showing the view resumes playback that hiding had interrupted, from the same position.
        QVERIFY(view.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(view.currentFrame() > hiddenAt, 5000);
    }

    void scaledToWidgetSize()
    {
        RecordingView view(write("scale.json", animation(100, 0, 10)), 0x4);
        view.resize(40, 40);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.painted.size() >= 3, 5000);
        view.pause();
        view.stop();
        // After the stop, frame 0 is needed at the current size. The renderer gives a null image
        // until it has one, and grabbing earlier could catch an empty view.
        QTRY_VERIFY_WITH_TIMEOUT(!VX::BatchRenderer::instance()->getFrame(&view, 0).isNull(), 5000);
        const QImage shot = view.grab().toImage();
        QCOMPARE(shot.size(), QSize(40, 40));
        // The red left half covers 0..19 at twice the size, and nothing to its right.
        QCOMPARE(shot.pixelColor(5, 20), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(15, 20), QColor(Qt::red));
        // Row 35 lies beyond the 20 rows of the original, so this pixel is red only if the height
        // was scaled as well.
        QCOMPARE(shot.pixelColor(18, 35), QColor(Qt::red));
        QVERIFY(shot.pixelColor(30, 20) != QColor(Qt::red));
        QVERIFY(shot.pixelColor(25, 5) != QColor(Qt::red));
    }

    void nativeSizeIsFixed()
    {
        VX::SimpleLottieView simple(write("native.json", animation(25, 0, 10)));
        // These flags include 0x4, which is why the view is already playing before it is shown.
        QCOMPARE(simple.flags(), 0x3c);
        // Equal minimum and maximum sizes pin the widget to the 20 x 20 of the animation, so the
        // red half ends at x = 10.
        QCOMPARE(simple.minimumSize(), QSize(20, 20));
        QCOMPARE(simple.maximumSize(), QSize(20, 20));
        QVERIFY(simple.isPlaying());
        simple.show();
        QTRY_VERIFY_WITH_TIMEOUT(simple.currentFrame() > 0, 5000);
        simple.pause();
        simple.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!VX::BatchRenderer::instance()->getFrame(&simple, 0).isNull(), 5000);
        const QImage shot = simple.grab().toImage();
        QCOMPARE(shot.pixelColor(5, 10), QColor(Qt::red));
        QVERIFY(shot.pixelColor(15, 10) != QColor(Qt::red));
    }

    void flagsAndLoops()
    {
        VX::LottieView view(nullptr);
        // -1 stands for endless looping, the default of a view without a file. Such a view has
        // nothing to render and is not registered.
        QCOMPARE(view.loops(), -1);
        QVERIFY(!VX::BatchRenderer::instance()->isRegistered(&view));
        view.setLoops(3);
        QCOMPARE(view.loops(), 3);
        view.setFlags(0x2);
        // Setting 0x2 replaces the loop count of 3 set before, so the later of the two calls
        // decides.
        QCOMPARE(view.loops(), 1);
        view.setLoops(4);
        view.setFlags(0x2);
        QCOMPARE(view.loops(), 4); // unchanged flags are ignored
        // The flags differ from the current ones this time, so 0x2 is applied again and the 4 is
        // lost.
        view.setFlags(0x6);
        QCOMPARE(view.loops(), 1);
    }

    void badFiles()
    {
        VX::LottieView missing(m_dir + "/does-not-exist.json", 0x4, nullptr);
        QVERIFY(!VX::BatchRenderer::instance()->isRegistered(&missing));
        // The 0x4 flag asks for playback, but without a file there is nothing to play.
        QVERIFY(!missing.isPlaying());
        QCOMPARE(missing.animationWidth(), 0);

        VX::LottieView broken(write("broken.json", QByteArray("{not json")), 0x4, nullptr);
        // A file that exists is registered even if its content can't be parsed; the view then
        // falls back to a 16 ms interval and an end frame of 0.
        QVERIFY(VX::BatchRenderer::instance()->isRegistered(&broken));
        QCOMPARE(broken.frameInterval(), 16);
        QCOMPARE(broken.endFrame(), 0);
        broken.show();
        QTest::qWait(50);
        QVERIFY(VX::BatchRenderer::instance()->getFrame(&broken, 0).isNull());
        // No image ever arrives for this file, so painting has nothing to show and the view stays
        // on its first frame.
        QCOMPARE(broken.currentFrame(), 0);
    }

    void deregistersOnDestruction()
    {
        auto* view = new VX::LottieView(write("dereg.json", animation(25, 0, 10)), 0, nullptr);
        // The interface pointer is taken while the view is alive, as converting a deleted view
        // would be invalid. Afterwards it serves just as a key for the lookup.
        VX::ILottie* key = view;
        QVERIFY(VX::BatchRenderer::instance()->isRegistered(key));
        delete view;
        QVERIFY(!VX::BatchRenderer::instance()->isRegistered(key));
    }
};

VX_TEST_MAIN(TestLottieView)
#include "tst_lottieview.moc"
