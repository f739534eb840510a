// A teacher and a student in one class of the local service run the reward flow: the teacher
// opens rewards (notice 123 to the student), the student chooses a gift (notice 124 to the
// teacher), the teacher sends the cards (notice 121), the student flips them to the target
// and announces it to the room (type 13), and both clients show the banner.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::all;
using TwoClients::Client;

namespace {

const QString kStudentPhone = QStringLiteral("13800000012");
// The demo course that gives rewards, and its teacher.
const QString kRewardsCourse = QStringLiteral("demo-live-rewards");
const QString kTeacherPhone = QStringLiteral("13800000004");

} // namespace

class TstTwoClientScore : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void rewards()
    {
        const quint32 teacher = TwoClients::uidOf(kTeacherPhone);
        const quint32 student = TwoClients::uidOf(kStudentPhone);
        const QString members = TwoClients::memberList(teacher, student);
        Client a;
        Client b;
        const QList<Client*> clients{&a, &b};
        // Both on the push channel: the service's notices drive the flow.
        a.start(m_service, kTeacherPhone, members, {QStringLiteral("--push")}, QStringLiteral("offscreen"),
                kRewardsCourse);
        b.start(m_service, kStudentPhone, members, {QStringLiteral("--push")}, QStringLiteral("offscreen"), kRewardsCourse);
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(!client->last("members").isEmpty(), all(clients).constData(), 90000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher"), all(clients).constData(), 10000);

        // Rewards opened: nobody has chosen, the student is asked to.
        a.send("score-open");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("score").startsWith("panel tips rows 1 enabled 1"), all(clients).constData(),
                                  20000);
        a.send("score-main");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("score") == "chooser 4", all(clients).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("score").startsWith("panel send rows 1"), all(clients).constData(), 20000);

        // The student chooses the first gift; the teacher's row names it.
        b.send("score-choose 0");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("score") == "none", all(clients).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("score") == "panel send rows 1 enabled 1 states " + QString::fromUtf8("泰迪熊").toUtf8(),
                                  all(clients).constData(), 20000);

        // The cards: one card of the sum, as they reach the target.
        a.send("score-main");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("score") == "cards 0/1 0 30", all(clients).constData(), 20000);
        b.send("score-flip");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("score") == "target " + QString::fromUtf8("泰迪熊").toUtf8(), all(clients).constData(), 20000);

        // The target reached: the banner on both clients, naming the student.
        // The client prints in the locale's encoding.
        const QByteArray hong = QStringLiteral("小红").toLocal8Bit();
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("banner").contains(hong), all(clients).constData(), 20000);
        // The gift handed out: the teacher's row may remind again.
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("score").startsWith("panel send rows 1 enabled 0"), all(clients).constData(),
                                  20000);

        for (Client* client : clients)
            QCOMPARE(client->quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed") && !TwoClients::anyPrinted(clients, "refused"), all(clients).constData());
    }
};

VX_TEST_MAIN(TstTwoClientScore)
#include "tst_twoclientscore.moc"
