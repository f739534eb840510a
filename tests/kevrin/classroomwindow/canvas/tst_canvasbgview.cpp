/*
 * Resizes a CanvasBGView to several sizes and checks how it fits its canvas view into a centred
 * 16:9 area, then checks the colour it paints around that area. The letterbox test holds the child
 * geometry, the signalled rectangle and the logical-to-pixel conversion against the same expected
 * rectangle. The background test changes the current course's board setting and reads the palette
 * and one grabbed pixel. The pixel size and the course are shared by the whole process, so cleanup
 * resets both after every data row.
 */
#include "testenvironment.h"

#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QJsonObject>
#include <QSignalSpy>

using VX::CanvasBGView;

namespace {

void setBoard(int board)
{
    PCourseManager::getInstance()->updateCurrentCourse(
        QJsonObject{{QStringLiteral("course_conf"), QJsonObject{{QStringLiteral("board"), board}}}});
}

} // namespace

class TestCanvasBGView : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        VX::setCanvasPixelSize(0, 0);
        setBoard(0);
    }

    void letterbox_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("canvas");
        QTest::newRow("exact 16:9") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("taller") << QSize(1920, 1200) << QRect(0, 60, 1920, 1080);
        // Height limits here: 1000 * 16 / 9 = 1777.8 is cut to 1777, and the left margin (2000 -
        // 1777) / 2 = 111.5 is cut to 111.
        QTest::newRow("wider, truncated") << QSize(2000, 1000) << QRect(111, 0, 1777, 1000);
        // Width limits here: 1001 * 9 / 16 = 563.06 is cut to 563, and the top margin (1000 - 563)
        // / 2 = 218.5 to 218.
        QTest::newRow("almost square") << QSize(1001, 1000) << QRect(0, 218, 1001, 563);
        // A side of 0 leaves an empty canvas, still centred on the other side: 800 / 2 = 400.
        QTest::newRow("height 0") << QSize(800, 0) << QRect(400, 0, 0, 0);
        QTest::newRow("width 0") << QSize(0, 600) << QRect(0, 300, 0, 0);
    }

    void letterbox()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, canvas);
        QWidget window;
        CanvasBGView view(0, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy moved(&view, &CanvasBGView::signal_canvasPosChanged);
        // A size that differs from the first, so the resize is a real one.
        view.resize(frame + QSize(1, 1));
        view.resize(frame);
        QCOMPARE(view.canvasView()->geometry(), canvas);
        QVERIFY(!moved.isEmpty());
        QCOMPARE(moved.last().at(0).toRect(), canvas);

        // What reached the canvas units: a full logical width is the canvas width; with a
        // side of 0 values pass unchanged.
        const int width = canvas.width() ? canvas.width() : 19200;
        const int height = canvas.height() ? canvas.height() : 10800;
        QCOMPARE(VX::logicalToPixelX(19200), width);
        QCOMPARE(VX::logicalToPixelY(10800), height);
        // Half the logical width must give half the pixels, cut to a whole number: a canvas 1777
        // wide gives 888.
        QCOMPARE(VX::logicalToPixelX(9600), canvas.width() ? canvas.width() / 2 : 9600);
    }

    void background_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<QString>("colour");
        QTest::newRow("white board") << 0 << QStringLiteral("#eeeeee");
        QTest::newRow("dark board") << 1 << QStringLiteral("#333333");
    }

    void background()
    {
        QFETCH(int, board);
        QFETCH(QString, colour);
        setBoard(board);
        QWidget window;
        CanvasBGView view(0, &window);
        QVERIFY(view.autoFillBackground());
        QCOMPARE(view.palette().color(QPalette::Active, QPalette::Window).name(), colour);
        QCOMPARE(view.palette().color(QPalette::Inactive, QPalette::Window).name(), colour);
        QCOMPARE(view.objectName(), QStringLiteral("CavasBGView"));

        // The colour follows the course again on full-screen changes.
        setBoard(board ? 0 : 1);
        view.enterFullScreen();
        QCOMPARE(view.palette().color(QPalette::Window).name(),
                 QString(board ? QStringLiteral("#eeeeee") : QStringLiteral("#333333")));
        setBoard(board);
        view.leaveFullScreen();
        QCOMPARE(view.palette().color(QPalette::Window).name(), colour);

        // The letterbox bars show it.
        window.resize(400, 400);
        view.resize(400, 400);
        const QImage picture = view.grab().toImage();
        // In a 400 x 400 view the canvas is 225 high, which leaves a bar of 87 pixels above it, so
        // a pixel at y = 2 belongs to the background.
        QCOMPARE(picture.pixelColor(picture.width() / 2, 2).name(), colour);
    }
};

VX_TEST_MAIN(TestCanvasBGView)
#include "tst_canvasbgview.moc"
