#pragma once

#include <QObject>

namespace VX {

struct BoardSyncEvent;

// The sending half of a board: stamps the board's id on its ink records and hands them to
// the room's graph channel, and stores and deletes its object records in the room's
// key-value state.
class BoardEventSender : public QObject {
    Q_OBJECT
public:
    explicit BoardEventSender(QObject* parent = nullptr);

    quint16 boardId() const { return m_boardId; }
    void setBoardId(quint16 id) { m_boardId = id; }

    // The room key of a board object: its id read as unsigned 16 bits.
    static quint32 boardKey(qint16 objectId);

    // Writes the board id into bytes 2-3 of the record and sends it; flag asks the room to
    // keep it for members who join later. A null or headless record is ignored; without
    // a room nothing is sent.
    void sendGraphEvent(char* record, int length, bool flag);
    // Stamps the board id into the record's cw_id and stores it under the object's key;
    // the room wrapper's result.
    int kvSet(qint16 objectId, BoardSyncEvent* record);
    int kvDelete(qint16 objectId);

private:
    quint16 m_boardId = 0;
};

} // namespace VX
