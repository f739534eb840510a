// Two members on one board through the local service: the local board, entered through
// the room wrapper as the teacher, and a second room-library client in this test as a
// student. Segments, erases, pointer moves and object records cross the room both ways,
// a member who joins late draws the same strokes from the history, and object ids taken
// from the room's grants never collide.

#include "boardtestsupport.h"
#include "localservicefixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/undo/pundowbtextcmd.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"
#include "sdk/orvix/roomframe.h"

#include <QDataStream>

#include <memory>

using BoardTest::StandInLayer;
using OrvixSdk::RoomEvent;
using OrvixSdk::RoomEventKind;
using VX::Test::LocalServiceProcess;
using VX::Test::LogCapture;
using VX::Test::RoomClient;
using VX::Test::SignedIn;

namespace {

// enterLocal() passes the same number again as text in course_id, so the two have to change
// together.
constexpr quint32 kRoom = 880001; // the live course of the demo data
constexpr qint16 kBoard = 3;

VX::ZoneFrameWrapper* wrapper() { return VX::ZoneFrameWrapper::getInstance(); }
VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }

// A segment as a member's client sends it.
QByteArray segmentRecord(qint32 unit, int step)
{
    // Successive steps join into one curve: step 0 runs from (2000, 3000) to (2500, 3090) and step
    // 1 from there to (3000, 3360). Because the line bends, segments drawn in the wrong order
    // would give a different stroke path.
    VX::GraphRawWritingWriteEventV2 record;
    record.boardId = kBoard;
    record.flag = BoardWritingData::Smooth;
    record.color = 4;
    // No creator is set here. The receiving side gets the sender's uid beside the bytes and hands
    // both to widenReceivedGraphRecord in glue().
    record.unitId = unit;
    record.point1 = {2000 + step * 500, 3000 + step * step * 90};
    record.point2 = {2000 + (step + 1) * 500, 3000 + (step + 1) * (step + 1) * 90};
    record.width = 2;
    return record.encode();
}

QByteArray bytesOf(const RoomEvent& event) { return QByteArray::fromStdString(event.bytes); }

// The ink records `sender` sent among the events a member received.
QList<QByteArray> graphFrom(const QList<RoomEvent>& events, quint32 sender)
{
    // Keeps the order of arrival and takes in whatever goes over the ink channel: segments, erases
    // and pointer moves alike. Callers rely on this when they compare a running size or skip a
    // prefix.
    QList<QByteArray> records;
    for (const RoomEvent& event : events) {
        if (event.kind == RoomEventKind::GraphData && event.a == sender)
            records << bytesOf(event);
    }
    return records;
}


} // namespace

// The service, both sign-ins and the signal connections last for the whole class, while the view,
// the global board data and the room membership are renewed for each test by init() and cleanup().
class TestBoardTwoMembers : public QObject {
    Q_OBJECT
private:
    LocalServiceProcess m_service;
    SignedIn m_teacher;
    SignedIn m_student;
    // Declared before m_view, so it outlives the view when the test object is destroyed.
    BoardTest::FullSeam m_seam;
    std::unique_ptr<VX::PlainBoardView> m_view;
    // Kept so that cleanupTestCase() can cut the connections before the wrapper is destroyed. They
    // are made once, and the handlers look up the current view when they run, so replacing the
    // view needs no new connections.
    QList<QMetaObject::Connection> m_glue;
    bool m_connected = false;

    // Looked up through m_view at each call. A reference kept across newView() would point into
    // the view that was destroyed.
    StandInLayer& writing() { return *BoardTest::standIn(m_view->boardScene()->writingLayer()); }

    void newView()
    {
        // The old view has to go first: assigning the result of make_unique alone would build the
        // new view while the old one still existed, giving two views for one board id.
        m_view.reset();
        m_view = std::make_unique<VX::PlainBoardView>();
        // Same size as the canvas set in initTestCase(); the pointer positions checked later are
        // worked out for 1920 x 1080.
        m_view->resize(1920, 1080);
        m_view->show();
        m_view->setBoardId(kBoard);
        // Has to be set again for each new view, since its layer is new too. The tests look
        // strokes up in units and compare their paths, beyond the single segments in drawn.
        writing().buildUnits = true;
    }

