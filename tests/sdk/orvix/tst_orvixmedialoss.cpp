// The media server dies mid-class. The teacher is the room library in this
// process, the student one in a process of its own; both publish sound (a tone
// each) and the generated camera through the local service's Janus, inside this
// test's private network namespace (skipped, saying why, where none can be
// made). The teacher plays the student into a real video tile; a second
// subscriber, with the student's grant, plays the teacher. Janus is killed: the
// room goes on (ink and chat cross), sound and pictures stop and the tile shows
// its avatar; the service starts Janus again and everything comes back by itself.
#include "classmembers.h"
#include "mediaserviceprocess.h"
#include "mediatestsupport.h"
#include "orvixeventrecorder.h"
#include "privatenetworktest.h"
#include "janusprocess.h"
#include "pulseserver.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/model/user/puser.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/zoneframe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <utility>

using namespace OrvixSdk;
using VX::Test::logged;

using VX::Test::janusChildOf;
using VX::Test::parentOf;

namespace {

constexpr quint32 kMathsRoom = 880001;
constexpr quint32 kTeacher = 10001;
constexpr quint32 kStudent = 20002;
// A class of its own, where no member entered the room (and so none is held back).
constexpr quint32 kReadingRoom = 880004;
constexpr quint32 kReadingTeacher = 10004;

// The log of the test's own streams, told apart from the library's.
MediaLog testLog() { return VX::Test::testLog("test subscriber: "); }

// Pictures of one member's camera as the library hands them on, each with the time it
// came, passed to a tile as the camera strip does.
class CameraFeed : public IRemoteVideoFilter {
public:
    CameraFeed(uint32_t uid, const QElapsedTimer& clock)
        : m_uid(uid)
        , m_clock(clock)
    {
    }
    void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& frame) override
    {
        if (uid != m_uid || stream != PICTURE_CAMERA)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_times.append(m_clock.elapsed());
        if (m_tile)
            m_tile->onVideoFrame(frame);
    }
    void picture(int width, int height)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (width > 0 && height > 0)
            m_times.append(m_clock.elapsed());
    }
    void setTile(VX::PeerView* tile)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tile = tile;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times.size();
    }
    // Pictures that came within [from, to] of the clock.
    int countBetween(qint64 from, qint64 to) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count_if(m_times.begin(), m_times.end(), [&](qint64 t) { return t >= from && t <= to; }));
    }

private:
    const uint32_t m_uid;
    const QElapsedTimer& m_clock;
    mutable std::mutex m_mutex;
    QVector<qint64> m_times;
    VX::PeerView* m_tile = nullptr;
};

bool pictureShown(VX::PeerView* tile) { return !tile->videoWidget()->isHidden(); }

} // namespace

