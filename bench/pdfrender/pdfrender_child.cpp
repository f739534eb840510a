// The PDF plug-in alone in a process: every page of a file at a width, written to standard
// output as binary PPM pictures one after the other, as pdftoppm writes them without a file
// name, nothing else; so its time and peak resident size compare with pdftoppm's doing the same
// work. Writes the mean milliseconds per page to the file named third.
#include "sdk/leafpress/leafpress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    for (int p = 0; p < reader->pageCount() && written; ++p) {
        VX::Plugin::PDFPageImage image;
        reader->renderPage(p, width, -1, &image);
        if (!image.data)
            return 3;
        written = std::fprintf(stdout, "P6\n%d %d\n255\n", image.width, image.height) > 0;
        for (int y = 0; y < image.height && written; ++y)
            written = std::fwrite(image.data + size_t(y) * size_t(image.bytesPerLine), 3, size_t(image.width), stdout)
                == size_t(image.width);
        std::free(image.data);
    }
    if (!written || std::fflush(stdout) != 0)
        return 4;
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    const int pages = reader->pageCount() > 0 ? reader->pageCount() : 1;
    destroyPDFReader(reader);
    FILE* figure = std::fopen(argv[3], "w");
    if (!figure)
        return 5;
    std::fprintf(figure, "%.3f\n", spent.count() / pages);
    return std::fclose(figure) == 0 ? 0 : 5;
}
