// Client processes in one class of the local service, with the program's courseware views:
// the teacher opens a document picked in class, the student's canvas opens the same
// courseware under the same id from the room, and a student who comes in later rebuilds it
// from the room's first full image.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;

namespace {

const QString kLateStudentPhone = QStringLiteral("13800000011");

// The client printed a "tab <kind> <name>" line.
bool showsTab(const Client& client, const QByteArray& kindAndName) { return client.has("tab " + kindAndName); }

} // namespace

class TstTwoClientRoomSync : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void coursewareReachesTheStudentAndALateJoiner()
    {
        const quint32 teacher = TwoClients::uidOf(TwoClients::kTeacherPhone);
        const QString members = TwoClients::memberList(teacher, TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        Client c;
        const QStringList tabs{QStringLiteral("--tabs")};
        a.start(m_service, TwoClients::kTeacherPhone, members, tabs);
        b.start(m_service, TwoClients::kStudentPhone, members, tabs);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("members " + members.toUtf8()) && b.has("members " + members.toUtf8()),
                                  TwoClients::all({&a, &b, &c}).constData(), 60000);
        // Both hold the main board the first member to come in wrote.
        QTRY_VERIFY2_WITH_TIMEOUT(a.output.contains("tab 1 "), TwoClients::all({&a, &b, &c}).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.output.contains("tab 1 "), TwoClients::all({&a, &b, &c}).constData(), 20000);

        a.send("open lesson.pdf /demo/lesson.pdf");
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("opened"), TwoClients::all({&a, &b, &c}).constData(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(showsTab(a, "2 lesson.pdf"), TwoClients::all({&a, &b, &c}).constData(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(showsTab(b, "2 lesson.pdf"), TwoClients::all({&a, &b, &c}).constData(), 20000);

        // A late student: the document is rebuilt from the room.
        c.start(m_service, kLateStudentPhone, TwoClients::memberList(teacher, TwoClients::uidOf(kLateStudentPhone)), tabs);
        QTRY_VERIFY2_WITH_TIMEOUT(showsTab(c, "2 lesson.pdf"), TwoClients::all({&a, &b, &c}).constData(), 60000);
        QVERIFY2(c.output.contains("tab 1 "), TwoClients::all({&a, &b, &c}).constData());

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QCOMPARE(c.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b, &c}, "failed"), TwoClients::all({&a, &b, &c}).constData());
    }
};

VX_TEST_MAIN(TstTwoClientRoomSync)
#include "tst_twoclientroomsync.moc"
