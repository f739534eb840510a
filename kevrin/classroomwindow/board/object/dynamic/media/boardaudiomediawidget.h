/*
 * Declares the card that BoardAudioMediaObject shows on the board. State comes in through the
 * overridden setters and the user's actions leave through signals inherited from BoardMediaWidget.
 * The position and duration here are what the card displays, in seconds, and can differ from the
 * media object's during a drag or after the end.
 */
#pragma once

#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediawidget.h"

#include "kevrin/common/lottieview.h"

#include <QPointer>

class QFrame;
class QPushButton;

namespace VX {


// The audio player card: name, time, slider, play and pause buttons and a playing animation.
class BoardAudioMediaWidget : public BoardMediaWidget {
    Q_OBJECT
public:
    explicit BoardAudioMediaWidget(QGraphicsItem* parent = nullptr);

    void setPosition(int seconds) override;
    void setDuration(int seconds) override;
    void setLoop(bool loop) override;
    void setPlaying(bool playing) override;
    void setName(const QString& name) override;
    void setFinished(bool finished) override;
    // The time label says so, the card stands stopped.
    void setLoadFailed(bool failed) override;

    // Reads the failure flag, position and duration, so it has to be called after any of them
    // changes.
    void updateTimeLabel();
    void updateSlider();

    // Follows the handle during a drag.
    int position() const { return m_position; }
    int duration() const { return m_duration; }
    LottieView* animation() const { return m_animation; }

public slots:
    void onTimeSliderMoved();
    void onTimeSliderReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deleteAnimation();

    int m_position = 0;
    int m_duration = 0;
    // Qt parent of the labels, the slider, the buttons and the animation, which are destroyed with
    // it.
    QFrame* m_frame = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    // Set only while playing, and null again by itself if the frame destroys the animation first.
    QPointer<LottieView> m_animation;
};

} // namespace VX
