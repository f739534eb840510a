// The screenshot tool's magnifier: one repaint per pointer move over a 1920x1080 frozen
// desktop (move, enlarge the pixels around the pointer, cross-hair, frame, two text lines),
// beside one plain drawPixmap of the whole desktop picture, the overlay's own backdrop.
#include "base/locale.h"
#include "kevrin/classroomwindow/canvas/screenshot/oeamplifier.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSharedPointer>

#include <cstdio>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMoves = 2000;

QPixmap desktopPicture()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x + y) * 5) & 255);
    }
    return QPixmap::fromImage(image);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));

    auto desktop = QSharedPointer<QPixmap>::create(desktopPicture());
    auto pixels = QSharedPointer<QImage>::create(desktop->toImage());
    QWidget overlay;
    overlay.resize(kWidth, kHeight);
    auto* amplifier = new OEAmplifier(desktop, pixels, &overlay);
    amplifier->onSizeChange(640, 360);
    QImage target(amplifier->size(), QImage::Format_ARGB32_Premultiplied);

    // Warm up, then a path across the whole desktop.
    amplifier->render(&target);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kMoves; ++i) {
        const int x = 20 + (i * 37) % (kWidth - 40);
        const int y = 20 + (i * 23) % (kHeight - 40);
        amplifier->onPostionChange(x, y);
        amplifier->render(&target);
    }
    const double magnifierUs = double(timer.nsecsElapsed()) / 1000.0 / kMoves;

    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter painter(&screen);
        painter.drawPixmap(0, 0, *desktop);
    }
    timer.restart();
    constexpr int kDraws = 200;
    for (int i = 0; i < kDraws; ++i) {
        QPainter painter(&screen);
        painter.drawPixmap(QRect(0, 0, kWidth, kHeight), *desktop);
    }
    const double drawUs = double(timer.nsecsElapsed()) / 1000.0 / kDraws;

    std::printf("magnifier repaint per move (1920x1080 desktop): %.1f us\n", magnifierUs);
    std::printf("reference: one drawPixmap of the 1920x1080 desktop: %.1f us\n", drawUs);
    std::printf("ratio magnifier / drawPixmap: %.3f\n", magnifierUs / drawUs);
    return 0;
}
