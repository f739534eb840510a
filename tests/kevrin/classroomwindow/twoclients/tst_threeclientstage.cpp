// Putting a student on stage as the teacher does, with the real clients in a class of the local
// service under Xvfb: from the member list's on/off-stage button in the group class, where who
// sees her tile follows the visibility rules of a group course (the teacher only while the
// rotating stage runs her group's turn, a student of another group not at all); and from a
// raised hand in the rewards class, whose seat limit is the course's own. PNGs of the windows go
// to the build folder. Pictures go through the service's media server, inside this test's
// private network (skipped, saying why, where none can be made).

#include "testpaths.h"
#include "mediachecks.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QJsonArray>

#include <functional>

using TwoClients::all;
using TwoClients::Client;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

// 小红: in the group class, in another group than the other student.
const QString kStagedPhone = QStringLiteral("13800000012");
const QString kRewardsTeacherPhone = QStringLiteral("13800000004");
const QString kRewardsCourse = QStringLiteral("demo-live-rewards");

// The course's stage seats as the service's demo data gives them; -1 when not found.
int stageCountOf(const QString& course)
{
    const QJsonArray courses = VX::Test::LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray();
    for (const QJsonValue& entry : courses) {
        if (entry.toObject().value(QLatin1String("course_id")).toString() == course)
            return entry.toObject().value(QLatin1String("stagecount")).toInt(-1);
    }
    return -1;
}

// The client's window as the display shows it, under the test's picture folder.
void screenGrab(Client& client, const QString& name)
{
    QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
    const QString path = VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + name;
    client.send("screen-grab " + path.toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(client.has("screengrabbed " + path.toUtf8()), 10000);
}

} // namespace

class TstThreeClientStage : public TwoClients::MediaServiceTest {
    Q_OBJECT

private:
    // Asks the client how it holds the member until `wanted` holds for its answer ("bits <n>
    // visible <0|1> turn <group>").
    static bool holds(Client& client, quint32 uid, const std::function<bool(uint, int, uint)>& wanted)
    {
        const QByteArray lead = "memberstate " + QByteArray::number(uid);
        return QTest::qWaitFor(
            [&] {
                client.send("member-state " + QByteArray::number(uid));
                const QList<QByteArray> w = client.last(lead).split(' ');
                return w.size() == 6 && wanted(w.at(1).toUInt(), w.at(3).toInt(), w.at(5).toUInt());
            },
            VX::Test::scaledTimeout(30000));
    }

    // The client shows no tile of the member (none was made, or it went).
    static bool noTile(const Client& client, quint32 uid)
    {
        const QByteArray line = client.last("tile " + QByteArray::number(uid));
        return line.isEmpty() || line == "gone";
    }

    // The member list's on/off-stage button of the member's row, as the teacher clicks it: the
    // list drops a click that comes within half a second of the one it took before.
    static void listStage(Client& teacher, quint32 uid)
    {
        QTest::qWait(600);
        teacher.send("list-stage " + QByteArray::number(uid));
    }

    // For failure messages: how each client's output ends, its answers about the member aside
    // but the last.
    static QByteArray told(const QList<Client*>& clients)
    {
        QByteArray out;
        for (const Client* client : clients) {
            QByteArray lines;
            QByteArray state;
            for (const QByteArray& line : client->output.split('\n')) {
                if (line.startsWith("memberstate "))
                    state = line;
                else if (!line.isEmpty())
                    lines += line + '\n';
            }
            out += (out.isEmpty() ? "" : "\n|\n") + lines.right(2500) + state;
        }
        return out;
    }

private slots:
    // The teacher puts 小红 on stage from the member list of the group class. Without a rotating
    // stage the stage bit alone shows her to nobody but herself; while the rotation runs her
    // group's turn, the list puts her on with her group's stage bit and the teacher sees her tile
    // with her camera's picture; 小刚, of the other group, sees it neither way.
    void memberListStagingFollowsTheGroupRules()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 staged = uidOf(kStagedPhone);
        const quint32 other = uidOf(TwoClients::kStudentPhone);
        // The member's stage and group-stage bits.
        const uint stageBit = 2;
        const uint groupStage = 128;

