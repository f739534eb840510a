/*
 * Presses the buttons of a past course's card as a user would and checks what each press leads to.
 * card() builds a card inside a list area, and toasts() reads back the messages raised over that
 * area. Successful presses leave their trace elsewhere: the fixture's launcher records replays and
 * m_reports records report windows. The main window and the report factory are set up once in
 * initTestCase() and shared by the tests, while cleanup() drops the area and empties both records
 * after each test. Counts therefore start from zero, and an empty toast list together with one
 * more record means that a press went through.
 */
#include "testenvironment.h"
#include "testtime.h"

#include "mainwindowfixture.h"

#include "base/widgets/toastwidget.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxuppermask.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/courseinfobox/elidedtextlabel.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <memory>

using VX::CourseInfo;
using VX::CourseInfoHistoryBoxBottom;
using VX::CourseInfoHistoryBoxUpper;
using VX::CourseInfoHistoryBoxWidget;
using VX::CourseInfoObject;

namespace {

// Both ids lie above 2^31, so an id that passed through a signed 32-bit integer would turn
// negative and no longer match.
constexpr quint32 kUid = 4000000001u;
constexpr quint32 kOtherUid = 4000000009u;
// 2024-03-10 09:30 in UTC+08:00.
constexpr qint64 kStart = 1710034200;

// Takes only the replay and report fields as arguments; a test that needs more changes the
// returned record before it wraps it in an object. The host is kOtherUid, so the signed-in kUid is
// not the teacher unless the test sets host_uid itself.
CourseInfo pastCourse(int isrecord, const QString& recordUrl, const QString& reportUrl, int reportStatus)
{
    CourseInfo c;
    c.course_id = QStringLiteral("past-1");
    // Markup in the name gives a label that guesses its format something to take for rich text;
    // upperPart() checks that the label is fixed to plain text.
    c.course_name = QStringLiteral("<b>Algebra</b>");
    c.course_time = kStart;
    // Seconds, so 45 minutes; record_dura, by contrast, is in milliseconds.
    c.duration = 2700;
    c.flag = 1;
    c.host_uid = kOtherUid;
    c.isrecord = isrecord;
    c.recordurl = recordUrl;
    c.course_report_url = reportUrl;
    c.course_report_status = reportStatus;
    c.teacher_info.nick_name = QStringLiteral("Ms Li");
    return c;
}

// Toasts over a widget as "text/ms", oldest first.
QStringList toasts(const QWidget* area)
{
    QStringList out;
    // Searches all descendants, so a toast is found at whatever depth it hangs. Toasts that are
    // still up from an earlier press are found as well, which is why the tests delete them between
    // presses.
    const auto all = area->findChildren<VX::ToastWidget*>();
    for (const VX::ToastWidget* toast : all)
        out << toast->text() + QLatin1Char('/') + QString::number(toast->interval());
    return out;
}

// The tool tip on screen, if one is.
QLabel* shownToolTip()
{
    // Qt shows a tip in a top-level label of its own and offers no public access to it, so it is
    // looked up by the object name Qt gives it. The label can outlive its time on screen, hence
    // the test for visibility.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

// A report window that loads nothing.
class ReportStandIn : public QWidget {
public:
    // Sets nothing but the address. The title, size and attributes that the tests read from it
    // therefore come from the code that called the factory.
    explicit ReportStandIn(const QUrl& url) : url(url) {}
    QUrl url;
};

} // namespace

// The past-course card: both buttons and the mask by the course's replay and report, and
// the report window through its seam.
class TstHistoryCard : public QObject {
    Q_OBJECT

private:
    VX::Test::MainWindowFixture m_fixture;
    // Turns null if the window is destroyed early, and the delete in cleanupTestCase() then does
    // nothing.
    QPointer<VX::MainWindow> m_window;
    // Card in a row in a list area, as in a tree: the toasts go to the area.
    std::unique_ptr<QWidget> m_area;
    // Guarded pointers, because a report window can go before cleanup() runs, as it does in
    // reportWindowEndsWithItsCardsWindow(). Its entry then reads null but still counts in size().
    QList<QPointer<ReportStandIn>> m_reports;

