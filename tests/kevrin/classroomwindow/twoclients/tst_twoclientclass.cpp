// Two client processes sign in to the local service's demo data and enter one class
// through the launcher and the class window: each member list holds both uids. The
// teacher's client closes a web courseware and the service hears of it.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

using TwoClients::Client;
using TwoClients::kCourse;
using TwoClients::uidOf;
using VX::Test::LocalServiceProcess;

namespace {
// Must be an account of the service's demo data: the tests below look up its uid and its password
// by this phone.
const QString kSupervisorPhone = QStringLiteral("13800000003");
} // namespace

// The first two tests drive real client processes and judge them by the lines they print and by
// the service's log; the third starts no client and puts its requests to the service itself.
class TstTwoClientClass : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void bothEnterOneClass()
    {
        const QString& teacherPhone = TwoClients::kTeacherPhone;
        const QString& studentPhone = TwoClients::kStudentPhone;
        const quint32 teacher = uidOf(teacherPhone);
        const quint32 student = uidOf(studentPhone);
        // One string serves twice: each client is started with it, and the line each must print is
        // built from it.
        const QString both = TwoClients::memberList(teacher, student);

        Client a;
        Client b;
        // Only the teacher's client gets this option, so the wait for the closed courseware
        // further down looks at a alone.
        a.start(m_service, teacherPhone, both, {QStringLiteral("--close-web")});
        b.start(m_service, studentPhone, both);
        const QByteArray members = "members " + both.toLatin1();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(members) && b.has(members), TwoClients::both(a, b).constData(), 30000);
        // Checked without a wait: both clients have already printed the full member list, and
        // signing in comes before that.
        QVERIFY(a.has("signed in " + QByteArray::number(teacher)));
        QVERIFY(b.has("signed in " + QByteArray::number(student)));
        // Both took a ticket for the course's room.
        QVERIFY(m_service.waitForLog(QStringLiteral("room ticket for uid %1").arg(teacher).toLatin1()));
        QVERIFY(m_service.waitForLog(QStringLiteral("room ticket for uid %1").arg(student).toLatin1()));

        QTRY_VERIFY_WITH_TIMEOUT(a.has("web courseware closed"), 10000);
        // The client's own line shows only its side; the service's log, naming the course and the
        // teacher's uid, shows that the request arrived.
        QVERIFY(m_service.waitForLog(
            QStringLiteral("room data of %1 cleaned up for uid %2").arg(kCourse).arg(teacher).toUtf8()));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        // Searched after both have quit, so a failure printed on the way out counts too.
        QVERIFY(!a.output.contains("failed"));
        QVERIFY(!b.output.contains("failed"));
    }

    void supervisorWatchesALiveClass()
    {
        // The supervisor is no member of the live course: it comes in through the launcher as an
        // observer, and both member lists hold it.
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 supervisor = uidOf(kSupervisorPhone);
        const QString both = TwoClients::memberList(teacher, supervisor);
        Client a;
        Client b;
        a.start(m_service, TwoClients::kTeacherPhone, both);
        b.start(m_service, kSupervisorPhone, both);
        const QByteArray members = "members " + both.toLatin1();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(members) && b.has(members), TwoClients::both(a, b).constData(), 30000);
        QVERIFY(m_service.waitForLog(QStringLiteral("room ticket for uid %1").arg(supervisor).toLatin1()));
        // Read once with no wait, so the identity has to be printed by the time the member list is
        // complete and the ticket is logged.
        QCOMPARE(b.last("identity"), QByteArray("observer"));
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), TwoClients::both(a, b).constData());
    }

    // Each row gives who asks, for which course, and the code expected: 0 lets the user watch, and
    // 27 is the same refusal whether the class is not on or the user has no right to it.
    void watchingNeedsTheRightAndALiveClass_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<int>("code");
        QTest::newRow("supervisor, live class") << kSupervisorPhone << QString(kCourse) << 0;
        QTest::newRow("supervisor, class not on") << kSupervisorPhone << QStringLiteral("demo-later-physics") << 27;
        QTest::newRow("student of another class") << QStringLiteral("13800000012") << QStringLiteral("demo-past-english")
                                                  << 27;
    }

    void watchingNeedsTheRightAndALiveClass()
    {
        QFETCH(QString, phone);
        QFETCH(QString, courseId);
        QFETCH(int, code);
        const QJsonObject account = LocalServiceProcess::demoAccount(phone);
        const VX::Test::SignedIn user = m_service.signIn(phone, account.value(QLatin1String("password")).toString());
        // Without a signed-in user, a row that expects a refusal could pass for the wrong reason.
        QVERIFY(user.uid != 0);
        const QJsonObject info = m_service.post(QStringLiteral("/course/playback_record"),
                                                {{QStringLiteral("course_id"), courseId}}, &user);
        // A reply without a code reads as -1, which matches neither 0 nor 27, so a broken answer
        // fails every row.
        QCOMPARE(info.value(QLatin1String("code")).toInt(-1), code);
        // Takes the first course of the demo data, so which rows reach the room check below
        // depends on the order of the courses there.
        const QJsonObject course = LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray().at(0).toObject();
        // The room must agree with the code: for 0 the connection may not be empty, for 27 it must
        // be. Rows of other courses skip this. The room id is read as a double because toInt would
        // give its default for an id above the int range.
        if (courseId == course.value(QLatin1String("course_id")).toString())
            QCOMPARE(m_service.roomConnection(user, quint32(course.value(QLatin1String("room_id")).toDouble())).isEmpty(),
                     code != 0);
        // The past pages' course entry stays for members.
        QCOMPARE(m_service.post(QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), courseId}}, &user)
                     .value(QLatin1String("code"))
                     .toInt(-1),
                 27);
    }
};

VX_TEST_MAIN(TstTwoClientClass)
#include "tst_twoclientclass.moc"
