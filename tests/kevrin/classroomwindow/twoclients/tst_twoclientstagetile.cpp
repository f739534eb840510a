// Two client processes under Xvfb in one class of the local service: the student, put on stage,
// lies on the board's canvas with the picture of the test camera while the teacher brings the
// web deck, a PDF, the board and a video to the front. On both screens the tile is opaque over
// each of them: its own drawing is fully opaque inside (its rounded corners aside), and what the
// display shows there, web views included, is exactly that drawing, not the courseware under it.
// PNGs of both windows over each courseware go to the build folder. Pictures go through the
// service's media server, inside this test's private network (skipped, saying why, where none
// can be made).
// A second case looks at the courseware around the tile: for each kind (the web deck, a web page,
// a PDF, the board, a video held at one picture) the tile arrives in the board's first cell (its
// left edge, under the tab bar) and leaves again, and on both screens what the courseware shows
// around the tile is what it showed before the tile came, and the next move is seen beside it:
// the teacher's page turn of the deck, the PDF and the board (taking a picture on its first page
// away), the video played on by the teacher, and the web page's own script changing it on each
// member's page.

#include "testpaths.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QImage>

#include <algorithm>

using TwoClients::Client;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

// The rectangles of a "tilegeom" line, by name.
QHash<QByteArray, QRect> geometryOf(const QByteArray& line)
{
    QHash<QByteArray, QRect> rects;
    for (const QByteArray& item : line.split(' ')) {
        const QList<QByteArray> parts = item.split(':');
        const QList<QByteArray> v = parts.value(1).split(',');
        if (parts.size() == 2 && v.size() == 4)
            rects.insert(parts.at(0), QRect(v.at(0).toInt(), v.at(1).toInt(), v.at(2).toInt(), v.at(3).toInt()));
    }
    return rects;
}

