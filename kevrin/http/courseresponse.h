#pragma once

#include "kevrin/http/courseinfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

// The answer envelope of the course API.
struct CourseBaseResponse {
    qint32 code = -1;
    QString msg;
    // serverErrorText(code, msg), set after parsing.
    QString errorText;
};

struct CourseCommonResponse : CourseBaseResponse {
    QString course_id;
};

struct CourseListResponse : CourseBaseResponse {
    qint32 kind = 0;
    QVector<CourseInfo> course_list;
};

struct JoinCourseResponse : CourseCommonResponse {
    CourseInfo info;
};

struct FetchCourseInfoResponse : CourseCommonResponse {
    CourseInfo info;
};

struct GetRecordInfoResponse : CourseCommonResponse {
    CourseInfo info;
};

struct CreateTrialResponse : CourseBaseResponse {
    qint32 try_interval = 0;
    CourseInfo info;
};

// Meta answer of the course history and the course search: counts and the first page.
struct CoursePagedResponse : CourseBaseResponse {
    quint64 total = 0;
    quint32 pages = 0;
    quint32 page_size = 0;
    QVector<CourseInfo> course_list;
};

struct GetCoursePagedMetaResponse : CoursePagedResponse {};
struct SearchCoursePagedResponse : CoursePagedResponse {};

// One page by index, with the offset it answers.
struct CoursePageResponse : CoursePagedResponse {
    quint32 offset = 0;
};

struct GetPageIndexCoursesResponse : CoursePageResponse {};
struct GetPageIndexSearchResultResponse : CoursePageResponse {};

struct GetPraiseResponse : CourseBaseResponse {
    struct PraiseData {
        quint32 uid = 0;
        quint32 praise = 0;
    };
    // Praises the class allows.
    qint32 total = 0;
    // Sum of the entries' praise, capped at the int range.
    qint32 praiseSum = 0;
    QList<PraiseData> praises;
};

struct GivePraiseResponse : CourseBaseResponse {};

struct CreatePlayRecordIdResponse : CourseBaseResponse {
    quint32 play_record_id = 0;
};

struct CourseMateResponse : CourseCommonResponse {
    MateInfo mate_info;
};

struct FetchCoursewareMd5Response : CourseCommonResponse {
    QString md5;
    QString zip_md5;
};

struct CreateCourseResponse : CourseBaseResponse {
    qint64 room_id = 0;
};

struct CourseUserResponse : CourseCommonResponse {
    QString create_phone;
    QVector<QString> phone_nos;
};

// Parses of the answer bodies. Each returns true when the body is a JSON object with a
// readable "code"; otherwise the record keeps what could be read and false comes back.
// errorText is set in every case.
bool parseCourseBaseResponse(const QByteArray& body, CourseBaseResponse* out);
bool parseCourseCommonResponse(const QByteArray& body, CourseCommonResponse* out);
bool parseCourseListResponse(const QByteArray& body, CourseListResponse* out);
bool parseJoinCourseResponse(const QByteArray& body, JoinCourseResponse* out);
bool parseFetchCourseInfoResponse(const QByteArray& body, FetchCourseInfoResponse* out);
bool parseGetRecordInfoResponse(const QByteArray& body, GetRecordInfoResponse* out);
bool parseCreateTrialResponse(const QByteArray& body, CreateTrialResponse* out);
bool parseCoursePagedResponse(const QByteArray& body, CoursePagedResponse* out);
bool parseCoursePageResponse(const QByteArray& body, CoursePageResponse* out);
bool parseGetPraiseResponse(const QByteArray& body, GetPraiseResponse* out);
bool parseCreatePlayRecordIdResponse(const QByteArray& body, CreatePlayRecordIdResponse* out);
bool parseCourseMateResponse(const QByteArray& body, CourseMateResponse* out);
bool parseFetchCoursewareMd5Response(const QByteArray& body, FetchCoursewareMd5Response* out);

} // namespace VX

Q_DECLARE_METATYPE(QSharedPointer<VX::CourseBaseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::CreateCourseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::CourseMateResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::CourseListResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::JoinCourseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FetchCoursewareMd5Response>)
Q_DECLARE_METATYPE(QSharedPointer<VX::GetCoursePagedMetaResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::GetPageIndexCoursesResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::SearchCoursePagedResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::GetPageIndexSearchResultResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FetchCourseInfoResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::CreateTrialResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::GetPraiseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::GivePraiseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::CreatePlayRecordIdResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::GetRecordInfoResponse>)