        Client a;
        Client b;
        Client c;
        const QList<Client*> clients{&a, &b, &c};
        // She comes before 小刚: her group has the rotation's first turn.
        a.start(m_service, TwoClients::kTeacherPhone, TwoClients::memberList(teacher, staged), QStringList(), QString());
        b.start(m_service, kStagedPhone, TwoClients::memberList(teacher, staged), QStringList(), QString());
        for (Client* client : {&a, &b})
            QTRY_VERIFY2_WITH_TIMEOUT(!client->last("members").isEmpty(), told(clients).constData(), 90000);
        c.start(m_service, TwoClients::kStudentPhone, QStringLiteral("%1,%2,%3").arg(teacher).arg(staged).arg(other),
                QStringList(), QString());
        QTRY_VERIFY2_WITH_TIMEOUT(!c.last("members").isEmpty(), told(clients).constData(), 90000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher"), told(clients).constData(), 10000);
        for (Client* client : clients)
            QVERIFY2(holds(*client, staged, [](uint bits, int, uint) { return (bits & 2) == 0; }), told(clients).constData());

        // No rotation: the stage bit reaches every client, and only she shows herself.
        listStage(a, staged);
        for (Client* client : clients) {
            const bool self = client == &b;
            QVERIFY2(holds(*client, staged,
                           [&](uint bits, int visible, uint) {
                               return (bits & (stageBit | groupStage)) == stageBit && visible == (self ? 1 : 0);
                           }),
                     told(clients).constData());
        }
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(b, staged, "stage", 1), told(clients).constData(), 20000);
        QTest::qWait(VX::Test::scaledTimeout(3000));
        screenGrab(a, QStringLiteral("liststage-teacher.png"));
        screenGrab(b, QStringLiteral("liststage-staged-student.png"));
        screenGrab(c, QStringLiteral("liststage-other-student.png"));
        QVERIFY2(noTile(a, staged) && noTile(c, staged), told(clients).constData());
        // Off again from the same button.
        listStage(a, staged);
        for (Client* client : clients)
            QVERIFY2(holds(*client, staged, [](uint bits, int, uint) { return (bits & 2) == 0; }), told(clients).constData());

        // The rotating stage by group, a minute a turn: her group's turn puts her on with the
        // group's stage bit, and the teacher sees her.
        a.send("rotate on group 60");
        const auto herTurn = [&](uint bits, int visible, uint turn) {
            return turn != 0 && (bits & (stageBit | groupStage)) == (stageBit | groupStage) && visible == 1;
        };
        QVERIFY2(holds(a, staged, herTurn), told(clients).constData());
        // Taken off from the list while her group has the turn, then put on again from it.
        listStage(a, staged);
        QVERIFY2(holds(a, staged, [](uint bits, int visible, uint) { return (bits & 2) == 0 && visible == 0; }),
                 told(clients).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(noTile(a, staged), told(clients).constData(), 20000);
        listStage(a, staged);
        QVERIFY2(holds(a, staged, herTurn), told(clients).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(tileHas(a, staged, "stage", 1) && tileHas(a, staged, "picture", 1),
                                  told(clients).constData(), 30000);
        // 小刚 holds her with both bits and shows her not: she is not of his group.
        QVERIFY2(holds(c, staged,
                       [&](uint bits, int visible, uint) {
                           return (bits & (stageBit | groupStage)) == (stageBit | groupStage) && visible == 0;
                       }),
                 told(clients).constData());
        QTest::qWait(VX::Test::scaledTimeout(3000));
        screenGrab(a, QStringLiteral("liststage-rotation-teacher.png"));
        screenGrab(b, QStringLiteral("liststage-rotation-staged-student.png"));
        screenGrab(c, QStringLiteral("liststage-rotation-other-student.png"));
        QVERIFY2(noTile(c, staged), told(clients).constData());
        // Still her group's turn: the pictures were taken within it.
        QVERIFY2(holds(a, staged, herTurn), told(clients).constData());

        a.send("rotate off");
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed"), told(clients).constData());
        for (Client* client : clients)
            QCOMPARE(client->quit(), 0);
    }

    // In the rewards class the teacher's stage seats are the course's, and a raised hand is put
    // on stage: her tile lands on the board of both clients.
    void rewardsClassStagesWithTheCourseLimit()
    {
        const int seats = stageCountOf(kRewardsCourse);
        QVERIFY(seats > 1);
        const quint32 teacher = uidOf(kRewardsTeacherPhone);
        const quint32 student = uidOf(kStagedPhone);
        const QString members = TwoClients::memberList(teacher, student);
        Client a;
        Client b;
        const QList<Client*> clients{&a, &b};
        a.start(m_service, kRewardsTeacherPhone, members, QStringList(), QString(), kRewardsCourse);
        b.start(m_service, kStagedPhone, members, QStringList(), QString(), kRewardsCourse);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher") && b.has("identity student"), all(clients).constData(),
                                  90000);

        b.send("hand-up");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("hands") == QByteArray::number(student), all(clients).constData(), 20000);
        a.send("hand-speak " + QByteArray::number(student));
        QTest::qWait(VX::Test::scaledTimeout(4000));
        screenGrab(a, QStringLiteral("rewardsstage-teacher.png"));
        // One seat of the course's is the teacher's.
        a.send("stage-limit");
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("stagelimit").isEmpty(), all(clients).constData(), 10000);
        QCOMPARE(a.last("stagelimit").toInt(), seats - 1);

        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*client, student, "stage", 1) && tileHas(*client, student, "mode", 1),
                                      all(clients).constData(), 30000);
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed"), all(clients).constData());

        for (Client* client : clients)
            QCOMPARE(client->quit(), 0);
    }
};

VX_PRIVATE_NETWORK_MAIN(TstThreeClientStage)
#include "tst_threeclientstage.moc"
