/*
 * Turns course requests into JSON posts and their replies into typed signals. A request method
 * logs its input, builds the body and goes through post, which looks up the address and starts the
 * transfer. When the reply finishes, a slot, or a lambda for the mate commands, hands it to
 * answer, which checks, unpacks, parses, emits and releases. Two slots do this on their own: the
 * member list passes raw bytes on, and the progress update emits nothing. No request is
 * remembered, so several can run at once and their signals come in the order the replies finish.
 */
#include "kevrin/http/coursehttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/httputil.h"
#include "kevrin/http/servererrortext.h"

#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

namespace VX {

namespace {

// URL ids of the course API.
enum CourseUrlId {
    // The numbers are lookup keys that post hands to ServerUrlTable, so they have to agree with
    // that table. A changed number would look up a different entry, which is why the gaps cannot
    // be closed by renumbering.
    UrlEchoReport = 1,
    UrlUserCourses = 10,
    UrlJoin = 11,
    UrlPlaybackRecord = 12,
    UrlHistoryMeta = 13,
    UrlHistoryPage = 14,
    UrlSearchMeta = 15,
    UrlSearchPage = 16,
    UrlCreateTrial = 17,
    UrlMembers = 18,
    UrlPraise = 19,
    UrlPraiseGive = 20,
    UrlPlayRecordId = 21,
    UrlPlayRecordTime = 22,
    UrlRecordInfo = 23,
    UrlOperateMates = 25,
    UrlPreloadMd5 = 38,
};

// The paged and search requests always ask for this version.
constexpr int kPagedVersion = 1;

// Queued connections copy signal arguments through Qt's meta-type system, so the pointer types
// have to be known there before a signal crosses threads. The static initialiser runs the lambda
// once per process, when the first helper is built; later helpers find it done. A new response
// type carried by a signal belongs in this list.
void registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<CourseBaseResponse>>();
        qRegisterMetaType<QSharedPointer<CreateCourseResponse>>();
        qRegisterMetaType<QSharedPointer<CourseMateResponse>>();
        qRegisterMetaType<QSharedPointer<CourseListResponse>>();
        qRegisterMetaType<QSharedPointer<JoinCourseResponse>>();
        qRegisterMetaType<QSharedPointer<FetchCoursewareMd5Response>>();
        qRegisterMetaType<QSharedPointer<GetCoursePagedMetaResponse>>();
        qRegisterMetaType<QSharedPointer<GetPageIndexCoursesResponse>>();
        qRegisterMetaType<QSharedPointer<SearchCoursePagedResponse>>();
        qRegisterMetaType<QSharedPointer<GetPageIndexSearchResultResponse>>();
        qRegisterMetaType<QSharedPointer<FetchCourseInfoResponse>>();
        qRegisterMetaType<QSharedPointer<CreateTrialResponse>>();
        qRegisterMetaType<QSharedPointer<GetPraiseResponse>>();
        qRegisterMetaType<QSharedPointer<GivePraiseResponse>>();
        qRegisterMetaType<QSharedPointer<CreatePlayRecordIdResponse>>();
        qRegisterMetaType<QSharedPointer<GetRecordInfoResponse>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Serves the log alone: the parsers get the body itself, not the form that bodyForLog returns.
QString bodyText(const QByteArray& body)
{
    return QString::fromUtf8(bodyForLog(body));
}

// The common answer path: one signal per reply, then the reply is released.
template <typename R, typename Parse, typename OnReply, typename OnError>
void answer(HttpReply* reply, const QString& bodyFormat, const QString& errorFormat, Parse parse,
            OnReply onReply, OnError onError)
{
    // The slots pass the result of a cast on sender(), which is null when a slot is called
    // directly or the sender is of another type. No signal is emitted then.
    if (!reply)
        return;
    const int curlCode = reply->curlError();
    const int status = reply->httpError();
    // The transfer result is tested before the status, because a failed transfer leaves no status
    // to rely on. The order also fixes which code the receiver gets: a failed transfer reports its
    // curl code whatever status holds, while a completed transfer with status 404 reports 404.
    // Other success statuses such as 204 count as errors too.
    if (curlCode != 0) {
        const QString text = reply->curlErrorString();
        VXLOG_CRITICAL(errorFormat.arg(text));
        onError(curlCode, text);
    } else if (status != 200) {
        const QString text = serverErrorText(status, QString());
        VXLOG_CRITICAL(errorFormat.arg(text), status);
        onError(status, text);
    } else {
        // A plain body passes through unchanged.
        const QByteArray body = gunzip(reply->resp());
        VXLOG_INFO(bodyFormat.arg(bodyText(body)));
        // Each reply gets a new record. The receivers share it through the pointer, and it
        // outlives the reply, which is released below.
        QSharedPointer<R> record = QSharedPointer<R>::create();
        // The parser's return value alone picks the signal. The code in the record is not looked
        // at here, so a refusal that could be read goes to onReply like a success.
        if (parse(body, record.data())) {
            onReply(record);
        } else {
            VXLOG_WARNING("unreadable answer", record->code);
            // Code and text are whatever the parser left in the record when it gave up.
            onError(record->code, record->errorText);
        }
    }
    // Deletion is deferred because this runs inside the reply's own finished signal; deleting the
    // object at once would destroy the sender while it is still emitting. The error branches fall
    // through to this line as well, so no outcome keeps the reply alive.
    reply->deleteLater();
}

// Formats for the body and error lines that answer logs, in two pairs that differ in wording only.
// Each holds a single %1 and is filled by one arg call, so per cent signs inside the inserted text
// stay as they are.
const QString kByteResp = QStringLiteral("byteResp=%1");
const QString kErrMsg = QStringLiteral("errMsg=%1");
const QString kResponseBytes = QStringLiteral("responseBytes=%1");
const QString kHttpMessage = QStringLiteral("httpMessage=%1");

} // namespace

CourseHttpHelper::CourseHttpHelper(QObject* parent) : QObject(parent)
{
    registerTypes();
}

// Destroying the helper cuts its connections, so a reply still under way reaches no slot; the
// lambda set up in post releases it instead.
CourseHttpHelper::~CourseHttpHelper() = default;

// Starts the transfer and returns the reply for the caller to connect to. The slot is attached
// only after GlobalNetworkManager has taken the request, so finished has to come after this method
// returns; an earlier one would reach no slot and leave the reply unreleased. While the helper
// lives, the lambda below does nothing, so whatever handles the reply must also release it.
HttpReply* CourseHttpHelper::post(int urlId, const QJsonObject& body)
{
    HttpRequest request;
    request.setUrl(QUrl(ServerUrlTable::GetInstance()->GetUrl(urlId)).toString());
    request.setDefaultHeaders();
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // An answer that arrives after this helper is gone is still released.
    const QPointer<CourseHttpHelper> guard(this);
    // The reply serves as context object. With this as context the connection would vanish
    // together with the helper, in just the case it is meant for.
    connect(reply, &HttpReply::finished, reply, [reply, guard] {
        if (!guard)
            reply->deleteLater();
    });
    return reply;
}

// Posts the version it is given, unlike the paged and search requests, which put kPagedVersion in
// its place.
void CourseHttpHelper::queryCourseList(const CourseListRequest& request)
{
    VXLOG_INFO("", request.account, request.kind);
    QJsonObject body;
    body.insert(QStringLiteral("kind"), request.kind);
    body.insert(QStringLiteral("phone_no"), request.account);
    body.insert(QStringLiteral("version"), request.version);
    connect(post(UrlUserCourses, body), &HttpReply::finished, this, &CourseHttpHelper::slotCourseListReponse);
}

void CourseHttpHelper::joinCourse(const JoinCourseRequest& request)
{
    VXLOG_INFO("", request.invite_code);
    QJsonObject body;
    body.insert(QStringLiteral("invite_code"), request.invite_code);
    connect(post(UrlJoin, body), &HttpReply::finished, this, &CourseHttpHelper::slotJoinCourseResponse);
}

void CourseHttpHelper::fetchCourseInfo(const FetchCourseInfoRequest& request)
{
    VXLOG_INFO("", request.course_id);
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), request.course_id);
    connect(post(UrlPlaybackRecord, body), &HttpReply::finished, this, &CourseHttpHelper::slotFetchCourseInfoResponse);
}

