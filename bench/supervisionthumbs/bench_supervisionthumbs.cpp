// Thumbnails of peeked frames: on_peek_video (conversion and scaling to 160 x 120 on the
// calling thread) for 320 x 240, 640 x 360 and 1280 x 720 frames, beside plain libyuv
// conversion and box scaling of the same frames; then onWriting plus the repaint of one cell
// into an image, with no figure when that repaint warns or leaves the cell unpainted.
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Frame {
    std::vector<uint8_t> y, u, v;
    OrvixSdk::VideoFrame frame;

    Frame(int w, int h)
    {
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        y.resize(size_t(w) * h);
        u.resize(size_t(cw) * ch);
        v.resize(size_t(cw) * ch);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + (i * 7) % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(16 + (i * 3) % 224);
            v[i] = uint8_t(16 + (i * 5) % 224);
        }
        frame.y_plane = y.data();
        frame.u_plane = u.data();
        frame.v_plane = v.data();
        frame.width = w;
        frame.height = h;
        frame.y_stride = w;
        frame.u_stride = frame.v_stride = cw;
    }
};

template <typename Work>
void measure(const char* what, int w, int h, Work work)
{
    const int warm = 20;
    for (int i = 0; i < warm; ++i)
        work();
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    int frames = 0;
    while (wall.elapsed() < 1000) {
        work();
        ++frames;
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    std::printf("%-34s %5dx%-5d %9.1f frames/s  %7.3f ms CPU/frame\n", what, w, h, frames / seconds,
                cpu * 1000.0 / frames);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::SupervisionWindow::setAvailableSizeSource([] { return QSize(1920, 1040); });
    VX::SupervisionCourseManager manager;
    VX::SupervisionPeekerService peeker(&manager);
    VX::SupervisionListView view(&manager, &peeker);
    // The page size lays the grid out, which gives the window its size.
    const int pageSize = VX::SupervisionWindow::pageSize();
    view.resize(VX::SupervisionWindow::windowSize());
    QList<VX::SupervisionCourseInfo> page;
    for (int i = 0; i < pageSize; ++i) {
        VX::SupervisionCourseInfo c;
        c.room_id = i + 1;
        c.host_uid = 1000 + i;
        c.course_id = QString::number(i);
        c.course_time = 1;
        c.host_nick_name = QStringLiteral("Host %1").arg(i);
        page << c;
    }
    view.pageChanged(page);
    view.show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // The image goes nowhere while measuring the filter alone.
    QObject::disconnect(&view, &VX::SupervisionListView::writeImage, nullptr, nullptr);

    std::printf("One core, CPU time of the calling thread.\n");
    for (const QSize size : {QSize(320, 240), QSize(640, 360), QSize(1280, 720)}) {
        Frame f(size.width(), size.height());
        measure("on_peek_video", size.width(), size.height(), [&] { view.on_peek_video(1000, 1, &f.frame); });
        std::vector<uint8_t> argb(size_t(size.width()) * size.height() * 4);
        std::vector<uint8_t> thumb(160 * 120 * 4);
        measure("libyuv I420ToARGB + ARGBScale box", size.width(), size.height(), [&] {
            libyuv::I420ToARGB(f.y.data(), size.width(), f.u.data(), (size.width() + 1) / 2, f.v.data(),
                               (size.width() + 1) / 2, argb.data(), size.width() * 4, size.width(), size.height());
            libyuv::ARGBScale(argb.data(), size.width() * 4, size.width(), size.height(), thumb.data(), 160 * 4, 160,
                              120, libyuv::kFilterBox);
        });
        measure("libyuv I420ToARGB alone", size.width(), size.height(), [&] {
            libyuv::I420ToARGB(f.y.data(), size.width(), f.u.data(), (size.width() + 1) / 2, f.v.data(),
                               (size.width() + 1) / 2, argb.data(), size.width() * 4, size.width(), size.height());
        });
    }

    // The GUI thread's share: store the thumbnail and repaint its cell.
    const QImage image = VX::SupervisionListView::thumbnailOf(Frame(320, 240).frame, QSize(160, 120));
    // The cell is painted into an image of the view, as a repaint of its area paints it.
    const QRect cell = view.cellArea(view.listModel()->index(0));
    if (cell.isEmpty() || !view.viewport()->rect().contains(cell)) {
        std::printf("onWriting + one cell repaint: no figure, the first cell (%d,%d %dx%d) is not in the view "
                    "(%dx%d)\n",
                    cell.x(), cell.y(), cell.width(), cell.height(), view.viewport()->width(),
                    view.viewport()->height());
        return 1;
    }
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    // A paint that cannot start only warns: count the warnings and give no figure after one.
    static int paintWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtWarningMsg)
            ++paintWarnings;
    });
    measure("onWriting + one cell repaint", 160, 120, [&] {
        view.onWriting(1000, 1, image);
        view.viewport()->render(&target, cell.topLeft(), QRegion(cell));
    });
    qInstallMessageHandler(previous);
    // The thumbnail covers the middle of the cell, which started black.
    const bool painted = target.pixel(cell.center()) != QColor(Qt::black).rgba();
    if (paintWarnings > 0 || !painted) {
        std::printf("  no figure: the repaint %s (%d warnings)\n", painted ? "warned" : "left the cell unpainted",
                    paintWarnings);
        return 1;
    }
    return 0;
}
