// A teacher and a student in one class of the local service: the teacher's praise ranking
// opens on the student's client through the room, closes there when the teacher closes it,
// and a student who comes in while it is open finds it open.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::all;
using TwoClients::Client;

class TstTwoClientPanels : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void rankingFollowsTheTeacher()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        Client late;
        const QList<Client*> clients{&a, &b, &late};
        a.start(m_service, TwoClients::kTeacherPhone, members);
        b.start(m_service, TwoClients::kStudentPhone, members);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("members " + members.toUtf8()) && b.has("members " + members.toUtf8()),
                                  all(clients).constData(), 90000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher"), all(clients).constData(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ranking") == "none" && b.last("ranking") == "none", all(clients).constData(),
                                  20000);

        // The student's own button opens only the student's window and tells nobody.
        b.send("toolbar 502");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("ranking") == "shown", all(clients).constData(), 20000);
        b.send("ranking-close");
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("failed ranking-close"), all(clients).constData(), 20000);
        QCOMPARE(a.last("ranking"), QByteArray("none"));

        a.send("toolbar 502");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ranking") == "shown", all(clients).constData(), 20000);
        a.send("ranking-close");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ranking") == "hidden", all(clients).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("ranking") == "hidden", all(clients).constData(), 20000);

        // Opened again, it reaches the student, and a student entering now restores it.
        a.send("toolbar 502");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("ranking") == "shown", all(clients).constData(), 20000);
        QCOMPARE(b.quit(), 0);
        late.start(m_service, TwoClients::kStudentPhone, members);
        QTRY_VERIFY2_WITH_TIMEOUT(late.last("ranking") == "shown", all(clients).constData(), 90000);
        a.send("ranking-close");
        QTRY_VERIFY2_WITH_TIMEOUT(late.last("ranking") == "hidden", all(clients).constData(), 20000);

        QCOMPARE(a.quit(), 0);
        QCOMPARE(late.quit(), 0);
        QVERIFY2(!all({&a, &late}).contains("failed"), all(clients).constData());
    }
};

VX_TEST_MAIN(TstTwoClientPanels)
#include "tst_twoclientpanels.moc"
