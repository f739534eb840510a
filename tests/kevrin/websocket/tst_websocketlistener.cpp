/*
 * Exercises the push listener in two ways: its callbacks are called directly, with no connection,
 * and a fake peer on the local machine serves for real connects. SignalLog turns the listener's
 * signals into text entries through queued connections, so the tests wait with QTRY macros until
 * the event loop has delivered them. The state, in contrast, is read straight from the listener
 * after a call. A listener that still holds a channel refuses another Connect(), which shapes the
 * order of steps in the connection tests.
 */
#include "testenvironment.h"

#include "fakepushpeer.h"

#include "kevrin/websocket/listener/websocketlistener.h"

#include <QtTest>

#include <cstring>
#include <thread>

using VX::WebSocketListener;
using VX::Test::FakePushPeer;

// Collects the listener's signals on the test thread, whatever thread emitted them.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // Queued delivery runs the lambdas in the thread of this object, so the lists need no lock
    // even when a worker thread emits. The entries appear once the event loop runs, not when the
    // callback returns.
    explicit SignalLog(WebSocketListener* listener)
    {
        connect(listener, &WebSocketListener::connected, this,
                [this](uint r) { events << QStringLiteral("connected:%1").arg(r); }, Qt::QueuedConnection);
        connect(listener, &WebSocketListener::disconnected, this,
                [this]() { events << QStringLiteral("disconnected"); }, Qt::QueuedConnection);
        connect(listener, &WebSocketListener::reconnected, this,
                [this](uint c) { events << QStringLiteral("reconnected:%1").arg(c); }, Qt::QueuedConnection);
        connect(listener, &WebSocketListener::error, this,
                [this](uint c) { events << QStringLiteral("error:%1").arg(c); }, Qt::QueuedConnection);
        connect(listener, &WebSocketListener::messageReceived, this,
                [this](uint id, const QString& text) {
                    events << QStringLiteral("message:%1").arg(id);
                    texts << text;
                },
                Qt::QueuedConnection);
        connect(listener, &WebSocketListener::reconnectSucceed, this,
                [this]() { events << QStringLiteral("reconnectSucceed"); }, Qt::QueuedConnection);
        connect(listener, &WebSocketListener::reconnectFailed, this,
                [this]() { events << QStringLiteral("reconnectFailed"); }, Qt::QueuedConnection);
    }
    QStringList events;
    QStringList texts;
};

