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

class BoardLayer;
class BoardMediaObject;
class BoardPictureObject;
class BoardScene;
class BoardShapeObject;
class BoardStandardObject;
class BoardStickerObject;
class BoardTextObject;
class BoardView;

// The bridge between one board and the room: local strokes, erasures and pointer moves
// leave as ink records, objects as records in the room's key-value state, received records
// change the board, and every stroke and every text, shape and sticker becomes an undo
// command whose undo and redo act on the board and in the room alike. Made by the board
// view, which it belongs to. GUI thread only.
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

    // A media object's record with the key (0 complete state, 1 seek, 2 play state); sent
    // while media sync is on from the client of whoever may operate the object (its creator
    // or the teacher), never while a received record of that object is being applied.
    void sendAudioSyncEvent(int key, BoardMediaObject* object);
    void sendVideoSyncEvent(int key, BoardMediaObject* object);
    void sendPlayerSyncEvent(int key, BoardMediaObject* object);

    QUndoStack* undoStack() { return &m_undoStack; }
    BoardStandardObject* object(quint16 objectId) const;

private slots:
    void requestZOrder();
    void sendTextSyncEvent();
    void sendPictureSyncEvent();
    void sendShapeSyncEvent();
    void sendStickerSyncEvent();
    void onUndoRequested(bool on);

private:
    void onElementAdded(BoardStandardObject* element);
    void onElementRemoved(BoardStandardObject* element);
    void handleTextSyncEvent(const BoardTextSyncEvent& record);
    void handlePictureSyncEvent(const BoardPictureSyncEvent& record);
    void handleShapeSyncEvent(const BoardShapeSyncEvent& record);
    void handleStickerSyncEvent(const BoardStickerSyncEvent& record);
    void handleAudioSyncEvent(const BoardAudioSyncEvent& record);
    void handleVideoSyncEvent(const BoardVideoSyncEvent& record);
    void handlePlayerSyncEvent(const BoardPlayerSyncEvent& record);
    // The media object of the record's id, or a new one on the multimedia layer.
    template <typename T>
    T* mediaObjectForRecord(const BoardSyncEvent& record);
    // What every media record carries, from the object; false when it is not to be sent.
    bool fillMediaRecord(int key, BoardMediaObject* object, BoardMultimediaSyncEvent* record);
    void sendMediaRecord(int key, BoardMediaObject* object);
    // The fields every media record sets, in the order they apply.
    void applyMediaRecordHead(BoardMediaObject* object, const BoardMultimediaSyncEvent& record);
    void applyMediaRecordTail(BoardMediaObject* object, const BoardMultimediaSyncEvent& record);
    // The object of the record's id when it is of class T; else a new one from make, given
    // the record's id and creator and announced. Null for an id held by another kind.
    template <typename T, typename Make>
    T* objectForRecord(const BoardSyncEvent& record, Make make, bool* made);
    // Fills what every object record carries and stores it; false when nothing was sent.
    bool storeRecord(BoardStandardObject* object, BoardSyncEvent* record);
    // The creation command of a member's own text, shape or sticker, once.
    template <typename Cmd, typename Record>
    void addCreationCmd(const Record& record);
    // A position in layer units as the record's page and canvas point, and back.
    void toRecordPosition(const BoardStandardObject* object, const QPointF& layerPoint, qint16* page, qint32* x,
                          qint32* y) const;
    QPointF fromRecordPosition(const BoardLayer* layer, qint16 page, qint32 x, qint32 y) const;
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
    // The records of a local stroke under way, until it ends. A mouse stroke and a pen
    // stroke may be drawn at once, so each kind has its own; hover positions belong to none.
    struct StrokeRecords {
        PUndoWbCmd::ItemId id{0, 0, PUndoWbCmd::Stroke, true};
        QList<GraphRawWritingWriteEventV2> records;
    };
    StrokeRecords m_mouseStroke;
    StrokeRecords m_penStroke;
    QHash<quint16, QPointer<BoardStandardObject>> m_objects;
    // The media object a received record is being applied to: what it says came from the room.
    const BoardMediaObject* m_applyingMedia = nullptr;
    QUndoStack m_undoStack;
    QMap<PUndoWbCmd::ItemId, QPointer<PUndoWbCmd>> m_itemCmds;
};

} // namespace VX
