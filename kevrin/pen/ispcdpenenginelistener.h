#pragma once

#include "kevrin/pen/pensegment.h"

#include <string>

namespace VX {

// Receives the streaming pen engine's notices. They come on the thread the pen's events arrive
// on: an implementation only posts events or emits queued signals.
class ISPCDPenEngineListener {
public:
    virtual ~ISPCDPenEngineListener() = default;
    // Identifier and name in UTF-8, numbers as received.
    virtual void onPenConnected(const std::string& penId, const std::string& name, int a, int b, int c, int d)
    {
        (void)penId; (void)name; (void)a; (void)b; (void)c; (void)d;
    }
    virtual void onPenDisconnected(const std::string& penId, int a, int b, int c)
    {
        (void)penId; (void)a; (void)b; (void)c;
    }
    virtual void onPenMove(const PenSegment& segment) { (void)segment; }
    virtual void onPenUp() {}
    virtual void onPenDown() {}
};

} // namespace VX
