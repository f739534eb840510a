// The local service's push peer, spoken to frame by frame over loopback:
// sign-in and reconnect by token, pushed messages kept per user until they
// are acknowledged, broken streams.

#include "testenvironment.h"

#include "localservice/push/pushserver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace LocalService::Push;

namespace {

constexpr quint32 kUid = 3000000001u;
const QString kToken = QStringLiteral("issued-token-0123456789abcdef");
// A later sign-in of the same user.
const QString kLaterToken = QStringLiteral("issued-later-0123456789abcdef");

// The library's reconnect body: u32 uid, then the token as u16 length and bytes.
QByteArray reconnectBody(quint32 uid, const QByteArray& token)
{
    return u32(uid) + u16(quint16(token.size())) + token;
}

// One raw connection to the peer.
class Peer {
public:
    explicit Peer(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }

    // Takes no more than `bytes` off the wire until read: a member that stops reading.
    void stopReading(qint64 bytes) { m_socket.setReadBufferSize(bytes); }

    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    void signIn(quint32 uid, const QString& token)
    {
        const QJsonObject body{{QStringLiteral("client_type"), 10},
                               {QStringLiteral("reconnect"), 2},
                               {QStringLiteral("token"), token},
                               {QStringLiteral("uid"), double(uid)}};
        send(encode(Login, NoticeChannel, 0, 0, QJsonDocument(body).toJson()));
    }

    // Waits for the next frame of the id; false when none came. The peer runs on
    // this thread, so the wait turns the event loop.
    bool next(quint16 msgid, Frame* out, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            m_buffer += m_socket.readAll();
            takeFrames(m_buffer, &m_frames);
            for (int i = 0; i < m_frames.size(); ++i) {
                if (m_frames[i].msgid == msgid) {
                    *out = m_frames.takeAt(i);
                    return true;
                }
            }
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Frames are handled in order: once a heartbeat is answered, all before it were handled.
    bool settled()
    {
        send(encode(Heartbeat, NoticeChannel, 0, 0, QByteArray()));
        Frame answer;
        return next(HeartbeatAnswer, &answer);
    }

    bool closedByPeer(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<Frame> m_frames;
};

} // namespace

class TstPushServer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PushServer> m_server;
    QStringList m_log;
    QList<QPair<quint32, QByteArray>> m_ended;

    // A server that notes the sign-ins it ends (m_ended) and, as the service does, refuses
    // their tokens afterwards.
    bool serveEndingSignIns()
    {
        auto revoked = std::make_shared<QSet<QByteArray>>();
        m_server = std::make_unique<PushServer>([revoked](const QString& token) {
            const QByteArray hash = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
            return (token == kToken || token == kLaterToken) && !revoked->contains(hash) ? kUid : 0u;
        });
        connect(m_server.get(), &PushServer::logLine, this, [this](const QString& line) { m_log << line; });
        m_ended.clear();
        m_server->setTokenEnded([this, revoked](quint32 uid, const QByteArray& hash) {
            m_ended.append({uid, hash});
            revoked->insert(hash);
        });
        return m_server->listen(QStringLiteral("127.0.0.1"), 0);
    }

private slots:
    void init()
    {
        m_log.clear();
        m_server = std::make_unique<PushServer>(
            [](const QString& token) { return token == kToken || token == kLaterToken ? kUid : 0u; });
        connect(m_server.get(), &PushServer::logLine, this, [this](const QString& line) { m_log << line; });
        QVERIFY(m_server->listen(QStringLiteral("127.0.0.1"), 0));
    }

    void cleanup() { m_server.reset(); }

    void signInTakesOnlyIssuedTokens_data()
    {
        QTest::addColumn<quint32>("uid");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("issued") << kUid << kToken << true;
        QTest::newRow("unknown token") << kUid << QStringLiteral("made-up") << false;
        QTest::newRow("someone else's token") << 20001u << kToken << false;
        QTest::newRow("no token") << kUid << QString() << false;
    }

