#pragma once

// What every endpoint area gets: the HTTP server to add its routes to, the
// service's shared state, and small helpers for JSON bodies and sign-in
// checks. An area is one file with one register function, listed in
// apiserver.cpp. Who may reach what is the access gate's to say (accessgate.h): the checks
// here only ask it.

#include "localservice/accessgate.h"
#include "localservice/servicestate.h"

#include <httplib.h>

#include <QJsonObject>

#include <functional>
#include <memory>

namespace LocalService {

class WaitingAnswers;

struct ApiContext {
    httplib::Server& server;
    ServiceState& state;
    std::function<void(const QString&)> log;
    // The answers that wait for something without a worker (answerWhenReady).
    std::shared_ptr<WaitingAnswers> waiting;
};

// The request's JSON object; false (and an empty object) for anything else.
bool requestObject(const httplib::Request& request, QJsonObject* out);
void replyJson(httplib::Response& response, const QJsonObject& body);
// {"code": code, "msg": msg}
void replyCode(httplib::Response& response, int code, const QString& msg);
// The connection ends after this answer (a request body was left unread).
void closeAfterAnswer(httplib::Response& response);

// The answer to the request being handled waits, without holding a worker, until `ready()`
// holds or `maxWaitMs` passed: `answer` then fills it, on a worker. `ready` is asked again
// whenever wakeWaitingAnswers names `key` (and once right after the request is put aside); it
// must be quick. Where no more answers may wait, or outside a request, `answer` runs at once.
void answerWhenReady(httplib::Response& response, const QString& key, int maxWaitMs, std::function<bool()> ready,
                     std::function<void(httplib::Response&)> answer);
// Has the answers waiting under `key` ask again whether they are ready; from any thread, and a
// no-op once the server is gone.
void wakeWaitingAnswers(const std::weak_ptr<WaitingAnswers>& waiting, const QString& key);

// Who the request's "vx-uid" and "vx-token" headers say is asking.
AccessGate::Caller callerOf(const ApiContext& api, const httplib::Request& request);
// Who asks for `path` through the signature of a signed address ("uid" and "sign" of its
// query), or, without one, through the sign-in headers.
AccessGate::Caller signedCallerOf(const ApiContext& api, const httplib::Request& request, const QString& path);

// The signed-in user the request's "vx-uid" and "vx-token" headers name, reaching its own
// account; null (and the refusal written: 1 when missing, 3 when not valid) otherwise.
const DemoAccount* signedInUser(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                                AccessGate::Caller* caller = nullptr);

// Whether the gate lets anyone fetch the service's published files; false, with 401 written,
// when it asks for a sign-in.
bool publishedFetch(ApiContext& api, const httplib::Request& request, httplib::Response& response);

// A JSON number holding a whole value in [low, high], else `fallback`.
double wholeNumber(const QJsonValue& value, double low, double high, double fallback);

// The most user ids one request may ask about.
constexpr int kMaxUidsPerRequest = 1000;

// The room identity of a role.
uint32_t identityOf(Role role);

// Refusals of a request: a bad parameter, a course not found, a right missing.
constexpr int kInvalidParam = 16;
constexpr int kCourseNotFound = 36;
constexpr int kPermissionDenied = 27;
// A change the service could not keep on its disk (refused, nothing changed); above the
// client's table of codes, so that it shows the message, which says why.
constexpr int kNotKept = 60;

// What a request about one course carries: the signed-in user, the body and the course
// its `idKey` names, when the user belongs to it.
struct CourseRequest {
    AccessGate::Caller caller;
    const DemoAccount* user = nullptr;
    QJsonObject body;
    const DemoCourse* course = nullptr;
};

// Who a course request is for: its members only (the gate's course rule), or also supervisors
// watching it while it is live (its live-class rule).
enum class CourseAccess { Members, MembersAndWatchers };

// False, with the refusal written, when the sign-in or the course does not hold.
bool takeCourseRequest(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                       CourseRequest* out, const QString& idKey = QStringLiteral("course_id"),
                       CourseAccess access = CourseAccess::Members);

// A supervisor of the organisation watches a class while it is live, without being a member.
bool watches(const ServiceState& state, const DemoAccount& user, const DemoCourse& course);

// Members may enter a class this long before its start.
constexpr qint64 kEarlyEntrySecs = 15 * 60;

// Whether a course is over: its time has passed or its teacher ended the class.
bool courseIsOver(const ServiceState& state, const DemoCourse& course, qint64 now);

// One course as the course list and the course info carry it
// ({"course_info": ..., "mate_info": ..., "teacher_info": ...}), for `viewer`: its report
// address is signed for the viewer's sign-in.
QJsonObject courseRecord(const ServiceState& state, const DemoCourse& course,
                         const AccessGate::Caller* viewer = nullptr);

// The registered areas.
void registerAccountRoutes(ApiContext& api);
void registerUserRoutes(ApiContext& api);
void registerCourseRoutes(ApiContext& api);
void registerRoomRoutes(ApiContext& api);
void registerEventRoutes(ApiContext& api);
void registerChatRoutes(ApiContext& api);
void registerDemoRoomRoutes(ApiContext& api);
void registerUploadRoutes(ApiContext& api);
void registerCoursewareRoutes(ApiContext& api);
void registerPastCourseRoutes(ApiContext& api);
void registerScoreRoutes(ApiContext& api);
void registerScenarioRoutes(ApiContext& api);
void registerUpdateStoreRoutes(ApiContext& api);
void registerNetdiskRoutes(ApiContext& api);
void registerCoursewareSourceRoutes(ApiContext& api);
void registerDeviceRoutes(ApiContext& api);
void registerClassToolRoutes(ApiContext& api);
void registerMonitorRoutes(ApiContext& api);
void registerMemberRoutes(ApiContext& api);
void registerReplayRoutes(ApiContext& api);

// The course's finished recording, when it has one, into its record fields ("isrecord",
// "recordurl", "record_md5", "record_dura"); a recording that was lost gives "isrecord" 0
// and, in "record_fail_msg", why, in words a member is shown.
void addRecordingInfo(const ServiceState& state, const DemoCourse& course, QJsonObject* info);

// A stored upload the drive expects becomes its entry, announced to its owner (notice 119)
// as uploaded and, once converted, again. DriveOk when it did or when it is no upload the
// drive expects; DriveNotKept or DriveFull when the entry could not be made.
int deliverToDrive(ApiContext& api, const ServiceState::Upload& upload, const httplib::Request& request);

} // namespace LocalService
