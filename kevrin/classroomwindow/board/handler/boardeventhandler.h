#pragma once

#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/manager/boardeventsender.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"
#include "kevrin/classroomwindow/board/undo/pundowbcmd.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QUndoStack>
#include <QWeakPointer>

namespace VX {

class BoardObject;
class BoardScene;
class BoardView;

// The bridge between one board and the room: local strokes, erasures and pointer moves
// leave as ink records, received records change the board, and every stroke becomes an
// undo command whose undo and redo act on the board and in the room alike. Made by the
// board view, which it belongs to. GUI thread only.
class BoardEventHandler : public BoardEventSender, public PUndoWbCmd::CallbackObj {
    Q_OBJECT
public:
    BoardEventHandler(BoardScene* scene, BoardView* view);
    ~BoardEventHandler() override;

    // Class-wide: media records are sent only while it is on (off while the room's whole
    // state is being applied).
    static void setMediaSyncEnabled(bool enabled);
    static bool isMediaSyncEnabled();

    void handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event);
    // A pointer or erase record, or a segment widened with its drawer (34 bytes);
    // unreadable records are dropped.
    void handleGraphEvent(const QByteArray& record);
    void handleWritingWriteEvent(const GraphWritingWriteEvent& event, bool realtime);
    // The segments of one stroke from the ink history; the local member's own become undoable.
    void handleWritingWriteEvents(const QList<GraphWritingWriteEvent>& events, bool realtime);

    void addUndoWbCmd(PUndoWbCmd* cmd, bool reverse);
    void updateIdMap(qint64 unitId, qint64 userId, qint64 newUnitId, PUndoWbCmd::ItemType type);
    void updateIdMap(qint64 objectId, qint64 newObjectId, PUndoWbCmd::ItemType type);

    void doDeleteObj(BoardSyncEvent* event, GraphEvent* graphEvent) override;
    void doAddObj(BoardSyncEvent* event, const QList<GraphEvent*>& graphEvents, const PUndoWbCmd::ItemId& itemId,
                  qint64& newUnitId) override;

    // The board data file. Loading reads and checks the whole file before it clears the
    // board; on failure the board and the room stay as they were. Saving replaces the old
    // file only once the new one is complete. False with a text for the member on failure.
    bool doLoadDataFromFile(const QString& filePath, QString* failure = nullptr);
    bool doSaveDataToFile(const QString& filePath, QString* failure = nullptr);

    QUndoStack* undoStack() { return &m_undoStack; }
    BoardObject* object(quint16 objectId) const;

private slots:
    void onUndoRequested(bool on);

private:
    void onElementAdded(BoardObject* element);
    void onElementRemoved(BoardObject* element);
    void onWritingWrited(const BoardWritingData& data);
    void onWritingErased(qlonglong uniqueId);
    void onWriteFinished(qlonglong uniqueId);
    void sendPointer(const GraphPointerEvent& record);
    void sendPointerMove(const QPointF& scenePoint);
    void sendErase(qint64 uniqueId);
    void applyErase(qint64 uniqueId);
    void applyPointer(const GraphPointerEvent& record);
    // Off the board without a word to the room or the undo history.
    bool removeObjectSilently(quint16 objectId);
    // Takes off the board everything its undo history holds, by that history.
    void clearByHistory();

    BoardView* m_view = nullptr;
    QPointer<BoardScene> m_scene;
    PUndoWbCmd::ItemId m_curPenWriateId{0, 0, PUndoWbCmd::Stroke, true};
    QList<GraphRawWritingWriteEventV2> m_curPenWriateEvents;
    QHash<quint16, QPointer<BoardObject>> m_objects;
    QUndoStack m_undoStack;
    QMap<PUndoWbCmd::ItemId, QPointer<PUndoWbCmd>> m_itemCmds;
};

} // namespace VX
