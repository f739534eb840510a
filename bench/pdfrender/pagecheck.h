#pragma once

// Pictures of PDF pages checked against a reference renderer's: programs that write binary PPM
// pictures to their standard output (pdftoppm without a file name, the plug-in's own child) are
// run and their pictures read as they come; a page of the plug-in (a box of page 0's
// proportions with the page centred on white) is compared with the reference's picture of the
// page alone, tile by tile within a tolerance for antialiasing.

#include <QImage>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace PageCheck {

// A pixel differs when one of its channels is off by more than this many levels; a tile of a
// page passes when at most kDifferingShare of its pixels differ and its channels are off by at
// most kMeanLevels on average.
constexpr int kLevels = 40;
constexpr double kDifferingShare = 0.002;
constexpr double kMeanLevels = 2.0;
// Against another renderer (pdftoppm) antialiasing differs more: up to 71 pixels of a tile
// (0.43 %) on the benchmark's pages, where another page's number differs in 200 or more.
constexpr double kOtherRendererShare = 0.008;

inline std::string rgbText(const uchar* p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Empty when `ours` shows `reference` (both the same size) within the tolerance in every tile of
// kTile x kTile pixels, so a small part drawn wrong (another page's number) is not lost in a
// large frame; rows marked in `skipRow` are left out. Else the first difference.
constexpr int kTile = 128;

inline std::string compareTiles(const QImage& oursIn, const QImage& referenceIn, const std::vector<bool>& skipRow,
                                double differingShare = kDifferingShare)
{
    if (oursIn.isNull())
        return "no picture of ours";
    if (oursIn.size() != referenceIn.size())
        return "our picture is " + std::to_string(oursIn.width()) + "x" + std::to_string(oursIn.height())
            + ", the reference's " + std::to_string(referenceIn.width()) + "x" + std::to_string(referenceIn.height());
    const QImage ours = oursIn.convertToFormat(QImage::Format_RGB888);
    const QImage reference = referenceIn.convertToFormat(QImage::Format_RGB888);
    for (int top = 0; top < ours.height(); top += kTile) {
        for (int left = 0; left < ours.width(); left += kTile) {
            qint64 pixels = 0;
            qint64 differing = 0;
            double levels = 0;
            std::string first;
            for (int y = top; y < std::min(top + kTile, ours.height()); ++y) {
                if (y < int(skipRow.size()) && skipRow[size_t(y)])
                    continue;
                const uchar* a = ours.constScanLine(y);
                const uchar* b = reference.constScanLine(y);
                for (int x = left; x < std::min(left + kTile, ours.width()); ++x) {
                    int most = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int d = std::abs(int(a[3 * x + c]) - int(b[3 * x + c]));
                        levels += d;
                        most = std::max(most, d);
                    }
                    ++pixels;
                    if (most > kLevels && differing++ == 0)
                        first = "at (" + std::to_string(x) + "," + std::to_string(y) + ") ours " + rgbText(a + 3 * x)
                            + ", reference " + rgbText(b + 3 * x);
                }
            }
            if (pixels == 0)
                continue;
            const double mean = levels / (3.0 * double(pixels));
            if (double(differing) > differingShare * double(pixels) || mean > kMeanLevels)
                return "in the tile at (" + std::to_string(left) + "," + std::to_string(top) + ") "
                    + std::to_string(differing) + " of " + std::to_string(pixels) + " pixels differ, mean "
                    + std::to_string(mean).substr(0, 5) + " levels; the first " + first;
        }
    }
    return std::string();
}

// Empty when `ours` (the plug-in's box) shows `page` (the reference's picture of the page
// alone, one row or column more allowed) centred on white within the tolerance in every tile;
// else the first difference.
inline std::string compareBox(const QImage& oursIn, const QImage& pageIn, double differingShare)
{
    if (oursIn.isNull())
        return "no picture of ours";
    if (pageIn.isNull())
        return "no reference picture";
    QImage page = pageIn.convertToFormat(QImage::Format_RGB888);
    // A renderer that rounds the page's size up gives one row or column more.
    if (page.width() <= oursIn.width() + 1 && page.height() <= oursIn.height() + 1)
        page = page.copy(0, 0, std::min(page.width(), oursIn.width()), std::min(page.height(), oursIn.height()));
    if (page.width() > oursIn.width() || page.height() > oursIn.height())
        return "the reference's page " + std::to_string(page.width()) + "x" + std::to_string(page.height())
            + " is larger than our " + std::to_string(oursIn.width()) + "x" + std::to_string(oursIn.height());
    QImage box(oursIn.size(), QImage::Format_RGB888);
    box.fill(Qt::white);
    const int left = (box.width() - page.width()) / 2;
    const int top = (box.height() - page.height()) / 2;
    for (int y = 0; y < page.height(); ++y)
        std::memcpy(box.scanLine(top + y) + 3 * left, page.constScanLine(y), size_t(page.width()) * 3);
    return compareTiles(oursIn, box, std::vector<bool>(), differingShare);
}

// Reads a stream of binary PPM pictures ("P6", width, height, 255, one whitespace, then the
// RGB rows) fed in pieces; keeps the pictures of the pages asked for.
class PpmStream {
public:
    explicit PpmStream(std::set<int> keep) : m_keep(std::move(keep)) {}

