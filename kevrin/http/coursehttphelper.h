/*
 * Offers the course service as an asynchronous client: a caller connects to the signals it needs,
 * fills a request struct and calls the method that takes it, and the result arrives later as a
 * signal. The structs are read during the call, so temporaries will do. The signals do not name
 * the request they answer. When two calls of one kind overlap, their results come in order of
 * arrival; a receiver can tell replies apart by content at best, and errors offer just a code and
 * a text.
 */
#pragma once

#include "kevrin/http/courseresponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace VX {

// A forward declaration is enough, because this header uses the class through pointers only.
class HttpReply;

struct CourseListRequest {
    qint32 kind = 0;
    // The user's phone number.
    QString account;
    qint32 version = 0;
};

struct JoinCourseRequest {
    QString invite_code;
};

struct FetchCourseInfoRequest {
    QString course_id;
};

struct CourseCommonRequest {
    QString course_id;
};

struct GetCoursePagedMetaRequest {
    // Logged but not posted: the helper puts its own paged version in the body, so setting 5 here
    // still sends 1. The same holds for the version in the page and search requests below.
    qint32 version = 0;
};

struct GetPageIndexCoursesRequest {
    quint32 index = 0;
    qint32 version = 0;
};

struct SearchCoursePagedRequest {
    QString course_name;
    qint32 version = 0;
};

struct GetPageIndexSearchResultRequest {
    QString course_name;
    quint32 index = 0;
    qint32 version = 0;
};

struct CreateTrialRequest {
    QString host_phone;
};

struct GetPraiseRequest {
    QString courseId;
};

struct GivePraiseRequest {
    // Unsigned here and widened to qint64 for the body, so ids in the upper half of the range
    // arrive unchanged.
    quint32 userId = 0;
    QString courseId;
};

struct CreatePlayRecordIdRequest {
    QString courseId;
    qint32 playProgress = 0;
};

struct UpdatePlayRecordTimeRequest {
    qint32 playRecordId = 0;
    QString courseId;
    qint32 playProgress = 0;
};

struct CourseMateRequest {
    // The values are posted as cmd and also select the answer signals, so renumbering them would
    // change what the service is asked to do.
    enum mateCmd { SetMate = 1, DelMate = 2, QueryMate = 3 };
    QString course_id;
    // Any number is sent; only the three commands above get an answer signal, so the number
    // becomes a mateCmd only once it is known to be one.
    qint32 icmd = SetMate;
    QString net_path;
    // Posted with any command, including the default 0.
    qint32 biz_type = 0;
    bool isPublic = false;
};

struct FetchCoursewareMd5Request {
    quint32 uid = 0;
    QString netPath;
};

struct EchoReportRequest {
    QString course_id;
    quint32 room_id = 0;
    quint32 teacher_id = 0;
    QString user_name;
    quint32 uid = 0;
    QString brand;
    QString model;
    qint32 net_type = 0;
    qint32 sys_type = 0;
    bool headset = false;
};

// The course endpoints of the service API. Every request answers with exactly one signal,
// except the replay-progress update: the reply signal when the service answered with a
// readable envelope (code 0 or a refusal, which receivers tell by code), the net-error
// signal when the transfer failed, the status was not 200 or the body was unreadable.
class CourseHttpHelper : public QObject {
    Q_OBJECT
public:
    // Also registers the response pointers as meta types, so queued connections to the signals can
    // be made as soon as the object exists.
    explicit CourseHttpHelper(QObject* parent = nullptr);
    // May run while requests are under way. Their answers then produce no signal, so a receiver
    // must not wait for one after the helper is gone.
    ~CourseHttpHelper() override;