    // A second call in the same test destroys the earlier area with the widgets in it, so a card
    // pointer from the first call must not be used afterwards. The result is null if the factory
    // made another kind of box, since the cast is a checked one.
    CourseInfoHistoryBoxWidget* card(const QSharedPointer<CourseInfoObject>& course)
    {
        m_area = std::make_unique<QWidget>();
        m_area->resize(600, 400);
        auto* row = new QWidget(m_area.get());
        row->resize(600, 400);
        auto* made = qobject_cast<CourseInfoHistoryBoxWidget*>(VX::createCourseInfoBox(course, 2, row));
        // Shown only once the card is in place: Qt shows the children along with their parent, but
        // a child added to a visible parent stays hidden until it is shown itself.
        m_area->show();
        return made;
    }

    static CourseInfoHistoryBoxBottom* bottom(CourseInfoHistoryBoxWidget* card)
    {
        // This cast is not checked at run time, so the card must not be null and its lower part
        // must really be the history one.
        return static_cast<CourseInfoHistoryBoxBottom*>(card->bottom());
    }

    static void pressMask(CourseInfoHistoryBoxWidget* card)
    {
        // The mask may not exist yet, so it is made on the first press and used again after that.
        // click() reaches a button that is not on screen, so the mask need not be shown first.
        if (!card->mask())
            card->createMask();
        card->mask()->entranceButton()->click();
    }

private slots:
    void initTestCase()
    {
        // The areas are top-level windows that come and go between tests. With Qt's default,
        // closing the last visible one would ask the application to quit; the one test that wants
        // this turns it on for itself.
        QApplication::setQuitOnLastWindowClosed(false);
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        // A failed check leaves initTestCase() at once, and QtTest then skips the test functions,
        // so none of them runs without the fixture, the user or the window.
        QVERIFY(m_fixture.start());
        // The name Ann comes back in the titles that reportWindowTitle() expects.
        QVERIFY(VX::Test::signInUser(kUid, QStringLiteral("13800000001"), QStringLiteral("Ann")));
        m_window = m_fixture.open();
        QVERIFY(m_window);
        // From here on a report window is made by this function instead of the real one, and is
        // noted in m_reports before the caller gets it.
        CourseInfoHistoryBoxBottom::setReportViewFactory([this](const QUrl& url) {
            auto* view = new ReportStandIn(url);
            m_reports << view;
            return view;
        });
    }

    void cleanupTestCase()
    {
        // The function set in initTestCase() holds this, so it is taken out before the test object
        // goes.
        CourseInfoHistoryBoxBottom::setReportViewFactory(nullptr);
        // Takes things down in the reverse order of initTestCase(): the widgets go while the user
        // is still signed in and the fixture still runs.
        m_area.reset();
        delete m_window.data();
        VX::Test::signOutUser();
        m_fixture.stop();
    }

    void cleanup()
    {
        // Dropping the area can take a report window with it. The loop that follows deletes those
        // that are left, and for an entry that already reads null the delete does nothing.
        m_area.reset();
        for (const auto& report : qAsConst(m_reports))
            delete report.data();
        m_reports.clear();
        // The launcher outlives the single test, so its record is emptied here; otherwise the
        // replay counts of the next test would start too high.
        if (m_fixture.launcher)
            m_fixture.launcher->replays.clear();
    }

