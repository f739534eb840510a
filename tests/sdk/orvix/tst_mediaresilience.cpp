// The media engine away from the happy path, against the local service's media server inside
// this test's private network namespace (skipped, saying why, where none can be made): a played
// sound with its sound server unreachable or gone for a while, a stream that never gets live, a
// sent picture the media server never gets, a media server that falls silent. Each stream fails
// with its reason in the log, starts again, comes back once the cause is gone, and ends at once
// whatever its state. Each member signals on its own room connection.
#include "mediaclass.h"
#include "mediatestsupport.h"
#include "privatenetworktest.h"
#include "pulseserver.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace OrvixSdk;
using VX::Test::logged;
using VX::Test::testLog;

namespace {

using VX::Test::DemoClass::kStudent;
using VX::Test::DemoClass::kTeacher;
// How long ending a stream may take, whatever it is doing.
constexpr int kEndMs = 3000;

// Destroys `stream` on a thread of its own and waits for it, at most `ms` (scaled). A stream
// whose end hangs would hang the test: it aborts instead, saying so.
template <typename Stream>
bool endsWithin(std::unique_ptr<Stream>& stream, int ms)
{
    if (!stream)
        return true;
    std::atomic<bool> done {false};
    std::thread ending([&done, s = std::move(stream)]() mutable {
        s.reset();
        done.store(true);
    });
    const bool inTime = QTest::qWaitFor([&done] { return done.load(); }, VX::Test::scaledTimeout(ms));
    if (!QTest::qWaitFor([&done] { return done.load(); }, VX::Test::scaledTimeout(20000)))
        qFatal("a media stream did not end in 20 s:\n%s", qPrintable(logged().right(3000)));
    ending.join();
    return inTime;
}

// The log lines of the test's streams that start with `prefix` and contain `text`.
int loggedCount(const QString& prefix, const QString& text)
{
    int n = 0;
    for (const QString& line : VX::Test::loggedLines())
        n += line.contains(prefix) && line.contains(text) ? 1 : 0;
    return n;
}

} // namespace

class TstMediaResilience : public QObject {
    Q_OBJECT

private:
    // The engine's limit `field` shortened to 1.5 s (scaled) until the returned guard goes.
    auto shortened(int MediaSettings::*field)
    {
        const MediaSettings before = m_engine->settings();
        MediaSettings limits = before;
        limits.*field = VX::Test::scaledTimeout(1500);
        m_engine->setSettings(limits);
        return qScopeGuard([this, before] { m_engine->setSettings(before); });
    }

    // The teacher and a student in class.
    VX::Test::MediaClass m_class;
    IMediaEngine* m_engine = nullptr;
    QByteArray m_pulseAddress;
    std::unique_ptr<VX::Test::TonePlayer> m_tone;
    std::unique_ptr<IAudioStream> m_mic;

