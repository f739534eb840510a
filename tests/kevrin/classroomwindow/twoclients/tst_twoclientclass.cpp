// Two client processes sign in to the local service's demo data and enter one class
// through the launcher and the class window: each member list holds both uids. The
// teacher's client closes a web courseware and the service hears of it.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <memory>

using TwoClients::Client;
using TwoClients::kCourse;
using TwoClients::uidOf;
using VX::Test::LocalServiceProcess;

class TstTwoClientClass : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;

private slots:
    void initTestCase() { QVERIFY(m_service.start()); }

    void cleanupTestCase() { m_service.stop(); }

    void bothEnterOneClass()
    {
        const QString& teacherPhone = TwoClients::kTeacherPhone;
        const QString& studentPhone = TwoClients::kStudentPhone;
        const quint32 teacher = uidOf(teacherPhone);
        const quint32 student = uidOf(studentPhone);
        const QString both = TwoClients::memberList(teacher, student);

        Client a;
        Client b;
        a.start(m_service, teacherPhone, both, {QStringLiteral("--close-web")});
        b.start(m_service, studentPhone, both);
        const QByteArray members = "members " + both.toLatin1();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(members) && b.has(members), (a.output + "|" + b.output).constData(), 30000);
        QVERIFY(a.has("signed in " + QByteArray::number(teacher)));
        QVERIFY(b.has("signed in " + QByteArray::number(student)));
        // Both took a ticket for the course's room.
        QVERIFY(m_service.waitForLog(QStringLiteral("room ticket for uid %1").arg(teacher).toLatin1()));
        QVERIFY(m_service.waitForLog(QStringLiteral("room ticket for uid %1").arg(student).toLatin1()));

        QTRY_VERIFY_WITH_TIMEOUT(a.has("web courseware closed"), 10000);
        QVERIFY(m_service.waitForLog(
            QStringLiteral("room data of %1 cleaned up for uid %2").arg(kCourse).arg(teacher).toUtf8()));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY(!a.output.contains("failed"));
        QVERIFY(!b.output.contains("failed"));
    }
};

VX_TEST_MAIN(TstTwoClientClass)
#include "tst_twoclientclass.moc"
