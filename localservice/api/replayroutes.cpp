// Replays of classes: the record files the service recorded (or generated for the demo's past
// courses), the play records a replaying client opens and updates, and the end of a class,
// which closes its room and so finishes its recording.

#include "localservice/api/apicontext.h"
#include "localservice/recording/classrecordings.h"
#include "localservice/rooms/roomhost.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <memory>
#include <mutex>

namespace LocalService {

namespace {

constexpr int kNoSuchPlayRecord = 16;
// A record file goes out in pieces of this size.
constexpr qint64 kReplayChunk = 256 * 1024;
// The class is over, but its record was lost: the answer says why.
constexpr int kRecordLost = 41;
// The push notice that a course is over.
constexpr int kCourseOverNotice = 116;
// How long the answer to class over waits for the class's record (sound and pictures added).
constexpr int kRecordFinishWaitMs = 60000;
// The play records one user holds: a new one beyond them lets go of the user's oldest.
constexpr int kMaxPlayRecordsPerUser = 64;

// The play records of this run: who replays which course, and how far.
struct PlayRecords {
    struct Entry {
        quint32 uid = 0;
        QString courseId;
        qint64 progress = 0;
    };
    std::mutex mutex;
    quint32 next = 1;
    QMap<quint32, Entry> entries;
};

// "play_progress": whole seconds, -1 for played to the end.
bool progressOf(const QJsonObject& body, qint64* out)
{
    const double value = wholeNumber(body.value(QLatin1String("play_progress")), -1, 2147483647.0, -2);
    if (value < -1)
        return false;
    *out = qint64(value);
    return true;
}

// Notice 116 to every member of the course, in the class or not: their schedules let go of it.
void pushCourseOver(ApiContext& api, const DemoCourse& course)
{
    if (!api.state.pushToUser)
        return;
    QVector<quint32> members{course.teacher};
    if (course.assistant != 0)
        members << course.assistant;
    members << course.students;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("courseid"), course.courseId}}).toJson(QJsonDocument::Compact);
    int reached = 0;
    for (quint32 uid : qAsConst(members))
        reached += api.state.pushToUser(uid, kCourseOverNotice, body) ? 1 : 0;
    api.log(QStringLiteral("course over of %1 pushed to %2 of %3 members")
                .arg(course.courseId)
                .arg(reached)
                .arg(members.size()));
}

} // namespace

void addRecordingInfo(const ServiceState& state, const DemoCourse& course, QJsonObject* info)
{
    ClassRecordings::Recording recording;
    if (!state.recordings)
        return;
    if (!state.recordings->recordingOf(course.courseId, &recording)) {
        // A class whose record was lost has no replay, rather than one being made for ever, and
        // says why.
        QString lost;
        const bool recording = state.recordings->isRecording(course.courseId);
        if (state.recordings->failureOf(course.courseId, &lost) && !recording) {
            info->insert(QStringLiteral("isrecord"), 0);
            info->insert(QStringLiteral("recordurl"), QString());
            info->insert(QStringLiteral("record_fail_msg"), QStringLiteral("本节课的回放未能保存：%1").arg(lost));
        } else if (state.rooms().isClosed(course.roomId)) {
            // A class ended here has a replay only once its record is published: while it is
            // being finished the replay is being made, and without a record nor a reason kept
            // it is lost all the same.
            info->insert(QStringLiteral("isrecord"), recording ? 1 : 0);
            info->insert(QStringLiteral("recordurl"), QString());
            if (!recording)
                info->insert(QStringLiteral("record_fail_msg"), QStringLiteral("本节课的回放未能保存"));
        }
        return;
    }
    info->insert(QStringLiteral("isrecord"), 1);
    info->insert(QStringLiteral("recordurl"),
                 state.publicBase() + QStringLiteral("/replays/") + ClassRecordings::fileNameOf(course.courseId));
    info->insert(QStringLiteral("record_md5"), recording.md5);
    info->insert(QStringLiteral("record_dura"), double(recording.durationMs));
}

