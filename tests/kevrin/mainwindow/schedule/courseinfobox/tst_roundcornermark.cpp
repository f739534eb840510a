#include "testenvironment.h"

#include "base/widgets/roundcornermark.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

using VX::RoundCornerMark;

namespace {

const QColor kDefaultColor(241, 73, 112);

// The mark painted alone, without its text.
QImage paintedMark(RoundCornerMark& mark)
{
    mark.setText(QString());
    QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TstRoundCornerMark : public QObject {
    Q_OBJECT

private slots:
    // The badge paints in its default red until given another colour, its count sits in the
    // middle of it, and the pointer over it is a hand.
    void looks()
    {
        RoundCornerMark mark(7, 7);
        mark.setFixedSize(40, 20);
        QCOMPARE(QColor(paintedMark(mark).pixel(20, 10)), kDefaultColor);
        const QColor teal(QStringLiteral("#03B5AD"));
        mark.setColor(teal);
        QCOMPARE(QColor(paintedMark(mark).pixel(20, 10)), teal);

        mark.setStyleSheet(QStringLiteral("color: white;"));
        mark.setText(QStringLiteral("8"));
        QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QRect text;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (QColor(image.pixel(x, y)).lightness() > 200)
                    text |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY(!text.isEmpty());
        QVERIFY2(qAbs(text.center().x() - 20) <= 2 && qAbs(text.center().y() - 10) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(text.center().x()).arg(text.center().y())));
        QCOMPARE(mark.cursor().shape(), Qt::PointingHandCursor);
    }

    // Steps on one badge, each from where the step before left it.
    void addCount_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QSize>("size");
        const QSize small(18, 13);
        const QSize wide(24, 15);
        QTest::newRow("empty badge +5") << QList<int>{5} << "5" << true << small;
        QTest::newRow("+5 then +120 stops at 99") << QList<int>{5, 120} << "99" << true << wide;
        QTest::newRow("then -200 hides at 0") << QList<int>{5, 120, -200} << "0" << false << QSize();
        QTest::newRow("99 is where a big count goes on from") << QList<int>{150, -1} << "98" << true << wide;
        QTest::newRow("nine is small") << QList<int>{9} << "9" << true << small;
        QTest::newRow("ten is wide") << QList<int>{9, 1} << "10" << true << wide;
        QTest::newRow("back under ten is small") << QList<int>{12, -3} << "9" << true << small;
        QTest::newRow("zero delta on empty hides") << QList<int>{0} << "0" << false << QSize();
        QTest::newRow("negative on empty hides") << QList<int>{-3} << "0" << false << QSize();
        QTest::newRow("after hiding, counts from 0") << QList<int>{-3, 2} << "2" << true << small;
        QTest::newRow("largest delta does not overflow") << QList<int>{5, INT_MAX} << "99" << true << wide;
        QTest::newRow("smallest delta does not overflow") << QList<int>{5, INT_MIN} << "0" << false << QSize();
    }

    void addCount()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(QSize, size);
        QWidget parent;
        auto* mark = new RoundCornerMark(7, 7, &parent);
        parent.show();
        for (int delta : deltas)
            mark->addCount(delta);
        QCOMPARE(mark->text(), text);
        QCOMPARE(mark->isVisible(), shown);
        if (shown)
            QCOMPARE(mark->size(), size);
    }

    void clickReported()
    {
        RoundCornerMark mark(7, 7);
        mark.addCount(3);
        QSignalSpy clicked(&mark, &RoundCornerMark::clicked);
        QTest::mouseClick(&mark, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // Corner and centre pixels tell a rounded rectangle from an ellipse.
    void shapes_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QPoint>("outside");
        // The dot is so small that its corners are partly covered: the probes ask for less
        // than half. A rounded rectangle fills the middle of its sides right to the edge.
        QTest::newRow("badge, side filled") << 7 << QSize(24, 15) << QPoint(12, 0) << QPoint(0, 0);
        QTest::newRow("badge, corner cut") << 7 << QSize(24, 15) << QPoint(7, 7) << QPoint(23, 14);
        QTest::newRow("ellipse") << -1 << QSize(24, 15) << QPoint(12, 7) << QPoint(1, 1);
        QTest::newRow("dot of 4") << -1 << QSize(4, 4) << QPoint(2, 2) << QPoint(0, 0);
        QTest::newRow("zero radius is an ellipse") << 0 << QSize(30, 20) << QPoint(15, 10) << QPoint(3, 2);
    }

    void shapes()
    {
        QFETCH(int, radius);
        QFETCH(QSize, size);
        QFETCH(QPoint, inside);
        QFETCH(QPoint, outside);
        RoundCornerMark mark(radius, radius);
        mark.setColor(QColor(0, 0, 255));
        mark.setFixedSize(size);
        const QImage image = paintedMark(mark);
        QCOMPARE(QColor(image.pixel(inside)), QColor(0, 0, 255));
        // At most a sliver of the edge reaches the probe outside.
        QVERIFY2(qAlpha(image.pixel(outside)) < 128, qPrintable(QString::number(qAlpha(image.pixel(outside)))));
    }

    void rectangleReachesTheEdgeEllipseDoesNot()
    {
        // The same spot, the middle of the top edge's first pixel in from the left corner
        // curve, is filled by a rounded rectangle of radius 2 but not by an ellipse.
        RoundCornerMark box(2, 2);
        box.setFixedSize(24, 15);
        RoundCornerMark ellipse(-1, -1);
        ellipse.setFixedSize(24, 15);
        const QPoint probe(4, 0);
        QCOMPARE(qAlpha(paintedMark(box).pixel(probe)), 255);
        QCOMPARE(qAlpha(paintedMark(ellipse).pixel(probe)), 0);
    }
};

VX_TEST_MAIN(TstRoundCornerMark)
#include "tst_roundcornermark.moc"
