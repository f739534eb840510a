#pragma once

// The PDF plug-in as the client loads it at run time: one reader per document, made and freed
// by the two exported functions. Nothing in here may throw across the library boundary.

#include <atomic>
#include <string>

namespace VX {
namespace Plugin {

// One rendered page: 24-bit RGB rows, top row first. The buffer comes from malloc and belongs
// to the receiver, who releases it with free; data is null when the page could not be rendered.
struct PDFPageImage {
    int page = 0;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    unsigned char* data = nullptr;
};

// The size of a page in points.
struct PDFPageSize {
    float width = 0;
    float height = 0;
};

class IPDFReader {
public:
    // The local file path in UTF-8. False for a file that is not a readable PDF with pages.
    virtual bool open(std::string& path) = 0;
    virtual int pageCount() = 0;
    // Page 0's size.
    virtual void pageDefaultSize(PDFPageSize* size) = 0;
    // Renders a page at a pixel width, laid out in page 0's proportions. The third argument is
    // unused (callers pass -1).
    virtual void renderPage(int page, int width, int reserved, PDFPageImage* image) = 0;

protected:
    // Only destroyPDFReader deletes a reader.
    ~IPDFReader() = default;
};

// setPDFRenderStop, an export a client looks up and may find missing.
using RenderStopFunction = void (*)(const std::atomic<bool>* stop);

// Why a reader's last open failed (getPDFOpenFailure).
enum PDFOpenFailure {
    PDFOpenNoFailure = 0,
    // Not a readable PDF with pages.
    PDFOpenUnreadable = 1,
    // A PDF that needs its open (user) password; one with only an owner password opens.
    PDFOpenNeedsPassword = 2,
};
// getPDFOpenFailure, an export a client looks up and may find missing.
using OpenFailureFunction = int (*)(IPDFReader* reader);

} // namespace Plugin
} // namespace VX

extern "C" {
VX::Plugin::IPDFReader* createPDFReader();
void destroyPDFReader(VX::Plugin::IPDFReader* reader);
// Renders made on the calling thread from now on give up, with no picture (data null), as soon
// as *stop holds true; null makes them run to the end again. Renders on other threads go on.
void setPDFRenderStop(const std::atomic<bool>* stop);
// A PDFOpenFailure value for the reader's last open; PDFOpenUnreadable for a null reader.
int getPDFOpenFailure(VX::Plugin::IPDFReader* reader);
}
