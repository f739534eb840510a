// Page rendering of our PDF plug-in beside plain Poppler (Page::renderToImage at the same size,
// in the same process) on text pages and on picture-heavy pages; then on a 200-page document
// made in the run (text, shapes and a picture per page, two page sizes), beside Poppler's own
// pdftoppm on the same file at the same width; then the PDF page board at 1920x1080 scrolled through in quarter-page steps,
// back to back and then one a frame, and turned a page at a time. The plug-in also renders
// the pages in a process of its own, whose peak resident size compares with pdftoppm's.
//
// Every page the plug-in renders in the comparisons is checked against the reference's picture
// of it (pagecheck.h, the tolerance there): beside plain Poppler every page of every round,
// beside pdftoppm every tenth page of the pictures both write out; a page that differs gives no
// figure and names itself. Every 31st frame of the paced scroll is taken from the window after
// its paint and compared afterwards with the pages plain Poppler draws at that scroll value
// (compareFrames: the same tolerance, held in every 128 x 128 tile); a frame that differs gives
// the paced goal no figure.
#include "../goal.h"

#include "pagecheck.h"
#include "pdfmaker.h"

#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfrenderahead.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"
#include "sdk/leafpress/leafpress.h"

#include <poppler-qt5.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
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

// A4 pages in points, no margins.
bool beginA4(QPdfWriter* writer, QPainter* painter)
{
    writer->setResolution(72);
    writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    writer->setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
    return painter->begin(writer);
}

// Pages of dense text: 60 lines each.
bool writeTextPdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter;
    if (!beginA4(&writer, &painter))
        return false;
    painter.setFont(QFont(QStringLiteral("Sans"), 9));
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPointF(40, 50 + line * 12.5),
                             QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog, 0123456789 "
                                            "and some more words to fill the line")
                                 .arg(i + 1)
                                 .arg(line + 1));
    }
    return painter.end();
}

// Picture-heavy pages: a scanned page each (one photo of 2480 x 3508 pixels, A4 at 300 dpi,
// covering the page) and a smaller photo with a caption over it.
bool writePicturePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter;
    if (!beginA4(&writer, &painter))
        return false;
    quint32 seed = 12345;
    const auto photo = [&seed](int width, int height, int shade) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 28);
                row[x] = qRgb((x / 11 + shade + noise) & 255, (y / 13 + noise) & 255, ((x + y) / 17 + shade + noise) & 255);
            }
        }
        return image;
    };
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawImage(QRectF(0, 0, 595, 842), photo(2480, 3508, i * 29));
        const QRectF inset(300, 480, 260, 195);
        painter.drawImage(inset, photo(1200, 900, i * 53));
        painter.drawText(QPointF(inset.left(), inset.bottom() + 16), QStringLiteral("Photo of page %1").arg(i + 1));
    }
    return painter.end();
}

// The plug-in's renderPage beside Poppler's own renderToImage of the same page at the same
// size, alternated page by page, over a few rounds; milliseconds per page, the best round.
struct Compared {
    double ours = 0;
    double plain = 0;
    std::string difference; // the first page that differed, empty when none
};

