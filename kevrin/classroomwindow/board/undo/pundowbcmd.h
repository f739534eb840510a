#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUndoCommand>

class QDataStream;

namespace VX {
struct BoardSyncEvent;
struct GraphEvent;
} // namespace VX

// One undoable thing on a board: a stroke drawn, an object made, or either taken away.
// Undo and redo do not touch the scene themselves; they ask the callback (the board's
// event handler) to take the item off the board or bring it back, in the room as well.
class PUndoWbCmd : public QObject, public QUndoCommand {
    Q_OBJECT
public:
    enum ItemType {
        Stroke = 0,
        Object = 1,
    };

    // Names an undoable item and the direction of its command.
    struct ItemId {
        ItemId() = default;
        // A stroke: its unit id and writer, the unique id made from both (writer
        // zero-extended).
        ItemId(qint64 unitId, qint64 userId, ItemType type, bool isAdd);
        // By unique id; an object's is its 16-bit id, read unsigned.
        ItemId(qint64 uniqueId, ItemType type, bool isAdd);

        QString toString() const;
        bool operator<(const ItemId& other) const;
        bool operator==(const ItemId& other) const;
        bool operator!=(const ItemId& other) const { return !(*this == other); }

        qint64 unitId = 0;
        qint64 userId = 0;
        qint64 uniqueId = 0;
        ItemType type = Stroke;
        bool isAdd = true;
    };

    // What the commands call back into: the board's event handler.
    class CallbackObj {
    public:
        virtual ~CallbackObj() = default;
        // Takes the item off the board and tells the room: an object by its record, a
        // stroke by its erase record.
        virtual void doDeleteObj(VX::BoardSyncEvent* event, VX::GraphEvent* graphEvent) = 0;
        // Brings the item back and sends it: an object under a new object id, a stroke
        // under a new unit id, which comes back through newUnitId.
        virtual void doAddObj(VX::BoardSyncEvent* event, const QList<VX::GraphEvent*>& graphEvents,
                              const ItemId& itemId, qint64& newUnitId) = 0;
    };

    PUndoWbCmd(CallbackObj* callback, const ItemId& itemId, QUndoCommand* parent = nullptr);
    ~PUndoWbCmd() override;

    // A new command of the same kind, data and callback, not started, with this direction.
    virtual PUndoWbCmd* clone(bool isAdd) const = 0;
    // The item in the board data file's item layout.
    virtual void writeTo(QDataStream& stream) const = 0;
    virtual QString toString() const;
    // The object's record, or null for a stroke.
    virtual VX::BoardSyncEvent* syncEvent() = 0;
    virtual QList<VX::GraphEvent*> graphEvents();
    // The record that erases the item; null for objects.
    virtual VX::GraphEvent* getDelGraphEvent();

    ItemId getItemId() const { return m_itemId; }
    // Takes the new id; a command holding an object record writes the new object id into it.
    void setItemId(const ItemId& itemId);
    CallbackObj* callback() const { return m_callback; }
    void setIsAdd(bool isAdd) { m_itemId.isAdd = isAdd; }
    bool isStarted() const { return m_isStarted; }
    // Until then undo and redo do nothing, so the push itself changes nothing.
    void setStarted(bool started) { m_isStarted = started; }

    void undo() override;
    void redo() override;

private:
    void doCallback(bool add);

    ItemId m_itemId;
    CallbackObj* m_callback = nullptr;
    bool m_isStarted = false;
};
