// Two client processes under Xvfb in one class of the local service: the student, put on stage,
// lies on the board's canvas with the picture of the test camera while the teacher brings the
// web deck, a PDF, the board and a video to the front. On both screens the tile is opaque over
// each of them: its own drawing is fully opaque inside (its rounded corners aside), and what the
// display shows there, web views included, is exactly that drawing, not the courseware under it.
// PNGs of both windows over each courseware go to the build folder. Pictures go through the
// service's media server, inside this test's private network (skipped, saying why, where none
// can be made).

#include "testpaths.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QImage>

using TwoClients::Client;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

// The value of "name:value" in a line of such words; -1 when missing.
int fieldOf(const QByteArray& line, const QByteArray& name)
{
    for (const QByteArray& word : line.split(' ')) {
        if (word.startsWith(name + ':'))
            return word.mid(name.size() + 1).split('/').value(0).toInt();
    }
    return -1;
}

} // namespace

class TstTwoClientStageTile : public TwoClients::MediaServiceTest {
    Q_OBJECT

private slots:
    void stageTileIsOpaqueOverEveryCourseware()
    {
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QByteArray uid = QByteArray::number(student);
        TwoClients::TeacherAndStudent clients;
        QVERIFY2(clients.start(m_service, QStringList{QStringLiteral("--tabs")}), clients.outputs().constData());
        Client& a = clients.teacher;
        Client& b = clients.student;
        const auto outputs = [&] { return clients.outputs(); };

        // The courseware kinds, by the tab's file name: the course's web deck and the board
        // come with the class, the PDF and the video are opened as tabs.
        const QByteArray deck = "lesson-12.pptx";
        const QByteArray board = QString::fromUtf8("白板").toUtf8();
        const QList<QPair<QByteArray, QByteArray>> kinds{
            {"deck", deck}, {"pdf", "lesson.pdf"}, {"board", board}, {"media", "demo.mp4"}};
        QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(a, deck).isEmpty() && !TwoClients::tabIdOf(b, deck).isEmpty() && !TwoClients::tabIdOf(a, board).isEmpty(),
                                  outputs().constData(), 60000);
        for (const QByteArray& file : {QByteArray("lesson.pdf"), QByteArray("demo.mp4")}) {
            a.send("opentab " + file + " /demo/" + file);
            QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(b, file).isEmpty(), outputs().constData(), 20000);
        }

        // The student on stage, the tile on both boards under the tab bar, where the deck's
        // title is, and the camera's picture in it.
        a.send("rotate on");
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "stage", 1), outputs().constData(), 20000);
        a.send("tile-fall " + uid);
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mode", 1) && tileHas(*c, student, "picture", 1),
                                      outputs().constData(), 30000);

        const QString folder = VX::Test::built(VX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        QStringList table{QStringLiteral("kind     client   lowest opacity   pixels not the tile's")};
        bool opaque = true;
        for (const auto& kind : kinds) {
            const QByteArray id = TwoClients::tabIdOf(a, kind.second);
            a.send("front " + id);
            for (Client* c : {&a, &b})
                QTRY_VERIFY2_WITH_TIMEOUT(c->last("front") == id, (kind.first + ": " + outputs()).constData(), 20000);
            for (Client* c : {&a, &b}) {
                const QByteArray who = c == &a ? "teacher" : "student";
                // The courseware drawn and the picture running under the tile before the look.
                QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "picture", 1), TwoClients::tail(*c).constData(), 20000);
                QTest::qWait(VX::Test::scaledTimeout(1500));
                const int from = c->output.size();
                c->send("tile-probe " + uid);
                QTRY_VERIFY2_WITH_TIMEOUT(c->output.indexOf("tileprobe " + uid, from) >= 0, TwoClients::tail(*c).constData(), 30000);
                const QByteArray probe = c->last("tileprobe");
                const int alpha = fieldOf(probe, "alpha");
                const int differ = fieldOf(probe, "differ");
                QVERIFY2(alpha >= 0 && differ >= 0, (kind.first + " " + who + ": " + probe).constData());
                opaque = opaque && alpha == 255 && differ == 0;
                table << QStringLiteral("%1 %2 %3 %4")
                             .arg(QString::fromUtf8(kind.first), -8)
                             .arg(QString::fromUtf8(who), -8)
                             .arg(alpha, -16)
                             .arg(QString::fromUtf8(probe.split(' ').last()));
                const QString shot = folder + QStringLiteral("/stagetile-%1-%2.png").arg(QString::fromUtf8(kind.first),
                                                                                       QString::fromUtf8(who));
                c->send("screen-grab " + shot.toUtf8());
                QTRY_VERIFY2_WITH_TIMEOUT(c->has("screengrabbed " + shot.toUtf8()), TwoClients::tail(*c).constData(), 10000);
            }
        }
        qInfo("%s", qPrintable(table.join(QLatin1Char('\n'))));
        QVERIFY2(opaque, qPrintable(table.join(QLatin1Char('\n'))));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientStageTile)
#include "tst_twoclientstagetile.moc"
