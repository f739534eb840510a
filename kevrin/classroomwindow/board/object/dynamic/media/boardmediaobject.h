#pragma once

#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

#include <QColor>
#include <QPointF>
#include <QString>

namespace VX {

class BoardMediaWidget;

// A board object that carries media: audio, video and the player window. It holds the state every
// member shares (position and duration in seconds, loop and playing flags, name, URL), shows it
// through its control widget and turns clicks into state changes and signals. It never drives an
// engine: the multimedia layer listens to played, paused and seeked. A position of -1 means the
// media played to its end; the next play starts again at 0.
class BoardMediaObject : public BoardStandardObject {
    Q_OBJECT
public:
    // Takes the widget, made beforehand without a parent, as its child item.
    BoardMediaObject(bool lazy, BoardLayer* layer, BoardMediaWidget* widget);
    ~BoardMediaObject() override;

    // The id of the media this object shows; keys the layer's engines.
    virtual quint16 mediaId() const = 0;

    // -2 changes nothing, -1 shows the finished state.
    void setPlayPosition(int seconds);
    void setDuration(int seconds);
    void setLoop(bool loop);
    void setPlaying(bool playing);
    void setName(const QString& name);
    // Only http(s) URLs; anything else is refused with a log line.
    void setPath(const QString& path);
    // Leaves the playing state, as when other media start.
    void stopPlaying();
    void setReplayPaused(bool pause);

    QString getPath() const { return m_path; }
    QString name() const { return m_name; }
    int playPosition() const { return m_position; }
    int duration() const { return m_duration; }
    bool isLoop() const { return m_loop; }
    bool isPlaying() const { return m_playing; }
    bool isAutoPaused() const { return m_autoPaused; }
    BoardMediaWidget* widget() const { return m_widget; }

    void paintObject(QPainter* painter) override;
    void leaveViewport() override;
    void enterViewport() override;
    void onPositionChanged(const QPointF& position) override;

    // A blur of 0 sets no shadow.
    void setShadow(const QColor& colour, const QPointF& offset, qreal blur);

signals:
    void played();
    void paused();
    void seeked();
    void changed();
    // The creator's player, playing, entered this second (a live report of another member's):
    // the object's position is left alone, a player here may follow it.
    void creatorPositionReported(int seconds);

public slots:
    void onPlayButtonClicked();
    void onPauseButtonClicked();
    void onProgressSliderDragged(int value);
    // From the engine of this object's media.
    void onEnginePositionChanged(int seconds);
    void onEngineFinished();
    // The media could not be loaded here: shown on this member's controls only, the shared
    // position is left alone.
    void onEngineLoadFailed();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // A video stays in the playing state at its end, hidden behind its player.
    virtual bool keepsPlayingAtEnd() const { return false; }

private:
    // A new position: stored, sent by the creator, seeked to elsewhere.
    void movePosition(int seconds);

    int m_position = 0;
    int m_duration = 0;
    bool m_loop = false;
    bool m_playing = false;
    QString m_name;
    QString m_path;
    bool m_autoPaused = false;
    bool m_replayWasPlaying = false;
    BoardMediaWidget* m_widget = nullptr;
};

// Audio and video: a fixed card whose size is its widget's.
class BoardAVMediaObject : public BoardMediaObject {
    Q_OBJECT
public:
    BoardAVMediaObject(bool lazy, BoardLayer* layer, BoardMediaWidget* widget);

    quint16 mediaId() const override { return getObjectId(); }
    QRectF objectRect() const override;
    BoardBoundingBox* createBoundingBox() override;

private:
    BoardMediaWidget* m_geometryWidget = nullptr;
};

} // namespace VX