    void buttons_data()
    {
        QTest::addColumn<int>("isrecord");
        QTest::addColumn<QString>("recordUrl");
        QTest::addColumn<QString>("reportUrl");
        QTest::addColumn<int>("reportStatus");
        QTest::addColumn<QString>("replayCaption");
        QTest::addColumn<QString>("replayStyle");
        QTest::addColumn<bool>("replayIcon");
        QTest::addColumn<QString>("reportStyle");
        QTest::addColumn<bool>("reportIcon");
        // Empty toast: the replay went to the main window, the report window opened.
        QTest::addColumn<QString>("replayToast");
        QTest::addColumn<QString>("reportToast");
        // The mask shows its message for 3000 ms, the bar's buttons for 1000. The wording can
        // differ too: while a replay is being made, the bar only says so, and the mask asks the
        // user to try again later.
        QTest::addColumn<QString>("maskToast");

        // Compared with styleSheet() character by character, so even another spelling of the same
        // colour fails the row.
        const QString grey = QStringLiteral("color: #BBBBBB");
        // Has no time at its end, unlike noReport, because the rows use it with 1000 for the bar
        // and with 3000 for the mask.
        const QString noReplay = QStringLiteral("该课程不支持回放");
        const QString noReport = QStringLiteral("该课程暂无课程报告/1000");
        QTest::newRow("replay and report") << 1 << "https://r.example.com/1.mp4" << "https://rep.example.com/1" << 0
                                           << "课程回放" << "color: #03B5AD" << true << "" << true << "" << "" << "";
        // isrecord 1 without an address means that the replay is still being made: the button is
        // greyed and changes its caption, but keeps its icon. Report status 1 gives the text about
        // the absent teacher.
        QTest::newRow("replay being made, teacher absent")
            << 1 << "" << "" << 1 << "生成中..." << grey << true << grey << false << "该课程回放生成中.../1000"
            << "该课程主讲老师未出勤，无课程报告/1000" << "回放暂未就绪，请稍后再试/3000";
        // isrecord 0 outweighs a filled replay address, so the button is greyed, loses its icon
        // and launches nothing. Report status 2 gives the text about the student's own absence.
        QTest::newRow("no replay, student absent") << 0 << "https://r.example.com/1.mp4" << "" << 2 << "课程回放" << grey
                                                   << false << grey << false << noReplay + "/1000"
                                                   << "该课程您未出勤，无课程报告/1000" << noReplay + "/3000";
        // Values outside the known ones fall back to the general case: isrecord 7 acts like 0, and
        // status 5 gives the plain message that there is no report.
        QTest::newRow("unexpected isrecord and status") << 7 << "https://r.example.com/1.mp4" << "" << 5 << "课程回放"
                                                        << grey << false << grey << false << noReplay + "/1000"
                                                        << noReport << noReplay + "/3000";
        // A filled report address alone does not enable the report. With a file: address the
        // button looks and acts as if there were none, while the replay beside it still works.
        QTest::newRow("report address of another scheme")
            << 1 << "https://r.example.com/1.mp4" << "file:///etc/passwd" << 0 << "课程回放" << "color: #03B5AD" << true
            << grey << false << "" << noReport << "";
        // The same outcome for an address that is script and not a page: the general message
        // appears and no window opens.
        QTest::newRow("script report address") << 1 << "https://r.example.com/1.mp4" << "javascript:alert(1)" << 0
                                               << "课程回放" << "color: #03B5AD" << true << grey << false << ""
                                               << noReport << "";
    }

    void buttons()
    {
        QFETCH(int, isrecord);
        QFETCH(QString, recordUrl);
        QFETCH(QString, reportUrl);
        QFETCH(int, reportStatus);
        QFETCH(QString, replayCaption);
        QFETCH(QString, replayStyle);
        QFETCH(bool, replayIcon);
        QFETCH(QString, reportStyle);
        QFETCH(bool, reportIcon);
        QFETCH(QString, replayToast);
        QFETCH(QString, reportToast);
        QFETCH(QString, maskToast);

        auto course = QSharedPointer<CourseInfoObject>::create(pastCourse(isrecord, recordUrl, reportUrl, reportStatus));
        CourseInfoHistoryBoxWidget* made = card(course);
        QVERIFY(made);
        CourseInfoHistoryBoxBottom* bar = bottom(made);
        QCOMPARE(bar->replayButton()->text(), replayCaption);
        QCOMPARE(bar->replayButton()->styleSheet(), replayStyle);
        QCOMPARE(!bar->replayButton()->icon().isNull(), replayIcon);
        QCOMPARE(bar->reportButton()->styleSheet(), reportStyle);
        QCOMPARE(!bar->reportButton()->icon().isNull(), reportIcon);
        QCOMPARE(bar->replayButton()->iconSize(), QSize(16, 16));

        // Gives -1 without a launcher. No expected count is negative, so a missing launcher shows
        // up as a failed comparison and not as a crash.
        const auto replays = [this] { return m_fixture.launcher ? m_fixture.launcher->replays.size() : -1; };
        // Works for the greyed rows too, because grey is only a look here: click() does nothing on
        // a disabled button, so the expected toast also shows that the button is still enabled.
        bar->replayButton()->click();
        QCOMPARE(toasts(m_area.get()), replayToast.isEmpty() ? QStringList() : QStringList{replayToast});
        QCOMPARE(replays(), replayToast.isEmpty() ? 1 : 0);
        // Deleted at once and not left to time out, so that the next reading holds only what the
        // next press raised.
        qDeleteAll(m_area->findChildren<VX::ToastWidget*>());

        bar->reportButton()->click();
        QCOMPARE(toasts(m_area.get()), reportToast.isEmpty() ? QStringList() : QStringList{reportToast});
        QCOMPARE(m_reports.size(), reportToast.isEmpty() ? 1 : 0);
        if (!m_reports.isEmpty())
            QCOMPARE(m_reports.first()->url, QUrl(reportUrl));
        qDeleteAll(m_area->findChildren<VX::ToastWidget*>());

        pressMask(made);
        QCOMPARE(toasts(m_area.get()), maskToast.isEmpty() ? QStringList() : QStringList{maskToast});
        // The launcher's record adds up over the whole test. In the row with replay and report,
        // the bar gives one entry and the mask a second, 2 in all; in a row with both toasts, both
        // terms are 0.
        QCOMPARE(replays(), (replayToast.isEmpty() ? 1 : 0) + (maskToast.isEmpty() ? 1 : 0));
        if (maskToast.isEmpty()) {
            QVERIFY(made->mask()->isHidden());
            QCOMPARE(m_fixture.launcher->replays.last().course_id, QStringLiteral("past-1"));
        }
    }

