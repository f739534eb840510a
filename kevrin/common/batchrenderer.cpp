/*
 * Prepares animation frames ahead of time on one worker thread and hands them out as images. A
 * caller registers an animation, asks getFrame for a frame until it is there, then calls
 * frameRendered, which frees a slot and wakes the worker. The worker picks a job under m_mutex,
 * renders it unlocked, and stores the image only if the entry still wants it. The entries, their
 * buffered frames and the stop flags are shared by both sides under m_mutex, and generation
 * numbers tell a stale result from a current one.
 */
#include "batchrenderer.h"

#include "base/logfront.h"
#include "kevrin/common/ilottie.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <rlottie.h>

namespace VX {

namespace {
BatchRenderer* g_instance = nullptr;
QMutex g_instanceMutex;
} // namespace

BatchRenderer* BatchRenderer::instance()
{
    QMutexLocker locker(&g_instanceMutex);
    if (!g_instance) {
        g_instance = new BatchRenderer();
        // Qt runs post routines while the application object is being destroyed, so the thread is
        // joined before the process tears down.
        qAddPostRoutine(&BatchRenderer::shutdown);
    }
    return g_instance;
}

void BatchRenderer::shutdown()
{
    BatchRenderer* renderer = nullptr;
    {
        QMutexLocker locker(&g_instanceMutex);
        renderer = g_instance;
    }
    if (!renderer)
        return;
    {
        QMutexLocker locker(&renderer->m_mutex);
        renderer->m_stopping = true;
        renderer->m_shutDown = true;
        renderer->m_wake.wakeAll();
    }
    // The join needs m_mutex released: after a render, run() must take it again before it can see
    // m_stopping.
    renderer->wait();
    // The object stays: views that outlive the application may still deregister.
}

BatchRenderer::BatchRenderer() = default;

BatchRenderer::~BatchRenderer()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    wait();
}

void BatchRenderer::setFramesAhead(int count)
{
    QMutexLocker locker(&m_mutex);
    // With 0 every entry would count as full in takeJob and nothing would be rendered.
    m_framesAhead = qMax(1, count);
    m_wake.wakeAll();
}

void BatchRenderer::registerAnimator(ILottie* animator)
{
    if (!animator)
        return;
    Entry entry;
    entry.startFrame = animator->startFrame();
    entry.endFrame = animator->endFrame();
    entry.nextFrame = entry.startFrame;
    // The source is parsed before m_mutex is taken, so a long parse holds up neither getFrame nor
    // the worker.
    const QByteArray json = animator->jsonSource();
    // No model cache: a key would hand a later animation the parse of an earlier one.
    entry.animation = std::shared_ptr<rlottie::Animation>(
        rlottie::Animation::loadFromData(json.toStdString(), std::string(), std::string(), false)
            .release());
    // An animation that failed to parse is still entered: isRegistered reports true, takeJob
    // passes over it and getFrame returns null images.
    if (!entry.animation) {
        VXLOG_WARNING("lottie animation not parsed", json.size());
    } else {
        size_t w = 0;
        size_t h = 0;
        entry.animation->size(w, h);
        entry.size = QSize(int(w), int(h));
    }
    {
        QMutexLocker locker(&m_mutex);
        if (m_shutDown)
            return;
        // Generations are unique across entries, so a result for a view that went away never
        // lands in a new view made at the same address.
        entry.generation = ++m_generationCounter;
        // Registering the same animator again replaces its entry, buffered frames included.
        m_entries.insert(animator, entry);
        m_wake.wakeAll();
    }
    if (!isRunning())
        start();
}

void BatchRenderer::deregisterAnimator(ILottie* animator)
{
    QMutexLocker locker(&m_mutex);
    m_entries.remove(animator);
}

bool BatchRenderer::isRegistered(ILottie* animator)
{
    QMutexLocker locker(&m_mutex);
    return m_entries.contains(animator);
}

void BatchRenderer::gotoFrame(ILottie* animator, int frame)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(animator);
    if (it == m_entries.end())
        return;
    // Already aimed here with nothing buffered: keeping the generation lets a render of this frame
    // that is under way still land.
    if (it->nextFrame == frame && it->frames.isEmpty())
        return;
    it->frames.clear();
    it->nextFrame = frame;
    it->generation = ++m_generationCounter;
    m_wake.wakeAll();
}