    void signInTakesOnlyIssuedTokens()
    {
        QFETCH(quint32, uid);
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        Peer peer(m_server->port());
        peer.send(encode(Hello, NoticeChannel, 0, 0, u32(1) + u32(0)));
        Frame frame;
        QVERIFY(peer.next(HelloAnswer, &frame));
        QCOMPARE(frame.body, u32(0));
        peer.signIn(uid, token);
        if (!accepted) {
            QVERIFY(peer.next(CloseNotice, &frame));
            QTRY_COMPARE(m_log.filter(QStringLiteral("push sign-in refused")).size(), 1);
            QVERIFY(!m_log.join(QLatin1Char('\n')).contains(kToken));
            QVERIFY(!m_server->pushTo(kUid, 111, "{}"));
            return;
        }
        QVERIFY(peer.next(LoginAnswer, &frame));
        QCOMPARE(frame.uid, kUid);
        // The library takes the start number off the end; the rest is the job layer's JSON.
        QVERIFY(frame.body.size() > 4);
        const quint32 start = qFromBigEndian<quint32>(frame.body.constData() + frame.body.size() - 4);
        const QJsonObject json = QJsonDocument::fromJson(frame.body.left(frame.body.size() - 4)).object();
        QCOMPARE(json.value(QLatin1String("code")).toInt(-1), 0);
        QCOMPARE(json.value(QLatin1String("start_seq")).toInt(), int(start));
        QCOMPARE(json.value(QLatin1String("reconnect")).toInt(-1), 0);
        QCOMPARE(m_server->signedInCount(), 1);
    }

    void pushedMessagesWaitForTheirAcknowledgement()
    {
        auto first = std::make_unique<Peer>(m_server->port());
        first->signIn(kUid, kToken);
        Frame frame;
        QVERIFY(first->next(LoginAnswer, &frame));
        QVERIFY(m_server->pushTo(kUid, 111, "{\"course\":1}"));
        QVERIFY(m_server->pushTo(kUid, 112, "{\"course\":2}"));
        QVERIFY(!m_server->pushTo(20001, 111, "{}"));
        Frame one;
        Frame two;
        QVERIFY(first->next(111, &one));
        QVERIFY(first->next(112, &two));
        QCOMPARE(one.channel, quint16(ReliableChannel));
        QCOMPARE(two.seq, one.seq + 1);
        // The first is acknowledged (the library's form), then the connection is lost.
        first->send(encode(Ack, ReliableChannel, kUid, one.seq, u32(one.seq) + u16(ReliableChannel)));
        QVERIFY(first->settled());
        first.reset();
        QTRY_COMPARE(m_server->signedInCount(), 0);

        // A reconnect with the token resumes at the one not acknowledged and sends it again.
        Peer second(m_server->port());
        second.send(encode(Reconnect, NoticeChannel, kUid, 0, reconnectBody(kUid, kToken.toLatin1())));
        QVERIFY(second.next(ReconnectAnswer, &frame));
        QCOMPARE(frame.body, u32(0) + u32(two.seq));
        QVERIFY(second.next(112, &frame));
        QCOMPARE(frame.seq, two.seq);
        QCOMPARE(frame.body, two.body);
        QVERIFY(!second.next(111, &frame, 200));
        // The same run kept the session: no fresh start is asked for.
        QVERIFY(!second.next(LoginAnswer, &frame, 200));
        // The job layer's form of the acknowledgement counts as well.
        const QByteArray header = QJsonDocument(QJsonObject{{QStringLiteral("channel"), 2},
                                                            {QStringLiteral("seq"), double(two.seq)}})
                                      .toJson();
        second.send(encode(Ack, ReliableChannel, kUid, 0,
                           QJsonDocument(QJsonObject{{QStringLiteral("msgid"), 10},
                                                     {QStringLiteral("msgdata"), QString::fromUtf8(header)},
                                                     {QStringLiteral("uid"), double(kUid)}})
                               .toJson()));
        QVERIFY(second.settled());
        Peer third(m_server->port());
        third.signIn(kUid, kToken);
        QVERIFY(third.next(LoginAnswer, &frame));
        QCOMPARE(qFromBigEndian<quint32>(frame.body.constData() + frame.body.size() - 4), two.seq + 1);
        QVERIFY(!third.next(112, &frame, 200));

        // Signed off: nothing more goes to that session.
        third.send(encode(SignOff, NoticeChannel, 0, 0, "{\"uid\":3000000001}"));
        second.send(encode(SignOff, NoticeChannel, 0, 0, "{\"uid\":3000000001}"));
        QTRY_COMPARE(m_server->signedInCount(), 0);
        QVERIFY(!m_server->pushTo(kUid, 113, "{}"));
    }