    // A class whose replay the service could not save says why: as the greyed button's tool tip
    // and in the toast its press shows; a later fill with a replay takes both back.
    void lostReplaySaysWhy()
    {
        const QString why = QStringLiteral("本节课的回放未能保存：磁盘空间不足（No space left on device）");
        CourseInfo lost = pastCourse(0, QString(), QString(), 0);
        // With isrecord 0 and no such message, the press would give the general text that
        // buttons() expects; the message takes its place.
        lost.record_fail_msg = why;
        auto course = QSharedPointer<CourseInfoObject>::create(lost);
        CourseInfoHistoryBoxWidget* made = card(course);
        CourseInfoHistoryBoxBottom* bar = bottom(made);
        QCOMPARE(bar->replayButton()->text(), QStringLiteral("课程回放"));
        // Reads the colour that the button ends up with and not its style sheet, so the check
        // holds however the rule is written.
        QCOMPARE(bar->replayButton()->palette().color(bar->replayButton()->foregroundRole()), QColor(0xBB, 0xBB, 0xBB));
        QCOMPARE(bar->replayButton()->toolTip(), why);
        // The tip shows the whole reason in the tip's own text colour (that of a tip of no
        // widget), not the button's grey.
        QToolTip::showText(bar->replayButton()->mapToGlobal(QPoint(5, 5)), QStringLiteral("plain"));
        QLabel* tip = nullptr;
        // The expression is evaluated again on each try, so tip is looked up afresh and does not
        // point to a label that went away while waiting.
        QTRY_VERIFY((tip = shownToolTip()) != nullptr && tip->text() == QStringLiteral("plain"));
        // The plain tip supplies the reference colour. The next check makes sure that it differs
        // from the grey, without which the later comparison would prove nothing.
        const QColor tipText = tip->palette().color(tip->foregroundRole());
        QVERIFY(tipText != QColor(0xBB, 0xBB, 0xBB));
        // Sent by hand in place of a pointer resting over the button; the widget's normal handling
        // of the event then shows its toolTip().
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), bar->replayButton()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(bar->replayButton(), &hover);
        // Waits for the text as well, since the plain tip may still be on screen.
        QTRY_VERIFY((tip = shownToolTip()) != nullptr && tip->text() == why);
        QCOMPARE(tip->palette().color(tip->foregroundRole()), tipText);
        QToolTip::hideText();
        bar->replayButton()->click();
        QCOMPARE(toasts(m_area.get()), QStringList{why + QStringLiteral("/1000")});
        QCOMPARE(m_fixture.launcher->replays.size(), 0);
        qDeleteAll(m_area->findChildren<VX::ToastWidget*>());

