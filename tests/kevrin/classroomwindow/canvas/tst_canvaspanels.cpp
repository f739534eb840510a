// The canvas's panels and tool-bar commands with the client's real class parts, over the
// in-process room: what each identity gets, the tool ids, the answer sheet's and the
// contest's limits, member notices, chat records, raised hands and the praise ranking.

#include "apitestserver.h"
#include "logcapture.h"
#include "openclasswindow.h"
#include "orvixdriver.h"
#include "spywait.h"

#include "../classroomtestsupport.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/handupview/handupitem.h"
#include "kevrin/classroomwindow/canvas/handupview/handupview.h"
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetprotocol.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/classroomwindow/gadget/pk/pkobject.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/classroomwindow/score/scorebaseobject.h"
#include "kevrin/classroomwindow/score/scoreteacherobject.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using ClassroomTest::text;
using VX::CanvasView;
using VX::Test::LogCapture;
using VX::Test::OrvixDriver;

namespace {

constexpr quint32 kRoomId = 8744;
constexpr quint32 kLocalUid = 100;
constexpr quint32 kTeacher = 7;
constexpr quint32 kAssistant = 8;
// The driven students take uids upwards from here. The largest class, 101 students, spans 1000 to
// 1100, which keeps clear of the local member, the teacher, the assistant and the uids 4242 and
// 5000 that later tests use for a stranger and a newcomer.
constexpr quint32 kFirstStudent = 1000;

// The uid is written inside the record, apart from the sender given to sendChat(), so a test can
// make the two disagree.
QByteArray chatRecord(quint32 uid, const QString& message)
{
    VX::ChatEvent event;
    event.uid = uid;
    VX::setChatMsg(event, message);
    return VX::serializeSyncCmd(event);
}

// The search starts at the top-level window and is recursive, so a toast is found whichever widget
// below the window is its parent. The caller must pass a widget that exists.
QStringList toastTexts(const QWidget* parent)
{
    QStringList texts;
    for (const VX::ToastWidget* toast : parent->window()->findChildren<VX::ToastWidget*>())
        texts << toast->text();
    return texts;
}

// Gives the namespace-qualified name from the meta-object, such as "VX::PKTeacherObject", so the
// expected class names can stand in a data table. Null gives an empty string, which the table uses
// for "no such object".
QString className(const QObject* object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
}

} // namespace

