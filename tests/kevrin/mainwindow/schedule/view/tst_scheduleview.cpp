/*
 * Drives the upcoming and past schedule pages with typed codes, clicks and service notices, and
 * checks the requests, toasts and reloads that follow. One signed-in main window is opened in
 * initTestCase and shared by the test slots, while a scripted loopback server answers and records
 * what the client sends. The recorded requests are cleared before each slot and each data row, so
 * counts start from zero, but scripted replies and the state of the window carry over. Slots that
 * depend on shared state, such as the current page or the supervisor right, therefore set it
 * themselves or put it back.
 */
#include "testenvironment.h"

#include "mainwindowfixture.h"
#include "scheduleviewsupport.h"

#include "base/widgets/customlineedit.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleeditbox.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QPushButton>
#include <QLabel>
#include <QTimer>

#include <ctime>

using namespace VX;
using namespace VX::Test;

namespace {

// Larger than 2147483647, so the id fits quint32 but not a signed 32-bit integer.
constexpr quint32 kUid = 4000000002u;
const QString kPhone = QStringLiteral("13800000002");
constexpr int kListUrl = 10;
constexpr int kJoinUrl = 11;
constexpr int kHistoryMetaUrl = 13;
constexpr int kCreateTrialUrl = 17;
constexpr int kRecordInfoUrl = 23;

QByteArray body(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The schedule pages of a main window against the loopback server.
class TstScheduleView : public QObject {
    Q_OBJECT

private:
    MainWindowFixture m_fixture;
    // Turns null when the window is destroyed, so the delete in cleanupTestCase is harmless if the
    // window has gone or was not opened.
    QPointer<MainWindow> m_window;

    HttpServer& server() { return m_fixture.server(); }

    ScheduleViewV2* page(int type) const
    {
        return qobject_cast<ScheduleViewV2*>(m_window->contentWidget()->page(type));
    }
    ScheduleViewV2* upcoming() const { return page(NavType::Schedule); }
    ScheduleViewV2* past() const { return page(NavType::History); }

    int requestsTo(int urlId)
    {
        int n = 0;
        for (const RecordedRequest& r : server().requests())
            n += r.target == apiPath(urlId) ? 1 : 0;
        return n;
    }

    QByteArray lastBodyTo(int urlId)
    {
        QByteArray out;
        for (const RecordedRequest& r : server().requests()) {
            if (r.target == apiPath(urlId))
                out = r.body;
        }
        return out;
    }

    // Waits until the loads started so far are answered.
    void settle() { QTest::qWait(50); }

private slots:
    void initTestCase()
    {
        // Slots open and close further windows; closing the last visible one must not make the
        // application quit in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        TimeCalibrator::instance()->setUtc8Available(true);
        QVERIFY(m_fixture.start());
        // The replies have to be in place before the window opens, because both pages load at
        // start.
        server().setReply(apiPath(kListUrl), HttpScript::text(200, listBody({})));
        server().setReply(apiPath(kHistoryMetaUrl),
                          HttpScript::text(200, body({{"code", 0}, {"msg", "ok"}, {"total", 0}, {"pages", 0},
                                                      {"page_size", 10}, {"course_list", QJsonArray()}})));
        // HTTP 200 with a code other than 0 is a refusal by the service, not a network error.
        // codeEntry relies on it: a refused code stays in the field.
        server().setReply(apiPath(kJoinUrl), HttpScript::text(200, body({{"code", 4001}, {"msg", "no such class"}})));
        server().setReply(apiPath(kRecordInfoUrl), HttpScript::text(200, body({{"code", 4001}, {"msg", "none"}})));
        QVERIFY(signInUser(kUid, kPhone, QStringLiteral("Sue")));
        // Set before the window opens, because a page gets its supervision button when it is
        // built.
        UserConfig::GetInstance()->SetMonitor(1);
        m_window = m_fixture.open();
        QVERIFY(m_window);
        m_window->show();
        // The first loads of the two pages: without this wait they could still be running in the
        // first slot, which expects clean pages.
        QVERIFY(server().waitForRequests(2, 5000));
        settle();
    }

    void cleanupTestCase()
    {
        SupervisionWindow::closeInstance();
        delete m_window.data();
        signOutUser();
        m_fixture.stop();
    }

    void init() { server().clearRequests(); }

    // Slots run in the order they are declared, so this one sees the window as initTestCase left
    // it, with nothing navigated or made dirty yet.
    void pagesReplaceTheLists()
    {
        QVERIFY(upcoming());
        QVERIFY(past());
        QVERIFY(qobject_cast<CourseListFutureWidget*>(upcoming()->listPage()));
        QCOMPARE(upcoming()->editBox()->lineEdit()->placeholderText(), text("IDS_PLEASE_ENTER_INVITE_CODE_V2"));
        QCOMPARE(past()->editBox()->lineEdit()->placeholderText(), text("IDS_INPUT_COURSE_ID_TIP"));
        // Both pages loaded at start and are clean.
        QVERIFY(!upcoming()->isDirty());
        QVERIFY(!past()->isDirty());
        QCOMPARE(m_window->contentWidget()->scheduleViewManager()->currentView(), upcoming());
    }

    // The column "sent" is the code after the field has filtered the keys. It is looked for in the
    // request and compared with the text left in the field.
    void codeEntry_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("goButton");
        QTest::addColumn<int>("urlId");
        QTest::addColumn<QString>("sent");
        QTest::newRow("seven digits, Enter") << int(NavType::Schedule) << "1234567" << false << kJoinUrl << "1234567";
        QTest::newRow("blank before, tab after") << int(NavType::Schedule) << " 7654321\t" << false << kJoinUrl << "7654321";
        QTest::newRow("go button") << int(NavType::Schedule) << "2345678" << true << kJoinUrl << "2345678";
        // The letters are dropped on the way: 12 is taken, a and b are refused, then 34567
        // follows, which makes seven digits.
        QTest::newRow("letters refused") << int(NavType::Schedule) << "12ab34567" << false << kJoinUrl << "1234567";
        QTest::newRow("at most seven digits") << int(NavType::Schedule) << "123456789" << false << kJoinUrl << "1234567";
        // 22 digits, more than a 64-bit integer can hold, so the number has to travel as text; the
        // limit of seven digits belongs to the upcoming page.
        QTest::newRow("course number on the past page")
            << int(NavType::History) << "\t1234567890123456789012 " << false << kRecordInfoUrl << "1234567890123456789012";
        QTest::newRow("course number with letters")
            << int(NavType::History) << " demo-past-english" << false << kRecordInfoUrl << "demo-past-english";
        QTest::newRow("no other characters in a course number")
            << int(NavType::History) << "demo/past-english" << false << kRecordInfoUrl << "demopast-english";
    }

    void codeEntry()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(bool, goButton);
        QFETCH(int, urlId);
        QFETCH(QString, sent);
        ScheduleViewV2* view = page(type);
        m_window->navTo(type);
        QLineEdit* edit = view->editBox()->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        if (goButton)
            QTest::mouseClick(view->editBox()->goButton(), Qt::LeftButton);
        else
            QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(server().waitForRequests(1, 5000));
        QTRY_COMPARE(requestsTo(urlId), 1);
        // The quotes are part of the search, so a longer code, a code with blanks or a bare number
        // in the JSON does not match.
        QVERIFY2(lastBodyTo(urlId).contains(QStringLiteral("\"%1\"").arg(sent).toUtf8()), lastBodyTo(urlId).constData());
        // Lets the refusal reach the page; before that, the text would still be there anyway.
        settle();
        // Refused by the service: the code stays, to be corrected.
        QCOMPARE(edit->text().remove(QLatin1Char(' ')).remove(QLatin1Char('\t')), sent);
        // A code that leads somewhere is forgotten.
        emit view->listPage()->codeAccepted();
        // The scripted replies refuse the codes, so the signal for an accepted one is emitted by
        // hand. The field must be empty when that call returns, hence no wait.
        QVERIFY(edit->text().isEmpty());
        m_window->navTo(NavType::Schedule);
    }

