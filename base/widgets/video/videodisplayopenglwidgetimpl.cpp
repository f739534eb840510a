/*
 * Turns I420 planes into a picture painted on the GUI thread, with the OpenGL work done on a
 * drawing thread in between. setFrame() stores the planes and changed() wakes runDrawing(); draw()
 * then copies and uploads them, renders offscreen, reads the pixels back and swaps the result into
 * m_picture before queueing a repaint. m_frameMutex guards the planes, m_mutex the settings,
 * counters and finished picture, and the two are not held together. The renderer must exist before
 * the thread starts and outlive it.
 */
#include "videodisplayopenglwidgetimpl.h"

#include "base/logfront.h"

#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QResizeEvent>

#include <libyuv/planar_functions.h>

#include <chrono>
#include <cstring>

namespace VX {

namespace {

// Adding 3 and clearing the two low bits gives the next multiple of 4 and leaves a multiple as it
// is: 5 becomes 8 & ~3 = 8, 4 becomes 7 & ~3 = 4.
int roundUp4(int value)
{
    return (value + 3) & ~3;
}

const char* const kVertexShader =
    "attribute vec4 vertexIn;\n"
    "attribute vec2 textureIn;\n"
    "varying vec2 textureOut;\n"
    "void main(void)\n"
    "{\n"
    "    gl_Position = vertexIn;\n"
    "    textureOut = textureIn;\n"
    "}\n";

// Premultiplied, as the picture is painted. At most the last matching corner counts, so its edge fall-off is worked out once per
// fragment; 1/r^20 by squaring, which a software rasteriser runs far cheaper than pow().
const char* const kFragmentShader =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "varying vec2 textureOut;\n"
    "uniform sampler2D tex0;\n"
    "uniform sampler2D tex1;\n"
    "uniform sampler2D tex2;\n"
    "uniform vec2 r_xy;\n"
    "uniform vec2 r_dxy;\n"
    "void main(void)\n"
    "{\n"
    "    vec3 yuv;\n"
    "    yuv.x = texture2D(tex0, textureOut).r;\n"
    "    yuv.y = texture2D(tex1, textureOut).r;\n"
    "    yuv.z = texture2D(tex2, textureOut).r;\n"
    "    yuv += vec3(0.0, -0.501960814, -0.501960814);\n"
    "    vec3 rgb;\n"
    "    rgb.r = yuv.x + 1.402 * yuv.z;\n"
    "    rgb.g = yuv.x - 0.3441 * yuv.y - 0.7141 * yuv.z;\n"
    "    rgb.b = yuv.x + 1.772 * yuv.y;\n"
    "    float s = textureOut.x;\n"
    "    float t = textureOut.y;\n"
    "    vec2 r = r_xy;\n"
    "    vec2 d = r_dxy;\n"
    "    bool corner = false;\n"
    "    vec2 c = vec2(0.0);\n"
    "    if (s < r.x - d.x && t < r.y - d.y) {\n"
    "        corner = true;\n"
    "        c = vec2(r.x - s, r.y - t);\n"
    "    }\n"
    "    if (s > 1.0 - r.x && t < r.y - d.y) {\n"
    "        corner = true;\n"
    "        c = vec2(r.x + s - 1.0, r.y - t);\n"
    "    }\n"
    "    if (t > 1.0 - r.y + d.y && s < r.x) {\n"
    "        corner = true;\n"
    "        c = vec2(r.x - s, r.y + t - 1.0);\n"
    "    }\n"
    "    if (s > 1.0 - r.x && t > 1.0 - r.y + d.y) {\n"
    "        corner = true;\n"
    "        c = vec2(r.x + s - 1.0, r.y + t - 1.0);\n"
    "    }\n"
    "    float alpha = 1.0;\n"
    "    if (corner) {\n"
    "        if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) {\n"
    "            alpha = 0.0;\n"
    "        } else {\n"
    "            float e = c.x * c.x / (r.x * r.x) + c.y * c.y / (r.y * r.y);\n"
    "            if (e > 1.0) {\n"
    "                float e2 = e * e;\n"
    "                float e4 = e2 * e2;\n"
    "                float e16 = e4 * e4 * e4 * e4;\n"
    "                alpha = 1.0 / (e16 * e4);\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    gl_FragColor = vec4(rgb * alpha, alpha);\n"
    "}\n";

// Drawn upside down: the framebuffer's bottom row, read back first, is the picture's top row.
const GLfloat kVertices[16] = {
    -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f,
    0.0f,  0.0f,  0.0f,  1.0f, 1.0f, 1.0f, 1.0f, 0.0f,
};

// Waits of the GUI thread for a picture (grabFramebuffer) end after this.
constexpr std::chrono::seconds kGrabWait{10};

} // namespace

// Owns the OpenGL context and everything made in it; lives on the display's drawing thread.
class VideoDisplayOpenGLRenderer : protected QOpenGLFunctions {
public:
    VideoDisplayOpenGLRenderer(VideoDisplayOpenGLWidgetImpl* owner, QOffscreenSurface* surface)
        : m_owner(owner)
        , m_surface(surface)
        , m_vertexBuffer(QOpenGLBuffer::VertexBuffer)
    {
    }

