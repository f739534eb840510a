/*
 * Talks to the service about the class tools of one course: it fetches their state on entry, sends
 * the operations that start or end them, and turns the JSON answers into structs and Qt signals.
 * Requests leave through post(), and each reply returns to a slot that finds it with sender(),
 * checks it with readAnswer(), emits the outcome and then releases the reply. A state fetch that
 * fails, or that holds a mistyped tool value, arms a single-shot timer that runs the fetch again;
 * a good answer or a sign-out stops it. The parsing functions need no helper object and report bad
 * input through a flag while still filling what they can.
 */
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

// These values go to ServerUrlTable::GetUrl() as they are, so they have to agree with that table's
// ids.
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
    // The range is checked before the cast because converting an out-of-range double to an
    // unsigned integer is undefined. 4294967295 passes, 4294967296 is too large, and 7.5 fails
    // because its floor is 7.
    if (!std::isfinite(d) || d < 0 || d > std::numeric_limits<quint32>::max() || std::floor(d) != d)
        return false;
    *out = static_cast<quint32>(d);
    return true;
}

// Queued connections can carry the two state structs only once their types are registered. The
// static initialiser runs a single time, however many helpers are built.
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

GadgetUserKey GadgetUserKey::fromName(const QString& memberName, bool* ok)
{
    GadgetUserKey key;
    if (ok)
        *ok = false;
    const int slash = memberName.indexOf(QLatin1Char('/'));
    // -1 means no slash and 0 means no digits before it. The largest uid, 4294967295, has ten
    // digits, so a longer prefix is refused, even one padded with zeros; this also keeps the
    // conversion below from overflowing.
    if (slash <= 0 || slash > 10)
        return key;
    const QStringRef digits = memberName.leftRef(slash);
    // Each character is checked because toULongLong() alone would also take a leading sign or
    // spaces, as in "+5/Ann".
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return key;
    }
    const qulonglong uid = digits.toULongLong();
    // Ten digits can still be too many: 9999999999 fits 64 bits but not a uid.
    if (uid > std::numeric_limits<quint32>::max())
        return key;
    key.uid = static_cast<quint32>(uid);
    // Only the first slash separates, so "12/a/b" gives uid 12 and the name "a/b", and "12/" is
    // accepted with an empty name.
    key.name = memberName.mid(slash + 1);
    if (ok)
        *ok = true;
    return key;
}

bool answerCardQuizValid(const QVector<QString>* options, const QVector<QString>& results)
{
    static const QString kLetters = QStringLiteral("ABCDEF");
    if (results.isEmpty() || results.size() > 5 || (options && options->size() != results.size()))
        return false;
    for (int i = 0; i < results.size(); ++i) {
        const QString letters = options ? options->at(i) : kLetters;
        // Options have to be an unbroken run from A: "ABC" passes, while "AC" and the single "A"
        // do not. Anything longer than kLetters fails startsWith() too.
        if (options && (letters.size() < 2 || !kLetters.startsWith(letters)))
            return false;
        const QString& result = results[i];
        if (result.isEmpty())
            return false;
        for (int k = 0; k < result.size(); ++k) {
            // The search from k + 1 finds a repeat of the same letter. With options "ABC", "CA"
            // passes because order is free, "AA" fails as a repeat and "D" fails as not offered.
            if (!letters.contains(result[k]) || result.indexOf(result[k], k + 1) >= 0)
                return false;
        }
    }
    return true;
}

bool answerCardStatusUsable(const AnswerCardGadgetStatus& status)
{
    if (!status.wellFormed)
        return false;
    // This returns before the quiz check, since a card that is not running may have no topics,
    // which answerCardQuizValid() refuses.
    if (status.cardFlag == 0)
        return true;
    if (status.cardFlag != 1 && status.cardFlag != 2)
        return false;
    return answerCardQuizValid(&status.cardOptions, status.cardResult);
}

namespace {

// Reads the tool states, remembering the first value of the wrong type.
class StateReader {
public:
    // Once false it stays false, so a caller can read every value and test this once at the end.
    bool ok = true;

    // An object member; a missing or null one reads as empty, with *present false.
    QJsonObject object(const QJsonObject& o, const char* key, bool* present)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        *present = v.isObject();
        if (v.isUndefined() || v.isNull())
            return {};
        // A mistyped member is recorded here, yet the caller still gets an empty object and
        // carries on as if the tool were absent.
        if (!v.isObject())
            refuse(key);
        return v.toObject();
    }

