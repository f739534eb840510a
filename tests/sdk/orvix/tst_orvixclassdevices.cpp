// Devices changed in class, through the room library: the teacher (the room library in this
// process) switches its microphone and speaker while it sends and plays; a microphone unplugged
// while in use leaves the sound on the default; and leaving the class with many streams open
// against a media server that stopped answering ends them all together. The other side is the
// media engine with a member's grant. Inside this test's private network namespace (skipped,
// saying why, where none can be made).
#include "classmembers.h"
#include "mediaclass.h"
#include "mediatestsupport.h"
#include "orvixeventrecorder.h"
#include "privatenetworktest.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

using namespace OrvixSdk;
using VX::Test::dominantFrequency;
using VX::Test::logged;
using VX::Test::recordSource;
using VX::Test::testLog;

namespace {

using VX::Test::DemoClass::kAssistant;
using VX::Test::DemoClass::kMathsRoom;
using VX::Test::DemoClass::kStudent;
using VX::Test::DemoClass::kTeacher;

// Whether `monitor` carries `frequency` (± 3 Hz) loudly within `ms` (scaled), looking 0.5 s at a time.
bool hearsWithin(const QString& monitor, double frequency, int ms)
{
    return QTest::qWaitFor(
        [&] {
            const QVector<qint16> heard = recordSource(monitor, 0.5);
            return VX::Test::peakOf(heard) > 3000 && std::abs(dominantFrequency(heard) - frequency) <= 3;
        },
        VX::Test::scaledTimeout(ms));
}

// The name the library's log gives the stream it moved to `device`, from its "moved to" line;
// empty when none moved there.
QString streamMovedTo(const QString& device)
{
    const QString moved = QStringLiteral(": moved to \"%1\"").arg(device);
    for (const QString& line : VX::Test::loggedLines()) {
        if (line.endsWith(moved))
            return line.left(line.size() - moved.size());
    }
    return QString();
}

// Whether the named stream connected anew after its last move: a stream made again rather than
// moved in place, the seconds of its new connection silent.
bool startedAgainAfterMove(const QString& stream)
{
    const QStringList lines = VX::Test::loggedLines();
    int at = lines.size() - 1;
    while (at >= 0 && !lines.at(at).startsWith(stream + QStringLiteral(": moved to ")))
        --at;
    for (int i = at + 1; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(stream + QStringLiteral(": ICE connection")) || lines.at(i) == stream + QStringLiteral(": live"))
            return true;
    }
    return false;
}

} // namespace

class TstOrvixClassDevices : public QObject {
    Q_OBJECT

private:
    // A student and the assistant in class; the teacher enters through the room library.
    VX::Test::MediaClass m_class;
    IMediaEngine* m_engine = nullptr;
    VX::Test::MediaSignIn m_teacherSignIn;

