#pragma once

// Shared by the tests that open class windows.

#include "classroomtestsupport.h"

#include "kevrin/classroomwindow/classroomwindow.h"

#include <QPointer>

#include <memory>

namespace ClassroomTest {

// Closes the open class window and waits until it is gone.
inline void closeOpenWindow()
{
    if (VX::ClassroomWindow* open = VX::ClassroomWindow::currentWindow()) {
        QPointer<VX::ClassroomWindow> guard(open);
        open->close();
        QTRY_VERIFY(!guard);
    }
}

// The class is over: window closed, room left, the test's room gone.
inline void endClass(std::unique_ptr<VX::Test::OrvixDriver>& room)
{
    closeOpenWindow();
    VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
    settle();
    room.reset();
}

} // namespace ClassroomTest
