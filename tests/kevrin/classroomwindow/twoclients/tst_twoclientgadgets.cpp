// The class tools between two client processes under Xvfb, over the local service's class-tool
// endpoints and its room: the teacher opens and rolls the dice, runs a race that the student
// (uid above 2^31) buzzes in and wins, so the student's tile falls to the teacher's board, and
// runs the timer down to its alert; a student who comes in late restores the open dice and
// the running timer. PNGs of the windows go to the build folder.

#include "classclientprocess.h"
#include "localservicefixture.h"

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
};

QTEST_MAIN(TstTwoClientGadgets)
#include "tst_twoclientgadgets.moc"
