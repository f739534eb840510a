#include "kevrin/room/gadgethttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/httputil.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <limits>

namespace VX {

namespace {

enum GadgetUrlId {
    UrlDestroy = 28,
    UrlClassTool = 29,
    UrlSifterResult = 30,
    UrlPreemptiveAnswer = 31,
    UrlPreemptiveChoice = 32,
    UrlStartCounter = 33,
};

constexpr unsigned int kIdentityStudent = 6;

// A whole number within 0 .. 2^32-1; false for anything else.
bool readUid(const QJsonValue& value, quint32* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > std::numeric_limits<quint32>::max() || std::floor(d) != d)
        return false;
    *out = static_cast<quint32>(d);
    return true;
}

qint64 readInt64(const QJsonValue& value)
{
    return value.toVariant().toLongLong();
}

GadgetAnswer readAnswerEntry(const QJsonValue& value)
{
    const QJsonObject entry = value.toObject();
    GadgetAnswer answer;
    answer.answer = entry.value(QLatin1String("answer")).toString();
    answer.answerTime = readInt64(entry.value(QLatin1String("answer_ts")));
    return answer;
}

void registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<AnswerCardGadgetStatus>();
        qRegisterMetaType<GadgetsInitialState>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

GadgetUserKey GadgetUserKey::fromName(const QString& memberName)
{
    GadgetUserKey key;
    const QStringList parts = memberName.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return key;
    bool ok = false;
    const qulonglong uid = parts[0].toULongLong(&ok);
    if (!ok || uid > std::numeric_limits<quint32>::max())
        return key;
    key.uid = static_cast<quint32>(uid);
    key.name = parts[1];
    return key;
}

GadgetsInitialState readGadgetsInitialState(const QJsonObject& answer)
{
    GadgetsInitialState state;
    const QJsonObject sifter = answer.value(QLatin1String("sifter")).toObject();
    if (!sifter.isEmpty())
        state.diceResult = sifter.value(QLatin1String("sifter_result")).toInt();
    const QJsonObject race = answer.value(QLatin1String("preempt_answer")).toObject();
    if (!race.isEmpty()) {
        state.raceChoice = race.value(QLatin1String("preempt_choice")).toInt();
        state.raceLastTime = race.value(QLatin1String("preempt_last_time")).toInt();
        state.racePrepareTime = race.value(QLatin1String("preempt_prepare_time")).toInt();
        state.raceRemaining = race.value(QLatin1String("preempt_remain")).toInt();
        const QJsonArray uids = race.value(QLatin1String("preempt_uids")).toArray();
        for (const QJsonValue& value : uids) {
            quint32 uid = 0;
            if (readUid(value, &uid))
                state.raceUids.append(uid);
            else
                VXLOG_WARNING("race uid refused", value.toVariant().toString());
        }
        if (state.racePrepareTime != -1 && race.value(QLatin1String("choice_flag")).toInt() == -1)
            state.raceChoice = -1;
    }
    const QJsonObject counter = answer.value(QLatin1String("counter")).toObject();
    if (!counter.isEmpty()) {
        state.timerLastCount = counter.value(QLatin1String("last_counter_cnt")).toInt();
        state.timerRemaining = counter.value(QLatin1String("counter_remain")).toInt();
    }
    return state;
}

AnswerCardGadgetStatus readAnswerCardStatus(const QJsonObject& card)
{
    AnswerCardGadgetStatus status;
    status.cardFlag = card.value(QLatin1String("card_flag")).toInt();
    status.cardStartTime = readInt64(card.value(QLatin1String("card_start_ts")));
    status.serverTimeNow = readInt64(card.value(QLatin1String("server_now_ts")));
    for (const QJsonValue& value : card.value(QLatin1String("user_answers")).toArray())
        status.userAnswers.append(readAnswerEntry(value));
    for (const QJsonValue& value : card.value(QLatin1String("card_option")).toArray())
        status.cardOptions.append(value.toString());
    for (const QJsonValue& value : card.value(QLatin1String("card_result")).toArray())
        status.cardResult.append(value.toString());
    const QJsonObject map = card.value(QLatin1String("user_answers_map")).toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QVector<GadgetAnswer> answers;
        for (const QJsonValue& value : it.value().toArray())
            answers.append(readAnswerEntry(value));
        const GadgetUserKey key = GadgetUserKey::fromName(it.key());
        // QMap::insert keeps the first key object: take the later name along with its answers.
        status.answersByUser.remove(key);
        status.answersByUser.insert(key, answers);
    }
    return status;
}

GadgetHttpHelper::GadgetHttpHelper(const QString& courseId, QObject* parent) : QObject(parent), m_courseId(courseId)
{
    registerTypes();
}

GadgetHttpHelper::~GadgetHttpHelper() = default;

QString GadgetHttpHelper::studentKey()
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    if (!frame)
        return QString();
    OrvixSdk::UserInfo info;
    if (frame->GetLocalUserInfo(&info) != 0 || info.identity != kIdentityStudent)
        return QString();
    return QString::number(info.uid) + QLatin1Char('/') + QString::fromStdString(info.nick_name);
}

HttpReply* GadgetHttpHelper::post(int urlId, const QJsonObject& body)
{
    HttpRequest request;
    request.setUrl(ServerUrlTable::GetInstance()->GetUrl(urlId));
    request.setDefaultHeaders();
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // An answer that arrives after this helper is gone is still released.
    const QPointer<GadgetHttpHelper> guard(this);
    connect(reply, &HttpReply::finished, reply, [reply, guard] {
        if (!guard)
            reply->deleteLater();
    });
    return reply;
}

