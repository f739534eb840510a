// Two client processes under Xvfb in one class of the local service and its media server, inside
// this test's private network namespace (skipped, saying why, where none can be made). Each client
// has a sound server of its own: a null sink is its speaker, the monitor of another one fed a tone
// its microphone (the teacher's at 440 Hz, the student's at 660 Hz); both have the generated test
// camera.
// The student hears the teacher from his entry, without a click, and the teacher's level meter
// moves on the student's client; the teacher closes the microphone and the student's speaker
// falls silent within a second, and stays so while the teacher stays; the student, given the microphone, is heard by the teacher, and once the teacher takes it back a
// program that sends the student's sound straight to the media server with the student's grant
// is not heard. The teacher's camera shows in the student's tile in the teacher's colour with a
// counter that moves, the student's camera in the teacher's tile once on stage, and a shared
// region of the teacher's screen reaches the student. A medium over HTTP played on either client
// is fetched with libsoup 2.4. With the media server killed, the teacher's
// tile on the student's window shows his avatar and the reconnecting note until his picture is
// back. PNGs of both tiles and a WAV of what the student heard go to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "httpserver.h"
#include "mediachecks.h"
#include "mediaservicetest.h"
#include "localservicefixture.h"
#include "privatenetwork.h"
#include "janusprocess.h"
#include "pulseserver.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/zoneframe.h"

#include <csignal>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using TwoClients::Client;
using TwoClients::kHeard;
using TwoClients::kSilent;
using TwoClients::Speaker;
using TwoClients::tileField;
using TwoClients::cameraRgb;
using TwoClients::colourShare;
using TwoClients::counterOf;
using TwoClients::grabTile;
using TwoClients::saveWav;
using TwoClients::uidOf;
using VX::Test::dominantFrequency;
using VX::Test::kProbeRate;
using VX::Test::peakOf;

namespace {

constexpr double kTeacherTone = 440;
constexpr double kStudentTone = 660;
// A closed microphone is silent at the other end within a second (longer in a slowed build).
constexpr int kSilenceWithinMs = VX::Test::scaledTimeout(1000);

// The room of the course the clients enter, as the demo data has it.
quint32 courseRoom()
{
    for (const QJsonValue& course : VX::Test::LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray()) {
        if (course.toObject().value(QLatin1String("course_id")).toString() == TwoClients::kCourse)
            return quint32(course.toObject().value(QLatin1String("room_id")).toDouble());
    }
    return 0;
}

} // namespace

