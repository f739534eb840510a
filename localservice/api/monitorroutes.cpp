// Supervision: the organisation's configuration (subjects, grades, departments), the classes
// running now and the address of the peek service. Supervisors only.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <iterator>
#include <memory>

namespace LocalService {

namespace {

// Gives supervisors the organisation's lists, the running classes and the peek address, and pushes
// them a notice each time one class starts or ends. Each endpoint goes through the same supervisor
// check. Registration creates one shared running flag: a self-renewing timer flips it, while the
// class list and the room lookup read it, so all of them agree on whether that class exists. The
// other classes come from a fixed table and from the demo courses that are live at the moment of
// the request.
constexpr int kClassStarted = 160;
constexpr int kClassFinished = 161;

// One class row. The subject, grade and dept numbers are ids from the lists below, so a new row
// needs ids that exist there: dept 121 sits under 120, which sits under 100.
struct OrgClass {
    const char* courseId;
    quint32 roomId;
    quint32 hostUid;
    const char* nickName;
    const char* phone;
    int subject;
    int grade;
    int dept;
    // Relative to the time of asking: 5 gives a course_time 300 seconds before now, so the class
    // looks five minutes old on every request.
    int startedMinutesAgo;
};

// Other teachers' classes running in the demo organisation.
const OrgClass kOrgClasses[] = {
    {"org-1001", 890001, 60001, "陈老师", "13900000101", 1, 1, 111, 5},
    {"org-1002", 890002, 60002, "刘老师", "13900000102", 2, 1, 111, 12},
    {"org-1003", 890003, 60003, "黄老师", "13900000103", 3, 2, 112, 3},
    {"org-1004", 890004, 60004, "周老师", "13900000104", 4, 2, 112, 20},
    {"org-1005", 890005, 60005, "吴老师", "13900000105", 1, 3, 121, 8},
    {"org-1006", 890006, 60006, "徐老师", "13900000106", 2, 3, 121, 15},
    {"org-1007", 890007, 60007, "孙老师", "13900000107", 3, 4, 122, 1},
    {"org-1008", 890008, 60008, "马老师", "13900000108", 2, 4, 122, 30},
    {"org-1009", 890009, 60009, "朱老师", "13900000109", 1, 5, 121, 9},
    {"org-1010", 890010, 60010, "胡老师", "13900000110", 4, 6, 122, 25},
};

// The class that starts and ends in turns, so supervisors see notices 160 and 161.
const OrgClass kTurningClass = {"org-2001", 890101, 60101, "郭老师", "13900000201", 2, 2, 112, 0};

// Shared shape of the three lists; parent is sent only for departments.
struct Named {
    int id;
    const char* name;
    int parent;
};

const Named kSubjects[] = {{1, "语文", 0}, {2, "数学", 0}, {3, "英语", 0}, {4, "音乐", 0}};
const Named kGrades[] = {{1, "一年级", 0}, {2, "二年级", 0}, {3, "三年级", 0},
                         {4, "四年级", 0}, {5, "五年级", 0}, {6, "六年级", 0}};
// The root is the department under 0; no other department sits under 0 or 1.
const Named kDepts[] = {{100, "示范学校", 0},   {110, "低年级部", 100}, {120, "高年级部", 100},
                        {111, "一二年级组", 110}, {112, "三四年级组", 110}, {121, "五年级组", 120},
                        {122, "六年级组", 120}};

// The uid and room id go out as doubles, which hold every 32-bit value exactly.
QJsonObject classRecord(const OrgClass& c, qint64 now)
{
    return QJsonObject{{QStringLiteral("host_uid"), double(c.hostUid)},
                       {QStringLiteral("room_id"), double(c.roomId)},
                       {QStringLiteral("course_id"), QString::fromLatin1(c.courseId)},
                       {QStringLiteral("nick_name"), QString::fromUtf8(c.nickName)},
                       {QStringLiteral("subject"), c.subject},
                       {QStringLiteral("course_time"), double(now - c.startedMinutesAgo * 60)},
                       {QStringLiteral("grade"), c.grade},
                       {QStringLiteral("dept_id"), c.dept},
                       {QStringLiteral("host_phone"), QString::fromLatin1(c.phone)}};
}

// The caller names the JSON keys, so one loop serves all three lists. The pointer carries no
// length: count must be the size of the same array, hence std::size at the calls.
QJsonArray namedList(const Named* items, size_t count, const char* idKey, const char* nameKey, bool withParent)
{
    QJsonArray out;
    for (size_t i = 0; i < count; ++i) {
        QJsonObject o{{QLatin1String(idKey), items[i].id}, {QLatin1String(nameKey), QString::fromUtf8(items[i].name)}};
        if (withParent)
            o.insert(QStringLiteral("parent_id"), items[i].parent);
        out.append(o);
    }
    return out;
}

// Returns the account only if the gate lets this caller reach supervision. On null the handler
// must return at once without writing; a signed-in user who is refused has already been answered
// with kPermissionDenied.
const DemoAccount* supervisor(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                              AccessGate::Caller* caller = nullptr)
{
    AccessGate::Caller asking;
    const DemoAccount* user = signedInUser(api, request, response, &asking);
    // Filled in before the gate is asked, so it is set on a refusal too; use it only when the
    // returned account is not null.
    if (caller)
        *caller = asking;
    if (user && !api.state.gate().mayReach(asking, AccessGate::Kind::Supervision)) {
        replyCode(response, kPermissionDenied, QStringLiteral("不是督导账号"));
        return nullptr;
    }
    return user;
}

// Held by shared pointer because the handlers, the timer and the room lookup outlive the
// registration call. It is atomic since requests and turns may run on different threads. It starts
// false, so the first turn is a start.
struct Turning {
    std::atomic<bool> running{false};
};

void pushToSupervisors(ApiContext& api, int msgid, const QJsonObject& record)
{
    // Looked up at each push, so a callback set after registration is still used; until then
    // notices are dropped.
    if (!api.state.pushToUser)
        return;
    const QByteArray body = QJsonDocument(record).toJson(QJsonDocument::Compact);
    for (const DemoAccount& account : api.state.data().accounts()) {
        if (account.monitor != 0)
            api.state.pushToUser(account.uid, msgid, body);
    }
}

// Arms a single turn, and the turn arms the next one when it is done, so two turns of this chain
// never overlap.
void scheduleTurn(ApiContext& api, std::shared_ptr<Turning> turning)
{
    // First tested during registration: runLater and a positive interval must be set before then,
    // or no turn ever happens. Tested again after each turn, so setting the interval to 0 later
    // ends the chain.
    if (!api.state.runLater || api.state.supervisionTurnMs <= 0)
        return;
    // The pending turn keeps this pointer, so the context must outlive it.
    ApiContext* context = &api;
    api.state.runLater(api.state.supervisionTurnMs, [context, turning] {
        // Only this callback writes the flag, so a separate read and store is enough. It flips
        // before the push, so a supervisor who reloads the list on the notice finds the new state.
        turning->running = !turning->running.load();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // This class has 0 minutes ago, so course_time is the moment of the turn, for an end as
        // well as a start.
        pushToSupervisors(*context, turning->running ? kClassStarted : kClassFinished, classRecord(kTurningClass, now));
        context->log(QStringLiteral("supervision: %1 %2")
                         .arg(QString::fromLatin1(kTurningClass.courseId), turning->running ? "started" : "ended"));
        scheduleTurn(*context, turning);
    });
}

} // namespace

void registerMonitorRoutes(ApiContext& api)
{
    auto turning = std::make_shared<Turning>();

    api.server.Get("/course/org_conf", [&api](const httplib::Request& request, httplib::Response& response) {
        if (!supervisor(api, request, response))
            return;
        replyJson(response,
                  QJsonObject{{QStringLiteral("code"), 0},
                              {QStringLiteral("msg"), QStringLiteral("ok")},
                              {QStringLiteral("subject_list"),
                               namedList(kSubjects, std::size(kSubjects), "subject_id", "subject_name", false)},
                              {QStringLiteral("grade_list"),
                               namedList(kGrades, std::size(kGrades), "grade_id", "grade_name", false)},
                              {QStringLiteral("dept_list"), namedList(kDepts, std::size(kDepts), "dept_id", "dept_name", true)}});
    });

    api.server.Get("/course/monitor/rtclass", [&api, turning](const httplib::Request& request, httplib::Response& response) {
        if (!supervisor(api, request, response))
            return;
        // One clock reading for the whole reply, so liveness and the relative start times agree.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonArray infos;
        // The demo courses that are live now, hosted by their teachers.
        const DemoData& data = api.state.data();
        for (const DemoCourse& course : data.courses()) {
            if (!data.isLive(course, now))
                continue;
            const DemoAccount* teacher = data.accountByUid(course.teacher);
            // A live course whose teacher has no account is still listed, with empty name and
            // phone. Subject 2, grade 1 and department 111 are the same for every demo course.
            infos.append(QJsonObject{{QStringLiteral("host_uid"), double(course.teacher)},
                                     {QStringLiteral("room_id"), double(course.roomId)},
                                     {QStringLiteral("course_id"), course.courseId},
                                     {QStringLiteral("nick_name"), teacher ? api.state.nickNameOf(*teacher) : QString()},
                                     {QStringLiteral("subject"), 2},
                                     {QStringLiteral("course_time"), double(data.startOf(course))},
                                     {QStringLiteral("grade"), 1},
                                     {QStringLiteral("dept_id"), 111},
                                     {QStringLiteral("host_phone"), teacher ? teacher->phone : QString()}});
        }
        for (const OrgClass& c : kOrgClasses)
            infos.append(classRecord(c, now));
        if (turning->running)
            infos.append(classRecord(kTurningClass, now));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("infos"), infos}});
    });

    // The peek address carries the supervisor's ticket before an "@": the peeker presents it in
    // its hello, and it holds while this sign-in lives.
    api.server.Get("/course/monitor/addr", [&api](const httplib::Request& request, httplib::Response& response) {
        AccessGate::Caller caller;
        if (!supervisor(api, request, response, &caller))
            return;
        // Checked before a ticket is requested, so none is made when there is no address to use it
        // with.
        if (api.state.peekAddress.isEmpty())
            return replyCode(response, 1, QStringLiteral("督导服务未运行"));
        const QString ticket = api.state.gate().peekTicket(caller);
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("service_addr"), ticket + QLatin1Char('@') + api.state.peekAddress}});
    });

    ServiceState* state = &api.state;
    // Maps a host's uid to the room of the class running now: 60003 gives 890003, while 60101
    // gives 890101 only during its running turns. A teacher with several live courses gets the
    // first in course order.
    api.state.supervisedRoomOf = [state, turning](quint32 uid) -> quint32 {
        if (turning->running && uid == kTurningClass.hostUid)
            return kTurningClass.roomId;
        for (const OrgClass& c : kOrgClasses) {
            if (c.hostUid == uid)
                return c.roomId;
        }
        const DemoData& data = state->data();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const DemoCourse& course : data.courses()) {
            if (course.teacher == uid && data.isLive(course, now))
                return course.roomId;
        }
        // 0 means this uid hosts no running class.
        return 0;
    };
    scheduleTurn(api, turning);
}

} // namespace LocalService
