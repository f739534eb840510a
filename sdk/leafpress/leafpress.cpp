#include "sdk/leafpress/leafpress.h"

#include <poppler-qt5.h>

#include <QImage>
#include <QtEndian>
#include <QPainter>
#include <QString>

#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 4096;
constexpr qint64 kMaxPixels = 64LL * 1000 * 1000;

void quietPoppler(const QString&, const QVariant&) {}

// The calling thread's stop flag (setPDFRenderStop).
thread_local const std::atomic<bool>* t_stop = nullptr;

bool stopped() { return t_stop && t_stop->load(std::memory_order_relaxed); }

bool shouldAbort(const QVariant&) { return stopped(); }

// A picture of the page or of some rows of it, which Poppler gives up early once the thread's
// render is stopped; null then, whatever Poppler drew so far.
QImage draw(const Poppler::Page& page, double dpi, int x, int y, int w, int h)
{
    if (stopped())
        return QImage();
    QImage image = page.renderToImage(dpi, dpi, x, y, w, h, Poppler::Page::Rotate0, nullptr, nullptr, shouldAbort,
                                      QVariant());
    return stopped() ? QImage() : image;
}

bool usableSize(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// Rows of a page are drawn a band at a time, each band at most this many bytes, so the largest
// pages never sit in memory twice over (once in Poppler's 32-bit picture, once in the 24-bit
// buffer). Poppler reads the whole page and scales every picture on it whole for each band, so a
// band costs nearly what the page costs: pages up to 4096 x 6144 (A4 at the widest) are one band.
constexpr qint64 kBandBytes = 4LL * 4096 * 6144;

// Poppler scales a picture whole for every band it touches. A band that took longer than this
// (processor time per pixel) carries such pictures: its page is drawn again in one piece, and
// so are the document's later pages.
constexpr qint64 kSlowBandNsPerPixel = 60;

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A band is clipped at the page's right edge where a whole page is not: when that edge falls
// short of the last pixel column by this much or more, bands would change the column.
constexpr double kBandEdgeSlack = 0.125;

// 24-bit rows of a page's box, white where the page does not reach.
struct Canvas {
    unsigned char* data;
    int width;
    int height;
    int rowBytes;
};

// Whites the box outside the page's rectangle.
void whiteMargins(const Canvas& canvas, const QRect& page)
{
    const QRect inside = page & QRect(0, 0, canvas.width, canvas.height);
    if (inside.isEmpty()) {
        std::memset(canvas.data, 0xff, size_t(canvas.rowBytes) * size_t(canvas.height));
        return;
    }
    std::memset(canvas.data, 0xff, size_t(canvas.rowBytes) * size_t(inside.top()));
    std::memset(canvas.data + size_t(canvas.rowBytes) * size_t(inside.bottom() + 1), 0xff,
                size_t(canvas.rowBytes) * size_t(canvas.height - inside.bottom() - 1));
    if (inside.width() == canvas.width)
        return;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        unsigned char* row = canvas.data + size_t(canvas.rowBytes) * size_t(y);
        std::memset(row, 0xff, size_t(inside.left()) * 3);
        std::memset(row + size_t(inside.right() + 1) * 3, 0xff, size_t(canvas.width - inside.right() - 1) * 3);
    }
}

// Writes n 32-bit pixels as R G B bytes; returns all the pixels ANDed together, so the caller
// sees whether every one was opaque.
using PackRow = QRgb (*)(const QRgb* in, unsigned char* out, int n);

QRgb packRowPlain(const QRgb* in, unsigned char* out, int n)
{
    // Four bytes a pixel, R G B and one the next pixel overwrites; the last one by hand.
    QRgb all = 0xffffffffu;
    for (int i = 0; i + 1 < n; ++i) {
        all &= in[i];
        const quint32 rgb = qToBigEndian(quint32(in[i]) << 8);
        std::memcpy(out, &rgb, 4);
        out += 3;
    }
    if (n > 0) {
        const QRgb pixel = in[n - 1];
        all &= pixel;
        out[0] = uchar(qRed(pixel));
        out[1] = uchar(qGreen(pixel));
        out[2] = uchar(qBlue(pixel));
    }
    return all;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step with one byte shuffle. Each step stores 16 bytes of which the last 4 belong
// to the next pixels, so it stops while two pixels remain and the plain loop ends the row.
__attribute__((target("ssse3"))) QRgb packRowShuffled(const QRgb* in, unsigned char* out, int n)
{
    // In memory a pixel is B G R A.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    __m128i all = _mm_set1_epi32(-1);
    int i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        all = _mm_and_si128(all, pixels);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 3), _mm_shuffle_epi8(pixels, order));
    }
    all = _mm_and_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(1, 0, 3, 2)));
    all = _mm_and_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 3, 0, 1)));
    return QRgb(_mm_cvtsi128_si32(all)) & packRowPlain(in + i, out + size_t(i) * 3, n - i);
}

