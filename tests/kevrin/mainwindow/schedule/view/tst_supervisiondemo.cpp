/*
 * Signs the demo supervisor in through the login window and walks the running program through a
 * supervisor's session against a local service process. The slots form one story in their declared
 * order: the schedule page opens the supervision window, which the next slots page through, filter
 * and click; that click opens the classroom window, which the last two slots need. A later slot
 * run by itself therefore lacks the windows left by the ones before. initTestCase brings up the
 * service, the client, the room library and the window factory before the sign-in, and
 * cleanupTestCase takes them down with the service last.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "fakeupdatecheck.h"
#include "grabsupport.h"
#include "localservicefixture.h"
#include "logintestsupport.h"
#include "mainwindowtestsupport.h"
#include "supervisionpages.h"

#include "base/widgets/custominputdlg.h"
#include "base/widgets/toastwidget.h"
#include "common/ui/pcombobox.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleeditbox.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/supervisionfiltertoolbar.h"
#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionpageselector.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "sdk/orvix/peeker.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>

using VX::MainWindow;
using VX::SupervisionListModel;
using VX::SupervisionWindow;
using VX::Test::LocalServiceProcess;
using VX::Test::text;
using VX::Test::shownCourseIds;
using VX::Test::uidOf;
namespace NavType = VX::NavType;

namespace {

const QString kSupervisorPhone = QStringLiteral("13800000003");
const QString kLiveCourse = QStringLiteral("demo-live-maths");

// Counts the rows now in the list that have a picture. Pictures are looked up by host uid and room
// id, so a picture belongs to a class and not to a position in the list.
int thumbnailsShown(SupervisionWindow* window)
{
    SupervisionListModel* model = window->listView()->listModel();
    int n = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        // Rows not marked valid are left out, so the result can be compared with the number of
        // classes shown.
        if (!index.data(SupervisionListModel::ValidRole).toBool())
            continue;
        const QImage image = window->listView()->listDelegate()->roomImage(
            index.data(SupervisionListModel::HostUidRole).toUInt(), index.data(SupervisionListModel::RoomIdRole).toUInt());
        n += image.isNull() ? 0 : 1;
    }
    return n;
}

} // namespace

// The demo supervisor signed in against the local service process on a real X server: the
// schedule pages, the supervision window with live thumbnails from the peek service, a
// filter, a page turn, class notices and a click on the live class, watched in the classroom
// window; pictures go to "grabs/".
class TstSupervisionDemo : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    VX::Test::StoredLoginFixture m_stored;
    // Set by the factory in initTestCase when the main window is created, and null again once that
    // window is destroyed.
    QPointer<MainWindow> m_window;
    QString m_folder;

    void grab(QWidget* widget, const QString& name) { VX::Test::saveGrab(widget, m_folder, name, 8, 3); }

    VX::ScheduleViewV2* page(int type) const
    {
        return qobject_cast<VX::ScheduleViewV2*>(m_window->contentWidget()->page(type));
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        // The turn time sets how often the demo's turning class starts and ends; classNotices
        // waits for two such changes.
        QVERIFY(m_service.start({QStringLiteral("--supervision-turn-ms"), QStringLiteral("1500")}));
        QVERIFY(!m_service.peekAuthority().isEmpty());
        // The peek address is not handed over here; liveThumbnails checks that the client ends up
        // at it all the same.
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        // The room library, as the program starts it.
        QVERIFY(VX::ZoneFrameWrapper::getInstance()->Init());
        m_stored.begin(QStringLiteral("supervisiondemo"));
        QVERIFY(VX::Test::applySkin());
        m_folder = VX::Test::grabFolder();
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        // Must be set before the sign-in, which leads to the main window being created. The
        // assignment inside the lambda also fills m_window, and the wait after the sign-in depends
        // on that.
        VX::MainWindowHost::setFactory([this]() -> QWidget* { return m_window = new MainWindow; });
        // Eight classes a page: the demo's dozen running classes make two pages.
        SupervisionWindow::setAvailableSizeSource([] { return QSize(664, 350); });

        VX::Test::signInThroughLoginWindow(
            kSupervisorPhone,
            LocalServiceProcess::demoAccount(kSupervisorPhone).value(QLatin1String("password")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(m_window, 10000);
        m_window->move(40, 40);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTest::qWait(300);
        // The prompt is answered if it is open and passed over if not, so the run goes on either
        // way.
        if (auto* prompt = m_window->findChild<VX::CustomInputDlg*>(); prompt && prompt->isVisible()) {
            // These characters have no key of their own, so each is sent as a key press that
            // carries the text.
            for (const QChar c : QStringLiteral("赵主任")) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(prompt->edit(), &press);
            }
            prompt->okButton()->click();
        }
    }

    void cleanupTestCase()
    {
        SupervisionWindow::closeInstance();
        delete m_window.data();
        SupervisionWindow::setAvailableSizeSource(nullptr);
        // The factory captures this, so it must not outlive the test object.
        VX::MainWindowHost::setFactory(nullptr);
        VX::GlobalWebSocketManager::destroyInstance();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        m_stored.end();
        VX::Test::stopClient();
        m_service.stop();
    }

    void schedulePages()
    {
        VX::ScheduleViewV2* upcoming = page(NavType::Schedule);
        VX::ScheduleViewV2* past = page(NavType::History);
        QVERIFY(upcoming && past);
        // The supervisor right came with the sign-in.
        QVERIFY(upcoming->supervisionButton());
        QVERIFY(upcoming->supervisionButton()->isVisible());
        QTest::qWait(500);
        grab(m_window, QStringLiteral("supervision_schedule_upcoming.png"));
        QTest::mouseClick(m_window->navWidget()->button(NavType::History), Qt::LeftButton);
        QCOMPARE(m_window->contentWidget()->currentPage(), past);
        QTest::qWait(500);
        grab(m_window, QStringLiteral("supervision_schedule_past.png"));
        // liveThumbnails clicks a button on this page, so the page has to be in front again.
        QTest::mouseClick(m_window->navWidget()->button(NavType::Schedule), Qt::LeftButton);
    }

    void liveThumbnails()
    {
        QTest::mouseClick(page(NavType::Schedule)->supervisionButton(), Qt::LeftButton);
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The running classes arrive, sorted by room, eight a page.
        QTRY_VERIFY_WITH_TIMEOUT(window->courseManager()->courses().size() >= 10, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownCourseIds(window).size(), 8, 5000);
        QVERIFY(window->pageSelector()->isVisible());
        QCOMPARE(window->pageSelector()->pageCount(), 2);
        // The peeker reached the peek service and pictures came in.
        QTRY_VERIFY_WITH_TIMEOUT(OrvixSdk::Peeker::current() && OrvixSdk::Peeker::current()->isConnected(), 10000);
        QCOMPARE(QStringLiteral("%1:%2")
                     .arg(QString::fromStdString(OrvixSdk::Peeker::current()->host()))
                     .arg(OrvixSdk::Peeker::current()->port()),
                 m_service.peekAuthority());
        QTRY_COMPARE_WITH_TIMEOUT(thumbnailsShown(window), 8, 10000);
        // The tool bar has the organisation's lists.
        QTRY_VERIFY_WITH_TIMEOUT(window->filterToolbar()->subjectBox()->count() == 5, 5000);
        // The whole school is the first department filter: every class stays.
        QCOMPARE(window->filterToolbar()->filterData().dept_id_list.first(), 100);
        QCOMPARE(window->filterToolbar()->filterData().dept_id_list.size(), 7);
        QTest::qWait(300);
        grab(window, QStringLiteral("supervision_window.png"));
    }

    void pagesAndFilters()
    {
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        const QStringList first = shownCourseIds(window);
        // The button is found by its object name, so renaming it in the page selector breaks this
        // slot.
        auto* next = window->pageSelector()->findChild<QPushButton*>("SupervisionPageSelector_next");
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_VERIFY(shownCourseIds(window) != first);
        QVERIFY(!shownCourseIds(window).isEmpty());
        // The second page need not be full: twelve classes leave four for it. Both sides are read
        // again at each try, since the turning class can change the number.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(window) == shownCourseIds(window).size(), 10000);
        grab(window, QStringLiteral("supervision_window_page2.png"));

        // Maths (subject 2) only.
        PComboBox* subjects = window->filterToolbar()->subjectBox();
        // findData() gives -1 for a missing subject, and index 0 is the entry without a filter, so
        // a real subject lies above 0.
        const int maths = subjects->findData(2);
        QVERIFY(maths > 0);
        subjects->setCurrentIndex(maths);
        QTRY_VERIFY(window->courseManager()->filteredData()->isFiltered());
        const QStringList shown = shownCourseIds(window);
        QVERIFY(!shown.isEmpty());
        for (const VX::SupervisionCourseInfo& c : window->courseManager()->filteredData()->courses())
            QCOMPARE(c.subject, 2);
        // The second page was open before, and the filter must lead back to the first: with fewer
        // classes the old page may not exist.
        QCOMPARE(window->pageSelector()->currentPage(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(window) == shown.size(), 10000);
        grab(window, QStringLiteral("supervision_window_filtered.png"));
        // Takes the filter off again, so that clickAClass can search the classes of every subject.
        subjects->setCurrentIndex(0);
    }

    void classNotices()
    {
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        // The demo's turning class starts and ends every 1.5 s (notices 160 and 161).
        auto hasTurning = [window] {
            // Searches all the running classes and not just the open page, as the class may be on
            // another one.
            for (const VX::SupervisionCourseInfo& c : window->courseManager()->courses())
                if (c.course_id == QLatin1String("org-2001"))
                    return true;
            return false;
        };
        // The class may be running or not at this moment, so the slot waits for a change and then
        // for the change back. That covers one start and one end, in either order.
        const bool before = hasTurning();
        QTRY_VERIFY_WITH_TIMEOUT(hasTurning() != before, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(hasTurning() == before, 10000);
    }

    void clickAClass()
    {
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        // The live demo class, on whichever page it is.
        auto rowOfLiveClass = [window] { return shownCourseIds(window).indexOf(kLiveCourse); };
        // Looks at the open page first, then turns at most as many times as there are pages, so a
        // missing class ends the loop and fails the check below.
        for (int turn = 0; rowOfLiveClass() < 0 && turn < window->pageSelector()->pageCount(); ++turn) {
            const QStringList before = shownCourseIds(window);
            window->pageSelector()->nextPage();
            QTRY_VERIFY(shownCourseIds(window) != before);
        }
        QVERIFY(rowOfLiveClass() >= 0);
        VX::SupervisionListView* view = window->listView();
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the view.
        const QRect cell = view->visualRect(view->listModel()->index(rowOfLiveClass()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        // The launcher asks for the class; the mask covers the window until the class opens.
        QVERIFY(window->loadingMask() && window->loadingMask()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(VX::ClassroomWindow::currentWindow(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->loadingMask()->isVisible(), 15000);
        // The supervisor is no member of the course: it comes into the room (as an observer),
        // beside the supervision window.
        QCOMPARE(VX::ClassroomWindow::currentWindow()->getCourseInfo().course_id, kLiveCourse);
        // The first course of the demo data has to be kLiveCourse, or the room looked for in the
        // log would be another one.
        const QByteArray room = QByteArray::number(LocalServiceProcess::demoData()
                                                       .value(QLatin1String("courses"))
                                                       .toArray()
                                                       .at(0)
                                                       .toObject()
                                                       .value(QLatin1String("room_id"))
                                                       .toDouble());
        // The service's log shows that the entry reached the service and not just the client's own
        // windows.
        QVERIFY(m_service.waitForLog("member " + QByteArray::number(uidOf(kSupervisorPhone)) + " enters room " + room,
                                     1, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(PUserManager::getInstance()->isLocalObserver(), 15000);
        QVERIFY(SupervisionWindow::currentInstance() == window);
        QTest::qWait(500);
        grab(VX::ClassroomWindow::currentWindow(), QStringLiteral("supervision_watched_class.png"));
    }

    void codeEntryWithTheClassOpen()
    {
        // A code typed on the schedule page while the class is open: the already-in-class
        // toast, the text stays and no other class opens.
        VX::ClassroomWindow* open = VX::ClassroomWindow::currentWindow();
        // Left open by clickAClass; with no class open the code would be sent as a join request.
        QVERIFY(open);
        QTest::mouseClick(m_window->navWidget()->button(NavType::Schedule), Qt::LeftButton);
        VX::ScheduleViewV2* upcoming = page(NavType::Schedule);
        const QString expected = text("IDS_ALREADY_IN_CLASS") + QStringLiteral(",") + text("IDS_PLEASE_LEAVE_CLASS");
        const int before = VX::Test::allToastTexts(upcoming).count(expected);
        QLineEdit* edit = upcoming->editBox()->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral(" 7300011 "));
        QTest::keyClick(edit, Qt::Key_Return);
        // Read without a wait: the toast must be there when the key press returns. The count is
        // compared with the one before because older toasts may still be listed.
        QCOMPARE(VX::Test::allToastTexts(upcoming).count(expected), before + 1);
        QCOMPARE(edit->text(), QStringLiteral(" 7300011 "));
        QTest::mouseClick(upcoming->editBox()->goButton(), Qt::LeftButton);
        QCOMPARE(VX::Test::allToastTexts(upcoming).count(expected), before + 2);
        QTest::qWait(300);
        QCOMPARE(VX::ClassroomWindow::currentWindow(), open);
        // Holds for the whole run, since no slot before this one enters a code.
        QVERIFY(!m_service.log().contains("/course/join"));
        edit->clear();
    }

    void closedWithTheMainWindow()
    {
        // A QPointer, because the slot ends by checking that the window has been destroyed and not
        // just hidden.
        QPointer<SupervisionWindow> window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        // Not while the class is open: the main window stays and says so.
        m_window->close();
        QVERIFY(m_window->isVisible());
        QVERIFY(window);
        QVERIFY(VX::Test::allToastTexts(m_window).contains(text("IDS_LEAVE_CLASS_TIP")));
        QPointer<VX::ClassroomWindow> open = VX::ClassroomWindow::currentWindow();
        // deleteLater() acts in the event loop, which runs inside the wait below; the second close
        // needs the class to be gone.
        open->deleteLater();
        QTRY_VERIFY_WITH_TIMEOUT(!open && !VX::ClassroomWindow::currentWindow(), 10000);
        m_window->close();
        QTRY_VERIFY(!window);
        // The connection for the pictures must end with the supervision window.
        QVERIFY(!OrvixSdk::Peeker::current());
    }
};

VX_TEST_MAIN(TstSupervisionDemo)
#include "tst_supervisiondemo.moc"
