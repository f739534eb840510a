// The task score of a user, the reward cards a contest's winners get, and the rewards of a
// class: the teacher opens them (the students are asked to choose a gift, notice 123), a
// student sets his target gift (the teacher hears of it, notice 124), the teacher hands out
// the score cards at the end (notice 121 to each student with a target; a target reached
// gives the gift item, notice 122 to the teacher).

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>

#include <memory>
#include <mutex>

namespace LocalService {

namespace {

// The demo gifts: the score a student needs for each, the stage it belongs to and its picture
// under the service's own files.
struct DemoGift {
    // Must be unique and above 0: the lookup returns the first match, and 0 stands for no gift
    // chosen.
    qint64 id;
    const char* name;
    const char* picture;
    int score;
    // A gift of stage 2 or higher counts as one of the last stage, both in the book and in notice
    // 122.
    int period;
};

constexpr DemoGift kGifts[] = {
    {301, "泰迪熊", "bear.png", 30, 1},
    {302, "火箭", "rocket.png", 60, 1},
    {303, "故事书", "book.png", 90, 2},
    {304, "皮球", "ball.png", 120, 2},
};

// The cards of one hand-out and the one a contest's winner gets.
const QVector<int> kClassCards{10, 10, 10};
// A contest winner gets 10 points where a class hand-out gives 10 + 10 + 10 = 30, so the 30-point
// gift takes three contests or one hand-out.
constexpr int kContestCard = 10;
constexpr int kContestReason = 2;
constexpr int kClassReason = 1;

constexpr int kNoticeScoreCard = 121;
constexpr int kNoticeGiftItem = 122;
constexpr int kNoticeChooseGift = 123;
constexpr int kNoticeGiftChosen = 124;

// Null for an unknown id and for 0, which is how callers recognise a student without a target. The
// pointer leads into the constant table, so it stays valid and nobody owns it.
const DemoGift* giftById(qint64 id)
{
    for (const DemoGift& gift : kGifts) {
        if (gift.id == id)
            return &gift;
    }
    return nullptr;
}

QString giftUrl(const ApiContext& api, const DemoGift& gift)
{
    return api.state.publicBase() + QStringLiteral("/files/gifts/") + QString::fromLatin1(gift.picture);
}

// What the rewards of the running service remember, by course and student.
class RewardBook {
public:
    // Handed out by value, so a caller works on a snapshot that later changes do not touch.
    struct Student {
        qint64 target = 0; // 0: no gift chosen
        // Points towards the present target. They survive a change of target and go back to 0 only
        // when a gift is reached.
        int score = 0;
        // Tells whether the gift reached last was of the last stage; each reached gift sets it
        // anew.
        bool finalStage = false;
    };

    // value() yields a default Student (no target, 0 points) for an unknown course or student and
    // adds no entry, so asking never grows the book.
    Student student(const QString& course, quint32 uid) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_students.value(course).value(uid);
    }
    // Replaces the target alone and creates the entry if there is none. A student with 30 points
    // towards the 60-point gift who switches to the 90-point one goes on from 30 of 90.
    void setTarget(const QString& course, quint32 uid, qint64 target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_students[course][uid].target = target;
    }
    // Adds the points; a reached target is handed out and cleared. The student as he is now.
    Student addScore(const QString& course, quint32 uid, int points, const DemoGift& gift, bool* reached)
    {
        // One lock spans adding, comparing and clearing, so two hand-outs at once cannot both give
        // out the gift for the same points.
        std::lock_guard<std::mutex> lock(m_mutex);
        Student& s = m_students[course][uid];
        // Points beyond the gift's score are dropped, not carried over: 50 + 30 towards the
        // 60-point gift gives 60, and the next target starts from 0.
        s.score = qMin(s.score + points, gift.score);
        *reached = s.score >= gift.score;
        // Copied before the reset, so the caller can still show the full score. With the 30-point
        // gift and 30 points added to 0, the returned score is 30 while the stored one is already
        // 0.
        Student now = s;
        if (*reached) {
            s.target = 0;
            s.score = 0;
            s.finalStage = gift.period >= 2;
        }
        return now;
    }
    // Feeds "can_send_score" in the answer about the members' gifts.
    bool cardsSent(const QString& course) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cardsSent.contains(course);
    }
    void markCardsSent(const QString& course)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cardsSent.insert(course);
    }

