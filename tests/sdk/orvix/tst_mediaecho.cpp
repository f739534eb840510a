// The microphone's echo canceller: a member whose speaker is heard by its own microphone
// (module-loopback from its speaker's monitor into the sink its microphone records) while the
// teacher sends a tone. The teacher then hears its own tone back from that member: much
// quieter with the canceller than without. Through the local service's media server inside
// this test's private network namespace (skipped, saying why, where none can be made).
#include "mediaclass.h"
#include "mediatestsupport.h"
#include "privatenetworktest.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <vector>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace OrvixSdk;
using VX::Test::logged;
using VX::Test::recordSource;
using VX::Test::testLog;

namespace {

using VX::Test::DemoClass::kAssistant;
using VX::Test::DemoClass::kTeacher;
constexpr double kTone = 440;

// The strength of `frequency` in `samples`, in dB of full scale: Goertzel on 40 ms blocks, their
// powers averaged. One sum over seconds would take a phase jump (a packet concealed, the sink
// catching up) for a quieter tone.
double toneDb(const QVector<qint16>& samples, double frequency)
{
    const int block = VX::Test::kProbeRate / 25;
    const double w = 2 * M_PI * frequency / VX::Test::kProbeRate;
    const double k = 2 * std::cos(w);
    double total = 0;
    int blocks = 0;
    for (int at = 0; at + block <= samples.size(); at += block, ++blocks) {
        double s1 = 0, s2 = 0;
        for (int i = at; i < at + block; ++i) {
            const double s0 = samples[i] / 32768.0 + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double amplitude = 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / block;
        total += amplitude * amplitude;
    }
    return blocks == 0 ? -200 : 10 * std::log10(std::max(total / blocks, 1e-20));
}

} // namespace

class TstMediaEcho : public QObject {
    Q_OBJECT

private:
    // The teacher and the assistant in class.
    VX::Test::MediaClass m_class;
    IMediaEngine* m_engine = nullptr;

