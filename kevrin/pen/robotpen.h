#pragma once

#include <string>
#include <vector>

namespace VX {

class IRobotPenEngineListener;

// A smart-pen engine: finds pen devices, connects one and reports its strokes to a listener.
class RobotPen {
public:
    virtual ~RobotPen() = default;
    // Null clears the listener.
    virtual void setListener(IRobotPenEngineListener* listener) = 0;
    virtual void scanDevices() = 0;
    // The caller's device search ended.
    virtual void stopSearch() = 0;
    virtual void deviceNames(std::vector<std::string>& names) = 0;
    virtual bool connectDevice(int index) = 0;
    virtual void disconnectDevice() = 0;
};

} // namespace VX
