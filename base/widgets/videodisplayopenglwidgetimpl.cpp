/*
 * Keeps a private copy of the latest YUV picture and draws it as three textures on one quad.
 * setFrame() copies the planes under the mutex, and paintGL() later uploads them under the same
 * mutex, so the two may run on different threads. setFrame() does not ask for a repaint;
 * clearFrame() does. The GL objects live from initializeGL() to releaseGLResources(), which runs
 * when the context ends or from the destructor and may be followed by another initializeGL() for a
 * new context.
 */
#include "videodisplayopenglwidgetimpl.h"

#include "base/logfront.h"

#include <QOpenGLContext>
#include <QOpenGLShader>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <libyuv/planar_functions.h>

namespace VX {

namespace {

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. OpenGL by default expects each uploaded
// row to start on a 4-byte boundary, so the plane copies use row lengths of this form. Meant for
// values that are not negative.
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

// At most the last matching corner counts, so its edge fall-off is worked out once per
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
    "    gl_FragColor = vec4(rgb, alpha);\n"
    "}\n";

// Four corner positions (x, y) come first, then their four texture coordinates in the same order.
// The bottom left corner (-1, -1) gets (0, 1) and the top left (-1, 1) gets (0, 0), because the
// first row uploaded is the top of the picture while OpenGL counts y upwards.
const GLfloat kVertices[16] = {
    -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f,
    0.0f,  1.0f,  0.0f,  0.0f, 1.0f, 0.0f, 1.0f, 1.0f,
};

} // namespace

VideoDisplayOpenGLWidgetImpl::VideoDisplayOpenGLWidgetImpl(QWidget* parent)
    : QOpenGLWidget(parent)
    , m_vertexBuffer(QOpenGLBuffer::VertexBuffer)
{
}

VideoDisplayOpenGLWidgetImpl::~VideoDisplayOpenGLWidgetImpl()
{
    // The base class ends the context after this part is gone: its end must not call back here.
    if (QOpenGLContext* ctx = context())
        disconnect(ctx, &QOpenGLContext::aboutToBeDestroyed, this,
                   &VideoDisplayOpenGLWidgetImpl::releaseGLResources);
    // Run here, while the widget and its context still exist, since freeing the GL objects needs
    // that context to be current.
    releaseGLResources();
}

void VideoDisplayOpenGLWidgetImpl::setBackgroundColor(const QColor& color)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_backgroundColor = color;
}

QColor VideoDisplayOpenGLWidgetImpl::backgroundColor() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_backgroundColor;
}

QSize VideoDisplayOpenGLWidgetImpl::frameSize() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return QSize(m_frameWidth, m_frameHeight);
}

int VideoDisplayOpenGLWidgetImpl::yRowLength() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_yRowLength;
}

int VideoDisplayOpenGLWidgetImpl::uvRowLength() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Stands for both chroma planes: setFrame() gives U and V the same row length.
    return m_uRowLength;
}

int VideoDisplayOpenGLWidgetImpl::planeAllocations() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_planeAllocations;
}

int VideoDisplayOpenGLWidgetImpl::textureAllocations() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_textureAllocations;
}

// Gives null for an index outside 0 to 2 or when no picture is held. The lock covers only the
// lookup: the pointer is good until the planes are freed or replaced, and a later setFrame() of
// the same size writes into the same memory.
const uint8_t* VideoDisplayOpenGLWidgetImpl::plane(int index) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return (index >= 0 && index < 3) ? m_planes[index].get() : nullptr;
}

// Takes no lock itself. Callers must hold m_mutex, which is not recursive, so locking again here
// would hang.
void VideoDisplayOpenGLWidgetImpl::freePlanes()
{
    for (auto& p : m_planes)
        p.reset();
    m_frameWidth = m_frameHeight = 0;
    m_yRowLength = m_uRowLength = m_vRowLength = 0;
}

void VideoDisplayOpenGLWidgetImpl::setFrame(const uint8_t* const planes[3], const int strides[3],
                                            int width, int height)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Chroma has half the resolution, rounded up so that an odd last column or row keeps its
    // sample. A 5x3 picture has 3x2 chroma planes, stored with row lengths of 8 for Y and 4 for U
    // and V.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const int yLength = roundUp4(width);
    const int uvLength = roundUp4(chromaWidth);
    if (width != m_frameWidth || height != m_frameHeight || !m_planes[0]) {
        freePlanes();
        // The closing () zeroes the memory, so the padding at the end of each row, which
        // CopyPlane() does not write, has a defined value.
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
}

void VideoDisplayOpenGLWidgetImpl::clearFrame()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        freePlanes();
    }
    // Called after the lock is released; the paint that follows takes it again, finds no planes
    // and fills the widget with the background colour.
    update();
}

