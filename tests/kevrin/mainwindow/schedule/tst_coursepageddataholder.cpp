/*
 * Runs CoursePagedDataHolder and its search variant CoursePagedDataFilter against a local scripted
 * HTTP server and checks the signals, the days shown and the page offsets requested. Pages count
 * down: the first answer brings the newest page, index pages - 1, and older pages follow towards
 * 0. A test sets the replies first, then calls refresh, fetchMore or search, and waits until
 * PagedWatch has logged the expected signals. Replies can be held under a tag and let go later,
 * which puts answers in a chosen order. Course notices sent through the shared dispatcher cover
 * changes in place and reloads.
 */
#include "testenvironment.h"

#include "apitestserver.h"
#include "clientfixture.h"
#include "coursetestsupport.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::LogCapture;
using VX::Test::courseJson;
using VX::Test::jsonText;
using VX::Test::listBody;

namespace {

// Midnight UTC on 10 March 2024 is 1710028800, which is 08:00 at UTC+8. The 07:00 value lies an
// hour earlier, still 9 March in UTC, so it lands on 10 March only when days are cut at UTC+8.
constexpr qint64 k0310_0700 = 1710025200;
constexpr qint64 k0310_0800 = 1710028800;
constexpr qint64 k0310_1000 = 1710036000;
constexpr qint64 k0312_1400 = 1710223200;
constexpr qint64 kDay = 86400;

const QByteArray kMeta = "meta";
const QByteArray kPage = "page";
const QByteArray kSearch = "search";
const QByteArray kSearchPage = "search page";

// Turns the short names used in the tests into request paths; any value other than the first three
// gives the search page path.
QByteArray path(const QByteArray& which)
{
    if (which == kMeta)
        return VX::Test::apiPath(13);
    if (which == kPage)
        return VX::Test::apiPath(14);
    if (which == kSearch)
        return VX::Test::apiPath(15);
    return VX::Test::apiPath(16);
}

// The code goes into the JSON body and is separate from the HTTP status: a 200 reply with a code
// other than 0 stands for a refused request.
QByteArray pagedBody(const QList<QJsonObject>& courses, qint64 total, int pages, int pageSize, int code = 0)
{
    return listBody(courses, code, QJsonObject{{"total", total}, {"pages", pages}, {"page_size", pageSize}});
}

// count courses "<prefix><i>", one a day going back from 12 March.
QList<QJsonObject> courses(const QString& prefix, int count, int firstDayBack = 0)
{
    QList<QJsonObject> list;
    // courses("o", 2, 12) starts 12 days back: o0 falls on 29 February, as 2024 is a leap year,
    // and o1 on 28 February. Giving the count of the page before as firstDayBack makes two pages
    // join without sharing a day.
    for (int i = 0; i < count; ++i)
        list << courseJson(prefix + QString::number(i), k0312_1400 - (firstDayBack + i) * kDay);
    return list;
}

// Makes one text per day, such as "03-10:ten eight", in the map's own order, so a comparison
// checks the order of the days and of the courses within a day as well as the content.
QStringList dayTexts(const CourseDataMap& map)
{
    QStringList days;
    for (auto day = map.constBegin(); day != map.constEnd(); ++day) {
        QStringList ids;
        for (const auto& obj : day.value())
            ids << obj->info.course_id;
        // mid(5) cuts the year and its dash: "2024-03-10" becomes "03-10".
        days << day.key().date.mid(5) + ":" + ids.join(' ');
    }
    return days;
}

// Writes down the holder's signals in order; a page's days in brackets.
class PagedWatch : public QObject {
public:
    QStringList events;

    explicit PagedWatch(CoursePagedDataHolder* holder)
    {
        connect(holder, &CoursePagedDataHolder::refreshDone, this, [this] { events << "refreshDone"; });
        // The days are turned into text during the signal, so later changes to the map do not
        // alter what was logged.
        connect(holder, &CoursePagedDataHolder::dataModify, this,
                [this](CourseDataMap& page) { events << "dataModify[" + dayTexts(page).join(", ") + "]"; });
        connect(holder, &CoursePagedDataHolder::netError, this,
                [this](int code, const QString&) { events << "netError:" + QString::number(code); });
        connect(holder, &CoursePagedDataHolder::fetchDataError, this,
                [this](int code) { events << "fetchDataError:" + QString::number(code); });
        // searchResultEmpty belongs to the filter class. For a plain holder the cast gives null
        // and the connection is skipped.
        if (auto* filter = qobject_cast<CoursePagedDataFilter*>(holder))
            connect(filter, &CoursePagedDataFilter::searchResultEmpty, this, [this] { events << "searchResultEmpty"; });
    }

