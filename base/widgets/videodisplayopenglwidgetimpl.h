#pragma once

#include <QColor>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>
#include <mutex>

class QOpenGLShader;
class QOpenGLShaderProgram;
class QOpenGLTexture;

namespace VX {

// Uploads the three planes as textures; conversion and corner rounding run in the shader.
class VideoDisplayOpenGLWidgetImpl : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit VideoDisplayOpenGLWidgetImpl(QWidget* parent = nullptr);
    ~VideoDisplayOpenGLWidgetImpl() override;

    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;
    // Copies the planes; the caller has validated them.
    void setFrame(const uint8_t* const planes[3], const int strides[3], int width, int height);
    void clearFrame();

    QSize frameSize() const;
    int yRowLength() const;
    int uvRowLength() const;
    int planeAllocations() const;
    // Times the textures' storage was specified (a new picture size or a new context).
    int textureAllocations() const;
    const uint8_t* plane(int index) const;

public slots:
    void releaseGLResources();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void freePlanes();

    QColor m_backgroundColor{0xff000000u};
    std::unique_ptr<uint8_t[]> m_planes[3];
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_yRowLength = 0;
    int m_uRowLength = 0;
    int m_vRowLength = 0;
    QOpenGLBuffer m_vertexBuffer;
    int m_samplerLocations[3] = {-1, -1, -1};
    GLuint m_textureIds[3] = {0, 0, 0};
    QOpenGLTexture* m_textures[3] = {nullptr, nullptr, nullptr};
    QSize m_textureSizes[3];
    QOpenGLShader* m_vertexShader = nullptr;
    QOpenGLShader* m_fragmentShader = nullptr;
    QOpenGLShaderProgram* m_program = nullptr;
    // A standard mutex, so the thread sanitizer sees the frames handed between threads.
    mutable std::mutex m_mutex;
    int m_planeAllocations = 0;
    int m_textureAllocations = 0;
};

} // namespace VX
