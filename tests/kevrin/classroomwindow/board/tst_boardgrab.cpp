#include "boardtestsupport.h"
#include "modeltestsupport.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/control/boardcontrolbox.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

using BoardTest::StandInLayer;
using ModelTest::Classroom;

namespace {

constexpr uint kLocal = 500;

// A wavy line of `count` points across the rectangle.
QList<QPointF> wave(const QRectF& area, int count, double phase)
{
    QList<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        points << QPointF(area.left() + t * area.width(),
                          area.center().y() + std::sin(t * 6.28 + phase) * area.height() / 2);
    }
    return points;
}

// A finished stroke on the board's writing layer, drawn through the live canvas as a user
// draws it and handed over as a smooth unit.
void drawStroke(VX::BoardView& view, const QList<QPointF>& points, int colorCode, double width, bool finish = true)
{
    auto* layer = view.boardScene()->writingLayer();
    auto* canvas = new VX::BoardWritingCanvas(layer);
    canvas->setCanvasSize(view.size());
    canvas->setCanvasPosition(QPointF(0, view.scrollPosition()));
    canvas->setPenColor(VX::castToColor(colorCode));
    canvas->setPenWidth(width);
    canvas->showCanvas();
    QObject::connect(canvas, &VX::BoardWritingCanvas::pathReady, canvas, [=](const QPainterPath& path) {
        auto* unit = new VX::BoardSmoothWritingUnit(width * 10 * 1080 / 10800.0 / layer->horizontalScale(),
                                                    VX::castToColor(colorCode), 1, kLocal, layer);
        unit->setStrokePath(path);
        unit->show();
    });
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(points.first());
    canvas->mousePress(&press);
    for (int i = 1; i < points.size(); ++i) {
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setScenePos(points.at(i));
        move.setLastScenePos(points.at(i - 1));
        canvas->mouseMove(&move);
    }
    if (finish)
        canvas->finishAndHide();
}

} // namespace

// Pictures of the boards under the skin, written next to this test program in "grabs/"
// for a look by eye.
class TestBoardGrab : public QObject {
    Q_OBJECT
private:
    QString m_folder;

    QImage save(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        if (image.isNull())
            return image;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        }
        if (colours.size() <= 8 || !image.save(m_folder + QLatin1Char('/') + name, "PNG"))
            return QImage();
        return image;
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
        m_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QVERIFY(QDir().mkpath(m_folder));
        VX::setCanvasPixelSize(1920, 1080);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("grab-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
    }
    void cleanupTestCase() { ModelTest::stopModel(); }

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
        Classroom room;
        QVERIFY(room.enter(kLocal, identity));
        BoardTest::FullSeam seam;
        VX::PlainBoardView view;
        view.resize(960, 540);
        view.show();
        QCoreApplication::processEvents();
        const bool teacher = identity == OrvixSdk::IDENTITY_TEACHER;
        QCOMPARE(view.boardLabel() == nullptr, teacher);
        view.setOperable(teacher);
        view.setScrollPosition(540);
        drawStroke(view, wave(QRectF(120, 700, 700, 160), 60, 0), VX::BoardColorBlue, 4);
        drawStroke(view, wave(QRectF(160, 620, 500, 60), 40, 1.5), VX::BoardColorRed, 8);
        const QImage image = save(&view, file);
        QVERIFY(!image.isNull());
        // The light board, the page bar for the teacher, the label for the student.
        QCOMPARE(image.pixelColor(900, 20), QColor(QStringLiteral("#F6F6F6")));
        QCOMPARE(view.pageToolbar()->isVisible(), teacher);
        QCOMPARE(view.pageToolbar()->currentPage(), 2);
        if (!teacher)
            QVERIFY(view.boardLabel()->isVisible());
    }

    void layerBoardOverAColouredWidget()
    {
        BoardTest::FullSeam seam;
        QWidget page;
        page.setObjectName(QStringLiteral("GrabPage"));
        page.setStyleSheet(QStringLiteral("QWidget#GrabPage { background: #FFF4D6; }"));
        page.resize(800, 450);
        auto* title = new QLabel(QStringLiteral("Fractions: 1/2 + 1/4 = ?"), &page);
        title->setStyleSheet(QStringLiteral("font-size: 28px; color: #2E3D4B;"));
        title->move(40, 30);
        auto* view = new VX::LayerBoardView(&page);
        view->setGeometry(0, 0, 800, 450);
        page.show();
        QCoreApplication::processEvents();
        QCOMPARE(view->setPageCount(3), 0);
        drawStroke(*view, wave(QRectF(60, 200, 600, 120), 50, 0.7), VX::BoardColorGreen, 8);
        drawStroke(*view, {QPointF(420, 40), QPointF(470, 80), QPointF(520, 40), QPointF(600, 20)},
                   VX::BoardColorPurple, 14);
        const QImage image = save(&page, QStringLiteral("board_layer_over_widget.png"));
        QVERIFY(!image.isNull());
        // The widget shows through where nothing is drawn.
        QCOMPARE(image.pixelColor(780, 430), QColor(QStringLiteral("#FFF4D6")));
    }

    void canvasStroke()
    {
        BoardTest::FullSeam seam;
        VX::PlainBoardView view;
        view.resize(640, 360);
        view.show();
        QCoreApplication::processEvents();
        // Mid-stroke: the canvas shows the live ink, no unit exists yet.
        drawStroke(view, wave(QRectF(60, 80, 520, 200), 80, 0.3), VX::BoardColorPink, 14, false);
        const QImage image = save(&view, QStringLiteral("board_canvas_stroke.png"));
        QVERIFY(!image.isNull());
        const QList<QPointF> points = wave(QRectF(60, 80, 520, 200), 80, 0.3);
        const QPointF middle = (points.at(40) + points.at(41)) / 2;
        QCOMPARE(image.pixelColor(middle.toPoint()), VX::castToColor(VX::BoardColorPink));
    }

    void controlBox()
    {
        BoardTest::FullSeam seam;
        VX::LayerBoardView view;
        view.setStyleSheet(QStringLiteral("QGraphicsView{ border:none; background-color:#F6F6F6 }"));
        view.resize(480, 320);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setPageCount(1);
        auto* target = new BoardTest::TestObject(QRectF(0, 0, 200, 120), false, view.boardScene()->indicatorLayer());
        target->setPos(140, 100);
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
