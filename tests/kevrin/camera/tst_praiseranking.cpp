// The praise ranking against the loopback HTTP server and the in-process room: the table
// built from the course's praise list (zero counts left out, order, shared medals), names and
// groups from the room, then from the service; live praises through the member registry, with
// names asked for only once a hidden table shows; the empty hint; the group column; the close
// button of the teacher's window; a refused name query; and the download sequence.

#include "cameratestsupport.h"
#include "httpserver.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/camera/praise/praiseranking.h"
#include "kevrin/camera/praise/praiserankingdownloadsequence.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace VX;
using ModelTest::Classroom;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// Local client's uid, distinct from the students' 21, 30 and 40 and from 77, which stands for
// someone not in the room.
constexpr uint32_t kLocal = 1000;
// Reaches the window only through the ids registered in initTestCase; the table's courseId() and
// the request's course_id are both checked against it.
const QString kCourse = QStringLiteral("c-rank");

using Praises = QList<QPair<uint32_t, int>>;

// {"code":0,"praises":[{"uid":u,"praise":n},...]} from uid:count pairs.
QByteArray praiseList(const Praises& entries)
{
    // QJsonValue has no constructor for unsigned integers, so the uid goes in as a double, which
    // holds every 32-bit value exactly.
    QJsonArray praises;
    for (const auto& e : entries)
        praises.append(QJsonObject{{QStringLiteral("uid"), double(e.first)}, {QStringLiteral("praise"), e.second}});
    // The total is a fixed 30 whatever the entries are, so the rows expected by the tests depend
    // on the praises array alone.
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("total"), 30},
                                     {QStringLiteral("praises"), praises}})
        .toJson(QJsonDocument::Compact);
}

// The table as shown, top down: "uid:count:rank:group:name".
QStringList shown(const PraiseRankingTableView* view)
{
    // Uid and rank are read through roles of column 0, the others as display data of columns 1 to
    // 3. A row such as "40:5:0:g2:m40" is uid 40 with five praises, first place, group g2, name
    // m40. Group and name are filled in by one arg() call, so a percent sign in the group cannot
    // be taken for a place marker.
    QStringList rows;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        rows << QStringLiteral("%1:%2:%3:%4:%5")
                    .arg(m->index(r, 0).data(PraiseRankingTableModel::UidRole).toUInt())
                    .arg(m->index(r, 3).data().toInt())
                    .arg(m->index(r, 0).data(PraiseRankingTableModel::RankRole).toInt())
                    .arg(m->index(r, 1).data().toString(), m->index(r, 2).data().toString());
    }
    return rows;
}

} // namespace

// One server, model and user configuration serve the whole run; the room is rebuilt by each test
// that calls inClass(). Server replies outlive a test: init() puts back those for names and
// groups, while every test that opens the window sets its own /course/praise reply first.
class TstPraiseRanking : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Null between tests: inClass() fills it and cleanup() empties it.
    std::unique_ptr<Classroom> m_class;
    // Only its address matters, as the key that ties the registration in initTestCase to its
    // removal in cleanupTestCase.
    QObject m_windowKey;

    int requestsTo(const QByteArray& path) const
    {
        // Counts from the last clearRequests(), which init() calls, so each test and each data row
        // starts at zero. The comparison adds 0 or 1.
        int n = 0;
        for (const auto& r : m_server.requests())
            n += r.path == path;
        return n;
    }

    QList<QJsonArray> uidsAskedAt(const QByteArray& path) const
    {
        // One array per matching request, in the order of the server's log. A body without "uids"
        // yields an empty array instead of being left out, so the size equals requestsTo() for the
        // same path.
        QList<QJsonArray> asked;
        for (const auto& r : m_server.requests())
            if (r.path == path)
                asked << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("uids")).toArray();
        return asked;
    }

    // The local client in class, with students 21, 30 (group 1) and 40 (group 2) in the room.
    bool inClass(uint32_t identity)
    {
        // cleanup() must have dropped the previous room by now: make_unique builds the new one
        // before the assignment would release an old one. The chain below stops at the first step
        // that fails, and the caller's QVERIFY reports it.
        m_class = std::make_unique<Classroom>();
        return m_class->enter(kLocal, identity) && m_class->join(21, OrvixSdk::IDENTITY_STUDENT, 1)
               && m_class->join(30, OrvixSdk::IDENTITY_STUDENT, 1) && m_class->join(40, OrvixSdk::IDENTITY_STUDENT, 2);
    }

