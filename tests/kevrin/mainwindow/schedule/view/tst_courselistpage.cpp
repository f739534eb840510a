/*
 * Drives the upcoming and past course list pages with scripted HTTP replies and checks the outcome
 * on screen: the widget current in the stack, the tip, the toasts, and the launches or replays
 * recorded. A case scripts a reply for a numbered API path, builds a page into m_page, triggers a
 * reload, search or code entry, then waits on a signal or polls. The main window, the server and
 * the course holder are shared by the whole run. cleanup() drops the page and the recorded
 * requests and launches, but not the scripted replies or the holder's courses, so a case sets up
 * the data it depends on.
 */
#include "testenvironment.h"

#include "mainwindowfixture.h"
#include "scheduleviewsupport.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"
#include "kevrin/mainwindow/schedule/view/courselisthistorywidget.h"
#include "kevrin/mainwindow/schedule/view/coursepagedtreewidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreewithfilter.h"
#include "kevrin/common/tippanel.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

using namespace VX;
using namespace VX::Test;

namespace {

// Larger than 2147483647, the signed 32-bit maximum, so the value fits only an unsigned 32-bit
// type.
constexpr quint32 kUid = 4000000001u;
// Signed in by initTestCase() and expected back as host_phone in the trial request.
const QString kPhone = QStringLiteral("13800000001");

// The answers states() can script. Empty is a successful reply without courses, NetFailure an HTTP
// 502, and Refused an HTTP 200 whose JSON code is 16.
enum Reply { Data, Empty, NetFailure, Refused };

QByteArray body(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A service-level reply. code and msg are inserted after extra has been copied, so they replace
// entries of the same name in it.
QByteArray courseReply(int code, const QJsonObject& extra = {}, const QString& msg = QStringLiteral("ok"))
{
    QJsonObject object = extra;
    object.insert("code", code);
    object.insert("msg", msg);
    return body(object);
}

// A course dated one day before kDay0, with the two fields that recordInfo() varies.
QJsonObject recordCourse(const QString& id, int isrecord, const QString& url)
{
    QJsonObject course = courseJson(id, kDay0 - kDaySecs, "Replay me");
    // value() returns a copy, so the edited object must be inserted back under course_info or the
    // changes are lost.
    QJsonObject info = course.value("course_info").toObject();
    info.insert("isrecord", isrecord);
    info.insert("recordurl", url);
    course.insert("course_info", info);
    return course;
}

} // namespace

// The upcoming and past list pages against the loopback server, with a main window whose
// stand-in launcher records what is entered.
class TstCourseListPage : public QObject {
    Q_OBJECT

private:
    MainWindowFixture m_fixture;
    // Turns null by itself if the window is destroyed elsewhere, which keeps the delete in
    // cleanupTestCase() harmless.
    QPointer<MainWindow> m_window;
    // Owns the page under test; at most one exists at a time, since building another replaces it.
    std::unique_ptr<CourseListBaseWidget> m_page;

    HttpServer& server() { return m_fixture.server(); }
    LauncherStandIn* launcher() { return m_fixture.launcher; }

    // status is the HTTP status, while a refusal by the service travels as status 200 with a
    // non-zero code in the body. A reply serves repeated requests:
    // refreshWhileASearchResultShows() reloads twice on one answer.
    void answer(int urlId, const QByteArray& reply, int status = 200)
    {
        server().setReply(apiPath(urlId), HttpScript::text(status, reply));
    }

    // The returned pointer is borrowed from m_page and dies with the next page or with cleanup().
    // The page has to be shown, because isVisible() on its try button is false while the page
    // itself is hidden.
    CourseListFutureWidget* futurePage()
    {
        auto* page = new CourseListFutureWidget;
        m_page.reset(page);
        page->resize(1100, 600);
        page->show();
        return page;
    }

    CourseListHistoryWidget* historyPage()
    {
        auto* page = new CourseListHistoryWidget;
        m_page.reset(page);
        page->resize(1100, 600);
        page->show();
        return page;
    }

