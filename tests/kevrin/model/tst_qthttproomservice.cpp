/*
 * Drives QtHttpRoomService against a local scripted HTTP server and checks the request it posts,
 * how reply codes turn into status and text, and what a reply changes in the signed-in user and
 * the current course. The server and the log sink are set up once for the run, while the request
 * list and the user are renewed before every test. A test scripts the reply, attaches signal
 * spies, calls ConnectRoom and waits for a signal. UserConfig and PCourseManager are process-wide,
 * and only the first is reset here, so course data carries over from test to test.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/systeminfo.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/course/qthttproomservice.h"
#include "kevrin/settings/loginresponse.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using VX::ConnectRoomResponse;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;

namespace {

const QByteArray kPath = "/rtc/room/connect";

// Both ids lie above 2147483647 but fit in unsigned 32 bits, so a signed conversion on the way to
// the body would show: 4000000000 would turn into -294967296.
VX::ConnectRoomRequest sampleRequest(int mode)
{
    VX::ConnectRoomRequest request;
    request.room_id = 4000000000u;
    request.uid = 3000000000u;
    request.token = QStringLiteral("tok-room-secret");
    request.course_id = QStringLiteral("c-1");
    request.class_type = static_cast<VX::CourseMode>(mode);
    return request;
}

// QVERIFY returns from this helper only. The failure is still recorded, and as init() is the
// caller, Qt Test then skips the test body.
void signIn()
{
    VX::LoginResponse reply;
    reply.code = 0;
    reply.uid = 3000000000u;
    reply.phoneno = QStringLiteral("13800138000");
    reply.token = QStringLiteral("tk");
    QVERIFY(VX::UserConfig::InitFromLogin(reply));
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from its _data twin.
// Helpers such as connectWith stay outside the slots section so that they are not run as tests.
class TstQtHttpRoomService : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    // Sends one request against the given answer and returns the response signal's record.
    QSharedPointer<ConnectRoomResponse> connectWith(const QByteArray& body, int mode = 0, int* modeBack = nullptr)
    {
        m_server.setReply(kPath, HttpScript::text(200, body));
        VX::QtHttpRoomService service;
        // The spy has to be attached before ConnectRoom, since it records only what is emitted
        // after its creation.
        QSignalSpy response(&service, &VX::QtHttpRoomService::signal_connectRoomResponse);
        service.ConnectRoom(sampleRequest(mode));
        // A timeout gives a null pointer, so callers check the result before they read from it.
        if (!response.wait(VX::Test::scaledTimeout(5000)))
            return {};
        if (modeBack)
            *modeBack = int(response.at(0).at(1).value<VX::CourseMode>());
        // The returned shared pointer keeps the response alive after the spy and the service go
        // out of scope here.
        return response.at(0).at(0).value<QSharedPointer<ConnectRoomResponse>>();
    }

private slots:
    void initTestCase()
    {
        // replies() compares against Chinese detail texts, so the zh-CN table is loaded before any
        // test runs.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // Per-user folders go under the private test root.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The cache folder is written to the settings file before init() signs in the first user.
        // sync() puts it on disk at once, so a separate QSettings or file reader sees it.
        QSettings raw(data + QStringLiteral("/userdata.ini"), QSettings::IniFormat);
        raw.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), data + QStringLiteral("/cache/"));
        raw.sync();
        QVERIFY(QDir().mkpath(data + QStringLiteral("/cache")));

        QVERIFY(startApiServer(m_server));
        VX::setLogSink(LogCapture::sink);
    }

    void cleanupTestCase()
    {
        // Detach the sink first, so that log lines from the teardown below no longer reach
        // LogCapture.
        VX::setLogSink(nullptr);
        VX::UserConfig::DestroyInstance();
        stopApiServer(m_server);
    }

    // Runs before each data row too. Clearing the requests lets tests count from zero, and a new
    // user drops group values stored by the test before.
    void init()
    {
        m_server.clearRequests();
        VX::UserConfig::DestroyInstance();
        signIn();
    }

    void requestBody()
    {
        m_server.setReply(kPath, HttpScript::text(200, "{\"code\":0}"));
        VX::QtHttpRoomService service;
        QSignalSpy response(&service, &VX::QtHttpRoomService::signal_connectRoomResponse);
        service.ConnectRoom(sampleRequest(0));
        QVERIFY(response.wait(VX::Test::scaledTimeout(5000)));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, kPath);
        QVERIFY(requests[0].headerValues("Connection").contains("close"));

        // Machine-dependent values are asked from the same SystemInfo calls at run time, so the
        // exact comparison holds on any host. net_type is 5 when GetWifiInfo() is true and 6
        // otherwise.
        const QByteArray model = QByteArray::fromStdString(VX::SystemInfo::GetModel());
        const QByteArray netType = VX::SystemInfo::GetWifiInfo() ? "5" : "6";
        const QByteArray inner = "{\"brand\":\"PC\",\"client_type\":1,\"model\":\"" + model + "\",\"net_type\":"
            + netType + ",\"sys_type\":10,\"sys_ver\":\"" + VX::getSystemVersionString().toUtf8()
            + "\",\"ver\":\"1.5.0.11\"}";
        // The device object travels as a string, so each quote inside it is escaped:
        // {"brand":"PC"} becomes {\"brand\":\"PC\"}.
        QByteArray quoted = inner;
        quoted.replace("\"", "\\\"");
        // Outer object indented, the device object compact inside a string.
        const QByteArray expected = "{\n    \"data\": \"" + quoted + "\",\n    \"roomid\": 4000000000,\n"
                                    "    \"uid\": 3000000000\n}\n";
        // Byte-for-byte, so key order, indentation and the final newline count. Of the request's
        // fields only room_id and uid appear in the body; token, course_id and class_type do not.
        QCOMPARE(requests[0].body, expected);

        // Parsing the body again proves the types: data must be a string, not a nested object, and
        // the numeric device fields must not be quoted.
        const QJsonObject outer = QJsonDocument::fromJson(requests[0].body).object();
        QVERIFY(outer.value(QStringLiteral("data")).isString());
        const QJsonObject device = QJsonDocument::fromJson(outer.value(QStringLiteral("data")).toString().toUtf8()).object();
        QCOMPARE(device.size(), 7);
        QVERIFY(device.value(QStringLiteral("client_type")).isDouble());
        QVERIFY(device.value(QStringLiteral("net_type")).isDouble());
        QVERIFY(device.value(QStringLiteral("sys_type")).isDouble());
        QVERIFY(device.value(QStringLiteral("ver")).isString());
    }

    void replies_data()
    {
        const QString notStarted = QString::fromUtf8("课程还没开始");
        const QString unknown = QString::fromUtf8("未知错误");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("succeed");
        QTest::addColumn<QString>("connParam");

        // Even an admitted reply gets the fallback detail, the unknown-error text plus ":0"; its
        // msg does not show up there. The success key fills succeed, and data fills conn_param.
        QTest::newRow("admitted") << QByteArray("{\"code\":0,\"success\":1,\"msg\":\"ok\",\"data\":\"conn-xyz\"}") << 0
                                  << unknown + ":0" << 1 << "conn-xyz";
        QTest::newRow("-1") << QByteArray("{\"code\":-1}") << -1 << QString::fromUtf8("验证信息过期，请重新登录") << 0 << "";
        QTest::newRow("-2") << QByteArray("{\"code\":-2}") << -2 << notStarted << 0 << "";
        QTest::newRow("-3") << QByteArray("{\"code\":-3}") << -3 << notStarted << 0 << "";
        QTest::newRow("-4") << QByteArray("{\"code\":-4}") << -4 << unknown + ":-4" << 0 << "";
        QTest::newRow("-5") << QByteArray("{\"code\":-5}") << -5 << QString::fromUtf8("课程加载失败，请重试") << 0 << "";
        QTest::newRow("-6") << QByteArray("{\"code\":-6}") << -6 << QString::fromUtf8("课堂人数已满") << 0 << "";
        QTest::newRow("-7") << QByteArray("{\"code\":-7}") << -7 << QString::fromUtf8("获取课堂身份失败，请稍后再试") << 0
                            << "";
        QTest::newRow("-8") << QByteArray("{\"code\":-8}") << -8 << unknown + ":-8" << 0 << "";
        QTest::newRow("-9") << QByteArray("{\"code\":-9}") << -9 << unknown + ":-9" << 0 << "";
        // Codes -10 and -11 are folded into -3 in the status as well as the text, whereas codes
        // without a text of their own, such as -4, keep their number.
        QTest::newRow("-10 as -3") << QByteArray("{\"code\":-10}") << -3 << notStarted << 0 << "";
        QTest::newRow("-11 as -3") << QByteArray("{\"code\":-11}") << -3 << notStarted << 0 << "";
        // An unusable body still arrives through the response signal with status -1. The empty
        // detail tells it apart from a real -1, which carries the login-expired text.
        QTest::newRow("null body") << QByteArray("null") << -1 << "" << 0 << "";
        QTest::newRow("not json") << QByteArray("<html/>") << -1 << "" << 0 << "";
        // A data value of the wrong type leaves conn_param empty without turning the reply into an
        // error.
        QTest::newRow("data not a string") << QByteArray("{\"code\":0,\"data\":{\"a\":1}}") << 0 << unknown + ":0" << 0
                                           << "";
    }

    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(int, succeed);
        QFETCH(QString, connParam);

        // Starts at a value that no row expects, so a mode that was never written back fails the
        // comparison with 3.
        int modeBack = -1;
        const auto response = connectWith(body, 3, &modeBack);
        QVERIFY(response);
        QCOMPARE(response->status_code, status);
        QCOMPARE(response->detail, detail);
        QCOMPARE(response->succeed, succeed);
        QCOMPARE(response->conn_param, connParam);
        // The class mode comes back as it went, refusals included.
        QCOMPARE(modeBack, 3);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("transport");
        QTest::addColumn<int>("code");
        QTest::newRow("404") << false << 0;
        QTest::newRow("transport") << true << 7;
    }

    void failures()
    {
        QFETCH(bool, transport);
        QFETCH(int, code);
        // The body looks like a valid reply with group id 4. If the service parsed it despite the
        // 404, the stored 77 would be overwritten.
        HttpScript script = HttpScript::text(404, "{\"code\":0,\"have_group_flag\":1,\"my_group_id\":4}");
        // The first request still reaches the server; the redirect then leads to a closed port, so
        // the failure is one of connection, reported as 7 instead of 0.
        if (transport)
            script.redirectTo = QStringLiteral("http://127.0.0.1:%1/gone").arg(HttpServer::closedPort()).toLatin1();
        m_server.setReply(kPath, script);
        VX::UserConfig::GetInstance()->SetGroupId(77);

        VX::QtHttpRoomService service;
        QSignalSpy response(&service, &VX::QtHttpRoomService::signal_connectRoomResponse);
        QSignalSpy netError(&service, &VX::QtHttpRoomService::signal_connectRoomNetError);
        service.ConnectRoom(sampleRequest(0));
        QVERIFY(netError.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(netError.at(0).at(0).toInt(), code);
        // A failure must raise the error signal alone, never both.
        QCOMPARE(response.count(), 0);
        QCOMPARE(VX::UserConfig::GetInstance()->GetGroupId(), 77);
        // Waits 200 ms for a second request that must not come: a failed connect is not retried.
        QVERIFY(!m_server.waitForRequests(2, 200));
    }

    void groupFieldsGoToTheUser()
    {
        const auto response = connectWith("{\"code\":0,\"have_group_flag\":1,\"my_group_id\":12,"
                                          "\"my_group_name\":\"Red\"}");
        QVERIFY(response);
        QCOMPARE(response->have_group_flag, 1);
        QCOMPARE(response->my_group_id, 12);
        QCOMPARE(response->my_group_name, QStringLiteral("Red"));
        // The same user object is read again after the second reply, which works because
        // connectWith does not replace it.
        const VX::UserConfig* user = VX::UserConfig::GetInstance();
        QCOMPARE(user->GetGroupFlag(), 1);
        QCOMPARE(user->GetGroupId(), 12);
        QCOMPARE(user->GetGroupName(), QStringLiteral("Red"));

        // A reply without them leaves the stored ones alone.
        const auto bare = connectWith("{\"code\":0}");
        QVERIFY(bare);
        // The response itself shows 0 for the absent flag while the user keeps 1, so the user
        // update must not be a plain copy of the response fields.
        QCOMPARE(bare->have_group_flag, 0);
        QCOMPARE(user->GetGroupFlag(), 1);
        QCOMPARE(user->GetGroupId(), 12);
        QCOMPARE(user->GetGroupName(), QStringLiteral("Red"));
    }

    void noSignedInUser()
    {
        // A logout between request and reply.
        VX::UserConfig::DestroyInstance();
        // The user is already gone when the request is sent, so sending and reply handling both
        // run without one. Group fields still reach the response, the course is still updated, and
        // no user may be created along the way.
        const auto response = connectWith("{\"code\":0,\"have_group_flag\":1,\"my_group_id\":5,\"my_group_name\":\"B\","
                                          "\"course_conf\":{\"course_id\":\"c-nouser\"}}");
        QVERIFY(response);
        QCOMPARE(response->my_group_id, 5);
        QVERIFY(!VX::UserConfig::GetInstance());
        QCOMPARE(PCourseManager::getInstance()->getCurrentCourse()->getInfo().course_id, QStringLiteral("c-nouser"));
    }

    // have_group_flag sits at the top level and the other values inside course_conf, yet both end
    // up in the course info, so the course needs the whole reply and not just course_conf.
    void wholeReplyGoesToTheCourse()
    {
        const auto response = connectWith("{\"code\":0,\"have_group_flag\":1,\"data\":\"conn\",\"course_conf\":"
                                          "{\"course_id\":\"c-42\",\"board\":2,\"class_type\":1,\"stage_count\":6}}");
        QVERIFY(response);
        const PCourseInfo info = PCourseManager::getInstance()->getCurrentCourse()->getInfo();
        QCOMPARE(info.course_id, QStringLiteral("c-42"));
        QCOMPARE(info.have_group_flag, 1);
        QCOMPARE(info.board, 2);
        QCOMPARE(info.stage_count, 6);

        // A body that is no object leaves the course as it is.
        QVERIFY(connectWith("null"));
        QCOMPARE(PCourseManager::getInstance()->getCurrentCourse()->getInfo().course_id, QStringLiteral("c-42"));
    }

    void secretsStayOutOfTheLog()
    {
        // The sink has been collecting since initTestCase, so earlier tests' lines are dropped
        // first.
        LogCapture::clear();
        const auto response = connectWith("{\"code\":0,\"data\":\"room-conn-secret\",\"course_conf\":{}}");
        QVERIFY(response);
        QCOMPARE(response->conn_param, QStringLiteral("room-conn-secret"));
        QVERIFY(!response->toString().contains(QStringLiteral("room-conn-secret")));
        QVERIFY(response->toString().startsWith(QStringLiteral("msg=,detail=")));

        const QString log = LogCapture::text();
        // Proves that the reply was logged at all; with an empty log the two checks below would
        // pass for nothing.
        QVERIFY(log.contains(QStringLiteral("response=")));
        QVERIFY(!log.contains(QStringLiteral("room-conn-secret")));
        QVERIFY(!log.contains(QStringLiteral("tok-room-secret")));
    }

    void connectionCloseHeader()
    {
        VX::HttpRequest request;
        // Compared with the count beforehand, so the test does not depend on headers a new request
        // may already hold.
        const int before = request.header().size();
        VX::addConnectionCloseHeader(request);
        QCOMPARE(request.header().size(), before + 1);
        QCOMPARE(request.header().last(), QByteArray("Connection:close"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included below, after the
// class definition.
VX_TEST_CORE_MAIN(TstQtHttpRoomService)
#include "tst_qthttproomservice.moc"
