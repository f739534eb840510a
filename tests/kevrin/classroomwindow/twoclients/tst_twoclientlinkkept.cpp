// What a student had on the class's screens survives a cut of its network, both ways and
// without a word, as it is on every screen.
// - A rebuild (the cut outlasts the service's grace, made short here): the student on stage with
//   its tile on the board comes back with its tile on the board, where it was, on the teacher's
//   screen and on its own.
// - A resume (the cut within the grace): the teacher takes the student's pen during the cut and
//   the student draws meanwhile; the room refuses that stroke once the link is back, and it leaves
//   the student's board: both boards hold the same strokes.
// The student runs with a group of its own, whose connections the private network's filter cuts.

#include "classclientprocess.h"
#include "privatenetworktest.h"
#include "sdk/orvix/orvixsdk.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

#include <memory>

using TwoClients::Client;
using TwoClients::hasRights;
using TwoClients::strokesOf;

namespace {

constexpr unsigned kStudentGroup = 4264;

// The member's entry of a "place" line ("<x>,<y>,<width>"), empty when its tile is not on the
// canvas.
QByteArray placeOf(const Client& client, quint32 uid)
{
    for (const QByteArray& entry : client.last("place").split(' ')) {
        if (entry.startsWith(QByteArray::number(uid) + ':'))
            return entry.mid(entry.indexOf(':') + 1);
    }
    return QByteArray();
}

// Whether two places are the same one, but for a canvas pixel of rounding on the way through
// the placement record.
bool samePlace(const QByteArray& a, const QByteArray& b)
{
    const QList<QByteArray> pa = a.split(',');
    const QList<QByteArray> pb = b.split(',');
    if (a.isEmpty() || pa.size() != 3 || pb.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (qAbs(pa.at(i).toInt() - pb.at(i).toInt()) > 20)
            return false;
    }
    return true;
}

} // namespace

