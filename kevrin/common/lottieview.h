/*
 * Declares a widget that is also the ILottie source its renderer reads from, with playback held in
 * a frame number, a loop count and a timer. A file is loaded only while constructing, so one view
 * stays with one animation; showing, hiding and the play, pause and stop slots then steer the
 * timer.
 */
#pragma once

#include "kevrin/common/ilottie.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class QTimer;

namespace VX {

class BatchRenderer;

// Plays one Lottie file: the renderer thread prepares the frames, a timer paints them.
class LottieView : public QWidget, public ILottie {
    Q_OBJECT
    Q_INTERFACES(VX::ILottie)
public:
    enum Flag {
        PlayOnce = 0x2,
        // Read by load alone, so setting it afterwards has no effect.
        AutoPlay = 0x4,
        NativeSize = 0x8,
        Flag10 = 0x10,
        Flag20 = 0x20,
        // Takes effect right after finished() is emitted, so owners must not keep a raw pointer
        // past that signal.
        DeleteWhenFinished = 0x40,
    };

    LottieView(const QString& fileName, int flags, QWidget* parent = nullptr);
    explicit LottieView(QWidget* parent = nullptr);
    ~LottieView() override;

    int endFrame() override;
    int startFrame() override;
    QByteArray jsonSource() override;

    void setLoops(int n);
    void setFlags(int flags);

    int loops() const { return m_loops; }
    int loopCount() const { return m_loopCount; }
    int flags() const { return m_flags; }
    int currentFrame() const { return m_currentFrame; }
    int animationWidth() const { return m_width; }
    int animationHeight() const { return m_height; }
    int frameInterval() const;
    bool isPlaying() const;
    QString fileName() const { return m_fileName; }

signals:
    void finished();

public slots:
    void show();
    void hide();
    void play();
    void stop();
    void pause();

private slots:
    void reset();
    void render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load(const QString& fileName);
    void resumePlaying();
    void pausePlaying();

    int m_width = 0;
    int m_height = 0;
    // -1 plays endlessly; PlayOnce turns it into 1.
    int m_loops = -1;
    int m_loopCount = 0;
    int m_endFrame = 0;
    int m_startFrame = 0;
    // One past m_endFrame after the last loop, until stop() or reset() puts it back.
    int m_currentFrame = 0;
    QString m_fileName;
    QByteArray m_json;
    int m_flags = 0;
    QTimer* m_frameTimer = nullptr;
    BatchRenderer* m_renderer = nullptr;
    bool m_registered = false;
};

} // namespace VX