void CourseHttpHelper::getCoursePagedMeta(const GetCoursePagedMetaRequest& request)
{
    VXLOG_INFO("", request.version);
    QJsonObject body;
    body.insert(QStringLiteral("version"), kPagedVersion);
    connect(post(UrlHistoryMeta, body), &HttpReply::finished, this,
            &CourseHttpHelper::slotGetCoursePagedMetaResponse);
}

void CourseHttpHelper::getPageIndexCourse(const GetPageIndexCoursesRequest& request)
{
    VXLOG_INFO("", request.version, request.index);
    QJsonObject body;
    // The page index is posted unscaled as the offset, so index 3 gives offset 3. The cast is
    // needed because a quint32 fits several QJsonValue constructors equally well, and qint64 keeps
    // large values positive: as an int, 3000000000 would turn into -1294967296.
    body.insert(QStringLiteral("offset"), static_cast<qint64>(request.index));
    body.insert(QStringLiteral("version"), kPagedVersion);
    connect(post(UrlHistoryPage, body), &HttpReply::finished, this,
            &CourseHttpHelper::slotGetPageIndexCoursesResponse);
}

void CourseHttpHelper::searchCoursePaged(const SearchCoursePagedRequest& request)
{
    VXLOG_INFO("", request.version, request.course_name);
    QJsonObject body;
    body.insert(QStringLiteral("course_name"), request.course_name);
    body.insert(QStringLiteral("version"), kPagedVersion);
    connect(post(UrlSearchMeta, body), &HttpReply::finished, this, &CourseHttpHelper::slotSearchCoursePagedResponse);
}

