// The members of a course as its teacher and assistant see them: who is enrolled, in which
// group, whether in the class's room now, and the device each last reported.

#include "localservice/api/apicontext.h"
#include "localservice/rooms/roomhost.h"

#include <QJsonArray>

#include <algorithm>

namespace LocalService {

namespace {

// Answers a course's teacher or assistant with one row per enrolled account. The course request is
// resolved first, then the caller is matched against the course's two staff uids, and only then is
// the room asked who is inside. The rows follow in a fixed order: teacher, assistant if there is
// one, then students. A device that has not been reported becomes an empty object, so the key is
// present in each row.
QJsonObject deviceRecord(const DemoDevice& device)
{
    if (!device.known)
        return QJsonObject();
    return QJsonObject{{QStringLiteral("brand"), device.brand},
                       {QStringLiteral("model"), device.model},
                       {QStringLiteral("ver"), device.version},
                       {QStringLiteral("sys_ver"), device.sysVer},
                       {QStringLiteral("sys_type"), device.sysType},
                       {QStringLiteral("net_type"), device.netType},
                       {QStringLiteral("client_type"), device.clientType}};
}

} // namespace

void registerMemberRoutes(ApiContext& api)
{
    api.server.Post("/course/members", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const DemoCourse& c = *course.course;
        // Devices and online states of the class are for its teacher side only.
        if (course.user->uid != c.teacher && course.user->uid != c.assistant)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师和助教可以查看成员列表"));
        // Taken once, so all rows are judged against the same moment even if people join or leave
        // while the list is built.
        const std::vector<uint32_t> inRoom = api.state.rooms().membersOf(c.roomId);
        auto online = [&inRoom](quint32 uid) {
            return std::find(inRoom.begin(), inRoom.end(), uid) != inRoom.end() ? 1 : 0;
        };
        QJsonArray members;
        // A uid without an account is skipped silently, so the list can be shorter than the
        // enrolment.
        auto add = [&](quint32 uid, int identity, const QString& group) {
            const DemoAccount* account = api.state.data().accountByUid(uid);
            if (!account)
                return;
            members.append(QJsonObject{{QStringLiteral("uid"), double(uid)},
                                       {QStringLiteral("name"), api.state.nickNameOf(*account)},
                                       {QStringLiteral("identity"), identity},
                                       {QStringLiteral("class_group_name"), group},
                                       {QStringLiteral("is_online"), online(uid)},
                                       {QStringLiteral("device_info"), deviceRecord(api.state.deviceOf(*account))}});
        };
        // The identity comes from the person's place in this course, not from the account's role:
        // 9 here, 12 for the assistant, 6 for students.
        add(c.teacher, 9, QString());
        if (c.assistant)
            add(c.assistant, 12, QString());
        for (quint32 uid : c.students) {
            // A student in no group gets an empty class_group_name.
            const DemoGroup* group = c.groupOf(uid);
            add(uid, 6, group ? group->groupName : QString());
        }
        api.log(QStringLiteral("members of course %1 listed for %2").arg(c.courseId).arg(course.user->uid));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("members"), members}});
    });
}

} // namespace LocalService
