#pragma once

#include "kevrin/classroomwindow/board/undo/pundowbobjectcmd.h"

// A shape placed on a board.
class PUndoWbShapeCmd : public PUndoWbObjectCmd<VX::BoardShapeSyncEvent> {
public:
    PUndoWbShapeCmd(const VX::BoardShapeSyncEvent& record, CallbackObj* callback, QUndoCommand* parent = nullptr);

    PUndoWbCmd* clone(bool isAdd) const override;
    // Item kind 2: the record's common fields, then its own.
    void writeTo(QDataStream& stream) const override;
};
