#pragma once

#include "kevrin/classroomwindow/board/undo/pundowbcmd.h"
#include "kevrin/room/basecmd.h"

// An object placed on a board: a copy of its record as first stored. Undo takes the
// object off the board and out of the room; redo stores the record again under a new id.
template <typename Record>
class PUndoWbObjectCmd : public PUndoWbCmd {
public:
    PUndoWbObjectCmd(const Record& record, CallbackObj* callback, QUndoCommand* parent = nullptr)
        : PUndoWbCmd(callback, ItemId(record.object_id, Object, true), parent), m_record(record)
    {
    }

    VX::BoardSyncEvent* syncEvent() override { return &m_record; }
    const Record& record() const { return m_record; }

protected:
    Record m_record;
};
