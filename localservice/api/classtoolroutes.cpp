// The class tools' state a member reads on entering a class: the service answers it
// gzip-compressed, as the client expects. Dice, race and timer are kept per course: the
// teacher opens and rolls the dice, starts a race that students buzz in and picks its result,
// starts the timer and closes each tool; a tool not running reads as -1. The answer card is
// kept per course too: the teacher poses a quiz, students commit one topic at a time, the
// teacher ends it and removes it.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QDateTime>
#include <QJsonDocument>

#include <zlib.h>

namespace LocalService {

namespace {

// Seven POST routes read and change two records kept per course, the tools (dice, race, timer) and
// the answer card. Each handler starts with takeCourseRequest, which fills in the caller, the
// course and the body, then checks the caller's role and the values before it touches any state.
// Changes go through changeClassTools or changeAnswerCard as a lambda that tests the current state
// first and gives 0 or an error code, which the handlers that can be refused log and reply. The
// reading route builds one JSON object from both records and packs it. The clock is not ticked
// anywhere: start times are stored and the remaining time is worked out on each read.
std::string gzipped(const QByteArray& bytes)
{
    // Zeroing the stream leaves its allocator fields null, which tells zlib to use its own malloc
    // and free.
    z_stream stream{};
    // 15 window bits + 16: a gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    // The bound depends on the settings given to deflateInit2, the gzip wrapper included, so it
    // can be asked only after that call. A buffer this large lets the single Z_FINISH call below
    // take all the input and finish, so no output loop is needed.
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    // zlib declares the input pointer non-const but deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound down to the bytes really written; without it the gzip
    // data would be followed by zero bytes.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Anything but Z_STREAM_END means an incomplete stream, so it is dropped. A finished gzip
    // stream has at least a header and trailer, which lets the caller take an empty string as
    // failure.
    return result == Z_STREAM_END ? out : std::string();
}

// Reply code for an answer card step that does not fit the card's flag: 0 no card, 1 answering, 2
// ended. Posing needs 0, committing and ending need 1, removing needs 1 or 2.
constexpr int kCardStateWrong = 1001;
constexpr int kToolStateWrong = 1002;
// These three and the two answer card numbers further down are values of the same "type" field in
// the destroy request, so all five must stay distinct.
constexpr int kTimerTool = 1;
constexpr int kRaceTool = 2;
constexpr int kDiceTool = 5;
// 59 minutes 59 seconds: 59 * 60 + 59 = 3599.
constexpr int kMaxTimerSeconds = 3599;
constexpr int kMaxRaceUids = 1000;

// Whole seconds still to run of a span that began at `startMs`, never below 0.
int remainingSecs(qint64 startMs, int spanSecs)
{
    // The span is widened to 64 bits before it is turned into milliseconds, to match the epoch
    // times around it.
    const qint64 left = startMs + qint64(spanSecs) * 1000 - QDateTime::currentMSecsSinceEpoch();
    // Rounds up, so a span reads 0 only once it is really over: 2500 ms left gives 3499 / 1000 =
    // 3, and 1 ms left still gives 1.
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

// Takes the stored tools and computes the two remaining times at the moment of the call. For both,
// -1 means the tool is off, while 0 means its time has run out but nobody has closed it yet.
QJsonObject toolsState(const ServiceState::ClassTools& tools)
{
    QJsonArray uids;
    // QJsonValue has no unsigned constructor, so a uid is widened to qint64, which holds the full
    // quint32 range without turning negative.
    for (quint32 uid : tools.raceUids)
        uids.append(qint64(uid));
    // The race's span is its preparation plus its answering time: with 3 s and 10 s it reads 13
    // right after the start, and the last 10 are the answering time.
    const int raceRemain =
        tools.raceOn ? remainingSecs(tools.raceStartMs, tools.racePrepareTime + tools.raceLastTime) : -1;
    const int timerRemain = tools.timerOn ? remainingSecs(tools.timerStartMs, tools.timerCount) : -1;
    return QJsonObject{
        {QStringLiteral("sifter"), QJsonObject{{QStringLiteral("sifter_result"), tools.dice}}},
        {QStringLiteral("preempt_answer"),
         QJsonObject{{QStringLiteral("preempt_choice"), qint64(tools.choice)},
                     {QStringLiteral("choice_flag"), tools.choiceFlag},
                     {QStringLiteral("preempt_last_time"), tools.raceLastTime},
                     {QStringLiteral("preempt_prepare_time"), tools.racePrepareTime},
                     {QStringLiteral("preempt_remain"), raceRemain},
                     {QStringLiteral("preempt_uids"), uids}}},
        {QStringLiteral("counter"),
         QJsonObject{{QStringLiteral("last_counter_cnt"), tools.lastCount},
                     {QStringLiteral("counter_remain"), timerRemain}}}};
}
constexpr int kEndAnswering = 3;
constexpr int kRemoveAnswerCard = 4;
// The letters a topic may offer, in order. quizValid accepts a prefix of this string only, so a
// topic has at most six choices.
const QString kLetters = QStringLiteral("ABCDEF");

// Reads the user and course that takeCourseRequest set, so call it only after that returned true.
// The assistant does not count: it may read the whole card but not operate the tools.
bool isTeacher(const CourseRequest& course)
{
    return course.user->uid == course.course->teacher;
}

// Letters of `allowed`, each at most once, at least one.
bool lettersOf(const QString& text, const QString& allowed)
{
    if (text.isEmpty())
        return false;
    // A repeat is found by searching the rest of the text from the next position: in "ABA" the
    // first A is met again at index 2. Order is not checked, so "CA" passes against "ABCD".
    for (int i = 0; i < text.size(); ++i) {
        if (!allowed.contains(text[i]) || text.indexOf(text[i], i + 1) >= 0)
            return false;
    }
    return true;
}

// Appends to `out` as it goes, so after a false return it may hold the items before the bad one
// and must not be used. A missing field is not an array and fails; an empty array passes.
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

// One to five topics, with one result for each option string at the same index. Options "ABCD"
// with result "AC" pass; options "ACD" fail as they skip B, and result "E" fails as it is not
// offered.
bool quizValid(const QVector<QString>& options, const QVector<QString>& results)
{
    if (options.isEmpty() || options.size() > 5 || options.size() != results.size())
        return false;
    for (int i = 0; i < options.size(); ++i) {
        // The length test also keeps out the empty string, which startsWith would accept.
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
    // A slash at index 0 or none at all leaves `ok` false, so "/x" and "1001" both give 0, while
    // "1001/x" gives 1001.
    const quint32 uid = slash > 0 ? key.leftRef(slash).toUInt(&ok) : 0;
    // The digit test refuses a leading sign or blank that toUInt would let through, as in "+7/x".
    // `ok` is tested first because it guarantees that there is a first character to look at.
    return ok && key.leftRef(slash).at(0).isDigit() ? uid : 0;
}

QJsonArray answerArray(const QVector<QPair<QString, qint64>>& answers)
{
    QJsonArray out;
    for (const auto& answer : answers)
        out.append(QJsonObject{{QStringLiteral("answer"), answer.first}, {QStringLiteral("answer_ts"), answer.second}});
    return out;
}

// What a member may read of the card: the teacher and the assistant everything; a student only
// its own answers, and the right letters only once the card has ended (while it runs, each
// topic's letters read "?", or "??" where more than one is right, so the choice window still
// knows its topics).
QJsonObject answerCardState(const ServiceState::AnswerCard& card, quint32 askingUid, const QString& studentKey,
                            bool host)
{
    QJsonObject map;
    QJsonArray mine;
    for (auto it = card.answers.constBegin(); it != card.answers.constEnd(); ++it) {
        // Ownership is decided by the uid part of the key alone, so whatever follows the slash
        // plays no part in who may see the answers.
        const bool own = keyUid(it.key()) == askingUid;
        if (host || own)
            map.insert(it.key(), answerArray(it.value()));
        // Only the asker's own answers, whatever key it names.
        if (!studentKey.isEmpty() && own && keyUid(studentKey) == askingUid)
            mine = answerArray(it.value());
    }
    QJsonArray options;
    QJsonArray results;
    for (const QString& option : card.options)
        options.append(option);
    // Flag 2 is set by the destroy route when the teacher ends answering; until then only the
    // teacher and the assistant get the letters.
    const bool showResults = host || card.flag == 2;
    for (const QString& result : card.results)
        results.append(showResults ? result : QString(result.size() > 1 ? 2 : 1, QLatin1Char('?')));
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
        // The tools' object is the base of the reply; the code, the message and the answer card
        // are added beside its own entries.
        QJsonObject state = toolsState(api.state.classTools(course.course->courseId));
        state.insert(QStringLiteral("code"), 0);
        state.insert(QStringLiteral("msg"), QStringLiteral("ok"));
        state.insert(QStringLiteral("answer_card"),
                     answerCardState(api.state.answerCard(course.course->courseId), course.user->uid,
                                     course.body.value(QStringLiteral("student_key")).toString(),
                                     course.user->uid == course.course->teacher
                                         || course.user->uid == course.course->assistant));
        // The compressed bytes are the body itself and no Content-Encoding is set here, so the
        // reader has to unpack them.
        const std::string body = gzipped(QJsonDocument(state).toJson(QJsonDocument::Compact));
        if (body.empty())
            return replyCode(response, 500, QStringLiteral("工具状态打包失败"));
        api.log(QStringLiteral("class tool state read by %1 in course %2").arg(course.user->uid).arg(course.course->courseId));
        response.status = 200;
        response.set_content(body, "application/octet-stream");
    });

    api.server.Post("/course/tool/prepare_card", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以发布答题卡"));
        QVector<QString> options;
        QVector<QString> results;
        QVector<QString> participants;
        if (!readTexts(course.body.value(QStringLiteral("options")), &options)
            || !readTexts(course.body.value(QStringLiteral("results")), &results)
            || !readTexts(course.body.value(QStringLiteral("participants")), &participants)
            || !quizValid(options, results))
            return replyCode(response, kInvalidParam, QStringLiteral("答题卡内容有误"));
        // Each participant key must yield a uid, and that uid must be a student of this course. An
        // empty list passes.
        for (const QString& key : participants) {
            if (!keyUid(key) || !course.course->students.contains(keyUid(key)))
                return replyCode(response, kInvalidParam, QStringLiteral("参与者有误"));
        }
        // The whole request is checked before this point, so the lambda has only the card's flag
        // left to test. A refusal returns before the first assignment and leaves the running or
        // ended card as it was; the teacher has to remove that one before posing another.
        const int code = api.state.changeAnswerCard(course.course->courseId, [&](ServiceState::AnswerCard& card) {
            if (card.flag != 0)
                return kCardStateWrong;
            card.flag = 1;
            card.options = options;
            card.results = results;
            card.participants = participants;
            card.startTs = QDateTime::currentMSecsSinceEpoch();
            card.answers.clear();
            // Gives each participant an empty list at once, so the teacher's map also shows those
            // who have not answered yet.
            for (const QString& key : participants)
                card.answers.insert(key, {});
            return 0;
        });
        api.log(QStringLiteral("answer card of %1 topics posed in course %2: code %3")
                    .arg(options.size()).arg(course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("已有答题卡在进行中"));
    });

    api.server.Post("/course/tool/commit_answer", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const QString key = course.body.value(QStringLiteral("student_key")).toString();
        const QString answer = course.body.value(QStringLiteral("answer")).toString();
        // A student answers for itself only.
        if (keyUid(key) != course.user->uid || !course.course->students.contains(course.user->uid))
            return replyCode(response, kPermissionDenied, QStringLiteral("只能提交自己的答案"));
        const int code = api.state.changeAnswerCard(course.course->courseId, [&](ServiceState::AnswerCard& card) {
            if (card.flag != 1)
                return kCardStateWrong;
            // Looks for a list the student already has under any key with its uid. If the card was
            // posed with "1001/a" and the answer comes as "1001/b", it is stored under "1001/a",
            // so one student's answers are not split over two lists.
            QString stored = key;
            for (auto it = card.answers.constBegin(); it != card.answers.constEnd(); ++it) {
                if (keyUid(it.key()) == course.user->uid)
                    stored = it.key();
            }
            // The subscript creates an empty list when the student has none, so a student of the
            // course who was not named as a participant can answer too.
            QVector<QPair<QString, qint64>>& answers = card.answers[stored];
            // The number of answers so far is the index of the topic being answered: after two
            // answers this one is checked against options[2]. The size test must come first, as it
            // keeps that index in range once all topics are answered. Topics are thus answered
            // strictly in order and a given answer is not replaced.
            if (answers.size() >= card.options.size() || !lettersOf(answer, card.options[answers.size()]))
                return kInvalidParam;
            answers.append({answer, QDateTime::currentMSecsSinceEpoch()});
            return 0;
        });
        api.log(QStringLiteral("answer %1 of %2 in course %3: code %4")
                    .arg(answer, key, course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("答案未被接受"));
    });

    api.server.Post("/course/tool/sifter_result", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        // The fallback -1 lies outside 0 to 6, so the test below can tell a refused value from a
        // real one. 0 is accepted and reads as an open dice, since closing it stores -1.
        const int number = int(wholeNumber(course.body.value(QStringLiteral("number")), 0, 6, -1));
        if (number < 0)
            return replyCode(response, kInvalidParam, QStringLiteral("点数有误"));
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以操作"));
        api.state.changeClassTools(course.course->courseId, [number](ServiceState::ClassTools& tools) {
            tools.dice = number;
            return 0;
        });
        api.log(QStringLiteral("dice %1 in course %2").arg(number).arg(course.course->courseId));
        replyCode(response, 0, QStringLiteral("ok"));
    });

