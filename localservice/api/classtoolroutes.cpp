// The class tools' state a member reads on entering a class: the service answers it
// gzip-compressed, as the client expects. Dice, race and timer read as idle; the answer card
// is kept per course: the teacher poses a quiz, students commit one topic at a time, the
// teacher ends it and removes it.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QDateTime>
#include <QJsonDocument>

#include <zlib.h>

namespace LocalService {

namespace {

std::string gzipped(const QByteArray& bytes)
{
    z_stream stream{};
    // 15 window bits + 16: a gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

constexpr int kCardStateWrong = 1001;
constexpr int kEndAnswering = 3;
constexpr int kRemoveAnswerCard = 4;
const QString kLetters = QStringLiteral("ABCDEF");

bool isTeacher(const CourseRequest& course)
{
    return course.user->uid == course.course->teacher;
}

// Letters of `allowed`, each at most once, at least one.
bool lettersOf(const QString& text, const QString& allowed)
{
    if (text.isEmpty())
        return false;
    for (int i = 0; i < text.size(); ++i) {
        if (!allowed.contains(text[i]) || text.indexOf(text[i], i + 1) >= 0)
            return false;
    }
    return true;
}

bool readTexts(const QJsonValue& value, QVector<QString>* out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return false;
        out->append(item.toString());
    }
    return true;
}

bool quizValid(const QVector<QString>& options, const QVector<QString>& results)
{
    if (options.isEmpty() || options.size() > 5 || options.size() != results.size())
        return false;
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].size() < 2 || !kLetters.startsWith(options[i]) || !lettersOf(results[i], options[i]))
            return false;
    }
    return true;
}

// The uid before the first "/" of a student key; 0 for none.
quint32 keyUid(const QString& key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    bool ok = false;
    const quint32 uid = slash > 0 ? key.leftRef(slash).toUInt(&ok) : 0;
    return ok && key.leftRef(slash).at(0).isDigit() ? uid : 0;
}

QJsonArray answerArray(const QVector<QPair<QString, qint64>>& answers)
{
    QJsonArray out;
    for (const auto& answer : answers)
        out.append(QJsonObject{{QStringLiteral("answer"), answer.first}, {QStringLiteral("answer_ts"), answer.second}});
    return out;
}

QJsonObject answerCardState(const ServiceState::AnswerCard& card, quint32 askingUid, const QString& studentKey)
{
    QJsonObject map;
    QJsonArray mine;
    for (auto it = card.answers.constBegin(); it != card.answers.constEnd(); ++it) {
        map.insert(it.key(), answerArray(it.value()));
        // Only the asker's own answers, whatever key it names.
        if (!studentKey.isEmpty() && keyUid(it.key()) == askingUid && keyUid(studentKey) == askingUid)
            mine = answerArray(it.value());
    }
    QJsonArray options;
    QJsonArray results;
    for (const QString& option : card.options)
        options.append(option);
    for (const QString& result : card.results)
        results.append(result);
    return QJsonObject{{QStringLiteral("card_flag"), card.flag},
                       {QStringLiteral("card_option"), options},
                       {QStringLiteral("card_result"), results},
                       {QStringLiteral("card_start_ts"), card.startTs},
                       {QStringLiteral("server_now_ts"), QDateTime::currentMSecsSinceEpoch()},
                       {QStringLiteral("user_answers"), mine},
                       {QStringLiteral("user_answers_map"), map}};
}

} // namespace

