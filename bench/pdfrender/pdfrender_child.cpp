// The PDF plug-in alone in a process: every page of a file at a width, nothing else, so its
// peak resident size compares with pdftoppm's. Prints the mean milliseconds per page.
#include "sdk/leafpress/leafpress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    VX::Plugin::IPDFReader* reader = createPDFReader();
    std::string path = argv[1];
    if (!reader || !reader->open(path))
        return 2;
    const int width = std::atoi(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < reader->pageCount(); ++p) {
        VX::Plugin::PDFPageImage image;
        reader->renderPage(p, width, -1, &image);
        std::free(image.data);
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    const int pages = reader->pageCount() > 0 ? reader->pageCount() : 1;
    std::printf("%.3f\n", spent.count() / pages);
    destroyPDFReader(reader);
    return 0;
}
