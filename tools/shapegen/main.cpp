// Writes a training set for the shape classifier: strokes of every network kind, rendered and
// prepared exactly as the recogniser prepares them for its network.
//
// shapegen --seed N --per-kind K --out FILE [--preview PNG]
//
// FILE: "FLSD", then little-endian u32 version (1), count, channels (3), side (32); then per
// stroke one byte network class, one byte kind, channels * side * side bytes of 0 or 1
// (channels first, RGB). --preview writes the first 12 canvases of every kind as one picture.

#include "figurelens/shapeclassifier.h"
#include "figurelens/strokerenderer.h"
#include "tools/shapegen/shapegenerator.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using VX::Plugin::ShapeClassifier;
using VX::Plugin::StrokeRenderer;

void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

int usage()
{
    std::fputs("usage: shapegen --seed N --per-kind K --out FILE [--preview PNG]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t seed = 0;
    long perKind = 0;
    std::string out;
    std::string preview;
    bool seeded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (arg == "--seed") {
            seed = std::strtoull(value, nullptr, 10);
            seeded = true;
        } else if (arg == "--per-kind") {
            perKind = std::strtol(value, nullptr, 10);
        } else if (arg == "--out") {
            out = value;
        } else if (arg == "--preview") {
            preview = value;
        } else {
            return usage();
        }
    }
    if (!seeded || perKind <= 0 || perKind > 1000000 || out.empty())
        return usage();

    constexpr int side = ShapeClassifier::kInputSide;
    constexpr int channels = 3;
    constexpr int previewColumns = 12;
    std::string data("FLSD");
    putU32(data, 1);
    putU32(data, 0); // count, filled in below
    putU32(data, channels);
    putU32(data, side);

    VX::ShapeGen::ShapeGenerator generator(seed);
    uint32_t count = 0;
    // Kinds interleaved, so that any prefix of the file is balanced.
    std::vector<cv::Mat> previewTiles[std::size(VX::ShapeGen::kNetworkKinds)];
    for (long n = 0; n < perKind; ++n) {
        for (size_t k = 0; k < std::size(VX::ShapeGen::kNetworkKinds); ++k) {
            const VX::ShapeGen::StrokeKind kind = VX::ShapeGen::kNetworkKinds[k];
            VX::Plugin::IntegerStroke stroke;
            if (!VX::Plugin::toIntegerStroke(generator.make(kind), stroke)) {
                std::fprintf(stderr, "shapegen: a %s came out unusable\n", VX::ShapeGen::kindName(kind));
                return 1;
            }
            const cv::Mat canvas = StrokeRenderer::renderCanvas(stroke);
            const cv::Mat blob = ShapeClassifier::inputBlob(StrokeRenderer::shrink(canvas));
            data.push_back(char(VX::ShapeGen::networkClassOf(kind)));
            data.push_back(char(kind));
            const float* values = blob.ptr<float>();
            for (size_t i = 0; i < blob.total(); ++i)
                data.push_back(char(values[i] > 0.5f ? 1 : 0));
            ++count;
            if (!preview.empty() && previewTiles[k].size() < previewColumns)
                previewTiles[k].push_back(canvas);
        }
    }
    for (int i = 0; i < 4; ++i)
        data[8 + i] = char((count >> (8 * i)) & 0xFF);

    const std::string partial = out + ".part";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(data.data(), std::streamsize(data.size()));
        if (!file) {
            std::fprintf(stderr, "shapegen: cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "shapegen: cannot move %s to %s\n", partial.c_str(), out.c_str());
        return 1;
    }

    if (!preview.empty()) {
        std::vector<cv::Mat> rows;
        for (auto& tiles : previewTiles) {
            while (tiles.size() < previewColumns)
                tiles.push_back(cv::Mat::zeros(StrokeRenderer::kCanvasSide, StrokeRenderer::kCanvasSide, CV_8UC3));
            cv::Mat row;
            cv::hconcat(tiles, row);
            rows.push_back(row);
        }
        cv::Mat sheet;
        cv::vconcat(rows, sheet);
        if (!cv::imwrite(preview, sheet)) {
            std::fprintf(stderr, "shapegen: cannot write %s\n", preview.c_str());
            return 1;
        }
    }
    std::printf("shapegen: %u strokes (seed %llu) in %s\n", count, static_cast<unsigned long long>(seed),
                out.c_str());
    return 0;
}
