/*
 * Hands out pen-library instances from a replaceable process-wide factory, falling back to a
 * backend without devices; the caller owns each instance until DestroyInstance.
 */
#include "sdk/robotpen/robotusbwrapper.h"

#include <atomic>
#include <cstdio>

namespace {

// No USB pen stack on this platform: nothing is listed and nothing opens.
class NullRobotUsbWrapper final : public IRobotUsbWrapper {
public:
    void registerHandler(int, IRobotEventHandler*) override {}
    int deviceCount() override { return 0; }
    // The record is left unwritten, so callers must not read it after false.
    bool deviceRecord(int, RobotDeviceRecord*) override { return false; }
    void setDeviceType(int) override {}
    int padWidth() override { return 0; }
    int padHeight() override { return 0; }
    void setPressureScale(float) override {}
    void setSmoothing(uint8_t) override {}
    void setRotation(int) override {}
    void setMappedArea(int, int) override {}
    void setSampleWindow(int) override {}
    int open() override
    {
        std::fprintf(stderr, "robotpen: not connected\n");
        return -1;
    }
    void setReportMode(int) override {}
    void feedPacket(const RobotPenPacket&) override {}
    void close() override {}
};

std::atomic<RobotInstanceFactory> g_factory{nullptr};

} // namespace

IRobotUsbWrapper* GetInstance()
{
    // Loaded once, so the pointer tested is the one called even if SetInstanceFactory runs
    // meanwhile.
    if (RobotInstanceFactory factory = g_factory.load())
        return factory();
    return new NullRobotUsbWrapper;
}

void DestroyInstance(IRobotUsbWrapper* instance)
{
    // A factory's instances must therefore come from plain new; null does nothing.
    delete instance;
}

void SetInstanceFactory(RobotInstanceFactory factory)
{
    // Instances already handed out keep their backend.
    g_factory.store(factory);
}