PackRow pickPackRow()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? packRowShuffled : packRowPlain;
}
#else
PackRow pickPackRow() { return packRowPlain; }
#endif

// Puts an opaque 32-bit picture into the box with its top left at x, y; false (the rows partly
// written) for a picture that does not fit, is of another format or has a pixel that is not
// opaque.
bool copyOpaque(const QImage& part, const Canvas& canvas, int x, int y)
{
    const QImage::Format format = part.format();
    const int iw = part.width();
    const int ih = part.height();
    if (x < 0 || y < 0 || iw > canvas.width - x || ih > canvas.height - y
        || (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied
            && format != QImage::Format_RGB32))
        return false;
    const QRgb opaque = format == QImage::Format_RGB32 ? 0 : 0xff000000u;
    static const PackRow packRow = pickPackRow();
    for (int row = 0; row < ih; ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(part.constScanLine(row));
        unsigned char* out = canvas.data + size_t(canvas.rowBytes) * size_t(y + row) + size_t(x) * 3;
        if ((packRow(in, out, iw) & opaque) != opaque)
            return false;
    }
    return true;
}

// Puts a picture of the page, or of some of its rows, into the box at x, y. One that
// copyOpaque refuses is painted on white over its own rows.
void place(const QImage& part, const Canvas& canvas, int x, int y)
{
    if (copyOpaque(part, canvas, x, y))
        return;
    QImage target(canvas.data, canvas.width, canvas.height, canvas.rowBytes, QImage::Format_RGB888);
    const QRect rows = QRect(0, y, canvas.width, part.height()) & target.rect();
    QPainter painter(&target);
    painter.fillRect(rows, Qt::white);
    painter.setClipRect(rows);
    painter.drawImage(QPoint(x, y), part);
}

// A page costs several buffers of 15 to 30 MB (Poppler's bitmap, its picture, our rows). glibc
// maps blocks that large afresh and unmaps them on free, unless an earlier free raised its
// threshold above them; equal-sized pages sit right at the raised threshold and keep being
// mapped, and every page then touches all its memory anew, which costs more than drawing a
// plain page. Pages are drawn from the heap instead, and their memory is kept between pages.
constexpr int kHeapBlockBytes = 32 * 1024 * 1024; // the largest threshold glibc takes
constexpr int kKeptTopBytes = 64 * 1024 * 1024;

void keepPageMemory()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
        mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
    });
#endif
}

class PopplerReader final : public VX::Plugin::IPDFReader {
public:
    bool open(std::string& path) override
    {
        try {
            return openFile(path);
        } catch (...) {
            m_document.reset();
            return false;
        }
    }

    int pageCount() override { return m_document ? m_document->numPages() : 0; }

    void pageDefaultSize(VX::Plugin::PDFPageSize* size) override
    {
        if (!size)
            return;
        size->width = float(m_firstPage.width());
        size->height = float(m_firstPage.height());
    }

    void renderPage(int page, int width, int reserved, VX::Plugin::PDFPageImage* image) override
    {
        (void)reserved;
        if (!image)
            return;
        *image = VX::Plugin::PDFPageImage();
        image->page = page;
        try {
            render(page, width, image);
        } catch (...) {
            std::free(image->data);
            image->data = nullptr;
        }
    }

    ~PopplerReader() = default;

    VX::Plugin::PDFOpenFailure openFailure() const { return m_openFailure; }

private:
    bool openFile(const std::string& path)
    {
        m_document.reset();
        m_wholePages = false;
        m_openFailure = VX::Plugin::PDFOpenUnreadable;
        Poppler::setDebugErrorFunction(quietPoppler, QVariant());
        std::unique_ptr<Poppler::Document> document(Poppler::Document::load(QString::fromStdString(path)));
        if (!document)
            return false;
        // Encrypted with only an owner password (print or copy restrictions) is not locked:
        // Poppler reads it like any other. Locked ones need the open password.
        if (document->isLocked()) {
            m_openFailure = VX::Plugin::PDFOpenNeedsPassword;
            return false;
        }
        if (document->numPages() <= 0)
            return false;
        std::unique_ptr<Poppler::Page> first(document->page(0));
        if (!first || !usableSize(first->pageSizeF()))
            return false;
        m_firstPage = first->pageSizeF();
        document->setRenderHint(Poppler::Document::Antialiasing, true);
        document->setRenderHint(Poppler::Document::TextAntialiasing, true);
        m_document = std::move(document);
        m_openFailure = VX::Plugin::PDFOpenNoFailure;
        return true;
    }