    QStringList pageToasts() { return allToastTexts(m_page.get()); }

    // The future page with its data loaded: days 0-2, one course each.
    CourseListFutureWidget* loadedFuturePage(int days = 3)
    {
        CourseListFutureWidget* page = futurePage();
        answer(10, listBody(coursesOverDays(days)));
        // The spy is connected before reload(), so a refresh that finishes early is still counted.
        QSignalSpy done(CourseDataHolder::getInstance(), &CourseDataHolder::refreshFinished);
        page->reload();
        // QVERIFY returns without a value and cannot be used in this helper, so a timeout becomes
        // a null pointer that callers must check.
        if (!done.wait(VX::Test::scaledTimeout(5000)))
            return nullptr;
        return page;
    }

private slots:
    void initTestCase()
    {
        // Pages are closed and destroyed between cases; without this, losing the last visible
        // window could end the application in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        TimeCalibrator::instance()->setUtc8Available(true);
        QVERIFY(m_fixture.start());
        // Both lists need an answer before open(), because the window's own pages request them as
        // soon as it is up.
        answer(10, listBody({}));
        answer(13, courseReply(0, {{"total", 0}, {"pages", 0}, {"page_size", 10}, {"course_list", QJsonArray()}}));
        QVERIFY(signInUser(kUid, kPhone, QStringLiteral("Ann")));
        m_window = m_fixture.open();
        QVERIFY(m_window);
        // The window's own pages have loaded.
        QVERIFY(server().waitForRequests(2, 5000));
        // The wait above only proves that the requests arrived. This pause lets the event loop
        // handle the replies before the first case starts.
        QTest::qWait(100);
    }

    // Takes things down in reverse order: the widgets go while the user is still signed in and the
    // server still runs.
    void cleanupTestCase()
    {
        m_page.reset();
        delete m_window.data();
        signOutUser();
        m_fixture.stop();
    }

    void cleanup()
    {
        m_page.reset();
        server().clearRequests();
        if (launcher()) {
            launcher()->launches.clear();
            launcher()->replays.clear();
        }
    }

    // Code 0 is expected for every successful reply, with or without courses, and 2 for both
    // failures, so treeShown is what separates a filled list from an empty one. The data rows
    // expect the Loading tip because it was set at reload and then merely covered by the tree.
    void states_data()
    {
        QTest::addColumn<bool>("future");
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("treeShown");
        QTest::addColumn<int>("tip");
        QTest::newRow("upcoming: data") << true << int(Data) << 0 << true << int(TipPanel::Loading);
        QTest::newRow("upcoming: none") << true << int(Empty) << 0 << false << int(TipPanel::NoCourse);
        QTest::newRow("upcoming: no network") << true << int(NetFailure) << 2 << false << int(TipPanel::NetError);
        QTest::newRow("upcoming: refused") << true << int(Refused) << 2 << false << int(TipPanel::NetError);
        QTest::newRow("past: data") << false << int(Data) << 0 << true << int(TipPanel::Loading);
        QTest::newRow("past: none") << false << int(Empty) << 0 << false << int(TipPanel::NoHistoryCourse);
        QTest::newRow("past: no network") << false << int(NetFailure) << 2 << false << int(TipPanel::NetError);
        QTest::newRow("past: refused") << false << int(Refused) << 2 << false << int(TipPanel::NetError);
    }

