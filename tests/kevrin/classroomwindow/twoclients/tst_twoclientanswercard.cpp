// Two client processes in one class of the local service run an answer card from the
// gadget box to its removal: the quiz reaches the student through the room, the answers go
// through the service, the teacher's statistics follow them, the end and the close reach
// the student.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;

namespace {

using TwoClients::both;

} // namespace

class TstTwoClientAnswerCard : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void cardFromQuizToClose()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        a.start(m_service, TwoClients::kTeacherPhone, members);
        b.start(m_service, TwoClients::kStudentPhone, members);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("members " + members.toUtf8()) && b.has("members " + members.toUtf8()),
                                  both(a, b).constData(), 60000);
        // Each made its card from the class-tool state; no card runs yet.
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("card none") && b.has("card none"), both(a, b).constData(), 20000);

        a.send("card-open");
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("card setting"), both(a, b).constData(), 10000);
        a.send("card-quiz ABCD:B ABC:AC");
        // Prepared: the teacher's statistics open at 0 of 1, the student's choice on topic 1.
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("card stats 0/1 running"), both(a, b).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("card choice 0"), both(a, b).constData(), 20000);

        b.send("card-choose B");
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("card choice 1"), both(a, b).constData(), 20000);
        // The state-1 message makes the teacher fetch the state at the next tick.
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("card stats 1/1 running"), both(a, b).constData(), 20000);
        b.send("card-choose AC");
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("card result B,AC|,|,"), both(a, b).constData(), 20000);

        a.send("card-end");
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("card stats 1/1 ended"), both(a, b).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("card result B,AC|B,AC|right,right"), both(a, b).constData(), 20000);

        a.send("card-close");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("card") == "none", both(a, b).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("card") == "none", both(a, b).constData(), 20000);

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), both(a, b).constData());
    }
};

VX_TEST_MAIN(TstTwoClientAnswerCard)
#include "tst_twoclientanswercard.moc"
