// Two client processes under Xvfb in one class of the local service: the teacher asks to share
// the screen, picks a 1001 x 603 region and starts; the student's canvas shows the shared
// screen, captured as 1004 x 604, until the teacher stops. A PNG of the student's share view
// goes to the build folder. The shared screen goes through the service's media server, inside
// this test's private network (skipped, saying why, where none can be made).

#include "testpaths.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QImage>

using TwoClients::Client;

class TstTwoClientScreenShare : public TwoClients::MediaServiceTest {
    Q_OBJECT

private slots:
    void teacherSharesStudentSees()
    {
        TwoClients::TeacherAndStudent clients;
        QVERIFY2(clients.start(m_service), clients.outputs().constData());
        Client& a = clients.teacher;
        Client& b = clients.student;
        const auto outputs = [&] { return clients.outputs(); };
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("share") == "picker none view none", outputs().constData(), 15000);

        // The room asks the teacher to publish the screen: the picker opens.
        a.send("share-request");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("share").startsWith("picker selecting"), outputs().constData(), 15000);
        a.send("share-region 200 150 1001 603");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("share") == "picker selecting region 200,150,1001,603 view none",
                                  outputs().constData(), 15000);
        a.send("share-start");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("share").startsWith("picker sharing"), outputs().constData(), 15000);

        // The student sees the region, widened to fours, across the service.
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("share") == "picker none view 1004x604", outputs().constData(), 30000);
        const QString path = VX::Test::built(VX_TEST_OUTPUT_DIR "/screenshare-student-view.png");
        QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
        QFile::remove(path);
        b.send("share-grab " + path.toUtf8());
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("grabbed " + path.toUtf8()), outputs().constData(), 10000);
        QVERIFY(!QImage(path).isNull());

        // The teacher stops: the picker closes and the student's view goes.
        a.send("share-stop");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("share") == "picker none view none", outputs().constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("share") == "picker none view none", outputs().constData(), 15000);

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), outputs().constData());
        QVERIFY2(!a.output.contains("refused") && !b.output.contains("refused"), outputs().constData());
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientScreenShare)
#include "tst_twoclientscreenshare.moc"
