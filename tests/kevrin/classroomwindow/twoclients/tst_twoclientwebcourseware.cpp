// Two client processes under Xvfb in one class of the local service, each with the main
// board open. From the courseware picker the teacher opens a PDF and a board data file of the
// cloud drive and then a web courseware of the service's extension source. The web courseware
// opens on the student's client too, its page with the student's uid, role and token in its
// address; each page lays its own board over itself; the teacher's depth changes reach the
// student, and the page's own close button closes it on both. PNGs of both windows go to the
// build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;
using TwoClients::grab;

namespace {

using TwoClients::both;

} // namespace

class TstTwoClientWebCourseware : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void pickerOpensCloudFilesAndWebCourseware()
    {
        const quint32 student = TwoClients::uidOf(TwoClients::kStudentPhone);
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone), student);
        Client a;
        Client b;
        const QStringList options{QStringLiteral("--webcw"), QStringLiteral("--board-tab")};
        a.start(m_service, TwoClients::kTeacherPhone, members, options, QString());
        b.start(m_service, TwoClients::kStudentPhone, members, options, QString());
        const QByteArray board = "tab 1 " + QString::fromUtf8("白板").toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(board) && b.has(board) && a.has("boardfile 0"), both(a, b).constData(), 60000);

        // A document of the teacher's drive: a tab on both clients.
        const QByteArray document = QString::fromUtf8("讲义.pdf").toUtf8();
        const QByteArray lessons = QString::fromUtf8("/课件/").toUtf8();
        a.send("picker");
        a.send("cloud " + lessons + " " + document);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("tab 2 " + document) && b.has("tab 2 " + document), both(a, b).constData(),
                                  20000);

        // A board data file of the drive, while the PDF is in front: downloaded, agreed to, and
        // loaded into the main board, four strokes.
        a.send("picker");
        a.send("cloud " + lessons + " " + QString::fromUtf8("上次的板书.bs").toUtf8());
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("box"), TwoClients::tail(a).constData(), 20000);
        QVERIFY(a.last("boardfile") == "0");
        a.send("box-ok");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("boardfile") == "4", TwoClients::tail(a).constData(), 10000);
        grab(a, QStringLiteral("webcw-teacher-boardfile.png"));

        // The extension source's page, and its first web courseware picked.
        a.send("picker");
        a.send("extensions");
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("extensions ready"), both(a, b).constData(), 30000);
        a.send("pick 0");
        const QByteArray web = "tab 7 " + QString::fromUtf8("分数练习").toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(web) && b.has(web), both(a, b).constData(), 20000);
        const QByteArray webId = a.last("webid");
        QCOMPARE(b.last("webid"), webId);
        // The teacher's page as stored, with the course the picker added; the student's with the
        // student's items and the token, which goes to the service's own host.
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("webcw").isEmpty() && !b.last("webcw").isEmpty(), both(a, b).constData(),
                                  30000);
        QCOMPARE(a.last("webcw"), QByteArray("  no demo-live-maths"));
        QCOMPARE(b.last("webcw"), QByteArray::number(student) + " 0 yes demo-live-maths");
        QCOMPARE(b.last("zorder"), a.last("zorder"));
        grab(a, QStringLiteral("webcw-teacher.png"));
        grab(b, QStringLiteral("webcw-student.png"));

        // Each page lays its own board over itself: the student's asks for page 2 of 3.
        b.send("page sendJump(3, 1)");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("jumped") == "3 1", both(a, b).constData(), 10000);
        QVERIFY(!a.has("jumped"));
        grab(b, QStringLiteral("webcw-student-board.png"));
        // A later jump keeps the page count; "endjump" takes the board away.
        b.send("page sendJump(5, 0)");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("jumped") == "3 0", both(a, b).constData(), 10000);
        b.send("page sendEndJump()");
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("endjumped"), both(a, b).constData(), 10000);

        // The teacher brings the board forward and the web courseware back: its new depth
        // reaches the student through its state record.
        const QByteArray depth = a.last("zorder");
        a.send("front 1");
        a.send("front " + webId);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("zorder").toInt() > depth.toInt(), TwoClients::tail(a).constData(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("zorder") == a.last("zorder"), both(a, b).constData(), 10000);

        // The page's close button: closed for the room.
        a.send("page sendClose()");
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("closed " + webId) && b.has("closed " + webId), both(a, b).constData(), 10000);
        QVERIFY(!a.has("closed 1") && !b.has("closed 1"));
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), both(a, b).constData());
    }
};

VX_TEST_MAIN(TstTwoClientWebCourseware)
#include "tst_twoclientwebcourseware.moc"
