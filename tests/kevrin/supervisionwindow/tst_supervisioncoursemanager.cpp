/*
 * Checks the paging, push handling and filtering of a course manager by comparing the signals it
 * emits, written as text lines, with the expected lines. Classes come in two ways: a loopback HTTP
 * server answers the list request, and start or finish messages are handed straight to the
 * websocket dispatch agent. A recorder turns each page signal into a line, and the tests attach it
 * after the set-up steps whose signals they don't want to compare. The page size comes from the
 * window's grid, so the grid is fixed at four cells before any test runs; the expected page counts
 * and page contents rest on that number.
 */
#include "apitestserver.h"
#include "httpserver.h"
#include "jsontext.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "kevrin/websocket/websocketcoursedispatchagent.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using VX::SupervisionCourseInfo;
using VX::SupervisionCourseManager;
using VX::SupervisionFilteredData;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

namespace {

// "c<room>" classes: room id, host uid 1000 + room, subject room % 3, grade room % 2,
// department room % 4, nick "Host<room>", phone "1380000<room>".
QJsonObject classJson(int room, const QString& nick = QString())
{
    // The course_time is the same for every class, so the start time can't decide an order; what
    // grows with the room is the room id and the host uid. Room 5, for instance, gives c5, uid
    // 1005, subject 2, grade 1, department 1, nick Host5 and phone 13800005.
    return QJsonObject{{"course_id", QStringLiteral("c%1").arg(room)},
                       {"room_id", room},
                       {"host_uid", 1000 + room},
                       {"course_time", 1700000000},
                       {"subject", room % 3},
                       {"grade", room % 2},
                       {"dept_id", room % 4},
                       {"nick_name", nick.isEmpty() ? QStringLiteral("Host%1").arg(room) : nick},
                       {"host_phone", QStringLiteral("1380000%1").arg(room)}};
}

// Code 0 marks the answer as a success; fetchFailure sends code 3 instead. The rooms keep the
// order they are given in, so a test can serve an unsorted list.
QByteArray listBody(const QList<int>& rooms)
{
    // With no rooms this stays an empty array, so the body still has an infos field.
    QJsonArray infos;
    for (int room : rooms)
        infos.append(classJson(room));
    return QJsonDocument(QJsonObject{{"code", 0}, {"infos", infos}}).toJson(QJsonDocument::Compact);
}

// Skips the socket and gives the agent the message id and the JSON text. The tests compare right
// after a push without waiting, so the manager has to handle it before dispatch returns.
void push(int id, const QJsonObject& body)
{
    VX::WebSocketJobDispatcher::instance()->courseDispatchAgent()->dispatch(
        id, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

// Keeps list order. An entry with an empty id still adds its comma, so c1 followed by such an
// entry reads "c1,".
QString ids(const QList<SupervisionCourseInfo>& courses)
{
    QStringList out;
    for (const SupervisionCourseInfo& c : courses)
        out << c.course_id;
    return out.join(',');
}

// Every page signal of the manager as a line of text, in order.
struct Recorder {
    QStringList lines;
    // The lambdas hold this recorder's address and the connects name no context object that would
    // cut them, so a recorder has to stay in place, uncopied, for as long as the manager emits.
    explicit Recorder(SupervisionCourseManager* m)
    {
        QObject::connect(m, &SupervisionCourseManager::pageCountIncreased,
                         [this](int total) { lines << QStringLiteral("count %1").arg(total); });
        QObject::connect(m, &SupervisionCourseManager::pageMateUpdated,
                         [this](int page, int total, const QList<SupervisionCourseInfo>& c) {
                             // The page is counted from 0 but the total is a count, so the first
                             // of three pages reads "mate 0/3".
                             lines << QStringLiteral("mate %1/%2 [%3]").arg(page).arg(total).arg(ids(c));
                         });
        QObject::connect(m, &SupervisionCourseManager::currentPageUpdated,
                         [this](const QList<SupervisionCourseInfo>& c) { lines << QStringLiteral("page [%1]").arg(ids(c)); });
        QObject::connect(m, &SupervisionCourseManager::currentPageUpdatedWithoutAdvance,
                         [this](const QList<SupervisionCourseInfo>& c) { lines << QStringLiteral("same [%1]").arg(ids(c)); });
    }
};

} // namespace

class TestSupervisionCourseManager : public QObject {
    Q_OBJECT

private:
    // Shared by all tests: started once in initTestCase, with the reply set anew before each
    // request.
    HttpServer m_server;

    // Fetches the rooms through the loopback API and waits for the first page.
    bool fetch(SupervisionCourseManager& manager, const QList<int>& rooms)
    {
        m_server.setReply("/course/monitor/rtclass", HttpScript::text(200, listBody(rooms)));
        // The spy has to exist before the request goes out, or the signal could be missed. The
        // result is false when no page arrives in time, so callers wrap the call in QVERIFY.
        QSignalSpy mate(&manager, &SupervisionCourseManager::pageMateUpdated);
        manager.fetchCourse();
        return mate.wait(VX::Test::scaledTimeout(5000));
    }

    // Moves to the page by forward steps.
    static void goToPage(SupervisionCourseManager& manager, int page)
    {
        // gotoPrevPage is the call that raises the page number. It refuses to go past the last
        // page, so a page beyond the end would keep this loop running for ever; callers pass a
        // page that the fetched rooms fill.
        while (manager.currentPage() < page)
            manager.gotoPrevPage();
    }

private slots:
    void initTestCase()
    {
        // Log lines go to the capture so that pushes() can count them.
        VX::setLogSink(&LogCapture::sink);
        QVERIFY(VX::Test::startApiServer(m_server));
        // A 2 x 2 grid: four classes a page.
        VX::SupervisionWindow::setAvailableSizeSource([] { return QSize(332, 344); });
        // The size follows from the grid's arithmetic: 2 * 164 + 4 = 332 wide and 2 * 124 + 4 + 92
        // = 344 high, just enough for two columns and two rows.
        QCOMPARE(VX::SupervisionWindow::pageSize(), 4);
    }

    void cleanupTestCase() { VX::Test::stopApiServer(m_server); }

    // Runs before each data row too, so log counts start from zero every time.
    void init() { LogCapture::clear(); }

    void fetchSortsAndPages()
    {
        SupervisionCourseManager manager;
        Recorder rec(&manager);
        // Nine classes at four a page make three pages, the last holding c9 alone.
        QVERIFY(fetch(manager, {9, 3, 7, 1, 5, 8, 2, 6, 4}));
        QCOMPARE(rec.lines, QStringList{"mate 0/3 [c1,c2,c3,c4]"});
        rec.lines.clear();
        // The "next" arrow reaches gotoPrevPage, the "previous" arrow gotoNextPage.
        manager.gotoPrevPage();
        manager.gotoPrevPage();
        manager.gotoPrevPage(); // past the last page: refused
        manager.gotoNextPage();
        manager.gotoNextPage();
        manager.gotoNextPage(); // before the first page: refused
        // Six calls leave four lines, because a refused step emits nothing.
        QCOMPARE(rec.lines, (QStringList{"page [c5,c6,c7,c8]", "page [c9]", "page [c5,c6,c7,c8]", "page [c1,c2,c3,c4]"}));
        QCOMPARE(manager.currentPage(), 0);
    }

    void fetchEmpty()
    {
        SupervisionCourseManager manager;
        Recorder rec(&manager);
        // An empty list has to emit the first-page signal as well; without it fetch() would time
        // out.
        QVERIFY(fetch(manager, {}));
        QCOMPARE(rec.lines, QStringList{"mate 0/0 []"});
        QVERIFY(manager.getPageData().isEmpty());
    }

    void secondFetchReplacesKnownClasses()
    {
        SupervisionCourseManager manager;
        QVERIFY(fetch(manager, {5, 2}));
        // Attached after the first fetch, so the one expected line belongs to the second.
        Recorder rec(&manager);
        QVERIFY(fetch(manager, {2, 1, 5}));
        // Rooms 2 and 5 are in both answers and appear once each, and the merged list is sorted
        // again: c1 comes first although it arrived between the other two.
        QCOMPARE(rec.lines, QStringList{"mate 0/1 [c1,c2,c5]"});
        QCOMPARE(manager.courses().size(), 3);
    }

    void fetchFailure()
    {
        SupervisionCourseManager manager;
        QVERIFY(fetch(manager, {1, 2}));
        // The HTTP status is still 200, so the failure has to be read from the code in the body.
        m_server.setReply("/course/monitor/rtclass", HttpScript::text(200, VX::Test::j("{'code':3,'msg':'no'}")));
        QSignalSpy failed(&manager, &SupervisionCourseManager::fetchCourseFailed);
        manager.fetchCourse();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(manager.courses().size(), 2); // the list keeps what it had
    }

    void pushes_data()
    {
        // The columns give the rooms to fetch, the page to show, the pushes to send, the signal
        // lines they cause, and the ids of the full list afterwards.
        QTest::addColumn<QList<int>>("rooms");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("pushes"); // "+room", "-room", "~room" (known id, new nick), "!0"
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("finalAll");
        // The four classes fill page 0, so c10 opens page 1. The shown classes stay the same,
        // hence a new count and no page line.
        QTest::newRow("start opens a new page while the last is shown")
            << QList<int>{1, 2, 3, 4} << 0 << QStringList{"+10"} << QStringList{"count 2"} << "c1,c2,c3,c4,c10";
        // Page 1 holds c5 alone and has room, so its content is sent again while the page count
        // stays 2.
        QTest::newRow("start lands on the shown last page")
            << QList<int>{1, 2, 3, 4, 5} << 1 << QStringList{"+10"} << QStringList{"same [c5,c10]"} << "c1,c2,c3,c4,c5,c10";
        // Both lines are due here: the count goes from 0 to 1, and the shown page 0 gets its first
        // class.
        QTest::newRow("start first class of an empty list")
            << QList<int>{} << 0 << QStringList{"+10"} << QStringList{"count 1", "same [c10]"} << "c10";
        // c10 joins page 1 while page 0 is shown and the count stays 2, so nothing on screen
        // changes and no signal comes.
        QTest::newRow("start while an earlier page is shown")
            << QList<int>{1, 2, 3, 4, 5} << 0 << QStringList{"+10"} << QStringList{} << "c1,c2,c3,c4,c5,c10";
        // The id is already listed, so the class keeps its place and the list its length, and the
        // shown page is sent again for the new nick.
        QTest::newRow("start of a listed class updates it in place")
            << QList<int>{1, 2, 3} << 0 << QStringList{"~2"} << QStringList{"same [c1,c2,c3]"} << "c1,c2,c3";
        QTest::newRow("start of a listed class on another page")
            << QList<int>{1, 2, 3, 4, 5} << 0 << QStringList{"~5"} << QStringList{} << "c1,c2,c3,c4,c5";
        // Going from seven classes to six leaves two pages, and c6 was on page 1, so the shown
        // page 0 is unaffected.
        QTest::newRow("finish on another page, same page count")
            << QList<int>{1, 2, 3, 4, 5, 6, 7} << 0 << QStringList{"-6"} << QStringList{} << "c1,c2,c3,c4,c5,c7";
        // c5 moves up from page 1 to fill the gap, so the shown page keeps four classes.
        QTest::newRow("finish on the shown page")
            << QList<int>{1, 2, 3, 4, 5, 6, 7} << 0 << QStringList{"-2"} << QStringList{"same [c1,c3,c4,c5]"}
            << "c1,c3,c4,c5,c6,c7";
        // Page 1 disappears with its only class. The manager falls back to page 0 and sends the
        // page number and total along with the content.
        QTest::newRow("finish the only class of the shown last page")
            << QList<int>{1, 2, 3, 4, 5} << 1 << QStringList{"-5"} << QStringList{"mate 0/1 [c1,c2,c3,c4]"} << "c1,c2,c3,c4";
        QTest::newRow("finish the last class of all")
            << QList<int>{3} << 0 << QStringList{"-3"} << QStringList{"mate 0/0 []"} << "";
        QTest::newRow("finish an unknown class")
            << QList<int>{1, 2} << 0 << QStringList{"-9"} << QStringList{} << "c1,c2";
        // A start without a course id is logged but still listed under an empty id. The second one
        // finds that id and updates the entry, so the list ends with two entries and not three.
        QTest::newRow("invalid start is kept once")
            << QList<int>{1} << 0 << QStringList{"!0", "!0"} << QStringList{"same [c1,]", "same [c1,]"} << "c1,";
    }

    void pushes()
    {
        QFETCH(QList<int>, rooms);
        QFETCH(int, page);
        QFETCH(QStringList, pushes);
        QFETCH(QStringList, expected);
        QFETCH(QString, finalAll);
        SupervisionCourseManager manager;
        QVERIFY(fetch(manager, rooms));
        goToPage(manager, page);
        QCOMPARE(manager.currentPage(), page);
        // Attached only after the fetch and the paging, whose own signals are not part of the
        // expected lines.
        Recorder rec(&manager);
        for (const QString& p : pushes) {
            // The first character picks the kind of push and the rest is the room, so "+10" starts
            // room 10. For "!0" the number is not used.
            const int room = p.mid(1).toInt();
            if (p.startsWith('+'))
                push(160, classJson(room));
            else if (p.startsWith('~'))
                push(160, classJson(room, QStringLiteral("Renamed")));
            else if (p.startsWith('-'))
                push(161, QJsonObject{{"course_id", QStringLiteral("c%1").arg(room)}});
            else
                push(160, QJsonObject{{"nick_name", "nobody"}});
        }
        QCOMPARE(rec.lines, expected);
        QCOMPARE(ids(manager.courses()), finalAll);
        // The nick doesn't show in the id lines, so it is checked here. "~5" runs with five
        // classes and finds c5 at index 4; "~2" runs with three and finds c2 at index 1.
        if (pushes.first().startsWith('~'))
            QCOMPARE(manager.courses().at(manager.courses().size() > 3 ? 4 : 1).host_nick_name, QStringLiteral("Renamed"));
        // Each of the two pushes logs its own line, the repeated one included.
        if (pushes.first().startsWith('!'))
            QCOMPARE(LogCapture::count("started info is invalid"), 2);
    }

    void filters_data()
    {
        // In a row, 0 for subject or grade, an empty list and an empty text each mean that this
        // criterion doesn't apply.
        QTest::addColumn<QList<int>>("deptIds");
        QTest::addColumn<int>("subject");
        QTest::addColumn<int>("grade");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        // Rooms 1..9: subject room % 3, grade room % 2, department room % 4.
        QTest::newRow("subject") << QList<int>{} << 2 << 0 << "" << "c2,c5,c8";
        QTest::newRow("grade") << QList<int>{} << 0 << 1 << "" << "c1,c3,c5,c7,c9";
        QTest::newRow("subject and grade") << QList<int>{} << 2 << 1 << "" << "c5";
        // Departments 1 and 3 are the odd remainders of room % 4, so the odd rooms match. One
        // listed department is enough.
        QTest::newRow("departments") << QList<int>{1, 3} << 0 << 0 << "" << "c1,c3,c5,c7,c9";
        QTest::newRow("name") << QList<int>{} << 0 << 0 << "Host7" << "c7";
        QTest::newRow("name is case-sensitive") << QList<int>{} << 0 << 0 << "host7" << "";
        QTest::newRow("phone digits") << QList<int>{} << 0 << 0 << "13800009" << "c9";
        // Room 3 has subject 0, so the name matches but the subject does not; the criteria have to
        // hold together.
        QTest::newRow("nothing matches") << QList<int>{} << 1 << 0 << "Host3" << "";
    }

    void filters()
    {
        QFETCH(QList<int>, deptIds);
        QFETCH(int, subject);
        QFETCH(int, grade);
        QFETCH(QString, content);
        QFETCH(QString, shown);
        SupervisionCourseManager manager;
        // Served in descending order, while the rows expect ascending ids: filtering works on the
        // sorted list.
        QVERIFY(fetch(manager, {9, 8, 7, 6, 5, 4, 3, 2, 1}));
        Recorder rec(&manager);
        SupervisionFilteredData::Data data;
        data.dept_id_list = deptIds;
        data.subject_id = subject;
        data.grade_id = grade;
        data.content = content;
        manager.filter(data);
        // One line comes even when nothing matches, as an empty first page with a total of 0.
        QCOMPARE(rec.lines.size(), 1);
        QVERIFY(manager.filteredData()->isFiltered());
        QCOMPARE(ids(manager.filteredData()->courses()), shown);
        // The ids are joined by commas, so two commas mean three classes; the empty text needs its
        // own case.
        const int count = shown.isEmpty() ? 0 : shown.count(',') + 1;
        // The second word of the line is page/total. The total is rounded up at four a page: five
        // matches give (5 + 3) / 4 = 2, and none give 0.
        QCOMPARE(rec.lines.first().section(' ', 1, 1), QStringLiteral("0/%1").arg((count + 3) / 4));
        // The same criteria again change nothing.
        manager.filter(data);
        QCOMPARE(rec.lines.size(), 1);
        // The full list keeps its nine classes whatever the filter shows.
        QCOMPARE(manager.courses().size(), 9);
    }

    void filteredMode()
    {
        SupervisionCourseManager manager;
        QVERIFY(fetch(manager, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
        QVERIFY(!manager.filteredData()->isFiltered());
        Recorder rec(&manager);
        SupervisionFilteredData::Data bySubject;
        bySubject.subject_id = 1; // rooms 1,4,7,10,13
        manager.filter(bySubject);
        QCOMPARE(rec.lines, QStringList{"mate 0/2 [c1,c4,c7,c10]"});
        rec.lines.clear();

        // Paging follows the filtered list.
        manager.gotoPrevPage();
        QCOMPARE(rec.lines, QStringList{"page [c13]"});
        // currentPage() is the full list's page and is still 0, though the filtered list has moved
        // on to its second page.
        QCOMPARE(manager.currentPage(), 0);
        rec.lines.clear();

        // A matching start joins the shown last page; another one only the full list.
        push(160, classJson(16));
        push(160, classJson(15));
        // 16 % 3 is 1 and matches the subject, 15 % 3 is 0 and does not, so two pushes leave one
        // line.
        QCOMPARE(rec.lines, QStringList{"same [c13,c16]"});
        QCOMPARE(manager.courses().size(), 16);
        rec.lines.clear();

        // A finished class leaves both lists.
        push(161, QJsonObject{{"course_id", "c16"}});
        push(161, QJsonObject{{"course_id", "c2"}});
        // c2 has subject 2 and was not in the filtered list, so its finish emits nothing while the
        // filter is on.
        QCOMPARE(rec.lines, QStringList{"same [c13]"});
        QCOMPARE(ids(manager.filteredData()->courses()), QStringLiteral("c1,c4,c7,c10,c13"));
        QCOMPARE(manager.courses().size(), 14);
        // Splitting first makes this compare whole ids and not parts of the joined text.
        QVERIFY(!ids(manager.courses()).split(',').contains("c2"));
        rec.lines.clear();

        // Empty criteria show every class again and end filtered mode.
        manager.filter(SupervisionFilteredData::Data());
        QVERIFY(!manager.filteredData()->isFiltered());
        // Fourteen classes remain, which is four pages, and c2 is gone from the first.
        QCOMPARE(rec.lines, QStringList{"mate 0/4 [c1,c3,c4,c5]"});
        rec.lines.clear();
        push(160, classJson(17)); // not filtered: the full list's own signals
        // The fifteenth class lands on the last page, index 3, while page 0 is shown, so the full
        // list has nothing to signal.
        QCOMPARE(rec.lines, QStringList{});
        QVERIFY(manager.filteredData()->courses().isEmpty());

        // The same criteria as before filter again after the reset.
        manager.filter(bySubject);
        // Room 17 has subject 2, so the same five classes match as at the start, on two pages
        // again.
        QCOMPARE(rec.lines, QStringList{"mate 0/2 [c1,c4,c7,c10]"});
        rec.lines.clear();
        // Has the same effect as filtering with empty criteria: the full list's first page is sent
        // again.
        manager.resetFilter();
        QVERIFY(!manager.filteredData()->isFiltered());
        QCOMPARE(rec.lines, QStringList{"mate 0/4 [c1,c3,c4,c5]"});
    }

    void criteriaText()
    {
        SupervisionFilteredData::Data data;
        data.subject_id = 2;
        data.grade_id = 3;
        data.content = "ab";
        data.dept_id_list = {4, 5};
        QCOMPARE(data.toString(), QStringLiteral("subject_id=2,grade_id=3,content=ab,dept_id_list=4 5"));
        SupervisionFilteredData::Data other = data;
        QVERIFY(other == data);
        // Equality is by order as well as by content: the same two departments swapped count as
        // different criteria.
        other.dept_id_list = {5, 4};
        QVERIFY(other != data);
        QVERIFY(SupervisionFilteredData::Data().isEmpty());
        QVERIFY(!data.isEmpty());
    }
};

QTEST_MAIN(TestSupervisionCourseManager)
#include "tst_supervisioncoursemanager.moc"
