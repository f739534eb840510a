/*
 * Plays a Lottie animation inside a widget, in step with a shared renderer that supplies the
 * images. Loading takes size, frame range and rate from the JSON, registers the view and may start
 * the timer. A tick asks for a repaint once the current frame is ready; painting draws it and
 * moves on to the next, so frame number and loop count advance by painting. The tick after the
 * last loop stops the timer and reports the end.
 */
#include "lottieview.h"

#include "base/logfront.h"
#include "kevrin/common/batchrenderer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>

namespace VX {

LottieView::LottieView(const QString& fileName, int flags, QWidget* parent)
    : QWidget(parent)
    , m_frameTimer(new QTimer(this))
    , m_renderer(BatchRenderer::instance())
{
    m_frameTimer->setInterval(16);
    connect(m_frameTimer, &QTimer::timeout, this, &LottieView::render);
    // Flags go first because load reads them to choose the sizing and whether to start playing.
    setFlags(flags);
    load(fileName);
}

LottieView::LottieView(QWidget* parent)
    : QWidget(parent)
    , m_frameTimer(new QTimer(this))
    , m_renderer(BatchRenderer::instance())
{
    m_frameTimer->setInterval(16);
    connect(m_frameTimer, &QTimer::timeout, this, &LottieView::render);
}

LottieView::~LottieView()
{
    // Done while the members still exist, since the renderer reads the frame range and JSON
    // through this object.
    m_renderer->deregisterAnimator(this);
}

int LottieView::endFrame()
{
    return m_endFrame;
}

int LottieView::startFrame()
{
    return m_startFrame;
}

QByteArray LottieView::jsonSource()
{
    return m_json;
}

int LottieView::frameInterval() const
{
    return m_frameTimer->interval();
}

bool LottieView::isPlaying() const
{
    return m_frameTimer->isActive();
}

void LottieView::setLoops(int n)
{
    m_loops = n;
}

void LottieView::setFlags(int flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
    if ((m_flags & PlayOnce) && m_loops != 1)
        m_loops = 1;
}

void LottieView::load(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        VXLOG_WARNING("cannot open lottie file", fileName);
        return;
    }
    m_fileName = fileName;
    m_json = file.readAll();
    const QJsonDocument doc = QJsonDocument::fromJson(m_json);
    const QJsonObject root = doc.object();
    if (!doc.isEmpty() && !root.isEmpty()) {
        // Sizes past this are not animations of this program; keep them from sizing the widget.
        const int kMaxEdge = 8192;
        m_width = qBound(0, root.value(QStringLiteral("w")).toInt(), kMaxEdge);
        m_height = qBound(0, root.value(QStringLiteral("h")).toInt(), kMaxEdge);
        if (m_flags & NativeSize)
            setFixedSize(m_width, m_height);
        else
            resize(m_width, m_height);
        m_endFrame = root.value(QStringLiteral("op")).toInt();
        m_startFrame = root.value(QStringLiteral("ip")).toInt();
        // A frame outside the range is never scheduled for painting: start at "ip" then.
        if (m_currentFrame < m_startFrame || m_currentFrame > m_endFrame)
            m_currentFrame = m_startFrame;
        const int fr = root.value(QStringLiteral("fr")).toInt();
        // Whole milliseconds: 30 frames a second give 33, and a missing or non-positive rate falls
        // back to 16.
        m_frameTimer->setInterval(fr > 0 ? 1000 / fr : 1000 / 60);
    }
    m_renderer->registerAnimator(this);
    m_registered = true;
    if (m_flags & AutoPlay) {
        if (!m_frameTimer->isActive()) {
            m_renderer->gotoFrame(this, m_currentFrame);
            m_frameTimer->start();
        }
    }
}

void LottieView::render()
{
    // A frame not rendered yet yields a null image, so playback waits for it instead of skipping
    // it.
    if (m_startFrame <= m_currentFrame && m_currentFrame <= m_endFrame
        && !m_renderer->getFrame(this, m_currentFrame).isNull())
        update();
    // The default of -1 loops never equals the count, which then stays at 0, so playback is
    // endless; 0 loops end on the first tick.
    if (m_loopCount == m_loops) {
        m_frameTimer->stop();
        emit finished();
        if (m_flags & DeleteWhenFinished)
            deleteLater();
    }
}

void LottieView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    const QImage frame = m_renderer->getFrame(this, m_currentFrame);
    if (frame.isNull())
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The image is drawn in animation units, so 200 x 100 in a 400 x 200 widget paints at scale 2.
    // Zero sizes are kept out of the division.
    const bool scaled = !(m_flags & NativeSize) && m_width != 0 && m_height != 0;
    if (scaled)
        painter.scale(qreal(width()) / m_width, qreal(height()) / m_height);
    painter.drawImage(QRectF(0, 0, m_width, m_height), frame);
    painter.end();

    m_renderer->frameRendered(this, m_currentFrame);
    // Render the coming frames at the painted resolution, so scaling costs no sharpness.
    if (scaled)
        m_renderer->setFrameSize(this, size());

    ++m_currentFrame;
    // With frames 0 to 59 and two loops, painting 59 first gives count 1 and a wrap to 0. The
    // second time the count is 2, the frame stays at 60, and the next tick finishes.
    if (m_currentFrame < m_startFrame || m_currentFrame > m_endFrame) {
        if (m_loops > 0)
            ++m_loopCount;
        if (m_loops != m_loopCount) {
            if (m_currentFrame < m_startFrame)
                m_currentFrame = m_endFrame;
            else
                m_currentFrame = m_startFrame;
        }
    }
}

void LottieView::resumePlaying()
{
    if (m_frameTimer->isActive())
        return;
    m_renderer->gotoFrame(this, m_currentFrame);
    m_frameTimer->start();
}

void LottieView::pausePlaying()
{
    if (!m_frameTimer->isActive())
        return;
    m_frameTimer->stop();
    m_renderer->gotoFrame(this, m_currentFrame);
}

void LottieView::play()
{
    resumePlaying();
}

void LottieView::show()
{
    QWidget::show();
    resumePlaying();
}

// Covers showing through a parent or a plain QWidget pointer, where show() of this class is not
// called. When both run, the second resume finds the timer active and returns.
void LottieView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    resumePlaying();
}

void LottieView::pause()
{
    pausePlaying();
}

void LottieView::hide()
{
    QWidget::hide();
    pausePlaying();
}

void LottieView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    pausePlaying();
}

void LottieView::stop()
{
    m_frameTimer->stop();
    m_loopCount = 0;
    m_currentFrame = m_startFrame;
    m_renderer->gotoFrame(this, m_startFrame);
    // The timer is off, so this call requests the repaint of the start frame, if it is ready.
    render();
}

void LottieView::reset()
{
    m_loopCount = 0;
    m_currentFrame = m_startFrame;
    m_renderer->gotoFrame(this, m_startFrame);
}

} // namespace VX
