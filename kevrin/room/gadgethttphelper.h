#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

class QTimer;

namespace VX {

class HttpReply;

// Kind of class tool, sent as "type"; 4 is the answer card.
using GadgetType = int;
constexpr GadgetType GadgetTypeAnswerCard = 4;

struct DiceGadgetPlayRequest {
    qint32 number = 0;
};

struct RaceGadgetStartRequest {
    qint32 student = 0;
};

struct RaceGadgetFinishRequest {
    qint32 flag = 0;
    quint32 userId = 0;
};

struct TimerGadgetStartRequest {
    qint32 time = 0;
};

// One answer of the answer card.
struct GadgetAnswer {
    qint64 answerTime = 0;
    QString answer;
};

// A member of the answers map, named "uid/name"; ordered and matched by uid alone.
struct GadgetUserKey {
    quint32 uid = 0;
    QString name;

    // "uid/name": a decimal uid of 0 .. 2^32-1 before the first "/", any name after it.
    // Anything else gives uid 0, an empty name and *ok false.
    static GadgetUserKey fromName(const QString& memberName, bool* ok = nullptr);
    bool operator<(const GadgetUserKey& other) const { return uid < other.uid; }
};

struct AnswerCardGadgetStatus {
    qint32 cardFlag = 0;
    QVector<GadgetAnswer> userAnswers;
    QVector<QString> cardOptions;
    QVector<QString> cardResult;
    qint64 cardStartTime = 0;
    qint64 serverTimeNow = 0;
    QMap<GadgetUserKey, QVector<GadgetAnswer>> answersByUser;
    // False when the reply held a field of the wrong type.
    bool wellFormed = true;
};

// A quiz as the card carries it: 1 to 5 topics, options "AB" .. "ABCDEF", each result
// made of its topic's letters, none twice. Checks the results alone when options is null.
bool answerCardQuizValid(const QVector<QString>* options, const QVector<QString>& results);
// A status the card may act on: well formed, and with a valid quiz unless no card runs.
bool answerCardStatusUsable(const AnswerCardGadgetStatus& status);

// The tools' state at entry. -1 in diceResult, raceRemaining or timerRemaining marks a tool
// that is not running, and so does a missing object or key; other missing values are 0.
struct GadgetsInitialState {
    qint32 diceResult = -1;
    // -1 nobody buzzed, 0 no winner yet, else the winner's uid.
    qint64 raceChoice = 0;
    qint32 raceLastTime = 0;
    qint32 racePrepareTime = 0;
    qint32 raceRemaining = -1;
    qint32 timerLastCount = 0;
    qint32 timerRemaining = -1;
    QVector<quint32> raceUids;
};

// The most buzzed uids a restored state keeps.
constexpr int kMaxRaceUids = 1000;

// Reads of a state answer, exposed for the helper's tests and the benchmark. A tool state
// with a value of the wrong type sets *ok false (the state is then not to be used).
GadgetsInitialState readGadgetsInitialState(const QJsonObject& answer, bool* ok = nullptr);
AnswerCardGadgetStatus readAnswerCardStatus(const QJsonObject& answerCard);

// The class-tool endpoints of the service API, for one course.
class GadgetHttpHelper : public QObject {
    Q_OBJECT
public:
    explicit GadgetHttpHelper(const QString& courseId, QObject* parent = nullptr);
    ~GadgetHttpHelper() override;

    QString courseId() const { return m_courseId; }
    void setCourseId(const QString& courseId) { m_courseId = courseId; }

    // Reads every tool's state; a failed read is asked again after the retry interval,
    // until one succeeds, nobody is signed in any more, or this helper goes.
    void fetchAllGadgetStatus();
    void destroyGadget(GadgetType type);
    void destroyAnswerCard();
    void sendDiceGadgetPlayRequest(const DiceGadgetPlayRequest& request);
    void sendRaceGadgetStartRequest(const RaceGadgetStartRequest& request);
    void sendRaceGadgetFinishRequest(const RaceGadgetFinishRequest& request);
    void sendTimerGadgetStartRequest(const TimerGadgetStartRequest& request);

    // The local member's "uid/name" when the room says it is a student; else empty.
    static QString studentKey();

    void setRetryInterval(int ms);
    int retryInterval() const { return m_retryIntervalMs; }
    void stopRetryTimer();
    bool isRetryPending() const;

signals:
    void answercardStatusUpdated(VX::AnswerCardGadgetStatus status);
    void destroyGadgetSucceed();
    void destroyGadgetFailed();
    void gadgetOperationOk();
    void gadgetOperationError();
    void gadgetsStatePrepared(VX::GadgetsInitialState state);

private slots:
    void onGadgetOperationResponse();
    void fetchAllGadgetStatusReply();
    void destroyGadgetStatusReply();

private:
    HttpReply* post(int urlId, const QJsonObject& body);
    void sendOperation(int urlId, QJsonObject body);
    // True for a 200 answer whose object has code 0; the object is handed out.
    bool readAnswer(HttpReply* reply, const char* failureText, bool inflate, QJsonObject* answer);
    void scheduleRetry();

    QString m_courseId;
    QPointer<QTimer> m_retryTimer;
    int m_retryIntervalMs = 2000;
};

} // namespace VX

Q_DECLARE_METATYPE(VX::AnswerCardGadgetStatus)
Q_DECLARE_METATYPE(VX::GadgetsInitialState)
