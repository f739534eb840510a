/*
 * Relays the signals of class windows through one process-wide object, so listeners need not know
 * the window. Its constructor also registers a check for a current live class with
 * GlobalWebSocketManager. setCurrentWindow connects a window; its forced-logout signal sets a
 * flag, and the close signal after it reads that flag to choose the notice.
 */
#include "kevrin/classroomwindow/classroomwindownotifier.h"

#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

namespace VX {

namespace {
constexpr int kLiveMode = 0;
} // namespace

ClassroomWindowNotifier* ClassroomWindowNotifier::getInstance()
{
    static ClassroomWindowNotifier instance;
    return &instance;
}

ClassroomWindowNotifier::ClassroomWindowNotifier()
{
    GlobalWebSocketManager::registerClassroomNotifier(this, [] {
        const ClassroomWindow* window = ClassroomWindow::currentWindow();
        return window && window->getCourseMode() == kLiveMode;
    });
}

ClassroomWindowNotifier::~ClassroomWindowNotifier() { GlobalWebSocketManager::unregisterClassroomNotifier(this); }

void ClassroomWindowNotifier::setCurrentWindow(ClassroomWindow* window)
{
    if (!window)
        return;
    connect(window, &ClassroomWindow::signal_close, this, [this] {
        if (m_forceClose) {
            // The object outlives the window, so the flag is cleared for the next window's close.
            m_forceClose = false;
            emit closeForforceLogout();
        } else {
            emit classroomWindowClosed();
        }
    });
    connect(window, &ClassroomWindow::signal_forceLogout_close, this, [this] { m_forceClose = true; });
    connect(window, &ClassroomWindow::signal_endClass, this, &ClassroomWindowNotifier::classroomCourseOver);
    if (window->getCourseMode() == kLiveMode)
        emit currentClassroomWindowChanged(window);
}

} // namespace VX

