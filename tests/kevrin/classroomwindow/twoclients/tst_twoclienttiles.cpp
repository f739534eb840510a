// Two client processes under Xvfb in one class of the local service. The stage rotation puts
// the student on stage; the teacher drops the student's tile onto the canvas and the student's
// own tile follows onto the student's canvas; the teacher drags it and the student's follows to
// the same place; the teacher sends it back and the student's goes back too. A student off stage
// raises a hand and the teacher's "上台发言" lands the tile on both boards. PNGs of both windows go
// to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "grabsupport.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QHash>
#include <QImage>
#include <QSet>

using TwoClients::Client;
using TwoClients::grab;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

struct Place {
    bool valid = false;
    int x = 0;
    int y = 0;
    int width = 0;
};

// The member's entry in the last "place" line a client printed.
Place placeOf(const Client& client, quint32 uid)
{
    Place place;
    for (const QByteArray& item : client.last("place").split(' ')) {
        const QList<QByteArray> parts = item.split(':');
        if (parts.size() != 2 || parts.at(0).toUInt() != uid)
            continue;
        const QList<QByteArray> values = parts.at(1).split(',');
        if (values.size() != 3)
            continue;
        place.valid = true;
        place.x = values.at(0).toInt();
        place.y = values.at(1).toInt();
        place.width = values.at(2).toInt();
    }
    return place;
}

// The rectangles a "tilegeom" (or another such) line gives, by name.
QHash<QByteArray, QRect> geometryOf(const Client& client, const QByteArray& lead = "tilegeom")
{
    QHash<QByteArray, QRect> rects;
    for (const QByteArray& item : client.last(lead).split(' ')) {
        const QList<QByteArray> parts = item.split(':');
        const QList<QByteArray> v = parts.value(1).split(',');
        if (parts.size() == 2 && v.size() == 4)
            rects.insert(parts.at(0), QRect(v.at(0).toInt(), v.at(1).toInt(), v.at(2).toInt(), v.at(3).toInt()));
    }
    return rects;
}

// Both clients show the member's tile at one place; a few logical units apart at most, as
// each rounds to its own pixels.
bool samePlace(const Client& a, const Client& b, quint32 uid)
{
    const Place p = placeOf(a, uid);
    const Place q = placeOf(b, uid);
    return p.valid && q.valid && qAbs(p.x - q.x) <= 40 && qAbs(p.y - q.y) <= 40 && qAbs(p.width - q.width) <= 4;
}

} // namespace