    // A whole number in [low, high]; `fallback` when missing.
    qint64 number(const QJsonObject& o, const char* key, qint64 low, qint64 high, qint64 fallback)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d || d < double(low) || d > double(high)) {
            refuse(key);
            return fallback;
        }
        return static_cast<qint64>(d);
    }

    qint32 int32(const QJsonObject& o, const char* key, qint32 fallback)
    {
        // The bounds make the narrowing lossless, and the fallback is already 32-bit.
        return static_cast<qint32>(number(o, key, std::numeric_limits<qint32>::min(),
                                          std::numeric_limits<qint32>::max(), fallback));
    }

    void refuse(const char* key)
    {
        if (ok)
            VXLOG_WARNING("class tool state refused, wrong value", QString::fromLatin1(key));
        ok = false;
    }
};

} // namespace

GadgetsInitialState readGadgetsInitialState(const QJsonObject& answer, bool* ok)
{
    GadgetsInitialState state;
    StateReader r;
    bool present = false;
    // A tool the answer leaves out is not running: its marker stays -1.
    const QJsonObject sifter = r.object(answer, "sifter", &present);
    // An empty object counts the same as a missing one: {} leaves diceResult at -1, while a
    // sifter_result of 3 sets it to 3.
    if (!sifter.isEmpty())
        state.diceResult = r.int32(sifter, "sifter_result", -1);
    const QJsonObject race = r.object(answer, "preempt_answer", &present);
    if (!race.isEmpty()) {
        // The field is 64-bit because it has to hold both -1 and uids up to 4294967295.
        state.raceChoice = r.number(race, "preempt_choice", -1, std::numeric_limits<quint32>::max(), 0);
        state.raceLastTime = r.int32(race, "preempt_last_time", 0);
        state.racePrepareTime = r.int32(race, "preempt_prepare_time", 0);
        state.raceRemaining = r.int32(race, "preempt_remain", -1);
        const QJsonValue uidsValue = race.value(QLatin1String("preempt_uids"));
        // A value that is not an array refuses the whole state, whereas a bad uid inside the array
        // is only logged and skipped.
        if (!uidsValue.isUndefined() && !uidsValue.isNull() && !uidsValue.isArray())
            r.refuse("preempt_uids");
        const QJsonArray uids = uidsValue.toArray();
        for (const QJsonValue& value : uids) {
            quint32 uid = 0;
            // The limit counts uids kept, not entries seen, so refused entries do not use it up.
            // Reaching it cuts the list without refusing the state.
            if (state.raceUids.size() >= kMaxRaceUids) {
                VXLOG_WARNING("race uids cut", kMaxRaceUids);
                break;
            }
            if (readUid(value, &uid))
                state.raceUids.append(uid);
            else
                VXLOG_WARNING("race uid refused", value.toVariant().toString());
        }
        // A choice_flag of -1 overrides preempt_choice: with a prepare time of 3 and a choice of
        // 0, raceChoice becomes -1. When the prepare time is -1 the flag is not read at all, so a
        // mistyped flag is not refused then.
        if (state.racePrepareTime != -1 && r.int32(race, "choice_flag", 0) == -1)
            state.raceChoice = -1;
    }
    const QJsonObject counter = r.object(answer, "counter", &present);
    if (!counter.isEmpty()) {
        state.timerLastCount = r.int32(counter, "last_counter_cnt", 0);
        state.timerRemaining = r.int32(counter, "counter_remain", -1);
    }
    // The state is returned even when refused, with fallbacks in place of bad values, so callers
    // have to look at *ok first.
    if (ok)
        *ok = r.ok;
    return state;
}

