// The teacher's member dialog in a class, opened over the canvas as the canvas does: the
// in-process room with driven members and the roster of the local service's demo course.
// Clicks put a student on stage, open the microphone, make the student speak on the board
// and move a member out, each change reported back by the room. Pictures of both tabs.

#include "../../camera/fakeclassroomwindow.h"
#include "clientfixture.h"
#include "grabsupport.h"
#include "localservicefixture.h"
#include "userlisttestsupport.h"

#include "common/core/ppinyinengine.h"
#include "common/ui/phtabbar.h"
#include "common/ui/ptableview.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/classroomwindow/userlist/proomuserlistwidget.h"
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"
#include "kevrin/classroomwindow/userlist/puserlistwidget.h"
#include "kevrin/classroomwindow/userlist/tovreluserlisttablemodel.h"
#include "kevrin/classroomwindow/userlist/tovreluserlistwidget.h"
#include "kevrin/classroomwindow/userlist/userlisttable.h"
#include "kevrin/classroomwindow/userlist/userlistview.h"

#include <QJsonArray>
#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using UserListTest::Room;
using UserListTest::rowOf;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::UserListItemModel;

namespace {

// Matched against course_id in the demo data, made the current course, and expected word for word
// in the roster's course label.
const QString kCourse = QStringLiteral("demo-live-maths");
constexpr quint32 kTeacher = 10001;
constexpr quint32 kAssistant = 10002;
constexpr quint32 kMing = 20001;
constexpr quint32 kHong = 20002;
// Above 2147483647, the largest signed 32-bit value, so this member takes a uid through the join,
// the row lookup and the move out that would turn negative in an int.
constexpr quint32 kGang = 3000000001u;

// Goes through double because a double holds each 32-bit whole number exactly, while toInt() gives
// its default for a number beyond int, such as 3000000001. A missing value becomes 0.
quint32 number(const QJsonValue& value)
{
    return quint32(value.toDouble());
}

} // namespace

class TestUserListClass : public QObject {
    Q_OBJECT

    LocalServiceProcess m_service;
    // Xiao Hong's own connection to the service, apart from the in-process room she also joins in
    // the test. It has to stay open until the end, since the roster's "1/3" counts her as online.
    std::unique_ptr<RoomClient> m_online;

private slots:
    // The service comes first because the client is started against its address, and the sign-ins
    // need it running.
    void initTestCase()
    {
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority());
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(VX::Test::applySkin());
        PPinYinEngine::getInstance()->initOnFirstUse(QStringLiteral(":/Locales/pinyin.dat"));
        QVERIFY(ModelTest::startModel());
        // These functions hand out references to shared durations, so one assignment here covers
        // the tiles made later. Short times keep the waits on tile modes brief.
        VX::PeerView::PeerViewAnimation::appearDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::foldDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::moveDurationMs() = 30;

        // Signed in as the course's teacher; Xiao Hong sits in the service's room now.
        const SignedIn teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        QCOMPARE(teacher.uid, kTeacher);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000001")));
        VX::UserConfig::GetInstance()->SetUid(teacher.uid);
        VX::UserConfig::GetInstance()->SetToken(teacher.token);
        VX::UserConfig::GetInstance()->SetGroupFlag(1);
        const SignedIn hong = m_service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
        // Looks the course up in the same demo data the service's accounts belong to. With no
        // match it returns an empty object, and the room id read from it would be 0.
        const QJsonObject course = [] {
            for (const QJsonValue& c : LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray()) {
                if (c.toObject().value(QLatin1String("course_id")).toString() == kCourse)
                    return c.toObject();
            }
            return QJsonObject();
        }();
        const quint32 roomId = number(course.value(QLatin1String("room_id")));
        m_online = std::make_unique<RoomClient>();
        QCOMPARE(m_online->enter(hong.uid, roomId, m_service.roomConnection(hong, roomId)), int(OrvixSdk::RESULT_OK));
        QCOMPARE(m_online->waitConnected(), int(OrvixSdk::RESULT_OK));

