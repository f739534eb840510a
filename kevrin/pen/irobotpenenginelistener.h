#pragma once

#include "kevrin/pen/pensegment.h"

#include <string>

namespace VX {

// Receives a USB pen engine's notices. They may come on the pen library's own thread: an
// implementation only posts events or emits queued signals.
class IRobotPenEngineListener {
public:
    virtual ~IRobotPenEngineListener() = default;
    virtual void onPenFound(const std::string& name) { (void)name; }
    // The device's identifier text.
    virtual void onPenConnected(const std::string& device) { (void)device; }
    virtual void onPenConnectFailed() {}
    virtual void onPenDisconnected() {}
    virtual void onPenValue(int value) { (void)value; }
    // Positions in logical canvas units.
    virtual void onPenDown(int x, int y) { (void)x; (void)y; }
    virtual void onPenUp(int x, int y) { (void)x; (void)y; }
    virtual void onPenMove(const PenSegment& segment) { (void)segment; }
    // 2: the pen went away; 1: it came back.
    virtual void onPenChanged(int status) { (void)status; }
};

} // namespace VX