Compared compareWithPoppler(const QString& path, int width, int rounds)
{
    Compared best;
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document)
        return best;
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    const QSizeF first = std::unique_ptr<Poppler::Page>(document->page(0))->pageSizeF();
    for (int round = 0; round < rounds; ++round) {
        // A reader of its own each round: the document as first opened.
        VX::Plugin::IPDFReader* reader = createPDFReader();
        std::string utf8 = path.toStdString();
        if (!reader || !reader->open(utf8)) {
            if (reader)
                destroyPDFReader(reader);
            return best;
        }
        const int pages = reader->pageCount();
        if (pages != document->numPages()) {
            destroyPDFReader(reader);
            best.difference = "the plug-in counts " + std::to_string(pages) + " pages, Poppler "
                + std::to_string(document->numPages());
            return best;
        }
        double ours = 0;
        double plain = 0;
        QElapsedTimer timer;
        for (int p = 0; p < pages; ++p) {
            VX::Plugin::PDFPageImage image;
            timer.start();
            reader->renderPage(p, width, -1, &image);
            ours += double(timer.nsecsElapsed()) / 1e6;
            std::unique_ptr<Poppler::Page> page(document->page(p));
            // The page fitted into the box of page 0's proportions at the width, as the
            // plug-in lays out every page, so both draw at the same scale.
            const QSizeF points = page->pageSizeF();
            const double boxHeight = std::round(width * first.height() / first.width());
            const double dpi = 72.0 * std::min(width / points.width(), boxHeight / points.height());
            timer.start();
            const QImage drawn = page->renderToImage(dpi, dpi);
            plain += double(timer.nsecsElapsed()) / 1e6;
            // Not timed: the page as Poppler drew it.
            const std::string difference = image.data
                ? PageCheck::compareBox(QImage(image.data, image.width, image.height, image.bytesPerLine,
                                               QImage::Format_RGB888),
                                        drawn, PageCheck::kDifferingShare)
                : std::string("no picture of ours");
            std::free(image.data);
            if (!difference.empty()) {
                destroyPDFReader(reader);
                best.difference = "page " + std::to_string(p + 1) + " at " + std::to_string(width) + " px, round "
                    + std::to_string(round + 1) + ": " + difference;
                return best;
            }
        }
        destroyPDFReader(reader);
        ours /= pages;
        plain /= pages;
        // The round where both ran least disturbed: the smallest sum.
        if (round == 0 || ours + plain < best.ours + best.plain)
            best = {ours, plain, std::string()};
    }
    return best;
}

long peakKiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// A frame of the paced scroll: the view's scroll value and what its viewport showed.
struct Frame {
    int scroll = 0;
    QImage shown;
};

// Odd, so that at four steps a page the frames taken fall on each quarter of a page in turn.
constexpr int kFrameSample = 31;

// The viewport's pixels as the window holds them after the last paint.
QImage grabViewport(QWidget* viewport)
{
    QWidget* window = viewport->window();
    QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    const QPoint at = viewport->mapTo(window, QPoint(0, 0));
    return screen->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB888);
}

// Page p as plain Poppler draws it, centred on white in the box every page takes on the board:
// `width` wide, page 0's proportions, as compareWithPoppler places it.
QImage popplerBox(Poppler::Document* document, int p, int width)
{
    const QSizeF first = std::unique_ptr<Poppler::Page>(document->page(0))->pageSizeF();
    const int boxHeight = int(std::round(width * first.height() / first.width()));
    std::unique_ptr<Poppler::Page> page(document->page(p));
    if (!page)
        return QImage();
    const QSizeF points = page->pageSizeF();
    const double dpi = 72.0 * std::min(width / points.width(), boxHeight / points.height());
    QImage drawn = page->renderToImage(dpi, dpi).convertToFormat(QImage::Format_RGB888);
    // A renderer that rounds the page's size up gives one row or column more.
    drawn = drawn.copy(0, 0, std::min(drawn.width(), width), std::min(drawn.height(), boxHeight));
    QImage box(width, boxHeight, QImage::Format_RGB888);
    box.fill(Qt::white);
    QPainter painter(&box);
    painter.drawImage((width - drawn.width()) / 2, (boxHeight - drawn.height()) / 2, drawn);
    return box;
}