    void reconnectAfterARestartAsksForAFreshStart()
    {
        // This run has no session of the uid (a token kept from before a restart): the reconnect
        // is answered, then a sign-in answer asks the client to start afresh.
        Peer peer(m_server->port());
        peer.send(encode(Reconnect, NoticeChannel, kUid, 0, reconnectBody(kUid, kToken.toLatin1())));
        Frame frame;
        QVERIFY(peer.next(ReconnectAnswer, &frame));
        QCOMPARE(frame.body, u32(0) + u32(1));
        QVERIFY(peer.next(LoginAnswer, &frame));
        QCOMPARE(frame.uid, kUid);
        QCOMPARE(qFromBigEndian<quint32>(frame.body.constData() + frame.body.size() - 4), 1u);
        const QJsonObject json = QJsonDocument::fromJson(frame.body.left(frame.body.size() - 4)).object();
        QCOMPARE(json.value(QLatin1String("reconnect")).toInt(-1), 1);
        QCOMPARE(json.value(QLatin1String("start_seq")).toInt(-1), 0);
        QVERIFY(m_log.contains(QStringLiteral("push session of uid %1 resumed after a restart").arg(kUid)));

        // Messages pushed after it flow as usual; a later reconnect is not asked again.
        QVERIFY(m_server->pushTo(kUid, 111, "{}"));
        QVERIFY(peer.next(111, &frame));
        Peer again(m_server->port());
        again.send(encode(Reconnect, NoticeChannel, kUid, 0, reconnectBody(kUid, kToken.toLatin1())));
        QVERIFY(again.next(ReconnectAnswer, &frame));
        QVERIFY(!again.next(LoginAnswer, &frame, 200));
    }

    void reconnectWithoutItsOwnTokenIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray token = kToken.toLatin1();
        QTest::newRow("foreign token") << reconnectBody(kUid, "made-up");
        QTest::newRow("someone else's uid") << reconnectBody(20001u, token);
        QTest::newRow("token without its length") << u32(kUid) + token;
        QTest::newRow("length beyond the bytes") << u32(kUid) + u16(quint16(token.size() + 1)) + token;
        QTest::newRow("bytes beyond the length") << u32(kUid) + u16(quint16(token.size() - 1)) + token;
        QTest::newRow("uid only") << u32(kUid);
        QTest::newRow("empty") << QByteArray();
    }

    void reconnectWithoutItsOwnTokenIsRefused()
    {
        QFETCH(QByteArray, body);
        Peer peer(m_server->port());
        peer.send(encode(Reconnect, NoticeChannel, kUid, 0, body));
        Frame frame;
        QVERIFY(peer.next(CloseNotice, &frame));
        QVERIFY(!peer.next(ReconnectAnswer, &frame, 200));
        QCOMPARE(m_server->signedInCount(), 0);
    }

