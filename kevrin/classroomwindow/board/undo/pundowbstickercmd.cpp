/*
 * Duplicates a sticker command and writes its record to a stream, leaving undo and redo to the
 * base classes.
 */
#include "kevrin/classroomwindow/board/undo/pundowbstickercmd.h"

#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

PUndoWbStickerCmd::PUndoWbStickerCmd(const VX::BoardStickerSyncEvent& record, CallbackObj* callback, QUndoCommand* parent)
    : PUndoWbObjectCmd(record, callback, parent)
{
}

PUndoWbCmd* PUndoWbStickerCmd::clone(bool isAdd) const
{
    auto* copy = new PUndoWbStickerCmd(m_record, callback());
    // Overrides the adding direction that construction sets.
    copy->setIsAdd(isAdd);
    return copy;
}

void PUndoWbStickerCmd::writeTo(QDataStream& stream) const { VX::BoardDataFile::writeSticker(stream, m_record); }