        CourseInfo ready = lost;
        ready.isrecord = 1;
        ready.recordurl = QStringLiteral("https://r.example.com/ready.mp4");
        ready.record_fail_msg.clear();
        // The record goes in before updated() is emitted, so whoever answers the signal reads the
        // new values.
        course->setInfo(ready);
        emit course->updated();
        QCOMPARE(bar->replayButton()->toolTip(), QString());
        bar->replayButton()->click();
        QVERIFY(m_area->findChildren<VX::ToastWidget*>().isEmpty());
        QCOMPARE(m_fixture.launcher->replays.size(), 1);
    }

    // A card built while the replay was still being made must turn into a working one on
    // updated(), without being built again.
    void refillAfterTheReplayBecameReady()
    {
        auto course = QSharedPointer<CourseInfoObject>::create(pastCourse(1, QString(), QString(), 1));
        CourseInfoHistoryBoxWidget* made = card(course);
        CourseInfoHistoryBoxBottom* bar = bottom(made);
        QCOMPARE(bar->replayButton()->text(), QStringLiteral("生成中..."));
        CourseInfo ready = course->info;
        ready.recordurl = QStringLiteral("https://r.example.com/ready.mp4");
        // The report status stays 1, which without an address means an absent teacher. The address
        // outweighs it, as the empty noReportReason() below shows.
        ready.course_report_url = QStringLiteral("https://rep.example.com/ready");
        course->setInfo(ready);
        emit course->updated();
        QCOMPARE(bar->replayButton()->text(), QStringLiteral("课程回放"));
        QCOMPARE(bar->noReplayReason(), QString());
        QCOMPARE(bar->noReportReason(), QString());
        bar->replayButton()->click();
        bar->reportButton()->click();
        QVERIFY(m_area->findChildren<VX::ToastWidget*>().isEmpty());
        QCOMPARE(m_fixture.launcher->replays.size(), 1);
        QCOMPARE(m_reports.size(), 1);
        // A past course going away leaves its card where it is.
        QSignalSpy gone(made, &VX::CourseInfoBoxWidget::infoBoxDeleted);
        emit course->deleted();
        emit course->over();
        QCOMPARE(gone.size(), 0);
    }

