#pragma once

#include <QHash>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <QWaitCondition>

#include <memory>

namespace rlottie {
class Animation;
}

namespace VX {

class ILottie;

// One thread for the whole process that renders the frames of every registered animation
// ahead of time with rlottie. It always runs forwards and wraps from the last frame to the first.
class BatchRenderer : public QThread {
    Q_OBJECT
public:
    static BatchRenderer* instance();
    // Stops and joins the thread; runs by itself when the application object goes.
    static void shutdown();

    void registerAnimator(ILottie* animator);
    void deregisterAnimator(ILottie* animator);
    void gotoFrame(ILottie* animator, int frame);
    // A null image while the frame is not prepared yet.
    QImage getFrame(ILottie* animator, int frame);
    void frameRendered(ILottie* animator, int frame);

    // Pixel size the frames of an animation are rendered at; its own w x h until set.
    void setFrameSize(ILottie* animator, const QSize& size);
    bool isRegistered(ILottie* animator);

    // How many frames each animation keeps prepared ahead.
    void setFramesAhead(int count);

protected:
    void run() override;

private:
    BatchRenderer();
    ~BatchRenderer() override;

    struct Entry {
        std::shared_ptr<rlottie::Animation> animation;
        int startFrame = 0;
        int endFrame = 0;
        int nextFrame = 0;
        quint64 generation = 0;
        QSize size;
        QMap<int, QImage> frames;
    };
    struct Job {
        ILottie* animator = nullptr;
        std::shared_ptr<rlottie::Animation> animation;
        int frame = 0;
        int relativeFrame = 0;
        quint64 generation = 0;
        QSize size;
    };

    bool takeJob(Job& job);
    static void advance(Entry& entry);

    QMutex m_mutex;
    QWaitCondition m_wake;
    QHash<ILottie*, Entry> m_entries;
    int m_framesAhead = 2;
    quint64 m_generationCounter = 0;
    bool m_stopping = false;
    bool m_shutDown = false;
};

} // namespace VX
