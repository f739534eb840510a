/*
 * Runs video frames through a chain of GL filters. open builds the window, textures and filters;
 * render uploads the caller's planes, converts them where the format has conversion filters,
 * applies the requested effects, reads the result into m_buffer and writes it back; close tears
 * everything down. m_mutex serialises the three. The context is detached at the end of each call,
 * so the next one may make it current on another thread.
 */
#include "facegloss.h"

#include "beautyfilterbuffing.h"
#include "beautyfiltersharpen.h"
#include "beautyfilterskin.h"
#include "driverversion.h"
#include "faceglosslog.h"
#include "frametransfer.h"
#include "glcontext.h"
#include "glfunctions.h"
#include "gltexture.h"
#include "transfilterbgrtorgb.h"
#include "transfilterrgbtoyuv.h"
#include "transfilteryuvtorgb.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstring>
#include <new>

namespace FaceBeauty {

namespace {

// Frames from 1 to 8192 pixels a side, at most 64 megapixels (2^26, so 8192 x 8192 fits).
constexpr int kMaxSide = 8192;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// Other stands for any text but the two known ones; such frames are packed three-byte pixels that
// get no conversion filters.
enum class Format { Yuv, Bgr, Other };

Format formatOf(const char* text)
{
    if (std::strcmp(text, "yuv") == 0)
        return Format::Yuv;
    if (std::strcmp(text, "bgr") == 0)
        return Format::Bgr;
    return Format::Other;
}

int planeCount(Format format)
{
    return format == Format::Yuv ? 3 : 1;
}

// Bytes of one row of a plane without padding.
int rowBytes(Format format, int plane, int width)
{
    // Chroma rounds up so that an odd last column keeps its sample: a width of 5 needs 3 bytes.
    if (format == Format::Yuv)
        return plane == 0 ? width : (width + 1) / 2;
    // For packed formats the value for planes 1 and 2 only fills the array; effectiveStrides does
    // not check it.
    return plane == 0 ? 3 * width : (width + 1) / 2;
}

bool sizeValid(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide
           && (long long)width * height <= kMaxPixels;
}

// The caller's strides, or tight rows when there are none; false when a plane the format uses
// has a stride below its row width.
bool effectiveStrides(Format format, int width, const int* given, int out[3])
{
    // All three entries of given are read, even for a packed format. A negative stride of a used
    // plane is refused too, being below the row width.
    for (int plane = 0; plane < 3; ++plane) {
        out[plane] = given ? given[plane] : rowBytes(format, plane, width);
        if (plane < planeCount(format) && out[plane] < rowBytes(format, plane, width))
            return false;
    }
    return true;
}

bool allocate(std::vector<unsigned char>& buffer, size_t size)
{
    try {
        buffer.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity.
        std::vector<unsigned char>().swap(buffer);
        return false;
    }
}

// Needs the owning context to be current. Zeroing each name makes a second call do nothing.
void deleteFrameTextures(unsigned textures[3])
{
    for (int i = 0; i < 3; ++i)
        if (textures[i]) {
            gl.DeleteTextures(1, &textures[i]);
            textures[i] = 0;
        }
}

// When one of several textures fails, the others stay in the array; the caller gets rid of them
// through deleteFrameTextures, either in release or at the next resize.
bool createFrameTextures(Format format, int width, int height, unsigned textures[3])
{
    if (format != Format::Yuv)
        return (textures[0] = create_texture(0, width, height, GL_RGB)) != 0;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    textures[0] = create_texture(0, width, height, GL_RED);
    textures[1] = create_texture(1, chromaWidth, chromaHeight, GL_RED);
    textures[2] = create_texture(2, chromaWidth, chromaHeight, GL_RED);
    return textures[0] && textures[1] && textures[2];
}

} // namespace

Facegloss::Facegloss(LogCallback log)
{
    set_log_callback(log);
}

Facegloss::~Facegloss()
{
    close();
}

// Arguments are checked before any member changes; after that each failure goes through fail,
// which releases what was built so far. On an object that is already open, the call returns true
// and ignores the new size and format.
bool Facegloss::open(int width, int height, int* strides, const char* format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open) {
        write_log(Warning, "It's been opened!");
        return true;
    }
    // The zero fill and the copy of one character less keep the text terminated. A null format
    // leaves it empty, which counts as Other.
    char formatText[sizeof(m_format)] = {};
    if (format)
        std::strncpy(formatText, format, sizeof(formatText) - 1);
    const Format kind = formatOf(formatText);
    int given[3];
    if (!sizeValid(width, height) || !effectiveStrides(kind, width, strides, given)) {
        write_log(Error, "Size error: %d, %d", width, height);
        return false;
    }
    write_log(Info, "open start... ");
    // Every failure from here on leaves nothing behind.
    auto fail = [this] {
        release();
        return false;
    };
    m_width = width;
    m_height = height;
    std::memcpy(m_strides, given, sizeof(m_strides));
    std::memcpy(m_format, formatText, sizeof(m_format));
    // Three bytes per pixel cover both uses of the buffer: repacking uploads with odd strides and
    // holding the RGB read-back. 1920 x 1080 takes 6,220,800 bytes.
    if (!allocate(m_buffer, size_t(width) * height * 3)) {
        write_log(Error, "Size error: %d, %d", width, height);
        return fail();
    }