// Each frame against the pages Poppler draws at its scroll value: page i's box at i x the box's
// height, white around, the box's last row (where the board draws its line between pages) left
// out. Empty when all are alike, else the first difference.
std::string compareFrames(const QString& path, int width, const std::vector<Frame>& frames)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document || document->numPages() <= 0)
        return "Poppler could not open the PDF";
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    if (frames.empty())
        return "no frame taken from the window";
    std::map<int, QImage> boxes;
    boxes[0] = popplerBox(document.get(), 0, width);
    const int boxHeight = boxes.at(0).height();
    if (boxHeight <= 0)
        return "Poppler drew no first page";
    for (const Frame& frame : frames) {
        if (frame.shown.isNull())
            return "no frame taken from the window at scroll " + std::to_string(frame.scroll);
        QImage expected(frame.shown.size(), QImage::Format_RGB888);
        expected.fill(Qt::white);
        std::vector<bool> skipRow(size_t(expected.height()), false);
        std::vector<int> pages;
        QPainter painter(&expected);
        for (int p = std::max(0, frame.scroll / boxHeight); p < document->numPages(); ++p) {
            const int top = p * boxHeight - frame.scroll;
            if (top >= expected.height())
                break;
            if (!boxes.count(p))
                boxes[p] = popplerBox(document.get(), p, width);
            painter.drawImage(0, top, boxes.at(p));
            pages.push_back(p + 1);
            const int last = top + boxHeight - 1;
            if (last >= 0 && last < expected.height())
                skipRow[size_t(last)] = true;
        }
        painter.end();
        const std::string difference = PageCheck::compareTiles(frame.shown, expected, skipRow);
        if (!difference.empty()) {
            std::string shown;
            for (int p : pages)
                shown += (shown.empty() ? "" : ",") + std::to_string(p);
            return "frame at scroll " + std::to_string(frame.scroll) + " (page " + shown + "): " + difference;
        }
        // Boxes no later frame meets go.
        for (auto it = boxes.begin(); it != boxes.end();)
            it = it->first != 0 && !pages.empty() && it->first < pages.front() - 1 ? boxes.erase(it) : std::next(it);
    }
    return std::string();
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
    BenchGoal::Verdicts goals("bench_pdfrender");
    // (0) Against plain Poppler at the same size.
    {
        const QString text = dir.filePath(QStringLiteral("text.pdf"));
        const QString pictures = dir.filePath(QStringLiteral("pictures.pdf"));
        if (!writeTextPdf(text, 20) || !writePicturePdf(pictures, 6)) {
            std::printf("could not write the PDFs\n");
            return 1;
        }
        for (const int width : {1920, 1280}) {
            const Compared t = compareWithPoppler(text, width, 5);
            const Compared p = compareWithPoppler(pictures, width, 5);
            std::printf("text pages at %d px: leafpress %.2f ms, plain Poppler %.2f ms per page: %.2fx (goal <= 1.1x)\n",
                        width, t.ours, t.plain, t.plain > 0 ? t.ours / t.plain : 0.0);
            std::printf("picture-heavy pages at %d px: leafpress %.2f ms, plain Poppler %.2f ms per page: %.2fx "
                        "(goal <= 1.3x)\n",
                        width, p.ours, p.plain, p.plain > 0 ? p.ours / p.plain : 0.0);
            const std::string textGoal = "text pages at " + std::to_string(width) + " px / plain Poppler";
            const std::string pictureGoal = "picture-heavy pages at " + std::to_string(width) + " px / plain Poppler";
            if (!t.difference.empty())
                goals.none(textGoal, "our picture differs from Poppler's, " + t.difference);
            else
                goals.atMost(textGoal, t.plain > 0 ? t.ours / t.plain : 0.0, 1.1, "x");
            if (!p.difference.empty())
                goals.none(pictureGoal, "our picture differs from Poppler's, " + p.difference);
            else
                goals.atMost(pictureGoal, p.plain > 0 ? p.ours / p.plain : 0.0, 1.3, "x");
        }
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

    // Both in a process of their own, each start included, each writing every page as a PPM
    // picture to its standard output (pdftoppm's own form without a file name); every tenth
    // page and the last are kept and compared.
    std::set<int> sampled;
    for (int p = 0; p < kPages; p += 10)
        sampled.insert(p);
    sampled.insert(kPages - 1);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    const char* processGoal = "PDF pages in a process of their own / pdftoppm";
    PageCheck::PpmStream reference(sampled);
    double pdftoppmTotal = 0;
    if (pdftoppm.isEmpty()) {
        std::printf("pdftoppm: not installed, no reference\n");
    } else {
        long peak = 0;
        double total = 0;
        long faults = 0;
        const bool ok = PageCheck::runPictures({pdftoppm, QStringLiteral("-scale-to-x"), QString::number(kWidth),
                                                QStringLiteral("-scale-to-y"), QStringLiteral("-1"), path},
                                               &reference, &peak, &total, &faults);
        std::printf("pdftoppm (PPM pictures to a pipe), same pages and width: mean %.2f ms per page (%.0f ms in all, "
                    "%d pictures, %s); peak RSS %ld KiB, %ld page faults\n",
                    total / kPages, total, reference.pages(), ok ? "ok" : "FAILED", peak, faults);
        if (!reference.error().empty())
            std::printf("  pdftoppm's output: %s\n", reference.error().c_str());
        pdftoppmTotal = ok && reference.pages() == kPages ? total : 0;
    }

    {
        long peak = 0;
        double total = 0;
        long faults = 0;
        const QString figureFile = dir.filePath(QStringLiteral("child-ms.txt"));
        PageCheck::PpmStream ours(sampled);
        const bool ok = PageCheck::runPictures({QStringLiteral(VX_PDFRENDER_CHILD), path, QString::number(kWidth),
                                                figureFile},
                                               &ours, &peak, &total, &faults);
        QFile figure(figureFile);
        const QList<QByteArray> perPage =
            figure.open(QIODevice::ReadOnly) ? figure.readAll().simplified().split(' ') : QList<QByteArray>();
        const double pageMean = perPage.size() == 2 ? perPage.at(0).toDouble() : 0.0;
        const double writeMean = perPage.size() == 2 ? perPage.at(1).toDouble() : 0.0;
        std::printf("leafpress renderPage in a process of its own (the plug-in and its libraries only, PPM pictures "
                    "to a pipe), same pages and width: mean %.2f ms per page, %.2f ms of it writing the picture (%.0f "
                    "ms in all with the start, %d pictures, %s); peak RSS %ld KiB, %ld page faults\n",
                    pageMean, writeMean, total, ours.pages(), ok ? "ok" : "FAILED", peak, faults);
        std::string difference;
        if (!ok)
            difference = ours.error().empty() ? "our child failed" : "our child's output: " + ours.error();
        else if (ours.pages() != kPages)
            difference = "our child wrote " + std::to_string(ours.pages()) + " pictures of " + std::to_string(kPages);
        for (auto it = sampled.begin(); difference.empty() && pdftoppmTotal > 0 && it != sampled.end(); ++it) {
            const std::string page =
                PageCheck::compareBox(ours.kept(*it), reference.kept(*it), PageCheck::kOtherRendererShare);
            if (!page.empty())
                difference = "page " + std::to_string(*it + 1) + " differs from pdftoppm's: " + page;
        }
        if (pdftoppm.isEmpty())
            goals.none(processGoal, "pdftoppm not installed");
        else if (pdftoppmTotal <= 0)
            goals.none(processGoal, "the pdftoppm run failed");
        else if (!difference.empty())
            goals.none(processGoal, difference);
        else
            goals.atMost(processGoal, total / pdftoppmTotal, 1.0, "x");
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
    // in between, so the pages ahead are rendered on the worker meanwhile. A frame's cost is
    // the refresh and the paint it asks for. Every kFrameSample-th frame is taken from the
    // window's pixels after its paint (not timed) and compared afterwards with plain Poppler's.
    board.setScrollPosition(0);
    board.refresh();
    waitMs(&app, 300);
    std::vector<double> pacedMs;
    std::vector<Frame> frames;
    int stepIndex = 0;
    for (int pos = 0; pos <= board.book()->totalHeight(); pos += step, ++stepIndex) {
        QElapsedTimer frame;
        frame.start();
        board.setScrollPosition(pos);
        timer.start();
        board.refresh();
        board.viewport()->repaint();
        pacedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (stepIndex % kFrameSample == 0)
            frames.push_back({board.verticalScrollBar()->value(), grabViewport(board.viewport())});
        waitMs(&app, std::max<qint64>(0, 16 - frame.elapsed()));
    }
    const Figures paced = figures(pacedMs);
    std::printf("PDFBoardView 1920x1080, the same steps one per 16 ms frame: mean %.2f ms, p95 %.2f ms per refresh "
                "and paint; peak RSS %ld KiB (the frames kept for the check included)\n",
                paced.mean, paced.p95, peakKiB(RUSAGE_SELF));
    const std::string pacedDifference = compareFrames(path, board.width(), frames);
    std::printf("paced scroll: %zu frames of %zu compared with plain Poppler's pages: %s\n", frames.size(),
                pacedMs.size(), pacedDifference.empty() ? "all alike" : pacedDifference.c_str());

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
    if (!pacedDifference.empty())
        goals.none("paced refresh and paint, p95", "the view's frame differs from Poppler's pages, " + pacedDifference);
    else
        goals.atMost("paced refresh and paint, p95", paced.p95, 33, " ms");
    return goals.finish();
}
