/*
 * Tests the OpenGL video display by feeding it I420 pictures and reading back the pixels it draws.
 * A typical test shows a widget, passes a four-colour frame through feed(), draws and grabs it
 * with render(), and compares a few pixels with values that fullRange() or cornerAlpha() works out
 * on the CPU. The comparisons of video colours allow a small tolerance for rounding. Allocation
 * counters on the impl object tell whether buffers and textures were reused, and signal spies tell
 * when a frame was accepted or painted. The tests share no widget, so they don't depend on each
 * other's order, but they all rely on initTestCase() having found a working OpenGL context.
 */
#include "base/widgets/video/videodisplayopenglwidget.h"
#include "base/widgets/video/videodisplayopenglwidgetimpl.h"

#include "i420testframe.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <cmath>
#include <thread>

using VX::VideoDisplayOpenGLWidget;

namespace {

void feed(VideoDisplayOpenGLWidget& w, const I420TestFrame& f)
{
    w.setFrame(f.pointers, f.strides, f.width, f.height);
}

// The four colours land top left, top right, bottom left and bottom right. A swapped axis, a
// flipped picture or exchanged chroma planes therefore changes at least one of the sampled
// colours.
I420TestFrame quadrants(int w, int h)
{
    return I420TestFrame(w, h, I420TestFrame::red(), I420TestFrame::green(), I420TestFrame::blue(),
                         I420TestFrame::grey());
}

// The shader's full-range BT.601 conversion, done on the CPU.
QColor fullRange(I420TestFrame::Yuv c)
{
    // The offset is 128/255, so a chroma byte of 128 counts as practically zero and the result is
    // then the luma alone: y = 128 with neutral chroma gives (128, 128, 128).
    const double y = c.y / 255.0;
    const double u = c.u / 255.0 - 0.501960814;
    const double v = c.v / 255.0 - 0.501960814;
    // Saturated colours can leave the 0 to 1 range, so the value is rounded first and clamped
    // afterwards.
    auto to8 = [](double x) { return qBound(0, int(std::lround(x * 255.0)), 255); };
    return QColor(to8(y + 1.402 * v), to8(y - 0.3441 * u - 0.7141 * v), to8(y + 1.772 * u));
}

// Grabs the impl's framebuffer, which draws the current frame at once without waiting for a paint
// event, and keeps the alpha channel that the corner tests read. The tests index the image with
// widget coordinates, so they need one device pixel per widget unit.
QImage render(VideoDisplayOpenGLWidget& w)
{
    return w.impl()->grabFramebuffer();
}

// The corner alpha at the centre of pixel (x, y) of a w x h widget: a 6-pixel radius, the
// four corner tests in order, the last that holds wins.
double cornerAlpha(int x, int y, int w, int h)
{
    // Everything is in texture units from 0 to 1. The radius is divided by width and height
    // separately, so it stays 6 pixels on both axes: in a 240 x 120 widget rx is 0.025 and ry is
    // 0.05.
    const double s = (x + 0.5) / w, t = (y + 0.5) / h;
    const double rx = 6.0 / w, ry = 6.0 / h, dx = 1.0 / w, dy = 1.0 / h;
    const auto fall = [&](double cx, double cy) {
        if (cx < 0 || cx > 1 || cy < 0 || cy > 1)
            return 0.0;
        // r is the squared distance from the corner circle's centre, in radii. For pixel (1, 1)
        // both distances are 4.5 pixels, so r = 2 * 20.25 / 36 = 1.125 and the alpha is 1.125^-20,
        // about 0.095 or 24 of 255. At pixel (0, 0) r is about 1.68 and the alpha rounds to 0.
        const double r = cx * cx / (rx * rx) + cy * cy / (ry * ry);
        return r <= 1 ? 1.0 : 1.0 / std::pow(r, 20.0);
    };
    double alpha = 1;
    // The tests are not symmetric: the top left one covers x and y from 0 to 4, while the top
    // right one begins at x = w - 6, one column more. Keep these bounds in step with the shader,
    // or single edge pixels will differ.
    if (s < rx - dx && t < ry - dy)
        alpha = fall(rx - s, ry - t);
    if (s > 1 - rx && t < ry - dy)
        alpha = fall(rx + s - 1, ry - t);
    if (t > 1 - ry + dy && s < rx)
        alpha = fall(rx - s, ry + t - 1);
    if (s > 1 - rx && t > 1 - ry + dy)
        alpha = fall(rx + s - 1, ry + t - 1);
    return alpha;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the test of the same name.
class TestVideoDisplayOpenGLWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VideoDisplayOpenGLWidget probe(nullptr);
        probe.resize(16, 16);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        // The first draw has to come before isValid(), which holds only once the context has been
        // set up. A failure here makes QtTest skip the remaining tests instead of reporting each
        // one as a colour error.
        render(probe);
        if (!probe.impl()->isValid())
            QFAIL("no OpenGL context; run under Xvfb");
    }