    // The local client enters the room through the wrapper; true once connected.
    bool enterLocal()
    {
        // Cleared before entering: a value left from an earlier entry would end the wait below at
        // once.
        m_connected = false;
        OrvixSdk::RoomParam param;
        param.uid = m_teacher.uid;
        param.room_id = kRoom;
        param.course_id = "880001";
        param.nick_name = "teacher";
        param.connection_string = m_service.roomConnection(m_teacher, kRoom).toStdString();
        // A return of 0 from EnterRoom does not yet mean connected. The result arrives later
        // through signal_on_connect_notify, which is why the event loop has to run in the wait
        // below. An empty connection string ends the attempt before the wrapper is touched.
        if (param.connection_string.empty() || wrapper()->EnterRoom(param) != 0)
            return false;
        return QTest::qWaitFor([this] { return m_connected; }, 10000);
    }

    bool enter(RoomClient& client, const SignedIn& user)
    {
        const QString connection = m_service.roomConnection(user, kRoom);
        // The order of the conditions matters: there is no entry without a connection string, and
        // no wait for a connection that was not started.
        return !connection.isEmpty() && client.enter(user.uid, kRoom, connection) == OrvixSdk::RESULT_OK
            && client.waitConnected() == OrvixSdk::RESULT_OK;
    }

