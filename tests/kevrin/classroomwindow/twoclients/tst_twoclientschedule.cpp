// The teacher and a student in the demo's live class, each client with the schedule's pages as
// the main window holds them: when the class ends, both upcoming lists let go of its live card
// and both past lists hold the class, without a refresh by hand; the teacher's own tile, whose
// picture stopped with the class, does not say it reconnects.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;

class TstTwoClientSchedule : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void scheduleAndPastFollowClassOver()
    {
        TwoClients::TeacherAndStudent pair;
        QVERIFY2(pair.start(m_service, {QStringLiteral("--schedule")}), pair.outputs().constData());
        const QList<Client*> clients{&pair.teacher, &pair.student};
        // Live now on both, and not yet past.
        for (Client* client : clients) {
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("schedule") == "upcoming 3 card 3 past no",
                                      pair.outputs().constData(), 20000);
        }

        // The teacher's own camera is in his tile.
        const quint32 teacher = TwoClients::uidOf(TwoClients::kTeacherPhone);
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(pair.teacher, teacher, "picture", 1), pair.outputs().constData(), 20000);

        const int endedAt = pair.teacher.output.size();
        QCOMPARE(TwoClients::classOver(m_service).value(QLatin1String("code")).toInt(-1), 0);
        for (Client* client : clients) {
            // No live card is left, on the list or on the page; the past page, shown now, holds it.
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("schedule").startsWith("upcoming none card none "),
                                      pair.outputs().constData(), 20000);
            client->send("schedule-past");
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("schedule") == "upcoming none card none past yes",
                                      pair.outputs().constData(), 20000);
        }
        QVERIFY2(!TwoClients::anyPrinted(clients, "refused"), pair.outputs().constData());
        // His own picture stopped with the class; nothing is awaited back, so his tile never says
        // it reconnects (its picture watch gives up a second after the last picture).
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(pair.teacher, teacher, "picture", 0), pair.outputs().constData(), 10000);
        QTest::qWait(VX::Test::scaledTimeout(2000));
        const QByteArray own = "tile " + QByteArray::number(teacher) + ' ';
        for (const QByteArray& line : pair.teacher.output.mid(endedAt).split('\n'))
            QVERIFY2(!(line.startsWith(own) && line.contains(" reconnecting 1")), line.constData());
        for (Client* client : clients)
            QCOMPARE(client->quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed"), pair.outputs().constData());
    }
};

VX_TEST_MAIN(TstTwoClientSchedule)
#include "tst_twoclientschedule.moc"
