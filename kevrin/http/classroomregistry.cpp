/*
 * Keeps one process-wide record of the open classroom window, which other parts query for its ids
 * or its access. The QPointer decides whether the record counts: once the window is destroyed it
 * reads null, and the queries give default ids or null although provider and access are still
 * stored. A later registration replaces the earlier one.
 */
#include "kevrin/http/classroomregistry.h"

#include <QPointer>

namespace VX {

namespace {

struct Registration {
    QPointer<QObject> window;
    std::function<ClassroomIds()> provider;
    ClassroomWindowAccess* access = nullptr;
};

Registration& registration()
{
    static Registration current;
    return current;
}

} // namespace

void registerClassroomWindow(QObject* window, std::function<ClassroomIds()> provider)
{
    if (!window)
        return;
    registration().window = window;
    registration().provider = std::move(provider);
    registration().access = nullptr;
}

void registerClassroomWindow(QObject* window, ClassroomWindowAccess* access)
{
    if (!window || !access)
        return;
    registerClassroomWindow(window, [access] {
        return ClassroomIds{access->getRoomId(), access->getCourseInfo().course_id};
    });
    // The call above clears access, so it has to be stored afterwards.
    registration().access = access;
}

void unregisterClassroomWindow(QObject* window)
{
    // A late call from a replaced window must not clear its successor's record.
    if (registration().window != window)
        return;
    registration().window = nullptr;
    registration().provider = nullptr;
    registration().access = nullptr;
}

bool hasClassroomWindow()
{
    return !registration().window.isNull();
}

ClassroomIds currentClassroomIds()
{
    const Registration& current = registration();
    if (current.window.isNull() || !current.provider)
        return {};
    return current.provider();
}

ClassroomWindowAccess* currentClassroomWindow()
{
    const Registration& current = registration();
    return current.window.isNull() ? nullptr : current.access;
}

} // namespace VX