class TstTwoClientTiles : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void studentTileFollowsTheTeacher()
    {
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        TwoClients::TeacherAndStudent clients;
        QVERIFY2(clients.start(m_service), clients.outputs().constData());
        Client& a = clients.teacher;
        Client& b = clients.student;
        const auto outputs = [&] { return clients.outputs(); };
        QVERIFY2(a.last("place") == "none" && b.last("place") == "none", outputs().constData());

        a.send("rotate on");
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "stage", 1) && tileHas(*c, student, "mode", 0),
                                      outputs().constData(), 20000);

        // A window taller than the canvas's shape: the canvas sits letterboxed below the strip.
        a.send("size 1300 1000");
        a.send("tile-geom " + QByteArray::number(student));
        QTRY_VERIFY2_WITH_TIMEOUT(geometryOf(a).value("canvas").height() > 0, outputs().constData(), 10000);
        const QHash<QByteArray, QRect> before = geometryOf(a);
        QVERIFY2(before.value("canvas").top() > before.value("strip").bottom() + 20, a.last("tilegeom").constData());

        // The teacher's tile falls onto the canvas; the placement brings the student's there.
        a.send("tile-fall " + QByteArray::number(student));
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mode", 1), outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(samePlace(a, b, student), outputs().constData(), 20000);

        // It lands in the board's first free cell: on the canvas, under the tab bar and clear of
        // the tool and bottom bars, at the board's left; its place in the strip holds the
        // placeholder.
        a.send("tile-geom " + QByteArray::number(student));
        QTRY_VERIFY2_WITH_TIMEOUT(geometryOf(a).value("holder").width() > 0, TwoClients::tail(a).constData(), 10000);
        const QHash<QByteArray, QRect> landed = geometryOf(a);
        const QRect tile = landed.value("tile");
        const QByteArray where = a.last("tilegeom");
        QVERIFY2(landed.value("canvas").contains(tile), where.constData());
        QVERIFY2(tile.top() > landed.value("tabs").bottom(), where.constData());
        QVERIFY2(tile.left() < landed.value("canvas").left() + 10, where.constData());
        QVERIFY2(!tile.intersects(landed.value("tools")) && !tile.intersects(landed.value("bottom")), where.constData());
        const QRect holder = landed.value("holder");
        QVERIFY2(holder.width() > 50 && holder.height() > 40, where.constData());

        // The picture: the tile is drawn where it lies, and the placeholder is more than a box of
        // one colour (its picture in the middle).
        const QString landedPicture = QStringLiteral("tiles-teacher-landed.png");
        grab(a, landedPicture);
        const QImage shot(VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + landedPicture);
        QVERIFY(!shot.isNull());
        QVERIFY2(VX::Test::coloursIn(shot, tile.adjusted(4, 4, -4, -4)) > 1, where.constData());
        QVERIFY2(VX::Test::showsDrawing(shot, holder), where.constData());
        QVERIFY2(shot.pixel(holder.center()) != shot.pixel(holder.topLeft() + QPoint(6, 6)), where.constData());
        // The title bar's icons and the teacher's contest button are pictures in the same shot.
        a.send("chrome-geom");
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("chromegeom").isEmpty(), TwoClients::tail(a).constData(), 10000);
        const QHash<QByteArray, QRect> chrome = geometryOf(a, "chromegeom");
        for (const QByteArray& part : {QByteArray("students"), QByteArray("pen"), QByteArray("device"), QByteArray("contest")})
            QVERIFY2(VX::Test::showsDrawing(shot, chrome.value(part)), (part + " " + a.last("chromegeom")).constData());

        // The teacher drags it across the canvas: the student's follows to the new place.
        const Place fallen = placeOf(a, student);
        a.send("canvas-drag " + QByteArray::number(student) + " 300 160");
        QTRY_VERIFY2_WITH_TIMEOUT(placeOf(a, student).x > fallen.x + 1000 && placeOf(a, student).y > fallen.y + 1000,
                                  outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(samePlace(a, b, student) && placeOf(b, student).x > fallen.x + 1000,
                                  outputs().constData(), 20000);
        grab(a, QStringLiteral("tiles-teacher-canvas.png"));
        grab(b, QStringLiteral("tiles-student-canvas.png"));

        // Back to the strip on the teacher's: the key goes and the student's tile goes back too.
        a.send("tile-raise " + QByteArray::number(student));
        for (Client* c : {&a, &b}) {
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mode", 0) && c->last("place") == "none",
                                      outputs().constData(), 20000);
        }
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
    }

    // The road a class takes to the board: the student, off stage, raises a hand and the teacher
    // presses "上台发言" in the notice of raised hands. On both clients the tile lands in the
    // board's first free cell, under the tab bar and clear of the tool and bottom bars, at one
    // place, and its place in the strip holds the placeholder's picture.
    void raisedHandTileLandsOnTheBoard()
    {
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QByteArray uid = QByteArray::number(student);
        // A service of its own: the class above left the student on stage.
        VX::Test::LocalServiceProcess service;
        QVERIFY(service.start());

        TwoClients::TeacherAndStudent clients;
        QVERIFY2(clients.start(service), clients.outputs().constData());
        Client& a = clients.teacher;
        Client& b = clients.student;
        const auto outputs = [&] { return clients.outputs(); };
        QVERIFY2(!tileHas(a, student, "stage", 1) && !tileHas(b, student, "stage", 1), outputs().constData());

        // Windows taller than the canvas's shape: each canvas sits letterboxed below its strip.
        for (Client* c : {&a, &b})
            c->send("size 1300 1000");
        b.send("hand-up");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("hands").split(',').contains(uid), outputs().constData(), 20000);
        a.send("hand-speak " + uid);
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "stage", 1) && tileHas(*c, student, "mode", 1),
                                      outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(samePlace(a, b, student), outputs().constData(), 20000);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());

        const QList<QPair<Client*, QString>> windows{{&a, QStringLiteral("tiles-teacher-hand-landed.png")},
                                                     {&b, QStringLiteral("tiles-student-hand-landed.png")}};
        for (const auto& window : windows) {
            Client& c = *window.first;
            c.send("tile-geom " + uid);
            QTRY_VERIFY2_WITH_TIMEOUT(geometryOf(c).value("holder").width() > 0, TwoClients::tail(c).constData(), 10000);
            const QHash<QByteArray, QRect> landed = geometryOf(c);
            const QRect tile = landed.value("tile");
            const QByteArray where = c.last("tilegeom");
            QVERIFY2(landed.value("canvas").top() > landed.value("strip").bottom() + 20, where.constData());
            QVERIFY2(landed.value("canvas").contains(tile), where.constData());
            QVERIFY2(tile.top() > landed.value("tabs").bottom(), where.constData());
            QVERIFY2(tile.left() < landed.value("canvas").left() + 10, where.constData());
            QVERIFY2(!tile.intersects(landed.value("tools")) && !tile.intersects(landed.value("bottom")),
                     where.constData());
            const QRect holder = landed.value("holder");
            QVERIFY2(landed.value("strip").contains(holder) && holder.width() > 50 && holder.height() > 40,
                     where.constData());

            // The picture: the tile is drawn where it lies, the placeholder is a picture.
            grab(c, window.second);
            const QImage shot(VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + window.second);
            QVERIFY(!shot.isNull());
            QVERIFY2(VX::Test::coloursIn(shot, tile.adjusted(4, 4, -4, -4)) > 1, where.constData());
            QVERIFY2(VX::Test::showsDrawing(shot, holder), where.constData());
            // The title bar's pen and device icons are pictures on the student's window too.
            c.send("chrome-geom");
            QTRY_VERIFY2_WITH_TIMEOUT(!c.last("chromegeom").isEmpty(), TwoClients::tail(c).constData(), 10000);
            const QHash<QByteArray, QRect> chrome = geometryOf(c, "chromegeom");
            for (const QByteArray& part : {QByteArray("pen"), QByteArray("device")})
                QVERIFY2(VX::Test::showsDrawing(shot, chrome.value(part)), (part + " " + c.last("chromegeom")).constData());
        }

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
    }
};

VX_TEST_MAIN(TstTwoClientTiles)
#include "tst_twoclienttiles.moc"