    // What the classroom window does with the room's board traffic.
    void glue()
    {
        VX::ZoneFrameWrapper* room = wrapper();
        m_glue << connect(room, &VX::ZoneFrameWrapper::signal_on_connect_notify, this,
                          [this](uint result) { m_connected = result == 0; });
        m_glue << connect(room, &VX::ZoneFrameWrapper::signal_on_graph_data, this, [](uint uid, QByteArray data) {
            const QByteArray record = VX::widenReceivedGraphRecord(uid, data);
            // An empty result means the bytes could not be widened to a full record, and the
            // manager is not called.
            if (!record.isEmpty())
                VX::BoardViewManager::getInstance()->handleGraphEvent(record);
        });
        m_glue << connect(room, &VX::ZoneFrameWrapper::signal_on_graph_sync_data, this,
                          [](QMultiMap<qint32, QByteArray> history) {
                              VX::BoardViewManager::getInstance()->synchronizeGraphEvent(history);
                          });
        m_glue << connect(room, &VX::ZoneFrameWrapper::signal_on_atomic_id_notify, this,
                          [](uint type, uint base, uint limit) {
                              if (type == OrvixSdk::ATOMIC_ID_OBJECT_BLOCK)
                                  global()->setIdRange(int(base), int(limit));
                          });
        m_glue << connect(room, &VX::ZoneFrameWrapper::signal_on_kv_op_notify, this,
                          [this](uint operation, uint key, QByteArray data) {
                              // The connections outlive the view, which cleanup() destroys after
                              // each test, so a late notification can find m_view null.
                              if (VX::KVKeyPlan::kind(key) != VX::KVKeyPlan::Kind::BoardObject || !m_view)
                                  return;
                              // A removal is told by its key alone, so it is handled before the
                              // data is parsed.
                              if (operation == OrvixSdk::KV_OPERATION_DELETE) {
                                  m_view->handleBoardSyncEvent(VX::BoardSyncRemoveOne, key, nullptr);
                                  return;
                              }
                              const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(data);
                              // record points into the object cmd owns and is valid only while cmd
                              // lives. The cast also gives null when cmd is empty, so unparsed
                              // data and other kinds of command both end at the check below.
                              auto* record = dynamic_cast<VX::BoardSyncEvent*>(cmd.get());
                              if (record && record->cw_id == m_view->boardId()) {
                                  record->is_live = true;
                                  m_view->handleBoardSyncEvent(VX::BoardSyncApply, key, record);
                              }
                          });
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
        QVERIFY(m_service.start());
        m_teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        m_student = m_service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
        QVERIFY(m_teacher.uid != 0 && m_student.uid != 0);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("board-two-members")));
        VX::UserConfig::GetInstance()->SetUid(m_teacher.uid);
        QVERIFY(wrapper()->Init());
        glue();
        VX::setCanvasPixelSize(1920, 1080);
    }
    void cleanupTestCase()
    {
        // The handlers capture this and reach the view, the manager and the global data, so they
        // are cut off before any of these goes away.
        for (const QMetaObject::Connection& connection : qAsConst(m_glue))
            disconnect(connection);
        m_view.reset();
        wrapper()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        m_service.stop();
        VX::setLogSink(nullptr);
    }
    void init()
    {
        LogCapture::clear();
        // Puts the unit counter and the object id range back to their start. Both tests expect the
        // first nextObjectId() to return 0, which a range left from the test before would spoil.
        global()->reset();
        VX::BoardViewManager::getInstance()->clear();
        newView();
    }
    void cleanup()
    {
        // Runs after a failed check too, so the next test does not begin with the local member
        // still in the room.
        wrapper()->LeaveRoom();
        m_view.reset();
    }

    // One continuous story in which later steps count on earlier ones. The student's list of ink
    // records from the teacher grows to 3 with the first stroke, 4 with the undo's erase, 7 with
    // the pointer records and 8 with the second stroke. A step added in between that sends ink
    // shifts these numbers.
    void inkCrossesBothWays()
    {
        QVERIFY(enterLocal());
        RoomClient student;
        QVERIFY(enter(student, m_student));
        const quint32 teacherUid = m_teacher.uid;
        const quint32 studentUid = m_student.uid;

        // The teacher's stroke reaches the student, segment by segment, on board 3.
        const qint32 first = global()->nextUnitId();
        // Four points make three segments, the number awaited from the student below.
        const QList<QPointF> stroke{{100, 100}, {180, 140}, {260, 150}, {340, 130}};
        for (int i = 1; i < stroke.size(); ++i)
            emit writing().writed(BoardTest::segmentOf(stroke.at(i - 1), stroke.at(i), first, teacherUid));
        // Closes the stroke as a whole, which the undo further down takes back in one step.
        emit writing().sigWriteFinished(VX::strokeUniqueId(first, teacherUid));
        QVERIFY(student.waitFor([&](const QList<RoomEvent>& events) { return graphFrom(events, teacherUid).size() == 3; }));
        for (const QByteArray& record : graphFrom(student.received(), teacherUid)) {
            const auto decoded = VX::GraphRawWritingWriteEventV2::decode(record.constData(), record.size());
            QVERIFY(decoded);
            QCOMPARE(decoded->boardId, kBoard);
            QCOMPARE(decoded->unitId, first);
        }

        // A student without the pen draws nothing: the room refuses its segment, which never
        // reaches the teacher's board (the strokes below are all it draws).
        QCOMPARE(student.transport().sendGraph(true, segmentRecord(3, 0).toStdString()), 0);
        // Refused before the pen is given: the two go over different connections.
        QVERIFY(m_service.waitForLog("request of member " + QByteArray::number(studentUid) + " refused: kind "
                                     + QByteArray::number(int(OrvixSdk::RoomFrameKind::Graph))));
        // The student draws, erases, points and writes objects once the teacher gave it a pen (as
        // soon as the teacher's side has seen it come in).
        QTRY_COMPARE(wrapper()->getZoneFrame()->UserControl(OrvixSdk::USER_CONTROL_SET_STATE, studentUid,
                                                             OrvixSdk::USER_STATE_PEN),
                     0);
        // The student has to have the pen before it sends ink; a segment sent earlier would be
        // refused like the one above.
        QVERIFY(student.waitForEvent([&](const RoomEvent& event) {
            return event.kind == RoomEventKind::UserState && event.a == studentUid
                && event.b == OrvixSdk::USER_STATE_PEN;
        }));

        // The student's strokes reach the teacher's board, as units of the student.
        for (int step = 0; step < 5; ++step)
            QCOMPARE(student.transport().sendGraph(true, segmentRecord(1, step).toStdString()), 0);
        for (int step = 0; step < 2; ++step)
            QCOMPARE(student.transport().sendGraph(true, segmentRecord(2, step).toStdString()), 0);
        const qint64 kept = VX::strokeUniqueId(1, studentUid);
        const qint64 erased = VX::strokeUniqueId(2, studentUid);
        QTRY_VERIFY(writing().units.value(kept) && writing().units.value(erased));
        // Five segments of stroke 1 and two of stroke 2.
        QTRY_COMPARE(writing().drawn.size(), 7);
        QCOMPARE(writing().drawn.first().userId, studentUid);
        // Unit 3 was the refused segment. Its refusal was seen in the service's log before the pen
        // was given, and the seven later segments are in, so its absence is not a matter of
        // timing.
        QVERIFY(!writing().units.value(VX::strokeUniqueId(3, studentUid)));

        // Erases both ways: the teacher's undo, the student's eraser.
        emit m_view->boardScene()->sigUndoRequested(true);
        // The first byte of an ink record tells its kind, which sets the erase apart from the
        // teacher's three segments already received.
        QVERIFY(student.waitForEvent([&](const RoomEvent& event) {
            return event.kind == RoomEventKind::GraphData && event.a == teacherUid
                && bytesOf(event).startsWith(char(VX::GraphEventErase));
        }));
        VX::GraphWritingEraseEvent eraseRecord;
        eraseRecord.boardId = kBoard;
        eraseRecord.uniqueId = erased;
        QCOMPARE(student.transport().sendGraph(true, eraseRecord.encode().toStdString()), 0);
        QTRY_VERIFY(writing().removed.contains(erased));
        QVERIFY(!writing().units.value(erased));

        // Pointer moves both ways.
        VX::BoardScene* scene = m_view->boardScene();
        scene->setToolMode(VX::BoardScene::ToolPointer);
        emit scene->pointerMove(QPointF(960, 540));
        scene->setToolMode(VX::BoardScene::ToolNone);
        const QList<QByteArray> pointers{
            QByteArray::fromHex("010103000000FFFFFFFFFFFFFFFF"),
            QByteArray::fromHex("0101030000008025000018150000"),
            QByteArray::fromHex("010103000000FEFFFFFFFEFFFFFF"),
        };
        // Skips the three segments and the erase. The rest has to match in order: entering the
        // pointer tool, the move and leaving the tool give one record each.
        QVERIFY(student.waitFor(
            [&](const QList<RoomEvent>& events) { return graphFrom(events, teacherUid).mid(4) == pointers; }));
        VX::GraphPointerEvent pointer;
        pointer.boardId = kBoard;
        // A quarter of the way across and down in logical units, ten to a pixel on this canvas:
        // 4800 and 2700 become pixel 480 and 270. The indicator's position lies 16 further left
        // and up.
        pointer.x = 19200 / 4;
        pointer.y = 10800 / 4;
        QCOMPARE(student.transport().sendGraph(false, pointer.encode().toStdString()), 0);
        QTRY_VERIFY(scene->mouseIndicator()->isVisible());
        QCOMPARE(scene->mouseIndicator()->pos(), QPointF(480 - 16, 270 - 16));

        // Object records both ways: the student's text appears on the board, the teacher's
        // redo stores its record under a granted id.
        VX::BoardTextSyncEvent text;
        // The handler in glue() drops a record whose cw_id is not the board of the view.
        text.cw_id = kBoard;
        text.object_id = 77;
        text.creator_id = studentUid;
        text.value = QStringLiteral("from the student");
        QCOMPARE(student.transport().kvSet(VX::KVKeyPlan::boardObjectKey(77), VX::serializeSyncCmd(text).toStdString()), 0);
        QTRY_VERIFY(m_view->eventHandler()->object(77));
        auto* received = qobject_cast<VX::BoardTextObject*>(m_view->eventHandler()->object(77));
        QVERIFY(received);
        QCOMPARE(received->text(), text.value);
        // This board is the teacher's, who may edit what a student made.
        QVERIFY(received->isEditable());

        // Without a range the call returns 0, which is no usable id, and sets off the request for
        // a block; nothing else here asks for one. The grant arrives through
        // signal_on_atomic_id_notify.
        QCOMPARE(global()->nextObjectId(), 0);
        QTRY_VERIFY(global()->hasIdRange());
        const int objectId = global()->nextObjectId();
        VX::BoardTextSyncEvent own;
        // Ids above 32767 turn negative in this field: 40000 is held as -25536. The check of the
        // stored id therefore compares both sides as quint16.
        own.object_id = qint16(objectId);
        own.creator_id = teacherUid;
        own.value = QStringLiteral("from the teacher");
        QCOMPARE(m_view->eventHandler()->kvSet(own.object_id, &own), 0);
        m_view->eventHandler()->addUndoWbCmd(new PUndoWbTextCmd(own, m_view->eventHandler()), false);
        emit scene->sigUndoRequested(true);
        emit scene->sigUndoRequested(false);
        // The redo does not reuse the id of the removed record but takes the next one from the
        // granted range, so with objectId 500 the text comes back under 501.
        const quint32 renewed = VX::KVKeyPlan::boardObjectKey(objectId + 1);
        QVERIFY(student.waitForEvent([&](const RoomEvent& event) {
            return event.kind == RoomEventKind::KVOp && event.a == OrvixSdk::KV_OPERATION_SET && event.b == renewed;
        }));
        std::string stored;
        QCOMPARE(student.transport().kvGet(renewed, &stored), 0);
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(QByteArray::fromStdString(stored));
        auto* storedText = dynamic_cast<VX::BoardTextSyncEvent*>(cmd.get());
        QVERIFY(storedText);
        QCOMPARE(storedText->value, own.value);
        QCOMPARE(storedText->cw_id, qint32(kBoard));
        QCOMPARE(quint16(storedText->object_id), quint16(objectId + 1));
        std::string gone;
        // Either a failed read or an empty value counts as removed.
        QVERIFY(student.transport().kvGet(VX::KVKeyPlan::boardObjectKey(objectId), &gone) != 0 || gone.empty());

        // The teacher joins again, late: the history alone draws the strokes left.
        const QPainterPath keptPath = writing().units.value(kept)->strokePath();
        const qint32 second = global()->nextUnitId();
        emit writing().writed(BoardTest::segmentOf({500, 500}, {520, 540}, second, teacherUid));
        emit writing().sigWriteFinished(VX::strokeUniqueId(second, teacherUid));
        // Once the student has the eighth record the room has it as well, so the teacher can leave
        // without losing the last stroke.
        QVERIFY(student.waitFor([&](const QList<RoomEvent>& events) { return graphFrom(events, teacherUid).size() == 8; }));
        wrapper()->LeaveRoom();
        newView();
        // Set to zero so that the nextUnitId() check below can pass only if the history moved the
        // counter on.
        global()->setUnitCounter(0);
        QVERIFY(enterLocal());
        QTRY_VERIFY(writing().units.value(kept));
        QCOMPARE(writing().units.value(kept)->strokePath(), keptPath);
        QTRY_VERIFY(writing().units.value(VX::strokeUniqueId(second, teacherUid)));
        // The kept stroke of the student and the teacher's second one; the undone and the erased
        // stroke must not come back.
        QCOMPARE(writing().units.size(), 2);
        QVERIFY(!writing().units.value(VX::strokeUniqueId(first, teacherUid)));
        // The counter continues after the highest unit of the member's own strokes: if second is
        // 2, the next is 3. Starting over would give a new stroke the id of an old one.
        QCOMPARE(global()->nextUnitId(), second + 1);
        // Pointer moves were of the moment: no history holds them.
        for (const BoardWritingData& data : qAsConst(writing().drawn))
            QVERIFY(data.unitId == 1 || data.unitId == second);
    }

    void objectIdsStayUnique()
    {
        QVERIFY(enterLocal());
        RoomClient student;
        QVERIFY(enter(student, m_student));
        QCOMPARE(global()->nextObjectId(), 0);
        QCOMPARE(student.transport().requestAtomicIds(OrvixSdk::ATOMIC_ID_OBJECT_BLOCK, 1000), 0);
        // Both grants have to be in before ids are compared, the teacher's through the global data
        // and the student's as an event with its base in b and its limit in c.
        QTRY_VERIFY(global()->hasIdRange());
        QVERIFY(student.waitForCount(RoomEventKind::AtomicId, 1));
        const RoomEvent grant = student.received(RoomEventKind::AtomicId).first();
        QSet<int> taken;
        for (int i = 0; i < 300; ++i) {
            const int id = global()->nextObjectId();
            // With a student block of base 1000 and limit 2000, id 1000 passes and 1001 to 2000
            // fail.
            QVERIFY(id > 0);
            // Outside the student's block (base, limit].
            QVERIFY(id <= int(grant.b) || id > int(grant.c));
            taken << id;
        }
        // A set drops duplicates, so 300 entries after 300 calls mean that no id was given twice.
        QCOMPARE(taken.size(), 300);
    }
};

VX_TEST_MAIN(TestBoardTwoMembers)
#include "tst_boardtwomembers.moc"
