// Courseware: the demo courseware files (documents, pages, a slide package, audio and video,
// with byte ranges) served from one folder, and what a class's canvas posts when a web
// courseware closes: the room-data clean-up of the push service and the exit of a web game.
// The service keeps no web-courseware data, so both are checked, logged and answered.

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

QString contentTypeOf(const QString& name)
{
    if (name.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("application/pdf");
    if (name.endsWith(QLatin1String(".zip")))
        return QStringLiteral("application/zip");
    if (name.endsWith(QLatin1String(".html")))
        return QStringLiteral("text/html; charset=utf-8");
    if (name.endsWith(QLatin1String(".mp3")))
        return QStringLiteral("audio/mpeg");
    if (name.endsWith(QLatin1String(".mp4")))
        return QStringLiteral("video/mp4");
    if (name.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".js")))
        return QStringLiteral("application/javascript");
    return QStringLiteral("application/octet-stream");
}

} // namespace

void registerCoursewareRoutes(ApiContext& api)
{
    // Only the folder's own files, by their exact names: published demo material, the same for
    // every course, that web views load without a sign-in; anyone may fetch them, as from a CDN.
    api.server.Get("/courseware/(.+)", [&api](const httplib::Request& request, httplib::Response& response) {
        if (!publishedFetch(api, request, response))
            return;
        const QString name = QString::fromStdString(request.matches[1]);
        QByteArray bytes;
        if (!api.state.coursewareFile(name, &bytes)) {
            response.status = 404;
            response.set_content("no such courseware", "text/plain");
            return;
        }
        // The status is left to the server, so a byte range gets its 206 and a player can seek.
        response.set_header("Accept-Ranges", "bytes");
        response.set_content(bytes.toStdString(), contentTypeOf(name).toStdString());
    });
    registerClosing(api, "/destroyRoomData", QStringLiteral("room data of %1 cleaned up for uid %2"));
    registerClosing(api, "/eyeWar/exitEyewarGame", QStringLiteral("web game of %1 ended for uid %2"));
}

} // namespace LocalService