    // Draws what the display holds now and hands the picture to the GUI thread.
    void draw();
    // The context and what was made in it go, on this thread.
    void release();

private:
    // Makes the context current, building it and its objects on the first call. The other OpenGL
    // steps of draw() depend on it returning true.
    bool prepare();
    // A copy of the latest frame when it is new, so that the upload runs without the lock.
    // False without a frame.
    bool takeFrame();
    // The copy into the textures; true when their storage was specified anew.
    bool upload();
    void render(bool picture, const QColor& background, const QSize& logicalSize);

    VideoDisplayOpenGLWidgetImpl* const m_owner;
    QOffscreenSurface* const m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    // Remembers that the context could not be made, so that later drawings return at once instead
    // of trying and logging again.
    bool m_failed = false;
    QOpenGLBuffer m_vertexBuffer;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    int m_samplerLocations[3] = {-1, -1, -1};
    GLuint m_textureIds[3] = {0, 0, 0};
    // The size each texture's storage was last specified for; an invalid QSize at first, so the
    // first upload allocates all three.
    QSize m_textureSizes[3];
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
    // The image being read into. After each drawing it trades places with the owner's m_picture,
    // so the two buffers alternate instead of being allocated per frame.
    QImage m_back;
    // The frame being uploaded: its planes as the display keeps them, and which one it is.
    std::unique_ptr<uint8_t[]> m_planes[3];
    size_t m_planeBytes[3] = {0, 0, 0};
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    // Compared with the owner's m_frameGeneration. Both start at 0 and storing a frame raises the
    // owner's count, so the first frame counts as new.
    quint64 m_uploadedFrame = 0;
    bool m_newFrame = false;
};

bool VideoDisplayOpenGLRenderer::prepare()
{
    if (m_context)
        return m_context->makeCurrent(m_surface);
    if (m_failed)
        return false;
    auto context = std::make_unique<QOpenGLContext>();
    if (!m_surface->isValid() || !context->create() || !context->makeCurrent(m_surface)) {
        m_failed = true;
        VXLOG_WARNING("video display has no OpenGL context");
        return false;
    }
    m_context = std::move(context);
    // Resolves the gl* functions against the current context, so it has to follow makeCurrent()
    // and precede the first direct gl* call.
    initializeOpenGLFunctions();

    m_vertexBuffer.create();
    m_vertexBuffer.bind();
    m_vertexBuffer.allocate(kVertices, sizeof(kVertices));

    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Attribute locations take effect at link time, so both are fixed before link(); the array
    // setup below relies on 0 being the position and 1 the texture coordinate.
    m_program->bindAttributeLocation("vertexIn", 0);
    m_program->bindAttributeLocation("textureIn", 1);
    if (!m_program->link())
        VXLOG_WARNING("video shader program not linked", m_program->log());
    m_program->bind();
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    // kVertices holds four x,y positions and then four s,t pairs, not interleaved: the positions
    // start at byte 0, the texture coordinates after 8 floats, at byte 32, and both advance by two
    // floats per vertex.
    m_program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 2 * sizeof(GLfloat));
    m_program->setAttributeBuffer(1, GL_FLOAT, 8 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));
    m_samplerLocations[0] = m_program->uniformLocation("tex0");
    m_samplerLocations[1] = m_program->uniformLocation("tex1");
    m_samplerLocations[2] = m_program->uniformLocation("tex2");

    glGenTextures(3, m_textureIds);
    return true;
}