    // What the teacher hears of its own tone through the assistant, in dB, with the assistant's
    // canceller on or off. Without it: the middle of three looks (a loaded machine now and then
    // holds the sound server up, and the echo's delay with it). With it: the canceller adapts as
    // the room goes on, so the looks go on until two in a row are at `below` or under (for at
    // most 30 s, scaled by the build), and the louder of the last two counts.
    double echoDb(bool cancel, double below = 0)
    {
        MediaSettings settings = m_engine->settings();
        settings.echoCancel = cancel;
        m_engine->setSettings(settings);
        const std::string label = cancel ? "with canceller: " : "without canceller: ";
        std::unique_ptr<IAudioStream> mic
            = m_engine->publishAudio(m_class.grant(kAssistant), kAssistant, "assistantmic.monitor", testLog("assistant " + label));
        std::unique_ptr<IAudioStream> back
            = m_engine->playAudio(m_class.grant(kTeacher), kAssistant, "teacherspeaker", testLog("teacher " + label));
        if (!QTest::qWaitFor([&] { return back->state() == MediaState::Live && mic->state() == MediaState::Live; },
                VX::Test::scaledTimeout(20000)))
            return 1000;
        // The canceller learns the room for a few seconds first.
        QTest::qWait(6000);
        std::vector<double> looks;
        const auto look = [&] { looks.push_back(toneDb(recordSource(QStringLiteral("teacherspeaker.monitor"), 1.5), kTone)); };
        QString told;
        double db = 0;
        if (!cancel) {
            for (int i = 0; i < 3; ++i)
                look();
            std::vector<double> sorted = looks;
            std::sort(sorted.begin(), sorted.end());
            db = sorted[1];
        } else {
            // How soon it adapts follows how steadily the sound server keeps the two streams'
            // times, which a loaded machine upsets: the looks go on within a deadline of the build's.
            QDeadlineTimer deadline(VX::Test::scaledTimeout(30000));
            do {
                look();
            } while (!deadline.hasExpired() && (looks.size() < 2 || std::max(looks.rbegin()[0], looks.rbegin()[1]) > below));
            db = looks.size() < 2 ? looks.back() : std::max(looks.rbegin()[0], looks.rbegin()[1]);
        }
        for (double one : looks)
            told += QString::asprintf(" %.1f", one);
        qInfo("%s the teacher hears its tone back at%s dB", label.c_str(), qPrintable(told));
        return db;
    }

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "the echo is not measured");
        const QString started = m_class.start({"teachermic", "assistantspeaker", "assistantmic", "teacherspeaker"},
            {{VX::Test::DemoClass::kTeacherAccount}, {VX::Test::DemoClass::kAssistantAccount}});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        m_engine = m_class.engine();
    }

    void cleanupTestCase() { m_class.stop(); }

    void theCancellerTakesTheEchoAway()
    {
        // The room: what the assistant's speaker plays reaches its microphone 20 ms later, and stays
        // that far behind, as through the air (left to adjust itself, the loopback's delay wanders
        // on a loaded machine).
        QString module;
        QVERIFY(m_class.pulse().pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                                  QStringLiteral("source=assistantspeaker.monitor"), QStringLiteral("sink=assistantmic"),
                                  QStringLiteral("latency_msec=20"), QStringLiteral("adjust_time=0")},
            &module));
        auto unload = qScopeGuard([&] { m_class.pulse().pactl({QStringLiteral("unload-module"), module.trimmed()}); });
        // The teacher speaks in bursts, as speech comes: a steady tone is what a noise suppressor
        // takes for noise. Its own microphone leaves it as it is. The bursts have a thread of
        // their own: the recordings below hold this one.
        VX::Test::TonePlayer tone(QStringLiteral("teachermic"));
        QVERIFY(tone.start(kTone, 0.5));
        std::atomic<bool> speaking {true};
        std::thread bursts([&] {
            for (bool on = true; speaking.load(); on = !on) {
                tone.setAmplitude(on ? 0.5 : 0.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        auto quiet = qScopeGuard([&] {
            speaking = false;
            bursts.join();
        });
        MediaSettings plain = m_engine->settings();
        const MediaSettings processed = plain;
        plain.echoCancel = plain.noiseSuppression = plain.gainControl = false;
        m_engine->setSettings(plain);
        std::unique_ptr<IAudioStream> teacher
            = m_engine->publishAudio(m_class.grant(kTeacher), kTeacher, "teachermic.monitor", testLog("teacher: "));
        m_engine->setSettings(processed);
        // A microphone opened before anything plays, as a host's is on entry: its canceller takes
        // the speaker's sound from the default sink, here the assistant's speaker.
        QVERIFY(m_class.pulse().pactl({QStringLiteral("set-default-sink"), QStringLiteral("assistantspeaker")}));
        std::unique_ptr<IAudioStream> early
            = m_engine->publishAudio(m_class.grant(kAssistant), kAssistant, "assistantmic.monitor", testLog("assistant opened first: "));
        // The assistant's speaker plays the teacher: the first sound played here, which the
        // canceller hears.
        std::unique_ptr<IAudioStream> speaker
            = m_engine->playAudio(m_class.grant(kAssistant), kTeacher, "assistantspeaker", testLog("assistant: "));
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->level() > 20, qPrintable(logged()), 20000);
        // The echo is there: the assistant's microphone takes the teacher's tone.
        double heard = -200;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (heard = toneDb(recordSource(QStringLiteral("assistantmic.monitor"), 1.0), kTone)) > -30; },
                     VX::Test::scaledTimeout(10000)),
            qPrintable(QString::number(heard)));

        // The microphone opened first cancels against the default speaker's monitor; the feed
        // takes one microphone at a time, so it leaves before the two measured below.
        QTRY_VERIFY2_WITH_TIMEOUT(early->state() == MediaState::Live, qPrintable(logged()), 20000);
        QVERIFY2(logged().contains(QLatin1String("assistant opened first: sound out: sound processing: echo cancelling on, "
                                                 "against \"@DEFAULT_MONITOR@\"")),
            qPrintable(logged()));
        early.reset();
        const double without = echoDb(false);
        const double with = echoDb(true, without - 20);
        QVERIFY2(without < 100 && with < 100, qPrintable(logged()));
        QVERIFY2(logged().contains(QLatin1String("assistant with canceller: sound out: sound processing: echo cancelling on, "
                                                 "against \"assistantspeaker.monitor\"")),
            qPrintable(logged()));
        // Without the canceller the teacher hears itself clearly.
        QVERIFY2(without > -40, qPrintable(QString::number(without)));
        QVERIFY2(without - with >= 20, qPrintable(QStringLiteral("%1 dB without, %2 dB with").arg(without).arg(with)));
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstMediaEcho)

#include "tst_mediaecho.moc"
