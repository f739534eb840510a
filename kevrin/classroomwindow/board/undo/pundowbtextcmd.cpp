/*
 * Duplicates a text command and writes its record to a stream, while the base classes run undo and
 * redo.
 */
#include "kevrin/classroomwindow/board/undo/pundowbtextcmd.h"

#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

PUndoWbTextCmd::PUndoWbTextCmd(const VX::BoardTextSyncEvent& record, CallbackObj* callback, QUndoCommand* parent)
    : PUndoWbObjectCmd(record, callback, parent)
{
}

PUndoWbCmd* PUndoWbTextCmd::clone(bool isAdd) const
{
    auto* copy = new PUndoWbTextCmd(m_record, callback());
    // Needed because a new command starts out as adding.
    copy->setIsAdd(isAdd);
    return copy;
}

void PUndoWbTextCmd::writeTo(QDataStream& stream) const { VX::BoardDataFile::writeText(stream, m_record); }
