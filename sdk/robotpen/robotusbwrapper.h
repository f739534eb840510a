#pragma once

// robotpen: the USB smart-pen library. One instance per engine, obtained by GetInstance and
// released by DestroyInstance. The engine registers its IRobotEventHandler first; the library
// may deliver notices on a thread of its own. A notice is never delivered after DestroyInstance
// has returned.
//
// The program's backend knows no devices: it lists none and every open fails ("not connected").
// Tests install their own backend with SetInstanceFactory.

#include <cstdint>

// One device as the library lists it (524 bytes).
#pragma pack(push, 1)
struct RobotDeviceRecord {
    char id[260];       // handed to the listener on connect
    char name[260];     // shown in device lists
    uint16_t value;
    uint16_t model;     // the model key
};

// A raw pen report: status 16 hovering, 17 touching; x and y in pad units.
struct RobotPenPacket {
    uint8_t status;
    uint16_t x;
    uint16_t y;
    uint16_t extra;
};

// Device information reported after opening (15 bytes).
struct RobotDeviceInfo {
    uint8_t bytes[15];
};
#pragma pack(pop)

static_assert(sizeof(RobotDeviceRecord) == 524, "device records are 524 bytes");
static_assert(sizeof(RobotDeviceInfo) == 15, "device information is 15 bytes");

// Notices from the library. Every notice has an empty default body.
class IRobotEventHandler {
public:
    virtual ~IRobotEventHandler() = default;
    // The pen's power or link changed; a non-zero flag means it went away.
    virtual void onDeviceChanged(int flag, int detail) { (void)flag; (void)detail; }
    virtual void onDeviceInfo(const RobotDeviceInfo& info) { (void)info; }
    virtual void onPenValue(int value) { (void)value; }
    virtual void onKeyPressed(int key) { (void)key; }
    virtual void onKeyReleased(int key) { (void)key; }
    // A raw pen report as it came from the pad.
    virtual void onRawPacket(const RobotPenPacket& packet) { (void)packet; }
    // A touch point the library made from the packets fed back to it, in the mapped units.
    virtual void onTouchPoint(float x, float y, float pressure, int reserved, int status)
    {
        (void)x; (void)y; (void)pressure; (void)reserved; (void)status;
    }
};

// The library instance. The engine calls these in the order documented beside each.
class IRobotUsbWrapper {
public:
    virtual ~IRobotUsbWrapper() = default;
    // Right after GetInstance.
    virtual void registerHandler(int flags, IRobotEventHandler* handler) = 0;
    // Scan: the number of devices, then each record.
    virtual int deviceCount() = 0;
    virtual bool deviceRecord(int index, RobotDeviceRecord* record) = 0;
    // Connect, in this order: device type, pad size, the five settings, open, report mode.
    virtual void setDeviceType(int type) = 0;
    virtual int padWidth() = 0;
    virtual int padHeight() = 0;
    virtual void setPressureScale(float scale) = 0;
    virtual void setSmoothing(uint8_t on) = 0;
    virtual void setRotation(int degrees) = 0;
    virtual void setMappedArea(int width, int height) = 0;
    virtual void setSampleWindow(int value) = 0;
    // 0 when the device opened.
    virtual int open() = 0;
    virtual void setReportMode(int mode) = 0;
    // A packet handed back for processing; touch points follow through onTouchPoint.
    virtual void feedPacket(const RobotPenPacket& packet) = 0;
    virtual void close() = 0;
};

using RobotInstanceFactory = IRobotUsbWrapper* (*)();

IRobotUsbWrapper* GetInstance();
void DestroyInstance(IRobotUsbWrapper* instance);
// Replaces the backend of later GetInstance calls; null restores the device-less one.
void SetInstanceFactory(RobotInstanceFactory factory);
