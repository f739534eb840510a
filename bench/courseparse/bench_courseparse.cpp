// Decodes a course list of 10,000 courses and an organisation configuration of 10,000
// entries, beside QJsonDocument::fromJson of the same bytes. Time is the median of several
// runs; peak memory is how far the peak resident size of a child process rises above its
// resident size during one decode of bytes it built beforehand.

#include "../goal.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/http/supervisionrecords.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr int kRuns = 7;

QByteArray courseList()
{
    QByteArray body = "{\"code\":0,\"msg\":\"\",\"kind\":1,\"course_list\":[";
    for (int i = 0; i < kEntries; ++i) {
        if (i)
            body += ',';
        const QByteArray n = QByteArray::number(i);
        body += "{\"course_info\":{\"host_uid\":" + QByteArray::number(4000000000u + i) +
                ",\"host_phone\":\"1380000" + n + "\",\"course_id\":\"c-" + n + "\",\"room_id\":\"" + n +
                "\",\"invitationCode\":\"INV" + n + "\",\"course_name\":\"Course " + n +
                "\",\"course_time\":1700000000000,\"duration\":45,\"flag\":1,\"isrecord\":1,"
                "\"recordurl\":\"http://r/" + n + ".rec\",\"record_md5\":\"0123456789abcdef\",\"record_dura\":2700,"
                "\"can_give_score\":1,\"isallowgood\":1,\"class_type\":2,\"classmode\":0,\"class_member_cnt\":30,"
                "\"on_course_cnt\":12,\"stagecount\":6,\"havegroupflag\":0,\"board\":1,\"course_report_status\":0,"
                "\"course_report_url\":\"\",\"assist_uid\":0},"
                "\"mate_info\":{\"net_path\":\"/docs/" + n + ".pdf\",\"origin_url\":\"http://f/docs/file " + n +
                ".pdf\",\"trans_url\":\"http://f/t/" + n + "\",\"trans_status\":2,\"trans_zip_url\":\"http://f/z/" + n +
                ".zip\",\"trans_zip_md5\":\"fedcba9876543210\",\"md5\":\"00ff\"},"
                "\"teacher_info\":{\"photo_url\":\"http://p/" + n + ".png\",\"nick_name\":\"Teacher " + n + "\"}}";
    }
    return body + "]}";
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

    const QByteArray courses = courseList();
    int sink = 0;
    const double coursesDecode = medianMs([&] {
        VX::CourseListResponse list;
        VX::parseCourseListResponse(courses, &list);
        sink += list.course_list.size();
    });
    const double coursesPlain = medianMs([&] { sink += QJsonDocument::fromJson(courses).isObject(); });
    const long coursesDecodeKb = peakGrowthKb(courseList, [](const QByteArray& b) {
        VX::CourseListResponse list;
        VX::parseCourseListResponse(b, &list);
    });
    const long coursesPlainKb = peakGrowthKb(courseList, [](const QByteArray& b) {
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
    if (sink > 0)
        goals.atMost("course list decode / QJsonDocument (time)", coursesPlain > 0 ? coursesDecode / coursesPlain : 0, 3.0, "x");
    else
        goals.none("course list decode / QJsonDocument (time)", "nothing decoded");
    return goals.finish();
}
