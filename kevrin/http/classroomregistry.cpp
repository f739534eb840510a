#include "kevrin/http/classroomregistry.h"

#include <QPointer>

namespace VX {

namespace {

struct Registration {
    QPointer<QObject> window;
    std::function<ClassroomIds()> provider;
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
}

void unregisterClassroomWindow(QObject* window)
{
    if (registration().window != window)
        return;
    registration().window = nullptr;
    registration().provider = nullptr;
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

} // namespace VX
