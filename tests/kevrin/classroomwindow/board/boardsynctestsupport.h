#pragma once

// Shared by the board sync tests: one board of a class in our in-process room, with the
// local client entered through the room wrapper and a driven member whose received
// traffic is what the board sent, compared as bytes.

#include "boardtestsupport.h"
#include "logcapture.h"
#include "modeltestsupport.h"

#include "base/logfront.h"

#include "kevrin/classroomwindow/board/boardwritinglayer.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>

namespace BoardSyncTest {

constexpr uint kLocal = 100;
constexpr uint kPeer = 200;
constexpr qint16 kBoard = 3;

inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// A segment of the local member's (or another's) stroke, in scene pixels.
inline BoardWritingData segment(QPointF from, QPointF to, qint32 unitId, quint32 userId = kLocal,
                                quint8 flags = BoardWritingData::Smooth, double width = 4)
{
    return BoardTest::segmentOf(from, to, unitId, userId, flags, width);
}

// Process-wide, once per test: the log captured, the room wrapper, the model and the
// signed-in local member.
inline bool startSyncTest()
{
    VX::setLogSink(VX::Test::LogCapture::sink);
    VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
    if (!VX::UserConfig::GetInstance() && !VX::UserConfig::CreateInstance(QStringLiteral("board-sync-user")))
        return false;
    VX::UserConfig::GetInstance()->SetUid(kLocal);
    return ModelTest::startModel();
}

inline void stopSyncTest()
{
    ModelTest::stopModel();
    VX::setLogSink(nullptr);
}

// One class with the local client as teacher, the driven peer as student, and one plain
// board of 1920 x 1080 pixels on a canvas of that size.
class BoardClass {
public:
    // The board's own indicators, or stand-ins that record what they are told; the board's
    // own writing layer, or a stand-in that draws what it is given.
    explicit BoardClass(bool standInIndicators = true, bool standInWriting = true)
        : m_seam(standInIndicators, standInWriting)
    {
    }
    ~BoardClass()
    {
        for (const QMetaObject::Connection& connection : qAsConst(m_glue))
            QObject::disconnect(connection);
    }

    bool start(quint16 boardId = kBoard, uint identity = OrvixSdk::IDENTITY_TEACHER)
    {
        VX::BoardGlobalData::getInstance()->reset();
        VX::BoardViewManager::getInstance()->clear();
        VX::setCanvasPixelSize(1920, 1080);
        if (!m_room.enter(kLocal, identity) || !m_room.join(kPeer, OrvixSdk::IDENTITY_STUDENT))
            return false;
        replaceView(boardId);
        return m_view->boardScene()->writingLayer() != nullptr;
    }

    ModelTest::Classroom& room() { return m_room; }
    VX::PlainBoardView& view() { return *m_view; }
    VX::BoardEventHandler& handler() { return *m_view->eventHandler(); }
    BoardTest::StandInLayer& writing() { return *BoardTest::standIn(m_view->boardScene()->writingLayer()); }
    // The board's own writing layer; null while a stand-in takes its place.
    VX::BoardWritingLayer* writingLayer() const
    {
        return qobject_cast<VX::BoardWritingLayer*>(m_view->boardScene()->writingLayer());
    }
    void resetView() { m_view.reset(); }

    // What the classroom window does with room ink: live records widened with their
    // sender, the history on entry, each to the board view manager.
    void glueInk()
    {
        VX::ZoneFrameWrapper* wrapper = VX::ZoneFrameWrapper::getInstance();
        m_glue << QObject::connect(wrapper, &VX::ZoneFrameWrapper::signal_on_graph_data, wrapper, [](uint uid, QByteArray data) {
            const QByteArray record = VX::widenReceivedGraphRecord(uid, data);
            if (!record.isEmpty())
                VX::BoardViewManager::getInstance()->handleGraphEvent(record);
        });
        m_glue << QObject::connect(wrapper, &VX::ZoneFrameWrapper::signal_on_graph_sync_data, wrapper,
                                   [](QMultiMap<qint32, QByteArray> history) {
                                       VX::BoardViewManager::getInstance()->synchronizeGraphEvent(history);
                                   });
    }

