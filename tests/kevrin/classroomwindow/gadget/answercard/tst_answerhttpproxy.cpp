/*
 * Runs AnswerHttpProxy against a scripted HTTP server and a driven room, and checks the bodies it
 * posts, the signal each outcome leads to and the polling of the card status. A call on the proxy
 * builds its body from room and user data, and the outcome comes back as a signal that ProxyWatch
 * records in order. Server and room are shared by the tests: init() sets the user and the replies,
 * cleanup() leaves the room and forgets the recorded requests. transportFailures has to run last
 * because it stops the server.
 */
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"
#include "clientfixture.h"
#include "driverroomentry.h"

#include "kevrin/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using VX::AnswerHttpProxy;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::OrvixDriver;
using VX::Test::RecordedRequest;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;

namespace {

// Above 2147483647, so a uid passed through a signed 32-bit integer would show up as a wrong
// student_key.
constexpr quint32 kLocalUid = 3000000007u;

// Every signal of the proxy, in order, with its code where it has one.
class ProxyWatch : public QObject {
public:
    // Declare the watch after the proxy. Passing this as context ends the connections with the
    // watch, which then goes first. No Q_OBJECT is needed, as the class only connects lambdas and
    // has no signals or slots of its own.
    explicit ProxyWatch(AnswerHttpProxy* p)
    {
        // The lambdas keep the name as a bare pointer, so it must be a string literal or something
        // else that outlives the connection.
        auto coded = [this, p](void (AnswerHttpProxy::*signal)(int), const char* name) {
            connect(p, signal, this, [this, name](int code) { order << QStringLiteral("%1(%2)").arg(name).arg(code); });
        };
        auto plain = [this, p](void (AnswerHttpProxy::*signal)(), const char* name) {
            connect(p, signal, this, [this, name] { order << QString::fromLatin1(name); });
        };
        coded(&AnswerHttpProxy::prepareCardResp, "prepareCardResp");
        coded(&AnswerHttpProxy::commitAnswerResp, "commitAnswerResp");
        coded(&AnswerHttpProxy::endAnswerResp, "endAnswerResp");
        plain(&AnswerHttpProxy::prepareCardNetError, "prepareCardNetError");
        plain(&AnswerHttpProxy::commitAnswerNetError, "commitAnswerNetError");
        plain(&AnswerHttpProxy::endAnswerNetError, "endAnswerNetError");
        plain(&AnswerHttpProxy::destroyGadgetSucceed, "destroyGadgetSucceed");
        plain(&AnswerHttpProxy::destroyGadgetFailed, "destroyGadgetFailed");
        connect(p, &AnswerHttpProxy::answercardStatusUpdated, this,
                [this](const VX::AnswerCardGadgetStatus& s) { order << QStringLiteral("status(%1)").arg(s.cardFlag); });
    }
    QStringList order;
};

// Leaves course_id unset in both requests, since the proxy fills it in. An unknown word calls
// nothing, so the test would then fail waiting for a signal.
void call(AnswerHttpProxy& proxy, const QString& what)
{
    if (what == "prepare") {
        VX::PrepareCardRequest request;
        request.options = {"ABCD"};
        request.results = {"B"};
        proxy.prepareCard(request);
    } else if (what == "commit") {
        VX::CommitAnswerRequest request;
        request.answer = "AC";
        proxy.commitAnswer(request);
    } else if (what == "end") {
        proxy.endAnswer();
    } else if (what == "destroy") {
        proxy.destroyCard();
    }
}

} // namespace

