// Courses of a user, one course's record, its main courseware and its praise; joining by
// invite code, quick trial classes and the replay of a past course.

#include "localservice/api/apicontext.h"
#include "localservice/recording/classrecordings.h"
#include "localservice/rooms/roomhost.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>

namespace LocalService {

namespace {

constexpr int kUpcomingKind = 1;
constexpr int kMaxNetPathLength = 1024;
constexpr int kMaxInviteCodeLength = 32;
constexpr int kNotFoundInviteCode = 32;
constexpr int kTrialTooFrequent = 50;
constexpr int kTrialIntervalSecs = 180;
// How long a course's record is waited for once its class ended.
constexpr int kRecordSettleWaitMs = 15000;
constexpr int kTrialClassType = 1;

enum MateCommand { SetMate = 1, DeleteMate = 2, QueryMate = 3 };

// A cloud-drive file path: absolute, of a file, without empty, "." or ".." parts.
bool isDriveFilePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) || path.size() > kMaxNetPathLength)
        return false;
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (const QChar c : part) {
            if (c.unicode() < 0x20)
                return false;
        }
    }
    return true;
}

// 1 over, 3 started, 2 starting soon (members may come in), 0 later.
int courseFlag(const ServiceState& state, const DemoCourse& course, qint64 now)
{
    const DemoData& data = state.data();
    if (courseIsOver(state, course, now))
        return 1;
    if (now >= data.startOf(course))
        return 3;
    return now >= data.startOf(course) - kEarlyEntrySecs ? 2 : 0;
}

// A past course's replay and report. The demo spreads its past courses over the four cases a
// history card shows, by a fixed sum over the course id: replay and report ready; replay being
// made and the teacher absent; not recorded and the student absent; replay ready, no report.
// A ready replay is a generated demo class, unless the course was held here: a class its teacher
// ended has its own record (or none yet), never a generated one. The report opens in a web view,
// which sends no sign-in: its address is signed for the viewer's.
void addPastRecord(const ServiceState& state, const DemoCourse& course, const AccessGate::Caller* viewer,
                   QJsonObject* info)
{
    int sum = 3;
    for (const QChar c : course.courseId)
        sum += c.unicode();
    const QString reportPath = QStringLiteral("/reports/") + course.courseId;
    const QString report
        = state.publicBase() + (viewer ? state.gate().signedAddress(*viewer, reportPath) : reportPath);
    const int kind = sum % 4;
    info->insert(QStringLiteral("isrecord"), kind == 2 ? 0 : 1);
    info->insert(QStringLiteral("course_report_url"), kind == 0 ? report : QString());
    info->insert(QStringLiteral("course_report_status"), kind == 1 ? 1 : (kind == 2 ? 2 : 0));
    if ((kind == 0 || kind == 3) && state.recordings && !state.rooms().isClosed(course.roomId))
        state.recordings->ensureDemoRecording(state.data(), course);
}

// The main courseware with the addresses a client downloads it from: the drive file, and for
// slide decks and documents the demo courseware they are converted to (a deck also as a zip
// package with its checksum).
QJsonObject mateRecord(const ServiceState& state, const QString& netPath)
{
    QJsonObject mate{{QStringLiteral("net_path"), netPath}};
    if (netPath.isEmpty())
        return mate;
    const QString base = state.publicBase();
    const QString lower = netPath.toLower();
    mate.insert(QStringLiteral("origin_url"), base + QStringLiteral("/files") + netPath);
    mate.insert(QStringLiteral("trans_status"), 2);
    if (lower.endsWith(QLatin1String(".ppt")) || lower.endsWith(QLatin1String(".pptx"))) {
        mate.insert(QStringLiteral("trans_url"), base + QStringLiteral("/courseware/deck.html"));
        QByteArray package;
        if (state.coursewareFile(QStringLiteral("deck.zip"), &package)) {
            mate.insert(QStringLiteral("trans_zip_url"), base + QStringLiteral("/courseware/deck.zip"));
            mate.insert(QStringLiteral("trans_zip_md5"),
                        QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex()));
        }
    } else if (lower.endsWith(QLatin1String(".doc")) || lower.endsWith(QLatin1String(".docx"))) {
        mate.insert(QStringLiteral("trans_url"), base + QStringLiteral("/courseware/lesson.pdf"));
    }
    return mate;
}

} // namespace

