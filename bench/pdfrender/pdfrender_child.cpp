// The PDF plug-in alone in a process: every page of a file at a width, written to standard
// output as binary PPM pictures one after the other, as pdftoppm writes them without a file
// name, nothing else; so its time and peak resident size compare with pdftoppm's doing the same
// work. Writes the mean milliseconds per page, and of them those spent writing, to the file named
// third.
#include "sdk/leafpress/leafpress.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool writeAll(const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 1;
    VX::Plugin::IPDFReader* reader = createPDFReader();
    std::string path = argv[1];
    if (!reader || !reader->open(path))
        return 2;
    const int width = std::atoi(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    bool written = true;
    std::chrono::duration<double, std::milli> writing{0};
    for (int p = 0; p < reader->pageCount() && written; ++p) {
        VX::Plugin::PDFPageImage image;
        reader->renderPage(p, width, -1, &image);
        if (!image.data)
            return 3;
        const auto rendered = std::chrono::steady_clock::now();
        // The page's rows lie one after the other in its buffer: a write of the header and one
        // of the rows, as a program holding its page whole writes it.
        char header[64];
        const int headerBytes = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width, image.height);
        written = headerBytes > 0 && image.bytesPerLine == image.width * 3
            && writeAll(header, size_t(headerBytes))
            && writeAll(image.data, size_t(image.bytesPerLine) * size_t(image.height));
        writing += std::chrono::steady_clock::now() - rendered;
        std::free(image.data);
    }
    if (!written)
        return 4;
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    const int pages = reader->pageCount() > 0 ? reader->pageCount() : 1;
    destroyPDFReader(reader);
    FILE* figure = std::fopen(argv[3], "w");
    if (!figure)
        return 5;
    std::fprintf(figure, "%.3f %.3f\n", spent.count() / pages, writing.count() / pages);
    return std::fclose(figure) == 0 ? 0 : 5;
}
