#pragma once

#include "kevrin/pen/robotpen.h"
#include "sdk/robotpen/robotusbwrapper.h"

#include <QtGlobal>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace VX {

// The USB pen engine: drives the robotpen library and turns its reports into pen-down, pen-up and
// segment notices in logical canvas units (19200 x 10800).
//
// Threads: the library delivers notices on its own thread while connect and disconnect run on the
// caller's. The engine's state is under one lock, never held while the library or the listener is
// called. setListener(nullptr) returns only when no listener call runs and none can start; from
// inside a listener call it waits for every other one. disconnectDevice and the destructor stop
// the notices before they close the device.
class RobotPenWindows : public RobotPen, public IRobotEventHandler {
public:
    using Clock = std::function<qint64()>;

    static constexpr int CanvasWidth = 19200;
    static constexpr int CanvasHeight = 10800;

    RobotPenWindows();
    ~RobotPenWindows() override;

    void setListener(IRobotPenEngineListener* listener) override;
    void scanDevices() override;
    void stopSearch() override;
    void deviceNames(std::vector<std::string>& names) override;
    bool connectDevice(int index) override;
    void disconnectDevice() override;

    bool isConnected() const;
    // The canvas area the pad covers, fixed on connect.
    int mappedWidth() const;
    int mappedHeight() const;
    int offsetX() const;
    int offsetY() const;
    // Milliseconds since the epoch; tests drive the throttles with their own clock.
    void setClock(Clock clock);

    // The device type the library wants for a model key, or -1 when the model is not supported.
    static int deviceTypeForModel(uint16_t model);

    void onDeviceChanged(int flag, int detail) override;
    void onDeviceInfo(const RobotDeviceInfo& info) override;
    void onPenValue(int value) override;
    void onKeyPressed(int key) override;
    void onKeyReleased(int key) override;
    void onRawPacket(const RobotPenPacket& packet) override;
    void onTouchPoint(float x, float y, float pressure, int reserved, int status) override;

private:
    // A listener call ready to go out once the state lock is released.
    using Notice = std::function<void(IRobotPenEngineListener*)>;

    void deliver(const Notice& notice);
    // Stops notices and waits for the running ones; the caller holds the lock.
    void drainLocked(std::unique_lock<std::mutex>& lock);
    qint64 now() const;

    IRobotUsbWrapper* m_library = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_drained;
    IRobotPenEngineListener* m_listener = nullptr;
    int m_callsRunning = 0;
    bool m_noticesOpen = true;
    Clock m_clock;

    std::vector<RobotDeviceRecord> m_devices;
    bool m_connected = false;
    bool m_penDown = false;
    bool m_feeding = false;
    const float m_pressureScale = 1.0f;
    const uint8_t m_smoothing = 1;
    int m_mappedWidth = CanvasWidth;
    int m_mappedHeight = CanvasHeight;
    int m_offsetX = 0;
    int m_offsetY = 0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    // The last hover point (pad units) and touch point (mapped units), when there is one.
    bool m_hasHover = false;
    double m_hoverX = -1;
    double m_hoverY = -1;
    bool m_hasTouch = false;
    double m_touchX = -1;
    double m_touchY = -1;
    qint64 m_lastHoverTime = 0;
    qint64 m_lastTouchTime = 0;
    int m_lastStatus = 0;
    RobotDeviceInfo m_deviceInfo{};
    // The previous touch report, to drop repeats; each engine keeps its own.
    bool m_haveLastReport = false;
    int m_lastReportX = 0;
    int m_lastReportY = 0;
    int m_lastReportStatus = 0;
};

} // namespace VX