    qint64 janusPid() const
    {
        static const QRegularExpression pidPattern(QStringLiteral("\\(pid (\\d+)\\)"));
        return pidPattern.match(m_class.service().mediaLine()).captured(1).toLongLong();
    }

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "media is not tried");
        const QString started = m_class.start({"teachermic", "studentspeaker"},
            {{VX::Test::DemoClass::kTeacherAccount}, {VX::Test::DemoClass::kStudentAccount}});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        m_pulseAddress = qgetenv("PULSE_SERVER");
        m_engine = m_class.engine();
        // Short pauses between attempts: each test waits for a few.
        MediaSettings limits = m_engine->settings();
        limits.retryFirstMs = 500;
        limits.retryLastMs = 2000;
        m_engine->setSettings(limits);
        // The teacher speaks all along, its microphone opened while the sound server is there.
        m_tone = std::make_unique<VX::Test::TonePlayer>(QStringLiteral("teachermic"));
        QVERIFY(m_tone->start(440, 0.5));
        m_mic = m_engine->publishAudio(m_class.grant(kTeacher), kTeacher, "teachermic.monitor", testLog("teacher: "));
        QTRY_VERIFY2_WITH_TIMEOUT(m_mic->state() == MediaState::Live, qPrintable(logged()), 20000);
    }

    void cleanup() { qputenv("PULSE_SERVER", m_pulseAddress); }

    void cleanupTestCase()
    {
        endsWithin(m_mic, kEndMs);
        m_tone.reset();
        m_class.stop();
    }

    // With no sound server to play on, the member's sound fails saying why, starts again and
    // ends at once; it plays as soon as the sound server is there.
    void noSoundServerFailsAndRetries()
    {
        QTemporaryDir nowhere;
        QVERIFY(nowhere.isValid());
        qputenv("PULSE_SERVER", ("unix:" + nowhere.path() + "/native").toLocal8Bit());
        const QString prefix = QStringLiteral("dead 1: sound of %1: ").arg(kTeacher);
        std::unique_ptr<IAudioStream> speaker
            = m_engine->playAudio(m_class.grant(kStudent), kTeacher, "studentspeaker", testLog("dead 1: "));
        auto end = qScopeGuard([&speaker] { endsWithin(speaker, 20000); });
        // The speaker's own error, then another attempt that fails the same way.
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("the pipeline failed at speaker")) >= 2,
            qPrintable(logged()), 30000);
        QVERIFY2(loggedCount(prefix, QStringLiteral("trying again")) >= 1, qPrintable(logged()));
        QCOMPARE(speaker->level(), 0);
        QVERIFY2(endsWithin(speaker, kEndMs), "the stream took longer than 3 s to end");

        // The sound server comes (back): the next attempt plays.
        std::unique_ptr<IAudioStream> later
            = m_engine->playAudio(m_class.grant(kStudent), kTeacher, "studentspeaker", testLog("dead 2: "));
        auto endLater = qScopeGuard([&later] { endsWithin(later, 20000); });
        const QString laterPrefix = QStringLiteral("dead 2: sound of %1: ").arg(kTeacher);
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(laterPrefix, QStringLiteral("the pipeline failed at speaker")) >= 1,
            qPrintable(logged()), 30000);
        qputenv("PULSE_SERVER", m_pulseAddress);
        QTRY_VERIFY2_WITH_TIMEOUT(later->level() > 20, qPrintable(logged()), 30000);
        QVERIFY(VX::Test::waitForPeak(
            QStringLiteral("studentspeaker.monitor"), QString(), VX::Test::PeakCheck::Above, 4000, 5000));
        QVERIFY2(endsWithin(later, kEndMs), "the stream took longer than 3 s to end");
    }

    // The sound server that plays a member's sound goes away mid-stream and comes back: the
    // stream fails saying why and plays again on the server that came back.
    void soundServerGoneAndBack()
    {
        VX::Test::PulseServer speakerServer; // becomes PULSE_SERVER
        QVERIFY2(speakerServer.start(), qPrintable(speakerServer.lastError()));
        const QString address = speakerServer.serverAddress();
        const QString prefix = QStringLiteral("gone: sound of %1: ").arg(kTeacher);
        std::unique_ptr<IAudioStream> speaker
            = m_engine->playAudio(m_class.grant(kStudent), kTeacher, "nullsink", testLog("gone: "));
        auto end = qScopeGuard([&speaker] { endsWithin(speaker, 20000); });
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->level() > 20, qPrintable(logged()), 20000);
        QVERIFY(VX::Test::waitForPeak(
            QStringLiteral("nullsink.monitor"), address, VX::Test::PeakCheck::Above, 4000, 5000));
        // webrtcbin's connection is followed in the log.
        QVERIFY2(loggedCount(prefix, QStringLiteral("ICE connection co")) >= 1, qPrintable(logged()));

        speakerServer.stop();
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("the pipeline failed at speaker")) >= 1,
            qPrintable(logged()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(speaker->level(), 0, 5000);
        QVERIFY2(speakerServer.start(), qPrintable(speakerServer.lastError()));
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->level() > 20, qPrintable(logged()), 30000);
        QVERIFY(VX::Test::waitForPeak(
            QStringLiteral("nullsink.monitor"), address, VX::Test::PeakCheck::Above, 4000, 5000));
        QVERIFY2(endsWithin(speaker, kEndMs), "the stream took longer than 3 s to end");
    }

    // A stream that does not get live within its limit starts again, saying so: here a camera
    // that gives no picture, so no offer is made; once pictures come it gets live.
    void connectingIsBounded()
    {
        const auto restore = shortened(&MediaSettings::connectMs);
        const uint64_t feed = pictureFeed(kTeacher, 1);
        std::unique_ptr<IVideoStream> camera = m_engine->publishVideo(m_class.grant(kTeacher), feed, 15, testLog("bounded: "));
        auto end = qScopeGuard([&camera] { endsWithin(camera, 20000); });
        const QString prefix = QStringLiteral("bounded: picture out: ");
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("not live after")) >= 2, qPrintable(logged()),
            20000);
        QVERIFY(camera->state() != MediaState::Live);
        const std::vector<uint8_t> still(size_t(320) * 240 * 3 / 2, 128);
        camera->pushPicture(320, 240, still.data(), still.size());
        QTRY_VERIFY2_WITH_TIMEOUT(camera->state() == MediaState::Live, qPrintable(logged()), 20000);
        QVERIFY2(endsWithin(camera, kEndMs), "the stream took longer than 3 s to end");
    }

    // A sent picture that never reaches the media server, though its connection is up (its RTP
    // dropped on the way in), is noticed by the sender: it starts again, and the pictures that get
    // through then are shown to the other member.
    void aPictureTheServerNeverGetsStartsAgain()
    {
        const auto restore = shortened(&MediaSettings::pictureStallMs);
        // VP8 RTP (version 2, payload type 96) dropped; ICE, DTLS and RTCP still pass.
        const auto nft = [](const QStringList& arguments) {
            QProcess process;
            process.setStandardErrorFile(QProcess::nullDevice());
            process.start(QStringLiteral("nft"), arguments);
            return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        nft({QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("vxrtp")});
        QCOMPARE(nft({QStringLiteral("add"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("vxrtp")}), 0);
        auto open = qScopeGuard([&nft] {
            nft({QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("vxrtp")});
        });
        QCOMPARE(nft(QStringLiteral("add chain inet vxrtp input { type filter hook input priority 0 ; }")
                         .split(QLatin1Char(' '))),
            0);
        QCOMPARE(nft(QStringLiteral("add rule inet vxrtp input meta l4proto udp @th,64,2 2 @th,73,7 96 drop")
                         .split(QLatin1Char(' '))),
            0);

        const uint64_t feed = pictureFeed(kTeacher, 1);
        std::unique_ptr<IVideoStream> camera = m_engine->publishVideo(m_class.grant(kTeacher), feed, 15, testLog("unheard: "));
        std::atomic<int> shown {0};
        std::unique_ptr<IVideoStream> tile = m_engine->playVideo(
            m_class.grant(kStudent), feed, [&shown](int, int, const uint8_t*, size_t) { ++shown; }, testLog("unheard: "));
        std::atomic<bool> stop {false};
        std::thread pictures([&] {
            std::vector<uint8_t> picture(size_t(320) * 240 * 3 / 2, 128);
            for (int i = 0; !stop.load(); ++i) {
                std::fill(picture.begin(), picture.begin() + 320 * 240, uint8_t(16 + (i * 7) % 200));
                camera->pushPicture(320, 240, picture.data(), picture.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(66));
            }
        });
        auto end = qScopeGuard([&] {
            stop.store(true);
            pictures.join();
            endsWithin(tile, 20000);
            endsWithin(camera, 20000);
        });
        const QString prefix = QStringLiteral("unheard: picture out: ");
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("live")) >= 1, qPrintable(logged()), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("the media server receives no picture")) >= 1,
            qPrintable(logged()), 20000);
        QCOMPARE(shown.load(), 0);
        open.dismiss();
        QCOMPARE(nft({QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("vxrtp")}),
            0);
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("the media server receives the pictures")) >= 1,
            qPrintable(logged()), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(shown.load() > 0, qPrintable(logged()), 30000);
    }

    // A microphone whose source stops delivering (the sound server suspends it) is noticed: the
    // stream fails saying so, and sends again once the source does.
    void aSourceThatStopsEndsTheSentSound()
    {
        const auto restore = shortened(&MediaSettings::soundStallMs);
        QTRY_VERIFY2_WITH_TIMEOUT(m_mic->level() > 20, qPrintable(logged()), 20000);
        const QString prefix = QStringLiteral("teacher: sound out: ");
        const int stalls = loggedCount(prefix, QStringLiteral("no sound for"));
        QVERIFY(m_class.pulse().pactl({QStringLiteral("suspend-sink"), QStringLiteral("teachermic"), QStringLiteral("1")}));
        auto resume = qScopeGuard([this] {
            m_class.pulse().pactl({QStringLiteral("suspend-sink"), QStringLiteral("teachermic"), QStringLiteral("0")});
        });
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("no sound for")) > stalls, qPrintable(logged()),
            15000);
        QCOMPARE(m_mic->level(), 0);
        resume.dismiss();
        QVERIFY(m_class.pulse().pactl({QStringLiteral("suspend-sink"), QStringLiteral("teachermic"), QStringLiteral("0")}));
        QTRY_VERIFY2_WITH_TIMEOUT(m_mic->state() == MediaState::Live && m_mic->level() > 20, qPrintable(logged()),
            30000);
    }

    // A media server that stops answering (SIGSTOP) is noticed by the played sound: no packet
    // comes, the stream fails saying so; its attempts are refused by the service while the server
    // is silent, and it plays again once the server goes on.
    void aSilentMediaServerEndsThePlayedSound()
    {
        const auto restore = shortened(&MediaSettings::soundStallMs);
        const QString prefix = QStringLiteral("silent: sound of %1: ").arg(kTeacher);
        std::unique_ptr<IAudioStream> speaker
            = m_engine->playAudio(m_class.grant(kStudent), kTeacher, "studentspeaker", testLog("silent: "));
        auto end = qScopeGuard([&speaker] { endsWithin(speaker, 30000); });
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->level() > 20, qPrintable(logged()), 20000);
        const qint64 janus = janusPid();
        QVERIFY(janus > 0);
        QCOMPARE(::kill(pid_t(janus), SIGSTOP), 0);
        auto resume = qScopeGuard([janus] { ::kill(pid_t(janus), SIGCONT); });
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(prefix, QStringLiteral("no sound for")) >= 1, qPrintable(logged()),
            10000);
        QVERIFY(speaker->state() != MediaState::Live);
        // The next attempt's signalling reaches the service, which answers for the server once its
        // own wait is over; the stream says so and keeps trying.
        QTRY_VERIFY2_WITH_TIMEOUT(
            loggedCount(prefix, QStringLiteral("media server refused: the media server did not answer in time")) >= 1,
            qPrintable(logged()), 20000);
        QVERIFY(speaker->state() != MediaState::Live);
        resume.dismiss();
        QCOMPARE(::kill(pid_t(janus), SIGCONT), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->level() > 20, qPrintable(logged()), 40000);
        // The teacher's microphone is live after it too.
        QTRY_VERIFY2_WITH_TIMEOUT(m_mic->state() == MediaState::Live, qPrintable(logged()), 40000);
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstMediaResilience)

#include "tst_mediaresilience.moc"
