// Page rendering of our PDF plug-in on a 200-page document made in the run (text, shapes and
// a picture per page, two page sizes), beside Poppler's own pdftoppm on the same file at the
// same width; then the PDF page board at 1920x1080 scrolled through in quarter-page steps,
// back to back and then one a frame, and turned a page at a time. The plug-in also renders
// the pages in a process of its own, whose peak resident size compares with pdftoppm's.
#include "../childrun.h"
#include "pdfmaker.h"

#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfrenderahead.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"
#include "sdk/leafpress/leafpress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the event loop for a while.
void waitMs(QCoreApplication* app, qint64 ms)
{
    QElapsedTimer wait;
    wait.start();
    do {
        app->processEvents(QEventLoop::AllEvents, int(std::max<qint64>(1, ms - wait.elapsed())));
    } while (wait.elapsed() < ms);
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
        long peak = 0;
        QByteArray line;
        double total = 0;
        const bool ok = BenchChild::run({pdftoppm, QStringLiteral("-scale-to-x"), QString::number(kWidth), QStringLiteral("-scale-to-y"),
                                  QStringLiteral("-1"), path, dir.filePath(QStringLiteral("page"))},
                                 &peak, &line, &total);
        std::printf("pdftoppm (PPM files), same pages and width: mean %.2f ms per page (%.0f ms in all, %s); "
                    "peak RSS %ld KiB\n",
                    total / kPages, total, ok ? "ok" : "FAILED", peak);
    }

    {
        long peak = 0;
        QByteArray line;
        double total = 0;
        const bool ok = BenchChild::run({QStringLiteral(VX_PDFRENDER_CHILD), path, QString::number(kWidth)}, &peak, &line, &total);
        std::printf("leafpress renderPage in a process of its own (the plug-in and its libraries only), same pages "
                    "and width: mean %.2f ms per page (%.0f ms in all with the start, %s); peak RSS %ld KiB\n",
                    line.toDouble(), total, ok ? "ok" : "FAILED", peak);
    }

    // (b) The page board scrolled through.
    QSharedPointer<VX::Plugin::IPDFReader> holder(reader, [](VX::Plugin::IPDFReader* r) { destroyPDFReader(r); });
    VX::PDFBoardView board(&holder);
    board.book()->renderAhead()->setRenderStop(&setPDFRenderStop);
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

    // (c) The same steps as a user scrolls them: one a frame (16 ms), the event loop running
    // in between, so the pages ahead are rendered on the worker meanwhile.
    board.setScrollPosition(0);
    board.refresh();
    waitMs(&app, 300);
    std::vector<double> pacedMs;
    for (int pos = 0; pos <= board.book()->totalHeight(); pos += step) {
        QElapsedTimer frame;
        frame.start();
        board.setScrollPosition(pos);
        timer.start();
        board.refresh();
        pacedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        waitMs(&app, std::max<qint64>(0, 16 - frame.elapsed()));
    }
    const Figures paced = figures(pacedMs);
    std::printf("PDFBoardView 1920x1080, the same steps one per 16 ms frame: mean %.2f ms, p95 %.2f ms per refresh; "
                "peak RSS %ld KiB\n",
                paced.mean, paced.p95, peakKiB(RUSAGE_SELF));

    // (d) Page turns: a page down after a pause, until the new page is painted.
    board.setScrollPosition(0);
    board.refresh();
    std::vector<double> turnMs;
    for (int page = 1; page <= 20 && page < board.book()->pageCount(); ++page) {
        waitMs(&app, 250);
        timer.start();
        board.setScrollPosition(page * board.pageHeight());
        board.refresh();
        board.viewport()->repaint();
        turnMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Figures turns = figures(turnMs);
    std::printf("PDFBoardView page turns (%zu, a page down after 250 ms): mean %.2f ms, p95 %.2f ms to the new page painted\n",
                turnMs.size(), turns.mean, turns.p95);
    std::printf("PDFBoardView worker over the whole run: %d pages rendered ahead, %d renders given up part way\n",
                board.book()->renderAhead()->rendered(), board.book()->renderAhead()->abandoned());
    return 0;
}
