// The user-list dialog: its pages by local identity, its place over the canvas, and the
// roster page made once.

#include "clientfixture.h"
#include "userlisttestsupport.h"

#include "common/ui/phtabbar.h"
#include "kevrin/classroomwindow/userlist/proomuserlistwidget.h"
#include "kevrin/classroomwindow/userlist/protatestagetoolbar.h"
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"
#include "kevrin/classroomwindow/userlist/puserlistwidget.h"
#include "kevrin/classroomwindow/userlist/tovreluserlisttablemodel.h"
#include "kevrin/classroomwindow/userlist/tovreluserlistwidget.h"
#include "kevrin/classroomwindow/userlist/userlisttable.h"
#include "kevrin/classroomwindow/userlist/userlistview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using UserListTest::Room;
using VX::Test::HttpScript;

namespace {

// The lookup happens at call time, so it must follow loadTexts(). The data functions may use it
// because QtTest runs initTestCase before them.
QString ids(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Keeps the order of the bar's items, so comparing with a QStringList checks both the texts and
// their positions.
QStringList tabTexts(const PHTabBar* bar)
{
    QStringList texts;
    for (const PHTabBarItemWidget* item : bar->itemWidgets())
        texts << item->text();
    return texts;
}

// Counts by path, so any other request reaching the shared server is left out. Each comparison
// adds 0 or 1.
int memberRequests(const VX::Test::HttpServer& server)
{
    int count = 0;
    for (const auto& request : server.requests())
        count += request.path == "/course/members";
    return count;
}

} // namespace

class TestPUserListDialog : public QObject {
    Q_OBJECT

    VX::Test::LocalService m_service;

private slots:
    // The server, the texts and the model are started once for all tests. A failed QVERIFY returns
    // at once, so the later steps run only when the earlier ones succeeded.
    void initTestCase()
    {
        QVERIFY(m_service.start());
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        // The roster asks the server nothing without a current course, so the request counts in
        // pages() depend on this id.
        PCourseManager::getInstance()->setCurrentCourseId(QStringLiteral("course-d"));
        // An empty but valid roster is enough here, because these tests count requests and look at
        // pages, not at roster rows.
        m_service.server().setReply("/course/members", HttpScript::text(200, R"({"code":0,"members":[]})"));
    }

    void cleanupTestCase()
    {
        ModelTest::stopModel();
        m_service.stop();
    }

    // Runs before every data row as well as every test, so the request counts in pages() start
    // from zero for each identity.
    void init() { m_service.server().clearRequests(); }

    void pages_data()
    {
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<bool>("rotationRow");
        // The header is 90 high with the rotation row and 50 without it, so the two columns have
        // to change together.
        QTest::addColumn<int>("headerHeight");
        const QStringList both{ids("IDS_USER_LIST"), ids("IDS_STUDENT_LIST")};
        QTest::newRow("student") << quint32(OrvixSdk::IDENTITY_STUDENT) << QStringList{ids("IDS_USER_LIST")} << false
                                 << 50;
        QTest::newRow("teacher") << quint32(OrvixSdk::IDENTITY_TEACHER) << both << true << 90;
        QTest::newRow("assistant") << quint32(OrvixSdk::IDENTITY_ASSISTANT) << both << false << 50;
    }

