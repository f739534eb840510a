#pragma once

#include "kevrin/classroomwindow/board/undo/pundowbobjectcmd.h"

// A sticker placed on a board.
class PUndoWbStickerCmd : public PUndoWbObjectCmd<VX::BoardStickerSyncEvent> {
public:
    PUndoWbStickerCmd(const VX::BoardStickerSyncEvent& record, CallbackObj* callback, QUndoCommand* parent = nullptr);

    PUndoWbCmd* clone(bool isAdd) const override;
    // Item kind 3: the record's common fields, then its own.
    void writeTo(QDataStream& stream) const override;
};
