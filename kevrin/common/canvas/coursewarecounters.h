#pragma once

#include <QtGlobal>

namespace VX {

// The room-wide courseware id and depth counters; GUI thread only. next* adds one
// (65535 wraps to 0) and returns the new value.
quint16 nextCoursewareId();
quint16 nextZOrder();
quint16 currentCoursewareId();
quint16 currentZOrder();
void setCurrentCoursewareId(quint16 value);
void setCurrentZOrder(quint16 value);

} // namespace VX
