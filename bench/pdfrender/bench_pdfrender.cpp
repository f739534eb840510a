// Page rendering of our PDF plug-in on a 200-page document made in the run (text, shapes and
// a picture per page, two page sizes), beside Poppler's own pdftoppm on the same file at the
// same width; then the PDF page board at 1920x1080 scrolled through in quarter-page steps.
#include "pdfmaker.h"

#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"
#include "sdk/leafpress/leafpress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kPages = 200;
constexpr int kWidth = 1920;

struct Figures {
    double mean = 0;
    double p95 = 0;
};

Figures figures(std::vector<double> ms)
{
    Figures f;
    if (ms.empty())
        return f;
    for (double v : ms)
        f.mean += v;
    f.mean /= double(ms.size());
    std::sort(ms.begin(), ms.end());
    f.p95 = ms.at(std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95)));
    return f;
}

long peakKiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.pdf"));
    QVector<QSizeF> sizes;
    for (int i = 0; i < kPages; ++i)
        sizes << (i % 2 ? QSizeF(612, 792) : QSizeF(595, 842));
    if (!VX::Test::writePdf(path, sizes, true)) {
        std::printf("could not write the PDF\n");
        return 1;
    }
    const long peakBefore = peakKiB(RUSAGE_SELF);

    // (a) Every page at 1920 px.
    VX::Plugin::IPDFReader* reader = createPDFReader();
    std::string utf8 = path.toStdString();
    if (!reader || !reader->open(utf8)) {
        std::printf("the plug-in could not open the PDF\n");
        return 1;
    }
    std::vector<double> pageMs;
    QElapsedTimer timer;
    for (int p = 0; p < reader->pageCount(); ++p) {
        VX::Plugin::PDFPageImage image;
        timer.start();
        reader->renderPage(p, kWidth, -1, &image);
        pageMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        std::free(image.data);
    }
    const Figures ours = figures(pageMs);
    std::printf("leafpress renderPage, %d pages at %d px: mean %.2f ms, p95 %.2f ms per page; peak RSS %ld KiB "
                "(%ld KiB before rendering)\n",
                reader->pageCount(), kWidth, ours.mean, ours.p95, peakKiB(RUSAGE_SELF), peakBefore);

    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        std::printf("pdftoppm: not installed, no reference\n");
    } else {
        QProcess child;
        timer.start();
        child.start(pdftoppm, {QStringLiteral("-scale-to-x"), QString::number(kWidth), QStringLiteral("-scale-to-y"),
                               QStringLiteral("-1"), path, dir.filePath(QStringLiteral("page"))});
        child.waitForFinished(-1);
        const double total = double(timer.nsecsElapsed()) / 1e6;
        std::printf("pdftoppm (PPM files), same pages and width: mean %.2f ms per page (%.0f ms in all, exit %d); "
                    "peak RSS %ld KiB\n",
                    total / kPages, total, child.exitCode(), peakKiB(RUSAGE_CHILDREN));
    }

    // (b) The page board scrolled through.
    QSharedPointer<VX::Plugin::IPDFReader> holder(reader, [](VX::Plugin::IPDFReader* r) { destroyPDFReader(r); });
    VX::PDFBoardView board(&holder);
    board.resize(1920, 1080);
    board.show();
    app.processEvents();
    const int step = std::max(1, board.pageHeight() / 4);
    std::vector<double> refreshMs;
    int mostHeld = 0;
    for (int pos = 0; pos <= board.book()->totalHeight(); pos += step) {
        board.setScrollPosition(pos);
        timer.start();
        board.refresh();
        refreshMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        int held = 0;
        for (int i = 0; i < board.book()->pageCount(); ++i)
            held += board.book()->page(i)->hasImage() ? 1 : 0;
        mostHeld = std::max(mostHeld, held);
    }
    const Figures board1080 = figures(refreshMs);
    std::printf("PDFBoardView 1920x1080, %zu quarter-page steps: mean %.2f ms, p95 %.2f ms per refresh; "
                "at most %d page images held; peak RSS %ld KiB\n",
                refreshMs.size(), board1080.mean, board1080.p95, mostHeld, peakKiB(RUSAGE_SELF));
    return 0;
}