private:
    // Guards both containers below. It is mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    // By course id, then by uid: the same student has a separate target and score in each course.
    QMap<QString, QMap<quint32, Student>> m_students;
    QSet<QString> m_cardsSent;
};

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The push may be missing altogether, which counts and is logged like a user without a session.
// Callers here ignore the result: points and targets already stored stay as they are when a notice
// does not arrive.
bool notify(ApiContext& api, quint32 uid, int msgid, const QJsonObject& body)
{
    const bool reached = api.state.pushToUser && api.state.pushToUser(uid, msgid, compact(body));
    api.log(QStringLiteral("score notice %1 to uid %2: %3").arg(msgid).arg(uid).arg(reached ? "sent" : "no session"));
    return reached;
}

// Empty when no account has the uid, so that a notice or answer can still be built.
QString nickOf(const ApiContext& api, quint32 uid)
{
    const DemoAccount* account = api.state.data().accountByUid(uid);
    return account ? api.state.nickNameOf(*account) : QString();
}

// The course's students a request lists: each a student of the course, each named once, at
// least one; false (and the refusal written) otherwise.
bool studentList(const CourseRequest& course, const QString& key, httplib::Response& response, QVector<quint32>* out)
{
    // Since a refusal is already in the response, a caller must simply return on false. The output
    // may then hold the uids before the bad one and must not be used.
    const QJsonValue uids = course.body.value(key);
    if (!uids.isArray() || uids.toArray().isEmpty() || uids.toArray().size() > kMaxUidsPerRequest) {
        replyCode(response, kInvalidParam, QStringLiteral("没有学生"));
        return false;
    }
    QSet<quint32> seen;
    for (const QJsonValue& value : uids.toArray()) {
        // Anything but a whole number from 1 up turns into 0 here and is refused below with the
        // strangers and the repeated names.
        const quint32 uid = quint32(wholeNumber(value, 1, 4294967295.0, 0));
        if (uid == 0 || !course.course->students.contains(uid) || seen.contains(uid)) {
            replyCode(response, kInvalidParam, QStringLiteral("学生有误"));
            return false;
        }
        // Remembered so that a list such as [7, 7] fails at its second entry: otherwise one
        // request would give that student his cards twice.
        seen.insert(uid);
        out->append(uid);
    }
    return true;
}

// Cards for a student with a target: notice 121 to him and, when the target is reached,
// notice 122 to the teacher.
void giveCards(ApiContext& api, RewardBook& book, const DemoCourse& course, quint32 uid, const QVector<int>& cards,
               int reason)
{
    const RewardBook::Student before = book.student(course.courseId, uid);
    // The book clears the target once a gift is reached, so a student who then chooses nothing new
    // gets no cards and no notice here either.
    const DemoGift* gift = giftById(before.target);
    if (!gift)
        return; // no gift chosen: no cards
    int points = 0;
    QJsonArray list;
    for (int card : cards) {
        points += card;
        list << card;
    }
    bool reached = false;
    // The points are booked before any notice, since the notice carries the capped total. A
    // student at 30 of 60 who gets the class cards is told 60 of 60, although the book already
    // holds 0 for him.
    const RewardBook::Student now = book.addScore(course.courseId, uid, points, *gift, &reached);
    const QString url = giftUrl(api, *gift);
    notify(api, uid, kNoticeScoreCard,
           QJsonObject{{QStringLiteral("score_list"), list},
                       {QStringLiteral("item_url"), url},
                       {QStringLiteral("curr_score"), now.score},
                       {QStringLiteral("max_score"), gift->score},
                       {QStringLiteral("item_name"), QString::fromUtf8(gift->name)},
                       {QStringLiteral("send_card_reason"), reason}});
    // Follows the student's notice, so he sees his full score before the teacher hears of the
    // gift. The gift pointer still serves here, although the student's target in the book is
    // already cleared.
    if (reached)
        notify(api, course.teacher, kNoticeGiftItem,
               QJsonObject{{QStringLiteral("uid"), double(uid)},
                           {QStringLiteral("user_name"), nickOf(api, uid)},
                           {QStringLiteral("item_url"), url},
                           {QStringLiteral("is_get_max_period_gift"), gift->period >= 2}});
}

} // namespace