// The services and the parts' registration last for the whole run, while the window, canvas and
// room are new for each test function and each data row. init() builds the canvas first, and a
// test then calls enter() and, where it needs a class, joinStudents().
class TestCanvasPanels : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // Null until enter() makes it, so joinStudents(), kvOps() and direct calls on the room need a
    // successful enter() first.
    std::unique_ptr<OrvixDriver> m_room;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child. Resetting the window deletes the canvas too, so this pointer
    // has to be replaced or cleared along with it.
    CanvasView* m_canvas = nullptr;
    // Registered by address in initTestCase() and taken out in cleanupTestCase(), so it has to
    // live as long as the registration. Its course id, 4401, is the one makeCanvas() puts in the
    // course.
    VX::Test::OpenClass m_open{QStringLiteral("4401"), 1};

    // A live canvas on its window, for a course that gives scores.
    void makeCanvas()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 720);
        m_canvas = new CanvasView(VX::ClassModeLive, m_window.get());
        m_canvas->resize(1280, 720);
        VX::CourseInfo course;
        course.course_id = QStringLiteral("4401");
        course.can_give_score = 1;
        m_canvas->SetCourseInfo(course);
        // isVisible() is true only when a widget's ancestors are shown as well, so the tests that
        // check a panel's visibility depend on the window being shown here.
        m_window->show();
    }

    // The local member enters as `identity` (group 1); a teacher joins when the local member
    // is none, and an assistant always.
    bool enter(quint32 identity)
    {
        // The driver, the local member's identity and the other staff are set up before
        // EnterRoom(), so the local member enters a room that already holds them and already knows
        // who he is.
        m_room = std::make_unique<OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        // The member kTeacher exists only when somebody else teaches. Tests that enter as the
        // teacher therefore have to watch the room through the assistant or a student.
        if (identity != OrvixSdk::IDENTITY_TEACHER && m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, "Ms Li") != 0)
            return false;
        if (m_room->join(kAssistant, OrvixSdk::IDENTITY_ASSISTANT, "Helper") != 0)
            return false;
        // The spy is connected before EnterRoom(), because a notice sent before it was listening
        // would be missed and the wait below would time out.
        const VX::Test::QueuedSignalSpy connected(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_connect_notify);
        OrvixSdk::RoomParam param;
        param.uid = kLocalUid;
        param.room_id = kRoomId;
        param.nick_name = "Me";
        param.connection_string = "conn-panels";
        param.group_id = 1;
        if (VX::ZoneFrameWrapper::getInstance()->EnterRoom(param) != 0)
            return false;
        if (!VX::Test::waitForSignals(connected))
            return false;
        ClassroomTest::settle();
        return true;
    }

    // Uids are consecutive from kFirstStudent on each call: joinStudents(2) adds 1000 and 1001
    // with the nicks "s1000" and "s1001". A second call in one test would start at 1000 again. A
    // count of 0 joins nobody and still succeeds.
    bool joinStudents(int count, quint32 group = 1)
    {
        for (int i = 0; i < count; ++i) {
            const quint32 uid = kFirstStudent + quint32(i);
            if (m_room->join(uid, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s%1").arg(uid), group) != 0)
                return false;
        }
        ClassroomTest::settle();
        return true;
    }

    // The key operations a driven member saw, as "set:07000000" and "del:07000000".
    QStringList kvOps(quint32 member, quint32 key) const
    {
        // The driver is left to finish its work before the member's events are read, or an
        // operation still on its way would be missing from the list.
        OrvixDriver::waitIdle();
        QStringList ops;
        for (const OrvixSdk::RoomEvent& event : m_room->member(member)->received(OrvixSdk::RoomEventKind::KVOp)) {
            // For a key operation, event.b holds the key and event.a the kind of operation.
            // Operations on other keys are left out, so unrelated traffic does not disturb the
            // exact comparisons.
            if (event.b != key)
                continue;
            // The key is padded to eight hex digits, so 0x07000000 becomes "07000000" with its
            // leading zero. The member's events pile up over a test, so a later call returns the
            // earlier operations as well.
            ops << QStringLiteral("%1:%2")
                       .arg(event.a == OrvixSdk::KV_OPERATION_SET ? "set" : "del")
                       .arg(event.b, 8, 16, QLatin1Char('0'));
        }
        return ops;
    }

    // Gives the canvas a first sync with no records in it, so that it counts as synced while
    // nothing is restored. Without this call joins are not announced, as the first row of
    // memberNotices shows.
    void markSynced() { m_canvas->handleFirstKVSync({}, {}, nullptr); }

private slots:
    void initTestCase()
    {
        // When a check fails in initTestCase(), QtTest runs none of the test functions, so no test
        // starts without its services.
        QVERIFY(m_services.startAnsweringEmpty());
        VX::registerClassroomParts();
        VX::registerClassroomWindow(&m_open, &m_open);
    }

    void cleanupTestCase()
    {
        // The window registration and the user's settings go first, and the services stop last,
        // after what was set up on top of them.
        VX::unregisterClassroomWindow(&m_open);
        VX::UserConfig::DestroyInstance();
        m_services.stop();
    }

    // QtTest runs this before each data row as well as before each plain test function, so no row
    // inherits a canvas from the row before it.
    void init()
    {
        // The client's real parts, but stand-in courseware views.
        ClassroomTest::installStandInViews();
        VX::UserConfig* user = ClassroomTest::signIn(kLocalUid, QStringLiteral("13900000044"), QStringLiteral("Me"));
        QVERIFY(user);
        // A class in groups: the local member is in group 1.
        user->SetGroupFlag(1);
        // The same group that enter() puts in the room parameters and that joinStudents() uses by
        // default. A member who joins with group 2 is therefore outside the local member's group.
        user->SetGroupId(1);
        // Emptied for each row, so that counting a log line, as chatRecords does, finds only what
        // this row wrote.
        LogCapture::clear();
        makeCanvas();
    }

    void cleanup()
    {
        // A failed row prints the last 6000 characters of the captured log, the part nearest to
        // the failure.
        if (QTest::currentTestFailed())
            qWarning().noquote() << LogCapture::text().right(6000);
        // The window takes the canvas with it before the room is left, so the canvas is no longer
        // there to react to the leaving.
        m_window.reset();
        m_canvas = nullptr;
        // A row that failed before it entered, or one that needs no room, has no zone frame, and
        // then there is nothing to leave.
        if (VX::ZoneFrameWrapper::getInstance()->getZoneFrame())
            VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
        ClassroomTest::settle();
        // The driver goes only after the local member has left and the events have settled, so the
        // room still exists while he leaves it.
        m_room.reset();
        // The manager is a singleton and outlives the canvas. Without the reset, a gadget opened
        // in one row could still be found in the next and break toolIds.
        VX::GadgetsManager::getInstance()->reset();
    }

    // An empty class name means that no object is expected: the observer has neither an answer
    // card nor a score object, and the assistant has a card but no score object.
    void roleTable_data()
    {
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<int>("gadgetRole");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QString>("contest");
        QTest::addColumn<int>("sheetRoleListed");
        QTest::addColumn<int>("sheetRoleUnlisted");
        QTest::addColumn<bool>("teacherOnly");
        QTest::newRow("3 observer") << 3u << 3 << "" << "" << "VX::PKStudentObject" << 3 << 3 << false;
        // The student's row is the one where the sheet's role depends on being listed, 2 when he
        // is and 3 when he is not. The other rows have the same value in both columns.
        QTest::newRow("6 student") << 6u << 2 << "VX::AnswerCardStudent" << "VX::ScoreStudentObject"
                                   << "VX::PKStudentObject" << 2 << 3 << false;
        QTest::newRow("9 teacher") << 9u << 1 << "VX::AnswerCardTeacher" << "VX::ScoreTeacherObject"
                                   << "VX::PKTeacherObject" << 1 << 1 << true;
        QTest::newRow("12 assistant") << 12u << 3 << "VX::AnswerCardAdmin" << "" << "VX::PKStudentObject" << 3 << 3
                                      << false;
    }

    void roleTable()
    {
        QFETCH(quint32, identity);
        QFETCH(int, gadgetRole);
        QFETCH(QString, card);
        QFETCH(QString, score);
        QFETCH(QString, contest);
        QFETCH(int, sheetRoleListed);
        QFETCH(int, sheetRoleUnlisted);
        QFETCH(bool, teacherOnly);
        // No row expects role 0, so the comparison below can pass only once the local member's
        // entry has set the role. A role left by an earlier row cannot pass for it.
        VX::GadgetsManager::getInstance()->setRole(0);
        QVERIFY(enter(identity));
        QVERIFY(joinStudents(2));
        QCOMPARE(m_canvas->localClassRole().identity, identity);

        // The class tools take the role when the local member joins.
        QTRY_COMPARE(VX::GadgetsManager::getInstance()->role(), gadgetRole);
        m_canvas->handleAnswerCardCmd(VX::AnswerCardGadgetStatus());
        QCOMPARE(className(m_canvas->answerCard()), card);
        m_canvas->setupRoleObjects();
        QCOMPARE(className(m_canvas->scoreObject()), score);
        QCOMPARE(m_canvas->pkButton() != nullptr, teacherOnly);
        VX::PKMetaSyncCmd meta;
        // The contest object comes from the record alone, with no button pressed, which is how
        // identities without the button come to have one too.
        m_canvas->handlePKMeta(std::make_shared<VX::PKMetaSyncCmd>(meta));
        QCOMPARE(className(m_canvas->pkObject()), contest);

        // The sheet's role, with the local member listed and then not.
        VX::AnswerSheetUserCmd listed;
        listed.id = kLocalUid;
        listed.page = 0;
        m_canvas->handleAnswerSheetCmd(std::make_shared<VX::AnswerSheetUserCmd>(listed));
        QPointer<VX::AnswerSheetView> sheet = m_canvas->answerSheetView();
        QCOMPARE(sheet->role(), sheetRoleListed);
        // With the sheet deleted, the next answerSheetView() call makes a new one that has had no
        // user record, which gives the unlisted case. answerSheet(), used elsewhere, tells whether
        // a sheet exists.
        delete sheet.data();
        QCOMPARE(m_canvas->answerSheetView()->role(), sheetRoleUnlisted);

        // Raised hands reach only the teacher's list.
        VX::ZoneFrameWrapper::getInstance()->OnUserHandup(kFirstStudent);
        ClassroomTest::settle();
        auto* hands = qobject_cast<VX::HandupView*>(m_canvas->handupView());
        QVERIFY(hands);
        QCOMPARE(hands->isVisible(), teacherOnly);
        QCOMPARE(hands->uids(), teacherOnly ? QList<quint32>{kFirstStudent} : QList<quint32>{});

        // Every client shows the ranking; only the teacher's writes the key.
        m_canvas->onToolbarButtonClicked(502);
        QVERIFY(m_canvas->praiseRanking());
        QVERIFY(m_canvas->praiseRanking()->isVisible());
        // The assistant joins whatever the local identity is, so it can serve as the witness in
        // all four rows, while a driven teacher is missing from the teacher's own row.
        QCOMPARE(kvOps(kAssistant, VX::KVKeyPlan::kPraiseRankingKey),
                 teacherOnly ? QStringList{"set:07000000"} : QStringList{});
    }

    void unknownIdentityGetsTheObserversRow()
    {
        // Both results are kept as references. Copies would have addresses of their own, and the
        // comparison below would fail even for the same row.
        const VX::ClassRole& unknown = VX::classRoleOf(5);
        const VX::ClassRole& observer = VX::classRoleOf(OrvixSdk::IDENTITY_OBSERVER);
        // Comparing addresses shows that identity 5 is given the observer's row itself and not
        // merely one with equal values.
        QCOMPARE(&unknown, &observer);
        QCOMPARE(VX::gadgetRoleForIdentity(5), int(VX::GadgetObserver));
    }

    void toolIds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("effect");
        // Indexed by the tool id, and the modes do not follow the ids: id 2 selects mode 13, id 5
        // selects mode 2 and id 6 selects mode 3.
        const int modes[] = {0, 1, 13, 11, 12, 2, 3};
        for (int id = 0; id <= 6; ++id)
            QTest::newRow(qPrintable(QStringLiteral("%1 board tool").arg(id))) << id << QStringLiteral("mode %1").arg(modes[id]);
        // The gadget numbers do not follow the button ids either: 101 opens gadget 5, 102 gadget 2
        // and 103 gadget 1.
        QTest::newRow("101 dice") << 101 << "gadget 5";
        QTest::newRow("102 race") << 102 << "gadget 2";
        QTest::newRow("103 timer") << 103 << "gadget 1";
        QTest::newRow("104 answer card") << 104 << "card setting";
        QTest::newRow("105 answer sheet") << 105 << "sheet";
        QTest::newRow("501 reward cards") << 501 << "gift panel";
        QTest::newRow("502 ranking") << 502 << "ranking";
        // Id 7 comes directly after the last board tool and 999 lies beyond the known ranges. Both
        // must do nothing at all, which the empty string stands for.
        QTest::newRow("7 nothing") << 7 << "";
        QTest::newRow("999 nothing") << 999 << "";
    }

    void toolIds()
    {
        QFETCH(int, id);
        QFETCH(QString, effect);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(2));
        VX::GadgetsManager* tools = VX::GadgetsManager::getInstance();
        tools->setInitialState(VX::GadgetsInitialState());
        m_canvas->handleAnswerCardCmd(VX::AnswerCardGadgetStatus());
        m_canvas->setupRoleObjects();
        // Mode 0 is a real mode, chosen by tool 0, so -1 marks "not touched". Any other value
        // after the click must come from the button.
        VX::BoardViewManager::getInstance()->setToolMode(-1);

        m_canvas->onToolbarButtonClicked(id);
        ClassroomTest::settle();

        // Each possible effect is looked for, not just the expected one. A button that also did
        // something else would give a longer text, such as "gadget 5,sheet", and fail the
        // comparison at the end.
        QStringList seen;
        const int mode = VX::BoardViewManager::getInstance()->toolMode();
        if (mode != -1)
            seen << QStringLiteral("mode %1").arg(mode);
        for (int gadget : {1, 2, 5}) {
            if (tools->gadget(gadget))
                seen << QStringLiteral("gadget %1").arg(gadget);
        }
        // The cast relies on the local member being the teacher and on the card command handled
        // above, which makes the card. For another identity the object would be of another class.
        if (static_cast<VX::AnswerCardTeacher*>(m_canvas->answerCard())->settingWidget())
            seen << QStringLiteral("card setting");
        if (m_canvas->answerSheet())
            seen << QStringLiteral("sheet");
        if (static_cast<VX::ScoreTeacherObject*>(m_canvas->scoreObject())->giftWidget())
            seen << QStringLiteral("gift panel");
        if (m_canvas->praiseRanking())
            seen << QStringLiteral("ranking");
        QCOMPARE(seen.join(QLatin1Char(',')), effect);
    }

    // A lost connection takes the class's floating panels away; the next entry makes them again.
    void roomDisconnectedDropsTheFloatingPanels()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(2));
        m_canvas->handleAnswerCardCmd(VX::AnswerCardGadgetStatus());
        m_canvas->setupRoleObjects();
        m_canvas->onToolbarButtonClicked(104);
        m_canvas->onToolbarButtonClicked(105);
        m_canvas->onToolbarButtonClicked(502);
        // A QPointer turns null when its object is destroyed, so the checks below show that the
        // panels are really deleted and not merely forgotten by the canvas.
        QPointer<VX::AnswerCard> card = m_canvas->answerCard();
        QPointer<QWidget> setting = static_cast<VX::AnswerCardTeacher*>(card.data())->settingWidget();
        QPointer<QWidget> sheet = m_canvas->answerSheet();
        QPointer<QWidget> ranking = m_canvas->praiseRanking();
        QPointer<QPushButton> button = m_canvas->pkButton();
        QVERIFY(card && setting && sheet && ranking && button);

        m_canvas->onRoomDisconnected();
        // The card and the sheet have to be gone when onRoomDisconnected() returns. The setting
        // window, the ranking and the button may be deleted a little later by the event loop, so
        // those checks keep trying.
        QVERIFY(!card);
        QTRY_VERIFY(!setting);
        QVERIFY(!sheet);
        QTRY_VERIFY(!ranking);
        QTRY_VERIFY(!button);
        QVERIFY(!m_canvas->answerCard() && !m_canvas->answerSheet() && !m_canvas->praiseRanking()
                && !m_canvas->pkButton());
        // Entered again, the teacher gets the contest button back.
        m_canvas->setupRoleObjects();
        QVERIFY(m_canvas->pkButton());
    }

    // When a sheet's board opens, only a member answering on it asks the room for object ids.
    void sheetBoardIdsOnlyForItsParticipants_data()
    {
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("asks");
        QTest::newRow("student on the sheet") << quint32(OrvixSdk::IDENTITY_STUDENT) << true << true;
        QTest::newRow("student not on it") << quint32(OrvixSdk::IDENTITY_STUDENT) << false << false;
        QTest::newRow("assistant") << quint32(OrvixSdk::IDENTITY_ASSISTANT) << false << false;
    }

    void sheetBoardIdsOnlyForItsParticipants()
    {
        QFETCH(quint32, identity);
        QFETCH(bool, listed);
        QFETCH(bool, asks);
        QVERIFY(enter(identity));
        QVERIFY(joinStudents(1));
        // The board data is a singleton, so ids granted in an earlier row could still be there.
        // Emptying the range makes the opening board need new ones.
        VX::BoardGlobalData::getInstance()->setIdRange(-1, -1);
        const VX::Test::QueuedSignalSpy grants(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_atomic_id_notify);
        VX::AnswerSheetUserCmd user;
        // In the unlisted rows another student is named in place of the local member, so the sheet
        // still has a participant and differs only in who that is.
        user.id = listed ? kLocalUid : kFirstStudent;
        user.page = 0;
        m_canvas->handleAnswerSheetCmd(std::make_shared<VX::AnswerSheetUserCmd>(user));
        VX::AnswerSheetBoardCmd board;
        board.boardId = VX::AnswerSheetKeys::kFirstBoardId;
        // The board record follows the user record, so the sheet already knows its participants
        // when the board opens and can tell whether the local member is one of them.
        m_canvas->handleAnswerSheetCmd(std::make_shared<VX::AnswerSheetBoardCmd>(board));
        // The sheet must exist in every row. Otherwise a count of 0 could simply mean that no
        // sheet had opened.
        QVERIFY(m_canvas->answerSheet());
        ClassroomTest::settle();
        QCOMPARE(grants.count(), asks ? 1 : 0);
    }

    void answerSheetLimits_data()
    {
        QTest::addColumn<int>("students");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("toast");
        QTest::newRow("none") << 0 << false << text("IDS_ANSWER_SHEET_LOWER_BOUND");
        QTest::newRow("100") << 100 << true << QString();
        // The upper limit is inclusive: 100 students still open a sheet and 101 are refused with a
        // toast.
        QTest::newRow("101") << 101 << false << text("IDS_ANSWER_SHEET_UPPER_BOUND");
    }

    void answerSheetLimits()
    {
        QFETCH(int, students);
        QFETCH(bool, opens);
        QFETCH(QString, toast);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(students));
        m_canvas->onToolbarButtonClicked(105);
        QCOMPARE(m_canvas->answerSheet() != nullptr, opens);
        if (opens) {
            // Only students take part. With 100 of them the room holds 102 members, counting the
            // teacher and the assistant, and the sheet lists 100.
            QCOMPARE(m_canvas->answerSheet()->participants().size(), students);
            QVERIFY(m_canvas->answerSheet()->isVisible());
            QCOMPARE(m_canvas->answerSheet()->size(), m_canvas->size());
        }
        QCOMPARE(toastTexts(m_canvas), toast.isEmpty() ? QStringList{} : QStringList{toast});
    }

    void restoredSheetShowsNamesAsText()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        const QString markup = QStringLiteral("<b>Bo</b><img src=x>");
        // The user record below carries an id and a page but no name, so the member has to be in
        // the room before the sheet is restored for his nick to be found.
        QCOMPARE(m_room->join(kFirstStudent, OrvixSdk::IDENTITY_STUDENT, markup, 1, "<i>red</i>"), 0);
        ClassroomTest::settle();
        VX::AnswerSheetUserCmd user;
        user.id = kFirstStudent;
        user.page = 0;
        VX::AnswerSheetBoardCmd board;
        board.boardId = 1000;
        VX::AnswerSheetActionCmd action;
        action.page = 0;
        action.action = 2;
        m_canvas->restoreAnswerSheet({std::make_shared<VX::AnswerSheetUserCmd>(user)},
                                     std::make_shared<VX::AnswerSheetBoardCmd>(board),
                                     std::make_shared<VX::AnswerSheetActionCmd>(action));
        VX::AnswerSheetView* sheet = m_canvas->answerSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->participants().value(0).name, markup);
        // Every label naming the member shows the markup as it was typed.
        int naming = 0;
        for (const QLabel* label : sheet->findChildren<QLabel*>()) {
            if (!label->text().contains(QStringLiteral("Bo")))
                continue;
            ++naming;
            // A QLabel's default format guesses from the text and would render this nick as rich
            // text, dropping the tags from view. Plain text has to be set explicitly.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->text().contains(markup));
        }
        // The count keeps the loop from passing without having checked a label, and it also fixes
        // that the name appears once on the sheet.
        QCOMPARE(naming, 1);
    }

    void contestLimits_data()
    {
        QTest::addColumn<int>("students");
        QTest::addColumn<QString>("toast");
        QTest::newRow("1 student") << 1 << text("IDS_PK_LOWER_BOUND");
        QTest::newRow("2 students") << 2 << QString();
    }

    void contestLimits()
    {
        QFETCH(int, students);
        QFETCH(QString, toast);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(students));
        m_canvas->setupRoleObjects();
        QPushButton* button = m_canvas->pkButton();
        QVERIFY(button);
        button->click();
        ClassroomTest::settle();
        QCOMPARE(toastTexts(m_canvas), toast.isEmpty() ? QStringList{} : QStringList{toast});
        QCOMPARE(m_canvas->pkObject() != nullptr, toast.isEmpty());
        // The button's object name tells its state: "BottomPKButtonClose" while a contest runs and
        // "BottomPKButton" when none does. A refused start must leave it as it was.
        QCOMPARE(button->objectName(), toast.isEmpty() ? "BottomPKButtonClose" : "BottomPKButton");
        if (!toast.isEmpty())
            return;

        // Once per class: a contest that ended with a winner keeps its object, and a second
        // one is refused.
        QVERIFY(m_canvas->pkObject()->isActive());
        // One praise puts student 1000 ahead of student 1001, so the contest has a winner when
        // finishPK() ends it.
        VX::ZoneFrameWrapper::getInstance()->OnUserPraised(kFirstStudent);
        ClassroomTest::settle();
        m_canvas->finishPK();
        ClassroomTest::settle();
        QCOMPARE(button->objectName(), QStringLiteral("BottomPKButton"));
        QVERIFY(m_canvas->pkObject());
        QVERIFY(!m_canvas->pkObject()->isActive());
        m_canvas->requestStartPK();
        // Checked with contains() because toasts from the contest that has just ended may still be
        // on the window.
        QVERIFY(toastTexts(m_canvas).contains(text("IDS_ONCE_PK_IN_CLASS")));
        QCOMPARE(button->objectName(), QStringLiteral("BottomPKButton"));
    }

    void memberNotices_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<int>("studentsBefore");
        QTest::addColumn<quint32>("group");
        QTest::addColumn<bool>("shown");
        QTest::newRow("before the first sync") << false << 0 << 1u << false;
        QTest::newRow("after the first sync") << true << 0 << 1u << true;
        // The local student counts too.
        QTest::newRow("30th student") << true << 28 << 1u << true;
        // 29 driven students, the local student and the newcomer make 31, one more than the
        // largest class in which joins are announced. The row above, with 28, makes exactly 30.
        QTest::newRow("31st student") << true << 29 << 1u << false;
        QTest::newRow("another group") << true << 0 << 2u << false;
    }

    void memberNotices()
    {
        QFETCH(bool, synced);
        QFETCH(int, studentsBefore);
        QFETCH(quint32, group);
        QFETCH(bool, shown);
        // A student sees his own group's classmates come and go, not the others'.
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(joinStudents(studentsBefore));
        if (synced)
            markSynced();
        // Removes toasts shown during the setup, so that the exact comparison below sees only what
        // the newcomer causes.
        qDeleteAll(m_window->findChildren<VX::ToastWidget*>());

        const QString nick = QStringLiteral("<b>Bo</b> & co");
        const quint32 uid = 5000;
        QCOMPARE(m_room->join(uid, OrvixSdk::IDENTITY_STUDENT, nick, group), 0);
        ClassroomTest::settle();
        // The nick is put into the expected text unescaped, so a notice that changed or escaped
        // the markup would not match.
        const QString entered = text("IDS_USER_ENTER_ROOM").arg(nick);
        QCOMPARE(toastTexts(m_canvas), shown ? QStringList{entered} : QStringList{});
        if (shown) {
            const auto* toast = m_canvas->findChild<VX::ToastWidget*>();
            QCOMPARE(toast->parentWidget(), m_canvas);
            QCOMPARE(toast->y(), 10);
            // The toast sits centred near the top of the canvas. On the 1280 pixel wide canvas a
            // toast 200 pixels wide would start at x = 540.
            QCOMPARE(toast->x(), (m_canvas->width() - toast->width()) / 2);
            const auto* label = toast->findChild<QLabel*>();
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), entered);
        }

        // Leaving is announced alike; near the limit the count on leaving is the room's own.
        if (studentsBefore > 10)
            return;
        // The entry notice may still be showing, so it is deleted before the leaving is compared.
        qDeleteAll(m_window->findChildren<VX::ToastWidget*>());
        QCOMPARE(m_room->leave(uid), 0);
        ClassroomTest::settle();
        QCOMPARE(toastTexts(m_canvas),
                 shown ? QStringList{text("IDS_USER_LEAVE_ROOM").arg(nick)} : QStringList{});
    }

    void noNoticesInReplay()
    {
        // The live canvas from init() goes with its window, and a replay canvas takes its place
        // before the room is entered, so just one canvas follows the room.
        m_window.reset();
        m_window = std::make_unique<QWidget>();
        m_canvas = new CanvasView(VX::ClassModeReplay, m_window.get());
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // With the first sync done, the missing sync cannot be what keeps the canvas quiet, which
        // leaves the replay mode as the reason.
        markSynced();
        QCOMPARE(m_room->join(5000, OrvixSdk::IDENTITY_STUDENT, "Bo", 1), 0);
        ClassroomTest::settle();
        QCOMPARE(toastTexts(m_canvas), QStringList{});
    }

    void chatRecords_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("line");
        QTest::newRow("chat") << chatRecord(kFirstStudent, "hello <b>all</b>") << QStringList{"hello <b>all</b>"}
                              << QString();
        // The JSON breaks off in the middle. The expected log line repeats the raw record after
        // the message.
        QTest::newRow("malformed") << QByteArray("{\"type\":1,") << QStringList{}
                                   << "parse chat json msg failed: {\"type\":1,";
        // Student 1000 sends a record that names 1001. The uid in the record has to match the
        // sender the room reports, or the record is not shown.
        QTest::newRow("another's uid") << chatRecord(kFirstStudent + 1, "forged") << QStringList{}
                                       << "chat record dropped, uid is not the sender";
        VX::HandupCmd hand;
        hand.uid = kFirstStudent;
        // A well-formed record of another type is passed over. Its empty line column means that
        // the log is not checked.
        QTest::newRow("not a chat record") << VX::serializeSyncCmd(hand) << QStringList{} << QString();
    }

    void chatRecords()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, shown);
        QFETCH(QString, line);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(2));
        auto* panel = qobject_cast<VX::PublicChatView*>(m_canvas->chatView());
        QVERIFY(panel);
        // A record that arrives afterwards shows the first one was handled.
        QCOMPARE(m_room->sendChat(kFirstStudent, 0, record), 0);
        QCOMPARE(m_room->sendChat(kFirstStudent, 0, chatRecord(kFirstStudent, "end")), 0);
        QStringList texts;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The lambda runs on each poll, so the list is built afresh each time. Without the
                // clear, messages from earlier polls would be counted again.
                texts.clear();
                for (const auto& message : panel->display()->history(0)) {
                    if (message.type == VX::ChatDisplayView::PeerChatMessage)
                        texts << message.text;
                }
                return texts.contains(QStringLiteral("end"));
            }(),
            20000);
        // The whole list is compared, so a dropped record must leave nothing behind: for the
        // malformed one the history holds just "end".
        QCOMPARE(texts, shown + QStringList{"end"});
        if (!line.isEmpty()) {
            QCOMPARE(LogCapture::count(line), 1);
            if (line.startsWith(QStringLiteral("parse chat")))
                QCOMPARE(LogCapture::levelOf(line), int(VX::LOG_LEVEL_CRITICAL));
        }
    }

    // The room sends the member's own chat back in its order: it is listed once, where the
    // room put it, and the hidden panel's badge counts only what others sent.
    void ownChatComesBackOnce()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(1));
        auto* panel = qobject_cast<VX::PublicChatView*>(m_canvas->chatView());
        QVERIFY(panel);
        VX::MainBottombarView* bar = m_canvas->bottomBar();
        QVERIFY(bar);
        // The badge counts messages that arrive while the panel is hidden, so the count checked at
        // the end depends on this starting state.
        QVERIFY(panel->isHidden());
        QCOMPARE(bar->unreadChatCount(), 0);
        panel->onInputSent(QStringLiteral("mine"));
        QCOMPARE(m_room->sendChat(kFirstStudent, 0, chatRecord(kFirstStudent, "end")), 0);
        QStringList rows;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                rows.clear();
                for (const auto& message : panel->display()->history(0))
                    rows << QString::number(message.type) + QLatin1Char(':') + message.text;
                return rows.contains(QStringLiteral("2:end"));
            }(),
            20000);
        // Each row is the message type and its text, 1 for the member's own and 2 for a peer's.
        // Exactly two rows means that the copy sent back by the room did not add a second "mine".
        QCOMPARE(rows, (QStringList{"1:mine", "2:end"}));
        QCOMPARE(bar->unreadChatCount(), 1);
    }

    void chatProhibitButton()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        auto* panel = qobject_cast<VX::PublicChatView*>(m_canvas->chatView());
        QVERIFY(panel);
        // Whether chat is allowed in the room mode the other members are told, after each click.
        const auto chatAllowed = [this] {
            OrvixDriver::waitIdle();
            QList<bool> allowed;
            // For a room state event, event.b holds the mode bits, and chat is allowed when the
            // prohibited bit is clear. Each event adds one entry, so the list is the history of
            // changes.
            for (const OrvixSdk::RoomEvent& event : m_room->member(kAssistant)->received(OrvixSdk::RoomEventKind::RoomState))
                allowed << ((event.b & OrvixSdk::ROOM_MODE_CHAT_PROHIBITED) == 0);
            return allowed;
        };
        // Room states received while entering are discarded, so the lists below hold only what the
        // two clicks cause.
        m_room->member(kAssistant)->clear();
        emit panel->prohibitButtonClicked(true);
        QTRY_COMPARE(chatAllowed(), QList<bool>{false});
        emit panel->prohibitButtonClicked(false);
        // Events have not been cleared since the first click, so its false is still at the front
        // of the list.
        QTRY_COMPARE(chatAllowed(), (QList<bool>{false, true}));
    }

    void raisedHands()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(2));
        auto* hands = qobject_cast<VX::HandupView*>(m_canvas->handupView());
        QVERIFY(hands && hands->isHidden());
        // A member the room does not know adds no row and leaves the list hidden.
        VX::ZoneFrameWrapper::getInstance()->OnUserHandup(4242);
        ClassroomTest::settle();
        QVERIFY(hands->isHidden());
        QVERIFY(hands->uids().isEmpty());
        VX::ZoneFrameWrapper::getInstance()->OnUserHandup(kFirstStudent + 1);
        VX::ZoneFrameWrapper::getInstance()->OnUserHandup(kFirstStudent);
        ClassroomTest::settle();
        QVERIFY(hands->isVisible());
        QCOMPARE(hands->uids().size(), 2);
        QVERIFY(hands->uids().contains(kFirstStudent));
        QVERIFY(hands->uids().contains(kFirstStudent + 1));

        // Microphone and stage changes reach the rows while the list is shown, only then.
        const auto bitsOf = [hands](quint32 uid) { return hands->item(uid)->stateBits(); };
        // The assistant makes the change, so the teacher's client learns of it from the room, as
        // it would of any other member's action.
        QCOMPARE(m_room->userControl(kAssistant, OrvixSdk::USER_CONTROL_SET_STATE, kFirstStudent, OrvixSdk::USER_STATE_MIC),
                 0);
        QTRY_VERIFY(bitsOf(kFirstStudent) & OrvixSdk::USER_STATE_MIC);
        QCOMPARE(m_room->userControl(kAssistant, OrvixSdk::USER_CONTROL_SET_STATE, kFirstStudent, OrvixSdk::USER_STATE_STAGE),
                 0);
        QTRY_VERIFY(bitsOf(kFirstStudent) & OrvixSdk::USER_STATE_STAGE);
        hands->hide();
        QCOMPARE(m_room->userControl(kAssistant, OrvixSdk::USER_CONTROL_CLEAR_STATE, kFirstStudent,
                                     OrvixSdk::USER_STATE_MIC | OrvixSdk::USER_STATE_STAGE),
                 0);
        ClassroomTest::settle();
        // The room has cleared both bits, but the list was hidden when that happened, so the row
        // still carries the old ones.
        QCOMPARE(bitsOf(kFirstStudent) & (OrvixSdk::USER_STATE_MIC | OrvixSdk::USER_STATE_STAGE),
                 uint(OrvixSdk::USER_STATE_MIC | OrvixSdk::USER_STATE_STAGE));
    }

    void rankingOpenedAndClosedByTheTeacher()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(joinStudents(1));
        m_canvas->onToolbarButtonClicked(502);
        QPointer<QWidget> ranking = m_canvas->praiseRanking();
        QVERIFY(ranking && ranking->isVisible());
        QCOMPARE(ranking->parentWidget(), m_canvas);
        // The room holds the open ranking for members who come later.
        std::string value;
        // The value is read from the room itself through the assistant. A result of 0 means that
        // the key was found, and after the close the same call must give something else.
        QCOMPARE(m_room->room().kvGet(kAssistant, m_room->member(kAssistant), VX::KVKeyPlan::kPraiseRankingKey, &value),
                 0);
        const std::shared_ptr<VX::BaseCmd> stored = VX::parseSyncCmd(QByteArray::fromStdString(value));
        QVERIFY(stored);
        QCOMPARE(stored->type, 11);

        auto* close = ranking->findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn"));
        QVERIFY(close);
        close->click();
        ClassroomTest::settle();
        // Closing only hides the window. It has to stay alive, because opening the ranking again
        // must return the same object.
        QVERIFY(!ranking->isVisible());
        QCOMPARE(kvOps(kFirstStudent, VX::KVKeyPlan::kPraiseRankingKey), (QStringList{"set:07000000", "del:07000000"}));
        QVERIFY(m_room->room().kvGet(kAssistant, m_room->member(kAssistant), VX::KVKeyPlan::kPraiseRankingKey, &value)
                != 0);
        // Opening it again reuses the window and writes the key again.
        m_canvas->showPraiseRanking();
        QCOMPARE(m_canvas->praiseRanking(), ranking.data());
        QVERIFY(ranking->isVisible());
        // The student's events include everything since the start of the test: the first set, the
        // delete and the new set make three.
        QCOMPARE(kvOps(kFirstStudent, VX::KVKeyPlan::kPraiseRankingKey).size(), 3);
    }

    void rankingFollowsTheTeacherOnAStudentsClient()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // The class window routes the teacher's record here, and its deletion to the close.
        m_canvas->showPraiseRanking();
        QPointer<QWidget> ranking = m_canvas->praiseRanking();
        QVERIFY(ranking && ranking->isVisible());
        // A student's ranking has no close button and writes nothing.
        QVERIFY(!ranking->findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn")));
        // The teacher is a driven member here, since the local member is a student, and would have
        // received any write made by this client.
        QCOMPARE(kvOps(kTeacher, VX::KVKeyPlan::kPraiseRankingKey), QStringList{});
        m_canvas->closePraiseRanking();
        QVERIFY(!ranking->isVisible());
        QCOMPARE(kvOps(kTeacher, VX::KVKeyPlan::kPraiseRankingKey), QStringList{});
    }

    void noRankingInReplay()
    {
        m_window.reset();
        m_window = std::make_unique<QWidget>();
        m_canvas = new CanvasView(VX::ClassModeReplay, m_window.get());
        // Entering as the teacher makes this the strongest case: in a live class this identity
        // both shows the ranking and writes its key, so only the replay mode can prevent them
        // here.
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        m_canvas->showPraiseRanking();
        QCOMPARE(m_canvas->praiseRanking(), nullptr);
        QCOMPARE(kvOps(kAssistant, VX::KVKeyPlan::kPraiseRankingKey), QStringList{});
    }
};

// Generates a main() that creates the application object the widgets need and then runs the
// private slots. The moc output is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestCanvasPanels)
#include "tst_canvaspanels.moc"
