/*
 * Keeps two independent process-wide counters in plain variables without locking; after a counter
 * is set to 41, its next call returns 42.
 */
#include "kevrin/common/canvas/coursewarecounters.h"

namespace VX {

namespace {

quint16 g_coursewareId = 0;
quint16 g_zOrder = 0;

} // namespace

quint16 nextCoursewareId() { return ++g_coursewareId; }
quint16 nextZOrder() { return ++g_zOrder; }
quint16 currentCoursewareId() { return g_coursewareId; }
quint16 currentZOrder() { return g_zOrder; }
void setCurrentCoursewareId(quint16 value) { g_coursewareId = value; }
void setCurrentZOrder(quint16 value) { g_zOrder = value; }

} // namespace VX