bool VideoDisplayOpenGLRenderer::takeFrame()
{
    const VideoDisplayOpenGLWidgetImpl& o = *m_owner;
    // Held for the plane copy only. draw() has already released m_mutex, so a slow copy here holds
    // up the thread delivering frames but not a paint or a resize.
    std::lock_guard<std::mutex> locker(o.m_frameMutex);
    if (!o.m_planes[0] || !o.m_planes[1] || !o.m_planes[2])
        return false;
    // The frame was taken by an earlier drawing, for instance when only the background or the size
    // changed. m_newFrame stays false and draw() skips the upload.
    if (o.m_frameGeneration == m_uploadedFrame)
        return true;
    m_uploadedFrame = o.m_frameGeneration;
    m_newFrame = true;
    const int chromaHeight = (o.m_frameHeight + 1) / 2;
    // Whole rows are copied, padding included, so the copy keeps the row length that the upload
    // expects. A 5x3 frame has rows of 8 and 4 bytes and 2 chroma rows: 24, 8 and 8 bytes.
    const size_t bytes[3] = {size_t(o.m_yRowLength) * size_t(o.m_frameHeight),
                             size_t(o.m_uRowLength) * size_t(chromaHeight),
                             size_t(o.m_vRowLength) * size_t(chromaHeight)};
    for (int i = 0; i < 3; ++i) {
        if (m_planeBytes[i] != bytes[i]) {
            m_planes[i].reset(new uint8_t[bytes[i]]);
            m_planeBytes[i] = bytes[i];
        }
        std::memcpy(m_planes[i].get(), o.m_planes[i].get(), bytes[i]);
    }
    m_frameWidth = o.m_frameWidth;
    m_frameHeight = o.m_frameHeight;
    return true;
}

bool VideoDisplayOpenGLRenderer::upload()
{
    // Chroma is halved rounding up, as in setFrame(), so an odd last column or row keeps its
    // sample: 5x3 luma goes with 3x2 chroma. Rounding down would drop that edge.
    const int widths[3] = {m_frameWidth, (m_frameWidth + 1) / 2, (m_frameWidth + 1) / 2};
    const int heights[3] = {m_frameHeight, (m_frameHeight + 1) / 2, (m_frameHeight + 1) / 2};
    bool specified = false;
    for (int i = 0; i < 3; ++i) {
        // Plane i goes to texture unit i, matching the sampler values set in render(): Y on 0, U
        // on 1, V on 2.
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_textureIds[i]);
        // Rows are kept at multiples of 4 bytes, the default unpack alignment. The storage is
        // made again only when the picture's size changes: a software rasteriser allocates and
        // clears it anew on every glTexImage2D call.
        const QSize planeSize(widths[i], heights[i]);
        if (m_textureSizes[i] != planeSize) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, widths[i], heights[i], 0, GL_RED, GL_UNSIGNED_BYTE,
                         m_planes[i].get());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            m_textureSizes[i] = planeSize;
            specified = true;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, widths[i], heights[i], GL_RED, GL_UNSIGNED_BYTE,
                            m_planes[i].get());
        }
    }
    return specified;
}

void VideoDisplayOpenGLRenderer::render(bool picture, const QColor& background, const QSize& logicalSize)
{
    const QSize size = m_framebuffer->size();
    glViewport(0, 0, size.width(), size.height());
    if (!picture) {
        glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()),
                     float(background.alphaF()));
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        m_program->bind();
        for (int i = 0; i < 3; ++i)
            glUniform1i(m_samplerLocations[i], i);
        // The corner radius is 6 logical pixels, expressed as a fraction of the texture range. A
        // target 600 pixels wide at ratio 2 is 300 logical pixels, giving 6 / 300 = 0.02, so the
        // corners look equally large on any screen density. qMax keeps the division defined when
        // the logical size rounds to 0.
        const float w = float(qMax(1, logicalSize.width()));
        const float h = float(qMax(1, logicalSize.height()));
        m_program->setUniformValue("r_xy", 6.0f / w, 6.0f / h);
        m_program->setUniformValue("r_dxy", 1.0f / w, 1.0f / h);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    // Packed ARGB is the painter's own premultiplied format; ES reads bytes in RGBA order.
    const bool es = m_context->isOpenGLES();
    const QImage::Format format = es ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_ARGB32_Premultiplied;
    // Every pixel is read back: a picture the GUI thread still holds is not copied first.
    if (m_back.size() != size || m_back.format() != format || !m_back.isDetached())
        m_back = QImage(size, format);
    // Rows of a 32-bit QImage are exactly width * 4 bytes, so with this alignment glReadPixels
    // adds no padding and fills the image directly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (es)
        glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, m_back.bits());
    else
        glReadPixels(0, 0, size.width(), size.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_back.bits());
}

