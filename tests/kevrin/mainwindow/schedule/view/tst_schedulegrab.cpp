#include "testenvironment.h"

#include "clientfixture.h"
#include "fakeupdatecheck.h"
#include "grabsupport.h"
#include "localservicefixture.h"
#include "logintestsupport.h"
#include "mainwindowtestsupport.h"
#include "scheduleviewsupport.h"

#include "base/widgets/custominputdlg.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include <QKeyEvent>
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxuppermask.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"
#include "kevrin/mainwindow/schedule/view/courselisthistorywidget.h"
#include "kevrin/mainwindow/schedule/view/coursepagedtreewidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreetoplevelitemwidget.h"
#include "kevrin/common/tippanel.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>

using VX::MainWindow;
using VX::Test::LocalServiceProcess;
namespace NavType = VX::NavType;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");

// Searches all descendants, so every toast that still exists is included, not only the newest. A
// test that expects an exact list therefore depends on no earlier toast being left.
QStringList toastTexts(const QWidget* widget)
{
    QStringList texts;
    const auto toasts = widget->findChildren<VX::ToastWidget*>();
    for (const VX::ToastWidget* toast : toasts)
        texts << toast->text();
    return texts;
}

} // namespace

// The demo teacher signed in through the login window against the local service process, on
// a real X server: the upcoming and past list pages with their data, more days on scrolling,
// history cards, a class entered by invite code and by the trial button, a replay handed to
// the main window; pictures of the data, empty, error and loading states go to "grabs/".
class TstScheduleGrab : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    VX::Test::StoredLoginFixture m_stored;
    // Filled by the window factory during sign-in and null before that. As a QPointer it also
    // turns null when the window is deleted.
    QPointer<MainWindow> m_window;
    QString m_folder;

    // The cast is unchecked: it relies on the factory set in initTestCase, which makes every
    // launcher a LauncherStandIn. The window must exist.
    VX::Test::LauncherStandIn* launcher() const
    {
        return static_cast<VX::Test::LauncherStandIn*>(m_window->classroomLauncher());
    }

    // Null when the page or its list is of another type, since qobject_cast passes null through.
    // initTestCase verifies this once, and the tests then use the result unchecked.
    VX::CourseListFutureWidget* upcoming() const
    {
        auto* schedule = qobject_cast<VX::ScheduleViewV2*>(m_window->contentWidget()->page(NavType::Schedule));
        return schedule ? qobject_cast<VX::CourseListFutureWidget*>(schedule->listPage()) : nullptr;
    }

    VX::CourseListHistoryWidget* past() const
    {
        auto* schedule = qobject_cast<VX::ScheduleViewV2*>(m_window->contentWidget()->page(NavType::History));
        return schedule ? qobject_cast<VX::CourseListHistoryWidget*>(schedule->listPage()) : nullptr;
    }

    // Entering a class checks the nick name; no prompt may cover the window.
    void noPromptOver()
    {
        // A failed QVERIFY leaves only this helper; the failure is recorded, but the calling test
        // goes on. A prompt that exists but is hidden is accepted.
        const VX::CustomInputDlg* prompt = m_window->findChild<VX::CustomInputDlg*>();
        QVERIFY(!prompt || !prompt->isVisible());
    }

    void grab(QWidget* widget, const QString& name) { VX::Test::saveGrab(widget, m_folder, name, 8, 3); }

