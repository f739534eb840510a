// The student's account signs in on a second client while the first sits in class: the first
// is told on its push channel, its class window says so, and once confirmed the window closes
// for the forced logout and its room connection goes. The second client is left alone.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;
using TwoClients::uidOf;

class TstTwoClientSignedInElsewhere : public TwoClients::LocalServiceTest {
    Q_OBJECT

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

        QCOMPARE(second.quit(), 0);
        QCOMPARE(first.quit(), 0);
        QCOMPARE(a.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &first, &second}, "failed"), TwoClients::all({&a, &first, &second}).constData());
    }
};

VX_TEST_MAIN(TstTwoClientSignedInElsewhere)
#include "tst_twoclientsignedinelsewhere.moc"
