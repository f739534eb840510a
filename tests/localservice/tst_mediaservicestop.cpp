// The service's media side in this process, with its real Janus inside this test's private
// network: stopped while members' signalling keeps coming, what waits for its media thread is
// counted right, and nothing of it is left over for the next start.

#include "privatenetworktest.h"
#include "testenvironment.h"

#include "localservice/media/mediaservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <thread>

using LocalService::MediaService;

namespace {

constexpr quint32 kRoom = 880001;
constexpr int kMembers = 20;

LocalService::MediaSettings settings()
{
    LocalService::MediaSettings out;
    out.janus.libraryFolder = QStringLiteral(VX_JANUS_LIBRARY_FOLDER);
    out.janus.wantedInterface = QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface);
    return out;
}

} // namespace

class TestMediaServiceStop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aStopLeavesNothingWaiting();
};

void TestMediaServiceStop::init()
{
    VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so this is not run");
}

// Members' requests keep coming while the service stops, which waits for the server to end the
// class's room meanwhile: after the stop nothing counts as waiting, not less than nothing, and
// the next start bounds members as the first did.
void TestMediaServiceStop::aStopLeavesNothingWaiting()
{
    MediaService media;
    const std::string keepalive
        = QJsonDocument(QJsonObject {{"janus", "keepalive"}, {"session_id", 1}, {"transaction", "k"}})
              .toJson(QJsonDocument::Compact)
              .toStdString();
    for (int round = 0; round < 5; ++round) {
        QString why;
        QVERIFY2(media.start(settings(), &why), qPrintable(why));
        for (quint32 uid = 1; uid <= kMembers; ++uid)
            media.setRight(kRoom, uid, MediaService::Right::Listen);
        // The class's room is made on the server: the stop ends it first, and waits for that.
        LocalService::MediaGrant grant;
        QTRY_VERIFY_WITH_TIMEOUT(media.watchGrant(kRoom, &grant), 10000);
        std::atomic<bool> stopped {false};
        std::atomic<int> handed {0};
        std::thread members([&] {
            while (!stopped.load()) {
                for (quint32 uid = 1; uid <= kMembers; ++uid)
                    media.signal(kRoom, uid, keepalive);
                handed += kMembers;
            }
        });
        QTest::qWait(50);
        media.stop();
        stopped.store(true);
        members.join();
        QVERIFY(handed.load() > 0);
        const QPair<int, qint64> waiting = media.waitingSignalling();
        QVERIFY2(waiting.first == 0 && waiting.second == 0,
            qPrintable(QStringLiteral("round %1: %2 requests, %3 bytes waiting").arg(round).arg(waiting.first).arg(waiting.second)));
    }
}

VX_PRIVATE_NETWORK_CORE_MAIN(TestMediaServiceStop)

#include "tst_mediaservicestop.moc"
