// The teacher and a student in the demo's live class, and another student of the course who
// stays on his schedule page, each client with the schedule's pages as the main window holds
// them and its push channel: when the class ends, the service's course-over notice makes every
// upcoming list let go of the class's live card and every past list hold the class, without a
// refresh by hand, also for the member who was not in the class; the teacher's own tile, whose
// picture stopped with the class, does not say it reconnects.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;

namespace {

// 小明, a student of the course who does not enter the class.
const QString kOutsidePhone = QStringLiteral("13800000011");

} // namespace

class TstTwoClientSchedule : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void scheduleAndPastFollowClassOver()
    {
        TwoClients::TeacherAndStudent pair;
        QVERIFY2(pair.start(m_service, {QStringLiteral("--schedule"), QStringLiteral("--push")}), pair.outputs().constData());
        Client outside;
        outside.start(m_service, kOutsidePhone, QString::number(TwoClients::uidOf(kOutsidePhone)),
                      {QStringLiteral("--no-class"), QStringLiteral("--schedule"), QStringLiteral("--push")});
        // The member outside the class first.
        const QList<Client*> clients{&outside, &pair.teacher, &pair.student};
        const auto outputs = [&] { return TwoClients::all(clients); };
        // Live now on all three, and not yet past.
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("schedule") == "upcoming 3 card 3 past no", outputs().constData(), 20000);
        QVERIFY2(!outside.has("members " + QByteArray::number(TwoClients::uidOf(kOutsidePhone))), outputs().constData());

        // The teacher's own camera is in his tile.
        const quint32 teacher = TwoClients::uidOf(TwoClients::kTeacherPhone);
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(pair.teacher, teacher, "picture", 1), outputs().constData(), 20000);

        const int endedAt = pair.teacher.output.size();
        QCOMPARE(TwoClients::classOver(m_service).value(QLatin1String("code")).toInt(-1), 0);
        for (Client* client : clients) {
            // No live card is left, on the list or on the page; the past page, shown now, holds it.
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("schedule").startsWith("upcoming none card none "),
                                      outputs().constData(), 20000);
            client->send("schedule-past");
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("schedule") == "upcoming none card none past yes",
                                      outputs().constData(), 20000);
        }
        // Every member of the course signed in heard it: the three clients, of the teacher, the
        // assistant and the three students.
        QTRY_VERIFY2_WITH_TIMEOUT(m_service.log().contains("course over of " + TwoClients::kCourse.toUtf8()
                                                           + " pushed to 3 of 5 members"),
                                  m_service.log().right(2000).constData(), 20000);
        QVERIFY2(!TwoClients::anyPrinted(clients, "refused"), outputs().constData());
        // His own picture stopped with the class; nothing is awaited back, so his tile never says
        // it reconnects (its picture watch gives up a second after the last picture).
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(pair.teacher, teacher, "picture", 0), outputs().constData(), 10000);
        QTest::qWait(VX::Test::scaledTimeout(2000));
        const QByteArray own = "tile " + QByteArray::number(teacher) + ' ';
        for (const QByteArray& line : pair.teacher.output.mid(endedAt).split('\n'))
            QVERIFY2(!(line.startsWith(own) && line.contains(" reconnecting 1")), line.constData());
        for (Client* client : clients)
            QCOMPARE(client->quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed"), outputs().constData());
    }
};

VX_TEST_MAIN(TstTwoClientSchedule)
#include "tst_twoclientschedule.moc"
