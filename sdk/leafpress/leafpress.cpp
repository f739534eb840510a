#include "sdk/leafpress/leafpress.h"

#include <poppler-qt5.h>

#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 4096;
constexpr qint64 kMaxPixels = 64LL * 1000 * 1000;

void quietPoppler(const QString&, const QVariant&) {}

bool usableSize(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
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

private:
    bool openFile(const std::string& path)
    {
        m_document.reset();
        Poppler::setDebugErrorFunction(quietPoppler, QVariant());
        std::unique_ptr<Poppler::Document> document(Poppler::Document::load(QString::fromStdString(path)));
        if (!document || document->isLocked() || document->isEncrypted() || document->numPages() <= 0)
            return false;
        std::unique_ptr<Poppler::Page> first(document->page(0));
        if (!first || !usableSize(first->pageSizeF()))
            return false;
        m_firstPage = first->pageSizeF();
        document->setRenderHint(Poppler::Document::Antialiasing, true);
        document->setRenderHint(Poppler::Document::TextAntialiasing, true);
        m_document = std::move(document);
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
        QImage rendered = page->renderToImage(dpi, dpi);
        if (rendered.isNull())
            return;

        QImage canvas(w, height, QImage::Format_RGB888);
        if (canvas.isNull())
            return;
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            painter.drawImage(QPoint((w - rendered.width()) / 2, (height - rendered.height()) / 2), rendered);
        }
        const int rowBytes = w * 3;
        auto* data = static_cast<unsigned char*>(std::malloc(size_t(rowBytes) * size_t(height)));
        if (!data)
            return;
        for (int y = 0; y < height; ++y)
            std::memcpy(data + size_t(y) * rowBytes, canvas.constScanLine(y), size_t(rowBytes));
        image->width = w;
        image->height = height;
        image->bytesPerLine = rowBytes;
        image->data = data;
    }

    std::unique_ptr<Poppler::Document> m_document;
    QSizeF m_firstPage;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) VX::Plugin::IPDFReader* createPDFReader()
{
    try {
        return new PopplerReader;
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void destroyPDFReader(VX::Plugin::IPDFReader* reader)
{
    delete static_cast<PopplerReader*>(reader);
}
}
