/*
 * Sends the score requests as JSON posts and turns each recognised reply into one signal. A
 * request method builds its body and passes it to send with this object as receiver; the outcome
 * comes back through processReply or processNetError. No record is kept of what was asked, so both
 * recover the endpoint from the routing text of the reply's request. Code 0 emits the endpoint's
 * success signal, while other codes and transfer errors meet in emitFailure and look the same to
 * the receiver.
 */
#include "kevrin/http/scorehttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/requestconstants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace VX {

namespace {

// Numbers passed to ServerUrlTable, separate from the Endpoint values used for replies: gift info
// is sent with 48 but comes back as endpoint 0.
enum ScoreUrlId {
    UrlUserGiftInfo = 48,
    UrlDistributeScoreCard = 49,
    UrlDistributeScoreTips = 50,
    UrlGiftList = 51,
    UrlUserScoreInfo = 52,
    UrlSetTargetReward = 53,
    UrlPkOverGiveScore = 54,
};

QJsonArray uidArray(const QList<quint32>& uids)
{
    QJsonArray array;
    // QJsonValue has no constructor for quint32, so the cast picks the qint64 one. Going through
    // int instead would send 4294967295 as -1.
    for (quint32 uid : uids)
        array.append(static_cast<qint64>(uid));
    return array;
}

void send(int urlId, const QJsonObject& body, HttpHelperBase* receiver)
{
    GlobalNetworkManager::postJsonRequest(ServerUrlTable::GetInstance()->GetUrl(urlId),
                                          QJsonDocument(body).toJson(QJsonDocument::Compact), receiver);
}

// Result part and the record's own table, as two independent parses.
template <typename R>
void parseReply(const QByteArray& body, R* record)
{
    // The base table has to be run as well, because R's own table does not list code and msg. With
    // parseRecord alone, code would stay at -1 and a good reply would count as a failure.
    FieldTable<ScoreCommonResponse> common;
    ScoreCommonResponse::fieldConverters(common);
    parseFields(body, common, static_cast<ScoreCommonResponse*>(record));
    // A failed field is only logged. Success depends on code alone, so a reply with code 0 and one
    // bad field still emits the success signal.
    if (!parseRecord(body, record))
        VXLOG_WARNING("score reply read only in part", record->code);
}

} // namespace

ScoreHttpHelper::ScoreHttpHelper(QObject* parent) : HttpHelperBase(parent)
{
    // The lambda runs once per process, when the first helper is constructed; later helpers find
    // the static already set.
    static const bool registered = [] {
        qRegisterMetaType<GetUserGiftInfoResponse>();
        qRegisterMetaType<GetAvailableGiftListResponse>();
        qRegisterMetaType<GetUserScoreInfoResponse>();
        qRegisterMetaType<SetTargetRewardResp>();
        return true;
    }();
    Q_UNUSED(registered);
}

ScoreHttpHelper::~ScoreHttpHelper() = default;

void ScoreHttpHelper::getUserGiftInfo(const QString& courseId)
{
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), courseId);
    send(UrlUserGiftInfo, body, this);
}

void ScoreHttpHelper::distributeScoreCard(const QString& courseId, quint32 teacherUid, const QList<quint32>& studentUids)
{
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), courseId);
    body.insert(QStringLiteral("teacher_uid"), static_cast<qint64>(teacherUid));
    body.insert(QStringLiteral("student_uids"), uidArray(studentUids));
    send(UrlDistributeScoreCard, body, this);
}

void ScoreHttpHelper::distributeScoreTips(const QString& courseId, const QList<quint32>& studentUids)
{
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), courseId);
    // The key is stu_uids here, while the card and contest requests send their lists as
    // student_uids.
    body.insert(QStringLiteral("stu_uids"), uidArray(studentUids));
    send(UrlDistributeScoreTips, body, this);
}

void ScoreHttpHelper::getGiftList(quint32 uid)
{
    QJsonObject body;
    body.insert(QStringLiteral("uid"), static_cast<qint64>(uid));
    send(UrlGiftList, body, this);
}

void ScoreHttpHelper::getUserScoreInfo(quint32 uid)
{
    QJsonObject body;
    body.insert(QStringLiteral("uid"), static_cast<qint64>(uid));
    send(UrlUserScoreInfo, body, this);
}

void ScoreHttpHelper::setTargetReward(qint64 targetItemId, const QString& courseId, quint32 uid)
{
    QJsonObject body;
    body.insert(QStringLiteral("uid"), static_cast<qint64>(uid));
    body.insert(QStringLiteral("target_item_id"), targetItemId);
    body.insert(QStringLiteral("course_id"), courseId);
    send(UrlSetTargetReward, body, this);
}

void ScoreHttpHelper::pkOverGiveScore(const QString& courseId, const QList<quint32>& studentUids)
{
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), courseId);
    // Unsigned like every other uid list: an id of 2^31 or more stays positive.
    body.insert(QStringLiteral("student_uids"), uidArray(studentUids));
    send(UrlPkOverGiveScore, body, this);
}