// The helper keeps no search between calls, so the course name has to be repeated for each page;
// another name would ask for a page of another search.
void CourseHttpHelper::getPageIndexSearchResult(const GetPageIndexSearchResultRequest& request)
{
    VXLOG_INFO("", request.version, request.index, request.course_name);
    QJsonObject body;
    body.insert(QStringLiteral("course_name"), request.course_name);
    body.insert(QStringLiteral("offset"), static_cast<qint64>(request.index));
    body.insert(QStringLiteral("version"), kPagedVersion);
    connect(post(UrlSearchPage, body), &HttpReply::finished, this,
            &CourseHttpHelper::slotGetPageIndexSearchResultResponse);
}

void CourseHttpHelper::createTrial(const CreateTrialRequest& request)
{
    VXLOG_INFO("", request.host_phone);
    QJsonObject body;
    body.insert(QStringLiteral("host_phone"), request.host_phone);
    connect(post(UrlCreateTrial, body), &HttpReply::finished, this, &CourseHttpHelper::slotCreateTrialResponse);
}

void CourseHttpHelper::requestStudens(const QString& courseId)
{
    VXLOG_INFO("", courseId);
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), courseId);
    connect(post(UrlMembers, body), &HttpReply::finished, this, &CourseHttpHelper::slotGetStudensResponse);
}

void CourseHttpHelper::getPraiseRequest(const GetPraiseRequest& request)
{
    VXLOG_INFO("", request.courseId);
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), request.courseId);
    connect(post(UrlPraise, body), &HttpReply::finished, this, &CourseHttpHelper::slotGetPraiseResponse);
}

void CourseHttpHelper::givePraiseRequest(const GivePraiseRequest& request)
{
    VXLOG_INFO("", request.courseId, request.userId);
    QJsonObject body;
    body.insert(QStringLiteral("uid"), static_cast<qint64>(request.userId));
    body.insert(QStringLiteral("course_id"), request.courseId);
    connect(post(UrlPraiseGive, body), &HttpReply::finished, this, &CourseHttpHelper::slotGivePraiseResponse);
}