private slots:
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        // Has to come before the user configuration is created, so that standard paths already
        // point to the test locations.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(m_server.start());
        // The server is started before its address is published here, and the variable is set
        // before the network thread and the model start.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(ModelTest::startModel());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("ranking-user")));
        // The ranking window takes no arguments; the course it asks about comes from this
        // callback.
        registerClassroomWindow(&m_windowKey, [] { return ClassroomIds{Classroom::kRoomId, kCourse}; });
    }

    void cleanupTestCase()
    {
        // Undoes the setup in reverse order: window registration, configuration, then model.
        unregisterClassroomWindow(&m_windowKey);
        UserConfig::DestroyInstance();
        ModelTest::stopModel();
    }

    void init()
    {
        // Tests rely on an empty log, for instance when they read the first request or expect a
        // count of exactly one.
        m_server.clearRequests();
        // By default the service accepts the queries for names and groups but knows nobody, so the
        // table keeps what the room supplied.
        m_server.setReply("/user/user_info", HttpScript::text(200, "{\"code\":0,\"infos\":[]}"));
        m_server.setReply("/course/group_info", HttpScript::text(200, "{\"code\":0,\"infos\":[]}"));
        // groupColumnAndCloseButton sets the flag to 0 in some rows; without this the group column
        // would stay hidden for later tests.
        UserConfig::GetInstance()->SetGroupFlag(1);
    }

    // Runs after the test function has returned, so its local window is gone before the room is.
    void cleanup() { m_class.reset(); }

    void ranks_data()
    {
        // A rank is the zero-based place among the distinct counts above zero, and -1 means no
        // medal. In 9, 9, 7, 5, 5, 3 both nines get 0, the seven 1 and both fives 2; the three is
        // the fourth distinct value and gets -1.
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<QVector<int>>("ranks");
        QTest::newRow("none") << QVector<int>{} << QVector<int>{};
        QTest::newRow("zeros") << QVector<int>{0, 0} << QVector<int>{-1, -1};
        QTest::newRow("0 2 5") << QVector<int>{0, 2, 5} << QVector<int>{-1, 1, 0};
        QTest::newRow("shared medals") << QVector<int>{9, 9, 7, 5, 5, 3} << QVector<int>{0, 0, 1, 2, 2, -1};
        // Ascending input: each later value pushes the earlier ones down, so 1 and 2 end without a
        // medal although they came first.
        QTest::newRow("larger late") << QVector<int>{1, 2, 3, 4, 8} << QVector<int>{-1, -1, 2, 1, 0};
        QTest::newRow("one") << QVector<int>{6} << QVector<int>{0};
    }

    void ranks()
    {
        QFETCH(QVector<int>, counts);
        QFETCH(QVector<int>, ranks);
        // The result runs parallel to the input and is not sorted: 0, 2, 5 gives -1, 1, 0.
        QCOMPARE(PraiseRankingTableModel::ranksOf(counts), ranks);
    }

    void tableFromTheService_data()
    {
        QTest::addColumn<Praises>("praises");
        // Expected order is count descending, then uid ascending: 21 comes before 30 at nine
        // praises each, although the service lists 30 first. Member 77 is not in the room, so its
        // group is empty and its name is the text for an unknown user.
        QTest::addColumn<QStringList>("rows");
        // Names and groups from the room until the service answers.
        QTest::newRow("0, 2, 5") << Praises{{21, 0}, {30, 2}, {40, 5}}
                                 << QStringList{"40:5:0:g2:m40", "30:2:1:g1:m30"};
        QTest::newRow("ties by uid") << Praises{{30, 9}, {21, 9}, {40, 7}, {77, 3}}
                                     << QStringList{"21:9:0:g1:m21", "30:9:0:g1:m30", "40:7:1:g2:m40",
                                                    QString(QStringLiteral("77:3:2::") + uiText("IDS_UNKNOWN_USER"))};
    }

    void tableFromTheService()
    {
        QFETCH(Praises, praises);
        QFETCH(QStringList, rows);
        QVERIFY(inClass(OrvixSdk::IDENTITY_STUDENT));
        // The markup in the name must come through the model as plain characters. The hold tag
        // keeps this reply back until release(), which leaves time to see the table with the
        // room's names first.
        HttpScript names = HttpScript::text(200, "{\"code\":0,\"infos\":[{\"uid\":40,\"nick_name\":\"Lin <b>\"}]}");
        names.holdTag = "names";
        m_server.setReply("/user/user_info", names);
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList(praises)));
        PraiseRankingWidget window;
        PraiseRankingTableView* view = window.tableView();
        QTRY_COMPARE(shown(view), rows);
        QCOMPARE(view->rankingModel()->courseId(), kCourse);
        // The praise list is the first request the window sends, so its body carries the course
        // id.
        QVERIFY(QJsonDocument::fromJson(m_server.requests().first().body).object().value(QStringLiteral("course_id")) == kCourse);
        // The service's names and groups replace the room's, for the rows listed.
        QVERIFY(m_server.waitForRequests(3, 5000));
        // Three requests are in by now: praises, names and groups. Groups are asked for once, for
        // the listed rows only: with counts 0, 2 and 5 that is two uids, not three.
        QList<QJsonArray> asked = uidsAskedAt("/course/group_info");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().size(), rows.size());
        m_server.setReply("/course/group_info",
                          HttpScript::text(200, "{\"code\":0,\"infos\":[{\"uid\":40,\"group_id\":2,\"group_name\":\"Blue\"}]}"));
        m_server.release("names");
        // Only the name field changes: sections 0 to 3 keep uid, count, rank and group, so
        // "40:5:0:g2:m40" becomes "40:5:0:g2:Lin <b>".
        QStringList named = rows;
        for (QString& row : named) {
            if (row.startsWith(QLatin1String("40:")))
                row = row.section(QLatin1Char(':'), 0, 3) + QStringLiteral(":Lin <b>");
        }
        QTRY_COMPARE(shown(view), named);
    }

    void namesAndGroupsFromTheService()
    {
        QVERIFY(inClass(OrvixSdk::IDENTITY_STUDENT));
        // The service names only member 30 and gives a group only for 40, which shows that each
        // field is merged on its own: 30 becomes Wei but keeps g1, while 40 becomes Blue but keeps
        // m40.
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList({{30, 4}, {40, 1}})));
        m_server.setReply("/user/user_info",
                          HttpScript::text(200, "{\"code\":0,\"infos\":[{\"uid\":30,\"nick_name\":\"Wei\"}]}"));
        m_server.setReply("/course/group_info",
                          HttpScript::text(200, "{\"code\":0,\"infos\":[{\"uid\":40,\"group_id\":2,\"group_name\":\"Blue\"}]}"));
        PraiseRankingWidget window;
        QTRY_COMPARE(shown(window.tableView()), (QStringList{"30:4:0:g1:Wei", "40:1:1:Blue:m40"}));
        // value(0) yields an empty array when no request was made, so the comparison fails instead
        // of reading past the end.
        QCOMPARE(uidsAskedAt("/user/user_info").value(0), (QJsonArray{30, 40}));
    }

    void livePraisesAndPendingNames()
    {
        QVERIFY(inClass(OrvixSdk::IDENTITY_TEACHER));
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList({{30, 2}})));
        PraiseRankingWidget window;
        PraiseRankingTableView* view = window.tableView();
        QTRY_COMPARE(shown(view), (QStringList{"30:2:0:g1:m30"}));
        // The query for the initial list must be in before the live praises start; the counts of 2
        // and 3 below build on it.
        QTRY_COMPARE(requestsTo("/user/user_info"), 1);
        // Hidden, a praise of a new member adds its row with the room's name and waits to ask.
        PUserManager::getInstance()->getUser(40)->setPraiseCount(3, true);
        // Compared without waiting: the table has to be updated by the time setPraiseCount()
        // returns.
        QCOMPARE(shown(view), (QStringList{"40:3:0:g2:m40", "30:2:1:g1:m30"}));
        // One already listed rises and the table sorts again.
        PUserManager::getInstance()->getUser(30)->setPraiseCount(5, true);
        QCOMPARE(shown(view), (QStringList{"30:5:0:g1:m30", "40:3:1:g2:m40"}));
        // Member 30 was already asked for with the initial list, so its second praise does not
        // queue it again.
        QCOMPARE(view->rankingModel()->pendingUids(), (QVector<uint32_t>{40}));
        // A missing request cannot be waited for, so this pause gives an unwanted one time to
        // arrive.
        QTest::qWait(100);
        QCOMPARE(requestsTo("/user/user_info"), 1);
        // Shown, the pending names are asked for once.
        window.show();
        QTRY_COMPARE(requestsTo("/user/user_info"), 2);
        QCOMPARE(uidsAskedAt("/user/user_info").last(), (QJsonArray{40}));
        // The waiting list is emptied once the query goes out, which keeps the same uids from
        // being asked for again.
        QVERIFY(view->rankingModel()->pendingUids().isEmpty());
        // Visible, a new member's name is asked for at once; other changes of a member are not praises.
        PUserManager::getInstance()->getUser(21)->setPraiseCount(1, true);
        QTRY_COMPARE(requestsTo("/user/user_info"), 3);
        QCOMPARE(shown(view).size(), 3);
        // Sent straight from the registry, with a change type other than praise; the number of
        // rows has to stay the same.
        emit PUserManager::getInstance()->sigDataChanged(21, PUser::MicChanged, QVariant());
        QCOMPARE(shown(view).size(), 3);
    }

    void emptyHint()
    {
        QVERIFY(inClass(OrvixSdk::IDENTITY_TEACHER));
        // The only entry has zero praises, so the answer is not empty but the table is.
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList({{30, 0}})));
        PraiseRankingWidget window;
        // Needed for the checks below: isVisible() is true only when all parents are shown as
        // well.
        window.show();
        PraiseRankingTableView* view = window.tableView();
        QTRY_VERIFY(m_server.requestCount() >= 1);
        // The label may not exist yet while this is retried, hence the null check before
        // isVisible().
        QTRY_VERIFY(view->emptyText() && view->emptyText()->isVisible());
        QVERIFY(view->emptyPicture()->isVisible());
        QCOMPARE(view->emptyText()->text(), uiText("IDS_NOBODY_PRAISED"));
        QCOMPARE(view->emptyPicture()->size(), QSize(120, 100)); // half the picture
        QTest::qWait(100);
        QCOMPARE(requestsTo("/user/user_info"), 0); // nobody to name
        PUserManager::getInstance()->getUser(30)->setPraiseCount(1, true);
        // No retry here: the hint must vanish within the call that adds the first row.
        QVERIFY(!view->emptyText()->isVisible());
        QVERIFY(!view->emptyPicture()->isVisible());
    }

    void groupColumnAndCloseButton_data()
    {
        // QFETCH needs the exact column type, so the enum values in the rows are cast to uint32_t.
        QTest::addColumn<uint32_t>("identity");
        QTest::addColumn<int>("groupFlag");
        QTest::addColumn<bool>("closable");
        QTest::newRow("teacher, groups") << uint32_t(OrvixSdk::IDENTITY_TEACHER) << 1 << true;
        QTest::newRow("teacher, no groups") << uint32_t(OrvixSdk::IDENTITY_TEACHER) << 0 << true;
        QTest::newRow("student, groups") << uint32_t(OrvixSdk::IDENTITY_STUDENT) << 1 << false;
        QTest::newRow("assistant") << uint32_t(OrvixSdk::IDENTITY_ASSISTANT) << 0 << false;
    }

    void groupColumnAndCloseButton()
    {
        QFETCH(uint32_t, identity);
        QFETCH(int, groupFlag);
        QFETCH(bool, closable);
        // Set before the window is built, since the column's state is checked right after
        // construction.
        UserConfig::GetInstance()->SetGroupFlag(groupFlag);
        QVERIFY(inClass(identity));
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList({})));
        PraiseRankingWidget window;
        QCOMPARE(window.tableView()->isColumnHidden(1), groupFlag == 0);
        // The button exists for the teacher alone; for student and assistant it is not created at
        // all, rather than hidden.
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn")) != nullptr, closable);
        // The same size is expected in all four rows, with or without the group column and the
        // close button.
        QCOMPARE(window.size(), QSize(536, 558));
    }

    void refusedNameQuery()
    {
        QVERIFY(inClass(OrvixSdk::IDENTITY_TEACHER));
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList({{30, 2}})));
        // The refusal lies in the body's code, as the HTTP status is 200. The name "X" sent along
        // with it must not reach the table.
        m_server.setReply("/user/user_info", HttpScript::text(200, "{\"code\":16,\"infos\":[{\"uid\":30,\"nick_name\":\"X\"}]}"));
        PraiseRankingWidget window;
        window.show();
        PraiseRankingTableView* view = window.tableView();
        // The profile requests show a refusal's text over the registered window.
        registerResponseErrorWindow(view);
        QTRY_VERIFY(!view->findChildren<ToastWidget*>().isEmpty());
        // The view is a child of a local window, so it is taken out of the registration before it
        // is destroyed.
        unregisterResponseErrorWindow(view);
        QCOMPARE(shown(view), (QStringList{"30:2:0:g1:m30"})); // the room's name stays
    }

    void medalsPainted()
    {
        QVERIFY(inClass(OrvixSdk::IDENTITY_TEACHER));
        // Three distinct counts give ranks 0, 1 and 2, so the first row has gold and the third
        // bronze.
        m_server.setReply("/course/praise", HttpScript::text(200, praiseList({{30, 5}, {40, 2}, {21, 1}})));
        PraiseRankingWidget window;
        window.show();
        PraiseRankingTableView* view = window.tableView();
        QTRY_COMPARE(shown(view).size(), 3);
        // Gives the view time to lay out and paint the new rows before its picture is taken.
        QTest::qWait(50);
        const QImage image = view->viewport()->grab().toImage();
        // The gold medal's disc in the first row's medal cell; the third row has bronze.
        const QRect first = view->visualRect(view->model()->index(0, 0));
        const QRect third = view->visualRect(view->model()->index(2, 0));
        // Beside the place's digit, inside the disc.
        const QColor gold = image.pixelColor(first.center() + QPoint(-6, 5));
        const QColor bronze = image.pixelColor(third.center() + QPoint(-6, 5));
        // Green separates the two medals: gold must be above 140 and bronze below it, while blue
        // stays under 90 for both.
        QVERIFY2(gold.red() > 200 && gold.green() > 140 && gold.blue() < 90, qPrintable(gold.name()));
        QVERIFY2(bronze.red() > 150 && bronze.green() < 140 && bronze.blue() < 90, qPrintable(bronze.name()));
        if (!qEnvironmentVariableIsEmpty("VX_TEST_OUTPUT_DIR"))
            window.grab().save(qEnvironmentVariable("VX_TEST_OUTPUT_DIR") + QStringLiteral("/praiseranking.png"));
    }

    void downloads_data()
    {
        QTest::addColumn<QStringList>("paths");    // on the server; "!" answers 404, "~" is not http
        QTest::addColumn<QStringList>("existing"); // files already in the temp folder, by URL path
        QTest::addColumn<QStringList>("finished"); // URL paths reported, in order
        // The finished column also fixes the order of the reports, which follows the order of the
        // URLs.
        QTest::newRow("both there at once") << QStringList{"/a/x.png", "/b/y.jpg"} << QStringList{"/a/x.png", "/b/y.jpg"}
                                            << QStringList{"/a/x.png", "/b/y.jpg"};
        // A failed download gives no report and must not stop those queued behind it.
        QTest::newRow("one fails, the rest go on") << QStringList{"!/gone.png", "/a/x.png"} << QStringList{}
                                                   << QStringList{"/a/x.png"};
        // Both URLs end in p.png; the local name is derived from the whole URL, so neither file
        // overwrites the other.
        QTest::newRow("one name, two files") << QStringList{"/a/p.png", "/b/p.png"} << QStringList{}
                                             << QStringList{"/a/p.png", "/b/p.png"};
        QTest::newRow("not http") << QStringList{"~/a/x.png", "/c/z.gif"} << QStringList{} << QStringList{"/c/z.gif"};
    }

    void downloads()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, finished);
        const QString temp = UserConfig::GetInstance()->GetTempDir();
        // Removes the folder itself as well, so it has to be made again. A file left by an earlier
        // row would otherwise count as already downloaded.
        QDir(temp).removeRecursively();
        QDir().mkpath(temp);
        const QString base = QStringLiteral("http://%1").arg(m_server.authority());
        QStringList urls;
        // Keyed by the path without its "!" or "~" marker, the form in which the finished and
        // existing columns name files.
        QHash<QString, QString> urlOfPath;
        for (QString path : paths) {
            QString url;
            if (path.startsWith(QLatin1Char('!'))) {
                path.remove(0, 1);
                m_server.setReply(path.toUtf8(), HttpScript::text(404, "no"));
                url = base + path;
            } else if (path.startsWith(QLatin1Char('~'))) {
                path.remove(0, 1);
                url = QStringLiteral("file://") + path;
            } else {
                // The body repeats the path, so the content check further down can tell which URL
                // a file came from.
                m_server.setReply(path.toUtf8(), HttpScript::text(200, "picture " + path.toUtf8()));
                url = base + path;
            }
            urls << url;
            urlOfPath.insert(path, url);
        }
        for (const QString& path : existing) {
            // Stored under the very name the sequence will look for, with "kept" in place of
            // "picture" to show later that the file was not fetched again.
            QFile f(temp + QLatin1Char('/') + PraiseRankingDownloadSequence::localFileName(urlOfPath.value(path)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept " + path.toUtf8());
        }
        PraiseRankingDownloadSequence sequence;
        // Connected before the URLs are added, because files already in the folder are reported
        // during addDownloadUrls().
        QSignalSpy done(&sequence, &PraiseRankingDownloadSequence::taskFinished);
        sequence.addDownloadUrls(urls);
        QTRY_VERIFY(sequence.isIdle());
        // Checked before the loop, which reads one report for each expected entry.
        QCOMPARE(done.size(), finished.size());
        for (int i = 0; i < finished.size(); ++i) {
            const QString path = done.at(i).at(0).toString();
            const QString url = urlOfPath.value(finished.at(i));
            QCOMPARE(QFileInfo(path).fileName(), PraiseRankingDownloadSequence::localFileName(url));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), (existing.contains(finished.at(i)) ? "kept " : "picture ") + finished.at(i).toUtf8());
        }
        if (!existing.isEmpty())
            QCOMPARE(m_server.requestCount(), 0);
        // The name: the URL's MD5 and a plain suffix only.
        QCOMPARE(PraiseRankingDownloadSequence::localFileName(QStringLiteral("http://h/x/../a b.png")).section('.', 1), QStringLiteral("png"));
        // The only dot lies in front of a slash, so the last path segment, "ng", has no suffix and
        // the name gets none.
        QVERIFY(!PraiseRankingDownloadSequence::localFileName(QStringLiteral("http://h/x.p/ng")).contains('.'));
        // An encoded slash must not turn into a path separator, or the file could land outside the
        // folder.
        QVERIFY(!PraiseRankingDownloadSequence::localFileName(QStringLiteral("http://h/x.png%2F..%2Fevil")).contains('/'));
    }

    // Files already in the folder are reported from one loop, however many: each report
    // comes at the same stack depth, also for one queued from inside a report.
    void cachedFilesReportedWithoutNesting()
    {
        const QString temp = UserConfig::GetInstance()->GetTempDir();
        QDir(temp).removeRecursively();
        QDir().mkpath(temp);
        const QString base = QStringLiteral("http://%1").arg(m_server.authority());
        QStringList urls;
        for (int i = 0; i < 40; ++i) {
            const QString url = base + QStringLiteral("/cached/%1.png").arg(i);
            QFile f(temp + QLatin1Char('/') + PraiseRankingDownloadSequence::localFileName(url));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
            urls << url;
        }
        // Its file exists like the others, but it is held back to be queued from inside the first
        // report; 39 URLs go in at first.
        const QString late = urls.takeLast();
        PraiseRankingDownloadSequence sequence;
        QStringList reported;
        QSet<quintptr> depths;
        connect(&sequence, &PraiseRankingDownloadSequence::taskFinished, this, [&](const QString& path) {
            // The address of a local stands for the stack depth. A report issued from within
            // another would run deeper and put a second address into the set.
            volatile char here = 0;
            depths.insert(quintptr(&here));
            reported << QFileInfo(path).fileName();
            if (reported.size() == 1)
                sequence.addDownloadUrls({late});
        });
        sequence.addDownloadUrls(urls);
        // No event loop has run since the URLs were added, so all the reports must have come
        // within that one call.
        QVERIFY(sequence.isIdle());
        QCOMPARE(reported.size(), 40);
        // Queued during the first report yet reported last: new URLs go to the end of the queue,
        // behind the 38 still waiting.
        QCOMPARE(reported.last(), PraiseRankingDownloadSequence::localFileName(late));
        QCOMPARE(depths.size(), 1);
        QCOMPARE(m_server.requestCount(), 0);
    }
};

QTEST_MAIN(TstPraiseRanking)
#include "tst_praiseranking.moc"
