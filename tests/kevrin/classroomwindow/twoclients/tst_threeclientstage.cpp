// Putting a student on stage as the teacher does, with the real clients in a class of the local
// service under Xvfb: from the member list's on/off-stage button in the group class, where every
// other member gets her tile with her camera's picture and, her microphone opened from the list,
// hears her tone; and from a raised hand in the rewards class, whose seat limit is the course's
// own. PNGs of the windows go to the build folder. Pictures and sound go through the service's
// media server, inside this test's private network (skipped, saying why, where none can be made).

#include "testpaths.h"
#include "mediachecks.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include <QJsonArray>

#include <memory>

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
    // A sound server for a client: its speaker a null sink, its microphone the monitor of
    // another one a tone plays into (none when tone is 0).
    bool startPulse(VX::Test::PulseServer& pulse, std::unique_ptr<VX::Test::TonePlayer>& player, double tone)
    {
        if (!pulse.start() || !pulse.addNullSink(QStringLiteral("mic"))
            || !pulse.setDefaultSource(QStringLiteral("mic.monitor")))
            return false;
        if (tone <= 0)
            return true;
        player = std::make_unique<VX::Test::TonePlayer>(QStringLiteral("mic"), pulse.serverAddress());
        return player->start(tone, 0.5);
    }

private slots:
    // The teacher puts the student on stage from the member list: the teacher and the other
    // student, of another group, see her tile with her camera's picture and hear her tone.
    void memberListStagingReachesEveryClient()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 staged = uidOf(kStagedPhone);
        const quint32 other = uidOf(TwoClients::kStudentPhone);
        const QString members = QStringLiteral("%1,%2,%3").arg(teacher).arg(staged).arg(other);

        VX::Test::PulseServer teacherPulse;
        VX::Test::PulseServer stagedPulse;
        VX::Test::PulseServer otherPulse;
        std::unique_ptr<VX::Test::TonePlayer> tone;
        std::unique_ptr<VX::Test::TonePlayer> none;
        QVERIFY(startPulse(teacherPulse, none, 0));
        QVERIFY(startPulse(stagedPulse, tone, 660));
        QVERIFY(startPulse(otherPulse, none, 0));

        Client a;
        Client b;
        Client c;
        const QList<Client*> clients{&a, &b, &c};
        const QList<QPair<Client*, const VX::Test::PulseServer*>> started{
            {&a, &teacherPulse}, {&b, &stagedPulse}, {&c, &otherPulse}};
        const QStringList phones{TwoClients::kTeacherPhone, kStagedPhone, TwoClients::kStudentPhone};
        for (int i = 0; i < started.size(); ++i) {
            started.at(i).first->environment = QStringList{QStringLiteral("PULSE_SERVER=") + started.at(i).second->serverAddress()};
            started.at(i).first->start(m_service, phones.at(i), members, QStringList(), QString());
        }
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(!client->last("members").isEmpty(), all(clients).constData(), 90000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher"), all(clients).constData(), 10000);
        for (Client* client : {&a, &c})
            QVERIFY2(!tileHas(*client, staged, "stage", 1), all(clients).constData());

        // The member list's on/off-stage button of her row.
        a.send("list-stage " + QByteArray::number(staged));
        QTest::qWait(VX::Test::scaledTimeout(5000));
        screenGrab(a, QStringLiteral("liststage-teacher.png"));
        screenGrab(c, QStringLiteral("liststage-other-student.png"));
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*client, staged, "stage", 1) && tileHas(*client, staged, "picture", 1),
                                      all(clients).constData(), 30000);
        // Her microphone from the list's microphone column: heard by the teacher and the other
        // student.
        a.send("media-mic " + QByteArray::number(staged) + " on");
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(tileHas(*client, staged, "mic", 1), all(clients).constData(), 20000);
        const TwoClients::Speaker teacherSpeaker{&teacherPulse};
        const TwoClients::Speaker otherSpeaker{&otherPulse};
        QVERIFY2(teacherSpeaker.heardWithin(VX::Test::scaledTimeout(20000)), all(clients).constData());
        QVERIFY2(otherSpeaker.heardWithin(VX::Test::scaledTimeout(20000)), all(clients).constData());

        // Off the stage from the same button: her tile goes from every other client.
        a.send("list-stage " + QByteArray::number(staged));
        for (Client* client : {&a, &c})
            QTRY_VERIFY2_WITH_TIMEOUT(!tileHas(*client, staged, "stage", 1), all(clients).constData(), 30000);
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed"), all(clients).constData());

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
