// The teacher and a student in the demo's live class, both with a sound server of their own or
// both without one (PULSE_SERVER naming a socket nobody listens on). Without one, the class
// window says in its title bar what is missing (the teacher's microphone, the student's speaker
// for the teacher's sound), as the device page and pop-up do; with one it says nothing. Either
// way the video a member plays keeps to the sound server or to nothing: no ALSA, OpenAL or JACK
// line reaches the terminal. PNGs of the student's window go to the build folder.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "pulseserver.h"
#include "testenvironment.h"

#include <QTemporaryDir>

using TwoClients::Client;

namespace {

// What a sound library opening a device behind the sound server's back prints.
const QList<QByteArray> kForeignSoundLines{"ALSA lib", "AL lib", "jack server", "JackShmReadWritePtr"};

QByteArray foreignSoundLine(const Client& client)
{
    for (const QByteArray& line : client.output.split('\n')) {
        for (const QByteArray& lead : kForeignSoundLines) {
            if (line.contains(lead))
                return line;
        }
    }
    return QByteArray();
}

// Lines the program itself printed as failures (the error channel is merged in).
bool printedFailure(const Client& client)
{
    return client.output.startsWith("failed ") || client.output.contains("\nfailed ");
}

} // namespace

class TstTwoClientSoundServer : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void noticeAndPlayersFollowTheSoundServer_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("teacherNotice");
        QTest::addColumn<QString>("studentNotice");
        QTest::newRow("no sound server") << false << QString::fromUtf8("麦克风：无设备")
                                         << QString::fromUtf8("扬声器：无设备");
        QTest::newRow("a sound server") << true << QString() << QString();
    }

    void noticeAndPlayersFollowTheSoundServer()
    {
        QFETCH(bool, server);
        QFETCH(QString, teacherNotice);
        QFETCH(QString, studentNotice);
        VX::Test::PulseServer sound;
        QTemporaryDir nowhere;
        if (server)
            QVERIFY2(sound.start(), qPrintable(sound.lastError()));
        const QStringList environment{QStringLiteral("PULSE_SERVER=")
                                      + (server ? sound.serverAddress()
                                                : QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none")))};

        TwoClients::TeacherAndStudent pair;
        for (Client* client : {&pair.teacher, &pair.student}) {
            client->environment = environment;
            client->mergeErrors = true;
        }
        QVERIFY2(pair.start(m_service), pair.outputs().constData());
        const quint32 teacher = TwoClients::uidOf(TwoClients::kTeacherPhone);
        // The student's room has the teacher's microphone open: her sound is wanted.
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(pair.student, teacher, "mic", 1), pair.outputs().constData(), 20000);
        // Each says what it misses (the picture is taken either way, to be looked at).
        const auto noticesShown = [&] {
            return QString::fromUtf8(pair.student.last("devicenotice")) == studentNotice
                && QString::fromUtf8(pair.teacher.last("devicenotice")) == teacherNotice;
        };
        const bool shown = studentNotice.isEmpty() || QTest::qWaitFor(noticesShown, VX::Test::scaledTimeout(10000));
#ifdef VX_TEST_OUTPUT_DIR
        TwoClients::grab(pair.student,
                         server ? QStringLiteral("soundserver-student.png") : QStringLiteral("nosoundserver-student.png"));
#endif
        QVERIFY2(shown, pair.outputs().constData());

        // A video played in class, long enough for its sound to have found a sink.
        pair.student.send("video");
        QTRY_VERIFY2_WITH_TIMEOUT(pair.student.has("videopos 2"), pair.outputs().constData(), 30000);
        QVERIFY2(foreignSoundLine(pair.student).isEmpty(), foreignSoundLine(pair.student).constData());
        QVERIFY2(foreignSoundLine(pair.teacher).isEmpty(), foreignSoundLine(pair.teacher).constData());
        if (studentNotice.isEmpty()) {
            QVERIFY2(!pair.student.has("devicenotice"), pair.outputs().constData());
            QVERIFY2(pair.student.last("devicenotice").isEmpty(), pair.outputs().constData());
            QVERIFY2(pair.teacher.last("devicenotice").isEmpty(), pair.outputs().constData());
        }

        QCOMPARE(pair.teacher.quit(), 0);
        QCOMPARE(pair.student.quit(), 0);
        QVERIFY2(!printedFailure(pair.teacher) && !printedFailure(pair.student), pair.outputs().constData());
    }
};

VX_TEST_MAIN(TstTwoClientSoundServer)
#include "tst_twoclientsoundserver.moc"