class TstTwoClientMedia : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_teacherPulse;
    VX::Test::PulseServer m_studentPulse;
    std::unique_ptr<VX::Test::TonePlayer> m_teacherTone;
    std::unique_ptr<VX::Test::TonePlayer> m_studentTone;
    VX::Test::LocalServiceProcess m_service;
    Client m_teacher;
    Client m_student;
    quint32 m_teacherUid = 0;
    quint32 m_studentUid = 0;
    bool m_clientsStarted = false;

    QByteArray outputs() const { return TwoClients::both(m_teacher, m_student); }

    // One sound server for a client: its speaker a null sink, its microphone the monitor of
    // another one that a tone plays into. (A sine source hands its sound out in lumps of
    // seconds, which a live stream cannot carry.)
    bool startPulse(VX::Test::PulseServer& pulse, std::unique_ptr<VX::Test::TonePlayer>& player, double tone)
    {
        if (!pulse.start() || !pulse.addNullSink(QStringLiteral("mic"))
            || !pulse.setDefaultSource(QStringLiteral("mic.monitor")))
            return false;
        player = std::make_unique<VX::Test::TonePlayer>(QStringLiteral("mic"), pulse.serverAddress());
        return player->start(tone, 0.5);
    }

    void startClient(Client& client, const VX::Test::PulseServer& pulse, const QString& phone)
    {
        client.environment = QStringList {QStringLiteral("PULSE_SERVER=") + pulse.serverAddress(),
            QStringLiteral("VX_TEST_CAMERA=1")};
        client.start(m_service, phone, TwoClients::memberList(m_teacherUid, m_studentUid),
            {QStringLiteral("--media-log")}, QString());
    }

    // Empty while both clients run, else how they ended.
    QString clientsEnded() const
    {
        if (m_teacher.process.state() == QProcess::Running && m_student.process.state() == QProcess::Running)
            return QString();
        const auto how = [](const QProcess& process) {
            return process.state() == QProcess::Running ? QStringLiteral("running")
                : process.exitStatus() == QProcess::CrashExit
                ? QStringLiteral("crashed")
                : QStringLiteral("exited with %1").arg(process.exitCode());
        };
        return QStringLiteral("a client ended: teacher %1, student %2").arg(how(m_teacher.process), how(m_student.process));
    }

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so class media is "
                                        "not tried");
        QVERIFY2(startPulse(m_teacherPulse, m_teacherTone, kTeacherTone), qPrintable(m_teacherPulse.lastError()));
        QVERIFY2(startPulse(m_studentPulse, m_studentTone, kStudentTone), qPrintable(m_studentPulse.lastError()));
        VX_START_MEDIA_SERVICE(m_service);
        m_teacherUid = uidOf(TwoClients::kTeacherPhone);
        m_studentUid = uidOf(TwoClients::kStudentPhone);
        m_clientsStarted = true;
        startClient(m_teacher, m_teacherPulse, TwoClients::kTeacherPhone);
        startClient(m_student, m_studentPulse, TwoClients::kStudentPhone);
        QTRY_VERIFY2_WITH_TIMEOUT(m_teacher.has("identity teacher") && m_student.has("identity student"),
            outputs().constData(), 40000);
    }

    // Both clients are still there for every case.
    void init() { QVERIFY2(clientsEnded().isEmpty(), qPrintable(clientsEnded())); }

    void cleanupTestCase()
    {
        if (!m_clientsStarted)
            return;
        QVERIFY2(clientsEnded().isEmpty(), qPrintable(clientsEnded()));
        QCOMPARE(m_teacher.quit(), 0);
        QCOMPARE(m_student.quit(), 0);
        // The clients' own failures; the stream lines tell of the media server's refusals.
        QByteArrayList failures;
        for (const QByteArray& line : outputs().split('\n')) {
            if (!line.startsWith("media ") && (line.contains("failed") || line.contains("refused")))
                failures << line;
        }
        QVERIFY2(failures.isEmpty(), failures.join('\n').constData());
        m_service.stop();
        m_studentTone.reset();
        m_teacherTone.reset();
        m_studentPulse.stop();
        m_teacherPulse.stop();
    }

    // The teacher's microphone is open from his entry, without a click: the student's speaker
    // plays the tone and the teacher's level meter rises on the student's client. The teacher
    // closes it: silence within a second.
    void studentHearsTheTeacherWithoutAClick()
    {
        const Speaker studentSpeaker {&m_studentPulse};
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_student, m_teacherUid, "mic") == 1, outputs().constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_student, m_teacherUid, "meter") > 0, outputs().constData(), 30000);
        QVERIFY(studentSpeaker.heardWithin(10000));
        const QVector<qint16> heard = studentSpeaker.record(1.0);
        const double frequency = dominantFrequency(heard);
        QVERIFY2(std::abs(frequency - kTeacherTone) <= 3, qPrintable(QString::number(frequency)));

        // What the student hears from a moment before the teacher closes the microphone on.
        QVector<qint16> recording;
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> recorded {false};
        std::atomic<qint64> endedAt {0};
        std::thread recorder([&] {
            recording = studentSpeaker.record(2.5 + kSilenceWithinMs / 1000.0);
            endedAt = clock.elapsed();
            recorded = true;
        });
        auto joinRecorder = qScopeGuard([&] { recorder.join(); });
        QTest::qWait(1200);
        const qint64 closedAt = clock.elapsed();
        m_teacher.send("media-mic " + QByteArray::number(m_teacherUid) + " off");
        QTRY_VERIFY_WITH_TIMEOUT(recorded.load(), 10000);
        joinRecorder.dismiss();
        recorder.join();
        QVERIFY(!recording.isEmpty());
        QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
        QVERIFY(saveWav(VX::Test::built(VX_TEST_OUTPUT_DIR "/media-student-heard.wav"), recording, kProbeRate));

        // Each sample's time is reckoned back from when the recording was handed over, to
        // within the sound server's blocks of a few milliseconds.
        const auto atMs = [&](int sample) {
            return endedAt.load() - qint64(recording.size() - sample) * 1000 / kProbeRate;
        };
        const int firstAfterClose = recording.size() - int((endedAt.load() - closedAt) * kProbeRate / 1000);
        QVERIFY(firstAfterClose > kProbeRate / 2 && firstAfterClose < recording.size() - kProbeRate);
        QVERIFY2(peakOf(recording.mid(firstAfterClose - kProbeRate / 2, kProbeRate / 2)) > kHeard,
            "the tone was not playing before the microphone closed");
        int lastLoud = -1;
        for (int i = recording.size() - 1; i >= 0 && lastLoud < 0; --i) {
            if (std::abs(int(recording[i])) > kSilent)
                lastLoud = i;
        }
        const qint64 silentAfterMs = atMs(lastLoud + 1) - closedAt;
        qInfo("the student's speaker fell silent about %lld ms after the teacher closed the microphone", silentAfterMs);
        QVERIFY2(silentAfterMs <= kSilenceWithinMs, qPrintable(QString::number(silentAfterMs)));
        QVERIFY(peakOf(recording.mid(lastLoud + 1)) <= kSilent);
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_student, m_teacherUid, "meter") == 0, outputs().constData(), 5000);
    }

    // The teacher gives the student the microphone and hears the student's tone; taken back, it
    // is not heard. A program of another student that sends its sound through its own grant,
    // ignoring the room, is not heard by a teacher that plays it; given the microphone, it is.
    void takenMicrophoneStaysSilent()
    {
        const Speaker teacherSpeaker {&m_teacherPulse};
        const QByteArray student = QByteArray::number(m_studentUid);
        m_teacher.send("media-mic " + student + " on");
        QVERIFY(teacherSpeaker.heardWithin(30000));
        const double frequency = dominantFrequency(teacherSpeaker.record(1.0));
        QVERIFY2(std::abs(frequency - kStudentTone) <= 3, qPrintable(QString::number(frequency)));

        m_teacher.send("media-mic " + student + " off");
        QVERIFY(teacherSpeaker.silentWithin(5000));
        // Another student of the class enters on a room connection of its own and sends its sound
        // through its media grant whatever the room says; the teacher plays it.
        QString phone;
        quint32 forger = 0;
        const QJsonObject demo = VX::Test::LocalServiceProcess::demoData();
        for (const QJsonValue& course : demo.value(QLatin1String("courses")).toArray()) {
            if (quint32(course.toObject().value(QLatin1String("room_id")).toDouble()) != courseRoom())
                continue;
            for (const QJsonValue& uid : course.toObject().value(QLatin1String("students")).toArray()) {
                if (quint32(uid.toDouble()) != m_studentUid && !forger)
                    forger = quint32(uid.toDouble());
            }
        }
        for (const QJsonValue& account : demo.value(QLatin1String("accounts")).toArray()) {
            if (quint32(account.toObject().value(QLatin1String("uid")).toDouble()) == forger)
                phone = account.toObject().value(QLatin1String("phone")).toString();
        }
        QVERIFY2(forger && !phone.isEmpty(), "the class has no second student");
        const QByteArray other = QByteArray::number(forger);
        const QByteArray listening = "media sound of " + other + ": live\n";
        const int listenedBefore = m_teacher.output.count(listening);
        m_teacher.send("media-listen " + other);

        const VX::Test::SignedIn signedIn = m_service.signIn(phone,
            VX::Test::LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString());
        const QJsonObject answer = m_service.post(QStringLiteral("/rtc/room/connect"),
            {{QStringLiteral("uid"), double(forger)}, {QStringLiteral("roomid"), double(courseRoom())},
                {QStringLiteral("data"), QStringLiteral("{}")}},
            &signedIn);
        QVERIFY2(!answer.value(QLatin1String("data")).toString().isEmpty(), QJsonDocument(answer).toJson().constData());

        QProcess forged;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), m_studentPulse.serverAddress());
        forged.setProcessEnvironment(environment);
        forged.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        forged.start(VX::Test::built(VX_MEDIAMEMBER_PROGRAM),
            {QStringLiteral("forge"), QString::fromLatin1(other), QString::number(courseRoom()),
                answer.value(QLatin1String("data")).toString()});
        QVERIFY(forged.waitForStarted(5000));
        const auto endForged = qScopeGuard([&] {
            forged.closeWriteChannel();
            if (!forged.waitForFinished(10000))
                forged.kill();
        });
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (said += forged.readAllStandardOutput()).contains("forged live") || said.contains("forged failed"),
            said.constData(), 20000);
        QVERIFY2(said.contains("forged live"), said.constData());
        // The teacher's client takes what it sends.
        QTRY_VERIFY2_WITH_TIMEOUT(m_teacher.output.count(listening) > listenedBefore, TwoClients::tail(m_teacher).constData(), 15000);

        // The media server holds it back: silent, once the service has had its look.
        QTRY_VERIFY2_WITH_TIMEOUT(m_service.log().contains("): uid " + other + " may not publish"),
            m_service.log().right(800).constData(), 10000);
        QVERIFY(teacherSpeaker.silentWithin(5000));
        const int heldBack = teacherSpeaker.peak(1.5);
        QVERIFY2(heldBack < kSilent, qPrintable(QString::number(heldBack)));
        QCOMPARE(forged.state(), QProcess::Running);

        // Given the microphone, it is heard: the teacher was playing all along.
        m_teacher.send("media-mic " + other + " on");
        QVERIFY(teacherSpeaker.heardWithin(15000));
        m_teacher.send("media-mic " + other + " off");
        QVERIFY(teacherSpeaker.silentWithin(10000));
        // The teacher's own choice to close his microphone held all along.
        QCOMPARE(tileField(m_student, m_teacherUid, "mic"), 0);
        QVERIFY(Speaker {&m_studentPulse}.peak(1.0) < kSilent);
    }

    // The teacher's camera in the student's tile: the teacher's colour and a counter that moves.
    void studentSeesTheTeachersCamera()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_student, m_teacherUid, "picture") == 1, outputs().constData(), 20000);
        const QByteArray cameraFeed = QByteArray::number(quint64(OrvixSdk::pictureFeed(m_teacherUid, 0)));
        QTRY_VERIFY2_WITH_TIMEOUT(m_student.has("media picture of " + cameraFeed + ": live"), outputs().constData(), 5000);
        QSize frame;
        const QImage first = grabTile(m_student, m_teacherUid, QStringLiteral("media-teacher-tile-on-student.png"), &frame);
        QVERIFY2(!first.isNull() && first.width() > 32, outputs().constData());
        QVERIFY2(frame.width() >= OrvixSdk::ZoneFrame::kCounterBlock * OrvixSdk::ZoneFrame::kCounterBits
                && frame.height() >= 2 * OrvixSdk::ZoneFrame::kCounterBlock,
            qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
        const double share = colourShare(first, cameraRgb(m_teacherUid));
        QVERIFY2(share > 0.6, qPrintable(QString::number(share)));
        // The student's colour is another one: the picture is the teacher's.
        QVERIFY(colourShare(first, cameraRgb(m_studentUid)) < 0.1);

        const quint32 before = counterOf(first, frame);
        QTest::qWait(1000);
        QSize later;
        const QImage second = grabTile(m_student, m_teacherUid, QStringLiteral("media-teacher-tile-later.png"), &later);
        QVERIFY(!second.isNull());
        QCOMPARE(later, frame);
        const quint32 after = counterOf(second, later);
        qInfo("counter of the teacher's camera on the student's tile: %u, a second later %u", before, after);
        QVERIFY2(after > before && after - before <= 40, qPrintable(QStringLiteral("%1 %2").arg(before).arg(after)));
    }

    // The student's camera in the teacher's tile once the teacher's stage rotation puts the
    // student on stage.
    void teacherSeesTheStudentsCameraOnStage()
    {
        m_teacher.send("rotate on");
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_teacher, m_studentUid, "picture") == 1, outputs().constData(), 20000);
        QSize frame;
        QImage tile;
        // The first pictures may still be coming in over the stand-in.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(tile = grabTile(m_teacher, m_studentUid, QStringLiteral("media-student-tile-on-teacher.png"), &frame))
                    .isNull()
                && colourShare(tile, cameraRgb(m_studentUid)) > 0.6,
            outputs().constData(), 15000);
        QVERIFY(colourShare(tile, cameraRgb(m_teacherUid)) < 0.1);
        const QByteArray cameraFeed = QByteArray::number(quint64(OrvixSdk::pictureFeed(m_studentUid, 0)));
        QTRY_VERIFY2_WITH_TIMEOUT(m_teacher.has("media picture of " + cameraFeed + ": live"), outputs().constData(), 5000);
    }

    // A medium opened in class is fetched by libsoup 2.4 on both clients, though their live
    // media has brought libsoup 3 along (libnice links it): libsoup 3.2 can crash when a request
    // is cancelled as its answer opens.
    void mediaOverHttpBesideLiveMediaUsesSoup2()
    {
        VX::Test::HttpServer server;
        QVERIFY(server.start());
        server.setReply("/tone.wav", VX::Test::HttpScript::media("audio/wav", QByteArray(64 * 1024, '\0')));
        for (Client* client : {&m_teacher, &m_student}) {
            QFile maps(QStringLiteral("/proc/%1/maps").arg(client->process.processId()));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            QVERIFY(maps.readAll().contains("libsoup-3.0.so"));
            const int before = server.requestCount();
            client->send("media-http " + server.url(QStringLiteral("/tone.wav")).toUtf8());
            QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount() > before, outputs().constData(), 10000);
            const QByteArray agent = server.requests().at(before).headerValues("User-Agent").value(0);
            QVERIFY2(agent.startsWith("libsoup/2."), agent.constData());
        }
    }

    // A region of the teacher's screen reaches the student through the media server.
    void sharedRegionReachesTheStudent()
    {
        m_teacher.send("share-request");
        QTRY_VERIFY2_WITH_TIMEOUT(m_teacher.last("share").startsWith("picker selecting"), outputs().constData(), 15000);
        m_teacher.send("share-region 200 150 1001 603");
        QTRY_VERIFY2_WITH_TIMEOUT(m_teacher.last("share") == "picker selecting region 200,150,1001,603 view none",
            outputs().constData(), 15000);
        m_teacher.send("share-start");
        QTRY_VERIFY2_WITH_TIMEOUT(m_student.last("share") == "picker none view 1004x604", outputs().constData(), 30000);
        const QByteArray screenFeed = QByteArray::number(quint64(OrvixSdk::pictureFeed(m_teacherUid, 1)));
        QTRY_VERIFY2_WITH_TIMEOUT(m_student.has("media picture of " + screenFeed + ": live"), outputs().constData(), 5000);
        const QString path = VX::Test::built(VX_TEST_OUTPUT_DIR "/media-student-share-view.png");
        QFile::remove(path);
        m_student.send("share-grab " + path.toUtf8());
        QTRY_VERIFY2_WITH_TIMEOUT(m_student.has("grabbed " + path.toUtf8()), outputs().constData(), 10000);
        QVERIFY(!QImage(path).isNull());
        m_teacher.send("share-stop");
        QTRY_VERIFY2_WITH_TIMEOUT(m_student.last("share") == "picker none view none", outputs().constData(), 15000);
        qInfo("pictures and sound in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));
    }

    // The media server is killed: the teacher's tile on the student's window gives its frozen
    // picture up for the teacher's avatar with the reconnecting note while the service brings the
    // server back (a couple of seconds), then shows the picture again without the note.
    void tileShowsReconnectingWhileTheMediaServerIsGone()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_student, m_teacherUid, "picture") == 1
                                      && tileField(m_student, m_teacherUid, "reconnecting") == 0,
                                  outputs().constData(), 20000);
        const qint64 janus = VX::Test::janusChildOf(m_service.pid());
        QVERIFY(janus > 0);
        const int backBefore = m_service.log().count("media server back on ");
        const QString shot = VX::Test::built(VX_TEST_OUTPUT_DIR) + QStringLiteral("/tile-reconnecting.png");
        QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
        QFile::remove(shot);
        // The note may stand for a second only: the client grabs its window when it comes.
        m_student.send("grab-reconnecting " + QByteArray::number(m_teacherUid) + ' ' + shot.toUtf8());
        const int from = m_student.output.size();
        QCOMPARE(::kill(pid_t(janus), SIGKILL), 0);

        // Every state the tile went through since, as the client printed them.
        const auto passedThrough = [&](int picture, int avatar, int reconnecting) {
            const QByteArray lead = "tile " + QByteArray::number(m_teacherUid) + ' ';
            for (const QByteArray& line : m_student.output.mid(from).split('\n')) {
                const QList<QByteArray> words = line.mid(lead.size()).split(' ');
                const auto field = [&words](const char* name) { return words.value(words.indexOf(name) + 1).toInt(); };
                if (line.startsWith(lead) && words.contains("picture") && field("picture") == picture
                    && field("avatar") == avatar && field("reconnecting") == reconnecting)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(passedThrough(0, 1, 1), m_student.output.mid(from).constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(m_student.has("grabbed " + shot.toUtf8()), m_student.output.mid(from).constData(),
                                  10000);
        QTRY_VERIFY2_WITH_TIMEOUT(m_service.log().count("media server back on ") > backBefore,
                                  m_service.log().right(800).constData(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(tileField(m_student, m_teacherUid, "picture") == 1
                                      && tileField(m_student, m_teacherUid, "avatar") == 0
                                      && tileField(m_student, m_teacherUid, "reconnecting") == 0,
                                  m_student.output.mid(from).constData(), 60000);
        // Never an empty box: no picture went without the avatar.
        QVERIFY2(!passedThrough(0, 0, 0) && !passedThrough(0, 0, 1), m_student.output.mid(from).constData());

        // In the window the student saw, the tile holds the avatar, not the teacher's picture.
        m_student.send("tile-geom " + QByteArray::number(m_teacherUid));
        QTRY_VERIFY2_WITH_TIMEOUT(!m_student.last("tilegeom").isEmpty(), m_student.output.mid(from).constData(), 10000);
        const QList<QByteArray> r = m_student.last("tilegeom").split(' ').value(1).mid(5).split(',');
        const QRect tileRect(r.value(0).toInt(), r.value(1).toInt(), r.value(2).toInt(), r.value(3).toInt());
        const QImage window(shot);
        QVERIFY2(!tileRect.isEmpty() && window.rect().contains(tileRect), m_student.last("tilegeom").constData());
        QVERIFY(colourShare(window.copy(tileRect), cameraRgb(m_teacherUid)) < 0.1);
        TwoClients::grab(m_student, QStringLiteral("tile-reconnected.png"));
        QVERIFY(colourShare(QImage(VX::Test::built(VX_TEST_OUTPUT_DIR) + QStringLiteral("/tile-reconnected.png"))
                                .copy(tileRect),
                            cameraRgb(m_teacherUid))
                > 0.5);
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientMedia)

#include "tst_twoclientmedia.moc"
