// Two client processes under Xvfb in one class of the local service. The stage rotation puts
// the student on stage; the teacher drops the student's tile onto the canvas and the student's
// own tile follows onto the student's canvas; the teacher drags it and the student's follows to
// the same place; the teacher sends it back and the student's goes back too. PNGs of both
// windows go to the build folder.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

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
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QString both = TwoClients::memberList(teacher, student);

        Client a;
        Client b;
        a.start(m_service, TwoClients::kTeacherPhone, both, QStringList(), QString());
        b.start(m_service, TwoClients::kStudentPhone, both, QStringList(), QString());
        const auto outputs = [&] { return (a.output + "|" + b.output); };
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher") && b.has("identity student"), outputs().constData(), 40000);
        QVERIFY2(a.last("place") == "none" && b.last("place") == "none", outputs().constData());

        a.send("rotate on");
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "stage", 1) && tileHas(*c, student, "mode", 0),
                                      outputs().constData(), 20000);

        // The teacher's tile falls onto the canvas; the placement brings the student's there.
        a.send("tile-fall " + QByteArray::number(student));
        for (Client* c : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*c, student, "mode", 1), outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(samePlace(a, b, student), outputs().constData(), 20000);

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
        qInfo("pictures in %s", VX_TEST_OUTPUT_DIR);

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!a.output.contains("failed") && !b.output.contains("failed"), outputs().constData());
    }
};

VX_TEST_MAIN(TstTwoClientTiles)
#include "tst_twoclienttiles.moc"