void CourseHttpHelper::creatPlayRecordId(const CreatePlayRecordIdRequest& request)
{
    VXLOG_INFO("", request.courseId, request.playProgress);
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), request.courseId);
    body.insert(QStringLiteral("play_progress"), request.playProgress);
    connect(post(UrlPlayRecordId, body), &HttpReply::finished, this,
            &CourseHttpHelper::slotCreatePlayRecordIdResponse);
}

// The record id and the progress are posted as they stand, with no range check. A field the caller
// leaves alone goes out as 0.
void CourseHttpHelper::updatePlayRecordTime(const UpdatePlayRecordTimeRequest& request)
{
    VXLOG_INFO("", request.playRecordId, request.courseId, request.playProgress);
    QJsonObject body;
    body.insert(QStringLiteral("play_record_id"), request.playRecordId);
    body.insert(QStringLiteral("course_id"), request.courseId);
    body.insert(QStringLiteral("play_progress"), request.playProgress);
    connect(post(UrlPlayRecordTime, body), &HttpReply::finished, this,
            &CourseHttpHelper::slotUpdatePlayRecordTimeResponse);
}

void CourseHttpHelper::getRecordInfo(const CourseCommonRequest& request)
{
    VXLOG_INFO("", request.course_id);
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), request.course_id);
    connect(post(UrlRecordInfo, body), &HttpReply::finished, this, &CourseHttpHelper::slotGetRecordInfoResponse);
}

// The method called does not choose the command: sendMate posts request.icmd, and the answer
// signal follows that number too. The caller has to set it to match, since the default is SetMate.
// A request left at the default posts cmd 1 and is answered by setMateReply, whichever of the
// three mate methods took it.
void CourseHttpHelper::setMate(const CourseMateRequest& request)
{
    VXLOG_INFO("", request.course_id, request.icmd, request.net_path);
    sendMate(request);
}

// Needs icmd 3 for the answer to arrive as queryMateReply or queryMateNetError.
void CourseHttpHelper::queryMate(const CourseMateRequest& request)
{
    VXLOG_INFO("", request.course_id, request.icmd, request.net_path);
    sendMate(request);
}

// Needs icmd 2, both for the service to see a delete and for the answer to arrive as delMateReply
// or delMateNetError.
void CourseHttpHelper::delMate(const CourseMateRequest& request)
{
    VXLOG_INFO("", request.course_id, request.icmd, request.net_path);
    sendMate(request);
}

void CourseHttpHelper::sendMate(const CourseMateRequest& request)
{
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), request.course_id);
    body.insert(QStringLiteral("cmd"), static_cast<int>(request.icmd));
    // A number outside the three known commands is still posted, but without net_path: icmd 7
    // sends cmd 7 with course_id, biz_type and public.
    if (request.icmd == CourseMateRequest::SetMate || request.icmd == CourseMateRequest::DelMate
        || request.icmd == CourseMateRequest::QueryMate)
        body.insert(QStringLiteral("net_path"), request.net_path);
    body.insert(QStringLiteral("biz_type"), request.biz_type);
    // Goes out as the number 1 or 0, whereas headset in reportEcho goes out as a JSON boolean.
    body.insert(QStringLiteral("public"), request.isPublic ? 1 : 0);
    HttpReply* reply = post(UrlOperateMates, body);
    // Copied because the lambda runs after this method has returned, when the caller's request may
    // be gone. Each reply carries its own command this way, so overlapping mate requests cannot
    // mix up their answer signals.
    const qint32 command = request.icmd;
    // The reply is captured too, so the handler does not depend on sender(). Having this as
    // context drops the lambda with the helper, and it cannot run on a destroyed object.
    connect(reply, &HttpReply::finished, this, [this, reply, command] { handleMateReply(reply, command); });
}

void CourseHttpHelper::fetchCoursewareMd5(const FetchCoursewareMd5Request& request)
{
    VXLOG_INFO("", request.uid, request.netPath);
    QJsonObject body;
    body.insert(QStringLiteral("uid"), static_cast<qint64>(request.uid));
    body.insert(QStringLiteral("net_path"), request.netPath);
    connect(post(UrlPreloadMd5, body), &HttpReply::finished, this,
            &CourseHttpHelper::slotFetchCoursewareMd5Response);
}