// Qt calls this once for each new context, with that context current. It must therefore build
// everything from scratch, and the GL functions have to be resolved before the first gl call.
void VideoDisplayOpenGLWidgetImpl::initializeGL()
{
    initializeOpenGLFunctions();

    m_vertexBuffer.create();
    // The buffer has to stay bound until setAttributeBuffer() below, which records offsets into
    // whichever buffer is bound at that moment.
    m_vertexBuffer.bind();
    m_vertexBuffer.allocate(kVertices, sizeof(kVertices));

    m_vertexShader = new QOpenGLShader(QOpenGLShader::Vertex, this);
    m_vertexShader->compileSourceCode(kVertexShader);
    m_fragmentShader = new QOpenGLShader(QOpenGLShader::Fragment, this);
    m_fragmentShader->compileSourceCode(kFragmentShader);
    m_program = new QOpenGLShaderProgram(this);
    m_program->addShader(m_vertexShader);
    m_program->addShader(m_fragmentShader);
    // Attribute locations take effect only at link time, so they are set before link(). The
    // numbers 0 and 1 are used again below.
    m_program->bindAttributeLocation("vertexIn", 0);
    m_program->bindAttributeLocation("textureIn", 1);
    if (!m_program->link())
        VXLOG_WARNING("video shader program not linked", m_program->log());
    // paintGL() binds neither the program nor the vertex buffer again: it draws with the state
    // left in the context here.
    m_program->bind();

    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    m_program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 2 * sizeof(GLfloat));
    // The texture coordinates start after the eight position floats, which is 32 bytes into the
    // buffer.
    m_program->setAttributeBuffer(1, GL_FLOAT, 8 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));

    m_samplerLocations[0] = m_program->uniformLocation("tex0");
    m_samplerLocations[1] = m_program->uniformLocation("tex1");
    m_samplerLocations[2] = m_program->uniformLocation("tex2");

    for (int i = 0; i < 3; ++i) {
        // Only the texture names are made here; paintGL() gives them storage. The invalid QSize()
        // equals no real plane size, so the first paint in a new context takes the glTexImage2D()
        // path.
        m_textures[i] = new QOpenGLTexture(QOpenGLTexture::Target2D);
        m_textures[i]->create();
        m_textureIds[i] = m_textures[i]->textureId();
        m_textureSizes[i] = QSize();
    }

    // backgroundColor() locks the mutex itself, so this method must not hold it here.
    const QColor bg = backgroundColor();
    glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), float(bg.alphaF()));

    // The signal comes while the context can still be made current, which is the last chance to
    // free its objects. UniqueConnection keeps a repeated call from connecting the same context
    // twice.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
            &VideoDisplayOpenGLWidgetImpl::releaseGLResources, Qt::UniqueConnection);
}

void VideoDisplayOpenGLWidgetImpl::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h == 0 ? 1 : h);
}

void VideoDisplayOpenGLWidgetImpl::paintGL()
{
    // Held through the uploads, so setFrame() cannot replace or overwrite a plane while OpenGL
    // reads it.
    std::lock_guard<std::mutex> locker(m_mutex);
    // Without a picture the current background colour is read afresh, so a change made by
    // setBackgroundColor() shows at the next such paint.
    if (!m_planes[0] || !m_planes[1] || !m_planes[2] || !m_program) {
        const QColor bg = m_backgroundColor;
        glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), float(bg.alphaF()));
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT);

    // These must round as setFrame() does. OpenGL works out the row step from the width and its
    // 4-byte alignment: a chroma width of 427 is read in steps of 428, which is the row length the
    // planes were stored with.
    const int widths[3] = {m_frameWidth, (m_frameWidth + 1) / 2, (m_frameWidth + 1) / 2};
    const int heights[3] = {m_frameHeight, (m_frameHeight + 1) / 2, (m_frameHeight + 1) / 2};
    bool specified = false;
    for (int i = 0; i < 3; ++i) {
        // Plane i goes to texture unit i, which the sampler uniforms set after the loop rely on.
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_textureIds[i]);
        // The storage is made again only when the picture's size changes: a software
        // rasteriser allocates and clears it anew on every glTexImage2D call.
        const QSize planeSize(widths[i], heights[i]);
        if (m_textureSizes[i] != planeSize) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, widths[i], heights[i], 0, GL_RED, GL_UNSIGNED_BYTE,
                         m_planes[i].get());
            // The default minifying filter expects mipmaps, and without them the texture would
            // count as incomplete. Clamping keeps linear filtering at one edge from mixing in
            // samples from the opposite edge.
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
    // Counts once per paint, however many of the three textures got new storage.
    m_textureAllocations += specified ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        glUniform1i(m_samplerLocations[i], i);

    // At least 1, since both values are divisors below.
    const float w = float(qMax(1, width()));
    const float h = float(qMax(1, height()));
    // The corner radius of 6 pixels and a step of 1 pixel, in texture units: a 300x200 widget gets
    // (0.02, 0.03) for r_xy. The shader measures from the centre of the corner's arc, so at the
    // very tip e is 2 and alpha falls to 1/2^20, while inside the arc e is at most 1 and alpha
    // stays 1.
    m_program->setUniformValue("r_xy", 6.0f / w, 6.0f / h);
    m_program->setUniformValue("r_dxy", 1.0f / w, 1.0f / h);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// May run more than once: each pointer is cleared after its delete. The picture goes too, so the
// widget shows only the background until the next setFrame().
void VideoDisplayOpenGLWidgetImpl::releaseGLResources()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        freePlanes();
    }
    // Nothing was created, or all of it is already gone, so there is no need to make the context
    // current.
    if (!m_program && !m_vertexBuffer.isCreated() && !m_textures[0])
        return;
    makeCurrent();
    m_vertexBuffer.destroy();
    for (int i = 0; i < 3; ++i) {
        // Deleting the QOpenGLTexture also deletes the GL texture, so the cached id is only
        // zeroed.
        delete m_textures[i];
        m_textures[i] = nullptr;
        m_textureIds[i] = 0;
        m_textureSizes[i] = QSize();
    }
    if (m_program) {
        m_program->removeAllShaders();
        delete m_program;
        m_program = nullptr;
    }
    // The shaders and the program are also QObject children of this widget. Deleting them here
    // takes them off its child list and ends them while their context is current.
    delete m_vertexShader;
    m_vertexShader = nullptr;
    delete m_fragmentShader;
    m_fragmentShader = nullptr;
    doneCurrent();
}

} // namespace VX
