// The course data against the local service process: the upcoming schedule, the past
// pages and the score card follow the notices the service pushes from its scenarios.

#include "clientfixture.h"
#include "localservicefixture.h"
#include "signedinclient.h"
#include "testenvironment.h"

#include "base/widgets/animatedprogressbar.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"
#include "kevrin/mainwindow/score/navscorehelper.h"
#include "kevrin/mainwindow/score/scoresummarywidget.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "kevrin/websocket/scorenotifier.h"

#include <QJsonArray>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::LocalServiceProcess;
using VX::Test::SignedIn;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000011");

// The scan stops at the first match. An unknown id gives a null pointer, which the tests take as
// proof that a course is not in the map. The pointer shares the object held by the map, so a test
// can spy on it and keep reading it after the holder has dropped the course.
QSharedPointer<CourseInfoObject> findCourse(const CourseDataMap& map, const QString& courseId)
{
    for (const CourseObjects& day : map) {
        for (const auto& course : day) {
            if (course->info.course_id == courseId)
                return course;
        }
    }
    return {};
}

// Adds up the courses of the days; map.size() alone would give the number of days.
int courseCount(const CourseDataMap& map)
{
    int count = 0;
    for (const CourseObjects& day : map)
        count += day.size();
    return count;
}

} // namespace

// The service process runs for the whole class, while the sign-in belongs to one test: the test
// calls signIn() first and cleanup() takes it down again.
class TstCourseDataService : public QObject {
    Q_OBJECT

private:
    // Shared by the tests, so request counts read from its log are compared with a baseline taken
    // inside the same test.
    LocalServiceProcess m_service;
    SignedIn m_user;
    // Owned from signIn() until cleanup(); the notices of a scenario reach the client while it is
    // alive.
    std::unique_ptr<GlobalWebSocketManager> m_push;

    // Signs in over the API and on the push peer, as the client does after its login.
    void signIn(const QString& phone)
    {
        m_push = VX::Test::signInClient(m_service, phone, &m_user);
        QVERIFY(m_push);
    }

    void playScenario(const QString& name)
    {
        // The default of -1 makes an answer without a code fail, since a plain toInt() would turn
        // it into the expected 0.
        const QJsonObject answer = m_service.post(QStringLiteral("/localservice/push_scenario"),
                                                  {{QStringLiteral("name"), name}}, &m_user);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        // Each step must have been delivered, or a test would wait for a notice that was not sent.
        // Delivery does not mean the client has handled it, so the callers still wait for the
        // effect.
        QCOMPARE(answer.value(QLatin1String("delivered")).toInt(), answer.value(QLatin1String("steps")).toInt());
    }

private slots:
    void initTestCase()
    {
        TimeCalibrator::instance()->setUtc8Available(true);
        // The client is pointed at the addresses of the running service, so the service starts
        // first and stops last.
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
    }

    void cleanupTestCase()
    {
        VX::Test::stopClient();
        m_service.stop();
    }

    void cleanup()
    {
        // Runs after a failed test as well, so the next one signs in without the push manager or
        // the UserConfig instance of the previous user.
        m_push.reset();
        UserConfig::DestroyInstance();
    }