    // False once the stream is not PPM pictures.
    bool feed(const char* data, size_t size)
    {
        while (size > 0 && m_error.empty()) {
            if (m_left == 0) {
                const size_t taken = readHead(data, size);
                data += taken;
                size -= taken;
                continue;
            }
            const size_t n = size_t(std::min<qint64>(m_left, qint64(size)));
            if (!m_picture.isNull()) {
                const qint64 rowBytes = qint64(m_picture.width()) * 3;
                for (size_t done = 0; done < n;) {
                    const int y = int(m_filled / rowBytes);
                    const qint64 x = m_filled % rowBytes;
                    const size_t piece = size_t(std::min<qint64>(rowBytes - x, qint64(n - done)));
                    std::memcpy(m_picture.scanLine(y) + x, data + done, piece);
                    done += piece;
                    m_filled += qint64(piece);
                }
            }
            data += n;
            size -= n;
            m_left -= qint64(n);
            if (m_left == 0) {
                if (!m_picture.isNull())
                    m_kept[int(m_sizes.size()) - 1] = m_picture;
                m_picture = QImage();
            }
        }
        return m_error.empty();
    }

    // Whole pictures read, the last one ended.
    bool complete() const { return m_error.empty() && m_left == 0 && m_head.isEmpty(); }
    int pages() const { return int(m_sizes.size()); }
    const std::vector<QSize>& sizes() const { return m_sizes; }
    QImage kept(int page) const { return m_kept.count(page) ? m_kept.at(page) : QImage(); }
    const std::string& error() const { return m_error; }

private:
    // Takes bytes of a picture's head; once whole, starts its rows. Returns the bytes taken.
    size_t readHead(const char* data, size_t size)
    {
        size_t taken = 0;
        while (taken < size) {
            m_head.append(data[taken++]);
            QList<QByteArray> fields = m_head.simplified().split(' ');
            const bool endsInSpace = std::isspace(uchar(m_head.back()));
            if (m_head.size() > 64) {
                m_error = "a picture's head is not PPM";
                return taken;
            }
            if (fields.size() == 4 && endsInSpace) {
                bool wide = false;
                bool high = false;
                const int width = fields[1].toInt(&wide);
                const int height = fields[2].toInt(&high);
                if (fields[0] != "P6" || !wide || !high || width <= 0 || height <= 0 || width > 16384 || height > 16384
                    || fields[3] != "255") {
                    m_error = "a picture's head is not PPM: " + m_head.simplified().toStdString();
                    return taken;
                }
                m_sizes.emplace_back(width, height);
                m_left = qint64(width) * height * 3;
                m_filled = 0;
                if (m_keep.count(int(m_sizes.size()) - 1))
                    m_picture = QImage(width, height, QImage::Format_RGB888);
                m_head.clear();
                return taken;
            }
        }
        return taken;
    }

    std::set<int> m_keep;
    QByteArray m_head;
    qint64 m_left = 0;
    qint64 m_filled = 0;
    QImage m_picture;
    std::vector<QSize> m_sizes;
    std::map<int, QImage> m_kept;
    std::string m_error;
};

// The peak resident size of a running process, in KiB; -1 once it has gone.
inline long peakKbOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/status", int(pid));
    FILE* status = std::fopen(path, "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof(line), status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    }
    std::fclose(status);
    return kb;
}

constexpr int kPeakEveryMs = 2;

// Runs a program to its end, reading the pictures it writes to its standard output as they
// come: false when it failed or wrote something else. Its peak resident size (KiB) goes to
// *peakKb, its time from start to end to *ms, the page faults it took (memory it touched
// afresh) to *faults.
inline bool runPictures(const QStringList& arguments, PpmStream* stream, long* peakKb, double* ms, long* faults)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    int exec[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(exec, O_CLOEXEC) != 0)
        return false;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(exec[1]);
    // Closed by the exec: from then on the figures are the program's own.
    char ignored = 0;
    while (read(exec[0], &ignored, 1) > 0) {
    }
    close(exec[0]);
    std::vector<char> buffer(1 << 20);
    *peakKb = 0;
    bool streamOk = true;
    // The peak only grows: the last reading before the end is the figure. (The kernel's own
    // figure for an ended child also counts the copy of this process it was before its exec.)
    // Read every few milliseconds, not at every read, so that reading it does not slow either.
    auto lastPeak = started - std::chrono::milliseconds(kPeakEveryMs);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPeak >= std::chrono::milliseconds(kPeakEveryMs)) {
            *peakKb = std::max(*peakKb, peakKbOf(child));
            lastPeak = now;
        }
        pollfd readable{out[0], POLLIN, 0};
        if (poll(&readable, 1, kPeakEveryMs) <= 0)
            continue;
        const ssize_t got = read(out[0], buffer.data(), buffer.size());
        if (got <= 0)
            break;
        if (streamOk)
            streamOk = stream->feed(buffer.data(), size_t(got));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    *faults = usage.ru_minflt + usage.ru_majflt;
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return streamOk && stream->complete() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace PageCheck
