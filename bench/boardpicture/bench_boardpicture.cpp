// A board picture entering the view decodes its file again (and turns the pixels by its
// rotation); a large one is decoded off the GUI thread at the size it is shown. Timed: from
// `enterViewport` of a 4000 x 3000 JPEG and PNG at rotation 0 and 90 until the shown pixels
// are held, released again between runs, beside a bare QImageReader::read of the same file at
// that size (turned the same way). No goal: the figures and the ratio only; no figure (a case
// that never showed its pixels) ends the program non-zero.

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 12;
constexpr QSize kPicture(4000, 3000);

// A photograph-like picture: smooth gradients with some grain, so neither format gets an
// easy file.
QImage makePicture()
{
    QImage image(kPicture, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int((x * 7919u + y * 104729u) % 23u);
            line[x] = qRgb((x * 255 / image.width() + grain) & 0xFF, (y * 255 / image.height() + grain) & 0xFF,
                           int(127 + 120 * std::sin((x + y) / 300.0)));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 240, 255, 160));
    for (int i = 0; i < 40; ++i)
        painter.drawEllipse(QPointF(100 * i, 75 * i), 220, 160);
    return image;
}

double medianMs(std::vector<qint64> nanos)
{
    std::sort(nanos.begin(), nanos.end());
    return nanos[nanos.size() / 2] / 1e6;
}

// The bare reference: the file read at the size shown and turned like the picture.
double timeRead(const QString& path, const QSize& shown, int rotation)
{
    const QSize unturned = rotation % 180 ? shown.transposed() : shown;
    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (int i = 0; i < kRuns; ++i) {
        timer.start();
        QImageReader reader(path);
        reader.setScaledSize(unturned);
        QImage image = reader.read();
        if (rotation)
            image = image.transformed(QTransform().rotate(rotation));
        nanos.push_back(timer.nsecsElapsed());
        if (image.size() != shown)
            return -1;
    }
    return medianMs(nanos);
}

// The picture as a received one that lay outside the view: geometry and turn first, the
// pixels only on entering, until they are held at the size shown (the event loop runs
// meanwhile, as in the client). The size held is given back in `shown`.
double timeEnter(QApplication* app, VX::BoardLayer* layer, const QString& path, int rotation, QSize* shown)
{
    auto* picture = new VX::BoardPictureObject(layer);
    picture->setGeometry(QPointF(0, 0), QSizeF(400, 300), rotation);
    picture->setLocalSource(path);
    picture->show();
    const auto settled = [picture] { return picture->hasImage() && !picture->isDecoding(); };
    std::vector<qint64> nanos;
    QElapsedTimer timer;
    QElapsedTimer limit;
    for (int i = 0; i < kRuns; ++i) {
        picture->leaveViewport();
        app->processEvents();
        timer.start();
        picture->enterViewport();
        limit.start();
        while (!settled() && limit.elapsed() < 10000)
            app->processEvents(QEventLoop::AllEvents, 5);
        nanos.push_back(timer.nsecsElapsed());
        if (!settled()) {
            delete picture;
            return -1;
        }
        *shown = picture->imageHolder().image()->size();
    }
    delete picture;
    return medianMs(nanos);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QImage source = makePicture();
    const QString jpeg = dir.filePath(QStringLiteral("picture.jpg"));
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    if (!dir.isValid() || !source.save(jpeg, "JPEG", 85) || !source.save(png, "PNG")) {
        std::printf("bench_boardpicture: the pictures could not be written\n");
        return 1;
    }

    VX::setCanvasPixelSize(1920, 1080);
    VX::LayerBoardView view;
    view.resize(1600, 900);
    view.setPageCount(1);
    auto* layer = new VX::BoardLayer(true, view.boardScene());
    layer->fitToScene();
    // Shown, so that a picture has a size on the screen to be decoded at.
    view.show();
    app.processEvents();

    std::printf("bench_boardpicture: %dx%d pictures, median of %d runs\n", kPicture.width(), kPicture.height(), kRuns);
    int failed = 0;
    for (const QString& path : {jpeg, png}) {
        const char* format = path.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG";
        for (const int rotation : {0, 90}) {
            QSize shown;
            const double enter = timeEnter(&app, layer, path, rotation, &shown);
            const double read = enter > 0 ? timeRead(path, shown, rotation) : -1;
            if (enter <= 0 || read <= 0) {
                std::printf("  %-4s rotation %3d: no figure (%s)\n", format, rotation,
                            enter <= 0 ? "the shown pixels never came" : "the bare read failed");
                ++failed;
                continue;
            }
            std::printf("  %-4s rotation %3d, shown at %dx%d: enterViewport to the pixels held %8.1f ms, "
                        "bare read at that size %8.1f ms, x%.2f\n",
                        format, rotation, shown.width(), shown.height(), enter, read, enter / read);
        }
    }
    std::printf("bench_boardpicture: %d of 4 cases without a figure\n", failed);
    return failed > 0 ? 1 : 0;
}