// How many pixels of the canvas differ between two pictures of the window, outside the tile
// (with a margin for its shadow and corners) and the bars laid over the canvas.
int differAround(const QImage& a, const QImage& b, const QHash<QByteArray, QRect>& at)
{
    if (a.size() != b.size())
        return -1;
    const QRect canvas = at.value("canvas") & a.rect();
    const QList<QRect> left{at.value("tile").adjusted(-8, -8, 8, 8), at.value("tabs").adjusted(-4, -4, 4, 4),
                            at.value("tools").adjusted(-4, -4, 4, 4), at.value("bottom").adjusted(-4, -4, 4, 4)};
    int differ = 0;
    for (int y = canvas.top(); y <= canvas.bottom(); y += 2) {
        for (int x = canvas.left(); x <= canvas.right(); x += 2) {
            const QPoint p(x, y);
            if (std::any_of(left.cbegin(), left.cend(), [p](const QRect& r) { return r.contains(p); }))
                continue;
            const QRgb u = a.pixel(p);
            const QRgb v = b.pixel(p);
            if (qAbs(qRed(u) - qRed(v)) > 24 || qAbs(qGreen(u) - qGreen(v)) > 24 || qAbs(qBlue(u) - qBlue(v)) > 24)
                ++differ;
        }
    }
    return differ;
}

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
    // The courseware around a tile on stage: unchanged by its arrival, and a turn seen beside it.
    void coursewareStaysAroundTheTile_data()
    {
        QTest::addColumn<QByteArray>("kind");
        // The tab's name.
        QTest::addColumn<QByteArray>("file");
        // The teacher's command that opens it as a tab; empty: it comes with the class.
        QTest::addColumn<QByteArray>("open");
        // The steps before the first look, ";" between them ("%1": the tab's id): a command of the
        // teacher's, or "?question|answer": on both clients, the question asked (when there is one)
        // until the answer has come.
        QTest::addColumn<QByteArray>("steps");
        // The teacher's command that turns the page or moves the courseware on; a web page's own
        // script ("page ...") runs on each member's page.
        QTest::addColumn<QByteArray>("turn");

        const QByteArray board = QString::fromUtf8("白板").toUtf8();
        // The deck draws its first slide once its page has come up, which a loaded machine takes
        // its time over: the first look waits for it on both.
        QTest::newRow("web deck") << QByteArray("deck") << QByteArray("lesson-12.pptx") << QByteArray()
                                  << QByteArray("?tab-title %1|tabtitle %1 Fractions") << QByteArray("tab-next %1");
        QTest::newRow("web page") << QByteArray("webpage") << QByteArray("Fractions practice")
                                  << QByteArray("webtab webcw.html Fractions practice") << QByteArray("?|webcw ")
                                  << QByteArray("page document.body.style.background = '#ffe0b0'; "
                                                "document.getElementById('title').textContent = 'Shapes practice'");
        QTest::newRow("PDF") << QByteArray("pdf") << QByteArray("lesson.pdf") << QByteArray("opentab lesson.pdf /demo/lesson.pdf")
                             << QByteArray() << QByteArray("tab-next %1");
        // A picture on the board's first page, which the turn takes away.
        QTest::newRow("board") << QByteArray("board") << board << QByteArray()
                               << QByteArray("screenshot-picture 400 300 #3366cc;?board-pictures|boardpictures 1 1")
                               << QByteArray("tab-next %1");
        // The video playing on both (started again when it has played out), held at one picture
        // with its control strip faded out (it fades a few seconds after a press), then played on.
        QTest::newRow("media") << QByteArray("media") << QByteArray("demo.mp4") << QByteArray("opentab demo.mp4 /demo/demo.mp4")
                               << QByteArray("tab-start %1;?tab-player %1|tabplayer %1 1;tab-pause %1;"
                                             "?tab-player %1|tabplayer %1 2;?tab-strip %1|tabstrip %1 0")
                               << QByteArray("tab-play %1");
    }

    void coursewareStaysAroundTheTile()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, steps);
        QFETCH(QByteArray, turn);
        // "%1" of a command: the tab's id.
        const auto withId = [](const QByteArray& command, const QByteArray& id) {
            return command.contains("%1") ? QString::fromUtf8(command).arg(QString::fromUtf8(id)).toUtf8() : command;
        };

        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QByteArray uid = QByteArray::number(student);
        TwoClients::TeacherAndStudent clients;
        // The program's own web courseware view, for the web page.
        QVERIFY2(clients.start(m_service, QStringList{QStringLiteral("--tabs"), QStringLiteral("--webcw")}),
                 clients.outputs().constData());
        Client& a = clients.teacher;
        Client& b = clients.student;
        const auto outputs = [&] { return clients.outputs(); };
        const QByteArray deck = "lesson-12.pptx";
        QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(a, deck).isEmpty() && !TwoClients::tabIdOf(b, deck).isEmpty(),
                                  outputs().constData(), 60000);
        if (!open.isEmpty()) {
            a.send(open);
            QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(b, file).isEmpty(), outputs().constData(), 20000);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(a, file).isEmpty(), outputs().constData(), 20000);
        const QByteArray id = TwoClients::tabIdOf(a, file);
        a.send("front " + id);
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(c->last("front") == id, outputs().constData(), 20000);
        for (const QByteArray& step : steps.split(';')) {
            if (step.isEmpty())
                continue;
            if (!step.startsWith('?')) {
                a.send(withId(step, id));
                continue;
            }
            const QByteArray question = withId(step.mid(1).split('|').value(0), id);
            const QByteArray answer = withId(step.split('|').value(1), id);
            const auto shows = [&](Client& c) {
                if (!question.isEmpty())
                    c.send(question);
                return c.output.contains(answer);
            };
            for (Client* c : {&a, &b})
                QTRY_VERIFY2_WITH_TIMEOUT(shows(*c), (kind + " " + step + (c == &a ? " teacher: " : " student: ") + TwoClients::tail(*c)).constData(), 30000);
        }
        // On stage in the strip first: what arrives on the canvas is the tile alone.
        a.send("rotate on");
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "stage", 1), outputs().constData(), 20000);

        const QString folder = VX::Test::built(VX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        const auto shoot = [&](Client& c, const QString& name) {
            const QString shot = folder + QStringLiteral("/around-%1-%2-%3.png")
                                              .arg(QString::fromUtf8(kind),
                                                   &c == &a ? QStringLiteral("teacher") : QStringLiteral("student"), name);
            QFile::remove(shot);
            c.send("screen-grab " + shot.toUtf8());
            if (!QTest::qWaitFor([&] { return c.has("screengrabbed " + shot.toUtf8()); }, VX::Test::scaledTimeout(10000)))
                return QImage();
            return QImage(shot).convertToFormat(QImage::Format_RGB32);
        };

        // What comes and goes over the canvas by itself has gone: the toast of a member who came
        // in (on the teacher's screen) and the courseware's page bar, which hides three seconds
        // after the courseware came. A loaded machine shows them for longer.
        for (Client* c : {&a, &b}) {
            const auto quiet = [c] {
                c->send("canvas-quiet");
                return c->last("canvasquiet") == "toasts 0 bar 0";
            };
            QTRY_VERIFY2_WITH_TIMEOUT(quiet(), (kind + " " + TwoClients::tail(*c)).constData(), 30000);
        }
        QTest::qWait(VX::Test::scaledTimeout(500));
        const QImage before[2] = {shoot(a, QStringLiteral("1-before")), shoot(b, QStringLiteral("1-before"))};
        a.send("tile-fall " + uid);
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mode", 1) && tileHas(*c, student, "picture", 1),
                                      outputs().constData(), 30000);
        QTest::qWait(VX::Test::scaledTimeout(1500));
        QStringList table{QStringLiteral("client   around after arrival   beside after the turn")};
        bool kept = true;
        int i = 0;
        QImage after[2];
        QHash<QByteArray, QRect> at[2];
        for (Client* c : {&a, &b}) {
            const QByteArray who = c == &a ? "teacher" : "student";
            const int from = c->output.size();
            c->send("tile-geom " + uid);
            QTRY_VERIFY2_WITH_TIMEOUT(c->output.indexOf("tilegeom " + uid, from) >= 0, TwoClients::tail(*c).constData(),
                                      10000);
            at[i] = geometryOf(c->last("tilegeom"));
            QVERIFY2(at[i].value("tile").width() > 0 && at[i].value("canvas").contains(at[i].value("tile")),
                     c->last("tilegeom").constData());
            // The board's first cell: at the canvas's left edge, right under the tab bar (which
            // stands 5 pixels down, a gap of 5 below it), give or take the rounding of the
            // room's placement on the other screen.
            const QPoint cell(at[i].value("canvas").left() + 1, at[i].value("tabs").bottom() + 1 + 5 + 1);
            QVERIFY2((at[i].value("tile").topLeft() - cell).manhattanLength() <= 4,
                     (who + " " + c->last("tilegeom")).constData());
            after[i] = shoot(*c, QStringLiteral("2-tile"));
            QVERIFY2(!before[i].isNull() && !after[i].isNull(), who.constData());
            const int arrival = differAround(before[i], after[i], at[i]);
            kept = kept && arrival == 0;
            table << QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(who), -8).arg(arrival, -22).arg(QString());
            ++i;
        }

        // The turn: the teacher's, seen by both beside the tile.
        bool seen = true;
        {
            a.send(withId(turn, id));
            if (turn.startsWith("page "))
                b.send(turn);
            QTest::qWait(VX::Test::scaledTimeout(2500));
            i = 0;
            for (Client* c : {&a, &b}) {
                const QImage turned = shoot(*c, QStringLiteral("3-turned"));
                QVERIFY2(!turned.isNull(), c == &a ? "teacher" : "student");
                const int beside = differAround(after[i], turned, at[i]);
                seen = seen && beside > 100;
                table[i + 1] += QString::number(beside);
                ++i;
            }
        }
        const QString report = QString::fromUtf8(kind) + QLatin1Char('\n') + table.join(QLatin1Char('\n'));
        qInfo("%s", qPrintable(report));
        QVERIFY2(kept, qPrintable(report));
        QVERIFY2(seen, qPrintable(report));

        // Back to the strip.
        a.send("tile-raise " + uid);
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mode", 0), outputs().constData(), 20000);
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
    }

    // After the table above: its video row meets a room that holds no video tab of an earlier
    // class in this service.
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

        // The student on stage, the tile on both boards in the first cell under the tab bar, over
        // a corner of the deck's title band, and the camera's picture in it.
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