private slots:
    void initTestCase()
    {
        // Otherwise closing the login window, while no other window is open, could end the
        // application in the middle of the sign-in.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
        // The service has to be running by now, since the client is pointed at the addresses it
        // reports.
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        m_stored.begin(QStringLiteral("schedulegrab"));
        QVERIFY(VX::Test::applySkin());
        m_folder = VX::Test::grabFolder();
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        VX::MainWindow::setClassroomLauncherFactory(
            [](QObject* parent) { return new VX::Test::LauncherStandIn(parent); });
        // Both factories must be in place before the sign-in, because that is what creates the
        // main window. This one also keeps the window in m_window, which the wait below watches.
        VX::MainWindowHost::setFactory([this]() -> QWidget* { return m_window = new MainWindow; });

        VX::Test::signInThroughLoginWindow(
            kTeacherPhone, LocalServiceProcess::demoAccount(kTeacherPhone).value(QLatin1String("password")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(m_window, 10000);
        m_window->move(40, 40);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The demo name passes the nick-name rule that sign-in and every class entry check: no
        // prompt asks for another one, and the navigation shows the demo name.
        const QString demoName =
            LocalServiceProcess::demoAccount(kTeacherPhone).value(QLatin1String("nick_name")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->navWidget()->nameLabel()->text(), demoName, 10000);
        // The check that follows looks at a single moment, so a prompt that opens slightly late
        // gets time to appear first.
        QTest::qWait(300);
        noPromptOver();
        QVERIFY(upcoming() && past());
    }

    void cleanupTestCase()
    {
        // The window goes first, while the things it uses still exist. Deleting null is harmless
        // if the sign-in never produced one.
        delete m_window.data();
        // The factory captures this object and must not stay installed after it.
        VX::MainWindowHost::setFactory(nullptr);
        VX::MainWindow::setClassroomLauncherFactory(nullptr);
        VX::GlobalWebSocketManager::destroyInstance();
        m_stored.end();
        VX::Test::stopClient();
        m_service.stop();
    }

    // The teacher's upcoming courses by day, today marked; more days come on scrolling.
    void upcomingByDay()
    {
        VX::CourseListFutureWidget* page = upcoming();
        // The tree exists only after the list has arrived, and the stack shows the tip panel until
        // then, so both conditions are awaited together.
        QTRY_VERIFY_WITH_TIMEOUT(page->mainTree() && page->stack()->currentWidget() == page->mainTree(), 10000);
        VX::CourseTreeWidget* tree = page->mainTree();
        QCOMPARE(tree->dayCount(), 3);
        // Taken from the client's own calibrated clock, so that the date agrees with the heading
        // even if the machine is in another time zone.
        const QString today = VX::TimeCalibrator::instance()->currentDateTimeUtc8().toString(QStringLiteral("yyyy-MM-dd"));
        auto* first = qobject_cast<VX::CourseTreeTopLevelItemWidget*>(tree->itemWidget(tree->topLevelItem(0), 0));
        QVERIFY(first);
        QCOMPARE(first->headline()->text(), QStringLiteral("今天 ") + today);
        QVERIFY(VX::Test::text("IDS_TODAY").size() > 0);
        const QStringList todays = [&] {
            QStringList ids;
            for (const auto* card : tree->contentRow(today)->cards())
                ids << card->info()->info.course_id;
            return ids;
        }();
        QVERIFY2(todays.contains(QStringLiteral("demo-live-maths")), qPrintable(todays.join(',')));
        grab(m_window, QStringLiteral("schedule_upcoming.png"));
        VX::Test::scrollToBottom(tree);
        // The same lazy growth as in the tree's own tests: three days at first and one more for
        // each arrival at the bottom, so 3, 4, 5.
        QCOMPARE(tree->dayCount(), 4);
        VX::Test::scrollToBottom(tree);
        QCOMPARE(tree->dayCount(), 5);
        // Gives the new rows time to be laid out and painted before the picture is taken.
        QTest::qWait(50);
        grab(m_window, QStringLiteral("schedule_upcoming_scrolled.png"));
        noPromptOver();
    }

    // The course mark of the bar finds the first course without a main courseware.
    void locateFromTheCourseMark()
    {
        VX::CourseListFutureWidget* page = upcoming();
        page->locateCurrentCourse();
        // Locating a course loads all remaining days, so afterwards the tree has as many days as
        // the data, however far it was scrolled before.
        QCOMPARE(page->mainTree()->dayCount(), page->mainTree()->dataMap().size());
        QCOMPARE(page->stack()->currentWidget(), page->mainTree());
    }

    void enterByInviteCode()
    {
        VX::CourseListFutureWidget* page = upcoming();
        launcher()->launches.clear();
        // A course of the list: entered without asking the service.
        page->enterByCode(QStringLiteral("5291736"));
        // Compared without waiting, which shows that a course already in the list is entered
        // within the call itself.
        QCOMPARE(launcher()->launches.size(), 1);
        QCOMPARE(launcher()->launches.last().course_id, QStringLiteral("demo-later-physics"));
        // One the list lacks: the service finds it by its code.
        page->enterByCode(QStringLiteral("6102948"));
        // The service's log proves that the code really was sent to it; the launch follows once
        // the answer arrives, and so is polled.
        QVERIFY(m_service.waitForLog("joins demo-past-english by invite code"));
        QTRY_COMPARE(launcher()->launches.size(), 2);
        QCOMPARE(launcher()->launches.last().course_id, QStringLiteral("demo-past-english"));
        // A wrong one: the service refuses with its message.
        page->enterByCode(QStringLiteral("1111111"));
        QTRY_COMPARE(toastTexts(page), QStringList{VX::Test::text("IDS_SERVER_NOT_FOUND_INVITE_CODE")});
        grab(m_window, QStringLiteral("schedule_invite_refused.png"));
        // Still the two launches from before: the refused code must give a message and nothing
        // else.
        QCOMPARE(launcher()->launches.size(), 2);
        noPromptOver();
    }

    void trialClass()
    {
        VX::CourseListFutureWidget* page = upcoming();
        launcher()->launches.clear();
        // The signal comes after a granted request as well as after a refused one, so it only
        // marks the end of the request. The number of launches tells the two apart.
        QSignalSpy opened(page, &VX::CourseListBaseWidget::openTrialEntrance);
        page->OnTryClicked();
        // wait() counts only signals that arrive while it runs, which works because the service's
        // answer comes through the event loop after the click.
        QVERIFY(opened.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(launcher()->launches.size(), 1);
        QCOMPARE(launcher()->launches.last().course_id, QStringLiteral("demo-trial"));
        // Too soon for another: the wait is told.
        page->OnTryClicked();
        QVERIFY(opened.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(launcher()->launches.size(), 1);
        const QStringList toasts = toastTexts(page);
        // Only the beginning and the end of the message are compared, since the waiting time
        // between them varies.
        QVERIFY2(toasts.size() >= 1 && toasts.last().startsWith(QStringLiteral("快速课堂休息一下下~, 请在"))
                     && toasts.last().endsWith(QStringLiteral("后再试")),
                 qPrintable(toasts.join('|')));
        // After a refusal the button must be usable again, or the user could not retry once the
        // wait is over.
        QVERIFY(page->tipPanel()->tryButton()->isEnabled());
    }

    // The past page: history cards by day, newest first, more pages on scrolling, a replay
    // handed to the main window.
    void pastWithHistoryCards()
    {
        QTest::mouseClick(m_window->navWidget()->button(NavType::History), Qt::LeftButton);
        VX::CourseListHistoryWidget* page = past();
        QCOMPARE(m_window->contentWidget()->currentPage(), m_window->contentWidget()->page(NavType::History));
        QCOMPARE(page->parentWidget(), m_window->contentWidget()->page(NavType::History));
        QTRY_VERIFY_WITH_TIMEOUT(page->mainTree() && page->stack()->currentWidget() == page->mainTree(), 10000);
        auto* tree = qobject_cast<VX::CoursePagedTreeWidget*>(page->mainTree());
        QVERIFY(tree);
        // The loading row at the end of the tree stands for older pages still to be fetched, which
        // the scrolling further down relies on.
        QVERIFY(tree->loadingRow());
        const int firstPage = tree->dayCount();
        QVERIFY(firstPage >= 10);
        grab(m_window, QStringLiteral("schedule_past.png"));

        // Yesterday's English lesson has its replay and report.
        const QString yesterday =
            VX::TimeCalibrator::instance()->currentDateTimeUtc8().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
        VX::CourseTreeContentItemWidget* row = tree->contentRow(yesterday);
        QVERIFY(row);
        VX::CourseInfoHistoryBoxWidget* english = nullptr;
        // The card is looked up by its course id, because the day may hold other courses and their
        // order is not part of this test.
        for (VX::CourseInfoBoxWidget* card : row->cards()) {
            if (card->info()->info.course_id == QLatin1String("demo-past-english"))
                english = qobject_cast<VX::CourseInfoHistoryBoxWidget*>(card);
        }
        QVERIFY(english);
        auto* bottom = static_cast<VX::CourseInfoHistoryBoxBottom*>(english->bottom());
        QCOMPARE(bottom->replayButton()->text(), QStringLiteral("课程回放"));
        QVERIFY(bottom->noReportReason().isEmpty());
        // The event is sent straight to the upper part of the card, so hovering does not depend on
        // where the real pointer is. The matching Leave event below ends it before the plain
        // picture is taken.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(english->upper(), &enter);
        QVERIFY(english->mask() && english->mask()->isVisible());
        grab(english, QStringLiteral("history_card_hovered.png"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(english->upper(), &leave);
        grab(english, QStringLiteral("history_card.png"));
        launcher()->replays.clear();
        bottom->replayButton()->click();
        // No polling is needed: the click hands the replay to the launcher before it returns.
        QCOMPARE(launcher()->replays.size(), 1);
        QCOMPARE(launcher()->replays.last().course_id, QStringLiteral("demo-past-english"));

        // Older pages come on scrolling.
        VX::Test::scrollToBottom(tree);
        // Older days come from the service and not from data already loaded, so the growth is
        // awaited, unlike on the upcoming page.
        QTRY_VERIFY_WITH_TIMEOUT(tree->dayCount() > firstPage, 10000);
        // Waits for the fetch to finish, so that neither the picture nor the next test meets a
        // half-loaded page.
        QTRY_VERIFY(!tree->isFetching());
        grab(m_window, QStringLiteral("schedule_past_scrolled.png"));
    }

    void replayByCourseId()
    {
        VX::CourseListHistoryWidget* page = past();
        launcher()->replays.clear();
        // On the past page the text entered is a course id and leads to a replay, whereas the
        // upcoming page takes an invite code and enters a class.
        page->enterByCode(QStringLiteral("demo-past-02"));
        QTRY_COMPARE_WITH_TIMEOUT(launcher()->replays.size(), 1, 10000);
        QCOMPARE(launcher()->replays.last().course_id, QStringLiteral("demo-past-02"));
        page->enterByCode(QStringLiteral("demo-past-04"));
        // The toast says that the course does not support replay. Searching for it among all
        // toasts allows for others still present, and the unchanged count below shows that nothing
        // was launched.
        QTRY_VERIFY_WITH_TIMEOUT(toastTexts(page).contains(QStringLiteral("该课程不支持回放")), 10000);
        QCOMPARE(launcher()->replays.size(), 1);
    }

    // The loading tip while a refresh runs, the no-result tip of a search that finds nothing,
    // and the network-error tip once the service is gone.
    void tipStates()
    {
        VX::CourseListHistoryWidget* page = past();
        page->reload();
        // Read right after reload(), before the event loop can deliver an answer; any waiting here
        // could miss the loading state.
        QCOMPARE(page->tipPanel()->state(), int(VX::TipPanel::Loading));
        grab(m_window, QStringLiteral("schedule_loading.png"));
        // Lets the refresh finish before the search starts, so that its late answer cannot replace
        // the result of the search.
        QTRY_VERIFY_WITH_TIMEOUT(page->stack()->currentWidget() == page->mainTree(), 10000);

        page->search(QStringLiteral("no such course"));
        QTRY_COMPARE_WITH_TIMEOUT(page->tipPanel()->state(), int(VX::TipPanel::NoSearchResult), 10000);
        QCOMPARE(page->stack()->currentWidget(), page->tipPanel());
        grab(m_window, QStringLiteral("schedule_empty.png"));

        // From here on nothing can be fetched, so a test that needs the service has to be declared
        // above this one. cleanupTestCase calls stop() a second time.
        m_service.stop();
        page->reload();
        QTRY_COMPARE_WITH_TIMEOUT(page->state(), int(VX::CourseListBaseWidget::ErrorShown), 15000);
        QCOMPARE(page->tipPanel()->state(), int(VX::TipPanel::NetError));
        grab(m_window, QStringLiteral("schedule_error.png"));
    }
};

VX_TEST_MAIN(TstScheduleGrab)
#include "tst_schedulegrab.moc"
