// Decodes a course list of 10,000 courses and an organisation configuration of 10,000
// entries, beside QJsonDocument::fromJson of the same bytes. Time is the median of several
// runs; peak memory is how far the peak resident size of a child process rises above its
// resident size during one decode of bytes it built beforehand.
//
// Each timed run decodes a list of its own (every value of every course depends on the run),
// and every field of every course our decode gave is then compared with the value
// QJsonDocument read from the same bytes; a difference gives no figure and names the course
// and the field.

#include "../goal.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/http/supervisionrecords.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr int kRuns = 7;

// The list of a run: every value of every course depends on the course and the run.
QByteArray courseList(int run)
{
    QByteArray body = "{\"code\":0,\"msg\":\"run " + QByteArray::number(run) + "\",\"kind\":" +
                      QByteArray::number(1 + run % 3) + ",\"course_list\":[";
    for (int i = 0; i < kEntries; ++i) {
        if (i)
            body += ',';
        const int k = i + run * 7;
        const QByteArray n = QByteArray::number(i + run * kEntries);
        const auto v = [k](int modulo, int add = 0) { return QByteArray::number(add + k % modulo); };
        body += "{\"course_info\":{\"host_uid\":" + QByteArray::number(4000000000u + uint(k)) +
                ",\"host_phone\":\"1380000" + n + "\",\"course_id\":\"c-" + n + "\",\"room_id\":\"" + n +
                "\",\"invitationCode\":\"INV" + n + "\",\"course_name\":\"Course " + n +
                "\",\"course_time\":" + QByteArray::number(1700000000000LL + qint64(k) * 60000) +
                ",\"duration\":" + v(90, 10) + ",\"flag\":" + v(3) + ",\"isrecord\":" + v(2) +
                ",\"recordurl\":\"http://r/" + n + ".rec\",\"record_md5\":\"0123456789ab" + v(9973) +
                "\",\"record_dura\":" + v(5000, 60) + ",\"can_give_score\":" + v(2) + ",\"isallowgood\":" + v(2) +
                ",\"class_type\":" + v(4) + ",\"classmode\":" + v(2) + ",\"class_member_cnt\":" + v(200, 1) +
                ",\"on_course_cnt\":" + v(50) + ",\"stagecount\":" + v(13) + ",\"havegroupflag\":" + v(2) +
                ",\"board\":" + v(2) + ",\"course_report_status\":" + v(3) + ",\"course_report_url\":\"http://rep/" +
                n + "\",\"assist_uid\":" + v(100000) + "},"
                "\"mate_info\":{\"net_path\":\"/docs/" + n + ".pdf\",\"origin_url\":\"http://f/docs/file " + n +
                ".pdf\",\"trans_url\":\"http://f/t/" + n + "\",\"trans_status\":" + v(4) +
                ",\"trans_zip_url\":\"http://f/z/" + n + ".zip\",\"trans_zip_md5\":\"fedcba98" + v(7919) +
                "\",\"md5\":\"00ff" + v(997) + "\"},"
                "\"teacher_info\":{\"photo_url\":\"http://p/" + n + ".png\",\"nick_name\":\"Teacher " + n + "\"}}";
    }
    return body + "]}";
}

QByteArray firstCourseList() { return courseList(0); }

// A number as the JSON has it, in a string or not.
qint64 jsonNumber(const QJsonValue& value)
{
    return value.isString() ? value.toString().toLongLong() : qint64(value.toDouble());
}