    // The teacher's connection string, a fresh one for each entry.
    std::string teacherConnection()
    {
        return m_class.service().roomConnect(m_teacherSignIn, kMathsRoom).value(QLatin1String("data")).toString().toStdString();
    }

private slots:
    void init() { VX::Test::clearLog(); }

    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "devices in class are not tried");
        const QString started = m_class.start({"mica", "speakera", "speakerb", "studentspeaker", "assistantmic"},
            {{VX::Test::DemoClass::kStudentAccount}, {VX::Test::DemoClass::kAssistantAccount}});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const VX::Test::MediaAccount& teacher = VX::Test::DemoClass::kTeacherAccount;
        m_teacherSignIn = m_class.service().signIn(QLatin1String(teacher.phone), QLatin1String(teacher.password));
        QCOMPARE(m_teacherSignIn.uid, kTeacher);
        m_engine = m_class.engine();
    }

    void cleanupTestCase() { m_class.stop(); }

    // The teacher picks another microphone while it speaks: the class hears the other one; that
    // microphone is unplugged: the class hears the default again.
    void microphoneSwitchedAndUnplugged()
    {
        const QString micbModule = m_class.pulse().loadNullSink(QStringLiteral("micb"));
        QVERIFY(!micbModule.isEmpty());
        auto unload = qScopeGuard([&] { m_class.pulse().pactl({QStringLiteral("unload-module"), micbModule}); });
        QVERIFY(m_class.pulse().setDefaultSource(QStringLiteral("mica.monitor")));
        VX::Test::TonePlayer low(QStringLiteral("mica"));
        VX::Test::TonePlayer high(QStringLiteral("micb"));
        QVERIFY(low.start(440, 0.5));
        QVERIFY(high.start(660, 0.5));

        VX::Test::OrvixEventRecorder events;
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const QString entered = frame.enter(
            &events, {kTeacher, kMathsRoom, teacherConnection(), "teacher", "mica.monitor", ""});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->SetMicVolume(255), int(RESULT_OK));
        QCOMPARE(frame->OpenLocalMic(), int(RESULT_OK));
        std::unique_ptr<IAudioStream> listener
            = m_engine->playAudio(m_class.grant(kStudent), kTeacher, "studentspeaker", testLog("student: "));
        QVERIFY2(hearsWithin(QStringLiteral("studentspeaker.monitor"), 440, 20000), qPrintable(logged().right(3000)));

        // The running sound moves to the other microphone, in place: the class hears it there and
        // the stream never connects anew.
        QCOMPARE(frame->SelectMic("micb.monitor", 12), int(RESULT_OK));
        QVERIFY2(hearsWithin(QStringLiteral("studentspeaker.monitor"), 660, 10000), qPrintable(logged().right(3000)));
        const QString micStream = streamMovedTo(QStringLiteral("micb.monitor"));
        QVERIFY2(!micStream.isEmpty(), qPrintable(logged().right(3000)));
        QVERIFY2(!startedAgainAfterMove(micStream), qPrintable(logged().right(3000)));

        // Unplugged while in use: the default source takes over, the stream still the same.
        QVERIFY(m_class.pulse().pactl({QStringLiteral("unload-module"), micbModule}));
        unload.dismiss();
        QVERIFY2(hearsWithin(QStringLiteral("studentspeaker.monitor"), 440, 10000), qPrintable(logged().right(3000)));
        QVERIFY2(!startedAgainAfterMove(micStream), qPrintable(logged().right(3000)));
        // And it goes on: the moved stream's clock must not stop with the source that went.
        // A stopped clock leaves the meter at 0 for good; a loaded machine's tone may dip for a
        // moment, so the meter is looked at until it shows the tone again.
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetMicLevel() > 20, 10000);
        QTest::qWait(1500);
        QTRY_VERIFY2_WITH_TIMEOUT(frame->GetMicLevel() > 20, qPrintable(logged().right(3000)), 2000);
        QVERIFY2(hearsWithin(QStringLiteral("studentspeaker.monitor"), 440, 2000), qPrintable(logged().right(3000)));
    }

    // The teacher picks another speaker while a member is heard: the sound moves there.
    void speakerSwitched()
    {
        VX::Test::TonePlayer tone(QStringLiteral("assistantmic"));
        QVERIFY(tone.start(440, 0.5));
        std::unique_ptr<IAudioStream> assistant
            = m_engine->publishAudio(m_class.grant(kAssistant), kAssistant, "assistantmic.monitor", testLog("assistant: "));
        VX::Test::OrvixEventRecorder events;
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const QString entered = frame.enter(
            &events, {kTeacher, kMathsRoom, teacherConnection(), "teacher", "", "speakera"});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->SetSpeakerVolume(255), int(RESULT_OK));
        QCOMPARE(frame->PlayRemoteAudio(kAssistant), int(RESULT_OK));
        QVERIFY2(hearsWithin(QStringLiteral("speakera.monitor"), 440, 20000), qPrintable(logged().right(3000)));

        // The member's running sound moves to the other speaker, in place: heard there, gone from
        // the first, and the stream never connects anew.
        QCOMPARE(frame->SelectSpeaker("speakerb", 8), int(RESULT_OK));
        QVERIFY2(hearsWithin(QStringLiteral("speakerb.monitor"), 440, 10000), qPrintable(logged().right(3000)));
        QVERIFY(VX::Test::waitForPeak(
            QStringLiteral("speakera.monitor"), QString(), VX::Test::PeakCheck::Below, 300, 5000));
        const QString moved = streamMovedTo(QStringLiteral("speakerb"));
        QVERIFY2(!moved.isEmpty(), qPrintable(logged().right(3000)));
        QVERIFY2(!startedAgainAfterMove(moved), qPrintable(logged().right(3000)));
    }

    // Leaving the class with many streams open while the media server does not answer ends them
    // all at once: one stream's end, not the sum of them.
    void leavingWithAStoppedMediaServer()
    {
        VX::Test::TonePlayer tone(QStringLiteral("assistantmic"));
        QVERIFY(tone.start(440, 0.5));
        std::unique_ptr<IAudioStream> assistant
            = m_engine->publishAudio(m_class.grant(kAssistant), kAssistant, "assistantmic.monitor", testLog("assistant: "));
        VX::Test::OrvixEventRecorder events;
        auto frame = std::make_unique<VX::Test::ClassFrame>();
        QVERIFY(frame->get());
        const QString entered = frame->enter(
            &events, {kTeacher, kMathsRoom, teacherConnection(), "teacher", "mica.monitor", "speakera"});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE((*frame)->OpenLocalMic(), int(RESULT_OK));
        // The assistant is heard; the students, who send nothing, are waited for.
        for (quint32 uid : {kAssistant, quint32(20001), quint32(20002), quint32(3000000001)})
            QCOMPARE((*frame)->PlayRemoteAudio(uid), int(RESULT_OK));
        for (quint32 uid : {kAssistant, quint32(20001), quint32(20002)})
            QCOMPARE((*frame)->StartPlayVideo(uid, PICTURE_CAMERA), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT((*frame)->GetUserAudioLevel(kAssistant) > 20, qPrintable(logged().right(3000)), 30000);

        static const QRegularExpression pidPattern(QStringLiteral("\\(pid (\\d+)\\)"));
        const qint64 janus = pidPattern.match(m_class.service().mediaLine()).captured(1).toLongLong();
        QVERIFY(janus > 0);
        QCOMPARE(::kill(pid_t(janus), SIGSTOP), 0);
        auto resume = qScopeGuard([janus] { ::kill(pid_t(janus), SIGCONT); });
        QTest::qWait(500);
        QElapsedTimer leaving;
        leaving.start();
        frame.reset();
        const qint64 tookMs = leaving.elapsed();
        qInfo("leaving with 8 streams and a stopped media server took %lld ms", tookMs);
        // The streams end together, none waiting for the media server: one after another, each
        // waiting for its session's close, eight would take far longer.
        QVERIFY2(tookMs <= VX::Test::scaledTimeout(3000), qPrintable(QString::number(tookMs)));
        resume.dismiss();
        QCOMPARE(::kill(pid_t(janus), SIGCONT), 0);
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstOrvixClassDevices)

#include "tst_orvixclassdevices.moc"
