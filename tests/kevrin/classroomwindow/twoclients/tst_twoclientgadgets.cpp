// The class tools between two client processes under Xvfb, over the local service's class-tool
// endpoints and its room: the teacher opens and rolls the dice, runs a race that the student
// (uid above 2^31) buzzes in and wins, so the student's tile falls to the teacher's board, and
// runs the timer down to its alert; a student who comes in late restores the open dice and
// the running timer. On the answer sheet the student's strokes reach the teacher's screen with
// nothing around them but the veil. PNGs of the windows go to the build folder.

#include "classclientprocess.h"
#include "localservicefixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPair>
#include <QVector>

#include <algorithm>
#include <cstdlib>

using TwoClients::Client;
using TwoClients::grab;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

// Pictures are taken once the tools' show and slide animations are over.
void settle()
{
    QTest::qWait(1000);
}

const QString kLateStudentPhone = QStringLiteral("13800000011");

// The last "tools" line of a client, split into its tools.
QList<QByteArray> toolsOf(const Client& client)
{
    return client.last("tools").split(' ');
}

// The first tool of that kind ("dice", "race", "timer"), without its kind; empty when closed.
QByteArray tool(const Client& client, const QByteArray& kind)
{
    for (const QByteArray& part : toolsOf(client)) {
        if (part.startsWith(kind + ':'))
            return part.mid(kind.size() + 1);
    }
    return QByteArray();
}

bool toolShut(const Client& client, const QByteArray& kind)
{
    return client.output.contains("\ntools ") && tool(client, kind).isEmpty();
}

// The number after "ink " in a sheet line.
int inkOf(const QByteArray& sheet)
{
    const int at = sheet.indexOf("ink ");
    return at < 0 ? -1 : sheet.mid(at + 4).toInt();
}

// What changed between two pictures of a window inside `area`: pixels that took a colour (ink,
// its soft edges and the writer's pen mark included) and pixels that only turned darker,
// staying grey (grey or black). A grey pixel with no coloured one within kEdge pixels is no
// part of a stroke: a stain.
struct Change {
    int coloured = 0;
    int grey = 0;
    int stains = 0;
    QRect inked;
    QRect stained;
    QImage colouredMask; // 1 where a pixel took a colour
};

constexpr int kEdge = 2;

Change changeBetween(const QImage& before, const QImage& after, const QRect& area)
{
    Change change;
    const QRect inside = area & before.rect() & after.rect();
    QVector<QPoint> greys;
    QImage coloured(after.size(), QImage::Format_Mono);
    coloured.setColorCount(2);
    coloured.fill(0);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor was = before.pixelColor(x, y);
            const QColor now = after.pixelColor(x, y);
            const int moved = std::max({std::abs(was.red() - now.red()), std::abs(was.green() - now.green()),
                                        std::abs(was.blue() - now.blue())});
            if (moved < 24)
                continue;
            const int spread = std::max({now.red(), now.green(), now.blue()}) - std::min({now.red(), now.green(), now.blue()});
            const bool darker = now.red() < was.red() - 12 && now.green() < was.green() - 12 && now.blue() < was.blue() - 12;
            // Grey is grey to the eye: the ink's soft edges and the writer's pen mark are tinted.
            if (!darker || spread >= 10) {
                ++change.coloured;
                change.inked |= QRect(x, y, 1, 1);
                coloured.setPixel(x, y, 1);
            } else {
                ++change.grey;
                greys.append(QPoint(x, y));
            }
        }
    }
    change.colouredMask = coloured;
    const QRect whole = coloured.rect();
    for (const QPoint& grey : qAsConst(greys)) {
        const QRect near = QRect(grey, grey).adjusted(-kEdge, -kEdge, kEdge, kEdge) & whole;
        bool edge = false;
        for (int y = near.top(); y <= near.bottom() && !edge; ++y) {
            for (int x = near.left(); x <= near.right() && !edge; ++x)
                edge = coloured.pixelIndex(x, y) == 1;
        }
        if (!edge) {
            ++change.stains;
            change.stained |= QRect(grey, grey);
        }
    }
    return change;
}