void VideoDisplayOpenGLRenderer::draw()
{
    VideoDisplayOpenGLWidgetImpl& o = *m_owner;
    std::unique_lock<std::mutex> locker(o.m_mutex);
    if (o.m_stopping)
        return;
    // Cleared before the settings are read, under the same lock: a change that comes during the
    // drawing can then queue another one. Clearing it at the end would lose that request.
    o.m_drawingQueued = false;
    const quint64 generation = o.m_generation;
    // Tells refresh() that this state is already being drawn, so it does not queue the same
    // drawing a second time.
    o.m_takenGeneration = generation;
    const QSize target = o.m_targetSize;
    const qreal ratio = o.m_devicePixelRatio;
    const QColor background = o.m_backgroundColor;
    // Everything needed from m_mutex has been copied, so setters and paints do not wait while the
    // picture is rendered and read back.
    locker.unlock();

    // The first call makes the context and compiles the program: the slow part, kept here.
    const bool ready = prepare();
    // With an empty target nothing is rendered and takeFrame() is not called, so a frame that
    // arrived meanwhile still counts as new once the widget has a size.
    const bool drawing = ready && !target.isEmpty();
    bool specified = false;
    if (drawing) {
        const bool picture = takeFrame();
        // Needs the context that prepare() made current. The framebuffer always has the exact
        // target size, since render() takes its viewport and read-back size from it.
        if (!m_framebuffer || m_framebuffer->size() != target)
            m_framebuffer = std::make_unique<QOpenGLFramebufferObject>(target);
        m_framebuffer->bind();
        if (picture && m_newFrame)
            specified = upload();
        m_newFrame = false;
        render(picture, background, (QSizeF(target) / ratio).toSize());
        m_back.setDevicePixelRatio(ratio);
    }

    locker.lock();
    o.m_contextValid = ready;
    // Swapping hands the picture over without copying pixels and keeps the lock short. The
    // previous picture becomes the next read-back buffer.
    if (drawing)
        std::swap(o.m_picture, m_back);
    o.m_textureAllocations += specified ? 1 : 0;
    // Advanced even when nothing could be drawn, together with m_draws, so that a
    // grabFramebuffer() waiting on them ends instead of running into its timeout.
    o.m_drawnGeneration = generation;
    ++o.m_draws;
    locker.unlock();
    o.m_drawn.notify_all();
    // update() belongs to the GUI thread, so it is queued there. The owner still exists at this
    // point, because its destructor joins this thread first.
    if (drawing)
        QMetaObject::invokeMethod(&o, "update", Qt::QueuedConnection);
}

void VideoDisplayOpenGLRenderer::release()
{
    if (!m_context)
        return;
    // OpenGL objects can be deleted only with their context current, so the context itself goes
    // last. After this the renderer's destructor, which runs on the GUI thread, has no OpenGL
    // objects left to free.
    m_context->makeCurrent(m_surface);
    m_framebuffer.reset();
    glDeleteTextures(3, m_textureIds);
    m_program.reset();
    m_vertexBuffer.destroy();
    m_context->doneCurrent();
    m_context.reset();
    m_back = QImage();
}

VideoDisplayOpenGLWidgetImpl::VideoDisplayOpenGLWidgetImpl(QWidget* parent)
    : QWidget(parent)
    , m_surface(std::make_unique<QOffscreenSurface>())
{
    // Made here: an offscreen surface is created on the GUI thread.
    m_surface->create();
    m_renderer = std::make_unique<VideoDisplayOpenGLRenderer>(this, m_surface.get());
    // Started last, since the new thread uses the renderer and the surface as soon as a drawing is
    // queued.
    m_thread = std::thread([this] { runDrawing(); });
}

VideoDisplayOpenGLWidgetImpl::~VideoDisplayOpenGLWidgetImpl()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // Set under the mutex, so the drawing thread cannot miss it between testing its wait
        // condition and going to sleep.
        m_stopping = true;
        m_wake.notify_all();
    }
    // Waits for a drawing under way and for release(). Only then may the renderer be destroyed,
    // and the surface after it, as both are used until the thread ends.
    m_thread.join();
    m_renderer.reset();
}