QImage BatchRenderer::getFrame(ILottie* animator, int frame)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(animator);
    if (it == m_entries.end())
        return QImage();
    const QImage image = it->frames.value(frame);
    // Asked for a frame that is neither held nor coming next: prepare from there instead,
    // or a view that jumped (a wrap below the first frame) would wait forever.
    if (image.isNull() && it->nextFrame != frame) {
        // With 5 and 6 held and nextFrame at 7, asking for 3 drops both and restarts at 3, while
        // asking for 7 only returns null.
        it->frames.clear();
        it->nextFrame = frame;
        it->generation = ++m_generationCounter;
        m_wake.wakeAll();
    }
    return image;
}

void BatchRenderer::frameRendered(ILottie* animator, int frame)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(animator);
    if (it == m_entries.end())
        return;
    it->frames.remove(frame);
    m_wake.wakeAll();
}

void BatchRenderer::setFrameSize(ILottie* animator, const QSize& size)
{
    if (size.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    auto it = m_entries.find(animator);
    if (it == m_entries.end() || it->size == size)
        return;
    it->size = size;
    // Frames of the old size are of no use; prepare again from the oldest one held.
    if (!it->frames.isEmpty())
        it->nextFrame = it->frames.firstKey();
    it->frames.clear();
    // A render under way at the old size carries the old generation, so run() drops it.
    it->generation = ++m_generationCounter;
    m_wake.wakeAll();
}

void BatchRenderer::advance(Entry& entry)
{
    // With start 10 and end 12 the order is 10, 11, 12, 10.
    ++entry.nextFrame;
    if (entry.nextFrame > entry.endFrame || entry.nextFrame < entry.startFrame)
        entry.nextFrame = entry.startFrame;
}

// Call with m_mutex held. It fills the job from the first entry that has room and does not reserve
// the frame: nextFrame moves past it only once run() has stored the image.
bool BatchRenderer::takeJob(Job& job)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& entry = it.value();
        if (!entry.animation || entry.size.isEmpty() || entry.frames.size() >= m_framesAhead)
            continue;
        if (entry.endFrame < entry.startFrame)
            continue;
        // Skip frames already held (a wrap that came round to them).
        int guard = entry.endFrame - entry.startFrame + 1;
        // The guard allows one full round. Two frames, both held, with three wanted ahead would
        // otherwise loop forever.
        while (entry.frames.contains(entry.nextFrame) && guard-- > 0)
            advance(entry);
        if (entry.frames.contains(entry.nextFrame))
            continue;
        job.animator = it.key();
        job.animation = entry.animation;
        job.frame = entry.nextFrame;
        const int total = int(entry.animation->totalFrame());
        // Frames are counted from 0 for rlottie: start 10 and next 11 give 1, held within the
        // animation's total.
        job.relativeFrame = qBound(0, entry.nextFrame - entry.startFrame, qMax(0, total - 1));
        job.generation = entry.generation;
        job.size = entry.size;
        return true;
    }
    return false;
}

void BatchRenderer::run()
{
    QMutexLocker locker(&m_mutex);
    while (!m_stopping) {
        Job job;
        if (!takeJob(job)) {
            // Waiting releases m_mutex; after any wake-up the stop flag and all entries are looked
            // at afresh.
            m_wake.wait(&m_mutex);
            continue;
        }
        // The job's own shared_ptr keeps the animation alive if the view deregisters during the
        // render.
        locker.unlock();
        QImage image(job.size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels.
        image.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), size_t(image.width()),
                                 size_t(image.height()), size_t(image.bytesPerLine()));
        job.animation->renderSync(size_t(job.relativeFrame), surface, false);
        locker.relock();
        auto it = m_entries.find(job.animator);
        // The view may have gone, jumped or been resized while the lock was released.
        if (it == m_entries.end() || it->generation != job.generation || it->nextFrame != job.frame)
            continue;
        it->frames.insert(job.frame, image);
        advance(it.value());
    }
}

} // namespace VX