class TstOrvixMediaLoss : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    VX::Test::MediaServiceProcess m_service;
    qint64 m_servicePid = 0;

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "its loss is not tried");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        for (const char* sink : {"teachermic", "studentmic", "teacherspeaker", "studentspeaker"})
            QVERIFY2(m_pulse.addNullSink(QString::fromLatin1(sink)), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_service.start(VX::Test::mediaServiceArguments()),
            qPrintable(m_service.banner()));
        // The service's process, as the parent of the Janus it names.
        static const QRegularExpression pidPattern(QStringLiteral("\\(pid (\\d+)\\)"));
        m_servicePid = parentOf(pidPattern.match(m_service.mediaLine()).captured(1).toLongLong());
        QVERIFY2(m_servicePid > 1, qPrintable(m_service.mediaLine()));
    }

    void cleanupTestCase()
    {
        m_service.stop();
        m_pulse.stop();
    }

    void classGoesOnWhileTheMediaServerIsGone()
    {
        QElapsedTimer clock;
        clock.start();
        VX::Test::TonePlayer teacherTone(QStringLiteral("teachermic"));
        VX::Test::TonePlayer studentTone(QStringLiteral("studentmic"));
        QVERIFY(teacherTone.start(440, 0.5));
        QVERIFY(studentTone.start(660, 0.5));
        const VX::Test::MediaSignIn teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        const VX::Test::MediaSignIn student = m_service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
        QCOMPARE(student.uid, kStudent);
        const QJsonObject studentAnswer = m_service.roomConnect(student, kMathsRoom);
        // Another student of the class, on a room connection of its own, watches the teacher.
        const VX::Test::MediaSignIn watcher
            = m_service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
        VX::Test::MediaRoomMember watching;
        const QString watcherIn = watching.enter(m_service, watcher, kMathsRoom);
        QVERIFY2(watcherIn.isEmpty(), qPrintable(watcherIn));
        const MediaGrant studentGrant = watching.grant();

        // The student: microphone and camera, sent once the teacher puts it on stage.
        VX::Test::MediaMemberProcess member;
        QVERIFY(member.start(kStudent, kMathsRoom, studentAnswer.value(QLatin1String("data")).toString(),
            QStringLiteral("studentmic.monitor"), QStringLiteral("camera")));
        QVERIFY(member.waitFor("camera on"));

        // The teacher: microphone and camera, the student's sound and camera into a tile.
        CameraFeed studentCamera(kStudent, clock);
        const int stallMs = std::exchange(VX::PeerView::pictureStallMs(), 500);
        const auto restoreStall = qScopeGuard([stallMs] { VX::PeerView::pictureStallMs() = stallMs; });
        OrvixSdk::UserInfo info;
        info.uid = kStudent;
        info.identity = IDENTITY_STUDENT;
        info.state_bits = USER_STATE_STAGE;
        info.nick_name = "student";
        VX::PeerView tile(QSharedPointer<PUser>(new PUser(info)), 0, 0, nullptr);
        studentCamera.setTile(&tile);
        VX::Test::OrvixEventRecorder events;
        // The teacher's camera is the generated test camera.
        qputenv("VX_TEST_CAMERA", "1");
        const auto noCamera = qScopeGuard([] { qunsetenv("VX_TEST_CAMERA"); });
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const auto unwatch = qScopeGuard([&] {
            frame->RemoveRemoteVideoFilter(&studentCamera);
            studentCamera.setTile(nullptr);
        });
        const QString entered = frame.enter(&events,
            {kTeacher, kMathsRoom,
                m_service.roomConnect(teacher, kMathsRoom).value(QLatin1String("data")).toString().toStdString(),
                "teacher", "teachermic.monitor", "teacherspeaker"});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->SetMicVolume(255), int(RESULT_OK));
        QCOMPARE(frame->OpenLocalMic(), int(RESULT_OK));
        Rect size;
        size.width = 640;
        size.height = 360;
        QCOMPARE(frame->SetLocalVideoSize(size), int(RESULT_OK));
        QCOMPARE(frame->StartCameraCapture(size), int(RESULT_OK));
        QCOMPARE(frame->StartVchRecord(PICTURE_CAMERA), int(RESULT_OK));
        QCOMPARE(frame->AddRemoteVideoFilter(&studentCamera), int(RESULT_OK));
        QCOMPARE(frame->PlayRemoteAudio(kStudent), int(RESULT_OK));
        QCOMPARE(frame->StartPlayVideo(kStudent, PICTURE_CAMERA), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(VX::Test::userAdded(events, kStudent), 10000);
        // On stage, and with the pen: the student draws on the board too.
        QCOMPARE(frame->UserControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_STAGE | USER_STATE_PEN), int(RESULT_OK));

        // What a student's side gets of the teacher, through the engine with that student's grant.
        IMediaEngine* engine = mediaEngine();
        QVERIFY(engine);
        CameraFeed teacherCamera(kTeacher, clock);
        std::unique_ptr<IVideoStream> teacherPictures = engine->playVideo(studentGrant,
            pictureFeed(kTeacher, PICTURE_CAMERA),
            [&teacherCamera](int width, int height, const uint8_t*, size_t) { teacherCamera.picture(width, height); },
            testLog());
        std::unique_ptr<IAudioStream> teacherSound = engine->playAudio(studentGrant, kTeacher, "studentspeaker", testLog());

        const auto allFlowing = [&](int timeoutMs) {
            const int student = studentCamera.count();
            const int teacherSeen = teacherCamera.count();
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < timeoutMs) {
                if (frame->GetUserAudioLevel(kStudent) > 20 && teacherSound->level() > 20
                    && studentCamera.count() >= student + 3 && teacherCamera.count() >= teacherSeen + 3
                    && pictureShown(&tile))
                    return true;
                QTest::qWait(50);
            }
            return false;
        };
        QVERIFY2(allFlowing(VX::Test::scaledTimeout(30000)), qPrintable(logged()));

        // Janus dies: the service's child.
        const qint64 janus = janusChildOf(m_servicePid);
        QVERIFY(janus > 0);
        const qint64 killedAt = clock.elapsed();
        QCOMPARE(::kill(pid_t(janus), SIGKILL), 0);

        // The room goes on: ink and chat cross both ways while the media server is away.
        const QByteArray ink = "ink-while-no-media";
        QCOMPARE(frame->SendGraphData(false, reinterpret_cast<const unsigned char*>(ink.constData()), ink.size()),
            int(RESULT_OK));
        const QByteArray chat = "chat-while-no-media";
        QCOMPARE(frame->SendChatMsg(0, 0, reinterpret_cast<const unsigned char*>(chat.constData()), chat.size(), 0),
            int(RESULT_OK));
        member.write("chat student-chat-while-no-media\nink student-ink-while-no-media\n");
        QTRY_VERIFY_WITH_TIMEOUT(member.said("heard ink " + ink) && member.said("heard chat " + chat), 5000);
        const auto teacherGot = [&](const QByteArray& name, const QByteArray& data) {
            for (const VX::Test::OrvixCall& call : events.named(name)) {
                if (call.data == data)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(teacherGot("on_chat_message", "student-chat-while-no-media")
                && teacherGot("on_graph_data", "student-ink-while-no-media"),
            5000);

        // Sound stops on both sides, the pictures stop and the tile gives up its last one.
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetUserAudioLevel(kStudent) < 2 && teacherSound->level() < 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!pictureShown(&tile), 5000);
        QVERIFY(!m_service.log().contains("media server back on "));
        // A second's pause, then the media server's own start (which took 20 s beside a full
        // suite on two cores).
        QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains("media server back on "), 40000);
        const qint64 backAt = clock.elapsed();
        // Only pictures already on their way when it died came after (decoding them takes
        // longer in a sanitized build).
        const qint64 settled = killedAt + VX::Test::scaledTimeout(300);
        QCOMPARE(studentCamera.countBetween(settled, backAt), 0);
        QCOMPARE(teacherCamera.countBetween(settled, backAt), 0);
        const qint64 newJanus = janusChildOf(m_servicePid);
        QVERIFY(newJanus > 0 && newJanus != janus);

        // Both members come back by themselves: sound and pictures both ways, the tile's picture.
        QVERIFY2(allFlowing(VX::Test::scaledTimeout(30000)), qPrintable(logged()));
        qInfo("sound and pictures back %lld ms after the media server was", clock.elapsed() - backAt);
        // Told by the service on the room connection, not found out by the watchdog.
        QVERIFY2(logged().contains(QStringLiteral("picture of %1: the media session ended")
                                       .arg(pictureFeed(kStudent, PICTURE_CAMERA))),
            qPrintable(logged()));
        QVERIFY(logged().contains(QLatin1String("picture out: the media session ended")));
        // The room connection was never touched.
        QVERIFY(events.named("on_disconnect_notify").isEmpty());
        QVERIFY(events.named("on_reconnect_notify").isEmpty());
        QCOMPARE(member.state(), QProcess::Running);
    }

    // A media server that hangs says nothing on the signalling channel (the service just waits)
    // and webrtcbin never tells: a played picture that brings nothing for its watchdog time
    // is given up and started again, and comes back once the server answers again.
    void aSilentMediaServerIsNoticedByItsPictures()
    {
        const VX::Test::MediaSignIn teacher = m_service.signIn(QStringLiteral("13800000004"), QStringLiteral("teach5678"));
        const VX::Test::MediaSignIn student = m_service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
        QCOMPARE(teacher.uid, kReadingTeacher);
        VX::Test::MediaRoomMember teacherMember;
        VX::Test::MediaRoomMember studentMember;
        QString entered = teacherMember.enter(teacher.uid, kReadingRoom, m_service.roomConnect(teacher, kReadingRoom));
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        entered = studentMember.enter(student.uid, kReadingRoom, m_service.roomConnect(student, kReadingRoom));
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        const MediaGrant teacherGrant = teacherMember.grant();
        const MediaGrant studentGrant = studentMember.grant();
        IMediaEngine* engine = mediaEngine();
        QVERIFY(engine);
        QElapsedTimer clock;
        clock.start();
        CameraFeed seen(kReadingTeacher, clock);
        // The sender repeats a still picture by itself.
        std::unique_ptr<IVideoStream> sent
            = engine->publishVideo(teacherGrant, pictureFeed(kReadingTeacher, PICTURE_CAMERA), 15, testLog());
        const std::vector<uint8_t> still(size_t(320) * 240 * 3 / 2, 128);
        sent->pushPicture(320, 240, still.data(), still.size());
        std::unique_ptr<IVideoStream> played = engine->playVideo(studentGrant, pictureFeed(kReadingTeacher, PICTURE_CAMERA),
            [&seen](int width, int height, const uint8_t*, size_t) { seen.picture(width, height); }, testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(seen.count() >= 3 && played->state() == MediaState::Live, qPrintable(logged()), 20000);

        const qint64 janus = janusChildOf(m_servicePid);
        QVERIFY(janus > 0);
        QCOMPARE(::kill(pid_t(janus), SIGSTOP), 0);
        auto resume = qScopeGuard([janus] { ::kill(pid_t(janus), SIGCONT); });
        const qint64 stoppedAt = clock.elapsed();
        QTRY_VERIFY2_WITH_TIMEOUT(played->state() != MediaState::Live, qPrintable(logged()), 10000);
        QVERIFY2(logged().contains(QStringLiteral("picture of %1: no picture for")
                                       .arg(pictureFeed(kReadingTeacher, PICTURE_CAMERA))),
            qPrintable(logged()));
        QVERIFY(seen.countBetween(stoppedAt + 300, clock.elapsed()) == 0);

        // Going on again: the pictures come back by a fresh subscription.
        resume.dismiss();
        QCOMPARE(::kill(pid_t(janus), SIGCONT), 0);
        const int before = seen.count();
        QTRY_VERIFY2_WITH_TIMEOUT(seen.count() >= before + 3 && played->state() == MediaState::Live,
            qPrintable(logged()), 30000);
    }

    // A member who leaves the stage stops sending its sound and camera; back on stage it sends
    // them again under the same feeds, and the teacher, who kept playing them, hears and sees
    // the member again.
    void backOnStageShowsAgain()
    {
        const VX::Test::MediaSignIn teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        const VX::Test::MediaSignIn student = m_service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
        VX::Test::TonePlayer tone(QStringLiteral("studentmic"));
        QVERIFY(tone.start(660, 0.5));
        VX::Test::MediaMemberProcess member;
        QVERIFY(member.start(kStudent, kMathsRoom,
            m_service.roomConnect(student, kMathsRoom).value(QLatin1String("data")).toString(),
            QStringLiteral("studentmic.monitor"), QStringLiteral("camera")));
        QVERIFY(member.waitFor("camera on"));

        QElapsedTimer clock;
        clock.start();
        CameraFeed studentCamera(kStudent, clock);
        VX::Test::OrvixEventRecorder events;
        VX::Test::ClassFrame frame;
        QVERIFY(frame.get());
        const auto unwatch = qScopeGuard([&] { frame->RemoveRemoteVideoFilter(&studentCamera); });
        const QString entered = frame.enter(&events,
            {kTeacher, kMathsRoom,
                m_service.roomConnect(teacher, kMathsRoom).value(QLatin1String("data")).toString().toStdString(),
                "teacher", "", "teacherspeaker"});
        QVERIFY2(entered.isEmpty(), qPrintable(entered));
        QCOMPARE(frame->AddRemoteVideoFilter(&studentCamera), int(RESULT_OK));
        QCOMPARE(frame->StartPlayVideo(kStudent, PICTURE_CAMERA), int(RESULT_OK));
        QCOMPARE(frame->PlayRemoteAudio(kStudent), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(VX::Test::userAdded(events, kStudent), 10000);

        for (int round = 0; round < 2; ++round) {
            const int before = studentCamera.count();
            QCOMPARE(frame->UserControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_STAGE), int(RESULT_OK));
            QTRY_VERIFY2_WITH_TIMEOUT(studentCamera.count() >= before + 5 && frame->GetUserAudioLevel(kStudent) > 20,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(logged().right(3000))), 20000);
            QCOMPARE(frame->UserControl(USER_CONTROL_CLEAR_STATE, kStudent, USER_STATE_STAGE), int(RESULT_OK));
            QTRY_VERIFY_WITH_TIMEOUT(frame->GetUserAudioLevel(kStudent) < 2, 5000);
            // The server says so to the subscription, which starts over to wait for the member.
            QTRY_VERIFY2_WITH_TIMEOUT(logged().count(QStringLiteral("picture of %1: the member stopped sending")
                                                         .arg(pictureFeed(kStudent, PICTURE_CAMERA)))
                    == round + 1,
                qPrintable(logged().right(3000)), 3000);
            QTest::qWait(1500);
            const qint64 stoppedAt = clock.elapsed();
            QTest::qWait(1000);
            QVERIFY(studentCamera.countBetween(stoppedAt, clock.elapsed()) <= 2);
        }
    }
};

VX_PRIVATE_NETWORK_MAIN(TstOrvixMediaLoss)

#include "tst_orvixmedialoss.moc"