    // Empties the log as it returns it. The tests compare the whole list, so events already
    // checked must be taken before the next step is awaited.
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
};

} // namespace

class TstCoursePagedDataHolder : public QObject {
    Q_OBJECT

private:
    // Has to stay above m_server, which is a reference into it and is initialised in the order of
    // declaration.
    VX::Test::LocalService m_service;
    VX::Test::HttpServer& m_server = m_service.server();
    std::unique_ptr<CoursePagedDataHolder> m_holder;
    std::unique_ptr<PagedWatch> m_watch;

    void answer(const QByteArray& which, const QByteArray& body, const QByteArray& holdTag = QByteArray())
    {
        HttpScript script = HttpScript::text(200, body);
        // With an empty tag the reply goes out at once; otherwise the server keeps it back until
        // release is called with that tag. Setting a new reply does not touch requests already
        // held.
        script.holdTag = holdTag;
        m_server.setReply(path(which), script);
    }

    // Offsets of the page requests so far, in order.
    QList<int> pageOffsets(const QByteArray& which = kPage) const
    {
        QList<int> offsets;
        // A body without an offset would also read as 0, because toInt falls back to 0.
        for (const auto& request : VX::Test::requestsTo(m_server, path(which)))
            offsets << QJsonDocument::fromJson(request.body).object().value("offset").toInt();
        return offsets;
    }

    // A refresh whose first page ends it; the holder then shows count courses.
    void refreshWith(const QList<QJsonObject>& first, qint64 total, int pages, int pageSize)
    {
        answer(kMeta, pagedBody(first, total, pages, pageSize));
        m_holder->refresh();
        // Waits for a log of exactly this one event, so the log must be empty on entry. An error,
        // or an extra signal before refreshDone, makes the wait time out.
        QTRY_COMPARE(m_watch->events, QStringList{"refreshDone"});
        m_watch->take();
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(&LogCapture::sink);
        // The days expected below are calendar days at UTC+8, so the tests count on this being set
        // before a course is sorted into a day.
        TimeCalibrator::instance()->setUtc8Available(true);
        QVERIFY(m_service.start());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000001")));
    }

    void cleanupTestCase() { m_service.stop(); }

    void init()
    {
        m_server.clearRequests();
        // Puts 404 on the four paths before each test, so a reply left by an earlier test cannot
        // answer an unexpected request.
        for (const QByteArray& which : {kMeta, kPage, kSearch, kSearchPage})
            m_server.setReply(path(which), HttpScript::text(404, "no script"));
        // A new holder per test starts with no pages shown and no run in progress; the watch
        // connects before anything is requested, so no signal is lost.
        m_holder = std::make_unique<CoursePagedDataHolder>();
        m_watch = std::make_unique<PagedWatch>(m_holder.get());
    }

    void cleanup()
    {
        m_watch.reset();
        m_holder.reset();
    }