void CourseHttpHelper::reportEcho(const EchoReportRequest& request)
{
    VXLOG_INFO("", request.course_id, request.room_id, request.teacher_id, request.uid);
    // The fields from brand to headset go into an object of their own under the key data. The
    // outer keys courseid, roomid and teacherid are spelled without an underscore, unlike
    // course_id in the other requests, so they cannot be shared with them.
    QJsonObject data;
    data.insert(QStringLiteral("brand"), request.brand);
    data.insert(QStringLiteral("model"), request.model);
    data.insert(QStringLiteral("net_type"), request.net_type);
    data.insert(QStringLiteral("sys_type"), request.sys_type);
    data.insert(QStringLiteral("headset"), request.headset);
    QJsonObject body;
    body.insert(QStringLiteral("courseid"), request.course_id);
    body.insert(QStringLiteral("roomid"), static_cast<qint64>(request.room_id));
    body.insert(QStringLiteral("teacherid"), static_cast<qint64>(request.teacher_id));
    body.insert(QStringLiteral("user_name"), request.user_name);
    body.insert(QStringLiteral("uid"), static_cast<qint64>(request.uid));
    // Inserting stores the object as it is now, so data has to be complete at this point; a field
    // added to it later would not be posted.
    body.insert(QStringLiteral("data"), data);
    connect(post(UrlEchoReport, body), &HttpReply::finished, this, &CourseHttpHelper::slotReportEchoResponse);
}

void CourseHttpHelper::slotMateResponse(CourseMateRequest::mateCmd cmd)
{
    handleMateReply(qobject_cast<HttpReply*>(sender()), cmd);
}

// Picks a pair of signals by command and then takes the common path through answer. Holding the
// signals as member pointers lets one pair of lambdas serve three commands: command 3, for
// example, selects queryMateReply and queryMateNetError. Any other number leaves both pointers
// null.
void CourseHttpHelper::handleMateReply(HttpReply* reply, qint32 command)
{
    using Signal = void (CourseHttpHelper::*)(QSharedPointer<CourseMateResponse>);
    using ErrorSignal = void (CourseHttpHelper::*)(int, QString);
    Signal replySignal = nullptr;
    ErrorSignal errorSignal = nullptr;
    switch (command) {
    case CourseMateRequest::SetMate:
        replySignal = &CourseHttpHelper::setMateReply;
        errorSignal = &CourseHttpHelper::setMateNetError;
        break;
    case CourseMateRequest::DelMate:
        replySignal = &CourseHttpHelper::delMateReply;
        errorSignal = &CourseHttpHelper::delMateNetError;
        break;
    case CourseMateRequest::QueryMate:
        replySignal = &CourseHttpHelper::queryMateReply;
        errorSignal = &CourseHttpHelper::queryMateNetError;
        break;
    }
    // Each case sets both pointers, so testing one is enough. There is no return here, because
    // answer still has to log the outcome and release the reply.
    if (!replySignal) {
        // A command without an answer signal: nobody listens, only the log tells.
        VXLOG_WARNING("mate answer for a command without signal", command);
    }
    // The lambdas capture the local pointers by reference, which holds because answer calls them
    // before it returns.
    answer<CourseMateResponse>(
        reply, kByteResp, kErrMsg, parseCourseMateResponse,
        [&](QSharedPointer<CourseMateResponse> r) {
            // Calling through a null member pointer is undefined behaviour, so an unknown command
            // has to stop here.
            if (replySignal)
                emit(this->*replySignal)(r);
        },
        [&](int code, const QString& text) {
            if (errorSignal)
                emit(this->*errorSignal)(code, text);
        });
}

// Slots of this form name only the record type, the parser and the two signals; the order of
// checks and the release stay in answer. The record type is written out because no argument of
// answer lets the compiler deduce it.
void CourseHttpHelper::slotCourseListReponse()
{
    answer<CourseListResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseCourseListResponse,
        [this](QSharedPointer<CourseListResponse> r) { emit courseListReply(r); },
        [this](int code, const QString& text) { emit courseListNetError(code, text); });
}

