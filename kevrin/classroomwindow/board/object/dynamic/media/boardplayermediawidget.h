#pragma once

#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediawidget.h"

#include <QPointF>

class QFrame;
class QPushButton;

namespace VX {

// The overlay of the player window: name, time, slider, close, maximise and restore buttons and the
// end-of-playback panels. It starts without controls; the player object builds the full ones for
// whoever may operate it and the viewer ones for the others.
class BoardPlayerMediaWidget : public BoardMediaWidget {
    Q_OBJECT
public:
    explicit BoardPlayerMediaWidget(QGraphicsItem* parent = nullptr);

    void setPosition(int seconds) override;
    void setDuration(int seconds) override;
    void setLoop(bool loop) override;
    void setPlaying(bool playing) override;
    void setName(const QString& name) override;
    void setFinished(bool finished) override;
    void setLoadFailed(bool failed) override;

    void updateTimeLabel();
    void updateSlider();
    void showOperableControls();
    void showViewerControls();
    void setMaximizedButtons(bool maximized);

    int position() const { return m_position; }
    // Null until built; see the object names for the rest.
    QFrame* replayFrame() const { return m_replayFrame; }
    QFrame* finishFrame() const { return m_finishFrame; }
    QSlider* timeSlider() const { return m_timeSlider; }

signals:
    void closeButtonClicked();
    void replyButtonClicked();
    void enterMaxButtonClicked();
    void leaveMaxButtonClicked();

public slots:
    void onTimeSliderMoved();
    void onTimeSliderReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Clicks on the video (the parent item) toggle playback.
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    QFrame* makePlayerFrame();
    // Puts the frame in the proxy and deletes the one it replaces with every control on it.
    void replacePlayerFrame(QFrame* frame);
    void layoutControls(const QSize& size);
    // The text of the end panels: finished or failed.
    void showEndText(const QString& text);

    int m_position = 0;
    int m_duration = 0;
    QFrame* m_playerFrame = nullptr;
    QFrame* m_topFrame = nullptr;
    QFrame* m_bottomFrame = nullptr;
    QFrame* m_replayFrame = nullptr;
    QFrame* m_finishFrame = nullptr;
    QLabel* m_finishLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_replayLabel = nullptr;
    QSlider* m_timeSlider = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_replayButton = nullptr;
    QPushButton* m_enterMaxButton = nullptr;
    QPushButton* m_leaveMaxButton = nullptr;
    QPointF m_pressPos;
};

} // namespace VX
