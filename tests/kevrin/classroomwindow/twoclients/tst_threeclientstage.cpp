// Putting a student on stage as the teacher does, with the real clients in a class of the local
// service under Xvfb: from a raised hand in the rewards class, whose seat limit is the course's
// own. PNGs of the windows go to the build folder. Pictures go through the service's media
// server, inside this test's private network (skipped, saying why, where none can be made).

#include "testpaths.h"
#include "mediachecks.h"
#include "mediaservicetest.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QJsonArray>

using TwoClients::all;
using TwoClients::Client;
using TwoClients::tileHas;
using TwoClients::uidOf;

namespace {

// 小红, a student of the rewards class.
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

private slots:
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
