#pragma once

#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

namespace VX {

class BoardMediaObject;
class BoardPlayerEngine;
class BoardScene;
class BoardVideoMediaObject;

// Holds the board's audio, video and player objects and drives their playback: one engine per media
// id, at most one playing at a time, the board's single player object, and the first-frame snapshot
// of a video the local member has just placed. Objects announce play, pause and seek by signals;
// engine position, duration and end flow back into them. A member's player follows the creator's
// live position reports when it is further off than kFollowToleranceMs.
class BoardMultimediaLayer : public BoardLayer {
    Q_OBJECT
public:
    // How far off the creator's position a member's player may run, and how much later than the
    // second it names a report is taken to arrive.
    static constexpr int kFollowToleranceMs = 300;
    static constexpr int kReportLeadMs = 100;
    // After a move, the reports of the next moment are left alone.
    static constexpr int kFollowPauseMs = 900;

    explicit BoardMultimediaLayer(BoardScene* scene);
    ~BoardMultimediaLayer() override;

    void suspend() override;
    void resume() override;

    BoardPlayerEngine* currentEngine() const { return m_currentEngine; }
    BoardPlayerEngine* engine(quint16 mediaId) const { return m_engines.value(mediaId); }
    int engineCount() const { return m_engines.size(); }
    BoardPlayerMediaObject* playerObject() const { return m_playerObject.data(); }
    // The board scene waits before it activates the layer; this adds to it (none by default).
    void setActivateDelay(int ms) { m_activateDelayMs = ms; }

public slots:
    void activate();
    void setReplayPaused(bool pause);

signals:
    void newMediaItem(QGraphicsItem* item);

public slots:
    void onNewMediaItem(QGraphicsItem* item);
    void onMediaObjectPlayed();
    void onMediaObjectPaused();
    void onMediaObjectSeeked();
    void onCreatorPositionReported(int seconds);
    void onMediaObjectDestroyed();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    BoardPlayerEngine* createPlayerEngine(BoardMediaObject* object);
    BoardPlayerMediaObject* createPlayerObject(BoardVideoMediaObject* video);
    void bindPlayerObject();
    void stopMediaObjects(quint16 mediaId);
    void makeSnapshot(BoardVideoMediaObject* video);
    QList<BoardMediaObject*> mediaObjects() const;

    bool m_suspended = false;
    BoardPlayerEngine* m_currentEngine = nullptr;
    QHash<quint16, BoardPlayerEngine*> m_engines;
    QPointer<BoardPlayerMediaObject> m_playerObject;
    // The engine-to-player connections of the last binding; a new binding replaces them.
    QList<QMetaObject::Connection> m_binding;
    int m_activateDelayMs = 0;
    QElapsedTimer m_lastFollow;
};

} // namespace VX