void VideoDisplayOpenGLWidgetImpl::runDrawing()
{
    // The drawing thread's whole life: a drawing each time one is asked for, then the context and
    // what was made in it go, here where they were made. Woken through our own lock, not Qt's
    // event queue, so that the thread sanitizer sees every hand-over.
    std::unique_lock<std::mutex> locker(m_mutex);
    while (true) {
        // The condition covers spurious wake-ups and a request made before the wait began.
        // m_drawingQueued is cleared by draw(), not here; stopping is tested first, so a drawing
        // still queued at the end is dropped.
        m_wake.wait(locker, [this] { return m_stopping || m_drawingQueued; });
        if (m_stopping)
            break;
        locker.unlock();
        m_renderer->draw();
        locker.lock();
    }
    locker.unlock();
    m_renderer->release();
}

// Merges requests: if three frames arrive, the first being drawn when the other two come, the
// second sets the flag and the third returns here. One further drawing then shows the newest
// frame.
void VideoDisplayOpenGLWidgetImpl::scheduleDrawing()
{
    if (m_drawingQueued || m_stopping)
        return;
    m_drawingQueued = true;
    m_wake.notify_one();
}

void VideoDisplayOpenGLWidgetImpl::changed()
{
    // Counted while hidden too; showEvent() compares the counts to learn whether the last picture
    // is out of date.
    ++m_generation;
    if (m_shown)
        scheduleDrawing();
}

void VideoDisplayOpenGLWidgetImpl::updateTarget()
{
    m_devicePixelRatio = devicePixelRatioF();
    // toSize() rounds to the nearest pixel: 301x201 at ratio 1.5 is 451.5x301.5 and becomes
    // 452x302. draw() divides by the ratio again and gets back 301x201.
    m_targetSize = (QSizeF(size()) * m_devicePixelRatio).toSize();
}

void VideoDisplayOpenGLWidgetImpl::setBackgroundColor(const QColor& color)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_backgroundColor = color;
    changed();
}

QColor VideoDisplayOpenGLWidgetImpl::backgroundColor() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_backgroundColor;
}

QSize VideoDisplayOpenGLWidgetImpl::frameSize() const
{
    std::lock_guard<std::mutex> locker(m_frameMutex);
    return QSize(m_frameWidth, m_frameHeight);
}

int VideoDisplayOpenGLWidgetImpl::yRowLength() const
{
    std::lock_guard<std::mutex> locker(m_frameMutex);
    return m_yRowLength;
}

int VideoDisplayOpenGLWidgetImpl::uvRowLength() const
{
    std::lock_guard<std::mutex> locker(m_frameMutex);
    return m_uRowLength;
}

int VideoDisplayOpenGLWidgetImpl::planeAllocations() const
{
    std::lock_guard<std::mutex> locker(m_frameMutex);
    return m_planeAllocations;
}

int VideoDisplayOpenGLWidgetImpl::textureAllocations() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_textureAllocations;
}

// The lock covers the lookup only. The pointer stays valid until freePlanes() runs, on a frame of
// another size or on clearFrame(), and its contents change with each new frame. An index outside 0
// to 2 gives null.
const uint8_t* VideoDisplayOpenGLWidgetImpl::plane(int index) const
{
    std::lock_guard<std::mutex> locker(m_frameMutex);
    return (index >= 0 && index < 3) ? m_planes[index].get() : nullptr;
}

bool VideoDisplayOpenGLWidgetImpl::isValid() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_contextValid;
}

void VideoDisplayOpenGLWidgetImpl::freePlanes()
{
    for (auto& p : m_planes)
        p.reset();
    // Zero sizes go with null planes, so the next frame, whose size is at least 1x1, allocates
    // again.
    m_frameWidth = m_frameHeight = 0;
    m_yRowLength = m_uRowLength = m_vRowLength = 0;
}