class TstWebSocketListener : public QObject {
    Q_OBJECT

private:
    // Calls the heartbeat callback with a caller-owned buffer. The reported length, not the
    // terminator, decides how much is read back, and the byte behind that length must be NUL.
    QString heartbeat(WebSocketListener& listener)
    {
        char buf[512];
        std::memset(buf, 0, sizeof(buf));
        unsigned short len = 0;
        listener.get_heartbeat(buf, int(sizeof(buf)), &len);
        if (buf[len] != '\0')
            return QStringLiteral("not terminated");
        return QString::fromLatin1(buf, len);
    }

private slots:
    void address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("host and port") << "push.example.com:9669" << "push.example.com" << "9669";
        QTest::newRow("trailing slash") << "push.example.com:9669/" << "push.example.com" << "9669";
        QTest::newRow("no colon") << "push.example.com" << "push.example.com" << "";
        // A colon in first place leaves no host in front of it, so the whole text is kept as host
        // and the port stays empty.
        QTest::newRow("colon first") << ":9669" << ":9669" << "";
        // The split is made at the last colon: "a:b:80" gives host "a:b" and port "80".
        QTest::newRow("last colon counts") << "a:b:80" << "a:b" << "80";
    }

    void address()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(QString, port);
        WebSocketListener listener(address);
        QCOMPARE(listener.host(), host);
        QCOMPARE(listener.port(), port);
    }

    // The status starts at 0, and each heartbeat is built from the value set last.
    void heartbeatCarriesTheStatus()
    {
        WebSocketListener listener(QStringLiteral("127.0.0.1:1"));
        QCOMPARE(heartbeat(listener), QStringLiteral("{\"status\":0}"));
        listener.setUserStatus(3);
        QCOMPARE(heartbeat(listener), QStringLiteral("{\"status\":3}"));
        listener.setUserStatus(2);
        QCOMPARE(heartbeat(listener), QStringLiteral("{\"status\":2}"));
    }

    // The listener is told 6 of the 8 bytes. It writes five characters and the terminator, so
    // buf[5] is NUL and buf[6] keeps its 'x'. The length starts at 99 to show that it is
    // overwritten with the number of characters, without the terminator.
    void heartbeatStaysInsideASmallBuffer()
    {
        WebSocketListener listener(QStringLiteral("127.0.0.1:1"));
        listener.setUserStatus(3);
        char buf[8];
        std::memset(buf, 'x', sizeof(buf));
        unsigned short len = 99;
        listener.get_heartbeat(buf, 6, &len);
        QCOMPARE(int(len), 5);
        QCOMPARE(QByteArray(buf, 5), QByteArray("{\"sta"));
        QCOMPARE(buf[5], '\0');
        QCOMPARE(buf[6], 'x');
    }

    void messageIsCutAtNul()
    {
        WebSocketListener listener(QStringLiteral("127.0.0.1:1"));
        SignalLog log(&listener);
        // The length passed below is 12: seven characters of JSON, the inner NUL and "tail",
        // without the literal's own terminator. The received text must be the first seven.
        const char body[] = "{\"a\":1}\0tail";
        std::thread worker([&]() {
            listener.on_message(118, body, sizeof(body) - 1);
            // A null body of length 0 still raises the signal, with empty text.
            listener.on_message(119, nullptr, 0);
            // A body without a NUL inside its length is cut at its length.
            listener.on_message(120, "abcdef", 3);
        });
        // The thread is joined before the checks, so the three signals are already queued and the
        // body is no longer being read.
        worker.join();
        QTRY_COMPARE(log.texts.size(), 3);
        QCOMPARE(log.events, QStringList({"message:118", "message:119", "message:120"}));
        QCOMPARE(log.texts, QStringList({"{\"a\":1}", "", "abc"}));
    }

    void errorFourClearsTheState_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("state");
        QTest::newRow("4") << 4 << int(WebSocketListener::Disconnected);
        QTest::newRow("1") << 1 << int(WebSocketListener::Connected);
        QTest::newRow("3") << 3 << int(WebSocketListener::Connected);
    }

    void errorFourClearsTheState()
    {
        QFETCH(int, code);
        QFETCH(int, state);
        WebSocketListener listener(QStringLiteral("127.0.0.1:1"));
        SignalLog log(&listener);
        // The callback alone moves the state to Connected, so no server is needed to test what an
        // error does to it.
        listener.on_connect(0);
        QCOMPARE(listener.state(), int(WebSocketListener::Connected));
        // The error signal is raised for each of the codes tried, but code 4 alone also sets the
        // state to Disconnected.
        listener.on_error(code);
        QCOMPARE(listener.state(), state);
        QTRY_COMPARE(log.events.size(), 2);
        QCOMPARE(log.events.last(), QStringLiteral("error:%1").arg(code));
        listener.on_disconnect();
        QVERIFY(listener.isDisconnected());
    }

    // Refused tokens are reported as -1: one of 512 bytes, a null pointer with a length, and a
    // negative length.
    void tokenLengthIsBounded()
    {
        WebSocketListener listener(QStringLiteral("127.0.0.1:1"));
        const QByteArray big(512, 'a');
        QCOMPARE(listener.setToken(big.constData(), big.size()), -1);
        QCOMPARE(listener.setToken(nullptr, 4), -1);
        QCOMPARE(listener.setToken("abc", -1), -1);
        // No channel: the library refuses even a good token.
        QCOMPARE(listener.setToken("abc", 3), -1);
    }

    void connectFailsWithoutServer()
    {
        // A port nobody listens on.
        FakePushPeer probe;
        // Listening first lets the system pick a free port. Closing it again leaves a port number
        // that very likely refuses connections.
        QVERIFY(probe.listen());
        const quint16 port = probe.port();
        probe.stopListening();
        WebSocketListener listener(QStringLiteral("127.0.0.1:%1").arg(port));
        QVERIFY(!listener.Connect());
        QCOMPARE(listener.state(), int(WebSocketListener::Disconnected));
        // Without a colon the port stays empty, and Connect() reports failure.
        WebSocketListener noPort(QStringLiteral("127.0.0.1"));
        QVERIFY(!noPort.Connect());
    }

    // Follows one listener through its whole life. The peer's connection count tells a new
    // connection from one that was kept, so it is checked after each step that should open one.
    void connectTalksToTheServer()
    {
        FakePushPeer peer;
        QVERIFY(peer.listen());
        WebSocketListener listener(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        SignalLog log(&listener);
        QVERIFY(listener.Connect());
        QTRY_VERIFY(log.events.contains(QStringLiteral("connected:0")));
        QCOMPARE(listener.state(), int(WebSocketListener::Connected));
        // The same three-byte token that is refused without a channel is accepted now.
        QCOMPARE(listener.setToken("tok", 3), 0);

        peer.sendFrame(118, 1, 0, QByteArray("{\"file\":{}}"));
        QTRY_VERIFY(log.events.contains(QStringLiteral("message:118")));
        QCOMPARE(log.texts.last(), QStringLiteral("{\"file\":{}}"));

        // A second start while the channel is held closes it and reports failure.
        QVERIFY(!listener.Connect());
        QCOMPARE(listener.state(), int(WebSocketListener::Disconnected));
        QTRY_COMPARE(peer.connectionCount(), 1);
        QTRY_VERIFY(!peer.isConnected());
        // The next start succeeds again.
        QVERIFY(listener.Connect());
        QTRY_COMPARE(peer.connectionCount(), 2);
        // The log keeps the entry of the first connect, so the second is recognised by the count
        // of 2.
        QTRY_COMPARE(log.events.count(QStringLiteral("connected:0")), 2);

        // A channel is still open here, so a plain reconnect() ends in reconnectFailed.
        // destroyAndReconncet() then succeeds and brings the third connection.
        listener.reconnect();
        QTRY_VERIFY(log.events.contains(QStringLiteral("reconnectFailed")));
        listener.destroyAndReconncet();
        QTRY_VERIFY(log.events.contains(QStringLiteral("reconnectSucceed")));
        QTRY_COMPARE(peer.connectionCount(), 3);
        listener.disconnect();
        QVERIFY(listener.isDisconnected());
        QTRY_VERIFY(!peer.isConnected());
    }

    void destructorClosesTheChannel()
    {
        FakePushPeer peer;
        QVERIFY(peer.listen());
        {
            WebSocketListener listener(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
            QVERIFY(listener.Connect());
            // Waiting for the connection first gives the later check its meaning: it then sees a
            // channel that was closed, not one that never opened.
            QTRY_VERIFY(peer.isConnected());
        }
        QTRY_VERIFY(!peer.isConnected());
        // The library is free again.
        WebSocketListener next(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        QVERIFY(next.Connect());
        next.disconnect();
    }
};

VX_TEST_CORE_MAIN(TstWebSocketListener)
#include "tst_websocketlistener.moc"
