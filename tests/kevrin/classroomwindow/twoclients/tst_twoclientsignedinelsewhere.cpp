// The student's account signs in on a second client while the first sits in class: the first
// is told on its push channel and its class window says so; the service lets its member go of
// the class at once (the teacher's member list and tiles no longer show it) and refuses the
// ticket it entered with when it tries to come back. Once confirmed the window closes for the
// forced logout. The second client is left alone.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "sdk/orvix/orvixsdk.h"
#include "testenvironment.h"

using TwoClients::Client;
using TwoClients::uidOf;

class TstTwoClientSignedInElsewhere : public TwoClients::LocalServiceTest {
    Q_OBJECT

private:
    // Asks the client for its member list until whether it shows the member is `shown`; an
    // answer not about to change holds from an earlier ask only when it is the one wanted.
    static bool rosterShows(Client& client, quint32 uid, bool shown)
    {
        return QTest::qWaitFor(
            [&] {
                client.send("roster");
                return client.last("roster").split(',').contains(QByteArray::number(uid)) == shown;
            },
            VX::Test::scaledTimeout(10000));
    }

    // The client shows no tile of the member (none was made, or it went).
    static bool noTile(const Client& client, quint32 uid)
    {
        const QByteArray line = client.last("tile " + QByteArray::number(uid));
        return line.isEmpty() || line == "gone";
    }

private slots:
    void secondSignInEndsTheFirstInClass()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QString both = TwoClients::memberList(teacher, student);
        const QByteArray studentUid = QByteArray::number(student);

        Client a;
        Client first;
        a.start(m_service, TwoClients::kTeacherPhone, both);
        first.start(m_service, TwoClients::kStudentPhone, both, {QStringLiteral("--push")});
        const QByteArray members = "members " + both.toLatin1();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(members) && first.has(members), TwoClients::both(a, first).constData(),
                                  VX::Test::scaledTimeout(40000));
        QVERIFY2(m_service.waitForLog("push sign-in of uid " + studentUid, 1, VX::Test::scaledTimeout(10000)),
                 m_service.log().right(2000).constData());
        QVERIFY2(rosterShows(a, student, true), TwoClients::tail(a).constData());

        // The same account on another client: signed in, its push channel too, no class.
        Client second;
        second.start(m_service, TwoClients::kStudentPhone, QString::number(student),
                     {QStringLiteral("--push"), QStringLiteral("--no-class")});
        QTRY_VERIFY2_WITH_TIMEOUT(second.has("signed in " + studentUid), TwoClients::tail(second).constData(),
                                  VX::Test::scaledTimeout(20000));
        QVERIFY(m_service.waitForLog("push sign-in of uid " + studentUid, 2, VX::Test::scaledTimeout(10000)));
        QVERIFY(m_service.waitForLog("uid " + studentUid + " signed in elsewhere: 1 earlier push sessions ended"));

        QTRY_VERIFY2_WITH_TIMEOUT(first.has("forced logout"), TwoClients::tail(first).constData(),
                                  VX::Test::scaledTimeout(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(first.has("forcebox " + QByteArray("该帐号已在其他设备上登录，请重新登录!")),
                                  TwoClients::tail(first).constData(), VX::Test::scaledTimeout(5000));
        // Its member leaves the class on every screen before anyone confirms anything, though the
        // service holds a lost member's place for a while.
        QVERIFY2(rosterShows(a, student, false), TwoClients::tail(a).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(noTile(a, student), TwoClients::tail(a).constData(), VX::Test::scaledTimeout(10000));
        QVERIFY(m_service.waitForLog("(uid " + studentUid + "): its sign-in ended"));
        // Its room library comes back with the ticket it entered with, and is refused.
        const QByteArray refused = "refused: result " + QByteArray::number(int(OrvixSdk::RESULT_CONNECT_INVALID))
                                   + ", room 880001, uid " + studentUid;
        QVERIFY2(m_service.waitForLog(refused, 1, VX::Test::scaledTimeout(10000)), m_service.log().right(3000).constData());
        // Still in class until the user confirms; then the window closes for the logout and
        // the room sees the member go.
        QVERIFY(!first.has("class closed for forced logout"));
        first.send("forcebox-ok");
        QTRY_VERIFY2_WITH_TIMEOUT(first.has("class closed for forced logout"), TwoClients::tail(first).constData(),
                                  VX::Test::scaledTimeout(10000));
        QVERIFY(m_service.waitForLog("(uid " + studentUid + "): ", 1, VX::Test::scaledTimeout(10000)));

        // The newer sign-in is not told anything, then or when it reconnects.
        QTest::qWait(VX::Test::scaledTimeout(500));
        QVERIFY2(!second.has("forced logout"), TwoClients::tail(second).constData());
        QVERIFY(!a.has("forced logout"));
        // The ended sign-in never came back into the class.
        QVERIFY(rosterShows(a, student, false));
        QCOMPARE(m_service.log().count("member " + studentUid + " enters room 880001"), 1);

        QCOMPARE(second.quit(), 0);
        QCOMPARE(first.quit(), 0);
        QCOMPARE(a.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &first, &second}, "failed"), TwoClients::all({&a, &first, &second}).constData());
    }
};

VX_TEST_MAIN(TstTwoClientSignedInElsewhere)
#include "tst_twoclientsignedinelsewhere.moc"