    // The dialog is built first and the room entered afterwards, so the same widgets have to adapt
    // when the local member becomes known. Later steps keep using the pointers taken from the
    // dialog.
    void pages()
    {
        QFETCH(quint32, identity);
        QFETCH(QStringList, tabs);
        QFETCH(bool, rotationRow);
        QFETCH(int, headerHeight);
        QWidget canvas;
        canvas.resize(1200, 800);
        // Made before the room has reported the local member, as the canvas does.
        PUserListDialog dialog(&canvas);
        PUserListWidget* pages = dialog.userListWidget();
        // Until the identity is known there is just the in-room tab, whatever identity the row
        // will use.
        QCOMPARE(tabTexts(pages->tabBar()), QStringList{ids("IDS_USER_LIST")});
        QCOMPARE(dialog.size(), QSize(732, 430));
        QCOMPARE(dialog.objectName(), QStringLiteral("UserListView"));

        Room room;
        QVERIFY(room.enter(100, identity));
        QCOMPARE(tabTexts(pages->tabBar()), tabs);
        // The stacked pages and the tabs must match in number, since selecting tab 1 further down
        // has to bring up the second page.
        QCOMPARE(pages->ui().stackedWidget->count(), tabs.size());
        QCOMPARE(pages->ui().stackedWidget->currentIndex(), 0);
        QCOMPARE(pages->tabBar()->currentId(), 0);
        PRoomUserListWidget* room_page = pages->roomUserListWidget();
        // The dialog is not shown in this test, so isVisible() would be false either way.
        // isVisibleTo asks whether the toolbar would appear once room_page does.
        QCOMPARE(room_page->ui().widget_toolbar->isVisibleTo(room_page), rotationRow);
        QCOMPARE(room_page->ui().widget_2->height(), headerHeight);
        // A local teacher is the lecturer at once, under the name the room fixture gave. The other
        // identities see the "not entered" text until a teacher joins below.
        QCOMPARE(room_page->ui().labelLecturerValue->text(),
                 identity == OrvixSdk::IDENTITY_TEACHER ? QStringLiteral("local") : ids("IDS_NOT_ENTERED"));
        QCOMPARE(room_page->ui().labelLecturerKey->text(), ids("IDS_MAIN_SPEAKER") + QStringLiteral(":"));
        QCOMPARE(room_page->ui().labelOnlineKey->text(), ids("IDS_CURRENT_COUNT_TIP") + QStringLiteral(":"));

        // The roster page fetched once when it was made; its tab fetches again.
        if (tabs.size() == 2) {
            QVERIFY(m_service.server().waitForRequests(1, 30000));
            TovrelUserListWidget* roster = pages->classUserListWidget();
            // The first fetch must be over before the tab is chosen, because a refresh during a
            // pending fetch sends nothing and the second request would not come.
            QTRY_VERIFY_WITH_TIMEOUT(!roster->model()->isRequesting(), 30000);
            QCOMPARE(memberRequests(m_service.server()), 1);
            // Choosing the tab has to do two things, bring the roster page to the front and fetch
            // again, which takes the count from 1 to 2.
            pages->tabBar()->setCurrentId(1);
            QCOMPARE(pages->ui().stackedWidget->currentWidget(), roster);
            QVERIFY(m_service.server().waitForRequests(2, 30000));
            QCOMPARE(memberRequests(m_service.server()), 2);
        } else {
            QVERIFY(!pages->classUserListWidget());
        }

        // Students counted in the room, and the teacher's name once the teacher is there.
        QVERIFY(room.join(301, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s1")));
        // The label follows the join asynchronously, so it is polled, and it is compared with the
        // manager's count instead of a fixed number.
        QTRY_COMPARE(room_page->ui().labelOnlineValue->text(),
                     QString::number(PUserManager::getInstance()->getStudentCount()));
        // Guards the comparison above, which would also hold if the label and the manager both
        // said 0.
        QVERIFY(room_page->ui().labelOnlineValue->text().toInt() >= 1);
        // For a local teacher the lecturer's name is already in place, so a second teacher is not
        // brought in.
        if (identity != OrvixSdk::IDENTITY_TEACHER) {
            QVERIFY(room.join(900, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("Ms <b>Wang</b>")));
            QTRY_COMPARE(room_page->ui().labelLecturerValue->text(), QStringLiteral("Ms <b>Wang</b>"));
            // With Qt::PlainText the tags in the name are displayed as typed instead of turning
            // part of it bold.
            QCOMPARE(room_page->ui().labelLecturerValue->textFormat(), Qt::PlainText);
        }

        // The canvas's calls reach the in-room list.
        dialog.setOperable(true);
        QVERIFY(room_page->userListView()->table()->isOperable());
        // The list must hold rows first, otherwise finding it empty after clearRoomUsers() would
        // prove nothing.
        QVERIFY(room_page->userListView()->model()->rowCount() > 0);
        dialog.clearRoomUsers();
        QCOMPARE(room_page->userListView()->model()->rowCount(), 0);
    }

    void placement_data()
    {
        QTest::addColumn<QSize>("canvasSize");
        QTest::addColumn<QPoint>("offset");
        // The offset is half the space left around the 732 x 430 dialog, then 40 up: (1200 - 732)
        // / 2 = 234 and (800 - 430) / 2 - 40 = 145.
        QTest::newRow("1200 x 800") << QSize(1200, 800) << QPoint(234, 145);
        // The same sum goes negative on a small canvas, (600 - 732) / 2 = -66 and (300 - 430) / 2
        // - 40 = -105, so the dialog overhangs the canvas and is not held inside it.
        QTest::newRow("smaller than the dialog") << QSize(600, 300) << QPoint(-66, -105);
        // Halves are dropped: 269 / 2 gives 134, and 271 / 2 gives 135, less 40 is 95.
        QTest::newRow("odd") << QSize(1001, 701) << QPoint(134, 95);
    }

    void placement()
    {
        QFETCH(QSize, canvasSize);
        QFETCH(QPoint, offset);
        QWidget window;
        window.resize(1600, 1000);
        QWidget* canvas = new QWidget(&window);
        // The canvas sits away from the window's corner, so a position worked out from the window
        // instead of the canvas would be off by (37, 21).
        canvas->setGeometry(QRect(QPoint(37, 21), canvasSize));
        window.show();
        PUserListDialog dialog(canvas);
        dialog.show();
        QCOMPARE(dialog.pos(), canvas->mapToGlobal(offset));
        dialog.hide();
        // Moved away while hidden, the dialog must return to its place, so the position is worked
        // out on every show and not just the first.
        dialog.move(0, 0);
        dialog.show();
        QCOMPARE(dialog.pos(), canvas->mapToGlobal(offset));

        PUserListDialog orphan(nullptr);
        orphan.move(12, 34);
        // With no parent there is nothing to centre on, and the call must leave the position
        // alone.
        orphan.CenterToParent();
        QCOMPARE(orphan.pos(), QPoint(12, 34));
    }

    // Two local-member notices for a teacher make one roster page.
    void oneRosterPage()
    {
        Room room;
        // The room is entered before the widget exists, unlike in pages(), so the roster page must
        // be there as soon as the constructor returns.
        QVERIFY(room.enter(100, OrvixSdk::IDENTITY_TEACHER));
        PUserListWidget pages;
        TovrelUserListWidget* roster = pages.classUserListWidget();
        QVERIFY(roster);
        OrvixSdk::UserInfo local;
        local.uid = 100;
        local.identity = OrvixSdk::IDENTITY_TEACHER;
        // The notice arrives once through the signal and once by direct call, on top of the page
        // already made in the constructor.
        emit VX::ZoneFrameWrapper::getInstance()->signal_on_local_user_add(local);
        pages.onLocalUserAdded(local);
        // The unchanged pointer shows the page was not replaced, and the counts of 2 below show
        // that no second page or tab was added beside it.
        QCOMPARE(pages.classUserListWidget(), roster);
        QCOMPARE(pages.ui().stackedWidget->count(), 2);
        QCOMPARE(pages.tabBar()->itemWidgets().size(), 2);
    }
};

QTEST_MAIN(TestPUserListDialog)
#include "tst_puserlistdialog.moc"