    void render(int index, int width, VX::Plugin::PDFPageImage* image)
    {
        if (!m_document || index < 0 || index >= m_document->numPages())
            return;
        // Every page takes page 0's proportions, within the width and area caps.
        int w = qBound(kMinWidth, width, kMaxWidth);
        double h = w * m_firstPage.height() / m_firstPage.width();
        if (double(w) * h > double(kMaxPixels)) {
            const double shrink = std::sqrt(double(kMaxPixels) / (double(w) * h));
            w = qMax(kMinWidth, int(w * shrink));
            h = h * shrink;
        }
        const int height = qBound(1, int(std::lround(h)), int(kMaxPixels / w));

        std::unique_ptr<Poppler::Page> page(m_document->page(index));
        if (!page)
            return;
        const QSizeF points = page->pageSizeF();
        if (!usableSize(points))
            return;
        // Fits the page inside the box; a page of other proportions is centred on white.
        const double scale = std::min(w / points.width(), height / points.height());
        const double dpi = 72.0 * scale;
        // The page's size in pixels as Poppler rounds it for a whole page.
        const double exactWidth = points.width() * (dpi / 72.0);
        const int pw = int(exactWidth + 0.5);
        const int ph = int(points.height() * (dpi / 72.0) + 0.5);
        const bool banded =
            !m_wholePages && pw >= 1 && ph >= 1 && pw <= w && ph <= height && pw - exactWidth < kBandEdgeSlack;
        // A whole page is drawn before the buffer is taken, so the two overlap only while copying.
        QImage whole;
        if (!banded) {
            whole = draw(*page, dpi, -1, -1, -1, -1);
            if (whole.isNull())
                return;
        }
        const int rowBytes = w * 3;
        std::unique_ptr<unsigned char, decltype(&std::free)> data(
            static_cast<unsigned char*>(std::malloc(size_t(rowBytes) * size_t(height))), &std::free);
        if (!data)
            return;
        const Canvas canvas{data.get(), w, height, rowBytes};
        if (!banded) {
            const QPoint at((w - whole.width()) / 2, (height - whole.height()) / 2);
            whiteMargins(canvas, QRect(at, whole.size()));
            place(whole, canvas, at.x(), at.y());
        } else {
            const int left = (w - pw) / 2;
            const int top = (height - ph) / 2;
            whiteMargins(canvas, QRect(left, top, pw, ph));
            const int bandRows = int(qBound<qint64>(1, kBandBytes / (qint64(pw) * 4), ph));
            for (int y = 0; y < ph; y += bandRows) {
                const int rows = std::min(bandRows, ph - y);
                const qint64 start = threadCpuNs();
                const QImage band = draw(*page, dpi, 0, y, pw, rows);
                if (band.isNull())
                    return;
                // After the last band nothing is left to save. Otherwise the page starts over
                // whole, its buffer given back first.
                if (y + rows < ph && threadCpuNs() - start > kSlowBandNsPerPixel * pw * bandRows) {
                    m_wholePages = true;
                    data.reset();
                    render(index, width, image);
                    return;
                }
                place(band, canvas, left, top + y);
            }
        }
        image->width = w;
        image->height = height;
        image->bytesPerLine = rowBytes;
        image->data = data.release();
    }

    std::unique_ptr<Poppler::Document> m_document;
    QSizeF m_firstPage;
    // Set once a page of the document showed pictures too costly to draw in bands.
    bool m_wholePages = false;
    VX::Plugin::PDFOpenFailure m_openFailure = VX::Plugin::PDFOpenNoFailure;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) VX::Plugin::IPDFReader* createPDFReader()
{
    try {
        keepPageMemory();
        return new PopplerReader;
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void destroyPDFReader(VX::Plugin::IPDFReader* reader)
{
    delete static_cast<PopplerReader*>(reader);
}

__attribute__((visibility("default"))) void setPDFRenderStop(const std::atomic<bool>* stop) { t_stop = stop; }

__attribute__((visibility("default"))) int getPDFOpenFailure(VX::Plugin::IPDFReader* reader)
{
    if (!reader)
        return VX::Plugin::PDFOpenUnreadable;
    return static_cast<PopplerReader*>(reader)->openFailure();
}
}