// A file URL as the client keeps it: every byte of its path after the host that is not a
// letter, digit, "-._~" or "/" written as %XX (a course's file names may hold blanks).
QString pathEncoded(const QString& url)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    const int path = scheme < 0 ? -1 : url.indexOf(QLatin1Char('/'), scheme + 3);
    if (path < 0)
        return url;
    QString out = url.left(path);
    for (const char byte : url.mid(path).toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/')
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// Empty when every field of every course in `list` holds what `document` (QJsonDocument's
// reading of the same bytes) holds; else the first difference.
std::string compareCourses(const VX::CourseListResponse& list, const QJsonDocument& document)
{
    const QJsonObject top = document.object();
    const QJsonArray courses = top.value(QLatin1String("course_list")).toArray();
    if (list.code != jsonNumber(top.value(QLatin1String("code"))) || list.msg != top.value(QLatin1String("msg")).toString()
        || list.kind != jsonNumber(top.value(QLatin1String("kind"))))
        return "the list's code, msg or kind";
    if (list.course_list.size() != courses.size())
        return std::to_string(list.course_list.size()) + " courses decoded of " + std::to_string(courses.size());
    for (int i = 0; i < courses.size(); ++i) {
        const VX::CourseInfo& c = list.course_list.at(i);
        const QJsonObject json = courses.at(i).toObject();
        const QJsonObject info = json.value(QLatin1String("course_info")).toObject();
        const QJsonObject mate = json.value(QLatin1String("mate_info")).toObject();
        const QJsonObject teacher = json.value(QLatin1String("teacher_info")).toObject();
        const auto text = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
        const auto number = [](const QJsonObject& o, const char* key) { return jsonNumber(o.value(QLatin1String(key))); };
        const std::vector<std::pair<const char*, bool>> fields = {
            {"host_uid", c.host_uid == number(info, "host_uid")},
            {"host_phone", c.host_phone == text(info, "host_phone")},
            {"course_id", c.course_id == text(info, "course_id")},
            {"room_id", c.room_id == number(info, "room_id")},
            {"invitationCode", c.invitationCode == text(info, "invitationCode")},
            {"course_name", c.course_name == text(info, "course_name")},
            {"course_time", c.course_time == number(info, "course_time")},
            {"duration", c.duration == number(info, "duration")},
            {"flag", c.flag == number(info, "flag")},
            {"isrecord", c.isrecord == number(info, "isrecord")},
            {"recordurl", c.recordurl == text(info, "recordurl")},
            {"record_md5", c.record_md5 == text(info, "record_md5")},
            {"record_dura", c.record_dura == number(info, "record_dura")},
            {"can_give_score", c.can_give_score == number(info, "can_give_score")},
            {"isallowgood", c.praiseEnabled == (number(info, "isallowgood") != 0)},
            {"class_type", c.class_type == number(info, "class_type")},
            {"classmode", c.classmode == number(info, "classmode")},
            {"class_member_cnt", c.class_member_cnt == number(info, "class_member_cnt")},
            {"on_course_cnt", c.on_course_cnt == number(info, "on_course_cnt")},
            {"stagecount", c.stagecount == number(info, "stagecount")},
            {"havegroupflag", c.havegroupflag == number(info, "havegroupflag")},
            {"board", c.board == number(info, "board")},
            {"course_report_status", c.course_report_status == number(info, "course_report_status")},
            {"course_report_url", c.course_report_url == text(info, "course_report_url")},
            {"assist_uid", c.assist_uid == number(info, "assist_uid")},
            {"mate_info.net_path", c.mate_info.net_path == text(mate, "net_path")},
            {"mate_info.origin_url", c.mate_info.origin_url == pathEncoded(text(mate, "origin_url"))},
            {"mate_info.trans_url", c.mate_info.trans_url == pathEncoded(text(mate, "trans_url"))},
            {"mate_info.trans_status", c.mate_info.trans_status == number(mate, "trans_status")},
            {"mate_info.trans_zip_url", c.mate_info.trans_zip_url == text(mate, "trans_zip_url")},
            {"mate_info.trans_zip_md5", c.mate_info.trans_zip_md5 == text(mate, "trans_zip_md5")},
            {"mate_info.md5", c.mate_info.md5 == text(mate, "md5")},
            {"teacher_info.photo_url", c.teacher_info.photo_url == text(teacher, "photo_url")},
            {"teacher_info.nick_name", c.teacher_info.nick_name == text(teacher, "nick_name")},
        };
        for (const auto& field : fields) {
            if (!field.second)
                return "course " + std::to_string(i) + " (" + text(info, "course_id").toStdString() + "), field "
                    + field.first;
        }
    }
    return std::string();
}

QByteArray orgConf()
{
    // A third of the entries each: subjects, grades, departments.
    QByteArray subjects, grades, depts;
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 3 == 0)
            subjects += (subjects.isEmpty() ? "" : ",") + QByteArray("{\"subject_id\":") + n +
                        ",\"subject_name\":\"Subject " + n + "\"}";
        else if (i % 3 == 1)
            grades += (grades.isEmpty() ? "" : ",") + QByteArray("{\"grade_id\":") + n + ",\"grade_name\":\"Grade " +
                      n + "\"}";
        else
            depts += (depts.isEmpty() ? "" : ",") + QByteArray("{\"dept_id\":") + n + ",\"parent_id\":" +
                     QByteArray::number(i / 2) + ",\"dept_name\":\"Department " + n + "\"}";
    }
    return "{\"code\":0,\"msg\":\"ok\",\"subject_list\":[" + subjects + "],\"grade_list\":[" + grades +
           "],\"dept_list\":[" + depts + "]}";
}

