// Client processes in one class of the local service, with the program's courseware views:
// the teacher opens a document picked in class, the student's canvas opens the same
// courseware under the same id from the room, and a student who comes in later rebuilds it
// from the room's first full image; ink reaches the boards only from a member who may write.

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

    // Ink reaches the others' boards only from a member who may write. A student without the
    // pen forges a stroke of nineteen segments past its canvas: it shows on no board, not the
    // teacher's, not its own, not a later student's. Once the teacher lets the student speak
    // and gives it the pen from its tile, the student's stroke shows on the teacher's board and
    // a student who comes in later finds it there.
    void inkComesOnlyFromMembersWhoMayWrite()
    {
        const quint32 teacher = TwoClients::uidOf(TwoClients::kTeacherPhone);
        const quint32 student = TwoClients::uidOf(TwoClients::kStudentPhone);
        const QByteArray uid = QByteArray::number(student);
        const QString members = TwoClients::memberList(teacher, student);
        const QStringList tabs{QStringLiteral("--tabs")};
        Client a;
        Client b;
        Client c;
        const auto outputs = [&] { return TwoClients::all({&a, &b, &c}); };
        a.start(m_service, TwoClients::kTeacherPhone, members, tabs);
        b.start(m_service, TwoClients::kStudentPhone, members, tabs);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("members " + members.toUtf8()) && b.has("members " + members.toUtf8()),
                                  outputs().constData(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ink") == "0" && b.last("ink") == "0", outputs().constData(), 20000);
        // The main board in front on both.
        a.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("front") == "1" && b.last("front") == "1", outputs().constData(), 20000);

        b.send("forge-ink 19");
        // The raised hand travels after the forged records on the student's connection.
        b.send("hand-up");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("hands").split(',').contains(uid), outputs().constData(), 20000);
        QTest::qWait(500);
        QCOMPARE(a.last("ink"), QByteArray("0"));
        QCOMPARE(b.last("ink"), QByteArray("0"));

        a.send("hand-speak " + uid);
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(a, student, "stage", 1), outputs().constData(), 20000);
        a.send("tile-pen " + uid);
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileHas(b, student, "pen", 1), outputs().constData(), 20000);
        b.send("write 0");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("ink") == "1", outputs().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ink") == "1", outputs().constData(), 20000);

        c.start(m_service, kLateStudentPhone, TwoClients::memberList(teacher, TwoClients::uidOf(kLateStudentPhone)), tabs);
        QTRY_VERIFY2_WITH_TIMEOUT(c.last("ink") == "1", outputs().constData(), 60000);

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QCOMPARE(c.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b, &c}, "failed"), outputs().constData());
    }
};

VX_TEST_MAIN(TstTwoClientRoomSync)
#include "tst_twoclientroomsync.moc"
