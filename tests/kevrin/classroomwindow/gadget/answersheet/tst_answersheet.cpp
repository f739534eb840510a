/*
 * Runs the answer sheet of the class canvas in a driven room and checks what it shows and what it
 * sends. Each test first calls enter(), which joins the members and builds a fresh window and
 * canvas; what the sheet writes is read back from the events an observing member received. A sheet
 * comes about in three ways here: by the teacher's toolbar button, by records from the room, or by
 * direct construction with a chosen role. cleanup() drops the window, the room and the board
 * counter, so no test sees the numbers of an earlier one.
 */
#include "testenvironment.h"

#include "../../board/boardtestsupport.h"
#include "driverroomentry.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QLabel>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::DriverRoomEntry;
using VX::Test::OrvixDriver;

namespace {

constexpr quint32 kTeacher = 9000;
// Joins as an assistant. Its received events are the record the tests compare with, and it also
// grants pens and authorisations.
constexpr quint32 kObserver = 9001;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Copies the record, so the caller's local may go out of scope. The argument must have its
// concrete type, as a reference to the base would cut off the derived fields.
template <typename Cmd>
std::shared_ptr<BaseCmd> shared(const Cmd& cmd)
{
    return std::make_shared<Cmd>(cmd);
}

// Says that member `uid` writes on page `page`. Pages count from 0, and nothing is checked here,
// so tests can build records that must be refused.
std::shared_ptr<BaseCmd> userRecord(quint32 uid, int page)
{
    AnswerSheetUserCmd cmd;
    cmd.id = uid;
    cmd.page = page;
    return shared(cmd);
}

std::shared_ptr<BaseCmd> boardRecord(int boardId)
{
    AnswerSheetBoardCmd cmd;
    cmd.boardId = boardId;
    return shared(cmd);
}

// Carries the page on show and the state of the sheet: 1 while answering, 2 while checking.
std::shared_ptr<BaseCmd> actionRecord(int page, int action)
{
    AnswerSheetActionCmd cmd;
    cmd.page = page;
    cmd.action = action;
    return shared(cmd);
}

// participants(3) gives uids 10, 20 and 30 on pages 0, 1 and 2, named n0 to n2 and without a
// group. A local member with uid 20 therefore owns page 1.
AnswerSheetParticipants participants(int n)
{
    AnswerSheetParticipants list;
    for (int i = 0; i < n; ++i)
        list.append({quint32(10 + 10 * i), i, QStringLiteral("n%1").arg(i), QString()});
    return list;
}

} // namespace

class TestAnswerSheet : public QObject {
    Q_OBJECT

private:
    DriverRoomEntry m_room;
    std::unique_ptr<QWidget> m_window;
    // A child of m_window and deleted with it, so it is valid only between enter() and cleanup().
    CanvasView* m_canvas = nullptr;

