/*
 * Keeps a single host pointer that it does not own; the last setScheduleHost call decides it, and
 * null clears it.
 */
#include "kevrin/mainwindow/schedule/schedulehost.h"

namespace VX {

namespace {

IScheduleHost*& registered()
{
    static IScheduleHost* host = nullptr;
    return host;
}

} // namespace

void setScheduleHost(IScheduleHost* host) { registered() = host; }

IScheduleHost* scheduleHost() { return registered(); }

} // namespace VX