// The bounding boxes of the pieces of ink (pixels touching, diagonals too) of at least
// `least` pixels, largest first.
QVector<QRect> inkPieces(const QImage& mask, int least)
{
    QImage seen(mask.size(), QImage::Format_Mono);
    seen.setColorCount(2);
    seen.fill(0);
    QVector<QPair<int, QRect>> pieces;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixelIndex(x, y) != 1 || seen.pixelIndex(x, y) == 1)
                continue;
            int size = 0;
            QRect box;
            QVector<QPoint> open{QPoint(x, y)};
            seen.setPixel(x, y, 1);
            while (!open.isEmpty()) {
                const QPoint at = open.takeLast();
                ++size;
                box |= QRect(at, at);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint next = at + QPoint(dx, dy);
                        if (mask.rect().contains(next) && mask.pixelIndex(next) == 1 && seen.pixelIndex(next) == 0) {
                            seen.setPixel(next, 1);
                            open.append(next);
                        }
                    }
                }
            }
            if (size >= least)
                pieces.append({size, box});
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const QPair<int, QRect>& a, const QPair<int, QRect>& b) { return a.first > b.first; });
    QVector<QRect> boxes;
    for (const auto& piece : qAsConst(pieces))
        boxes.append(piece.second);
    return boxes;
}

} // namespace