namespace {

bool isWhole(const QJsonValue& value)
{
    return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
}

// A number, or a string of digits, as the service sends times; false for anything else.
bool readTime(const QJsonValue& value, qint64* out)
{
    if (value.isUndefined() || value.isNull()) {
        *out = 0;
        return true;
    }
    if (isWhole(value)) {
        *out = static_cast<qint64>(value.toDouble());
        return true;
    }
    // Stays false for a bool, an object or a fraction, and toLongLong() clears it for text that is
    // not an integer. So 12 and "12" both give 12, while 12.5 and true give 0 and a failure.
    bool ok = false;
    *out = value.isString() ? value.toString().toLongLong(&ok) : 0;
    return ok;
}

// A missing or null list is valid and leaves *out as it was. Bad entries are appended too, with
// defaults, so positions still match the array, and the return value reports them.
bool readAnswers(const QJsonValue& value, QVector<GadgetAnswer>* out)
{
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    bool ok = true;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject entry = item.toObject();
        GadgetAnswer answer;
        const QJsonValue text = entry.value(QLatin1String("answer"));
        // An entry without "answer" is accepted with empty text, but an explicit null is not.
        ok = ok && item.isObject() && (text.isString() || text.isUndefined());
        answer.answer = text.toString();
        // readTime() stands to the left of `ok` so that it still runs after an earlier failure;
        // the other way round, && would skip it and the time would stay 0.
        ok = readTime(entry.value(QLatin1String("answer_ts")), &answer.answerTime) && ok;
        out->append(answer);
    }
    return ok;
}

bool readStrings(const QJsonValue& value, QVector<QString>* out)
{
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    bool ok = true;
    for (const QJsonValue& item : value.toArray()) {
        // An item that is not a string is appended as an empty one and fails the read, which keeps
        // options and results aligned by index.
        ok = ok && item.isString();
        out->append(item.toString());
    }
    return ok;
}

} // namespace

// Reads every field even after one has failed, with each call placed before `&& ok`. Failures end
// up in wellFormed, which the receiver has to check, for instance through
// answerCardStatusUsable().
AnswerCardGadgetStatus readAnswerCardStatus(const QJsonObject& card)
{
    AnswerCardGadgetStatus status;
    bool ok = true;
    const QJsonValue flag = card.value(QLatin1String("card_flag"));
    // A missing flag reads as 0, so an empty card object gives a well-formed status with no card
    // running. An explicit null is refused.
    ok = (flag.isUndefined() || isWhole(flag)) && ok;
    status.cardFlag = flag.toInt();
    ok = readTime(card.value(QLatin1String("card_start_ts")), &status.cardStartTime) && ok;
    ok = readTime(card.value(QLatin1String("server_now_ts")), &status.serverTimeNow) && ok;
    ok = readAnswers(card.value(QLatin1String("user_answers")), &status.userAnswers) && ok;
    ok = readStrings(card.value(QLatin1String("card_option")), &status.cardOptions) && ok;
    ok = readStrings(card.value(QLatin1String("card_result")), &status.cardResult) && ok;
    const QJsonValue mapValue = card.value(QLatin1String("user_answers_map"));
    ok = (mapValue.isUndefined() || mapValue.isNull() || mapValue.isObject()) && ok;
    const QJsonObject map = mapValue.toObject();
    // Two members can share a uid, since keys compare by uid alone: "12/Ann" and "12/Bob" are one
    // entry, and the one iterated later wins.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        bool keyOk = false;
        const GadgetUserKey key = GadgetUserKey::fromName(it.key(), &keyOk);
        // An unreadable key drops that member only: wellFormed is not affected and the member's
        // answers are not looked at.
        if (!keyOk) {
            VXLOG_WARNING("answer card member key skipped", it.key());
            continue;
        }
        QVector<GadgetAnswer> answers;
        ok = readAnswers(it.value(), &answers) && ok;
        // QMap::insert keeps the first key object: take the later name along with its answers.
        status.answersByUser.remove(key);
        status.answersByUser.insert(key, answers);
    }
    status.wellFormed = ok;
    if (!ok)
        VXLOG_WARNING("answer card status has fields of the wrong type");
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
    // `info` is meaningful only after the call returns 0, so that test comes before the identity.
    if (frame->GetLocalUserInfo(&info) != 0 || info.identity != kIdentityStudent)
        return QString();
    // The same form GadgetUserKey::fromName() parses; a slash inside the nickname survives because
    // that splits at the first one.
    return QString::number(info.uid) + QLatin1Char('/') + QString::fromStdString(info.nick_name);
}