    void memberThatStopsReadingIsDropped()
    {
        Peer peer(m_server->port());
        peer.signIn(kUid, kToken);
        Frame frame;
        QVERIFY(peer.next(LoginAnswer, &frame));
        peer.stopReading(1024);
        const QByteArray body(64 * 1024, 'x');
        int pushed = 0;
        while (pushed < 2000 && m_server->pushTo(kUid, 111, body)) {
            ++pushed;
            QCoreApplication::processEvents();
        }
        // Far more than the kernel and the limit hold went out before the session was let go.
        QVERIFY2(pushed < 2000, qPrintable(QString::number(pushed)));
        QVERIFY(pushed * body.size() > PushServer::kMaxWaitingBytes);
        QCOMPARE(m_server->signedInCount(), 0);
        QVERIFY(m_log.contains(QStringLiteral("push connection of uid %1 does not read, dropped").arg(kUid)));
    }

    // A second session of the user: with the same token it is the same sign-in and both stay;
    // with another token the earlier session is told (150, a plain notice) and ends.
    void laterSignInEndsTheEarlierOne_data()
    {
        QTest::addColumn<QString>("laterToken");
        QTest::addColumn<bool>("earlierEnded");
        QTest::newRow("same sign-in") << kToken << false;
        QTest::newRow("signed in elsewhere") << kLaterToken << true;
    }

    void laterSignInEndsTheEarlierOne()
    {
        QFETCH(QString, laterToken);
        QFETCH(bool, earlierEnded);
        Peer earlier(m_server->port());
        earlier.signIn(kUid, kToken);
        Frame frame;
        QVERIFY(earlier.next(LoginAnswer, &frame));
        Peer later(m_server->port());
        later.signIn(kUid, laterToken);
        QVERIFY(later.next(LoginAnswer, &frame));
        QVERIFY(earlier.settled());

        Frame told;
        QCOMPARE(earlier.next(PushServer::kSignedInElsewhere, &told, earlierEnded ? 5000 : 200), earlierEnded);
        QCOMPARE(m_server->signedInCount(), earlierEnded ? 1 : 2);
        if (earlierEnded) {
            QCOMPARE(told.channel, quint16(NoticeChannel));
            QCOMPARE(told.uid, kUid);
        }
        QVERIFY(!later.next(PushServer::kSignedInElsewhere, &frame, 200));
        // Pushed messages reach the sessions still signed in only.
        QVERIFY(m_server->pushTo(kUid, 111, "{}"));
        QVERIFY(later.next(111, &frame));
        QCOMPARE(earlier.next(111, &frame, earlierEnded ? 200 : 5000), !earlierEnded);

        // The notice is kept nowhere: a sign-in afterwards with the later token is not told.
        Peer again(m_server->port());
        again.signIn(kUid, laterToken);
        QVERIFY(again.next(LoginAnswer, &frame));
        QVERIFY(!again.next(PushServer::kSignedInElsewhere, &frame, 200));
        // Nor does the earlier sign-in come back by a reconnect once replaced.
        Peer back(m_server->port());
        back.send(encode(Reconnect, NoticeChannel, kUid, 0, reconnectBody(kUid, kToken.toLatin1())));
        if (earlierEnded) {
            QVERIFY(back.next(PushServer::kSignedInElsewhere, &frame));
            QVERIFY(!back.next(ReconnectAnswer, &frame, 200));
        } else {
            QVERIFY(back.next(ReconnectAnswer, &frame));
        }
        QCOMPARE(m_server->signedInCount(), earlierEnded ? 2 : 4);
    }

    // The sign-in another one replaced is handed to the service, whether its channel is up or
    // down at the time; once the service no longer takes its token, it coming back is told
    // why (150) rather than closed.
    void replacedSignInIsHandedOver_data()
    {
        QTest::addColumn<QString>("laterToken");
        QTest::addColumn<bool>("earlierStaysConnected");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("channel up") << kLaterToken << true << true;
        QTest::newRow("channel down") << kLaterToken << false << true;
        QTest::newRow("same sign-in") << kToken << true << false;
    }

