// Sound and pictures in class through the room library: the teacher, a
// room-library member in a process of its own, opens a microphone fed a 440 Hz
// tone (or publishes its generated camera); the student, the room library in
// this process, plays the teacher on a speaker whose monitor is recorded (or
// hands its pictures to a remote-video filter). Both enter the local service's
// class, get their media grant from the room and meet in its Janus room, inside
// this test's private network namespace (skipped, saying why, where none can be
// made). A sender that ignores the room is held back by the media server.
#include "classmembers.h"
#include "mediaserviceprocess.h"
#include "mediatestsupport.h"
#include "orvixeventrecorder.h"
#include "privatenetworktest.h"
#include "pulseserver.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/zoneframe.h"

#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <mutex>

using namespace OrvixSdk;
using namespace VX::Test::DemoClass;
using VX::Test::dominantFrequency;
using VX::Test::logged;
using VX::Test::peakOf;
using VX::Test::recordSource;
using VX::Test::speakerWithin;
using VX::Test::testLog;

namespace {

constexpr quint32 kStudent = 20002;

// What the remote-video filter was handed of one member's camera: how many pictures (and how
// many as copies), the size, the colour in the middle (U, V) and the counter in the top strip
// of the last one.
class CameraWatcher : public IRemoteVideoFilter {
public:
    explicit CameraWatcher(uint32_t uid)
        : m_uid(uid)
    {
    }
    void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& frame) override
    {
        if (uid != m_uid || stream != PICTURE_CAMERA || frame.width < 256 || frame.height < 64)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_copied += frame.ownsPlanes() ? 1 : 0;
        m_width = frame.width;
        m_height = frame.height;
        const int cx = frame.width / 4; // left of the middle, where the bar passes only now and then
        const int cy = frame.height / 2;
        m_u = frame.u_plane[(cy / 2) * frame.u_stride + cx / 2];
        m_v = frame.v_plane[(cy / 2) * frame.v_stride + cx / 2];
        quint32 counter = 0;
        for (int bit = 0; bit < ZoneFrame::kCounterBits; ++bit) {
            const int x = bit * ZoneFrame::kCounterBlock + ZoneFrame::kCounterBlock / 2;
            const int y = ZoneFrame::kCounterBlock / 2;
            if (frame.y_plane[y * frame.y_stride + x] > 128)
                counter |= 1u << bit;
        }
        m_counters.append(counter);
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    QSize size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QSize(m_width, m_height);
    }
    // Pictures handed over as copies the frame held, rather than lent as decoded.
    int copied() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_copied;
    }
    QPair<int, int> colour() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_u, m_v};
    }
    QVector<quint32> counters() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counters;
    }

private:
    const uint32_t m_uid;
    mutable std::mutex m_mutex;
    int m_count = 0;
    int m_copied = 0;
    int m_width = 0;
    int m_height = 0;
    int m_u = 0;
    int m_v = 0;
    QVector<quint32> m_counters;
};

int speakerPeakOf(const QString& monitor) { return peakOf(recordSource(monitor, 0.3)); }

} // namespace

