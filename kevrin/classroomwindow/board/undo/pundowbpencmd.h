#pragma once

#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/classroomwindow/board/undo/pundowbcmd.h"

#include <QList>

// A stroke: the segment records sent for it, in drawing order. Undo erases it by its
// unique id; redo draws and sends the records again under a new unit id.
class PUndoWbPenCmd : public PUndoWbCmd {
    Q_OBJECT
public:
    PUndoWbPenCmd(qint64 unitId, qint64 userId, const QList<VX::GraphRawWritingWriteEventV2>& events,
                  CallbackObj* callback, QUndoCommand* parent = nullptr);

    PUndoWbCmd* clone(bool isAdd) const override;
    // Item kind 0: the record count, then each record field by field.
    void writeTo(QDataStream& stream) const override;
    VX::BoardSyncEvent* syncEvent() override { return nullptr; }
    QList<VX::GraphEvent*> graphEvents() override;
    // The stroke's erase record, naming the stroke as it is now on the board.
    VX::GraphEvent* getDelGraphEvent() override;

    const QList<VX::GraphRawWritingWriteEventV2>& events() const { return m_events; }

private:
    QList<VX::GraphRawWritingWriteEventV2> m_events;
    VX::GraphWritingEraseEvent m_eraseEvent;
};
