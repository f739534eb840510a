// Two client processes under Xvfb in one class of the local service, the student's window
// smaller than the teacher's. The teacher pages and scrolls the demo PDF and the student's
// copy follows to the same page; then the teacher pauses, seeks and plays the demo video,
// streamed from the service with byte ranges, and the student's player follows. PNGs of both
// windows go to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

using TwoClients::Client;
using TwoClients::grab;

namespace {

QByteArray both(const Client& a, const Client& b) { return a.output + "|" + b.output; }

int pdfPage(const Client& client) { return client.last("pdfpos").split(' ').value(0).toInt(); }
int pdfOffset(const Client& client) { return client.last("pdfpos").split(' ').value(1).toInt(); }

} // namespace

class TstTwoClientCourseware : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void documentAndVideoFollowTheTeacher()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        const QStringList pdf{QStringLiteral("--pdf")};
        a.start(m_service, TwoClients::kTeacherPhone, members, pdf, QString());
        b.start(m_service, TwoClients::kStudentPhone, members, pdf, QString());
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("pdf").isEmpty() && !b.last("pdf").isEmpty(), both(a, b).constData(), 60000);
        // The student's window is smaller: its pages are lower.
        b.send("size 1000 640");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("pdf").toInt() > 0 && b.last("pdf").toInt() < a.last("pdf").toInt(),
                                  both(a, b).constData(), 10000);
        const int teacherPage = a.last("pdf").toInt();

        // Page 3 of the teacher's bar: the student's copy shows the top of page 3 too.
        a.send("pdfpage 3");
        QTRY_VERIFY2_WITH_TIMEOUT(pdfPage(b) == 2 && pdfOffset(b) == 0, both(a, b).constData(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.last("pdfpos"), QByteArray("2 0"), 10000);

        // Half way down page 2: the student is in page 2 as well, some way down.
        a.send("pdfscroll " + QByteArray::number(teacherPage + teacherPage / 2));
        QTRY_VERIFY2_WITH_TIMEOUT(pdfPage(b) == 1 && pdfOffset(b) > 0, both(a, b).constData(), 10000);
        grab(a, QStringLiteral("pdf-teacher.png"));
        grab(b, QStringLiteral("pdf-student.png"));

        // The video: both open it and it starts; the teacher's pause reaches the student.
        a.send("video");
        b.send("video");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("videostate") == "1" && b.last("videostate") == "1", both(a, b).constData(),
                                  30000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("videopos").toInt() >= 1, both(a, b).constData(), 15000);
        a.send("playpause");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("videostate") == "2", both(a, b).constData(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.last("videostate"), QByteArray("2"), 10000);

        // A seek to second 12 plays both from there.
        a.send("seek 12");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("videostate") == "1" && b.last("videopos").toInt() >= 12,
                                  both(a, b).constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("videopos").toInt() >= 12, both(a, b).constData(), 15000);
        a.send("playpause");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("videostate") == "2", both(a, b).constData(), 10000);
        grab(a, QStringLiteral("video-teacher.png"));
        grab(b, QStringLiteral("video-student.png"));
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!a.output.contains("failed") && !b.output.contains("failed"), both(a, b).constData());
    }
};

VX_TEST_MAIN(TstTwoClientCourseware)
#include "tst_twoclientcourseware.moc"
