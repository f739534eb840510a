// Two client processes under Xvfb in one class of the local service. The teacher's picture
// shows in both strips; the stage rotation puts the student on stage, the student's generated
// camera shows in both strips; the teacher lets the student speak and the tile falls to the
// teacher's board;
// the teacher's bar opens the student's microphone and praises, both counted on both clients;
// the tile rises back and the bar takes the student off stage. PNGs of both windows go to the
// build folder. Pictures go through the service's media server, inside this test's private
// network (skipped, saying why, where none can be made).

#include "testpaths.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;
using TwoClients::grab;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

// The last state a client printed for the tile of `uid`, as "stage 1 picture 1 mic 1 praise 0 mode 0".
QByteArray tileOf(const Client& client, quint32 uid) { return client.last("tile " + QByteArray::number(uid)); }

} // namespace

class TstTwoClientVideo : public TwoClients::MediaServiceTest {
    Q_OBJECT

private slots:
    void stageVideoPraiseAndFall()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        TwoClients::TeacherAndStudent clients;
        QVERIFY2(clients.start(m_service), clients.outputs().constData());
        Client& a = clients.teacher;
        Client& b = clients.student;
        const auto outputs = [&] { return clients.outputs(); };
        // The teacher is on stage from the start: its picture shows in both strips.
        for (Client* c : {&a, &b}) {
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, teacher, "stage", 1) && tileHas(*c, teacher, "picture", 1),
                                      outputs().constData(), 15000);
        }
        // Off stage the student has no tile.
        QVERIFY2(tileOf(a, student).isEmpty() && tileOf(b, student).isEmpty(), outputs().constData());

        // The stage rotation puts the student's group on stage: the student's generated camera
        // shows in both strips.
        a.send("rotate on");
        for (Client* c : {&a, &b}) {
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "stage", 1) && tileHas(*c, student, "picture", 1)
                                          && tileHas(*c, student, "mode", 0),
                                      outputs().constData(), 15000);
        }
        grab(a, QStringLiteral("video-teacher-stage.png"));
        grab(b, QStringLiteral("video-student-stage.png"));

        // The teacher lets the student speak (as from the raised hands or the member list): the
        // tile falls to the teacher's board and keeps its picture there.
        a.send("tile-fall " + QByteArray::number(student));
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(a, student, "mode", 1) && tileHas(a, student, "picture", 1),
                                  outputs().constData(), 15000);

        // The microphone button of the teacher's bar opens the student's microphone on both.
        a.send("tile-mic " + QByteArray::number(student));
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mic", 1), outputs().constData(), 15000);
        grab(a, QStringLiteral("video-teacher-board.png"));

        // A praise from the teacher's bar counts on both.
        a.send("tile-praise " + QByteArray::number(student));
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "praise", 1), outputs().constData(), 15000);
        grab(a, QStringLiteral("video-teacher-praise.png"));
        grab(b, QStringLiteral("video-student-praise.png"));

        // The tile rises back into the teacher's strip.
        a.send("tile-raise " + QByteArray::number(student));
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(a, student, "mode", 0), outputs().constData(), 15000);
        grab(a, QStringLiteral("video-teacher-raised.png"));

        // The stage button of the teacher's bar takes the student off stage: its tile leaves both
        // strips.
        a.send("tile-stage " + QByteArray::number(student));
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileOf(*c, student) == "gone", outputs().constData(), 15000);
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientVideo)
#include "tst_twoclientvideo.moc"
