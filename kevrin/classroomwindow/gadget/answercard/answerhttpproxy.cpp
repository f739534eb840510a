/*
 * Sends the answer card's prepare, commit and end requests as JSON and turns each reply into a
 * signal carrying the result code. A request goes out through post() with this object as receiver;
 * processReply or processNetError then picks the signal by the request's routing. The course id
 * lives only in the fetcher, and each request reads it when it is sent. Status fetches run either
 * at once or through a one-second timer that m_pending gates.
 */
#include "kevrin/classroomwindow/gadget/answercard/answerhttpproxy.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>

#include <cmath>
#include <map>

namespace VX {

namespace {

// The three kUrl values are keys into ServerUrlTable, looked up by post().
constexpr int kUrlCommitAnswer = 26;
constexpr int kUrlPrepareCard = 27;
constexpr int kUrlDestroy = 28;
constexpr int kEndAnswering = 3;
constexpr int kPollMs = 1000;
constexpr unsigned int kIdentityStudent = 6;

// The routing by which processReply and processNetError recognise a prepare request; it has to
// equal what the request reports as its routing.
const QString& routingPrepare()
{
    static const QString key = QStringLiteral("prepare_card");
    return key;
}

const QString& routingCommit()
{
    static const QString key = QStringLiteral("commit_answer");
    return key;
}

const QString& routingDestroy()
{
    static const QString key = QStringLiteral("destroy");
    return key;
}

QJsonArray toArray(const QVector<QString>& texts)
{
    QJsonArray out;
    for (const QString& text : texts)
        out.append(text);
    return out;
}

// The reply's whole-number "code"; -1 for anything else.
int replyCode(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return -1;
    const QJsonValue code = document.object().value(QLatin1String("code"));
    // Checked before the conversion, so a missing code, a string such as "0" and a fraction such
    // as 4.5 all give -1. Receivers cannot tell these from a -1 the service sent itself.
    if (!code.isDouble() || std::floor(code.toDouble()) != code.toDouble())
        return -1;
    return code.toInt(-1);
}

void post(int urlId, const QByteArray& body, HttpHelperBase* receiver)
{
    GlobalNetworkManager::postJsonRequest(ServerUrlTable::GetInstance()->GetUrl(urlId), body, receiver);
}

} // namespace

AnswerHttpProxy::AnswerHttpProxy(const QString& courseId, QObject* parent)
    : HttpHelperBase(parent), m_fetcher(new GadgetHttpHelper(courseId, this))
{
    connect(m_fetcher, &GadgetHttpHelper::answercardStatusUpdated, this, &AnswerHttpProxy::answercardStatusUpdated);
    connect(m_fetcher, &GadgetHttpHelper::destroyGadgetSucceed, this, &AnswerHttpProxy::destroyGadgetSucceed);
    connect(m_fetcher, &GadgetHttpHelper::destroyGadgetFailed, this, &AnswerHttpProxy::destroyGadgetFailed);
}

AnswerHttpProxy::~AnswerHttpProxy() = default;

void AnswerHttpProxy::setCourseId(const QString& courseId)
{
    m_fetcher->setCourseId(courseId);
}

QString AnswerHttpProxy::courseId() const
{
    return m_fetcher->courseId();
}

QByteArray AnswerHttpProxy::prepareBody(const PrepareCardRequest& request)
{
    // QJsonObject keeps its keys sorted, so the order of this list does not affect the bytes sent.
    const QJsonObject body{{QStringLiteral("options"), toArray(request.options)},
                           {QStringLiteral("course_id"), request.course_id},
                           {QStringLiteral("participants"), toArray(request.participants)},
                           {QStringLiteral("results"), toArray(request.results)}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray AnswerHttpProxy::commitBody(const CommitAnswerRequest& request)
{
    const QJsonObject body{{QStringLiteral("course_id"), request.course_id},
                           {QStringLiteral("answer"), request.answer},
                           {QStringLiteral("student_key"), request.student_key}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// For course "c1" this gives {"course_id":"c1","type":3}.
QByteArray AnswerHttpProxy::endBody(const QString& courseId)
{
    const QJsonObject body{{QStringLiteral("course_id"), courseId}, {QStringLiteral("type"), kEndAnswering}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Fills in course_id and participants on the caller's request; options and results must be set
// beforehand.
void AnswerHttpProxy::prepareCard(PrepareCardRequest& request)
{
    request.course_id = m_fetcher->courseId();
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    std::map<uint32_t, OrvixSdk::UserInfo> members;
    if (!frame || frame->GetUserMap(&members) != 0) {
        // Without the members there is nobody to pose the quiz to; the window must hear of it.
        VXLOG_WARNING("answer card not prepared: the room's members are unknown");
        // Emitted before prepareCard returns, and nothing is posted in this case.
        emit prepareCardNetError();
        return;
    }
    // A request object that is used again must not carry over the members of the previous attempt.
    request.participants.clear();
    for (const auto& member : members) {
        // Students only, in ascending id order, as "id/nickname": member 7 called Ann becomes
        // "7/Ann".
        if (member.second.identity == kIdentityStudent)
            request.participants.append(QString::number(member.first) + QLatin1Char('/')
                                        + QString::fromStdString(member.second.nick_name));
    }
    post(kUrlPrepareCard, prepareBody(request), this);
}

void AnswerHttpProxy::commitAnswer(CommitAnswerRequest& request)
{
    request.course_id = m_fetcher->courseId();
    request.student_key = GadgetHttpHelper::studentKey();
    post(kUrlCommitAnswer, commitBody(request), this);
}

// Ends the answering but goes to the destroy address; the type in the body says which is meant.
// The reply comes back under the destroy routing as endAnswerResp.
void AnswerHttpProxy::endAnswer()
{
    post(kUrlDestroy, endBody(m_fetcher->courseId()), this);
}

void AnswerHttpProxy::destroyCard()
{
    m_fetcher->destroyAnswerCard();
}

void AnswerHttpProxy::requestStatus(bool immediately)
{
    // This path leaves m_pending alone, so a fetch already queued still follows at the next tick.
    if (immediately) {
        m_fetcher->fetchAllGadgetStatus();
        return;
    }
    // Only a flag, not a counter: three calls between two ticks lead to one fetch.
    m_pending = true;
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(kPollMs);
        connect(m_pollTimer, &QTimer::timeout, this, &AnswerHttpProxy::onTimeout);
    }
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void AnswerHttpProxy::stopPolling()
{
    // A queued request stays queued while the timer is stopped and is fetched on the first tick
    // after requestStatus(false) starts it again.
    if (m_pollTimer)
        m_pollTimer->stop();
}

void AnswerHttpProxy::onTimeout()
{
    // The timer keeps running between requests; an idle tick ends here without any traffic.
    if (!m_pending)
        return;
    m_pending = false;
    m_fetcher->fetchAllGadgetStatus();
}

// Passes the code on without judging it. A reply with any other routing is logged and dropped.
void AnswerHttpProxy::processReply(HttpReply* reply)
{
    VXLOG_TRACE_FUNC();
    const QString routing = reply->request().routing();
    VXLOG_INFO(QStringLiteral("reply->request().routing()=%1").arg(routing));
    const int code = replyCode(reply->resp());
    if (routing == routingPrepare())
        emit prepareCardResp(code);
    else if (routing == routingCommit())
        emit commitAnswerResp(code);
    else if (routing == routingDestroy())
        emit endAnswerResp(code);
}

void AnswerHttpProxy::processNetError(HttpReply* reply)
{
    VXLOG_TRACE_FUNC();
    const QString routing = reply->request().routing();
    VXLOG_INFO(QStringLiteral("routing=%1").arg(routing));
    if (routing == routingPrepare()) {
        VXLOG_INFO("prepareCardNetError");
        emit prepareCardNetError();
    } else if (routing == routingCommit()) {
        VXLOG_INFO("commitAnswerNetError");
        // From here on any routing that is neither prepare nor commit counts as a failed end,
        // whereas processReply ignores unknown ones.
        emit commitAnswerNetError();
    } else {
        VXLOG_INFO("endAnswerNetError");
        emit endAnswerNetError();
    }
}

} // namespace VX
