/*
 * Runs ClassroomLauncher against a scripted HTTP server and a driver-backed room, and checks what
 * it returns, signals, requests and opens. A launch call answers at once with a result code; the
 * outcome of a sent request comes later through the event loop, as a window or as one of four
 * rejection signals. Most cases are rows of one table run by operations(), with setup words that
 * change the user, the open window or a pending launch at fixed points around the call. The
 * current window and UserConfig are global, so init() and cleanup() build and end them for every
 * row.
 */
#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "../windowtestsupport.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomLauncher;
using VX::ClassroomWindow;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 4100;
constexpr uint kRoomId = 6060;
// logHoldsNoConnectionString() searches the log for this text, so it has to be one that would not
// turn up there by chance.
const char kTicket[] = "room-ticket-5b1e77";

// launch() asks the connect path, launchReplay() the record path, and launchById() the fetch path
// followed by the connect path.
QByteArray connectPath() { return VX::Test::apiPath(0); }
QByteArray recordPath() { return VX::Test::apiPath(23); }
QByteArray fetchPath() { return VX::Test::apiPath(12); }

// All courses share one room id, so the single driver made in init() serves whichever course a
// test opens.
VX::CourseInfo course(const QString& id, int classmode = 0)
{
    VX::CourseInfo c;
    c.course_id = id;
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Course ") + id;
    c.classmode = classmode;
    return c;
}

QByteArray connectReply(int code, const QString& msg, const QString& ticket = QString())
{
    QJsonObject reply{{"code", code}, {"msg", msg}};
    // Null and empty differ here: a null ticket leaves "data" out of the reply, while an empty one
    // sends it as "". One of the launch rows relies on the second form.
    if (!ticket.isNull())
        reply.insert("data", ticket);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray recordReply(int code, const QString& msg, int isrecord, const QString& url)
{
    const QJsonObject info{{"course_info", QJsonObject{{"isrecord", isrecord}, {"recordurl", url}}}};
    return QJsonDocument(QJsonObject{{"code", code}, {"msg", msg}, {"info", info}}).toJson(QJsonDocument::Compact);
}

QByteArray fetchReply(int code)
{
    // The course id is "a", the one operations() asks for, and the room id is sent as a string,
    // not as a number.
    const QJsonObject info{
        {"course_info", QJsonObject{{"course_id", "a"}, {"room_id", QString::number(kRoomId)},
                                    {"course_name", "Fetched"}}}};
    return QJsonDocument(QJsonObject{{"code", code}, {"msg", ""}, {"info", info}}).toJson(QJsonDocument::Compact);
}

// The one signal the launcher sent, as "name:text".
struct SignalWatch {
    explicit SignalWatch(ClassroomLauncher* launcher)
        : name(launcher, &ClassroomLauncher::checkNameRejected), room(launcher, &ClassroomLauncher::enterRoomRejected),
          fetch(launcher, &ClassroomLauncher::fetchCourseInfoNetError),
          replay(launcher, &ClassroomLauncher::enterReplayRejected)
    {
    }
    // Counts all four signals, so waiting on it also notices a signal of the wrong kind; all()
    // then shows which one it was.
    int total() const { return name.count() + room.count() + fetch.count() + replay.count(); }
    QStringList all() const
    {
        // Grouped by signal and not by time of arrival. The fetch error is listed with nothing
        // after the colon.
        QStringList out;
        for (const auto& args : name)
            out << "checkNameRejected:" + args.at(0).value<VX::CourseInfo>().course_id;
        for (const auto& args : room)
            out << "enterRoomRejected:" + args.at(0).toString();
        for (int i = 0; i < fetch.count(); ++i)
            out << QStringLiteral("fetchCourseInfoNetError:");
        for (const auto& args : replay)
            out << "enterReplayRejected:" + args.at(0).toString();
        return out;
    }
    QSignalSpy name;
    QSignalSpy room;
    QSignalSpy fetch;
    QSignalSpy replay;
};

// The launcher's requests; the window in the room asks the class tools' state of its own.
QList<QByteArray> paths(const HttpServer& server)
{
    QList<QByteArray> out;
    // The filtered request depends on a window being open and would upset the exact comparison of
    // request lists.
    for (const auto& request : server.requests()) {
        if (request.path != "/course/class_tool")
            out << request.path;
    }
    return out;
}

} // namespace

