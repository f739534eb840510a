#include "sdk/orvix/media/picturebeautifier.h"

#include "facegloss.h"

#include <mutex>

namespace OrvixSdk::Media {

namespace {

// facegloss logs through one plain function for the whole process: its last complaint is kept
// as the reason of a failed open.
std::mutex g_complaintMutex;
std::string g_complaint;

void keepComplaint(FaceBeauty::LogLevel level, const char* text)
{
    if (level == FaceBeauty::Info || !text)
        return;
    std::lock_guard<std::mutex> lock(g_complaintMutex);
    g_complaint = text;
}

} // namespace

PictureBeautifier::PictureBeautifier()
    : m_filters(std::make_unique<FaceBeauty::Facegloss>(keepComplaint))
{
}

PictureBeautifier::~PictureBeautifier() = default;

bool PictureBeautifier::open(int width, int height, std::string* error)
{
    {
        std::lock_guard<std::mutex> lock(g_complaintMutex);
        g_complaint.clear();
    }
    if (m_filters->open(width, height, nullptr, "yuv"))
        return true;
    std::lock_guard<std::mutex> lock(g_complaintMutex);
    *error = g_complaint.empty() ? std::string("the beautifying filters do not open") : g_complaint;
    return false;
}

bool PictureBeautifier::apply(int width, int height, uint8_t* i420)
{
    if (!i420 || width <= 0 || height <= 0 || (width | height) & 1)
        return false;
    // The filters' own defaults: a light skin grade, smoothing, a little sharpening.
    FaceBeauty::FilterParam params[] = {{0, 0.6f}, {1, 0.6f}, {2, 0.2f}};
    const int chromaWidth = width / 2;
    unsigned char* planes[3] = {i420, i420 + size_t(width) * height,
        i420 + size_t(width) * height + size_t(chromaWidth) * (height / 2)};
    int strides[3] = {width, chromaWidth, chromaWidth};
    return m_filters->render(planes, width, height, strides, params, 3);
}

} // namespace OrvixSdk::Media