class TstOrvixClassSound : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    VX::Test::MediaServiceProcess m_service;
    QString m_teacherConnection;
    QString m_studentConnection;
    VX::Test::MediaSignIn m_teacher;
    VX::Test::MediaSignIn m_student;

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "class sound is not tried");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("teachermic")), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("studentspeaker")), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("studentmic")), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("teacherspeaker")), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_service.start(VX::Test::mediaServiceArguments()),
            qPrintable(m_service.banner()));
        const VX::Test::MediaSignIn teacher = m_teacher
            = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        const VX::Test::MediaSignIn student = m_student
            = m_service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
        QCOMPARE(student.uid, kStudent);
        const QJsonObject studentAnswer = m_service.roomConnect(student, kMathsRoom);
        m_teacherConnection = m_service.roomConnect(teacher, kMathsRoom).value(QLatin1String("data")).toString();
        m_studentConnection = studentAnswer.value(QLatin1String("data")).toString();
        QVERIFY(!m_teacherConnection.isEmpty() && !m_studentConnection.isEmpty());
        // The grant sends the member's signalling on its room connection: no media server, no token.
        const QJsonObject media = studentAnswer.value(QLatin1String("media")).toObject();
        QCOMPARE(media.value(QLatin1String("address")).toString(), QStringLiteral("room"));
        QVERIFY(!media.contains(QLatin1String("token")));
    }

    void cleanupTestCase()
    {
        m_service.stop();
        m_pulse.stop();
    }

    void studentHearsTheTeacher()
    {
        VX::Test::TonePlayer tone(QStringLiteral("teachermic"));
        QVERIFY(tone.start(440, 0.5));
        VX::Test::MediaMemberProcess teacher;
        QVERIFY(teacher.start(kTeacher, kMathsRoom, m_teacherConnection, QStringLiteral("teachermic.monitor")));
        QVERIFY(teacher.waitFor("mic open", 15000));
        QCOMPARE(teacher.state(), QProcess::Running);

        VX::Test::OrvixEventRecorder events;
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const QString entered = frame.enter(&events,
            {kStudent, kMathsRoom, m_studentConnection.toStdString(), "student", "", "studentspeaker"});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->PlayRemoteAudio(kTeacher), int(RESULT_OK));

        // The teacher's level on the student's side rises; the speaker plays 440 Hz.
        QTRY_VERIFY2_WITH_TIMEOUT(frame->GetUserAudioLevel(kTeacher) > 20, qPrintable(logged()), 20000);
        QVERIFY(frame->GetSpeakerLevel() > 20);
        QCOMPARE(frame->GetUserAudioLevel(kStudent), 0);
        const QVector<qint16> heard = recordSource(QStringLiteral("studentspeaker.monitor"), 1.0);
        QVERIFY2(peakOf(heard) > 4000, qPrintable(QString::number(peakOf(heard))));
        const double frequency = dominantFrequency(heard);
        QVERIFY2(std::abs(frequency - 440) <= 3, qPrintable(QString::number(frequency)));
        // The grant came through the room; the member's ticket never reached the log.
        QVERIFY(logged().contains(QLatin1String("media grant for room")));
        QVERIFY(!logged().contains(m_studentConnection));

        // The speaker slider: silence at 0, sound again after.
        QCOMPARE(frame->SetSpeakerVolume(0), int(RESULT_OK));
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetSpeakerLevel() < 2, 3000);
        QCOMPARE(frame->SetSpeakerVolume(255), int(RESULT_OK));
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Above, 4000, 5000));

        // Stopped and played again.
        QCOMPARE(frame->StopRemoteAudio(kTeacher), int(RESULT_OK));
        QCOMPARE(frame->GetUserAudioLevel(kTeacher), 0);
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 5000));
        QCOMPARE(frame->PlayRemoteAudio(kTeacher), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetUserAudioLevel(kTeacher) > 20, 15000);

        // The media server dies mid-class: the sound stops, the service starts it again and
        // both members come back by themselves.
        static const QRegularExpression pidPattern(QStringLiteral("\\(pid (\\d+)\\)"));
        const qint64 janus = pidPattern.match(m_service.mediaLine()).captured(1).toLongLong();
        QVERIFY(janus > 0);
        QElapsedTimer sinceKill;
        sinceKill.start();
        QCOMPARE(::kill(pid_t(janus), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetUserAudioLevel(kTeacher) < 2, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(frame->GetUserAudioLevel(kTeacher) > 20, qPrintable(logged()), 30000);
        qInfo("sound back %lld ms after the media server was killed", sinceKill.elapsed());
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Above, 4000, 5000));
        QVERIFY(dominantFrequency(recordSource(QStringLiteral("studentspeaker.monitor"), 0.5)) > 436);

        // The teacher leaves: the sound stops within a second or two.
        QVERIFY(teacher.end());
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 3000));
        QVERIFY2(events.waitFor("on_del_user", VX::Test::scaledTimeout(10000)), qPrintable(logged()));

        // Back in the class, the teacher is heard again as the student asked before, with no
        // new call.
        VX::Test::MediaMemberProcess back;
        QVERIFY(back.start(kTeacher, kMathsRoom, m_teacherConnection, QStringLiteral("teachermic.monitor")));
        QVERIFY(back.waitFor("mic open", 15000));
        QTRY_VERIFY2_WITH_TIMEOUT(frame->GetUserAudioLevel(kTeacher) > 20, qPrintable(logged()), 20000);
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Above, 4000, 5000));
        QVERIFY(back.end());
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 3000));

        frame->LeaveRoom();
        QCOMPARE(frame->GetSpeakerLevel(), 0);
    }

    // The teacher's generated camera reaches the student's remote-video filter through the
    // media server: its colour, its size, and a counter that moves.
    void studentSeesTheTeachersCamera()
    {
        VX::Test::MediaMemberProcess teacher;
        QVERIFY(teacher.start(kTeacher, kMathsRoom,
            m_service.roomConnect(m_teacher, kMathsRoom).value(QLatin1String("data")).toString(), QStringLiteral("-"),
            QStringLiteral("camera")));
        QVERIFY(teacher.waitFor("camera on"));
        VX::Test::OrvixEventRecorder events;
        CameraWatcher watcher(kTeacher);
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const QString entered = frame.enter(&events,
            {kStudent, kMathsRoom,
                m_service.roomConnect(m_student, kMathsRoom).value(QLatin1String("data")).toString().toStdString(),
                "student", "", ""});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->AddRemoteVideoFilter(&watcher), int(RESULT_OK));
        QCOMPARE(frame->StartPlayVideo(kTeacher, PICTURE_CAMERA), int(RESULT_OK));

        QTRY_VERIFY2_WITH_TIMEOUT(watcher.count() >= 3, qPrintable(logged()), 20000);
        // Pictures may come before the server's word that the stream is up.
        QTRY_VERIFY2_WITH_TIMEOUT(
            logged().contains(QStringLiteral("picture of %1: live").arg(pictureFeed(kTeacher, PICTURE_CAMERA))),
            qPrintable(logged()), 5000);
        QCOMPARE(watcher.size(), QSize(640, 360));
        QCOMPARE(watcher.copied(), 0);
        int y = 0, u = 0, v = 0;
        ZoneFrame::cameraColour(kTeacher, &y, &u, &v);
        const QPair<int, int> seen = watcher.colour();
        QVERIFY2(std::abs(seen.first - u) <= 12 && std::abs(seen.second - v) <= 12,
            qPrintable(QStringLiteral("U %1 V %2, made as U %3 V %4").arg(seen.first).arg(seen.second).arg(u).arg(v)));
        // The counter goes up from picture to picture.
        const quint32 first = watcher.counters().last();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.counters().last() >= first + 5, 5000);
        const QVector<quint32> counters = watcher.counters();
        QVERIFY(std::is_sorted(counters.end() - 5, counters.end()));

        // Stopped, no more pictures come.
        QCOMPARE(frame->StopPlayVideo(kTeacher, PICTURE_CAMERA), int(RESULT_OK));
        QVERIFY(static_cast<ZoneFrame*>(frame.get())->waitIdle(3000));
        const int stoppedAt = watcher.count();
        QTest::qWait(700);
        QCOMPARE(watcher.count(), stoppedAt);
        QCOMPARE(frame->RemoveRemoteVideoFilter(&watcher), int(RESULT_OK));
    }

    // The student's camera shows once the teacher puts the student on stage, and stops when
    // the student leaves it.
    void teacherSeesTheStudentsCameraOnStage()
    {
        VX::Test::MediaMemberProcess student;
        QVERIFY(student.start(kStudent, kMathsRoom,
            m_service.roomConnect(m_student, kMathsRoom).value(QLatin1String("data")).toString(), QStringLiteral("-"),
            QStringLiteral("camera")));
        QVERIFY(student.waitFor("camera on"));
        VX::Test::OrvixEventRecorder events;
        CameraWatcher watcher(kStudent);
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const QString entered = frame.enter(&events,
            {kTeacher, kMathsRoom,
                m_service.roomConnect(m_teacher, kMathsRoom).value(QLatin1String("data")).toString().toStdString(),
                "teacher", "", ""});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->AddRemoteVideoFilter(&watcher), int(RESULT_OK));
        QCOMPARE(frame->StartPlayVideo(kStudent, PICTURE_CAMERA), int(RESULT_OK));
        // The teacher's side asks for the pictures before the wait counts.
        auto* zone = static_cast<ZoneFrame*>(frame.get());
        MediaState played = MediaState::Failed;
        QTRY_VERIFY2_WITH_TIMEOUT(zone->playedVideoState(kStudent, PICTURE_CAMERA, &played)
                && played != MediaState::Failed,
            qPrintable(logged()), 15000);
        QTest::qWait(1500);
        QCOMPARE(watcher.count(), 0); // off stage, nothing is sent

        QCOMPARE(frame->UserControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_STAGE), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.count() >= 3, qPrintable(logged()), 20000);
        int y = 0, u = 0, v = 0;
        ZoneFrame::cameraColour(kStudent, &y, &u, &v);
        const QPair<int, int> seen = watcher.colour();
        QVERIFY2(std::abs(seen.first - u) <= 12 && std::abs(seen.second - v) <= 12,
            qPrintable(QStringLiteral("U %1 V %2, made as U %3 V %4").arg(seen.first).arg(seen.second).arg(u).arg(v)));
        const quint32 first = watcher.counters().last();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.counters().last() >= first + 5, 5000);

        // Off stage again: the pictures stop, and the teacher's subscription with them.
        QCOMPARE(frame->UserControl(USER_CONTROL_CLEAR_STATE, kStudent, USER_STATE_STAGE), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(
            zone->playedVideoState(kStudent, PICTURE_CAMERA, &played) && played != MediaState::Live,
            qPrintable(logged()), 10000);
        QVERIFY(zone->waitIdle(3000));
        const int stoppedAt = watcher.count();
        QTest::qWait(1500);
        QCOMPARE(watcher.count(), stoppedAt);
        QCOMPARE(frame->RemoveRemoteVideoFilter(&watcher), int(RESULT_OK));
    }

    // The student is in the room on a connection of its own, and sends its sound through its
    // media grant whatever the room says. The teacher hears it only while the room lets the
    // student speak, and after a kick it cannot come back.
    void aSenderIgnoringTheRoomIsHeldBack()
    {
        VX::Test::MediaRoomMember student;
        const QString studentIn
            = student.enter(kStudent, kMathsRoom, m_service.roomConnect(m_student, kMathsRoom));
        QVERIFY2(studentIn.isEmpty(), qPrintable(studentIn));
        const MediaGrant studentGrant = student.grant();
        const QString teacherConnection
            = m_service.roomConnect(m_teacher, kMathsRoom).value(QLatin1String("data")).toString();

        VX::Test::OrvixEventRecorder events;
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const QString entered = frame.enter(&events,
            {kTeacher, kMathsRoom, teacherConnection.toStdString(), "teacher", "", "teacherspeaker"});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->PlayRemoteAudio(kStudent), int(RESULT_OK));

        VX::Test::TonePlayer tone(QStringLiteral("studentmic"));
        QVERIFY(tone.start(440, 0.5));
        IMediaEngine* engine = mediaEngine();
        QVERIFY(engine);
        std::unique_ptr<IAudioStream> forged
            = engine->publishAudio(studentGrant, kStudent, "studentmic.monitor", testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(forged->state() == MediaState::Live, qPrintable(logged()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(forged->level() > 20, 5000);

        // Off stage without the microphone the server mutes what it sends; given the microphone
        // it is heard; the teacher takes it back and it is not, though it goes on sending.
        QTRY_VERIFY2_WITH_TIMEOUT(m_service.log().contains("): uid 20002 may not publish"),
            m_service.log().right(600).constData(), 10000);
        QCOMPARE(frame->UserControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_MIC), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(frame->GetUserAudioLevel(kStudent) > 20, qPrintable(logged()), 15000);
        QVERIFY(speakerPeakOf(QStringLiteral("teacherspeaker.monitor")) > 4000);
        QElapsedTimer sinceTaken;
        sinceTaken.start();
        QCOMPARE(frame->UserControl(USER_CONTROL_CLEAR_STATE, kStudent, USER_STATE_MIC), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(frame->GetUserAudioLevel(kStudent) < 2, qPrintable(m_service.log().right(1500)), 5000);
        qInfo("silent %lld ms after the microphone was taken", sinceTaken.elapsed());
        QVERIFY(speakerWithin(QStringLiteral("teacherspeaker.monitor"), VX::Test::PeakCheck::Below, 300, 3000));
        QTest::qWait(1000);
        QVERIFY(speakerPeakOf(QStringLiteral("teacherspeaker.monitor")) < 300);
        QCOMPARE(forged->state(), MediaState::Live);
        QVERIFY(forged->level() > 20);

        // On stage it is heard again; kicked, its feed is put out and its room connection with
        // its grant's signalling ends.
        QCOMPARE(frame->UserControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_STAGE), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetUserAudioLevel(kStudent) > 20, 15000);
        sinceTaken.restart();
        QCOMPARE(frame->UserControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_KICK), int(RESULT_OK));
        // From the moment the room has said it left, the student is metered no more, and soon not
        // heard, however long the media server still forwards its sound.
        QVERIFY2(events.waitFor("on_del_user", VX::Test::scaledTimeout(10000)), qPrintable(logged()));
        QCOMPARE(frame->GetUserAudioLevel(kStudent), 0);
        QCOMPARE(frame->GetSpeakerLevel(), 0);
        qInfo("silent %lld ms after the kick", sinceTaken.elapsed());
        QVERIFY(speakerWithin(QStringLiteral("teacherspeaker.monitor"), VX::Test::PeakCheck::Below, 300, 3000));
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 800) {
            const int level = frame->GetUserAudioLevel(kStudent);
            QVERIFY2(level < 2, qPrintable(QStringLiteral("level %1 at %2 ms after the silence")
                                               .arg(level).arg(quiet.elapsed())));
            QTest::qWait(10);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains("media sessions of uid 20002 in room 880001 ended: kicked"), 5000);
        std::unique_ptr<IAudioStream> again
            = engine->publishAudio(studentGrant, kStudent, "studentmic.monitor", testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(!again->failure().empty(), qPrintable(logged()), 10000);
        QVERIFY(again->state() != MediaState::Live);
        QVERIFY(frame->GetUserAudioLevel(kStudent) < 2);
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstOrvixClassSound)

#include "tst_orvixclasssound.moc"