    api.server.Post("/course/tool/preemptive_answer", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        // Role 0 starts a race and is for the teacher; role 1 buzzes in and is for the course's
        // students.
        const int role = int(wholeNumber(course.body.value(QStringLiteral("role")), 0, 1, -1));
        if (role < 0)
            return replyCode(response, kInvalidParam, QStringLiteral("角色有误"));
        const quint32 uid = course.user->uid;
        if (role == 0 ? !isTeacher(course) : !course.course->students.contains(uid))
            return replyCode(response, kPermissionDenied, role == 0 ? QStringLiteral("只有老师可以开始抢答")
                                                                    : QStringLiteral("只有学生可以抢答"));
        const int code = api.state.changeClassTools(course.course->courseId, [role, uid](ServiceState::ClassTools& tools) {
            // Starting is allowed in any state: a race already running begins anew, and its buzzes
            // and result are dropped so that none carries over. The preparation and answering
            // times are left as they are.
            if (role == 0) {
                tools.raceOn = true;
                tools.raceStartMs = QDateTime::currentMSecsSinceEpoch();
                tools.choiceFlag = 0;
                tools.choice = 0;
                tools.raceUids.clear();
                return 0;
            }
            // A non-zero choice flag means the result has been picked, which closes the race to
            // further buzzes although raceOn is still true.
            if (!tools.raceOn || tools.choiceFlag != 0)
                return kToolStateWrong;
            // A second buzz by the same student is answered with 0 but not added again, so the
            // list keeps the order of first buzzes.
            if (!tools.raceUids.contains(uid) && tools.raceUids.size() < kMaxRaceUids)
                tools.raceUids.append(uid);
            return 0;
        });
        api.log(QStringLiteral("race %1 by %2 in course %3: code %4")
                    .arg(role == 0 ? QStringLiteral("started") : QStringLiteral("buzzed"))
                    .arg(uid).arg(course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("没有正在进行的抢答"));
    });