        PCourseManager::getInstance()->setCurrentCourseId(kCourse);
        PCourseManager::getInstance()->setHaveGroupFlag(1);
    }

    void cleanupTestCase()
    {
        // Undone in roughly the reverse order of the set-up: the client leaves while the service
        // still runs, and the service stops last.
        m_online.reset();
        VX::UserConfig::DestroyInstance();
        ModelTest::stopModel();
        VX::Test::stopClient();
        m_service.stop();
    }

    void teacherRunsTheClass()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        CameraTest::FakeClassroomWindow access(1000, window.get());
        // The window owns the camera view as its child, so no pointer is kept and it goes with
        // window.reset().
        new VX::CameraView(window.get());
        QWidget* canvas = new QWidget(window.get());
        // The offset inside the window matters for the position check below: the dialog opens 234,
        // 145 from the canvas corner, which is 434, 295 in the window.
        canvas->setGeometry(200, 150, 1200, 800);
        window->show();

        auto room = std::make_unique<Room>();
        QVERIFY(room->enter(kTeacher, OrvixSdk::IDENTITY_TEACHER));
        VX::PeerViewArea::getInstance()->setAreaSize(QSize(1000, 500));
        CameraTest::seatCourse(7);
        // The members join before the dialog exists, so its list has to be filled from those
        // already in the room and not only from later join events.
        QVERIFY(room->join(kAssistant, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("Mr. Li (assistant)")));
        QVERIFY(room->join(kMing, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Xiao Ming"), 1, QStringLiteral("Group A")));
        QVERIFY(room->join(kHong, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Xiao Hong"), 2, QStringLiteral("Group B"),
                           OrvixSdk::USER_STATE_STAGE | OrvixSdk::USER_STATE_AUTH));
        QVERIFY(room->join(kGang, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Xiao Gang"), 1, QStringLiteral("Group A")));

        // As the canvas: the dialog on it, operable for the teacher, shown from the tool bar.
        auto* dialog = new PUserListDialog(canvas);
        dialog->setOperable(true);
        dialog->show();
        // The dialog is a window of its own with a position in screen coordinates, hence
        // mapToGlobal on the canvas offset.
        QCOMPARE(dialog->pos(), canvas->mapToGlobal(QPoint(234, 145)));
        PUserListWidget* pages = dialog->userListWidget();
        PRoomUserListWidget* roomPage = pages->roomUserListWidget();
        VX::UserListView* list = roomPage->userListView();
        VX::UserListTable* table = list->table();
        UserListItemModel* model = list->model();
        // Each click starts this timer, and the click helper waits for it to run out before the
        // next one. A short interval keeps that wait small.
        table->clickGuard().setInterval(100);
        QCOMPARE(roomPage->ui().labelLecturerValue->text(), QStringLiteral("local"));
        // Only the students count here: Ming, Hong and Gang make 3, although the table has five
        // rows with the two assistants.
        QTRY_COMPARE(roomPage->ui().labelOnlineValue->text(), QStringLiteral("3"));
        QVERIFY(roomPage->ui().widget_toolbar->isVisible());
        // The assistants first, the later uid in front; the teacher is no row.
        QCOMPARE(UserListTest::rowUids(*model), (QList<uint>{kAssistant, Room::kHelper, kMing, kHong, kGang}));
        QVERIFY(!table->isColumnHidden(0));

        // A uid without a row gives 0, which keeps at() from being called with -1 and makes a wait
        // for a set bit go on instead of passing.
        auto bitsOf = [model](uint uid) {
            const int row = rowOf(*model, uid);
            return row < 0 ? 0u : model->rows().at(row).state_bits;
        };
        // A click of the teacher's mouse on a member's cell, once the guard let the last go.
        auto click = [table, model](uint uid, int column) {
            QTRY_VERIFY(!table->clickGuard().isActive());
            // The row is looked up anew for each click, since rows shift when members come or go.
            const int row = rowOf(*model, uid);
            QVERIFY(row >= 0);
            // visualRect() is in viewport coordinates, so the mouse event goes to the viewport and
            // not to the table itself.
            const QPoint at = table->visualRect(model->index(row, column)).center();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QVERIFY(table->clickGuard().isActive());
        };

        click(kMing, UserListItemModel::ColumnStage);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(kMing) & OrvixSdk::USER_STATE_STAGE, 15000);
        // The row shows what the model was told; this asks the room for its own state, so both
        // ends of the change are checked.
        QVERIFY(room->roomBits(kMing) & OrvixSdk::USER_STATE_STAGE);

        click(kMing, UserListItemModel::ColumnMic);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(kMing) & OrvixSdk::USER_STATE_MIC, 15000);
        QVERIFY(room->roomBits(kMing) & OrvixSdk::USER_STATE_MIC);

        click(kMing, UserListItemModel::ColumnStageSpeak);
        QTRY_VERIFY_WITH_TIMEOUT(bitsOf(kMing) & OrvixSdk::USER_STATE_BIG_HEAD, 15000);
        // The tile is waited for separately, because it reaches the board on its own after the big
        // head bit has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(CameraTest::tileMode(kMing), int(VX::PeerView::OnBoard), 15000);

        click(kGang, UserListItemModel::ColumnMoveOut);
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*model, kGang), -1, 15000);
        // A vanished row alone could also mean that the member left; the event received on the
        // member's side shows it was moved out.
        QVERIFY(!room->driver().member(kGang)->received(OrvixSdk::RoomEventKind::Kickout).isEmpty());
        QTRY_COMPARE(roomPage->ui().labelOnlineValue->text(), QStringLiteral("2"));

        // Hover over Xiao Hong's microphone for the picture.
        QTest::mouseMove(table->viewport(), table->visualRect(model->index(rowOf(*model, kHong), 4)).center());
        const QString folder = VX::Test::grabFolder();
        VX::Test::saveGrab(dialog, folder, QStringLiteral("userlist_room_tab.png"), 12);

        // The roster of the demo course: three students, Xiao Hong online.
        TovrelUserListWidget* roster = pages->classUserListWidget();
        QVERIFY(roster);
        // The roster comes from the service, so its rows are read only after the request has
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(!roster->model()->isRequesting(), 30000);
        pages->tabBar()->setCurrentId(1);
        QCOMPARE(pages->ui().stackedWidget->currentWidget(), roster);
        // Online over all: only Xiao Hong is connected to the service. Ming's place in the
        // in-process room does not count, and Gang stays on the roster after being moved out of
        // that room.
        QTRY_COMPARE_WITH_TIMEOUT(roster->ui().labelOnlineAndAllValue->text(), QStringLiteral("1/3"), 30000);
        QCOMPARE(roster->ui().labelCourseValue->text(), kCourse);
        // Read through the proxy to get the rows in the order shown: online Xiao Hong first, then
        // Gang and Ming, who are offline.
        QAbstractItemModel* shown = roster->proxyModel();
        QCOMPARE(shown->rowCount(), 3);
        QCOMPARE(shown->index(0, 1).data().toString(), QStringLiteral("小红"));
        QCOMPARE(shown->index(0, 0).data().toString(), QStringLiteral("二组"));
        QCOMPARE(shown->index(0, 3).data().toString(), QStringLiteral("iOS- iPad"));
        QCOMPARE(shown->index(0, 8).data().toString(), QStringLiteral("V1.5.0.11"));
        QCOMPARE(shown->index(1, 1).data().toString(), QStringLiteral("小刚"));
        QCOMPARE(shown->index(2, 1).data().toString(), QStringLiteral("小明"));
        QCOMPARE(shown->index(2, 7).data().toString(), VX::Locale::GetInstance()->GetStringFromID("IDS_WIRE_NETWORK"));
        QVERIFY(!roster->tableView()->isColumnHidden(0));
        VX::Test::saveGrab(dialog, folder, QStringLiteral("userlist_roster_tab.png"), 12);

        // Stage speak again: the tile goes back off the board, and in a group class, where only
        // a big head is shown, out of the strip too.
        pages->tabBar()->setCurrentId(0);
        click(kMing, UserListItemModel::ColumnStageSpeak);
        QTRY_VERIFY_WITH_TIMEOUT(!(room->roomBits(kMing) & OrvixSdk::USER_STATE_BIG_HEAD), 15000);
        // -1 means that there is no tile for the uid any more, neither on the board nor in the
        // strip.
        QTRY_COMPARE_WITH_TIMEOUT(CameraTest::tileMode(kMing), -1, 15000);

        // The order matters: the dialog goes while the room it listens to is alive, the room
        // before the tile manager, and the window last, because it owns the canvas and the camera
        // view. Left to the window, the dialog would outlive the room.
        delete dialog;
        room.reset();
        VX::PeerViewManager::destroyInstance();
        window.reset();
    }
};

QTEST_MAIN(TestUserListClass)
#include "tst_userlistclass.moc"
