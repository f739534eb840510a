// A board picture entering the view decodes its file again (and turns the pixels by its
// rotation). Timed: `enterViewport` of a 4000 x 3000 JPEG and PNG at rotation 0 and 90,
// released again between runs, beside a bare QImageReader::read of the same file.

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

double timeRead(const QString& path)
{
    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (int i = 0; i < kRuns; ++i) {
        timer.start();
        QImageReader reader(path);
        const QImage image = reader.read();
        nanos.push_back(timer.nsecsElapsed());
        if (image.size() != kPicture)
            return -1;
    }
    return medianMs(nanos);
}

// The picture as a received one that lay outside the view: geometry and turn first, the
// pixels only on entering.
double timeEnter(VX::BoardLayer* layer, const QString& path, int rotation)
{
    auto* picture = new VX::BoardPictureObject(layer);
    picture->setGeometry(QPointF(0, 0), QSizeF(400, 300), rotation);
    picture->setLocalSource(path);
    picture->show();
    const QSize expected = rotation % 180 ? kPicture.transposed() : kPicture;
    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (int i = 0; i < kRuns; ++i) {
        picture->leaveViewport();
        timer.start();
        picture->enterViewport();
        nanos.push_back(timer.nsecsElapsed());
        if (!picture->hasImage() || picture->imageHolder().image()->size() != expected) {
            delete picture;
            return -1;
        }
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

    std::printf("bench_boardpicture: %dx%d pictures, median of %d runs\n", kPicture.width(), kPicture.height(), kRuns);
    for (const QString& path : {jpeg, png}) {
        const double read = timeRead(path);
        std::printf("  %-4s QImageReader::read            %8.1f ms\n", path.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG",
                    read);
        for (const int rotation : {0, 90}) {
            const double enter = timeEnter(layer, path, rotation);
            if (enter < 0 || read <= 0) {
                std::printf("       enterViewport, rotation %3d: failed\n", rotation);
                continue;
            }
            std::printf("       enterViewport, rotation %3d  %8.1f ms   x%.2f of the bare read\n", rotation, enter,
                        enter / read);
        }
    }
    return 0;
}
