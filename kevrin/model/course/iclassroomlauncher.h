#pragma once

#include "kevrin/http/courseinfo.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace VX {

// What the windows that open classes (the main window, the supervision window) use of the
// classroom launcher. The launcher implements it; tests give stand-ins. Refusals come back
// as return values or as the signals; nothing here shows a dialog.
class IClassroomLauncher : public QObject {
    Q_OBJECT
public:
    enum LaunchResult : int {
        LaunchSent = 0,        // request sent, or the window entered directly
        LaunchAlreadyOpen = 1, // that course's window is open; it was raised
        LaunchPending = 2,     // another launch is pending; nothing done
        LaunchNameRejected = 3,
        LaunchNotSignedIn = 4,
    };

    using QObject::QObject;

    virtual void enableNameCheck() = 0;
    virtual LaunchResult launch(const CourseInfo& course) = 0;
    virtual LaunchResult launchReplay(const CourseInfo& course) = 0;
    virtual LaunchResult launchById(const QString& course_id) = 0;

    // True when nobody is signed in or the signed-in nick name is acceptable (an empty one is).
    static bool checkNickName();
    // True when a class is open and the signed-in user hosts it.
    static bool isHostOfCurrentClass();
    // Shows and activates the open class window when it shows that course.
    static bool activateIfOpen(const QString& course_id);

signals:
    void checkNameRejected(VX::CourseInfo course);
    void enterRoomRejected(QString detail);
    void fetchCourseInfoNetError();
    void enterReplayRejected(QString detail);
};

} // namespace VX