    void drawsFrameColours_data()
    {
        QTest::addColumn<QSize>("widgetSize");
        QTest::newRow("frame size") << QSize(320, 240);
        QTest::newRow("smaller") << QSize(160, 120);
        QTest::newRow("larger, stretched") << QSize(500, 200);
    }

    void drawsFrameColours()
    {
        QFETCH(QSize, widgetSize);
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(widgetSize);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.impl()->size(), widgetSize);
        feed(w, quadrants(320, 240));
        const QImage shot = render(w);
        const int W = widgetSize.width();
        const int H = widgetSize.height();
        // The samples sit in the middle of each quadrant, away from the borders where scaling and
        // the coarser chroma blend neighbouring colours.
        QVERIFY2(closeColour(shot.pixelColor(W / 4, H / 4), fullRange(I420TestFrame::red()), 3),
                 qPrintable(shot.pixelColor(W / 4, H / 4).name()));
        QVERIFY(closeColour(shot.pixelColor(3 * W / 4, H / 4), fullRange(I420TestFrame::green()), 3));
        QVERIFY(closeColour(shot.pixelColor(W / 4, 3 * H / 4), fullRange(I420TestFrame::blue()), 3));
        // Grey 128 stays 128 in full range.
        QVERIFY(closeColour(shot.pixelColor(3 * W / 4, 3 * H / 4), QColor(128, 128, 128), 2));
        QCOMPARE(qAlpha(shot.pixel(W / 2, H / 2)), 255);
        // Rounded corners are transparent at the very corner and opaque one radius in.
        QCOMPARE(qAlpha(shot.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(shot.pixel(W - 1, H - 1)), 0);
        QCOMPARE(qAlpha(shot.pixel(8, 8)), 255);
    }

    // Every pixel of the 8 x 8 block at each corner, the fall-off included, against the
    // rounded-corner rule worked out on the CPU.
    void cornerAlphaFollowsTheRule_data()
    {
        QTest::addColumn<QSize>("widgetSize");
        QTest::newRow("wide") << QSize(240, 120);
        QTest::newRow("tall") << QSize(90, 200);
    }

    void cornerAlphaFollowsTheRule()
    {
        QFETCH(QSize, widgetSize);
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(widgetSize);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        feed(w, quadrants(160, 120));
        const QImage shot = render(w);
        const int W = widgetSize.width(), H = widgetSize.height();
        int partial = 0;
        // Blocks of 8 pixels reach past the 6-pixel radius, so each one holds clear, partly
        // covered and fully opaque pixels.
        for (int by : {0, H - 8}) {
            for (int bx : {0, W - 8}) {
                for (int y = by; y < by + 8; ++y) {
                    for (int x = bx; x < bx + 8; ++x) {
                        const int want = int(std::lround(cornerAlpha(x, y, W, H) * 255));
                        const int got = qAlpha(shot.pixel(x, y));
                        QVERIFY2(qAbs(want - got) <= 2,
                                 qPrintable(QStringLiteral("(%1, %2): %3, want %4").arg(x).arg(y).arg(got).arg(want)));
                        partial += want > 0 && want < 255;
                    }
                }
            }
        }
        // The fall-off itself was looked at, not only the clear and the opaque pixels.
        QVERIFY(partial > 0);
    }

