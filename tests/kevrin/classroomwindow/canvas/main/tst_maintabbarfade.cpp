// The courseware tab bar with the client's skin over a white board: faded out of the pointer's
// way, every tab's title is drawn at 30 % of its contrast, and in full again under the pointer.

#include "grabsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/canvas/main/maintabanimation.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabview.h"

#include <QPalette>

using VX::MainTabbarView;

namespace {

// The strongest departure from white of any pixel of the area, as the sum of its channels'.
int strongestInk(const QImage& image, const QRect& area)
{
    int strongest = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            strongest = qMax(strongest, 3 * 255 - qRed(p) - qGreen(p) - qBlue(p));
        }
    }
    return strongest;
}

} // namespace

class TestMainTabbarFade : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(VX::Test::applySkin()); }

    void fadedTitlesShowAtThirtyPercent_data()
    {
        QTest::addColumn<int>("front");
        QTest::newRow("title of a tab behind") << 0;
        QTest::newRow("title of the front tab") << 1;
    }

    void fadedTitlesShowAtThirtyPercent()
    {
        QFETCH(int, front);
        // The board under the bar: white.
        QWidget board;
        board.setAutoFillBackground(true);
        QPalette white = board.palette();
        white.setColor(QPalette::Window, Qt::white);
        board.setPalette(white);
        board.resize(500, 60);
        auto* bar = new MainTabbarView(&board);
        bar->setGeometry(0, 10, 500, 35);
        bar->fadeTimer()->setInterval(60000);
        bar->insertTab(1, QStringLiteral("白板"), 0);
        bar->insertTab(2, QStringLiteral("lesson-12.pptx"), 0);
        if (front)
            bar->setCurrentTab(2);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        QTRY_VERIFY(!bar->tab(2)->animation()->isRunning());
        QTest::qWait(50);
        // The title's text: the tab's middle, inside its border.
        VX::MainTabView* tab = bar->tab(2);
        const QRect title(tab->mapTo(&board, QPoint(12, 8)), QSize(tab->width() - 40, tab->height() - 16));
        const int full = strongestInk(board.grab().toImage(), title);
        QVERIFY2(full > 150, qPrintable(QString::number(full)));

        bar->fadeTimer()->setInterval(10);
        bar->fadeTimer()->start();
        QTRY_VERIFY(bar->isFaded());
        QTest::qWait(400); // the fade's animation ends
        const int faded = strongestInk(board.grab().toImage(), title);
        // 30 % of the ink, give or take the rounding of the blend.
        QVERIFY2(faded >= full * 2 / 10 && faded <= full * 4 / 10,
                 qPrintable(QStringLiteral("%1 of %2").arg(faded).arg(full)));

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(bar, &enter);
        QTest::qWait(50);
        const int back = strongestInk(board.grab().toImage(), title);
        QVERIFY2(back == full, qPrintable(QStringLiteral("%1 of %2").arg(back).arg(full)));
    }
};

VX_TEST_MAIN(TestMainTabbarFade)
#include "tst_maintabbarfade.moc"
