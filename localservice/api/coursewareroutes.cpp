// What a class's canvas posts when a web courseware closes: the room-data clean-up of the
// push service and the exit of a web game. The service keeps no web-courseware data, so
// both are checked, logged and answered.

#include "localservice/api/apicontext.h"

namespace LocalService {

namespace {

void registerClosing(ApiContext& api, const char* path, const QString& done)
{
    api.server.Post(path, [&api, done](const httplib::Request& request, httplib::Response& response) {
        // {"roomid": course id} from a member of that course.
        CourseRequest closing;
        if (!takeCourseRequest(api, request, response, &closing, QStringLiteral("roomid")))
            return;
        api.log(done.arg(closing.course->courseId).arg(closing.user->uid));
        replyCode(response, 0, QStringLiteral("ok"));
    });
}

} // namespace

void registerCoursewareRoutes(ApiContext& api)
{
    registerClosing(api, "/destroyRoomData", QStringLiteral("room data of %1 cleaned up for uid %2"));
    registerClosing(api, "/eyeWar/exitEyewarGame", QStringLiteral("web game of %1 ended for uid %2"));
}

} // namespace LocalService