    void states()
    {
        QFETCH(bool, future);
        QFETCH(int, reply);
        QFETCH(int, state);
        QFETCH(bool, treeShown);
        QFETCH(int, tip);
        const QList<QJsonObject> courses = reply == Data ? coursesOverDays(2) : QList<QJsonObject>();
        const int urlId = future ? 10 : 13;
        // Failures use the same bodies for both pages. Only the successful replies differ: the
        // past list also carries total, pages and page_size, for example 2, 1 and 10 for the two
        // courses of the data row.
        if (reply == NetFailure)
            answer(urlId, "down", 502);
        else if (reply == Refused)
            answer(urlId, courseReply(16, {}, "refused"));
        else if (future)
            answer(urlId, listBody(courses));
        else
            answer(urlId, listBody(courses, 0, {{"total", courses.size()}, {"pages", 1}, {"page_size", 10}}));
        // The two helpers return different pointer types, so one branch is cast to the common base
        // to give the conditional a single type.
        CourseListBaseWidget* page = future ? static_cast<CourseListBaseWidget*>(futurePage()) : historyPage();
        QSignalSpy status(page, &CourseListBaseWidget::statusChanged);
        page->reload();
        // No events have run since reload(), so this requires the page to switch to the Loading
        // tip before reload() returns, not when the reply comes.
        QCOMPARE(page->stack()->currentWidget(), page->tipPanel());
        QCOMPARE(page->tipPanel()->state(), int(TipPanel::Loading));
        QVERIFY(status.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(status.last().first().toInt(), state);
        QCOMPARE(page->state(), state);
        QCOMPARE(page->stack()->currentWidget() == page->mainTree(), treeShown);
        QCOMPARE(page->tipPanel()->state(), tip);
        if (treeShown)
            QCOMPARE(page->mainTree()->dayCount(), 2);
        if (tip == TipPanel::NoCourse)
            QVERIFY(page->tipPanel()->tryButton()->isVisible());
    }

    // The toast splits try_interval into minutes and seconds and leaves out a part that is zero:
    // 125 gives 2 minutes 5 seconds, 60 gives minutes only, 59 seconds only. With -30 taken as 0
    // both parts vanish. An empty toast column means no toast at all, and "*" means exactly one
    // with whatever text.
    void trialReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("entered");
        const QJsonObject trial{{"info", courseJson("trial-1", kDay0, "Trial")}};
        QTest::newRow("created") << 200 << courseReply(0, trial) << QString() << true;
        QTest::newRow("125 s") << 200 << courseReply(50, {{"try_interval", 125}}) << "快速课堂休息一下下~, 请在2分5秒后再试" << false;
        QTest::newRow("60 s") << 200 << courseReply(50, {{"try_interval", 60}}) << "快速课堂休息一下下~, 请在1分后再试" << false;
        QTest::newRow("59 s") << 200 << courseReply(50, {{"try_interval", 59}}) << "快速课堂休息一下下~, 请在59秒后再试" << false;
        QTest::newRow("negative reads as 0") << 200 << courseReply(50, {{"try_interval", -30}})
                                             << "快速课堂休息一下下~, 请在后再试" << false;
        // The tags are expected back unchanged in the toast text.
        QTest::newRow("other code") << 200 << courseReply(77, {}, "<b>Trial closed</b>") << "<b>Trial closed</b>" << false;
        QTest::newRow("transport failure") << 503 << QByteArray("busy") << QStringLiteral("*") << false;
    }

    void trialReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        QFETCH(bool, entered);
        answer(17, reply, status);
        CourseListFutureWidget* page = futurePage();
        QSignalSpy closed(page, &CourseListBaseWidget::closeTrialEntrance);
        QSignalSpy opened(page, &CourseListBaseWidget::openTrialEntrance);
        // Sets the tip directly, so the try button can be clicked without loading an empty list
        // first.
        page->tipPanel()->setState(TipPanel::NoCourse);
        page->tipPanel()->tryButton()->click();
        // Checked straight after the click: the entrance closes and the button is disabled within
        // the click itself, which blocks a second request while the first is pending. Both are
        // undone when the reply arrives, whether it succeeded or failed.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!page->tipPanel()->tryButton()->isEnabled());
        QVERIFY(opened.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(page->tipPanel()->tryButton()->isEnabled());
        const auto requests = requestsTo(server(), apiPath(17));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(requests.first().body).object().value("host_phone").toString(), kPhone);
        const QStringList toasts = pageToasts();
        if (toast == QStringLiteral("*"))
            QCOMPARE(toasts.size(), 1);
        else
            QCOMPARE(toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(launcher()->launches.size(), entered ? 1 : 0);
        if (entered)
            QCOMPARE(launcher()->launches.first().course_id, QStringLiteral("trial-1"));
    }

