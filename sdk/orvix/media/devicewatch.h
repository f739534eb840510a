#pragma once

// Devices through GstDeviceMonitor: the sound server's sources and sinks
// (microphones and speakers) and V4L2 cameras, with their coming, going and
// default changes read from the monitor's bus on a thread of the watch.

#include "sdk/orvix/mediaengine.h"

#include <gst/gst.h>

#include <map>
#include <mutex>
#include <thread>

namespace OrvixSdk::Media {

class DeviceWatch : public IDeviceWatch {
public:
    DeviceWatch(std::vector<DeviceKind> kinds, IDeviceWatchSink* sink);
    ~DeviceWatch() override;

    bool start(std::vector<MediaDevice>* now, std::string* error);
    // A new element for the device listed as `name`; null when this watch has none such.
    GstElement* makeElement(DeviceKind kind, const std::string& name);

private:
    bool kindOf(GstDevice* device, DeviceKind* kind) const;
    // The device's name, unique among its kind; made once per device object.
    MediaDevice describe(GstDevice* device, DeviceKind kind);
    void run();
    void handle(GstMessage* message);

    const std::vector<DeviceKind> m_kinds;
    IDeviceWatchSink* const m_sink;
    GstDeviceMonitor* m_monitor = nullptr;
    GstBus* m_bus = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<GstDevice*, MediaDevice> m_named; // holds a reference to each key
};

} // namespace OrvixSdk::Media