// The caller connects its slot to the returned reply, and that slot has to call deleteLater();
// this method releases the reply only if the helper is gone by then.
HttpReply* GadgetHttpHelper::post(int urlId, const QJsonObject& body)
{
    HttpRequest request;
    request.setUrl(ServerUrlTable::GetInstance()->GetUrl(urlId));
    request.setDefaultHeaders();
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // An answer that arrives after this helper is gone is still released.
    const QPointer<GadgetHttpHelper> guard(this);
    // The context object is the reply, not this helper, because connections to the helper are cut
    // when it is destroyed. While the helper lives the lambda does nothing, leaving the release to
    // the slot.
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
    // The course and the student key are read afresh for each fetch, so a retry uses whatever
    // setCourseId() and the room say by then.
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
    // Has its own slot, since ending a tool reports destroy signals besides the general operation
    // ones.
    connect(post(UrlDestroy, body), &HttpReply::finished, this, &GadgetHttpHelper::destroyGadgetStatusReply);
}

void GadgetHttpHelper::destroyAnswerCard()
{
    destroyGadget(GadgetTypeAnswerCard);
}

// Takes the body by value because it adds the course id to it. The outcome arrives only as
// gadgetOperationOk() or gadgetOperationError(), which do not say which request they answer.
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
    // QJsonValue has no unsigned constructor, and a plain int would turn uids above 2147483647
    // negative, so the uid is widened to 64 bits.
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
    // Stays -1 in the log line below when no code could be read, as after a transport error or an
    // unparsable body.
    int code = -1;
    if (curlCode == 0 && status == 200) {
        // Only the state fetch asks for inflating; answers to operations are parsed as received.
        const QByteArray body = inflate ? gunzip(reply->resp()) : reply->resp();
        VXLOG_INFO(QStringLiteral("response=%1").arg(QString::fromUtf8(bodyForLog(body))));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            *answer = document.object();
            // *answer is already filled here, even if the code then turns out to be an error, so
            // callers go by the return value and not by its content.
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
    // sender() is set only while a signal is calling this slot; a direct call gets null and
    // returns.
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    QJsonObject answer;
    if (readAnswer(reply, "onGadgetOperationResponse failed, code: ", false, &answer))
        emit gadgetOperationOk();
    else
        emit gadgetOperationError();
    // deleteLater() and not delete, because the reply is still in the middle of emitting
    // finished().
    reply->deleteLater();
}

void GadgetHttpHelper::destroyGadgetStatusReply()
{
    HttpReply* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    QJsonObject answer;
    if (readAnswer(reply, "destroyGadgetStatusReply failed, code: ", false, &answer)) {
        // The general signal comes before the specific one on success and after it on failure,
        // which matters to a receiver connected to both.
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
    // Starts false, so a failed request and a mistyped tool state both end in the retry branch.
    bool wellFormed = false;
    GadgetsInitialState state;
    if (readAnswer(reply, "fetchAllGadgetStatusReply failed, code: ", true, &answer))
        state = readGadgetsInitialState(answer, &wellFormed);
    if (wellFormed) {
        // Stopped before the signals go out, so receivers see no retry pending; an overlapping
        // fetch that failed may have armed the timer.
        stopRetryTimer();
        emit gadgetsStatePrepared(state);
        // Sent even when the answer has no card, as an empty status with flag 0. A malformed card
        // does not cause a retry; it only arrives with wellFormed false.
        emit answercardStatusUpdated(readAnswerCardStatus(answer.value(QLatin1String("answer_card")).toObject()));
    } else {
        scheduleRetry();
    }
    reply->deleteLater();
}

void GadgetHttpHelper::scheduleRetry()
{
    // The user may have signed out while the request was under way.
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
    // Starting a running timer restarts it. The wait counts from the failure, so with the default
    // 2000 the next request leaves about two seconds after the last one failed.
    m_retryTimer->start(m_retryIntervalMs);
}

void GadgetHttpHelper::setRetryInterval(int ms)
{
    // At least 1, since a zero interval would fire on every pass of the event loop. A timer
    // already running keeps its old interval; the new one applies from the next failure.
    m_retryIntervalMs = qMax(1, ms);
}

// Cancels only the waiting retry. A request already sent goes on, and its failure can arm the
// timer again.
void GadgetHttpHelper::stopRetryTimer()
{
    if (m_retryTimer)
        m_retryTimer->stop();
}

bool GadgetHttpHelper::isRetryPending() const
{
    // False while the repeated request itself is under way, because a single-shot timer is
    // inactive once it has fired.
    return m_retryTimer && m_retryTimer->isActive();
}

} // namespace VX
