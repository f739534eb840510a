/*
 * Runs DemoRoomService against a local HTTP server that plays scripted answers, and pins both
 * sides of the exchange: the exact JSON posted for an operation, and the result, message text and
 * output arguments read from the answer. A typical test scripts an answer with reply(), builds a
 * service on baseUrl(), makes one blocking call and then looks at the request the server recorded.
 * The server and the captured log lines outlive single tests, so init() empties the recordings
 * before the next one. Later tests go below the JSON to transport errors, limits and TLS, with
 * libcurl result codes.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "base/logfront.h"
#include "kevrin/http/demoroomservice.h"

#include <QMutex>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

using VX::DemoCreateRoomReply;
using VX::DemoRoomService;
using VX::DemoRoomStatus;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

// Lets the vector travel through QTest::addColumn and QFETCH, which store values by meta type. It
// has to stand at global scope and ahead of the first column of this type.
Q_DECLARE_METATYPE(std::vector<std::uint32_t>)

namespace {

// Guards g_logLines. The sink is a plain function without a context argument, so the lines have to
// live in globals, and the lock lets it be called from a thread other than the reading one.
QMutex g_logMutex;
QStringList g_logLines;

// The first argument is dropped, so lines are kept whatever its value and a search through the log
// covers them all.
void captureLog(int, const char* line)
{
    QMutexLocker locker(&g_logMutex);
    g_logLines.append(QString::fromUtf8(line));
}

QString allLogText()
{
    QMutexLocker locker(&g_logMutex);
    return g_logLines.join(QLatin1Char('\n'));
}

// Copies by length, so bytes that are not valid UTF-8 survive unchanged; commonReplyParse() needs
// that for its 0xff row.
std::string str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

class TstDemoRoomService : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    // Ends without a slash. The service adds one before the operation, which is how "connectRoom"
    // is requested as /room/connectRoom.
    std::string baseUrl() const { return m_server.url(QStringLiteral("/room")).toStdString(); }

    // Scripts the answer for one operation. The "/room/" prefix has to agree with baseUrl(), or
    // the service would ask for a path that has no script.
    void reply(const QByteArray& operation, const QByteArray& body, int status = 200)
    {
        m_server.setReply("/room/" + operation, HttpScript::text(status, body));
    }

    QByteArray lastBody() const
    {
        // With no request recorded this gives an empty array, so the caller's comparison fails
        // cleanly where last() on an empty list would assert.
        const auto requests = m_server.requests();
        return requests.isEmpty() ? QByteArray() : requests.last().body;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so they can count on a running
        // server.
        QVERIFY(m_server.start());
        VX::setLogSink(captureLog);
    }

    void cleanupTestCase()
    {
        VX::setLogSink(nullptr);
        m_server.stop();
    }

    void init()
    {
        // Qt Test calls init() before every data row as well, so request counts, lastBody() and
        // log searches cover the current row alone.
        m_server.clearRequests();
        QMutexLocker locker(&g_logMutex);
        g_logLines.clear();
    }

    void connectRoomHandsBackTheConnectionString()
    {
        reply("connectRoom", "{\"statusCode\":0,\"success\":1,\"msg\":\"ok\",\"data\":\"conn-secret-77\"}");
        DemoRoomService service(baseUrl());
        std::string param;
        std::string message;
        // The room comes first in the call but second in the JSON. The uid 4000000000 lies above
        // 2147483647 and would show as -294967296 if it went through a signed 32-bit value; the
        // quotes in the data show that text is escaped.
        QVERIFY(service.connectRoom(7, 4000000000u, "hello \"room\"", param, message));
        QCOMPARE(param, std::string("conn-secret-77"));
        QCOMPARE(message, std::string("DEMO: Connect room succeed"));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        QCOMPARE(requests.first().path, QByteArray("/room/connectRoom"));
        QCOMPARE(requests.first().body, QByteArray("{\"uid\":4000000000,\"roomid\":7,\"data\":\"hello \\\"room\\\"\"}"));
        // Neither the connection string nor the request data reach the log.
        QVERIFY(!allLogText().contains(QStringLiteral("conn-secret-77")));
        QVERIFY(!allLogText().contains(QStringLiteral("hello")));
    }

    // "data" may be an object as well as a string. An object is handed back as JSON text with the
    // whitespace gone and the members in their received order: "token" stays ahead of "ports",
    // which a serializer that sorts keys would swap.
    void connectRoomTakesAnObjectAsCompactText()
    {
        reply("connectRoom", "{ \"statusCode\" : 0, \"success\" : 1, \"msg\" : \"\",\n"
                             "  \"data\" : { \"token\" : \"t1\", \"ports\" : [ 1, 2 ] } }");
        DemoRoomService service(baseUrl());
        std::string param;
        std::string message;
        QVERIFY(service.connectRoom(1, 2, "", param, message));
        QCOMPARE(param, std::string("{\"token\":\"t1\",\"ports\":[1,2]}"));
    }

    // A refusal leaves the output parameter alone even though the answer carries a "data" member,
    // hence the "before" value. The message is compared character by character, so its spelling
    // has to match the service's text exactly.
    void connectRoomRefused()
    {
        reply("connectRoom", "{\"statusCode\":3,\"success\":0,\"msg\":\"no such room\",\"data\":\"x\"}");
        DemoRoomService service(baseUrl());
        std::string param = "before";
        std::string message;
        QVERIFY(!service.connectRoom(1, 2, "d", param, message));
        QCOMPARE(message, std::string("DEMO: Connect room failed, statusCode: 3, succees: 0, msg: no such room"));
        QCOMPARE(param, std::string("before"));
    }

    void createRoomFillsTheRecord_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<int>("success");
        // The rows stream plain literals into this column; Qt Test stores a const char* as a
        // QString, so the column type has to be QString.
        QTest::addColumn<QString>("msg");
        QTest::addColumn<uint>("roomid");
        // 3000000000 does not fit a signed 32-bit integer, so this row also pins that the roomid
        // is read as unsigned.
        QTest::newRow("created") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"ok\",\"roomid\":3000000000}")
                                 << true << 0 << 1 << "ok" << 3000000000u;
        // A refusal still fills the record from the answer.
        QTest::newRow("refused") << QByteArray("{\"statusCode\":9,\"success\":0,\"msg\":\"busy\",\"roomid\":0}") << false
                                 << 9 << 0 << "busy" << 0u;
        // Without an unsigned roomid the answer is not understood and the record stays.
        QTest::newRow("roomid missing") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"ok\"}") << false << -1
                                        << 0 << "" << 0u;
        QTest::newRow("roomid negative") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"ok\",\"roomid\":-4}")
                                         << false << -1 << 0 << "" << 0u;
        QTest::newRow("roomid text") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"ok\",\"roomid\":\"4\"}")
                                     << false << -1 << 0 << "" << 0u;
    }

    void createRoomFillsTheRecord()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, result);
        QFETCH(int, statusCode);
        QFETCH(int, success);
        QFETCH(QString, msg);
        QFETCH(uint, roomid);

        reply("createRoom", answer);
        DemoRoomService service(baseUrl());
        // Freshly built, so the rows whose answer is not understood expect its initial values:
        // statusCode -1, success 0, an empty msg and roomid 0. That -1 tells them apart from an
        // answer that really said 0.
        DemoCreateRoomReply record;
        QCOMPARE(service.createRoom(5, 6, "order-1", record), result);
        QCOMPARE(record.statusCode, statusCode);
        QCOMPARE(record.success, success);
        QCOMPARE(QString::fromStdString(record.msg), msg);
        QCOMPARE(record.roomid, roomid);
        // Checked on the failing rows too, because the request is complete before the answer can
        // matter.
        QCOMPARE(lastBody(), QByteArray("{\"tid\":5,\"uid\":6,\"orderid\":\"order-1\"}"));
    }

    // Success takes both statusCode 0 and success 1. The two failing rows break one condition at a
    // time, and the message repeats both numbers together with the server's msg.
    void destroyRoom_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("destroyed") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"\"}") << true
                                   << "DEMO: Destroy room succeed";
        QTest::newRow("success 0") << QByteArray("{\"statusCode\":0,\"success\":0,\"msg\":\"gone\"}") << false
                                   << "DEMO: Destroy room failed, statusCode: 0, succees: 0, msg: gone";
        QTest::newRow("status 1") << QByteArray("{\"statusCode\":1,\"success\":1,\"msg\":\"x\"}") << false
                                  << "DEMO: Destroy room failed, statusCode: 1, succees: 1, msg: x";
    }

    void destroyRoom()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, result);
        QFETCH(QString, message);
        reply("destroyRoom", answer);
        DemoRoomService service(baseUrl());
        std::string text;
        // A negative room is posted as it stands, as -12 and not as the unsigned 4294967284.
        QCOMPARE(service.destroyRoom(-12, text), result);
        QCOMPARE(QString::fromStdString(text), message);
        QCOMPARE(lastBody(), QByteArray("{\"roomid\":-12}"));
    }

    void getRoomInfo_data()
    {
        // Holds the inside of a JSON string, not a JSON value: the room status arrives as JSON
        // text within the "data" string of the outer answer. The C++ literal \\\" therefore puts
        // \" on the wire, and the service finds a plain quote after its first parse.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::vector<std::uint32_t>>("uids");
        QTest::addColumn<QString>("message");
        const QString ok = QStringLiteral("DEMO: Get room status succeed");
        // The status starts at 5 here, so an unchanged status shows.
        QTest::newRow("open with members") << QByteArray("{\\\"status\\\":1,\\\"uids\\\":\\\"7,8,9\\\"}") << true << 1
                                           << std::vector<std::uint32_t>{7, 8, 9} << ok;
        // 4294967295 is the largest id that fits 32 bits. The row "id beyond 32 bits" goes one
        // higher and is refused as a whole, so the valid id 1 before it is not kept either.
        QTest::newRow("closed, one member") << QByteArray("{\\\"status\\\":0,\\\"uids\\\":\\\"4294967295\\\"}") << true
                                            << 0 << std::vector<std::uint32_t>{4294967295u} << ok;
        // A status number other than 0 or 1 is no error: the call succeeds and the uids are
        // stored, while the status keeps the 5 it had.
        QTest::newRow("status 2 keeps the status") << QByteArray("{\\\"status\\\":2,\\\"uids\\\":\\\"3\\\"}") << true
                                                   << 5 << std::vector<std::uint32_t>{3} << ok;
        // The empty part after the last comma counts as an id of 0, so "4,5," becomes 4, 5, 0.
        QTest::newRow("trailing comma") << QByteArray("{\\\"status\\\":1,\\\"uids\\\":\\\"4,5,\\\"}") << true << 1
                                        << std::vector<std::uint32_t>{4, 5, 0} << ok;
        // A wholly empty text gives no ids at all, unlike the empty part in the row above, which
        // gives a 0.
        QTest::newRow("no members") << QByteArray("{\\\"status\\\":1,\\\"uids\\\":\\\"\\\"}") << true << 1
                                    << std::vector<std::uint32_t>{} << ok;
        // Two messages tell the failures apart: this one for text that is not JSON, and the
        // "format failed" one in the rows below for JSON of the wrong shape. Both quote the data
        // as it reads after the outer parse, without the escapes.
        QTest::newRow("not json") << QByteArray("status=1") << false << 5 << std::vector<std::uint32_t>{}
                                  << "DEMO: Parse room status data failed, data: status=1";
        QTest::newRow("status text")
            << QByteArray("{\\\"status\\\":\\\"1\\\",\\\"uids\\\":\\\"1\\\"}") << false << 5
            << std::vector<std::uint32_t>{}
            << QString::fromUtf8("DEMO: Room status data format failed, data: {\"status\":\"1\",\"uids\":\"1\"}");
        QTest::newRow("uids array") << QByteArray("{\\\"status\\\":1,\\\"uids\\\":[1]}") << false << 5
                                    << std::vector<std::uint32_t>{}
                                    << "DEMO: Room status data format failed, data: {\"status\":1,\"uids\":[1]}";
        QTest::newRow("not an object") << QByteArray("[1]") << false << 5 << std::vector<std::uint32_t>{}
                                       << "DEMO: Room status data format failed, data: [1]";
        QTest::newRow("id beyond 32 bits") << QByteArray("{\\\"status\\\":1,\\\"uids\\\":\\\"1,4294967296\\\"}")
                                           << false << 5 << std::vector<std::uint32_t>{}
                                           << "DEMO: Room status data format failed, data: "
                                              "{\"status\":1,\"uids\":\"1,4294967296\"}";
        QTest::newRow("negative id") << QByteArray("{\\\"status\\\":1,\\\"uids\\\":\\\"-3\\\"}") << false << 5
                                     << std::vector<std::uint32_t>{}
                                     << "DEMO: Room status data format failed, data: {\"status\":1,\"uids\":\"-3\"}";
    }

    void getRoomInfo()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, result);
        QFETCH(int, status);
        QFETCH(std::vector<std::uint32_t>, uids);
        QFETCH(QString, message);

        // The row's data goes between quotes unchanged, which is why the rows have to escape their
        // own quotes.
        reply("getRoomInfo", "{\"statusCode\":0,\"success\":1,\"msg\":\"ok\",\"data\":\"" + data + "\"}");
        DemoRoomService service(baseUrl());
        DemoRoomStatus roomStatus;
        roomStatus.status = 5;
        std::string text;
        QCOMPARE(service.getRoomInfo(31, roomStatus, text), result);
        QCOMPARE(QString::fromStdString(text), message);
        QCOMPARE(roomStatus.status, status);
        // The failing rows expect an empty list here, so neither the list nor the status may be
        // partly filled when the data is rejected.
        QCOMPARE(roomStatus.uids, uids);
        QCOMPARE(lastBody(), QByteArray("{\"roomid\":31}"));
    }

    // The outer refusal is decided first: "{}" would fail the status format as well, yet the
    // message reports statusCode 2.
    void getRoomInfoRefused()
    {
        reply("getRoomInfo", "{\"statusCode\":2,\"success\":0,\"msg\":\"closed\",\"data\":\"{}\"}");
        DemoRoomService service(baseUrl());
        DemoRoomStatus roomStatus;
        std::string text;
        QVERIFY(!service.getRoomInfo(1, roomStatus, text));
        QCOMPARE(text, std::string("DEMO: Get room status failed, statusCode: 2, succees: 0, msg: closed"));
    }

    void sendMessageJoinsTheIds_data()
    {
        QTest::addColumn<std::vector<std::uint32_t>>("ids");
        QTest::addColumn<QByteArray>("dstUid");
        QTest::newRow("three") << std::vector<std::uint32_t>{7, 8, 9} << QByteArray("7,8,9");
        QTest::newRow("one") << std::vector<std::uint32_t>{42} << QByteArray("42");
        // An empty list is still sent and still succeeds, with dst_uid present as an empty string.
        QTest::newRow("none") << std::vector<std::uint32_t>{} << QByteArray("");
        // The top 32-bit value shows that ids are printed as unsigned; joined with 0 it reads
        // "4294967295,0", with no space and no trailing comma.
        QTest::newRow("large") << std::vector<std::uint32_t>{4294967295u, 0} << QByteArray("4294967295,0");
    }

    void sendMessageJoinsTheIds()
    {
        QFETCH(std::vector<std::uint32_t>, ids);
        QFETCH(QByteArray, dstUid);
        reply("sendMessage", "{\"statusCode\":0,\"success\":1,\"msg\":\"sent\"}");
        DemoRoomService service(baseUrl());
        std::string text;
        QVERIFY(service.sendMessage(11, ids, "hi", text));
        QCOMPARE(text, std::string("DEMO: Send message succeed"));
        QCOMPARE(lastBody(), "{\"roomid\":11,\"dst_uid\":\"" + dstUid + "\",\"content\":\"hi\"}");
    }

    // Success means exactly 1 and not merely non-zero: a 2 with statusCode 0 counts as a refusal.
    void sendMessageRefused()
    {
        reply("sendMessage", "{\"statusCode\":0,\"success\":2,\"msg\":\"muted\"}");
        DemoRoomService service(baseUrl());
        std::string text;
        QVERIFY(!service.sendMessage(11, {1}, "hi", text));
        QCOMPARE(text, std::string("DEMO: Send message failed, statusCode: 0, succees: 2, msg: muted"));
    }

    // The rows break the shape shared by the answers: one JSON object, with nothing after it,
    // holding an integer statusCode, an integer success and a text msg. A number in quotes, a
    // fraction or a null is not converted. The "deep nesting" row is well-formed and fails on its
    // 5000 nested arrays.
    void commonReplyParse_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("not json") << QByteArray("<html>busy</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[{\"statusCode\":0,\"success\":1,\"msg\":\"\"}]");
        QTest::newRow("statusCode text") << QByteArray("{\"statusCode\":\"0\",\"success\":1,\"msg\":\"\"}");
        QTest::newRow("success float") << QByteArray("{\"statusCode\":0,\"success\":1.5,\"msg\":\"\"}");
        QTest::newRow("success missing") << QByteArray("{\"statusCode\":0,\"msg\":\"\"}");
        QTest::newRow("msg number") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":0}");
        QTest::newRow("msg null") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":null}");
        QTest::newRow("trailing garbage") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"\"} x");
        QTest::newRow("bad utf-8") << QByteArray("{\"statusCode\":0,\"success\":1,\"msg\":\"\xff\"}");
        QTest::newRow("deep nesting") << "{\"statusCode\":0,\"success\":1,\"msg\":\"\",\"data\":" + QByteArray(5000, '[')
                                             + QByteArray(5000, ']') + "}";
    }

    void commonReplyParse()
    {
        QFETCH(QByteArray, answer);
        // destroyRoom stands in for the operations here, since it needs nothing from the answer
        // beyond the shared members.
        reply("destroyRoom", answer);
        DemoRoomService service(baseUrl());
        std::string text;
        QVERIFY(!service.destroyRoom(1, text));
        const std::string expected = "DEMO: parse http response failed, http response: " + str(answer);
        // The message quotes the raw answer and is then cut to the limit. For the short rows
        // substr() changes nothing, while the deep nesting row, with over 10000 bytes, is really
        // cut.
        QCOMPARE(text, expected.substr(0, DemoRoomService::kMaxMessageLength));
    }

    // The HTTP status does not show in the result: a 404 reaches the parser like a 200 would, and
    // it is the body "not found" that fails.
    void nonJsonStatusIsAParseFailure()
    {
        reply("connectRoom", "not found", 404);
        DemoRoomService service(baseUrl());
        std::string param;
        std::string text;
        QVERIFY(!service.connectRoom(1, 1, "", param, text));
        QCOMPARE(text, std::string("DEMO: parse http response failed, http response: not found"));
    }

    void messageIsCutAt4095Characters()
    {
        const QByteArray longMsg(5000, 'm');
        reply("sendMessage", "{\"statusCode\":1,\"success\":0,\"msg\":\"" + longMsg + "\"}");
        DemoRoomService service(baseUrl());
        std::string text;
        QVERIFY(!service.sendMessage(1, {1}, "", text));
        QCOMPARE(text.size(), std::size_t(4095));
        const std::string lead = "DEMO: Send message failed, statusCode: 1, succees: 0, msg: ";
        // The cut applies to the finished message and not to the msg member. The lead is 59
        // characters long, so 4095 - 59 = 4036 of the 5000 letters remain.
        QCOMPARE(text, lead + std::string(4095 - lead.size(), 'm'));
    }

    void transportFailures()
    {
        std::string text;
        std::string param;
        {
            // Nothing listens on this port, so the connection is refused; 7 is libcurl's "could
            // not connect".
            DemoRoomService closed("http://127.0.0.1:" + std::to_string(HttpServer::closedPort()));
            QVERIFY(!closed.connectRoom(1, 1, "", param, text));
            QCOMPARE(text, std::string("DEMO: do http post failed, curl code: 7"));
        }
        {
            // Only http and https are spoken.
            DemoRoomService file("file:///etc");
            // 1 is libcurl's "unsupported protocol", so the request ends before any file is
            // touched.
            QVERIFY(!file.destroyRoom(1, text));
            QCOMPARE(text, std::string("DEMO: do http post failed, curl code: 1"));
        }
        {
            // Without a base there is no host to build a URL from, and libcurl answers 3, a
            // malformed URL.
            DemoRoomService noBase;
            DemoRoomStatus roomStatus;
            QVERIFY(!noBase.getRoomInfo(1, roomStatus, text));
            QCOMPARE(text, std::string("DEMO: do http post failed, curl code: 3"));
        }
    }

    void oversizedAnswerIsRefused()
    {
        HttpScript big;
        big.generatedSize = 64 * 1024;
        m_server.setReply("/room/sendMessage", big);
        DemoRoomService service(baseUrl());
        service.setMaxResponseBytes(16 * 1024);
        std::string response = "untouched";
        // The body is four times the limit: 65536 bytes against 16384. 23 is libcurl's write
        // error, and the bytes that did arrive are not handed out, so the caller's string keeps
        // its value.
        QCOMPARE(service.doHttpPost("sendMessage", "{}", response), 23);
        QCOMPARE(response, std::string("untouched"));
    }

    void silentPeerTimesOut()
    {
        HttpScript stall = HttpScript::text(200, "{\"statusCode\":0,\"success\":1,\"msg\":\"\"}");
        // The server falls silent four bytes into the body, so the call can end only through the
        // 300 ms limit set below; 28 is libcurl's timeout code.
        stall.stallAfter = 4;
        m_server.setReply("/room/destroyRoom", stall);
        DemoRoomService service(baseUrl());
        service.setTransferTimeoutMs(300);
        std::string text;
        QVERIFY(!service.destroyRoom(1, text));
        QCOMPARE(text, std::string("DEMO: do http post failed, curl code: 28"));
    }

    void doHttpPostHandsBackTheBodyOnly()
    {
        HttpScript script = HttpScript::text(200, "raw answer");
        // An extra header makes it visible if header lines were collected along with the body.
        script.headers << "X-Demo: yes";
        m_server.setReply("/room/any/path", script);
        DemoRoomService service(baseUrl());
        std::string response;
        QCOMPARE(service.doHttpPost("any/path", "payload", response), 0);
        QCOMPARE(response, std::string("raw answer"));
        QCOMPARE(lastBody(), QByteArray("payload"));
        // Nothing collected is carried into the next transfer.
        reply("any/path", "second");
        // The same string is passed in again on purpose: its old content has to be replaced, as
        // appending would give "raw answersecond".
        QCOMPARE(service.doHttpPost("any/path", "", response), 0);
        QCOMPARE(response, std::string("second"));
    }
    // Creates a key and certificate with the openssl tool, serves them with s_server and posts to
    // that port. The tool has to be on the PATH and know -addext.
    void tlsPeerIsVerified()
    {
        // A TLS peer with a self-signed certificate for 127.0.0.1 must be refused.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess make;
        make.start(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                    QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);

        const quint16 port = HttpServer::closedPort();
        QProcess tlsServer;
        // Passes the error output of s_server on to the test's own, where a failed start can be
        // read.
        tlsServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tlsServer.start(QStringLiteral("openssl"),
                        {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-www"),
                         QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                         QStringLiteral("-cert"), cert, QStringLiteral("-key"), key});
        QVERIFY(tlsServer.waitForStarted(5000));
        bool listening = false;
        // waitForStarted() reports a running process, not an open port, so the port is probed
        // until it accepts. The loop is bounded at about 200 * (50 + 20) ms = 14 s.
        for (int i = 0; i < 200 && !listening; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            listening = probe.waitForConnected(50);
            if (!listening)
                QTest::qWait(20);
        }
        QVERIFY(listening);

        DemoRoomService service("https://127.0.0.1:" + std::to_string(port));
        std::string text;
        QVERIFY(!service.destroyRoom(1, text));
        // 60: the peer's certificate failed verification (not a broken handshake).
        QCOMPARE(text, std::string("DEMO: do http post failed, curl code: 60"));

        // s_server runs until it is killed. If a check above returns early, the QProcess
        // destructor ends it instead, and still before the folder with its key goes, because dir
        // was declared first.
        tlsServer.kill();
        QVERIFY(tlsServer.waitForFinished(5000));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// it; without that its meta-object would be undefined at link time.
VX_TEST_CORE_MAIN(TstDemoRoomService)
#include "tst_demoroomservice.moc"