class TestClassroomLauncher : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // Bound to a part of m_services, so it has to be declared after it: members are initialised in
    // order of declaration.
    HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

private slots:
    void initTestCase() { QVERIFY(m_services.start()); }

    void cleanupTestCase() { m_services.stop(); }

    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13900000000"), QStringLiteral("Amy")));
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, OrvixSdk::IDENTITY_STUDENT);
        // A path that a test has not scripted answers 404, so an unexpected request ends as a
        // failure and still shows up in the request list.
        m_server.setDefaultReply(HttpScript::text(404, "{}"));
        m_server.clearRequests();
        LogCapture::clear();
    }

    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        // Drops hooks such as the one from replayHandOver(), which refers to a local variable of
        // that test.
        ClassroomTest::clearFactories();
        VX::UserConfig::DestroyInstance();
    }

    void operations_data()
    {
        QTest::addColumn<QString>("operation");
        // Words that operations() looks for. Some act before the call under test, and those ending
        // in "After" act between the call and its answer.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<int>("classmode");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The code returned by the call: 0 sent, 1 course already open, 2 another launch pending,
        // 3 nick name rejected, 4 nobody signed in.
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("expectedSignals");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QString>("window"); // "": none; else "<mode>:<course id>"

        const QString ticket = QString::fromLatin1(kTicket);
        const QByteArray noBody;
        const auto room = [] { return QList<QByteArray>{connectPath()}; };
        const auto none = QList<QByteArray>{};

        // launch
        QTest::newRow("launch: code 0") << "launch" << QStringList() << 0 << connectPath() << 200
                                        << connectReply(0, "", ticket) << 0 << QStringList() << room() << "0:a";
        // The code decides, not the connection string: 0 with an empty string still opens the
        // window.
        QTest::newRow("launch: code 0, empty connection string enters")
            << "launch" << QStringList() << 0 << connectPath() << 200 << connectReply(0, "", "") << 0
            << QStringList() << room() << "0:a";
        // A message from the server is passed on as it is. The following rows have none and get a
        // text chosen by class mode: thirty minutes for mode 3, ten minutes for 0 and 2.
        QTest::newRow("launch: refused with message")
            << "launch" << QStringList() << 0 << connectPath() << 200 << connectReply(-6, QString::fromUtf8("没有座位"))
            << 0 << QStringList{QString::fromUtf8("enterRoomRejected:没有座位")} << room() << "";
        QTest::newRow("launch: refused, mode 3") << "launch" << QStringList() << 3 << connectPath() << 200
                                                 << connectReply(-1, "") << 0
                                                 << QStringList{"enterRoomRejected:" + text("IDS_ROOM_THIRTY_MINUTES_LIMIT")}
                                                 << room() << "";
        for (int mode : {0, 2}) {
            QTest::newRow(qPrintable(QStringLiteral("launch: refused, mode %1").arg(mode)))
                << "launch" << QStringList() << mode << connectPath() << 200 << connectReply(-1, "") << 0
                << QStringList{"enterRoomRejected:" + text("IDS_ROOM_TEN_MINUTES_LIMIT")} << room() << "";
        }
        // Status 200 with a body that is no JSON counts as a refusal without a message, not as a
        // network failure; the 503 row below gets the network text.
        QTest::newRow("launch: unreadable reply") << "launch" << QStringList() << 0 << connectPath() << 200
                                                  << QByteArray("<html>") << 0
                                                  << QStringList{"enterRoomRejected:" + text("IDS_ROOM_TEN_MINUTES_LIMIT")}
                                                  << room() << "";
        QTest::newRow("launch: network failure") << "launch" << QStringList() << 0 << connectPath() << 503 << noBody
                                                 << 0
                                                 << QStringList{"enterRoomRejected:" + text("IDS_GET_CLASS_INFO_NET_ERROR")}
                                                 << room() << "";
        // The user is checked before anything is sent: no request and no signal, just the code.
        QTest::newRow("launch: nobody signed in") << "launch" << QStringList{"signedOut"} << 0 << connectPath() << 200
                                                  << connectReply(0, "", ticket) << 4 << QStringList() << none << "";
        // The name is checked before another window is closed, so the class that was open stays
        // open and no request goes out.
        QTest::newRow("launch: 13-letter nick name")
            << "launch" << QStringList{"nick13", "nameCheck", "openLiveOther"} << 0 << connectPath() << 200
            << connectReply(0, "", ticket) << 3 << QStringList{"checkNameRejected:a"} << none << "0:other";
        // The same 13 letters pass here, since the check is off until enableNameCheck() is called.
        QTest::newRow("launch: 13 letters without the check") << "launch" << QStringList{"nick13"} << 0 << connectPath()
                                                              << 200 << connectReply(0, "", ticket) << 0 << QStringList()
                                                              << room() << "0:a";
        QTest::newRow("launch: empty nick name passes")
            << "launch" << QStringList{"nickEmpty", "nameCheck"} << 0 << connectPath() << 200
            << connectReply(0, "", ticket) << 0 << QStringList() << room() << "0:a";
        QTest::newRow("launch: another window closes first")
            << "launch" << QStringList{"openReplayOther"} << 0 << connectPath() << 200 << connectReply(0, "", ticket)
            << 0 << QStringList() << room() << "0:a";
        // The setup has already launched course "first". The one request and the "busy" signal
        // belong to that launch; the second call returns 2 and sends nothing.
        QTest::newRow("launch: pending") << "launch" << QStringList{"pending"} << 0 << connectPath() << 200
                                         << connectReply(-1, "busy") << 2 << QStringList{"enterRoomRejected:busy"}
                                         << room() << "";
        QTest::newRow("launch: course open") << "launch" << QStringList{"openLiveSame"} << 0 << connectPath() << 200
                                             << connectReply(0, "", ticket) << 1 << QStringList() << none << "0:a";
        // Course "a" is open and a launch is pending, so both refusals would fit. The result must
        // be 2, not 1.
        QTest::newRow("launch: pending comes before open")
            << "launch" << QStringList{"pending", "openLiveSameLater"} << 0 << connectPath() << 200
            << connectReply(-1, "busy") << 2 << QStringList{"enterRoomRejected:busy"} << room() << "0:a";

        // launchReplay
        const QString url = QStringLiteral("http://records.example/a.rec");
        QTest::newRow("replay: ready") << "launchReplay" << QStringList() << 0 << recordPath() << 200
                                       << recordReply(0, "", 1, url) << 0 << QStringList()
                                       << QList<QByteArray>{recordPath()} << "1:a";
        // A zero flag means no replay was set, even though a url is present. In the next row the
        // flag is 1 and the url is empty, which means not ready yet.
        QTest::newRow("replay: not set") << "launchReplay" << QStringList() << 0 << recordPath() << 200
                                         << recordReply(0, "", 0, url) << 0
                                         << QStringList{"enterReplayRejected:" + text("IDS_COURSE_REPLAY_NOT_SET")}
                                         << QList<QByteArray>{recordPath()} << "";
        QTest::newRow("replay: not ready") << "launchReplay" << QStringList() << 0 << recordPath() << 200
                                           << recordReply(0, "", 1, "") << 0
                                           << QStringList{"enterReplayRejected:" + text("IDS_COURSE_REPLAY_NOT_READY")}
                                           << QList<QByteArray>{recordPath()} << "";
        QTest::newRow("replay: refused") << "launchReplay" << QStringList() << 0 << recordPath() << 200
                                         << recordReply(7, "gone", 1, url) << 0
                                         << QStringList{"enterReplayRejected:gone"} << QList<QByteArray>{recordPath()}
                                         << "";
        QTest::newRow("replay: network failure")
            << "launchReplay" << QStringList() << 0 << recordPath() << 503 << noBody << 0
            << QStringList{"enterReplayRejected:" + text("IDS_GET_COURSE_REPLAY_URL_FAILED")}
            << QList<QByteArray>{recordPath()} << "";
        // A replay closes another replay, as replayHandOver() shows, but not a live class: that
        // one stays and the launcher asks the user to leave it first.
        QTest::newRow("replay: a live class opened meanwhile")
            << "launchReplay" << QStringList{"openLiveOtherAfter"} << 0 << recordPath() << 200
            << recordReply(0, "", 1, url) << 0 << QStringList{"enterReplayRejected:" + text("IDS_PLEASE_LEAVE_CLASS")}
            << QList<QByteArray>{recordPath()} << "0:other";
        // The wanted replay is already there when the answer comes, so it is kept, with no second
        // window and no signal.
        QTest::newRow("replay: same replay opened meanwhile")
            << "launchReplay" << QStringList{"openReplaySameAfter"} << 0 << recordPath() << 200
            << recordReply(0, "", 1, url) << 0 << QStringList() << QList<QByteArray>{recordPath()} << "1:a";
        // A pending launch() blocks launchReplay() too. The scripted path is the connect path
        // because the launch from the setup is the one that reaches the server.
        QTest::newRow("replay: pending") << "launchReplay" << QStringList{"pending"} << 0 << connectPath() << 200
                                         << connectReply(-1, "busy") << 2 << QStringList{"enterRoomRejected:busy"}
                                         << room() << "";
        // Unlike launch(), a replay needs no signed-in user.
        QTest::newRow("replay: nobody signed in still asks")
            << "launchReplay" << QStringList{"signedOut"} << 0 << recordPath() << 200 << recordReply(0, "", 1, url)
            << 0 << QStringList() << QList<QByteArray>{recordPath()} << "1:a";

        // launchById
        QTest::newRow("by id: fetched, then the room") << "launchById" << QStringList{"connectOk"} << 0 << fetchPath()
                                                       << 200 << fetchReply(0) << 0 << QStringList()
                                                       << QList<QByteArray>{fetchPath(), connectPath()} << "0:a";
        // A refusal and a network failure end in the same signal without a text, and the room is
        // not asked for.
        QTest::newRow("by id: refused") << "launchById" << QStringList() << 0 << fetchPath() << 200 << fetchReply(3)
                                        << 0 << QStringList{"fetchCourseInfoNetError:"}
                                        << QList<QByteArray>{fetchPath()} << "";
        QTest::newRow("by id: network failure") << "launchById" << QStringList() << 0 << fetchPath() << 503 << noBody
                                                << 0 << QStringList{"fetchCourseInfoNetError:"}
                                                << QList<QByteArray>{fetchPath()} << "";
        // The open course is recognised by its id before anything is fetched.
        QTest::newRow("by id: course open") << "launchById" << QStringList{"openLiveSame"} << 0 << fetchPath() << 200
                                            << fetchReply(0) << 1 << QStringList() << none << "0:a";
    }

    void operations()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, setup);
        QFETCH(int, classmode);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        QFETCH(QStringList, expectedSignals);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QString, window);

        m_server.setReply(path, HttpScript::text(status, body));
        if (setup.contains("connectOk"))
            m_server.setReply(connectPath(), HttpScript::text(200, connectReply(0, "", kTicket)));
        VX::UserConfig* user = VX::UserConfig::GetInstance();
        if (setup.contains("nick13"))
            user->SetNickName(QStringLiteral("Abcdefghijklm"));
        if (setup.contains("nickEmpty"))
            user->SetNickName(QString());
        if (setup.contains("openLiveSame"))
            ClassroomWindow::EnterRoom(course("a"), kTicket, false);
        if (setup.contains("openLiveOther"))
            ClassroomWindow::EnterRoom(course("other"), kTicket, false);
        if (setup.contains("openReplayOther"))
            ClassroomWindow::EnterRoom(course("other"), QString(), true);
        // Held by QPointer because a launch may close this window before the checks below run.
        QPointer<ClassroomWindow> before = ClassroomWindow::currentWindow();
        // Comes after the windows of the setup are opened, so those are made while a user is still
        // signed in.
        if (setup.contains("signedOut"))
            VX::UserConfig::DestroyInstance();

        ClassroomLauncher launcher;
        if (setup.contains("nameCheck"))
            launcher.enableNameCheck();
        // The spies have to be in place before the pending launch, whose answer is among the
        // expected signals.
        SignalWatch watch(&launcher);
        if (setup.contains("pending"))
            QCOMPARE(launcher.launch(course("first")), ClassroomLauncher::LaunchSent);
        // A window that opens while a launch is pending.
        if (setup.contains("openLiveSameLater"))
            ClassroomWindow::EnterRoom(course("a"), kTicket, false);

        const VX::CourseInfo target = course("a", classmode);
        int got = -1;
        if (operation == "launch")
            got = launcher.launch(target);
        else if (operation == "launchReplay")
            got = launcher.launchReplay(target);
        else
            got = launcher.launchById(target.course_id);
        // The code is checked before the waits below, while the answer of the server is still to
        // come.
        QCOMPARE(got, result);
        if (setup.contains("openLiveOtherAfter"))
            ClassroomWindow::EnterRoom(course("other"), kTicket, false);
        if (setup.contains("openReplaySameAfter"))
            ClassroomWindow::EnterRoom(course("a"), QString(), true);
        // Taken after the "After" windows are opened, to show later that the answer left them in
        // place.
        QPointer<ClassroomWindow> openedMeanwhile = ClassroomWindow::currentWindow();

        // The event loop runs meanwhile: one answer may lead to the next request.
        if (!requests.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount() >= requests.size(), 5000);
        // The waits end as soon as enough has arrived; the exact comparisons further down catch
        // anything in excess.
        if (!expectedSignals.isEmpty())
            QTRY_COMPARE(watch.total(), expectedSignals.size());
        if (!window.isEmpty())
            QTRY_VERIFY(ClassroomWindow::currentWindow()
                        && ClassroomWindow::currentWindow()->getCourseInfo().course_id == window.section(':', 1));
        // Anything unwanted would come right after.
        QTest::qWait(60);
        settle();

        QCOMPARE(watch.all(), expectedSignals);
        QCOMPARE(paths(m_server), requests);
        // Must hold after every outcome, including calls that sent nothing.
        QVERIFY(!launcher.isPending());
        ClassroomWindow* open = ClassroomWindow::currentWindow();
        if (window.isEmpty()) {
            QVERIFY(!open);
        } else {
            QVERIFY(open);
            // "1:a" splits into mode 1, a replay, and course id "a"; mode 0 is a live class.
            QCOMPARE(open->getCourseMode(), window.section(':', 0, 0).toInt());
            QCOMPARE(open->getCourseInfo().course_id, window.section(':', 1));
            // A refusal or an open course keeps the window that was there.
            if (result == ClassroomLauncher::LaunchAlreadyOpen || result == ClassroomLauncher::LaunchNameRejected)
                QCOMPARE(open, before.data());
            if (setup.contains("openReplaySameAfter") || setup.contains("openLiveOtherAfter"))
                QCOMPARE(open, openedMeanwhile.data());
        }
        // The url reaches the window from the server's answer. A replay opened by the setup has
        // none from there, so that row is left out.
        if (window == "1:a" && !setup.contains("openReplaySameAfter"))
            QCOMPARE(open->getCourseInfo().recordurl, QStringLiteral("http://records.example/a.rec"));

        const auto sent = m_server.requests();
        // Judged by the first request, so the launches made by a "pending" setup are covered too.
        // toInt() gives 0 for a JSON string, so both values have to be sent as numbers.
        if (!sent.isEmpty() && sent.first().path == connectPath() && !setup.contains("signedOut")) {
            const QJsonObject request = QJsonDocument::fromJson(sent.first().body).object();
            QCOMPARE(request.value("uid").toInt(), int(kLocalUid));
            QCOMPARE(request.value("roomid").toInt(), int(kRoomId));
        }
        // After any answer a new launch is taken at once.
        if (got != ClassroomLauncher::LaunchNotSignedIn && VX::UserConfig::GetInstance()) {
            m_server.setReply(connectPath(), HttpScript::text(200, connectReply(-1, "again")));
            // The 13-letter name would be refused again where the name check is on.
            VX::UserConfig::GetInstance()->SetNickName(QStringLiteral("Amy"));
            ClassroomTest::closeOpenWindow();
            QCOMPARE(launcher.launch(course("again")), ClassroomLauncher::LaunchSent);
            // contains() and not equality, as the signals of the row itself are still in the
            // spies.
            QTRY_VERIFY(watch.all().contains(QStringLiteral("enterRoomRejected:again")));
        }
    }

    // The connect reply is logged through its masked form; the window logs the length only.
    void logHoldsNoConnectionString()
    {
        m_server.setReply(connectPath(), HttpScript::text(200, connectReply(0, "", kTicket)));
        ClassroomLauncher launcher;
        QCOMPARE(launcher.launch(course("a")), ClassroomLauncher::LaunchSent);
        QTRY_VERIFY(ClassroomWindow::currentWindow());
        settle();
        // This and the next check also prove that the log was captured, without which the search
        // for the ticket would find nothing in any case. The window's line gives the length, 18.
        QVERIFY(LogCapture::count(QStringLiteral("conn_param=***")) >= 1);
        QCOMPARE(LogCapture::count(QStringLiteral("conn_param_length=%1").arg(qstrlen(kTicket))), 1);
        QVERIFY(!LogCapture::text().contains(QString::fromLatin1(kTicket)));
    }

    void replayHandOver()
    {
        QStringList events;
        // Used as a marker: the hook is called while a window is being made, which puts that
        // moment in one list with the destruction of the old window.
        VX::classroomFactories().setPeerViewAreaSize = [&events](const QSize&) {
            events << QStringLiteral("window made");
        };
        m_server.setReply(recordPath(),
                          HttpScript::text(200, recordReply(0, "", 1, QStringLiteral("http://records.example/b.rec"))));
        ClassroomLauncher launcher;
        QCOMPARE(launcher.launchReplay(course("b")), ClassroomLauncher::LaunchSent);
        // Replay A opens while the request runs.
        ClassroomWindow::EnterRoom(course("a"), QString(), true);
        QPointer<ClassroomWindow> a = ClassroomWindow::currentWindow();
        connect(a.data(), &QObject::destroyed, this, [&events] { events << QStringLiteral("A destroyed"); });
        // Making replay A has already left a "window made" entry.
        events.clear();

        QTRY_VERIFY(!a);
        QTRY_VERIFY(ClassroomWindow::currentWindow());
        // The launcher must wait until A is gone before it makes B, so that two classroom windows
        // never exist at once.
        QCOMPARE(events, (QStringList{"A destroyed", "window made"}));
        ClassroomWindow* b = ClassroomWindow::currentWindow();
        QCOMPARE(b->getCourseMode(), 1);
        QCOMPARE(b->getCourseInfo().course_id, QStringLiteral("b"));
        QCOMPARE(b->getCourseInfo().recordurl, QStringLiteral("http://records.example/b.rec"));
        QVERIFY(!launcher.isPending());
    }

    void statics()
    {
        VX::UserConfig* user = VX::UserConfig::GetInstance();
        // 12 letters are the longest name that passes and 13 the first that fails; an empty name
        // passes.
        user->SetNickName(QStringLiteral("Abcdefghijkl"));
        QVERIFY(ClassroomLauncher::checkNickName());
        user->SetNickName(QStringLiteral("Abcdefghijklm"));
        QVERIFY(!ClassroomLauncher::checkNickName());
        user->SetNickName(QString());
        QVERIFY(ClassroomLauncher::checkNickName());

        QVERIFY(!ClassroomLauncher::isHostOfCurrentClass());
        VX::CourseInfo hosted = course("h");
        // Being host comes from the course's host uid matching the local one; it holds in a replay
        // as well, which is what is opened here.
        hosted.host_uid = kLocalUid;
        ClassroomWindow::EnterRoom(hosted, QString(), true);
        QVERIFY(ClassroomLauncher::isHostOfCurrentClass());
        // Another course's id must not bring up the open window.
        QVERIFY(!ClassroomLauncher::activateIfOpen(QStringLiteral("other")));
        // Hidden first, so that a true result also has to make the window visible again.
        ClassroomWindow::currentWindow()->hide();
        QVERIFY(ClassroomLauncher::activateIfOpen(QStringLiteral("h")));
        QVERIFY(ClassroomWindow::currentWindow()->isVisible());

        // The window of the hosted course is still open, so the missing user alone turns the host
        // answer to false. The name check passes when there is no name to look at.
        VX::UserConfig::DestroyInstance();
        QVERIFY(ClassroomLauncher::checkNickName());
        QVERIFY(!ClassroomLauncher::isHostOfCurrentClass());
    }
};

VX_TEST_MAIN(TestClassroomLauncher)
#include "tst_classroomlauncher.moc"