    void fullFirstPageEndsTheRefresh()
    {
        // Three pages make the newest one index 2. Its twelve courses are enough, so refreshDone
        // comes without a page request.
        refreshWith(courses("n", 12), 30, 3, 12);
        QCOMPARE(m_holder->pageIndex(), 2u);
        QCOMPARE(m_holder->total(), 30u);
        QCOMPARE(m_holder->pageSize(), 12u);
        QCOMPARE(dayTexts(m_holder->courseMap()).size(), 12);
        QCOMPARE(dayTexts(m_holder->courseMap()).first(), QStringLiteral("03-12:n0"));
        QVERIFY(pageOffsets().isEmpty());
        QCOMPARE(QJsonDocument::fromJson(VX::Test::requestsTo(m_server, path(kMeta)).first().body)
                     .object().value("version").toInt(), 1);

        // Then one older page per fetchMore, reported as that page's days only.
        answer(kPage, pagedBody(courses("o", 2, 12), 30, 3, 12));
        QVERIFY(m_holder->fetchMore());
        // The signal carries the two new days alone, while courseMap holds the joined list.
        QTRY_COMPARE(m_watch->events, QStringList{"dataModify[02-29:o0, 02-28:o1]"});
        m_watch->take();
        QCOMPARE(pageOffsets(), QList<int>{1});
        QCOMPARE(m_holder->pageIndex(), 1u);
        // The first page fills positions 0 to 11, o0 is at 12 and o1 at 13. A day that is not in
        // the map gives -1 here and null from coursesOfDay.
        QCOMPARE(m_holder->indexOfDay(SortableDateString{"2024-02-28", false}), 13);
        QCOMPARE(m_holder->coursesOfDay(SortableDateString{"2024-02-28", false})->first()->info.course_id,
                 QStringLiteral("o1"));
        QVERIFY(!m_holder->coursesOfDay(SortableDateString{"2023-01-01", false}));
        QCOMPARE(m_holder->indexOfDay(SortableDateString{"2023-01-01", false}), -1);
    }

    // Until the refresh is done, the pages shown before stay.
    void shortFirstPageAsksForTheNextOne()
    {
        // Puts a known page on show, so the test can tell whether the running refresh touches it
        // too early.
        refreshWith({courseJson("before", k0310_0800)}, 1, 1, 12);
        answer(kMeta, pagedBody(courses("n", 5), 17, 3, 12));
        answer(kPage, pagedBody(courses("o", 12, 5), 17, 3, 12), "hold");
        m_holder->refresh();
        // The meta answer is in by now and the follow-up page is waiting at the server: the point
        // between the two halves of a refresh.
        QTRY_COMPARE(m_server.heldCount("hold"), 1);
        QVERIFY(m_holder->isRefreshing());
        QCOMPARE(dayTexts(m_holder->courseMap()), QStringList{"03-10:before"});
        // Refused during a refresh; a page asked for now would belong to a list about to be
        // replaced.
        QVERIFY(!m_holder->fetchMore());
        m_server.release("hold");
        QTRY_COMPARE(m_watch->events, QStringList{"refreshDone"});
        m_watch->take();
        QCOMPARE(pageOffsets(), QList<int>{1});
        // Five courses from the newest page and twelve from the next, each on its own day. One
        // follow-up page was requested, at offset 3 - 2 = 1.
        QCOMPARE(dayTexts(m_holder->courseMap()).size(), 17);
        QCOMPARE(m_holder->pageIndex(), 1u);
        QVERIFY(!m_holder->isRefreshing());
    }

    void countersThatEndTheList_data()
    {
        QTest::addColumn<int>("firstCount");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("pageIndex");
        // With 0 pages the index stays at 0 and does not wrap below zero, which matters as it is
        // unsigned.
        QTest::newRow("no pages") << 0 << qint64(0) << 0 << 10 << 0;
        // Five courses would normally call for another page, but a page size of 0 ends the list.
        // The index is still set from the page count, 3 - 1 = 2.
        QTest::newRow("page size 0") << 5 << qint64(17) << 3 << 0 << 2;
        QTest::newRow("total 0") << 5 << qint64(0) << 3 << 10 << 2;
        QTest::newRow("one page") << 3 << qint64(3) << 1 << 10 << 0;
        // The three courses received already match the total, so nothing more is asked for
        // although the index, 50 - 1 = 49, is far from 0.
        QTest::newRow("more pages than courses") << 3 << qint64(3) << 50 << 2 << 49;
    }

    // Such a meta answer ends the refresh at once and fetchMore sends nothing.
    void countersThatEndTheList()
    {
        QFETCH(int, firstCount);
        QFETCH(qint64, total);
        QFETCH(int, pages);
        QFETCH(int, pageSize);
        QFETCH(int, pageIndex);
        refreshWith(courses("n", firstCount), total, pages, pageSize);
        QCOMPARE(m_holder->pageIndex(), quint32(pageIndex));
        QVERIFY(!m_holder->fetchMore());
        // Gives a request sent by mistake time to reach the server; without the wait the check for
        // no requests could pass too early.
        QTest::qWait(20);
        QVERIFY(pageOffsets().isEmpty());
        QCOMPARE(m_watch->events, QStringList());
    }