class TstTwoClientLinkKept : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalServiceProcess m_service;
    std::unique_ptr<Client> m_teacherClient;
    std::unique_ptr<Client> m_studentClient;
    quint32 m_studentUid = 0;

    // What both printed last (a failure message holds a few lines of each).
    QByteArray outputs() const
    {
        return m_teacherClient->output.right(700) + "\n|\n" + m_studentClient->output.right(700);
    }

    // Both in the class, the board in front.
    bool enterClass(const QStringList& serviceArguments)
    {
        if (!m_service.start(serviceArguments))
            return false;
        const quint32 teacherUid = TwoClients::uidOf(TwoClients::kTeacherPhone);
        m_studentUid = TwoClients::uidOf(TwoClients::kStudentPhone);
        const QString members = TwoClients::memberList(teacherUid, m_studentUid);
        const QStringList options{QStringLiteral("--tabs"), QStringLiteral("--link")};
        m_teacherClient = std::make_unique<Client>();
        m_studentClient = std::make_unique<Client>();
        m_studentClient->launcher = QStringList{QStringLiteral("setpriv"), QStringLiteral("--regid"),
                                                QString::number(kStudentGroup), QStringLiteral("--clear-groups"),
                                                QStringLiteral("--")};
        m_teacherClient->start(m_service, TwoClients::kTeacherPhone, members, options);
        m_studentClient->start(m_service, TwoClients::kStudentPhone, members, options);
        return true;
    }

    void cut(bool on)
    {
        std::string why;
        QVERIFY2(VX::Test::PrivateNetwork::cutGroup(on, &why), why.c_str());
    }

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the student's link cannot be cut");
        if (!TwoClients::canChangeGroup(kStudentGroup))
            QSKIP("setpriv cannot start the student with a group of its own here");
        std::string why;
        QVERIFY2(VX::Test::PrivateNetwork::markGroup(kStudentGroup, &why), why.c_str());
    }

    void cleanup()
    {
        std::string ignored;
        VX::Test::PrivateNetwork::cutGroup(false, &ignored);
        m_teacherClient.reset();
        m_studentClient.reset();
        m_service.stop();
    }

    void stagedTileComesBackThroughARebuild()
    {
        // The service holds a silent member's place for 2 s: a cut of 12 s rebuilds the class.
        QVERIFY(enterClass({QStringLiteral("--room-grace-ms"), QStringLiteral("2000")}));
        Client& teacher = *m_teacherClient;
        Client& student = *m_studentClient;
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("identity teacher") && student.has("identity student"),
                                  outputs().constData(), VX::Test::scaledTimeout(60000));
        const QByteArray uid = QByteArray::number(m_studentUid);
        teacher.send("grant " + uid + " stage 1");
        QTRY_VERIFY2_WITH_TIMEOUT(hasRights(student, m_studentUid, OrvixSdk::USER_STATE_STAGE), outputs().constData(),
                                  VX::Test::scaledTimeout(10000));
        teacher.send("tile-fall " + uid);
        QTRY_VERIFY2_WITH_TIMEOUT(samePlace(placeOf(student, m_studentUid), placeOf(teacher, m_studentUid)),
                                  outputs().constData(), VX::Test::scaledTimeout(15000));
        const QByteArray where = placeOf(teacher, m_studentUid);

        cut(true);
        QTRY_VERIFY2_WITH_TIMEOUT(student.has("rebuild shown"), outputs().constData(), VX::Test::scaledTimeout(20000));
        // The teacher saw the student go: its tile left the board meanwhile.
        QTRY_VERIFY2_WITH_TIMEOUT(placeOf(teacher, m_studentUid).isEmpty(), outputs().constData(),
                                  VX::Test::scaledTimeout(10000));
        cut(false);
        QElapsedTimer back;
        back.start();

        // Back: on stage, its tile on the board where it was, on both screens.
        QTRY_VERIFY2_WITH_TIMEOUT(student.last("rebuild") == "none", outputs().constData(),
                                  VX::Test::scaledTimeout(20000));
        QTRY_VERIFY2_WITH_TIMEOUT(samePlace(placeOf(teacher, m_studentUid), where)
                                      && samePlace(placeOf(student, m_studentUid), where),
                                  outputs().constData(), VX::Test::scaledTimeout(15000));
        qInfo("the staged student's tile was back on both boards %lld ms after the network came back", back.elapsed());
        QVERIFY(hasRights(teacher, m_studentUid, OrvixSdk::USER_STATE_STAGE));
        QVERIFY(hasRights(student, m_studentUid, OrvixSdk::USER_STATE_STAGE));
        QVERIFY2(!TwoClients::anyPrinted({&teacher, &student}, "failed"), outputs().constData());
        QCOMPARE(teacher.quit(), 0);
        QCOMPARE(student.quit(), 0);
    }

    void strokeDrawnWithoutThePenLeavesAfterTheResume()
    {
        QVERIFY(enterClass({}));
        Client& teacher = *m_teacherClient;
        Client& student = *m_studentClient;
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("identity teacher") && student.has("identity student"),
                                  outputs().constData(), VX::Test::scaledTimeout(60000));
        teacher.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("front") == "1", outputs().constData(), 10000);
        const QByteArray uid = QByteArray::number(m_studentUid);
        teacher.send("grant " + uid + " pen 1");
        QTRY_VERIFY2_WITH_TIMEOUT(hasRights(student, m_studentUid, OrvixSdk::USER_STATE_PEN), outputs().constData(),
                                  VX::Test::scaledTimeout(10000));
        student.send("write 1");
        teacher.send("write 0");
        const auto same = [&](int strokes) {
            return strokesOf(teacher) == strokes && teacher.last("boardsum") == student.last("boardsum");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(same(2), outputs().constData(), VX::Test::scaledTimeout(15000));

        // The pen taken while the student's network is gone; the student, not told, draws.
        cut(true);
        teacher.send("grant " + uid + " pen 0");
        QTRY_VERIFY2_WITH_TIMEOUT(!hasRights(teacher, m_studentUid, OrvixSdk::USER_STATE_PEN), outputs().constData(),
                                  VX::Test::scaledTimeout(10000));
        student.send("write 3");
        QTRY_VERIFY2_WITH_TIMEOUT(strokesOf(student) == 3, outputs().constData(), VX::Test::scaledTimeout(10000));
        QTest::qWait(8000);
        cut(false);
        QElapsedTimer back;
        back.start();

        // The link taken up again (no rebuild): the pen gone on the student's screen too, and
        // the refused stroke gone from its board.
        QTRY_VERIFY2_WITH_TIMEOUT(!hasRights(student, m_studentUid, OrvixSdk::USER_STATE_PEN), outputs().constData(),
                                  VX::Test::scaledTimeout(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(same(2), outputs().constData(), VX::Test::scaledTimeout(10000));
        qInfo("the refused stroke left the student's board %lld ms after the network came back", back.elapsed());
        QVERIFY2(!student.has("rebuild shown"), outputs().constData());

        // And it stays so while the class goes on.
        teacher.send("write 4");
        QTRY_VERIFY2_WITH_TIMEOUT(same(3), outputs().constData(), VX::Test::scaledTimeout(10000));
        QVERIFY2(!TwoClients::anyPrinted({&teacher, &student}, "failed"), outputs().constData());
        QCOMPARE(teacher.quit(), 0);
        QCOMPARE(student.quit(), 0);
    }
};

VX_PRIVATE_NETWORK_MAIN(TstTwoClientLinkKept)
#include "tst_twoclientlinkkept.moc"