class TestAnswerHttpProxy : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    VX::Test::DriverRoomEntry m_room;

    int statusRequests() const { return VX::Test::requestsTo(m_server, "/course/class_tool").size(); }

    bool enterRoom(quint32 identity, const char* nick)
    {
        return m_room.enter(8200 + identity, kLocalUid, identity, nick, "conn-card");
    }

    void leaveRoom() { m_room.leave(); }

    // Waits until the room object lists `count` other members.
    bool membersKnown(size_t count)
    {
        // qWaitFor keeps the event loop running between tries. The frame is fetched anew and the
        // map starts empty on every try, so a missing frame, a failed read or a different count
        // just means trying again, for up to five seconds.
        return QTest::qWaitFor(
            [count] {
                OrvixSdk::IZoneFrame* frame = VX::ZoneFrameWrapper::getInstance()->getZoneFrame();
                std::map<uint32_t, OrvixSdk::UserInfo> users;
                return frame && frame->GetUserMap(&users) == 0 && users.size() == count;
            },
            5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startApiServer(m_server));
    }

    void cleanupTestCase()
    {
        // The room is left before the wrapper is shut down, and the instance is destroyed only
        // after its Uninit. cleanup() has already left the room and destroyed the user config, so
        // those two calls must bear being repeated.
        leaveRoom();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::UserConfig::DestroyInstance();
        stopApiServer(m_server);
    }

    void init()
    {
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000000")));
        VX::UserConfig::GetInstance()->SetUid(kLocalUid);
        // Runs before every data row, so a default reply changed by replies() does not leak into
        // the next one.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
        HttpScript state = HttpScript::text(200, j("{'code':0,'answer_card':{'card_flag':1}}"));
        // Compresses the status reply, so the "status(1)" expected from card_flag 1 also shows
        // that the fetch unpacks it.
        state.gzip = true;
        m_server.setReply("/course/class_tool", state);
    }

    void cleanup()
    {
        leaveRoom();
        VX::UserConfig::DestroyInstance();
        // Tests compare absolute request counts, so each must start with none recorded.
        m_server.clearRequests();
    }

    void prepareSendsTheRoomsStudents_data()
    {
        QTest::addColumn<bool>("withStudents");
        QTest::addColumn<QByteArray>("body");
        // Participants are written as "uid/nick". Only the two who join with identity 6 appear;
        // the local teacher, Watcher and Helper are left out.
        QTest::newRow("students, teacher, assistant, observer")
            << true
            << QByteArray(R"({"course_id":"c-1","options":["ABCD","ABCDEF"],)"
                          R"("participants":["10/Amy","20/Li Lei"],"results":["B","AF"]})");
        // Without students the key stays in the body with an empty array.
        QTest::newRow("no student")
            << false << QByteArray(R"({"course_id":"c-1","options":["ABCD","ABCDEF"],"participants":[],"results":["B","AF"]})");
    }

    void prepareSendsTheRoomsStudents()
    {
        QFETCH(bool, withStudents);
        QFETCH(QByteArray, body);
        QVERIFY(enterRoom(9, "Teacher"));
        // Watcher and Helper are always there, which makes two; the students raise it to four. The
        // local user is not counted.
        size_t others = 2;
        m_room.driver()->join(30, 3, "Watcher");
        m_room.driver()->join(40, 12, "Helper");
        if (withStudents) {
            // Joined out of uid order: the list is in uid order.
            m_room.driver()->join(20, 6, "Li Lei");
            m_room.driver()->join(10, 6, "Amy");
            others += 2;
        }
        // prepareCard reads the member map during the call, so all joins have to be known first or
        // the list would come out short.
        QVERIFY(membersKnown(others));
        AnswerHttpProxy proxy(QStringLiteral("c-1"));
        ProxyWatch watch(&proxy);
        VX::PrepareCardRequest request;
        request.options = {"ABCD", "ABCDEF"};
        request.results = {"B", "AF"};
        proxy.prepareCard(request);
        VX::Test::verifyOnePost(m_server, "/course/tool/prepare_card", body);
        // prepareCard writes the course id into the caller's own request, so the argument is
        // changed and not just read.
        QCOMPARE(request.course_id, QStringLiteral("c-1"));
        QTRY_COMPARE_WITH_TIMEOUT(watch.order, QStringList{"prepareCardResp(0)"}, 5000);
    }

    void commitAndEndBodies_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signal");
        QTest::newRow("student commits") << 6u << "commit" << QByteArray("/course/tool/commit_answer")
                                         << QByteArray(R"({"answer":"AC","course_id":"c-2","student_key":"3000000007/Xiao Ming"})")
                                         << "commitAnswerResp(0)";
        // Only a student has a key.
        QTest::newRow("observer commits") << 3u << "commit" << QByteArray("/course/tool/commit_answer")
                                          << QByteArray(R"({"answer":"AC","course_id":"c-2","student_key":""})")
                                          << "commitAnswerResp(0)";
        // Ending and removing post to the same path and differ only in type, 3 or 4. The signals
        // differ too: ending reports the reply's code, removing only success or failure.
        QTest::newRow("teacher ends") << 9u << "end" << QByteArray("/course/class_tool/destroy")
                                      << QByteArray(R"({"course_id":"c-2","type":3})") << "endAnswerResp(0)";
        QTest::newRow("teacher removes") << 9u << "destroy" << QByteArray("/course/class_tool/destroy")
                                         << QByteArray(R"({"course_id":"c-2","type":4})") << "destroyGadgetSucceed";
    }

    void commitAndEndBodies()
    {
        QFETCH(uint, identity);
        QFETCH(QString, what);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, signal);
        QVERIFY(enterRoom(identity, "Xiao Ming"));
        // Starts with another id to show that setCourseId replaces it both in the posted bodies
        // and in the status fetcher.
        AnswerHttpProxy proxy(QStringLiteral("old"));
        proxy.setCourseId(QStringLiteral("c-2"));
        QCOMPARE(proxy.statusFetcher()->courseId(), QStringLiteral("c-2"));
        ProxyWatch watch(&proxy);
        call(proxy, what);
        VX::Test::verifyOnePost(m_server, path, body);
        QTRY_COMPARE_WITH_TIMEOUT(watch.order, QStringList{signal}, 5000);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        const struct {
            const char* what;
            const char* signal;
        } keys[] = {{"prepare", "prepareCardResp"}, {"commit", "commitAnswerResp"}, {"end", "endAnswerResp"}};
        // Each body is tried with each of the three calls, giving 18 rows. A reply that arrives
        // with status 200 but has no numeric code becomes -1 and still uses the Resp signal, not
        // the NetError one. The text '0' is not converted, so it cannot pass for success.
        const struct {
            const char* name;
            QByteArray body;
            int code;
        } bodies[] = {{"ok", j("{'code':0}"), 0},
                      {"refused", j("{'code':301}"), 301},
                      {"not json", "<html>busy</html>", -1},
                      {"no code", j("{'msg':'ok'}"), -1},
                      {"code as text", j("{'code':'0'}"), -1},
                      {"an array", "[0]", -1}};
        for (const auto& key : keys) {
            for (const auto& body : bodies) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(key.what, body.name)))
                    << QString::fromLatin1(key.what) << body.body
                    << QStringLiteral("%1(%2)").arg(key.signal).arg(body.code);
            }
        }
        // A failure status is a failed transfer for the listeners.
        QTest::newRow("prepare status 500") << "prepare" << j("{'code':0}") << "prepareCardNetError";
        QTest::newRow("commit status 502") << "commit" << QByteArray() << "commitAnswerNetError";
        QTest::newRow("end status 404") << "end" << QByteArray() << "endAnswerNetError";
    }

    void replies()
    {
        QFETCH(QString, what);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        // The status is worked out from the expected signal and must agree with the row names: 500
        // for prepare, 502 for commit, 404 for end, otherwise 200. The 500 row carries a valid
        // code 0, which shows that the status outweighs the body.
        const int status = expected.endsWith("NetError") ? (what == "prepare" ? 500 : what == "commit" ? 502 : 404) : 200;
        m_server.setDefaultReply(HttpScript::text(status, reply));
        QVERIFY(enterRoom(9, "Teacher"));
        AnswerHttpProxy proxy(QStringLiteral("c-3"));
        ProxyWatch watch(&proxy);
        call(proxy, what);
        QTRY_COMPARE_WITH_TIMEOUT(watch.order.size(), 1, 5000);
        // The wait above ends at the first signal. This pause lets a second one arrive, and the
        // comparison of the whole list would then fail.
        QTest::qWait(30);
        QCOMPARE(watch.order, QStringList{expected});
    }

    void unreadableMembersSendNothing()
    {
        // Not in a room: the member map cannot be read.
        AnswerHttpProxy proxy(QStringLiteral("c-4"));
        ProxyWatch watch(&proxy);
        call(proxy, "prepare");
        // Compared without waiting, because the error is emitted inside prepareCard itself.
        // Listeners must be connected before the call.
        QCOMPARE(watch.order, QStringList{"prepareCardNetError"});
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void pollFoldsRequestsIntoOnePerTick()
    {
        AnswerHttpProxy proxy(QStringLiteral("c-5"));
        // A retry of the fetcher's own would spoil the request counts below, so it is put off far
        // beyond the length of the test.
        proxy.statusFetcher()->setRetryInterval(60000);
        ProxyWatch watch(&proxy);
        QCOMPARE(proxy.pollTimer(), nullptr);
        // Nothing pending: nothing sent, no timer.
        proxy.onTimeout();
        QTest::qWait(50);
        QCOMPARE(statusRequests(), 0);

        // Ten calls only mark the status as pending and start one timer. The tick after 1000 ms
        // turns them into a single request and clears the mark.
        for (int i = 0; i < 10; ++i)
            proxy.requestStatus(false);
        QVERIFY(proxy.pollTimer());
        QVERIFY(proxy.pollTimer()->isActive());
        QCOMPARE(proxy.pollTimer()->interval(), 1000);
        // Only direct children are counted, so timers deeper down, such as any inside a child
        // object, do not matter.
        QCOMPARE(proxy.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QCOMPARE(statusRequests(), 0);
        QSignalSpy ticks(proxy.pollTimer(), &QTimer::timeout);
        QVERIFY(ticks.wait(VX::Test::scaledTimeout(2000)));
        QTRY_COMPARE_WITH_TIMEOUT(statusRequests(), 1, 5000);
        QVERIFY(!proxy.isPending());
        QTRY_COMPARE_WITH_TIMEOUT(watch.order, QStringList{"status(1)"}, 5000);

        // A tick with nothing pending sends nothing, and the timer keeps running.
        QVERIFY(ticks.wait(VX::Test::scaledTimeout(2000)));
        QTest::qWait(50);
        QCOMPARE(statusRequests(), 1);
        QVERIFY(proxy.pollTimer()->isActive());

        // Pending plus an immediate fetch: one now, one at the tick.
        proxy.requestStatus(false);
        proxy.requestStatus(true);
        // The last tick was only about 50 ms ago, so the count going from 1 to 2 comes from the
        // immediate fetch. That fetch leaves the earlier request pending, and the next tick makes
        // it 3.
        QTRY_COMPARE_WITH_TIMEOUT(statusRequests(), 2, 5000);
        QVERIFY(proxy.isPending());
        QVERIFY(ticks.wait(VX::Test::scaledTimeout(2000)));
        QTRY_COMPARE_WITH_TIMEOUT(statusRequests(), 3, 5000);

        proxy.stopPolling();
        QVERIFY(!proxy.pollTimer()->isActive());
        // Stopping is not final: the next request that is not immediate starts the timer again.
        proxy.requestStatus(false);
        QVERIFY(proxy.pollTimer()->isActive());
    }

    // Last: the server goes away for good.
    void transportFailures()
    {
        // The room is still needed with the server gone. Without readable members prepare would
        // report the same error before it tried to send, and the transport would not be tested.
        QVERIFY(enterRoom(9, "Teacher"));
        m_server.stop();
        const QStringList expected{"prepareCardNetError", "commitAnswerNetError", "endAnswerNetError",
                                   "destroyGadgetFailed"};
        const QStringList calls{"prepare", "commit", "end", "destroy"};
        for (int i = 0; i < calls.size(); ++i) {
            // A new proxy and watch for each call, so the recorded list holds only that call's
            // signal. Entry i of expected belongs to entry i of calls.
            AnswerHttpProxy proxy(QStringLiteral("c-6"));
            ProxyWatch watch(&proxy);
            call(proxy, calls[i]);
            QTRY_COMPARE_WITH_TIMEOUT(watch.order.size(), 1, 10000);
            QTest::qWait(30);
            QCOMPARE(watch.order, QStringList{expected[i]});
        }
    }
};

VX_TEST_MAIN(TestAnswerHttpProxy)
#include "tst_answerhttpproxy.moc"