void registerClassToolRoutes(ApiContext& api)
{
    api.server.Post("/course/class_tool", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const QJsonObject state{
            {QStringLiteral("code"), 0},
            {QStringLiteral("msg"), QStringLiteral("ok")},
            {QStringLiteral("sifter"), QJsonObject{{QStringLiteral("sifter_result"), 0}}},
            {QStringLiteral("preempt_answer"),
             QJsonObject{{QStringLiteral("preempt_choice"), 0},
                         {QStringLiteral("preempt_last_time"), 0},
                         {QStringLiteral("preempt_prepare_time"), 0},
                         {QStringLiteral("preempt_remain"), 0},
                         {QStringLiteral("preempt_uids"), QJsonArray()}}},
            {QStringLiteral("counter"),
             QJsonObject{{QStringLiteral("last_counter_cnt"), 0}, {QStringLiteral("counter_remain"), 0}}},
            {QStringLiteral("answer_card"),
             answerCardState(api.state.answerCard(course.course->courseId), course.user->uid,
                             course.body.value(QStringLiteral("student_key")).toString())}};
        const std::string body = gzipped(QJsonDocument(state).toJson(QJsonDocument::Compact));
        if (body.empty())
            return replyCode(response, 500, QStringLiteral("state not packed"));
        api.log(QStringLiteral("class tool state read by %1 in course %2").arg(course.user->uid).arg(course.course->courseId));
        response.status = 200;
        response.set_content(body, "application/octet-stream");
    });

    api.server.Post("/course/tool/prepare_card", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("only the teacher poses a card"));
        QVector<QString> options;
        QVector<QString> results;
        QVector<QString> participants;
        if (!readTexts(course.body.value(QStringLiteral("options")), &options)
            || !readTexts(course.body.value(QStringLiteral("results")), &results)
            || !readTexts(course.body.value(QStringLiteral("participants")), &participants)
            || !quizValid(options, results))
            return replyCode(response, kInvalidParam, QStringLiteral("bad quiz"));
        for (const QString& key : participants) {
            if (!keyUid(key) || !course.course->students.contains(keyUid(key)))
                return replyCode(response, kInvalidParam, QStringLiteral("bad participant"));
        }
        const int code = api.state.changeAnswerCard(course.course->courseId, [&](ServiceState::AnswerCard& card) {
            if (card.flag != 0)
                return kCardStateWrong;
            card.flag = 1;
            card.options = options;
            card.results = results;
            card.participants = participants;
            card.startTs = QDateTime::currentMSecsSinceEpoch();
            card.answers.clear();
            for (const QString& key : participants)
                card.answers.insert(key, {});
            return 0;
        });
        api.log(QStringLiteral("answer card of %1 topics posed in course %2: code %3")
                    .arg(options.size()).arg(course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("a card runs"));
    });

    api.server.Post("/course/tool/commit_answer", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const QString key = course.body.value(QStringLiteral("student_key")).toString();
        const QString answer = course.body.value(QStringLiteral("answer")).toString();
        // A student answers for itself only.
        if (keyUid(key) != course.user->uid || !course.course->students.contains(course.user->uid))
            return replyCode(response, kPermissionDenied, QStringLiteral("not this student"));
        const int code = api.state.changeAnswerCard(course.course->courseId, [&](ServiceState::AnswerCard& card) {
            if (card.flag != 1)
                return kCardStateWrong;
            QString stored = key;
            for (auto it = card.answers.constBegin(); it != card.answers.constEnd(); ++it) {
                if (keyUid(it.key()) == course.user->uid)
                    stored = it.key();
            }
            QVector<QPair<QString, qint64>>& answers = card.answers[stored];
            if (answers.size() >= card.options.size() || !lettersOf(answer, card.options[answers.size()]))
                return kInvalidParam;
            answers.append({answer, QDateTime::currentMSecsSinceEpoch()});
            return 0;
        });
        api.log(QStringLiteral("answer %1 of %2 in course %3: code %4")
                    .arg(answer, key, course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("answer refused"));
    });

    api.server.Post("/course/class_tool/destroy", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const int type = int(wholeNumber(course.body.value(QStringLiteral("type")), 0, 100, -1));
        if (type < 0)
            return replyCode(response, kInvalidParam, QStringLiteral("bad type"));
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("only the teacher"));
        int code = 0;
        if (type == kEndAnswering || type == kRemoveAnswerCard) {
            code = api.state.changeAnswerCard(course.course->courseId, [type](ServiceState::AnswerCard& card) {
                if (type == kEndAnswering) {
                    if (card.flag != 1)
                        return kCardStateWrong;
                    card.flag = 2;
                    return 0;
                }
                if (card.flag == 0)
                    return kCardStateWrong;
                card = ServiceState::AnswerCard();
                return 0;
            });
        }
        api.log(QStringLiteral("class tool %1 ended in course %2: code %3").arg(type).arg(course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("no such tool running"));
    });
}

} // namespace LocalService
