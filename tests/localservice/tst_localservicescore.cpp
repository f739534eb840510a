// The rewards of a class on the local service: the member gift list, the tips that ask the
// students to choose (notice 123), a student's target (notice 124 to the teacher), the score
// cards (notice 121) and a reached target (notice 122), with the refusals; the notices arrive
// on the client's own push channel and notifier.

#include "clientfixture.h"
#include "localservicefixture.h"
#include "signedinclient.h"
#include "testenvironment.h"

#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/scorenotifier.h"

#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;
using VX::Test::LocalServiceProcess;
using VX::Test::SignedIn;

namespace {

// The teacher of the demo course that gives rewards.
const QString kTeacherPhone = QStringLiteral("13800000004");
// The demo course that gives rewards.
const QString kCourse = QStringLiteral("demo-live-rewards");

// Takes the password from the demo data, so a test names an account by phone alone. This is a
// plain sign-in at the service: the result goes along with single requests and leaves the client's
// own user as he is.
SignedIn signIn(LocalServiceProcess& service, const QString& phone)
{
    return service.signIn(phone, LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString());
}

// Builds the uid lists of the request bodies. Each uid becomes a double because a JSON number has
// no unsigned 32-bit form here: 3000000001 does not fit an int, while a double holds it exactly.
QJsonArray uids(std::initializer_list<quint32> list)
{
    QJsonArray array;
    for (quint32 uid : list)
        array << double(uid);
    return array;
}

// Finds a member's entry in the gift list. An unknown uid gives an empty object, whose fields read
// as empty strings, so an empty gift_name alone does not prove that the member is listed.
QJsonObject infoOf(const QJsonObject& answer, quint32 uid)
{
    for (const QJsonValue& info : answer.value(QLatin1String("infos")).toArray()) {
        // Read as a double first: toInt() would fall back to 0 for a uid such as 3000000001.
        if (quint32(info.toObject().value(QLatin1String("uid")).toDouble()) == uid)
            return info.toObject();
    }
    return QJsonObject();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them share one service
// process. studentFlow has to come first: it expects can_send_score to be true still, and both it
// and teacherNotices send cards.
class TestLocalServiceScore : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    // The push channel of the user the client is signed in as. It is a member because a failed
    // check leaves a test at once; cleanupTestCase then still releases it in the right order.
    std::unique_ptr<GlobalWebSocketManager> m_push;

    // Sends a request as the given user, with the course put into a copy of the body, so callers
    // leave course_id out and one they did set would be replaced.
    QJsonObject post(const char* path, QJsonObject body, const SignedIn& user)
    {
        body.insert(QStringLiteral("course_id"), kCourse);
        return m_service.post(QString::fromLatin1(path), body, &user);
    }

private slots:
    void initTestCase()
    {
        // The service comes first, as its addresses are asked for only once it runs.
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
    }

    void cleanupTestCase()
    {
        // Torn down in reverse: the channel before the client it belongs to, and the service last,
        // so that nothing is still connected to it.
        m_push.reset();
        VX::Test::stopClient();
        m_service.stop();
    }

    // The student's side: asked to choose, chooses, gets his cards and reaches the target.
    void studentFlow()
    {
        const QString phone = QStringLiteral("13800000012");
        SignedIn student;
        // Only the student is signed in as the client, so the notices that reach the notifier are
        // his. The teacher acts through plain requests.
        m_push = VX::Test::signInClient(m_service, phone, &student);
        QVERIFY(m_push);
        const SignedIn teacher = signIn(m_service, kTeacherPhone);
        ScoreNotifier notifier;
        // Both spies exist before the first request, since a signal sent earlier would go
        // uncounted.
        QSignalSpy asked(&notifier, &ScoreNotifier::studentNeedChooseGift);
        QSignalSpy cards(&notifier, &ScoreNotifier::studentGetScoreCard);

        QJsonObject list = post("/score/get_class_member_score_gift_info", {}, teacher);
        QCOMPARE(list.value("code").toInt(), 0);
        QCOMPARE(list.value("infos").toArray().size(), 2);
        QVERIFY(list.value("can_send_score").toBool());
        QVERIFY(infoOf(list, student.uid).value("gift_name").toString().isEmpty());
        // The name also proves that the student's entry is there, which the empty gift name above
        // could not.
        QCOMPARE(infoOf(list, student.uid).value("mem_name").toString(), QStringLiteral("小红"));

        QCOMPARE(post("/score/send_choose_score_gift_tips", {{"stu_uids", uids({student.uid})}}, teacher).value("code").toInt(), 0);
        // The notice may come while the request's answer is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(asked.count() == 1, 10000);
        const auto gifts = asked.first().first().value<GetAvailableGiftListResponse>();
        QCOMPARE(gifts.items.size(), 4);
        QCOMPARE(gifts.items.first().item_id, qint64(301));
        // The pictures are the service's own files.
        const QUrl picture(gifts.items.first().item_url);
        // Only the path is compared and fetched, as the fixture's get() adds the service's address
        // itself.
        QVERIFY(picture.path().endsWith(QLatin1String("/files/gifts/bear.png")));
        int status = 0;
        // A null image would mean that the bytes are no picture, even if the status were 200.
        QVERIFY(!QImage::fromData(m_service.get(picture.path().toLatin1(), &status)).isNull());
        QCOMPARE(status, 200);

        ScoreHttpHelper helper;
        // The reply travels by reference: its item is taken as it passes.
        QList<qint64> chosen;
        connect(&helper, &ScoreHttpHelper::setTargetRewardResp, this,
                [&chosen](SetTargetRewardResp& resp) { chosen << resp.item_id; });
        QSignalSpy refused(&helper, &ScoreHttpHelper::setTargetRewardNetError);
        // Gift 999 is refused and its error awaited before the valid choice goes out, so the two
        // answers cannot be mixed up. As 301 must be the first entry in chosen, the refusal cannot
        // have come as a reply too.
        helper.setTargetReward(999, kCourse, student.uid);
        QTRY_VERIFY_WITH_TIMEOUT(refused.count() == 1, 10000);
        helper.setTargetReward(301, kCourse, student.uid);
        QTRY_VERIFY_WITH_TIMEOUT(chosen.count() == 1, 10000);
        QCOMPARE(chosen.first(), qint64(301));

        // The same list asked for again: the choice made through the client now shows on the
        // teacher's side.
        list = post("/score/get_class_member_score_gift_info", {}, teacher);
        QCOMPARE(infoOf(list, student.uid).value("gift_name").toString(), QStringLiteral("泰迪熊"));
        QCOMPARE(qint64(infoOf(list, student.uid).value("gift_id").toDouble()), qint64(301));

        // Cards for two students at once, one of them with a uid above the int range. The client
        // still gets a single notice, as only one of the two is signed in on it.
        QCOMPARE(post("/score/teacher_commit_course_score_reward",
                      {{"teacher_uid", double(teacher.uid)}, {"student_uids", uids({student.uid, 3000000001u})}}, teacher)
                     .value("code")
                     .toInt(),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(cards.count() == 1, 10000);
        const auto notice = cards.first().first().value<GetScoreCardNotifyResp>();
        // Three cards of 10 make 30, which equals max_score, so this one sending reaches the
        // target. The parentheses keep the commas of the list from splitting the macro's
        // arguments.
        QCOMPARE(notice.score_list, (QVector<quint32>{10, 10, 10}));
        QCOMPARE(notice.curr_score, 30);
        QCOMPARE(notice.max_score, 30);
        QCOMPARE(notice.item_name, QStringLiteral("泰迪熊"));
        QCOMPARE(notice.send_card_reason, 1);
        QCOMPARE(notice.item_url, gifts.items.first().item_url);

        // Sent once; the reached target handed the gift out.
        list = post("/score/get_class_member_score_gift_info", {}, teacher);
        QVERIFY(!list.value("can_send_score").toBool());
        QVERIFY(infoOf(list, student.uid).value("gift_name").toString().isEmpty());
        m_push.reset();
    }

    // The teacher's side: a student's choice and a reached target arrive as notices.
    void teacherNotices()
    {
        // The roles are swapped: the teacher is the client's user and gets the notices, while the
        // student only sends requests.
        SignedIn teacher;
        m_push = VX::Test::signInClient(m_service, kTeacherPhone, &teacher);
        QVERIFY(m_push);
        const SignedIn student = signIn(m_service, QStringLiteral("13800000013"));
        ScoreNotifier notifier;
        QSignalSpy chose(&notifier, &ScoreNotifier::teacherWhenStudentFinishChooseGift);
        QSignalSpy item(&notifier, &ScoreNotifier::getGiftItem);
        // Sets the target that the cards further down are counted towards, so this step has to
        // come before them.
        QCOMPARE(post("/score/user_set_target_reward", {{"uid", double(student.uid)}, {"target_item_id", 301}}, student)
                     .value("item_id")
                     .toDouble(),
                 301.0);
        // On a timeout the last 1500 bytes of the service's log become the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT(chose.count() == 1, m_service.log().right(1500).constData(), 10000);
        const auto choice = chose.first().first().value<FinishedChooseGiftNotifyResp>();
        QCOMPARE(choice.uid, student.uid);
        QCOMPARE(choice.gift_name, QStringLiteral("泰迪熊"));

        ScoreHttpHelper helper;
        QSignalSpy sent(&helper, &ScoreHttpHelper::distributeScoreCardResp);
        // The cards go out through the client's own helper this time. Its answer comes over HTTP
        // and the gift notice over the push channel, so each is awaited by itself and either may
        // be first.
        helper.distributeScoreCard(kCourse, teacher.uid, {student.uid});
        QTRY_VERIFY_WITH_TIMEOUT(sent.count() == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(item.count() == 1, 10000);
        const auto gift = item.first().first().value<GetGiftItemNotifyResp>();
        QCOMPARE(gift.uid, student.uid);
        QCOMPARE(gift.user_name, QStringLiteral("小刚"));
        QVERIFY(gift.item_url.endsWith(QLatin1String("/files/gifts/bear.png")));
        QVERIFY(!gift.is_get_max_period_gift);
        m_push.reset();
    }

    void refusals_data()
    {
        // In these rows 27 answers a user who may not do what he asks, and 16 a body that is wrong
        // in itself.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("code");
        const QString student = QStringLiteral("13800000012");
        QTest::newRow("list by a student") << student << "/score/get_class_member_score_gift_info" << QJsonObject() << 27;
        QTest::newRow("cards by a student") << student << "/score/teacher_commit_course_score_reward"
                                            << QJsonObject{{"teacher_uid", 20002}, {"student_uids", uids({20002})}} << 27;
        // The sender is a teacher, but not the one named: the next row gives his own uid as 10004.
        QTest::newRow("cards for another teacher") << kTeacherPhone << "/score/teacher_commit_course_score_reward"
                                                   << QJsonObject{{"teacher_uid", 10002}, {"student_uids", uids({20002})}}
                                                   << 27;
        QTest::newRow("cards for a non-student") << kTeacherPhone << "/score/teacher_commit_course_score_reward"
                                                 << QJsonObject{{"teacher_uid", 10004}, {"student_uids", uids({10002})}}
                                                 << 16;
        QTest::newRow("tips to nobody") << kTeacherPhone << "/score/send_choose_score_gift_tips"
                                        << QJsonObject{{"stu_uids", QJsonArray()}} << 16;
        QTest::newRow("tips twice to one") << kTeacherPhone << "/score/send_choose_score_gift_tips"
                                           << QJsonObject{{"stu_uids", uids({20002, 20002})}} << 16;
        QTest::newRow("tips by a student") << student << "/score/send_choose_score_gift_tips"
                                           << QJsonObject{{"stu_uids", uids({20002})}} << 27;
        // Written as a double because the uid is above the int range. The gift is a valid one, so
        // the refusal can only be about whose target it is.
        QTest::newRow("a target for another") << student << "/score/user_set_target_reward"
                                              << QJsonObject{{"uid", 3000000001.0}, {"target_item_id", 301}} << 27;
        QTest::newRow("a target for the teacher") << kTeacherPhone << "/score/user_set_target_reward"
                                                  << QJsonObject{{"uid", 10004}, {"target_item_id", 301}} << 27;
        QTest::newRow("not a member") << QStringLiteral("13800000011") << "/score/get_class_member_score_gift_info"
                                      << QJsonObject() << -1;
        // The student's own uid, so the request gets past the check on whose target it is and
        // fails on the gift.
        QTest::newRow("no such gift") << student << "/score/user_set_target_reward"
                                      << QJsonObject{{"uid", 20002}, {"target_item_id", -4}} << 16;
    }

    void refusals()
    {
        QFETCH(QString, phone);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, code);
        const SignedIn user = signIn(m_service, phone);
        // Without a sign-in the service would refuse for another reason, and the row that takes
        // any refusal would pass wrongly.
        QVERIFY(user.uid != 0);
        // An answer without a code reads as 0, which no row accepts.
        const int answered = post(path.toLatin1().constData(), body, user).value("code").toInt();
        // -1: any refusal.
        if (code < 0)
            QVERIFY(answered != 0);
        else
            QCOMPARE(answered, code);
    }
};

VX_TEST_MAIN(TestLocalServiceScore)
#include "tst_localservicescore.moc"
