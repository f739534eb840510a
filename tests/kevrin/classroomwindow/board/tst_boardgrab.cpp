/*
 * Draws on live board views with synthetic mouse events, renders the widgets to PNG files and
 * compares chosen pixels with the expected colours. A stroke's colour and width travel through the
 * shared BoardGlobalData, its points through events sent to the viewport. save() then grabs the
 * widget and hands the image back for the pixel checks, a null image standing for failure.
 * initTestCase() has to come first, since it loads the skin, makes the output folder and starts
 * the model that the room needs.
 */
#include "boardtestsupport.h"
#include "modeltestsupport.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/control/boardcontrolbox.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/boardwritinglayer.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

using BoardTest::StandInLayer;
using ModelTest::Classroom;

namespace {

// Used both as the configured user id and as the member who enters the room, so the two agree.
constexpr uint kLocal = 500;

// A wavy line of `count` points across the rectangle.
QList<QPointF> wave(const QRectF& area, int count, double phase)
{
    // Needs a count of at least 2. The sine swings half the height to either side of the centre
    // line: for a rectangle from y 700 to 860 that is 780 plus or minus 80.
    QList<QPointF> points;
    for (int i = 0; i < count; ++i) {
        // Dividing by count - 1 puts the last point exactly on the right edge. With a count of 1
        // this would be 0/0, which is not a number.
        const double t = double(i) / (count - 1);
        points << QPointF(area.left() + t * area.width(),
                          area.center().y() + std::sin(t * 6.28 + phase) * area.height() / 2);
    }
    return points;
}

// A stroke drawn with the mouse through the board's own writing layer, as a member draws
// it: the live canvas while the button is held, a smooth unit once it is released. Points
// are in scene coordinates.
void drawStroke(VX::BoardView& view, const QList<QPointF>& points, int colorCode, int width, bool finish = true)
{
    // The mouse events carry neither colour nor width, so both are set before the press.
    VX::BoardGlobalData::getInstance()->setWritingColor(VX::castToColor(colorCode));
    VX::BoardGlobalData::getInstance()->setWritingWidth(width);
    view.setToolMode(VX::BoardScene::ToolWriting);
    // The cast gives null when some other kind of layer fills the slot. A failing QVERIFY returns
    // from this helper only; the calling test runs on.
    auto* layer = qobject_cast<VX::BoardWritingLayer*>(view.boardScene()->writingLayer());
    QVERIFY(layer);
    // The canvas may appear some time after the tool is chosen, so the press waits for it.
    QVERIFY(QTest::qWaitFor([layer] { return layer->canvas() != nullptr; }, 5000));
    QWidget* viewport = view.viewport();
    // The events go to the viewport, because that is the widget through which a QGraphicsView
    // receives its mouse input. The held buttons describe the state after the event, so a release
    // reports none.
    const auto mouse = [&view, viewport](QEvent::Type type, const QPointF& scene) {
        // Rounds to whole pixels, which is one reason why inkNear() searches around a point.
        const QPoint at = view.mapFromScene(scene);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    mouse(QEvent::MouseButtonPress, points.first());
    for (int i = 1; i < points.size(); ++i)
        mouse(QEvent::MouseMove, points.at(i));
    // Without the release the stroke stays live on the canvas; canvasStroke() takes its picture in
    // that state.
    if (finish)
        mouse(QEvent::MouseButtonRelease, points.last());
}

// Some pixel within two of the point has the ink's colour.
bool inkNear(const QImage& image, const QPoint& at, const QColor& ink)
{
    // Searches a square of 5 by 5 pixels, so the point should lie at least two pixels inside the
    // image.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor seen = image.pixelColor(at + QPoint(dx, dy));
            // The tolerance of 24 per channel lets blended edge pixels pass: a channel of 100
            // accepts 76 to 124.
            if (qAbs(seen.red() - ink.red()) <= 24 && qAbs(seen.green() - ink.green()) <= 24
                && qAbs(seen.blue() - ink.blue()) <= 24)
                return true;
        }
    }
    return false;
}

// The middle of the segment from point i to point i + 1 of a line.
QPointF between(const QList<QPointF>& points, int i) { return (points.at(i) + points.at(i + 1)) / 2; }

} // namespace

// Pictures of the boards under the skin, written next to this test program in "grabs/"
// for a look by eye.
class TestBoardGrab : public QObject {
    Q_OBJECT
private:
    // Set by initTestCase() without a trailing slash; save() adds the separator.
    QString m_folder;

