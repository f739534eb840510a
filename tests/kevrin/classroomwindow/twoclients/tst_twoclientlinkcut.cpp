// A student's network goes away in the middle of a class, both ways and without a word (no
// connection is closed), and comes back: the student's class window shows that it is
// reconnecting within a few seconds, and once the link is back the student shows what the
// teacher did meanwhile within a few seconds more. The student runs with a group of its own,
// whose connections the private network's filter cuts.

#include "classclientprocess.h"
#include "privatenetworktest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

using TwoClients::Client;

namespace {

constexpr unsigned kStudentGroup = 4263;

// Whether this machine can start a program with another group.
bool canChangeGroup()
{
    QProcess probe;
    probe.start(QStringLiteral("setpriv"), {QStringLiteral("--regid"), QString::number(kStudentGroup),
                                            QStringLiteral("--clear-groups"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

class TstTwoClientLinkCut : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalServiceProcess m_service;

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the student's link cannot be cut");
        if (!canChangeGroup())
            QSKIP("setpriv cannot start the student with a group of its own here");
        std::string why;
        QVERIFY2(VX::Test::PrivateNetwork::markGroup(kStudentGroup, &why), why.c_str());
        QVERIFY(m_service.start());
    }
    void cleanupTestCase() { m_service.stop(); }

    void cutBothWaysAndBack()
    {
        const quint32 teacherUid = TwoClients::uidOf(TwoClients::kTeacherPhone);
        const quint32 studentUid = TwoClients::uidOf(TwoClients::kStudentPhone);
        const QString members = TwoClients::memberList(teacherUid, studentUid);
        const QStringList tabs{QStringLiteral("--tabs")};
        Client teacher;
        Client student;
        student.launcher = QStringList{QStringLiteral("setpriv"), QStringLiteral("--regid"),
                                       QString::number(kStudentGroup), QStringLiteral("--clear-groups"),
                                       QStringLiteral("--")};
        teacher.start(m_service, TwoClients::kTeacherPhone, members, tabs);
        student.start(m_service, TwoClients::kStudentPhone, members, tabs);
        const auto outputs = [&] { return TwoClients::both(teacher, student); };
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("identity teacher") && student.has("identity student"),
                                  outputs().constData(), VX::Test::scaledTimeout(60000));
        teacher.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("front") == "1", outputs().constData(), 10000);
        teacher.send("write 0");
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("ink") == "1", outputs().constData(), VX::Test::scaledTimeout(15000));

        // The cut: nothing of the student's goes anywhere, nothing reaches it.
        std::string why;
        QVERIFY2(VX::Test::PrivateNetwork::cutGroup(true, &why), why.c_str());
        auto mend = qScopeGuard([] {
            std::string ignored;
            VX::Test::PrivateNetwork::cutGroup(false, &ignored);
        });
        QElapsedTimer cut;
        cut.start();
        // The teacher goes on meanwhile.
        teacher.send("write 1");
        teacher.send("write 2");
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("ink") == "3", outputs().constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(student.has("rebuild shown"), outputs().constData(), VX::Test::scaledTimeout(8000));
        const qint64 shownAfter = cut.elapsed();
        qInfo("the student showed it was reconnecting %lld ms into the cut", shownAfter);
        QVERIFY(student.last("ink") != "3");

        // Back after 15 s: the student shows the teacher's ink within a few seconds.
        QTest::qWait(int(std::max<qint64>(0, 15000 - cut.elapsed())));
        QVERIFY2(VX::Test::PrivateNetwork::cutGroup(false, &why), why.c_str());
        mend.dismiss();
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("ink") == "3", outputs().constData(), VX::Test::scaledTimeout(3000));
        qInfo("the student showed the class as it stands %lld ms after the link came back", back.elapsed());
        // The mask fades once the class is whole again.
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("rebuild") == "none", outputs().constData(), VX::Test::scaledTimeout(5000));
        qInfo("the reconnecting mask was gone %lld ms after the link came back", back.elapsed());
        // The class goes on for both.
        teacher.send("write 3");
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("ink") == "4", outputs().constData(), VX::Test::scaledTimeout(10000));

        QCOMPARE(teacher.quit(), 0);
        QCOMPARE(student.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&teacher, &student}, "failed"), outputs().constData());
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientLinkCut)
#include "tst_twoclientlinkcut.moc"