    // Codes of six or seven characters go to the server, while empty and eight-character ones are
    // dropped. The last row matches a course already loaded, so d1 is entered with no request.
    void inviteCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("entered");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("six characters") << "123456" << true << "joined-1";
        QTest::newRow("seven characters") << "1234567" << true << "joined-1";
        QTest::newRow("eight characters") << "12345678" << false << "";
        QTest::newRow("found locally") << "i-d1" << false << "d1";
    }

    void inviteCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, sent);
        QFETCH(QString, entered);
        answer(11, courseReply(0, {{"info", courseJson("joined-1", kDay0, "Joined")}}));
        CourseListFutureWidget* page = loadedFuturePage();
        QVERIFY(page);
        // Removes the list request made by loadedFuturePage(), so the counts below cover the code
        // entry alone.
        server().clearRequests();
        page->enterByCode(code);
        if (sent) {
            QVERIFY(server().waitForRequests(1, 5000));
            const auto requests = requestsTo(server(), apiPath(11));
            QCOMPARE(requests.size(), 1);
            QCOMPARE(QJsonDocument::fromJson(requests.first().body).object().value("invite_code").toString(), code);
            // The request is recorded before its reply has been handled, so the launch has to be
            // polled for.
            QTRY_COMPARE(launcher()->launches.size(), 1);
        } else {
            // Nothing signals that a request was not made, so the case gives an unwanted one 50 ms
            // to show up.
            QTest::qWait(50);
            QCOMPARE(server().requestCount(), 0);
        }
        QCOMPARE(launcher()->launches.size(), entered.isEmpty() ? 0 : 1);
        if (!entered.isEmpty())
            QCOMPARE(launcher()->launches.first().course_id, entered);
    }

    // A refusal shows the msg of the reply, while an HTTP failure shows the page's own network
    // text.
    void joinFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        QTest::newRow("refused with the service's message") << 200 << courseReply(70, {}, "邀请码不存在") << "邀请码不存在";
        QTest::newRow("transport failure") << 502 << QByteArray("x") << "加入课堂网络错误，请检查网络";
    }

    void joinFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        answer(11, reply, status);
        CourseListFutureWidget* page = futurePage();
        // Seven characters, a length that inviteCodes() shows is sent to the server.
        page->enterByCode(QStringLiteral("7654321"));
        QTRY_COMPARE(pageToasts(), QStringList{toast});
        QCOMPARE(launcher()->launches.size(), 0);
    }

    // A replay starts only with isrecord 1 and a non-empty recordurl. An empty address gives the
    // "not ready" toast; 0 and the unexpected 9 both count as not recorded, even though an address
    // is present.
    void recordInfo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("replayed");
        QTest::newRow("replay") << 200 << courseReply(0, {{"info", recordCourse("r1", 1, "https://r.example.com/r1.mp4")}})
                                << QString() << true;
        QTest::newRow("not ready") << 200 << courseReply(0, {{"info", recordCourse("r1", 1, "")}})
                                   << "回放暂未就绪，请稍后再试" << false;
        QTest::newRow("not recorded") << 200 << courseReply(0, {{"info", recordCourse("r1", 0, "https://r.example.com/x")}})
                                      << "该课程不支持回放" << false;
        QTest::newRow("unexpected isrecord") << 200 << courseReply(0, {{"info", recordCourse("r1", 9, "https://r.example.com/x")}})
                                             << "该课程不支持回放" << false;
        QTest::newRow("refused") << 200 << courseReply(80, {}, "no such course") << "no such course" << false;
        QTest::newRow("transport failure") << 500 << QByteArray("x") << "获取回放信息失败，请检查网络" << false;
    }

    void recordInfo()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        QFETCH(bool, replayed);
        answer(23, reply, status);
        CourseListHistoryWidget* page = historyPage();
        // The empty code must be ignored: the single request counted at the end belongs to r1.
        page->enterByCode(QString());
        page->enterByCode(QStringLiteral("r1"));
        if (replayed)
            QTRY_COMPARE(launcher()->replays.size(), 1);
        else
            QTRY_COMPARE(pageToasts(), QStringList{toast});
        QCOMPARE(launcher()->replays.size(), replayed ? 1 : 0);
        const auto requests = requestsTo(server(), apiPath(23));
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().body.contains("r1"));
    }

    void refreshWhileASearchResultShows()
    {
        CourseListFutureWidget* page = loadedFuturePage();
        QVERIFY(page);
        page->search(QStringLiteral("Course 1"));
        QCOMPARE(page->state(), int(CourseListBaseWidget::SearchResultShown));
        QVERIFY(page->existingFilterTree());
        QCOMPARE(page->stack()->currentWidget(), page->existingFilterTree());
        // The loaded titles are Course 0 to Course 2, so the search text matches only the one on
        // day 1.
        QCOMPARE(page->existingFilterTree()->displayedDays(), QStringList{dayText(1)});
        QSignalSpy done(CourseDataHolder::getInstance(), &CourseDataHolder::refreshFinished);
        page->reload();
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        // Finishing a refresh discards the search tree rather than updating it, so pointers to it
        // must not be kept across a reload.
        QCOMPARE(page->existingFilterTree(), nullptr);
        QCOMPARE(page->state(), int(CourseListBaseWidget::DataShown));
        QCOMPARE(page->stack()->currentWidget(), page->mainTree());
    }

    void locateBeforeAndAfterTheFirstList()
    {
        CourseListFutureWidget* page = futurePage();
        page->tipPanel()->setState(TipPanel::Loading);
        // With no list shown yet, locating must leave the page on its Loading tip instead of
        // switching to an empty tree.
        page->locateCurrentCourse();
        QCOMPARE(page->stack()->currentWidget(), page->tipPanel());
        QCOMPARE(page->tipPanel()->state(), int(TipPanel::Loading));
        // With a list: every day is loaded and the first course without a courseware is in view.
        answer(10, listBody(coursesOverDays(6)));
        QSignalSpy done(CourseDataHolder::getInstance(), &CourseDataHolder::refreshFinished);
        page->reload();
        QVERIFY(done.wait(VX::Test::scaledTimeout(5000)));
        // Only three of the six days have rows after loading; locateCurrentCourse() must add the
        // other three before it can scroll to a course further down.
        QCOMPARE(page->mainTree()->dayCount(), 3);
        page->locateCurrentCourse();
        QCOMPARE(page->mainTree()->dayCount(), 6);
        QCOMPARE(page->stack()->currentWidget(), page->mainTree());
    }

    void lastCourseGoesAndComes()
    {
        CourseListFutureWidget* page = loadedFuturePage(1);
        QVERIFY(page);
        QCOMPARE(page->stack()->currentWidget(), page->mainTree());
        // Notices act before dispatch returns, so the checks follow without waiting. Removing d0,
        // the only course, must bring back the NoCourse tip.
        dispatchNotice(113, idNotice("d0"));
        QCOMPARE(page->stack()->currentWidget(), page->tipPanel());
        QCOMPARE(page->tipPanel()->state(), int(TipPanel::NoCourse));
        QVERIFY(page->tipPanel()->tryButton()->isVisible());
        // The new course starts 86400 seconds after kDay0, so the tree returns with the single day
        // 2024-03-11.
        dispatchNotice(111, courseNotice("again", kDay0 + kDaySecs, "Again"));
        QCOMPARE(page->stack()->currentWidget(), page->mainTree());
        QCOMPARE(page->mainTree()->displayedDays(), QStringList{dayText(1)});
    }
};

QTEST_MAIN(TstCourseListPage)
#include "tst_courselistpage.moc"
