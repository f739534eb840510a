// A student's network goes away in the middle of a class, both ways and without a word (no
// connection is closed), and comes back. The student is on stage with the pen and has chosen
// the eraser; teacher and student draw and chat during the cut. After 3 s and 15 s nothing is
// rebuilt: the student's class window shows the reconnection toasts and no mask, and within
// 2 s of the network's return both screens show the same board and the same chat list, with
// the student's rights and tool unchanged. After 60 s (longer than the service holds a silent
// member's place, 30 s as built) the class is rebuilt, and the student is back on stage with
// the pen, its board the teacher's; the chats it typed in the cut never reached
// the teacher and are shown to it as not sent. The student runs with a group of its own,
// whose connections the private network's filter cuts.

#include "classclientprocess.h"
#include "privatenetworktest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

using TwoClients::Client;
using TwoClients::strokesOf;

namespace {

constexpr unsigned kStudentGroup = 4263;
constexpr uint kStageAndPen = 2 | 64;
// The eraser: tool 5 of the bar, board tool mode 2.
constexpr int kEraserTool = 5;
const QByteArray kEraserMode("2");

bool onStageWithPen(const Client& client, quint32 uid) { return TwoClients::hasRights(client, uid, kStageAndPen); }

} // namespace

class TstTwoClientLinkCut : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalServiceProcess m_service;

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the student's link cannot be cut");
        if (!TwoClients::canChangeGroup(kStudentGroup))
            QSKIP("setpriv cannot start the student with a group of its own here");
        std::string why;
        QVERIFY2(VX::Test::PrivateNetwork::markGroup(kStudentGroup, &why), why.c_str());
        QVERIFY(m_service.start());
    }
    void cleanupTestCase() { m_service.stop(); }

    void cutBothWaysAndBack_data()
    {
        QTest::addColumn<int>("cutMs");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("3 s") << 3000 << false;
        QTest::newRow("15 s") << 15000 << false;
        QTest::newRow("60 s") << 60000 << true;
    }

    void cutBothWaysAndBack()
    {
        QFETCH(int, cutMs);
        QFETCH(bool, rebuilt);
        const quint32 teacherUid = TwoClients::uidOf(TwoClients::kTeacherPhone);
        const quint32 studentUid = TwoClients::uidOf(TwoClients::kStudentPhone);
        const QString members = TwoClients::memberList(teacherUid, studentUid);
        const QStringList options{QStringLiteral("--tabs"), QStringLiteral("--link")};
        Client teacher;
        Client student;
        student.launcher = QStringList{QStringLiteral("setpriv"), QStringLiteral("--regid"),
                                       QString::number(kStudentGroup), QStringLiteral("--clear-groups"),
                                       QStringLiteral("--")};
        teacher.start(m_service, TwoClients::kTeacherPhone, members, options);
        student.start(m_service, TwoClients::kStudentPhone, members, options);
        // What both printed last (a failure message holds a few lines of each).
        const auto outputs = [&] { return teacher.output.right(700) + "\n|\n" + student.output.right(700); };
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("identity teacher") && student.has("identity student"),
                                  outputs().constData(), VX::Test::scaledTimeout(60000));
        teacher.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("front") == "1", outputs().constData(), 10000);

        // The student on stage with the pen, the eraser chosen.
        teacher.send("grant " + QByteArray::number(studentUid) + " stage 1");
        teacher.send("grant " + QByteArray::number(studentUid) + " pen 1");
        QTRY_VERIFY2_WITH_TIMEOUT(onStageWithPen(teacher, studentUid) && onStageWithPen(student, studentUid),
                                  outputs().constData(), VX::Test::scaledTimeout(10000));
        student.send("board-tool " + QByteArray::number(kEraserTool));
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("boardtool") == kEraserMode, outputs().constData(), 10000);
        // The class's board as it stands (earlier rows drew on it too).
        QTRY_VERIFY2_WITH_TIMEOUT(!teacher.last("boardsum").isEmpty() && teacher.last("boardsum") == student.last("boardsum"),
                                  outputs().constData(), VX::Test::scaledTimeout(15000));
        int strokes = strokesOf(teacher);
        teacher.send("write 0");
        student.send("write 1");
        strokes += 2;
        teacher.send("chat before the cut");
        const auto same = [&](int wantStrokes) {
            return strokesOf(teacher) == wantStrokes && teacher.last("boardsum") == student.last("boardsum");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(same(strokes) && teacher.last("chats") == student.last("chats"),
                                  outputs().constData(), VX::Test::scaledTimeout(15000));
        const QByteArray chatsBefore = teacher.last("chats");

        // The cut: nothing of the student's goes anywhere, nothing reaches it.
        std::string why;
        QVERIFY2(VX::Test::PrivateNetwork::cutGroup(true, &why), why.c_str());
        auto mend = qScopeGuard([] {
            std::string ignored;
            VX::Test::PrivateNetwork::cutGroup(false, &ignored);
        });
        QElapsedTimer cut;
        cut.start();
        // Both go on meanwhile: at once, and (in the longer cuts) once the student's class
        // noticed the loss.
        QTest::qWait(1000);
        teacher.send("write 2");
        student.send("write 3");
        teacher.send("chat teacher during the cut");
        student.send("chat student during the cut");
        int written = 2;
        int chatted = 2;
        if (cutMs >= 15000) {
            QTRY_VERIFY2_WITH_TIMEOUT(student.has("toast " + QByteArray("网络不稳定，正在重新连接")), outputs().constData(),
                                      VX::Test::scaledTimeout(8000));
            qInfo("the student was told it reconnects %lld ms into the cut", cut.elapsed());
            teacher.send("write 4");
            student.send("write 5");
            teacher.send("chat teacher later in the cut");
            student.send("chat student later in the cut");
            written += 2;
            chatted += 2;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(strokesOf(teacher) == strokes + written / 2, outputs().constData(), 10000);
        // The student's own chat of the cut is shown at once, none refused.
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("chats") != chatsBefore, outputs().constData(), 5000);
        QVERIFY2(!student.output.contains("消息发送失败"), outputs().constData());
        if (rebuilt) {
            QTRY_VERIFY2_WITH_TIMEOUT(student.has("rebuild shown"), outputs().constData(),
                                      VX::Test::scaledTimeout(45000));
            qInfo("the student's class was rebuilt %lld ms into the cut", cut.elapsed());
            // The chats still waiting when the link was given up are shown as not sent, each
            // with the failure notice below it.
            QTRY_VERIFY2_WITH_TIMEOUT(student.last("chatunsent") == "student during the cut|student later in the cut",
                                      outputs().constData(), VX::Test::scaledTimeout(5000));
        }

        QTest::qWait(int(std::max<qint64>(0, cutMs - cut.elapsed())));
        QVERIFY2(VX::Test::PrivateNetwork::cutGroup(false, &why), why.c_str());
        mend.dismiss();
        QElapsedTimer back;
        back.start();

        if (!rebuilt) {
            // Whole again within 2 s of the network's return: the same board on both screens,
            // every stroke of both sides; the same chat list.
            QTRY_VERIFY2_WITH_TIMEOUT(same(strokes + written) && teacher.last("chats") == student.last("chats")
                                          && teacher.last("chats") != chatsBefore,
                                      outputs().constData(), VX::Test::scaledTimeout(2000));
            qInfo("a %d ms cut: boards and chats equal %lld ms after the network came back (reconnecting toast: %s)", cutMs,
                  back.elapsed(), student.has("toast " + QByteArray("网络不稳定，正在重新连接")) ? "yes" : "no");
            QCOMPARE(teacher.last("chats").split(' ').value(0).toInt(), chatsBefore.split(' ').value(0).toInt() + chatted);
            QVERIFY2(!student.has("rebuild shown"), outputs().constData());
            QVERIFY2(!student.output.contains("消息发送失败"), outputs().constData());
            QVERIFY2(student.last("chatunsent").isEmpty(), outputs().constData());
            if (cutMs >= 15000)
                QTRY_VERIFY2_WITH_TIMEOUT(student.has("toast " + QByteArray("重新连接成功")), outputs().constData(), 5000);
        } else {
            // Rebuilt: back on stage with the pen, the board the teacher's.
            QTRY_VERIFY2_WITH_TIMEOUT(student.last("rebuild") == "none", outputs().constData(),
                                      VX::Test::scaledTimeout(15000));
            QTRY_VERIFY2_WITH_TIMEOUT(same(strokes + written / 2), outputs().constData(), VX::Test::scaledTimeout(10000));
            // The teacher never got them: only its own chats of the cut came; the student's rows
            // stay marked.
            QCOMPARE(teacher.last("chats").split(' ').value(0).toInt(), chatsBefore.split(' ').value(0).toInt() + chatted / 2);
            QCOMPARE(student.last("chatunsent"), QByteArray("student during the cut|student later in the cut"));
            // The student's strokes and chats of the cut's first half went with its link.
            qInfo("a %d ms cut: rebuilt, boards equal %lld ms after the network came back; the student's %d strokes "
                  "and %d chats of the cut lost",
                  cutMs, back.elapsed(), written / 2, chatted / 2);
        }
        QVERIFY(onStageWithPen(teacher, studentUid));
        QTRY_VERIFY2_WITH_TIMEOUT(onStageWithPen(student, studentUid), outputs().constData(), 5000);
        // The chosen tool stays while the class was not entered anew; an entry sets the tools
        // afresh.
        if (!rebuilt)
            QCOMPARE(student.last("boardtool"), kEraserMode);

        // The class goes on for both.
        teacher.send("write 6");
        student.send("write 7");
        const int after = (rebuilt ? strokes + written / 2 : strokes + written) + 2;
        QTRY_VERIFY2_WITH_TIMEOUT(same(after), outputs().constData(), VX::Test::scaledTimeout(10000));

        QCOMPARE(teacher.quit(), 0);
        QCOMPARE(student.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&teacher, &student}, "failed"), outputs().constData());
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientLinkCut)
#include "tst_twoclientlinkcut.moc"
