#pragma once

// Pictures of widgets for a look by eye, written by the grab tests. Header only.

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <QtTest>

namespace VX::Test {

// The folder "grabs/" beside the test program, made when missing.
inline QString grabFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(folder);
    return folder;
}

// The client's skin style sheet on the whole application, as the program applies it.
inline bool applySkin()
{
    QFile css(QStringLiteral(":/skin.css"));
    if (!css.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    return true;
}

// Saves the widget's picture as folder/name and checks it shows the widget, not an empty
// or one-colour image: more than minColours colours among every step-th pixel. A failed
// check fails the running test.
inline void saveGrab(QWidget* widget, const QString& folder, const QString& name, int minColours, int step = 4)
{
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(image.size() / image.devicePixelRatio(), widget->size());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += step) {
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > minColours, qPrintable(name + QStringLiteral(": ") + QString::number(colours.size())));
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(image.save(path, "PNG"));
    QVERIFY(QFileInfo(path).size() > 0);
}

// How many different colours the pixels of a part of a picture have.
inline int coloursIn(const QImage& image, const QRect& area)
{
    QSet<QRgb> colours;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

// Whether the part of a picture where an icon or a button lies shows a drawing: its middle
// third holds at least three colours. A blank box, an empty circle or an empty square is one
// flat colour there.
inline bool showsDrawing(const QImage& image, const QRect& area)
{
    const QRect middle(area.x() + area.width() / 3, area.y() + area.height() / 3, qMax(1, area.width() / 3),
                       qMax(1, area.height() / 3));
    return !area.isEmpty() && coloursIn(image, middle) >= 3;
}

// The same for a widget as it shows inside the picture of its window `top`.
inline bool showsDrawing(const QImage& image, const QWidget* top, const QWidget* part)
{
    return part && showsDrawing(image, QRect(part->mapTo(top, QPoint(0, 0)), part->size()));
}

} // namespace VX::Test