    void upcomingScheduleFollowsTheNotices()
    {
        signIn(kTeacherPhone);
        CourseDataHolder holder;
        // The spies are made before refresh() so that no signal of the first load is missed.
        QSignalSpy finished(&holder, &CourseDataHolder::refreshFinished);
        QSignalSpy reset(&holder, &CourseDataHolder::incompleteCourseReset);
        QSignalSpy counted(&holder, &CourseDataHolder::incompleteCountChanged);
        holder.refresh();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(10000)));

        // Two weeks ahead, three courses on one day in their order, a trial class, and one
        // course of the user without a main courseware.
        const SortableDateString day2 = SortableDateString::ofCourseTime(
            findCourse(holder.courseMap(), QStringLiteral("demo-day2-chinese"))->info.course_time, true);
        QStringList day2Ids;
        for (const auto& course : holder.courseMap().value(day2))
            day2Ids << course->info.course_id;
        QCOMPARE(day2Ids, (QStringList{"demo-day2-chinese", "demo-day2-music", "demo-day2-art"}));
        // This counts days that have courses, not courses.
        QVERIFY(holder.courseMap().size() >= 7);
        QVERIFY(!findCourse(holder.courseMap(), QStringLiteral("demo-past-english")));
        QVERIFY(holder.hasOwnTrialCourse());
        QCOMPARE(holder.ownTrialCourse().course_id, QStringLiteral("demo-trial"));
        // One course lacks its main courseware at the start, the art course checked next. The -1
        // at the end of the test is measured against this 1.
        QCOMPARE(reset.takeFirst().at(0).toInt(), 1);
        QCOMPARE(holder.firstIncompleteCourse()->info.course_id, QStringLiteral("demo-day2-art"));

        // These objects are fetched before the scenario and kept. The flag and signal checks below
        // therefore also show that the holder changes its existing objects in place; a replacement
        // object would leave these untouched.
        const QSharedPointer<CourseInfoObject> chinese = findCourse(holder.courseMap(), QStringLiteral("demo-day2-chinese"));
        const QSharedPointer<CourseInfoObject> music = findCourse(holder.courseMap(), QStringLiteral("demo-day2-music"));
        const QSharedPointer<CourseInfoObject> biology = findCourse(holder.courseMap(), QStringLiteral("demo-day4-biology"));
        QSignalSpy almostStart(chinese.data(), &CourseInfoObject::almostStart);
        QSignalSpy biologyUpdated(biology.data(), &CourseInfoObject::updated);
        QCOMPARE(chinese->info.flag, 0);

        playScenario(QStringLiteral("upcoming"));
        // The 114 sets the flag to 2 and tells the cards.
        QTRY_COMPARE_WITH_TIMEOUT(chinese->info.flag, 2, 10000);
        QCOMPARE(almostStart.count(), 1);
        // The last notice of the scenario has arrived once the deleted course is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!findCourse(holder.courseMap(), QStringLiteral("demo-day10-geography")), 10000);
        // The wait for the last notice covers the earlier ones too, so the checks from here on
        // compare at once.
        QCOMPARE(music->info.flag, 3);
        QCOMPARE(biologyUpdated.count(), 1);
        QCOMPARE(biology->info.course_name, QStringLiteral("Biology: cells (room changed)"));
        const auto added = findCourse(holder.courseMap(), QStringLiteral("demo-pushed-pe"));
        QVERIFY(added);
        QCOMPARE(added->info.course_name, QStringLiteral("PE, just added"));
        QVERIFY(!findCourse(holder.courseMap(), QStringLiteral("demo-day13-chemistry")));
        QCOMPARE(findCourse(holder.courseMap(), QStringLiteral("demo-day2-art"))->info.mate_info.net_path,
                 QStringLiteral("/Art/colours.pdf"));
        // The new course has a main courseware; the art course got one: nothing left to do.
        QVERIFY(!holder.firstIncompleteCourse());
        // The argument is a difference, not a total: 1 incomplete course plus -1 leaves 0. A
        // single emission shows that adding the PE course, which has its courseware, did not
        // change the count.
        QCOMPARE(counted.count(), 1);
        QCOMPARE(counted.first().at(0).toInt(), -1);
    }

    void pastPagesFollowTheNotices()
    {
        signIn(kTeacherPhone);
        CoursePagedDataHolder holder;
        QSignalSpy done(&holder, &CoursePagedDataHolder::refreshDone);
        holder.refresh();
        QVERIFY(done.wait(VX::Test::scaledTimeout(10000)));
        // The newest page is short, so the refresh took the next one too.
        QCOMPARE(holder.total(), 31u);
        QCOMPARE(holder.pages(), 4u);
        QCOMPARE(courseCount(holder.courseMap()), 11);
        int pagesAdded = 0;
        connect(&holder, &CoursePagedDataHolder::dataModify, this, [&pagesAdded](CourseDataMap&) { ++pagesAdded; });
        // A true result means that a page is on its way, so each round waits for its dataModify
        // before asking again. From 11 courses, two more pages of ten make 31.
        while (holder.fetchMore()) {
            const int before = pagesAdded;
            QTRY_COMPARE_WITH_TIMEOUT(pagesAdded, before + 1, 10000);
        }
        QCOMPARE(courseCount(holder.courseMap()), 31);
        // The map sorts its keys newest day first, which is why first().first() below is
        // yesterday's course.
        QCOMPARE(holder.courseMap().firstKey().date > holder.courseMap().lastKey().date, true);
        QCOMPARE(holder.courseMap().first().first()->info.course_id, QStringLiteral("demo-past-english"));

        // The filter keeps its own map. Its 11 courses are search hits and have nothing to do with
        // the 11 that the holder has after a refresh.
        CoursePagedDataFilter filter;
        QSignalSpy found(&filter, &CoursePagedDataFilter::dataModify);
        filter.search(QStringLiteral("review 1"));
        QTRY_COMPARE_WITH_TIMEOUT(courseCount(filter.courseMap()), 11, 10000);

        const QSharedPointer<CourseInfoObject> english = holder.courseMap().first().first();
        QSignalSpy englishUpdated(english.data(), &CourseInfoObject::updated);
        // Baselines taken just before the scenario, so that the requests already made by the
        // refresh, the paging and the search do not count.
        const int searches = m_service.log().count("POST /course/search_meta");
        const int metas = m_service.log().count("POST /course/history_meta");
        playScenario(QStringLiteral("past"));
        QTRY_COMPARE_WITH_TIMEOUT(englishUpdated.count(), 1, 10000);
        QCOMPARE(english->info.course_name, QStringLiteral("English, yesterday (report ready)"));
        // The delete and the list change reload the holder, not the filter.
        QVERIFY(m_service.waitForLog("POST /course/history_meta", metas + 2));
        // The spy still holds the signal of the first refresh, so a count of 2 means that a reload
        // has finished, and isRefreshing() rules out another one still under way.
        QTRY_VERIFY_WITH_TIMEOUT(!holder.isRefreshing() && done.count() >= 2, 10000);
        // A reload starts over from the newest pages: the 31 courses loaded by paging shrink to 11
        // again.
        QCOMPARE(courseCount(holder.courseMap()), 11);
        // An unchanged number of search requests shows that the filter kept its old result rather
        // than fetching the same one again.
        QCOMPARE(m_service.log().count("POST /course/search_meta"), searches);
        QCOMPARE(courseCount(filter.courseMap()), 11);
    }

    void scoreCardFollowsTheNotices()
    {
        signIn(kStudentPhone);
        NavScoreHelper helper;
        // The score arrives from the service after the helper is made, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(helper.state().score, 80, 10000);
        QCOMPARE(helper.state().max_score, 100);
        QVERIFY(helper.state().hasTarget());
        // The label shows what is missing up to the maximum: 100 - 80 = 20 here, and 100 - 90 = 10
        // after the scenario.
        QCOMPARE(helper.card()->missingLabel()->text(), QStringLiteral("还差20积分"));

        ScoreNotifier notices;
        QSignalSpy gift(&notices, &ScoreNotifier::getGiftItem);
        QSignalSpy choose(&notices, &ScoreNotifier::studentNeedChooseGift);
        QSignalSpy chosen(&notices, &ScoreNotifier::teacherWhenStudentFinishChooseGift);
        playScenario(QStringLiteral("score"));
        // The checks below do not wait, so they rely on this signal coming after the score, gift
        // and choice notices.
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 10000);
        QCOMPARE(helper.state().score, 90);
        QCOMPARE(helper.card()->missingLabel()->text(), QStringLiteral("还差10积分"));
        QCOMPARE(helper.card()->progressBar()->maximum(), 100);
        QCOMPARE(gift.count(), 1);
        // The gift notice must name the user who signed in, whose uid was filled in by signIn().
        QCOMPARE(gift.first().at(0).value<GetGiftItemNotifyResp>().uid, m_user.uid);
        QCOMPARE(choose.first().at(0).value<GetAvailableGiftListResponse>().items.size(), 2);
        QCOMPARE(chosen.first().at(0).value<FinishedChooseGiftNotifyResp>().gift_name, QStringLiteral("Kite"));
    }
};

VX_TEST_MAIN(TstCourseDataService)
#include "tst_coursedataservice.moc"
