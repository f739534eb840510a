#pragma once

#include "kevrin/classroomwindow/board/undo/pundowbobjectcmd.h"

// A text placed on a board.
class PUndoWbTextCmd : public PUndoWbObjectCmd<VX::BoardTextSyncEvent> {
public:
    PUndoWbTextCmd(const VX::BoardTextSyncEvent& record, CallbackObj* callback, QUndoCommand* parent = nullptr);

    PUndoWbCmd* clone(bool isAdd) const override;
    // Item kind 1: the record's common fields, then its own.
    void writeTo(QDataStream& stream) const override;
};