    // The new context is current from here on, which the GL calls and filter constructors below
    // rely on.
    m_window = create_gl_window(width, height);
    if (!m_window)
        return fail();
    const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    write_log(Info, "init_window ok! width: %d, height: %d", width, height);
    write_log(Info, "glfw version: %s", glfwGetVersionString());
    write_log(Info, "opengl render: %s", renderer ? renderer : "");
    write_log(Info, "opengl version: %s", version ? version : "");
    if (!driver_version_supported(renderer, version)) {
        write_log(Error, "version not supported!");
        return fail();
    }

    if (!createFrameTextures(kind, width, height, m_textures))
        return fail();
    if (kind == Format::Yuv) {
        m_inputFilter = std::make_unique<TransFilterYUVToRGB>(width, height);
        m_outputFilter = std::make_unique<TransFilterRGBToYUV>(width, height);
    } else if (kind == Format::Bgr) {
        m_inputFilter = std::make_unique<TransFilterBGRToRGB>(width, height);
        m_outputFilter = std::make_unique<TransFilterBGRToRGB>(width, height);
    }
    // Null for Format::Other, which has neither conversion filter.
    if (m_inputFilter && !m_inputFilter->isUsable()) {
        write_log(Error, "open base filter error: %d", 1);
        return fail();
    }
    if (m_outputFilter && !m_outputFilter->isUsable()) {
        write_log(Error, "open base filter error: %d", 2);
        return fail();
    }

    // The slot numbers are those of FilterParam::type, and the casts in the filter chain depend on
    // this assignment. Slots 3 to 10 stay null and are skipped there.
    m_filters[0] = std::make_unique<BeautyFilterSkin>(width, height);
    m_filters[1] = std::make_unique<BeautyFilterBuffing>(width, height);
    m_filters[2] = std::make_unique<BeautyFilterSharpen>(width, height);
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (m_filters[slot] && !m_filters[slot]->isUsable()) {
            write_log(Error, "open beauty filter error: %d", slot);
            return fail();
        }

    // A context can be current on only one thread at a time, so it is detached for render to pick
    // up wherever it is called.
    glfwMakeContextCurrent(nullptr);
    write_log(Info, "open ok! ");
    // Set last, so is_open, which takes no lock, does not report true while the setup is still
    // running.
    m_open = true;
    return true;
}

bool Facegloss::is_open()
{
    // Reads the atomic without the mutex and so does not wait for a frame in progress.
    return m_open;
}

// Also works on an object that was never opened or is already closed: release then finds no window
// and skips the GL part. The destructor relies on this.
bool Facegloss::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    write_log(Info, "close start... ");
    release();
    write_log(Info, "close ok! ");
    return true;
}

// The caller holds m_mutex. Textures and filters must go while their context is current, hence
// before the window is destroyed. The size and format members keep their old values until the next
// open.
bool Facegloss::release()
{
    m_open = false;
    if (m_window) {
        glfwMakeContextCurrent(m_window);
        deleteFrameTextures(m_textures);
        m_inputFilter.reset();
        m_outputFilter.reset();
        for (auto& filter : m_filters)
            filter.reset();
        destroy_gl_window(m_window);
        m_window = nullptr;
    }
    std::vector<unsigned char>().swap(m_buffer);
    return true;
}