    void queryCourseList(const CourseListRequest& request);
    void joinCourse(const JoinCourseRequest& request);
    void fetchCourseInfo(const FetchCourseInfoRequest& request);
    void getCoursePagedMeta(const GetCoursePagedMetaRequest& request);
    void getPageIndexCourse(const GetPageIndexCoursesRequest& request);
    void searchCoursePaged(const SearchCoursePagedRequest& request);
    void getPageIndexSearchResult(const GetPageIndexSearchResultRequest& request);
    void createTrial(const CreateTrialRequest& request);
    // Success and failure both arrive through sigRequestStudensFinished, and the receiver has to
    // parse the body itself.
    void requestStudens(const QString& courseId);
    void getPraiseRequest(const GetPraiseRequest& request);
    void givePraiseRequest(const GivePraiseRequest& request);
    void creatPlayRecordId(const CreatePlayRecordIdRequest& request);
    // A caller gets no word even of a failure, so it cannot wait for this update or base a retry
    // on it.
    void updatePlayRecordTime(const UpdatePlayRecordTimeRequest& request);
    void getRecordInfo(const CourseCommonRequest& request);
    void setMate(const CourseMateRequest& request);
    void queryMate(const CourseMateRequest& request);
    void delMate(const CourseMateRequest& request);
    void fetchCoursewareMd5(const FetchCoursewareMd5Request& request);
    void reportEcho(const EchoReportRequest& request);

signals:
    void createCourseReply(QSharedPointer<VX::CreateCourseResponse> pResp);
    void createCourseNetError(int code, QString msg);
    void queryMateReply(QSharedPointer<VX::CourseMateResponse> pResp);
    // In the net-error signals, code can be a curl code, an HTTP status or the code left by a
    // parser that could not read the body. The number alone does not tell which kind it is.
    void queryMateNetError(int code, QString msg);
    void setMateReply(QSharedPointer<VX::CourseMateResponse> pResp);
    void setMateNetError(int code, QString msg);
    void delMateReply(QSharedPointer<VX::CourseMateResponse> pResp);
    void delMateNetError(int code, QString msg);
    void courseListReply(QSharedPointer<VX::CourseListResponse> pResp);
    void courseListNetError(int code, QString msg);
    void joinCourseReply(QSharedPointer<VX::JoinCourseResponse> pResp);
    void joinCourseNetError(int code, QString msg);
    void fetchCoursewareMd5Reply(QSharedPointer<VX::FetchCoursewareMd5Response> pResp);
    void fetchCoursewareMd5NetError(int code, QString msg);
    void getCoursePagedMetaReply(QSharedPointer<VX::GetCoursePagedMetaResponse> pResp);
    void getCoursePagedMetaNetError(int code, QString msg);
    void getPageIndexCoursesReply(QSharedPointer<VX::GetPageIndexCoursesResponse> pResp);
    void getPageIndexCoursesNetError(int code, QString msg);
    void searchCoursePagedReply(QSharedPointer<VX::SearchCoursePagedResponse> pResp);
    void searchCoursePagedNetError(int code, QString msg);
    // Passed by non-const reference, so directly connected receivers that also take a reference
    // share one pointer variable. One that resets it changes what the next receiver sees; taking
    // the pointer by value avoids that.
    void getPageIndexSearchResultReply(QSharedPointer<VX::GetPageIndexSearchResultResponse>& pResp);
    void getPageIndexSearchResultNetError(int code, QString msg);
    void fetchCourseInfoReply(QSharedPointer<VX::FetchCourseInfoResponse> pResp);
    void fetchCourseInfoNetError(int code, QString msg);
    void createTrialReply(QSharedPointer<VX::CreateTrialResponse> pResp);
    void createTrialNetError(int code, QString msg);
    void reportEchoReply(QSharedPointer<VX::CourseBaseResponse> pResp);
    void reportEchoNetError(int code, QString msg);
    void getPraiseReply(QSharedPointer<VX::GetPraiseResponse> response);
    void getPraiseNetError(int code, QString message);
    void givePraiseReply(QSharedPointer<VX::GivePraiseResponse> response);
    void givePraiseNetError(int code, QString message);
    void signalCreatePlayRecordIdReply(QSharedPointer<VX::CreatePlayRecordIdResponse> response);
    void signalCreatePlayRecordIdNetError(int code, QString message);
    void signalGetRecordInfoReply(QSharedPointer<VX::GetRecordInfoResponse> pResp);
    void signalGetRecordInfoNetError(int code, QString message);
    // Look at ok before touching data: when it is false, data holds a readable error text and not
    // a member list.
    void sigRequestStudensFinished(bool ok, QByteArray data);

private slots:
    void slotMateResponse(VX::CourseMateRequest::mateCmd cmd);
    // The slots without parameters find their reply through sender(), so they work only when
    // HttpReply::finished calls them. A direct call from other code would do nothing.
    void slotCourseListReponse();
    void slotJoinCourseResponse();
    void slotFetchCourseInfoResponse();
    void slotFetchCoursewareMd5Response();
    void slotGetCoursePagedMetaResponse();
    void slotGetPageIndexCoursesResponse();
    void slotSearchCoursePagedResponse();
    void slotGetPageIndexSearchResultResponse();
    void slotCreateTrialResponse();
    void slotReportEchoResponse();
    void slotGetStudensResponse();
    void slotGetPraiseResponse();
    void slotGivePraiseResponse();
    void slotCreatePlayRecordIdResponse();
    void slotUpdatePlayRecordTimeResponse();
    void slotGetRecordInfoResponse();

private:
    // Posts the body to the URL of the id and hands the reply to the helper's answer slot.
    HttpReply* post(int urlId, const QJsonObject& body);
    // Takes the command from the request, whichever public mate method was called.
    void sendMate(const CourseMateRequest& request);
    // Gets the reply and its command as arguments because a finished signal carries no command. It
    // also releases the reply, so the caller must not use it for later work.
    void handleMateReply(HttpReply* reply, qint32 command);
};

} // namespace VX