    // The textures keep their storage while the picture keeps its size; each paint still
    // shows the latest frame.
    void texturesKeptForSameSize()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(120, 90);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        VX::VideoDisplayOpenGLWidgetImpl* impl = w.impl();
        feed(w, quadrants(120, 90));
        QVERIFY(closeColour(render(w).pixelColor(30, 22), fullRange(I420TestFrame::red()), 3));
        // The count is taken after a draw and later checks are relative to it, so allocations made
        // before this point don't matter.
        const int first = impl->textureAllocations();
        QVERIFY(first >= 1);
        feed(w, I420TestFrame(120, 90, I420TestFrame::blue(), I420TestFrame::blue(), I420TestFrame::blue(),
                              I420TestFrame::blue()));
        QVERIFY(closeColour(render(w).pixelColor(30, 22), fullRange(I420TestFrame::blue()), 3));
        // This point was grey in the first frame, so it shows that the whole picture was replaced,
        // not just the red quadrant.
        QVERIFY(closeColour(render(w).pixelColor(90, 67), fullRange(I420TestFrame::blue()), 3));
        QCOMPARE(impl->textureAllocations(), first);
        feed(w, quadrants(64, 48));
        QVERIFY(closeColour(render(w).pixelColor(90, 22), fullRange(I420TestFrame::green()), 3));
        // A new picture size raises the counter by one for the whole set of planes, not once per
        // plane.
        QCOMPARE(impl->textureAllocations(), first + 1);
    }

    void rowLengthsAndAllocations()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(100, 80);
        // Odd sizes exercise both roundings. Chroma is (641 + 1) / 2 = 321 wide and 181 high, and
        // row lengths go up to a multiple of 4: 641 becomes 644 and 321 becomes 324. The widget is
        // never shown, so the copy is checked without any drawing.
        const I420TestFrame odd = quadrants(641, 361);
        feed(w, odd);
        VX::VideoDisplayOpenGLWidgetImpl* impl = w.impl();
        QCOMPARE(impl->frameSize(), QSize(641, 361));
        QCOMPARE(impl->yRowLength(), 644);
        QCOMPARE(impl->uvRowLength(), 324);
        QCOMPARE(impl->planeAllocations(), 1);
        // Chroma row 180 (the last of 181) was copied with the 324-byte row length.
        QCOMPARE(impl->plane(1)[180 * 324 + 320], odd.planes[1][180 * odd.strides[1] + 320]);
        QCOMPARE(impl->plane(0)[360 * 644 + 640], odd.planes[0][360 * odd.strides[0] + 640]);
        feed(w, odd);
        QCOMPARE(impl->planeAllocations(), 1);
        feed(w, quadrants(320, 240));
        // A smaller frame also gets new buffers; they are reused only for an unchanged size.
        QCOMPARE(impl->planeAllocations(), 2);
        QCOMPARE(impl->yRowLength(), 320);
        QCOMPARE(impl->uvRowLength(), 160);
    }

    void clearShowsBackground()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(120, 90);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        feed(w, quadrants(120, 90));
        QVERIFY(closeColour(render(w).pixelColor(30, 22), fullRange(I420TestFrame::red()), 3));
        w.setBackgroundColor(QColor(20, 40, 220));
        w.clearFrame();
        QCOMPARE(w.impl()->frameSize(), QSize(0, 0));
        QVERIFY(w.impl()->plane(0) == nullptr);
        const QImage shot = render(w);
        // The colour must match exactly, alpha included, so the background fills the very corner
        // and is not rounded like a video frame.
        QCOMPARE(shot.pixelColor(0, 0), QColor(20, 40, 220));
        QCOMPARE(shot.pixelColor(60, 45), QColor(20, 40, 220));
    }

    void framesFromVideoThreadRepaint()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(64, 48);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy shown(&w, &VX::VideoDisplayWidget::displayFrame);
        QSignalSpy painted(w.impl(), &VX::VideoDisplayOpenGLWidgetImpl::framePainted);
        const I420TestFrame frame = quadrants(64, 48);
        // The lambda borrows w and frame by reference, so the thread must be joined before either
        // goes out of scope.
        std::thread video([&] { feed(w, frame); });
        video.join();
        // No events have run since the thread started, so the signal was emitted inside
        // setFrame(). For the same reason the paint can't have happened before the wait below
        // begins.
        QCOMPARE(shown.count(), 1);
        QVERIFY(painted.wait(VX::Test::scaledTimeout(2000)));
        // The frame reaches the window's paint, drawn on the display's own thread.
        QTRY_VERIFY(closeColour(w.grab().toImage().pixelColor(16, 12), fullRange(I420TestFrame::red()), 3));
    }

    // Frames that come while the display is hidden are kept, not drawn; showing it draws the
    // latest.
    void drawsOnlyWhileShown()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(64, 48);
        VX::VideoDisplayOpenGLWidgetImpl* impl = w.impl();
        QSignalSpy painted(impl, &VX::VideoDisplayOpenGLWidgetImpl::framePainted);
        feed(w, quadrants(64, 48));
        QTest::qWait(50);
        // The texture count stands in for drawing: it stays 0 until a frame is really painted.
        QCOMPARE(impl->textureAllocations(), 0);
        w.show();
        QVERIFY(painted.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(impl->textureAllocations(), 1);
        w.hide();
        // The size has to differ from the first frame's, because a draw at the same size would
        // reuse the textures and leave the count unchanged.
        feed(w, quadrants(32, 24));
        QTest::qWait(50);
        QCOMPARE(impl->textureAllocations(), 1);
        w.show();
        QTRY_COMPARE(impl->textureAllocations(), 2);
        QVERIFY(closeColour(render(w).pixelColor(48, 12), fullRange(I420TestFrame::green()), 3));
    }

    void keepsDrawingInAnotherWindow()
    {
        QWidget first;
        first.resize(200, 150);
        auto* w = new VideoDisplayOpenGLWidget(&first);
        w->resize(200, 150);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        const I420TestFrame frame = quadrants(200, 150);
        feed(*w, frame);
        QVERIFY(closeColour(render(*w).pixelColor(50, 37), fullRange(I420TestFrame::red()), 3));

        QWidget second;
        second.resize(200, 150);
        // Moving to another top-level window gives a QOpenGLWidget a new context, so its shaders
        // and textures must be created again. setParent() also hides the widget, hence the show()
        // below. From here on the second window owns and deletes it.
        w->setParent(&second);
        w->show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        feed(*w, frame);
        const QImage shot = render(*w);
        QVERIFY(closeColour(shot.pixelColor(50, 37), fullRange(I420TestFrame::red()), 3));
        QVERIFY(closeColour(shot.pixelColor(150, 112), QColor(128, 128, 128), 2));
    }

    void zeroHeightIsHarmless()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        w.resize(100, 0);
        w.show();
        QTest::qWait(20);
        // The frame arrives while the height is 0 and isn't sent again, so the colour checked
        // after the resize must come from the stored copy.
        feed(w, quadrants(32, 32));
        w.resize(100, 50);
        QTRY_VERIFY(closeColour(render(w).pixelColor(25, 12), fullRange(I420TestFrame::red()), 3));
    }

    void refusesMalformedFrames()
    {
        VideoDisplayOpenGLWidget w(nullptr);
        QSignalSpy shown(&w, &VX::VideoDisplayWidget::displayFrame);
        QVector<uint8_t> bytes(256, 0);
        // Each call breaks one rule only. The first has a null U plane with valid strides; the
        // second has all its planes but a luma stride of 8 for a width of 16. Both must leave the
        // widget without a frame and emit nothing.
        const uint8_t* planes[3] = {bytes.constData(), nullptr, bytes.constData()};
        const int strides[3] = {16, 8, 8};
        w.setFrame(planes, strides, 16, 16);
        const uint8_t* full[3] = {bytes.constData(), bytes.constData(), bytes.constData()};
        const int shortStrides[3] = {8, 8, 8};
        w.setFrame(full, shortStrides, 16, 16);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(w.impl()->frameSize(), QSize(0, 0));
    }
};

VX_TEST_MAIN(TestVideoDisplayOpenGLWidget)
#include "tst_videodisplayopenglwidget.moc"
