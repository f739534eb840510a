#pragma once

// What the schedule's pages and cards ask of the window that shows them: to enter a class or
// its replay. The main window registers itself while it lives, so the schedule never
// includes it; with no host registered nothing happens.

namespace VX {

struct CourseInfo;

class IScheduleHost {
public:
    virtual ~IScheduleHost() = default;
    virtual void EnterRoom(const CourseInfo& info) = 0;
    virtual void EnterRoomReplay(const CourseInfo& info) = 0;
};

void setScheduleHost(IScheduleHost* host);
// The registered host; null when none.
IScheduleHost* scheduleHost();

} // namespace VX