void registerScoreRoutes(ApiContext& api)
{
    // The handlers that need the book each hold a share of it, so it lives as long as they do and
    // they all see the same targets and scores. It is kept in memory only and starts empty at each
    // registration.
    auto book = std::make_shared<RewardBook>();

    api.server.Post("/score/user_score_info", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = signedInUser(api, request, response);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        // Only one's own score.
        if (quint32(wholeNumber(body.value(QLatin1String("uid")), 0, 4294967295.0, 0)) != user->uid)
            return replyCode(response, kPermissionDenied, QStringLiteral("只能查看自己的积分"));
        // This is the score kept with the account. Points collected in the reward book are not
        // added to it.
        const DemoScore& s = user->score;
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("period"), s.period},
                                        {QStringLiteral("reward_item_id"), double(s.rewardItemId)},
                                        {QStringLiteral("reward_item_name"), s.rewardItemName},
                                        {QStringLiteral("reward_status"), s.rewardStatus},
                                        {QStringLiteral("score"), s.score},
                                        {QStringLiteral("target_item_is_set"), s.targetItemIsSet},
                                        {QStringLiteral("uid"), double(user->uid)},
                                        {QStringLiteral("max_score"), s.maxScore},
                                        {QStringLiteral("item_url"), s.itemUrl},
                                        {QStringLiteral("prev_max_score"), s.prevMaxScore},
                                        {QStringLiteral("prev_item_url"), s.prevItemUrl}});
    });

    // The winners of a red-versus-blue contest, one card each: only the course's teacher,
    // only for the course's students, each named once.
    api.server.Post("/score/pk_over_give_score", [&api, book](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        if (course.user->uid != course.course->teacher)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以发积分卡"));
        const QJsonValue uids = course.body.value(QStringLiteral("student_uids"));
        if (!uids.isArray() || uids.toArray().isEmpty())
            return replyCode(response, kInvalidParam, QStringLiteral("没有获胜者"));
        // The whole list is checked before the first card goes out, so one bad entry means that
        // nobody gets anything. The set also catches repeated names.
        QSet<quint32> winners;
        for (const QJsonValue& value : uids.toArray()) {
            const double uid = wholeNumber(value, 1, 4294967295.0, 0);
            if (uid == 0 || !course.course->students.contains(quint32(uid)) || winners.contains(quint32(uid)))
                return replyCode(response, kInvalidParam, QStringLiteral("获胜者有误"));
            winners.insert(quint32(uid));
        }
        // Counts the accepted winners, including those who get no card because they have no
        // target.
        api.log(QStringLiteral("contest cards given in course %1 to %2 students").arg(course.course->courseId).arg(winners.size()));
        // A set has no fixed order, so the winners are not served in the order of the request.
        for (quint32 uid : winners)
            giveCards(api, *book, *course.course, uid, {kContestCard}, kContestReason);
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")}});
    });

    // The class members' gift state, for the course's teacher.
    api.server.Post("/score/get_class_member_score_gift_info",
                    [&api, book](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        if (course.user->uid != course.course->teacher)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以操作"));
        QJsonArray infos;
        // Every student of the course is listed, also those without a target or an account. Their
        // missing values go out as 0 or empty texts.
        for (quint32 uid : course.course->students) {
            const DemoAccount* account = api.state.data().accountByUid(uid);
            const RewardBook::Student student = book->student(course.course->courseId, uid);
            // Null again once a gift was reached: "gift_id" is then 0, while
            // "is_get_max_period_gift" still tells whether that gift was of the last stage.
            const DemoGift* gift = giftById(student.target);
            infos << QJsonObject{{QStringLiteral("uid"), double(uid)},
                                 {QStringLiteral("mem_name"), nickOf(api, uid)},
                                 {QStringLiteral("photo_url"), account ? api.state.photoUrlOf(*account) : QString()},
                                 {QStringLiteral("gift_id"), double(gift ? gift->id : 0)},
                                 {QStringLiteral("gift_name"), gift ? QString::fromUtf8(gift->name) : QString()},
                                 {QStringLiteral("gift_url"), gift ? giftUrl(api, *gift) : QString()},
                                 {QStringLiteral("is_get_max_period_gift"), student.finalStage}};
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("infos"), infos},
                                        {QStringLiteral("can_send_score"), !book->cardsSent(course.course->courseId)},
                                        {QStringLiteral("left_time"), 0}});
    });

    // The score cards of the class, by the teacher, to the listed students with a target.
    api.server.Post("/score/teacher_commit_course_score_reward",
                    [&api, book](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        // The uid in the body has to agree with the signed-in teacher as well; a missing or
        // malformed one reads as 0.
        if (course.user->uid != course.course->teacher
            || quint32(wholeNumber(course.body.value(QStringLiteral("teacher_uid")), 0, 4294967295.0, 0)) != course.user->uid)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以发积分卡"));
        QVector<quint32> students;
        if (!studentList(course, QStringLiteral("student_uids"), response, &students))
            return;
        // Only after the list has passed, so a refused request leaves "can_send_score" true. The
        // mark is for the whole course, even if the list names a few students or none of them has
        // a target.
        book->markCardsSent(course.course->courseId);
        for (quint32 uid : students)
            giveCards(api, *book, *course.course, uid, kClassCards, kClassReason);
        api.log(QStringLiteral("score cards of course %1 for %2 students").arg(course.course->courseId).arg(students.size()));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")}});
    });

    // The teacher asks the listed students to choose a gift.
    api.server.Post("/score/send_choose_score_gift_tips",
                    [&api](const httplib::Request& request, httplib::Response& response) {
        // Asking changes nothing in the book: targets, scores and the mark for sent cards stay as
        // they are.
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        if (course.user->uid != course.course->teacher)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以操作"));
        QVector<quint32> students;
        if (!studentList(course, QStringLiteral("stu_uids"), response, &students))
            return;
        // Built once, since each student gets the same list.
        QJsonArray items;
        for (const DemoGift& gift : kGifts)
            items << QJsonObject{{QStringLiteral("item_id"), double(gift.id)},
                                 {QStringLiteral("item_name"), QString::fromUtf8(gift.name)},
                                 {QStringLiteral("item_url"), giftUrl(api, gift)},
                                 {QStringLiteral("period"), gift.period}};
        // The notice has the shape of an ordinary answer, with code and message around the items.
        const QJsonObject list{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")},
                               {QStringLiteral("items"), items}};
        for (quint32 uid : students)
            notify(api, uid, kNoticeChooseGift, list);
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")}});
    });

    // A student's own target gift; the course's teacher hears of it.
    api.server.Post("/score/user_set_target_reward",
                    [&api, book](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        // Compared with both the sign-in and the course, so a teacher cannot choose for a student,
        // nor a student for another.
        const quint32 uid = quint32(wholeNumber(course.body.value(QStringLiteral("uid")), 0, 4294967295.0, 0));
        if (uid != course.user->uid || !course.course->students.contains(uid))
            return replyCode(response, kPermissionDenied, QStringLiteral("只有本课程的学生可以为自己设置"));
        // JSON numbers are doubles, and the upper bound is the last value up to which a double
        // holds every whole number exactly. A missing or malformed id becomes 0, which matches no
        // gift.
        const DemoGift* gift =
            giftById(qint64(wholeNumber(course.body.value(QStringLiteral("target_item_id")), 1, 9007199254740991.0, 0)));
        if (!gift)
            return replyCode(response, kInvalidParam, QStringLiteral("没有这个礼物"));
        // Stored before the teacher is told, so a teacher who asks for the members' gifts on
        // hearing the notice finds the new target. Choosing again simply replaces the earlier
        // gift.
        book->setTarget(course.course->courseId, uid, gift->id);
        notify(api, course.course->teacher, kNoticeGiftChosen,
               QJsonObject{{QStringLiteral("uid"), double(uid)}, {QStringLiteral("gift_name"), QString::fromUtf8(gift->name)}});
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("item_id"), double(gift->id)}});
    });
}

} // namespace LocalService