    // Course times are shown in the service's zone (UTC+08:00): the pages say so where the
    // machine keeps another zone.
    void zoneNoteFollowsTheMachineZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("shown");
        QTest::newRow("UTC") << QByteArray("UTC") << true;
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << true;
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << false;
    }

    void zoneNoteFollowsTheMachineZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(bool, shown);
        // Null when TZ was not set, which differs from set but empty; the end of the slot uses
        // this to restore either case.
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the environment alone may leave the old zone
        // in use.
        tzset();
        for (int mode : {int(ScheduleViewV2::Upcoming), int(ScheduleViewV2::Past)}) {
            ScheduleViewV2 fresh(mode);
            fresh.show();
            QCOMPARE(fresh.zoneNote()->isVisible(), shown);
            QCOMPARE(fresh.zoneNote()->text(), text("IDS_COURSE_TIME_ZONE_NOTE"));
        }
        if (before.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        tzset();
    }

    // The field is empty both at the start and after the two Backspace keys, yet the button is
    // enabled in the first case and disabled in the second: it follows the text from the first
    // edit on.
    void goButtonFollowsTheText()
    {
        ScheduleViewV2 fresh(ScheduleViewV2::Upcoming);
        fresh.show();
        ScheduleEditBox* box = fresh.editBox();
        QVERIFY(box->goButton()->isEnabled()); // until the first edit
        QTest::keyClicks(box->lineEdit(), "12");
        QVERIFY(box->goButton()->isEnabled());
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!box->goButton()->isEnabled());
        QVERIFY(!box->goButton()->isHidden());
        QVERIFY(box->searchButton()->isHidden());
    }

    void refreshWaitsForTheLastClick()
    {
        ScheduleViewV2* view = upcoming();
        // A short interval keeps the slot quick. The three clicks come close together and must end
        // in a single request.
        view->refreshTimer()->setInterval(40);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QCOMPARE(requestsTo(kListUrl), 0);
        QVERIFY(view->refreshTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kListUrl), 1, 5000);
        // Three intervals long, time enough for a second request to show up if the clicks were not
        // merged.
        QTest::qWait(120);
        QCOMPARE(requestsTo(kListUrl), 1);
        QVERIFY(!view->refreshTimer()->isActive());
        view->refreshTimer()->setInterval(200);
    }

    // Rows with code 50 give a waiting time in seconds, which the toast splits into minutes and
    // seconds, leaving out a part that is zero. 90 becomes 1 minute 30 seconds, 60 becomes 1
    // minute and 45 stays 45 seconds.
    void trialReplies_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("entered");
        const QString lead = text("IDS_TRY_FREQUENT_TIP") + ", " + text("IDS_TRY_FREQUENT_TIP_PRE");
        const QString post = text("IDS_TRY_FREQUENT_TIP_POST");
        QTest::newRow("90 seconds") << QJsonObject{{"code", 50}, {"msg", "wait"}, {"try_interval", 90}}
                                    << lead + "1" + text("IDS_MINUTE") + "30" + text("IDS_SECOND") + post << false;
        QTest::newRow("a minute") << QJsonObject{{"code", 50}, {"msg", "wait"}, {"try_interval", 60}}
                                  << lead + "1" + text("IDS_MINUTE") + post << false;
        QTest::newRow("45 seconds") << QJsonObject{{"code", 50}, {"msg", "wait"}, {"try_interval", 45}}
                                    << lead + "45" + text("IDS_SECOND") + post << false;
        QTest::newRow("refused") << QJsonObject{{"code", 77}, {"msg", "trial classes are closed"}}
                                 << "trial classes are closed" << false;
        // An empty toast means that toasts are not checked in this row; the course_id inside
        // course_info must reach the launcher.
        QTest::newRow("created")
            << QJsonObject{{"code", 0}, {"msg", "ok"},
                           {"info", QJsonObject{{"course_info", QJsonObject{{"course_id", "trial-1"}, {"room_id", 5}}}}}}
            << QString() << true;
    }

    void trialReplies()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, toast);
        QFETCH(bool, entered);
        server().setReply(apiPath(kCreateTrialUrl), HttpScript::text(200, body(reply)));
        ScheduleViewV2* view = upcoming();
        const int launchesBefore = m_fixture.launcher->launches.size();
        QTest::mouseClick(view->triesButton(), Qt::LeftButton);
        // Disabled while the request runs.
        QVERIFY(!view->triesButton()->isEnabled());
        // The button coming back marks the reply as handled, so the checks below need no further
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(view->triesButton()->isEnabled(), 5000);
        QCOMPARE(requestsTo(kCreateTrialUrl), 1);
        QVERIFY(lastBodyTo(kCreateTrialUrl).contains(kPhone.toUtf8()));
        if (!toast.isEmpty())
            QVERIFY2(allToastTexts(view).contains(toast), qPrintable(allToastTexts(view).join(" | ")));
        QCOMPARE(m_fixture.launcher->launches.size() - launchesBefore, entered ? 1 : 0);
        if (entered)
            QCOMPARE(m_fixture.launcher->launches.last().course_id, QStringLiteral("trial-1"));
    }

    void trialNetError()
    {
        server().setReply(apiPath(kCreateTrialUrl), HttpScript::text(500, "down"));
        ScheduleViewV2* view = upcoming();
        QTest::mouseClick(view->triesButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->triesButton()->isEnabled(), 5000);
        QVERIFY(!allToastTexts(view).isEmpty());
    }

    void supervisionButton()
    {
        QPushButton* button = upcoming()->supervisionButton();
        QVERIFY(button);
        QCOMPARE(button->toolTip(), text("IDS_COURSE_SUPERVISION"));
        QVERIFY(!past()->supervisionButton());
        QVERIFY(!past()->triesButton());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(SupervisionWindow::currentInstance());
        QVERIFY(SupervisionWindow::currentInstance()->isVisible());
        SupervisionWindow::closeInstance();
        QVERIFY(!SupervisionWindow::currentInstance());

        // Without the supervisor right there is no button.
        UserConfig::GetInstance()->SetMonitor(0);
        // A page of its own, built after the right is taken away. The trial button does not depend
        // on that right.
        ScheduleViewV2 plain(ScheduleViewV2::Upcoming);
        QVERIFY(!plain.supervisionButton());
        QVERIFY(plain.triesButton());
        UserConfig::GetInstance()->SetMonitor(1);
    }

    // Either way the past page reloads once in total: 0 + 1 when it is hidden, 1 + 0 when it is
    // shown.
    void dirtyPages_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("historyLoadsAtOnce");
        QTest::addColumn<int>("historyLoadsWhenShown");
        QTest::newRow("past page not shown: reloads when shown") << int(NavType::Schedule) << 0 << 1;
        QTest::newRow("past page shown: reloads at once") << int(NavType::History) << 1 << 0;
    }

    void dirtyPages()
    {
        QFETCH(int, shown);
        QFETCH(int, historyLoadsAtOnce);
        QFETCH(int, historyLoadsWhenShown);
        m_window->navTo(shown);
        settle();
        // navTo() may load a page by itself, so counting starts once that is over.
        server().clearRequests();
        m_window->contentWidget()->scheduleViewManager()->onCourseOver();
        settle();
        QTRY_COMPARE(requestsTo(kHistoryMetaUrl), historyLoadsAtOnce);
        // The page is dirty just when the reload was put off; one that reloaded at once is clean
        // again.
        QCOMPARE(past()->isDirty(), historyLoadsAtOnce == 0);
        m_window->navTo(NavType::History);
        settle();
        QTRY_COMPARE(requestsTo(kHistoryMetaUrl), historyLoadsAtOnce + historyLoadsWhenShown);
        QVERIFY(!past()->isDirty());
        m_window->navTo(NavType::Schedule);
        QCOMPARE(requestsTo(kListUrl), 0); // the upcoming page was clean
    }

    // The client acts when reconnect is the number 1 and start_seq is present and reads as 0. The
    // other bodies, among them text that is no JSON object, must change nothing.
    void loginResponse_data()
    {
        QTest::addColumn<QString>("pushBody");
        QTest::addColumn<bool>("acted");
        QTest::newRow("restarted sequence") << "{\"reconnect\":1,\"start_seq\":0}" << true;
        QTest::newRow("no start_seq") << "{\"reconnect\":1}" << false;
        QTest::newRow("sequence goes on") << "{\"reconnect\":1,\"start_seq\":5}" << false;
        QTest::newRow("first connection") << "{\"reconnect\":0,\"start_seq\":0}" << false;
        QTest::newRow("reconnect as text") << "{\"reconnect\":\"1\",\"start_seq\":0}" << false;
        // Text in start_seq is taken like 0, although a missing start_seq is not.
        QTest::newRow("start_seq not a number") << "{\"reconnect\":1,\"start_seq\":\"x\"}" << true;
        QTest::newRow("no JSON") << "reconnect=1" << false;
        QTest::newRow("a JSON array") << "[1,0]" << false;
    }

    void loginResponse()
    {
        QFETCH(QString, pushBody);
        QFETCH(bool, acted);
        // An acted row ends on the past page, while the slot needs the upcoming page in front and
        // the past page hidden.
        m_window->navTo(NavType::Schedule);
        settle();
        server().clearRequests();
        QVERIFY(!past()->isDirty());
        const int toastsBefore = allToastTexts(upcoming()).count(text("IDS_SCHEDULE_REFRESH"));
        dispatchNotice(101, pushBody);
        settle();
        // A reload is waited for; one that must not come has had the time settle() gives.
        QTRY_COMPARE(requestsTo(kListUrl), acted ? 1 : 0);
        QCOMPARE(past()->isDirty(), acted);
        QTRY_COMPARE(allToastTexts(upcoming()).count(text("IDS_SCHEDULE_REFRESH")) - toastsBefore, acted ? 1 : 0);
        if (acted) {
            m_window->navTo(NavType::History);
            settle();
            QTRY_COMPARE(requestsTo(kHistoryMetaUrl), 1);
        }
    }
};

QTEST_MAIN(TstScheduleView)
#include "tst_scheduleview.moc"