void CourseHttpHelper::slotJoinCourseResponse()
{
    answer<JoinCourseResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseJoinCourseResponse,
        [this](QSharedPointer<JoinCourseResponse> r) { emit joinCourseReply(r); },
        [this](int code, const QString& text) { emit joinCourseNetError(code, text); });
}

void CourseHttpHelper::slotFetchCourseInfoResponse()
{
    answer<FetchCourseInfoResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseFetchCourseInfoResponse,
        [this](QSharedPointer<FetchCourseInfoResponse> r) { emit fetchCourseInfoReply(r); },
        [this](int code, const QString& text) { emit fetchCourseInfoNetError(code, text); });
}

void CourseHttpHelper::slotFetchCoursewareMd5Response()
{
    answer<FetchCoursewareMd5Response>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseFetchCoursewareMd5Response,
        [this](QSharedPointer<FetchCoursewareMd5Response> r) { emit fetchCoursewareMd5Reply(r); },
        [this](int code, const QString& text) { emit fetchCoursewareMd5NetError(code, text); });
}

// parseCoursePagedResponse also reads the answer in slotSearchCoursePagedResponse, so a change to
// it affects history and search alike.
void CourseHttpHelper::slotGetCoursePagedMetaResponse()
{
    answer<GetCoursePagedMetaResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg,
        [](const QByteArray& body, GetCoursePagedMetaResponse* r) { return parseCoursePagedResponse(body, r); },
        [this](QSharedPointer<GetCoursePagedMetaResponse> r) { emit getCoursePagedMetaReply(r); },
        [this](int code, const QString& text) { emit getCoursePagedMetaNetError(code, text); });
}

// The parser here is parseCoursePageResponse, one letter away from the one used for the meta
// answer. It also serves the pages of a search.
void CourseHttpHelper::slotGetPageIndexCoursesResponse()
{
    answer<GetPageIndexCoursesResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg,
        [](const QByteArray& body, GetPageIndexCoursesResponse* r) { return parseCoursePageResponse(body, r); },
        [this](QSharedPointer<GetPageIndexCoursesResponse> r) { emit getPageIndexCoursesReply(r); },
        [this](int code, const QString& text) { emit getPageIndexCoursesNetError(code, text); });
}

void CourseHttpHelper::slotSearchCoursePagedResponse()
{
    answer<SearchCoursePagedResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg,
        [](const QByteArray& body, SearchCoursePagedResponse* r) { return parseCoursePagedResponse(body, r); },
        [this](QSharedPointer<SearchCoursePagedResponse> r) { emit searchCoursePagedReply(r); },
        [this](int code, const QString& text) { emit searchCoursePagedNetError(code, text); });
}

// The reply signal takes its pointer by non-const reference, so it needs a named variable to bind
// to. The lambda's by-value parameter r provides it; a temporary would not compile.
void CourseHttpHelper::slotGetPageIndexSearchResultResponse()
{
    answer<GetPageIndexSearchResultResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg,
        [](const QByteArray& body, GetPageIndexSearchResultResponse* r) { return parseCoursePageResponse(body, r); },
        [this](QSharedPointer<GetPageIndexSearchResultResponse> r) { emit getPageIndexSearchResultReply(r); },
        [this](int code, const QString& text) { emit getPageIndexSearchResultNetError(code, text); });
}

void CourseHttpHelper::slotCreateTrialResponse()
{
    answer<CreateTrialResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseCreateTrialResponse,
        [this](QSharedPointer<CreateTrialResponse> r) { emit createTrialReply(r); },
        [this](int code, const QString& text) { emit createTrialNetError(code, text); });
}

// The answer is read straight into CourseBaseResponse, so receivers get the common envelope and no
// fields special to this report.
void CourseHttpHelper::slotReportEchoResponse()
{
    answer<CourseBaseResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseCourseBaseResponse,
        [this](QSharedPointer<CourseBaseResponse> r) { emit reportEchoReply(r); },
        [this](int code, const QString& text) { emit reportEchoNetError(code, text); });
}

