#pragma once

#include "kevrin/http/courseinfo.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/model/course/iclassroomlauncher.h"
#include "kevrin/model/course/qthttproomservice.h"

#include <QSharedPointer>
#include <QString>

namespace VX {

class CourseHttpHelper;

// Turns "the user wants to join this course" into an open classroom window: guards against
// double launches, checks the nick name when asked to, asks the service for the room
// connection (live) or the record (replay), then enters through the classroom window.
class ClassroomLauncher : public IClassroomLauncher {
    Q_OBJECT
public:
    explicit ClassroomLauncher(QObject* parent = nullptr);

    void enableNameCheck() override;
    LaunchResult launch(const CourseInfo& course) override;
    LaunchResult launchReplay(const CourseInfo& course) override;
    LaunchResult launchById(const QString& course_id) override;

    bool isPending() const { return !m_pendingCourse.course_id.isEmpty(); }

public slots:
    void onEnterRoomReply(QSharedPointer<VX::ConnectRoomResponse> response, VX::CourseMode mode);
    void onEnterRoomNetError();
    void onFetchCourseInfoReply(QSharedPointer<VX::FetchCourseInfoResponse> response);
    void onGetRecordInfoReply(QSharedPointer<VX::GetRecordInfoResponse> response);
    void onGetRecordInfoNetError(int code, QString message);

private:
    void clearPending() { m_pendingCourse = CourseInfo(); }
    static void closeOpenWindow();
    static void enterReplay(const CourseInfo& course, const QString& recordUrl);

    CourseHttpHelper* m_courseApi = nullptr;
    QtHttpRoomService* m_roomService = nullptr;
    bool m_nameCheck = false;
    CourseInfo m_pendingCourse;
};

} // namespace VX