bool courseIsOver(const ServiceState& state, const DemoCourse& course, qint64 now)
{
    return now >= state.data().endOf(course) || state.rooms().isClosed(course.roomId);
}

QJsonObject courseRecord(const ServiceState& state, const DemoCourse& course, const AccessGate::Caller* viewer)
{
    const DemoData& data = state.data();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const DemoAccount* teacher = data.accountByUid(course.teacher);
    QJsonObject info{
        {QStringLiteral("host_uid"), double(course.teacher)},
        {QStringLiteral("host_phone"), teacher ? teacher->phone : QString()},
        {QStringLiteral("course_id"), course.courseId},
        {QStringLiteral("room_id"), double(course.roomId)},
        {QStringLiteral("invitationCode"), course.invitationCode},
        {QStringLiteral("course_name"), course.courseName},
        {QStringLiteral("course_time"), double(data.startOf(course))},
        {QStringLiteral("duration"), course.durationMinutes * 60},
        {QStringLiteral("flag"), courseFlag(state, course, now)},
        {QStringLiteral("isrecord"), 0},
        {QStringLiteral("recordurl"), QString()},
        {QStringLiteral("record_md5"), QString()},
        {QStringLiteral("record_dura"), 0},
        {QStringLiteral("can_give_score"), course.canGiveScore},
        {QStringLiteral("isallowgood"), course.allowPraise ? 1 : 0},
        {QStringLiteral("class_type"), course.classType},
        {QStringLiteral("classmode"), course.classMode},
        {QStringLiteral("class_member_cnt"), course.students.size()},
        {QStringLiteral("on_course_cnt"), 0},
        {QStringLiteral("stagecount"), course.stageCount},
        {QStringLiteral("havegroupflag"), course.groups.isEmpty() ? 0 : 1},
        {QStringLiteral("board"), 0},
        {QStringLiteral("course_report_status"), 0},
        {QStringLiteral("course_report_url"), QString()},
        {QStringLiteral("assist_uid"), double(course.assistant)},
    };
    if (courseIsOver(state, course, now))
        addPastRecord(state, course, viewer, &info);
    addRecordingInfo(state, course, &info);
    return QJsonObject{
        {QStringLiteral("course_info"), info},
        {QStringLiteral("mate_info"), mateRecord(state, state.mateOf(course))},
        {QStringLiteral("teacher_info"),
         QJsonObject{{QStringLiteral("photo_url"), teacher ? state.photoUrlOf(*teacher) : QString()},
                     {QStringLiteral("nick_name"), teacher ? state.nickNameOf(*teacher) : QString()}}},
    };
}