// Does not use answer, because the body is passed on unparsed and one signal serves both outcomes.
// The data sent is the unpacked body on success and the error text as UTF-8 on failure, with ok
// telling which. A refusal inside a body with status 200 therefore still arrives with ok true.
void CourseHttpHelper::slotGetStudensResponse()
{
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    // Despite its name, httpCode holds the curl code; the HTTP status is in status. Success needs
    // 0 in the first and 200 in the second.
    const int httpCode = reply->curlError();
    const int status = reply->httpError();
    const bool ok = httpCode == 0 && status == 200;
    QByteArray data;
    if (httpCode != 0)
        data = reply->curlErrorString().toUtf8();
    else if (status != 200)
        data = serverErrorText(status, QString()).toUtf8();
    else
        data = gunzip(reply->resp());
    // The release can come before the signal because data is a byte array of its own and the reply
    // is not read again.
    reply->deleteLater();
    // Only the log gets this form; the signal below carries data itself.
    const QByteArray responseBytes = bodyForLog(data);
    // A routine answer is no error.
    if (ok)
        VXLOG_INFO("", httpCode, status, responseBytes);
    else
        VXLOG_WARNING("", httpCode, status, responseBytes);
    emit sigRequestStudensFinished(ok, data);
}

void CourseHttpHelper::slotGetPraiseResponse()
{
    answer<GetPraiseResponse>(
        qobject_cast<HttpReply*>(sender()), kResponseBytes, kHttpMessage, parseGetPraiseResponse,
        [this](QSharedPointer<GetPraiseResponse> r) { emit getPraiseReply(r); },
        [this](int code, const QString& text) { emit getPraiseNetError(code, text); });
}

// Reads the answer with parseCourseBaseResponse, as the echo report does, so a change to that
// parser reaches both.
void CourseHttpHelper::slotGivePraiseResponse()
{
    answer<GivePraiseResponse>(
        qobject_cast<HttpReply*>(sender()), kResponseBytes, kHttpMessage,
        [](const QByteArray& body, GivePraiseResponse* r) { return parseCourseBaseResponse(body, r); },
        [this](QSharedPointer<GivePraiseResponse> r) { emit givePraiseReply(r); },
        [this](int code, const QString& text) { emit givePraiseNetError(code, text); });
}

void CourseHttpHelper::slotCreatePlayRecordIdResponse()
{
    answer<CreatePlayRecordIdResponse>(
        qobject_cast<HttpReply*>(sender()), kResponseBytes, kHttpMessage, parseCreatePlayRecordIdResponse,
        [this](QSharedPointer<CreatePlayRecordIdResponse> r) { emit signalCreatePlayRecordIdReply(r); },
        [this](int code, const QString& text) { emit signalCreatePlayRecordIdNetError(code, text); });
}

// Checks and releases the reply itself, since there is neither a record to fill nor a signal to
// emit. The body of a 200 answer is logged without being parsed, so a refusal inside it shows up
// in that information line and not as an error.
void CourseHttpHelper::slotUpdatePlayRecordTimeResponse()
{
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    // Progress updates are sent and forgotten: only the log tells how they went.
    if (reply->curlError() == 0 && reply->httpError() == 200) {
        const QByteArray responseBytes = bodyForLog(gunzip(reply->resp()));
        VXLOG_INFO("", responseBytes);
    } else {
        // The curl code is asked first, as in answer, so the text of a failed transfer wins over
        // one made from the status.
        const QString httpMessage = reply->curlError() != 0 ? reply->curlErrorString()
                                                             : serverErrorText(reply->httpError(), QString());
        VXLOG_CRITICAL("", httpMessage);
    }
    reply->deleteLater();
}

void CourseHttpHelper::slotGetRecordInfoResponse()
{
    answer<GetRecordInfoResponse>(
        qobject_cast<HttpReply*>(sender()), kByteResp, kErrMsg, parseGetRecordInfoResponse,
        [this](QSharedPointer<GetRecordInfoResponse> r) { emit signalGetRecordInfoReply(r); },
        [this](int code, const QString& text) { emit signalGetRecordInfoNetError(code, text); });
}

} // namespace VX
