#pragma once

#include "kevrin/http/courseinfo.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace VX {

// Room and course of the open class, as the classroom window reports them.
struct ClassroomIds {
    int roomId = 0;
    QString courseId;
};

// What the parts a classroom window hosts (coursewares, tiles, chat, answer cards) and the
// windows that open classes may ask of the open window, without knowing its class.
class ClassroomWindowAccess {
public:
    virtual ~ClassroomWindowAccess() = default;

    virtual QWidget* classroomWidget() = 0;
    // The canvas view, null when the window has none.
    virtual QWidget* canvasWidget() = 0;
    virtual CourseInfo getCourseInfo() const = 0;
    // 0 live class, other values replays.
    virtual int getCourseMode() const = 0;
    virtual int getRoomId() const = 0;
    virtual QSize getCanvasSize() const = 0;
    // The canvas view's place in the window; (0, 0) without one.
    virtual QPoint getCanvasPos() const = 0;
    // Empty without a title bar, respectively a camera strip.
    virtual QSize getTitlebarSize() const = 0;
    virtual QSize getCameraViewSize() const = 0;
    // A board snapshot file to upload into the cloud drive's screenshot folder.
    virtual void uploadSnapshot(int objectId, quint16 coursewareId, const QString& icon) = 0;
};

// The classroom window registers itself while it exists; this layer learns from it whether
// a class is open and which, without knowing the window. A destroyed window counts as closed.
void registerClassroomWindow(QObject* window, std::function<ClassroomIds()> provider);
// The full registration: the ids come from the access.
void registerClassroomWindow(QObject* window, ClassroomWindowAccess* access);
// Clears the registration when it is that window.
void unregisterClassroomWindow(QObject* window);
bool hasClassroomWindow();
// The ids of the open class; default ids when none is open.
ClassroomIds currentClassroomIds();
// The open window's access; null when none is open or it registered only its ids.
ClassroomWindowAccess* currentClassroomWindow();

} // namespace VX