    // What the classroom window does with granted stacking values (ids of kind 1).
    void glueStackingValues()
    {
        m_glue << QObject::connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_atomic_id_notify,
                                   VX::ZoneFrameWrapper::getInstance(),
                                   [](uint type, uint base, uint) {
                                       if (type != OrvixSdk::ATOMIC_ID_OBJECT_BLOCK)
                                           VX::BoardGlobalData::getInstance()->applyZOrder(int(base));
                                   });
    }

    // The object records the peer saw stored, parsed, with their keys; deletions as keys
    // with no record.
    QList<QPair<quint32, std::shared_ptr<VX::BoardSyncEvent>>> records()
    {
        QList<QPair<quint32, std::shared_ptr<VX::BoardSyncEvent>>> records;
        for (const OrvixSdk::RoomEvent& event : peerEvents(OrvixSdk::RoomEventKind::KVOp)) {
            std::shared_ptr<VX::BoardSyncEvent> record;
            if (event.a == OrvixSdk::KV_OPERATION_SET)
                record = std::dynamic_pointer_cast<VX::BoardSyncEvent>(
                    VX::parseSyncCmd(QByteArray::fromStdString(event.bytes)));
            records.append(qMakePair(quint32(event.b), record));
        }
        return records;
    }

    // The local client leaves the room and enters again, as a member who joins late.
    bool reenter()
    {
        VX::ZoneFrameWrapper* wrapper = VX::ZoneFrameWrapper::getInstance();
        if (wrapper->LeaveRoom() != 0)
            return false;
        ModelTest::settle();
        OrvixSdk::RoomParam param;
        param.uid = kLocal;
        param.room_id = ModelTest::Classroom::kRoomId;
        param.course_id = "course-1";
        param.nick_name = "local";
        if (wrapper->EnterRoom(param) != 0)
            return false;
        ModelTest::settle();
        return true;
    }
    // A fresh board view in place of the first.
    void replaceView(quint16 boardId = kBoard)
    {
        m_view.reset();
        m_view = std::make_unique<VX::PlainBoardView>();
        m_view->resize(1920, 1080);
        m_view->show();
        m_view->setBoardId(boardId);
    }

    // What the peer received, after the room ran dry.
    QList<OrvixSdk::RoomEvent> peerEvents(OrvixSdk::RoomEventKind kind)
    {
        ModelTest::settle();
        return m_room.driver().member(kPeer)->received(kind);
    }
    QList<QByteArray> ink()
    {
        QList<QByteArray> records;
        for (const OrvixSdk::RoomEvent& event : peerEvents(OrvixSdk::RoomEventKind::GraphData))
            records << QByteArray::fromStdString(event.bytes);
        return records;
    }
    // Key-value operations as "set <key hex> <json>" and "delete <key hex>".
    QStringList kv()
    {
        QStringList ops;
        for (const OrvixSdk::RoomEvent& event : peerEvents(OrvixSdk::RoomEventKind::KVOp)) {
            const QString key = QString::number(event.b, 16);
            ops << (event.a == OrvixSdk::KV_OPERATION_SET
                        ? QStringLiteral("set %1 %2").arg(key, QString::fromStdString(event.bytes))
                        : QStringLiteral("delete %1").arg(key));
        }
        return ops;
    }
    void clearPeer()
    {
        ModelTest::settle();
        m_room.driver().member(kPeer)->clear();
    }

    // A stroke drawn on the board: the writing layer announces each segment, then the end.
    void draw(qint32 unitId, const QList<QPointF>& points)
    {
        for (int i = 1; i < points.size(); ++i)
            emit writing().writed(segment(points.at(i - 1), points.at(i), unitId));
        emit writing().sigWriteFinished(VX::strokeUniqueId(unitId, kLocal));
    }

private:
    BoardTest::FullSeam m_seam;
    ModelTest::Classroom m_room;
    std::unique_ptr<VX::PlainBoardView> m_view;
    QList<QMetaObject::Connection> m_glue;
};

} // namespace BoardSyncTest
