// Device reports of a class member: a teacher told the member that the microphone echoes.

#include "localservice/api/apicontext.h"

namespace LocalService {

void registerDeviceRoutes(ApiContext& api)
{
    api.server.Post("/rtc/device/echo_report", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course, QStringLiteral("courseid")))
            return;
        // Members report only their own device.
        const quint32 uid = quint32(wholeNumber(course.body.value(QLatin1String("uid")), 0, 4294967295.0, 0));
        if (uid != course.user->uid)
            return replyCode(response, kPermissionDenied, QStringLiteral("只能上报自己的设备"));
        if (!course.body.value(QLatin1String("data")).isObject())
            return replyCode(response, kInvalidParam, QStringLiteral("没有设备信息"));
        api.log(QStringLiteral("echo reported by %1 in course %2").arg(uid).arg(course.course->courseId));
        replyCode(response, 0, QStringLiteral("ok"));
    });
}

} // namespace LocalService