void registerReplayRoutes(ApiContext& api)
{
    // Answers waiting for a course's record look again whenever it changes.
    if (api.state.recordings)
        api.state.recordings->setChangeListener(
            [waiting = std::weak_ptr<WaitingAnswers>(api.waiting)](const QString& courseId) {
                wakeWaitingAnswers(waiting, courseId);
            });

    // A finished record file by its name, for a member of its course or a supervisor: through the
    // sign-in headers the client's download carries (or a signed address). Sent from the file.
    api.server.Get(R"(/replays/([A-Za-z0-9_-]{1,64}\.rec))", [&api](const httplib::Request& request,
                                                                   httplib::Response& response) {
        const QString name = QString::fromStdString(request.matches[1]);
        const AccessGate::Caller caller = signedCallerOf(api, request, QStringLiteral("/replays/") + name);
        if (!caller.live()) {
            response.status = 401;
            response.set_content("sign-in needed", "text/plain");
            return;
        }
        AccessGate::Target target;
        for (const DemoCourse& course : api.state.data().courses()) {
            if (ClassRecordings::fileNameOf(course.courseId) == name)
                target.course = &course;
        }
        if (target.course && !api.state.gate().mayReach(caller, AccessGate::Kind::CourseHistory, target)) {
            api.log(QStringLiteral("replay of %1 refused to uid %2").arg(target.course->courseId).arg(caller.uid));
            response.status = 403;
            response.set_content("not yours to fetch", "text/plain");
            return;
        }
        QString path;
        auto file = std::make_shared<QFile>();
        if (target.course && api.state.recordings && api.state.recordings->fileNamed(name, &path))
            file->setFileName(path);
        if (path.isEmpty() || !file->open(QIODevice::ReadOnly)) {
            response.status = 404;
            response.set_content("no such record file", "text/plain");
            return;
        }
        response.set_content_provider(size_t(file->size()), "application/octet-stream",
                                      [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                          if (!file->seek(qint64(offset)))
                                              return false;
                                          const QByteArray chunk = file->read(qMin(qint64(length), kReplayChunk));
                                          if (chunk.isEmpty())
                                              return false;
                                          return sink.write(chunk.constData(), size_t(chunk.size()));
                                      });
    });

    auto records = std::make_shared<PlayRecords>();
    api.server.Post("/course/play_record_id", [&api, records](const httplib::Request& request,
                                                              httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q))
            return;
        qint64 progress = 0;
        if (!progressOf(q.body, &progress))
            return replyCode(response, kInvalidParam, QStringLiteral("播放进度须为不小于-1的整数"));
        quint32 id = 0;
        {
            std::lock_guard<std::mutex> lock(records->mutex);
            int held = 0;
            auto oldest = records->entries.end();
            for (auto it = records->entries.begin(); it != records->entries.end(); ++it) {
                if (it->uid != q.user->uid)
                    continue;
                ++held;
                if (oldest == records->entries.end())
                    oldest = it;
            }
            if (held >= kMaxPlayRecordsPerUser)
                records->entries.erase(oldest);
            id = records->next++;
            records->entries.insert(id, PlayRecords::Entry{q.user->uid, q.course->courseId, progress});
        }
        api.log(QStringLiteral("play record %1 of %2 opened by uid %3 at %4 s")
                    .arg(id).arg(q.course->courseId).arg(q.user->uid).arg(progress));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("play_record_id"), double(id)}});
    });

    api.server.Post("/course/play_record_time", [&api, records](const httplib::Request& request,
                                                                httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q))
            return;
        qint64 progress = 0;
        if (!progressOf(q.body, &progress))
            return replyCode(response, kInvalidParam, QStringLiteral("播放进度须为不小于-1的整数"));
        const quint32 id = quint32(wholeNumber(q.body.value(QLatin1String("play_record_id")), 1, 4294967295.0, 0));
        {
            std::lock_guard<std::mutex> lock(records->mutex);
            const auto it = records->entries.find(id);
            // Only the user's own record of that course moves.
            if (it == records->entries.end() || it->uid != q.user->uid || it->courseId != q.course->courseId)
                return replyCode(response, kNoSuchPlayRecord, QStringLiteral("回放记录不存在"));
            it->progress = progress;
        }
        api.log(QStringLiteral("play record %1 of %2 at %3 s").arg(id).arg(q.course->courseId).arg(progress));
        replyCode(response, 0, QStringLiteral("ok"));
    });

    // The end of a class, by its teacher or assistant: the room's members get the class-over
    // notice and the recording of the class is finished. Not part of the classroom's own API.
    api.server.Post("/localservice/class_over", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest q;
        if (!takeCourseRequest(api, request, response, &q))
            return;
        if (q.user->uid != q.course->teacher && q.user->uid != q.course->assistant)
            return replyCode(response, kPermissionDenied, QStringLiteral("只有老师可以下课"));
        // A class ended before its time is kept as held; its course is offered afresh next start.
        // One that cannot be kept so is not ended: it would be live again after a restart.
        QString notKept;
        if (!api.state.rooms().isClosed(q.course->roomId)
            && QDateTime::currentSecsSinceEpoch() < api.state.data().endOf(*q.course)
            && !api.state.classEnded(*q.course, &notKept)) {
            api.log(QStringLiteral("class %1 not ended: the end cannot be kept, %2").arg(q.course->courseId, notKept));
            return replyCode(response, kNotKept, QStringLiteral("下课未能保存：%1，课堂继续").arg(notKept));
        }
        std::string closedNotKept;
        if (!api.state.rooms().closeRoom(q.course->roomId, &closedNotKept))
            notKept = QString::fromStdString(closedNotKept);
        const QString courseId = q.course->courseId;
        const quint32 uid = q.user->uid;
        api.log(QStringLiteral("class %1 over by uid %2").arg(courseId).arg(uid));
        // The class's sound and pictures are added to its record away from the room's thread;
        // the answer (and the course-over notice) waits for that, no worker with it.
        answerWhenReady(
            response, courseId, kRecordFinishWaitMs,
            [&api, courseId] { return !api.state.recordings || !api.state.recordings->isFinishing(courseId); },
            [&api, courseId, notKept](httplib::Response& response) {
                ClassRecordings* const recordings = api.state.recordings;
                if (recordings && recordings->isFinishing(courseId))
                    api.log(QStringLiteral("record of %1 not finished yet").arg(courseId));
                ClassRecordings::Recording recording;
                const bool recorded = recordings && recordings->recordingOf(courseId, &recording);
                if (const DemoCourse* course = api.state.data().courseById(courseId))
                    pushCourseOver(api, *course);
                QString lost;
                if (!recorded && recordings && recordings->failureOf(courseId, &lost)) {
                    api.log(QStringLiteral("class %1 over without its record: %2").arg(courseId, lost));
                    return replyJson(response,
                                     QJsonObject{{QStringLiteral("code"), kRecordLost},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("已下课，但本节课的回放未能保存：%1").arg(lost)},
                                                 {QStringLiteral("record_md5"), QString()}});
                }
                // Over in this run, but a restart would not know it.
                if (!notKept.isEmpty())
                    return replyJson(response,
                                     QJsonObject{{QStringLiteral("code"), kNotKept},
                                                 {QStringLiteral("msg"), QStringLiteral("已下课，但下课未能保存：%1").arg(notKept)},
                                                 {QStringLiteral("record_md5"), recorded ? recording.md5 : QString()}});
                replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                                {QStringLiteral("msg"), QStringLiteral("ok")},
                                                {QStringLiteral("record_md5"), recorded ? recording.md5 : QString()}});
            });
    });
}

} // namespace LocalService