    void replacedSignInIsHandedOver()
    {
        QFETCH(QString, laterToken);
        QFETCH(bool, earlierStaysConnected);
        QFETCH(bool, replaced);
        QVERIFY(serveEndingSignIns());
        const QList<QPair<quint32, QByteArray>>& ended = m_ended;

        Frame frame;
        auto earlier = std::make_unique<Peer>(m_server->port());
        earlier->signIn(kUid, kToken);
        QVERIFY(earlier->next(LoginAnswer, &frame));
        if (!earlierStaysConnected) {
            earlier.reset();
            QTRY_COMPARE(m_server->signedInCount(), 0);
        }
        Peer later(m_server->port());
        later.signIn(kUid, laterToken);
        QVERIFY(later.next(LoginAnswer, &frame));
        QVERIFY(later.settled());
        const QByteArray earlierHash = QCryptographicHash::hash(kToken.toUtf8(), QCryptographicHash::Sha256);
        if (!replaced) {
            QVERIFY(ended.isEmpty());
            return;
        }
        QVERIFY(!ended.isEmpty());
        for (const auto& one : qAsConst(ended))
            QCOMPARE(one, qMakePair(kUid, earlierHash));
        if (earlierStaysConnected)
            QVERIFY(earlier->next(PushServer::kSignedInElsewhere, &frame));

        // The earlier sign-in tries again from scratch: told, not signed in.
        Peer back(m_server->port());
        back.signIn(kUid, kToken);
        QVERIFY(back.next(PushServer::kSignedInElsewhere, &frame));
        QCOMPARE(frame.uid, kUid);
        QVERIFY(!back.next(LoginAnswer, &frame, 200));
        QVERIFY(!back.next(CloseNotice, &frame, 200));
        QCOMPARE(m_server->signedInCount(), 1);
        // The later one stays signed in and gets what is pushed.
        QVERIFY(m_server->pushTo(kUid, 111, "{}"));
        QVERIFY(later.next(111, &frame));
    }

    // Every session of the user is told and ended, others stay.
    void endSessionsOfTellsEverySession()
    {
        Peer one(m_server->port());
        Peer two(m_server->port());
        one.signIn(kUid, kToken);
        two.signIn(kUid, kToken);
        Frame frame;
        QVERIFY(one.next(LoginAnswer, &frame));
        QVERIFY(two.next(LoginAnswer, &frame));
        QCOMPARE(m_server->endSessionsOf(kUid), 2);
        QVERIFY(one.next(PushServer::kSignedInElsewhere, &frame));
        QVERIFY(two.next(PushServer::kSignedInElsewhere, &frame));
        QCOMPARE(m_server->signedInCount(), 0);
        QVERIFY(!m_server->pushTo(kUid, 111, "{}"));
        QCOMPARE(m_server->endSessionsOf(kUid), 0);
    }

