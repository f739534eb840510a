// Two client processes under Xvfb in one class of the local service, each with the main
// board tab open in its class window, the student's window smaller than the teacher's.
// Whoever may operate the board scrolls it and the other follows to the same page, through
// the room's record of the tab in canvas units; PNGs of both windows go to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QDir>

using TwoClients::Client;
using TwoClients::grab;
using TwoClients::uidOf;

namespace {

// One page is one board height: the page a position shows, within a pixel of rounding.
bool showsPage(const Client& client, int page, int pageHeight)
{
    bool ok = false;
    const int position = client.last("position").toInt(&ok);
    return ok && qAbs(position - (page - 1) * pageHeight) <= 1;
}

} // namespace

class TstTwoClientBoardTab : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void scrollAndFollow()
    {
        const QString& teacherPhone = TwoClients::kTeacherPhone;
        const QString& studentPhone = TwoClients::kStudentPhone;
        const quint32 teacher = uidOf(teacherPhone);
        const quint32 student = uidOf(studentPhone);
        const QString both = TwoClients::memberList(teacher, student);

        Client a;
        Client b;
        const QStringList boardTab{QStringLiteral("--board-tab")};
        a.start(m_service, teacherPhone, both, boardTab, QString());
        b.start(m_service, studentPhone, both, boardTab, QString());
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("board").isEmpty() && !b.last("board").isEmpty(),
                                  TwoClients::both(a, b).constData(), 40000);
        // The student's window is smaller: its pages are lower.
        b.send("size 1000 640");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("board").toInt() < a.last("board").toInt(),
                                  TwoClients::both(a, b).constData(), 10000);
        const int teacherPage = a.last("board").toInt();
        const int studentPage = b.last("board").toInt();
        QVERIFY2(teacherPage > 0 && studentPage > 0, TwoClients::both(a, b).constData());

        // The teacher may scroll; the student follows to page 3.
        QTRY_VERIFY_WITH_TIMEOUT(a.has("operable"), 10000);
        QVERIFY(!b.has("operable"));
        a.send("scroll " + QByteArray::number(2 * teacherPage));
        QTRY_VERIFY2_WITH_TIMEOUT(showsPage(b, 3, studentPage), TwoClients::both(a, b).constData(), 10000);
        QVERIFY(showsPage(a, 3, teacherPage));
        grab(a, QStringLiteral("boardtab-teacher-page3.png"));
        grab(b, QStringLiteral("boardtab-student-page3.png"));

        // Authorised, the student scrolls to page 5 and the teacher follows.
        a.send("authorize " + QByteArray::number(student));
        QTRY_VERIFY_WITH_TIMEOUT(b.has("operable"), 10000);
        b.send("scroll " + QByteArray::number(4 * studentPage));
        QTRY_VERIFY2_WITH_TIMEOUT(showsPage(a, 5, teacherPage), TwoClients::both(a, b).constData(), 10000);
        QVERIFY(showsPage(b, 5, studentPage));
        grab(a, QStringLiteral("boardtab-teacher-page5.png"));
        grab(b, QStringLiteral("boardtab-student-page5.png"));
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), TwoClients::both(a, b).constData());
    }
};

VX_TEST_MAIN(TstTwoClientBoardTab)
#include "tst_twoclientboardtab.moc"
