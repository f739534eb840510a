// Stand-in plug-ins: one without its destroy function, one whose factory gives nothing.
#include "sdk/leafpress/leafpress.h"

namespace {

// The smallest reader the interface allows: it opens nothing and has no pages.
class StubReader final : public VX::Plugin::IPDFReader {
public:
    bool open(std::string&) override { return false; }
    int pageCount() override { return 0; }
    void pageDefaultSize(VX::Plugin::PDFPageSize*) override {}
    void renderPage(int, int, int, VX::Plugin::PDFPageImage*) override {}
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) VX::Plugin::IPDFReader* createPDFReader()
{
#ifdef PDFSTUB_NULL_FACTORY
    return nullptr;
#else
    // One static object answers each call, so the callers share it and nobody has to free it.
    static StubReader reader;
    return &reader;
#endif
}

#ifndef PDFSTUB_NO_DESTROY
// Empty because the reader is static; deleting it would be undefined behaviour.
__attribute__((visibility("default"))) void destroyPDFReader(VX::Plugin::IPDFReader*) {}
#endif
}