    // A sign-off ends the sign-in of the session it comes on, whatever its body names: the
    // service is handed that token, its other sessions end without a notice, and it is refused
    // afterwards. A session that is not signed in ends nothing.
    void signOffEndsItsOwnSignIn()
    {
        QVERIFY(serveEndingSignIns());
        const QList<QPair<quint32, QByteArray>>& ended = m_ended;
        const QByteArray signOffBody = "{\"uid\":" + QByteArray::number(kUid) + "}";

        Frame frame;
        Peer one(m_server->port());
        Peer two(m_server->port());
        one.signIn(kUid, kToken);
        two.signIn(kUid, kToken);
        QVERIFY(one.next(LoginAnswer, &frame));
        QVERIFY(two.next(LoginAnswer, &frame));

        // Not signed in: the sign-off of another's uid ends nothing.
        Peer stranger(m_server->port());
        stranger.send(encode(SignOff, NoticeChannel, kUid, 0, signOffBody));
        QVERIFY(stranger.settled());
        QVERIFY(ended.isEmpty());
        QCOMPARE(m_server->signedInCount(), 2);

        // The signed-in session signs off, naming another uid: its own sign-in ends.
        one.send(encode(SignOff, NoticeChannel, 0, 0, "{\"uid\":20001}"));
        QVERIFY(one.settled());
        const QByteArray hash = QCryptographicHash::hash(kToken.toUtf8(), QCryptographicHash::Sha256);
        QCOMPARE(ended, (QList<QPair<quint32, QByteArray>>{{kUid, hash}}));
        QCOMPARE(m_server->signedInCount(), 0);
        QVERIFY(!m_server->pushTo(kUid, 111, "{}"));
        QVERIFY(!two.next(PushServer::kSignedInElsewhere, &frame, 200));
        QVERIFY(m_log.contains(QStringLiteral("push sign-off of uid %1").arg(kUid)));

        // The signed-off token coming back is refused like any token the service does not hold.
        Peer back(m_server->port());
        back.signIn(kUid, kToken);
        QVERIFY(back.next(CloseNotice, &frame));
        QVERIFY(!back.next(LoginAnswer, &frame, 200));
        // A new sign-in works, and ends nothing more.
        Peer again(m_server->port());
        again.signIn(kUid, kLaterToken);
        QVERIFY(again.next(LoginAnswer, &frame));
        QVERIFY(again.settled());
        QCOMPARE(ended.size(), 1);
        QVERIFY(m_server->pushTo(kUid, 111, "{}"));
        QVERIFY(again.next(111, &frame));
    }

    // Connections that never sign in hold no place: each is let go after the wait, and with
    // every place taken a new one takes the place of the oldest of them, so a member still gets
    // in; a member signed in is never the one let go.
    void silentConnectionsHoldNoPlace()
    {
        constexpr int kPlaces = 32;
        m_server->maxConnections = kPlaces;
        m_server->signInWaitMs = VX::Test::scaledTimeout(3000);
        Peer member(m_server->port());
        member.signIn(kUid, kToken);
        Frame frame;
        QVERIFY(member.next(LoginAnswer, &frame));
        // Every other place taken by a connection that says nothing, and as many again.
        std::vector<std::unique_ptr<Peer>> silent;
        for (int i = 0; i < 2 * kPlaces; ++i) {
            silent.push_back(std::make_unique<Peer>(m_server->port()));
            QTest::qWait(5); // taken in by the server in this order
        }
        Peer late(m_server->port());
        late.signIn(kUid, kToken);
        QVERIFY(late.next(LoginAnswer, &frame));
        // The oldest silent ones made room; the newest hold theirs until the wait is over.
        for (int i = 0; i <= kPlaces; ++i)
            QVERIFY2(silent[size_t(i)]->closedByPeer(1000), qPrintable(QString::number(i)));
        QVERIFY(!silent.back()->closedByPeer(0));
        QVERIFY(silent.back()->closedByPeer(VX::Test::scaledTimeout(10000)));
        QVERIFY(member.settled());
        QVERIFY(late.settled());
        QCOMPARE(m_server->signedInCount(), 2);
    }

    void brokenStreamIsDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("length no frame can have") << u32(5) + QByteArray(5, 'x');
        // Nobody gets to park a large half frame on the service.
        QTest::newRow("frame longer than a client sends")
            << u32(PushServer::kMaxIncomingFrame + 1) + QByteArray(64, 'x');
    }

    void brokenStreamIsDropped()
    {
        QFETCH(QByteArray, bytes);
        Peer peer(m_server->port());
        peer.signIn(kUid, kToken);
        Frame frame;
        QVERIFY(peer.next(LoginAnswer, &frame));
        peer.send(bytes);
        QVERIFY(peer.closedByPeer());
        QTRY_COMPARE(m_server->signedInCount(), 0);
        QVERIFY(m_log.contains(QStringLiteral("push connection sent a broken frame, dropped")));
    }
};

VX_TEST_CORE_MAIN(TstPushServer)
#include "tst_pushserver.moc"
