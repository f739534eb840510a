/*
 * Opens a classroom window for a live course or a replay in two steps: a launch call sends a
 * request to a service, and the matching reply handler enters the room or emits a rejection.
 * m_pendingCourse links the two; while its course id is set, further launches are turned away, so
 * each reply handler has to clear it. launchById only looks the course up and then goes through
 * launch(), which does the sign-in and name checks.
 */
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/settings/userconfig.h"

namespace VX {

namespace {

constexpr int kThirtyMinuteClassMode = 3;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

ClassroomLauncher::ClassroomLauncher(QObject* parent) : IClassroomLauncher(parent)
{
    m_courseApi = new CourseHttpHelper(this);
    m_roomService = new QtHttpRoomService(this);
    connect(m_courseApi, &CourseHttpHelper::fetchCourseInfoReply, this, &ClassroomLauncher::onFetchCourseInfoReply);
    connect(m_courseApi, &CourseHttpHelper::fetchCourseInfoNetError, this, [this](int code, const QString& msg) {
        VXLOG_WARNING("course information not fetched", code, msg);
        clearPending();
        emit fetchCourseInfoNetError();
    });
    connect(m_courseApi, &CourseHttpHelper::signalGetRecordInfoReply, this, &ClassroomLauncher::onGetRecordInfoReply);
    connect(m_courseApi, &CourseHttpHelper::signalGetRecordInfoNetError, this,
            &ClassroomLauncher::onGetRecordInfoNetError);
    connect(m_roomService, &QtHttpRoomService::signal_connectRoomResponse, this, &ClassroomLauncher::onEnterRoomReply);
    connect(m_roomService, &QtHttpRoomService::signal_connectRoomNetError, this,
            &ClassroomLauncher::onEnterRoomNetError);
}

void ClassroomLauncher::enableNameCheck() { m_nameCheck = true; }

void ClassroomLauncher::closeOpenWindow()
{
    if (ClassroomWindow* window = ClassroomWindow::currentWindow())
        window->close();
}

IClassroomLauncher::LaunchResult ClassroomLauncher::launch(const CourseInfo& course)
{
    VXLOG_INFO("launch", course.course_id);
    if (isPending())
        return LaunchPending;
    if (activateIfOpen(course.course_id))
        return LaunchAlreadyOpen;
    UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return LaunchNotSignedIn;
    // Runs before anything is closed or marked pending, so a rejected name leaves the open window
    // alone and does not block a later launch.
    if (m_nameCheck && !NickNameValidator::isValidNickName(user->GetNickName(), true)) {
        emit checkNameRejected(course);
        return LaunchNameRejected;
    }
    closeOpenWindow();
    // Marks the launch as pending before the request goes out. The mark is the course id itself,
    // so it has to be non-empty for isPending() to hold off a second launch.
    m_pendingCourse = course;

    ConnectRoomRequest request;
    request.room_id = course.room_id;
    request.uid = user->GetUid();
    request.course_id = course.course_id;
    request.class_type = static_cast<CourseMode>(course.classmode);
    m_roomService->ConnectRoom(request);
    return LaunchSent;
}

void ClassroomLauncher::onEnterRoomReply(QSharedPointer<VX::ConnectRoomResponse> response, VX::CourseMode mode)
{
    // The reply's own text form masks the connection string.
    VXLOG_INFO(QStringLiteral("response=%1").arg(response ? response->toString() : QString()));
    // Status 0 enters the room, and a failure with a message passes that message on. A missing
    // reply or an empty message falls back to a time-limit text: mode 3 gives the thirty-minute
    // one, any other mode the ten-minute one.
    if (response && response->status_code == 0) {
        ClassroomWindow::EnterRoom(m_pendingCourse, response->conn_param, false);
    } else if (response && !response->msg.isEmpty()) {
        emit enterRoomRejected(response->msg);
    } else {
        emit enterRoomRejected(mode == kThirtyMinuteClassMode ? text("IDS_ROOM_THIRTY_MINUTES_LIMIT")
                                                              : text("IDS_ROOM_TEN_MINUTES_LIMIT"));
    }
    // Cleared only now, because EnterRoom above reads the pending course.
    clearPending();
}

void ClassroomLauncher::onEnterRoomNetError()
{
    emit enterRoomRejected(text("IDS_GET_CLASS_INFO_NET_ERROR"));
    clearPending();
}

IClassroomLauncher::LaunchResult ClassroomLauncher::launchReplay(const CourseInfo& course)
{
    VXLOG_INFO("launchReplay", course.course_id);
    if (isPending())
        return LaunchPending;
    m_pendingCourse = course;
    closeOpenWindow();
    CourseCommonRequest request;
    request.course_id = course.course_id;
    m_courseApi->getRecordInfo(request);
    return LaunchSent;
}

void ClassroomLauncher::enterReplay(const CourseInfo& course, const QString& recordUrl)
{
    // A copy, so that the record URL can be set without touching the caller's course. The replay
    // is entered with an empty connection string and true, where a live class passes its own
    // string and false.
    CourseInfo replay = course;
    replay.recordurl = recordUrl;
    ClassroomWindow::EnterRoom(replay, QString(), true);
}

void ClassroomLauncher::onGetRecordInfoReply(QSharedPointer<VX::GetRecordInfoResponse> response)
{
    VXLOG_INFO("onGetRecordInfoReply", m_pendingCourse.course_id);
    // The checks go from the general to the specific: code 0 and isrecord 1 with an empty
    // recordurl is reported as not ready, while any other isrecord value is reported as not set.
    if (!response || response->code != 0) {
        emit enterReplayRejected(response ? response->msg : QString());
    } else if (response->info.isrecord != 1) {
        emit enterReplayRejected(text("IDS_COURSE_REPLAY_NOT_SET"));
    } else if (response->info.recordurl.isEmpty()) {
        emit enterReplayRejected(text("IDS_COURSE_REPLAY_NOT_READY"));
    } else {
        const QString recordUrl = response->info.recordurl;
        ClassroomWindow* open = ClassroomWindow::currentWindow();
        if (!open) {
            enterReplay(m_pendingCourse, recordUrl);
        } else if (open->getCourseMode() == 0) {
            emit enterReplayRejected(text("IDS_PLEASE_LEAVE_CLASS"));
        } else if (open->getCourseInfo().course_id == m_pendingCourse.course_id) {
            open->show();
            open->activateWindow();
        } else {
            // The other replay's window must be gone before this one opens.
            const CourseInfo course = m_pendingCourse;
            // The captures are copies because clearPending() below empties m_pendingCourse,
            // possibly before the window is destroyed. The connection is made before close(), or a
            // window destroyed at once would be missed. With `this` as context, it ends if the
            // launcher is deleted first.
            connect(open, &QObject::destroyed, this, [course, recordUrl] { enterReplay(course, recordUrl); });
            open->close();
        }
    }
    clearPending();
}

void ClassroomLauncher::onGetRecordInfoNetError(int code, QString message)
{
    VXLOG_WARNING("record information not fetched", code, message);
    emit enterReplayRejected(text("IDS_GET_COURSE_REPLAY_URL_FAILED"));
    clearPending();
}

IClassroomLauncher::LaunchResult ClassroomLauncher::launchById(const QString& course_id)
{
    if (isPending())
        return LaunchPending;
    if (activateIfOpen(course_id))
        return LaunchAlreadyOpen;
    closeOpenWindow();
    // Only the id is known so far, which is enough to mark the launch as pending. LaunchSent here
    // means that the lookup went out; the checks in launch() can still stop it later.
    m_pendingCourse.course_id = course_id;
    FetchCourseInfoRequest request;
    request.course_id = course_id;
    m_courseApi->fetchCourseInfo(request);
    return LaunchSent;
}

void ClassroomLauncher::onFetchCourseInfoReply(QSharedPointer<VX::FetchCourseInfoResponse> response)
{
    // Must come before launch(), which would otherwise take the finished lookup for a pending
    // launch and return LaunchPending.
    clearPending();
    // A missing reply counts as code -1 and so takes the same path as a server error.
    const int code = response ? response->code : -1;
    VXLOG_INFO(QStringLiteral("resp->code=%1").arg(code));
    if (code != 0) {
        emit fetchCourseInfoNetError();
        return;
    }
    launch(response->info);
}

} // namespace VX