    api.server.Post("/course/tool/preemptive_choice", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        // 1 names a winner and -1 says there is none. 0 is what the tools hold while no result is
        // picked, so it serves as the fallback and is refused as input.
        const int flag = int(wholeNumber(course.body.value(QStringLiteral("choice_flag")), -1, 1, 0));
        // Held as a double because the range goes up to the largest quint32 and -1 must still fit
        // as the mark for a bad value. The field is needed even without a winner: with flag -1 it
        // has to be 0, and leaving it out is refused.
        const double winner = wholeNumber(course.body.value(QStringLiteral("uid")), 0, 4294967295.0, -1);
        if (flag == 0 || winner < 0 || (flag == -1 && winner != 0))
            return replyCode(response, kInvalidParam, QStringLiteral("选择有误"));
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以操作"));
        const quint32 uid = quint32(winner);
        const int code = api.state.changeClassTools(course.course->courseId, [flag, uid](ServiceState::ClassTools& tools) {
            // A winner must have buzzed; nobody only when nobody did.
            if (!tools.raceOn || tools.choiceFlag != 0 || (flag == 1 && !tools.raceUids.contains(uid)))
                return kToolStateWrong;
            // From here on both a second result and further buzzes are refused, until the teacher
            // starts a new race or closes this one.
            tools.choiceFlag = flag;
            tools.choice = uid;
            return 0;
        });
        api.log(QStringLiteral("race result %1 (flag %2) in course %3: code %4")
                    .arg(uid).arg(flag).arg(course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("结果未被接受"));
    });