void registerCourseRoutes(ApiContext& api)
{
    api.server.Post("/course/user_courses", [&api](const httplib::Request& request, httplib::Response& response) {
        AccessGate::Caller caller;
        const DemoAccount* user = signedInUser(api, request, response, &caller);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        const int kind = body.value(QLatin1String("kind")).toInt();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonArray list;
        for (const DemoCourse* course : api.state.data().coursesOf(user->uid)) {
            // The upcoming schedule leaves out what is over; the past pages hold that.
            if (kind == kUpcomingKind && courseIsOver(api.state, *course, now))
                continue;
            list.append(courseRecord(api.state, *course, &caller));
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("kind"), kind},
                                        {QStringLiteral("course_list"), list}});
    });

    // One course as the classroom and the past page's course id entry ask for it: a member's, and
    // for the classroom also a live one a supervisor watches.
    const auto courseFor = [&api](CourseAccess access) {
        return [&api, access](const httplib::Request& request, httplib::Response& response) {
            CourseRequest q;
            if (!takeCourseRequest(api, request, response, &q, QStringLiteral("course_id"), access))
                return;
            // A class that just ended is told with its record published, or with why it was lost;
            // the answer waits for that without a worker.
            const QString courseId = q.course->courseId;
            const AccessGate::Caller caller = q.caller;
            const auto answer = [&api, courseId, caller](httplib::Response& response) {
                const DemoCourse* course = api.state.data().courseById(courseId);
                if (!course)
                    return replyCode(response, kCourseNotFound, QStringLiteral("没有这门课程"));
                if (api.state.recordings && !api.state.recordings->isSettled(courseId))
                    api.log(QStringLiteral("record of %1 not settled yet").arg(courseId));
                replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                                {QStringLiteral("msg"), QStringLiteral("ok")},
                                                {QStringLiteral("course_id"), courseId},
                                                {QStringLiteral("info"), courseRecord(api.state, *course, &caller)}});
            };
            if (!api.state.recordings || !api.state.rooms().isClosed(q.course->roomId))
                return answer(response);
            answerWhenReady(response, courseId, kRecordSettleWaitMs,
                            [&api, courseId] { return api.state.recordings->isSettled(courseId); }, answer);
        };
    };
    api.server.Post("/course/playback_record", courseFor(CourseAccess::MembersAndWatchers));
    api.server.Post("/course/record_info", courseFor(CourseAccess::Members));

    api.server.Post("/course/praise", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q))
            return;
        const QMap<quint32, quint32> counts = api.state.praises(q.course->courseId);
        QJsonArray praises;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            praises.append(QJsonObject{{QStringLiteral("uid"), double(it.key())}, {QStringLiteral("praise"), double(it.value())}});
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("total"), q.course->praiseTotal},
                                        {QStringLiteral("praises"), praises}});
    });

    // The groups of some members of a course, for its members.
    api.server.Post("/course/group_info", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q, QStringLiteral("courseid")))
            return;
        const QJsonArray uids = q.body.value(QLatin1String("uids")).toArray();
        if (uids.size() > kMaxUidsPerRequest)
            return replyCode(response, 16, QStringLiteral("用户编号过多"));
        QJsonArray infos;
        for (const QJsonValue& value : uids) {
            const quint32 uid = static_cast<quint32>(wholeNumber(value, 1, 4294967295.0, 0));
            const DemoGroup* group = q.course->groupOf(uid);
            if (!group)
                continue;
            infos.append(QJsonObject{{QStringLiteral("uid"), double(uid)},
                                     {QStringLiteral("group_id"), double(group->groupId)},
                                     {QStringLiteral("group_name"), group->groupName}});
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("infos"), infos}});
    });

    // The main courseware: its host sets or deletes it, every member may ask.
    api.server.Post("/course/operate_mates", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q))
            return;
        const int command = int(wholeNumber(q.body.value(QLatin1String("cmd")), 1, 3, 0));
        if (command == 0)
            return replyCode(response, kInvalidParam, QStringLiteral("未知的操作"));
        if (command != QueryMate && q.user->uid != q.course->teacher)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有主讲老师可以设置主课件"));
        if (command == SetMate) {
            const QString netPath = q.body.value(QLatin1String("net_path")).toString();
            if (!isDriveFilePath(netPath))
                return replyCode(response, kInvalidParam, QStringLiteral("不是云盘中的文件"));
            api.state.setMate(q.course->courseId, netPath);
            api.log(QStringLiteral("main courseware of %1 set by uid %2").arg(q.course->courseId).arg(q.user->uid));
        } else if (command == DeleteMate) {
            api.state.setMate(q.course->courseId, QString());
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("course_id"), q.course->courseId},
                                        {QStringLiteral("mate_info"), mateRecord(api.state, api.state.mateOf(*q.course))}});
    });

    // Any course by its invite code; the service answers with the course to enter.
    api.server.Post("/course/join", [&api](const httplib::Request& request, httplib::Response& response) {
        AccessGate::Caller caller;
        const DemoAccount* user = signedInUser(api, request, response, &caller);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        const QString code = body.value(QLatin1String("invite_code")).toString();
        if (code.isEmpty() || code.size() > kMaxInviteCodeLength)
            return replyCode(response, kInvalidParam, QStringLiteral("邀请码须为1到32个字符"));
        for (const DemoCourse& course : api.state.data().courses()) {
            if (course.invitationCode != code)
                continue;
            api.log(QStringLiteral("uid %1 joins %2 by invite code").arg(user->uid).arg(course.courseId));
            return replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                                   {QStringLiteral("msg"), QStringLiteral("ok")},
                                                   {QStringLiteral("course_id"), course.courseId},
                                                   {QStringLiteral("info"), courseRecord(api.state, course, &caller)}});
        }
        replyCode(response, kNotFoundInviteCode, QStringLiteral("邀请码未找到，请确认邀请码是否正确"));
    });

    // The user's own quick trial class, at most once per interval.
    api.server.Post("/course/create_trial", [&api](const httplib::Request& request, httplib::Response& response) {
        AccessGate::Caller caller;
        const DemoAccount* user = signedInUser(api, request, response, &caller);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        if (body.value(QLatin1String("host_phone")).toString() != user->phone)
            return replyCode(response, kPermissionDenied, QStringLiteral("主讲手机号不是当前登录账号"));
        const DemoCourse* trial = nullptr;
        for (const DemoCourse* course : api.state.data().coursesOf(user->uid)) {
            if (course->classType == kTrialClassType && course->teacher == user->uid)
                trial = course;
        }
        if (!trial)
            return replyCode(response, kCourseNotFound, QStringLiteral("该账号没有试听课"));
        const int wait = api.state.trialWaitSecs(user->uid, QDateTime::currentSecsSinceEpoch(), kTrialIntervalSecs);
        if (wait > 0) {
            return replyJson(response, QJsonObject{{QStringLiteral("code"), kTrialTooFrequent},
                                                   {QStringLiteral("msg"), QStringLiteral("创建试听课过于频繁，请稍后再试")},
                                                   {QStringLiteral("try_interval"), wait}});
        }
        api.log(QStringLiteral("trial class %1 created for uid %2").arg(trial->courseId).arg(user->uid));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("try_interval"), 0},
                                        {QStringLiteral("info"), courseRecord(api.state, *trial, &caller)}});
    });

    // The page a report address opens: the course's name and nothing else. For a member of the
    // course or a supervisor, through the address the course record signed or the sign-in headers.
    api.server.Get(R"(/reports/([A-Za-z0-9_-]{1,64}))", [&api](const httplib::Request& request, httplib::Response& response) {
        const QString courseId = QString::fromStdString(request.matches[1].str());
        const AccessGate::Caller caller = signedCallerOf(api, request, QStringLiteral("/reports/") + courseId);
        if (!caller.live()) {
            response.status = 401;
            return;
        }
        AccessGate::Target target;
        target.course = api.state.data().courseById(courseId);
        const DemoCourse* course = target.course;
        if (!course) {
            response.status = 404;
            return;
        }
        if (!api.state.gate().mayReach(caller, AccessGate::Kind::CourseHistory, target)) {
            api.log(QStringLiteral("report of %1 refused to uid %2").arg(courseId).arg(caller.uid));
            response.status = 403;
            return;
        }
        // In the client's language and in a plain sans-serif face, as the client's own pages.
        const QString page
            = QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
                             "<style>body { font-family: \"Microsoft YaHei\", \"Noto Sans CJK SC\", \"WenQuanYi Micro Hei\", "
                             "sans-serif; color: #2E3D4B; margin: 32px; } h1 { font-size: 22px; } p { font-size: 15px; }"
                             "</style></head><body><h1>%2</h1><p>%3</p></body></html>")
                  .arg(QString::fromUtf8("课程报告"), course->courseName.toHtmlEscaped(),
                       QString::fromUtf8("本节课的演示报告。"));
        response.status = 200;
        response.set_content(page.toStdString(), "text/html; charset=utf-8");
    });

    api.server.Post("/course/praise/give", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q))
            return;
        const quint32 target = static_cast<quint32>(wholeNumber(q.body.value(QLatin1String("uid")), 1, 4294967295.0, 0));
        // Praise goes from the course's teacher to one of its students, within the class's allowance.
        if (q.user->uid != q.course->teacher || !q.course->students.contains(target) || !q.course->allowPraise)
            return replyCode(response, kPermissionDenied, QStringLiteral("本课程不允许点赞"));
        QString notKept;
        switch (api.state.addPraise(q.course->courseId, target, quint32(q.course->praiseTotal), &notKept)) {
        case ServiceState::Praise::Counted:
            break;
        case ServiceState::Praise::AllowanceUsed:
            return replyCode(response, kPermissionDenied, QStringLiteral("点赞次数已用完"));
        case ServiceState::Praise::NotKept:
            api.log(QStringLiteral("praise of %1 for uid %2 not kept: %3").arg(q.course->courseId).arg(target).arg(notKept));
            return replyCode(response, kNotKept, QStringLiteral("点赞未能保存：%1").arg(notKept));
        }
        replyCode(response, 0, QStringLiteral("ok"));
    });
}

} // namespace LocalService