class TstTwoClientGadgets : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void toolsInClass()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QString both = TwoClients::memberList(teacher, student);
        Client a;
        Client b;
        a.start(m_service, TwoClients::kTeacherPhone, both, QStringList(), QString());
        b.start(m_service, TwoClients::kStudentPhone, both, QStringList(), QString());
        // The ends of both outputs: a failure message has room for about a kilobyte.
        const auto outputs = [&] { return a.output.right(500) + "|" + b.output.right(500); };
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher") && b.has("identity student"), outputs().constData(), 40000);
        // The student goes on stage, so it has a tile that can fall.
        a.send("rotate on");
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(a, student, "stage", 1) && tileHas(a, student, "mode", 0),
                                  outputs().constData(), 20000);

        // The dice: opened by the teacher, the student's opens too; a roll shows on both.
        a.send("tool 5");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(b, "dice") == "1", outputs().constData(), 20000);
        a.send("dice-click");
        // The roll the service accepted shows on both once it has rolled.
        QByteArray face;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                for (int n = 1; n <= 6; ++n) {
                    if (m_service.log().contains("dice " + QByteArray::number(n) + " in course"))
                        face = QByteArray::number(n);
                }
                return !face.isEmpty();
            }(),
            m_service.log().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "dice") == face && tool(b, "dice") == face, outputs().constData(), 20000);
        QVERIFY2(face.toInt() >= 1 && face.toInt() <= 6, face.constData());

        // The race: the teacher starts, the student's race prepares and offers its button, the
        // student buzzes, the teacher's ring runs out and the only buzz wins.
        a.send("tool 2");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "race").startsWith("start:"), outputs().constData(), 20000);
        a.send("race-click");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(b, "race").startsWith("start:"), outputs().constData(), 30000);
        b.send("race-click");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(b, "race").startsWith("process:"), outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "race").startsWith("process:1/1") || tool(a, "race").startsWith("prepare:1/1"),
                                  outputs().constData(), 20000);
        settle();
        grab(a, QStringLiteral("gadgets-teacher-racing.png"));
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "race") == "finish:1/1:小刚" && tool(b, "race").startsWith("finish:")
                                      && tool(b, "race").endsWith(":小刚"),
                                  outputs().constData(), 30000);
        settle();
        grab(a, QStringLiteral("gadgets-teacher-race-won.png"));
        grab(b, QStringLiteral("gadgets-student-race-won.png"));
        // The teacher confirms: the student's race closes and the winner's tile falls.
        a.send("race-click");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "race").startsWith("start:") && toolShut(b, "race"), outputs().constData(),
                                  20000);
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(a, student, "mode", 1), outputs().constData(), 20000);
        a.send("tool-close 2");
        QTRY_VERIFY2_WITH_TIMEOUT(toolShut(a, "race"), outputs().constData(), 20000);
        // The tile goes back to the strip, off the timer's corner.
        a.send("tile-raise " + QByteArray::number(student));
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(a, student, "mode", 0), outputs().constData(), 20000);

        // The timer: set to 3 s and started; both count down, finish and ring.
        a.send("tool 1");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "timer") == "60:0", outputs().constData(), 20000);
        a.send("timer-set 3");
        a.send("timer-start");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(b, "timer").endsWith(":1"), outputs().constData(), 20000);
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tool(*c, "timer") == "0:2" && c->has("alert on"), outputs().constData(), 20000);
        settle();
        grab(a, QStringLiteral("gadgets-teacher-timer-rang.png"));
        grab(b, QStringLiteral("gadgets-student-timer-rang.png"));
        // Restarted on the teacher's side only, then set to 10 minutes and started for everybody: long
        // enough that a late client, however slow to start, still sees more than the 60 s default.
        a.send("timer-restart");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(a, "timer") == "3:0" && tool(b, "timer") == "0:2", outputs().constData(), 20000);
        a.send("timer-set 600");
        a.send("timer-start");
        QTRY_VERIFY2_WITH_TIMEOUT(tool(b, "timer").endsWith(":1"), outputs().constData(), 20000);

        // A student coming in late gets the open dice and the running timer.
        const quint32 late = uidOf(kLateStudentPhone);
        Client c;
        c.start(m_service, kLateStudentPhone, QString::number(late), QStringList(), QString());
        QTRY_VERIFY2_WITH_TIMEOUT(c.has("identity student"), (outputs() + "\n|\n" + TwoClients::tail(c)).constData(), 40000);
        QTRY_VERIFY2_WITH_TIMEOUT(tool(c, "dice") == face && tool(c, "timer").endsWith(":1")
                                      && tool(c, "timer").split(':').first().toInt() > 300
                                      && tool(c, "timer").split(':').first().toInt() <= 600
                                      && tool(c, "race").isEmpty(),
                                  TwoClients::tail(c).constData(), 30000);
        settle();
        grab(c, QStringLiteral("gadgets-late-student.png"));

        // The teacher closes the dice; everybody's closes.
        a.send("tool-close 5");
        for (Client* client : {&a, &b, &c})
            QTRY_VERIFY2_WITH_TIMEOUT(toolShut(*client, "dice"), outputs().constData(), 20000);
        QCOMPARE(c.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QCOMPARE(a.quit(), 0);
    }

    // The answer sheet on the teacher's screen, as the display shows it: a student's strokes
    // arrive, and around them nothing but the veil over the board, however many strokes come.
    void answerSheetHoldsOnlyTheStrokes()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QString members = TwoClients::memberList(teacher, student);
        Client a;
        Client b;
        a.start(m_service, TwoClients::kTeacherPhone, members, QStringList(), QString());
        b.start(m_service, TwoClients::kStudentPhone, members, QStringList(), QString());
        const auto outputs = [&] { return a.output.right(500) + "|" + b.output.right(500); };
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher") && b.has("identity student"), outputs().constData(), 40000);
        a.send("sheet-open");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("sheet").startsWith("role 1 action 0"), outputs().constData(), 20000);
        a.send("sheet-start");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("sheet").startsWith("role 1 action 1 page 0 shown 0"), outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("sheet").startsWith("role 2 action 1 page 0 shown 0"), outputs().constData(), 20000);
        a.send("sheet-geom");
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("sheetgeom").isEmpty(), outputs().constData(), 10000);
        const QList<QByteArray> at = a.last("sheetgeom").split(',');
        QCOMPARE(at.size(), 4);
        const QRect sheet(at.at(0).toInt(), at.at(1).toInt(), at.at(2).toInt(), at.at(3).toInt());
        settle();
        const QString dir = VX::Test::built(VX_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        const auto screenGrab = [&](const QString& name) {
            const QString path = dir + QLatin1Char('/') + name;
            QFile::remove(path);
            // The same name is grabbed again: its answers are counted.
            const QByteArray answer = "screengrabbed " + path.toUtf8() + '\n';
            const int before = a.output.count(answer);
            a.send("screen-grab " + path.toUtf8());
            QTRY_VERIFY2_WITH_TIMEOUT(a.output.count(answer) > before, outputs().constData(), 10000);
        };
        // What comes and goes over the canvas by itself has gone first (the toast of the student
        // who came in lasts longer on a loaded machine).
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                a.send("canvas-quiet");
                return a.last("canvasquiet") == "toasts 0 bar 0";
            }(),
            outputs().constData(), 30000);
        // The sheet as it stands before any ink, once the page under it has drawn: two pictures
        // in a row alike.
        QImage previous;
        for (int look = 0; look < 10; ++look) {
            screenGrab(QStringLiteral("sheet-teacher-before.png"));
            const QImage now(dir + QStringLiteral("/sheet-teacher-before.png"));
            const Change settled = changeBetween(previous.isNull() ? QImage(now.size(), now.format()) : previous, now, sheet);
            if (!previous.isNull() && settled.coloured + settled.grey == 0)
                break;
            previous = now;
        }

        // Four strokes of the student's mouse, each on the teacher's sheet before the next.
        for (int stroke = 0; stroke < 4; ++stroke) {
            const int before = inkOf(a.last("sheet"));
            b.send("sheet-draw " + QByteArray::number(300 + 40 * stroke) + " " + QByteArray::number(300 + 50 * stroke));
            QTRY_VERIFY2_WITH_TIMEOUT(inkOf(a.last("sheet")) > before, outputs().constData(), 20000);
        }
        // The sheet around the strokes once they have drawn and the writer's pen mark has gone its
        // way: two pictures in a row alike there.
        const QImage before(dir + QStringLiteral("/sheet-teacher-before.png"));
        // Around the strokes' own ink: pieces of colour as long as a stroke, not the digits of the
        // sheet's clock, which ticks beside them.
        const auto aroundTheInk = [&](const QImage& picture) {
            QRect inked;
            for (const QRect& piece : inkPieces(changeBetween(before, picture, sheet).colouredMask, 20)) {
                if (piece.width() >= 60)
                    inked |= piece;
            }
            return inked.isValid() ? inked.adjusted(-100, -100, 100, 100) & sheet : sheet;
        };
        QImage after;
        QRect near;
        bool still = false;
        // Looked at until it holds: a loaded machine draws the pen mark's way out slowly.
        QDeadlineTimer lookingFor(VX::Test::scaledTimeout(30000));
        while (!still && !lookingFor.hasExpired()) {
            if (!after.isNull())
                QTest::qWait(250);
            screenGrab(QStringLiteral("sheet-teacher-after.png"));
            const QImage now(dir + QStringLiteral("/sheet-teacher-after.png"));
            const QRect nearNow = aroundTheInk(now);
            if (!after.isNull()) {
                const Change moved = changeBetween(after, now, near | nearNow);
                still = nearNow == near && moved.coloured + moved.grey == 0;
            }
            after = now;
            near = nearNow;
        }
        QVERIFY2(still, "the sheet went on changing around the strokes");
        const Change inSheet = changeBetween(before, after, sheet);
        // The strokes are there, whole: four of the same length, one below the other as drawn...
        QVERIFY2(inSheet.coloured > 300, qPrintable(QString::number(inSheet.coloured)));
        const QVector<QRect> strokes = inkPieces(inSheet.colouredMask, 20);
        QString drawn;
        for (const QRect& stroke : strokes)
            drawn += QStringLiteral(" %1,%2 %3x%4").arg(stroke.x()).arg(stroke.y()).arg(stroke.width()).arg(stroke.height());
        qInfo("pieces of ink:%s", qPrintable(drawn));
        QVERIFY2(strokes.size() >= 4, qPrintable(drawn));
        QVector<QRect> four = strokes.mid(0, 4);
        std::sort(four.begin(), four.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        for (int stroke = 0; stroke < 4; ++stroke) {
            QVERIFY2(four.at(stroke).width() * 10 >= four.at(0).width() * 9 && four.at(stroke).width() * 9 <= four.at(0).width() * 10,
                     qPrintable(drawn));
            if (stroke > 0)
                QVERIFY2(four.at(stroke).left() > four.at(stroke - 1).left(), qPrintable(drawn));
        }
        // ...and around them, on the sheet, nothing else changed: every pixel that turned darker
        // is the edge of a stroke.
        const Change around = changeBetween(before, after, near);
        qInfo("around the strokes: %d ink, %d grey at their edges, %d stains", around.coloured, around.grey - around.stains,
              around.stains);
        const QRect stained = around.stained;
        QVERIFY2(around.stains == 0, qPrintable(QStringLiteral("%1 grey or black pixels away from the strokes (in %2,%3 %4x%5), %6 ink")
                                                    .arg(around.stains)
                                                    .arg(stained.x())
                                                    .arg(stained.y())
                                                    .arg(stained.width())
                                                    .arg(stained.height())
                                                    .arg(around.coloured)));
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
    }
};

QTEST_MAIN(TstTwoClientGadgets)
#include "tst_twoclientgadgets.moc"