    // Returns a null image when the grab fails, when the picture looks blank or when the file
    // can't be written, so callers need just one check.
    QImage save(QWidget* widget, const QString& name)
    {
        // Pending layout and paint work is done first, so that the grab shows the current state.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        if (image.isNull())
            return image;
        // Samples every third pixel both ways, 320 x 180 points for a view of 960 x 540, and
        // counts the different colours.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        }
        // Eight colours or fewer are taken as a board on which nothing was really painted, and no
        // file is written.
        if (colours.size() <= 8 || !image.save(m_folder + QLatin1Char('/') + name, "PNG"))
            return QImage();
        return image;
    }

private slots:
    void initTestCase()
    {
        // The tests close their windows one after another; without this, closing the last open one
        // could end the application between two tests.
        QApplication::setQuitOnLastWindowClosed(false);
        // The skin is applied before the first view is made, so the pictures show the boards
        // styled.
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
        m_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QVERIFY(QDir().mkpath(m_folder));
        VX::setCanvasPixelSize(1920, 1080);
        // The instance has to exist before GetInstance() can be used to set the id.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("grab-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
    }
    void cleanupTestCase() { ModelTest::stopModel(); }

    // Each identity writes to a file of its own, so the second run doesn't replace the first
    // picture.
    void plainBoard_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("file");
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << "board_plain_teacher.png";
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << "board_plain_student.png";
    }
    void plainBoard()
    {
        QFETCH(uint, identity);
        QFETCH(QString, file);
        // The view is given no identity of its own, so the room is entered before the view is
        // built.
        Classroom room;
        QVERIFY(room.enter(kLocal, identity));
        BoardTest::FullSeam seam(true, false);
        VX::PlainBoardView view;
        view.resize(960, 540);
        view.show();
        QCoreApplication::processEvents();
        const bool teacher = identity == OrvixSdk::IDENTITY_TEACHER;
        // The label exists for the student and is absent for the teacher, so one comparison covers
        // both rows.
        QCOMPARE(view.boardLabel() == nullptr, teacher);
        // Drawn while the member may write; a student's board then shows it without the bar.
        view.setOperable(true);
        // Scrolls down by one page: at a width of 960 a 16:9 page is 540 high. The toolbar counts
        // from one and so reports page 2 below.
        view.setScrollPosition(540);
        // Both strokes lie between y 540 and 1080, the part that is visible after the scroll.
        const QList<QPointF> blue = wave(QRectF(120, 700, 700, 160), 60, 0);
        const QList<QPointF> red = wave(QRectF(160, 620, 500, 60), 40, 1.5);
        drawStroke(view, blue, VX::BoardColorBlue, 4);
        drawStroke(view, red, VX::BoardColorRed, 8);
        // Leaves writing mode before the picture is taken, so that the finished units are what is
        // checked.
        view.setToolMode(0);
        view.setOperable(teacher);
        const QImage image = save(&view, file);
        QVERIFY(!image.isNull());
        // The light board, the page bar for the teacher, the label for the student.
        QCOMPARE(image.pixelColor(900, 20), QColor(QStringLiteral("#F6F6F6")));
        // Both strokes, where they were drawn on the scrolled board.
        const QPoint scrolled(0, 540);
        // Point 45 of the blue line gives a middle near (660, 701) in the scene, which is (660,
        // 161) in the picture once the scroll is taken off.
        QVERIFY(inkNear(image, between(blue, 45).toPoint() - scrolled, VX::castToColor(VX::BoardColorBlue)));
        QVERIFY(inkNear(image, between(red, 20).toPoint() - scrolled, VX::castToColor(VX::BoardColorRed)));
        QCOMPARE(view.pageToolbar()->isVisible(), teacher);
        QCOMPARE(view.pageToolbar()->currentPage(), 2);
        if (!teacher)
            QVERIFY(view.boardLabel()->isVisible());
    }

    void layerBoardOverAColouredWidget()
    {
        BoardTest::FullSeam seam(true, false);
        QWidget page;
        page.setObjectName(QStringLiteral("GrabPage"));
        // The selector names the page, so the background doesn't spread to its child widgets.
        page.setStyleSheet(QStringLiteral("QWidget#GrabPage { background: #FFF4D6; }"));
        page.resize(800, 450);
        auto* title = new QLabel(QStringLiteral("Fractions: 1/2 + 1/4 = ?"), &page);
        title->setStyleSheet(QStringLiteral("font-size: 28px; color: #2E3D4B;"));
        title->move(40, 30);
        // Created after the title, so it is stacked above it. The page owns the view and deletes
        // it.
        auto* view = new VX::LayerBoardView(&page);
        view->setGeometry(0, 0, 800, 450);
        page.show();
        QCoreApplication::processEvents();
        QCOMPARE(view->setPageCount(3), 0);
        const QList<QPointF> green = wave(QRectF(60, 200, 600, 120), 50, 0.7);
        const QList<QPointF> purple{QPointF(420, 40), QPointF(470, 80), QPointF(520, 40), QPointF(600, 20)};
        drawStroke(*view, green, VX::BoardColorGreen, 8);
        drawStroke(*view, purple, VX::BoardColorPurple, 14);
        view->setToolMode(0);
        // Grabs the page and not the view, because the background and the title belong to the
        // page.
        const QImage image = save(&page, QStringLiteral("board_layer_over_widget.png"));
        QVERIFY(!image.isNull());
        // The widget shows through where nothing is drawn; the strokes lie over it.
        QCOMPARE(image.pixelColor(780, 430), QColor(QStringLiteral("#FFF4D6")));
        QVERIFY(inkNear(image, view->mapFromScene(between(green, 24)), VX::castToColor(VX::BoardColorGreen)));
        // Segment 1 runs from (470, 80) to (520, 40), so the point looked at is (495, 60).
        QVERIFY(inkNear(image, view->mapFromScene(between(purple, 1)), VX::castToColor(VX::BoardColorPurple)));
    }

    void canvasStroke()
    {
        BoardTest::FullSeam seam(true, false);
        VX::PlainBoardView view;
        view.resize(640, 360);
        view.show();
        QCoreApplication::processEvents();
        // Mid-stroke: the canvas shows the live ink.
        drawStroke(view, wave(QRectF(60, 80, 520, 200), 80, 0.3), VX::BoardColorPink, 14, false);
        const QImage image = save(&view, QStringLiteral("board_canvas_stroke.png"));
        QVERIFY(!image.isNull());
        // wave() gives the same points for the same arguments, so the line can be computed again
        // here. The middle lands near (327, 143), deep enough inside a stroke 14 wide for an exact
        // colour comparison.
        const QList<QPointF> points = wave(QRectF(60, 80, 520, 200), 80, 0.3);
        const QPointF middle = (points.at(40) + points.at(41)) / 2;
        QCOMPARE(image.pixelColor(middle.toPoint()), VX::castToColor(VX::BoardColorPink));
    }

    void controlBox()
    {
        BoardTest::FullSeam seam(true, false);
        VX::LayerBoardView view;
        // With no border the viewport starts at the widget's own corner, so scene and picture
        // coordinates agree in the check of the handle.
        view.setStyleSheet(QStringLiteral("QGraphicsView{ border:none; background-color:#F6F6F6 }"));
        view.resize(480, 320);
        view.show();
        // Item focus takes effect in an active window, so the test waits for activation before it
        // gives the box the focus.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setPageCount(1);
        // The indicator layer doesn't scale, so the object's size and position are plain scene
        // pixels.
        auto* target = new BoardTest::TestObject(QRectF(0, 0, 200, 120), false, view.boardScene()->indicatorLayer());
        target->setPos(140, 100);
        // The flag comes first: Qt ignores setSelected() on an item that isn't selectable, just as
        // it ignores setFocus() on one that isn't focusable.
        target->setFlag(QGraphicsItem::ItemIsSelectable);
        target->setSelected(true);
        auto* box = new VX::BoardControlBox(target);
        box->setFlag(QGraphicsItem::ItemIsFocusable);
        box->setFocus();
        box->setHighlighted(true);
        QVERIFY(box->showsHandles());
        const QImage image = save(&view, QStringLiteral("board_control_box.png"));
        QVERIFY(!image.isNull());
        // A handle at the bottom-right corner of the object.
        QCOMPARE(image.pixelColor(140 + 200 + 3, 100 + 120 + 3), QColor(QStringLiteral("#2e3d4b")));
    }
};

VX_TEST_MAIN(TestBoardGrab)
#include "tst_boardgrab.moc"
