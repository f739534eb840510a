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

} // namespace VX::Test