    // The local member as `identity` with students 30, 10 and 20 (named, 20 in a group).
    void enter(quint32 uid, quint32 identity)
    {
        UserConfig::GetInstance()->SetUid(uid);
        // A failed check leaves only enter() itself, not the test that called it. Callers must
        // therefore look at currentTestFailed() before they touch m_canvas.
        QVERIFY(m_room.enter(8630, uid, identity, "Me", "conn-sheet"));
        OrvixDriver* driver = m_room.driver();
        QCOMPARE(driver->join(kObserver, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("A")), 0);
        if (uid != kTeacher)
            QCOMPARE(driver->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("T")), 0);
        // The join order differs from the uid order, so participantsInUidOrder() would notice a
        // list that just follows the joins.
        const struct {
            quint32 uid;
            const char* nick;
            quint32 group;
            const char* groupName;
        } students[] = {{30, "<i>Cy</i>", 0, ""}, {10, "Ann", 0, ""}, {20, "Bo", 3, "G3"}};
        for (const auto& s : students) {
            // The local member has already entered and must not join a second time.
            if (s.uid != uid)
                QCOMPARE(driver->join(s.uid, OrvixSdk::IDENTITY_STUDENT, QString::fromUtf8(s.nick), s.group,
                                      QString::fromUtf8(s.groupName)),
                         0);
        }
        // Waits for the driver and then delivers the queued notices, so the members are known on
        // this side before the canvas is built.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 720);
        m_canvas = new CanvasView(ClassModeLive, m_window.get());
        m_canvas->resize(1280, 720);
        m_window->show();
    }

    // What the observer saw, in order: key writes and deletes, member and room state.
    QStringList roomOps() const
    {
        // Waits first, or writes still on their way would be missing from the list. Keys are
        // printed as eight hex digits, for example "set:08000002"; a state reads uid, state,
        // value, so "state:20:64:0" is the pen taken from student 20.
        OrvixDriver::waitIdle();
        QStringList ops;
        for (const OrvixSdk::RoomEvent& e : m_room.driver()->member(kObserver)->received()) {
            if (e.kind == OrvixSdk::RoomEventKind::KVOp)
                ops << QStringLiteral("%1:%2").arg(e.a == OrvixSdk::KV_OPERATION_SET ? "set" : "del").arg(e.b, 8, 16, QLatin1Char('0'));
            else if (e.kind == OrvixSdk::RoomEventKind::UserState)
                ops << QStringLiteral("state:%1:%2:%3").arg(e.a).arg(e.b).arg(e.c);
            else if (e.kind == OrvixSdk::RoomEventKind::RoomState)
                ops << QStringLiteral("room");
        }
        return ops;
    }

    QByteArray lastValue(quint32 key) const
    {
        // A later write to the same key replaces an earlier one, and a key that was not written
        // gives an empty array. Deletes are ignored, so this is the last value set, not the
        // current content.
        QByteArray value;
        for (const OrvixSdk::RoomEvent& e : m_room.driver()->member(kObserver)->received(OrvixSdk::RoomEventKind::KVOp)) {
            if (e.a == OrvixSdk::KV_OPERATION_SET && e.b == key)
                value = QByteArray::fromStdString(e.bytes);
        }
        return value;
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000045")));
        // The members as the class window keeps them: the stage manager takes rights through it.
        PUserManager::getInstance()->init();
    }

    void cleanupTestCase()
    {
        PUserManager::getInstance()->uninitialize();
        UserConfig::DestroyInstance();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
    }

    void cleanup()
    {
        // The window goes first, taking canvas and sheet with it while the room still exists. The
        // board counter is shared by all sheets of the process; back at -1, the next test starts
        // from board 1000 again.
        m_window.reset();
        m_room.leave();
        answerSheetBoardSeed(-1);
    }

    void participantsInUidOrder()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        if (QTest::currentTestFailed())
            return;
        const AnswerSheetParticipants list = AnswerSheetView::collectParticipants();
        // The teacher and the assistant are in the room too, but only the students take part.
        QCOMPARE(list.size(), 3);
        const QList<quint32> uids{list[0].uid, list[1].uid, list[2].uid};
        QCOMPARE(uids, (QList<quint32>{10, 20, 30}));
        // The page is the position in uid order: student 20 comes second and gets page 1.
        QCOMPARE(list[1].page, 1);
        QCOMPARE(list[1].name, QStringLiteral("Bo"));
        QCOMPARE(list[1].groupName, QStringLiteral("G3"));
    }

    // Follows the teacher through open, start, check, page change and finish. The observer's list
    // is cleared between the stages, so each comparison covers one stage only.
    void startCheckAndCloseWriteInOrder()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        if (QTest::currentTestFailed())
            return;
        OrvixDriver* driver = m_room.driver();
        // Student 20 holds a pen, student 30 an authorisation: both are taken first.
        QCOMPARE(driver->userControl(kObserver, OrvixSdk::USER_CONTROL_SET_STATE, 20, OrvixSdk::USER_STATE_PEN), 0);
        QCOMPARE(driver->userControl(kObserver, OrvixSdk::USER_CONTROL_SET_STATE, 30, OrvixSdk::USER_STATE_AUTH), 0);
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        // Cleared after everything has settled, so the two grants above do not show up among the
        // sheet's own writes.
        driver->member(kObserver)->clear();

        // Opens the sheet. Until it is started there is only the teacher's panel: no board, and
        // nothing sent to the room.
        m_canvas->onToolbarButtonClicked(105);
        AnswerSheetView* sheet = m_canvas->answerSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->role(), int(AnswerSheetView::RoleTeacher));
        QVERIFY(sheet->mainView());
        QVERIFY(!sheet->board());
        QCOMPARE(roomOps(), QStringList());

        sheet->onStartButtonClicked();
        // With the counter at -1 the first board gets 1000.
        QCOMPARE(sheet->boardId(), 1000);
        QCOMPARE(sheet->action(), 1);
        QVERIFY(ZoneFrameWrapper::getInstance()->IsAnswerSheetAuthorized());
        // First the rights are taken, then come one record per participant, the board record, the
        // room state and last the action. Receivers build the sheet from the participants and the
        // board, so the action must not arrive before them.
        QCOMPARE(roomOps(), (QStringList{"state:20:64:0", "state:30:16:0", "set:08000000", "set:08000001",
                                         "set:08000002", "set:080003e8", "room", "set:080003e9"}));
        // The last of the three keys holds the third participant in uid order. The cast to a
        // reference throws if the record is of another kind.
        const auto user = parseSyncCmd(lastValue(0x08000002));
        QCOMPARE(dynamic_cast<const AnswerSheetUserCmd&>(*user).id, 30u);

        driver->member(kObserver)->clear();
        sheet->onCheckButtonClicked();
        sheet->onUserChanged(2);
        sheet->onUserChanged(2); // the page on show: nothing
        sheet->onUserChanged(3); // beyond the participants: nothing
        // Four calls lead to two writes, both to the action key: one for the start of checking,
        // one for the change to page 2.
        QCOMPARE(roomOps(), (QStringList{"set:080003e9", "set:080003e9"}));
        const auto action = parseSyncCmd(lastValue(0x080003E9));
        QCOMPARE(dynamic_cast<const AnswerSheetActionCmd&>(*action).page, 2);
        QCOMPARE(dynamic_cast<const AnswerSheetActionCmd&>(*action).action, 2);

        driver->member(kObserver)->clear();
        // The sheet is deleted with a delay, so it is watched through a QPointer while QTRY_VERIFY
        // runs the event loop.
        QPointer<AnswerSheetView> gone(sheet);
        sheet->onFinishButtonClicked();
        // The board record 080003e8 is not deleted. It stays in the room so that a client joining
        // later can continue the board numbers from it, as seed() checks.
        QCOMPARE(roomOps(), (QStringList{"del:08000000", "del:08000001", "del:08000002", "del:080003e9", "room"}));
        QVERIFY(!ZoneFrameWrapper::getInstance()->IsAnswerSheetAuthorized());
        QTRY_VERIFY(gone.isNull());
        QVERIFY(!m_canvas->answerSheet());

        // The next sheet gets the next board.
        m_canvas->onToolbarButtonClicked(105);
        m_canvas->answerSheet()->onStartButtonClicked();
        // Board numbers are not used again, even though the first sheet is closed.
        QCOMPARE(m_canvas->answerSheet()->boardId(), 1001);
    }

    // A sheet that was only opened has nothing to take back in the room. Its panel must go with
    // it.
    void closingAnUnstartedSheetWritesNothing()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        if (QTest::currentTestFailed())
            return;
        m_room.driver()->member(kObserver)->clear();
        m_canvas->onToolbarButtonClicked(105);
        QPointer<AnswerSheetView> sheet = m_canvas->answerSheet();
        QPointer<AnswerSheetMainView> panel = sheet->mainView();
        QVERIFY(panel);
        sheet->onCloseButtonClicked();
        QTRY_VERIFY(sheet.isNull());
        QTRY_VERIFY(panel.isNull());
        QCOMPARE(roomOps(), QStringList());
        // Opening alone does not use up a board number; that happens at the start.
        QCOMPARE(answerSheetBoardSeedValue(), -1);
    }

    // Accepted board ids run from 1000 to 65535; 999 and 65536 lie just outside. A refused id
    // leaves the counter at its preset 7, so the next board is 8, while a sync without a board
    // record resets it to -1 and the next is 1000.
    void seed_data()
    {
        QTest::addColumn<int>("synced");   // board record in the full sync, -1: none
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<int>("seedAfterSync");
        QTest::addColumn<int>("next");
        QTest::newRow("first sheet") << -1 << false << -1 << 1000;
        QTest::newRow("synced 1004 with its action") << 1004 << true << 1004 << 1005;
        QTest::newRow("board record alone") << 1004 << false << 1004 << 1005;
        QTest::newRow("board id below 1000 refused") << 999 << true << 7 << 8;
        QTest::newRow("board id above 65535 refused") << 65536 << true << 7 << 8;
    }

    void seed()
    {
        QFETCH(int, synced);
        QFETCH(bool, withAction);
        QFETCH(int, seedAfterSync);
        QFETCH(int, next);
        enter(12, OrvixSdk::IDENTITY_STUDENT);
        if (QTest::currentTestFailed())
            return;
        // The preset differs from each expected value: 500 must be reset when there is no board
        // record, and 7 must survive a refused one.
        answerSheetBoardSeed(synced == -1 ? 500 : 7);
        // Member 77 is in the records but not in the room. A null pointer stands for a record the
        // store does not hold.
        m_canvas->restoreAnswerSheet({userRecord(10, 0), userRecord(12, 1), userRecord(77, 2)},
                                     synced == -1 ? nullptr : boardRecord(synced),
                                     withAction ? actionRecord(0, 1) : nullptr);
        QCOMPARE(answerSheetBoardSeedValue(), seedAfterSync);
        QCOMPARE(nextAnswerSheetBoardId(), next);
        // A board record without an action moves the counter on but shows no sheet, since that is
        // what a closed sheet leaves behind.
        const bool shown = synced >= 1000 && synced <= 65535 && withAction;
        QCOMPARE(m_canvas->answerSheet() != nullptr, shown);
        if (shown) {
            AnswerSheetView* sheet = m_canvas->answerSheet();
            QCOMPARE(sheet->role(), int(AnswerSheetView::RoleParticipant));
            QCOMPARE(sheet->participants().size(), 3);
            QCOMPARE(sheet->participants().at(0).name, QStringLiteral("Ann"));
            // A member the room does not know.
            QCOMPARE(sheet->participants().at(2).name, QStringLiteral("?"));
            // The own page comes from the member's own record, uid 12 on page 1. While answering,
            // the board stays there, although the action record names page 0.
            QCOMPARE(sheet->ownPage(), 1);
            QCOMPARE(sheet->board()->currentPage(), 1);
        }
    }

    // Each row spoils one record and leaves the others valid, so a failure points to a single
    // range check.
    void recordsFromTheStore_data()
    {
        QTest::addColumn<QString>("bad"); // which record is out of range
        QTest::newRow("user page 100") << "user";
        QTest::newRow("action 3") << "action";
        QTest::newRow("action page beyond the participants") << "page";
        QTest::newRow("board 999") << "board";
    }

    void recordsFromTheStore()
    {
        QFETCH(QString, bad);
        enter(10, OrvixSdk::IDENTITY_STUDENT);
        if (QTest::currentTestFailed())
            return;
        // Records arrive one at a time here. The user records are collected until the board record
        // creates the sheet with those received so far.
        m_canvas->handleAnswerSheetCmd(userRecord(10, 0));
        m_canvas->handleAnswerSheetCmd(userRecord(30, 1));
        m_canvas->handleAnswerSheetCmd(userRecord(20, bad == "user" ? 100 : 2));
        m_canvas->handleAnswerSheetCmd(boardRecord(bad == "board" ? 999 : 1003));
        if (bad == "board") {
            QVERIFY(!m_canvas->answerSheet());
            return;
        }
        AnswerSheetView* sheet = m_canvas->answerSheet();
        QVERIFY(sheet);
        // The record with page 100 is dropped on its own; the other two participants still get
        // their sheet.
        QCOMPARE(sheet->participants().size(), bad == "user" ? 2 : 3);
        // A valid action first sets a known state, answering on page 0, which a wrongly accepted
        // record would visibly change.
        m_canvas->handleAnswerSheetCmd(actionRecord(0, 1));
        QCOMPARE(sheet->action(), 1);
        // Three participants have pages 0 to 2, so page 3 is one too far, just as 3 is one past
        // the last action. In the "user" row the record is valid and must take effect.
        m_canvas->handleAnswerSheetCmd(bad == "action" ? actionRecord(1, 3) : actionRecord(bad == "page" ? 3 : 1, 2));
        if (bad == "user") {
            QCOMPARE(sheet->action(), 2);
            return;
        }
        // The refused record changes nothing.
        QCOMPARE(sheet->action(), 1);
        QCOMPARE(sheet->page(), 0);
        QCOMPARE(sheet->board()->currentPage(), 0);
    }

    // A sheet board above 32767: the board is known under its id, its own records carry that
    // id, and the room's records of that id reach it.
    void boardIdAbove32767()
    {
        enter(10, OrvixSdk::IDENTITY_STUDENT);
        if (QTest::currentTestFailed())
            return;
        m_canvas->handleAnswerSheetCmd(userRecord(10, 0));
        m_canvas->handleAnswerSheetCmd(userRecord(20, 1));
        // 40000 does not fit a signed 16-bit number and would turn into 40000 - 65536 = -25536, so
        // an id narrowed anywhere on the way fails the checks below.
        m_canvas->handleAnswerSheetCmd(boardRecord(40000));
        AnswerSheetView* sheet = m_canvas->answerSheet();
        QVERIFY(sheet && sheet->board());
        QCOMPARE(sheet->boardId(), 40000);
        // Cast to the base class because QCOMPARE wants the same pointer type on both sides.
        QCOMPARE(BoardViewManager::getInstance()->view(40000), static_cast<BoardView*>(sheet->board()));

        // The board id is left unset here. The board's event handler has to fill it in, and the
        // stored record is checked for it.
        BoardTextSyncEvent own;
        own.object_type = BoardObjectText;
        own.object_id = 77;
        own.value = QStringLiteral("mine");
        // The room takes a student's board objects with the pen granted (the sheet's records
        // here never went through the room).
        QCOMPARE(m_room.driver()->userControl(kObserver, OrvixSdk::USER_CONTROL_SET_STATE, 10, OrvixSdk::USER_STATE_PEN), 0);
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        m_room.driver()->member(kObserver)->clear();
        QCOMPARE(sheet->board()->eventHandler()->kvSet(77, &own), 0);
        const auto stored = parseSyncCmd(lastValue(KVKeyPlan::boardObjectKey(77)));
        QVERIFY(stored);
        QCOMPARE(dynamic_cast<const BoardSyncEvent&>(*stored).cw_id, 40000);

        // The opposite direction: a record from the teacher enters through the canvas, which has
        // to find the board by its id before object 78 can appear there.
        BoardTextSyncEvent theirs;
        theirs.cw_id = 40000;
        theirs.object_type = BoardObjectText;
        theirs.object_id = 78;
        theirs.creator_id = kTeacher;
        theirs.value = QStringLiteral("theirs");
        m_canvas->HandleCWCmd(shared(theirs));
        QVERIFY(qobject_cast<BoardTextObject*>(sheet->board()->eventHandler()->object(78)));
    }

    // The sheet covers the canvas and follows it when the canvas is resized: veil, board and
    // the teacher's panel with it. On its own it follows the area it lies on.
    void sheetFollowsResizes()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        if (QTest::currentTestFailed())
            return;
        m_canvas->onToolbarButtonClicked(105);
        AnswerSheetView* sheet = m_canvas->answerSheet();
        QVERIFY(sheet);
        sheet->onStartButtonClicked();
        QVERIFY(sheet->board());
        QCOMPARE(sheet->size(), m_canvas->size());

        const QSize smaller(1000, 600);
        m_canvas->resize(smaller);
        QCOMPARE(sheet->size(), smaller);
        QCOMPARE(sheet->board()->size(), smaller);
        QCOMPARE(sheet->maskView()->size(), smaller);
        AnswerSheetMainView* panel = sheet->mainView();
        QVERIFY(panel);
        // The panel keeps its distance of 132 from the right edge and is centred again after the
        // resize.
        QCOMPARE(panel->x(), smaller.width() - panel->width() - 132);
        QCOMPARE(panel->y(), (smaller.height() - panel->height()) / 2);
        sheet->onCloseButtonClicked();

        // A plain widget without a canvas that would resize the sheet. `alone` is its child and is
        // deleted with it at the end of the test.
        QWidget area(m_window.get());
        area.resize(640, 360);
        area.show();
        auto* alone = new AnswerSheetView(&area);
        alone->resize(area.size());
        // Only the parent is resized; the sheet has to follow by itself, from 640 x 360 to 800 x
        // 450.
        area.resize(800, 450);
        QCOMPARE(alone->size(), QSize(800, 450));
    }

    // Roles are 1 teacher, 2 participant and 3 other; actions are 0 open, 1 answering and 2
    // checking. Only the one whose turn it is can write: the participant while answering, the
    // teacher while checking.
    void roleAndAction_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("pageShown");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<bool>("pen");
        // The sheet shows page 2; a participant's own page is 1.
        QTest::newRow("teacher, open") << 1 << 0 << 2 << true << false;
        QTest::newRow("teacher, answering") << 1 << 1 << 2 << false << false;
        QTest::newRow("teacher, checking") << 1 << 2 << 2 << false << true;
        // A participant who is answering stays on the own page 1 although the sheet is set to page
        // 2, and follows the sheet only while checking.
        QTest::newRow("participant, answering") << 2 << 1 << 1 << false << true;
        QTest::newRow("participant, checking") << 2 << 2 << 2 << false << false;
        QTest::newRow("other, answering") << 3 << 1 << 2 << false << false;
        QTest::newRow("other, checking") << 3 << 2 << 2 << false << false;
    }

    void roleAndAction()
    {
        QFETCH(int, role);
        QFETCH(int, action);
        QFETCH(int, pageShown);
        QFETCH(bool, transparent);
        QFETCH(bool, pen);
        enter(20, OrvixSdk::IDENTITY_STUDENT);
        if (QTest::currentTestFailed())
            return;
        // Set up before the sheet makes its board, because the board's writing layer is read back
        // through standIn() further down.
        BoardTest::FullSeam seam;
        // Built directly on the canvas, so the role can be chosen freely and does not depend on
        // who entered the room.
        auto* sheet = new AnswerSheetView(m_canvas);
        sheet->resize(m_canvas->size());
        sheet->show();
        sheet->setRole(role);
        // Uids 10, 20 and 30: the local member's own page is 1.
        sheet->setParticipants(participants(3));
        sheet->createBoardView(1200);
        QSignalSpy changed(sheet, &AnswerSheetView::actionChanged);
        sheet->setAction(2, action);
        // A new sheet is already at action 0, so setting 0 again is no change and sends no signal,
        // even though the page moves.
        QCOMPARE(changed.count(), action == 0 ? 0 : 1);
        QCOMPARE(sheet->board()->currentPage(), pageShown);
        // While the sheet is merely open, mouse events pass through it to the canvas below.
        QCOMPARE(sheet->testAttribute(Qt::WA_TransparentForMouseEvents), transparent);
        QCOMPARE(sheet->maskView()->isVisible(), action != 0);

        auto* writing = BoardTest::standIn(sheet->board()->boardScene()->writingLayer());
        QVERIFY(writing);
        PenEvent down(PenEvent::PenDown, QPointF(), QPointF());
        PenEvent move(PenEvent::PenMove, QPointF(100, 100), QPointF(200, 150), 0, 0.5);
        sheet->handlePenEvent(&down);
        sheet->handlePenEvent(&move);
        // Down and move either both reach the writing layer or neither does.
        QCOMPARE(writing->penActions.size(), pen ? 2 : 0);
        if (pen) {
            // Canvas units become view pixels on the way, the page's offset added.
            const QLineF line = writing->penLines.last();
            QCOMPARE(line.p2().x(), logicalToPixelX(200.0));
            QVERIFY(line.p2().y() >= logicalToPixelY(150.0));
        }
    }

    // The tag joins the sheet's name with "group-name" in full-width brackets. Without a group
    // only the name stands there, and without a name the brackets go too. A participant who is
    // answering sees a tip instead.
    void nameTag_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        const QString sheetName = ids("IDS_ANSWER_SHEET_NAME_TIP");
        QTest::newRow("in a group") << 1 << 2 << 1 << sheetName + "（G-Bo）";
        QTest::newRow("no group, markup kept as text") << 1 << 2 << 0 << sheetName + "（<b>Ann</b>）";
        QTest::newRow("no name") << 3 << 2 << 2 << sheetName;
        QTest::newRow("answering participant") << 2 << 1 << 2 << ids("IDS_ANSWER_SHEET_ANSWERING_TIP");
    }

    void nameTag()
    {
        QFETCH(int, role);
        QFETCH(int, action);
        QFETCH(int, page);
        QFETCH(QString, text);
        enter(20, OrvixSdk::IDENTITY_STUDENT);
        if (QTest::currentTestFailed())
            return;
        auto* sheet = new AnswerSheetView(m_canvas);
        sheet->resize(m_canvas->size());
        sheet->show();
        sheet->setRole(role);
        // The page of each data row picks one of these: page 0 has no group, page 1 has one, page
        // 2 has no name.
        sheet->setParticipants({{10, 0, QStringLiteral("<b>Ann</b>"), QString()},
                                {20, 1, QStringLiteral("Bo"), QStringLiteral("G")},
                                {30, 2, QString(), QString()}});
        sheet->createBoardView(1300);
        sheet->setAction(page, action);
        QCOMPARE(sheet->nameView()->text(), text);
        QVERIFY(sheet->nameView()->isVisible());
        QCOMPARE(sheet->nameView()->pos(), QPoint(11, 8));
        // Plain text makes a name such as <b>Ann</b> appear as typed instead of being rendered.
        // The label is found by its object name, which must therefore not change.
        QCOMPARE(sheet->nameView()->findChild<QLabel*>(QStringLiteral("AnswerSheetName"))->textFormat(), Qt::PlainText);
    }

    // Pins down what the C++ side expects of the QML panel: object names, properties and the click
    // signal.
    void panelContract()
    {
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        if (QTest::currentTestFailed())
            return;
        auto* sheet = new AnswerSheetView(m_canvas);
        sheet->resize(m_canvas->size());
        sheet->show();
        sheet->setRole(AnswerSheetView::RoleTeacher);
        AnswerSheetMainView* panel = sheet->mainView();
        QVERIFY(panel);
        // The root object is null when the QML did not load, which would make each lookup below
        // pointless.
        QVERIFY(panel->rootObject());
        for (const char* name : {"drag", "closeButton", "startButton", "checkButton", "finishButton", "userListView",
                                 "userListModel"})
            QVERIFY2(panel->findQmlItem(QString::fromLatin1(name)), name);
        // Right of the canvas, vertically centred.
        QCOMPARE(panel->x(), m_canvas->width() - panel->width() - 132);
        QCOMPARE(panel->y(), (m_canvas->height() - panel->height()) / 2);

        // Set twice, because the second list must replace the first: the model holds 3 names, not
        // 6.
        sheet->setParticipants(participants(3));
        sheet->setParticipants(participants(3));
        QObject* model = qvariant_cast<QObject*>(panel->findQmlItem(QStringLiteral("userListModel"))->property("names"));
        QVERIFY(model);
        QCOMPARE(model->property("count").toInt(), 3);

        sheet->createBoardView(1400);
        sheet->setAction(2, 2);
        QQuickItem* root = panel->rootObject();
        // Page and action are handed to the QML root, and the buttons follow from them: while
        // checking, start is hidden and finish is shown.
        QCOMPARE(root->property("action").toInt(), 2);
        QCOMPARE(root->property("page").toInt(), 2);
        QVERIFY(!panel->findQmlItem(QStringLiteral("startButton"))->property("visible").toBool());
        QVERIFY(panel->findQmlItem(QStringLiteral("finishButton"))->property("visible").toBool());

        // The buttons reach the overlay.
        QSignalSpy finished(panel, &AnswerSheetMainView::finishButtonClicked);
        QMetaObject::invokeMethod(panel->findQmlItem(QStringLiteral("finishButton")), "clicked");
        QCOMPARE(finished.count(), 1);
    }

    // Each axis is judged on its own, and a step that would leave the window is dropped on that
    // axis, not shortened to the edge: (5000, 10) moves the panel by (0, 10).
    void dragStaysInTheWindow_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QPoint>("expected"); // offset from the start
        QTest::newRow("inside") << QPoint(-40, 30) << QPoint(-40, 30);
        QTest::newRow("past the right edge") << QPoint(5000, 10) << QPoint(0, 10);
        QTest::newRow("past the top") << QPoint(-10, -5000) << QPoint(-10, 0);
        QTest::newRow("past both") << QPoint(-5000, 5000) << QPoint(0, 0);
    }

    void dragStaysInTheWindow()
    {
        QFETCH(QPoint, by);
        QFETCH(QPoint, expected);
        enter(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        if (QTest::currentTestFailed())
            return;
        auto* sheet = new AnswerSheetView(m_canvas);
        sheet->resize(m_canvas->size());
        sheet->show();
        sheet->setRole(AnswerSheetView::RoleTeacher);
        AnswerSheetMainView* panel = sheet->mainView();
        const QPoint start = panel->pos();
        // The arguments are a step from the present position, not a target point.
        panel->onDragging(by.x(), by.y());
        QCOMPARE(panel->pos(), start + expected);
        // Checked apart from the expected offset, so the bounds hold whatever the panel's start
        // position is.
        QVERIFY(panel->x() >= 0 && panel->x() + panel->width() <= m_window->width());
    }
};

VX_TEST_MAIN(TestAnswerSheet)
#include "tst_answersheet.moc"
