// The service's link to Janus when the server's socket is full: moderates (the service's
// admin requests) sent to a stand-in server on a SEQPACKET socket of the test's own wait for
// room in turn instead of failing, and fail only when the server goes.

#include "localservice/media/januslink.h"
#include "seqpacketlisten.h"
#include "testtime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using LocalService::JanusLink;

namespace {

QJsonObject receiveJson(int fd)
{
    QByteArray buffer(1 << 16, '\0');
    const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
    return n > 0 ? QJsonDocument::fromJson(buffer.left(int(n))).object() : QJsonObject();
}

bool sendJson(int fd, const QJsonObject& message)
{
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// A moderate as the service sends it on its admin handle.
QJsonObject moderate(quint64 feed)
{
    return {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), 5},
        {QStringLiteral("handle_id"), 6},
        {QStringLiteral("body"), QJsonObject {{QStringLiteral("request"), QStringLiteral("moderate")},
                                     {QStringLiteral("room"), 1234}, {QStringLiteral("id"), double(feed)},
                                     {QStringLiteral("mid"), QStringLiteral("0")}, {QStringLiteral("mute"), true}}}};
}

} // namespace

class TstJanusLinkTurn : public QObject {
    Q_OBJECT

private slots:
    void moderatesWaitForRoom_data()
    {
        QTest::addColumn<bool>("serverGoes"); // else it reads on, slowly
        QTest::newRow("server reads on") << false;
        QTest::newRow("server goes") << true;
    }

    // 100 publishers muted at once while the server's socket is full: no moderate fails for
    // it; each reaches the server once, in the order sent, and is answered. A server that goes
    // fails every one still waiting, once.
    void moderatesWaitForRoom()
    {
        QFETCH(bool, serverGoes);
        constexpr int kPublishers = 100;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("janus.sock"));
        const int server = listenSeqPacketAt(path);
        QVERIFY(server >= 0);
        const auto closeServer = qScopeGuard([server] { ::close(server); });
        JanusLink link;
        QString error;
        QVERIFY2(link.open(path, &error), qPrintable(error));
        int peer = ::accept(server, nullptr, nullptr);
        QVERIFY(peer >= 0);

        // The socket filled first; a plain call on it fails at once, as a moderate did.
        int filled = 0;
        QString refused;
        while (refused.isEmpty() && filled < 4096) {
            link.call({{QStringLiteral("janus"), QStringLiteral("info")}}, JanusLink::Wait::Answer, 600000,
                [&refused](const QJsonObject&, const QString& error) {
                    if (error.contains(QLatin1String("takes nothing in")))
                        refused = error;
                });
            ++filled;
        }
        QVERIFY2(!refused.isEmpty(), "the socket never filled");

        QList<quint64> answered;
        QStringList failures;
        for (quint64 feed = 1; feed <= kPublishers; ++feed) {
            link.callInTurn(moderate(feed), JanusLink::Wait::Answer, 3000,
                [&answered, &failures, feed](const QJsonObject& answer, const QString& error) {
                    if (!error.isEmpty())
                        failures.append(error);
                    else if (answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject().value(QLatin1String("videoroom")) == QLatin1String("success"))
                        answered.append(feed);
                });
        }
        QCOMPARE(link.waitingForRoom(), kPublishers);
        QVERIFY(failures.isEmpty());

        if (serverGoes) {
            ::close(peer);
            peer = -1;
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), kPublishers, VX::Test::scaledTimeout(5000));
            QVERIFY(answered.isEmpty());
            QCOMPARE(link.waitingForRoom(), 0);
            return;
        }

        // The stand-in reads a request every 2 ms and answers the moderates, as the server does.
        std::mutex mutex;
        QList<quint64> moderated;
        std::atomic<bool> done {false};
        std::thread reader([&] {
            while (!done.load()) {
                pollfd p {peer, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const QJsonObject request = receiveJson(peer);
                const QJsonObject body = request.value(QLatin1String("body")).toObject();
                if (body.value(QLatin1String("request")) == QLatin1String("moderate")) {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        moderated.append(quint64(body.value(QLatin1String("id")).toDouble()));
                    }
                    sendJson(peer, {{QStringLiteral("janus"), QStringLiteral("success")}, {QStringLiteral("session_id"), 5},
                                       {QStringLiteral("sender"), 6}, {QStringLiteral("transaction"), request.value(QLatin1String("transaction"))},
                                       {QStringLiteral("plugindata"), QJsonObject {{QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")},
                                                                          {QStringLiteral("data"), QJsonObject {{QStringLiteral("videoroom"), QStringLiteral("success")}}}}}});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const auto stopReader = qScopeGuard([&] {
            done.store(true);
            reader.join();
            ::close(peer);
        });
        QTRY_VERIFY2_WITH_TIMEOUT(answered.size() + failures.size() == kPublishers,
            qPrintable(QStringLiteral("%1 answered, %2 failed").arg(answered.size()).arg(failures.size())),
            VX::Test::scaledTimeout(20000));
        qInfo("the socket took %d requests before it was full; all %d moderates waited for room", filled - 1, kPublishers);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
        QList<quint64> all;
        for (quint64 feed = 1; feed <= kPublishers; ++feed)
            all.append(feed);
        QCOMPARE(answered, all);
        {
            std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(moderated, all);
        }
        QCOMPARE(link.waitingForRoom(), 0);
    }
};

QTEST_GUILESS_MAIN(TstJanusLinkTurn)
#include "tst_januslinkturn.moc"