    // The report window goes with the window of its card, and closing that window is closing
    // the program's last one.
    void reportWindowEndsWithItsCardsWindow()
    {
        auto course = QSharedPointer<CourseInfoObject>::create(
            pastCourse(1, QStringLiteral("https://r.example.com/1.mp4"), QStringLiteral("https://rep.example.com/1"), 0));
        CourseInfoHistoryBoxWidget* made = card(course);
        // Qt reports the last window closed only when no other primary window is visible, so the
        // main window is hidden for this test and put back at the end.
        const bool windowShown = m_window->isVisible();
        m_window->hide();
        bottom(made)->reportButton()->click();
        QCOMPARE(m_reports.size(), 1);
        QPointer<ReportStandIn> report = m_reports.first();
        QVERIFY(QTest::qWaitForWindowExposed(report));
        // A window of its own on screen could keep the program running; the loop below shows that
        // this one does not.
        QVERIFY(report->isWindow());
        // The program's own loop, as the client runs it: closing the card's window ends it (a
        // window that kept the program would leave it to the fall-back).
        QSignalSpy last(qApp, &QGuiApplication::lastWindowClosed);
        QApplication::setQuitOnLastWindowClosed(true);
        // A failed check returns from the test at once; the guard turns the setting off again on
        // that way out too.
        const auto quitOnClose = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(false); });
        // Ends the loop if nothing else does. A single-shot timer is no longer active once it has
        // fired, so isActive() after exec() tells which of the two ended the loop.
        QTimer fallBack;
        fallBack.setSingleShot(true);
        connect(&fallBack, &QTimer::timeout, qApp, &QCoreApplication::quit);
        fallBack.start(VX::Test::scaledTimeout(5000));
        // Queued so that the close happens inside exec(); a quit asked for before the loop runs
        // would be lost.
        QTimer::singleShot(0, m_area.get(), [this] { m_area->close(); });
        qApp->exec();
        QVERIFY(fallBack.isActive());
        QCOMPARE(last.size(), 1);
        // close() hid the area but left it alive. Once it is destroyed, the report window must be
        // gone as well.
        m_area.reset();
        QVERIFY(report.isNull());
        m_window->setVisible(windowShown);
    }

    void reportWindowTitle_data()
    {
        QTest::addColumn<quint32>("host");
        QTest::addColumn<quint32>("assistant");
        QTest::addColumn<QString>("title");
        // The title takes the name of the signed-in user, not of the teacher Ms Li. Hosting or
        // assisting gives the teaching wording and neither of them the learning one; 0 stands for
        // no assistant.
        QTest::newRow("teacher") << kUid << 0u << "Ann的教学报告";
        QTest::newRow("assistant") << kOtherUid << kUid << "Ann的教学报告";
        QTest::newRow("student") << kOtherUid << 0u << "Ann的学习报告";
    }

    void reportWindowTitle()
    {
        QFETCH(quint32, host);
        QFETCH(quint32, assistant);
        QFETCH(QString, title);
        // The address has a query, so the last check also shows that it reaches the window whole.
        CourseInfo info = pastCourse(1, QString(), QStringLiteral("https://rep.example.com/r?id=1"), 0);
        info.host_uid = host;
        info.assist_uid = assistant;
        CourseInfoHistoryBoxWidget* made = card(QSharedPointer<CourseInfoObject>::create(info));
        bottom(made)->reportButton()->click();
        QCOMPARE(m_reports.size(), 1);
        ReportStandIn* report = m_reports.first();
        QCOMPARE(report->windowTitle(), title);
        QCOMPARE(report->size(), QSize(400, 768));
        QVERIFY(report->isVisible());
        QVERIFY(report->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(report->url, QUrl(QStringLiteral("https://rep.example.com/r?id=1")));
    }

    void upperPart_data()
    {
        QTest::addColumn<qint64>("recordDura");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("length");
        // 45 * 60000 ms is 45 minutes, and it wins over the planned 1800 s, which would read 30.
        QTest::newRow("recorded length") << qint64(45 * 60000) << 1800 << "时长 45分钟";
        // A recorded length of 0 means that there is none, so the planned one is used: 1800 / 60 =
        // 30.
        QTest::newRow("planned length") << qint64(0) << 1800 << "时长 30分钟";
        // 20 s is less than a whole minute, yet the label says 1 and not 0.
        QTest::newRow("under a minute") << qint64(0) << 20 << "时长 1分钟";
    }

    void upperPart()
    {
        QFETCH(qint64, recordDura);
        QFETCH(int, duration);
        QFETCH(QString, length);
        CourseInfo info = pastCourse(0, QString(), QString(), 0);
        info.record_dura = recordDura;
        info.duration = duration;
        // Gives the card a state and a code that it could show; the checks below want both labels
        // hidden and the urgent mark off all the same.
        info.flag = 3;
        info.invitationCode = QStringLiteral("1234567");
        CourseInfoHistoryBoxWidget* made = card(QSharedPointer<CourseInfoObject>::create(info));
        auto* upper = qobject_cast<CourseInfoHistoryBoxUpper*>(made->upper());
        QVERIFY(upper);
        QCOMPARE(upper->lengthLabel()->text(), length);
        // kStart is 01:30 in UTC, and the label must say 09:30 whatever time zone the machine is
        // set to.
        QCOMPARE(upper->beginTimeLabel()->text(), QStringLiteral("开始 09:30"));
        QVERIFY(upper->inviteLabel()->isHidden());
        QVERIFY(upper->timeLabel()->isHidden());
        // Never urgent, names as plain text.
        QVERIFY(!upper->property("urgent").toBool());
        QCOMPARE(upper->courseNameLabel()->textFormat(), Qt::PlainText);
        made->createMask();
        QCOMPARE(made->mask()->entranceButton()->objectName(), QStringLiteral("CourseInfoBoxUpperMask_replay"));
        QCOMPARE(made->mask()->entranceButton()->size(), QSize(42, 42));
        made->mask()->show();
        // Read after show(), so a caption or a disabled state set as the mask appears would be
        // caught too.
        QCOMPARE(made->mask()->entranceButton()->text(), QString());
        QVERIFY(made->mask()->entranceButton()->isEnabled());
    }
};

QTEST_MAIN(TstHistoryCard)
#include "tst_historycard.moc"