void GadgetHttpHelper::fetchAllGadgetStatus()
{
    VXLOG_TRACE_FUNC();
    if (!UserConfig::GetInstance()) {
        // Signed out: nobody wants the state any more.
        VXLOG_INFO("nobody signed in, class tool state not asked");
        stopRetryTimer();
        return;
    }
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), m_courseId);
    body.insert(QStringLiteral("student_key"), studentKey());
    connect(post(UrlClassTool, body), &HttpReply::finished, this, &GadgetHttpHelper::fetchAllGadgetStatusReply);
}

void GadgetHttpHelper::destroyGadget(GadgetType type)
{
    VXLOG_INFO(QStringLiteral("type=%1").arg(type));
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), m_courseId);
    body.insert(QStringLiteral("type"), type);
    connect(post(UrlDestroy, body), &HttpReply::finished, this, &GadgetHttpHelper::destroyGadgetStatusReply);
}

void GadgetHttpHelper::destroyAnswerCard()
{
    destroyGadget(GadgetTypeAnswerCard);
}

void GadgetHttpHelper::sendOperation(int urlId, QJsonObject body)
{
    body.insert(QStringLiteral("course_id"), m_courseId);
    connect(post(urlId, body), &HttpReply::finished, this, &GadgetHttpHelper::onGadgetOperationResponse);
}

void GadgetHttpHelper::sendDiceGadgetPlayRequest(const DiceGadgetPlayRequest& request)
{
    VXLOG_INFO(QStringLiteral("request.number=%1").arg(request.number));
    sendOperation(UrlSifterResult, QJsonObject{{QStringLiteral("number"), request.number}});
}

void GadgetHttpHelper::sendRaceGadgetStartRequest(const RaceGadgetStartRequest& request)
{
    VXLOG_INFO(QStringLiteral("request.student=%1").arg(request.student));
    sendOperation(UrlPreemptiveAnswer, QJsonObject{{QStringLiteral("role"), request.student}});
}

void GadgetHttpHelper::sendRaceGadgetFinishRequest(const RaceGadgetFinishRequest& request)
{
    VXLOG_INFO(QStringLiteral("request.flag=%1").arg(request.flag) + QLatin1Char(',')
               + QStringLiteral("request.userId=%1").arg(request.userId));
    sendOperation(UrlPreemptiveChoice, QJsonObject{{QStringLiteral("uid"), static_cast<qint64>(request.userId)},
                                                   {QStringLiteral("choice_flag"), request.flag}});
}

void GadgetHttpHelper::sendTimerGadgetStartRequest(const TimerGadgetStartRequest& request)
{
    VXLOG_INFO(QStringLiteral("request.time=%1").arg(request.time));
    sendOperation(UrlStartCounter, QJsonObject{{QStringLiteral("counter_cnt"), request.time}});
}

bool GadgetHttpHelper::readAnswer(HttpReply* reply, const char* failureText, bool inflate, QJsonObject* answer)
{
    const int curlCode = reply->curlError();
    const int status = reply->httpError();
    int code = -1;
    if (curlCode == 0 && status == 200) {
        const QByteArray body = inflate ? gunzip(reply->resp()) : reply->resp();
        VXLOG_INFO(QStringLiteral("response=%1").arg(QString::fromUtf8(bodyForLog(body))));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            *answer = document.object();
            const QJsonValue codeValue = answer->value(QLatin1String("code"));
            // Only a whole number counts as a code.
            code = codeValue.isDouble() && codeValue.toDouble() == std::floor(codeValue.toDouble())
                       ? codeValue.toInt(-1)
                       : -1;
            if (code == 0)
                return true;
        }
    }
    qWarning().noquote() << failureText << curlCode << " msg: " << reply->curlErrorString() << " status: " << status
                         << " code: " << code;
    return false;
}

void GadgetHttpHelper::onGadgetOperationResponse()
{
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    QJsonObject answer;
    if (readAnswer(reply, "onGadgetOperationResponse failed, code: ", false, &answer))
        emit gadgetOperationOk();
    else
        emit gadgetOperationError();
    reply->deleteLater();
}

void GadgetHttpHelper::destroyGadgetStatusReply()
{
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    QJsonObject answer;
    if (readAnswer(reply, "destroyGadgetStatusReply failed, code: ", false, &answer)) {
        emit gadgetOperationOk();
        emit destroyGadgetSucceed();
    } else {
        emit destroyGadgetFailed();
        emit gadgetOperationError();
    }
    reply->deleteLater();
}

void GadgetHttpHelper::fetchAllGadgetStatusReply()
{
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    QJsonObject answer;
    if (readAnswer(reply, "fetchAllGadgetStatusReply failed, code: ", true, &answer)) {
        stopRetryTimer();
        emit gadgetsStatePrepared(readGadgetsInitialState(answer));
        emit answercardStatusUpdated(readAnswerCardStatus(answer.value(QLatin1String("answer_card")).toObject()));
    } else {
        scheduleRetry();
    }
    reply->deleteLater();
}

void GadgetHttpHelper::scheduleRetry()
{
    if (!UserConfig::GetInstance()) {
        stopRetryTimer();
        return;
    }
    if (!m_retryTimer) {
        // One timer for the helper's life; each failure starts it again, so retries never
        // pile up behind a slow answer.
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &QTimer::timeout, this, &GadgetHttpHelper::fetchAllGadgetStatus);
    }
    m_retryTimer->start(m_retryIntervalMs);
}

void GadgetHttpHelper::setRetryInterval(int ms)
{
    m_retryIntervalMs = qMax(1, ms);
}

void GadgetHttpHelper::stopRetryTimer()
{
    if (m_retryTimer)
        m_retryTimer->stop();
}

bool GadgetHttpHelper::isRetryPending() const
{
    return m_retryTimer && m_retryTimer->isActive();
}

} // namespace VX