ScoreHttpHelper::Endpoint ScoreHttpHelper::endpointFor(const QString& routing)
{
    // Last path segments of the score endpoints, in endpoint order.
    const QString* const routes[] = {
        &RoutingKey::GetClassMemberScoreGiftInfo, &RoutingKey::TeacherCommitCourseScoreReward,
        &RoutingKey::SendChooseScoreGiftTips,     &RoutingKey::GetAvailableGiftList,
        &RoutingKey::GetUserScoreInfo,            &RoutingKey::UserSetTargetReward,
        &RoutingKey::PkOverGiveScore,
    };
    // The index becomes the Endpoint value, so the array and the enum must keep the same order:
    // available_gift_list is found at index 3, which is EndpointGiftList. An entry inserted in
    // only one of them would send replies to the wrong signals.
    for (int i = 0; i < int(sizeof(routes) / sizeof(routes[0])); ++i) {
        if (routing == *routes[i])
            return static_cast<Endpoint>(i);
    }
    return EndpointNone;
}

void ScoreHttpHelper::processReply(HttpReply* reply)
{
    const QString routing = reply->request().routing();
    const Endpoint endpoint = endpointFor(routing);
    // Without an endpoint there is no signal to choose, so the reply is logged and dropped and the
    // requester hears nothing.
    if (endpoint == EndpointNone) {
        VXLOG_WARNING("score reply for an unknown route", routing);
        return;
    }
    const QByteArray body = reply->resp();
    switch (endpoint) {
    case EndpointUserGiftInfo: {
        GetUserGiftInfoResponse record;
        parseReply(body, &record);
        // code starts at -1, so a body that never sets it takes the failure branch without a check
        // of its own. The other record cases rely on the same default.
        if (record.code == 0)
            emit getUserGiftInfoResp(record);
        else
            emitFailure(endpoint);
        break;
    }
    case EndpointGiftList: {
        GetAvailableGiftListResponse record;
        parseReply(body, &record);
        if (record.code == 0)
            emit getGiftListResp(record);
        else
            emitFailure(endpoint);
        break;
    }
    case EndpointUserScoreInfo: {
        GetUserScoreInfoResponse record;
        parseReply(body, &record);
        if (record.code == 0)
            emit getUserScoreInfoResp(record);
        else
            emitFailure(endpoint);
        break;
    }
    case EndpointSetTargetReward: {
        SetTargetRewardResp record;
        parseReply(body, &record);
        if (record.code == 0)
            emit setTargetRewardResp(record);
        else
            emitFailure(endpoint);
        break;
    }
    case EndpointDistributeScoreCard:
    case EndpointDistributeScoreTips:
    case EndpointPkOverGiveScore: {
        // For these three requests only code and msg are read, so the base table is enough and
        // their success signals carry no argument.
        ScoreCommonResponse record;
        FieldTable<ScoreCommonResponse> table;
        ScoreCommonResponse::fieldConverters(table);
        parseFields(body, table, &record);
        if (record.code != 0) {
            emitFailure(endpoint);
        } else if (endpoint == EndpointDistributeScoreCard) {
            emit distributeScoreCardResp();
        } else if (endpoint == EndpointDistributeScoreTips) {
            emit distributeScoreTipsResp();
        } else {
            emit pkOverGiveScoreSucceed();
        }
        break;
    }
    // Already handled by the early return; listed so that the switch names every enumerator.
    case EndpointNone:
        break;
    }
}

void ScoreHttpHelper::processNetError(HttpReply* reply)
{
    const QString routing = reply->request().routing();
    const Endpoint endpoint = endpointFor(routing);
    if (endpoint == EndpointNone) {
        VXLOG_WARNING("score failure for an unknown route", routing);
        return;
    }
    // Both codes go to the log only. The failure signal has no argument, so receivers learn that
    // the request failed but not why.
    const int curlCode = reply->curlError();
    const int status = reply->httpError();
    VXLOG_WARNING("score request failed", routing, curlCode, status);
    emitFailure(endpoint);
}

// Common end for non-zero codes and transfer errors. The switch has no default label, which lets a
// compiler that checks enum switches warn when a new endpoint is not handled here.
void ScoreHttpHelper::emitFailure(Endpoint endpoint)
{
    switch (endpoint) {
    case EndpointUserGiftInfo:
        emit getUserGiftInfoNetError();
        break;
    case EndpointDistributeScoreCard:
        emit distributeScoreCardNetError();
        break;
    case EndpointDistributeScoreTips:
        emit distributeScoreTipsNetError();
        break;
    case EndpointGiftList:
        emit getGiftListNetError();
        break;
    case EndpointUserScoreInfo:
        emit getUserScoreInfoNetError();
        break;
    case EndpointSetTargetReward:
        emit setTargetRewardNetError();
        break;
    case EndpointPkOverGiveScore:
        emit pkOverGiveScoreNetError();
        break;
    case EndpointNone:
        break;
    }
}

} // namespace VX