double medianMs(const std::function<void()>& work)
{
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The same for work that times itself (nanoseconds), leaving its checks out.
double medianTimedMs(const std::function<qint64()>& work)
{
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(work() / 1e6);
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// A "VmRSS:" or "VmHWM:" figure of this process, in KiB.
long statusKb(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Sets the peak resident size back to the current one.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Peak resident growth, in KiB, of one run of work in a child process.
long peakGrowthKb(const std::function<QByteArray()>& make, const std::function<void(const QByteArray&)>& work)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const QByteArray bytes = make();
        // What building the bytes left behind goes back first, so the decode cannot reuse it.
        malloc_trim(0);
        long growth = -1;
        if (resetPeak()) {
            const long before = statusKb("VmRSS:");
            work(bytes);
            growth = statusKb("VmHWM:") - before;
        }
        const ssize_t written = write(pipeFds[1], &growth, sizeof(growth));
        _exit(written == sizeof(growth) ? 0 : 1);
    }
    close(pipeFds[1]);
    long growth = -1;
    if (child > 0) {
        if (read(pipeFds[0], &growth, sizeof(growth)) != sizeof(growth))
            growth = -1;
        waitpid(child, nullptr, 0);
    }
    close(pipeFds[0]);
    return growth;
}

void report(const char* name, const QByteArray& bytes, double decodeMs, double plainMs, long decodeKb, long plainKb)
{
    std::printf("%s: %d entries, %.1f MiB of JSON\n", name, kEntries, bytes.size() / 1048576.0);
    std::printf("  decode            %8.2f ms  peak +%ld KiB\n", decodeMs, decodeKb);
    std::printf("  QJsonDocument     %8.2f ms  peak +%ld KiB\n", plainMs, plainKb);
    std::printf("  ratio decode/plain %.2f (time)\n", plainMs > 0 ? decodeMs / plainMs : 0.0);
}

} // namespace

int main()
{
    VX::setLogMinLevel(VX::LOG_LEVEL_CRITICAL);
    // Error texts come from the locale table, as in the client.
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));

    // A list of its own for each timed run, both sides given the same ones.
    std::vector<QByteArray> lists;
    for (int run = 0; run < kRuns; ++run)
        lists.push_back(courseList(run + 1));
    const QByteArray& courses = lists.front();
    int sink = 0;
    int run = 0;
    std::string difference;
    const double coursesDecode = medianTimedMs([&] {
        const QByteArray& bytes = lists.at(size_t(run++ % kRuns));
        VX::CourseListResponse list;
        QElapsedTimer timer;
        timer.start();
        VX::parseCourseListResponse(bytes, &list);
        const qint64 spent = timer.nsecsElapsed();
        sink += list.course_list.size();
        // Not timed: every field against QJsonDocument's reading of the same bytes.
        const std::string wrong = compareCourses(list, QJsonDocument::fromJson(bytes));
        if (difference.empty() && !wrong.empty())
            difference = "run " + std::to_string(run) + ": " + wrong;
        return spent;
    });
    run = 0;
    const double coursesPlain = medianTimedMs([&] {
        const QByteArray& bytes = lists.at(size_t(run++ % kRuns));
        QElapsedTimer timer;
        timer.start();
        sink += QJsonDocument::fromJson(bytes).isObject();
        return timer.nsecsElapsed();
    });
    const long coursesDecodeKb = peakGrowthKb(firstCourseList, [](const QByteArray& b) {
        VX::CourseListResponse list;
        VX::parseCourseListResponse(b, &list);
    });
    const long coursesPlainKb = peakGrowthKb(firstCourseList, [](const QByteArray& b) {
        const QJsonDocument document = QJsonDocument::fromJson(b);
        Q_UNUSED(document);
    });
    report("course list", courses, coursesDecode, coursesPlain, coursesDecodeKb, coursesPlainKb);

    const QByteArray conf = orgConf();
    auto decodeConf = [](const QByteArray& b) {
        VX::GetOrgConfReponse resp;
        VX::FieldTable<VX::GetOrgConfReponse> table;
        VX::GetOrgConfReponse::fieldConverters(table);
        VX::parseFields(b, table, &resp);
        return resp.subjectInfos.size() + resp.gradeInfos.size() + resp.deptInfos.size();
    };
    const double confDecode = medianMs([&] { sink += decodeConf(conf); });
    const double confPlain = medianMs([&] { sink += QJsonDocument::fromJson(conf).isObject(); });
    const long confDecodeKb = peakGrowthKb(orgConf, [&](const QByteArray& b) { decodeConf(b); });
    const long confPlainKb = peakGrowthKb(orgConf, [](const QByteArray& b) {
        const QJsonDocument document = QJsonDocument::fromJson(b);
        Q_UNUSED(document);
    });
    report("organisation configuration", conf, confDecode, confPlain, confDecodeKb, confPlainKb);
    BenchGoal::Verdicts goals("bench_courseparse");
    if (!difference.empty())
        goals.none("course list decode / QJsonDocument (time)", "our decode differs from QJsonDocument's, " + difference);
    else if (sink > 0)
        goals.atMost("course list decode / QJsonDocument (time)", coursesPlain > 0 ? coursesDecode / coursesPlain : 0, 3.0, "x");
    else
        goals.none("course list decode / QJsonDocument (time)", "nothing decoded");
    return goals.finish();
}
