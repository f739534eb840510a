#pragma once

#include <QFrame>
#include <QTimer>

class QLabel;

namespace VX {

class MMToolbarView;
class MovieLabel;

// A transparent layer over a playing picture: the status (pause icon, loading animation, end
// text) and the control strip along its bottom. It turns clicks into signals and takes the
// status, times and permissions from its owner; it plays nothing itself. Times in seconds.
class MMMaskLayer : public QFrame {
    Q_OBJECT
public:
    // Any number may come as a status and is kept: the type holds every int.
    enum PlayStatus : int { Playing = 0, Paused = 1, Loading = 2, Finished = 3 };
    Q_ENUM(PlayStatus)

    explicit MMMaskLayer(bool showLoopButtons, QWidget* parent = nullptr);

    void SetState(PlayStatus status);
    void setControlsEnabled(bool enabled);
    // Left alone while the slider is held.
    void setPosition(int seconds);
    void setDuration(int seconds);
    void setEndTip(const QString& text);
    void setLoopMode(bool loop);
    void setKeyTime(int seconds);
    // The label over the key-time mark; nothing without a mark.
    void createKeyTimeLabel();

    int position() const;
    PlayStatus status() const { return m_status; }
    bool controlsEnabled() const { return m_controlsEnabled; }
    MMToolbarView* toolbar() const { return m_toolbar; }
    QLabel* pauseIcon() const { return m_pauseIcon; }
    QLabel* endTip() const { return m_endTip; }
    QLabel* loadingBackground() const { return m_loadingBack; }
    MovieLabel* loadingAnimation() const { return m_loading; }
    QLabel* keyTimeLabel() const { return m_keyTimeLabel; }
    QTimer* hideTimer() { return &m_hideTimer; }

signals:
    void signal_play();
    void signal_pause();
    void signal_posChanged(int pos);
    void signal_loopClicked();
    void signal_notLoopClicked();
    void sigStageChanged(VX::MMMaskLayer::PlayStatus status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    PlayStatus m_status = Playing;
    bool m_controlsEnabled = true;
    MMToolbarView* m_toolbar = nullptr;
    QLabel* m_pauseIcon = nullptr;
    QLabel* m_endTip = nullptr;
    QLabel* m_loadingBack = nullptr;
    MovieLabel* m_loading = nullptr;
    QTimer m_hideTimer;
    QLabel* m_keyTimeLabel = nullptr;
};

} // namespace VX