// The frame may have another size than the last one; resize then rebuilds the textures before the
// upload. The caller's planes are written only after a successful read-back, so a failed frame
// leaves them as they were.
bool Facegloss::render(unsigned char** planes, int width, int height, int* strides, FilterParam* params,
                       int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count of 0 is accepted: the frame still makes the round trip through the card, without
    // effects.
    if (!m_open || !m_window || !planes || count < 0)
        return false;
    const Format kind = formatOf(m_format);
    int given[3];
    if (!sizeValid(width, height) || !effectiveStrides(kind, width, strides, given)) {
        write_log(Error, "Size error: %d, %d", width, height);
        return false;
    }
    // Only planes the format uses are looked at, so a packed frame may come with a one-element
    // array.
    for (int plane = 0; plane < planeCount(kind); ++plane)
        if (!planes[plane])
            return false;

    // Every return below this line has to detach the context again.
    glfwMakeContextCurrent(m_window);
    if (!resize(width, height, given)) {
        glfwMakeContextCurrent(nullptr);
        return false;
    }
    unsigned result = 0;
    if (kind == Format::Yuv) {
        const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        // m_buffer can serve as staging for all three planes in turn, because glTexSubImage2D has
        // taken the data by the time it returns. read_back overwrites it later.
        upload_plane(m_textures[0], 0, planes[0], width, height, given[0], GL_RED, 1, m_buffer);
        upload_plane(m_textures[1], 1, planes[1], chromaWidth, chromaHeight, given[1], GL_RED, 1, m_buffer);
        upload_plane(m_textures[2], 2, planes[2], chromaWidth, chromaHeight, given[2], GL_RED, 1, m_buffer);
        // The cast holds because open builds this class whenever the format is "yuv", and m_format
        // does not change while the object is open.
        auto* toRgb = static_cast<TransFilterYUVToRGB*>(m_inputFilter.get());
        toRgb->setTextures(m_textures[0], m_textures[1], m_textures[2]);
        const unsigned rgb = toRgb->draw(m_textures[0], width, height);
        result = m_outputFilter->draw(render(rgb, params, count, nullptr), width, height);
    } else {
        upload_plane(m_textures[0], 0, planes[0], width, height, given[0], GL_RGB, 3, m_buffer);
        // Acts on m_textures[0], which upload_plane has left bound to the active unit.
        gl.GenerateMipmap(GL_TEXTURE_2D);
        result = m_textures[0];
        if (m_inputFilter)
            result = m_inputFilter->draw(result, width, height);
        result = render(result, params, count, nullptr);
        if (m_outputFilter)
            result = m_outputFilter->draw(result, width, height);
    }
    const bool read = read_back(result, width, height, m_buffer);
    if (read) {
        // For YUV the output filter has put Y, U and V into the red, green and blue channels, so
        // the same three-byte read-back serves both branches.
        if (kind == Format::Yuv)
            write_yuv(m_buffer.data(), width, height, planes, given);
        else
            write_packed(m_buffer.data(), width, height, planes[0], given[0]);
    }
    glfwMakeContextCurrent(nullptr);
    return read;
}

// Called by render with the mutex held and the context current. An unchanged size costs nothing
// but the copy of the strides.
bool Facegloss::resize(int width, int height, int* strides)
{
    if (!sizeValid(width, height))
        return false;
    if (width == m_width && height == m_height) {
        if (strides)
            std::memcpy(m_strides, strides, sizeof(m_strides));
        return true;
    }
    const Format kind = formatOf(m_format);
    // The old names must be deleted first: createFrameTextures overwrites the array and would
    // otherwise leak them.
    deleteFrameTextures(m_textures);
    bool resized = allocate(m_buffer, size_t(width) * height * 3)
                   && createFrameTextures(kind, width, height, m_textures);
    if (resized) {
        if (m_inputFilter)
            m_inputFilter->resize(width, height);
        if (m_outputFilter)
            m_outputFilter->resize(width, height);
        for (auto& filter : m_filters)
            if (filter)
                filter->resize(width, height);
        // GL keeps an error until it is read, so this one check covers the filters' resizing as
        // well.
        resized = gl.GetError() == GL_NO_ERROR;
    }
    if (!resized) {
        write_log(Error, "resize error!");
        // No size matches now, so the next frame sets everything up again.
        m_width = m_height = 0;
        return false;
    }
    // Logged before the members change, since it reports the old size; after a failed resize that
    // is 0, 0.
    write_log(Info, "resize ok! %d, %d -> %d, %d", m_width, m_height, width, height);
    m_width = width;
    m_height = height;
    if (strides)
        std::memcpy(m_strides, strides, sizeof(m_strides));
    return true;
}

// Each filter draws the result of the one before it, in the order of params: {2, 0.5} then {0,
// 0.3} sharpens first and grades the sharpened picture. A slot listed twice is drawn twice, each
// time with its own value. With nothing to apply, the input texture itself is returned.
unsigned Facegloss::render(unsigned texture, FilterParam* params, int count, unsigned char*)
{
    if (count <= 0 || !params)
        return texture;
    for (auto& filter : m_filters)
        if (filter)
            filter->setEnabled(false);
    for (int i = 0; i < count; ++i) {
        const int slot = params[i].type;
        const float value = params[i].value;
        // The range test must come before the slot is used as an index. Values near zero skip the
        // draw altogether, while fabs lets negative strengths through.
        if (slot < 0 || slot >= kSlotCount || !m_filters[slot] || !m_filters[slot]->isUsable()
            || std::fabs(value) < 0.00001f)
            continue;
        OpenglFilter* filter = m_filters[slot].get();
        filter->setEnabled(true);
        switch (slot) {
        case 0:
            static_cast<BeautyFilterSkin*>(filter)->setAlpha(value);
            break;
        case 1:
            static_cast<BeautyFilterBuffing*>(filter)->setStrength(value);
            break;
        case 2:
            static_cast<BeautyFilterSharpen*>(filter)->setSharpness(value);
            break;
        default:
            break;
        }
        // m_width and m_height already equal the frame's size here, because resize ran before the
        // upload.
        texture = filter->draw(texture, m_width, m_height);
    }
    return texture;
}

} // namespace FaceBeauty