    api.server.Post("/course/tool/start_counter", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const int seconds =
            int(wholeNumber(course.body.value(QStringLiteral("counter_cnt")), 1, kMaxTimerSeconds, -1));
        if (seconds < 0)
            return replyCode(response, kInvalidParam, QStringLiteral("计时秒数有误"));
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以操作"));
        api.state.changeClassTools(course.course->courseId, [seconds](ServiceState::ClassTools& tools) {
            // Replaces a timer that is already running, which then counts from the new start.
            tools.timerOn = true;
            tools.timerStartMs = QDateTime::currentMSecsSinceEpoch();
            tools.timerCount = seconds;
            // Kept apart from the running state: closing the timer clears timerOn only, so the
            // last chosen length can still be read afterwards.
            tools.lastCount = seconds;
            return 0;
        });
        api.log(QStringLiteral("timer of %1 s started in course %2").arg(seconds).arg(course.course->courseId));
        replyCode(response, 0, QStringLiteral("ok"));
    });

    api.server.Post("/course/class_tool/destroy", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        // Accepts any whole number from 0 to 100. One that matches none of the five known types
        // changes nothing and is answered with code 0.
        const int type = int(wholeNumber(course.body.value(QStringLiteral("type")), 0, 100, -1));
        if (type < 0)
            return replyCode(response, kInvalidParam, QStringLiteral("工具类型有误"));
        if (!isTeacher(course))
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以操作"));
        int code = 0;
        if (type == kTimerTool || type == kRaceTool || type == kDiceTool) {
            // Closing a tool that is not open is no error: the same values are written again and
            // the code stays 0, unlike the answer card's steps below.
            api.state.changeClassTools(course.course->courseId, [type](ServiceState::ClassTools& tools) {
                if (type == kTimerTool)
                    tools.timerOn = false;
                else if (type == kDiceTool)
                    tools.dice = -1;
                else {
                    // Clears the buzzes and the result together with the flag, since toolsState
                    // reports them whether or not a race is on.
                    tools.raceOn = false;
                    tools.choiceFlag = 0;
                    tools.choice = 0;
                    tools.raceUids.clear();
                }
                return 0;
            });
        } else if (type == kEndAnswering || type == kRemoveAnswerCard) {
            code = api.state.changeAnswerCard(course.course->courseId, [type](ServiceState::AnswerCard& card) {
                if (type == kEndAnswering) {
                    if (card.flag != 1)
                        return kCardStateWrong;
                    // Only the flag changes, so the answers stay readable, and students now get
                    // the right letters as well.
                    card.flag = 2;
                    return 0;
                }
                if (card.flag == 0)
                    return kCardStateWrong;
                // Removing works on a card that is still being answered as well as on an ended
                // one. Assigning a fresh card drops topics, participants and answers in one step.
                card = ServiceState::AnswerCard();
                return 0;
            });
        }
        api.log(QStringLiteral("class tool %1 ended in course %2: code %3").arg(type).arg(course.course->courseId).arg(code));
        replyCode(response, code, code == 0 ? QStringLiteral("ok") : QStringLiteral("该工具未在运行"));
    });
}

} // namespace LocalService
