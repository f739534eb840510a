#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace VX {

// Room and course of the open class, as the classroom window reports them.
struct ClassroomIds {
    int roomId = 0;
    QString courseId;
};

// The classroom window registers itself while it exists; this layer learns from it whether
// a class is open and which, without knowing the window. A destroyed window counts as closed.
void registerClassroomWindow(QObject* window, std::function<ClassroomIds()> provider);
// Clears the registration when it is that window.
void unregisterClassroomWindow(QObject* window);
bool hasClassroomWindow();
// The ids of the open class; default ids when none is open.
ClassroomIds currentClassroomIds();

} // namespace VX
