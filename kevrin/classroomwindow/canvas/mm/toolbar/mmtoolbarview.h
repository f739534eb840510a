#pragma once

#include <QFrame>
#include <QPoint>
#include <QSize>

class QLabel;
class QPushButton;

namespace VX {

class MMToolbarSlider;

// The control strip of a playing picture: play and pause, the seek slider, optional loop
// buttons, the elapsed and total times and an optional key-time mark. Times are in seconds.
class MMToolbarView : public QFrame {
    Q_OBJECT
public:
    explicit MMToolbarView(bool showLoopButtons, QWidget* parent = nullptr);

    // "hh:mm:ss", and for the drag tip "mm:ss" below an hour.
    static QString timeText(int seconds);
    static QString tipText(int seconds);

    // 1 playing, 2 paused, 0 at the end.
    void setPlayState(int state);
    // Ignored below 1 and at or past the end.
    void setKeyTime(int seconds);
    void setPosition(int seconds);
    void setDuration(int seconds);
    void setLoopMode(bool loop);
    void setControlsEnabled(bool enabled);

    int keyTime() const { return m_keyTime; }
    QLabel* keyTimeMark() const { return m_keyTimeMark; }
    // In the coordinates of the strip's parent; (0, 0) without a mark.
    QPoint keyTimeMarkPos() const;
    QSize keyTimeMarkSize() const { return QSize(4, 14); }
    bool isDragging() const { return m_dragging; }
    bool hasLoopButtons() const { return m_showLoopButtons; }
    MMToolbarSlider* slider() const { return m_slider; }
    QPushButton* playButton() const { return m_playButton; }
    QPushButton* pauseButton() const { return m_pauseButton; }
    QPushButton* loopButton() const { return m_loopButton; }
    QPushButton* notLoopButton() const { return m_notLoopButton; }
    QLabel* positionLabel() const { return m_positionLabel; }
    QLabel* durationLabel() const { return m_durationLabel; }

signals:
    void playButtonClicked();
    void pauseButtonClicked();
    void sliderPosChanged(int position);
    void loopBtnClicked();
    void notLoopBtnClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startDragging();
    // One report per release, whichever of the slider's two release signals comes first.
    void finishDragging();
    void showMoveTip(int seconds);
    void placeKeyTimeMark();

    bool m_dragging = false;
    const bool m_showLoopButtons;
    MMToolbarSlider* m_slider = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_loopButton = nullptr;
    QPushButton* m_notLoopButton = nullptr;
    QLabel* m_durationLabel = nullptr;
    QLabel* m_positionLabel = nullptr;
    QLabel* m_keyTimeMark = nullptr;
    int m_keyTime = -1;
};

} // namespace VX