    void aDayAcrossTwoPages()
    {
        // Must be set before the refresh, which fetches this page by itself. Four courses fill the
        // page size of 4 and still do not end the refresh, so a full page alone is not what stops
        // it.
        answer(kPage, pagedBody({courseJson("seven", k0310_0700), courseJson("old", k0310_0700 - 3 * kDay)}, 6, 2, 4));
        refreshWith({courseJson("ten", k0310_1000), courseJson("twelve", k0312_1400), courseJson("eight", k0310_0800),
                     courseJson("nine2", k0310_1000 - 3600)},
                    6, 2, 4);
        // The newest page sorted newest first; the older page appended after it.
        QCOMPARE(dayTexts(m_holder->courseMap()),
                 (QStringList{"03-12:twelve", "03-10:ten nine2 eight seven", "03-07:old"}));
        QCOMPARE(pageOffsets(), QList<int>{0});
        // Page 0 has been loaded, so there is no older page left to ask for.
        QVERIFY(!m_holder->fetchMore());
    }

    void failedPageStepsBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("event");
        // Three ways to fail: a refusal in the body is reported through fetchDataError with its
        // code, an HTTP failure through netError with the status, and a 200 reply that is not JSON
        // through netError with -1.
        QTest::newRow("refused") << 200 << pagedBody({}, 0, 0, 0, 7) << "fetchDataError:7";
        QTest::newRow("transport") << 500 << QByteArray("down") << "netError:500";
        QTest::newRow("unreadable") << 200 << QByteArray("<html>") << "netError:-1";
    }

    void failedPageStepsBack()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, event);
        refreshWith(courses("n", 12), 40, 4, 12);
        m_server.setReply(path(kPage), HttpScript::text(status, body));
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_watch->events, QStringList{event});
        m_watch->take();
        // fetchMore had moved on to page 2; the failure puts the index back to 3, so page 2 is not
        // skipped. The pages shown stay as they were.
        QCOMPARE(m_holder->pageIndex(), 3u);
        QCOMPARE(dayTexts(m_holder->courseMap()).size(), 12);
        // The same page is asked for again, then the next.
        answer(kPage, pagedBody(courses("o", 12, 12), 40, 4, 12));
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_watch->events.size(), 1);
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_watch->events.size(), 2);
        // The failed request, its repeat, and the next older page.
        QCOMPARE(pageOffsets(), (QList<int>{2, 2, 1}));
    }

    void onePageAtATime()
    {
        refreshWith(courses("n", 12), 40, 4, 12);
        answer(kPage, pagedBody(courses("o", 12, 12), 40, 4, 12), "hold");
        QVERIFY(m_holder->fetchMore());
        // Waits until the server has the request, so the second fetchMore surely falls while the
        // first is under way.
        QTRY_COMPARE(m_server.heldCount("hold"), 1);
        QVERIFY(m_holder->isFetching());
        QVERIFY(!m_holder->fetchMore());
        m_server.release("hold");
        QTRY_COMPARE(m_watch->events.size(), 1);
        QVERIFY(!m_holder->isFetching());
        // The refused call left no trace: it was not queued to run after the first answer.
        QCOMPARE(pageOffsets(), QList<int>{2});
    }

    // Answers of a superseded refresh are dropped with a log line, wherever they fall.
    void staleAnswersInterleaved()
    {
        refreshWith(courses("first", 12), 40, 4, 12);

        // A page of the shown run is on its way when a refresh starts.
        answer(kPage, pagedBody(courses("stale-page", 12, 12), 40, 4, 12), "page");
        // Belongs to the first run and asks for offset 2. It stays unanswered across the refreshes
        // that follow.
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_server.heldCount("page"), 1);
        // Refresh A waits; refresh B answers first; then A's answer and its failure come late.
        answer(kMeta, pagedBody(courses("a", 5), 99, 9, 12), "a");
        m_holder->refresh();
        QTRY_COMPARE(m_server.heldCount("a"), 1);
        // The next refresh gets this 503 under the same tag, so a single release lets out both a
        // good and a failed late answer.
        HttpScript late = HttpScript::text(503, "busy");
        late.holdTag = "a";
        m_server.setReply(path(kMeta), late);
        m_holder->refresh();
        QTRY_COMPARE(m_server.heldCount("a"), 2);
        // This further refresh is answered at once and becomes the current run. Two pages put its
        // index at 1.
        refreshWith(courses("b", 12), 24, 2, 12);
        QCOMPARE(m_holder->pageIndex(), 1u);

        LogCapture::clear();
        QCOMPARE(m_server.release("a"), 2);
        QCOMPARE(m_server.release("page"), 1);
        // Three dropped answers: the two held refreshes and the old page. Waiting for the log
        // lines proves they arrived, so the silence checked below is not just a delay.
        QTRY_COMPARE(LogCapture::count("answer of a superseded course request dropped"), 3);
        QTest::qWait(20);
        // The late 503 must not show up as netError either, since its run no longer counts.
        QCOMPARE(m_watch->events, QStringList());
        QCOMPARE(dayTexts(m_holder->courseMap()).first(), QStringLiteral("03-12:b0"));
        QCOMPARE(dayTexts(m_holder->courseMap()).size(), 12);
        QCOMPARE(m_holder->pageIndex(), 1u);
        QVERIFY(!m_holder->isRefreshing());
        // The new run goes on from its own page index.
        answer(kPage, pagedBody(courses("b-old", 12, 12), 24, 2, 12));
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_watch->events.size(), 1);
        // Index 1 leads to offset 0. Had the late answer with 9 pages been taken over, the offset
        // would be far higher.
        QCOMPARE(pageOffsets().last(), 0);
        // The request helpers are children of the holder. None may be left over, including those
        // whose answers were dropped.
        QTRY_COMPARE(m_holder->findChildren<CourseHttpHelper*>().size(), 0);
    }

    void failedRefreshKeepsThePages_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<int>("pageStatus");
        QTest::addColumn<QString>("event");
        // Here the refresh fails at its first answer. The page reply would carry code 9, so a page
        // request sent in spite of that would show as a different event.
        QTest::newRow("meta refused") << pagedBody({}, 0, 0, 0, 3) << 200 << "fetchDataError:3";
        // Here the first answer is good but has just five courses, and the follow-up page then
        // fails. The five must not appear on their own.
        QTest::newRow("page failed") << pagedBody(courses("n", 5), 60, 5, 12) << 500 << "netError:500";
    }

    void failedRefreshKeepsThePages()
    {
        QFETCH(QByteArray, meta);
        QFETCH(int, pageStatus);
        QFETCH(QString, event);
        refreshWith(courses("shown", 12), 40, 4, 12);
        m_server.setReply(path(kPage), HttpScript::text(pageStatus, pagedBody({}, 0, 0, 0, 9)));
        answer(kMeta, meta);
        m_holder->refresh();
        QTRY_COMPARE(m_watch->events, QStringList{event});
        m_watch->take();
        QVERIFY(!m_holder->isRefreshing());
        QCOMPARE(dayTexts(m_holder->courseMap()).first(), QStringLiteral("03-12:shown0"));
        // Index and total are those of the list on show, 4 - 1 = 3 and 40, not the 5 pages and 60
        // courses the failed refresh announced.
        QCOMPARE(m_holder->pageIndex(), 3u);
        QCOMPARE(m_holder->total(), 40u);
        // The pages shown go on loading.
        answer(kPage, pagedBody(courses("older", 12, 12), 40, 4, 12));
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_watch->events.size(), 1);
        // last() is used because in the second row the failed refresh has already asked for a page
        // of its own.
        QCOMPARE(pageOffsets().last(), 2);
    }

    // A page still on its way when a refresh starts is asked for again if that refresh fails.
    void pageInFlightDuringAFailedRefresh()
    {
        refreshWith(courses("shown", 12), 40, 4, 12);
        answer(kPage, pagedBody(courses("late", 12, 12), 40, 4, 12), "page");
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_server.heldCount("page"), 1);
        answer(kMeta, pagedBody({}, 0, 0, 0, 3));
        m_holder->refresh();
        QTRY_COMPARE(m_watch->events, QStringList{"fetchDataError:3"});
        m_watch->take();
        // fetchMore had stepped to page 2 and its answer is now outdated, so the index must return
        // to 3 or page 2 would be lost.
        QCOMPARE(m_holder->pageIndex(), 3u);
        m_server.release("page");
        QTRY_COMPARE(m_server.heldCount("page"), 0);
        answer(kPage, pagedBody(courses("older", 12, 12), 40, 4, 12));
        QVERIFY(m_holder->fetchMore());
        QTRY_COMPARE(m_watch->events.size(), 1);
        QCOMPARE(pageOffsets(), (QList<int>{2, 2}));
        // The late page and the repeated one cover the same days. The id older0 at position 12
        // shows that the late answer was not put in.
        QCOMPARE(dayTexts(m_holder->courseMap()).at(12), QStringLiteral("02-29:older0"));
    }

    // 113 and 120 for past courses reload the holder; 112 changes objects in place.
    void noticesReloadTheHolderNotTheFilter()
    {
        // Lives next to the holder and has the same course loaded, so one notice can be seen to
        // reach both or just one of them.
        CoursePagedDataFilter filter;
        PagedWatch filterWatch(&filter);
        answer(kSearch, pagedBody({courseJson("hit", k0310_0800, "Math")}, 1, 1, 12));
        filter.search("Math");
        QTRY_COMPARE(filterWatch.events, QStringList{"dataModify[03-10:hit]"});
        filterWatch.take();
        refreshWith({courseJson("hit", k0310_0800, "Math"), courseJson("other", k0312_1400)}, 2, 1, 12);
        // Clears the requests made while setting up, so the counts further down cover what the
        // notices caused.
        m_server.clearRequests();

        // Days run from newest to oldest, so the last day in the holder is 10 March with the
        // course "hit".
        const QSharedPointer<CourseInfoObject> inHolder = m_holder->courseMap().last().first();
        const QSharedPointer<CourseInfoObject> inFilter = filter.courseMap().first().first();
        QSignalSpy holderUpdated(inHolder.data(), &CourseInfoObject::updated);
        QSignalSpy filterUpdated(inFilter.data(), &CourseInfoObject::updated);
        QJsonObject changed = courseJson("hit", k0312_1400, "Math 2");
        QJsonObject info = changed.value("course_info").toObject();
        // The flag sits inside course_info, so the nested object is taken out, changed and put
        // back; changing the copy alone would not alter the notice.
        info.insert("flag", 1);
        changed.insert("course_info", info);
        WebSocketJobDispatcher::instance()->dispatch(112, jsonText(QJsonObject{{"course", changed}}));
        // Checked without waiting: dispatch has updated both objects by the time it returns.
        QCOMPARE(holderUpdated.count(), 1);
        QCOMPARE(filterUpdated.count(), 1);
        QCOMPARE(inHolder->info.course_name, QStringLiteral("Math 2"));
        QCOMPARE(inFilter->info.course_name, QStringLiteral("Math 2"));
        // Not moved, though its day changed.
        QCOMPARE(dayTexts(m_holder->courseMap()), (QStringList{"03-12:other", "03-10:hit"}));

        answer(kMeta, pagedBody({courseJson("after", k0312_1400)}, 1, 1, 12));
        // The flag 1 in the body marks the deleted course as a past one, which is what makes the
        // holder reload.
        WebSocketJobDispatcher::instance()->dispatch(113, "{\"courseid\":\"hit\",\"course_flag\":1}");
        QTRY_COMPARE(m_watch->events, QStringList{"refreshDone"});
        m_watch->take();
        QCOMPARE(dayTexts(m_holder->courseMap()), QStringList{"03-12:after"});
        WebSocketJobDispatcher::instance()->dispatch(120, "{}");
        QTRY_COMPARE(m_watch->events, QStringList{"refreshDone"});
        m_watch->take();
        // One reload for 113 and one for 120; the update before them sent no request.
        QCOMPARE(VX::Test::requestsTo(m_server, path(kMeta)).size(), 2);
        QCOMPARE(VX::Test::requestsTo(m_server, path(kSearch)).size(), 0);
        QCOMPARE(dayTexts(filter.courseMap()), QStringList{"03-10:hit"});
        QCOMPARE(filterWatch.events, QStringList());
        // Bodies of the wrong kind change nothing.
        WebSocketJobDispatcher::instance()->dispatch(112, "{\"course\":\"hit\"}");
        WebSocketJobDispatcher::instance()->dispatch(112, "[1]");
        QCOMPARE(inFilter->info.course_name, QStringLiteral("Math 2"));
    }

    void search()
    {
        CoursePagedDataFilter filter;
        PagedWatch watch(&filter);
        // With no search text there is nothing to ask for, so both the empty search and the
        // refresh stay off the network.
        filter.search(QString());
        filter.refresh();
        QTest::qWait(20);
        QCOMPARE(m_server.requestCount(), 0);

        answer(kSearch, pagedBody({}, 0, 0, 10));
        filter.search("none");
        // An empty result is announced first and then shown as an empty list, so a view hears of
        // it before its data is cleared.
        QTRY_COMPARE(watch.events, (QStringList{"searchResultEmpty", "dataModify[]"}));
        watch.take();
        QCOMPARE(filter.pageIndex(), 0u);
        QVERIFY(!filter.fetchMore());

        // A short first page asks for the next one at once.
        answer(kSearch, pagedBody(courses("s", 3), 15, 3, 6));
        answer(kSearchPage, pagedBody(courses("t", 6, 3), 15, 3, 6));
        filter.search("Math");
        QTRY_COMPARE(watch.events.size(), 2);
        // Unlike a refresh of the holder, the search shows its first page at once and reports the
        // follow-up page as a second change. Days 0 to 2 back come from the first page, 3 to 8
        // from the next.
        QCOMPARE(watch.take(), (QStringList{"dataModify[03-12:s0, 03-11:s1, 03-10:s2]",
                                            "dataModify[03-09:t0, 03-08:t1, 03-07:t2, 03-06:t3, 03-05:t4, 03-04:t5]"}));
        const auto pageRequests = VX::Test::requestsTo(m_server, path(kSearchPage));
        QCOMPARE(pageRequests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(pageRequests[0].body).object();
        // The follow-up request repeats the search text along with its offset, 3 - 2 = 1.
        QCOMPARE(body.value("course_name").toString(), QStringLiteral("Math"));
        QCOMPARE(body.value("offset").toInt(), 1);
        QCOMPARE(filter.pageIndex(), 1u);

        // A failed search page steps back; a refused search reports its message.
        m_server.setReply(path(kSearchPage), HttpScript::text(200, pagedBody({}, 0, 0, 0, 7)));
        QVERIFY(filter.fetchMore());
        QTRY_COMPARE(watch.events.size(), 1);
        // The filter reports a refusal through netError, where the plain holder uses
        // fetchDataError for the same kind of answer.
        QVERIFY(watch.take().first().startsWith("netError:7"));
        QCOMPARE(filter.pageIndex(), 1u);

        // A newer search supersedes an older one still on its way; so does clear.
        answer(kSearch, pagedBody({courseJson("old", k0310_0800)}, 1, 1, 6), "old");
        filter.search("Old");
        // The first search has to be at the server before the second starts, or the order this
        // case is about would not be certain.
        QTRY_COMPARE(m_server.heldCount("old"), 1);
        answer(kSearch, pagedBody({courseJson("new", k0312_1400)}, 1, 1, 6));
        filter.search("New");
        QTRY_COMPARE(watch.events, QStringList{"dataModify[03-12:new]"});
        watch.take();
        m_server.release("old");
        QTRY_COMPARE(m_server.heldCount("old"), 0);
        QTest::qWait(20);
        QCOMPARE(watch.events, QStringList());
        // The old answer came in last and still did not replace the newer result.
        QCOMPARE(dayTexts(filter.courseMap()), QStringList{"03-12:new"});
        QCOMPARE(filter.searchText(), QStringLiteral("New"));

        answer(kSearch, pagedBody({courseJson("late", k0310_0800)}, 1, 1, 6), "late");
        filter.search("Late");
        QTRY_COMPARE(m_server.heldCount("late"), 1);
        // Ends the search under way as well as emptying the list, so the answer released below
        // finds no run to belong to.
        filter.clear();
        QVERIFY(filter.courseMap().isEmpty());
        QCOMPARE(filter.total(), 0u);
        m_server.release("late");
        QTRY_COMPARE(m_server.heldCount("late"), 0);
        QTest::qWait(20);
        QVERIFY(filter.courseMap().isEmpty());
        QCOMPARE(watch.events, QStringList());
    }
};

VX_TEST_MAIN(TstCoursePagedDataHolder)
#include "tst_coursepageddataholder.moc"
