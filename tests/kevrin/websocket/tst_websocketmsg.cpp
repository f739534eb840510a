/*
 * Pins the exact bytes of the messages that the client sends. The bodies are built while the table
 * is filled, and the test function then compares them with literal text, so a change in key order,
 * indentation or the final newline shows up as a failure.
 */
#include "testenvironment.h"

#include "kevrin/websocket/websocketmsg.h"

#include <QtTest>

using namespace VX;

class TstWebSocketMsg : public QObject {
    Q_OBJECT

private slots:
    void clientBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("100 sign-in")
            << WebSocketMsg::loginBody(QStringLiteral("tok-abc"), 5)
            << QByteArray("{\n"
                          "    \"client_type\": 10,\n"
                          "    \"reconnect\": 2,\n"
                          "    \"token\": \"tok-abc\",\n"
                          "    \"uid\": 5\n"
                          "}\n");
        // The quote inside the token must come out escaped, and the uid must stay unsigned:
        // 4294967295, not -1.
        QTest::newRow("100 sign-in, largest uid, quoted token")
            << WebSocketMsg::loginBody(QStringLiteral("a\"b"), 4294967295u)
            << QByteArray("{\n"
                          "    \"client_type\": 10,\n"
                          "    \"reconnect\": 2,\n"
                          "    \"token\": \"a\\\"b\",\n"
                          "    \"uid\": 4294967295\n"
                          "}\n");
        QTest::newRow("102 token refresh")
            << WebSocketMsg::keepAliveBody(QStringLiteral("t1"))
            << QByteArray("{\n    \"token\": \"t1\"\n}\n");
        QTest::newRow("103 sign-off")
            << WebSocketMsg::logoutBody(5) << QByteArray("{\n    \"uid\": 5\n}\n");
        QTest::newRow("105 in class")
            << WebSocketMsg::userStatusBody(3) << QByteArray("{\n    \"status\": 3\n}\n");
        QTest::newRow("105 left class")
            << WebSocketMsg::userStatusBody(2) << QByteArray("{\n    \"status\": 2\n}\n");
        // The arguments are uid 7, channel 3 and sequence 12. Channel and sequence form a JSON
        // text of their own, stored as a string in msgdata, so its quotes and line breaks appear
        // escaped in the outer body.
        QTest::newRow("10 acknowledgement")
            << WebSocketMsg::ackBody(7, 3, 12)
            << QByteArray("{\n"
                          "    \"msgdata\": \"{\\n    \\\"channel\\\": 3,\\n    \\\"seq\\\": 12\\n}\\n\",\n"
                          "    \"msgid\": 10,\n"
                          "    \"uid\": 7\n"
                          "}\n");
        // Unlike the other bodies, the heartbeat is compact, with no spaces and no final newline.
        QTest::newRow("heartbeat 3") << WebSocketMsg::heartbeatText(3) << QByteArray("{\"status\":3}");
        QTest::newRow("heartbeat 0") << WebSocketMsg::heartbeatText(0) << QByteArray("{\"status\":0}");
    }

    void clientBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QCOMPARE(body, expected);
        // A terminator counted into the length would show up here.
        QVERIFY(!body.contains('\0'));
    }

    void signInBodyHasSixLines()
    {
        const QByteArray body = WebSocketMsg::loginBody(QStringLiteral("x"), 5);
        // Two brace lines and four fields, each ended by a newline.
        QCOMPARE(body.count('\n'), 6);
        QVERIFY(body.endsWith("}\n"));
    }
};

VX_TEST_CORE_MAIN(TstWebSocketMsg)
#include "tst_websocketmsg.moc"
