/*
 * Holds the shared half of the undo commands: an item's identity and order, and the routing of
 * undo and redo to the callback. Both directions end in doCallback, which passes on the records
 * that the subclass supplies through its virtual methods. Bringing a stroke back can change its
 * id, and the command keeps the new one for the next undo.
 */
#include "kevrin/classroomwindow/board/undo/pundowbcmd.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/room/basecmd.h"

#include <tuple>

// The casts narrow the ids to 32 bits for the unique id only; unitId and userId keep their full
// values.
PUndoWbCmd::ItemId::ItemId(qint64 unit, qint64 user, ItemType itemType, bool add)
    : unitId(unit),
      userId(user),
      uniqueId(VX::strokeUniqueId(qint32(unit), quint32(user))),
      type(itemType),
      isAdd(add)
{
}

// The 16-bit cast makes signed and unsigned readings of an object id agree: -1 and 65535 both
// become 65535. unitId and userId stay 0.
PUndoWbCmd::ItemId::ItemId(qint64 unique, ItemType itemType, bool add)
    : uniqueId(itemType == Object ? qint64(quint16(unique)) : unique), type(itemType), isAdd(add)
{
}

QString PUndoWbCmd::ItemId::toString() const
{
    return QStringLiteral("unitId=%1,userId=%2,uniqueId=%3,type=%4,isAdd=%5")
        .arg(unitId)
        .arg(userId)
        .arg(uniqueId)
        .arg(int(type))
        .arg(VX::logValueToString(isAdd));
}

// unitId and userId take no part here or in operator==, so both agree on which ids are equal.
bool PUndoWbCmd::ItemId::operator<(const ItemId& other) const
{
    // An adding command sorts before the removing one of the same item.
    return std::make_tuple(uniqueId, int(type), !isAdd) < std::make_tuple(other.uniqueId, int(other.type), !other.isAdd);
}

bool PUndoWbCmd::ItemId::operator==(const ItemId& other) const
{
    return uniqueId == other.uniqueId && type == other.type && isAdd == other.isAdd;
}

PUndoWbCmd::PUndoWbCmd(CallbackObj* callback, const ItemId& itemId, QUndoCommand* parent)
    : QUndoCommand(parent), m_itemId(itemId), m_callback(callback)
{
    // Subclass parts do not exist yet at this point, so the call names the base version
    // explicitly.
    const QString text = PUndoWbCmd::toString();
    VXLOG_INFO("", text);
}

PUndoWbCmd::~PUndoWbCmd() = default;

QString PUndoWbCmd::toString() const
{
    return QStringLiteral("m_itemId=%1,m_isStarted=%2,m_callback=0x%3")
        .arg(m_itemId.toString(), VX::logValueToString(m_isStarted))
        .arg(reinterpret_cast<quintptr>(m_callback), 0, 16);
}

QList<VX::GraphEvent*> PUndoWbCmd::graphEvents() { return {}; }

VX::GraphEvent* PUndoWbCmd::getDelGraphEvent() { return nullptr; }

void PUndoWbCmd::setItemId(const ItemId& itemId)
{
    VXLOG_INFO(QStringLiteral("m_itemId=%1,itemId=%2").arg(m_itemId.toString(), itemId.toString()));
    m_itemId = itemId;
    // Strokes have no record and skip this. The field is signed, so object id 40000 is stored as
    // -25536 and read back through quint16.
    if (VX::BoardSyncEvent* event = syncEvent()) {
        const quint16 newObjectId = quint16(itemId.uniqueId);
        VXLOG_INFO(QStringLiteral("event->objectId=%1,newObjectId=%2").arg(quint16(event->object_id)).arg(newObjectId));
        event->object_id = qint16(newObjectId);
    }
}

void PUndoWbCmd::undo()
{
    const QString text = toString();
    VXLOG_INFO("", text);
    // Undo reverses the command's direction: an adding command deletes, a removing one brings the
    // item back.
    if (m_callback && m_isStarted)
        doCallback(!m_itemId.isAdd);
}

void PUndoWbCmd::redo()
{
    const QString text = toString();
    VXLOG_INFO("", text);
    // QUndoStack::push calls redo at once, which is why the started flag is tested here too.
    if (m_callback && m_isStarted)
        doCallback(m_itemId.isAdd);
}

void PUndoWbCmd::doCallback(bool add)
{
    VXLOG_INFO(QStringLiteral("getItemId()=%1,isAdd=%2").arg(m_itemId.toString(), VX::logValueToString(add)));
    if (!add) {
        m_callback->doDeleteObj(syncEvent(), getDelGraphEvent());
        return;
    }
    // Starts as the present id, so a handler that leaves it alone signals no change. Otherwise the
    // whole ItemId is rebuilt, because uniqueId derives from the unit id.
    qint64 newUnitId = m_itemId.unitId;
    m_callback->doAddObj(syncEvent(), graphEvents(), m_itemId, newUnitId);
    // A command the handler's id map does not hold follows its stroke by itself.
    if (m_itemId.type == Stroke && m_itemId.unitId != newUnitId)
        m_itemId = ItemId(newUnitId, m_itemId.userId, m_itemId.type, m_itemId.isAdd);
}