void VideoDisplayOpenGLWidgetImpl::setFrame(const uint8_t* const planes[3], const int strides[3],
                                            int width, int height)
{
    {
        std::lock_guard<std::mutex> locker(m_frameMutex);
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        const int yLength = roundUp4(width);
        const int uvLength = roundUp4(chromaWidth);
        // Frames of an unchanged size reuse the buffers. Otherwise the old planes go first and the
        // new size is recorded after all three allocations, so a throwing allocation cannot leave
        // a size without its planes.
        if (width != m_frameWidth || height != m_frameHeight || !m_planes[0]) {
            freePlanes();
            // Zeroed because the copy below writes only the visible width, while takeFrame() later
            // reads the whole row with its padding. A 5 pixel row fills 5 of its 8 bytes.
            m_planes[0].reset(new uint8_t[size_t(yLength) * size_t(height)]());
            m_planes[1].reset(new uint8_t[size_t(uvLength) * size_t(chromaHeight)]());
            m_planes[2].reset(new uint8_t[size_t(uvLength) * size_t(chromaHeight)]());
            m_frameWidth = width;
            m_frameHeight = height;
            m_yRowLength = yLength;
            m_uRowLength = uvLength;
            m_vRowLength = uvLength;
            ++m_planeAllocations;
        }
        libyuv::CopyPlane(planes[0], strides[0], m_planes[0].get(), m_yRowLength, width, height);
        libyuv::CopyPlane(planes[1], strides[1], m_planes[1].get(), m_uRowLength, chromaWidth,
                          chromaHeight);
        libyuv::CopyPlane(planes[2], strides[2], m_planes[2].get(), m_vRowLength, chromaWidth,
                          chromaHeight);
        // Raised under the same lock as the pixels, so takeFrame() sees a count and the frame that
        // belongs to it together.
        ++m_frameGeneration;
    }
    // Taken only after the planes are stored and m_frameMutex is free: the drawing that changed()
    // wakes must find the new frame, and the two locks never nest.
    std::lock_guard<std::mutex> locker(m_mutex);
    changed();
}

void VideoDisplayOpenGLWidgetImpl::clearFrame()
{
    {
        std::lock_guard<std::mutex> locker(m_frameMutex);
        freePlanes();
        // Makes the count differ from what the renderer took. With the planes gone, takeFrame()
        // returns false and the next drawing is the plain background.
        ++m_frameGeneration;
    }
    std::lock_guard<std::mutex> locker(m_mutex);
    changed();
}

void VideoDisplayOpenGLWidgetImpl::refresh()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Compares with the count taken, not the one drawn, so a drawing under way already counts. A
    // hidden widget waits for showEvent().
    if (m_shown && m_takenGeneration != m_generation)
        scheduleDrawing();
}

QImage VideoDisplayOpenGLWidgetImpl::grabFramebuffer()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    updateTarget();
    const quint64 wanted = m_generation;
    // The picture already shows the latest change at the current size, so no drawing is needed.
    if (m_drawnGeneration == wanted && !m_picture.isNull() && m_picture.size() == m_targetSize)
        return m_picture;
    const quint64 draws = m_draws;
    // Called directly rather than through changed(), so a widget that is not shown is drawn as
    // well, and without counting a change.
    scheduleDrawing();
    // Needs a drawing that finished after this call, not just the right count: when only the size
    // differed, m_drawnGeneration already equals wanted. The wait releases m_mutex, which draw()
    // needs to deliver. On timeout the last picture is returned.
    if (!m_drawn.wait_for(locker, kGrabWait, [&] { return m_draws > draws && m_drawnGeneration >= wanted; }))
        VXLOG_WARNING("video display picture not drawn in time");
    return m_contextValid ? m_picture : QImage();
}

void VideoDisplayOpenGLWidgetImpl::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QImage picture;
    QColor background;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // QImage shares its pixels, so this is cheap under the lock. While the painter uses them,
        // render() finds the buffer shared and makes a new one rather than overwriting it.
        picture = m_picture;
        background = m_backgroundColor;
    }
    {
        QPainter painter(this);
        if (picture.isNull()) {
            painter.fillRect(rect(), background);
            return;
        }
        // While a new size is being drawn, the last picture stretched.
        if (picture.size() == m_targetSize)
            painter.drawImage(QPoint(0, 0), picture);
        else
            painter.drawImage(rect(), picture);
    }
    // Emitted after the painter's scope has closed, and not when only the background was filled.
    emit framePainted();
}

void VideoDisplayOpenGLWidgetImpl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    std::lock_guard<std::mutex> locker(m_mutex);
    updateTarget();
    changed();
}

void VideoDisplayOpenGLWidgetImpl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    std::lock_guard<std::mutex> locker(m_mutex);
    m_shown = true;
    updateTarget();
    // Catches up on what happened while hidden: with m_generation at 7 and m_drawnGeneration at 4,
    // a single drawing covers all three changes. With the count and the size unchanged, the old
    // picture is painted as it is.
    if (m_drawnGeneration != m_generation || m_picture.size() != m_targetSize)
        scheduleDrawing();
}

void VideoDisplayOpenGLWidgetImpl::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    std::lock_guard<std::mutex> locker(m_mutex);
    // From here changes are only counted. A drawing queued earlier still runs.
    m_shown = false;
}

} // namespace VX
