/*
 * Duplicates a shape command and writes its record to a stream; the base classes handle undo and
 * redo.
 */
#include "kevrin/classroomwindow/board/undo/pundowbshapecmd.h"

#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

PUndoWbShapeCmd::PUndoWbShapeCmd(const VX::BoardShapeSyncEvent& record, CallbackObj* callback, QUndoCommand* parent)
    : PUndoWbObjectCmd(record, callback, parent)
{
}

PUndoWbCmd* PUndoWbShapeCmd::clone(bool isAdd) const
{
    // The copy has no parent, so the caller owns it.
    auto* copy = new PUndoWbShapeCmd(m_record, callback());
    copy->setIsAdd(isAdd);
    return copy;
}

void PUndoWbShapeCmd::writeTo(QDataStream& stream) const { VX::BoardDataFile::writeShape(stream, m_record); }
