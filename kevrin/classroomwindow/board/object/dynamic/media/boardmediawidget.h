#pragma once

#include <QGraphicsProxyWidget>

class QLabel;
class QSlider;

namespace VX {

// The controls of a media object on the board, embedded in the scene. Widgets only show what the
// object tells them and report clicks; all state lives in the object.
class BoardMediaWidget : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    explicit BoardMediaWidget(QGraphicsItem* parent = nullptr);

    virtual void setPosition(int seconds) = 0;
    virtual void setDuration(int seconds) = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual void setName(const QString& name) = 0;
    virtual void setFinished(bool finished) = 0;
    // The media could not be loaded or played: shown until it plays again. The card of a video
    // shows nothing here (its player window does).
    virtual void setLoadFailed(bool failed);
    bool isLoadFailed() const { return m_loadFailed; }

    // The text of the load-failure state.
    static QString loadFailedText();

    // "%02d:%02d" twice in the format, filled with minutes (not wrapped into hours) and seconds.
    static QString timeText(const char* format, int position, int duration);

signals:
    void playButtonClicked();
    void pauseButtonClicked();
    void progressSliderDragged(int value);

protected:
    // The slider value under x, for a click that jumps there.
    static int sliderValueAt(const QSlider* slider, int x);
    static void fillSlider(QSlider* slider, int position, int duration);

    bool m_loadFailed = false;
};

} // namespace VX
